// The form beyond what the designer file builds: recent-file actions, the tool bar's look,
// the layout check marks, Always On Top, the window's event hooks, the Debug menu's size
// presets, the Help links and the About box.
#include "app/mainwindow.h"

#include "settings/recent_files_model.h"

#include "port/config.h"
#include "port/utility.h"
#include "ui/prompts.h"
#include "ui/status_label.h"
#include "ui/text_colours.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include <cmath>

void MainWindow::createActions()
{
    for (QAction *&action : recentFileActs) {
        action = new QAction(this);
        action->setVisible(false);
    }
    m_recentFiles = new RecentFilesModel(kRecentFileCount, recentFileActs.data(), this);
    connect(m_recentFiles, &RecentFilesModel::fileRequested, this,
            &MainWindow::onRecentFileRequested);

    ui->toolBar->setMovable(false);
    applyToolBarStyle();

    // Pushes Quick Settings and Settings to the right end of the bar.
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->toolBar->insertWidget(ui->acViewQuickSettings, spacer);
}

namespace {

// The icon with every pixel whose colour reads too faintly on the background drawn in a
// readable shade of itself, its alpha kept.
QIcon readableIcon(const QString &path, const QColor &background)
{
    QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            const QColor colour = QColor::fromRgba(line[x]);
            line[x] = TextColours::readableShade(colour, background, TextColours::kReadableContrast)
                          .rgba();
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

void MainWindow::applyToolBarStyle()
{
    // A widget under a style sheet keeps the palette it was polished with, and taking the
    // sheet away restores that one: after an appearance change the bar and its buttons
    // follow the window's palette again only once the sheet is off, their palettes are
    // inherited afresh, and the sheet is set anew.
    ui->toolBar->setStyleSheet(QString());
    ui->toolBar->setPalette(QPalette());
    for (QWidget *child : ui->toolBar->findChildren<QWidget *>())
        child->setPalette(QPalette());
    ui->toolBar->setStyleSheet(QStringLiteral(
        "QToolButton { padding: 3px; border: 1px solid transparent; border-radius: 4px; }"
        "QToolButton:hover { background: rgba(0, 120, 215, 0.10); }"
        "QToolButton:pressed { background: rgba(0, 120, 215, 0.22); }"
        "QToolButton:checked { background: rgba(0, 120, 215, 0.14); border-color: rgba(0, 120, "
        "215, 0.45); }"));
    // The Quick Settings icon is thin dark strokes with no fill of their own, which vanish
    // on a dark bar: they are drawn in readable shades of themselves on the bar's colour.
    // (The other icons are filled in a light grey that reads on both bars, and lightening
    // their outlines would blur them into their fill.)
    ui->acViewQuickSettings->setIcon(
        readableIcon(QStringLiteral(":/images/resource/quick_settings.png"),
                     ui->toolBar->palette().color(ui->toolBar->backgroundRole())));
}

void MainWindow::createMenus()
{
    // Shown exactly while the recent list is not empty, so an empty list leaves one
    // separator between "Replay This Session" and "Exit".
    recentFileSeparator = ui->fileMenu->insertSeparator(ui->acFileExit);
    recentFileSeparator->setVisible(false);
    for (QAction *action : recentFileActs)
        ui->fileMenu->insertAction(recentFileSeparator, action);
}

void MainWindow::syncViewActions()
{
    const int n = portCount;
    const int c = columnCount;
    ui->acViewTabs->setChecked(tabbedLayout);
    QAction *const splitActions[] = {ui->acViewHorizontal, ui->acViewVertical, ui->acViewGrid,
                                     ui->acViewCustom};
    if (tabbedLayout) {
        for (QAction *action : splitActions)
            action->setChecked(false);
        return;
    }
    // With one pane every split layout looks the same: the marks stay as they were.
    if (n < 2)
        return;
    // Exactly one case holds for every c >= 1 and n >= 2 (c = 2 with n = 2 is Horizontal).
    ui->acViewHorizontal->setChecked(c >= n);
    ui->acViewVertical->setChecked(c < 2);
    ui->acViewGrid->setChecked(c == 2 && n >= 3);
    ui->acViewCustom->setChecked(c > 2 && n > c);
}

void MainWindow::on_acViewAlwaysTop_triggered()
{
    // Changing the flags recreates the native window; put it back where it was. The
    // choice is not stored: every start begins without it.
    const QPoint position = pos();
    hide();
    if (ui->acViewAlwaysTop->isChecked())
        setWindowFlags(Qt::WindowStaysOnTopHint);
    else
        setWindowFlags(Qt::Window);
    move(position);
    show();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ApplicationPaletteChange && event->type() != QEvent::PaletteChange)
        return;
    // The shown notice takes the accent of the new light or dark status bar. The window
    // hears of its own palette change before its children take the new palette, so the
    // status bar's lightness is read once the change has gone through. The Live Sync
    // indicator is rebuilt in the new colours here once it exists, and the tool bar takes
    // them with its style sheet set anew.
    QMetaObject::invokeMethod(
        this,
        [this] {
            applyToolBarStyle();
            if (noticeLabel && !noticeText.isEmpty())
                noticeLabel->setPalette(noticePalette(noticeKind));
            m_liveSyncShownValid = false;
            updateLiveSyncIndicator();
        },
        Qt::QueuedConnection);
}

namespace {

// A left-button release at a point inside the label.
bool isLeftReleaseInside(const QLabel *label, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    return mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint());
}

} // namespace

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    followNoticeBar(watched, event);
    // Menus that install the window as their filter (the status-bar pop-ups) show an
    // entry's status tip in the window's status bar until another message replaces it.
    if (event->type() == QEvent::StatusTip && qobject_cast<QMenu *>(watched)) {
        statusBar()->showMessage(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    if (watched == noticeLabel && noticeLabel && event->type() == QEvent::Resize) {
        relayoutStatusNotice();
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == accountLabel && accountLabel && isLeftReleaseInside(accountLabel, event)) {
        showAccountStatusDetails();
        return true;
    }
    if (watched == liveSyncLabel && liveSyncLabel &&
        (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
        remeasureLiveSyncWidth();
    if (watched == liveSyncLabel && liveSyncLabel && isLeftReleaseInside(liveSyncLabel, event)) {
        showLiveSyncMenu();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    shareStatusBarRoom();
    if (!lcApp().isDebugEnabled())
        return;
    qreal dpr = 1.0;
    if (QScreen *screen = windowHandle() ? windowHandle()->screen() : nullptr)
        dpr = screen->devicePixelRatio();
    else if (QScreen *primary = QGuiApplication::primaryScreen())
        dpr = primary->devicePixelRatio();
    const auto physical = [dpr](int side) { return int(std::lround(side * dpr)); };
    const QSize content = event->size();
    const QSize frame = frameGeometry().size();
    qCDebug(lcApp).noquote() << QStringLiteral("[resizeEvent] dpr=%1, content=%2x%3 (%4x%5px), "
                                               "frame=%6x%7 (%8x%9px)")
                                    .arg(dpr)
                                    .arg(content.width())
                                    .arg(content.height())
                                    .arg(physical(content.width()))
                                    .arg(physical(content.height()))
                                    .arg(frame.width())
                                    .arg(frame.height())
                                    .arg(physical(frame.width()))
                                    .arg(physical(frame.height()));
}

void MainWindow::on_acDebugResizeAppStore_triggered()
{
    // The title bar and borders the window manager adds, measured before the menu opens.
    const int overhead = frameGeometry().height() - height();
    QMenu menu;
    QAction *small = menu.addAction(QString::fromUtf8("1280 × 800  (→ 2560 × 1600 @2x)"));
    QAction *large = menu.addAction(QString::fromUtf8("1440 × 900  (→ 2880 × 1800 @2x)"));
    QAction *chosen = menu.exec(QCursor::pos());
    QSize entry;
    if (chosen == small)
        entry = QSize(1280, 800);
    else if (chosen == large)
        entry = QSize(1440, 900);
    else
        return;
    // The outer frame is exactly the entry's height.
    resize(entry.width(), entry.height() - overhead);
    move(0, 0);
}

// ---- web pages ----

void MainWindow::on_acHelpOnline_triggered()
{
    QDesktopServices::openUrl(QUrl(Config::helpAddress()));
}

void MainWindow::on_acHelpHomepage_triggered()
{
    // The home page may have a translated address for another language.
    const QByteArray address = Config::homepageAddress().toUtf8();
    QDesktopServices::openUrl(QUrl(QCoreApplication::translate("MainWindow", address.constData())));
}

void MainWindow::openURL(QString url)
{
    qWarning().noquote() << QStringLiteral("URL: ") + url;
    QDesktopServices::openUrl(QUrl(url));
}

// ---- About ----

void MainWindow::on_actionAbout_triggered()
{
    QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                       QString::fromLatin1(AppId::kApplication));
    const QString cid = settings.value(QStringLiteral("ValueD")).toString();
    const QString version = tr("%1.%2").arg(Config::appVersion(), Config::buildTag());
    const QString home = Config::homepageAddress().toHtmlEscaped();

    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("About Pelorin"));
    box->setText(QMessageBox::tr("<h3>About Pelorin</h3>"));
    box->setInformativeText(
        QStringLiteral("<table><tr><td align=\"right\">%1</td><td>%2</td></tr>"
                       "<tr><td align=\"right\">%3</td><td>%4</td></tr></table>")
            .arg(tr("Version:"), version.toHtmlEscaped(), tr("CID:"), cid.toHtmlEscaped()) +
        tr("<h4>Provide fully customized software solutions.</h4>") +
        QStringLiteral("<a href=\"%1\">%1</a>").arg(home) +
        QStringLiteral("<p><small>%1</small></p>")
            .arg(tr("Pelorin runs user scripts on Lua 5.4 (MIT License).")));
    QPixmap logo;
    if (logo.load(QStringLiteral(":/images/resource/logo.png")))
        box->setIconPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Prompts::instance().execDialog(box);
}
