/*
 * Checks the text forms used by frame templates: type names, hex bytes, "offset=value" conditions,
 * bit ranges and free names. The table tests come in pairs: the _data slot fills rows, and the
 * slot with the same base name runs once per row, fetching its columns by name. Parser outputs
 * start with marker values, so a rejected text is also shown to leave them alone. Hex parsing is
 * checked a second time against a plain regular-expression version, on random texts from a fixed
 * seed.
 */
#include "decode/frame_template_text.h"

#include "support/test_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// The hex rules written as regular expressions, the plain way: drop every "0x", drop the
// separators, then hex digits in pairs.
bool referenceParseHex(const QString &text, QByteArray *bytes, QString *error)
{
    QString clean = text;
    // One pass only: in "00xx" the inner "0x" goes and the outer characters join to a new "0x",
    // which stays and fails the digit check below.
    clean.remove(QRegularExpression(QStringLiteral("0[xX]")));
    // Separators go after the prefixes. In the other order "0-x1" would turn into a prefix and
    // lose its x instead of being refused.
    clean.remove(QRegularExpression(QStringLiteral("[\\s,;:\\-]")));
    // The digit check comes before the pair check, so "G" reports the wrong letter and not the odd
    // count. Empty text passes both and gives no bytes.
    if (!QRegularExpression(QStringLiteral("^[0-9A-Fa-f]*$")).match(clean).hasMatch()) {
        *error = QStringLiteral("Only hex digits (0-9, A-F) are allowed.");
        return false;
    }
    if (clean.size() % 2) {
        *error = QStringLiteral("Hex bytes need two digits each.");
        return false;
    }
    *bytes = QByteArray::fromHex(clean.toLatin1());
    return true;
}

} // namespace

class TestFrameTemplateText : public QObject
{
    Q_OBJECT

private slots:
    void typeNames()
    {
        const QList<FieldType> types = FrameTemplateText::fieldTypes();
        QCOMPARE(types.size(), 13);
        QCOMPARE(types.first(), FieldType::U8);
        QCOMPARE(types.last(), FieldType::Bits);
        QStringList names;
        for (const FieldType t : types)
            names << FrameTemplateText::typeName(t);
        // The joined text fixes the order of the list as well as the spelling, so a new type has
        // to be added here and to the count above.
        QCOMPARE(names.join(QLatin1Char(' ')),
                 QStringLiteral("U8 I8 U16 I16 U32 I32 U64 I64 F32 F64 Hex ASCII Bits"));
        // 13 is none of the listed types; the answer is an empty name.
        QCOMPARE(FrameTemplateText::typeName(FieldType(13)), QString());
    }

    void parseHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QString digits = QStringLiteral("Only hex digits (0-9, A-F) are allowed.");
        const QString pairs = QStringLiteral("Hex bytes need two digits each.");
        QTest::newRow("lower case") << "aa55" << true << QByteArray::fromHex("AA55") << QString();
        QTest::newRow("prefixes") << "0x0A, 0x0B" << true << QByteArray::fromHex("0A0B")
                                  << QString();
        QTest::newRow("separators")
            << "AA-55:01;02" << true << QByteArray::fromHex("AA550102") << QString();
        // A prefix counts in the middle of a text too, here between two bytes with no separator.
        QTest::newRow("prefix inside")
            << "AA0x55" << true << QByteArray::fromHex("AA55") << QString();
        QTest::newRow("tabs and blanks")
            << " AA\t55 " << true << QByteArray::fromHex("AA55") << QString();
        QTest::newRow("single digit") << "A" << false << QByteArray() << pairs;
        QTest::newRow("letter beyond F") << "AG" << false << QByteArray() << digits;
        // No bytes is a valid result, for empty text and for text made of separators alone.
        QTest::newRow("empty") << "" << true << QByteArray() << QString();
        QTest::newRow("separators only") << " ,;-:" << true << QByteArray() << QString();
    }

    void parseHex()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // The marker must survive a rejected text and be replaced by an accepted one, even when
        // the result is empty.
        QByteArray got("kept");
        QString message;
        QCOMPARE(FrameTemplateText::parseHex(text, &got, &message), ok);
        QCOMPARE(message, error);
        QCOMPARE(got, ok ? bytes : QByteArray("kept"));
        // Both outputs may be null when the caller wants only the verdict.
        QCOMPARE(FrameTemplateText::parseHex(text, nullptr, nullptr), ok);
        if (ok)
            QCOMPARE(FrameTemplateText::formatHex(bytes),
                     QString::fromLatin1(bytes.toHex(' ').toUpper()));
    }

    // Random texts near every rule (prefixes that join up after a removal, each separator,
    // blanks outside ASCII, letters beyond F) read exactly as the rules say.
    void parseHexFollowsTheRules()
    {
        // The digit 0 stands twice and x in both cases, to make prefixes, whole or broken, more
        // frequent.
        const QList<QChar> alphabet = {
            u'0',  u'0',  u'x',  u'X',          u'a',          u'F',         u'9', u' ',
            u'\t', u'\n', u'\v', u'\f',         u'\r',         u',',         u';', u':',
            u'-',  u'G',  u'.',  QChar(0x00A0), QChar(0x3000), QChar(0x0085)};
        QRandomGenerator rng(39);
        int accepted = 0;
        for (int round = 0; round < 20000; ++round) {
            QString text;
            const int length = int(rng.bounded(12));
            for (int i = 0; i < length; ++i)
                text.append(alphabet.at(int(rng.bounded(alphabet.size()))));
            // Both sides start with the same marker, and the reference writes bytes only on
            // success, so the comparison also covers untouched output.
            QByteArray expectedBytes("kept");
            QString expectedError;
            const bool expected = referenceParseHex(text, &expectedBytes, &expectedError);
            QByteArray bytes("kept");
            QString error;
            const bool ok = FrameTemplateText::parseHex(text, &bytes, &error);
            QVERIFY2(ok == expected && bytes == expectedBytes && error == expectedError,
                     qPrintable(QStringLiteral("text \"%1\"").arg(text)));
            accepted += ok;
        }
        // At least 1001 texts must be accepted and 1001 rejected, or the random texts would hardly
        // test one of the two outcomes.
        QVERIFY(accepted > 1000);
        QVERIFY(accepted < 19000);
    }

    void parseWhen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        // No condition is valid and reads as offset -1, which formatWhen turns back into empty
        // text.
        QTest::newRow("empty") << "" << true << -1 << 0;
        QTest::newRow("blank") << "   " << true << -1 << 0;
        QTest::newRow("3=01") << "3=01" << true << 3 << 1;
        QTest::newRow("spaces and prefix") << " 12 = 0xff " << true << 12 << 255;
        QTest::newRow("one digit") << "7=A" << true << 7 << 10;
        QTest::newRow("4096") << "4096=00" << true << 4096 << 0;
        QTest::newRow("4097") << "4097=00" << false << 0 << 0;
        QTest::newRow("three digits") << "3=001" << false << 0 << 0;
        QTest::newRow("no value") << "3=" << false << 0 << 0;
        QTest::newRow("no offset") << "=01" << false << 0 << 0;
        QTest::newRow("minus") << "-3=01" << false << 0 << 0;
        QTest::newRow("colon") << "3:01" << false << 0 << 0;
        // Too long a number is refused here, while parseBits accepts the same digits.
        QTest::newRow("eleven digits") << "12345678901=01" << false << 0 << 0;
    }

    void parseWhen()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, offset);
        QFETCH(int, value);
        int gotOffset = 99;
        unsigned char gotValue = 99;
        QCOMPARE(FrameTemplateText::parseWhen(text, &gotOffset, &gotValue), ok);
        QCOMPARE(gotOffset, ok ? offset : 99);
        QCOMPARE(int(gotValue), ok ? value : 99);
    }

    void formatWhen()
    {
        QCOMPARE(FrameTemplateText::formatWhen(-1, 5), QString());
        QCOMPARE(FrameTemplateText::formatWhen(0, 0), QStringLiteral("0=00"));
        QCOMPARE(FrameTemplateText::formatWhen(3, 1), QStringLiteral("3=01"));
        QCOMPARE(FrameTemplateText::formatWhen(12, 255), QStringLiteral("12=FF"));
    }

    void parseBits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        // Both ends belong to the range: 5..7 gives 7 - 5 + 1 = 3 bits.
        QTest::newRow("range") << "5..7" << true << 5 << 3;
        QTest::newRow("single") << "7" << true << 7 << 1;
        QTest::newRow("spaced full") << " 0 .. 63 " << true << 0 << 64;
        QTest::newRow("reversed") << "7..5" << false << 0 << 0;
        // Bits are numbered 0 to 63, so 64 is refused as a single bit and as the end of a range.
        QTest::newRow("64") << "64" << false << 0 << 0;
        QTest::newRow("to 64") << "0..64" << false << 0 << 0;
        QTest::newRow("dash") << "5-7" << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
        // An eleven-digit number reads as 0 (a stated edge case, kept as intended).
        QTest::newRow("eleven digits") << "12345678901" << true << 0 << 1;
    }

    void parseBits()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, first);
        QFETCH(int, count);
        int gotFirst = 99;
        int gotCount = 99;
        QCOMPARE(FrameTemplateText::parseBits(text, &gotFirst, &gotCount), ok);
        QCOMPARE(gotFirst, ok ? first : 99);
        QCOMPARE(gotCount, ok ? count : 99);
    }

    void formatBits()
    {
        QCOMPARE(FrameTemplateText::formatBits(5, 1), QStringLiteral("5"));
        // A count of 0 is written like a single bit, without a range.
        QCOMPARE(FrameTemplateText::formatBits(0, 0), QStringLiteral("0"));
        QCOMPARE(FrameTemplateText::formatBits(5, 3), QStringLiteral("5..7"));
        QCOMPARE(FrameTemplateText::formatBits(0, 64), QStringLiteral("0..63"));
    }

    void uniqueName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("result");
        QTest::newRow("free, trimmed") << " Sensor " << QStringList{"Other"} << "Sensor";
        QTest::newRow("taken") << "Sensor" << QStringList{"Sensor"} << "Sensor (2)";
        QTest::newRow("next") << "Sensor" << QStringList{"Sensor", "Sensor (2)"} << "Sensor (3)";
        // The old number is dropped before counting starts: "Sensor (5)" becomes "Sensor", and the
        // first free number from 2 is taken.
        QTest::newRow("restarts at 2") << "Sensor (5)" << QStringList{"Sensor (5)"} << "Sensor (2)";
        QTest::newRow("blank") << "  " << QStringList{} << "Template";
        QTest::newRow("blank taken") << "" << QStringList{"Template"} << "Template (2)";
        QTest::newRow("case-sensitive") << "sensor" << QStringList{"Sensor"} << "sensor";
        // A "%1" in the name must come through as typed and not be filled in as a QString::arg
        // place.
        QTest::newRow("percent") << "A%1" << QStringList{"A%1"} << "A%1 (2)";
    }

    void uniqueName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, used);
        QFETCH(QString, result);
        QCOMPARE(FrameTemplateText::uniqueName(name, used), result);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file.
PELORIN_TEST_MAIN(TestFrameTemplateText)
#include "tst_frame_template_text.moc"
