#include "automation/auto_reply_engine.h"

#include "port/wire_text_codec.h"
#include "support/test_support.h"

#include <QRegularExpression>

namespace {

AutoReplyRule patternRule(int match, const QString &pattern)
{
    AutoReplyRule rule;
    rule.match = AutoReplyMatch(match);
    rule.pattern = pattern;
    return rule;
}

AutoReplyRule replyRule(int format, const QString &reply, int checksum)
{
    AutoReplyRule rule;
    rule.replyFormat = format;
    rule.reply = reply;
    rule.checksum = checksum;
    return rule;
}

const QString kAnyByte =
    QStringLiteral("?? (any byte) is only allowed in a pattern, not in a reply.");

QString notWhole(const QString &token)
{
    return QStringLiteral("\"%1\" is not whole bytes: use two hex digits per byte.").arg(token);
}

QString notHex(const QString &pair)
{
    return QStringLiteral("\"%1\" is not a hex byte.").arg(pair);
}

enum Kind { Text = 0, Hex = 1, Wildcard = 2, Regex = 3 };

} // namespace

class TestAutoReplyEngine : public QObject
{
    Q_OBJECT

private slots:
    void parseHex_data();
    void parseHex();
    void patternMatches_data();
    void patternMatches();
    void patternErrors_data();
    void patternErrors();
    void encodeReply_data();
    void encodeReply();
};

void TestAutoReplyEngine::parseHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowAny");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QString() << false << QList<int>() << QString();
    QTest::newRow("separators only")
        << QStringLiteral(" ,\t\r\n\v\f,") << false << QList<int>() << QString();
    QTest::newRow("mixed with any")
        << QStringLiteral("01 03,?? 0a") << true << QList<int>{1, 3, -1, 10} << QString();
    QTest::newRow("any refused") << QStringLiteral("01 03,?? 0a") << false << QList<int>()
                                 << kAnyByte;
    QTest::newRow("several bytes in a token")
        << QStringLiteral("0103") << false << QList<int>{1, 3} << QString();
    QTest::newRow("either case") << QStringLiteral("aBcD FF") << false
                                 << QList<int>{0xab, 0xcd, 0xff} << QString();
    QTest::newRow("odd token") << QStringLiteral("1 02") << false << QList<int>()
                               << notWhole(QStringLiteral("1"));
    QTest::newRow("odd long token")
        << QStringLiteral("01 abc") << false << QList<int>() << notWhole(QStringLiteral("abc"));
    QTest::newRow("half any") << QStringLiteral("?A") << true << QList<int>()
                              << notHex(QStringLiteral("?A"));
    QTest::newRow("0x prefix") << QStringLiteral("0x41") << false << QList<int>()
                               << notHex(QStringLiteral("0x"));
    QTest::newRow("h suffix") << QStringLiteral("41h0") << false << QList<int>()
                              << notHex(QStringLiteral("h0"));
    QTest::newRow("non-ASCII digit") << QStringLiteral("\uff11\uff12") << false << QList<int>()
                                     << notHex(QStringLiteral("\uff11\uff12"));
    QTest::newRow("first failure wins")
        << QStringLiteral("zz 1") << false << QList<int>() << notHex(QStringLiteral("zz"));
}

void TestAutoReplyEngine::parseHex()
{
    QFETCH(QString, text);
    QFETCH(bool, allowAny);
    QFETCH(QList<int>, values);
    QFETCH(QString, error);

    QList<int> got{99};
    QString message = QStringLiteral("untouched");
    const bool ok = AutoReplyEngine::parseHex(text, allowAny, &got, &message);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(got, values);
        QCOMPARE(message, QStringLiteral("untouched"));
    } else {
        QCOMPARE(message, error);
        QCOMPARE(got, QList<int>{99}); // nothing partial is stored
    }
    QCOMPARE(AutoReplyEngine::parseHex(text, allowAny, nullptr, nullptr), ok);
}

void TestAutoReplyEngine::patternMatches_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("matched"); // null: no match

    const QString utf8 = QStringLiteral("UTF-8");
    const QString latin1 = QStringLiteral("ISO-8859-1");
    const QByteArray none;
    QTest::newRow("text dot is literal")
        << int(Text) << QStringLiteral("a.b") << utf8 << QByteArray("xa.by") << QByteArray("a.b");
    QTest::newRow("text dot is not any")
        << int(Text) << QStringLiteral("a.b") << utf8 << QByteArray("axb") << none;
    QTest::newRow("text escapes") << int(Text) << QStringLiteral("AT\\r\\n") << utf8
                                  << QByteArray("xxAT\r\n") << QByteArray("AT\r\n");
    QTest::newRow("text is case-sensitive")
        << int(Text) << QStringLiteral("ok") << utf8 << QByteArray("OK") << none;
    QTest::newRow("text metacharacters") << int(Text) << QStringLiteral("(a+)[b]$") << utf8
                                         << QByteArray("(a+)[b]$") << QByteArray("(a+)[b]$");
    QTest::newRow("text in utf-8") << int(Text) << QStringLiteral("é") << utf8
                                   << QByteArray("\xc3\xa9") << QByteArray("\xc3\xa9");
    QTest::newRow("hex any byte matches LF")
        << int(Hex) << QStringLiteral("??") << utf8 << QByteArray("\n") << QByteArray("\n");
    QTest::newRow("hex with any") << int(Hex) << QStringLiteral("4F ?? 4b") << utf8
                                  << QByteArray("-O\x00K-", 5) << QByteArray("O\x00K", 3);
    QTest::newRow("hex high byte") << int(Hex) << QStringLiteral("FF 2e") << utf8
                                   << QByteArray("\xff.") << QByteArray("\xff.");
    QTest::newRow("regex dot skips LF")
        << int(Regex) << QStringLiteral(".") << utf8 << QByteArray("\n") << none;
    QTest::newRow("regex dot") << int(Regex) << QStringLiteral("a.c") << utf8 << QByteArray("abc")
                               << QByteArray("abc");
    QTest::newRow("regex own escapes") << int(Regex) << QStringLiteral("OK\\r\\x0A") << utf8
                                       << QByteArray("OK\r\n") << QByteArray("OK\r\n");
    QTest::newRow("regex anchors itself")
        << int(Regex) << QStringLiteral("^b") << utf8 << QByteArray("ab") << none;
    QTest::newRow("wildcard star is shortest")
        << int(Wildcard) << QStringLiteral("OK*") << utf8 << QByteArray("OKAY") << QByteArray("OK");
    QTest::newRow("wildcard star between") << int(Wildcard) << QStringLiteral("a*b") << utf8
                                           << QByteArray("aXXbYb") << QByteArray("aXXb");
    QTest::newRow("wildcard question") << int(Wildcard) << QStringLiteral("A?C") << utf8
                                       << QByteArray("A\nC") << QByteArray("A\nC");
    QTest::newRow("wildcard escaped star") << int(Wildcard) << QStringLiteral("A\\x2AB") << utf8
                                           << QByteArray("A*B") << QByteArray("A*B");
    QTest::newRow("wildcard escaped star is literal")
        << int(Wildcard) << QStringLiteral("A\\x2AB") << utf8 << QByteArray("AxB") << none;
    QTest::newRow("wildcard escaped question") << int(Wildcard) << QStringLiteral("A\\x3FC") << utf8
                                               << QByteArray("ABC A?C") << QByteArray("A?C");
    QTest::newRow("wildcard backslash") << int(Wildcard) << QStringLiteral("a\\\\b") << utf8
                                        << QByteArray("a\\b") << QByteArray("a\\b");

    // Characters outside ASCII in a regular expression mean what was typed.
    QTest::newRow("regex quantifier on a character")
        << int(Regex) << QStringLiteral("é+") << utf8 << QByteArray("\xc3\xa9\xc3\xa9!")
        << QByteArray("\xc3\xa9\xc3\xa9");
    QTest::newRow("regex quantifier not on a byte")
        << int(Regex) << QStringLiteral("é+") << utf8 << QByteArray("\xc3\xa9\xa9")
        << QByteArray("\xc3\xa9");
    // Big5 writes this character as B3 5C: the trail byte is a backslash in ASCII.
    QTest::newRow("regex big5 trail byte is no syntax")
        << int(Regex) << QStringLiteral("許+") << QStringLiteral("Big5")
        << QByteArray("\xb3\x5c\xb3\x5c") << QByteArray("\xb3\x5c\xb3\x5c");
    QTest::newRow("regex latin-1 class") << int(Regex) << QStringLiteral("[àé]x") << latin1
                                         << QByteArray("\xe9x") << QByteArray("\xe9x");
    QTest::newRow("regex latin-1 after backslash") << int(Regex) << QStringLiteral("a\\é") << latin1
                                                   << QByteArray("a\xe9") << QByteArray("a\xe9");
    QTest::newRow("regex latin-1 quoted") << int(Regex) << QStringLiteral("\\Q+é.\\E") << latin1
                                          << QByteArray("x+\xe9.") << QByteArray("+\xe9.");
    QTest::newRow("regex quoted is literal")
        << int(Regex) << QStringLiteral("\\Q+é.\\E") << latin1 << QByteArray("+\xe9x") << none;
    QTest::newRow("regex class with bracket first")
        << int(Regex) << QStringLiteral("[]é]") << latin1 << QByteArray("]") << QByteArray("]");
    QTest::newRow("regex posix class") << int(Regex) << QStringLiteral("[[:digit:]é]+") << latin1
                                       << QByteArray("a1\xe9"
                                                     "2b")
                                       << QByteArray("1\xe9"
                                                     "2");
    QTest::newRow("regex utf-8 outside the BMP")
        << int(Regex) << QStringLiteral("\U0001F600{2}") << utf8
        << QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x98\x80")
        << QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x98\x80");
}

void TestAutoReplyEngine::patternMatches()
{
    QFETCH(int, kind);
    QFETCH(QString, pattern);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, matched);

    QRegularExpression re;
    QString error;
    QVERIFY2(AutoReplyEngine::compilePattern(patternRule(kind, pattern), encoding, &re, &error),
             qPrintable(error));
    QVERIFY(error.isEmpty());
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(subject));
    QCOMPARE(m.hasMatch(), !matched.isNull());
    if (m.hasMatch())
        QCOMPARE(m.captured(0).toLatin1(), matched);
}

void TestAutoReplyEngine::patternErrors_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("error");

    const QString utf8 = QStringLiteral("UTF-8");
    const QString empty = QStringLiteral("The pattern matches empty input.");
    QTest::newRow("empty") << int(Text) << QString() << utf8
                           << QStringLiteral("The pattern is empty.");
    QTest::newRow("wildcard star alone") << int(Wildcard) << QStringLiteral("*") << utf8 << empty;
    QTest::newRow("wildcard escaped star")
        << int(Wildcard) << QStringLiteral("A\\*") << utf8
        << QStringLiteral("Unknown escape sequence \\*. Write \\\\ to send a backslash.");
    QTest::newRow("wildcard lone backslash")
        << int(Wildcard) << QStringLiteral("A\\") << utf8
        << QStringLiteral("The message ends with a lone backslash. Write \\\\ to send one.");
    QTest::newRow("text bad hex escape")
        << int(Text) << QStringLiteral("\\x4") << utf8
        << QStringLiteral("\\x must be followed by two hex digits, as in \\x1B.");
    QTest::newRow("regex unbalanced")
        << int(Regex) << QStringLiteral("(") << utf8
        << QStringLiteral("Invalid regular expression: %1")
               .arg(QRegularExpression(QStringLiteral("(")).errorString());
    QTest::newRow("regex star") << int(Regex) << QStringLiteral("a*") << utf8 << empty;
    QTest::newRow("regex anchor") << int(Regex) << QStringLiteral("^") << utf8 << empty;
    QTest::newRow("hex odd") << int(Hex) << QStringLiteral("0") << utf8
                             << notWhole(QStringLiteral("0"));
    QTest::newRow("hex separators only") << int(Hex) << QStringLiteral(" , ") << utf8 << empty;
    QTest::newRow("unknown kind") << 7 << QStringLiteral("abc") << utf8 << empty;
    QTest::newRow("text not encodable")
        << int(Text) << QStringLiteral("5 €") << QStringLiteral("ISO-8859-1")
        << QStringLiteral("The character '€' cannot be encoded as ISO-8859-1. Change the "
                          "encoding or edit the message.");
    QTest::newRow("regex not encodable")
        << int(Regex) << QStringLiteral("a€") << QStringLiteral("ISO-8859-1")
        << QStringLiteral("The character '€' cannot be encoded as ISO-8859-1. Change the "
                          "encoding or edit the message.");
    QTest::newRow("regex several bytes in a class")
        << int(Regex) << QStringLiteral("[aé]") << utf8
        << QStringLiteral("The character 'é' takes several bytes in UTF-8, so it cannot stand "
                          "inside [ ].");
}

void TestAutoReplyEngine::patternErrors()
{
    QFETCH(int, kind);
    QFETCH(QString, pattern);
    QFETCH(QString, encoding);
    QFETCH(QString, error);

    const QRegularExpression before(QStringLiteral("keep"));
    QRegularExpression re = before;
    QString message;
    QVERIFY(!AutoReplyEngine::compilePattern(patternRule(kind, pattern), encoding, &re, &message));
    QCOMPARE(message, error);
    QCOMPARE(re.pattern(), before.pattern());
    QVERIFY(
        !AutoReplyEngine::compilePattern(patternRule(kind, pattern), encoding, nullptr, nullptr));
}

void TestAutoReplyEngine::encodeReply_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("checksum");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QString utf8 = QStringLiteral("UTF-8");
    QTest::newRow("empty text") << 0 << QString() << 1 << utf8 << QByteArray() << QString();
    QTest::newRow("OK CR LF with sum") << 0 << QStringLiteral("OK\\r\\n") << 1 << utf8
                                       << QByteArray::fromHex("4F4B0D0AB1") << QString();
    QTest::newRow("xor") << 0 << QStringLiteral("\\x01\\x02\\x04") << 2 << utf8
                         << QByteArray::fromHex("01020407") << QString();
    QTest::newRow("text in latin-1")
        << 0 << QStringLiteral("é") << 0 << QStringLiteral("ISO-8859-1") << QByteArray("\xe9")
        << QString();
    QTest::newRow("text in utf-8")
        << 0 << QStringLiteral("é") << 0 << utf8 << QByteArray("\xc3\xa9") << QString();
    QTest::newRow("text bad escape")
        << 0 << QStringLiteral("\\q") << 0 << utf8 << QByteArray()
        << QStringLiteral("Unknown escape sequence \\q. Write \\\\ to send a backslash.");
    // CRC-16/MODBUS of 01 03 00 00 00 0A is 0xCDC5, sent low byte first.
    QTest::newRow("hex with crc16") << 1 << QStringLiteral("01 03 00 00 00 0A") << 4 << utf8
                                    << QByteArray::fromHex("01030000000AC5CD") << QString();
    QTest::newRow("hex separators only")
        << 1 << QStringLiteral(" , ") << 1 << utf8 << QByteArray() << QString();
    QTest::newRow("hex any byte") << 1 << QStringLiteral("01 ??") << 0 << utf8 << QByteArray()
                                  << kAnyByte;
    // The check value of CRC-32 over "123456789" is 0xCBF43926.
    QTest::newRow("hex crc32") << 1 << QStringLiteral("313233343536373839") << 5 << utf8
                               << QByteArray("123456789") + QByteArray::fromHex("2639F4CB")
                               << QString();
}

void TestAutoReplyEngine::encodeReply()
{
    QFETCH(int, format);
    QFETCH(QString, reply);
    QFETCH(int, checksum);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    QByteArray out("untouched");
    QString message;
    const bool ok =
        AutoReplyEngine::encodeReply(replyRule(format, reply, checksum), encoding, &out, &message);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(out.toHex(' '), bytes.toHex(' '));
        QVERIFY(message.isEmpty());
    } else {
        QCOMPARE(message, error);
        QCOMPARE(out, QByteArray("untouched"));
    }
}

PELORIN_TEST_MAIN(TestAutoReplyEngine)
#include "tst_auto_reply_engine.moc"
