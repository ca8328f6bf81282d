/*
 * Checks MessageCodec and AnsiEscapeFilter against tables of literal bytes and text. Sending is
 * covered from typed hex or escaped text, through line endings and encoding, to the appended
 * checksum. Receiving is covered from raw bytes, through escape filtering and decoding, to the
 * stamped lines of the view and the log. Most cases are Qt Test rows: a slot ending in _data fills
 * the table and the slot of the same name runs once per row. Line state, hex window, pending stamp
 * and partial characters live with the caller between calls, so the receive tests check that state
 * as well as the text.
 */
#include "port/message_codec.h"

#include "port/crc_catalog.h"
#include "port/settings_service.h"
#include "port/wire_text_codec.h"
#include "support/crc_checks.h"
#include "support/test_support.h"

#include <QRandomGenerator>

namespace {

// QByteArray::fromHex skips characters that are not hex digits and reports nothing, so a typo in a
// literal gives shorter or shifted bytes instead of an error. Blanks in the literal are harmless
// for the same reason.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Starts from the service's defaults and pins only the two encodings. Everything a test does not
// set itself comes from those defaults, so a changed default, such as the stamp format, can break
// expectations here.
FormatSetting baseFormat()
{
    FormatSetting f = SettingsService::defaultFormatSettings();
    f.SendEncoding = QStringLiteral("UTF-8");
    f.ReceiveEncoding = QStringLiteral("UTF-8");
    return f;
}

const QDateTime kT0(QDate(2026, 3, 5), QTime(10, 20, 30));

// Maps the table's millisecond offsets to times: 21 gives 10:20:30.021, and a negative offset
// gives an invalid QDateTime, which stands for "no such time yet". Invalid times compare equal, so
// -1 works for expected values too.
QDateTime at(int offsetMs)
{
    return offsetMs < 0 ? QDateTime() : kT0.addMSecs(offsetMs);
}

// The stamps as their default formats give them, restated.
QString viewStamp(bool send, const QDateTime &t)
{
    // The result is 19 characters long: 4 for the direction tag, 14 for the bracketed time and 1
    // blank. The prefix lengths 19 and 20 in the receive table rest on that count.
    return QStringLiteral("[%1][%2] ").arg(send ? "Tx" : "Rx", t.toString("hh:mm:ss.zzz"));
}

QString logStamp(const QDateTime &t)
{
    // Unlike the view stamp this one carries no direction tag, so sent and received records look
    // alike in the log expectations.
    return QStringLiteral("[%1] ").arg(t.toString("hh:mm:ss.zzz"));
}

} // namespace

// Qt Test finds the tests through the private slots and pairs a test with its table by name alone.
// Renaming one of a pair without the other leaves the test without its rows.
class TestMessageCodec : public QObject
{
    Q_OBJECT

private slots:
    // The bytes column is what goes out, and the kept column is the text handed back to the
    // caller. The two differ on purpose: the checksum shows up only in the bytes, and a comment
    // only in the text.
    void encodeSendHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("formatSend");
        QTest::addColumn<int>("checksum");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kept");
        QTest::newRow("empty") << "" << true << 1 << QByteArray() << "";
        QTest::newRow("comment keeps its blank")
            << "12 34 // note" << true << 0 << hex("1234") << "12 34 // note";
        // The text is split at each "//": "1234" is the data, "a" the comment, and "b" is dropped.
        // With FormatSend on the kept text is rebuilt from the formatted hex, "//" and the
        // comment, giving "12 34 //a".
        QTest::newRow("parts after the second dropped")
            << "1234//a//b" << true << 0 << hex("1234") << "12 34 //a";
        QTest::newRow("format send off keeps the text")
            << "1234//a//b" << false << 0 << hex("1234") << "1234//a//b";
        // A checksum is asked for here, yet no byte may go out: without data there is nothing to
        // sum, and a lone 00 must not be sent.
        QTest::newRow("only a comment: no bytes, no checksum")
            << "//just a note" << false << 1 << QByteArray() << "//just a note";
        // The sum is 01 + 0A + FF = 10A, of which the low byte 0A is appended. The kept text is
        // put in upper case with a blank after each byte, and does not show the checksum.
        QTest::newRow("lower case, sum")
            << "01 0a ff" << true << 1 << hex("010AFF0A") << "01 0A FF ";
        // Digits are taken in pairs, so the C without a partner yields no byte and also vanishes
        // from the formatted text.
        QTest::newRow("lone digit dropped") << "ABC" << true << 0 << hex("AB") << "AB ";
        QTest::newRow("garbage counts as zero") << "zz" << true << 0 << hex("00") << "00 ";
        // The CRC value is 4B37 and goes out low byte first, as 37 4B.
        QTest::newRow("crc-16") << "31 32 33 34 35 36 37 38 39" << false << 4
                                << hex("313233343536373839374B") << "31 32 33 34 35 36 37 38 39";
        QTest::newRow("no line ending in hex") << "41\n" << false << 0 << hex("41") << "41\n";
    }

    void encodeSendHex()
    {
        QFETCH(QString, text);
        QFETCH(bool, formatSend);
        QFETCH(int, checksum);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kept);
        FormatSetting f = baseFormat();
        f.FormatSend = formatSend;
        f.SendChecksum = checksum;
        // These three settings belong to text sends. They are switched on so that the rows prove a
        // hex send ignores them: "41\n" must still give the single byte 41.
        f.TxAutoFeedLine = true;
        f.TxLineEndingMode = LineEndingCRLF;
        f.SendEscapes = true;
        const EncodeSendResult r = MessageCodec::encodeSend(text, true, f);
        QVERIFY(r.ok);
        QVERIFY(r.error.isEmpty());
        // Comparing the spaced hex dump instead of the raw array makes a failure message readable,
        // with the differing byte in plain sight.
        QCOMPARE(r.bytes.toHex(' '), bytes.toHex(' '));
        QCOMPARE(r.text, kept);
    }

    // An empty error column means the row must succeed. The line ending numbers are 0 none, 1 CR,
    // 2 LF, 3 CRLF and 4 LFCR, and the checksum numbers are those listed in checksums_data.
    void encodeSendText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("escapes");
        QTest::addColumn<bool>("autoFeed");
        QTest::addColumn<int>("lineEnding");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("checksum");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");

        // The messages are restated in full, so a change of wording in the codec has to be made
        // here too. In the C++ source each backslash is doubled: the four before "to send one" are
        // two in the message.
        const QString lone =
            QStringLiteral("The message ends with a lone backslash. Write \\\\ to send one.");
        const QString badX = QStringLiteral("\\x must be followed by two hex digits, as in \\x1B.");
        const QString unknown =
            QStringLiteral("Unknown escape sequence \\%1. Write \\\\ to send a backslash.");
        const QString cannot = QStringLiteral(
            "The character '%1' cannot be encoded as %2. Change the encoding or edit the message.");

        // Auto feed and CRC-32 are both on, but an empty message stays empty: it gets neither a
        // line ending nor a checksum.
        QTest::newRow("empty") << "" << true << true << 3 << "UTF-8" << 5 << QByteArray() << "";
        // An \x escape names a byte, not a character. Encoding U+00FF as UTF-8 would send C3 BF,
        // whereas the row wants the single byte FF between 41 and 42.
        QTest::newRow("escape byte not encoded")
            << "A\\xFFB" << true << false << 0 << "UTF-8" << 0 << hex("41FF42") << "";
        QTest::newRow("every escape") << "\\0\\a\\b\\t\\n\\v\\f\\r\\e\\\\" << true << false << 0
                                      << "UTF-8" << 0 << hex("000708090A0B0C0D1B5C") << "";
        QTest::newRow("hex either case")
            << "\\x1b\\x1B\\x00" << true << false << 0 << "UTF-8" << 0 << hex("1B1B00") << "";
        // The text on either side of an escape is encoded on its own, and the escape's byte is put
        // between the pieces: D6 D0, then 00, then CE C4.
        QTest::newRow("escapes between GBK text") << QString::fromUtf8("中\\x00文") << true << false
                                                  << 0 << "GBK" << 0 << hex("D6D000CEC4") << "";
        QTest::newRow("escapes off: backslash is text")
            << "a\\x41" << false << false << 0 << "UTF-8" << 0 << hex("615C783431") << "";
        QTest::newRow("\\x with one digit")
            << "\\x1" << true << false << 0 << "UTF-8" << 0 << QByteArray() << badX;
        QTest::newRow("\\x at the end")
            << "ab\\x" << true << false << 0 << "UTF-8" << 0 << QByteArray() << badX;
        QTest::newRow("\\x non-hex")
            << "\\xG1" << true << false << 0 << "UTF-8" << 0 << QByteArray() << badX;
        QTest::newRow("unknown escape")
            << "a\\q" << true << false << 0 << "UTF-8" << 0 << QByteArray() << unknown.arg("q");
        // Escape letters are case sensitive, so \N is an error and not a line feed. Only the hex
        // digits after \x may have either case.
        QTest::newRow("upper-case escape unknown")
            << "\\N" << true << false << 0 << "UTF-8" << 0 << QByteArray() << unknown.arg("N");
        QTest::newRow("lone backslash")
            << "ab\\" << true << false << 0 << "UTF-8" << 0 << QByteArray() << lone;
        QTest::newRow("crlf added")
            << "ab" << false << true << 3 << "UTF-8" << 0 << hex("61620D0A") << "";
        // Auto feed makes sure the message ends with one line feed and does not add a second. The
        // "\n" already there is turned into 0D 0A, the same bytes that "ab" alone gives.
        QTest::newRow("final line feed not doubled")
            << "ab\n"
            << false << true << 3 << "UTF-8" << 0 << hex("61620D0A") << "";
        QTest::newRow("inner line feeds converted")
            << "a\nb" << false << true << 3 << "UTF-8" << 0 << hex("610D0A620D0A") << "";
        QTest::newRow("cr") << "ab" << false << true << 1 << "UTF-8" << 0 << hex("61620D") << "";
        QTest::newRow("lfcr") << "ab" << false << true << 4 << "UTF-8" << 0 << hex("61620A0D")
                              << "";
        // With auto feed on, mode none still ends the line. The added line feed simply goes out
        // unconverted, as 0A.
        QTest::newRow("auto feed with mode none")
            << "ab" << false << true << 0 << "UTF-8" << 0 << hex("61620A") << "";
        QTest::newRow("escaped \\n is not converted")
            << "ab\\n"
            << true << true << 3 << "UTF-8" << 0 << hex("61620A0D0A") << "";
        // The line ending mode takes effect only together with auto feed. Here CRLF is chosen, but
        // the inner 0A passes through unchanged.
        QTest::newRow("no auto feed keeps line feeds")
            << "a\nb" << false << false << 3 << "UTF-8" << 0 << hex("610A62") << "";
        QTest::newRow("crc-32") << "123456789" << false << false << 0 << "UTF-8" << 5
                                << hex("313233343536373839") +
                                       testsupport::crcCheckBytesLe("CRC-32/ISO-HDLC")
                                << "";
        // Encoding is all or nothing. The "a" could be encoded, but the row expects no bytes at
        // all, and no checksum over a partial message.
        QTest::newRow("cannot encode")
            << QString::fromUtf8("a中") << false << false << 0 << "ISO-8859-1" << 1 << QByteArray()
            << cannot.arg(QString::fromUtf8("中"), "ISO-8859-1");
        QTest::newRow("cannot encode before an escape")
            << QString::fromUtf8("a中\\n") << true << false << 0 << "ISO-8859-1" << 1
            << QByteArray() << cannot.arg(QString::fromUtf8("中"), "ISO-8859-1");
        // Half a surrogate pair is not a character and has no UTF-8 form. Placed last, it has no
        // following unit that could complete it, so the end of the text must trigger the error.
        QTest::newRow("lone surrogate at the end")
            << (QString("a") + QChar(0xD800)) << false << false << 0 << "UTF-8" << 0 << QByteArray()
            << cannot.arg(QString(QChar(0xD800)), "UTF-8");
    }

    void encodeSendText()
    {
        QFETCH(QString, text);
        QFETCH(bool, escapes);
        QFETCH(bool, autoFeed);
        QFETCH(int, lineEnding);
        QFETCH(QString, encoding);
        QFETCH(int, checksum);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        FormatSetting f = baseFormat();
        f.SendEscapes = escapes;
        f.TxAutoFeedLine = autoFeed;
        f.TxLineEndingMode = lineEnding;
        f.SendEncoding = encoding;
        f.SendChecksum = checksum;
        // FormatSend concerns hex input. It is on here to show that a text send hands its text
        // back unchanged.
        f.FormatSend = true;
        const EncodeSendResult r = MessageCodec::encodeSend(text, false, f);
        // The error is compared before the flag, so a failing row prints the message, which says
        // more than a plain true or false.
        QCOMPARE(r.error, error);
        QCOMPARE(r.ok, error.isEmpty());
        QCOMPARE(r.bytes.toHex(' '), bytes.toHex(' '));
        if (r.ok)
            QCOMPARE(r.text, text);
    }

    void checksums_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("appended");
        // Check values of the nine ASCII digits 1..9 from the published CRC catalogue.
        QTest::newRow("none") << 0 << QByteArray();
        // The codes 31 to 39 add up to 1DD, of which the low byte DD is kept.
        QTest::newRow("sum8") << 1 << hex("DD");
        // The nine high nibbles of 3 leave 30, and 1 to 9 XORed together leave 1, which gives 31.
        QTest::newRow("xor") << 2 << hex("31");
        QTest::newRow("crc-8/smbus") << 3 << testsupport::crcCheckBytesLe("CRC-8/SMBUS");
        QTest::newRow("crc-16/modbus") << 4 << testsupport::crcCheckBytesLe("CRC-16/MODBUS");
        QTest::newRow("crc-32/iso-hdlc") << 5 << testsupport::crcCheckBytesLe("CRC-32/ISO-HDLC");
        // Kinds outside 0 to 5 act like none and append nothing, so an unknown value in the
        // settings leaves the message as it was.
        QTest::newRow("kind 6") << 6 << QByteArray();
        QTest::newRow("kind -1") << -1 << QByteArray();
    }

    void checksums()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, appended);
        const QByteArray check(testsupport::kCrcCheckInput);
        QCOMPARE(MessageCodec::appendChecksum(check, kind).toHex(' '),
                 (check + appended).toHex(' '));
        // Empty data stays empty for each kind in the table, also for the CRCs, whose value over
        // no bytes could otherwise have been appended.
        QCOMPARE(MessageCodec::appendChecksum(QByteArray(), kind), QByteArray());
    }

    // Compares the codec with CrcCatalog, a second way to the same value, on random data. The
    // fixed seed gives the same 200 buffers on each run, so a failure can be repeated.
    void checksumsMatchCatalogue()
    {
        QRandomGenerator rng(20261221);
        // Each entry holds the codec's checksum kind, the catalogue's algorithm and the checksum's
        // width in bytes.
        const std::pair<int, std::pair<CrcCatalog::Algorithm, int>> kinds[] = {
            {3, {CrcCatalog::Crc8, 1}},
            {4, {CrcCatalog::Crc16Modbus, 2}},
            {5, {CrcCatalog::Crc32, 4}}};
        for (int round = 0; round < 200; ++round) {
            // Lengths run from 1 to 300. Zero is left out because empty data gets no checksum, so
            // the size check below would fail.
            QByteArray data(1 + rng.bounded(300), Qt::Uninitialized);
            for (char &b : data)
                b = char(rng.bounded(256));
            for (const auto &[kind, algo] : kinds) {
                const QByteArray out = MessageCodec::appendChecksum(data, kind);
                // Must come before the loop that reads the appended bytes: it returns on a
                // mismatch, so out.at is not called past the end.
                QCOMPARE(out.size(), data.size() + algo.second);
                quint64 value = 0;
                // Walks from the last byte back to the first, since the checksum is stored low
                // byte first. The appended bytes 37 4B become 4B, then 4B37.
                for (int i = algo.second - 1; i >= 0; --i)
                    value = (value << 8) | uchar(out.at(data.size() + i));
                QCOMPARE(value, CrcCatalog::calculate(algo.first, data));
            }
        }
    }

    void lineEndings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "a\nb\r\n" << 0 << "a\nb\r\n";
        QTest::newRow("cr") << "a\nb\n" << 1 << "a\rb\r";
        QTest::newRow("lf") << "a\nb\r" << 2 << "a\nb\r";
        // Each line feed is replaced without a look at the character before it. In "a\r\nb\n" the
        // existing CR stays and the LF becomes CR LF, hence the double CR.
        QTest::newRow("crlf, existing crlf doubled") << "a\r\nb\n" << 3 << "a\r\r\nb\r\n";
        QTest::newRow("lfcr") << "a\nb" << 4 << "a\n\rb";
        QTest::newRow("out of range") << "a\n" << 9 << "a\n";
    }

    void lineEndings()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        QCOMPARE(MessageCodec::applyLineEnding(text, _tagLineEndingMode(mode)), expected);
        // The byte overload must agree with the string overload. The samples are plain ASCII, so
        // Latin-1 carries them over one byte per character.
        QCOMPARE(MessageCodec::applyLineEnding(text.toLatin1(), _tagLineEndingMode(mode)),
                 expected.toLatin1());
    }

    // The Enter key has to send something, so none and unknown modes fall back to CR here, while
    // applyLineEnding leaves the text alone for them.
    void terminalEnter()
    {
        QCOMPARE(MessageCodec::terminalEnterBytes(LineEndingNone), QByteArray("\r"));
        QCOMPARE(MessageCodec::terminalEnterBytes(LineEndingCR), QByteArray("\r"));
        QCOMPARE(MessageCodec::terminalEnterBytes(LineEndingLF), QByteArray("\n"));
        QCOMPARE(MessageCodec::terminalEnterBytes(LineEndingCRLF), QByteArray("\r\n"));
        QCOMPARE(MessageCodec::terminalEnterBytes(LineEndingLFCR), QByteArray("\n\r"));
        QCOMPARE(MessageCodec::terminalEnterBytes(_tagLineEndingMode(7)), QByteArray("\r"));
    }

    void hexText()
    {
        QCOMPARE(MessageCodec::toHexString(QByteArray()), QString());
        QCOMPARE(MessageCodec::toHexString(hex("000AFF7f")), QStringLiteral("00 0A FF 7F "));
        // Blanks are skipped before a byte but not inside one. "0a" gives 0A, the 1 followed by a
        // blank gives 10, and the final 2 has no partner and is dropped; the result is not 0A 12.
        QCOMPARE(MessageCodec::fromHexString(" 0a 1 2"), hex("0A10"));
    }

    // Control characters are replaced one for one by U+25A1, so the text keeps its length. Tab,
    // line feed and carriage return are exempt, because they lay out the text.
    void sanitize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QChar box(0x25A1);
        QTest::newRow("tab lf cr kept") << "a\tb\nc\rd"
                                        << "a\tb\nc\rd";
        QTest::newRow("esc del nel") << (QString("a") + QChar(0x1B) + QChar(0x7F) + QChar(0x85))
                                     << (QString("a") + box + box + box);
        // Pins the edges of the control ranges: 00, 1F and 9F are replaced, while A0, the no-break
        // space right after the C1 block, is kept.
        QTest::newRow("nul and c1 edge")
            << (QString(QChar(0)) + QChar(0x1F) + QChar(0x9F) + QChar(0xA0))
            << (QString(box) + box + box + QChar(0xA0));
        QTest::newRow("plain") << QString::fromUtf8("中文 ok") << QString::fromUtf8("中文 ok");
    }

    void sanitize()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MessageCodec::sanitizeText(text), expected);
    }

    // The escape filter's state table, each case whole, byte by byte and cut at every
    // byte across two calls.
    void escapeFilter_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain text") << QByteArray("hello\r\n") << QByteArray("hello\r\n");
        QTest::newRow("sgr removed") << hex("1B5B33316D41") << hex("41");
        // Only CSI and OSC sequences are removed. Another escape, here ESC ( B, comes out byte for
        // byte.
        QTest::newRow("two-byte escape passes") << hex("1B2842") << hex("1B2842");
        QTest::newRow("esc esc") << hex("1B1B41") << hex("1B1B41");
        QTest::newRow("osc title ended by bel")
            << (hex("1B5D303B") + "title" + hex("0741")) << hex("41");
        QTest::newRow("osc ended by st") << (hex("1B5D303B74") + hex("1B5C41")) << hex("41");
        QTest::newRow("osc ended by 9c") << hex("1B5D30749C41") << hex("41");
        // A line break ends an unfinished title string: the held part is dropped and the break
        // itself passes. A CSI cut off by a line feed is instead shown in full, as a row further
        // down has it.
        QTest::newRow("osc broken by lf") << hex("1B5D303B740A") << hex("0A");
        QTest::newRow("osc broken by cr") << hex("1B5D30740D41") << hex("0D41");
        QTest::newRow("osc escape broken by cr") << hex("1B5D301B0D") << hex("0D");
        // ESC inside an OSC may start the terminator ESC \. Followed by another byte, here 41, it
        // is part of the string, which then runs on until BEL; only the 42 after it is text.
        QTest::newRow("osc escape then other byte") << hex("1B5D301B410742") << hex("42");
        QTest::newRow("osc escape esc stays") << hex("1B5D1B1B5C42") << hex("42");
        QTest::newRow("8-bit csi") << hex("41"
                                          "9B33316D42")
                                   << hex("4142");
        QTest::newRow("8-bit osc") << hex("9D303B749C41") << hex("41");
        // The new ESC releases the unfinished 1B 5B 33 as text and starts a sequence of its own,
        // which is complete and gets removed.
        QTest::newRow("csi interrupted by esc") << hex("1B5B331B5B6D41") << hex("1B5B3341");
        QTest::newRow("csi broken by lf") << hex("1B5B330A41") << hex("1B5B330A41");
        QTest::newRow("csi with intermediates") << hex("1B5B3F32356C41") << hex("41");
        QTest::newRow("csi 255 parameters vanish")
            << (hex("1B5B") + QByteArray(255, '1') + "m!") << QByteArray("!");
        // One parameter more than in the row above and the sequence counts as garbage: all held
        // bytes are given back and the closing "m" is shown as well.
        QTest::newRow("csi 256 parameters shown") << (hex("1B5B") + QByteArray(256, '1') + "m!")
                                                  << (hex("1B5B") + QByteArray(256, '1') + "m!");
        QTest::newRow("osc 4095 bytes vanish")
            << (hex("1B5D") + QByteArray(4095, 'a') + hex("07") + "!") << QByteArray("!");
        QTest::newRow("osc 4096 bytes shown")
            << (hex("1B5D") + QByteArray(4096, 'a') + hex("07") + "!")
            << (hex("1B5D") + QByteArray(4096, 'a') + hex("07") + "!");
        // 0x9B and 0x9D right after a byte of 0x80 or above are the trail of a character.
        QTest::newRow("utf-8 continuation 9b kept") << hex("E4B89B41") << hex("E4B89B41");
        QTest::newRow("utf-8 continuation 9d kept") << hex("E4B89D6D") << hex("E4B89D6D");
        QTest::newRow("gbk trail 9b kept") << hex("819B41") << hex("819B41");
        // E4 breaks the CSI and must also be remembered as the previous byte. Otherwise the 9B
        // after it would open a new sequence and swallow the 41.
        QTest::newRow("csi broken by a lead byte, its trail kept")
            << hex("1B5BE49B41") << hex("1B5BE49B41");
        // The filter knows no character borders, only the previous byte. The character E4 B8 AD is
        // complete, yet AD is above 7F, so the following 9B is still taken as text.
        QTest::newRow("9b after any high byte is text")
            << hex("E4B8AD9B6D41") << hex("E4B8AD9B6D41");
    }

    // Output must not depend on how the stream is cut into reads. The expected bytes leave out
    // what the filter still holds, so a new row should end with its sequence finished or broken
    // off.
    void escapeFilter()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        AnsiEscapeFilter whole;
        QCOMPARE(whole.process(input).toHex(' '), expected.toHex(' '));

        AnsiEscapeFilter bytewise;
        QByteArray out;
        for (char b : input)
            out += bytewise.process(QByteArray(1, b));
        QCOMPARE(out.toHex(' '), expected.toHex(' '));

        // Includes cut 0 and the full size, so an empty read before or after the data is tried as
        // well.
        for (qsizetype cut = 0; cut <= input.size(); ++cut) {
            AnsiEscapeFilter f;
            QByteArray two = f.process(input.first(cut));
            two += f.process(input.sliced(cut));
            QVERIFY2(two == expected, qPrintable(QStringLiteral("cut %1").arg(cut)));
        }
    }

    // Stops in the middle of ESC [ 3 and resets. The held bytes are discarded, and the "1m" that
    // follows is plain text; without the reset it would complete the sequence and disappear.
    void escapeFilterReset()
    {
        AnsiEscapeFilter f;
        QCOMPARE(f.process(hex("411B5B33")), hex("41"));
        QCOMPARE(f.state, int(AnsiEscapeFilter::CsiState));
        f.reset();
        QCOMPARE(f.state, int(AnsiEscapeFilter::TextState));
        QVERIFY(f.held.isEmpty());
        QCOMPARE(f.process("1m"), QByteArray("1m"));
    }

    // Endless sequences never grow without bound and nothing is lost.
    void escapeFilterEndlessInput()
    {
        AnsiEscapeFilter f;
        const QByteArray osc = hex("1B5D") + QByteArray(100000, 'x');
        const QByteArray out = f.process(osc);
        // The limit may be passed by one byte, the one that makes the filter give up and release
        // what it held.
        QVERIFY(f.held.size() <= AnsiEscapeFilter::kMaxOscHeld + 1);
        // Output plus held bytes must rebuild the input exactly, which shows that giving up
        // neither loses nor repeats a byte.
        QCOMPARE(out + f.held, osc);
        f.reset();
        const QByteArray csi = hex("9B") + QByteArray(100000, ';');
        const QByteArray out2 = f.process(csi);
        QVERIFY(f.held.size() <= AnsiEscapeFilter::kMaxCsiHeld + 1);
        QCOMPARE(out2 + f.held, csi);
        // An OSC followed by nothing but ESC bytes (a device stuck sending 1B).
        f.reset();
        // Each ESC could be the start of a terminator, so this input keeps the filter waiting.
        // Feeding it in pieces of 1000 shows that the limit counts across calls and not per call.
        const QByteArray escapes = hex("1B5D30") + QByteArray(100000, '\x1B');
        QByteArray out3;
        for (qsizetype at = 0; at < escapes.size(); at += 1000)
            out3 += f.process(escapes.mid(at, 1000));
        QVERIFY(f.held.size() <= AnsiEscapeFilter::kMaxOscHeld + 1);
        QCOMPARE(out3 + f.held, escapes);
    }

    // One table for the view and the log: the record, the caller's state before and
    // after, the text and the prefix length. {R} {T} and {L} stand for the received and
    // sent view stamps and the log stamp of the record's time.
    void receiveText_data()
    {
        // Direction 1 is received and 2 is sent; format 1 is hex, 2 is text, and other values have
        // no body. Times are offsets from kT0 and the auto feed interval is 20 ms. The stamps
        // column switches the view's or the log's stamps, whichever the row tests.
        QTest::addColumn<bool>("log");
        QTest::addColumn<int>("dir");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("timeMs");
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<bool>("autoFeed");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<int>("hexStart"); // -1: invalid
        QTest::addColumn<int>("last");     // -1: invalid
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("atStartAfter");
        QTest::addColumn<int>("hexStartAfter");
        QTest::addColumn<bool>("pendingAfter");
        // Counts the characters put before the body, the line break and first stamp: 0, 1, 19 or
        // 20. Log rows carry -1, which is not compared, as decodeForLog reports no prefix.
        QTest::addColumn<int>("prefixLength");
        const bool V = false, L = true;
        // Received text, no stamps.
        QTest::newRow("ui text flows on")
            << V << 1 << 2 << QByteArray("ab") << 0 << false << true << true << -1 << -1 << false
            << "ab" << false << -1 << false << 0;
        QTest::newRow("ui text within interval") << V << 1 << 2 << QByteArray("cd\n") << 10 << false
                                                 << true << false << -1 << 0 << false << "cd\n"
                                                 << true << -1 << false << 0;
        QTest::newRow("ui text after pause") << V << 1 << 2 << QByteArray("cd\n") << 50 << false
                                             << true << false << -1 << 0 << false << "\ncd\n"
                                             << true << -1 << false << 1;
        // The pause has to be longer than the interval: 20 ms is still the same line, while the 50
        // ms in the row above breaks it.
        QTest::newRow("ui pause exactly the interval")
            << V << 1 << 2 << QByteArray("cd") << 20 << false << true << false << -1 << 0 << false
            << "cd" << false << -1 << false << 0;
        QTest::newRow("ui pause, auto feed off")
            << V << 1 << 2 << QByteArray("cd") << 50 << false << false << false << -1 << 0 << false
            << "cd" << false << -1 << false << 0;
        QTest::newRow("ui pause at a line start")
            << V << 1 << 2 << QByteArray("cd") << 50 << false << true << true << -1 << 0 << false
            << "cd" << false << -1 << false << 0;
        // Without an earlier record there is no pause to measure, so the line goes on even though
        // it is open.
        QTest::newRow("ui pause, no previous record")
            << V << 1 << 2 << QByteArray("cd") << 50 << false << true << false << -1 << -1 << false
            << "cd" << false << -1 << false << 0;
        // The literal is split because a hex escape in C++ takes as many hex digits as follow:
        // "\x1bb" would be read as one value.
        QTest::newRow("ui control characters shown")
            << V << 1 << 2
            << QByteArray("a\x1b"
                          "b")
            << 0 << false << false << true << -1 << -1 << false << QString::fromUtf8("a□b") << false
            << -1 << false << 0;
        // Received text, stamped.
        QTest::newRow("ui stamped lines") << V << 1 << 2 << QByteArray("a\r\nb\r\n") << 0 << true
                                          << false << true << -1 << -1 << false << "{R}a\n{R}b\n"
                                          << true << -1 << false << 19;
        // The LF CR pair is one line break and becomes a single "\n". The prefix is 0, since the
        // open line is continued and the stamp falls inside the body.
        QTest::newRow("ui stamped mid-line")
            << V << 1 << 2 << QByteArray("x\n\ry") << 0 << true << false << false << -1 << -1
            << false << "x\n{R}y" << false << -1 << false << 0;
        QTest::newRow("ui stamped, lone cr stays")
            << V << 1 << 2 << QByteArray("x\ry") << 0 << true << false << true << -1 << -1 << false
            << "{R}x\ry" << false << -1 << false << 19;
        // Send records.
        QTest::newRow("ui send text after open line")
            << V << 2 << 2 << QByteArray("hi") << 0 << false << false << false << -1 << -1 << false
            << "\nhi" << false << -1 << false << 1;
        // A sent record starts on a line of its own. The prefix is 20, the line break plus the 19
        // characters of the first stamp; the stamp on the second line is not counted.
        QTest::newRow("ui send text stamped")
            << V << 2 << 2 << QByteArray("hi\nyo") << 0 << true << false << false << -1 << -1
            << false << "\n{T}hi\n{T}yo" << false << -1 << false << 20;
        // Sent hex closes its line, so the next record starts fresh, whereas sent text leaves the
        // line open.
        QTest::newRow("ui send hex") << V << 2 << 1 << hex("0102") << 0 << false << false << true
                                     << -1 << -1 << false << "01 02 \n"
                                     << true << -1 << false << 0;
        QTest::newRow("ui send other format")
            << V << 2 << 3 << QByteArray("zz") << 0 << true << false << false << -1 << -1 << false
            << "\n{T}" << false << -1 << false << 20;
        // Received hex.
        QTest::newRow("ui first hex stamped")
            << V << 1 << 1 << hex("4142") << 0 << true << false << false << -1 << -1 << false
            << "\n{R}41 42 " << false << 0 << false << 20;
        // Hex records share a line while they fall within 20 ms of its first record. At 15 ms the
        // byte is just added, and the window start stays at 0 instead of moving along.
        QTest::newRow("ui hex stamped within window")
            << V << 1 << 1 << hex("43") << 15 << true << false << false << 0 << 0 << false << "43 "
            << false << 0 << false << 0;
        // At 21 ms the window has run out: a new stamp is written and the window restarts at 21.
        // No line break is needed, as the output is already at a line start.
        QTest::newRow("ui hex stamped window ran out at line start")
            << V << 1 << 1 << hex("43") << 21 << true << false << true << 0 << 0 << false
            << "{R}43 " << false << 21 << false << 19;
        // With neither stamps nor auto feed there is no reason to start a new line, so the old
        // window start is left alone even after 100 ms.
        QTest::newRow("ui hex, no stamps, auto feed off")
            << V << 1 << 1 << hex("41") << 100 << false << false << false << 0 << 0 << false
            << "41 " << false << 0 << false << 0;
        // Both the hex window and the pause since the last record have run out here, but only one
        // line break may appear.
        QTest::newRow("ui hex, no stamps, window ran out")
            << V << 1 << 1 << hex("41") << 100 << false << true << false << 0 << 0 << false
            << "\n41 " << false << 100 << false << 1;
        QTest::newRow("ui hex, no stamps, within window")
            << V << 1 << 1 << hex("41") << 20 << false << true << false << 0 << 0 << false << "41 "
            << false << 0 << false << 0;
        // A received record without a body leaves the line state as it was.
        QTest::newRow("ui received other format")
            << V << 1 << 0 << QByteArray("zz") << 0 << true << true << true << -1 << -1 << false
            << "" << true << -1 << false << 0;

        // The log.
        QTest::newRow("log hex window after send record")
            << L << 1 << 1 << hex("41") << 0 << true << false << true << -1 << -1 << false
            << "\n{L}41 " << false << 0 << false << -1;
        QTest::newRow("log hex within window")
            << L << 1 << 1 << hex("41") << 5 << true << false << false << 0 << -1 << false << "41 "
            << false << 0 << false << -1;
        QTest::newRow("log text stamped at line start, pending")
            << L << 1 << 2 << QByteArray("ab\ncd") << 0 << true << false << true << -1 << -1 << true
            << "{L}ab\n{L}cd" << false << -1 << false << -1;
        // A pending stamp is written even in the middle of a line and without a line break, and is
        // then used up.
        QTest::newRow("log text stamped mid-line, pending")
            << L << 1 << 2 << QByteArray("ab") << 0 << true << false << false << -1 << -1 << true
            << "{L}ab" << false << -1 << false << -1;
        QTest::newRow("log text stamped mid-line")
            << L << 1 << 2 << QByteArray("ab") << 0 << true << false << false << -1 << -1 << false
            << "ab" << false << -1 << false << -1;
        // The new window and the pending flag each ask for a stamp. One stamp serves both, and the
        // flag is cleared.
        QTest::newRow("log hex window, pending: one stamp")
            << L << 1 << 1 << hex("41") << 0 << true << false << false << -1 << -1 << true
            << "\n{L}41 " << false << 0 << false << -1;
        // Within the window no line break is due, but the pending stamp is still written before
        // the byte.
        QTest::newRow("log hex within window, pending")
            << L << 1 << 1 << hex("41") << 5 << true << false << false << 0 << -1 << true
            << "{L}41 " << false << 0 << false << -1;
        // With stamps off nothing is written that could use up the request, so the flag must
        // survive for a later record.
        QTest::newRow("log text unstamped keeps pending")
            << L << 1 << 2 << QByteArray("ab") << 0 << false << true << false << -1 << -1 << true
            << "ab" << false << -1 << true << -1;
        // The pause rule belongs to the view: decodeForLog is not even given the time of the last
        // record, so 900 ms make no difference.
        QTest::newRow("log no pause rule")
            << L << 1 << 2 << QByteArray("ab") << 900 << false << true << false << -1 << 0 << false
            << "ab" << false << -1 << false << -1;
        // The stamp of a sent record does not count for the pending one, which stays set for the
        // next received record.
        QTest::newRow("log send keeps pending")
            << L << 2 << 2 << QByteArray("hi") << 0 << true << false << true << -1 << -1 << true
            << "{L}hi" << false << -1 << true << -1;
        QTest::newRow("log send hex mid-line") << L << 2 << 1 << hex("FF") << 0 << false << false
                                               << false << -1 << -1 << false << "\nFF \n"
                                               << true << -1 << false << -1;
        // Without a body the pending stamp is still written and used up, and the line then counts
        // as open.
        QTest::newRow("log received other format, pending")
            << L << 1 << 3 << QByteArray("zz") << 0 << true << false << true << -1 << -1 << true
            << "{L}" << false << -1 << false << -1;
        QTest::newRow("log hex unstamped window ran out")
            << L << 1 << 1 << hex("41") << 100 << false << true << false << 0 << -1 << false
            << "\n41 " << false << 100 << false << -1;
        // Without stamps a new window at a line start adds no blank line. The stamped log row with
        // an invalid window start does get a line break there.
        QTest::newRow("log hex unstamped at line start")
            << L << 1 << 1 << hex("41") << 100 << false << true << true << 0 << -1 << false << "41 "
            << false << 100 << false << -1;
    }

    void receiveText()
    {
        QFETCH(bool, log);
        QFETCH(int, dir);
        QFETCH(int, format);
        QFETCH(QByteArray, data);
        QFETCH(int, timeMs);
        QFETCH(bool, stamps);
        QFETCH(bool, autoFeed);
        QFETCH(bool, atStart);
        QFETCH(int, hexStart);
        QFETCH(int, last);
        QFETCH(bool, pending);
        QFETCH(QString, expected);
        QFETCH(bool, atStartAfter);
        QFETCH(int, hexStartAfter);
        QFETCH(bool, pendingAfter);
        QFETCH(int, prefixLength);

        FormatSetting f = baseFormat();
        (dir == 2 ? f.SendMsgFormat : f.ReceiveMsgFormat) = format;
        // Only the switch of the output under test is turned on, so a decoder that looked at the
        // other one would fail the stamped rows.
        f.DisplayMsgTime = !log && stamps;
        f.LogTimestampEnabled = log && stamps;
        f.RxAutoFeedLine = autoFeed;
        f.AutoFeedInterval = 20;
        rxData record;
        record.time = at(timeMs);
        record.dir = dir;
        record.data = data;
        // The table holds placeholders because the stamp text depends on the record's time, which
        // is only put together here.
        expected.replace("{R}", viewStamp(false, record.time))
            .replace("{T}", viewStamp(true, record.time))
            .replace("{L}", logStamp(record.time));

        // The decoders take this state by reference and update it, so the row's values are copied
        // into variables that can be compared afterwards.
        bool atLineStart = atStart;
        QDateTime hexLineStart = at(hexStart);
        QDateTime lastRecordTime = at(last);
        bool pendingStamp = pending;
        auto decoder = WireTextCodecRegistry::createDecoder("UTF-8");
        QString got;
        if (log) {
            got = MessageCodec::decodeForLog(record, f, atLineStart, pendingStamp, hexLineStart,
                                             decoder.get());
        } else {
            // No row expects -7, so a call that forgets to set the prefix length is caught.
            int prefix = -7;
            got = MessageCodec::decodeForUi(record, f, atLineStart, hexLineStart, lastRecordTime,
                                            decoder.get(), &prefix);
            QCOMPARE(prefix, prefixLength);
            // The view must note the record's time in each of its rows, also for sent records and
            // those without a body, as the pause rule measures from it.
            QCOMPARE(lastRecordTime, record.time);
        }
        QCOMPARE(got, expected);
        QCOMPARE(atLineStart, atStartAfter);
        QCOMPARE(hexLineStart, at(hexStartAfter));
        QCOMPARE(pendingStamp, pendingAfter);
    }

    // With the caller's decoder a character split between records shows once, whole;
    // without one it is lost.
    void splitCharacterAcrossRecords()
    {
        // The settings are used unchanged, so the bare "A" also relies on defaults that show
        // received data as text without a stamp.
        const FormatSetting f = baseFormat();
        rxData first;
        first.dir = 1;
        first.time = kT0;
        // E4 B8 are the first two of the three bytes of one character. The decoder has to keep
        // them until AD arrives with the second record.
        first.data = hex("41E4B8");
        rxData second = first;
        second.data = hex("AD42");
        bool atLineStart = true;
        QDateTime hexLineStart, last;
        auto decoder = WireTextCodecRegistry::createDecoder("UTF-8");
        QCOMPARE(
            MessageCodec::decodeForUi(first, f, atLineStart, hexLineStart, last, decoder.get()),
            QStringLiteral("A"));
        QCOMPARE(
            MessageCodec::decodeForUi(second, f, atLineStart, hexLineStart, last, decoder.get()),
            QString::fromUtf8("中B"));
        const QString lost =
            MessageCodec::decodeForUi(first, f, atLineStart, hexLineStart, last, nullptr) +
            MessageCodec::decodeForUi(second, f, atLineStart, hexLineStart, last, nullptr);
        // Asks only that the whole character is absent; what the stray bytes turn into is left
        // open.
        QVERIFY(!lost.contains(QString::fromUtf8("中")));
        // Without a decoder the encoding name decides how the bytes are read. D6 D0 make one
        // character in GBK.
        QCOMPARE(MessageCodec::decodeWireText(hex("D6D0"), nullptr, "GBK"),
                 QString::fromUtf8("中"));
    }

    void insertTimeStamp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Stamps go after the line breaks inside the text. The first line gets none, and neither
        // does the empty rest after a final line feed.
        QTest::newRow("final line feed stays last") << "a\nb\n"
                                                    << "a\nSb\n";
        // CR LF and LF CR each count as one break and come out as "\n". A CR on its own, as in the
        // next row, is not a break and stays.
        QTest::newRow("crlf and lfcr") << "a\r\nb\n\rc"
                                       << "a\nSb\nSc";
        QTest::newRow("lone cr") << "a\rb"
                                 << "a\rb";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only a line feed") << "\n"
                                          << "\n";
        // The first line feed is followed by another line, empty as it is, and gets a stamp; the
        // last one ends the text and does not.
        QTest::newRow("blank lines") << "\n\n"
                                     << "\nS\n";
    }

    void insertTimeStamp()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MessageCodec::insertTimeStamp(text, "S"), expected);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the class.
PELORIN_TEST_MAIN(TestMessageCodec)
#include "tst_message_codec.moc"
