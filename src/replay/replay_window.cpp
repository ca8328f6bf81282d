/*
 * Builds the replay window and keeps its controls in step with the loaded document. The
 * constructor makes the timers, then buildUi lays out the widgets, dock and menus and restores the
 * stored settings. Once there is a document, its index drives the rest: ensureViews keeps one slot
 * per port and has panes made for the shown ones, updatePortTitles names them for the current
 * position, and refreshBanners reports what was odd about the file. Buttons and menu entries lead
 * to the same slots, and eventFilter settles which keys a focused control keeps from the window's
 * shortcuts.
 */
#include "replay/replay_window.h"

#include "replay/replay_engine.h"
#include "replay/replay_port_view.h"
#include "replay/replay_reader.h"
#include "replay/replay_timeline.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

QToolButton *iconButton(QWidget *parent, QStyle::StandardPixmap icon, const QString &objectName,
                        const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

// Pads to at least two digits and cuts nothing off: 7 becomes "07" and 123 stays "123".
QString twoDigits(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

// The speed box and the Speed menu are both filled from this list, so an entry added here appears
// in both. The closing 0 is the one speedLabel calls "Fastest".
const QList<double> &ReplayWindow::speeds()
{
    static const QList<double> list{0.25, 0.5, 1, 2, 5, 10, 100, 0};
    return list;
}

QString ReplayWindow::speedLabel(double speed)
{
    if (speed <= 0)
        return tr("Fastest");
    return tr("%1x").arg(QString::number(speed, 'g', 6));
}

// The timers are made before buildUi, because that already calls setters such as setSpeed while it
// restores the settings. None of the timers is started here.
ReplayWindow::ReplayWindow(const ReplayServices &services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_recordingPath(services.recordingPath)
{
    setWindowFlag(Qt::Window, true);
    setObjectName(QStringLiteral("replayWindow"));
    m_wallClock.start();
    m_pumpTimer = new QTimer(this);
    m_pumpTimer->setObjectName(QStringLiteral("pump"));
    // About 60 ticks a second.
    m_pumpTimer->setInterval(16);
    connect(m_pumpTimer, &QTimer::timeout, this, &ReplayWindow::pump);
    m_trimTimer = new QTimer(this);
    m_trimTimer->setObjectName(QStringLiteral("trim"));
    // Single shot with a zero interval: each start gives one call once the event loop gets round
    // to it, so the work is cut into turns with input handled in between. More work needs another
    // start. The render and catch-up timers below are set up alike.
    m_trimTimer->setSingleShot(true);
    m_trimTimer->setInterval(0);
    connect(m_trimTimer, &QTimer::timeout, this, &ReplayWindow::trimOnePane);
    m_renderTimer = new QTimer(this);
    m_renderTimer->setObjectName(QStringLiteral("render"));
    m_renderTimer->setSingleShot(true);
    m_renderTimer->setInterval(0);
    // The stopwatch starts with the turn, so renderPanes is handed the time spent in this turn
    // alone, next to the limit in m_renderTurnNs.
    connect(m_renderTimer, &QTimer::timeout, this, [this] {
        QElapsedTimer turn;
        turn.start();
        renderPanes(turn, m_renderTurnNs);
    });
    m_catchUpTimer = new QTimer(this);
    m_catchUpTimer->setObjectName(QStringLiteral("catchUp"));
    m_catchUpTimer->setSingleShot(true);
    m_catchUpTimer->setInterval(0);
    connect(m_catchUpTimer, &QTimer::timeout, this, &ReplayWindow::catchUp);
    m_searchTimer = new QTimer(this);
    m_searchTimer->setObjectName(QStringLiteral("search"));
    // Unlike the other zero-interval timers this one repeats: once started, it calls searchStep on
    // each pass of the event loop until it is stopped.
    m_searchTimer->setInterval(0);
    connect(m_searchTimer, &QTimer::timeout, this, &ReplayWindow::searchStep);
    buildUi();
    resize(1100, 720);
}

ReplayWindow::~ReplayWindow() = default;

// Makes a hidden strip in the tool tip colours, which set it apart from the window around it. The
// caller adds the contents and shows it when there is something to say.
QFrame *ReplayWindow::banner(QWidget *parent, const QString &objectName)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setFrameShape(QFrame::StyledPanel);
    // Without this the frame would not paint the Window colour set below, and the parent's
    // background would show through.
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::All, QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::All, QPalette::WindowText, pal.color(QPalette::ToolTipText));
    frame->setPalette(pal);
    frame->hide();
    return frame;
}

// The order of the builders matters. buildMenus puts m_loopAction from buildToolbar and the toggle
// action of the dock from buildBookmarkDock into its menus, so both must run first. The settings
// come after them all, because their setters reach into widgets made along the way: setVertical,
// for one, needs the splitter and the menu's m_verticalAction.
void ReplayWindow::buildUi()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    layout->addWidget(buildToolbar());

    m_timeline = new ReplayTimeline(central);
    connect(m_timeline, &ReplayTimeline::seekRequested, this, &ReplayWindow::seekToPlayUs);
    // Dragging on the timeline changes only the time label; the seek waits for seekRequested on
    // release.
    connect(m_timeline, &ReplayTimeline::scrubbing, this,
            [this](qint64 playUs) { m_timeLabel->setText(timeText(playUs, spansDays())); });
    // The marker hands over an id, which is looked up at the time of the click. An id the document
    // no longer has gives -1 and the click does nothing.
    connect(m_timeline, &ReplayTimeline::bookmarkActivated, this, [this](const QString &id) {
        const int at = m_document ? m_document->bookmarks().indexOf(id) : -1;
        if (at >= 0)
            jumpToBookmark(ReplayBookmark(m_document->bookmarks().list().at(at)));
    });
    layout->addWidget(m_timeline);

    auto *labels = new QHBoxLayout;
    m_timeLabel = new QLabel(central);
    m_timeLabel->setObjectName(QStringLiteral("replayTimeLabel"));
    m_offsetLabel = new QLabel(central);
    m_offsetLabel->setObjectName(QStringLiteral("replayOffsetLabel"));
    m_eventLabel = new QLabel(central);
    m_eventLabel->setObjectName(QStringLiteral("replayEventLabel"));
    QFont mono = m_timeLabel->font();
    // The hint lets font matching fall back to a fixed-width face when the log font's family is
    // not installed, so the running digits do not shift the text.
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(m_services.displayFormat.LogFont.family());
    m_timeLabel->setFont(mono);
    m_offsetLabel->setFont(mono);
    labels->addWidget(m_timeLabel);
    labels->addSpacing(16);
    labels->addWidget(m_offsetLabel);
    labels->addStretch();
    labels->addWidget(m_eventLabel);
    layout->addLayout(labels);

    m_continueBanner = banner(central, QStringLiteral("replayContinueBanner"));
    auto *continueRow = new QHBoxLayout(m_continueBanner);
    continueRow->setContentsMargins(8, 4, 8, 4);
    m_continueLabel = new QLabel(m_continueBanner);
    continueRow->addWidget(m_continueLabel, 1);
    auto *open = new QPushButton(tr("Open"), m_continueBanner);
    continueRow->addWidget(open);
    connect(open, &QPushButton::clicked, this, &ReplayWindow::openContinuation);
    layout->addWidget(m_continueBanner);

    m_noticeBanner = new QLabel(central);
    m_noticeBanner->setObjectName(QStringLiteral("replayNoticeBanner"));
    m_noticeBanner->setWordWrap(true);
    m_noticeBanner->setFrameShape(QFrame::StyledPanel);
    m_noticeBanner->setMargin(6);
    m_noticeBanner->hide();
    layout->addWidget(m_noticeBanner);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("replayPortSplitter"));
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter, 1);

    setCentralWidget(central);
    buildBookmarkDock();
    buildMenus();
    statusBar();

    // While this is set, setVertical does not write back the value that was just read. The
    // defaults for a first run are normal speed, gaps capped at 5 seconds and ports side by side.
    m_restoring = true;
    setSpeed(m_services.read(QStringLiteral("Replay/Speed"), 1.0).toDouble());
    setIdleCap(m_services.read(QStringLiteral("Replay/SkipIdle"), true).toBool(),
               m_services.read(QStringLiteral("Replay/IdleCapSeconds"), 5).toInt());
    setVertical(m_services.read(QStringLiteral("Replay/PortsVertical"), false).toBool());
    m_restoring = false;

    updatePlayButton();
    // Comes last because it reaches only controls that exist by now. Panes made later get a call
    // of their own in makeShownViews.
    keepSpaceFor(this);
}

// Returns the bar without a parent; adding it to the layout in buildUi gives it one. Besides the
// widgets it creates m_loopAction, which buildMenus uses again.
QWidget *ReplayWindow::buildToolbar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    auto *start = iconButton(bar, QStyle::SP_MediaSkipBackward, QStringLiteral("replayStartButton"),
                             tr("Go to Start"));
    connect(start, &QToolButton::clicked, this, &ReplayWindow::goToStart);
    auto *back = iconButton(bar, QStyle::SP_MediaSeekBackward,
                            QStringLiteral("replayStepBackButton"), tr("Step Back"));
    connect(back, &QToolButton::clicked, this, &ReplayWindow::stepBack);
    m_playButton =
        iconButton(bar, QStyle::SP_MediaPlay, QStringLiteral("replayPlayButton"), tr("Play"));
    connect(m_playButton, &QToolButton::clicked, this, &ReplayWindow::togglePlay);
    auto *step = iconButton(bar, QStyle::SP_MediaSeekForward, QStringLiteral("replayStepButton"),
                            tr("Step Forward"));
    connect(step, &QToolButton::clicked, this, &ReplayWindow::stepForward);
    for (QWidget *w : {static_cast<QWidget *>(start), static_cast<QWidget *>(back),
                       static_cast<QWidget *>(m_playButton), static_cast<QWidget *>(step)})
        row->addWidget(w);

    m_speedBox = new QComboBox(bar);
    m_speedBox->setObjectName(QStringLiteral("replaySpeedBox"));
    for (double s : speeds())
        m_speedBox->addItem(speedLabel(s), s);
    // Each item carries its speed as data, so the translated label is never parsed. The activated
    // signal comes from the user's choice alone; setting the current item in code does not call
    // setSpeed again.
    connect(m_speedBox, &QComboBox::activated, this,
            [this](int index) { setSpeed(m_speedBox->itemData(index).toDouble()); });
    row->addWidget(m_speedBox);

    // The unit follows the spin box, so the text is split around its place holder; a
    // translation without one keeps the whole text on the check box.
    const QString skipText = tr("Skip gaps longer than %1 s");
    // For the untranslated text the place holder is at index 22: the check box gets "Skip gaps
    // longer than", and the label behind the spin box gets "s" from mid(24), past the two
    // characters of "%1".
    const qsizetype at = skipText.indexOf(QLatin1String("%1"));
    m_skipIdleBox = new QCheckBox(at >= 0 ? skipText.left(at).trimmed() : skipText, bar);
    m_skipIdleBox->setObjectName(QStringLiteral("replayIdleBox"));
    m_idleSpin = new QSpinBox(bar);
    m_idleSpin->setObjectName(QStringLiteral("replayIdleSpin"));
    // Set before the connection below. A new spin box holds 0, so this range moves it to 1 and
    // emits valueChanged, which would otherwise call setIdleCap before the stored settings are
    // read.
    m_idleSpin->setRange(1, 60);
    connect(m_skipIdleBox, &QCheckBox::toggled, this,
            [this](bool checked) { setIdleCap(checked, m_idleSpin->value()); });
    // setIdleCap takes the switch and the seconds together, so each of the two controls passes its
    // own new value with the other's present one.
    connect(m_idleSpin, &QSpinBox::valueChanged, this,
            [this](int value) { setIdleCap(m_skipIdleBox->isChecked(), value); });
    row->addWidget(m_skipIdleBox);
    row->addWidget(m_idleSpin);
    if (at >= 0) {
        auto *unit = new QLabel(skipText.mid(at + 2).trimmed(), bar);
        unit->setObjectName(QStringLiteral("replayIdleUnit"));
        row->addWidget(unit);
    }

    // One action serves both the tool button and the Playback menu, so their check marks cannot
    // differ. It is connected through triggered, which setChecked does not emit, so code can set
    // the mark without calling toggleLoop.
    m_loopAction = new QAction(style()->standardIcon(QStyle::SP_BrowserReload),
                               tr("Loop Between Bookmarks"), this);
    m_loopAction->setObjectName(QStringLiteral("replayLoopAction"));
    m_loopAction->setCheckable(true);
    connect(m_loopAction, &QAction::triggered, this, &ReplayWindow::toggleLoop);
    auto *loop = new QToolButton(bar);
    loop->setObjectName(QStringLiteral("replayLoopButton"));
    loop->setDefaultAction(m_loopAction);
    row->addWidget(loop);

    auto *line = new QFrame(bar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    row->addWidget(new QLabel(tr("Find in recording"), bar));
    m_findEdit = new QLineEdit(bar);
    m_findEdit->setObjectName(QStringLiteral("replayFindEdit"));
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->setMinimumWidth(140);
    // Return, Shift+Return and Escape in this field are handled in eventFilter.
    m_findEdit->installEventFilter(this);
    row->addWidget(m_findEdit, 1);
    m_findHexBox = new QCheckBox(tr("Hex"), bar);
    m_findHexBox->setObjectName(QStringLiteral("replayFindHex"));
    row->addWidget(m_findHexBox);
    m_findCaseBox = new QCheckBox(tr("Aa"), bar);
    m_findCaseBox->setObjectName(QStringLiteral("replayFindCase"));
    m_findCaseBox->setToolTip(tr("Match case"));
    row->addWidget(m_findCaseBox);
    auto *previous = iconButton(bar, QStyle::SP_ArrowUp, QStringLiteral("replayFindPrevious"),
                                tr("Previous match"));
    // The argument asks for a backward search; Shift+Return in the find field passes true as well.
    connect(previous, &QToolButton::clicked, this, [this] { findInRecording(true); });
    auto *next =
        iconButton(bar, QStyle::SP_ArrowDown, QStringLiteral("replayFindNext"), tr("Next match"));
    connect(next, &QToolButton::clicked, this, [this] { findInRecording(false); });
    row->addWidget(previous);
    row->addWidget(next);
    return bar;
}

// Each row is tied to its bookmark by the id in the time cell's Qt::UserRole, not by its row
// number. Code that fills the table has to set that id, or a double click finds nothing to jump
// to.
void ReplayWindow::buildBookmarkDock()
{
    m_bookmarkDock = new QDockWidget(tr("Bookmarks"), this);
    m_bookmarkDock->setObjectName(QStringLiteral("replayBookmarkDock"));
    m_bookmarkTable = new QTableWidget(0, 4, m_bookmarkDock);
    m_bookmarkTable->setObjectName(QStringLiteral("replayBookmarkTable"));
    m_bookmarkTable->setHorizontalHeaderLabels({tr("Time"), tr("Port"), tr("Name"), tr("Note")});
    m_bookmarkTable->verticalHeader()->hide();
    m_bookmarkTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_bookmarkTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_bookmarkTable->setEditTriggers(QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::SelectedClicked |
                                     QAbstractItemView::EditKeyPressed);
    QHeaderView *columns = m_bookmarkTable->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A name is short and read whole ("Bookmark 12"): its column takes the names' width,
    // on one line; the note takes what is left.
    m_bookmarkTable->setWordWrap(false);
    columns->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(3, QHeaderView::Stretch);
    // cellChanged also fires when code changes a cell, not just after an edit by the user.
    connect(m_bookmarkTable, &QTableWidget::cellChanged, this, &ReplayWindow::onBookmarkEdited);
    connect(m_bookmarkTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        const QTableWidgetItem *time = m_bookmarkTable->item(row, 0);
        // Only the time and port columns jump. In the name and note columns a double click is the
        // trigger for editing, and jumping as well would get in its way.
        if (column > 1 || !time || !m_document)
            return;
        const int at = m_document->bookmarks().indexOf(time->data(Qt::UserRole).toString());
        if (at >= 0)
            jumpToBookmark(ReplayBookmark(m_document->bookmarks().list().at(at)));
    });
    // For the Delete key. keepSpaceFor later installs the same filter on this table for Space, and
    // eventFilter tells the two apart by key.
    m_bookmarkTable->installEventFilter(this);
    m_bookmarkDock->setWidget(m_bookmarkTable);
    addDockWidget(Qt::RightDockWidgetArea, m_bookmarkDock);
}

// Relies on m_idleSpin and m_loopAction from buildToolbar and on m_bookmarkDock, so it has to run
// after the other two builders.
void ReplayWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    // The empty path names no file; openContinuation sends the same signal with one.
    connect(file->addAction(tr("Open Recording...")), &QAction::triggered, this,
            [this] { emit openRequested(QString()); });
    QAction *reloadAction = file->addAction(tr("Reload"));
    reloadAction->setShortcut(QKeySequence(Qt::Key_F5));
    connect(reloadAction, &QAction::triggered, this, &ReplayWindow::reload);
    QAction *save = file->addAction(tr("Save Bookmarks"));
    save->setShortcut(QKeySequence(tr("Ctrl+S")));
    connect(save, &QAction::triggered, this, &ReplayWindow::saveBookmarks);
    connect(file->addAction(tr("Save a Copy...")), &QAction::triggered, this,
            &ReplayWindow::saveCopy);
    connect(file->addAction(tr("Export Range...")), &QAction::triggered, this,
            &ReplayWindow::exportRange);
    file->addSeparator();
    QAction *close = file->addAction(tr("Close"));
    close->setShortcut(QKeySequence(tr("Ctrl+W")));
    connect(close, &QAction::triggered, this, &QWidget::close);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    m_portsMenu = view->addMenu(tr("Ports"));
    m_verticalAction = view->addAction(tr("Arrange Vertically"));
    m_verticalAction->setCheckable(true);
    // Connected through toggled, which setChecked emits too; this is why setVertical blocks the
    // action's signals while it sets the mark.
    connect(m_verticalAction, &QAction::toggled, this, &ReplayWindow::setVertical);
    m_fullScreenAction = view->addAction(tr("Full Screen"));
    m_fullScreenAction->setCheckable(true);
    m_fullScreenAction->setShortcut(QKeySequence(Qt::Key_F11));
    connect(m_fullScreenAction, &QAction::triggered, this, &ReplayWindow::toggleFullScreen);

    QMenu *playback = menuBar()->addMenu(tr("&Playback"));
    m_playAction = playback->addAction(tr("Play"));
    m_playAction->setObjectName(QStringLiteral("replayPlayAction"));
    // The shortcut holds for the whole window, so a focused button or list would lose its own use
    // of Space. eventFilter gives it back to them.
    m_playAction->setShortcut(QKeySequence(Qt::Key_Space));
    connect(m_playAction, &QAction::triggered, this, &ReplayWindow::togglePlay);
    const auto add = [&](const QString &text, const QKeySequence &keys,
                         void (ReplayWindow::*slot)()) {
        QAction *a = playback->addAction(text);
        a->setShortcut(keys);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(tr("Step Forward"), QKeySequence(Qt::Key_Period), &ReplayWindow::stepForward);
    add(tr("Step Back"), QKeySequence(Qt::Key_Comma), &ReplayWindow::stepBack);
    add(tr("Go to Start"), QKeySequence(Qt::Key_Home), &ReplayWindow::goToStart);
    add(tr("Go to Time..."), QKeySequence(tr("Ctrl+G")), &ReplayWindow::goToTime);
    QMenu *speedMenu = playback->addMenu(tr("Speed"));
    m_speedGroup = new QActionGroup(this);
    // Checking one speed unchecks the others. The speed is also kept as the action's data, so an
    // entry can be found by its value and not by its text.
    m_speedGroup->setExclusive(true);
    for (double s : speeds()) {
        QAction *a = speedMenu->addAction(speedLabel(s));
        a->setCheckable(true);
        a->setData(s);
        m_speedGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] { setSpeed(s); });
    }
    m_skipIdleAction = playback->addAction(tr("Skip Idle Gaps"));
    m_skipIdleAction->setCheckable(true);
    // Uses triggered, so code may set the check mark to match the tool bar without coming back
    // here.
    connect(m_skipIdleAction, &QAction::triggered, this,
            [this](bool checked) { setIdleCap(checked, m_idleSpin->value()); });
    playback->addAction(m_loopAction);
    playback->addSeparator();
    QAction *find = playback->addAction(tr("Find in Recording"));
    find->setShortcut(QKeySequence(tr("Ctrl+Shift+F")));
    connect(find, &QAction::triggered, this, [this] {
        m_findEdit->setFocus(Qt::ShortcutFocusReason);
        m_findEdit->selectAll();
    });

    QMenu *marks = menuBar()->addMenu(tr("&Bookmarks"));
    QAction *addMark = marks->addAction(tr("Add Bookmark"));
    addMark->setShortcut(QKeySequence(Qt::Key_F9));
    connect(addMark, &QAction::triggered, this, &ReplayWindow::addBookmarkAtPlayhead);
    QAction *nextMark = marks->addAction(tr("Next Bookmark"));
    nextMark->setShortcut(QKeySequence(Qt::Key_BracketRight));
    connect(nextMark, &QAction::triggered, this, &ReplayWindow::nextBookmark);
    QAction *previousMark = marks->addAction(tr("Previous Bookmark"));
    previousMark->setShortcut(QKeySequence(Qt::Key_BracketLeft));
    connect(previousMark, &QAction::triggered, this, &ReplayWindow::previousBookmark);
    // The dock's own action: its check mark follows the dock even when that is closed by its title
    // bar button.
    QAction *showList = m_bookmarkDock->toggleViewAction();
    showList->setText(tr("Show Bookmark List"));
    marks->addAction(showList);
}

void ReplayWindow::setDisplayName(const QString &name)
{
    m_displayName = name;
    refreshTitle();
}

// An empty display name falls back to the document's title. Without a document the title stays as
// it is, but setDisplayName has stored the name for the next call.
void ReplayWindow::refreshTitle()
{
    if (!m_document)
        return;
    const QString name = m_displayName.isEmpty() ? m_document->title() : m_displayName;
    // Qt replaces "[*]" with its mark for unsaved changes while the window is modified, and hides
    // it otherwise. Unsaved bookmarks are what sets that state here.
    setWindowTitle(tr("%1[*] - Replay").arg(name));
    setWindowModified(m_document->bookmarks().dirty());
}

// Builds all notices anew from the index, one per line, and hides the banner when there are none,
// so it can be called again whenever the index has changed. It refreshes the tool tip of the time
// label and the window title too.
void ReplayWindow::refreshBanners()
{
    if (!m_document)
        return;
    const ReplayIndex &index = m_document->index();
    QStringList notices;
    // An empty recording has no header either, but no data that would have to be shown in Hex, so
    // it gets no notice.
    if (!index.header.present && index.eventCount > 0)
        notices << tr("No header: port names and encodings are unknown, so data is shown in Hex.");
    // The plural form of tr takes an int, so a larger count is capped: 3,000,000,000 lines would
    // be reported as 2,147,483,647 instead of wrapping to a negative number.
    if (index.unreadableLines > 0)
        notices << tr(
            "%n line(s) could not be read and were skipped.", nullptr,
            int(std::min<qint64>(index.unreadableLines, std::numeric_limits<int>::max())));
    if (index.truncatedTail)
        notices << tr("The recording ends mid-line (VYN may have been closed abruptly); "
                      "everything before it is here.");
    // The same limit caps the entries in rebuildPortsMenu, so ports beyond it have no entry with
    // which to show them.
    if (index.ports.size() > kMaxListedPorts)
        notices << tr("Only the first %1 of the %2 ports in this file can be shown.")
                       .arg(kMaxListedPorts)
                       .arg(index.ports.size());
    m_noticeBanner->setText(notices.join(QLatin1Char('\n')));
    m_noticeBanner->setVisible(!notices.isEmpty());

    QString tip;
    const QString zone = index.header.timeZone;
    // Times are shown in this computer's zone, so the tool tip is needed only when the recording
    // names a different one. A zone name that Qt does not know gives no tool tip.
    if (!zone.isEmpty() && zone.toUtf8() != QTimeZone::systemTimeZoneId()) {
        const QTimeZone tz(zone.toUtf8());
        if (tz.isValid()) {
            // Taken at the first event, so that daylight saving counts as it did at that moment.
            // An offset of -12600 seconds gives 210 minutes and "-03:30"; the sign is written
            // separately because the minutes come from the absolute value.
            const int offset =
                tz.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(index.firstT / 1000));
            const int minutes = std::abs(offset) / 60;
            const QString utc = QStringLiteral("%1%2:%3").arg(
                offset >= 0 ? QStringLiteral("+") : QStringLiteral("-"), twoDigits(minutes / 60),
                twoDigits(minutes % 60));
            tip = tr("Recorded in %1 (UTC%2)").arg(zone, utc);
        }
    }
    m_timeLabel->setToolTip(tip);
    refreshTitle();
}

// Null means either that there is no such port or that its pane has not been made yet, so callers
// have to check.
ReplayPortView *ReplayWindow::view(int port) const
{
    return port >= 0 && port < m_views.size() ? m_views.at(port) : nullptr;
}

bool ReplayWindow::portShown(int port) const
{
    return port >= 0 && port < m_shownPorts.size() && m_shownPorts.at(port);
}

// Adds slots for ports that are new in the index and leaves the existing ones alone, so panes and
// the user's choice of shown ports survive a growing index. With 2 slots and 5 ports, only 2, 3
// and 4 are added. m_views and m_shownPorts must keep the same length, because both are read with
// the same port number.
void ReplayWindow::ensureViews()
{
    if (!m_document)
        return;
    const ReplayIndex &index = m_document->index();
    // Every pane holds a plot buffer of its own, so a pane is made only when its port is
    // shown: a small file that names thousands of ports must not cost thousands of panes.
    for (qsizetype i = m_shownPorts.size(); i < index.ports.size(); ++i) {
        m_views.append(nullptr);
        m_shownPorts.append(i < kInitiallyShownPorts);
    }
    makeShownViews();
    rebuildPortsMenu();
}

// Makes the missing panes of all ports marked as shown and skips those that have one, so repeated
// calls are harmless. Needs a document, which it does not check for.
void ReplayWindow::makeShownViews()
{
    const ReplayIndex &index = m_document->index();
    bool made = false;
    for (int i = 0; i < m_views.size(); ++i) {
        if (!m_shownPorts.at(i) || m_views.at(i))
            continue;
        // The splitter is the pane's parent and owns it; m_views only points to it.
        auto *v = new ReplayPortView(index.ports.at(i), m_services, index.firstT, m_splitter);
        v->setPlayClock([this] { return playheadUs(); });
        // Seeks to the place where the window already is, as setPortShown does: neither the
        // position nor the playhead is meant to move.
        connect(v, &ReplayPortView::formatChanged, this,
                [this] { seekInternal(position(), playheadUs()); });
        // Copied into the lambda because the connection outlives this loop. The bookmark is tied
        // to the port's id, not to its position in the index.
        const QString portId = index.ports.at(i).id;
        connect(v, &ReplayPortView::bookmarkRequested, this,
                [this, portId](qint64 tUs) { addBookmarkAt(tUs, portId, false); });
        connect(v, &ReplayPortView::statusMessage, this, &ReplayWindow::setStatus);
        // Panes stay in port order whichever is made first.
        int at = 0;
        // The splitter holds only the panes already made, so the place is their count before port
        // i, not i itself. With panes for ports 0 and 3, a new one for port 2 goes in at 1,
        // between them.
        for (int j = 0; j < i; ++j)
            at += m_views.at(j) ? 1 : 0;
        m_splitter->insertWidget(at, v);
        m_views[i] = v;
        made = true;
    }
    // New panes still carry the port data from the index, which may be out of date at the current
    // position, and their controls do not have the Space filter yet.
    if (made) {
        updatePortTitles();
        keepSpaceFor(m_splitter);
    }
}

void ReplayWindow::rebuildPortsMenu()
{
    m_portsMenu->clear();
    if (!m_document)
        return;
    const ReplayIndex &index = m_document->index();
    const int listed = std::min<int>(int(m_shownPorts.size()), kMaxListedPorts);
    for (int i = 0; i < listed; ++i) {
        // A pane's own data comes first, since updatePortTitles may have replaced it with a later
        // change. A port without a pane has just its entry in the index.
        const SessionExport::PortInfo info =
            m_views.at(i) ? m_views.at(i)->portInfo() : index.ports.at(i);
        QAction *a = m_portsMenu->addAction(ReplayPortView::titleFor(info));
        a->setCheckable(true);
        // Checked before the connection is made, so filling the menu does not call setPortShown.
        a->setChecked(m_shownPorts.at(i));
        connect(a, &QAction::toggled, this, [this, i](bool checked) { setPortShown(i, checked); });
    }
}

// An unknown port or an unchanged state returns at once, which spares the seek and the rebuilt
// menu below.
void ReplayWindow::setPortShown(int port, bool shown)
{
    if (port < 0 || port >= m_shownPorts.size() || m_shownPorts.at(port) == shown)
        return;
    // Set before makeShownViews, which looks at this flag to decide which panes to make.
    m_shownPorts[port] = shown;
    if (shown && !m_views.at(port))
        makeShownViews();
    if (ReplayPortView *v = m_views.at(port))
        v->setVisible(shown);
    // The other panes are taken along in this seek to the present place, not just the one that
    // changed.
    if (m_document && m_engine)
        seekInternal(position(), playheadUs());
    // Deferred: the entry of the menu that is rebuilt may be the sender of this call.
    QTimer::singleShot(0, this, &ReplayWindow::rebuildPortsMenu);
}

void ReplayWindow::setVertical(bool vertical)
{
    m_splitter->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    {
        // The action's toggled signal leads back to this method. Unblocked, a call from code that
        // changes the mark would run it a second time and write the setting twice. The inner scope
        // ends the block before the write.
        const QSignalBlocker block(m_verticalAction);
        m_verticalAction->setChecked(vertical);
    }
    if (!m_restoring)
        m_services.write(QStringLiteral("Replay/PortsVertical"), vertical);
}

// Gives each pane the port data in force at the current position, which may lie before or after a
// change recorded in the file. Because it starts from the index on each call, it works for jumps
// backwards as well as for playing on.
void ReplayWindow::updatePortTitles()
{
    if (!m_document)
        return;
    const ReplayIndex &index = m_document->index();
    const qint64 p = position();
    // Changes are indexed in file order, so each port's list is sorted by ordinal; it is
    // rebuilt only when the index gained changes.
    if (m_portChangeCount != index.portChanges.size() ||
        m_portChanges.size() != size_t(m_views.size())) {
        // Each list holds positions in index.portChanges, not copies. The lists are also rebuilt
        // when the number of slots changes, because they are read by port number below.
        m_portChanges.assign(size_t(m_views.size()), {});
        for (int c = 0; c < index.portChanges.size(); ++c) {
            const int port = index.portChanges.at(c).port;
            // A change that names a port without a slot is left out.
            if (port >= 0 && port < m_views.size())
                m_portChanges[size_t(port)].push_back(c);
        }
        m_portChangeCount = index.portChanges.size();
    }
    for (int i = 0; i < m_views.size(); ++i) {
        ReplayPortView *v = m_views.at(i);
        if (!v)
            continue;
        SessionExport::PortInfo info = index.ports.at(i);
        const std::vector<int> &changes = m_portChanges[size_t(i)];
        // Finds the first change after position p; the one before it is in force. With changes at
        // ordinals 10, 40 and 90, p = 40 stops at 90 and takes the change at 40, as a change
        // counts from its own ordinal. With p = 5 nothing comes before, and the data from
        // index.ports stays.
        const auto after =
            std::upper_bound(changes.begin(), changes.end(), p,
                             [&](qint64 o, int c) { return o < index.portChanges.at(c).ordinal; });
        if (after != changes.begin())
            info = index.portChanges.at(*(after - 1)).info;
        // The title is what is compared, so a pane is touched only when its title would read
        // differently.
        if (ReplayPortView::titleFor(info) != ReplayPortView::titleFor(v->portInfo()))
            v->setPortInfo(info);
    }
}

void ReplayWindow::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void ReplayWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_focusGiven)
        return;
    // Set even if no pane exists yet, so that showing the window again later does not take the
    // focus from where the user left it.
    m_focusGiven = true;
    // Space plays from the start: the first port's view takes the focus, where the window's
    // shortcut is not kept back as it is for a focused tool-bar button.
    for (ReplayPortView *view : std::as_const(m_views)) {
        if (view && view->receiveView()) {
            view->receiveView()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Installs the filter on the buttons, combo boxes and item views below root, though not on root
// itself. Widgets made later are not covered, so it has to be called again for them.
void ReplayWindow::keepSpaceFor(QWidget *root)
{
    if (!root)
        return;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) ||
            qobject_cast<QAbstractItemView *>(w)) {
            // Removed first, so a control reached by several calls still has the filter once.
            w->removeEventFilter(this);
            w->installEventFilter(this);
        }
    }
}

bool ReplayWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride to the focused widget before it looks for a matching shortcut.
    // Accepting it makes the key arrive as an ordinary key press. Space with a modifier is not
    // held back.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier &&
            (qobject_cast<QAbstractButton *>(watched) || qobject_cast<QComboBox *>(watched) ||
             qobject_cast<QAbstractItemView *>(watched))) {
            // The focused control keeps Space; the window's Play shortcut does not fire.
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_findEdit) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Return searches forwards and Shift+Return backwards.
                findInRecording(key->modifiers().testFlag(Qt::ShiftModifier));
                return true;
            }
            // Escape is taken only while a search is running; otherwise it goes on to the field as
            // usual.
            if (key->key() == Qt::Key_Escape && searchRunning()) {
                cancelSearch();
                return true;
            }
        } else if (watched == m_bookmarkTable && key->key() == Qt::Key_Delete) {
            // A cell being edited has an editor widget of its own, which gets the keys first, so
            // Delete there works on the text.
            deleteSelectedBookmarks();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Takes microseconds since the epoch and shows local time. The division cuts off what is below a
// millisecond and does not round.
QString ReplayWindow::timeText(long long t, bool withDate) const
{
    return QDateTime::fromMSecsSinceEpoch(t / 1000).toString(
        withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss.zzz"));
}

// For 3,725,004,999 us this gives "01:02:05.004": 3,725,004 ms are 62 minutes, which leave 2 past
// the hour, then 5 seconds and 4 ms. Hours are not wrapped into days, so 100 hours read "100".
// Anything under a millisecond, and any negative span, reads as zero.
QString ReplayWindow::spanText(long long us) const
{
    qint64 hours = 0, minutes = 0, seconds = 0, millis = 0;
    if (us > 999) {
        const qint64 ms = us / 1000;
        hours = us / 3600000000LL;
        minutes = (ms / 60000) % 60;
        seconds = (ms / 1000) % 60;
        millis = ms % 1000;
    }
    return QStringLiteral("%1:%2:%3.%4")
        .arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds),
             QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0')));
}

// Compares calendar dates in local time, not the length: two minutes across midnight count as
// spanning days, 23 hours within one date do not.
bool ReplayWindow::spansDays() const
{
    if (!m_document)
        return false;
    const ReplayIndex &index = m_document->index();
    return QDateTime::fromMSecsSinceEpoch(index.lastT / 1000).date() !=
           QDateTime::fromMSecsSinceEpoch(index.firstT / 1000).date();
}

// Returns an empty string when there is no usable name, which callers must take as "no next part".
// For a document /data/a.log, the name "b.log" gives /data/b.log, while "../b.log" gives nothing.
QString ReplayWindow::nextPartPath(const QString &documentPath, const QString &next)
{
    // The name comes from the file: only a bare file name is joined to the document's
    // folder, so a crafted name cannot point anywhere else.
    if (next.isEmpty() || next.contains(QLatin1Char('/')) || next.contains(QLatin1Char('\\')) ||
        next == QLatin1String(".") || next == QLatin1String(".."))
        return {};
    return QFileInfo(documentPath).dir().filePath(next);
}

// Does not load the next part itself but asks for it through openRequested. When the recording
// names no usable next part, nothing is emitted.
void ReplayWindow::openContinuation()
{
    if (!m_document)
        return;
    const QString path = nextPartPath(m_document->path(), m_document->index().endNext);
    if (!path.isEmpty())
        emit openRequested(path);
}
