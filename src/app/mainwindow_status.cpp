// The window's status bar: the single-pane mirror, the status notices every subsystem
// reports through (accent by kind, a time, a history of the newest 100), and the byte-count
// text of traffic figures.
#include "app/mainwindow.h"

#include "bridge/bridge_manager.h"
#include "console/cloud_console_service.h"

#include "port/utility.h"
#include "terminal/serialportwidget.h"
#include "ui/status_bar_fit.h"
#include "ui/status_label.h"
#include "ui/text_colours.h"

#include "ui_mainwindow.h"

#include <QColor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

QString formatTrafficBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char *const kUnits[] = {"KB", "MB", "GB"};
    double value = double(bytes);
    int unit = -1;
    // There is no unit above GB: larger counts stay in GB.
    do {
        value /= 1024.0;
        ++unit;
    } while (value >= 1024.0 && unit < 2);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

// ---- building ----

namespace {
// Pixels kept free on each side of the notice text.
constexpr int kNoticeGap = 12;
// What the bar's layout keeps around its items, counted when a notice's room is reckoned.
constexpr int kBarItemsMargin = 30;
} // namespace

void MainWindow::createStatusBar()
{
    if (noticeLabel)
        return;
    QStatusBar *bar = statusBar();

    noticeLabel = new QLabel(bar);
    noticeLabel->setIndent(3);
    noticeLabel->setTextFormat(Qt::PlainText);
    // A long notice is elided, never widening the window.
    noticeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Room on both sides, so a notice never runs into the counters before it or the
    // permanent widgets after it.
    noticeLabel->setContentsMargins(kNoticeGap, 0, kNoticeGap, 0);
    noticeLabel->installEventFilter(this);

    // A label's least width is its whole text: a long connection text, log name or the
    // recording counter showing up would push the window wider. These labels may shrink
    // to a few characters instead, drawn elided; they keep their full width while there is
    // room.
    const int least = StatusLabel::fewCharactersWidth(bar->fontMetrics());
    paneStatusLabel = new StatusLabel(bar);
    paneStatusLabel->setMaximumWidth(500);
    paneStatusLabel->setLeastWidth(least);
    paneStatusLabel->setIndent(3);
    paneTrafficLabel = new StatusLabel(bar);
    paneTrafficLabel->setMaximumWidth(400);
    paneTrafficLabel->setLeastWidth(least);
    paneTrafficLabel->setIndent(3);

    logFileLabel = new StatusLabel(bar);
    logFileLabel->setMaximumWidth(500);
    logFileLabel->setLeastWidth(least);
    logFileLabel->setIndent(3);
    logFileLabel->setOpenExternalLinks(false);
    // The link opens the current log as View Current Data Log does.
    connect(logFileLabel, &QLabel::linkActivated, this,
            [this] { on_acFileViewCurrentDataLog_triggered(); });

    accountLabel = new StatusLabel(bar);
    accountLabel->setLeastWidth(least);
    accountLabel->setIndent(3);
    accountLabel->setCursor(Qt::PointingHandCursor);
    accountLabel->installEventFilter(this);

    liveSyncLabel = new QLabel(tr("Live Sync"), bar);
    liveSyncLabel->setObjectName(QStringLiteral("liveSyncLabel"));
    liveSyncLabel->setIndent(3);
    liveSyncLabel->setCursor(Qt::PointingHandCursor);
    liveSyncLabel->installEventFilter(this);

    // The labels that may shrink take their text's width while there is room; the room
    // left goes to the notice (a share by stretch would cut a label that has room).
    bar->addWidget(paneStatusLabel, 0);
    bar->addWidget(paneTrafficLabel, 0);
    bar->addWidget(noticeLabel, 8);
    // Shown only with a notice: empty, its margins would take room the labels beside it
    // are short of in a window of common width.
    noticeLabel->hide();
    // The session-recording button stands first among the permanent widgets.
    if (m_recordingButton)
        bar->addPermanentWidget(m_recordingButton, 0);
    bar->addPermanentWidget(logFileLabel, 0);
    bar->addPermanentWidget(liveSyncLabel, 0);
    bar->addPermanentWidget(accountLabel, 0);
    // Short of room, the long connection text gives way before the counters and the
    // account name; the labels' greatest widths stay their caps.
    m_statusFit =
        new StatusBarFit(bar, {paneStatusLabel, paneTrafficLabel, logFileLabel, accountLabel},
                         {500, 400, 500, StatusBarFit::kNoCap});
    // Every change that can alter what Live Sync sums up refreshes it.
    if (CloudConsoleService *console = m_cloudConsole) {
        for (auto signal : {&CloudConsoleService::shareCreated, &CloudConsoleService::shareChanged})
            connect(console, signal, this, &MainWindow::updateLiveSyncIndicator);
        connect(console, &CloudConsoleService::shareEnded, this,
                &MainWindow::updateLiveSyncIndicator);
        connect(console, &CloudConsoleService::relayEngaged, this,
                &MainWindow::updateLiveSyncIndicator);
        connect(console, &CloudConsoleService::relayEnded, this,
                &MainWindow::updateLiveSyncIndicator);
        connect(console, &CloudConsoleService::watchingChanged, this,
                &MainWindow::updateLiveSyncIndicator);
        connect(console, &CloudConsoleService::stoppedItself, this,
                &MainWindow::updateLiveSyncIndicator);
    }
    if (BridgeManager *bridges = m_bridgeManager)
        for (auto signal :
             {&BridgeManager::linksChanged, &BridgeManager::badgesChanged,
              &BridgeManager::statsChanged})
            connect(bridges, signal, this, &MainWindow::updateLiveSyncIndicator);
    for (QAction *action : {ui->acCloudConsole, ui->acCloudConsoleAllowRelay})
        connect(action, &QAction::toggled, this, &MainWindow::updateLiveSyncIndicator);
}

// ---- notices ----

int MainWindow::showStatusNotice(const QString &text, NoticeKind kind, int timeoutMs,
                                 const QString &detail)
{
    appendNoticeHistory(text, kind, detail);
    return presentNotice(text, kind, timeoutMs, detail);
}

int MainWindow::presentNotice(const QString &text, NoticeKind kind, int timeoutMs,
                              const QString &detail)
{
    if (!noticeLabel)
        return 0;
    ++noticeSerial;
    noticeText = text;
    noticeKind = kind;
    // A device's, peer's or the service's words can look like markup, and a tool tip
    // shows such text as rich text: both parts go in as plain text.
    const QString tip = detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
    noticeLabel->setToolTip(Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
    noticeLabel->setPalette(noticePalette(kind));
    noticeLabel->show();
    shareStatusBarRoom();
    relayoutStatusNotice();
    const int time = timeoutMs < 0 ? (kind == NoticeInfo ? 5000 : 15000) : timeoutMs;
    if (time == 0)
        m_noticeTimer->stop();
    else
        m_noticeTimer->start(time);
    return noticeSerial;
}

void MainWindow::recordStatusNotice(const QString &text, NoticeKind kind)
{
    appendNoticeHistory(text, kind, QString());
}

void MainWindow::appendNoticeHistory(const QString &text, NoticeKind kind, const QString &detail)
{
    m_noticeHistory.append({QDateTime::currentDateTime(), kind, text, detail});
    while (m_noticeHistory.size() > kNoticeHistoryLimit)
        m_noticeHistory.removeFirst();
}

void MainWindow::clearStatusNotice()
{
    m_noticeTimer->stop();
    noticeText.clear();
    if (!noticeLabel)
        return;
    noticeLabel->clear();
    noticeLabel->setToolTip(QString());
    noticeLabel->setPalette(QPalette());
    noticeLabel->hide();
    shareStatusBarRoom();
}

void MainWindow::shareStatusBarRoom()
{
    if (!noticeLabel || !paneStatusLabel || !paneTrafficLabel || !logFileLabel || !m_statusFit)
        return;
    // Without a notice each label may take its whole text, up to its cap. With one, a long
    // connection text, traffic counters and log name would leave it no room at all in a
    // window of common width (the notice is then not seen): each gives up all but a share
    // of the bar and is drawn elided.
    struct Share
    {
        StatusLabel *label;
        int cap;
        int percent;
    };
    // The counters first: what the shares leave over the notice's text goes back to the
    // labels in this order, so that a bar with a little less room than all of its texts
    // want cuts the longest of them only, and no room stays blank after the notice.
    const Share shares[] = {
        {paneTrafficLabel, 400, 20}, {paneStatusLabel, 500, 14}, {logFileLabel, 500, 8}};
    const int barWidth = width(); // the bar spans the window
    const bool notice = !noticeText.isEmpty();
    const int least = StatusLabel::fewCharactersWidth(statusBar()->fontMetrics());
    int spare = 0;
    if (notice) {
        spare = barWidth - noticeLabel->fontMetrics().horizontalAdvance(noticeText) -
                2 * (kNoticeGap + noticeLabel->indent()) - kBarItemsMargin;
        for (QWidget *other : {static_cast<QWidget *>(liveSyncLabel),
                               static_cast<QWidget *>(accountLabel),
                               static_cast<QWidget *>(m_recordingButton)})
            if (other && !other->isHidden())
                spare -= other->sizeHint().width();
    }
    QList<int> widths;
    for (const Share &share : shares) {
        const int width = notice ? qMin(share.cap, barWidth * share.percent / 100) : share.cap;
        widths.append(qMax(least, width));
        spare -= qMin(widths.last(), share.label->isHidden() ? 0 : share.label->sizeHint().width());
    }
    for (qsizetype i = 0; i < widths.size() && notice && spare > 0; ++i) {
        const Share &share = shares[i];
        const int wants = qMin(share.cap, share.label->sizeHint().width());
        const int more = qBound(0, wants - widths[i], spare);
        widths[i] += more;
        spare -= more;
    }
    for (qsizetype i = 0; i < widths.size(); ++i)
        m_statusFit->setCap(shares[i].label, widths[i]);
}

void MainWindow::dismissStatusNotice(int id)
{
    if (id != 0 && id == noticeSerial)
        clearStatusNotice();
}

void MainWindow::relayoutStatusNotice()
{
    if (!noticeLabel)
        return;
    QString shown;
    if (!noticeText.isEmpty()) {
        const int width = qMax(0, noticeLabel->contentsRect().width() - 2 * noticeLabel->indent());
        shown = QFontMetrics(noticeLabel->font()).elidedText(noticeText, Qt::ElideRight, width);
    }
    if (noticeLabel->text() != shown)
        noticeLabel->setText(shown);
}

bool MainWindow::statusBarIsDark() const
{
    return TextColours::isDark(statusBar()->palette());
}

QColor MainWindow::statusBarAccent(NoticeKind kind) const
{
    const bool light = !statusBarIsDark();
    switch (kind) {
    case NoticeWarning:
        return light ? QColor(0xb2, 0x6a, 0x00) : QColor(0xf0, 0xa0, 0x20);
    case NoticeError:
        return light ? QColor(0xd3, 0x2f, 0x2f) : QColor(0xef, 0x53, 0x50);
    case NoticeInfo:
        break;
    }
    return QColor();
}

QPalette MainWindow::noticePalette(NoticeKind kind) const
{
    // A fresh default palette: info thus drops an earlier accent.
    QPalette palette;
    const QColor accent = statusBarAccent(kind);
    if (accent.isValid())
        palette.setColor(QPalette::All, QPalette::WindowText, accent);
    return palette;
}

// ---- single-pane mirror ----

void MainWindow::updateStatusBar()
{
    SerialPortWidget *first = portWidgets[0];
    if (!first || !paneStatusLabel || !paneTrafficLabel || !logFileLabel)
        return;
    monitorState = first->runState();
    paneStatusLabel->setStatusText(first->statusText());
    paneTrafficLabel->setStatusText(first->trafficText());

    const QString path = first->logFileName().trimmed();
    if (first->isLogging() && logFileNameResolved(path)) {
        QString name = QFileInfo(path).fileName();
        if (name.isEmpty())
            name = path;
        logFileLabel->setText(
            QStringLiteral("<a href=\"current-log\">%1</a>").arg(name.toHtmlEscaped()));
        logFileLabel->setToolTip(QFileInfo(path).absoluteFilePath());
    } else {
        logFileLabel->setText(QStringLiteral("  "));
        logFileLabel->setToolTip(QString());
    }

    // The texts' widths changed (the counters grow): a notice's shares follow them.
    if (!noticeText.isEmpty())
        shareStatusBarRoom();

    if (first->transportErrorWaiting()) {
        const QString error = first->lastTransportError();
        qCDebug(lcApp).noquote() << "updateStatusBar: " << error;
        first->takeTransportError();
        showStatusNotice(error, NoticeError, 5000);
    }
}

void MainWindow::mirrorPaneMessage(SerialPortWidget *pane, const QString &text)
{
    // With more panes pane 1 shows its own bar and the window's is hidden.
    if (pane != portWidgets[0] || portCount != 1)
        return;
    if (text.isEmpty()) {
        // The pane's message is gone; a newer notice of someone else's stays.
        dismissStatusNotice(m_paneMessageNotice);
        m_paneMessageNotice = 0;
        return;
    }
    // Shown, not added to the history: the pane's own bar keeps none either. No time of its
    // own: the pane's bar clears its message when the time is up.
    m_paneMessageNotice = presentNotice(text, NoticeInfo, 0, QString());
}
