/*
 * Carries out the two things a user can do with a selection of received or sent bytes: copy it to
 * the clipboard as text, or save it to a file. Both join the selection's bytes and refuse an empty
 * result the same way; after that, copying enforces a size limit and formats the text itself,
 * while saving leaves the format to a dialog. The outcome goes back as a bool plus an optional
 * message and display time, and a success message also carries any caveats about what the
 * selection really covered.
 */
#include "terminal/selection_actions.h"

#include "export/export_dialogs.h"
#include "export/session_exporter.h"
#include "port/file_write.h"
#include "ui/prompts.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace SelectionActions {

namespace {

QString olderLeftOutText()
{
    // The context is spelled out because free functions have no tr(); translations are looked up
    // by context and source text together, so changing either loses them.
    return QCoreApplication::translate(
        "SerialPortWidget",
        "Part of the selection is older than VYN keeps byte-exact and was left out.");
}

// Either pointer may be null, and each is checked on its own, so a caller can ask for the text
// without the time.
void report(QString *message, int *durationMs, const QString &text, int ms)
{
    if (message)
        *message = text;
    if (durationMs)
        *durationMs = ms;
}

QString selectionComment(const SelectionResult &result, const QString &portLabel)
{
    return SessionExport::selectionComment(result.pieces, portLabel,
                                           QCoreApplication::applicationVersion(),
                                           QTimeZone::systemTimeZone());
}

// Nothing left to take. When the selected text was older than the bytes still held, the
// refusal says so: the text was received, its bytes are gone.
bool refuseEmpty(const SelectionResult &result, QString *message, int *durationMs)
{
    const QString text = QCoreApplication::translate(
        "SerialPortWidget", "The selection contains no received or sent data.");
    if (result.olderLeftOut)
        report(message, durationMs, text + QLatin1Char(' ') + olderLeftOutText(), kCaveatMs);
    else
        report(message, durationMs, text, kMessageMs);
    return false;
}

// The outcome's message, with the caveats after it when there are any.
void reportWithCaveats(QString *message, int *durationMs, const SelectionResult &result,
                       const QString &text)
{
    const QString notes = caveats(result);
    if (notes.isEmpty())
        report(message, durationMs, text, kMessageMs);
    else
        report(message, durationMs, text + QLatin1Char(' ') + notes, kCaveatMs);
}

} // namespace

// Empty when neither flag is set, which reportWithCaveats() takes as the sign to use the shorter
// display time. With both set, the two notes are joined by a space, whole frames first.
QString caveats(const SelectionResult &result)
{
    QStringList notes;
    if (result.wholeFrames)
        notes << QCoreApplication::translate(
            "SerialPortWidget",
            "Whole frames were used: the text view cannot map every character to its "
            "bytes. Switch the receive view to Hex for a byte-exact selection.");
    if (result.olderLeftOut)
        notes << olderLeftOutText();
    return notes.join(QLatin1Char(' '));
}

// Each path sets the message, so a false return comes with its reason. The clipboard is touched
// only after the empty and size checks have passed.
bool copy(const SelectionResult &result, Format format, const QString &portLabel, QString *message,
          int *durationMs)
{
    const QByteArray bytes = result.joined();
    if (bytes.isEmpty())
        return refuseEmpty(result, message, durationMs);
    // A selection of exactly the limit is still copied. The sizes are shown in binary units with
    // two decimals, so 1536 bytes reads as 1.50 KiB in an English locale.
    if (bytes.size() > kCopyLimitBytes) {
        const QLocale locale;
        report(message, durationMs,
               QCoreApplication::translate(
                   "SerialPortWidget",
                   "The selection is %1; copying is limited to %2. Use Save Selection As... "
                   "instead.")
                   .arg(locale.formattedDataSize(bytes.size(), 2, QLocale::DataSizeIecFormat),
                        locale.formattedDataSize(kCopyLimitBytes, 2, QLocale::DataSizeIecFormat)),
               kTooLargeMs);
        return false;
    }
    // translate() takes the count for %n as an int. The narrowing comes after the limit check, so
    // only sizes up to kCopyLimitBytes reach it.
    const int n = int(bytes.size());
    QString text;
    QString done;
    switch (format) {
    case HexBytes:
        text = SessionExport::hexSpaced(bytes);
        done = QCoreApplication::translate("SerialPortWidget", "Copied %n byte(s) as hex.", nullptr,
                                           n);
        break;
    case HexDump:
        text = SessionExport::toHexDump(bytes, 0);
        done = QCoreApplication::translate("SerialPortWidget", "Copied %n byte(s) as a hex dump.",
                                           nullptr, n);
        break;
    // Shares its branch with default, so a value outside the enum is copied as a C array too.
    case CArray:
    default:
        text = SessionExport::toCArray(bytes, SelectionSaveDialog::loadCArrayOptions(),
                                       selectionComment(result, portLabel), -1);
        done = QCoreApplication::translate("SerialPortWidget", "Copied %n byte(s) as a C array.",
                                           nullptr, n);
        break;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    reportWithCaveats(message, durationMs, result, done);
    return true;
}

// False with an empty message means the user cancelled or the write failed; the failure has by
// then been shown in a warning.
bool save(QWidget *parent, const SelectionResult &result, const QString &portLabel,
          QString *message, int *durationMs)
{
    // Clears the outputs first, since the cancel and write-failure returns below set no message of
    // their own.
    report(message, durationMs, QString(), 0);
    const QByteArray bytes = result.joined();
    if (bytes.isEmpty())
        return refuseEmpty(result, message, durationMs);
    SelectionSaveDialog dialog(bytes, selectionComment(result, portLabel), portLabel, parent);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return false;

    // Built after the dialog is accepted, because the suffix comes from it. The local time in the
    // name, 14:07:09 giving 140709, keeps proposals made in different seconds apart.
    const QString proposed =
        QDir(ExportDialogs::lastDirectory())
            .filePath(
                QStringLiteral("VYN-selection-%1.%2")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                         dialog.fileSuffix()));
    const QString path = Prompts::instance().saveFileName(
        parent, QCoreApplication::translate("SerialPortWidget", "Save Selection"), proposed,
        dialog.fileFilter());
    if (path.isEmpty())
        return false;
    // Remembered before writing, so the folder is kept even when the write fails.
    ExportDialogs::rememberDirectory(path);

    // Taken from the dialog object, which therefore has to outlive its own closing and the file
    // prompt.
    const QByteArray contents = dialog.fileContents();
    QString error;
    const bool written = FileWrite::writeFile(path, contents, &error);
    if (!written) {
        // Both values go into one arg() call, which substitutes in a single pass, so a "%2" within
        // the path is left as it is.
        Prompts::instance().warning(
            parent, QCoreApplication::translate("SerialPortWidget", "Save Selection"),
            QCoreApplication::translate("SerialPortWidget", "Could not save %1: %2")
                .arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    reportWithCaveats(message, durationMs, result,
                      QCoreApplication::translate("SerialPortWidget", "Saved %1.")
                          .arg(QDir::toNativeSeparators(path)));
    return true;
}

} // namespace SelectionActions
