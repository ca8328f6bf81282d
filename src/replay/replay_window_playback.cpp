// Opening and indexing, the clock, speed and idle-gap settings and the status line of the
// replay window. Reader, engine, seeking and the bookmark list are not built yet: the slots
// below that need them do nothing while the window has no engine.
#include "replay/replay_window.h"

#include "replay/replay_engine.h"
#include "replay/replay_port_view.h"
#include "replay/replay_reader.h"
#include "replay/replay_timeline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

bool ReplayWindow::openFile(const QString &path, bool temporary, QString *error, bool quiet)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_document)
        return fail(tr("This window already shows a recording."));
    m_quiet = quiet;
    QString message;
    m_document = ReplayDocument::open(path, temporary, &message);
    if (!m_document)
        return fail(message);
    if (!indexMore(quiet, &message)) {
        m_document.reset();
        return fail(message);
    }
    m_document->adoptIndexedBookmarks();
    ensureViews();
    refreshBanners();
    const ReplayIndex &index = m_document->index();
    m_timeline->setRange(index.firstT, index.lastT);
    m_timeline->setActivity(index.activity(240));
    m_timeline->setBookmarks(m_document->bookmarks().list());
    if (index.ports.size() > kInitiallyShownPorts)
        setStatus(tr("Showing the first %1 of %2 ports; choose the others under View > Ports.")
                      .arg(kInitiallyShownPorts)
                      .arg(index.ports.size()),
                  kPortsNoticeMs);
    return true;
}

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
        progress->setAutoReset(false);
        progress->setAutoClose(false);
        while (indexer.step(kIndexStepBytes)) {
            progress->setValue(int(indexer.progress() * 1000));
            QCoreApplication::processEvents();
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

long long ReplayWindow::nowUs() const
{
    if (m_services.clock)
        return m_services.clock();
    return m_wallClock.nsecsElapsed() / 1000;
}

long long ReplayWindow::playheadUs() const
{
    return m_engine ? m_engine->playheadUs(nowUs()) : 0;
}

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
    seconds = std::clamp(seconds, 1, 60);
    {
        const QSignalBlocker b1(m_skipIdleBox);
        const QSignalBlocker b2(m_idleSpin);
        const QSignalBlocker b3(m_skipIdleAction);
        m_skipIdleBox->setChecked(on);
        m_idleSpin->setValue(seconds);
        m_skipIdleAction->setChecked(on);
    }
    m_idleSpin->setEnabled(on);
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

bool ReplayWindow::searchRunning() const
{
    return false;
}

// Playback, seeking, stepping, loops, bookmarks, search, reload, save and export: wired to
// the menus and toolbar, acting once the window has a reader and an engine.
void ReplayWindow::play() {}
void ReplayWindow::pause() {}
void ReplayWindow::togglePlay() {}
void ReplayWindow::stepForward() {}
void ReplayWindow::stepBack() {}
void ReplayWindow::goToStart() {}
void ReplayWindow::goToTime() {}
void ReplayWindow::seekToPlayUs(qint64) {}
void ReplayWindow::seekToOrdinal(qint64) {}
void ReplayWindow::seekInternal(long long, long long) {}
void ReplayWindow::toggleLoop(bool) {}
void ReplayWindow::addBookmarkAtPlayhead() {}
void ReplayWindow::addBookmarkAt(long long, const QString &, bool) {}
void ReplayWindow::jumpToBookmark(const ReplayBookmark &) {}
void ReplayWindow::deleteSelectedBookmarks() {}
void ReplayWindow::nextBookmark() {}
void ReplayWindow::previousBookmark() {}
void ReplayWindow::findInRecording(bool) {}
void ReplayWindow::cancelSearch() {}
void ReplayWindow::reload() {}
void ReplayWindow::saveBookmarks() {}
void ReplayWindow::saveCopy() {}
void ReplayWindow::exportRange() {}
