// Opening and indexing, reader and engine, the pump, seeking, stepping, loops, the clock,
// speed and idle-gap settings, the position labels and the status line of the replay window.
#include "replay/replay_window.h"

#include "replay/replay_dialogs.h"
#include "replay/replay_engine.h"
#include "replay/replay_port_view.h"
#include "replay/replay_reader.h"
#include "replay/replay_timeline.h"

#include "ui/prompts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <limits>

// Opens and indexes a recording and replays it into the port views. openFile() and reload() index
// the file, have resetPlayback() build a new reader and engine, then seek, which refills the
// views. While playing, pump() takes batches from the engine and hands each event to applyEvent(),
// which first shows the bookmarks due by then. Playing, stepping and seeking share one reader and
// the mark m_bookmarksShownUpToUs, so code that moves the reader for a lookup must put it back.
// Going back means clearing the views and replaying up to the new place.
bool ReplayWindow::openFile(const QString &path, bool temporary, QString *error, bool quiet)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // A second open is refused before anything changes, so the recording already shown stays as it
    // is.
    if (m_document)
        return fail(tr("This window already shows a recording."));
    m_quiet = quiet;
    QString message;
    m_document = ReplayDocument::open(path, temporary, &message);
    if (!m_document)
        return fail(message);
    if (!indexMore(quiet, &message)) {
        // Without the document the window counts as empty again, so another openFile() can follow
        // a failed or cancelled one.
        m_document.reset();
        return fail(message);
    }
    m_document->adoptIndexedBookmarks();
    // The order matters: the seek below writes into the views and returns at once without a reader
    // and an engine, so both steps come before it.
    ensureViews();
    resetPlayback();
    refreshBanners();
    const ReplayIndex &index = m_document->index();
    m_timeline->setRange(index.firstT, index.lastT);
    m_timeline->setActivity(index.activity(240));
    refreshBookmarks();
    // Ordinal 0 replays no event. The call clears the views, puts the playhead at the first
    // event's time and shows the bookmarks up to there.
    seekInternal(0, -1);
    if (index.ports.size() > kInitiallyShownPorts)
        setStatus(tr("Showing the first %1 of %2 ports; choose the others under View > Ports.")
                      .arg(kInitiallyShownPorts)
                      .arg(index.ports.size()),
                  kPortsNoticeMs);
    return true;
}

// step() returns false at the end and on failure alike, so error() is asked afterwards to tell the
// two apart. Quiet indexing shows no dialog and cannot be cancelled. reload() runs this again on a
// document that is already open.
bool ReplayWindow::indexMore(bool quiet, QString *error)
{
    ReplayIndexerOptions options;
    options.checkpointEvents = 1024;
    options.checkpointBytes = 65536;
    options.lineLimit = 16777216;
    ReplayIndexer indexer = m_document->indexer(options);
    if (quiet) {
        while (indexer.step(kIndexStepBytes)) {
        }
    } else {
        // Deleted on every way out; window-modal, so the window's controls stay still while
        // events run between steps.
        const std::unique_ptr<QProgressDialog> progress(new QProgressDialog(
            tr("Reading %1...").arg(m_document->title()), tr("Cancel"), 0, 1000, this));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(400);
        // With these two on, reaching the maximum of 1000 would reset and hide the dialog although
        // another step may still follow.
        progress->setAutoReset(false);
        progress->setAutoClose(false);
        while (indexer.step(kIndexStepBytes)) {
            progress->setValue(int(indexer.progress() * 1000));
            QCoreApplication::processEvents();
            // The callers treat a cancel differently: openFile() drops the document, while
            // reload() goes on with the index as it stands.
            if (progress->wasCanceled()) {
                if (error)
                    *error = tr("Reading %1 was cancelled.").arg(m_document->title());
                return false;
            }
        }
    }
    if (!indexer.error().isEmpty()) {
        if (error)
            *error = indexer.error();
        return false;
    }
    return true;
}

// A clock from the services replaces the window's own timer when it is set. Every engine call here
// that needs the current time gets it from this function, so the engine never sees two clocks
// mixed.
long long ReplayWindow::nowUs() const
{
    if (m_services.clock)
        return m_services.clock();
    return m_wallClock.nsecsElapsed() / 1000;
}

// A time within the recording, unlike nowUs(), which only measures time passing; the engine turns
// one into the other.
long long ReplayWindow::playheadUs() const
{
    return m_engine ? m_engine->playheadUs(nowUs()) : 0;
}

// The number of events already read, which is also the ordinal of the next one. At the end it
// equals the event count.
long long ReplayWindow::position() const
{
    return m_reader ? m_reader->position() : 0;
}

double ReplayWindow::speed() const
{
    return m_speedBox->currentData().toDouble();
}

void ReplayWindow::setStatus(const QString &text, int ms)
{
    m_lastStatus = text;
    statusBar()->showMessage(text, ms);
}

// Only speeds listed in the box are taken; any other falls back to 1.0. The menu, the engine and
// the stored setting then use the value of the item found, not the argument, so they agree with
// the box.
void ReplayWindow::setSpeed(double s)
{
    int item = m_speedBox->findData(s);
    if (item < 0)
        item = m_speedBox->findData(1.0);
    m_speedBox->setCurrentIndex(item);
    const double d = m_speedBox->itemData(item).toDouble();
    for (QAction *a : m_speedGroup->actions())
        a->setChecked(a->data().toDouble() == d);
    if (m_engine)
        m_engine->setSpeed(d, nowUs());
    if (!m_restoring)
        m_services.write(QStringLiteral("Replay/Speed"), d);
}

void ReplayWindow::setIdleCap(bool on, int seconds)
{
    // Keeps the cap within 1 to 60 seconds: 0 becomes 1 and 90 becomes 60.
    seconds = std::clamp(seconds, 1, 60);
    {
        // The three controls show one setting. Unblocked, the first change could signal back into
        // this function while the others still hold the old values.
        const QSignalBlocker b1(m_skipIdleBox);
        const QSignalBlocker b2(m_idleSpin);
        const QSignalBlocker b3(m_skipIdleAction);
        m_skipIdleBox->setChecked(on);
        m_idleSpin->setValue(seconds);
        m_skipIdleAction->setChecked(on);
    }
    m_idleSpin->setEnabled(on);
    // 0 stands for no cap. A cap of 5 seconds is passed on as 5000000 microseconds.
    if (m_engine)
        m_engine->setIdleCapUs(on ? qint64(seconds) * 1000000 : 0, nowUs());
    if (!m_restoring) {
        m_services.write(QStringLiteral("Replay/SkipIdle"), on);
        m_services.write(QStringLiteral("Replay/IdleCapSeconds"), seconds);
    }
}

void ReplayWindow::updatePlayButton()
{
    const bool playing = m_engine && m_engine->playing();
    m_playButton->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playButton->setToolTip(playing ? tr("Pause") : tr("Play"));
    m_playAction->setText(playing ? tr("Pause") : tr("Play"));
}

// A port without a view has a null entry in m_views; skipping it here lets the callers use the
// pointer unchecked. Views of hidden ports are visited too.
void ReplayWindow::forEachView(const std::function<void(ReplayPortView *)> &f) const
{
    for (ReplayPortView *v : m_views) {
        if (v)
            f(v);
    }
}

bool ReplayWindow::playing() const
{
    return m_engine && m_engine->playing();
}

void ReplayWindow::startPumpTimer()
{
    // Starting a running timer again would begin its interval anew and put off the next pump.
    if (!m_pumpTimer->isActive())
        m_pumpTimer->start();
    updatePlayButton();
}

void ReplayWindow::stopPumpTimer()
{
    m_pumpTimer->stop();
    updatePlayButton();
}

long long ReplayWindow::effectiveEndUs() const
{
    return m_loopOn ? m_loopEndUs : -1;
}

void ReplayWindow::applyEndUs()
{
    if (m_engine)
        m_engine->setEndUs(effectiveEndUs());
}

// Leaves a new reader and engine that have not yet been placed, so the callers seek afterwards. If
// the file can't be opened both stay null, and play(), pause() and the seeks then do nothing.
void ReplayWindow::resetPlayback()
{
    stopPumpTimer();
    // The engine keeps a plain pointer to the reader, so it has to go first and be built last.
    m_engine.reset();
    m_reader.reset();
    std::unique_ptr<QIODevice> device = m_document->openDevice();
    if (!device) {
        setStatus(tr("%1 can no longer be read.").arg(QDir::toNativeSeparators(m_document->path())),
                  kStatusMs);
        updatePlayButton();
        return;
    }
    m_reader = std::make_unique<ReplayReader>(std::move(device), &m_document->index());
    m_engine = std::make_unique<ReplayEngine>(m_reader.get());
    const qint64 now = nowUs();
    // A new engine knows nothing of the user's settings, so speed, idle cap and loop end are
    // handed over again from the controls and the loop.
    m_engine->setSpeed(speed(), now);
    m_engine->setIdleCapUs(m_skipIdleBox->isChecked() ? qint64(m_idleSpin->value()) * 1000000 : 0,
                           now);
    m_engine->setEndUs(effectiveEndUs());
    updatePlayButton();
}

void ReplayWindow::showBookmarkLine(const ReplayBookmark &bookmark)
{
    if (!m_document)
        return;
    // A negative number means all ports: a bookmark that names no port goes to each shown pane.
    const int port = bookmark.port.isEmpty() ? -1 : m_document->index().portIndex(bookmark.port);
    for (int i = 0; i < m_views.size(); ++i) {
        if ((port < 0 || port == i) && portShown(i) && m_views.at(i))
            m_views.at(i)->showBookmark(bookmark);
    }
}

// Shows the bookmarks later than the mark, up to and including t, then moves the mark to t so that
// none appears twice. With the mark at 100 and t at 200, bookmarks at 150 and 200 are shown and
// one at 100 is not. The search needs the list in time order.
void ReplayWindow::showBookmarksUpTo(long long t)
{
    if (!m_document || m_bookmarksShownUpToUs >= t)
        return;
    const QList<ReplayBookmark> &list = m_document->bookmarks().list();
    const qint64 after = m_bookmarksShownUpToUs;
    auto it = std::upper_bound(list.begin(), list.end(), after,
                               [](qint64 v, const ReplayBookmark &b) { return v < b.t; });
    for (; it != list.end() && it->t <= t; ++it)
        showBookmarkLine(*it);
    m_bookmarksShownUpToUs = t;
}

// Bookmarks come first, so one with the same time as the event stands before it. An event of a
// hidden port is not drawn but still brings out the bookmarks up to its time.
void ReplayWindow::applyEvent(const ReplayEvent &event)
{
    showBookmarksUpTo(event.t);
    if (event.port >= 0 && event.port < m_views.size() && portShown(event.port) &&
        m_views.at(event.port))
        m_views.at(event.port)->apply(event);
    m_bookmarksShownUpToUs = std::max(m_bookmarksShownUpToUs, event.t);
}

// Rebuilds the views as they stand once the events before ordinal have been played, and leaves the
// reader at ordinal. A negative playUs puts the playhead at the last event replayed, or at the
// first event's time when there was none.
void ReplayWindow::seekInternal(long long ordinal, long long playUs)
{
    if (!m_document || !m_reader || !m_engine)
        return;
    const ReplayIndex &index = m_document->index();
    const qint64 count = index.eventCount;
    // An ordinal past the end becomes the event count and a negative one becomes 0 in the next
    // line, so callers may pass either.
    const qint64 target = std::min<qint64>(ordinal, count);
    const qint64 from = std::max<qint64>(target, 0);
    ReplayCheckpoint start;
    forEachView([](ReplayPortView *v) {
        v->clear();
        v->beginBulk();
    });
    // Clearing the views took the bookmark lines with it, so the mark drops to the lowest value
    // and lets them be shown again.
    m_bookmarksShownUpToUs = std::numeric_limits<qint64>::min();
    if (target >= 1 && count > 0) {
        // Starting from a checkpoint chosen by these two limits spares a seek late in a long
        // recording from replaying everything before it.
        start = index.prefillStart(from, kPrefillBytes, kPrefillEvents);
        if (start.ordinal > 0) {
            const QString line = tr("-- Showing from %1 --").arg(timeText(start.t, spansDays()));
            for (int i = 0; i < m_views.size(); ++i) {
                if (portShown(i) && m_views.at(i))
                    m_views.at(i)->showSystemLine(line);
            }
            // Bookmarks from before the cut are left out, but one exactly at start.t still shows,
            // since only times greater than the mark are taken.
            m_bookmarksShownUpToUs = start.t - 1;
        }
    }
    m_reader->seekOrdinal(start.ordinal);
    bool read = false;
    qint64 lastT = 0;
    ReplayEvent event;
    while (m_reader->position() < from && m_reader->peek(&event)) {
        applyEvent(event);
        lastT = event.t;
        read = true;
        m_reader->pop();
    }
    if (playUs < 0)
        playUs = read ? lastT : index.firstT;
    // The playhead may stand later than the last event replayed; this adds the bookmarks in
    // between.
    showBookmarksUpTo(playUs);
    forEachView([](ReplayPortView *v) { v->endBulk(); });
    // The engine reads on through the same reader, so it is reset only when the reader has reached
    // its new place.
    m_engine->reset(playUs, nowUs());
    m_currentBookmarkId.clear();
    if (!m_seekingForHit)
        m_hasLastHit = false;
    updatePortTitles();
    updatePosition();
}

void ReplayWindow::seekToPlayUs(qint64 t)
{
    if (!m_document || !m_reader)
        return;
    const ReplayIndex &index = m_document->index();
    // std::clamp must not be given bounds in reverse order, so the case of lastT lying before
    // firstT is handled apart.
    t = index.lastT >= index.firstT ? std::clamp<qint64>(t, index.firstT, index.lastT)
                                    : index.firstT;
    // The time goes along with the ordinal because t may fall between two events; the playhead
    // then stands at t and not at the event before it.
    seekInternal(m_reader->ordinalAtTime(t), t);
}

void ReplayWindow::seekToOrdinal(qint64 ordinal)
{
    seekInternal(ordinal, -1);
}

void ReplayWindow::goToStart()
{
    seekInternal(0, -1);
}

void ReplayWindow::play()
{
    if (!m_engine || !m_document)
        return;
    const qint64 count = m_document->index().eventCount;
    // Play at the end starts over from the first event.
    if (count > 0 && position() >= count)
        seekInternal(0, -1);
    m_currentBookmarkId.clear();
    m_continueBanner->hide();
    m_engine->play(nowUs());
    startPumpTimer();
}

void ReplayWindow::pause()
{
    if (!m_engine)
        return;
    const bool was = m_engine->playing();
    m_engine->pause(nowUs());
    stopPumpTimer();
    // The same flush follows when playback stops at the end or at a limit; a pause while nothing
    // plays leaves the views alone.
    if (was)
        forEachView([](ReplayPortView *v) { v->flushDecode(); });
    updatePosition();
}

void ReplayWindow::togglePlay()
{
    if (playing())
        pause();
    else
        play();
}

// Applies one batch, closes it in the views and only then acts on a stop. That order matters with
// a loop, because going round it seeks, which clears and refills the same views.
void ReplayWindow::pump()
{
    if (!m_engine || !m_document) {
        stopPumpTimer();
        return;
    }
    // One tick of the engine's budget (4096 events or 256 KiB of data): what the panes draw
    // of it is laid out only near what they show, and events of hidden ports are only read.
    const qint64 now = nowUs();
    forEachView([](ReplayPortView *v) { v->beginBatch(); });
    const ReplayEngine::Batch batch = m_engine->tick(now);
    for (const ReplayEvent &e : batch.events)
        applyEvent(e);
    const bool any = !batch.events.isEmpty();
    const bool fellBehind = batch.fellBehind;
    const ReplayEngine::Stop stop = batch.stop;
    // afterBatch also ends the views' edit; it runs once whether or not events came.
    endPumpBatch();
    if (any)
        updatePortTitles();
    // Brings out bookmarks that fall into a silence between events. After a stop this is left out,
    // as the playhead may be about to jump back to the loop start.
    if (stop == ReplayEngine::Stop::None && m_engine->playing())
        showBookmarksUpTo(m_engine->playheadUs(now));
    if (fellBehind)
        setStatus(tr("Replay cannot keep up at %1; showing as fast as it can.")
                      .arg(m_speedBox->currentText()),
                  kStatusMs);
    // Both handlers may start playing again for a loop, so they decide about the timer themselves.
    if (stop == ReplayEngine::Stop::End)
        reachedEnd();
    else if (stop == ReplayEngine::Stop::Limit)
        reachedLimit();
    else if (!m_engine->playing())
        stopPumpTimer();
    updatePosition();
}

// Ends a pump's batch in every pane. A trim costs time in proportion to the lines the pane
// holds, and panes fed side by side reach their budget in the same pump: the trims run after
// the pump, one pane per turn of the event loop, so that no turn carries more than one.
void ReplayWindow::endPumpBatch()
{
    bool over = false;
    forEachView([&over](ReplayPortView *v) {
        v->afterBatch(false);
        over = over || v->overBudget();
    });
    if (over)
        m_trimTimer->start();
}

void ReplayWindow::trimOnePane()
{
    const int count = int(m_views.size());
    bool over = false;
    for (int k = 0; k < count; ++k) {
        // The search begins where the last turn left off, so a busy pane cannot keep the others
        // waiting: with three panes and m_trimTurn at 2, the order is 2, 0, 1. Without panes the
        // loop does not run and the remainder by zero is never reached.
        const int i = (m_trimTurn + k) % count;
        if (m_views.at(i) && m_views.at(i)->overBudget()) {
            m_views.at(i)->trimToBudget();
            m_trimTurn = (i + 1) % count;
            break;
        }
    }
    forEachView([&over](ReplayPortView *v) { over = over || v->overBudget(); });
    // A pane still over its budget (another, or this one far over it) gets the next turn.
    if (over)
        m_trimTimer->start();
}

// Uses the engine's play() and not the window's, which would jump to the first event when none
// follows the loop start, and would also hide the continue banner.
void ReplayWindow::wrapLoop()
{
    seekToPlayUs(m_loopStartUs);
    if (!m_engine)
        return;
    m_engine->play(nowUs());
    startPumpTimer();
}

void ReplayWindow::reachedEnd()
{
    // A loop can reach past the last event, in which case the recording ends before the loop's
    // limit is met; it goes round all the same.
    if (m_loopOn) {
        wrapLoop();
        return;
    }
    stopPumpTimer();
    // pump() shows no bookmarks of its own after a stop, so those still due up to the last event
    // are added here.
    showBookmarksUpTo(m_document->index().lastT);
    forEachView([](ReplayPortView *v) { v->flushDecode(); });
    setStatus(tr("End of the recording."), kStatusMs);
    const QString next = m_document->index().endNext;
    const QString path = nextPartPath(m_document->path(), next);
    // The recording only names its next part; the banner appears when that file is really there.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        m_continueLabel->setText(tr("This recording continues in %1.").arg(next));
        m_continueBanner->show();
    }
}

void ReplayWindow::reachedLimit()
{
    if (m_loopOn) {
        wrapLoop();
        return;
    }
    stopPumpTimer();
    forEachView([](ReplayPortView *v) { v->flushDecode(); });
}

void ReplayWindow::stepForward()
{
    if (!m_engine)
        return;
    if (m_engine->playing())
        pause();
    ReplayEvent event;
    ReplayEngine::Stop stop = ReplayEngine::Stop::None;
    bool delivered = false;
    // Runs past events of hidden ports until one belongs to a shown port, so a step always changes
    // something on screen or reports the end. Bookmarks passed on the way are shown.
    while (m_engine->step(&event, &stop)) {
        showBookmarksUpTo(event.t);
        m_bookmarksShownUpToUs = std::max(m_bookmarksShownUpToUs, event.t);
        if (portShown(event.port)) {
            if (ReplayPortView *v = m_views.at(event.port))
                v->apply(event);
            delivered = true;
            break;
        }
    }
    // Called without the false that endPumpBatch() passes to put trimming off until after the
    // pump.
    forEachView([](ReplayPortView *v) { v->afterBatch(); });
    if (!delivered)
        setStatus(m_loopOn ? tr("End of the loop; Play goes round it again.")
                           : tr("End of the recording."),
                  kStatusMs);
    updatePortTitles();
    updatePosition();
}

// Returns the ordinal of the last event of a shown port before the given one, or -1. Each round
// reads forward from a checkpoint and keeps the last match; if there is none, the stretch before
// it is tried. With checkpoints at 0, 1024 and 2048 and ordinal 2500, it reads 2048 to 2499, then
// 1024 to 2047, then 0 to 1023.
long long ReplayWindow::lastShownBefore(long long ordinal)
{
    if (!m_document || !m_reader)
        return -1;
    const ReplayIndex &index = m_document->index();
    if (ordinal < 1 || index.eventCount <= 0)
        return -1;
    const qint64 saved = m_reader->position();
    qint64 limit = std::min<qint64>(ordinal, index.eventCount);
    qint64 found = -1;
    ReplayEvent event;
    for (;;) {
        // Asking for limit - 1 gives a checkpoint below limit. With limit itself, a round that
        // starts at a checkpoint would find the same one again and never end.
        const ReplayCheckpoint cp = index.checkpointAtOrBefore(limit - 1);
        m_reader->seekOrdinal(cp.ordinal);
        while (m_reader->position() < limit && m_reader->peek(&event)) {
            if (portShown(event.port))
                found = event.ordinal;
            m_reader->pop();
        }
        if (found >= 0 || cp.ordinal <= 0)
            break;
        limit = cp.ordinal;
    }
    // Playback uses this reader too and would otherwise go on from wherever the lookup stopped.
    m_reader->seekOrdinal(saved);
    return found;
}

void ReplayWindow::stepBack()
{
    if (!m_engine || !m_document)
        return;
    if (m_engine->playing())
        pause();
    const qint64 a = lastShownBefore(position());
    if (a < 0) {
        setStatus(tr("At the start of the recording."), kStatusMs);
        return;
    }
    // a is the event to take back and b the shown one before it. With shown events 3, 7 and 9 and
    // the position at 10, a is 9, b is 7, and seeking to 8 makes event 7 the last one replayed.
    // Without an earlier one b is -1 and the seek goes to 0.
    const qint64 b = lastShownBefore(a);
    seekInternal(b + 1, -1);
}

// Bounds that are negative, equal or in reverse order switch the loop off, which is how callers
// clear it with two -1. The playhead does not move; toggleLoop() seeks by itself.
void ReplayWindow::setLoop(long long startUs, long long endUs)
{
    m_loopOn = startUs >= 0 && startUs < endUs;
    m_loopStartUs = m_loopOn ? startUs : -1;
    m_loopEndUs = m_loopOn ? endUs : -1;
    m_timeline->setLoop(m_loopStartUs, m_loopEndUs);
    applyEndUs();
    // Keeps setChecked() from sending a signal that could set the loop a second time.
    const QSignalBlocker block(m_loopAction);
    m_loopAction->setChecked(m_loopOn);
}

void ReplayWindow::updatePosition()
{
    if (!m_document || !m_engine)
        return;
    const ReplayIndex &index = m_document->index();
    const qint64 p = playheadUs();
    // During a drag the playhead and its time label are left as they are, so playback does not
    // pull them away from the user; the other labels keep following.
    if (!m_timeline->isDragging()) {
        m_timeline->setPlayhead(p);
        m_timeLabel->setText(timeText(p, spansDays()));
    }
    m_offsetLabel->setText(
        tr("+%1 / %2").arg(spanText(p - index.firstT), spanText(index.lastT - index.firstT)));
    const QLocale locale;
    m_eventLabel->setText(
        tr("event %1 of %2").arg(locale.toString(position()), locale.toString(index.eventCount)));
}

void ReplayWindow::closeEvent(QCloseEvent *event)
{
    if (m_document && m_document->bookmarks().dirty() && !m_quiet) {
        const QString name = m_displayName.isEmpty() ? m_document->title() : m_displayName;
        // When the whole application closes there is no Cancel, and a failed save no longer holds
        // the window open.
        const QMessageBox::StandardButtons buttons =
            m_closingWithApp ? (QMessageBox::Save | QMessageBox::Discard)
                             : (QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        const QMessageBox::StandardButton answer = Prompts::instance().question(
            this, tr("Replay"), tr("Save the changes to the bookmarks of %1?").arg(name), buttons,
            QMessageBox::Save);
        if (answer == QMessageBox::Save) {
            if (!saveBookmarks() && !m_closingWithApp) {
                event->ignore();
                return;
            }
        } else if (answer != QMessageBox::Discard) {
            // Any answer other than Save or Discard calls the close off.
            event->ignore();
            return;
        }
    }
    // Comes after the last way to call the close off, so a window that stays open keeps its
    // playback and search.
    stopPumpTimer();
    cancelSearch();
    event->accept();
}

void ReplayWindow::goToTime()
{
    if (!m_document)
        return;
    const ReplayIndex &index = m_document->index();
    GoToTimeDialog dialog(index.firstT, index.lastT, playheadUs(), this);
    if (Prompts::instance().execDialog(&dialog) == QDialog::Accepted)
        seekToPlayUs(dialog.playUs());
}

void ReplayWindow::toggleLoop(bool on)
{
    if (!on || !m_document) {
        setLoop(-1, -1);
        return;
    }
    const QList<ReplayBookmark> picked = selectedBookmarks();
    qint64 start = -1;
    qint64 end = -1;
    if (picked.size() >= 2) {
        start = picked.first().t;
        end = picked.last().t;
    } else if (picked.size() == 1) {
        const ReplayBookmarks &marks = m_document->bookmarks();
        start = picked.first().t;
        const int next = marks.next(start, picked.first().id);
        // With a single bookmark the loop runs to the next one. If there is none it ends one past
        // the last event's time, as in exportRangeBounds(), so that this event is inside.
        end = next >= 0 ? marks.list().at(next).t : m_document->index().lastT + 1;
    }
    if (picked.isEmpty() || start < 0 || start >= end) {
        setStatus(tr("Select one bookmark, or two, in the list to loop between."), kStatusMs);
        // The action is already checked at this point; clearing the loop unchecks it again.
        setLoop(-1, -1);
        return;
    }
    setLoop(start, end);
    seekToPlayUs(start);
    play();
}

void ReplayWindow::reload()
{
    if (!m_document)
        return;
    const bool wasPlaying = playing();
    // The playhead must be read before resetPlayback() discards the engine; the seek near the end
    // returns to it, within the new bounds.
    const qint64 at = playheadUs();
    stopPumpTimer();
    cancelSearch();
    QString message;
    // A failed or cancelled read does not end the reload: playback is set up again on the index as
    // it stands.
    if (!indexMore(m_quiet, &message))
        setStatus(message, kStatusMs);
    m_document->adoptIndexedBookmarks();
    ensureViews();
    resetPlayback();
    refreshBanners();
    refreshBookmarks();
    const ReplayIndex &index = m_document->index();
    m_timeline->setRange(index.firstT, index.lastT);
    m_timeline->setActivity(index.activity(240));
    seekToPlayUs(at);
    if (wasPlaying)
        play();
    // A failed read shows its own message; the count would hide it.
    if (message.isEmpty() && m_engine)
        setStatus(tr("Reloaded: %n event(s).", nullptr,
                     int(std::min<qint64>(index.eventCount, std::numeric_limits<int>::max()))),
                  kStatusMs);
}
