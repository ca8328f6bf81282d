/*
 * Checks what happens to the bytes of a terminal selection once they are copied to the clipboard
 * or saved to a file. Hand-built selection results go into SelectionActions, and the tests compare
 * the return value, the status message, its duration and the lasting effect: clipboard text, file
 * contents or stored settings. Saving runs the real dialog code with scripted answers, which must
 * be queued before the call because save asks for its dialogs while it runs. Settings are shared
 * state between the tests and are emptied before each one. The disk-full cases run in a child
 * process so that a file-size limit does not hit the test program itself.
 */
#include "terminal/selection_actions.h"

#include "export/export_dialogs.h"
#include "export/session_exporter.h"
#include "support/fake_prompts.h"
#include "support/limited_child.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>

#include <cerrno>

using testsupport::FakePrompts;

namespace {

// Empty bytes give a result without pieces, yet both flags are still set. That is how a test
// builds a selection whose whole content was too old to keep: no pieces, but olderLeftOut true.
// The last field of the piece is its exactness, so wholeFrames makes the piece inexact as well.
SelectionResult result(const QByteArray &bytes, bool wholeFrames = false, bool olderLeftOut = false)
{
    SelectionResult r;
    if (!bytes.isEmpty())
        r.pieces << SelectionPiece{false, {}, 1700000000000000, bytes, !wholeFrames};
    r.wholeFrames = wholeFrames;
    r.olderLeftOut = olderLeftOut;
    return r;
}

// Compared literally with the messages, so a changed wording must be changed here too. When both
// caveats apply, this one comes first and a single blank joins them.
const QString kWhole =
    "Whole frames were used: the text view cannot map every character to its bytes. "
    "Switch the receive view to Hex for a byte-exact selection.";
const QString kOlder = "Part of the selection is older than VYN keeps byte-exact and was left out.";

// Answers the Save Selection dialog with `format`, pressing Save.
std::function<int(QDialog *)> saveAs(SelectionSaveDialog::Format format)
{
    // The format is captured by value because the returned function runs later, when saveAs has
    // already returned. The cast is unchecked: the answer may only be queued for a prompt that
    // really is a SelectionSaveDialog.
    return [format](QDialog *dialog) {
        auto *save = static_cast<SelectionSaveDialog *>(dialog);
        save->setFormat(format);
        save->accept();
        return int(QDialog::Accepted);
    };
}

} // namespace

// Qt Test takes a slot ending in _data as the row table of the slot without that ending, and calls
// init before every row as well as before every plain test.
class TestSelectionActions : public QObject
{
    Q_OBJECT

private slots:
    // Removes the remembered folder and C array options. Without this, a folder stored by one test
    // would break the check in saveQuietOrRefused that nothing was remembered.
    void init() { QSettings().clear(); }

    void caveats()
    {
        QCOMPARE(SelectionActions::caveats(result("a")), QString());
        QCOMPARE(SelectionActions::caveats(result("a", true)), kWhole);
        QCOMPARE(SelectionActions::caveats(result("a", false, true)), kOlder);
        QCOMPARE(SelectionActions::caveats(result("a", true, true)), kWhole + ' ' + kOlder);
    }

    // The format column holds the number cast to SelectionActions::Format: 0 is the C array, 1 the
    // hex dump, 2 plain hex. The caveat column sets both flags of the result at once. Durations
    // follow the message: 5000 for a plain one, 10000 once a caveat is attached, 8000 for the size
    // refusal.
    void copy_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("caveat");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("duration");
        QTest::newRow("nothing") << 0 << 2 << false << false
                                 << "The selection contains no received or sent data." << 5000;
        // The selected text is older than the bytes held: the refusal says why.
        QTest::newRow("nothing left of an older part")
            << 0 << 2 << true << false
            << "The selection contains no received or sent data. " + kOlder << 10000;
        QTest::newRow("one byte as hex")
            << 1 << 2 << false << true << "Copied 1 byte(s) as hex." << 5000;
        QTest::newRow("hex dump") << 3 << 1 << false << true << "Copied 3 byte(s) as a hex dump."
                                  << 5000;
        QTest::newRow("C array") << 3 << 0 << false << true << "Copied 3 byte(s) as a C array."
                                 << 5000;
        QTest::newRow("with both caveats")
            << 2 << 2 << true << true << "Copied 2 byte(s) as hex. " + kWhole + ' ' + kOlder
            << 10000;
        // The limit is inclusive: 1048576 bytes, which is 1024 * 1024, still copy.
        QTest::newRow("exactly the limit")
            << 1048576 << 2 << false << true << "Copied 1048576 byte(s) as hex." << 5000;
        // One byte more is refused. Size and limit both read 1.00 MiB because 1048577 / 1048576
        // differs from 1 only after the second decimal.
        QTest::newRow("one above the limit")
            << 1048577 << 2 << false << false
            << "The selection is 1.00 MiB; copying is limited to 1.00 MiB. Use Save Selection "
               "As... instead."
            << 8000;
    }
    // Each row gets bytes counting up in steps of 7, cut to eight bits: three bytes are 00 07 0e.
    // The varied values let a wrong order or a dropped byte show in the clipboard comparison,
    // which a constant fill would hide.
    void copy()
    {
        QFETCH(int, size);
        QFETCH(int, format);
        QFETCH(bool, caveat);
        QFETCH(bool, copied);
        QFETCH(QString, message);
        QFETCH(int, duration);
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7);
        // A marker that a refused copy must leave in place. It also keeps text from an earlier row
        // from passing as this row's result.
        QGuiApplication::clipboard()->setText("before");
        QString got;
        int ms = -1;
        QCOMPARE(SelectionActions::copy(result(bytes, caveat, caveat),
                                        SelectionActions::Format(format), "COM1", &got, &ms),
                 copied);
        QCOMPARE(got, message);
        QCOMPARE(ms, duration);
        const QString clip = QGuiApplication::clipboard()->text();
        // Refused rows end here, so the call with null outputs below runs for successful copies
        // alone.
        if (!copied) {
            QCOMPARE(clip, QStringLiteral("before"));
            return;
        }
        if (format == 2) {
            QCOMPARE(clip, SessionExport::hexSpaced(bytes));
        } else if (format == 1) {
            QCOMPARE(clip, SessionExport::toHexDump(bytes, 0));
        } else {
            // Headed by the selection's comment, shaped by the dialog's remembered options.
            QVERIFY(clip.startsWith("/* "));
            QVERIFY(clip.contains("COM1"));
            // The length stands either as a number or as a name, depending on the length style in
            // the options. The literal 3 ties this check to the size in the C array row, so change
            // both together.
            QVERIFY(clip.contains("vyn_data[3]") || clip.contains("vyn_data[VYN_DATA_LEN]"));
        }
        // Null outputs are allowed.
        QCOMPARE(SelectionActions::copy(result(bytes), SelectionActions::Format(format), "COM1",
                                        nullptr, nullptr),
                 copied);
    }

    // Copy takes no array options as an argument. A match with values stored just before therefore
    // shows that it reads them from the settings the save dialog writes.
    void copyUsesRememberedArrayOptions()
    {
        SessionExport::CArrayOptions options;
        options.name = "frame";
        options.bytesPerLine = 2;
        options.lengthStyle = 2;
        SelectionSaveDialog::saveCArrayOptions(options);
        QVERIFY(SelectionActions::copy(result("\x01\x02\x03"), SelectionActions::CArray, "COM1",
                                       nullptr, nullptr));
        const QString clip = QGuiApplication::clipboard()->text();
        // The expected text is built with the same export functions. The heading comment agrees
        // because result() gives its piece a fixed time stamp, so two separate calls describe the
        // same selection.
        QCOMPARE(clip, SessionExport::toCArray(
                           "\x01\x02\x03", options,
                           SessionExport::selectionComment(result("\x01\x02\x03").pieces, "COM1",
                                                           QCoreApplication::applicationVersion(),
                                                           QTimeZone::systemTimeZone()),
                           -1));
    }

    void save_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("binary") << int(SelectionSaveDialog::Binary) << "bin";
        QTest::newRow("hex dump") << int(SelectionSaveDialog::HexDump) << "txt";
        QTest::newRow("C source") << int(SelectionSaveDialog::CSource) << "c";
    }
    // The full successful path: the format dialog, then the file chooser, then the write. The
    // result is marked as whole frames so that the closing message must carry the caveat.
    void save()
    {
        QFETCH(int, format);
        QFETCH(QString, suffix);
        testsupport::TempFolder folder;
        QSettings().setValue("Export/LastDirectory", folder.path());
        // The path deliberately contains "sub/..", and sub has to exist for the system to resolve
        // it. The message must show the path as picked, while the remembered folder must come out
        // without the detour.
        const QString target = QDir(folder.path()).filePath("sub/../picked." + suffix);
        QDir(folder.path()).mkdir("sub");
        FakePrompts prompts;
        QByteArray expected;
        // Contents are read after setFormat, since they depend on the format, and before the
        // dialog closes, since the pointer is used in this answer alone. The local variables are
        // captured by reference, which holds because save runs before they go out of scope.
        prompts.answerDialog([&](QDialog *dialog) {
            auto *save = static_cast<SelectionSaveDialog *>(dialog);
            save->setFormat(SelectionSaveDialog::Format(format));
            expected = save->fileContents();
            save->accept();
            return int(QDialog::Accepted);
        });
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        QString message;
        int ms = 0;
        // The explicit length 4 is needed because the data starts with a zero byte, where a plain
        // string conversion would stop. The literal is split because "ab" are hex digits and would
        // otherwise be read as part of the \xff escape.
        QVERIFY(SelectionActions::save(nullptr,
                                       result(QByteArray("\x00\xff"
                                                         "ab",
                                                         4),
                                              true),
                                       "COM1", &message, &ms));
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(prompts.calls()[0].title, QStringLiteral("Save Selection"));
        const FakePrompts::Call &chooser = prompts.calls()[1];
        QCOMPARE(chooser.title, QStringLiteral("Save Selection"));
        // The proposed name is matched by pattern because it holds the current date and time as
        // eight and six digits. The folder is escaped, as its path may contain characters with a
        // meaning in a pattern.
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(folder.path()) +
                                    "/VYN-selection-\\d{8}-\\d{6}\\." + suffix + "$")
                     .match(chooser.text)
                     .hasMatch(),
                 qPrintable(chooser.text));
        QCOMPARE(chooser.filter, SelectionSaveDialog::filterFor(format));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        // The other formats are compared just with what the dialog offered. For binary the bytes
        // themselves are known, so this also pins down the dialog's output.
        if (format == SelectionSaveDialog::Binary)
            QCOMPARE(expected, QByteArray("\x00\xff"
                                          "ab",
                                          4));
        QCOMPARE(message, "Saved " + QDir::toNativeSeparators(target) + ". " + kWhole);
        QCOMPARE(ms, 10000);
        QCOMPARE(ExportDialogs::lastDirectory(), QDir(folder.path()).absolutePath());
    }

    void saveQuietOrRefused()
    {
        testsupport::TempFolder folder;
        // Both variables carry over from block to block. The cancelled dialog must therefore clear
        // the refusal text and the 10000 left by the block before it.
        QString message = "x";
        int ms = -1;
        {
            // Nothing selected: refused before any dialog.
            FakePrompts prompts;
            QVERIFY(!SelectionActions::save(nullptr, result({}), "COM1", &message, &ms));
            QCOMPARE(message, QStringLiteral("The selection contains no received or sent data."));
            QCOMPARE(ms, 5000);
            QVERIFY(prompts.calls().isEmpty());
        }
        {
            // Nothing left of a selection older than the bytes held: refused with the reason.
            FakePrompts prompts;
            QVERIFY(
                !SelectionActions::save(nullptr, result({}, false, true), "COM1", &message, &ms));
            QCOMPARE(message, "The selection contains no received or sent data. " + kOlder);
            QCOMPARE(ms, 10000);
            QVERIFY(prompts.calls().isEmpty());
        }
        {
            // The dialog cancelled: quiet, no file asked for.
            FakePrompts prompts;
            prompts.answerDialog(int(QDialog::Rejected));
            QVERIFY(!SelectionActions::save(nullptr, result("a"), "COM1", &message, &ms));
            QVERIFY(message.isEmpty());
            QCOMPARE(ms, 0);
            QCOMPARE(prompts.calls().size(), 1);
        }
        {
            // No file chosen: quiet, nothing remembered.
            FakePrompts prompts;
            prompts.answerDialog(saveAs(SelectionSaveDialog::Binary));
            // An empty path is what a cancelled file chooser returns.
            prompts.answerFile(FakePrompts::Kind::SaveFile, QString());
            QVERIFY(!SelectionActions::save(nullptr, result("a"), "COM1", &message, &ms));
            QVERIFY(message.isEmpty());
            QVERIFY(!QSettings().contains("Export/LastDirectory"));
        }
    }

    void saveFailureLeavesNoFile()
    {
        testsupport::TempFolder folder;
        // An ordinary file used as a folder in the target path makes the write fail whatever
        // rights the test runs with.
        const QString regular = folder.filePath("plain.txt");
        QFile plain(regular);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString target = regular + "/inside.bin";
        FakePrompts prompts;
        prompts.answerDialog(saveAs(SelectionSaveDialog::Binary));
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        prompts.answerButton(QMessageBox::Ok);
        QString message = "x";
        int ms = -1;
        QVERIFY(!SelectionActions::save(nullptr, result("abc"), "COM1", &message, &ms));
        // The warning box has already told the user, so no status message may follow.
        QVERIFY(message.isEmpty());
        QCOMPARE(ms, 0);
        QCOMPARE(prompts.calls().size(), 3);
        const FakePrompts::Call &box = prompts.calls()[2];
        QCOMPARE(box.kind, FakePrompts::Kind::Message);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Save Selection"));
        QVERIFY2(box.text.startsWith("Could not save " + QDir::toNativeSeparators(target) + ": "),
                 qPrintable(box.text));
        // Something must come after the colon, but its wording belongs to the system and is not
        // compared.
        QVERIFY(box.text.size() > QString("Could not save " + target + ": ").size());
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"plain.txt"});
        // The folder was remembered before the write.
        QCOMPARE(QSettings().value("Export/LastDirectory").toString(),
                 QFileInfo(target).absolutePath());
    }

    // A disk that fills while the selection is saved (a file-size limit in a child process,
    // /dev/full as the target): an older file stays byte for byte, and the warning gives
    // the system's reason.
    void saveOnAFullDisk_data()
    {
        QTest::addColumn<QString>("target"); // empty: a file of the folder with older content
        QTest::addColumn<int>("size");       // of the selection
        // File-size limit in bytes for the child process. The /dev/full row passes -1, since the
        // device refuses the data by itself.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("size limit, in the save-file's buffer")
            << QString() << 3000 << qint64(1024) << qt_error_string(EFBIG);
        QTest::newRow("size limit, past the buffer")
            << QString() << 40000 << qint64(20000) << qt_error_string(EFBIG);
        QTest::newRow("/dev/full")
            << QStringLiteral("/dev/full") << 3000 << qint64(-1) << qt_error_string(ENOSPC);
    }
    void saveOnAFullDisk()
    {
        QFETCH(QString, target);
        QFETCH(int, size);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        const QByteArray old("an older selection\n");
        const QString existing = folder.writeFile("kept.bin", old);
        if (target.isEmpty())
            target = existing;
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
        // Prompts are created inside the function because it runs in the child, where recorded
        // calls would not reach the parent. The outcome travels back as one byte array: "0" or "1"
        // for the return value, followed by the text of the last prompt.
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            FakePrompts prompts;
            prompts.answerDialog(saveAs(SelectionSaveDialog::Binary));
            prompts.answerFile(FakePrompts::Kind::SaveFile, target);
            prompts.answerButton(QMessageBox::Ok);
            QString message;
            const bool ok = SelectionActions::save(nullptr, result(QByteArray(size, 'b')), "COM1",
                                                   &message, nullptr);
            return QByteArray(ok ? "1" : "0") + prompts.calls().last().text.toUtf8();
        });
        QVERIFY(child.ok);
        // Both values go into one arg call, so a percent sign in the path is not taken for a
        // placeholder.
        QCOMPARE(
            QString::fromUtf8(child.output),
            QStringLiteral("0Could not save %1: %2").arg(QDir::toNativeSeparators(target), reason));
        QCOMPARE(testsupport::TempFolder::readFile(existing), old);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would fail
        // the test.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"kept.bin"});
        // Guards against a save that replaces its target by renaming a finished file over it,
        // which would turn the device into an ordinary file.
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
PELORIN_TEST_MAIN(TestSelectionActions)
#include "tst_selection_actions.moc"
