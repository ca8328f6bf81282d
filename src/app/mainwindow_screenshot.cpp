// Pictures of the running window asked for on the command line: the plain window grab,
// the named scenes with their demonstration data, and the named dialogs. Every step is a
// single-shot timer bound to the object it acts on, so a step whose object is gone never
// runs; every run ends the event loop with an exit code (0 saved, 1 not saved, 2 unknown
// name, 3 the scene could not be set up).
#include "app/mainwindow.h"

#include "app/screenshot_demo.h"
#include "cloud/account_dialog.h"
#include "decode/frame_template_dialog.h"
#include "port/config.h"
#include "port/file_write.h"
#include "replay/replay_window.h"
#include "replay/session_recording.h"
#include "terminal/serialportwidget.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

bool s_screenshotRun = false;

// Saves the picture in the format its file suffix names, logs the outcome and ends the
// event loop: 0 saved, 1 not saved. Encoded in memory and written whole: the image writer
// does not tell a short write from a whole one, and an older picture must stay whole.
void saveAndExit(const QPixmap &picture, const QString &path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    QString reason;
    bool saved = buffer.open(QIODevice::WriteOnly) && !format.isEmpty() &&
                 picture.save(&buffer, format.constData());
    if (!saved)
        reason = QStringLiteral("the picture could not be encoded");
    else
        saved = FileWrite::writeFile(path, encoded, &reason);
    if (!saved)
        qWarning().noquote() << "screenshot" << QStringLiteral("\"%1\"").arg(path)
                             << "not written:" << reason;
    qInfo().noquote() << "screenshot" << QStringLiteral("\"%1\"").arg(path)
                      << (saved ? "saved" : "FAILED");
    QCoreApplication::exit(saved ? 0 : 1);
}

// No caret or focus frame in the picture.
void dropFocus()
{
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
}

void warnNamed(const char *what, const QString &name)
{
    qWarning().noquote() << what << QStringLiteral("\"%1\"").arg(name);
}

// The modal capture: armed on the application object before the caller opens its dialog,
// since the dialog's own event loop blocks the call that opens it; the timers keep firing
// inside that loop.
void grabModalAfter(int delayMs, const QString &path, std::function<void(QWidget *)> prepare,
                    int settleMs)
{
    QTimer::singleShot(delayMs, qApp, [path, prepare, settleMs] {
        QPointer<QWidget> dialog = QApplication::activeModalWidget();
        if (!dialog) {
            qWarning().noquote() << "--screenshot-scene: no dialog to grab";
            QCoreApplication::exit(3);
            return;
        }
        if (prepare)
            prepare(dialog);
        QTimer::singleShot(settleMs, qApp, [dialog, path] {
            if (!dialog)
                return;
            dropFocus();
            saveAndExit(dialog->grab(), path);
        });
    });
}

// Popup menus are top-level windows of their own: each is painted onto the window's
// picture where it stands on the screen, a menu before its submenu.
void compositeAndExit(QWidget *window, const QList<QMenu *> &menus, const QString &path)
{
    QPixmap picture = window->grab();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    QPainter painter(&picture);
    for (QMenu *menu : menus)
        if (menu && menu->isVisible())
            painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - origin, menu->grab());
    painter.end();
    saveAndExit(picture, path);
}

// The frame template editor gets the frame sample in its test field and runs its test on
// it; the header field keeps its own value, so the test reads the demo template as it is.
void prepareFrameTemplate(QWidget *dialog)
{
    auto *editor = qobject_cast<FrameTemplateDialog *>(dialog);
    if (!editor)
        return;
    if (auto *input = editor->findChild<QLineEdit *>(QStringLiteral("frameTemplateTestInput")))
        input->setText(screenshotdemo::frameSample());
    editor->runTest(screenshotdemo::frameSample());
    if (auto *list = editor->findChild<QListWidget *>())
        list->setCurrentRow(0);
}

void prepareAutoReply(QWidget *dialog)
{
    if (auto *input = dialog->findChild<QLineEdit *>(QStringLiteral("autoReplyTestInput")))
        input->setText(screenshotdemo::autoReplyTestInput());
    if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("autoReplyTestButton")))
        button->click();
}

} // namespace

void MainWindow::setScreenshotRun(bool on)
{
    s_screenshotRun = on;
}

bool MainWindow::screenshotRun()
{
    return s_screenshotRun;
}

void MainWindow::grabScreenshot(const QString &outputPath)
{
    dropFocus();
    saveAndExit(grab(), outputPath);
}

bool MainWindow::screenshotMaySend(const QString &step) const
{
    const SerialPortWidget *pane = focusedPortWidget();
    if (pane && screenshotdemo::maySendThrough(pane->settings(), pane->isOpen()))
        return true;
    // A picture run never writes to a device: only a loopback network link takes its sends.
    qWarning().noquote() << "--screenshot-scene: not sent" << QStringLiteral("\"%1\"").arg(step)
                         << "(the focused port is no open loopback TCP or UDP client)";
    return false;
}

void MainWindow::startScreenshotRequestLoop(int intervalMs, int count)
{
    setCommandLibrary(screenshotdemo::requestLibrary(), false);
    const int requests = int(screenshotdemo::modbusRequests().size());
    if (!m_screenshotRequestLoop) {
        m_screenshotRequestLoop = new QTimer(this);
        connect(m_screenshotRequestLoop, &QTimer::timeout, this, [this, requests] {
            const int index = m_screenshotRequestsSent % requests;
            if (screenshotMaySend(QStringLiteral("request %1").arg(index + 1)))
                sendLibraryCommand(0, index);
            if (++m_screenshotRequestsSent >= m_screenshotRequestCount)
                m_screenshotRequestLoop->stop();
        });
    }
    // The count of this start: a loop started again sends its own number of requests.
    m_screenshotRequestsSent = 0;
    m_screenshotRequestCount = count;
    m_screenshotRequestLoop->start(intervalMs);
}

void MainWindow::runScreenshotScene(const QString &scene, const QString &outputPath,
                                    const QString &language, const QString &extra)
{
    const bool chinese = screenshotdemo::chineseNames(language);
    SerialPortWidget *first = portWidgets[0];
    const auto captureWindowAfter = [this, outputPath](int ms) {
        QTimer::singleShot(ms, this, [this, outputPath] { grabScreenshot(outputPath); });
    };

    if (scene == QLatin1String("plot")) {
        if (first) {
            PlotConfig config = first->plotConfig();
            config.visible = true;
            config.format = PlotFormat::Text;
            config.xAxis = PlotXAxis::Samples;
            config.window = 600;
            config.autoScale = true;
            config.channelNames.clear();
            config.hiddenChannels.clear();
            first->setPlotConfig(config);
        }
        captureWindowAfter(screenshotdemo::plotDelayMs(extra));
        return;
    }
    if (scene == QLatin1String("decode")) {
        if (first) {
            DecoderChoice choice;
            choice.kind = DecoderKind::ModbusRtu;
            choice.panelVisible = true;
            first->setDecoderChoice(choice);
            first->setFramesPanelVisible(true);
        }
        QTimer::singleShot(1200, this, [this] { startScreenshotRequestLoop(300, 10); });
        QTimer::singleShot(5500, this, [this] {
            SerialPortWidget *pane = portWidgets[0];
            QTableView *table =
                pane ? pane->findChild<QTableView *>(QStringLiteral("framesTable")) : nullptr;
            if (!table)
                return;
            table->selectRow(1);
            table->setFocus();
        });
        captureWindowAfter(6500);
        return;
    }
    if (scene == QLatin1String("frame-template")) {
        setFrameTemplates({screenshotdemo::frameTemplate(chinese)}, false, {});
        grabModalAfter(900, outputPath, prepareFrameTemplate, 500);
        QTimer::singleShot(0, this, [this] { openFrameTemplates(); });
        return;
    }
    if (scene == QLatin1String("command-panel")) {
        setCommandLibrary(screenshotdemo::commandLibrary(chinese), false);
        if (auto *dock = findChild<QDockWidget *>(QStringLiteral("commandDock")))
            dock->show();
        QTimer::singleShot(1500, this, [this] {
            if (screenshotMaySend(QStringLiteral("Ping")))
                sendLibraryCommand(0, 0);
        });
        QTimer::singleShot(2300, this, [this] {
            if (screenshotMaySend(QStringLiteral("sequence")))
                runLibrarySequence(0);
        });
        captureWindowAfter(6000);
        return;
    }
    if (scene == QLatin1String("auto-reply")) {
        if (first)
            first->setAutoReplyConfig(screenshotdemo::autoReplyConfig(chinese));
        grabModalAfter(900, outputPath, prepareAutoReply, 500);
        QTimer::singleShot(0, this, [this] { openAutoReplyDialog(portWidgets[0]); });
        return;
    }
    if (scene == QLatin1String("copy-selection")) {
        runScreenshotCopySelection(outputPath);
        return;
    }
    if (scene == QLatin1String("diagnostic-pack")) {
        grabModalAfter(900, outputPath, nullptr, 500);
        QTimer::singleShot(0, this, [this] { exportDiagnosticPack(); });
        return;
    }
    if (scene == QLatin1String("recording")) {
        QTimer::singleShot(1500, this, [this, extra] {
            SessionRecording::Options options;
            options.path = extra;
            QString error;
            if (!startRecordingTo(options, &error)) {
                warnNamed("--screenshot-scene: recording", error);
                QCoreApplication::exit(3);
            }
        });
        captureWindowAfter(8200);
        return;
    }
    if (scene == QLatin1String("replay")) {
        QTimer::singleShot(300, this, [this, extra, outputPath] {
            QString error;
            ReplayWindow *replay = openReplayWindow(extra, false, &error, true);
            if (!replay) {
                warnNamed("--screenshot-scene: replay", error);
                QCoreApplication::exit(3);
                return;
            }
            replay->resize(1280, 800);
            replay->move(60, 40);
            replay->setSpeed(10.0);
            replay->play();
            // The pause and the picture are the replay window's own steps.
            QTimer::singleShot(7600, replay, [replay] { replay->pause(); });
            QTimer::singleShot(8100, replay, [replay, outputPath] {
                dropFocus();
                saveAndExit(replay->grab(), outputPath);
            });
        });
        return;
    }
    warnNamed("--screenshot-scene: unknown scene", scene);
    QCoreApplication::exit(2);
}

void MainWindow::runScreenshotCopySelection(const QString &outputPath)
{
    QTimer::singleShot(800, this, [this] { startScreenshotRequestLoop(250, 12); });
    auto menu = std::make_shared<QPointer<QMenu>>();
    auto submenu = std::make_shared<QPointer<QMenu>>();
    QTimer::singleShot(5000, this, [this, menu] {
        SerialPortWidget *pane = portWidgets[0];
        auto *view =
            pane ? pane->findChild<QTextBrowser *>(QStringLiteral("textBrowser")) : nullptr;
        if (!view) {
            QCoreApplication::exit(3);
            return;
        }
        QTextCursor cursor(view->document());
        const QTextBlock line = view->document()->findBlockByNumber(3);
        if (line.isValid()) {
            cursor.setPosition(line.position() + screenshotdemo::selectionStart(line.text()));
            cursor.setPosition(line.position() + line.length() - 1, QTextCursor::KeepAnchor);
        }
        view->setTextCursor(cursor);
        *menu = pane->createReceiveContextMenu();
        const QRect rect = view->cursorRect(cursor);
        (*menu)->popup(view->viewport()->mapToGlobal(QPoint(rect.left() + 40, rect.bottom() + 6)));
    });
    QTimer::singleShot(5400, this, [menu, submenu] {
        if (!*menu)
            return;
        QAction *copyAs = nullptr;
        for (QAction *action : (*menu)->actions())
            if (action->objectName() == QLatin1String("receiveCopySelectionAs"))
                copyAs = action;
        if (!copyAs || !copyAs->menu())
            return;
        (*menu)->setActiveAction(copyAs);
        *submenu = copyAs->menu();
        (*submenu)->popup((*menu)->mapToGlobal((*menu)->actionGeometry(copyAs).topRight()));
    });
    QTimer::singleShot(5900, this, [this, menu, submenu, outputPath] {
        compositeAndExit(this, {*menu, *submenu}, outputPath);
    });
}

void MainWindow::captureDialogScreenshot(const QString &name, const QString &outputPath,
                                         const QSize &size)
{
    if (name == QLatin1String("help-menu")) {
        menuBar()->setActiveAction(ui->menuHelp->menuAction());
        QTimer::singleShot(
            800, this, [this, outputPath] { compositeAndExit(this, {ui->menuHelp}, outputPath); });
        return;
    }
    if (name == QLatin1String("sign-in") || name == QLatin1String("register")) {
        openScreenshotAccountDialog(name == QLatin1String("sign-in") ? 0 : 1, outputPath, size);
        return;
    }
    warnNamed("--screenshot-dialog: unknown dialog", name);
    QCoreApplication::exit(2);
}

void MainWindow::openScreenshotAccountDialog(int tab, const QString &outputPath, const QSize &size)
{
    auto *dialog = new AccountDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (auto *tabs = dialog->findChild<QTabWidget *>())
        tabs->setCurrentIndex(tab);
    // This computer's identity never shows in a picture: an exact copy of it gives way to
    // the placeholder.
    const QString identity = QSettings(QString::fromLatin1(AppId::kOrganisation),
                                       QString::fromLatin1(AppId::kApplication))
                                 .value(QStringLiteral("ValueD"))
                                 .toString();
    if (!identity.isEmpty()) {
        const QString placeholder = screenshotdemo::placeholderDeviceId();
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            if (edit->text() == identity)
                edit->setText(placeholder);
        for (QTableWidget *table : dialog->findChildren<QTableWidget *>())
            for (int row = 0; row < table->rowCount(); ++row)
                for (int column = 0; column < table->columnCount(); ++column)
                    if (QTableWidgetItem *item = table->item(row, column);
                        item && item->data(Qt::DisplayRole).toString() == identity)
                        item->setData(Qt::DisplayRole, placeholder);
    }
    // Shown without its own run, which would ask for the privacy consent first.
    dialog->show();
    if (size.width() >= 0 && size.height() >= 0)
        dialog->resize(size);
    QTimer::singleShot(800, dialog, [dialog, outputPath] {
        dropFocus();
        saveAndExit(dialog->grab(), outputPath);
    });
}
