/*
 * Saves the archived send history as a text file in a straight run of early exits: nothing to
 * export, dialog cancelled, write failed, and last the success notice.
 */
#include "app/send_history_export.h"

#include "export/export_dialogs.h"
#include "port/file_write.h"
#include "terminal/send_history_policy.h"
#include "ui/prompts.h"

#include <QCoreApplication>
#include <QDir>

bool runSendHistoryExport(QWidget *parent, const quota::SendHistoryArchive *archive,
                          const std::function<void(const QString &text)> &notice)
{
    if (!archive)
        return false;
    const int count = int(archive->entries().size());
    if (count == 0)
        return false;

    // The texts are the main window's, whose command this is.
    const QString title = QCoreApplication::translate("MainWindow", "Export Send History");
    const QString path = Prompts::instance().saveFileName(
        parent, title,
        QDir(ExportDialogs::lastDirectory()).filePath(QStringLiteral("VYN-send-history.txt")),
        QCoreApplication::translate("MainWindow", "Text files (*.txt)"));
    if (path.isEmpty())
        return false;
    // The folder is remembered before the write, so a failed save still moves the next dialog's
    // starting folder.
    ExportDialogs::rememberDirectory(path);

    QString error;
    const bool written = FileWrite::writeFile(path, archive->toText(), &error);
    const QString shown = QDir::toNativeSeparators(path);
    if (!written) {
        // Both values go into one arg call, which fills the markers in a single pass; with chained
        // calls a path containing %2 would have the error text inserted into it.
        Prompts::instance().warning(
            parent, title,
            QCoreApplication::translate("MainWindow", "Could not save %1: %2").arg(shown, error));
        return false;
    }
    // An empty std::function throws when called, so this test is what makes notice optional.
    if (notice) {
        notice(count == 1
                   ? QCoreApplication::translate("MainWindow", "Saved 1 archived entry to %1.")
                         .arg(shown)
                   : QCoreApplication::translate("MainWindow", "Saved %1 archived entries to %2.")
                         .arg(count)
                         .arg(shown));
    }
    return true;
}
