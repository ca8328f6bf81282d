/*
 * Feeds AutoReplyEngine with rows of rules and byte chunks and compares its hits, kept bytes and
 * error texts with fixed expectations. The builders make rules, engineWith turns them into a
 * configured engine, and each feed gets its peer name and time as arguments, so nothing here waits
 * for a real clock. The parsing, compiling and encoding calls are also tested without an engine,
 * including that a failed call leaves its outputs alone. Inside an engine a hit consumes bytes, so
 * each feed depends on the ones before it. The last test compares the engine with PlainAutoReply
 * on random traffic.
 */
#include "automation/auto_reply_engine.h"

#include "auto_reply_reference.h"
#include "port/wire_text_codec.h"
#include "support/crc_checks.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// The match kind comes in as a plain int and is cast here, so a row can also pass a number outside
// Kind, as the 7 in patternErrors_data does.
AutoReplyRule patternRule(int match, const QString &pattern)
{
    AutoReplyRule rule;
    rule.match = AutoReplyMatch(match);
    rule.pattern = pattern;
    return rule;
}

// Sets no pattern, because the rows that use it go straight to encodeReply and are never matched.
// In those rows format 0 is text with escapes and 1 is hex; checksum 0 adds nothing, 1 appends a
// byte sum, 2 an XOR, 4 a CRC-16 and 5 a CRC-32.
AutoReplyRule replyRule(int format, const QString &reply, int checksum)
{
    AutoReplyRule rule;
    rule.replyFormat = format;
    rule.reply = reply;
    rule.checksum = checksum;
    return rule;
}

// Shared by the parseHex and encodeReply rows: a hex reply has to report the parser's message word
// for word.
const QString kAnyByte =
    QStringLiteral("?? (any byte) is only allowed in a pattern, not in a reply.");

// Takes the whole token. With an odd number of digits, as in "abc", no single pair can be named as
// the wrong one.
QString notWhole(const QString &token)
{
    return QStringLiteral("\"%1\" is not whole bytes: use two hex digits per byte.").arg(token);
}

// Takes only the failing pair: for the token 41h0 the message names h0, since 41 was read without
// trouble.
QString notHex(const QString &pair)
{
    return QStringLiteral("\"%1\" is not a hex byte.").arg(pair);
}

// The numbers have to agree with AutoReplyMatch, because patternRule casts them; if they drifted
// apart, a row would test another kind of match than its name says. Rows write int(Text) because
// QTest checks each streamed value against the type of its column, which is int.
enum Kind { Text = 0, Hex = 1, Wildcard = 2, Regex = 3 };

// The default reply is not empty on purpose: an empty one changes the outcome of a hit, as the
// "empty reply" row of resolveOutcomes_data shows.
AutoReplyRule rule(int match, const QString &pattern, const QString &reply = QStringLiteral("R"))
{
    AutoReplyRule r = patternRule(match, pattern);
    r.reply = reply;
    return r;
}

// The first encoding is the one for received bytes, the second the one for replies. Both are UTF-8
// here, so a test that needs another one calls setEncodings or setConfig afterwards.
AutoReplyEngine engineWith(const QList<AutoReplyRule> &rules, bool playDead = false)
{
    AutoReplyEngine e;
    AutoReplyConfig c;
    c.rules = rules;
    c.playDead = playDead;
    e.setConfig(c, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
    return e;
}

// Keeps the order of the hits, which is part of what the tests compare: {1, 0} and {0, 1} are
// different results.
QList<int> ruleIndices(const QList<AutoReplyHit> &hits)
{
    QList<int> out;
    for (const AutoReplyHit &h : hits)
        out.append(h.rule);
    return out;
}

// "peer@time:bytes"
struct Chunk
{
    QString peer;
    qint64 at = 0;
    QByteArray bytes;
};

} // namespace

// The data tables have columns that hold whole rules, and QTest stores column values through the
// meta-type system. The macro specialises a global template, so it has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(AutoReplyRule)
Q_DECLARE_METATYPE(Chunk)

class TestAutoReplyEngine : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs slots by name: parseHex_data fills the rows and parseHex then runs once per row.
    // Renaming one without the other breaks the pair, and QFETCH would find no data.
    void parseHex_data();
    void parseHex();
    void patternMatches_data();
    void patternMatches();
    void patternErrors_data();
    void patternErrors();
    void encodeReply_data();
    void encodeReply();
    void matching_data();
    void matching();
    void resolveOutcomes_data();
    void resolveOutcomes();
    void dropDrawsOnlyWhenAsked();
    void windows();
    void encodingsAndConfig();
    void badRulesAndRanges();
    void windowTableIsCapped();
    void sameHitsAsPlainMatching_data();
    void sameHitsAsPlainMatching();
};

// In the values column -1 stands for any byte, and the other entries are 0 to 255. A row with an
// error text expects failure, so its values column is left empty and is not compared.
void TestAutoReplyEngine::parseHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowAny");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QString() << false << QList<int>() << QString();
    // No bytes at all is a success for the parser. Refusing an empty hex pattern is left to
    // compilePattern, and an empty hex reply is allowed.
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
    // The odd length is reported for the token as a whole, before its pairs are looked at: "ab"
    // would be a valid byte, yet the message names "abc".
    QTest::newRow("odd long token")
        << QStringLiteral("01 abc") << false << QList<int>() << notWhole(QStringLiteral("abc"));
    QTest::newRow("half any") << QStringLiteral("?A") << true << QList<int>()
                              << notHex(QStringLiteral("?A"));
    // There is no prefix handling. The token has four characters, so it splits into 0x and 41, and
    // the first pair already fails.
    QTest::newRow("0x prefix") << QStringLiteral("0x41") << false << QList<int>()
                               << notHex(QStringLiteral("0x"));
    QTest::newRow("h suffix") << QStringLiteral("41h0") << false << QList<int>()
                              << notHex(QStringLiteral("h0"));
    // Fullwidth digits count as digits in Unicode, so a check made with QChar::isDigit would let
    // them through. Only the ASCII forms are hex here.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\uff11\uff12") << false << QList<int>()
                                     << notHex(QStringLiteral("\uff11\uff12"));
    // Both tokens are bad, "zz" as a pair and "1" by its length. The text is read from the left,
    // so the message is about "zz".
    QTest::newRow("first failure wins")
        << QStringLiteral("zz 1") << false << QList<int>() << notHex(QStringLiteral("zz"));
}

void TestAutoReplyEngine::parseHex()
{
    QFETCH(QString, text);
    QFETCH(bool, allowAny);
    QFETCH(QList<int>, values);
    QFETCH(QString, error);

    // Both outputs start with marker values. On success only the list may change, on failure only
    // the message, so a caller can keep its old list when the user types something invalid.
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
    // Both output pointers are optional, and leaving them out must not change the verdict.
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
    // A default-built QByteArray is null, while QByteArray("") is merely empty. The test relies on
    // that difference to tell "no match" from a match, so rows without a match must use this
    // value.
    const QByteArray none;
    QTest::newRow("text dot is literal")
        << int(Text) << QStringLiteral("a.b") << utf8 << QByteArray("xa.by") << QByteArray("a.b");
    QTest::newRow("text dot is not any")
        << int(Text) << QStringLiteral("a.b") << utf8 << QByteArray("axb") << none;
    // The pattern holds a backslash and a letter; the escape is decoded before matching, so it
    // finds the real CR and LF bytes.
    QTest::newRow("text escapes") << int(Text) << QStringLiteral("AT\\r\\n") << utf8
                                  << QByteArray("xxAT\r\n") << QByteArray("AT\r\n");
    QTest::newRow("text is case-sensitive")
        << int(Text) << QStringLiteral("ok") << utf8 << QByteArray("OK") << none;
    QTest::newRow("text metacharacters") << int(Text) << QStringLiteral("(a+)[b]$") << utf8
                                         << QByteArray("(a+)[b]$") << QByteArray("(a+)[b]$");
    QTest::newRow("text in utf-8") << int(Text) << QStringLiteral("é") << utf8
                                   << QByteArray("\xc3\xa9") << QByteArray("\xc3\xa9");
    // Any byte includes line feed here, unlike the dot of a regular expression, which skips it in
    // the "regex dot skips LF" row.
    QTest::newRow("hex any byte matches LF")
        << int(Hex) << QStringLiteral("??") << utf8 << QByteArray("\n") << QByteArray("\n");
    // The lengths are passed because the data holds a zero byte; without them the constructor
    // would stop at it and the row would test just "-O".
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
    // The star takes as little as it can, which at the end of a pattern is nothing: "OK*" consumes
    // OK and leaves AY in the window. In the next row it has to grow until the first b, so it
    // takes XX and stops there.
    QTest::newRow("wildcard star is shortest")
        << int(Wildcard) << QStringLiteral("OK*") << utf8 << QByteArray("OKAY") << QByteArray("OK");
    QTest::newRow("wildcard star between") << int(Wildcard) << QStringLiteral("a*b") << utf8
                                           << QByteArray("aXXbYb") << QByteArray("aXXb");
    QTest::newRow("wildcard question") << int(Wildcard) << QStringLiteral("A?C") << utf8
                                       << QByteArray("A\nC") << QByteArray("A\nC");
    // An escaped star is a plain character. Escapes must therefore be decoded after the wildcards
    // are recognised; decoded first, \x2A would turn into a star and the next row, with AxB, would
    // match.
    QTest::newRow("wildcard escaped star") << int(Wildcard) << QStringLiteral("A\\x2AB") << utf8
                                           << QByteArray("A*B") << QByteArray("A*B");
    QTest::newRow("wildcard escaped star is literal")
        << int(Wildcard) << QStringLiteral("A\\x2AB") << utf8 << QByteArray("AxB") << none;
    // The escape takes exactly two digits, 3F, although the C after it is a hex digit too. ABC
    // comes first in the subject because a real wildcard would stop there instead of at A?C.
    QTest::newRow("wildcard escaped question") << int(Wildcard) << QStringLiteral("A\\x3FC") << utf8
                                               << QByteArray("ABC A?C") << QByteArray("A?C");
    QTest::newRow("wildcard backslash") << int(Wildcard) << QStringLiteral("a\\\\b") << utf8
                                        << QByteArray("a\\b") << QByteArray("a\\b");

    // Characters outside ASCII in a regular expression mean what was typed.
    QTest::newRow("regex quantifier on a character")
        << int(Regex) << QStringLiteral("é+") << utf8 << QByteArray("\xc3\xa9\xc3\xa9!")
        << QByteArray("\xc3\xa9\xc3\xa9");
    // The plus has to repeat the whole character C3 A9. If it applied to the last byte alone, the
    // second A9 would be taken as well and the match would be three bytes long.
    QTest::newRow("regex quantifier not on a byte")
        << int(Regex) << QStringLiteral("é+") << utf8 << QByteArray("\xc3\xa9\xa9")
        << QByteArray("\xc3\xa9");
    // Big5 writes this character as B3 5C: the trail byte is a backslash in ASCII.
    QTest::newRow("regex big5 trail byte is no syntax")
        << int(Regex) << QStringLiteral("許+") << QStringLiteral("Big5")
        << QByteArray("\xb3\x5c\xb3\x5c") << QByteArray("\xb3\x5c\xb3\x5c");
    // In Latin-1 the character is one byte, so it can stand in a class. With UTF-8 the same kind
    // of class is refused, as patternErrors_data checks.
    QTest::newRow("regex latin-1 class") << int(Regex) << QStringLiteral("[àé]x") << latin1
                                         << QByteArray("\xe9x") << QByteArray("\xe9x");
    QTest::newRow("regex latin-1 after backslash") << int(Regex) << QStringLiteral("a\\é") << latin1
                                                   << QByteArray("a\xe9") << QByteArray("a\xe9");
    // Between \Q and \E the plus and the dot are literal, and the translated é must stay literal
    // as well. The next row ends in x instead of a dot and so finds nothing.
    QTest::newRow("regex latin-1 quoted") << int(Regex) << QStringLiteral("\\Q+é.\\E") << latin1
                                          << QByteArray("x+\xe9.") << QByteArray("+\xe9.");
    QTest::newRow("regex quoted is literal")
        << int(Regex) << QStringLiteral("\\Q+é.\\E") << latin1 << QByteArray("+\xe9x") << none;
    // A closing bracket right after the opening one is a member of the class, not its end. A
    // translator that ended the class there would treat é as lying outside it.
    QTest::newRow("regex class with bracket first")
        << int(Regex) << QStringLiteral("[]é]") << latin1 << QByteArray("]") << QByteArray("]");
    // The inner [:digit:] ends with a bracket that does not close the class. The byte strings are
    // split in two because a hex escape in C++ takes every hex digit that follows, so \xe92 would
    // be read as one number.
    QTest::newRow("regex posix class") << int(Regex) << QStringLiteral("[[:digit:]é]+") << latin1
                                       << QByteArray("a1\xe9"
                                                     "2b")
                                       << QByteArray("1\xe9"
                                                     "2");
    // This character is a surrogate pair in a QString and four bytes in UTF-8. The count {2} has
    // to cover all four bytes, so the match is eight bytes long.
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
    // Latin-1 maps each byte to the character with the same number, so the expression sees one
    // character per byte and arbitrary data survives the trip. A UTF-8 é appears as the two
    // characters C3 and A9, and toLatin1 turns the capture back into those bytes.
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
    // One message serves several rows: a pattern that can match nothing would hit without
    // consuming a byte, so it is refused when it is compiled.
    const QString empty = QStringLiteral("The pattern matches empty input.");
    QTest::newRow("empty") << int(Text) << QString() << utf8
                           << QStringLiteral("The pattern is empty.");
    QTest::newRow("wildcard star alone") << int(Wildcard) << QStringLiteral("*") << utf8 << empty;
    // A wildcard pattern knows the same escapes as text, and \* is not among them; a literal star
    // is written \x2A.
    QTest::newRow("wildcard escaped star")
        << int(Wildcard) << QStringLiteral("A\\*") << utf8
        << QStringLiteral("Unknown escape sequence \\*. Write \\\\ to send a backslash.");
    QTest::newRow("wildcard lone backslash")
        << int(Wildcard) << QStringLiteral("A\\") << utf8
        << QStringLiteral("The message ends with a lone backslash. Write \\\\ to send one.");
    QTest::newRow("text bad hex escape")
        << int(Text) << QStringLiteral("\\x4") << utf8
        << QStringLiteral("\\x must be followed by two hex digits, as in \\x1B.");
    // The detail is taken from QRegularExpression itself, so the row holds whatever wording the
    // installed library uses.
    QTest::newRow("regex unbalanced")
        << int(Regex) << QStringLiteral("(") << utf8
        << QStringLiteral("Invalid regular expression: %1")
               .arg(QRegularExpression(QStringLiteral("(")).errorString());
    QTest::newRow("regex star") << int(Regex) << QStringLiteral("a*") << utf8 << empty;
    QTest::newRow("regex anchor") << int(Regex) << QStringLiteral("^") << utf8 << empty;
    QTest::newRow("hex odd") << int(Hex) << QStringLiteral("0") << utf8
                             << notWhole(QStringLiteral("0"));
    // The parser accepts this text as zero bytes, so the refusal comes from the check for empty
    // matches and not from the hex reader.
    QTest::newRow("hex separators only") << int(Hex) << QStringLiteral(" , ") << utf8 << empty;
    // A number outside the known kinds ends in the same refusal as a pattern that matches nothing.
    QTest::newRow("unknown kind") << 7 << QStringLiteral("abc") << utf8 << empty;
    QTest::newRow("text not encodable")
        << int(Text) << QStringLiteral("5 €") << QStringLiteral("ISO-8859-1")
        << QStringLiteral("The character '€' cannot be encoded as ISO-8859-1. Change the "
                          "encoding or edit the message.");
    QTest::newRow("regex not encodable")
        << int(Regex) << QStringLiteral("a€") << QStringLiteral("ISO-8859-1")
        << QStringLiteral("The character '€' cannot be encoded as ISO-8859-1. Change the "
                          "encoding or edit the message.");
    // A class stands for one character, which is one byte here, while é is C3 A9 in UTF-8.
    // Splitting it would let the class match either half alone.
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

    // A recognisable expression shows that a failed compile keeps what the caller already had.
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
    // A checksum is requested, yet the result stays empty: an empty payload gets no checksum byte.
    // The "hex separators only" row checks the same for hex.
    QTest::newRow("empty text") << 0 << QString() << 1 << utf8 << QByteArray() << QString();
    // The sum is taken over the encoded bytes: 4F + 4B + 0D + 0A = B1. Summing the typed text
    // would count the backslashes and letters instead.
    QTest::newRow("OK CR LF with sum") << 0 << QStringLiteral("OK\\r\\n") << 1 << utf8
                                       << QByteArray::fromHex("4F4B0D0AB1") << QString();
    // 01 ^ 02 ^ 04 = 07.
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
    // The nine digits and their CRC-32 check value, sent low byte first.
    QTest::newRow("hex crc32") << 1 << QStringLiteral("313233343536373839") << 5 << utf8
                               << QByteArray(testsupport::kCrcCheckInput) +
                                      testsupport::crcCheckBytesLe("CRC-32/ISO-HDLC")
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

    // The old content must survive a failure and be replaced, not appended to, on success.
    QByteArray out("untouched");
    QString message;
    const bool ok =
        AutoReplyEngine::encodeReply(replyRule(format, reply, checksum), encoding, &out, &message);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        // Hex text with spaces makes a failed comparison readable when the bytes are not
        // printable.
        QCOMPARE(out.toHex(' '), bytes.toHex(' '));
        QVERIFY(message.isEmpty());
    } else {
        QCOMPARE(message, error);
        QCOMPARE(out, QByteArray("untouched"));
    }
}

// Each expected list follows the same steps: among the rules that may still hit, the non-empty
// match that ends first wins, the window is cut after that match, and the search goes on with the
// rest. The window column is what is left once no rule matches.
void TestAutoReplyEngine::matching_data()
{
    QTest::addColumn<QList<AutoReplyRule>>("rules");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("hits");
    QTest::addColumn<QByteArray>("window");

    // These two overlap on purpose. In "OK" both end at byte 2, so the lower index wins. In "XKOK"
    // the K at byte 2 ends before the OK at byte 4, so rule 1 hits first; the remaining "OK" is a
    // tie again and goes to rule 0.
    const AutoReplyRule ok = rule(Text, QStringLiteral("OK"));
    const AutoReplyRule k = rule(Text, QStringLiteral("K"));
    QTest::newRow("tie goes to the lower index")
        << QList<AutoReplyRule>{ok, k} << QList<QByteArray>{"OK"} << QList<int>{0} << QByteArray();
    QTest::newRow("earliest end wins") << QList<AutoReplyRule>{ok, k} << QList<QByteArray>{"XKOK"}
                                       << QList<int>{1, 0} << QByteArray();
    QTest::newRow("bytes before the match go with it")
        << QList<AutoReplyRule>{ok} << QList<QByteArray>{"ERROK!"} << QList<int>{0}
        << QByteArray("!");
    QTest::newRow("several hits in one chunk")
        << QList<AutoReplyRule>{ok} << QList<QByteArray>{"OK OK OK"} << QList<int>{0, 0, 0}
        << QByteArray();
    // After its one hit this rule no longer competes, so the second OK goes to k, which had lost
    // the tie before. The O in front of that K is consumed with it.
    AutoReplyRule once = ok;
    once.maxHits = 1;
    QTest::newRow("a rule at its hit limit is skipped")
        << QList<AutoReplyRule>{once, k} << QList<QByteArray>{"OKOK"} << QList<int>{0, 1}
        << QByteArray();
    QTest::newRow("limit holds across chunks")
        << QList<AutoReplyRule>{once, k} << QList<QByteArray>{"OK", "OK"} << QList<int>{0, 1}
        << QByteArray();
    // The look-ahead finds a place but takes no bytes. Counting it as a hit would leave the window
    // unchanged and the loop would find it again forever.
    QTest::newRow("empty matches are ignored")
        << QList<AutoReplyRule>{rule(Regex, QStringLiteral("(?=K)")), k} << QList<QByteArray>{"OK"}
        << QList<int>{1} << QByteArray();
    // At first ^OK fails because x stands in front. Rule 1 takes the x, and OK is then at the
    // start of the window.
    QTest::newRow("anchor sees the start of what is left")
        << QList<AutoReplyRule>{rule(Regex, QStringLiteral("^OK")), rule(Text, QStringLiteral("x"))}
        << QList<QByteArray>{"xOK"} << QList<int>{1, 0} << QByteArray();
    // The reverse case: once rule 1 has taken the x, the look-behind has nothing to look at, so OK
    // stays in the window unmatched.
    QTest::newRow("look-behind does not see consumed bytes")
        << QList<AutoReplyRule>{rule(Regex, QStringLiteral("(?<=x)OK")),
                                rule(Text, QStringLiteral("x"))}
        << QList<QByteArray>{"xOK"} << QList<int>{1} << QByteArray("OK");
    QTest::newRow("split across chunks")
        << QList<AutoReplyRule>{rule(Text, QStringLiteral("HELLO"))}
        << QList<QByteArray>{"xHE", "LL", "O"} << QList<int>{0} << QByteArray();
    // A greedy star would take "<a><b" and "c>" as one run. The shortest one gives "<a>" in the
    // first chunk, and "<b" waits in the window for its end.
    QTest::newRow("wildcard takes the shortest run")
        << QList<AutoReplyRule>{rule(Wildcard, QStringLiteral("<*>"))}
        << QList<QByteArray>{"<a><b", "c>"} << QList<int>{0, 0} << QByteArray();
    // Patterns that look at the byte before the match, or whose first match can be empty,
    // are searched again once another rule's hit took bytes from the front.
    const AutoReplyRule x = rule(Text, QStringLiteral("x"));
    QTest::newRow("word start sees the start of what is left")
        << QList<AutoReplyRule>{rule(Regex, QStringLiteral("[[:<:]]OK")), x}
        << QList<QByteArray>{"xOK"} << QList<int>{1, 0} << QByteArray();
    QTest::newRow("word end does not see consumed bytes")
        << QList<AutoReplyRule>{rule(Regex, QStringLiteral("[[:>:]] OK")), x}
        << QList<QByteArray>{"x OK"} << QList<int>{1} << QByteArray(" OK");
    // The first match of rule 0 is the empty one before x. Remembering that as "no match" for the
    // rest of the chunk would miss the OK that can be reached once x is gone.
    QTest::newRow("an empty match is searched again after a hit")
        << QList<AutoReplyRule>{rule(Regex, QStringLiteral("(?=x)|OK")), x}
        << QList<QByteArray>{"xOK"} << QList<int>{1, 0} << QByteArray();
    const QList<AutoReplyRule> catastrophic{rule(Regex, QStringLiteral("(a|aa)*b")), x};
    {
        // A search that would take forever: the expression library gives up, the rule
        // counts as not matching for the rest of that chunk, and the other rules go on.
        // The next chunk searches it again, on what is left.
        QByteArray flood(4094, 'a');
        // 4094 + 2 bytes fill the window of 4096 exactly, so nothing is cut off. Rule 1 takes
        // everything up to the x, and the b left over matches rule 0 with zero repeats when the
        // next chunk arrives.
        flood += "xb";
        QTest::newRow("catastrophic expression")
            << catastrophic << QList<QByteArray>{flood, "."} << QList<int>{1, 0} << QByteArray(".");
    }
    {
        // Many hits of the other rule in one chunk: the expression is not searched again
        // after each of them (each search would give up only after a long time). Were the
        // expression library to find the match instead of giving up, it would end the list.
        QByteArray flood;
        // Each block is 31 bytes, and 132 of them make 4092. The cut at 4095 leaves three more a,
        // and the b brings the total to 4096: hence 132 hits of rule 1 and "aaab" in the window.
        while (flood.size() < 4095)
            flood += QByteArray(30, 'a') + 'x';
        flood.truncate(4095);
        flood += 'b';
        QTest::newRow("catastrophic expression among many hits")
            << catastrophic << QList<QByteArray>{flood} << QList<int>(132, 1) << QByteArray("aaab");
        // A pattern cannot raise the limit with its own leading option.
        QTest::newRow("catastrophic expression with its own match limit")
            << QList<AutoReplyRule>{rule(Regex, QStringLiteral("(*LIMIT_MATCH=99999999)(a|aa)*b")),
                                    x}
            << QList<QByteArray>{flood} << QList<int>(132, 1) << QByteArray("aaab");
    }
}

void TestAutoReplyEngine::matching()
{
    QFETCH(QList<AutoReplyRule>, rules);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, hits);
    QFETCH(QByteArray, window);

    AutoReplyEngine e = engineWith(rules);
    QList<int> got;
    qint64 t = 0;
    // The 10 ms steps stay far below the silence limit of 1000 ms, so one chunk can complete what
    // an earlier one began.
    for (const QByteArray &chunk : chunks)
        got += ruleIndices(e.feed(chunk, QString(), t += 10));
    QCOMPARE(got, hits);
    QCOMPARE(e.windowBytes(QString()), window);
}

// Outcomes are compared as numbers, one per hit: 0 sent, 1 empty reply, 2 playing dead, 3 passed
// over by everyN, 4 dropped. The rows also fix which reason wins when several apply.
void TestAutoReplyEngine::resolveOutcomes_data()
{
    QTest::addColumn<AutoReplyRule>("rule");
    QTest::addColumn<bool>("playDead");
    QTest::addColumn<QList<int>>("outcomes");

    AutoReplyRule every3 = rule(Text, QStringLiteral("A"));
    // The first and second hit are passed over and the third is answered, then the count starts
    // again.
    every3.everyN = 3;
    QTest::newRow("every third") << every3 << false << QList<int>{3, 3, 0, 3, 3, 0};
    QTest::newRow("playing dead") << rule(Text, QStringLiteral("A")) << true
                                  << QList<int>{2, 2, 2, 2, 2, 2};
    // Playing dead is decided before the reply is looked at, otherwise this row would report 1.
    QTest::newRow("playing dead, empty reply")
        << rule(Text, QStringLiteral("A"), QString()) << true << QList<int>{2, 2, 2, 2, 2, 2};
    AutoReplyRule drop = rule(Text, QStringLiteral("A"));
    drop.dropPercent = 100;
    QTest::newRow("drop all") << drop << false << QList<int>{4, 4, 4, 4, 4, 4};
    QTest::newRow("empty reply") << rule(Text, QStringLiteral("A"), QString()) << false
                                 << QList<int>{1, 1, 1, 1, 1, 1};
    // The copy still drops everything, so each second hit gets past everyN and is then dropped.
    // The other order would report 4 throughout.
    drop.everyN = 2;
    QTest::newRow("every N before drop") << drop << false << QList<int>{3, 4, 3, 4, 3, 4};
}

void TestAutoReplyEngine::resolveOutcomes()
{
    QFETCH(AutoReplyRule, rule);
    QFETCH(bool, playDead);
    QFETCH(QList<int>, outcomes);
    AutoReplyEngine e = engineWith({rule}, playDead);
    QList<int> got;
    for (const AutoReplyHit &h : e.feed("AAAAAA", QStringLiteral("p"), 5))
        got.append(int(h.outcome));
    QCOMPARE(got, outcomes);
    // A hit counts whatever its outcome, even if nothing is sent.
    QCOMPARE(e.hits(0), 6);
}

void TestAutoReplyEngine::dropDrawsOnlyWhenAsked()
{
    AutoReplyRule r = rule(Text, QStringLiteral("A"), QStringLiteral("OK"));
    r.delayMs = 250;
    AutoReplyEngine e = engineWith({r});
    // Counts calls of the random source. A rule without a drop percentage must not use it, so the
    // count stays 0 through the first feed.
    int draws = 0;
    e.setRandomSource([&] {
        ++draws;
        return 0;
    });
    const QList<AutoReplyHit> hits = e.feed("A", QStringLiteral("10.0.0.1:5"), 1000);
    QCOMPARE(draws, 0);
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].outcome, AutoReplyOutcome::Reply);
    QCOMPARE(hits[0].reply, QByteArray("OK"));
    // The due time is the time of the feed plus the delay: 1000 + 250.
    QCOMPARE(hits[0].dueMs, 1250);
    QCOMPARE(hits[0].peer, QStringLiteral("10.0.0.1:5"));

    // At 50 percent the draw is compared with the percentage: 49 is below it and drops the reply,
    // 50 is not and lets it through.
    r.dropPercent = 50;
    r.delayMs = -5;
    e = engineWith({r});
    // Captured by reference, so the test picks the next draw by changing this variable between
    // feeds.
    int next = 49;
    e.setRandomSource([&] {
        ++draws;
        return next;
    });
    e.setRandomSource({}); // an empty source keeps the current one
    QCOMPARE(e.feed("A", QString(), 7).at(0).outcome, AutoReplyOutcome::Dropped);
    next = 50;
    const AutoReplyHit kept = e.feed("A", QString(), 8).at(0);
    QCOMPARE(kept.outcome, AutoReplyOutcome::Reply);
    QCOMPARE(kept.dueMs, 8); // a negative delay counts as none
    QCOMPARE(draws, 2);
}

void TestAutoReplyEngine::windows()
{
    AutoReplyEngine e = engineWith({rule(Text, QStringLiteral("HELLO"))});
    // The halves are 400 ms apart and join. The second pair is 1500 ms apart, so HEL is forgotten
    // and LO starts a new window.
    QCOMPARE(e.feed("HEL", QStringLiteral("a"), 0).size(), 0);
    QCOMPARE(e.feed("LO", QStringLiteral("a"), 400).size(), 1);
    QCOMPARE(e.feed("HEL", QStringLiteral("a"), 1000).size(), 0);
    QCOMPARE(e.feed("LO", QStringLiteral("a"), 2500).size(), 0); // more than 1000 ms apart
    QCOMPARE(e.windowBytes(QStringLiteral("a")), QByteArray("LO"));
    // Only more than 1000 ms of silence restarts a window.
    AutoReplyEngine edge = engineWith({rule(Text, QStringLiteral("HELLO"))});
    edge.feed("HEL", QStringLiteral("a"), 0);
    QCOMPARE(edge.feed("LO", QStringLiteral("a"), 1000).size(), 1);
    edge.feed("HEL", QStringLiteral("a"), 2000);
    QCOMPARE(edge.feed("LO", QStringLiteral("a"), 3001).size(), 0);

    // Interleaved senders never combine.
    QCOMPARE(e.feed("HEL", QStringLiteral("x"), 3000).size(), 0);
    QCOMPARE(e.feed("LO", QStringLiteral("y"), 3001).size(), 0);
    QCOMPARE(e.feed("LO", QStringLiteral("x"), 3002).at(0).peer, QStringLiteral("x"));

    QByteArray noise(5000, 'z');
    // 5000 - 4096 = 904, so the q is the first byte that must be kept. A window one byte shorter
    // or longer would not start with it.
    noise[904] = 'q';
    e.feed(noise, QStringLiteral("n"), 4000);
    QCOMPARE(e.windowBytes(QStringLiteral("n")), noise.right(4096));
    // A size of 0 is raised to 1, as the single z left after the next feed shows.
    e.setWindowBytes(0);
    e.feed("zz", QStringLiteral("n"), 4001);
    QCOMPARE(e.windowBytes(QStringLiteral("n")), QByteArray("z"));

    // With no active rule nothing is remembered.
    AutoReplyRule off = rule(Text, QStringLiteral("HELLO"));
    off.enabled = false;
    AutoReplyEngine idle = engineWith({off});
    QVERIFY(idle.feed("HELLO", QStringLiteral("a"), 0).isEmpty());
    QCOMPARE(idle.windowCount(), 0);
    e.clearWindows();
    QCOMPARE(e.windowCount(), 0);
}

void TestAutoReplyEngine::encodingsAndConfig()
{
    AutoReplyEngine e = engineWith({rule(Text, QStringLiteral("é"))});
    QCOMPARE(e.feed("\xc3\xa9", QString(), 0).size(), 1);
    // The hit above consumed its bytes, so an unmatched x is fed to have a window to watch.
    e.feed("x", QString(), 1);
    QCOMPARE(e.windowCount(), 1);
    e.setEncodings(QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
    QCOMPARE(e.windowCount(), 1); // the same names change nothing
    // Kept bytes in the old encoding could join with new ones to a false match, so a real change
    // clears them. The patterns are compiled again too: é is now the single byte E9.
    e.setEncodings(QStringLiteral("ISO-8859-1"), QStringLiteral("UTF-8"));
    QCOMPARE(e.windowCount(), 0);
    QCOMPARE(e.hits(0), 1); // hit counts stay
    QCOMPARE(e.feed("\xe9", QString(), 2).size(), 1);
    QCOMPARE(e.receiveEncoding(), QStringLiteral("ISO-8859-1"));

    AutoReplyConfig c = e.config();
    c.showNotes = false;
    // Unlike setEncodings, a new configuration starts the hit counts from zero.
    e.setConfig(c, QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
    QCOMPARE(e.hits(0), 0);
    QCOMPARE(e.config().showNotes, false);
    e.feed("\xc3\xa9", QString(), 3);
    e.resetCounts();
    QCOMPARE(e.hits(0), 0);
}

void TestAutoReplyEngine::badRulesAndRanges()
{
    AutoReplyRule badPattern = rule(Regex, QStringLiteral("("));
    AutoReplyRule badReply = rule(Text, QStringLiteral("A"));
    // Format 1 reads the reply as hex, and a single 0 is half a byte. The pattern is valid, so
    // this rule fails on its reply alone.
    badReply.replyFormat = 1;
    badReply.reply = QStringLiteral("0");
    AutoReplyRule off = rule(Text, QStringLiteral("B"));
    off.enabled = false;
    AutoReplyEngine e = engineWith({badPattern, badReply, off, rule(Text, QStringLiteral("C"))});
    QVERIFY(e.ruleError(0).startsWith(QStringLiteral("Invalid regular expression: ")));
    QCOMPARE(e.ruleError(1), notWhole(QStringLiteral("0")));
    // A disabled rule is inactive without being an error, so a caller has to look at both to tell
    // the cases apart.
    QCOMPARE(e.ruleError(2), QString());
    QVERIFY(!e.ruleActive(0));
    QVERIFY(!e.ruleActive(1));
    QVERIFY(!e.ruleActive(2));
    QVERIFY(e.ruleActive(3));
    QCOMPARE(e.enabledRuleCount(), 1);
    QCOMPARE(e.activeRuleCount(), 1);
    // The bytes contain what each of the first three rules looks for, but a rule that is broken or
    // disabled takes no part. The indices still count all rules, so the hit is 3.
    QCOMPARE(ruleIndices(e.feed("(ABC", QString(), 0)), QList<int>{3});
    // One below the range, the first index past the four rules, and one far outside: each gives a
    // neutral answer instead of reading out of bounds.
    for (int i : {-1, 4, 99}) {
        QCOMPARE(e.hits(i), 0);
        QCOMPARE(e.ruleError(i), QString());
        QVERIFY(!e.ruleActive(i));
    }
}

void TestAutoReplyEngine::windowTableIsCapped()
{
    AutoReplyEngine e = engineWith({rule(Text, QStringLiteral("HELLO"))});
    // Each sender leaves an unfinished half, and the time rises by 1 ms, so none of them is idle
    // and the cap alone decides. 300 - 256 = 44, so peer0 to peer43 are dropped.
    for (int i = 0; i < 300; ++i) {
        e.feed("HEL", QStringLiteral("peer%1").arg(i), i);
        QVERIFY(e.windowCount() <= 256);
    }
    QCOMPARE(e.windowCount(), 256);
    // The newest senders kept their halves; the oldest were dropped first.
    QCOMPARE(e.feed("LO", QStringLiteral("peer299"), 300).size(), 1);
    // Asking for a sender without a window gives empty bytes.
    QCOMPARE(e.windowBytes(QStringLiteral("peer0")), QByteArray());
    // Idle windows go before busy ones.
    e.feed("HEL", QStringLiteral("late"), 5000);
    QCOMPARE(e.windowCount(), 1);
}

void TestAutoReplyEngine::sameHitsAsPlainMatching_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 12; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

// The generator starts from the seed, so a failing row repeats exactly. Rules and traffic come
// from the same sequence: adding or moving one draw changes everything drawn after it.
void TestAutoReplyEngine::sameHitsAsPlainMatching()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // Pairs of kind and pattern. Many overlap, look at the byte before the match or can match
    // nothing, which are the cases where a remembered search result may go stale after a hit.
    const char *const patterns[][2] = {
        {"0", "OK"},        {"0", "AB"},         {"0", "B"},        {"1", "41 ?? 43"},
        {"1", "0d 0a"},     {"2", "A*C"},        {"2", "?B"},       {"2", "<*>"},
        {"3", "A+B"},       {"3", "^A"},         {"3", "(?<=A)B"},  {"3", "[0-9]{2}"},
        {"3", "C$"},        {"0", "ABA"},        {"2", "A?A"},      {"3", "(?=B)B{2}"},
        {"3", "[[:<:]]OK"}, {"3", "[[:>:]] ?B"}, {"3", "(?=A)|OK"}, {"3", "\\bC"},
    };
    QList<AutoReplyRule> rules;
    const int n = int(rng.bounded(1, 9));
    for (int i = 0; i < n; ++i) {
        const auto &p = patterns[rng.bounded(int(std::size(patterns)))];
        AutoReplyRule r = rule(QByteArray(p[0]).toInt(), QString::fromLatin1(p[1]));
        // About one rule in five gets a limit of 1 to 3 hits, so rules drop out while the traffic
        // goes on.
        if (rng.bounded(5) == 0)
            r.maxHits = int(rng.bounded(1, 4));
        rules.append(r);
    }
    AutoReplyEngine engine = engineWith(rules);
    PlainAutoReply plain;
    plain.setRules(rules);

    // Built from the characters of the patterns so that matches are frequent. The array ends with
    // a zero byte, which the "sizeof alphabet - 1" below leaves out of the draw.
    const char alphabet[] = "ABC<>0123\r\n OK";
    qint64 t = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray chunk(int(rng.bounded(1, 40)), Qt::Uninitialized);
        for (char &c : chunk)
            c = alphabet[rng.bounded(int(sizeof alphabet - 1))];
        const QString peer = QStringLiteral("p%1").arg(rng.bounded(3));
        // With three senders and steps of 5 or 600 ms, some gaps for one sender pass 1000 ms and
        // others do not: two long steps already make 1200.
        t += rng.bounded(2) ? 5 : 600;
        QCOMPARE(ruleIndices(engine.feed(chunk, peer, t)), plain.feed(chunk, peer, t));
        // Comparing the kept bytes in each round shows a difference where it arises, not many
        // chunks later when it first changes a hit.
        QCOMPARE(engine.windowBytes(peer), plain.window(peer));
    }
}

// The class is declared in a .cpp file, so its generated meta-object code is included at the end,
// after the full declaration.
PELORIN_TEST_MAIN(TestAutoReplyEngine)
#include "tst_auto_reply_engine.moc"
