// The two popup menus of the status bar: the account menu (who is signed in, the sync
// state, the recent notices and the account commands) and the Live Sync menu (how the ports
// are shared now and the sharing commands). Both are built afresh on every click.
#include "app/mainwindow.h"

#include "cloud/account_session.h"
#include "ui/prompts.h"
#include "ui/status_label.h"

#include "ui_mainwindow.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Limits the height of the list, not its content: older notices are reached by scrolling.
constexpr int kNoticeRowsShown = 8;
constexpr int kNoticeListMinWidth = 420;

QMargins panelMargins()
{
    return QMargins(12, 6, 12, 6);
}

// A notice from today shows only the time, such as 14:05; one from another day gets the date in
// front, as in 03-07 14:05. The year is not shown.
QString noticeTime(const QDateTime &at)
{
    return at.toString(at.date() == QDate::currentDate() ? QStringLiteral("HH:mm")
                                                         : QStringLiteral("MM-dd HH:mm"));
}

// Walks the history backwards, so the last entry appended is at the top. The caller shows a plain
// label for an empty history, because a list without rows would shrink to its bare frame.
QTreeWidget *noticeList(const QList<MainWindow::StatusNotice> &history, QWidget *parent)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("noticeHistory"));
    list->setColumnCount(2);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    // Equal heights let the first row stand for every row in the height calculation below.
    list->setUniformRowHeights(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        auto *item = new QTreeWidgetItem(list);
        item->setText(0, noticeTime(it->at));
        item->setText(1, it->text);
        // With the horizontal scroll bar off, a long text is cut in its column, so the tooltip
        // repeats it in full before the detail.
        item->setToolTip(1, it->detail.isEmpty() ? it->text
                                                 : it->text + QLatin1Char('\n') + it->detail);
        if (it->kind == MainWindow::NoticeWarning)
            item->setForeground(1, QBrush(QColor(QStringLiteral("#b26a00"))));
        else if (it->kind == MainWindow::NoticeError)
            item->setForeground(1, QBrush(QColor(QStringLiteral("#d32f2f"))));
    }
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list->header()->setStretchLastSection(true);
    list->setMinimumWidth(kNoticeListMinWidth);
    // With rows 18 pixels high and a frame of 1, three notices give 3 * 18 + 2 = 56 pixels, and
    // twenty are capped at eight rows, 146 pixels.
    const int rows = qMin(int(history.size()), kNoticeRowsShown);
    list->setFixedHeight(rows * list->sizeHintForRow(0) + 2 * list->frameWidth());
    return list;
}

void addPanel(QMenu *menu, QWidget *panel)
{
    auto *action = new QWidgetAction(menu);
    // The action takes ownership of the panel and the menu owns the action, so both go when the
    // menu is destroyed.
    action->setDefaultWidget(panel);
    menu->addAction(action);
}

} // namespace

// Call this after the menu is filled, since the position depends on its size. The result is null
// when the menu is closed without a choice.
QAction *MainWindow::runStatusMenu(QMenu *menu, QLabel *label)
{
    menu->installEventFilter(this);
    const QSize hint = menu->sizeHint();
    // Puts the menu's bottom right corner on the label's top right corner. For a label 120 wide at
    // (800, 1000) and a menu of 300 by 400, that is (920, 1000) less (300, 400), so it opens at
    // (620, 600).
    const QPoint at =
        label->mapToGlobal(QPoint(label->width(), 0)) - QPoint(hint.width(), hint.height());
    return Prompts::instance().execMenu(menu, at);
}

void MainWindow::showAccountStatusDetails()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("accountStatusMenu"));

    auto *panel = new QWidget(&menu);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(panelMargins());
    layout->setSpacing(4);

    const AccountSession *session = AccountSession::instance();
    const bool signedIn = session->isSignedIn();
    // The headline is rich text for the bold name and the line break, so the display name and sync
    // summary have to be escaped.
    QString headline =
        QStringLiteral("<b>%1</b>")
            .arg((signedIn ? session->displayName() : tr("Not signed in")).toHtmlEscaped());
    if (signedIn)
        headline += QStringLiteral("<br>") + lastSyncSummary().toHtmlEscaped();
    auto *title = new QLabel(panel);
    title->setObjectName(QStringLiteral("accountHeadline"));
    title->setTextFormat(Qt::RichText);
    title->setText(headline);
    layout->addWidget(title);

    auto *heading = new QLabel(tr("Recent messages"), panel);
    // Disabled only to look like a greyed heading.
    heading->setEnabled(false);
    layout->addWidget(heading);
    if (m_noticeHistory.isEmpty())
        layout->addWidget(new QLabel(tr("No messages yet"), panel));
    else
        layout->addWidget(noticeList(m_noticeHistory, panel));

    addPanel(&menu, panel);
    menu.addSeparator();
    // These are the window's own actions: each runs its own slot when chosen, and they outlive
    // this menu. Hidden ones take no space, so only one of Sign In and Sign Out appears.
    for (QAction *action : {ui->acAccountSyncNow, ui->acAccountMe, ui->acAccountSignIn,
                            ui->acAccountSignOut, ui->acAccountDelete})
        menu.addAction(action);
    // Stays null when there is no history. A dismissed menu also returns null, which is why the
    // test after the menu checks the chosen action before comparing.
    QAction *clear = nullptr;
    if (!m_noticeHistory.isEmpty()) {
        menu.addSeparator();
        clear = menu.addAction(tr("Clear Message History"));
    }

    QAction *chosen = runStatusMenu(&menu, accountLabel);
    // The notice on screen stays; only the history goes.
    if (chosen && chosen == clear)
        m_noticeHistory.clear();
}

void MainWindow::showLiveSyncMenu()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("liveSyncMenu"));
    const QList<LiveSyncState> states = liveSyncStates();
    const LiveSyncSummary summary = LiveSyncStatus::summarize(states);

    // When nothing is shared the menu starts directly with the commands, without headline or
    // separator.
    if (summary.level != LiveSyncLevel::Inactive) {
        QString text = QStringLiteral("<b>%1</b>").arg(summary.headline.toHtmlEscaped());
        for (const QString &line : summary.lines)
            text += QStringLiteral("<br>") + line.toHtmlEscaped();
        auto *headline = new QLabel(&menu);
        headline->setObjectName(QStringLiteral("liveSyncHeadline"));
        headline->setTextFormat(Qt::RichText);
        headline->setText(text);
        headline->setContentsMargins(panelMargins());
        addPanel(&menu, headline);
        // An action added again moves to the end, so each shows once.
        for (const LiveSyncState &state : states) {
            if (state.level == LiveSyncLevel::Inactive)
                continue;
            // Only kinds 0 and 3 bring a command of their own to the top; an active state of
            // another kind adds no action here.
            if (state.kind == 0)
                menu.addAction(ui->acToolsBridge);
            else if (state.kind == 3)
                menu.addAction(ui->acCloudManageShares);
        }
        menu.addSeparator();
    }

    // Belongs to this menu and disappears with it, so the connection is made anew on each click
    // and none pile up.
    QAction *quickShare = menu.addAction(tr("RFC 2217 Server..."));
    connect(quickShare, &QAction::triggered, this, &MainWindow::startRfc2217QuickShare);
    menu.addAction(ui->acRemoteSerialLocalServer);
    menu.addAction(ui->acCloudConsole);
    menu.addAction(ui->acCloudConsoleAllowRelay);
    QAction *share = menu.addAction(tr("Live Share..."));
    // Forwards to the window's action under a different menu text. If that action is disabled,
    // trigger() does nothing.
    connect(share, &QAction::triggered, ui->acCloudShareGuest, &QAction::trigger);

    // The returned action can be ignored here, since each command is handled through its own
    // triggered signal.
    runStatusMenu(&menu, liveSyncLabel);
}
