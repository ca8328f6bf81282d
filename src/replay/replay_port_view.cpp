/*
 * Shows the replay of one port: its received and sent data as text or hex, a plot and decoded
 * frames, fed from the same events. An event goes in through apply() at once or waits in
 * m_deferred until applyDeferred() works the queue off in order; a run of events belongs between
 * beginBatch() and afterBatch(), a whole refill between beginBulk() and endBulk(). Format changes
 * go through changeFormat(), which empties the queue first and then emits formatChanged. Plot and
 * decoder take their time from clockUs().
 */
#include "replay/replay_port_view.h"

#include "decode/decode_runner.h"
#include "decode/frames_panel.h"
#include "plot/plot_panel.h"
#include "port/wire_text_codec.h"
#include "terminal/receive_find_bar.h"
#include "terminal/selection_actions.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kHexFormat = 1;
constexpr int kTextFormat = 2;

QString encodingOrDefault(const QString &name)
{
    return name.isEmpty() ? WireTextCodecRegistry::defaultEncoding()
                          : WireTextCodecRegistry::normalizeName(name);
}

QDateTime msTime(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000);
}

constexpr qint64 kQuarterHourMs = 15 * 60 * 1000;

bool printsZoneName(const QString &timeFormat)
{
    return timeFormat.contains(QLatin1Char('t'));
}

} // namespace

ReplayPortView::ReplayPortView(const SessionExport::PortInfo &info, const ReplayServices &services,
                               long long originUs, QWidget *parent)
    : QWidget(parent), m_services(services), m_info(info), m_originUs(originUs),
      m_format(services.displayFormat)
{
    setObjectName(QStringLiteral("replayPortView_%1").arg(info.id));
    m_format.ReceiveEncoding = encodingOrDefault(info.rxEncoding);
    m_format.SendEncoding = encodingOrDefault(info.txEncoding);
    // Only a port recorded as text is shown as text; an unknown or empty format is hex.
    m_format.ReceiveMsgFormat = info.rxFormat == QLatin1String("text") ? kTextFormat : kHexFormat;
    m_format.SendMsgFormat = info.txFormat == QLatin1String("text") ? kTextFormat : kHexFormat;
    m_format.DisplaySendMsg = true;
    m_format.DisplayMsgTime = true;

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("replayPortTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    // A long title may not set the least width of the view; it is cut, and the tool tip holds it
    // in full.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_viewButton = new QToolButton(this);
    m_viewButton->setObjectName(QStringLiteral("replayPortViewButton"));
    m_viewButton->setText(tr("View"));
    m_viewButton->setPopupMode(QToolButton::InstantPopup);
    m_viewButton->setAutoRaise(true);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->addWidget(m_titleLabel, 1);
    header->addWidget(m_viewButton, 0);

    m_receiveView = new QTextBrowser(this);
    m_receiveView->setObjectName(QStringLiteral("replayReceiveView"));
    m_receiveView->setFont(m_format.LogFont);
    m_receiveView->setOpenLinks(false);
    m_receiveView->setOpenExternalLinks(false);
    m_receiveView->setUndoRedoEnabled(false);
    m_receiveView->setReadOnly(true);
    m_receiveView->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    m_receiveView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Every seek empties and refills the view. A scroll bar that left with the old text and
    // came back with the new one would narrow the page after the refill was laid out, and the
    // whole refill would be laid out a second time at the next paint.
    m_receiveView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(m_receiveView, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        const QTextCursor at = m_receiveView->cursorForPosition(p);
        QMenu *menu = createContextMenu(at.position());
        menu->exec(m_receiveView->viewport()->mapToGlobal(p));
        delete menu;
    });

    // The renderer gets the address of m_format, so what changeFormat() edits there needs no
    // handing over.
    m_renderer = std::make_unique<ReceiveRenderer>(m_receiveView, &m_format);
    m_findBar = new ReceiveFindBar(m_receiveView, this, this);
    m_renderer->setFindBar(m_findBar);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(false);
    m_plot = new PlotPanel(m_splitter);
    m_plot->setHomeWidget(this);
    m_plot->hide();
    m_plot->setTimeSource([this] { return double(clockUs() - m_originUs) / 1000000.0; });
    connect(m_plot, &PlotPanel::closeRequested, this, [this] { setPlotVisible(false); });

    m_runner = new DecodeRunner(this);
    m_runner->setTemplates(services.frameTemplates, {});
    // Frames decoded inside apply() carry that event's time; later time-outs the play clock.
    m_runner->setClock([this] { return qint64(clockUs() / 1000); });
    m_runner->setWallClock([this] { return msTime(clockUs()); });
    // The order of adding is the order on screen and fixes the indexes below: plot 0, receive view
    // 1, frames 2. buildFramesPanel() also needs m_runner and so cannot come before it is made.
    m_splitter->addWidget(m_plot);
    m_splitter->addWidget(m_receiveView);
    buildFramesPanel();
    m_splitter->setStretchFactor(0, 2);
    m_splitter->setStretchFactor(1, 3);
    m_splitter->setStretchFactor(2, 2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(header);
    layout->addWidget(m_findBar);
    layout->addWidget(m_splitter, 1);

    buildViewMenu();
    setPortInfo(info);
}

ReplayPortView::~ReplayPortView() = default;

void ReplayPortView::buildFramesPanel()
{
    m_frames = new FramesPanel(m_runner, m_splitter);
    m_frames->hide();
    m_splitter->addWidget(m_frames);
    m_frames->setReceiveHexProbe([this] { return m_format.ReceiveMsgFormat == kHexFormat; });
    m_frames->setPortNameProbe([this] { return m_info.label; });
    connect(m_frames, &FramesPanel::choiceChanged, this, [this](const DecoderChoice &choice) {
        m_runner->setChoice(choice);
        m_frames->refreshChoice();
        m_frames->setVisible(choice.panelVisible);
    });
    connect(m_frames, &FramesPanel::closeRequested, this, [this] {
        // The choice is changed along with the widget, because decodeVisible() reads the choice;
        // hiding alone would leave the menu entry ticked.
        DecoderChoice choice = m_runner->choice();
        choice.panelVisible = false;
        m_runner->setChoice(choice);
        m_frames->refreshChoice();
        m_frames->hide();
    });
    connect(m_frames, &FramesPanel::templatesEditRequested, this, [this] {
        emit statusMessage(
            tr("Frame templates are edited in the main window: Tools > Frame Templates."),
            kStatusMs);
    });
    connect(m_frames, &FramesPanel::findInReceiveRequested, this, &ReplayPortView::findFrameBytes);
}

void ReplayPortView::findFrameBytes(const QString &text)
{
    if (!m_findBar->findText(text, true))
        emit statusMessage(tr("Those bytes are not in the view."), kStatusMs);
}

// Id P1, label Sensor, an empty mode and settings 9600 give "P1 · Sensor · 9600": trimmed() drops
// the blank left by an empty part. A label equal to the id, as ports implied by their events have,
// is left out.
QString ReplayPortView::titleFor(const SessionExport::PortInfo &info)
{
    QString title = info.id;
    if (!info.label.isEmpty() && info.label != info.id)
        title += QStringLiteral(" · ") + info.label;
    const QString how = (info.mode + QLatin1Char(' ') + info.settings).trimmed();
    if (!how.isEmpty())
        title += QStringLiteral(" · ") + how;
    return title;
}

void ReplayPortView::setPlayClock(std::function<long long()> clock)
{
    m_playClock = std::move(clock);
}

// While an event is applied its own time counts, even if the play clock has moved on. Without a
// play clock the time of the last event applied stands in.
long long ReplayPortView::clockUs() const
{
    if (m_applying || !m_playClock)
        return m_eventTimeUs;
    return m_playClock();
}

// Gives the local time of an event without asking the zone for each one. Where the offset holds
// for the whole quarter hour, a time with that fixed offset has the same digits.
QDateTime ReplayPortView::eventTime(qint64 us)
{
    const qint64 ms = us / 1000;
    // A time with a fixed offset would print its offset in place of the zone's name.
    if (printsZoneName(m_format.RxTimeFormat) || printsZoneName(m_format.TxTimeFormat))
        return QDateTime::fromMSecsSinceEpoch(ms);
    // Rounds down to the quarter hour, below zero too: 1000000 ms gives 900000, and -1 gives
    // -900000, where plain % would give 0.
    const qint64 bucket = ms - ((ms % kQuarterHourMs) + kQuarterHourMs) % kQuarterHourMs;
    if (bucket != m_offsetBucketMs) {
        // The zone's offset at both ends of the quarter hour: equal, it holds throughout.
        const int first = QDateTime::fromMSecsSinceEpoch(bucket).offsetFromUtc();
        const int last =
            QDateTime::fromMSecsSinceEpoch(bucket + kQuarterHourMs - 1).offsetFromUtc();
        m_offsetBucketMs = bucket;
        // Offsets that differ mean a clock change within the stretch; its events then take the
        // slow way, one by one.
        m_bucketOffsetS = first == last ? first : kNoFixedOffset;
    }
    if (m_bucketOffsetS == kNoFixedOffset)
        return QDateTime::fromMSecsSinceEpoch(ms);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, m_bucketOffsetS);
}

// Feeds one event to the view, the plot and the decoder. The time and m_applying are set before
// that, since plot and decoder are given clocks that read clockUs().
void ReplayPortView::apply(const ReplayEvent &e)
{
    const SessionEvent &ev = e.event;
    m_eventTimeUs = ev.tUs;
    m_applying = true;
    switch (ev.kind) {
    case 1: { // sent
        // Hiding sent data affects the view only: the decoder still gets it.
        if (m_format.DisplaySendMsg) {
            rxData d;
            d.time = eventTime(ev.tUs);
            d.dir = TxDirection;
            d.data = ev.data;
            d.raw = ev.data;
            d.peer = ev.peer;
            m_renderer->render(d);
        }
        m_runner->ingestTx(ev.data, ev.peer);
        break;
    }
    case 2: // note
        m_renderer->appendSystemLine(QStringLiteral("\n-- %1 --\n").arg(ev.text),
                                     QColor::fromRgb(kNoteColour));
        break;
    case 0: { // received
        rxData d;
        d.time = eventTime(ev.tUs);
        d.dir = RxDirection;
        // Each peer has its own filter, so an escape sequence cut in two is completed by the same
        // peer's next data. In hex view the escape bytes are shown like others.
        d.data = m_format.ReceiveMsgFormat == kTextFormat
                     ? m_ansiFilters.at(ev.peer).process(ev.data)
                     : ev.data;
        d.raw = ev.data;
        d.peer = ev.peer;
        // A cut escape sequence is held back by the filter; nothing is shown until it ends.
        if (!d.data.isEmpty())
            m_renderer->render(d);
        // Plot and decoder get the bytes as received, also when the filter left nothing to show.
        m_plot->ingest(ev.data, ev.peer);
        m_runner->ingestRx(ev.data, ev.peer);
        break;
    }
    default:
        break;
    }
    m_applying = false;
}

void ReplayPortView::defer(const ReplayEvent &e)
{
    // An empty line marks the entry as an event. Lines from showBookmark() and showSystemLine()
    // hold at least a line break, so the two cannot be mixed up.
    m_deferred.push_back({e, QString(), QColor()});
}

void ReplayPortView::applyDeferred()
{
    // -1 means no limit; it is tested before the timer, so the unstarted timer is never read.
    applyDeferred(QElapsedTimer(), -1);
}

// Works off the queue until it is empty or budgetNs has passed since `turn` was started; true once
// it is empty. The first entry goes through even when the time is already used up, so a call with
// entries waiting makes progress.
bool ReplayPortView::applyDeferred(const QElapsedTimer &turn, qint64 budgetNs)
{
    beginBatch();
    // Taken out one at a time: a line shown while one is applied goes into the view right
    // after it, ahead of those still kept.
    m_applyingDeferred = true;
    for (bool first = true; !m_deferred.empty(); first = false) {
        if (!first && budgetNs >= 0 && turn.nsecsElapsed() >= budgetNs)
            break;
        const Deferred item = std::move(m_deferred.front());
        m_deferred.pop_front();
        if (item.line.isEmpty())
            apply(item.event);
        else
            m_renderer->appendSystemLine(item.line, item.colour);
    }
    m_applyingDeferred = false;
    afterBatch(false);
    return m_deferred.empty();
}

void ReplayPortView::appendLine(const QString &text, const QColor &colour)
{
    // A line shown while events wait must queue behind them, or it would appear ahead of data that
    // came before it.
    if (m_deferred.empty() || m_applyingDeferred)
        m_renderer->appendSystemLine(text, colour);
    else
        m_deferred.push_back({ReplayEvent(), text, colour});
}

// One renderer batch and no repaint for a whole refill; beginBatch() and afterBatch() leave the
// renderer's batch alone meanwhile. A second call does nothing, so the first endBulk() ends it.
void ReplayPortView::beginBulk()
{
    if (m_bulk)
        return;
    m_bulk = true;
    m_receiveView->setUpdatesEnabled(false);
    m_renderer->beginBatch();
}

void ReplayPortView::endBulk()
{
    if (m_bulk) {
        m_bulk = false;
        m_renderer->endBatch();
        m_receiveView->setUpdatesEnabled(true);
    }
    // Trimming comes before the find bar, whose results could otherwise point at text about to be
    // removed. These steps run even if no bulk was open.
    m_renderer->trimToBudget();
    if (m_findBar->active())
        m_findBar->refreshResults(false);
    m_runner->tick();
}

void ReplayPortView::beginBatch()
{
    if (!m_bulk)
        m_renderer->beginBatch();
}

// An empty document counts 1, so with a DisplayBufferSize of 0 the floor of 1 keeps it within
// budget; trimming until within budget would otherwise never finish.
bool ReplayPortView::overBudget() const
{
    // The document's final paragraph separator stays whatever the budget.
    return m_receiveView->document()->characterCount() > std::max(1, m_format.DisplayBufferSize);
}

bool ReplayPortView::trimToBudget()
{
    return m_renderer->trimToBudget();
}

// Closes what beginBatch() opened. The tick comes last: m_applying is false between events, so
// time-outs in the decoder go by the play clock.
void ReplayPortView::afterBatch(bool trim)
{
    if (!m_bulk)
        m_renderer->endBatch();
    if (trim)
        m_renderer->trimToBudget();
    if (m_findBar->active())
        m_findBar->scheduleStreamRefresh();
    m_runner->tick();
}

void ReplayPortView::flushDecode()
{
    // Waiting events have not reached the decoder yet; flushing ahead of them would cut off a
    // frame that they complete.
    if (hasDeferred())
        applyDeferred();
    m_runner->flush();
}

// Empties the view, as for a seek. The queue goes first, so no old event shows up afterwards, and
// the filters are reset, or half an escape sequence from before would swallow the start of the new
// data. The format and the choice of visible panels stay.
void ReplayPortView::clear()
{
    m_deferred.clear();
    m_renderer->clear();
    m_ansiFilters.reset();
    m_plot->clear();
    m_runner->reset();
    m_frames->clearFrames();
    m_findBar->refreshResults(false);
}

// Finds a search hit by looking for what the view shows in its place, so the text sought depends
// on the current format. Waiting events go in first, since the hit may be among them. False when
// there is nothing to look for or it is not found.
bool ReplayPortView::highlight(const ReplayHighlight &h)
{
    if (hasDeferred())
        applyDeferred();
    QString needle;
    if (h.note) {
        needle = h.text;
    } else if (m_format.ReceiveMsgFormat == kHexFormat) {
        needle = MessageCodec::toHexString(h.bytes).trimmed();
    } else if (h.hex) {
        // The bytes as the view shows them: control bytes drawn as boxes, as the renderer
        // draws them, or the find bar could never meet the hit.
        const auto decoder = WireTextCodecRegistry::createDecoder(m_format.ReceiveEncoding);
        needle = MessageCodec::sanitizeText(decoder ? decoder->decode(h.bytes)
                                                    : QString::fromLatin1(h.bytes));
    } else {
        needle = h.text;
    }
    if (needle.isEmpty())
        return false;
    return m_findBar->findText(needle, true);
}

void ReplayPortView::showBookmark(const ReplayBookmark &bookmark)
{
    appendLine(QStringLiteral("\n★ %1 --\n").arg(bookmark.name), QColor::fromRgb(kBookmarkColour));
}

void ReplayPortView::showSystemLine(const QString &text)
{
    appendLine(text + QLatin1Char('\n'), QColor::fromRgb(kNoteColour));
}

// Changes names only: formats and encodings stay as they were set at the start or by the user. The
// frames panel reads the new label through its probe.
void ReplayPortView::setPortInfo(const SessionExport::PortInfo &info)
{
    m_info = info;
    const QString title = titleFor(info);
    m_titleLabel->setText(title);
    m_titleLabel->setToolTip(title);
    m_plot->setPortName(info.label);
}

void ReplayPortView::changeFormat(const std::function<void(FormatSetting &)> &edit)
{
    // What came before the change is shown as it was formatted then.
    if (hasDeferred())
        applyDeferred();
    edit(m_format);
    // The decoders are reset after the edit, since they were made for the encoding before it.
    m_renderer->resetDecoders();
    emit formatChanged();
}

void ReplayPortView::setReceiveHex(bool hex)
{
    changeFormat([hex](FormatSetting &f) { f.ReceiveMsgFormat = hex ? kHexFormat : kTextFormat; });
}

void ReplayPortView::setSendHex(bool hex)
{
    changeFormat([hex](FormatSetting &f) { f.SendMsgFormat = hex ? kHexFormat : kTextFormat; });
}

void ReplayPortView::setReceiveEncoding(const QString &name)
{
    changeFormat([&name](FormatSetting &f) {
        f.ReceiveEncoding = WireTextCodecRegistry::normalizeName(name);
    });
}

void ReplayPortView::setSendEncoding(const QString &name)
{
    changeFormat(
        [&name](FormatSetting &f) { f.SendEncoding = WireTextCodecRegistry::normalizeName(name); });
}

void ReplayPortView::setEncoding(const QString &name)
{
    // Both in one edit, so that formatChanged is emitted once and not twice.
    changeFormat([&name](FormatSetting &f) {
        f.ReceiveEncoding = WireTextCodecRegistry::normalizeName(name);
        f.SendEncoding = f.ReceiveEncoding;
    });
}

void ReplayPortView::setTimestamps(bool on)
{
    changeFormat([on](FormatSetting &f) { f.DisplayMsgTime = on; });
}

void ReplayPortView::setShowSent(bool on)
{
    changeFormat([on](FormatSetting &f) { f.DisplaySendMsg = on; });
}

bool ReplayPortView::plotVisible() const
{
    // The setting, not isVisible(), which is also false while the window itself is hidden.
    return m_plot->config().visible;
}

void ReplayPortView::setPlotVisible(bool visible)
{
    PlotConfig config = m_plot->config();
    config.visible = visible;
    m_plot->setConfig(config);
    if (!visible)
        m_plot->setPoppedOut(false);
    m_plot->setVisible(visible);
    if (visible)
        emit formatChanged();
}

bool ReplayPortView::decodeVisible() const
{
    return m_runner->choice().panelVisible;
}

void ReplayPortView::setDecodeVisible(bool visible)
{
    DecoderChoice choice = m_runner->choice();
    choice.panelVisible = visible;
    m_runner->setChoice(choice);
    m_frames->refreshChoice();
    m_frames->setVisible(visible);
    if (visible)
        emit formatChanged();
}

// 0 goes back to the configured font. Otherwise zooming builds on the current size and m_zoomSteps
// keeps the sum: 3 in and 1 out make 2.
void ReplayPortView::zoom(int steps)
{
    if (steps == 0) {
        m_receiveView->setFont(m_format.LogFont);
        m_zoomSteps = 0;
        return;
    }
    if (steps > 0)
        m_receiveView->zoomIn(steps);
    else
        m_receiveView->zoomOut(-steps);
    m_zoomSteps += steps;
}

void ReplayPortView::addPanelEntries(QMenu *menu)
{
    QAction *plot = menu->addAction(tr("Plot"));
    plot->setCheckable(true);
    // Ticked before connecting: otherwise an entry for a visible plot would emit toggled and so
    // call setPlotVisible() each time a menu is built.
    plot->setChecked(plotVisible());
    connect(plot, &QAction::toggled, this, &ReplayPortView::setPlotVisible);
    QAction *decode = menu->addAction(tr("Protocol Decode"));
    decode->setCheckable(true);
    decode->setChecked(decodeVisible());
    connect(decode, &QAction::toggled, this, &ReplayPortView::setDecodeVisible);
}

// The caller owns the menu and deletes it. `position` is a character position in the document.
QMenu *ReplayPortView::createContextMenu(int position)
{
    QMenu *menu = m_receiveView->createStandardContextMenu();
    menu->addSeparator();
    const bool hasSelection = m_receiveView->textCursor().hasSelection();

    QMenu *copyAs = menu->addMenu(tr("Copy Selection As"));
    copyAs->setEnabled(hasSelection);
    const auto addCopy = [&](const QString &text, SelectionActions::Format format) {
        // The format is captured by value, as the handler runs after addCopy() has returned; the
        // bytes are read at that moment, from the selection then in place.
        connect(copyAs->addAction(text), &QAction::triggered, this, [this, format] {
            QString message;
            int ms = 0;
            SelectionActions::copy(m_renderer->selectedBytes(), format, m_info.label, &message,
                                   &ms);
            emit statusMessage(message, ms);
        });
    };
    addCopy(tr("C Array"), SelectionActions::CArray);
    addCopy(tr("Hex Dump"), SelectionActions::HexDump);
    addCopy(tr("Hex Bytes"), SelectionActions::HexBytes);

    QAction *save = menu->addAction(tr("Save Selection As..."));
    save->setEnabled(hasSelection);
    connect(save, &QAction::triggered, this, [this] {
        QString message;
        int ms = 0;
        SelectionActions::save(this, m_renderer->selectedBytes(), m_info.label, &message, &ms);
        if (!message.isEmpty())
            emit statusMessage(message, ms);
    });

    // Read while the menu is built, since play may go on and shift the text while it is open. A
    // negative time means that no time is known for that place, and the entry is disabled.
    const qint64 t = m_renderer->frameTimeAt(position);
    QAction *bookmark = menu->addAction(tr("Add Bookmark Here"));
    bookmark->setObjectName(QStringLiteral("replayAddBookmarkHere"));
    bookmark->setEnabled(t >= 0);
    connect(bookmark, &QAction::triggered, this, [this, t] { emit bookmarkRequested(t); });

    menu->addSeparator();
    QAction *find = menu->addAction(tr("Find..."));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, m_findBar, &ReceiveFindBar::open);
    addPanelEntries(menu);
    return menu;
}

void ReplayPortView::buildViewMenu()
{
    m_viewMenu = new QMenu(m_viewButton);
    m_viewButton->setMenu(m_viewMenu);
    // Rebuilt at each opening, as formats and panels can change without this menu: through the
    // context menu, a close button or a setter.
    connect(m_viewMenu, &QMenu::aboutToShow, this, &ReplayPortView::refreshViewMenu);
    refreshViewMenu();
}

void ReplayPortView::refreshViewMenu()
{
    if (!m_viewMenu)
        return;
    // clear() removes the entries but not the submenus, which are children of the menu; without
    // the deletion each opening would leave four behind. They are collected before new ones are
    // added.
    const QList<QMenu *> old = m_viewMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    m_viewMenu->clear();
    qDeleteAll(old);

    const auto addFormat = [this](const QString &title, bool hex,
                                  void (ReplayPortView::*set)(bool)) {
        QMenu *sub = m_viewMenu->addMenu(title);
        auto *group = new QActionGroup(sub);
        QAction *h = sub->addAction(tr("Hex"));
        QAction *t = sub->addAction(tr("Text"));
        for (QAction *a : {h, t}) {
            a->setCheckable(true);
            group->addAction(a);
        }
        (hex ? h : t)->setChecked(true);
        // triggered, not toggled: a switch toggles both entries and would call the setter twice.
        connect(h, &QAction::triggered, this, [this, set] { (this->*set)(true); });
        connect(t, &QAction::triggered, this, [this, set] { (this->*set)(false); });
    };
    addFormat(tr("Received"), m_format.ReceiveMsgFormat == kHexFormat,
              &ReplayPortView::setReceiveHex);
    addFormat(tr("Sent"), m_format.SendMsgFormat == kHexFormat, &ReplayPortView::setSendHex);

    const auto addEncodings = [this](const QString &title, const QString &current,
                                     void (ReplayPortView::*set)(const QString &)) {
        QMenu *sub = m_viewMenu->addMenu(title);
        auto *group = new QActionGroup(sub);
        for (const QString &name : WireTextCodecRegistry::supportedEncodings()) {
            QAction *a = sub->addAction(name);
            a->setCheckable(true);
            a->setChecked(name == current);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, set, name] { (this->*set)(name); });
        }
    };
    addEncodings(tr("Received Encoding"), m_format.ReceiveEncoding,
                 &ReplayPortView::setReceiveEncoding);
    addEncodings(tr("Sent Encoding"), m_format.SendEncoding, &ReplayPortView::setSendEncoding);

    m_viewMenu->addSeparator();
    QAction *stamps = m_viewMenu->addAction(tr("Timestamps"));
    stamps->setCheckable(true);
    // Ticked before connecting here as well, or building the menu could itself run changeFormat().
    stamps->setChecked(m_format.DisplayMsgTime);
    connect(stamps, &QAction::toggled, this, &ReplayPortView::setTimestamps);
    QAction *sent = m_viewMenu->addAction(tr("Show Sent Data"));
    sent->setCheckable(true);
    sent->setChecked(m_format.DisplaySendMsg);
    connect(sent, &QAction::toggled, this, &ReplayPortView::setShowSent);

    m_viewMenu->addSeparator();
    addPanelEntries(m_viewMenu);

    m_viewMenu->addSeparator();
    connect(m_viewMenu->addAction(tr("Zoom In")), &QAction::triggered, this, [this] { zoom(1); });
    connect(m_viewMenu->addAction(tr("Zoom Out")), &QAction::triggered, this, [this] { zoom(-1); });
    connect(m_viewMenu->addAction(tr("Reset Zoom")), &QAction::triggered, this,
            [this] { zoom(0); });
}
