/*
 * Checks three export dialogs (session export, selection save and diagnostic pack) and the
 * remembered export folder through their public calls and through child widgets looked up by
 * object name. A typical case stores settings, constructs a dialog, changes its controls, then
 * compares options(), previewText() or fileContents() and what accept() or reject() left in
 * QSettings. The dialogs are driven directly and never shown, so object names, item order and
 * visible texts are part of what is pinned here. The persistent QSettings store is the state
 * shared between cases, and it is emptied before each one. One case goes further and compiles and
 * runs the C source that the dialog produces.
 */
#include "export/export_dialogs.h"

#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Fills a buffer with a repeatable pattern: the first bytes are 7, 20 and 33, and index 20 gives
// 267, which wraps to 11. Because 13 is odd, any 256 consecutive bytes hold each byte value once,
// so longer buffers include zero and values above 127.
QByteArray counting(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 13 + 7);
    return bytes;
}

// Searches the whole object tree below o for a child with this object name and type; T may also be
// a base class such as QWidget. A miss ends the program through qFatal, so callers use the result
// without a null check. The dialog still owns the widget, so the pointer must not outlive it.
template <typename T> T *child(QObject &o, const char *name)
{
    T *found = o.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

} // namespace

// Qt Test runs the private slots as cases, and a slot ending in _data fills the table of rows for
// the slot of the same name. QCOMPARE and QVERIFY return from the slot on failure, so any cleanup
// that must happen has to come before them.
class TestExportDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a value
    // saved by one row cannot become the starting state of the next.
    void init() { QSettings().clear(); }

    void lastDirectory()
    {
        // Documents, or the home folder where it does not exist (see the next case).
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Repeats the fallback expected from the dialog code, so the case also passes on a machine
        // that has no Documents folder.
        if (!QFileInfo(documents).isDir())
            documents = QDir::homePath();
        QCOMPARE(ExportDialogs::lastDirectory(), documents);
        testsupport::TempFolder folder;
        QDir(folder.path()).mkdir("a");
        // The file itself is never created; what is remembered is the folder that contains it.
        ExportDialogs::rememberDirectory(folder.filePath("a/file.csv"));
        QCOMPARE(ExportDialogs::lastDirectory(), QDir(folder.filePath("a")).absolutePath());
        // A remembered folder that has since vanished must not be returned, so the result goes
        // back to the default used before anything was stored.
        QDir(folder.filePath("a")).removeRecursively();
        QCOMPARE(ExportDialogs::lastDirectory(), documents);
    }

    // A home without a Documents folder (common on Linux) gives the home folder; a relative
    // path is remembered against the working folder.
    void lastDirectoryWithoutDocuments()
    {
        testsupport::TempFolder home;
        // The old values are kept because the environment belongs to the whole test process and
        // later cases read it too.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        // On Linux, Qt looks for user-dirs.dirs under this folder. Pointing it at a path that was
        // never created keeps a redirect in the real user's configuration from moving Documents
        // out of the temporary home.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        const QString start = QDir::currentPath();
        QDir(home.path()).mkdir("work");
        QDir::setCurrent(home.filePath("work"));
        // Taken while the temporary home holds only "work". The second reading below differs just
        // by the new Documents folder, which shows that the choice is made on each call and not
        // cached.
        const QString withoutDocuments = ExportDialogs::lastDirectory();
        QDir(home.path()).mkdir("Documents");
        const QString withDocuments = ExportDialogs::lastDirectory();
        // "sub" does not exist, so the path has to be cleaned as text: "sub/../out.csv" under
        // "work" reduces to "work/out.csv", whose folder is "work".
        ExportDialogs::rememberDirectory("sub/../out.csv");
        const QString remembered = ExportDialogs::lastDirectory();
        // The working folder and environment are put back before the first comparison, since a
        // failing QCOMPARE would return at once and leave later cases running in a deleted
        // temporary home.
        QDir::setCurrent(start);
        qputenv("HOME", oldHome);
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Writing the null value back would turn "unset" into "set but empty".
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(withoutDocuments, QDir(home.path()).absolutePath());
        QCOMPARE(withDocuments, QDir(home.filePath("Documents")).absolutePath());
        QCOMPARE(remembered, QDir(home.filePath("work")).absolutePath());
    }

    void sessionForm()
    {
        SessionExportDialog::Context context;
        context.portLabel = "COM3";
        context.portCount = 2;
        SessionExportDialog dialog(context);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Session"));
        QCOMPARE(child<QRadioButton>(dialog, "scopeFocusedRadio")->text(),
                 QStringLiteral("Focused port (COM3)"));
        QCOMPARE(child<QRadioButton>(dialog, "scopeAllRadio")->text(),
                 QStringLiteral("All ports (2)"));
        auto *format = child<QComboBox>(dialog, "sessionFormatCombo");
        QCOMPARE(format->count(), 3);
        const char *formatTexts[] = {"CSV (Excel)", "JSON Lines (for scripts and replay)", "Text"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(format->itemText(i), QString::fromLatin1(formatTexts[i]));
            // The item data equals the row index, which ties the list order to the format numbers:
            // 0 is CSV, 1 is JSON Lines and 2 is Text. Selecting by index in the rest of this case
            // relies on that.
            QCOMPARE(format->itemData(i).toInt(), i);
        }
        auto *column = child<QComboBox>(dialog, "textColumnCombo");
        QCOMPARE(column->itemText(0), QStringLiteral("Escaped ASCII"));
        QCOMPARE(column->itemText(1), QStringLiteral("Decode with the port's encoding"));
        auto *dataAs = child<QComboBox>(dialog, "dataAsCombo");
        QCOMPARE(dataAs->itemText(0), QStringLiteral("Hex"));
        QCOMPARE(dataAs->itemText(1), QStringLiteral("Text"));
        QCOMPARE(child<QCheckBox>(dialog, "afterClearBox")->text(),
                 QStringLiteral("Only data after the last Clear"));
        auto *form = dialog.findChild<QFormLayout *>();
        QVERIFY(form);
        QStringList rows;
        // itemAt returns null for a row without a label item, so only labelled rows are collected,
        // from top to bottom.
        for (int i = 0; i < form->rowCount(); ++i)
            if (QLayoutItem *item = form->itemAt(i, QFormLayout::LabelRole))
                rows << qobject_cast<QLabel *>(item->widget())->text();
        QCOMPARE(rows, (QStringList{"Ports:", "Format:", "Text column:", "Data as:"}));
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), QStringLiteral("Export..."));

        // Defaults, and the enabling rule per format.
        const SessionExportDialog::Options o = dialog.options();
        QCOMPARE(o.scopeAll, 0);
        QCOMPARE(int(o.format), 0);
        QCOMPARE(o.textColumn, 0);
        QVERIFY(o.hexData);
        QVERIFY(!o.afterClear);
        // The text column applies to CSV alone and the data form to Text alone; JSON Lines uses
        // neither, as the two switches below show.
        QVERIFY(column->isEnabled() && !dataAs->isEnabled());
        format->setCurrentIndex(2);
        QVERIFY(!column->isEnabled() && dataAs->isEnabled());
        // Both combos are changed while Text is selected, then the format moves to JSON Lines. A
        // disabled combo still keeps its choice, and options() reports it: textColumn is 1 and
        // hexData is false although neither control is enabled.
        column->setCurrentIndex(1);
        dataAs->setCurrentIndex(1);
        format->setCurrentIndex(1);
        QVERIFY(!column->isEnabled() && !dataAs->isEnabled());
        const SessionExportDialog::Options json = dialog.options();
        QCOMPARE(int(json.format), 1);
        QCOMPARE(json.textColumn, 1);
        QVERIFY(!json.hexData);

        QCOMPARE(SessionExportDialog::suffixFor(SessionExportDialog::Csv), QStringLiteral("csv"));
        QCOMPARE(SessionExportDialog::suffixFor(SessionExportDialog::JsonLines),
                 QStringLiteral("jsonl"));
        QCOMPARE(SessionExportDialog::suffixFor(SessionExportDialog::Text), QStringLiteral("txt"));
        // A value outside the three formats falls back to the plain text suffix.
        QCOMPARE(SessionExportDialog::suffixFor(SessionExportDialog::Format(5)),
                 QStringLiteral("txt"));
    }

    // An invalid QVariant means the key is not written at all, which differs from storing 0.
    // Format numbers outside 0 to 2 and text that is no number open as CSV. In the last row the
    // stored scope asks for all ports, but with a single port the dialog must report the focused
    // port.
    void sessionSettings_data()
    {
        QTest::addColumn<QVariant>("storedFormat");
        QTest::addColumn<QVariant>("storedScope");
        QTest::addColumn<int>("portCount");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("scopeAll");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << 3 << 0 << 0;
        QTest::newRow("json, all") << QVariant(1) << QVariant(1) << 3 << 1 << 1;
        QTest::newRow("text") << QVariant(2) << QVariant(0) << 3 << 2 << 0;
        QTest::newRow("3 counts as csv") << QVariant(3) << QVariant(0) << 3 << 0 << 0;
        QTest::newRow("-1 counts as csv") << QVariant(-1) << QVariant(0) << 3 << 0 << 0;
        QTest::newRow("text counts as csv") << QVariant("two") << QVariant(0) << 3 << 0 << 0;
        QTest::newRow("all with one port") << QVariant(1) << QVariant(1) << 1 << 1 << 0;
    }

    // Each row opens two dialogs on the same stored values: one is changed and cancelled, the
    // other accepted unchanged. QSettings objects for the same store share their data within a
    // process, so this one sees what the dialogs write.
    void sessionSettings()
    {
        QFETCH(QVariant, storedFormat);
        QFETCH(QVariant, storedScope);
        QFETCH(int, portCount);
        QFETCH(int, format);
        QFETCH(int, scopeAll);
        QSettings settings;
        if (storedFormat.isValid())
            settings.setValue("Export/SessionFormat", storedFormat);
        if (storedScope.isValid())
            settings.setValue("Export/SessionScope", storedScope);
        SessionExportDialog::Context context;
        context.portLabel = "p";
        context.portCount = portCount;
        // With a Clear mark present the box is available, so the unchecked state tested below is
        // the real default and not the effect of a disabled control.
        context.hasClearMark = true;
        {
            SessionExportDialog dialog(context);
            const SessionExportDialog::Options o = dialog.options();
            QCOMPARE(int(o.format), format);
            QCOMPARE(o.scopeAll, scopeAll);
            QCOMPARE(o.textColumn, 0);
            QVERIFY(o.hexData);
            QVERIFY(!o.afterClear);
            QCOMPARE(child<QRadioButton>(dialog, "scopeAllRadio")->isEnabled(), portCount >= 2);
            // Cancel writes nothing.
            child<QComboBox>(dialog, "sessionFormatCombo")->setCurrentIndex(2);
            dialog.reject();
            // The combo was moved to Text just before the cancel, so an early write would show up
            // here. For rows with nothing stored, value() has to give an invalid QVariant again.
            QCOMPARE(settings.value("Export/SessionFormat"), storedFormat);
            QCOMPARE(settings.value("Export/SessionScope"), storedScope);
        }
        SessionExportDialog dialog(context);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Accepting writes the cleaned values and not the ones that were read: a stored format of
        // 3 becomes 0, and a stored "all ports" becomes 0 when there is only one port.
        QCOMPARE(settings.value("Export/SessionFormat").toInt(), format);
        QCOMPARE(settings.value("Export/SessionScope").toInt(), scopeAll);
    }

    // Options handed in may not fit the context. The widgets take what they can, while options()
    // reports only choices that are currently available.
    void sessionSetOptions()
    {
        SessionExportDialog::Context context;
        context.portCount = 1;
        SessionExportDialog dialog(context);
        SessionExportDialog::Options wanted;
        wanted.scopeAll = 1; // the all radio is disabled with one port
        wanted.format = SessionExportDialog::Text;
        wanted.textColumn = 1;
        wanted.hexData = false;
        wanted.afterClear = true; // no Clear mark: the box is disabled
        dialog.setOptions(wanted);
        SessionExportDialog::Options o = dialog.options();
        QCOMPARE(o.scopeAll, 0);
        QCOMPARE(int(o.format), 2);
        QCOMPARE(o.textColumn, 1);
        QVERIFY(!o.hexData);
        // The box does become checked, yet options() reports false, because the result also
        // depends on the box being enabled. Reading the check state alone would ask for data after
        // a mark that does not exist.
        QVERIFY(child<QCheckBox>(dialog, "afterClearBox")->isChecked());
        QVERIFY(!o.afterClear);
        QVERIFY(child<QComboBox>(dialog, "dataAsCombo")->isEnabled());

        // No matching item data: no current entry.
        wanted.format = SessionExportDialog::Format(7);
        wanted.textColumn = 4;
        dialog.setOptions(wanted);
        QCOMPARE(child<QComboBox>(dialog, "sessionFormatCombo")->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(dialog, "textColumnCombo")->currentIndex(), -1);

        context.portCount = 4;
        context.hasClearMark = true;
        // The same wanted scope and Clear choice now pass through, since four ports enable the all
        // radio and the mark enables the box. This shows that the earlier refusals came from the
        // context.
        SessionExportDialog many(context);
        wanted.format = SessionExportDialog::JsonLines;
        many.setOptions(wanted);
        o = many.options();
        QCOMPARE(o.scopeAll, 1);
        QVERIFY(o.afterClear);
        QCOMPARE(int(o.format), 1);
    }

    // Covers how the sentence is put together: no time span when nothing is held, the dropped
    // notice whenever events were lost, and the size in the unit that fits. 512 stays in bytes,
    // 1536 / 1024 gives 1.50 KiB, and 8 << 20 bytes gives 8.00 MiB.
    void sessionOverview_data()
    {
        // firstUs 1767225600123999: the milliseconds round toward zero.
        const QString since =
            QDateTime::fromMSecsSinceEpoch(1767225600123).toString("yyyy-MM-dd HH:mm:ss");
        // The size in this notice comes from the context's capacity of 8 << 20 bytes, not from the
        // bytes held. The number of dropped events is not shown, so 5 and 1 give the same
        // sentence.
        const QString dropped =
            QStringLiteral(" Older data was dropped: VYN keeps the most recent 8.00 MiB per port.");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("events");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("droppedEvents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "COM1" << qint64(0) << qint64(0) << qint64(0)
                               << "COM1 holds no records yet.";
        QTest::newRow("empty, dropped") << "COM1" << qint64(0) << qint64(0) << qint64(5)
                                        << "COM1 holds no records yet." + dropped;
        QTest::newRow("one") << "COM1" << qint64(1) << qint64(512) << qint64(0)
                             << "COM1 holds 1 record(s) (512 bytes) since " + since + ".";
        QTest::newRow("kibibytes, dropped")
            << "COM1" << qint64(7) << qint64(1536) << qint64(1)
            << "COM1 holds 7 record(s) (1.50 KiB) since " + since + "." + dropped;
        // 5000000000 does not fit in a 32-bit int. The count has to stop at 2147483647; plain
        // truncation would show 705032704 instead.
        QTest::newRow("capped count")
            << "x" << qint64(5000000000) << qint64(8 << 20) << qint64(0)
            << "x holds 2147483647 record(s) (8.00 MiB) since " + since + ".";
        // A label may itself contain "%1" or "%2". It must appear unchanged, which chained
        // QString::arg calls would not ensure, since a later call would replace the markers
        // brought in by the label.
        QTest::newRow("label with markers")
            << "%2 and %1" << qint64(2) << qint64(10) << qint64(0)
            << "%2 and %1 holds 2 record(s) (10 bytes) since " + since + ".";
    }

    void sessionOverview()
    {
        QFETCH(QString, label);
        QFETCH(qint64, events);
        QFETCH(qint64, bytes);
        QFETCH(qint64, droppedEvents);
        QFETCH(QString, expected);
        SessionExportDialog::Context context;
        context.portLabel = label;
        context.portCount = 1;
        context.stats.retainedEvents = events;
        context.stats.retainedBytes = bytes;
        context.stats.droppedEvents = droppedEvents;
        // Set for the empty rows as well, so a missing "since" part follows from the zero event
        // count and not from a missing start time.
        context.stats.firstUs = 1767225600123999;
        context.capacityBytes = 8 << 20;
        SessionExportDialog dialog(context);
        QCOMPARE(child<QLabel>(dialog, "recordOverviewLabel")->text(), expected);
        QVERIFY(child<QLabel>(dialog, "recordOverviewLabel")->wordWrap());
        QCOMPARE(child<QRadioButton>(dialog, "scopeFocusedRadio")->text(),
                 "Focused port (" + label + ")");
    }

    // The last row uses a number that no combo entry has. The static helpers still answer for it,
    // with the binary suffix and a filter whose first part is empty.
    void formats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("comboText");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter");
        QTest::newRow("C source") << 0 << "C source (.c, .h)"
                                  << "c"
                                  << "C source (*.c *.h);;All files (*)";
        QTest::newRow("hex dump") << 1 << "Hex dump (.txt)"
                                  << "txt"
                                  << "Text files (*.txt);;All files (*)";
        QTest::newRow("binary") << 2 << "Binary (.bin)"
                                << "bin"
                                << "Binary files (*.bin);;All files (*)";
        QTest::newRow("other") << 5 << ""
                               << "bin"
                               << ";;All files (*)";
    }
    void formats()
    {
        QFETCH(int, format);
        QFETCH(QString, comboText);
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        QCOMPARE(SelectionSaveDialog::suffixFor(format), suffix);
        QCOMPARE(SelectionSaveDialog::filterFor(format), filter);
        SelectionSaveDialog dialog("ab", "c", "COM1");
        QCOMPARE(dialog.format(), SelectionSaveDialog::CSource); // every dialog opens here
        // The format is selected by looking up its number, so an unknown one leaves the combo
        // without a current entry and with empty text.
        dialog.setFormat(SelectionSaveDialog::Format(format));
        auto *combo = child<QComboBox>(dialog, "formatCombo");
        QCOMPARE(combo->currentText(), comboText);
        // fileSuffix() and fileFilter() follow the current combo entry, so they are compared only
        // when there is one.
        if (format <= 2) {
            QCOMPARE(dialog.fileSuffix(), suffix);
            QCOMPARE(dialog.fileFilter(), filter);
        } else {
            QCOMPARE(combo->currentIndex(), -1);
        }
    }

    void form()
    {
        SelectionSaveDialog dialog(counting(3), "comment", "COM7");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save Selection"));
        QCOMPARE(child<QLabel>(dialog, "summaryLabel")->text(),
                 QStringLiteral("3 byte(s) from COM7"));
        // These limits match the range that loadCArrayOptions() applies to stored values;
        // readRules checks 0 against 1 and 99 against 32.
        QCOMPARE(child<QSpinBox>(dialog, "bytesPerLineSpin")->minimum(), 1);
        QCOMPARE(child<QSpinBox>(dialog, "bytesPerLineSpin")->maximum(), 32);
        auto *length = child<QComboBox>(dialog, "lengthCombo");
        QCOMPARE(length->count(), 3);
        QCOMPARE(length->itemText(0), QStringLiteral("#define NAME_LEN"));
        QCOMPARE(length->itemText(1), QStringLiteral("sizeof comment"));
        QCOMPARE(length->itemText(2), QStringLiteral("None"));
        QCOMPARE(child<QCheckBox>(dialog, "stdintBox")->text(),
                 QStringLiteral("Include <stdint.h>"));
        QCOMPARE(child<QCheckBox>(dialog, "staticBox")->text(), QStringLiteral("static"));
        auto *preview = child<QPlainTextEdit>(dialog, "previewEdit");
        QVERIFY(preview->isReadOnly());
        QCOMPARE(preview->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(preview->minimumSize(), QSize(520, 220));
        // Defaults without settings.
        const SessionExport::CArrayOptions o = dialog.cArrayOptions();
        QCOMPARE(o.name, QStringLiteral("vyn_data"));
        QCOMPARE(o.bytesPerLine, 12);
        QCOMPARE(o.lengthStyle, 0);
        QVERIFY(!o.includeStdint && !o.isStatic);

        // The C controls only for C source.
        const char *controls[] = {"arrayNameEdit", "arrayNameNote", "bytesPerLineSpin",
                                  "lengthCombo",   "stdintBox",     "staticBox"};
        // The controls have different classes, so they are looked up as QWidget, which findChild
        // also matches for derived types.
        for (const char *name : controls)
            QVERIFY(child<QWidget>(dialog, name)->isEnabled());
        dialog.setFormat(SelectionSaveDialog::HexDump);
        for (const char *name : controls)
            QVERIFY(!child<QWidget>(dialog, name)->isEnabled());

        // The identifier note.
        dialog.setFormat(SelectionSaveDialog::CSource);
        auto *note = child<QLabel>(dialog, "arrayNameNote");
        // The default name is already a valid identifier, so there is nothing to announce. The
        // note appears only once the typed name and the written one differ.
        QVERIFY(note->text().isEmpty());
        // setText emits textChanged but not textEdited, so the note has to be driven by a signal
        // that programmatic changes also raise.
        child<QLineEdit>(dialog, "arrayNameEdit")->setText("my frame");
        QCOMPARE(note->text(), "Written as: " + SessionExport::cIdentifier("my frame"));
    }

    // The two numbers are repaired in different ways. Bytes per line is moved to the nearest
    // limit, so 0 becomes 1 and 99 becomes 32, while an unknown length style falls back to style
    // 0: 7 gives 0 and not the last valid style, 2.
    void readRules_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QVariant>("perLine");
        QTest::addColumn<QVariant>("length");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("expectedPerLine");
        QTest::addColumn<int>("expectedLength");
        QTest::newRow("empty name kept")
            << QVariant("") << QVariant(12) << QVariant(1) << "" << 12 << 1;
        QTest::newRow("zero per line")
            << QVariant("x") << QVariant(0) << QVariant(2) << "x" << 1 << 2;
        QTest::newRow("99 per line")
            << QVariant("x") << QVariant(99) << QVariant(0) << "x" << 32 << 0;
        QTest::newRow("length 7") << QVariant("x") << QVariant(5) << QVariant(7) << "x" << 5 << 0;
        QTest::newRow("length -1") << QVariant("x") << QVariant(5) << QVariant(-1) << "x" << 5 << 0;
    }
    void readRules()
    {
        QFETCH(QVariant, name);
        QFETCH(QVariant, perLine);
        QFETCH(QVariant, length);
        QFETCH(QString, expectedName);
        QFETCH(int, expectedPerLine);
        QFETCH(int, expectedLength);
        QSettings settings;
        settings.setValue("Export/CArrayName", name);
        settings.setValue("Export/CArrayBytesPerLine", perLine);
        settings.setValue("Export/CArrayLength", length);
        settings.setValue("Export/CArrayStdint", true);
        // The options are read twice, first through the static loader and then through a new
        // dialog's widgets, so both ways to the settings must apply the same rules.
        const SessionExport::CArrayOptions o = SelectionSaveDialog::loadCArrayOptions();
        QCOMPARE(o.name, expectedName);
        QCOMPARE(o.bytesPerLine, expectedPerLine);
        QCOMPARE(o.lengthStyle, expectedLength);
        QVERIFY(o.includeStdint);
        SelectionSaveDialog dialog("a", "", "COM1");
        QCOMPARE(child<QLineEdit>(dialog, "arrayNameEdit")->text(), expectedName);
        QCOMPARE(child<QSpinBox>(dialog, "bytesPerLineSpin")->value(), expectedPerLine);
        // Compares the item data and not the row, because the data is the length style that gets
        // stored.
        QCOMPARE(child<QComboBox>(dialog, "lengthCombo")->currentData().toInt(), expectedLength);
    }

    void previews()
    {
        // C: the first bytes-per-line x 64 bytes, the declared length the whole selection.
        const QByteArray bytes = counting(5000);
        SelectionSaveDialog dialog(bytes, "note", "COM1");
        // 16 bytes per line times 64 lines makes the C preview use the first 1024 bytes; with the
        // default of 12 it would use 768.
        child<QSpinBox>(dialog, "bytesPerLineSpin")->setValue(16);
        SessionExport::CArrayOptions o = dialog.cArrayOptions();
        // The prefix is formatted with the full length passed separately, so the preview declares
        // 5000 bytes while showing at most 1024 of them.
        QStringList lines = SessionExport::toCArray(bytes.left(1024), o, "note", 5000).split('\n');
        QCOMPARE(dialog.previewText(), (lines.mid(0, 64) << "...").join('\n'));
        QVERIFY(dialog.previewText().contains("#define VYN_DATA_LEN 5000"));
        // Hex dump: the comment line, at most 1024 bytes, cut at 64 lines.
        dialog.setFormat(SelectionSaveDialog::HexDump);
        lines = ("# note\n" + SessionExport::toHexDump(bytes.left(1024), 0)).split('\n');
        QCOMPARE(dialog.previewText(), (lines.mid(0, 64) << "...").join('\n'));
        // The file is built from all 5000 bytes; the 1024-byte limit holds for the preview alone.
        QCOMPARE(dialog.fileContents(), ("# note\n" + SessionExport::toHexDump(bytes, 0)).toUtf8());
        // Binary: the dump without the comment; the file is the raw bytes.
        dialog.setFormat(SelectionSaveDialog::Binary);
        lines = SessionExport::toHexDump(bytes.left(1024), 0).split('\n');
        QCOMPARE(dialog.previewText(), (lines.mid(0, 64) << "...").join('\n'));
        QCOMPARE(dialog.fileContents(), bytes);
        // A short selection is shown whole.
        SelectionSaveDialog shortOne("ab", "", "COM1");
        shortOne.setFormat(SelectionSaveDialog::HexDump);
        // Two bytes stay far below both limits, so no "..." line may be added.
        QCOMPARE(shortOne.previewText(), SessionExport::toHexDump("ab", 0));
    }

    void acceptStoresOnlyForCSource()
    {
        {
            // This dialog goes first, while the key is still absent. Accepting with Binary
            // selected must not create it, even though the C controls were edited.
            SelectionSaveDialog dialog("ab", "", "COM1");
            child<QLineEdit>(dialog, "arrayNameEdit")->setText("9 bad name");
            child<QSpinBox>(dialog, "bytesPerLineSpin")->setValue(4);
            dialog.setFormat(SelectionSaveDialog::Binary);
            dialog.accept();
            QVERIFY(!QSettings().contains("Export/CArrayName"));
        }
        {
            SelectionSaveDialog dialog("ab", "", "COM1");
            child<QLineEdit>(dialog, "arrayNameEdit")->setText("9 bad name");
            child<QSpinBox>(dialog, "bytesPerLineSpin")->setValue(4);
            child<QCheckBox>(dialog, "staticBox")->setChecked(true);
            dialog.reject();
            QVERIFY(!QSettings().contains("Export/CArrayName"));
            // The dialog object is still usable after reject() and keeps its edited controls, so
            // the same values are first not stored and then stored by accept().
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        const SessionExport::CArrayOptions o = SelectionSaveDialog::loadCArrayOptions();
        // The raw text is what gets saved; turning it into a valid identifier happens when the
        // source is written, so the user finds the typed name again next time.
        QCOMPARE(o.name, QStringLiteral("9 bad name")); // as typed
        QCOMPARE(o.bytesPerLine, 4);
        QVERIFY(o.isStatic);
    }

    // Saved C source of each length style compiles as C and C++ and holds the bytes.
    void cSourceCompiles_data()
    {
        QTest::addColumn<int>("lengthStyle");
        QTest::addColumn<bool>("flags");
        QTest::newRow("define") << 0 << false;
        QTest::newRow("define, static, stdint") << 0 << true;
        QTest::newRow("sizeof comment") << 1 << false;
        QTest::newRow("sizeof comment, static, stdint") << 1 << true;
        QTest::newRow("none") << 2 << false;
        QTest::newRow("none, static, stdint") << 2 << true;
    }
    void cSourceCompiles()
    {
        QFETCH(int, lengthStyle);
        QFETCH(bool, flags);
        // 301 bytes cover each byte value at least once, and at the default 12 per line they make
        // 25 full lines and one line with a single byte, so the short last line is compiled too.
        const QByteArray bytes = counting(301);
        SelectionSaveDialog dialog(bytes, "from COM1 */ tricky", "COM1");
        // The row index serves as the length style here: 0 is the define, 1 the sizeof comment and
        // 2 none.
        child<QComboBox>(dialog, "lengthCombo")->setCurrentIndex(lengthStyle);
        child<QCheckBox>(dialog, "stdintBox")->setChecked(flags);
        child<QCheckBox>(dialog, "staticBox")->setChecked(flags);
        child<QLineEdit>(dialog, "arrayNameEdit")->setText("frame-1");
        testsupport::TempFolder folder;
        folder.writeFile("selection.c", dialog.fileContents());
        const QString name = SessionExport::cIdentifier("frame-1");
        // The expected bytes are written out separately as decimal numbers, so the check does not
        // depend on the formatter under test. The trailing comma is legal in C and C++
        // initializers.
        QString expected;
        for (const char b : bytes)
            expected += QString::number(quint8(b)) + ',';
        // The generated file is included as text, which lets one program see a static array and
        // apply sizeof to it. Exit code 1 means a wrong size, 2 wrong bytes and 3 a wrong length
        // macro; the last check is added only for the define style.
        const QString check =
            QStringLiteral("#include <stdint.h>\n#include <string.h>\n#include \"selection.c\"\n"
                           "static const unsigned char expected[] = {%1};\n"
                           "int main(void) {\n"
                           "    if (sizeof(%2) != %3) return 1;\n"
                           "    if (memcmp(%2, expected, %3) != 0) return 2;\n"
                           "%4"
                           "    return 0;\n}\n")
                .arg(expected)
                .arg(name)
                .arg(bytes.size())
                .arg(lengthStyle == 0 ? QStringLiteral("    if (%1_LEN != %2) return 3;\n")
                                            .arg(name.toUpper())
                                            .arg(bytes.size())
                                      : QString());
        folder.writeFile("check.c", check.toUtf8());
        folder.writeFile("check.cpp", check.toUtf8());
        // The position of the arguments matters: the first entry is the program to run, the rest
        // are its arguments, and the last must stay the output name, because it is also used to
        // start the result. With -Werror a mere warning in the generated source fails the case.
        const QList<QStringList> builds{
            {"gcc", "-std=c11", "-Wall", "-Wextra", "-Werror", "check.c", "-o", "check_c"},
            {"g++", "-std=c++17", "-Wall", "-Wextra", "-Werror", "check.cpp", "-o", "check_cpp"}};
        for (const QStringList &build : builds) {
            const testsupport::ProcessResult compiled =
                testsupport::runProgram(build.first(), build.mid(1), 60000, {}, folder.path());
            QVERIFY2(compiled.exitCode == 0, compiled.err.constData());
            const testsupport::ProcessResult ran =
                testsupport::runProgram(folder.filePath(build.last()), {}, 10000);
            QCOMPARE(ran.exitCode, 0);
        }
    }

    // The pack dialog's form: title, the six boxes by object name in their order, the two
    // notes and the Save button's text.
    void packForm()
    {
        DiagnosticPackDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Diagnostic Pack"));
        // This order is also the bit order of the stored value, so the traffic box is bit 0 with
        // value 1 and the bridge captures box is bit 5 with value 32.
        const QStringList names{"packTrafficBox",     "packProjectBox",   "packLibraryBox",
                                "packSendHistoryBox", "packSequencesBox", "packBridgeCapturesBox"};
        const QStringList texts{
            "Data sent and received this session (includes everything you sent)",
            "Project settings (.vyn; paths under your home folder become ~, share and guest "
            "names are left out)",
            "Command library, sequences, auto reply rules and frame templates",
            "Send history (may contain passwords you typed)",
            "Sequence reports",
            "Bridge captures (last 1 MB each)"};
        auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
        QVERIFY(layout);
        QStringList order;
        QList<QWidget *> column;
        // Spacers and nested layouts return no widget and are skipped, so positions in column
        // count only widgets placed directly in the dialog's layout.
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *widget = layout->itemAt(i)->widget())
                column << widget;
        for (QWidget *widget : column)
            if (auto *box = qobject_cast<QCheckBox *>(widget))
                order << box->objectName();
        QCOMPARE(order, names);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(child<QCheckBox>(dialog, names.at(i).toLatin1().constData())->text(),
                     texts.at(i));
        // Introduction first, then the boxes, the notes and the buttons.
        auto *intro = qobject_cast<QLabel *>(column.first());
        QVERIFY(intro && intro->wordWrap());
        QVERIFY(intro->text().startsWith("Collects what support needs"));
        auto *always = child<QLabel>(dialog, "packAlwaysLabel");
        QCOMPARE(always->text(), QStringLiteral("Always included: app version, system, serial "
                                                "port list, Live Sync status"));
        QVERIFY(!always->isEnabled() && always->wordWrap());
        auto *never = child<QLabel>(dialog, "packNeverLabel");
        QVERIFY(never->text().startsWith("Never included:"));
        // Checks that these phrases are named in the notice without fixing its full wording.
        for (const char *named : {"account", "machine ID (CID)", "MAC addresses"})
            QVERIFY2(never->text().contains(QLatin1String(named)), named);
        QCOMPARE(never->frameShape(), QFrame::Box);
        QVERIFY(never->wordWrap());
        QCOMPARE(never->styleSheet(),
                 QStringLiteral("QLabel { border: 1px solid #C0392B; padding: 4px; }"));
        // The introduction is at 0 and the six boxes take 1 to 6, so the notes must follow
        // directly at 7 and 8.
        QCOMPARE(column.indexOf(always), 7);
        QCOMPARE(column.indexOf(never), 8);
        auto *buttons = qobject_cast<QDialogButtonBox *>(column.last());
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), QStringLiteral("Save..."));
        QVERIFY(buttons->button(QDialogButtonBox::Cancel));
    }

    // "Export/PackOptions": what a stored value checks, and what Save stores after the
    // user's change; Cancel stores nothing; the send history is never stored.
    void packOptions_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("opens"); // traffic project library history sequences captures
        QTest::addColumn<QString>("checkAlso");
        QTest::addColumn<QString>("clear");
        QTest::addColumn<int>("saved");
        QTest::newRow("nothing stored") << QVariant() << "111011"
                                        << ""
                                        << "" << 55;
        QTest::newRow("63 leaves the history unchecked") << QVariant(63) << "111011"
                                                         << ""
                                                         << "" << 55;
        QTest::newRow("0 clears all, saved as 0") << QVariant(0) << "000000"
                                                  << ""
                                                  << "" << 0;
        QTest::newRow("history checked stores the rest") << QVariant(55) << "111011"
                                                         << "packSendHistoryBox"
                                                         << "" << 55;
        QTest::newRow("only the history checked stores 0") << QVariant(8) << "000000"
                                                           << "packSendHistoryBox"
                                                           << "" << 0;
        // 1 + 4 + 32 = 37 sets the traffic, library and captures boxes, which reads as "101001"
        // from the lowest bit up.
        QTest::newRow("each bit") << QVariant(1 | 4 | 32) << "101001"
                                  << ""
                                  << "" << 37;
        // 55 without the project bit, 2, and the captures bit, 32, leaves 21, which is 1 + 4 + 16.
        QTest::newRow("cleared on save") << QVariant(55) << "111011"
                                         << ""
                                         << "packProjectBox packBridgeCapturesBox" << 21;
        // A plain toInt would turn this text into 0 and clear each box, so a value that is no
        // number has to be told apart from a stored 0.
        QTest::newRow("text counts as nothing stored") << QVariant("lots") << "111011"
                                                       << ""
                                                       << "" << 55;
    }

    void packOptions()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, opens);
        QFETCH(QString, checkAlso);
        QFETCH(QString, clear);
        QFETCH(int, saved);
        QSettings settings;
        if (stored.isValid())
            settings.setValue("Export/PackOptions", stored);
        // Writes the options as six characters in the order of the "opens" column, so one
        // comparison covers all the boxes and a failure shows which one differs.
        const auto flags = [](const DiagnosticPack::Options &o) {
            QString s;
            for (bool b :
                 {o.traffic, o.project, o.library, o.sendHistory, o.sequences, o.bridgeCaptures})
                s += b ? '1' : '0';
            return s;
        };
        const auto change = [&](DiagnosticPackDialog &dialog) {
            if (!checkAlso.isEmpty())
                child<QCheckBox>(dialog, checkAlso.toLatin1().constData())->setChecked(true);
            for (const QString &name : clear.split(' ', Qt::SkipEmptyParts))
                child<QCheckBox>(dialog, name.toLatin1().constData())->setChecked(false);
        };
        {
            DiagnosticPackDialog dialog;
            QCOMPARE(flags(dialog.options()), opens);
            QCOMPARE(dialog.options().trafficLimitPerPort, qint64(0));
            // The cancelled dialog gets the same changes as the accepted one below, so the
            // unchanged setting proves that only saving writes.
            change(dialog);
            dialog.reject();
            QCOMPARE(settings.value("Export/PackOptions"), stored);
        }
        // Opened after the cancel, so it starts from the original stored value again and not from
        // the changes made in the first dialog.
        DiagnosticPackDialog dialog;
        change(dialog);
        const QString chosen = flags(dialog.options());
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(settings.value("Export/PackOptions").toInt(), saved);
        // The next dialog shows what was saved, the send history unchecked again.
        DiagnosticPackDialog next;
        QString expected = chosen;
        // Index 3 is the send history. A user who checks it exports it once, and the next dialog
        // must open without it whatever was chosen before.
        expected[3] = '0';
        QCOMPARE(flags(next.options()), expected);
    }

    // setOptions can check every box, the send history included; options() reports it and
    // accept() still leaves it out.
    void packSetOptions()
    {
        QSettings settings;
        // Starting from a stored 0 opens the dialog with each box clear, so the checks found below
        // can only come from setOptions().
        settings.setValue("Export/PackOptions", 0);
        DiagnosticPackDialog dialog;
        DiagnosticPack::Options all;
        // Only the history flag is set here, so the other five boxes expected below rely on
        // default-constructed options having them on.
        all.sendHistory = true;
        all.trafficLimitPerPort = 99;
        dialog.setOptions(all);
        const DiagnosticPack::Options o = dialog.options();
        QVERIFY(o.traffic && o.project && o.library && o.sendHistory && o.sequences &&
                o.bridgeCaptures);
        // The dialog has no control for this limit: the 99 passed in is not carried over, and
        // options() reports 0.
        QCOMPARE(o.trafficLimitPerPort, qint64(0));
        QVERIFY(child<QCheckBox>(dialog, "packSendHistoryBox")->isChecked());
        // Clicking the real button, where packOptions calls accept() directly, also covers the
        // connection from Save to accept().
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(settings.value("Export/PackOptions").toInt(), 55);
    }
};

// The moc file is included right after this because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestExportDialogs)
#include "tst_export_dialogs.moc"
