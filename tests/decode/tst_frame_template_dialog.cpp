/*
 * Drives the frame template editor through its widgets and compares what it shows, stores and
 * returns. Tests build an Editor around a list of templates, find controls by object name, change
 * them as a user would, and then read the dialog's templates, renames and removals. Edits in the
 * form mostly reach the stored template only when the form is left, by selecting another row or
 * pressing OK, so many tests carry a second template just to have somewhere to go. A form that
 * cannot be read must hold the user in place with a message. The test decode is checked
 * separately, against hand-computed frames and against frames built by pymodbus, and one test
 * passes an accepted edit on to DecodeRunner.
 */
#include "decode/frame_template_dialog.h"

#include "decode/decode_runner.h"
#include "decode/frame_template_dialog_widgets.h"

#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QFontMetrics>
#include <QToolButton>
#include <QTreeWidget>

using Hold = DecodeRunner::Hold;

// QVariant must know these types before they can be data columns or be fetched by QFETCH. The
// macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(FrameTemplate)
Q_DECLARE_METATYPE(FieldSpec)

namespace {

// Columns of the fields table, restated from what the user sees.
enum {
    // Counted from 0 in display order. fieldMessages_data writes the same numbers as plain digits,
    // for example 4 for the bits and 11 for the condition, so a column moved here has to be moved
    // there too.
    cName,
    cOffset,
    cType,
    cLength,
    cBits,
    cEndian,
    cScale,
    cAdd,
    cDecimals,
    cUnit,
    cLabels,
    cWhen
};

// The header is set because a template with header framing, the default, is refused by OK and by
// the test decode when it has none. Tests that want that refusal clear it again.
FrameTemplate named(const QString &name)
{
    FrameTemplate t;
    t.name = name;
    t.header = QByteArray::fromHex("AA55");
    return t;
}

QList<FrameTemplate> namedList(const QStringList &names)
{
    QList<FrameTemplate> list;
    for (const QString &n : names)
        list.append(named(n));
    return list;
}

// The template decoded by the placeholder's example: header AA 55, a 1-byte length at 2
// counting the bytes after it up to the checksum, SUM8 from byte 2.
FrameTemplate example(const QString &name = QStringLiteral("Example"))
{
    // The length field and the other settings stay at their defaults, which already describe a
    // 1-byte length at offset 2. Only the checksum has to be added.
    FrameTemplate t = named(name);
    t.checksum.kind = ChecksumKind::Sum8;
    t.checksum.start = 2;
    return t;
}

// Eleven bytes: the header AA 55, the length 07, seven payload bytes 01 01 02 41 20 00 00 and the
// checksum. The sum starts at byte 2: 07+01+01+02 is 0B, +41 is 4C, +20 is 6C. A change to a byte
// from the length onwards needs a new last byte.
const QString kExampleBytes = QStringLiteral("AA 55 07 01 01 02 41 20 00 00 6C");

// Scale and addend are printed with 17 significant digits, enough to tell any two different
// doubles apart. With fewer, 0.12345678901234567 and 0.123456789012346 could print alike and a
// lost digit would go unseen.
QString describe(const FieldSpec &f)
{
    return QStringLiteral("{%1 @%2 type %3 len %4 bits %5/%6 endian %7 scale %8 add %9 dec %10 "
                          "unit '%11' labels '%12' when %13=%14}")
        .arg(f.name)
        .arg(f.offset)
        .arg(int(f.type))
        .arg(f.length)
        .arg(f.bitStart)
        .arg(f.bitCount)
        .arg(int(f.endian))
        .arg(f.scale, 0, 'g', 17)
        .arg(f.addend, 0, 'g', 17)
        .arg(f.decimals)
        .arg(f.unit, f.labels)
        .arg(f.whenOffset)
        .arg(f.whenValue);
}

// Every value of a template as text, so a failed comparison shows what differs.
QString describe(const FrameTemplate &t)
{
    QStringList parts{
        QStringLiteral("name '%1'").arg(t.name),
        QStringLiteral("framing %1").arg(int(t.framing)),
        QStringLiteral("header %1").arg(QString::fromLatin1(t.header.toHex())),
        QStringLiteral("length %1/%2/%3/%4/%5")
            .arg(t.length.offset)
            .arg(t.length.width)
            .arg(int(t.length.endian))
            .arg(int(t.length.scope))
            .arg(t.length.adjust),
        QStringLiteral("fixed %1").arg(t.fixedLength),
        QStringLiteral("delimiter %1").arg(QString::fromLatin1(t.delimiter.toHex())),
        QStringLiteral("idle %1").arg(t.idleGapMs),
        QStringLiteral("trailer %1").arg(QString::fromLatin1(t.trailer.toHex())),
        QStringLiteral("checksum %1/%2 from %3 order %4")
            .arg(int(t.checksum.kind))
            .arg(int(t.checksum.crc))
            .arg(t.checksum.start)
            .arg(int(t.checksum.order)),
        QStringLiteral("custom %1/%2/%3/%4/%5/%6")
            .arg(t.checksum.custom.width)
            .arg(t.checksum.custom.poly, 0, 16)
            .arg(t.checksum.custom.init, 0, 16)
            .arg(t.checksum.custom.xorout, 0, 16)
            .arg(t.checksum.custom.reflectIn)
            .arg(t.checksum.custom.reflectOut),
        QStringLiteral("max %1 timeout %2").arg(t.maxFrameBytes).arg(t.frameTimeoutMs),
    };
    // Fields follow the settings one to a line, in table order, so a field that moved shows up as
    // a difference as well.
    for (const FieldSpec &f : t.fields)
        parts.append(describe(f));
    return parts.join(QLatin1Char('\n'));
}

// The editor with its controls found by object name. It is not shown unless a test needs a
// window (visibility is asked of the dialog, so hidden rows read as hidden either way).
struct Editor
{
    FrameTemplateDialog dialog;

    explicit Editor(const QList<FrameTemplate> &list = {}) : dialog(list) {}
    // isVisibleTo asks whether the widget would be seen if the dialog were shown, which lets rows
    // be checked without opening a window. A plain isVisible would be false for each widget of an
    // unshown dialog.
    bool shown(const char *name) { return child<QWidget>(name)->isVisibleTo(&dialog); }

    // A missing name or a wrong widget type ends the whole run through qFatal. Callers can
    // therefore use the pointer without a check, and a renamed object is reported by name instead
    // of crashing later.
    template <typename T> T *child(const char *name)
    {
        T *w = dialog.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QListWidget *list() { return child<QListWidget>("frameTemplateList"); }
    QLineEdit *name() { return child<QLineEdit>("frameTemplateName"); }
    QLineEdit *header() { return child<QLineEdit>("frameTemplateHeader"); }
    QLabel *errorLabel() { return child<QLabel>("frameTemplateError"); }
    QString error() { return errorLabel()->text(); }
    QWidget *form() { return child<QWidget>("frameTemplateForm"); }
    QTableWidget *fields() { return child<QTableWidget>("frameTemplateFields"); }
    QListView *results() { return child<QListView>("frameTemplateTestResults"); }
    // Gives -1 when no line is current, since an invalid index reports row -1.
    int resultRow() { return results()->currentIndex().row(); }
    void selectResult(int row) { results()->setCurrentIndex(results()->model()->index(row, 0)); }
    QTreeWidget *tree() { return child<QTreeWidget>("frameTemplateTestFields"); }
    QComboBox *checksum() { return child<QComboBox>("frameTemplateChecksum"); }
    QPushButton *button(QDialogButtonBox::StandardButton which)
    {
        return child<QDialogButtonBox>("frameTemplateButtons")->button(which);
    }
    // Goes through the button's own click, which does nothing on a disabled button. A command that
    // must have no effect may thus be implemented by a disabled button or by a handler that
    // returns early.
    void click(const char *name) { child<QToolButton>(name)->click(); }

    // Reads the names from the list widget, while templateNames() asks the dialog for its data.
    // Tests compare both to notice when the display and the stored list drift apart.
    QStringList listNames()
    {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i)
            names.append(list()->item(i)->text());
        return names;
    }
    QStringList templateNames()
    {
        QStringList names;
        for (const FrameTemplate &t : dialog.templates())
            names.append(t.name);
        return names;
    }
    // Types a new name the way a user does: select all, then keys.
    void rename(int row, const QString &text)
    {
        // Selecting the row first loads its template into the form, and leaves the previous one,
        // which stores that one's edits. The typing then lands in the right name.
        list()->setCurrentRow(row);
        name()->selectAll();
        // Typing an empty text sends no keys and would leave the old name in place, so the
        // selected text is deleted with a key of its own.
        if (text.isEmpty())
            QTest::keyClick(name(), Qt::Key_Backspace);
        else
            QTest::keyClicks(name(), text);
    }
    QString cell(int row, int column)
    {
        // Type and byte order are combo boxes set into the table, not items, so their text comes
        // from the cell widget. A cell without an item reads as empty.
        if (column == cType || column == cEndian)
            return qobject_cast<QComboBox *>(fields()->cellWidget(row, column))->currentText();
        const QTableWidgetItem *item = fields()->item(row, column);
        return item ? item->text() : QString();
    }
    void setCell(int row, int column, const QString &text)
    {
        // Picking by text selects an entry of the combo box. The text must match an entry exactly:
        // findText gives -1 otherwise, which would clear the choice.
        if (column == cType || column == cEndian) {
            auto *box = qobject_cast<QComboBox *>(fields()->cellWidget(row, column));
            box->setCurrentIndex(box->findText(text));
            return;
        }
        fields()->item(row, column)->setText(text);
    }
    // The results are read through the model because the widget is looked up as a plain QListView,
    // which has no items to ask.
    QStringList resultLines()
    {
        QStringList lines;
        const QAbstractItemModel *model = results()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            lines.append(model->index(i, 0).data().toString());
        return lines;
    }
    // Takes the first two columns, name and value, of the top-level rows. The indentation of
    // deeper fields is part of the name, so it would appear here as leading blanks.
    QStringList treeRows()
    {
        QStringList rows;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            rows.append(tree()->topLevelItem(i)->text(0) + QLatin1Char('=') +
                        tree()->topLevelItem(i)->text(1));
        return rows;
    }
};

// A field named "temp" at offset 3, changed by the optional function. Tests state only what
// differs from it, and an empty function is skipped because calling one would throw.
FieldSpec field(const std::function<void(FieldSpec &)> &set = {})
{
    FieldSpec f;
    f.name = QStringLiteral("temp");
    f.offset = 3;
    if (set)
        set(f);
    return f;
}

} // namespace

class TestFrameTemplateDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots, so the types are registered by the time a data row
    // is built from them.
    void initTestCase()
    {
        qRegisterMetaType<FrameTemplate>();
        qRegisterMetaType<FieldSpec>();
    }

    // Pins captions, sizes and choice lists that other tests and users rely on. The other tests
    // address combo entries by number, so a reordered list should fail here, where the cause is
    // easy to see.
    void window()
    {
        Editor e({named(QStringLiteral("A"))});
        QCOMPARE(e.dialog.objectName(), QStringLiteral("frameTemplateDialog"));
        QCOMPARE(e.dialog.windowTitle(), QStringLiteral("Frame Templates"));
        QCOMPARE(e.dialog.size(), QSize(1080, 760));
        QVERIFY(e.errorLabel()->wordWrap());
        QCOMPARE(e.errorLabel()->styleSheet(), QStringLiteral("color: #d32f2f;"));
        // Messages contain template names, which could look like HTML. Plain text keeps a label
        // from rendering them.
        QCOMPARE(e.errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(e.error(), QString());

        const QList<std::tuple<const char *, QString, QString>> buttons = {
            {"frameTemplateAdd", QStringLiteral("+"), QStringLiteral("Add a template")},
            {"frameTemplateDuplicate", QStringLiteral("\u2750"),
             QStringLiteral("Duplicate the template")},
            {"frameTemplateRemove", QStringLiteral("\u2212"),
             QStringLiteral("Remove the template")},
            {"frameTemplateUp", QStringLiteral("\u2191"), QStringLiteral("Move up")},
            {"frameTemplateDown", QStringLiteral("\u2193"), QStringLiteral("Move down")},
            {"frameTemplateFieldAdd", QStringLiteral("+"), QStringLiteral("Add a field")},
            {"frameTemplateFieldRemove", QStringLiteral("\u2212"),
             QStringLiteral("Remove the field")},
            {"frameTemplateFieldUp", QStringLiteral("\u2191"), QStringLiteral("Move up")},
            {"frameTemplateFieldDown", QStringLiteral("\u2193"), QStringLiteral("Move down")},
        };
        for (const auto &[name, text, tip] : buttons) {
            QToolButton *b = e.child<QToolButton>(name);
            QCOMPARE(b->text(), text);
            QCOMPARE(b->toolTip(), tip);
            // Some installed font draws the glyph: no missing-glyph box on the button.
            const QFontMetrics metrics(b->font());
            // toUcs4 splits the caption into whole code points, so a symbol outside the 16-bit
            // range would be tested as one character. On failure the message gives the code in
            // hex.
            for (const uint code : text.toUcs4())
                QVERIFY2(metrics.inFontUcs4(code), qPrintable(QString::number(code, 16)));
        }

        // The checksum choice: the four sums, then the catalogue in its order.
        QStringList expected = {QStringLiteral("None"),       QStringLiteral("SUM8"),
                                QStringLiteral("XOR8"),       QStringLiteral("SUM16"),
                                QStringLiteral("CRC-4/ITU"),  QStringLiteral("CRC-5/ITU"),
                                QStringLiteral("CRC-5/USB"),  QStringLiteral("CRC-6/ITU"),
                                QStringLiteral("CRC-8"),      QStringLiteral("CRC-16/MODBUS"),
                                QStringLiteral("CRC-16/USB"), QStringLiteral("CRC-32"),
                                QStringLiteral("Custom CRC")};
        QStringList shown;
        for (int i = 0; i < e.checksum()->count(); ++i)
            shown.append(e.checksum()->itemText(i));
        // The position in this list is the entry number used by checksumRows: 0 to 3 are no
        // checksum and the sums, 4 to 12 the CRC entries, so CRC-32 is entry 11 and the custom CRC
        // 12.
        QCOMPARE(shown, expected);

        QStringList modes;
        auto *mode = e.child<QComboBox>("frameTemplateMode");
        for (int i = 0; i < mode->count(); ++i)
            modes.append(mode->itemText(i) + QLatin1Char('=') + mode->itemData(i).toString());
        // The number after each text is the item's data. It equals the position, which is why
        // framingRows can use one number both as the combo index and as the FramingKind value.
        QCOMPARE(modes, (QStringList{"Header + length=0", "Header + fixed length=1", "Delimiter=2",
                                     "Idle gap=3"}));
        QStringList scopes;
        auto *scope = e.child<QComboBox>("frameTemplateLengthScope");
        for (int i = 0; i < scope->count(); ++i)
            scopes.append(scope->itemText(i) + QLatin1Char('=') + scope->itemData(i).toString());
        QCOMPARE(scopes, (QStringList{"the whole frame=0", "the bytes after it=1",
                                      "the bytes after it, up to the checksum=2"}));
        // The length field and the checksum offer the same four byte orders. The letters show how
        // a value AB CD is laid out, and the data must match the Endian values that are stored.
        for (const char *name : {"frameTemplateLengthEndian", "frameTemplateChecksumOrder"}) {
            auto *box = e.child<QComboBox>(name);
            QStringList orders;
            for (int i = 0; i < box->count(); ++i)
                orders.append(box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString());
            QCOMPARE(orders, (QStringList{"Big (AB CD)=0", "Little (DC BA)=1",
                                          "Word swap (CD AB)=2", "Byte swap (BA DC)=3"}));
        }

        QStringList headers;
        for (int c = 0; c < e.fields()->columnCount(); ++c)
            headers.append(e.fields()->horizontalHeaderItem(c)->text());
        QCOMPARE(headers, (QStringList{"Name", "Offset", "Type", "Length", "Bits", "Byte order",
                                       "Scale", "Add", "Decimals", "Unit", "Labels", "When"}));
        QVERIFY(e.fields()->verticalHeader()->isHidden());
        // The example bytes in this text are the ones in kExampleBytes, so what the placeholder
        // suggests is also what testDecode proves to decode as one good frame.
        QCOMPARE(
            e.child<QLineEdit>("frameTemplateTestInput")->placeholderText(),
            QStringLiteral("Paste received bytes in hex, e.g. AA 55 07 01 01 02 41 20 00 00 6C"));
    }

    // No button is a default: Return in a text box never closes the editor.
    void returnNeverCloses()
    {
        Editor e({named(QStringLiteral("A"))});
        // This test needs a real window: focus and key handling depend on it, and staying visible
        // is what proves that the dialog did not close.
        e.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e.dialog));
        const QList<QPushButton *> buttons = e.dialog.findChildren<QPushButton *>();
        // Guards the loop below: with no buttons found it would pass without having checked
        // anything.
        QVERIFY(buttons.size() >= 3);
        for (QPushButton *b : buttons) {
            // Push buttons inside a QDialog are auto-default unless told otherwise, and such a
            // button can take the Return key even when it is not the default. Both properties
            // therefore have to be off.
            QVERIFY2(!b->isDefault(), qPrintable(b->text()));
            QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
        }
        for (const char *box :
             {"frameTemplateName", "frameTemplateHeader", "frameTemplateTestInput"}) {
            QLineEdit *edit = e.child<QLineEdit>(box);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClick(edit, Qt::Key_Enter);
            // Visibility decides here. A result of 0 alone would not, because QDialog::Rejected is
            // 0 as well.
            QVERIFY2(e.dialog.isVisible(), box);
            QCOMPARE(e.dialog.result(), 0);
        }
        // Return in the test input decoded instead.
        QCOMPARE(e.resultLines(), QStringList{"Paste some bytes to decode."});
    }

    // Each framing shows one row of its own settings. Only delimiter framing disables the trailer.
    void framingRows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("trailer");
        QTest::newRow("header + length") << 0 << "frameTemplateLengthRow" << true;
        QTest::newRow("header + fixed length") << 1 << "frameTemplateFixedRow" << true;
        QTest::newRow("delimiter") << 2 << "frameTemplateDelimiterRow" << false;
        QTest::newRow("idle gap") << 3 << "frameTemplateIdleRow" << true;
    }

    void framingRows()
    {
        QFETCH(int, mode);
        QFETCH(QString, row);
        QFETCH(bool, trailer);
        FrameTemplate t = named(QStringLiteral("A"));
        t.framing = FramingKind(mode);
        // The switch is tried from each of the four framings, including the wanted one itself. In
        // that case the combo box does not change, and the rows must already be right from
        // loading.
        for (int start : {0, 1, 2, 3}) {
            // Loaded with that mode, and switched to it from another one.
            FrameTemplate other = named(QStringLiteral("B"));
            other.framing = FramingKind(start);
            Editor e({t, other});
            // Row 1 holds the template with the other framing, so the change of the combo box
            // below happens on a form that was loaded differently.
            e.list()->setCurrentRow(1);
            e.child<QComboBox>("frameTemplateMode")->setCurrentIndex(mode);
            Editor loaded({t});
            for (Editor *editor : {&e, &loaded}) {
                // Comparing each of the four rows, not just the expected one, also catches a row
                // of the earlier framing that was left showing.
                for (const char *name : {"frameTemplateLengthRow", "frameTemplateFixedRow",
                                         "frameTemplateDelimiterRow", "frameTemplateIdleRow"})
                    QCOMPARE(editor->shown(name), row == QLatin1String(name));
                QCOMPARE(editor->child<QLineEdit>("frameTemplateTrailer")->isEnabled(), trailer);
            }
        }
    }

    // Every entry of the checksum choice: what it enables and what it stores.
    void checksumRows_data()
    {
        // The numbers are, in order, the combo entry, the stored checksum kind and the stored CRC
        // algorithm. The flags say whether the start box and the byte order are enabled and
        // whether the custom parameters are shown.
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("crc");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("order");
        QTest::addColumn<bool>("custom");
        // A template whose stored algorithm is CRC-32: kept unless a CRC entry is chosen.
        QTest::newRow("None") << 0 << 0 << 7 << false << false << false;
        QTest::newRow("SUM8") << 1 << 1 << 7 << true << false << false;
        QTest::newRow("XOR8") << 2 << 2 << 7 << true << false << false;
        // SUM16 is the one sum that enables the byte order, its result being two bytes long. For
        // the CRC rows below it is enabled throughout, even for widths of eight bits or less.
        QTest::newRow("SUM16") << 3 << 3 << 7 << true << true << false;
        const char *names[] = {"CRC-4/ITU",     "CRC-5/ITU",  "CRC-5/USB", "CRC-6/ITU", "CRC-8",
                               "CRC-16/MODBUS", "CRC-16/USB", "CRC-32",    "Custom CRC"};
        // CRC entries begin at position 4, so catalogue number i sits at 4 + i: CRC-32 is number 7
        // and entry 11. The kind is 4 for each, and only number 8 shows the custom parameters.
        for (int i = 0; i < 9; ++i)
            QTest::newRow(names[i]) << 4 + i << 4 << i << true << true << (i == 8);
    }

    void checksumRows()
    {
        QFETCH(int, entry);
        QFETCH(int, kind);
        QFETCH(int, crc);
        QFETCH(bool, start);
        QFETCH(bool, order);
        QFETCH(bool, custom);
        FrameTemplate t = named(QStringLiteral("A"));
        t.checksum.kind = ChecksumKind::Sum8;
        // The algorithm differs from the default CRC-16/MODBUS, so the test can tell "kept" from
        // "reset to the default" when a sum or no checksum is chosen.
        t.checksum.crc = CrcCatalog::Crc32;
        Editor e({t, named(QStringLiteral("B"))});
        e.checksum()->setCurrentIndex(entry);
        QCOMPARE(e.child<QSpinBox>("frameTemplateChecksumStart")->isEnabled(), start);
        QCOMPARE(e.child<QComboBox>("frameTemplateChecksumOrder")->isEnabled(), order);
        QCOMPARE(e.shown("frameTemplateCustomCrcRow"), custom);
        // Leaving the template stores the form. Until then the choice lives only in the widgets,
        // and templates() would still give the old checksum.
        e.list()->setCurrentRow(1);
        QCOMPARE(e.error(), QString());
        QCOMPARE(int(e.dialog.templates().at(0).checksum.kind), kind);
        QCOMPARE(int(e.dialog.templates().at(0).checksum.crc), crc);

        // Loading picks the same entry back.
        Editor again(e.dialog.templates());
        QCOMPARE(again.checksum()->currentIndex(), entry);
    }

    // Load, then collect without an edit: equal while the values fit the controls, else
    // clamped into them.
    void transfer_data()
    {
        QTest::addColumn<FrameTemplate>("loaded");
        QTest::addColumn<FrameTemplate>("collected");

        QTest::newRow("defaults") << named(QStringLiteral("T")) << named(QStringLiteral("T"));

        // Settings that the chosen framing or checksum does not use, such as the delimiter and the
        // custom CRC, are filled in too. Hidden and disabled controls must still carry their
        // values through, or switching modes would lose them.
        FrameTemplate all = named(QStringLiteral("Every value"));
        all.framing = FramingKind::HeaderFixed;
        all.header = QByteArray::fromHex("010203");
        all.trailer = QByteArray::fromHex("0D");
        all.length = {7, 2, Endian::Little, LengthScope::AfterField, -3};
        all.fixedLength = 20;
        all.delimiter = QByteArray::fromHex("7E");
        all.idleGapMs = 250;
        all.maxFrameBytes = 2048;
        all.frameTimeoutMs = 500;
        all.checksum.kind = ChecksumKind::Sum16;
        all.checksum.crc = CrcCatalog::Crc32; // kept: the kind is not a CRC
        all.checksum.custom = {12, 0x80F, 0, 0xFFF, true, false};
        all.checksum.start = 2;
        all.checksum.order = Endian::WordSwap;
        all.fields = {
            field(),
            field([](FieldSpec &f) {
                f.name = QStringLiteral("state");
                f.type = FieldType::Bits;
                f.length = 2;
                f.bitStart = 5;
                f.bitCount = 3;
                f.endian = Endian::ByteSwap;
                f.labels = QStringLiteral("0=Off;1=On");
                f.whenOffset = 4096;
                f.whenValue = 0xFF;
            }),
            field([](FieldSpec &f) {
                // Uses the default bit range, start 0 and count 1. It is shown as "0" and has to
                // read back as that single bit.
                f.name = QStringLiteral("bit0");
                f.type = FieldType::Bits;
            }),
            field([](FieldSpec &f) {
                f.name = QStringLiteral("celsius");
                f.type = FieldType::I16;
                f.scale = 0.1;
                f.addend = -273.15;
                // 0 decimals is a real setting and differs from -1, which means automatic and is
                // shown as an empty cell.
                f.decimals = 0;
                f.unit = QStringLiteral("\u00B0C");
                f.whenOffset = 3;
                f.whenValue = 1;
            }),
            field([](FieldSpec &f) {
                f.name = QStringLiteral("tiny");
                f.type = FieldType::F64;
                // Very small and 15-digit numbers pass through table text. They need exponent
                // notation and 15 significant digits to come back equal.
                f.scale = 1e-20;
                f.addend = 123456789012345.0;
                f.decimals = 15;
            }),
            field([](FieldSpec &f) {
                // An unnamed field must stay unnamed; the row number used in messages must not
                // become its name.
                f.name.clear();
                f.type = FieldType::ASCII;
                f.length = 12;
            }),
        };
        QTest::newRow("every value") << all << all;

        FrameTemplate crc = named(QStringLiteral("CRC"));
        crc.checksum.kind = ChecksumKind::Crc;
        crc.checksum.crc = CrcCatalog::Crc8;
        QTest::newRow("catalogue CRC") << crc << crc;

        FrameTemplate wide = named(QStringLiteral("CRC-64"));
        wide.framing = FramingKind::Delimiter;
        wide.delimiter = QByteArray::fromHex("0D0A");
        wide.checksum.kind = ChecksumKind::Crc;
        wide.checksum.crc = CrcCatalog::Custom;
        // The widest custom CRC. Polynomial and init use the top bit of 64, so reading them
        // through a signed or a 32-bit number would spoil them.
        wide.checksum.custom = {64, 0x42F0E1EBA9EA3693ULL, ~0ULL, ~0ULL, true, true};
        QTest::newRow("custom CRC of 64 bits") << wide << wide;

        FrameTemplate idle = named(QStringLiteral("Idle"));
        idle.framing = FramingKind::IdleGap;
        // Values at the upper ends of their boxes must pass unchanged; the last row of this table
        // shows what happens beyond such limits.
        idle.idleGapMs = 60000;
        idle.maxFrameBytes = 4096;
        idle.frameTimeoutMs = 10000;
        QTest::newRow("idle gap at the limits") << idle << idle;

        FrameTemplate wild = named(QStringLiteral("  Spaced  "));
        wild.length = {5000, 3, Endian::Big, LengthScope::WholeFrame, 100};
        wild.fixedLength = 0;
        wild.idleGapMs = 70000;
        wild.maxFrameBytes = 2;
        wild.frameTimeoutMs = 1;
        wild.checksum.kind = ChecksumKind::Crc;
        // The unknown algorithm makes the form choose no checksum. The number 42 itself is still
        // expected in the result, because choosing something other than a CRC leaves the stored
        // algorithm alone.
        wild.checksum.crc = CrcCatalog::Algorithm(42); // no entry: "None" is chosen
        wild.checksum.start = -1;
        wild.checksum.custom.width = 0;
        wild.fields = {field([](FieldSpec &f) {
            f.length = -5;
            f.decimals = -7;
            f.bitCount = 0;
            // This number has 17 significant digits. The cell shows 15, so 0.123456789012346 is
            // what comes back.
            f.scale = 0.12345678901234567;
            f.whenOffset = -1;
            f.whenValue = 5;
        })};
        // Starting from the same template states that whatever is not listed below passes
        // unchanged, such as the polynomial, which the form does not cut to the new width of 1.
        FrameTemplate clamped = wild;
        clamped.name = QStringLiteral("Spaced");
        // The offset and adjustment go to their limits, 4095 and 64. A width of 3 is no available
        // choice and falls back to 1.
        clamped.length = {4095, 1, Endian::Big, LengthScope::WholeFrame, 64};
        clamped.fixedLength = 1;
        clamped.idleGapMs = 60000;
        clamped.maxFrameBytes = 4;
        clamped.frameTimeoutMs = 5;
        clamped.checksum.kind = ChecksumKind::None;
        clamped.checksum.start = 0;
        clamped.checksum.custom.width = 1;
        clamped.fields[0].length = 0;
        clamped.fields[0].decimals = -1;
        clamped.fields[0].bitCount = 1;
        clamped.fields[0].scale = 0.123456789012346;
        // An offset of -1 means no condition, so the cell is empty. The 5 stored beside it has
        // nowhere to be shown and reads back as 0.
        clamped.fields[0].whenValue = 0;
        QTest::newRow("outside the controls") << wild << clamped;
    }

    // Loads the template and leaves it at once, which runs the full path from data to widgets and
    // back to data without an edit.
    void transfer()
    {
        QFETCH(FrameTemplate, loaded);
        QFETCH(FrameTemplate, collected);
        Editor e({loaded, named(QStringLiteral("other"))});
        e.list()->setCurrentRow(1); // leaving the template stores the form
        QCOMPARE(e.error(), QString());
        QCOMPARE(e.list()->currentRow(), 1);
        const FrameTemplate stored = e.dialog.templates().at(0);
        // The texts are compared first so that a failure names the setting. The equality check
        // after it covers whatever the description might leave out.
        QCOMPARE(describe(stored), describe(collected));
        QVERIFY(stored == collected);
    }

    // CRC parameters appear as plain hex numbers without prefix or padding, byte strings as spaced
    // pairs. The values are the defaults of a new template, apart from the header set by named().
    void hexNumbersShown()
    {
        Editor e({named(QStringLiteral("A"))});
        QCOMPARE(e.child<QLineEdit>("frameTemplateCrcPoly")->text(), QStringLiteral("1021"));
        QCOMPARE(e.child<QLineEdit>("frameTemplateCrcInit")->text(), QStringLiteral("FFFF"));
        QCOMPARE(e.child<QLineEdit>("frameTemplateCrcXorOut")->text(), QStringLiteral("0"));
        QCOMPARE(e.header()->text(), QStringLiteral("AA 55"));
        QCOMPARE(e.child<QLineEdit>("frameTemplateDelimiter")->text(), QStringLiteral("0D 0A"));
    }

    // Poly, Init and XorOut are read whatever checksum is chosen (here "None").
    void hexNumbersRead_data()
    {
        // Each row names the edited box, the text, whether it can be read, and the number
        // expected. Failing rows leave the number at 0, which is not compared.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("value");
        const QString poly = QStringLiteral("frameTemplateCrcPoly");
        const QString init = QStringLiteral("frameTemplateCrcInit");
        const QString xorout = QStringLiteral("frameTemplateCrcXorOut");
        QTest::newRow("prefix") << poly << "0x1021" << true << quint64(0x1021);
        QTest::newRow("upper-case prefix") << init << "0XABCD" << true << quint64(0xABCD);
        QTest::newRow("blanks and lower case") << xorout << "  beef " << true << quint64(0xBEEF);
        QTest::newRow("64 bits") << poly << "FFFFFFFFFFFFFFFF" << true << ~quint64(0);
        // Twenty digits but a small number: the limit applies to the value, not to the length of
        // the text. The row of 65 bits, a 1 followed by 16 zeros, is one digit beyond what 64 bits
        // hold.
        QTest::newRow("leading zeros") << poly << "00000000000000000001" << true << quint64(1);
        QTest::newRow("empty poly") << poly << "" << false << quint64(0);
        QTest::newRow("empty init") << init << "   " << false << quint64(0);
        QTest::newRow("empty xorout") << xorout << "" << false << quint64(0);
        QTest::newRow("prefix only") << poly << "0x" << false << quint64(0);
        QTest::newRow("not hex") << poly << "12G" << false << quint64(0);
        QTest::newRow("65 bits") << poly << "10000000000000000" << false << quint64(0);
        // A sign is refused. Some number parsers accept "-1" and wrap it to the largest unsigned
        // value, which would store a polynomial of all ones.
        QTest::newRow("minus") << poly << "-1" << false << quint64(0);
        // Blanks are dropped around the number but not inside it, unlike in the byte boxes, where
        // they separate bytes.
        QTest::newRow("inner blank") << poly << "10 21" << false << quint64(0);
    }

    void hexNumbersRead()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint64, value);
        Editor e(namedList({"A", "B"}));
        // Confirms the starting point: no CRC is in use, yet the boxes below are still read and
        // can still block the form.
        QCOMPARE(e.checksum()->currentText(), QStringLiteral("None"));
        e.child<QLineEdit>(box.toLatin1().constData())->setText(text);
        e.list()->setCurrentRow(1);
        const CrcCatalog::CustomParameters custom = e.dialog.templates().at(0).checksum.custom;
        // The end of the object name picks the parameter to look at, so a further box would need a
        // case here.
        const quint64 read = box.endsWith(QLatin1String("Poly"))   ? custom.poly
                             : box.endsWith(QLatin1String("Init")) ? custom.init
                                                                   : custom.xorout;
        if (ok) {
            QCOMPARE(e.error(), QString());
            QCOMPARE(read, value);
        } else {
            // Cutting "frameTemplateCrc" off the object name leaves "Poly", "Init" or "XorOut",
            // which is also the caption used in the message.
            const QString label = box.mid(int(qstrlen("frameTemplateCrc")));
            QCOMPARE(e.error(), QStringLiteral("%1: not a hex number").arg(label));
            // The selection jumps back to the first row, and its stored template is untouched: a
            // form is stored as a whole or not at all.
            QCOMPARE(e.list()->currentRow(), 0);
            QCOMPARE(e.dialog.templates().at(0), named(QStringLiteral("A")));
        }
    }

    // A form that cannot be collected keeps the user on its template: every way out of it
    // shows the first message and changes nothing.
    void blockedForm_data()
    {
        // The action is either a special word or the object name of the button to click, as
        // blockedForm() uses it. Moving down is tried from row 0 of two, where it would otherwise
        // succeed.
        QTest::addColumn<QString>("action");
        QTest::newRow("select another") << "select";
        QTest::newRow("add") << "frameTemplateAdd";
        QTest::newRow("duplicate") << "frameTemplateDuplicate";
        QTest::newRow("move down") << "frameTemplateDown";
        QTest::newRow("ok") << "ok";
    }

    void blockedForm()
    {
        QFETCH(QString, action);
        const QList<FrameTemplate> list = namedList({"A", "B"});
        Editor e(list);
        // Three boxes are wrong at the same time: half a byte in the header, no hex in the
        // trailer, no polynomial. Only the header is reported, as it comes first in the form.
        e.header()->setText(QStringLiteral("A"));
        e.child<QLineEdit>("frameTemplateTrailer")->setText(QStringLiteral("ZZ"));
        e.child<QLineEdit>("frameTemplateCrcPoly")->clear();
        if (action == QLatin1String("select"))
            e.list()->setCurrentRow(1);
        else if (action == QLatin1String("ok"))
            e.button(QDialogButtonBox::Ok)->click();
        else
            e.click(action.toLatin1().constData());
        QCOMPARE(e.error(), QStringLiteral("Header: Hex bytes need two digits each."));
        QCOMPARE(e.list()->currentRow(), 0);
        QCOMPARE(e.listNames(), (QStringList{"A", "B"}));
        QCOMPARE(e.dialog.templates(), list);
        QCOMPARE(e.dialog.result(), 0);
        // The faulty text stays in the box so that the user can correct it; reloading the stored
        // template would have wiped it.
        QCOMPARE(e.header()->text(), QStringLiteral("A"));

        // Mended, the same action goes through and the message goes away.
        e.header()->setText(QStringLiteral("AA 55"));
        e.child<QLineEdit>("frameTemplateTrailer")->clear();
        // 1021 is the default polynomial, put back because an empty box counts as unreadable.
        // Selecting the other row then stores the form.
        e.child<QLineEdit>("frameTemplateCrcPoly")->setText(QStringLiteral("1021"));
        e.list()->setCurrentRow(1);
        QCOMPARE(e.error(), QString());
        QCOMPARE(e.list()->currentRow(), 1);
    }

    // With no template to edit, the form shows the defaults of an empty template and is disabled.
    void emptyListShowsDisabledDefaults()
    {
        Editor e;
        QVERIFY(!e.form()->isEnabled());
        QCOMPARE(e.name()->text(), QString());
        QCOMPARE(e.child<QSpinBox>("frameTemplateLengthOffset")->value(), 2);
        QCOMPARE(e.child<QLineEdit>("frameTemplateDelimiter")->text(), QStringLiteral("0D 0A"));
        QCOMPARE(e.checksum()->currentText(), QStringLiteral("None"));
        QCOMPARE(e.fields()->rowCount(), 0);
        // The test area stays usable beside the disabled form.
        QVERIFY(e.child<QGroupBox>("frameTemplateTest")->isEnabled());
        QVERIFY(e.child<QLineEdit>("frameTemplateTestInput")->isEnabled());
        // The test area has its own reply for this state, so it must not fall back to decoding
        // with the defaults shown in the form.
        e.child<QLineEdit>("frameTemplateTestInput")->setText(kExampleBytes);
        e.child<QPushButton>("frameTemplateDecode")->click();
        QCOMPARE(e.resultLines(), QStringList{"Add a template first."});

        // The first template enables the form, is selected at once and gets the base name without
        // a number.
        e.click("frameTemplateAdd");
        QVERIFY(e.form()->isEnabled());
        QCOMPARE(e.listNames(), QStringList{"Template"});
        QCOMPARE(e.list()->currentRow(), 0);
        QCOMPARE(e.name()->text(), QStringLiteral("Template"));
        QCOMPARE(e.header()->text(), QStringLiteral("AA 55"));
        // Only name and header differ from a default template. The header AA 55 makes a new
        // template valid for header framing from the start.
        FrameTemplate expected;
        expected.name = QStringLiteral("Template");
        expected.header = QByteArray::fromHex("AA55");
        QCOMPARE(describe(e.dialog.templates().value(0)), describe(expected));
    }

    // The template list commands; `commands` run one after the other from `start`.
    void commands_data()
    {
        // The columns are the opening names, the selected row, the buttons to press, the names
        // afterwards and the row then selected, where -1 means none.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("row");
        const QStringList none;
        QTest::newRow("add numbers on")
            << QStringList{"Template", "Template (2)"} << 0 << QStringList{"add"}
            << QStringList{"Template", "Template (2)", "Template (3)"} << 2;
        // The copy of "Sensor (2)" is "Sensor (3)", not "Sensor (2) (2)": an existing number is
        // replaced by the next free one. The copy is placed below its original and selected.
        QTest::newRow("duplicate goes right below")
            << QStringList{"Sensor", "Sensor (2)", "Other"} << 1 << QStringList{"duplicate"}
            << QStringList{"Sensor", "Sensor (2)", "Sensor (3)", "Other"} << 2;
        QTest::newRow("remove the last selects the new last")
            << QStringList{"A", "B", "C"} << 2 << QStringList{"remove"} << QStringList{"A", "B"}
            << 1;
        // The row number stays, so the template that moved up into the gap becomes the current
        // one. Only when the last row goes does the selection move up by one.
        QTest::newRow("remove keeps the place")
            << QStringList{"A", "B", "C"} << 1 << QStringList{"remove"} << QStringList{"A", "C"}
            << 1;
        QTest::newRow("remove the first")
            << QStringList{"A", "B"} << 0 << QStringList{"remove"} << QStringList{"B"} << 0;
        QTest::newRow("remove the only one")
            << QStringList{"A"} << 0 << QStringList{"remove"} << none << -1;
        // Without a selection the commands must do nothing, which also keeps them from using row
        // -1 as an index.
        QTest::newRow("nothing to act on")
            << none << -1 << QStringList{"remove", "duplicate", "up", "down"} << none << -1;
        QTest::newRow("move down") << QStringList{"A", "B", "C"} << 0 << QStringList{"down"}
                                   << QStringList{"B", "A", "C"} << 1;
        QTest::newRow("move up") << QStringList{"A", "B", "C"} << 2 << QStringList{"up"}
                                 << QStringList{"A", "C", "B"} << 1;
        QTest::newRow("first up stays")
            << QStringList{"A", "B"} << 0 << QStringList{"up"} << QStringList{"A", "B"} << 0;
        QTest::newRow("last down stays")
            << QStringList{"A", "B"} << 1 << QStringList{"down"} << QStringList{"A", "B"} << 1;
        // The third removal meets an empty list and has no effect.
        QTest::newRow("remove everything")
            << QStringList{"A", "B"} << 0 << QStringList{"remove", "remove", "remove"} << none
            << -1;
        // Names count as free again once their template is gone, so numbering restarts with the
        // bare "Template".
        QTest::newRow("add after removing all")
            << QStringList{"Template"} << 0 << QStringList{"remove", "add", "add"}
            << QStringList{"Template", "Template (2)"} << 1;
    }

    // Presses the buttons in turn and expects no message after any of them, as the forms here are
    // valid throughout.
    void commands()
    {
        QFETCH(QStringList, names);
        QFETCH(int, start);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, after);
        QFETCH(int, row);
        Editor e(namedList(names));
        e.list()->setCurrentRow(start);
        const QHash<QString, const char *> buttons = {
            {QStringLiteral("add"), "frameTemplateAdd"},
            {QStringLiteral("duplicate"), "frameTemplateDuplicate"},
            {QStringLiteral("remove"), "frameTemplateRemove"},
            {QStringLiteral("up"), "frameTemplateUp"},
            {QStringLiteral("down"), "frameTemplateDown"},
        };
        for (const QString &c : commands) {
            // The buttons sit in the form's neighbour, so they work with the form disabled.
            e.click(buttons.value(c));
            QCOMPARE(e.error(), QString());
        }
        // Stored templates, list entries, selection and form are checked together, since each
        // command has to update the four of them in step.
        QCOMPARE(e.templateNames(), after);
        QCOMPARE(e.listNames(), after);
        QCOMPARE(e.list()->currentRow(), row);
        QCOMPARE(e.form()->isEnabled(), row >= 0);
        QCOMPARE(e.name()->text(), row >= 0 ? after.at(row) : QString());
    }

    // A duplicate is the whole template under a new name; the name box renames as typed.
    void duplicateAndNameBox()
    {
        FrameTemplate t = example(QStringLiteral("Sensor"));
        t.fields = {field()};
        Editor e({t});
        e.click("frameTemplateDuplicate");
        // The expected copy is the whole original, field included, with only the name replaced.
        FrameTemplate copy = t;
        copy.name = QStringLiteral("Sensor (2)");
        QCOMPARE(describe(e.dialog.templates().value(1)), describe(copy));

        e.name()->selectAll();
        QTest::keyClicks(e.name(), QStringLiteral("  Probe"));
        // Typing updates the list entry and the stored name with each key, leading blanks
        // included. Trimming in mid-typing would make it impossible to type a blank between two
        // words.
        QCOMPARE(e.listNames(), (QStringList{"Sensor", "  Probe"}));
        QCOMPARE(e.dialog.templates().at(1).name, QStringLiteral("  Probe"));
        // Leaving the template reads the whole form, and this is the moment at which the name is
        // trimmed.
        e.list()->setCurrentRow(0);
        QCOMPARE(e.dialog.templates().at(1).name, QStringLiteral("Probe"));
    }

    // OK checks every template in list order: validation, then the name against those before.
    void okChecks_data()
    {
        // The selected column is the row OK must jump to, or -1 if the dialog should close.
        QTest::addColumn<QList<FrameTemplate>>("list");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("error");
        FrameTemplate noHeader = named(QStringLiteral("Bad"));
        noHeader.header.clear();
        FrameTemplate unnamed = named(QString());
        QTest::newRow("empty list passes") << QList<FrameTemplate>{} << -1 << -1 << QString();
        QTest::newRow("unique names pass") << namedList({"A", "B"}) << 1 << -1 << QString();
        // Names are compared by exact case, in line with how a stored choice finds its template in
        // the codec tests.
        QTest::newRow("names differ in case") << namedList({"a", "A"}) << 0 << -1 << QString();
        // The later of two equal names is the one reported: row 2 is compared with the rows before
        // it, while row 0 has none to clash with.
        QTest::newRow("same name twice") << namedList({"A", "B", "A"}) << 0 << 2
                                         << "A: Another template is already called \"A\".";
        QTest::newRow("invalid template")
            << QList<FrameTemplate>{named(QStringLiteral("A")), noHeader} << 0 << 1
            << "Bad: Header framing needs at least one header byte.";
        // A template without a name is called "(unnamed)" in the message. The missing name is a
        // validation error and is found before names are compared.
        QTest::newRow("unnamed") << QList<FrameTemplate>{named(QStringLiteral("A")), unnamed} << 0
                                 << 1 << "(unnamed): The template needs a name.";
        // Row 0 is invalid and row 2 repeats a name. Checking stops at row 0, although the user
        // was on row 2 when pressing OK.
        QTest::newRow("the first offender stops")
            << QList<FrameTemplate>{noHeader, named(QStringLiteral("A")),
                                    named(QStringLiteral("A"))}
            << 2 << 0 << "Bad: Header framing needs at least one header byte.";
        // Names from a project file are shown as text, never read as markup.
        QTest::newRow("markup in a name")
            << namedList({"<b>A</b>", "<b>A</b>"}) << 0 << 1
            << "<b>A</b>: Another template is already called \"<b>A</b>\".";
    }

    // Starts on the given row and presses OK. Passing lists must close the dialog as accepted; the
    // others must stay open with the offending template loaded, so that the message and the form
    // belong together.
    void okChecks()
    {
        QFETCH(QList<FrameTemplate>, list);
        QFETCH(int, start);
        QFETCH(int, selected);
        QFETCH(QString, error);
        Editor e(list);
        e.list()->setCurrentRow(start);
        e.button(QDialogButtonBox::Ok)->click();
        if (selected < 0) {
            QCOMPARE(e.error(), QString());
            QCOMPARE(e.dialog.result(), int(QDialog::Accepted));
            return;
        }
        QCOMPARE(e.error(), error);
        QCOMPARE(e.errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(e.list()->currentRow(), selected);
        // Checks that the form follows the selection. The message would be misleading with another
        // template's values still in the boxes.
        QCOMPARE(e.name()->text(), list.at(selected).name);
        QCOMPARE(e.dialog.result(), 0);
    }

    // The rename map and the deleted names. Operations: "rename ROW NAME", "remove ROW",
    // "add NAME" (a new template, then named), "duplicate ROW", "down ROW".
    void renamesAndRemovals_data()
    {
        // Renames and removals are both stated relative to the names at opening, because those are
        // the names that stored choices elsewhere still use.
        QTest::addColumn<QStringList>("opening");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("renames"); // "old>new", sorted
        QTest::addColumn<QStringList>("removed");
        const QStringList none;
        QTest::newRow("rename") << QStringList{"A"} << QStringList{"rename 0 B"}
                                << QStringList{"A>B"} << none;
        // Only the first and the last name count, so a name that returns to its start is no
        // rename.
        QTest::newRow("rename and back")
            << QStringList{"A"} << QStringList{"rename 0 B", "rename 0 A"} << none << none;
        // Kept as specified: the new "A" is another template, and the old one is gone.
        QTest::newRow("delete, then a new one of that name")
            << QStringList{"A"} << QStringList{"remove 0", "add A"} << none << QStringList{"A"};
        // The old name is not reported as removed here: its template lives on as "B", and a choice
        // of "A" should follow it there, not the new "A".
        QTest::newRow("rename, then a new one of the old name")
            << QStringList{"A"} << QStringList{"rename 0 B", "add A"} << QStringList{"A>B"} << none;
        QTest::newRow("rename one, delete another")
            << QStringList{"T1", "T3"} << QStringList{"rename 0 T2", "remove 1"}
            << QStringList{"T1>T2"} << QStringList{"T3"};
        // The template is reported under its opening name "A"; the interim "X" was never known
        // outside the dialog.
        QTest::newRow("rename, then delete")
            << QStringList{"A", "B"} << QStringList{"rename 0 X", "remove 0"} << none
            << QStringList{"A"};
        QTest::newRow("moves rename nothing")
            << QStringList{"A", "B", "C"} << QStringList{"down 0", "down 1"} << none << none;
        QTest::newRow("a duplicate is new")
            << QStringList{"A"} << QStringList{"duplicate 0"} << none << none;
        // Removed from the bottom up, yet listed as A, C: the result follows the opening order,
        // not the order of the clicks.
        QTest::newRow("removed in opening order")
            << QStringList{"A", "B", "C"} << QStringList{"remove 2", "remove 0"} << none
            << QStringList{"A", "C"};
        // The swap goes through the spare name C so that no two templates share a name at any
        // step. The result holds both directions, so it has to be applied as one map; applied one
        // after the other, the second rename would undo the first.
        QTest::newRow("names swapped")
            << QStringList{"A", "B"} << QStringList{"rename 0 C", "rename 1 A", "rename 0 B"}
            << QStringList{"A>B", "B>A"} << none;
        // After the move "A" is in row 1. It must be recognised there, so opening names are tied
        // to the template and not to its row.
        QTest::newRow("renamed after a move")
            << QStringList{"A", "B"} << QStringList{"down 0", "rename 1 Z"} << QStringList{"A>Z"}
            << none;
    }

    void renamesAndRemovals()
    {
        QFETCH(QStringList, opening);
        QFETCH(QStringList, operations);
        QFETCH(QStringList, renames);
        QFETCH(QStringList, removed);
        Editor e(namedList(opening));
        for (const QString &op : std::as_const(operations)) {
            // Words are split at blanks, so the names in these rows cannot contain any.
            const QStringList p = op.split(QLatin1Char(' '));
            if (p[0] == QLatin1String("rename")) {
                e.rename(p[1].toInt(), p[2]);
            } else if (p[0] == QLatin1String("remove")) {
                e.list()->setCurrentRow(p[1].toInt());
                e.click("frameTemplateRemove");
            } else if (p[0] == QLatin1String("add")) {
                e.click("frameTemplateAdd");
                // A new template is appended at the end, hence the last row.
                e.rename(e.list()->count() - 1, p[1]);
            } else if (p[0] == QLatin1String("duplicate")) {
                e.list()->setCurrentRow(p[1].toInt());
                e.click("frameTemplateDuplicate");
            } else if (p[0] == QLatin1String("down")) {
                e.list()->setCurrentRow(p[1].toInt());
                e.click("frameTemplateDown");
            }
            QCOMPARE(e.error(), QString());
        }
        QStringList pairs;
        const QHash<QString, QString> map = e.dialog.renames();
        for (auto it = map.begin(); it != map.end(); ++it)
            pairs.append(it.key() + QLatin1Char('>') + it.value());
        // QHash gives its entries in no fixed order, so they are sorted before comparing. The
        // removed names are compared unsorted, as their order is part of the result.
        pairs.sort();
        QCOMPARE(pairs, renames);
        QCOMPARE(e.dialog.removed(), removed);
    }

    // What the main window does with an accepted edit: one map of renames plus deleted names
    // (mapped to nothing), handed with the list to every port's decode runner.
    void renamesReachEveryPort()
    {
        FrameTemplate t1 = example(QStringLiteral("T1"));
        FrameTemplate t3 = example(QStringLiteral("T3"));
        // A different header keeps the two templates distinct, so the runner left with T3 is not
        // served by a template that merely looks the same.
        t3.header = QByteArray::fromHex("BB66");
        const QList<FrameTemplate> original{t1, t3};
        qint64 now = 0;
        DecodeRunner follows;
        DecodeRunner loses;
        for (DecodeRunner *r : {&follows, &loses}) {
            // The clock stands still at 0, so the test does not depend on real time. The variable
            // is captured by reference and is declared before the runners, so it outlives them.
            r->setClock([&now] { return now; });
            // The templates go in before the choice that names one, and the check for no hold
            // below confirms that each runner found its template.
            r->setTemplates(original, {});
        }
        follows.setChoice({DecoderKind::Template, QStringLiteral("T1"), true});
        loses.setChoice({DecoderKind::Template, QStringLiteral("T3"), true});
        QCOMPARE(follows.hold(), Hold::None);
        QCOMPARE(loses.hold(), Hold::None);

        Editor e(original);
        e.rename(0, QStringLiteral("T2"));
        e.list()->setCurrentRow(1);
        e.click("frameTemplateRemove");
        e.button(QDialogButtonBox::Ok)->click();
        QCOMPARE(e.dialog.result(), int(QDialog::Accepted));

        const QList<FrameTemplate> edited = e.dialog.templates();
        QVERIFY(edited != original);
        QHash<QString, QString> map = e.dialog.renames();
        // An empty new name marks a deleted template. One map can then describe both kinds of
        // change, and the runners get it together with the new list.
        for (const QString &name : e.dialog.removed())
            map.insert(name, QString());
        QCOMPARE(map, (QHash<QString, QString>{{"T1", "T2"}, {"T3", ""}}));
        // Both runners receive the same map and must each apply only the entry for their own
        // choice: one follows T1 to T2, the other loses T3.
        for (DecodeRunner *r : {&follows, &loses})
            r->setTemplates(edited, map);

        QCOMPARE(follows.choice().kind, DecoderKind::Template);
        QCOMPARE(follows.choice().templateName, QStringLiteral("T2"));
        QCOMPARE(follows.hold(), Hold::None);
        // The spy is created only now, so frames from the setup could not be counted.
        QSignalSpy decoded(&follows, &DecodeRunner::framesDecoded);
        follows.ingestRx(QByteArray::fromHex(kExampleBytes.toLatin1()), QString());
        follows.flush();
        QList<DecodedFrame> frames;
        // Frames may arrive spread over several signals, so the lists are joined before counting.
        // One good frame shows that the renamed template is really in use and not just named in
        // the choice.
        for (const QList<QVariant> &emitted : std::as_const(decoded))
            frames += emitted.at(0).value<QList<DecodedFrame>>();
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).status, FrameStatus::Ok);

        // The runner whose template was deleted ends with no decoder at all, and does not switch
        // to the remaining template.
        QCOMPARE(loses.hold(), Hold::NoDecoder);
        QCOMPARE(loses.choice().kind, DecoderKind::None);
    }

    // OK without a change hands back an equal list, so the caller changes nothing.
    void okWithoutChangeGivesAnEqualList()
    {
        FrameTemplate rich = example(QStringLiteral("Rich"));
        rich.checksum.kind = ChecksumKind::Crc;
        rich.checksum.crc = CrcCatalog::Crc16Modbus;
        rich.fields = {field(), field([](FieldSpec &f) {
                           f.name = QStringLiteral("v");
                           f.type = FieldType::F32;
                           // A decimal fraction without an exact binary form: it must return as
                           // the same double after being shown as text, or the list would count as
                           // changed.
                           f.scale = 0.001;
                           f.decimals = 2;
                       })};
        FrameTemplate lines = named(QStringLiteral("Lines"));
        lines.framing = FramingKind::Delimiter;
        const QList<FrameTemplate> original{rich, lines, example()};
        Editor e(original);
        // The editor opens on row 0, so this visits 2 and then 1, and OK stores the last. Each
        // template is thereby loaded into the form and read back once.
        e.list()->setCurrentRow(2);
        e.list()->setCurrentRow(1);
        e.button(QDialogButtonBox::Ok)->click();
        QCOMPARE(e.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(e.dialog.templates().size(), original.size());
        for (int i = 0; i < original.size(); ++i)
            QCOMPARE(describe(e.dialog.templates().at(i)), describe(original.at(i)));
        // Equality of the whole list is what lets a caller skip the update; the loop above only
        // makes a difference readable.
        QVERIFY(e.dialog.templates() == original);
        QVERIFY(e.dialog.renames().isEmpty());
        QVERIFY(e.dialog.removed().isEmpty());
    }

    // Each column of the fields table: how a field shows, and how the (edited) cell reads.
    void fieldColumns_data()
    {
        // A row gives the stored field, the column, the expected cell text, whether to type
        // something, the text typed, the message if it cannot be read, and the field expected
        // afterwards. Rows without an edit check that the shown text reads back to the expected
        // field.
        QTest::addColumn<FieldSpec>("loaded");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<FieldSpec>("read");
        const QString ok;
        const auto with = [](const std::function<void(FieldSpec &)> &set) { return field(set); };
        const FieldSpec plain = field();

        // Blanks around a cell's text are dropped, here for a name and below for a number and a
        // unit.
        QTest::newRow("name") << plain << int(cName) << "temp" << true << "  probe " << ok
                              << with([](FieldSpec &f) { f.name = "probe"; });
        QTest::newRow("empty name is stored empty")
            << plain << int(cName) << "temp" << true << "" << ok
            << with([](FieldSpec &f) { f.name.clear(); });
        QTest::newRow("offset") << plain << int(cOffset) << "3" << true << " 17 " << ok
                                << with([](FieldSpec &f) { f.offset = 17; });
        QTest::newRow("offset empty") << plain << int(cOffset) << "3" << true << ""
                                      << "Field temp: the offset is not a number" << plain;
        // 4294967296 is 2^32. Cut to 32 bits it would be stored silently as offset 0, so it has to
        // be refused.
        QTest::newRow("offset beyond 32 bits")
            << plain << int(cOffset) << "3" << true << "4294967296"
            << "Field temp: the offset is not a number" << plain;
        QTest::newRow("type") << with([](FieldSpec &f) { f.type = FieldType::U16; }) << int(cType)
                              << "U16" << true << "F64" << ok
                              << with([](FieldSpec &f) { f.type = FieldType::F64; });
        // The combo box has no entry for type 200 and shows its first, U8. Reading the form back
        // therefore turns the field into a U8, which is what the plain field is.
        QTest::newRow("unknown type shows the first")
            << with([](FieldSpec &f) { f.type = FieldType(200); }) << int(cType) << "U8" << false
            << "" << ok << plain;
        QTest::newRow("length 0 is empty")
            << plain << int(cLength) << "" << false << "" << ok << plain;
        // Empty stands for the default in most cells: length 0 here, scale 1, addend 0 and
        // decimals -1 in the rows below. Such defaults show as empty only for length and decimals,
        // while scale and add show 1 and 0.
        QTest::newRow("length") << with([](FieldSpec &f) { f.length = 5; }) << int(cLength) << "5"
                                << true << "" << ok << plain;
        QTest::newRow("length not a number") << plain << int(cLength) << "" << true << "5b"
                                             << "Field temp: the length is not a number" << plain;
        QTest::newRow("bits of a U8 are empty")
            << plain << int(cBits) << "" << false << "" << ok << plain;
        // Bit 0 is also the default range. It has to be shown for a Bits field, while the row
        // above leaves the same range hidden for a U8.
        const FieldSpec bits0 = with([](FieldSpec &f) { f.type = FieldType::Bits; });
        QTest::newRow("bit 0 of a Bits field")
            << bits0 << int(cBits) << "0" << false << "" << ok << bits0;
        // Start 5 and count 3 cover bits 5, 6 and 7, and the cell names the first and the last: 5
        // + 3 - 1 = 7. A single number such as 7 means a count of 1.
        const FieldSpec bits57 = with([](FieldSpec &f) {
            f.type = FieldType::Bits;
            f.bitStart = 5;
            f.bitCount = 3;
        });
        QTest::newRow("bit range")
            << bits57 << int(cBits) << "5..7" << true << " 7 " << ok << with([](FieldSpec &f) {
                   f.type = FieldType::Bits;
                   f.bitStart = 7;
               });
        QTest::newRow("bits emptied")
            << bits57 << int(cBits) << "5..7" << true << "" << ok << bits0;
        QTest::newRow("bits with a dash") << bits57 << int(cBits) << "5..7" << true << "5-7"
                                          << "Field temp: bits are written \"5..7\"" << bits57;
        QTest::newRow("byte order")
            << with([](FieldSpec &f) { f.endian = Endian::Little; }) << int(cEndian)
            << "Little (DC BA)" << true << "Word swap (CD AB)" << ok
            << with([](FieldSpec &f) { f.endian = Endian::WordSwap; });
        // A decimal comma is accepted as well as a point, so 1,5 reads as 1.5.
        QTest::newRow("scale 1") << plain << int(cScale) << "1" << true << "1,5" << ok
                                 << with([](FieldSpec &f) { f.scale = 1.5; });
        QTest::newRow("scale tiny")
            << with([](FieldSpec &f) { f.scale = 1e-20; }) << int(cScale) << "1e-20" << true
            << "1e3" << ok << with([](FieldSpec &f) { f.scale = 1000; });
        QTest::newRow("scale emptied") << with([](FieldSpec &f) { f.scale = 0.1; }) << int(cScale)
                                       << "0.1" << true << "" << ok << plain;
        // Some number parsers accept "inf". A field scaled by it would show no usable value, so
        // only finite numbers pass.
        QTest::newRow("scale infinite") << plain << int(cScale) << "1" << true << "inf"
                                        << "Field temp: scale and add are numbers" << plain;
        QTest::newRow("add") << with([](FieldSpec &f) { f.addend = -273.15; }) << int(cAdd)
                             << "-273.15" << true << "" << ok << plain;
        QTest::newRow("add not a number") << plain << int(cAdd) << "0" << true << "abc"
                                          << "Field temp: scale and add are numbers" << plain;
        QTest::newRow("decimals automatic are empty")
            << plain << int(cDecimals) << "" << false << "" << ok << plain;
        QTest::newRow("decimals") << with([](FieldSpec &f) { f.decimals = 0; }) << int(cDecimals)
                                  << "0" << true << "" << ok << plain;
        QTest::newRow("decimals not a number") << plain << int(cDecimals) << "" << true << "two"
                                               << "Field temp: decimals is a number" << plain;
        QTest::newRow("unit") << with([](FieldSpec &f) { f.unit = "\u00B0C"; }) << int(cUnit)
                              << "\u00B0C" << true << " V " << ok
                              << with([](FieldSpec &f) { f.unit = "V"; });
        QTest::newRow("labels") << with([](FieldSpec &f) { f.labels = "0=Off;1=On"; })
                                << int(cLabels) << "0=Off;1=On" << true << "" << ok << plain;
        // The offset is decimal and the value hex, with or without 0x and with blanks allowed
        // around the sign: byte 12 must be 0xFF. A stored condition is shown compactly with two
        // hex digits, as in "3=01".
        QTest::newRow("when empty")
            << plain << int(cWhen) << "" << true << "12 = 0xff" << ok << with([](FieldSpec &f) {
                   f.whenOffset = 12;
                   f.whenValue = 0xFF;
               });
        QTest::newRow("when") << with([](FieldSpec &f) {
            f.whenOffset = 3;
            f.whenValue = 1;
        }) << int(cWhen) << "3=01"
                              << true << "" << ok << plain;
        QTest::newRow("when with a colon")
            << plain << int(cWhen) << "" << true << "3:01"
            << "Field temp: When is written \"3=01\" (byte 3 is 0x01)" << plain;
    }

    void fieldColumns()
    {
        QFETCH(FieldSpec, loaded);
        QFETCH(int, column);
        QFETCH(QString, shown);
        QFETCH(bool, edit);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(FieldSpec, read);
        FrameTemplate t = named(QStringLiteral("T"));
        t.fields = {loaded};
        Editor e({t, named(QStringLiteral("other"))});
        QCOMPARE(e.fields()->rowCount(), 1);
        QCOMPARE(e.cell(0, column), shown);
        // Rows that only check the display skip this, but they still go through the store below.
        if (edit)
            e.setCell(0, column, typed);
        e.list()->setCurrentRow(1);
        QCOMPARE(e.error(), error);
        // An unreadable cell must keep the editor on the template, with the stored field as it
        // was.
        if (!error.isEmpty()) {
            QCOMPARE(e.list()->currentRow(), 0);
            QCOMPARE(describe(e.dialog.templates().at(0).fields.at(0)), describe(loaded));
            return;
        }
        QCOMPARE(describe(e.dialog.templates().at(0).fields.at(0)), describe(read));
    }

    // Messages name the field, or its row; the first problem of the whole form wins.
    void fieldMessages_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("cells"); // "row column text"
        QTest::addColumn<QString>("error");
        // Cells are given as row, column and text, in the order in which they are typed. The error
        // expected depends on the order of reading, not of typing.
        QTest::newRow("named field")
            << "AA 55" << QStringList{"0 1 x"} << "Field temperature: the offset is not a number";
        // The first entry ends in a blank, so its text is empty and clears the name; the message
        // then counts rows from 1. The range 9..8 runs backwards and is refused, although the
        // field is a U8 that does not use bits.
        QTest::newRow("unnamed third row") << "AA 55" << QStringList{"2 0 ", "2 4 9..8"}
                                           << "Field row 3: bits are written \"5..7\"";
        // Three cells are wrong. Row 0 is read before row 1, and within it column 8, the decimals,
        // before column 11, the condition.
        QTest::newRow("rows in order, columns left to right")
            << "AA 55" << QStringList{"1 1 x", "0 11 3:1", "0 8 y"}
            << "Field temperature: decimals is a number";
        QTest::newRow("the framing before the fields")
            << "AA5" << QStringList{"0 1 x"} << "Header: Hex bytes need two digits each.";
    }

    void fieldMessages()
    {
        QFETCH(QString, header);
        QFETCH(QStringList, cells);
        QFETCH(QString, error);
        FrameTemplate t = named(QStringLiteral("T"));
        t.fields = {field([](FieldSpec &f) { f.name = "temperature"; }),
                    field([](FieldSpec &f) { f.name = "pressure"; }),
                    field([](FieldSpec &f) { f.name = "flow"; })};
        Editor e({t, named(QStringLiteral("other"))});
        e.header()->setText(header);
        for (const QString &c : std::as_const(cells)) {
            const QStringList p = c.split(QLatin1Char(' '));
            // The text itself may contain blanks, so whatever follows the second number is joined
            // together again.
            e.setCell(p[0].toInt(), p[1].toInt(), p.mid(2).join(QLatin1Char(' ')));
        }
        e.list()->setCurrentRow(1);
        QCOMPARE(e.error(), error);
        QCOMPARE(e.list()->currentRow(), 0);
    }

    // Complements the message test: "row 3" is only a way to name the field in a message, and the
    // stored name remains empty.
    void unnamedRowIsStoredEmpty()
    {
        FrameTemplate t = named(QStringLiteral("T"));
        t.fields = {field(), field()};
        Editor e({t, named(QStringLiteral("other"))});
        e.setCell(1, cName, QString());
        e.list()->setCurrentRow(1);
        QCOMPARE(e.error(), QString());
        QCOMPARE(e.dialog.templates().at(0).fields.at(1).name, QString());
    }

    // A new field starts right behind the header, at offset 2 for the stored AA 55. Its name comes
    // from the row count, so the second is "field2".
    void addFieldProposesTheStoredHeader()
    {
        FrameTemplate t = named(QStringLiteral("T"));
        Editor e({t});
        e.click("frameTemplateFieldAdd");
        QCOMPARE(e.fields()->rowCount(), 1);
        QCOMPARE(e.cell(0, cName), QStringLiteral("field1"));
        QCOMPARE(e.cell(0, cOffset), QStringLiteral("2"));
        QCOMPARE(e.fields()->currentRow(), 0);
        QCOMPARE(e.fields()->currentColumn(), int(cName));
        // A header typed but not stored does not count yet.
        e.header()->setText(QStringLiteral("01 02 03"));
        e.click("frameTemplateFieldAdd");
        QCOMPARE(e.cell(1, cName), QStringLiteral("field2"));
        QCOMPARE(e.cell(1, cOffset), QStringLiteral("2"));
        QCOMPARE(e.fields()->currentRow(), 1);
        // Added rows reach the template at the next store.
        QVERIFY(e.dialog.templates().at(0).fields.isEmpty());
        e.click("frameTemplateFieldAdd"); // stores nothing by itself
        QVERIFY(e.dialog.templates().at(0).fields.isEmpty());
        // OK stores the form, and only now do the three rows and the longer header arrive. The
        // proposed offsets stay at 2: they were fixed when the rows were added.
        e.button(QDialogButtonBox::Ok)->click();
        QCOMPARE(e.dialog.templates().at(0).fields.size(), 3);
        QCOMPARE(e.dialog.templates().at(0).fields.at(2).offset, 2);
        QCOMPARE(e.dialog.templates().at(0).header, QByteArray::fromHex("010203"));
    }

    // Unlike adding, removing a field stores the form at once, so the change is visible in the
    // template without leaving it.
    void removeFieldStoresAtOnce()
    {
        FrameTemplate t = named(QStringLiteral("T"));
        t.fields = {field([](FieldSpec &f) { f.name = "a"; }),
                    field([](FieldSpec &f) { f.name = "b"; })};
        Editor e({t});
        e.click("frameTemplateFieldRemove"); // no current row: nothing
        QCOMPARE(e.fields()->rowCount(), 2);
        e.fields()->setCurrentCell(0, cOffset);
        e.click("frameTemplateFieldRemove");
        QCOMPARE(e.fields()->rowCount(), 1);
        QCOMPARE(e.error(), QString());
        QCOMPARE(e.dialog.templates().at(0).fields.size(), 1);
        QCOMPARE(e.dialog.templates().at(0).fields.at(0).name, QStringLiteral("b"));

        // With a problem in the form the row goes, the store fails and says why.
        e.header()->setText(QStringLiteral("A"));
        // The table and the stored template now differ: the row has gone from the table, while the
        // template still holds its one field until the header can be read.
        e.fields()->setCurrentCell(0, cName);
        e.click("frameTemplateFieldRemove");
        QCOMPARE(e.fields()->rowCount(), 0);
        QCOMPARE(e.error(), QStringLiteral("Header: Hex bytes need two digits each."));
        QCOMPARE(e.dialog.templates().at(0).fields.size(), 1);
    }

    void moveFieldReloadsAndKeepsTheColumn()
    {
        FrameTemplate t = named(QStringLiteral("T"));
        t.fields = {field([](FieldSpec &f) { f.name = "a"; }),
                    field([](FieldSpec &f) { f.name = "b"; }),
                    field([](FieldSpec &f) { f.name = "c"; })};
        Editor e({t});
        // Reads the order from the stored templates, not from the table, so it proves that a move
        // has been stored.
        const auto order = [&e] {
            QStringList names;
            for (const FieldSpec &f : e.dialog.templates().at(0).fields)
                names.append(f.name);
            return names;
        };
        e.fields()->setCurrentCell(1, cScale);
        // The cell is edited but not stored when the move is requested. Moving stores the form
        // first, so the 2.5 travels with its field, and the reloaded cell shows the point where a
        // comma was typed.
        e.setCell(1, cScale, QStringLiteral("2,5"));
        e.click("frameTemplateFieldDown");
        QCOMPARE(order(), (QStringList{"a", "c", "b"}));
        QCOMPARE(e.dialog.templates().at(0).fields.at(2).scale, 2.5);
        QCOMPARE(e.cell(2, cName), QStringLiteral("b"));
        QCOMPARE(e.cell(2, cScale), QStringLiteral("2.5"));
        // The reload rebuilds the table, and the selection has to follow the moved field to its
        // new row in the same column, so that repeated clicks keep moving it.
        QCOMPARE(e.fields()->currentRow(), 2);
        QCOMPARE(e.fields()->currentColumn(), int(cScale));

        e.click("frameTemplateFieldDown"); // the last down: nothing
        QCOMPARE(order(), (QStringList{"a", "c", "b"}));
        QCOMPARE(e.fields()->currentRow(), 2);
        // Row 0 cannot go up. The move after this one starts from the last row and shows that the
        // column is kept on the way up as well.
        e.fields()->setCurrentCell(0, cUnit);
        e.click("frameTemplateFieldUp"); // the first up: nothing
        QCOMPARE(order(), (QStringList{"a", "c", "b"}));
        e.fields()->setCurrentCell(2, cWhen);
        e.click("frameTemplateFieldUp");
        QCOMPARE(order(), (QStringList{"a", "b", "c"}));
        QCOMPARE(e.fields()->currentRow(), 1);
        QCOMPARE(e.fields()->currentColumn(), int(cWhen));

        // A form that cannot be stored moves nothing.
        e.setCell(1, cOffset, QStringLiteral("x"));
        e.click("frameTemplateFieldUp");
        // The row under the cursor is the faulty one, and it stays where it is with its text,
        // ready to be corrected.
        QCOMPARE(e.error(), QStringLiteral("Field b: the offset is not a number"));
        QCOMPARE(order(), (QStringList{"a", "b", "c"}));
        QCOMPARE(e.cell(1, cName), QStringLiteral("b"));
    }

    // The test decode: its messages, and one line per frame of a fresh decoder.
    void testDecode_data()
    {
        QTest::addColumn<QString>("header"); // typed into the header box first; "-" keeps it
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("lines");
        const QString keep = QStringLiteral("-");
        QTest::newRow("empty") << keep << "" << QStringList{"Paste some bytes to decode."};
        // Blanks, commas, semicolons, dashes and colons only separate bytes, so this text holds
        // none and gets the same hint as an empty one.
        QTest::newRow("separators only")
            << keep << " , ;-: " << QStringList{"Paste some bytes to decode."};
        QTest::newRow("one digit") << keep << "A" << QStringList{"Hex bytes need two digits each."};
        QTest::newRow("not hex") << keep << "GG"
                                 << QStringList{"Only hex digits (0-9, A-F) are allowed."};
        // Two checks can stop the test: first the form has to be readable, then the template has
        // to be valid. This row fails the first, the next one, with an empty header box, the
        // second.
        QTest::newRow("header box holds A")
            << "A" << kExampleBytes
            << QStringList{"The template is not complete: Header: Hex bytes need two digits each."};
        QTest::newRow("template not valid")
            << "" << kExampleBytes
            << QStringList{"The template is not complete: Header framing needs at least one "
                           "header byte."};
        QTest::newRow("the placeholder's example")
            << keep << kExampleBytes << QStringList{"#1  OK  11 bytes"};
        QTest::newRow("two frames") << keep << kExampleBytes + QLatin1Char(' ') + kExampleBytes
                                    << QStringList{"#1  OK  11 bytes", "#2  OK  11 bytes"};
        // The stray byte gets a line of its own and the following frame is still found, so bad
        // bytes do not cost the good frame behind them.
        QTest::newRow("noise first")
            << keep << "00 " + kExampleBytes
            << QStringList{"#1  Unrecognized  1 unrecognized byte", "#2  OK  11 bytes"};
        QTest::newRow("wrong sum") << keep << "AA 55 07 01 01 02 41 20 00 00 6D"
                                   << QStringList{"#1  Checksum error  11 bytes"};
        // The length 07 promises seven more bytes and a checksum, but only one byte follows. The
        // decoder would go on waiting, so the end of the pasted text has to close the frame.
        QTest::newRow("cut short, reported at the end")
            << keep << "AA 55 07 01" << QStringList{"#1  Incomplete  4 bytes"};
        // The header box says AA 56 while the stored template still has AA 55, so a match proves
        // that the form is used. The checksum stays 6C because the sum starts at byte 2, behind
        // the header.
        QTest::newRow("the form as edited")
            << "AA 56"
            << "AA 56 07 01 01 02 41 20 00 00 6C" << QStringList{"#1  OK  11 bytes"};
    }

    void testDecode()
    {
        QFETCH(QString, header);
        QFETCH(QString, input);
        QFETCH(QStringList, lines);
        const QList<FrameTemplate> original{example()};
        Editor e(original);
        // "-" leaves the box alone, since an empty text is itself a case to test.
        if (header != QLatin1String("-"))
            e.header()->setText(header);
        // The same lines are both returned and shown in the results list.
        QCOMPARE(e.dialog.runTest(input), lines);
        QCOMPARE(e.resultLines(), lines);
        // Nothing is stored, whatever the outcome; Cancel then drops the edit.
        QCOMPARE(e.dialog.templates(), original);
        QCOMPARE(e.error(), QString());
        // Cancel works whether or not the form can be read: closing without storing needs no valid
        // form.
        e.button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(e.dialog.result(), int(QDialog::Rejected));
    }

    void testResultsShowTheirFields()
    {
        FrameTemplate t = example();
        // The frame has one field at byte 3 and a 16-bit one at bytes 6 and 7, which in the
        // example are 41 20, or 16672 in big-endian order.
        t.fields = {field([](FieldSpec &f) {
                        f.name = "kind";
                        f.offset = 3;
                    }),
                    field([](FieldSpec &f) {
                        f.name = "value";
                        f.offset = 6;
                        f.type = FieldType::U16;
                    })};
        Editor e({t});
        // The sum from byte 2 is 07+02+01+02+00+05 = 11, so this frame is good. In the one below,
        // the sum is 07+03+01+02+41+20 = 6E but the last byte is 00, which gives the checksum
        // error and the expected value in its message.
        const QString second = QStringLiteral("AA 55 07 02 01 02 00 05 00 00 11");
        const QString bad = QStringLiteral("AA 55 07 03 01 02 41 20 00 00 00");
        const QStringList lines =
            e.dialog.runTest(kExampleBytes + QLatin1Char(' ') + second + QLatin1Char(' ') + bad);
        QCOMPARE(lines, (QStringList{"#1  OK  kind=1, value=16672", "#2  OK  kind=2, value=5",
                                     "#3  Checksum error  kind=3, value=16672"}));
        // The first result is selected without a click, so its fields show at once. The checksum
        // is added as a last row after the template's own fields.
        QCOMPARE(e.resultRow(), 0);
        QCOMPARE(e.treeRows(), (QStringList{"kind=1", "value=16672", "Checksum=0x6C OK"}));
        e.selectResult(1);
        QCOMPARE(e.treeRows(), (QStringList{"kind=2", "value=5", "Checksum=0x11 OK"}));
        // No brush means the item has no colour of its own and follows the theme. Only the value
        // of the failed checksum gets the red, and the good fields in the same frame stay plain.
        QCOMPARE(e.tree()->topLevelItem(2)->foreground(1).style(), Qt::NoBrush);
        e.selectResult(2);
        QCOMPARE(e.treeRows(),
                 (QStringList{"kind=3", "value=16672", "Checksum=0x00 (expected 0x6E)"}));
        QCOMPARE(e.tree()->topLevelItem(2)->foreground(1).color(), QColor(0xD3, 0x2F, 0x2F));
        QCOMPARE(e.tree()->topLevelItem(1)->foreground(1).style(), Qt::NoBrush);

        // A message line has no fields; the next run starts afresh.
        QCOMPARE(e.dialog.runTest(QStringLiteral("AA 55 07 01")),
                 QStringList{"#1  Incomplete  kind=1"});
        // Without a header these eight bytes cannot form a frame. If the four bytes of the run
        // before were still held, they would supply the header and length, so this result also
        // shows that no decoder state is carried over.
        QCOMPARE(e.dialog.runTest(QStringLiteral("01 01 02 41 20 00 00 6C")),
                 QStringList{"#1  Unrecognized  8 unrecognized bytes"});
        QCOMPARE(e.dialog.runTest(QString()), QStringList{"Paste some bytes to decode."});
        // The tree must not keep showing the fields of the earlier run, neither after the message
        // nor when its line is selected.
        QCOMPARE(e.tree()->topLevelItemCount(), 0);
        e.selectResult(0);
        QCOMPARE(e.tree()->topLevelItemCount(), 0);
    }

    // The field tree: one row per field, a deeper field indented one step, errors in red.
    void fieldTree()
    {
        QTreeWidget tree;
        tree.setColumnCount(2);
        // The fifth value of each entry is its depth and the last marks an error. Depths 0, 1 and
        // 3 show that anything below the top gets the same four blanks.
        frametemplatedialog::fillFieldTree(&tree, {DecodedField{"top", "1", 0, 1, 0, false},
                                                   DecodedField{"inner", "2", 1, 1, 1, true},
                                                   DecodedField{"deeper", "3", 2, 1, 3, false}});
        QCOMPARE(tree.topLevelItemCount(), 3);
        QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("top"));
        QCOMPARE(tree.topLevelItem(1)->text(0), QStringLiteral("    inner"));
        QCOMPARE(tree.topLevelItem(2)->text(0), QStringLiteral("    deeper"));
        QCOMPARE(tree.topLevelItem(1)->foreground(1).color(), QColor(QStringLiteral("#D32F2F")));
        QCOMPARE(tree.topLevelItem(1)->foreground(0).style(), Qt::NoBrush);
        // Depth is drawn with blanks only. The rows remain top-level items, so nothing can be
        // collapsed out of sight.
        QCOMPARE(tree.topLevelItem(2)->childCount(), 0);
    }

    // Two read responses built by pymodbus's RTU framer, pasted as one text, decoded with a
    // template for them; a flipped register byte breaks the CRC.
    void pymodbusResponses()
    {
        // The script prints each frame as one line of hex, checksum included. The registers are
        // 4660, which is 0x1234, and the pair 42 and 65535, giving frames of different length.
        // Taking frames from another implementation checks the CRC and its byte order
        // independently of this program's own code.
        const QString script = QStringLiteral(
            "from pymodbus.factory import ClientDecoder\n"
            "from pymodbus.framer.rtu_framer import ModbusRtuFramer\n"
            "from pymodbus.register_read_message import ReadHoldingRegistersResponse\n"
            "framer = ModbusRtuFramer(ClientDecoder())\n"
            "for regs in ([4660], [42, 65535]):\n"
            "    m = ReadHoldingRegistersResponse(regs)\n"
            "    m.unit_id = 1\n"
            "    print(framer.buildPacket(m).hex())\n");
        const testsupport::ProcessResult run =
            testsupport::runSystemPython({QStringLiteral("-c"), script});
        // Needs a system Python with pymodbus. Without one the test fails and shows the error
        // output.
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        const QList<QByteArray> frames = run.out.trimmed().split('\n');
        QCOMPARE(frames.size(), 2);
        // Unit 1, function 3 and a byte count of 2 for the single register; checked first so that
        // a changed script output is noticed before the decoding is blamed.
        QCOMPARE(frames.at(0).left(6), QByteArray("010302"));

        FrameTemplate t;
        t.name = QStringLiteral("Holding registers");
        t.header = QByteArray::fromHex("0103");
        // Byte 2 counts the data bytes up to the CRC: 02 for one register, 04 for two. With three
        // bytes before the data and two of CRC, the frames are 7 and 9 bytes long.
        t.length = {2, 1, Endian::Big, LengthScope::AfterFieldToChecksum, 0};
        t.checksum.kind = ChecksumKind::Crc;
        t.checksum.crc = CrcCatalog::Crc16Modbus;
        t.checksum.start = 0;
        // Modbus RTU sends the low byte of the CRC first, while register values are big-endian, so
        // the field below keeps the default order.
        t.checksum.order = Endian::Little;
        FieldSpec reg;
        reg.name = QStringLiteral("register");
        // Only the first register is described, so the second frame shows 42 and its 65535 is left
        // out.
        reg.offset = 3;
        reg.type = FieldType::U16;
        t.fields = {reg};
        Editor e({t});

        const QString pasted = QString::fromLatin1(frames.at(0) + ' ' + frames.at(1));
        QCOMPARE(e.dialog.runTest(pasted),
                 (QStringList{"#1  OK  register=4660", "#2  OK  register=42"}));
        QCOMPARE(e.treeRows().value(0), QStringLiteral("register=4660"));
        // The CRC row is checked by its ending alone, as the test does not fix the checksum value.
        QVERIFY2(e.treeRows().value(1).endsWith(QLatin1String(" OK")),
                 qPrintable(e.treeRows().join(QLatin1Char('|'))));
        e.selectResult(1);
        QCOMPARE(e.treeRows().value(0), QStringLiteral("register=42"));

        QByteArray flipped = QByteArray::fromHex(frames.at(1));
        // Register 42 is the bytes 00 2A at positions 3 and 4. Flipping 2A gives D5, which is the
        // 213 expected below: the field is still shown, and the CRC error marks the frame as
        // damaged.
        flipped[4] = char(flipped.at(4) ^ 0xFF); // the low byte of the first register
        const QString damaged = QString::fromLatin1(frames.at(0) + ' ' + flipped.toHex(' '));
        QCOMPARE(e.dialog.runTest(damaged),
                 (QStringList{"#1  OK  register=4660", "#2  Checksum error  register=213"}));
    }
};

// As in the codec test, the class with Q_OBJECT lives in this source file, so its moc output must
// be included here.
PELORIN_TEST_MAIN(TestFrameTemplateDialog)
#include "tst_frame_template_dialog.moc"
