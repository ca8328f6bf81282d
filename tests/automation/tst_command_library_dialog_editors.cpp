/*
 * Exercises the command editor, the dialog that wraps it and the sequence step dialog through
 * their real widgets. The helpers find child widgets by object name, placeholder or form position;
 * the tests fill them through setCommand(), a constructor or simulated input, then compare the
 * controls, the preview text, the OK button and the value read back. Expected wording goes through
 * the same translation contexts as the widgets, and expected encoder and pattern errors come from
 * the code that produces them. The tests share only the default port settings, which
 * initTestCase() loads before the others run.
 */
#include "automation/command_library_dialog.h"

#include "command_widgets_test_support.h"
#include "port/message_codec.h"
#include "port/settings_service.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

using namespace commandtests;

namespace {

// Looks up the text in the editor's own translation context. With no translation loaded Qt returns
// the source string, so the comparison works either way, but the literal has to match the widget's
// source text character for character, including where it is split over two lines.
QString trEditor(const char *source)
{
    return QCoreApplication::translate("CommandEditor", source);
}

// Same lookup for the step dialog. The context matters: text belonging to the embedded command
// editor has to go through trEditor() instead.
QString trStep(const char *source)
{
    return QCoreApplication::translate("SequenceStepDialog", source);
}

// Compared as a whole string, so even a change of spacing in the widget's style sheet breaks the
// tests. A line without an error is expected to have an empty style sheet, not another colour.
const QString kError = QStringLiteral("color: #c0392b;");

// Borrowed pointers to the children of one editor, valid only while that editor lives. A null
// member means that the widget was not found, which the compact editor relies on for shortcut and
// note.
struct EditorParts
{
    QLineEdit *name;
    QComboBox *format;
    QPlainTextEdit *text;
    QComboBox *lineEnding;
    QComboBox *checksum;
    QKeySequenceEdit *shortcut;
    QLineEdit *note;
    QLabel *preview;
    QLabel *hint;
};

EditorParts partsOf(QWidget *editor)
{
    // The empty braces set every pointer to null. note and hint are assigned only under a
    // condition, so without this they could hold garbage and the null checks in the tests would
    // mean nothing.
    EditorParts p{};
    p.name = editor->findChild<QLineEdit *>("commandNameEdit");
    p.format = editor->findChild<QComboBox *>("commandFormatBox");
    p.text = editor->findChild<QPlainTextEdit *>("commandTextEdit");
    p.lineEnding = editor->findChild<QComboBox *>("commandLineEndingBox");
    p.checksum = editor->findChild<QComboBox *>("commandChecksumBox");
    p.shortcut = editor->findChild<QKeySequenceEdit *>("commandShortcutEdit");
    p.preview = editor->findChild<QLabel *>("commandPreview");
    // The note field is recognised by its placeholder, not by an object name. Other line edits
    // turn up in this search too, such as the name field, so changing the placeholder in the
    // widget makes note come back null.
    for (QLineEdit *edit : editor->findChildren<QLineEdit *>()) {
        if (edit->placeholderText() == trEditor("Optional, shown as the tool tip"))
            p.note = edit;
    }
    auto *form = qobject_cast<QFormLayout *>(editor->layout());
    // The hint is expected in row 3, spanning both columns, after Name, Format and Sends. A row
    // inserted above it, or a hint placed in the field column only, makes itemAt() return
    // something else or null, and a null item is dereferenced here.
    if (form)
        p.hint = qobject_cast<QLabel *>(form->itemAt(3, QFormLayout::SpanningRole)->widget());
    return p;
}

// Collects the stored values in display order, so one comparison checks the values, their order
// and the number of entries.
QList<QVariant> itemData(QComboBox *box)
{
    QList<QVariant> data;
    for (int i = 0; i < box->count(); ++i)
        data << box->itemData(i);
    return data;
}

QStringList itemTexts(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Trimmed so that white space at the ends of the codec's output does not take part in the
// comparison.
QString bytesText(const QByteArray &bytes)
{
    return MessageCodec::toHexString(bytes).trimmed();
}

// Builds the preview line expected for a sendable command. The count and the hex dump come from
// the same byte array; counted() is given the number for %n, and %1 is filled in afterwards.
QString sendsText(const QByteArray &bytes)
{
    return counted("CommandEditor", "On the focused port this sends %n byte(s): %1",
                   int(bytes.size()))
        .arg(bytesText(bytes));
}

// Takes the first button box in the dialog and dereferences it unchecked, so it suits only dialogs
// that have one with an OK button.
QPushButton *okOf(QDialog &dialog)
{
    return dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
}

// The label of a form row whose field is `field`.
QString rowLabel(QWidget *field)
{
    // Works when the parent's own layout is the form. The cast gives null for another kind of
    // layout, and the search below then looks for a form nested inside it.
    auto *form = qobject_cast<QFormLayout *>(field->parentWidget()->layout());
    if (!form) {
        for (QFormLayout *f : field->parentWidget()->findChildren<QFormLayout *>()) {
            // Several forms may sit under the same parent, and indexOf() returns -1 for those that
            // do not hold the field.
            if (f->indexOf(field) >= 0)
                form = f;
        }
    }
    // An empty result stands for "no form" or "no label", so a comparison with a real label text
    // fails instead of crashing.
    if (!form)
        return {};
    auto *label = qobject_cast<QLabel *>(form->labelForField(field));
    return label ? label->text() : QString();
}

} // namespace

// Qt Test runs the private slots as test functions. A slot named like another with _data appended
// supplies its rows: it runs first, then the test runs once per row, each time building fresh
// widgets.
class TestCommandEditors : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. They pass m_port on as it is, and editorPreview() changes a
    // copy, so one test's settings do not reach the next.
    void initTestCase() { m_port = SettingsService::defaultFormatSettings(); }

    // ---- CommandEditor ----

    void editorControls()
    {
        // The second argument chooses between the full editor, with shortcut and note, and the
        // compact one used inside the step dialog.
        CommandEditor full(m_port, true);
        EditorParts p = partsOf(&full);
        QVERIFY(p.name && p.format && p.text && p.lineEnding && p.checksum && p.shortcut &&
                p.note && p.preview && p.hint);
        auto *form = qobject_cast<QFormLayout *>(full.layout());
        QCOMPARE(form->contentsMargins(), QMargins());
        // Seven labelled rows plus two that span the form: the hint at index 3 and the preview at
        // index 8.
        QCOMPARE(form->rowCount(), 9);
        QCOMPARE(rowLabel(p.name), trEditor("Name:"));
        QCOMPARE(rowLabel(p.format), trEditor("Format:"));
        QCOMPARE(rowLabel(p.text), trEditor("Sends:"));
        QCOMPARE(rowLabel(p.lineEnding), trEditor("Line ending:"));
        QCOMPARE(rowLabel(p.checksum), trEditor("Append checksum:"));
        QCOMPARE(rowLabel(p.shortcut), trEditor("Shortcut:"));
        QCOMPARE(rowLabel(p.note), trEditor("Note:"));
        QCOMPARE(p.name->placeholderText(), trEditor("Shown on the button, e.g. Version"));
        QCOMPARE(itemData(p.format), QList<QVariant>({0, 1}));
        QCOMPARE(itemTexts(p.format), QStringList({trEditor("Text"), trEditor("Hex")}));
        // Tab moves to the next field, so a tab byte is typed as the escape \t.
        QVERIFY(p.text->tabChangesFocus());
        // Room for four lines of text plus 12 pixels: with a line spacing of 16 that is 4 * 16 +
        // 12 = 76. Equal minimum and maximum heights keep the layout from stretching it.
        QCOMPARE(p.text->height(), 4 * p.text->fontMetrics().lineSpacing() + 12);
        QCOMPARE(p.text->minimumHeight(), p.text->maximumHeight());
        QVERIFY(p.hint->wordWrap());
        QVERIFY(!p.hint->isEnabled());
        // -1 leaves the choice to the port and 0 means none. Since the list starts at -1, an
        // entry's index is its value plus one, and the tests below that select by index depend on
        // that.
        QCOMPARE(itemData(p.lineEnding), QList<QVariant>({-1, 0, 1, 2, 3, 4}));
        // Backslash and letter as written: "CR (\r)" is seven characters.
        QCOMPARE(itemTexts(p.lineEnding),
                 QStringList({trEditor("As the port's send settings"), trEditor("None"), "CR (\\r)",
                              "LF (\\n)", "CR LF (\\r\\n)", "LF CR (\\n\\r)"}));
        QCOMPARE(p.lineEnding->itemText(2).size(), 7);
        QCOMPARE(itemData(p.checksum), QList<QVariant>({-1, 0, 1, 2, 3, 4, 5}));
        QCOMPARE(itemTexts(p.checksum),
                 QStringList({trEditor("As the port's send settings"), trEditor("None"),
                              trEditor("Checksum-8 (SUM)"), trEditor("XOR (BCC)"),
                              trEditor("CRC-8"), trEditor("CRC-16/MODBUS"), trEditor("CRC-32")}));
        QVERIFY(p.shortcut->isClearButtonEnabled());
        QCOMPARE(p.shortcut->toolTip(), trEditor("Sends the command to the focused port from "
                                                 "anywhere in the window, e.g. Ctrl+1."));
        QCOMPARE(p.note->placeholderText(), trEditor("Optional, shown as the tool tip"));
        QVERIFY(p.preview->wordWrap());
        // The preview can quote what the user typed, and plain text format keeps a label from
        // interpreting something like <b> as markup.
        QCOMPARE(p.preview->textFormat(), Qt::PlainText);
        QVERIFY(p.preview->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(form->itemAt(8, QFormLayout::SpanningRole)->widget(), p.preview);

        CommandEditor compact(m_port, false);
        EditorParts c = partsOf(&compact);
        // Without the shortcut and note rows the nine rows become seven, and partsOf() leaves both
        // pointers null.
        QVERIFY(!c.shortcut);
        QVERIFY(!c.note);
        QCOMPARE(qobject_cast<QFormLayout *>(compact.layout())->rowCount(), 7);
    }

    // Each row gives the stored values, the box indexes they should select and the values then
    // read back. In "stored values", line ending 3 selects index 4 and checksum 4 selects index 5,
    // because both lists begin with -1, while format 1 is index 1.
    void editorShowsValuesByItemData_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("lineEnding");
        QTest::addColumn<int>("checksum");
        QTest::addColumn<int>("formatIndex");
        QTest::addColumn<int>("lineEndingIndex");
        QTest::addColumn<int>("checksumIndex");
        QTest::addColumn<int>("readFormat");
        QTest::addColumn<int>("readLineEnding");
        QTest::addColumn<int>("readChecksum");
        QTest::newRow("port's own") << 0 << -1 << -1 << 0 << 0 << 0 << 0 << -1 << -1;
        QTest::newRow("stored values") << 1 << 3 << 4 << 1 << 4 << 5 << 1 << 3 << 4;
        QTest::newRow("none") << 0 << 0 << 0 << 0 << 1 << 1 << 0 << 0 << 0;
        // A value missing from a list selects its first entry, so 7, 9, 9 reads back as 0, -1, -1:
        // text format, with line ending and checksum left to the port. Opening and saving such a
        // command therefore replaces the unknown values.
        QTest::newRow("outside the lists") << 7 << 9 << 9 << 0 << 0 << 0 << 0 << -1 << -1;
        QTest::newRow("negative") << -2 << -3 << -7 << 0 << 0 << 0 << 0 << -1 << -1;
    }

    void editorShowsValuesByItemData()
    {
        QFETCH(int, format);
        QFETCH(int, lineEnding);
        QFETCH(int, checksum);
        CommandEditor editor(m_port, true);
        Command c = command("x", "AB", format);
        c.lineEnding = lineEnding;
        c.checksum = checksum;
        editor.setCommand(c);
        EditorParts p = partsOf(&editor);
        QTEST(p.format->currentIndex(), "formatIndex");
        QTEST(p.lineEnding->currentIndex(), "lineEndingIndex");
        QTEST(p.checksum->currentIndex(), "checksumIndex");
        QTEST(editor.command().format, "readFormat");
        QTEST(editor.command().lineEnding, "readLineEnding");
        QTEST(editor.command().checksum, "readChecksum");
    }

    // An empty error column marks a row that must encode. The words "escape" and "hex" serve only
    // as non-empty marks; the test compares the preview with the encoder's actual message.
    void editorPreview_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("portAddsCrLf");
        QTest::addColumn<QByteArray>("bytes"); // empty: the error below
        QTest::addColumn<QString>("error");    // empty: no error expected
        Command empty = command("", "");
        // Line ending 0 is needed for the command to be truly empty. Left at -1 it would follow
        // the port, whose line ending could give it bytes to send.
        empty.lineEnding = 0;
        QTest::newRow("empty, no line ending")
            << empty << false << QByteArray() << CommandLibraryText::emptyCommandMessage();
        Command one = empty;
        one.text = "A";
        QTest::newRow("one byte") << one << false << QByteArray("A") << QString();
        // The command leaves its line ending to the port, and editorPreview() sets the port's mode
        // to 3, CR LF, so "AT" becomes the four bytes 41 54 0D 0A.
        QTest::newRow("port's line ending")
            << command("", "AT") << true << QByteArray("AT\r\n") << QString();
        Command hex = command("", "01 03 00 00 00 0A", 1);
        // Value 4 is CRC-16/MODBUS. Over these six bytes the CRC is 0xCDC5, sent low byte first,
        // so C5 CD is appended and the message is eight bytes long.
        hex.checksum = 4;
        QTest::newRow("hex with CRC")
            << hex << false << QByteArray::fromHex("01030000000AC5CD") << QString();
        QTest::newRow("bad escape") << command("", "A\\q") << false << QByteArray() << "escape";
        QTest::newRow("odd hex") << command("", "013", 1) << false << QByteArray() << "hex";
        QTest::newRow("markup shows literally")
            << command("", "<b>x</b>") << false << QByteArray("<b>x</b>") << QString();
    }

    void editorPreview()
    {
        // From here on the local variable hides the command() helper, so this function cannot call
        // the helper.
        QFETCH(Command, command);
        QFETCH(bool, portAddsCrLf);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        FormatSetting port = m_port;
        port.TxAutoFeedLine = portAddsCrLf;
        port.TxLineEndingMode = 3;
        CommandEditDialog dialog(command, port);
        // The editor is checked inside its dialog, so that the preview, isSendable() and the OK
        // button are seen to agree for the same command.
        auto *editor = dialog.findChild<CommandEditor *>();
        QLabel *preview = partsOf(editor).preview;
        if (error.isEmpty()) {
            QCOMPARE(preview->text(), sendsText(bytes));
            QCOMPARE(preview->styleSheet(), QString());
            QVERIFY(editor->isSendable());
            QVERIFY(okOf(dialog)->isEnabled());
        } else {
            // The encoder's own message, as it wrote it.
            const EncodeSendResult result = CommandLibraryText::encode(command, port);
            QVERIFY(!result.ok);
            QVERIFY(!result.error.isEmpty());
            QCOMPARE(preview->text(), result.error);
            QCOMPARE(preview->styleSheet(), kError);
            QVERIFY(!editor->isSendable());
            QVERIFY(!okOf(dialog)->isEnabled());
        }
    }

    void editorTypingSettlesOk()
    {
        // With the line ending switched off only typed text can make the command sendable,
        // whatever the port's default is.
        Command empty;
        empty.lineEnding = 0;
        CommandEditDialog dialog(empty, m_port);
        EditorParts p = partsOf(dialog.findChild<CommandEditor *>());
        QVERIFY(!okOf(dialog)->isEnabled());
        QCOMPARE(p.preview->styleSheet(), kError);
        QTest::keyClicks(p.text, "Z");
        QVERIFY(okOf(dialog)->isEnabled());
        QCOMPARE(p.preview->text(), sendsText("Z"));
        QCOMPARE(p.preview->styleSheet(), QString());
        // Clearing has to bring the error back: OK follows the present content, not the fact that
        // something was once typed.
        p.text->clear();
        QVERIFY(!okOf(dialog)->isEnabled());
        QCOMPARE(p.preview->text(), CommandLibraryText::emptyCommandMessage());
    }

    void editorHexGreysTheLineEnding()
    {
        CommandEditor editor(m_port, true);
        EditorParts p = partsOf(&editor);
        // Line ending 2 is LF and the text is valid both as characters and as hex, so changing the
        // format alone alters what is sent and never makes the command invalid.
        Command c = command("x", "01 02");
        c.lineEnding = 2;
        editor.setCommand(c);
        QVERIFY(p.lineEnding->isEnabled());
        QCOMPARE(p.hint->text(), trEditor("Text. \\r \\n \\t and \\xHH stand for the bytes they "
                                          "name; each new line gets the line ending below."));
        p.format->setCurrentIndex(1);
        QVERIFY(!p.lineEnding->isEnabled());
        QCOMPARE(p.hint->text(),
                 trEditor("Bytes in hex, two digits each, e.g. 01 03 00 00 00 01."));
        // Greying the box does not reset it. The LF stays selected and is still read back, so it
        // applies again on return to text, while the hex preview shows just 01 02 with no 0A after
        // it.
        QCOMPARE(p.lineEnding->currentData().toInt(), 2);
        QCOMPARE(editor.command().lineEnding, 2);
        QCOMPARE(editor.command().text, QString("01 02")); // nothing converted
        QCOMPARE(p.preview->text(), sendsText(QByteArray::fromHex("0102")));
        p.format->setCurrentIndex(0);
        QVERIFY(p.lineEnding->isEnabled());
    }

    void editorReadsTrimmedNamesAndKeepsText()
    {
        CommandEditor full(m_port, true);
        // Spaces around the name and the note are dropped, but in the text they are bytes to send,
        // so the text must come back unchanged, line break included. A name made only of spaces
        // reads as empty.
        Command c = command("  Reset  ", "  two\n lines  ", 0, "Ctrl+1", "  a note ");
        full.setCommand(c);
        QCOMPARE(full.command().name, QString("Reset"));
        QCOMPARE(full.command().text, QString("  two\n lines  "));
        QCOMPARE(full.command().note, QString("a note"));
        QCOMPARE(full.command().shortcut, QString("Ctrl+1"));
        full.setCommand(command("   ", "x"));
        QCOMPARE(full.command().name, QString());

        CommandEditor compact(m_port, false);
        // The compact editor has nowhere to keep a shortcut or note, so both are lost when the
        // command is read back. The step dialog's copies from the library show the same effect.
        compact.setCommand(c);
        QCOMPARE(compact.command().shortcut, QString());
        QCOMPARE(compact.command().note, QString());
        QCOMPARE(compact.command().name, QString("Reset"));
    }

    void editorChangedSignal()
    {
        CommandEditor editor(m_port, true);
        EditorParts p = partsOf(&editor);
        QSignalSpy changed(&editor, &CommandEditor::changed);
        // Filling all the fields at once must be reported once, not once per widget, so a listener
        // never reacts to a half-filled editor.
        editor.setCommand(command("a", "b", 0, "Ctrl+2", "n"));
        QCOMPARE(changed.count(), 1);
        p.name->setText("other");
        QCOMPARE(changed.count(), 2);
        p.text->setPlainText("x");
        QCOMPARE(changed.count(), 3);
        // Each index differs from the current one, as a combo box reports only real changes: three
        // changes take the count from 3 to 6. It rises although "x" is not valid hex and the line
        // ending is greyed by then.
        p.format->setCurrentIndex(1);
        p.lineEnding->setCurrentIndex(3);
        p.checksum->setCurrentIndex(2);
        QCOMPARE(changed.count(), 6);
        // Neither the note nor the shortcut alters the bytes sent, so they do not emit changed().
        // A listener that needs them has to read command() itself.
        p.note->setText("changed note");
        p.shortcut->setKeySequence(QKeySequence("Ctrl+3"));
        QCOMPARE(changed.count(), 6);
    }

    void editorKeepsOneKeyCombination()
    {
        CommandEditor editor(m_port, true);
        EditorParts p = partsOf(&editor);
        editor.show();
        p.shortcut->setFocus();
        QSignalSpy finished(p.shortcut, &QKeySequenceEdit::keySequenceChanged);
        // Two presses in a row are recorded by the key edit as one sequence, Ctrl+1, Ctrl+2.
        // command() must already cut it to the first combination while the recording is still
        // open.
        QTest::keyClick(p.shortcut, Qt::Key_1, Qt::ControlModifier);
        QTest::keyClick(p.shortcut, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(editor.command().shortcut, QString("Ctrl+1")); // while still typing
        // Once the edit settles on the sequence, it keeps the first combination alone.
        QVERIFY(finished.wait(3000));
        QCOMPARE(p.shortcut->keySequence(), QKeySequence("Ctrl+1"));
        QCOMPARE(editor.command().shortcut, QString("Ctrl+1"));
        // An emptied edit must read as an empty string, which is how a command without a shortcut
        // is stored.
        p.shortcut->clear();
        QCOMPARE(editor.command().shortcut, QString());
        // A stored two-key sequence shows its first combination only.
        editor.setCommand(command("a", "b", 0, "Ctrl+K, Ctrl+D"));
        QCOMPARE(editor.command().shortcut, QString("Ctrl+K"));
    }

    void editDialog()
    {
        CommandEditDialog dialog(command("Ping", "AT", 0, "Ctrl+1", "note"), m_port);
        QCOMPARE(dialog.objectName(), QString("commandEditDialog"));
        QCOMPARE(dialog.windowTitle(), QCoreApplication::translate("CommandEditDialog", "Command"));
        QVERIFY(dialog.width() >= 520);
        QVERIFY(okOf(dialog)->isEnabled());
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        EditorParts p = partsOf(dialog.findChild<CommandEditor *>());
        QVERIFY(p.shortcut && p.note);
        // Only the name is edited, and comparing the whole command shows that the other fields
        // pass through the dialog unchanged.
        p.name->setText("Pong");
        QCOMPARE(dialog.command(), command("Pong", "AT", 0, "Ctrl+1", "note"));
        okOf(dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        CommandEditDialog cancelled(command("a", "b"), m_port);
        buttons = cancelled.findChild<QDialogButtonBox *>();
        buttons->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    }

    // ---- SequenceStepDialog ----

    void stepDialogControls()
    {
        // The pages for all kinds exist from the start, whichever is shown, so findChild() reaches
        // the controls of hidden pages as well.
        SequenceStepDialog dialog(SequenceStep(), CommandLibrary(), {}, m_port);
        QCOMPARE(dialog.objectName(), QString("sequenceStepDialog"));
        QCOMPARE(dialog.windowTitle(), trStep("Sequence Step"));
        QVERIFY(dialog.width() >= 560);
        auto *kind = dialog.findChild<QComboBox *>("stepKindBox");
        // The list order equals the stored kind values, which is why later tests pick a kind by
        // index: 0 Send, 1 Wait, 2 Expect, 3 Repeat, 4 Label.
        QCOMPARE(itemData(kind), QList<QVariant>({0, 1, 2, 3, 4}));
        QCOMPARE(itemTexts(kind),
                 QStringList({trStep("Send a command"), trStep("Wait"), trStep("Expect a reply"),
                              trStep("Repeat"), trStep("Label")}));
        QCOMPARE(rowLabel(kind), trStep("Step:"));
        for (const char *name : {"stepWaitSpin", "stepTimeoutSpin"}) {
            auto *spin = dialog.findChild<QSpinBox *>(name);
            QVERIFY(spin);
            QCOMPARE(spin->minimum(), 0);
            QCOMPARE(spin->maximum(), 3600000);
            QCOMPARE(spin->singleStep(), 100);
            QCOMPARE(spin->suffix(), QString(" ms"));
        }
        auto *timeout = dialog.findChild<QSpinBox *>("stepTimeoutSpin");
        // A spin box shows its special text in place of its minimum, so here 0 reads "No limit",
        // and in the loop count "Until stopped".
        QCOMPARE(timeout->specialValueText(), trStep("No limit"));
        QCOMPARE(rowLabel(timeout), trStep("Within:"));
        QCOMPARE(rowLabel(dialog.findChild<QSpinBox *>("stepWaitSpin")), trStep("Pause for:"));
        auto *loops = dialog.findChild<QSpinBox *>("stepLoopCountSpin");
        QCOMPARE(loops->minimum(), 0);
        QCOMPARE(loops->maximum(), 1000000);
        QCOMPARE(loops->suffix(), trStep(" times in all"));
        QCOMPARE(loops->specialValueText(), trStep("Until stopped"));
        auto *target = dialog.findChild<QComboBox *>("stepLoopTargetBox");
        QCOMPARE(itemTexts(target), QStringList({trStep("The start of the sequence")}));
        // The start of the sequence is stored as an empty label name, so a Repeat step without a
        // label goes back to the beginning.
        QCOMPARE(target->itemData(0).toString(), QString());
        auto *label = dialog.findChild<QLineEdit *>("stepLabelEdit");
        QCOMPARE(label->placeholderText(), trStep("e.g. retry"));
        auto *library = dialog.findChild<QComboBox *>("stepFromLibraryBox");
        QCOMPARE(library->toolTip(),
                 trStep("Copies a library command into this step. The step keeps its own "
                        "copy, so the sequence still works when it is handed over."));
        QVERIFY(dialog.findChild<QLineEdit *>("stepPatternEdit"));
        QVERIFY(dialog.findChild<QCheckBox *>());
        // Found by type alone, so a second check box in the dialog could make this pick the wrong
        // one.
        QCOMPARE(dialog.findChild<QCheckBox *>()->text(),
                 trStep("If nothing matches in time, record the failure and go on"));
        // The Send page's editor is the compact one.
        QVERIFY(!dialog.findChild<QKeySequenceEdit *>());
    }

    void stepDialogLibraryList()
    {
        {
            SequenceStepDialog dialog(SequenceStep(), CommandLibrary(), {}, m_port);
            auto *box = dialog.findChild<QComboBox *>("stepFromLibraryBox");
            QCOMPARE(itemTexts(box), QStringList({trStep("(type it below)")}));
            QCOMPARE(box->itemData(0).toInt(), -1);
            // With an empty library only the placeholder entry remains, and the box is disabled as
            // there is nothing to choose.
            QVERIFY(!box->isEnabled());
        }
        // Three groups with two, no and one command. The empty group adds no entry but still
        // counts in the numbering of the groups.
        CommandLibrary library = groupsOf({2, 0, 1});
        library.groups[2].commands[0] = command("Read", "01 03", 1, "Ctrl+5", "A note");
        library.groups[2].commands[0].checksum = 4;
        // The %2 in the name catches a label built by chained arg() calls: the second call would
        // replace it and give "ModRead" followed by "bus / Read".
        library.groups[2].name = "Mod%2bus";
        SequenceStepDialog dialog(SequenceStep(), library, {}, m_port);
        auto *box = dialog.findChild<QComboBox *>("stepFromLibraryBox");
        QVERIFY(box->isEnabled());
        QCOMPARE(itemTexts(box), QStringList({trStep("(type it below)"), "G1 / c1.1", "G1 / c1.2",
                                              "Mod%2bus / Read"}));
        // An entry's value is the group index times 65536 plus the command index: group 2, command
        // 0 gives 131072, while the two commands of group 0 give 0 and 1.
        QCOMPARE(itemData(box), QList<QVariant>({-1, 0, 1, 2 * 65536}));

        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
        // user, so the test emits it by hand. The copy hangs on that signal, not on the index
        // change.
        box->setCurrentIndex(3);
        emit box->activated(3);
        Command expected = library.groups[2].commands[0];
        // The step's editor is the compact one, so the copied command comes without its shortcut
        // and note.
        expected.shortcut.clear();
        expected.note.clear();
        QCOMPARE(dialog.step().command, expected);
        QCOMPARE(box->currentIndex(), 3);

        // Activating the entry already shown copies it again over the edits.
        EditorParts p = partsOf(dialog.findChild<CommandEditor *>());
        p.name->setText("edited");
        emit box->activated(3);
        QCOMPARE(dialog.step().command, expected);

        // "(type it below)" changes nothing.
        p.name->setText("typed");
        box->setCurrentIndex(0);
        emit box->activated(0);
        QCOMPARE(dialog.step().command.name, QString("typed"));
    }

    // The box starts with the start of the sequence at index 0, so a label's index is its place in
    // the entries column plus one.
    void stepDialogLoopTargets_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("stepLabel");
        QTest::addColumn<QStringList>("entries"); // item data after the start
        QTest::addColumn<int>("selected");
        // The second "a" is dropped, which leaves start, a, b; the step's label "b" is therefore
        // index 2.
        QTest::newRow("repeated names once")
            << QStringList{"a", "b", "a"} << "b" << QStringList{"a", "b"} << 2;
        QTest::newRow("empty name is the start")
            << QStringList{"", "a"} << "" << QStringList{"a"} << 0;
        // A target that no longer exists is added at the end and selected, so opening and
        // accepting the dialog does not quietly redirect the step to the start.
        QTest::newRow("missing target appended")
            << QStringList{"a"} << "gone" << QStringList{"a", "gone"} << 2;
    }

    void stepDialogLoopTargets()
    {
        QFETCH(QStringList, labels);
        QFETCH(QString, stepLabel);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        SequenceStep repeat = stepOf(SequenceStepKind::Repeat, stepLabel);
        SequenceStepDialog dialog(repeat, CommandLibrary(), labels, m_port);
        auto *box = dialog.findChild<QComboBox *>("stepLoopTargetBox");
        QCOMPARE(box->count(), entries.size() + 1);
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(box->itemData(i + 1).toString(), entries.at(i));
            QCOMPARE(box->itemText(i + 1), trStep("Label \"%1\"").arg(entries.at(i)));
        }
        QCOMPARE(box->currentIndex(), selected);
        QCOMPARE(dialog.step().label, stepLabel);
    }

    void stepDialogReadsOnlyTheChosenKind()
    {
        // A Wait step switched to Expect takes its time from "Within:".
        SequenceStep wait = stepOf(SequenceStepKind::Wait);
        wait.ms = 250;
        SequenceStepDialog fromWait(wait, CommandLibrary(), {}, m_port);
        QCOMPARE(fromWait.findChild<QSpinBox *>("stepWaitSpin")->value(), 250);
        // A step has a single ms field for both the pause and the time limit. The Wait step's 250
        // goes into its own spin box only, and the other keeps its default of 1000, which is what
        // the switched step returns.
        QCOMPARE(fromWait.findChild<QSpinBox *>("stepTimeoutSpin")->value(), 1000);
        fromWait.findChild<QComboBox *>("stepKindBox")->setCurrentIndex(2);
        fromWait.findChild<QLineEdit *>("stepPatternEdit")->setText(" OK ");
        SequenceStep expect = fromWait.step();
        QCOMPARE(expect.kind, SequenceStepKind::Expect);
        QCOMPARE(expect.ms, 1000);
        QCOMPARE(expect.pattern, QString(" OK ")); // not trimmed

        // A Repeat switched to Wait comes back with the default loop count and no label.
        SequenceStep repeat = stepOf(SequenceStepKind::Repeat, "a");
        repeat.loopCount = 5;
        SequenceStepDialog fromRepeat(repeat, CommandLibrary(), {"a"}, m_port);
        QCOMPARE(fromRepeat.findChild<QSpinBox *>("stepLoopCountSpin")->value(), 5);
        fromRepeat.findChild<QComboBox *>("stepKindBox")->setCurrentIndex(1);
        // step() starts from default values and takes over only the shown page, so the old loop
        // count 5 and label "a" do not leak into the Wait step.
        SequenceStep waited = fromRepeat.step();
        QCOMPARE(waited.kind, SequenceStepKind::Wait);
        QCOMPARE(waited.loopCount, 2);
        QCOMPARE(waited.label, QString());
        QCOMPARE(waited.ms, 1000);
        QCOMPARE(waited.command, Command());

        // Every kind's fields come back as edited.
        SequenceStep full = stepOf(SequenceStepKind::Expect);
        // Each field differs from what an untouched dialog is likely to give, and the whole step
        // is compared, so a field lost on the way in or out shows up.
        full.match = AutoReplyMatch::Wildcard;
        full.pattern = "O*K";
        full.ms = 0;
        full.continueOnFail = true;
        SequenceStepDialog same(full, CommandLibrary(), {}, m_port);
        QCOMPARE(same.step(), full);
        QCOMPARE(same.findChild<QSpinBox *>("stepTimeoutSpin")->text(), trStep("No limit"));
        SequenceStep endless = stepOf(SequenceStepKind::Repeat);
        endless.loopCount = 0;
        SequenceStepDialog loop(endless, CommandLibrary(), {}, m_port);
        QCOMPARE(loop.step().loopCount, 0);
        QCOMPARE(loop.findChild<QSpinBox *>("stepLoopCountSpin")->text(), trStep("Until stopped"));
        // Unlike a pattern, a label name is trimmed; spaces inside a pattern are part of what is
        // to be matched.
        SequenceStep label = stepOf(SequenceStepKind::Label, "  retry ");
        SequenceStepDialog labelled(label, CommandLibrary(), {}, m_port);
        QCOMPARE(labelled.step().label, QString("retry"));
        SequenceStep send = stepOf(SequenceStepKind::Send);
        send.command.shortcut = "Ctrl+1";
        SequenceStepDialog sending(send, CommandLibrary(), {}, m_port);
        QCOMPARE(sending.step().command, command("Ping", "AT"));
    }

    void stepDialogOk_data()
    {
        QTest::addColumn<SequenceStep>("step");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("check"); // Expect steps: the check line
        QTest::addColumn<bool>("errorStyle");
        SequenceStep send = stepOf(SequenceStepKind::Send);
        QTest::newRow("send") << send << true << QString() << false;
        // The same step is changed for the next row. Rows already added keep their own copy, so
        // the order of these statements matters but earlier rows are unaffected.
        send.command.text.clear();
        send.command.lineEnding = 0;
        QTest::newRow("send nothing") << send << false << QString() << false;
        QTest::newRow("wait") << stepOf(SequenceStepKind::Wait) << true << QString() << false;
        // The dialog gets an empty label list, so "gone" is unknown there, and OK must still be
        // enabled: a missing target does not block editing.
        QTest::newRow("repeat") << stepOf(SequenceStepKind::Repeat, "gone") << true << QString()
                                << false;
        QTest::newRow("label") << stepOf(SequenceStepKind::Label, "x") << true << QString()
                               << false;
        QTest::newRow("blank label")
            << stepOf(SequenceStepKind::Label, "   ") << false << QString() << false;
        SequenceStep expect = stepOf(SequenceStepKind::Expect);
        QTest::newRow("valid pattern") << expect << true << trStep("Valid.") << false;
        expect.pattern.clear();
        // An empty pattern disables OK and sets the error style but shows no message.
        QTest::newRow("empty pattern") << expect << false << QString() << true;
        expect.match = AutoReplyMatch::RegularExpression;
        expect.pattern = "(";
        AutoReplyRule rule;
        rule.match = expect.match;
        rule.pattern = expect.pattern;
        QString error;
        // Asks the engine for its message, so the row follows its wording. If the pattern compiled
        // after all, this check fails and no further rows are added.
        QVERIFY(!AutoReplyEngine::compilePattern(rule, "UTF-8", nullptr, &error));
        QTest::newRow("bad expression") << expect << false << error << true;
        // A lone * also matches empty input, so the engine refuses it although it is well formed
        // as a wildcard.
        expect.match = AutoReplyMatch::Wildcard;
        expect.pattern = "*";
        rule.match = expect.match;
        rule.pattern = expect.pattern;
        QVERIFY(!AutoReplyEngine::compilePattern(rule, "UTF-8", nullptr, &error));
        QTest::newRow("matches empty input") << expect << false << error << true;
    }

    void stepDialogOk()
    {
        QFETCH(SequenceStep, step);
        QFETCH(bool, ok);
        SequenceStepDialog dialog(step, CommandLibrary(), {}, m_port);
        QCOMPARE(okOf(dialog)->isEnabled(), ok);
        if (step.kind == SequenceStepKind::Expect) {
            QFETCH(QString, check);
            QFETCH(bool, errorStyle);
            QLabel *line = nullptr;
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                // The check line is searched for by its selectable text. The command preview on
                // the Send page is selectable too, even while hidden, so it is ruled out by name.
                if (label->textInteractionFlags() & Qt::TextSelectableByMouse &&
                    label->objectName() != "commandPreview")
                    line = label;
            }
            QVERIFY(line);
            QCOMPARE(line->text(), check);
            QCOMPARE(line->styleSheet(), errorStyle ? kError : QString());
            QCOMPARE(line->textFormat(), Qt::PlainText);
        }
    }

    void stepDialogChecksLive()
    {
        SequenceStep expect = stepOf(SequenceStepKind::Expect);
        expect.pattern.clear();
        SequenceStepDialog dialog(expect, CommandLibrary(), {}, m_port);
        auto *pattern = dialog.findChild<QLineEdit *>("stepPatternEdit");
        QVERIFY(!okOf(dialog)->isEnabled());
        QTest::keyClicks(pattern, "OK");
        QVERIFY(okOf(dialog)->isEnabled());
        // A change of kind re-checks: the Label page needs a name.
        auto *kind = dialog.findChild<QComboBox *>("stepKindBox");
        // OK depends on the visible page only: the valid pattern on the Expect page does not count
        // while the Label page has no name.
        kind->setCurrentIndex(4);
        QVERIFY(!okOf(dialog)->isEnabled());
        dialog.findChild<QLineEdit *>("stepLabelEdit")->setText("again");
        QVERIFY(okOf(dialog)->isEnabled());
        // The match box re-checks too: "OK" is no hex.
        kind->setCurrentIndex(2);
        QVERIFY(okOf(dialog)->isEnabled());
        QComboBox *match = nullptr;
        for (QComboBox *box : dialog.findChildren<QComboBox *>()) {
            // The match box is picked out by its four entries and the text of the last one; a
            // further match type or another order would leave the pointer null and stop the test
            // below.
            if (box->count() == 4 && box->itemText(3) == trStep("Regular expression"))
                match = box;
        }
        QVERIFY(match);
        QCOMPARE(rowLabel(match), trStep("Match:"));
        match->setCurrentIndex(1);
        QVERIFY(!okOf(dialog)->isEnabled());
        // The Send page follows its editor.
        kind->setCurrentIndex(0);
        EditorParts p = partsOf(dialog.findChild<CommandEditor *>());
        // Index 1 is "None", so with no text there is nothing to send. At index 0 the port's line
        // ending might supply bytes and OK could stay enabled.
        p.lineEnding->setCurrentIndex(1);
        QVERIFY(!okOf(dialog)->isEnabled());
        p.text->setPlainText("AT");
        QVERIFY(okOf(dialog)->isEnabled());
    }

    void stepDialogHeightFollowsThePage()
    {
        SequenceStepDialog dialog(stepOf(SequenceStepKind::Expect), CommandLibrary(), {}, m_port);
        dialog.show();
        // Heights are compared only once the window is on screen, so that the first one is the
        // height the layout settled on.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int expectHeight = dialog.height();
        auto *kind = dialog.findChild<QComboBox *>("stepKindBox");
        kind->setCurrentIndex(1);
        // Read without running the event loop, so the dialog has to resize during the change of
        // kind itself and not in a later event.
        const int waitHeight = dialog.height();
        kind->setCurrentIndex(0);
        const int sendHeight = dialog.height();
        QVERIFY2(waitHeight < expectHeight,
                 qPrintable(QString("%1 %2").arg(waitHeight).arg(expectHeight)));
        QVERIFY(expectHeight < sendHeight);
        QVERIFY(dialog.width() >= 560);
        // Returning to a page must give exactly its former height; otherwise the dialog would grow
        // or shrink a little with each change.
        kind->setCurrentIndex(2);
        QCOMPARE(dialog.height(), expectHeight);
    }

private:
    // Default format settings, handed to the editors and dialogs as the port that a command's
    // value of -1 refers to.
    FormatSetting m_port;
};

// The test class has Q_OBJECT and is defined in a .cpp file, so the code moc generates for it is
// included below, after the full class definition.
PELORIN_TEST_MAIN(TestCommandEditors)
#include "tst_command_library_dialog_editors.moc"
