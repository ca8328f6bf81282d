#include "app/startup.h"

#include "app/appearance.h"
#include "app/command_line.h"
#include "app/mainwindow.h"
#include "app/translations.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/utility.h"
#include "settings/setconfigfilepathdialog.h"
#include "ui/prompts.h"
#include "ui/screen_fit.h"

#include <QApplication>
#include <QLayout>
#include <QWindow>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

namespace {

QSettings openAppSettings()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// Where a frame is kept: the available area less its first row and column, so that a frame
// moved to the very edge does not stand at x or y 0, a position the next start would not
// restore (it takes only positions strictly inside the area).
QRect restorableArea(const QRect &available)
{
    return available.adjusted(1, 1, 0, 0);
}

// The remembered size, no larger than the primary screen's available area leaves room for
// (a stored size is outside input: 30000 x 30000 would cost gigabytes of window memory);
// the remembered position of the frame only when it lies strictly inside that area, else
// the platform places it. A frame that would reach past the area's right or bottom edge is
// moved up and left until it fits. Returns the frame position to keep once the window is
// shown, or a null point.
QPoint restoreGeometry(MainWindow &window)
{
    QSettings settings = openAppSettings();
    const QSize size =
        settings.value(QStringLiteral("LAST_WINDOW_SIZE"), QSize(1000, 800)).toSize();
    const QPoint position =
        settings.value(QStringLiteral("LAST_WINDOW_POSITION"), QPoint(200, 200)).toPoint();
    qCDebug(lcApp) << "### last window position:" << position;
    // A size below the form's least one would grow when the window is shown, and on a busy
    // machine that late resize can land after the frame was placed and move it by the
    // frame's margins: grow it to the least size the polished form needs now.
    window.ensurePolished();
    if (QLayout *layout = window.layout())
        layout->activate();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The frame is not drawn yet: its usual size stands in until the window is shown.
    const QMargins frame = ScreenFit::estimatedFrame();
    const QRect area = restorableArea(available);
    const QSize shown = available.isEmpty()
                            ? size.expandedTo(window.minimumSizeHint())
                            : ScreenFit::clampedSize(size, window.minimumSizeHint(), area, frame);
    window.resize(shown);
    if (0 < position.x() && position.x() < available.width() && 0 < position.y() &&
        position.y() < available.height()) {
        const QPoint fitted =
            ScreenFit::fittedFramePosition(QRect(position, shown.grownBy(frame)), area);
        // The stored position is the frame's (see the destructor), and move() places the
        // frame: setting the client geometry there would creep a title bar up per start.
        window.move(fitted);
        qCDebug(lcApp) << "### set geometry:" << fitted.x() << fitted.y() << shown.width()
                       << shown.height();
        return fitted;
    }
    return QPoint();
}

// Once the window manager has framed the window its real frame decides: a frame that is
// larger than the estimate and would still reach past the available area is made smaller
// or moved up and left. While the frame is not known yet (a busy machine maps the window
// late) this looks again a few times, then takes the frame as it is.
void keepFrameInside(MainWindow *window, const QPoint &framePosition, int triesLeft)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    const QMargins frame = handle->frameMargins();
    if (frame.isNull() && triesLeft > 0) {
        QTimer::singleShot(50, window, [window, framePosition, triesLeft] {
            keepFrameInside(window, framePosition, triesLeft - 1);
        });
        return;
    }
    QRect outer = handle->frameGeometry();
    if (!framePosition.isNull())
        outer.moveTopLeft(framePosition);
    const QRect available = restorableArea(ScreenFit::availableAreaAt(outer.center()));
    if (available.isEmpty())
        return;
    const QSize size =
        ScreenFit::clampedSize(window->size(), window->minimumSizeHint(), available, frame);
    if (size != window->size()) {
        window->resize(size);
        outer.setSize(size.grownBy(frame));
    }
    const QPoint fitted = ScreenFit::fittedFramePosition(outer, available);
    if (fitted != handle->framePosition())
        handle->setFramePosition(fitted);
}

// A screenshot option shows the window at a fixed place and size and acts 1500 ms later.
void scheduleScreenshot(MainWindow &window, const CommandLineAction &action)
{
    window.setRememberGeometry(false);
    window.resize(1280, 800);
    window.move(80, 80);
    window.raise();
    window.activateWindow();
    MainWindow *target = &window;
    QTimer::singleShot(1500, target, [target, action] {
        switch (action.kind) {
        case CommandLineAction::Kind::Scene:
            target->runScreenshotScene(action.name, action.outputPath, action.language,
                                       action.extra);
            break;
        case CommandLineAction::Kind::Dialog:
            target->captureDialogScreenshot(action.name, action.outputPath, action.size);
            break;
        default:
            target->grabScreenshot(action.outputPath);
            break;
        }
    });
}

} // namespace

int qMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return startUp(argc, argv);
}

int startUp(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppId::kOrganisation));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(AppId::kDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppId::kApplication));

    QStringList arguments;
    qCDebug(lcApp) << "argc:" << argc;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        qCDebug(lcApp).noquote() << QStringLiteral("argv[%1]:").arg(i) << arguments.last();
    }

    // The stored appearance, applied before any window exists.
    Appearance::apply(
        Appearance::fromSetting(openAppSettings().value(QStringLiteral("Appearance"), 0).toInt()));

    // Both translators live until start-up returns. The program's is installed even while
    // it holds no language; a language loaded into it later takes effect at once.
    QTranslator qtTranslator;
    QTranslator appTranslator;
    AppTranslations::installAtStartUp(qtTranslator, appTranslator,
                                      openAppSettings().value(QStringLiteral("ValueL"), 0).toInt(),
                                      AppTranslations::systemLocaleName());
    struct TranslatorGuard
    {
        QTranslator *qt;
        QTranslator *app;
        ~TranslatorGuard()
        {
            QCoreApplication::removeTranslator(app);
            QCoreApplication::removeTranslator(qt);
        }
    } guard{&qtTranslator, &appTranslator};

    // A store that cannot be written keeps nothing of this run (and asks the folder question
    // again at every start): said before anything is asked, once for the whole run.
    MainWindow::setSettingsWarningShown(false);
    const QString storeProblem = SettingsFile::storeProblem();
    if (!storeProblem.isEmpty())
        MainWindow::warnSettingsNotSaved(SettingsFile::storePath(), storeProblem);

    // First run: no configuration folder yet. Cancelling ends the program at once,
    // before any window exists and with nothing stored.
    if (openAppSettings().value(QStringLiteral("CONFIG_FILE_PATH")).toString().isEmpty()) {
        SetConfigFilePathDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Pelorin"));
        if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
            return 0;
    }

    const CommandLineAction action =
        parseCommandLine(arguments, argc > 1 ? QString::fromUtf8(argv[1]) : QString());
    MainWindow::setScreenshotRun(action.kind == CommandLineAction::Kind::Scene ||
                                 action.kind == CommandLineAction::Kind::Dialog ||
                                 action.kind == CommandLineAction::Kind::Screenshot);

    MainWindow window;
    QPoint framePosition = restoreGeometry(window);
    bool screenshotAction = false;
    window.show();

    switch (action.kind) {
    case CommandLineAction::Kind::Scene:
    case CommandLineAction::Kind::Dialog:
    case CommandLineAction::Kind::Screenshot:
        scheduleScreenshot(window, action);
        framePosition = QPoint(80, 80);
        screenshotAction = true;
        break;
    case CommandLineAction::Kind::PortName:
        // A failure to open is the pane's to show; the window reports nothing.
        window.start(action.name, false);
        break;
    case CommandLineAction::Kind::None:
        break;
    }

    // Showing lets the layout raise the window to the form's least height, and a resize
    // before the native window exists makes Qt take the position as the client area's (the
    // window would creep up a title bar once). Placing the frame again from the event loop
    // goes through the native window, which keeps the frame where it was meant to be.
    // A picture run keeps the place and size it was given; any other start keeps its frame
    // inside the screen.
    if (screenshotAction) {
        QTimer::singleShot(0, &window, [&window, framePosition] {
            if (QWindow *handle = window.windowHandle())
                handle->setFramePosition(framePosition);
        });
    } else {
        MainWindow *target = &window;
        QTimer::singleShot(0, target,
                           [target, framePosition] { keepFrameInside(target, framePosition, 40); });
    }

    return QApplication::exec();
}
