/*
 * Drives the ToolBox window through its own widgets, found by object name, and compares what they
 * display with known hex, CRC and conversion results. Each test function builds a fresh ToolBox,
 * so no widget state passes from one case to the next; the clipboard is shared beyond the window.
 * The window is never shown, because setting text, changing an index and click() take effect on
 * hidden widgets too. Renaming a child widget or reordering a combo box therefore breaks these
 * tests even when the calculations stay right.
 */
#include "app/toolbox.h"

#include "support/test_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>

namespace {

// Looks a widget up by type and object name at any depth. QCOMPARE and QVERIFY would only return
// from this helper on failure, so a missing widget ends the run through qFatal() and callers can
// use the pointer without a null check. The widget still belongs to the box.
template <typename T> T *child(ToolBox &box, const char *name)
{
    T *found = box.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Selects by visible text. An unknown name makes findText() return -1, which clears the selection
// instead of failing here, so the name must match an entry exactly, including case.
void selectAlgorithm(ToolBox &box, const QString &name)
{
    auto *combo = child<QComboBox>(box, "cbName");
    combo->setCurrentIndex(combo->findText(name));
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills a table, and the
// slot of the same name without the suffix runs once per row. A failed check leaves the current
// function at once, so later checks for that row are skipped.
class TestToolBox : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        ToolBox box;
        QCOMPARE(box.windowTitle(), QStringLiteral("Toolbox"));
        QCOMPARE(box.minimumSize(), QSize(600, 450));
        QVERIFY(box.windowFlags() & Qt::Tool);
        auto *tabs = child<QTabWidget>(box, "tabWidget");
        // The start page is identified by the object name of its widget, while the tab captions
        // below are checked by index.
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("crcCalculator"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Converter"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("CRC Calculator"));
        QVERIFY(child<QRadioButton>(box, "rbHex")->isChecked());
        QStringList names;
        auto *combo = child<QComboBox>(box, "cbName");
        // Collecting the texts lets one comparison fix the names, their number and their order.
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        QCOMPARE(names, (QStringList{"CRC-4/ITU", "CRC-5/ITU", "CRC-5/USB", "CRC-6/ITU", "CRC-8",
                                     "CRC-16/MODBUS", "CRC-16/USB", "CRC-32", "Custom"}));
        // Custom is the ninth entry, so index 8. Missing item data would convert to 0 and fail
        // here.
        QCOMPARE(combo->itemData(8).toInt(), 8);
        // The start computes once: the CRC of no bytes.
        QVERIFY(box.hasResult());
        QVERIFY(child<QPushButton>(box, "btnInsertFrame")->isEnabled());
        // A line edit can be read-only and still show the preset's value; a check box has no such
        // mode, so it is tested for being disabled.
        QVERIFY(child<QLineEdit>(box, "lePoly")->isReadOnly());
        QVERIFY(!child<QCheckBox>(box, "cbRefin")->isEnabled());
        // fixedPitch() reports the attribute set on the font, which can be false for a monospaced
        // family, so equality with the system's fixed font is accepted as well.
        QVERIFY(child<QLineEdit>(box, "leResult")->font().fixedPitch() ||
                child<QLineEdit>(box, "leResult")->font() ==
                    QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }

    // Hex parsing over the whole input path: errors name the 1-based position, a nibble
    // survives blanks, every kind of blank is skipped.
    void hexInput_data()
    {
        // An empty error column marks valid input. The bytes column is compared for valid rows
        // alone, so it stays empty in the failing ones.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("bytes");
        const QString incomplete = QStringLiteral("Hex input must contain complete bytes.");
        QTest::newRow("lone digit") << "01 0" << incomplete << "";
        // G has index 4, which is reported as position 5. The 0 before it is still waiting for its
        // second digit, so the bad character has to win over the incomplete byte.
        QTest::newRow("bad character") << "01 0G"
                                       << "Invalid hex character at position 5."
                                       << "";
        QTest::newRow("first character") << "x"
                                         << "Invalid hex character at position 1."
                                         << "";
        QTest::newRow("nibble across blank") << "A B"
                                             << ""
                                             << "AB";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("only blanks") << " \t\r\n"
                                     << ""
                                     << "";
        // The digits after \t, \n, \v, \f and \r are input, since these escapes take one letter
        // each.
        QTest::newRow("ascii blanks") << "01\t02\n03\v04\f05\r06 07"
                                      << ""
                                      << "01 02 03 04 05 06 07";
        QTest::newRow("nel and nbsp") << u"01\u008502\u00A003"_qs << ""
                                      << "01 02 03";
        QTest::newRow("unicode spaces") << u"0A\u2003\u30000B\u2028"_qs << ""
                                        << "0A 0B";
        QTest::newRow("lower case") << "ff0a"
                                    << ""
                                    << "FF 0A";
        // The two blanks are counted although they are skipped, and the first z is the one
        // reported.
        QTest::newRow("blank counts in position") << "  zz"
                                                  << "Invalid hex character at position 3."
                                                  << "";
    }

    void hexInput()
    {
        QFETCH(QString, input);
        QFETCH(QString, error);
        QFETCH(QString, bytes);
        // Parsing directly sees the exact characters of the row, whereas a text edit may normalise
        // line breaks and non-breaking spaces before the window reads them.
        const ToolBox::HexParseResult parsed = ToolBox::parseHex(input);
        QCOMPARE(parsed.ok, error.isEmpty());
        if (!parsed.ok) {
            QCOMPARE(ToolBox::hexErrorMessage(parsed), error);
        } else {
            QCOMPARE(ToolBox::hexPairs(parsed.bytes), bytes);
        }
        // The same through the window: the error label and a cleared result.
        ToolBox box;
        // Hex input is the start setting, and setting the text is enough to recompute: no button
        // is pressed before the checks.
        child<QPlainTextEdit>(box, "inputCrc")->setPlainText(input);
        QCOMPARE(child<QLabel>(box, "crcErrorLabel")->text(), error);
        QCOMPARE(box.hasResult(), error.isEmpty());
        QCOMPARE(child<QLineEdit>(box, "leResult")->text().isEmpty(), !error.isEmpty());
        QCOMPARE(child<QPushButton>(box, "btnInsertFrame")->isEnabled(), error.isEmpty());
        // The converter reads hex the same way.
        child<QPlainTextEdit>(box, "inputText")->setPlainText(input);
        // The converter, unlike the calculator, is run by its button, so its error label is
        // checked after the click.
        child<QPushButton>(box, "hexToText")->click();
        QCOMPARE(child<QLabel>(box, "converterErrorLabel")->text(), error);
    }

    // CRC-16/MODBUS over "123456789": 4B37, wire bytes little-endian, and the frame.
    void modbusFrame()
    {
        ToolBox box;
        // ASCII must be chosen for the nine characters to count as the bytes 31 to 39; as hex they
        // would be an odd number of digits.
        child<QRadioButton>(box, "rbAscii")->setChecked(true);
        selectAlgorithm(box, QStringLiteral("CRC-16/MODBUS"));
        // Choosing this algorithm also moves the byte order to index 1, low byte first, which
        // turns 4B37 into 37 4B.
        QCOMPARE(child<QComboBox>(box, "cbByteOrder")->currentIndex(), 1);
        child<QPlainTextEdit>(box, "inputCrc")->setPlainText(QStringLiteral("123456789"));
        QCOMPARE(child<QLineEdit>(box, "leResult")->text(), QStringLiteral("4B37"));
        QCOMPARE(child<QLineEdit>(box, "leWireBytes")->text(), QStringLiteral("37 4B"));
        // The spy records from its construction on, so it has to exist before the click.
        QSignalSpy spy(&box, &ToolBox::insertRequested);
        child<QPushButton>(box, "btnInsertFrame")->click();
        QCOMPARE(spy.size(), 1);
        // The first argument of the first signal holds the nine data bytes followed by the two
        // wire bytes, as spaced hex pairs.
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("31 32 33 34 35 36 37 38 39 37 4B"));
        // The byte order changes the wire bytes without a new input: high byte first gives 4B 37.
        child<QComboBox>(box, "cbByteOrder")->setCurrentIndex(0);
        QCOMPARE(child<QLineEdit>(box, "leWireBytes")->text(), QStringLiteral("4B 37"));
        // Other algorithms go back to big-endian.
        selectAlgorithm(box, QStringLiteral("CRC-16/MODBUS"));
        selectAlgorithm(box, QStringLiteral("CRC-32"));
        QCOMPARE(child<QComboBox>(box, "cbByteOrder")->currentIndex(), 0);
        QCOMPARE(child<QLineEdit>(box, "leResult")->text(), QStringLiteral("CBF43926"));
        QCOMPARE(child<QLineEdit>(box, "leWireBytes")->text(), QStringLiteral("CB F4 39 26"));
        // Back to hex input: the text is no longer valid hex.
        child<QRadioButton>(box, "rbHex")->setChecked(true);
        // All nine characters are hex digits, but they make four pairs and one left over, so the
        // message is about complete bytes and not about a bad character.
        QCOMPARE(child<QLabel>(box, "crcErrorLabel")->text(),
                 QStringLiteral("Hex input must contain complete bytes."));
        QVERIFY(!box.hasResult());
    }

    // Custom parameters: the checks in their order, and padding by width in each base.
    void customParameters_data()
    {
        // The width is text as well, so that an empty field can be tested.
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("poly");
        QTest::addColumn<QString>("init");
        QTest::addColumn<QString>("xorout");
        QTest::addColumn<QString>("error");
        const QString fits = QStringLiteral("%1 must be a hexadecimal value that fits the width.");
        QTest::newRow("ok") << "8"
                            << "07"
                            << "00"
                            << "00"
                            << "";
        QTest::newRow("width empty") << ""
                                     << "07"
                                     << "00"
                                     << "00"
                                     << "Width must be between 1 and 64.";
        // Zero fits any width, so it needs a message of its own.
        QTest::newRow("poly zero") << "8"
                                   << "0"
                                   << "00"
                                   << "00"
                                   << "Polynomial must not be zero.";
        // 1FF needs nine bits, one more than the width. The same holds for 100 as the initial
        // value below.
        QTest::newRow("poly too wide") << "8"
                                       << "1FF"
                                       << "00"
                                       << "00" << fits.arg("Polynomial");
        // With all three values empty, the polynomial is named, which shows that it is checked
        // before the other two.
        QTest::newRow("poly empty first") << "8"
                                          << ""
                                          << ""
                                          << "" << fits.arg("Polynomial");
        QTest::newRow("init empty") << "8"
                                    << "07"
                                    << ""
                                    << "00" << fits.arg("Initial value");
        QTest::newRow("init too wide") << "8"
                                       << "07"
                                       << "100"
                                       << "00" << fits.arg("Initial value");
        QTest::newRow("xorout empty") << "8"
                                      << "07"
                                      << "00"
                                      << "" << fits.arg("Final XOR");
        // Sixteen hex digits fill all 64 bits. This is the upper limit, where shifting a 64-bit
        // value by the full width would be undefined in C++.
        QTest::newRow("width 64 full") << "64"
                                       << "42F0E1EBA9EA3693"
                                       << "FFFFFFFFFFFFFFFF"
                                       << "FFFFFFFFFFFFFFFF"
                                       << "";
    }

    void customParameters()
    {
        QFETCH(QString, width);
        QFETCH(QString, poly);
        QFETCH(QString, init);
        QFETCH(QString, xorout);
        QFETCH(QString, error);
        ToolBox box;
        selectAlgorithm(box, QStringLiteral("Custom"));
        QVERIFY(!child<QLineEdit>(box, "lePoly")->isReadOnly());
        QVERIFY(child<QCheckBox>(box, "cbRefin")->isEnabled());
        // The stored start values are shown.
        QCOMPARE(child<QLineEdit>(box, "lePoly")->text(), QStringLiteral("1021"));
        QCOMPARE(child<QLineEdit>(box, "leInit")->text(), QStringLiteral("FFFF"));
        // setText() emits textChanged but not textEdited, and the window has to follow it.
        // Combinations in between may be invalid; the checks start after the width, the last
        // field, is set.
        child<QLineEdit>(box, "leXorout")->setText(xorout);
        child<QLineEdit>(box, "leInit")->setText(init);
        child<QLineEdit>(box, "lePoly")->setText(poly);
        child<QLineEdit>(box, "leWidth")->setText(width);
        QCOMPARE(child<QLabel>(box, "crcErrorLabel")->text(), error);
        // The input is still empty here, so a valid row already has a result, the CRC of no bytes.
        QCOMPARE(box.hasResult(), error.isEmpty());
        if (error.isEmpty()) {
            // CRC-8 with poly 07 over "123456789" is F4; CRC-64/XZ is 995DC9BBDF1939FA.
            child<QRadioButton>(box, "rbAscii")->setChecked(true);
            child<QPlainTextEdit>(box, "inputCrc")->setPlainText(QStringLiteral("123456789"));
            // The two valid rows differ in width, which selects the expected value. The 8-bit one
            // is computed without reflection; the 64-bit one needs both input and output
            // reflected.
            if (width == QLatin1String("8")) {
                QCOMPARE(child<QLineEdit>(box, "leResult")->text(), QStringLiteral("F4"));
            } else {
                child<QCheckBox>(box, "cbRefin")->setChecked(true);
                child<QCheckBox>(box, "cbRefout")->setChecked(true);
                QCOMPARE(child<QLineEdit>(box, "leResult")->text(),
                         QStringLiteral("995DC9BBDF1939FA"));
                QCOMPARE(child<QLineEdit>(box, "leWireBytes")->text(),
                         QStringLiteral("99 5D C9 BB DF 19 39 FA"));
            }
        }
    }

    void widthPadding_data()
    {
        // The base is an index into cbResultBase: 0 hex, 1 decimal, 2 octal, 3 binary. The texts
        // are one value: 80F is 2048 + 15 = 2063.
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("text");
        // Custom width 12, poly 80F, init 0, no reflection, over the empty input: 0; over
        // the byte 01: 80F.
        QTest::newRow("hex") << 0 << "80F";
        QTest::newRow("dec") << 1 << "2063";
        QTest::newRow("oct") << 2 << "4017";
        QTest::newRow("bin") << 3 << "100000001111";
    }

    void widthPadding()
    {
        QFETCH(int, base);
        QFETCH(QString, text);
        ToolBox box;
        selectAlgorithm(box, QStringLiteral("Custom"));
        child<QLineEdit>(box, "leWidth")->setText(QStringLiteral("12"));
        child<QLineEdit>(box, "lePoly")->setText(QStringLiteral("80F"));
        child<QLineEdit>(box, "leInit")->setText(QStringLiteral("0"));
        child<QComboBox>(box, "cbResultBase")->setCurrentIndex(base);
        // Twelve bits round up to two whole bytes. leXorout is not set here, so the zero also
        // relies on its start value being zero.
        QCOMPARE(child<QLineEdit>(box, "leWireBytes")->text(), QStringLiteral("00 00"));
        // The expected text of 80F uses the full digit count in hex, octal and binary, so its
        // length gives the number of zeros. Decimal is not padded and shows a single 0.
        const QString zero = base == 1 ? QStringLiteral("0") : QString(text.size(), u'0');
        QCOMPARE(child<QLineEdit>(box, "leResult")->text(), zero);
        // The single set bit reaches the top of the 12-bit register after seven shifts. The eighth
        // shifts it out and applies the polynomial once, so the result equals the polynomial.
        child<QPlainTextEdit>(box, "inputCrc")->setPlainText(QStringLiteral("01"));
        QCOMPARE(child<QLineEdit>(box, "leResult")->text(), text);
        // The unused upper four bits of the first byte are zero, so 80F is sent as 08 0F.
        QCOMPARE(child<QLineEdit>(box, "leWireBytes")->text(), QStringLiteral("08 0F"));
        // A small value: padded to three hex, four octal, twelve binary digits; Dec not.
        child<QLineEdit>(box, "lePoly")->setText(QStringLiteral("3"));
        // By the same steps the result is now 3, which makes leading zeros visible: 12 bits take
        // 12/4 hex, 12/3 octal and 12 binary digits.
        const QMap<int, QString> small{{0, "003"}, {1, "3"}, {2, "0003"}, {3, "000000000011"}};
        QCOMPARE(child<QLineEdit>(box, "leResult")->text(), small.value(base));
    }

    void converterAndCopy()
    {
        ToolBox box;
        auto *input = child<QPlainTextEdit>(box, "inputText");
        // The text is converted as UTF-8: three bytes for each of the two Chinese characters, then
        // 20 for the space and 41 for A.
        input->setPlainText(u"温度 A"_qs);
        child<QPushButton>(box, "textToHex")->click();
        QCOMPARE(child<QTextEdit>(box, "outputText")->toPlainText(),
                 QStringLiteral("E6 B8 A9 E5 BA A6 20 41"));
        child<QPushButton>(box, "btnCopyConverted")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("E6 B8 A9 E5 BA A6 20 41"));
        // Digits may run together, so a blank is not needed between bytes.
        input->setPlainText(QStringLiteral("E6B8A9 E5BAA6"));
        child<QPushButton>(box, "hexToText")->click();
        QCOMPARE(child<QTextEdit>(box, "outputText")->toPlainText(), u"温度"_qs);
        QVERIFY(!child<QTextEdit>(box, "outputText")->acceptRichText());
        input->setPlainText(QStringLiteral("E6B"));
        child<QPushButton>(box, "hexToText")->click();
        // Three digits are an incomplete byte. The text of the previous conversion must not stay
        // behind after the error.
        QVERIFY(child<QTextEdit>(box, "outputText")->toPlainText().isEmpty());
        selectAlgorithm(box, QStringLiteral("CRC-8"));
        child<QPlainTextEdit>(box, "inputCrc")
            ->setPlainText(QStringLiteral("31 32 33 34 35 36 37 38 39"));
        child<QPushButton>(box, "btnCopyResult")->click();
        // The clipboard held the converter's hex until this click, so a button that copied nothing
        // would fail here.
        QCOMPARE(QGuiApplication::clipboard()->text(), child<QLineEdit>(box, "leResult")->text());
        child<QPushButton>(box, "btnCopyWire")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 child<QLineEdit>(box, "leWireBytes")->text());
    }
};

// Q_OBJECT is used inside a .cpp file, so the moc output is included here, after the class is
// complete.
PELORIN_TEST_MAIN(TestToolBox)
#include "tst_toolbox.moc"
