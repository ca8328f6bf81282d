// Pictures of the running window asked for on the command line: the plain window grab,
// and the entry points of the named scenes and dialogs.
#include "app/mainwindow.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

namespace {

// Saves the picture in the format its file suffix names, logs the outcome and ends the
// event loop: 0 saved, 1 not saved.
void saveAndExit(const QPixmap &picture, const QString &path)
{
    const bool saved = picture.save(path);
    qInfo().noquote() << "screenshot" << QStringLiteral("\"%1\"").arg(path)
                      << (saved ? "saved" : "FAILED");
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace

void MainWindow::grabScreenshot(const QString &outputPath)
{
    // No caret or focus frame in the picture.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    saveAndExit(grab(), outputPath);
}

void MainWindow::runScreenshotScene(const QString &scene, const QString &outputPath,
                                    const QString &language, const QString &extra)
{
    Q_UNUSED(outputPath);
    Q_UNUSED(language);
    Q_UNUSED(extra);
    // No scene is prepared by this build.
    qWarning().noquote() << "--screenshot-scene: unknown scene"
                         << QStringLiteral("\"%1\"").arg(scene);
    QCoreApplication::exit(2);
}

void MainWindow::captureDialogScreenshot(const QString &name, const QString &outputPath,
                                         const QSize &size)
{
    Q_UNUSED(outputPath);
    Q_UNUSED(size);
    // No dialog is prepared by this build.
    qWarning().noquote() << "--screenshot-dialog: unknown dialog"
                         << QStringLiteral("\"%1\"").arg(name);
    QCoreApplication::exit(2);
}
