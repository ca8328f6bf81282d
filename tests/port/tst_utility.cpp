#include "port/utility.h"

#include "support/test_support.h"

class TestUtility : public QObject
{
    Q_OBJECT

private slots:
    void hexText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("single digit") << QStringLiteral("7") << QByteArray();
        QTest::newRow("spaced pairs, mixed case")
            << QStringLiteral("01 0A ff") << QByteArray::fromHex("010aff");
        QTest::newRow("leading blank") << QStringLiteral(" 0a") << QByteArray::fromHex("0a");
        QTest::newRow("blank inside a pair") << QStringLiteral("1 2") << QByteArray::fromHex("10");
        QTest::newRow("blank as low nibble") << QStringLiteral("0 a") << QByteArray::fromHex("00");
        QTest::newRow("non-hex low nibble") << QStringLiteral("0G") << QByteArray::fromHex("00");
        QTest::newRow("non-hex pair") << QStringLiteral("zz") << QByteArray::fromHex("00");
        QTest::newRow("odd length drops last")
            << QStringLiteral("ABC") << QByteArray::fromHex("ab");
        QTest::newRow("tab is not skipped") << QStringLiteral("\tFF") << QByteArray::fromHex("0f");
        QTest::newRow("comma and colon pair up")
            << QStringLiteral("A,:B") << QByteArray::fromHex("a00b");
        QTest::newRow("line end pairs up") << QStringLiteral("\n1") << QByteArray::fromHex("01");
        QTest::newRow("blanks only") << QStringLiteral("    ") << QByteArray();
        QTest::newRow("many blanks between")
            << QStringLiteral("12     34") << QByteArray::fromHex("1234");
        // U+0141 would narrow to 'A' and U+FF11 is a full-width digit: neither is a hex digit.
        QTest::newRow("above U+00FF is nibble 0")
            << (QString(QChar(0x0141)) + QChar(0xFF11) + QStringLiteral("1") + QChar(0x00E9))
            << QByteArray::fromHex("0010");
        QTest::newRow("all digits") << QStringLiteral("0123456789abcdefABCDEF")
                                    << QByteArray::fromHex("0123456789abcdefabcdef");
    }

    void hexText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(GetHexValue(text), bytes);
    }

    void hexDigitValues()
    {
        const QByteArray digits("0123456789ABCDEF");
        for (int c = 0; c < 256; ++c) {
            const char ch = char(c);
            int expected = int(digits.indexOf(char(QChar::toUpper(char16_t(c)))));
            if (c > 0x7F || expected < 0)
                expected = 0;
            QCOMPARE(int(ConvertHexChar(ch)), expected);
        }
    }
};

PELORIN_TEST_MAIN(TestUtility)
#include "tst_utility.moc"
