/*
 * Checks the free functions and small types of the port's utility code: hex parsing, connection
 * modes, bind addresses, log file names, time placeholders, port names, quota texts and the serial
 * port listing with its cache. Where a slot has a partner ending in _data, Qt Test calls the
 * partner first and then runs the slot once for each row, and QFETCH picks the row's values by
 * column name and type. The other slots hold their cases inline. Two settings are shared by the
 * whole process, the default QLocale and the serial port lister; the tests that replace them put
 * the earlier value back, so later slots do not depend on them.
 */
#include "port/utility.h"

#include "support/test_support.h"

#include <QDir>
#include <QSerialPortInfo>

#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sets a folder's times to 2000-01-01, so that the next change in it shows in its stamp
// even within one clock tick of the file system.
bool dateBack(const QString &folder)
{
    // The first entry is the access time and the second the modification time, each in seconds
    // since 1970 plus nanoseconds. Adding or removing an entry moves the folder's modification
    // time to the present, far from this one.
    const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};
    // The encoded name is a temporary that lives to the end of the full expression, so its pointer
    // holds for the call. AT_FDCWD matters for a relative path only.
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), longAgo, 0) == 0;
}

} // namespace

class TestUtility : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix one rule: blanks are skipped before a pair, then two characters are taken
    // together whatever they are, and one that is no hex digit counts as 0. A lone character at
    // the end is dropped.
    void hexText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("single digit") << QStringLiteral("7") << QByteArray();
        QTest::newRow("spaced pairs, mixed case")
            << QStringLiteral("01 0A ff") << QByteArray::fromHex("010aff");
        QTest::newRow("leading blank") << QStringLiteral(" 0a") << QByteArray::fromHex("0a");
        // The blank is met as the second half of a pair, so it is not skipped: '1' and ' ' give
        // 0x10, and the '2' left over has no partner.
        QTest::newRow("blank inside a pair") << QStringLiteral("1 2") << QByteArray::fromHex("10");
        QTest::newRow("blank as low nibble") << QStringLiteral("0 a") << QByteArray::fromHex("00");
        QTest::newRow("non-hex low nibble") << QStringLiteral("0G") << QByteArray::fromHex("00");
        QTest::newRow("non-hex pair") << QStringLiteral("zz") << QByteArray::fromHex("00");
        QTest::newRow("odd length drops last")
            << QStringLiteral("ABC") << QByteArray::fromHex("ab");
        // Only the blank is skipped as a separator here; the tab starts a pair. Tab and 'F' give
        // 0x0F, and the second 'F' is dropped.
        QTest::newRow("tab is not skipped") << QStringLiteral("\tFF") << QByteArray::fromHex("0f");
        // Separators such as these shift the pairing instead of ending a byte: "A," gives 0xA0 and
        // ":B" gives 0x0B.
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

    // Runs through all 256 byte values. The expected value is the position of the upper-case
    // character among the digits, so 'b' becomes 'B' at position 11, and a character not found
    // (-1) counts as 0.
    void hexDigitValues()
    {
        const QByteArray digits("0123456789ABCDEF");
        for (int c = 0; c < 256; ++c) {
            const char ch = char(c);
            int expected = int(digits.indexOf(char(QChar::toUpper(char16_t(c)))));
            // The upper case of a Latin-1 letter can lie outside one byte: 0xFF gives U+0178,
            // which narrows to 'x'. Values above 0x7F are therefore set to 0 whatever the lookup
            // found.
            if (c > 0x7F || expected < 0)
                expected = 0;
            QCOMPARE(int(ConvertHexChar(ch)), expected);
        }
    }
    // The three flags are not exclusive and need not cover a mode: 7 is both TCP client and remote
    // serial, 8 is remote serial without being a TCP client, and 3 passes through with no flag
    // set. Values outside 0 to 8 become 0.
    void connectionModes_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("tcpClient");
        QTest::addColumn<bool>("remoteSerial");
        QTest::addColumn<bool>("udp");
        QTest::newRow("0 serial") << 0 << 0 << false << false << false;
        QTest::newRow("1 TCP server") << 1 << 1 << false << false << false;
        QTest::newRow("2 TCP client") << 2 << 2 << true << false << false;
        QTest::newRow("3 unused passes") << 3 << 3 << false << false << false;
        QTest::newRow("4 UDP server") << 4 << 4 << false << false << true;
        QTest::newRow("5 UDP client") << 5 << 5 << false << false << true;
        QTest::newRow("6 UDP group") << 6 << 6 << false << false << true;
        QTest::newRow("7 RFC 2217") << 7 << 7 << true << true << false;
        QTest::newRow("8 relay") << 8 << 8 << false << true << false;
        QTest::newRow("9 gives serial") << 9 << 0 << false << false << false;
        QTest::newRow("-1 gives serial") << -1 << 0 << false << false << false;
        QTest::newRow("INT_MIN gives serial")
            << std::numeric_limits<int>::min() << 0 << false << false << false;
    }

    void connectionModes()
    {
        QFETCH(int, value);
        QFETCH(int, mode);
        QFETCH(bool, tcpClient);
        QFETCH(bool, remoteSerial);
        QFETCH(bool, udp);
        // The predicates are asked about the converted mode, not the raw number, so 9 has to
        // answer just as serial does.
        const connectionMode m = connectionModeFromInt(value);
        QCOMPARE(int(m), mode);
        QCOMPARE(connectionModeIsTcpClient(m), tcpClient);
        QCOMPARE(connectionModeIsRemoteSerial(m), remoteSerial);
        QCOMPARE(connectionModeIsUdp(m), udp);
    }

    // The values QHostAddress::SpecialAddress gives them: Null 0, Broadcast 1,
    // LocalHost 2, LocalHostIPv6 3, Any 4, AnyIPv6 5, AnyIPv4 6.
    void tcpServerBinds_data()
    {
        // An empty address in a row stands for QHostAddress::Any. Of the special values, 2, 3 and
        // 6 keep an address of their own; AnyIPv6 (5) falls back to Any like a number that is out
        // of range.
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("address");
        QTest::newRow("2 LocalHost") << 2 << QStringLiteral("127.0.0.1");
        QTest::newRow("3 LocalHostIPv6") << 3 << QStringLiteral("::1");
        QTest::newRow("4 Any") << 4 << QString();
        QTest::newRow("6 AnyIPv4") << 6 << QStringLiteral("0.0.0.0");
        QTest::newRow("0 Null is Any") << 0 << QString();
        QTest::newRow("1 Broadcast is Any") << 1 << QString();
        QTest::newRow("5 AnyIPv6 is Any") << 5 << QString();
        QTest::newRow("7 is Any") << 7 << QString();
        QTest::newRow("-1 is Any") << -1 << QString();
    }

    void tcpServerBinds()
    {
        QFETCH(int, value);
        QFETCH(QString, address);
        const QHostAddress bind(tcpServerBindFromInt(value));
        if (address.isEmpty())
            QCOMPARE(bind, QHostAddress(QHostAddress::Any));
        else
            QCOMPARE(bind.toString(), address);
        // A null address must not come out even for 0, which is the value of QHostAddress::Null
        // itself.
        QVERIFY(!bind.isNull());
    }

    // A name is judged without its outer blanks: "  ab  " has six characters but counts as two and
    // is refused, while "a.b" with three is accepted. The marker NULL is refused by its exact
    // spelling, so "null" passes as a file name.
    void logFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("resolved");
        QTest::newRow("NULL") << QStringLiteral("NULL") << false;
        QTest::newRow("padded NULL") << QStringLiteral("  NULL ") << false;
        QTest::newRow("two characters") << QStringLiteral("ab") << false;
        QTest::newRow("two characters padded") << QStringLiteral("  ab  ") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("lower-case null") << QStringLiteral("null") << true;
        QTest::newRow("three characters") << QStringLiteral("a.b") << true;
        QTest::newRow("path") << QStringLiteral("/tmp/x.log") << true;
    }

    void logFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, resolved);
        QCOMPARE(logFileNameResolved(name), resolved);
        // The marker handed out for "no file chosen" has to be the same text that
        // logFileNameResolved refuses in the first row.
        QCOMPARE(unresolvedLogFileName(), QStringLiteral("NULL"));
    }

    void defaultLogFilePathIsInHome()
    {
        // The default path is still a pattern: %S, %Y, %M and %D stay in it unexpanded until
        // decode_file_name fills in the port and the date.
        QCOMPARE(defaultLogFilePath(), QDir::homePath() + QStringLiteral("/vyn_%S-%Y%M%D.log"));
    }

    void timePlaceholders_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        // time 07:08:09.045 of 1 Jan 2001; "now" is 5 March 2026 at 23:59:58.999.
        QTest::newRow("log line") << QStringLiteral("[%h:%m:%s.%z] ")
                                  << QStringLiteral("[07:08:09.045] ");
        // The year is 2026 and not 2001: date placeholders read "now", while the clock
        // placeholders read the record's own time.
        QTest::newRow("date from now")
            << QStringLiteral("%Y-%y-%M-%D") << QStringLiteral("2026-26-03-05");
        QTest::newRow("%e is milliseconds") << QStringLiteral("%e|%z") << QStringLiteral("045|045");
        QTest::newRow("repeated") << QStringLiteral("%h%h") << QStringLiteral("0707");
        // A percent sign does not escape another one. The first stays as it is and the "%h" after
        // it is expanded, which gives "%07".
        QTest::newRow("double percent") << QStringLiteral("%%h") << QStringLiteral("%07");
        // %S is left alone here because it stands for the port name, which decode_file_name fills
        // in and this function does not know.
        QTest::newRow("case-sensitive") << QStringLiteral("%H %S %d") << QStringLiteral("%H %S %d");
        QTest::newRow("no placeholders") << QStringLiteral("plain") << QStringLiteral("plain");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("trailing percent") << QStringLiteral("x%") << QStringLiteral("x%");
    }

    void timePlaceholders()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        // The two moments differ in every part, from the year down to the milliseconds, so a value
        // taken from the wrong one shows in the result.
        const QDateTime time(QDate(2001, 1, 1), QTime(7, 8, 9, 45));
        const QDateTime now(QDate(2026, 3, 5), QTime(23, 59, 58, 999));
        QCOMPARE(decode_timestamp(time, pattern, now), expected);
    }

    // Without "now" the date placeholders take today's date even for an old record time.
    void timePlaceholdersUseTodaysDate()
    {
        const QDateTime old(QDate(2001, 1, 1), QTime(7, 8, 9, 45));
        // Midnight may pass while the text is made, so today's date is read before and after the
        // call and either one is accepted.
        const QDate before = QDate::currentDate();
        const QString out = decode_timestamp(old, QStringLiteral("%Y%M%D %h"));
        const QDate after = QDate::currentDate();
        QVERIFY(out == before.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(" 07") ||
                out == after.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(" 07"));
        const QDateTime now(QDate(2026, 3, 5), QTime(23, 59, 58, 999));
        // With "now" given, date and clock both come from it, which makes the result fixed.
        QCOMPARE(get_current_time(QStringLiteral("%Y%M%D-%h%m%s%z"), now),
                 QStringLiteral("20260305-235958999"));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default pattern")
            << QStringLiteral("/logs/vyn_%S-%Y%M%D.log") << QStringLiteral("COM3")
            << QStringLiteral("/logs/vyn_COM3-20260305.log");
        QTest::newRow("device path")
            << QStringLiteral("/logs/%S.log") << QStringLiteral("/dev/ttyUSB0")
            << QStringLiteral("/logs/_dev_ttyUSB0.log");
        // Each colon in the port name becomes its own underscore, so "::0:6000" turns into
        // "__0_6000". Together with the underscore of the pattern that makes three in a row.
        QTest::newRow("server address")
            << QStringLiteral("/logs/vyn_%S.log") << QStringLiteral("::0:6000")
            << QStringLiteral("/logs/vyn___0_6000.log");
        QTest::newRow("label with slash") << QStringLiteral("%S.log") << QStringLiteral("TCP/UDP")
                                          << QStringLiteral("TCP_UDP.log");
        QTest::newRow("windows-unsafe characters")
            << QStringLiteral("%S") << QStringLiteral("a\\b*c?d\"e<f>g|h\ti")
            << QStringLiteral("a_b_c_d_e_f_g_h_i");
        // Only the inserted name has its unsafe characters replaced. The slash that belongs to the
        // pattern stays, since it separates folders.
        QTest::newRow("every %S") << QStringLiteral("%S/%S") << QStringLiteral("A")
                                  << QStringLiteral("A/A");
        // The port name goes in before the time placeholders are expanded, so the "%h" it brings
        // along becomes the hour 23. Swapping the two steps would change this result.
        QTest::newRow("placeholder inside the name is expanded")
            << QStringLiteral("%S.log") << QStringLiteral("p%h") << QStringLiteral("p23.log");
        QTest::newRow("empty port")
            << QStringLiteral("vyn_%S.log") << QString() << QStringLiteral("vyn_.log");
    }

    void fileNames()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, port);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 3, 5), QTime(23, 59, 58, 999));
        QCOMPARE(decode_file_name(pattern, port, now), expected);
    }

    void portListTexts()
    {
        // The text before the bracket is returned with its outer blanks removed. Without a bracket
        // the text comes back untouched, so " COM7 " keeps its blanks while " COM7 (x)" loses
        // them.
        QCOMPARE(embracedString(QStringLiteral("COM3 (USB Serial)")), QStringLiteral("COM3"));
        QCOMPARE(embracedString(QStringLiteral("(abc)")), QString());
        QCOMPARE(embracedString(QStringLiteral("COM7")), QStringLiteral("COM7"));
        QCOMPARE(embracedString(QStringLiteral(" COM7 ")), QStringLiteral(" COM7 "));
        QCOMPARE(embracedString(QStringLiteral(" COM7 (x)")), QStringLiteral("COM7"));
        QCOMPARE(embracedString(QString()), QString());

        // What follows "Session_" is returned, and the match is case-sensitive. A name without it
        // is cut down to the part after the last slash.
        QCOMPARE(strippedName(QStringLiteral("logs/Session_a.vyn")), QStringLiteral("a.vyn"));
        QCOMPARE(strippedName(QStringLiteral("session_a.vyn")), QStringLiteral("session_a.vyn"));
        QCOMPARE(strippedName(QStringLiteral("/x/y/plain.vyn")), QStringLiteral("plain.vyn"));
        QCOMPARE(strippedName(QStringLiteral("Session_")), QString());

        // Counts from the last opening bracket to the end: the text has 14 characters and that
        // bracket is at index 8, which leaves 6. With no bracket the index is -1, so the result is
        // the length plus one, 4 for "abc" and 1 for an empty text.
        QCOMPARE(getBraceLengt(QStringLiteral("USB (a) (COM3)")), 6);
        QCOMPARE(getBraceLengt(QStringLiteral("abc")), 4);
        QCOMPARE(getBraceLengt(QString()), 1);
    }

    // Names of up to 100 characters pass unchanged. Longer ones keep the part from the last
    // bracket on, and the head gets what remains of the 100, with three dots between them.
    void friendNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString tail = QStringLiteral(" (COM3)");
        QTest::newRow("short") << QStringLiteral("USB Serial (COM3)")
                               << QStringLiteral("USB Serial (COM3)");
        QTest::newRow("exactly 100")
            << QString(93, QLatin1Char('x')) + tail << QString(93, QLatin1Char('x')) + tail;
        // The tail "(COM3)" takes 6 characters, which leaves 94 for the head. The blank before the
        // bracket is the 95th character and is dropped.
        QTest::newRow("101 keeps the bracket")
            << QString(94, QLatin1Char('x')) + tail
            << QString(94, QLatin1Char('x')) + QStringLiteral("...(COM3)");
        QTest::newRow("long keeps the bracket")
            << QString(300, QLatin1Char('x')) + QStringLiteral("(COM3)")
            << QString(94, QLatin1Char('x')) + QStringLiteral("...(COM3)");
        QTest::newRow("no bracket keeps the head")
            << QString(50, QLatin1Char('a')) + QString(60, QLatin1Char('b'))
            << QString(50, QLatin1Char('a')) + QString(50, QLatin1Char('b')) + "...";
        // The bracket part alone has 100 characters, so nothing is left for the head and "ab"
        // disappears.
        QTest::newRow("bracket tail of 100 keeps its end")
            << QStringLiteral("ab(") + QString(98, QLatin1Char('y')) + QLatin1Char(')')
            << QStringLiteral("...(") + QString(98, QLatin1Char('y')) + QLatin1Char(')');
    }

    void friendNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString shortened = trimFriendName(name);
        QCOMPARE(shortened, expected);
        // The limit is 100 characters of the name plus the three dots.
        QVERIFY(shortened.size() <= 103);
    }

    void bytesAsText()
    {
        // In hex form a blank follows each byte, the last one included, so the text ends in a
        // blank.
        QCOMPARE(decodeByteArray(QByteArray::fromHex("0a1bff"), false),
                 QStringLiteral("0A 1B FF "));
        QCOMPARE(decodeByteArray(QByteArray(), false), QString());
        QCOMPARE(decodeByteArray(QByteArray("\xc3\xa9t\xc3\xa9"), true),
                 QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
        // The length is given because a plain C string would end at the leading zero byte. The
        // literal is split because "\x00a" would be read as one hex escape.
        QCOMPARE(decodeByteArray(QByteArray("\x00"
                                            "a",
                                            2),
                                 true),
                 QString(QChar(0)) + u'a');
    }

    void quotaText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 bytes");
        QTest::newRow("1") << qint64(1) << QStringLiteral("1 byte");
        QTest::newRow("2") << qint64(2) << QStringLiteral("2 bytes");
        QTest::newRow("-5") << qint64(-5) << QStringLiteral("-5 bytes");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 bytes");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1 KB");
        // Kilobytes are rounded to whole numbers: 1535 / 1024 is just under 1.5 and gives 1, while
        // 1536 / 1024 is exactly 1.5 and gives 2.
        QTest::newRow("1535") << qint64(1535) << QStringLiteral("1 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("2 KB");
        // The unit is chosen from the byte count before rounding. One byte short of a megabyte is
        // still counted in KB, and 1023.999 rounds up to 1024.
        QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1024 KB");
        QTest::newRow("1048576") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("1572864") << qint64(1572864) << QStringLiteral("1.5 MB");
        // There is no unit above MB, so large sizes grow in digits and take the locale's group
        // separator.
        QTest::newRow("10 GiB") << qint64(10) * 1073741824 << QStringLiteral("10,240.0 MB");
    }

    void quotaText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        // A default-constructed QLocale is the current default. It is put back before the
        // comparison, because QCOMPARE leaves the method when it fails and the English locale
        // would then stay set for later tests.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString text = QuotaText::formatBytes(bytes);
        QLocale::setDefault(previous);
        QCOMPARE(text, expected);
    }

    void quotaTextUsesTheDefaultLocale()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = QuotaText::formatBytes(1572864);
        QLocale::setDefault(previous);
        QCOMPARE(text, QStringLiteral("1,5 MB"));
    }

    // The port list goes through a replaceable lister; the system lister stays the default.
    void portListingSeam()
    {
        // One listing carries a location, a description and a vendor number but no product number;
        // the other has just a name, which must then serve as its system location too.
        SerialPortListing pty(QStringLiteral("pts7"), QStringLiteral("/dev/pts/7"),
                              QStringLiteral("pseudo-terminal"));
        pty.setVendorIdentifier(0x1a86);
        const SerialPortListing other(QStringLiteral("ttyS0"));
        // The lambda refers to the two local listings, so it must not stay installed beyond this
        // method. The setter returns the lister it replaces, which is how the one from before is
        // kept.
        const SerialPortLister previous = setSerialPortLister([&] {
            return QList<SerialPortListing>{pty, other};
        });

        const QList<SerialPortListing> ports = listUsableSerialPorts();
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports.at(0).portName(), QStringLiteral("pts7"));
        QCOMPARE(ports.at(0).systemLocation(), QStringLiteral("/dev/pts/7"));
        QCOMPARE(ports.at(0).description(), QStringLiteral("pseudo-terminal"));
        QVERIFY(ports.at(0).hasVendorIdentifier());
        QCOMPARE(ports.at(0).vendorIdentifier(), quint16(0x1a86));
        QVERIFY(!ports.at(0).hasProductIdentifier());
        QCOMPARE(ports.at(1).systemLocation(), QStringLiteral("ttyS0"));

        QVERIFY(serialPortExists(QStringLiteral("pts7")));
        QVERIFY(serialPortExists(QStringLiteral("ttyS0")));
        // Names match exactly: neither another case nor the beginning of a name is enough.
        QVERIFY(!serialPortExists(QStringLiteral("PTS7")));
        QVERIFY(!serialPortExists(QStringLiteral("pts")));
        QVERIFY(!serialPortExists(QString()));
        // An empty name may be used as a setting, though no port with that name exists.
        QVERIFY(isUsableSerialPortName(QString()));

        // An empty lister restores the system's list.
        QVERIFY(setSerialPortLister(SerialPortLister()));
        QCOMPARE(listUsableSerialPorts().size(), systemSerialPorts().size());
        const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
        const QList<SerialPortListing> system = systemSerialPorts();
        QCOMPARE(system.size(), infos.size());
        // The comparison goes by index, so the system's order has to be kept as well as its
        // content.
        for (int i = 0; i < infos.size(); ++i)
            QCOMPARE(system.at(i).portName(), infos.at(i).portName());
        setSerialPortLister(previous);
    }

    // The stored listing answers only while the device folder's stamp is the one it was
    // taken with and it is younger than the maximum age.
    void listingCacheFreshness_data()
    {
        // In the rows with a stored listing it was taken at 1000 under stamp "a" with a maximum
        // age of 2000. It is fresh from 1000 up to and including 2999; at 3000 the age has reached
        // the limit.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QByteArray>("stamp");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("nothing stored yet") << false << qint64(1000) << QByteArray("a") << false;
        QTest::newRow("at once") << true << qint64(1000) << QByteArray("a") << true;
        QTest::newRow("just within the age") << true << qint64(2999) << QByteArray("a") << true;
        QTest::newRow("at the age") << true << qint64(3000) << QByteArray("a") << false;
        QTest::newRow("a device came or went") << true << qint64(1001) << QByteArray("b") << false;
        // A clock set back would give a negative age, which is below the limit; the listing must
        // count as stale all the same.
        QTest::newRow("clock before the listing")
            << true << qint64(999) << QByteArray("a") << false;
    }

    void listingCacheFreshness()
    {
        QFETCH(bool, stored);
        QFETCH(qint64, now);
        QFETCH(QByteArray, stamp);
        QFETCH(bool, fresh);
        SerialPortListingCache cache(2000);
        if (stored)
            cache.store({SerialPortListing(QStringLiteral("ttyUSB0"))}, 1000, "a");
        QCOMPARE(cache.isFresh(now, stamp), fresh);
        // The stored ports stay readable after the listing has gone stale, since this also runs
        // for rows that expect it not to be fresh.
        if (stored)
            QCOMPARE(cache.ports().value(0).portName(), QStringLiteral("ttyUSB0"));
    }

    // The stamp the listing is kept by: a node made or removed in either folder (a device
    // plugged or pulled, udev writing what it learnt) changes it; nothing else does.
    void folderStampFollowsChanges_data()
    {
        QTest::addColumn<QString>("change"); // "none", "make", "remove"
        QTest::addColumn<int>("folder");     // which of the two folders changes
        QTest::addColumn<bool>("differs");
        QTest::newRow("nothing changed") << "none" << 0 << false;
        QTest::newRow("a device node appeared") << "make" << 0 << true;
        QTest::newRow("a device node went") << "remove" << 0 << true;
        QTest::newRow("udev recorded a device") << "make" << 1 << true;
        QTest::newRow("udev dropped a record") << "remove" << 1 << true;
    }

    void folderStampFollowsChanges()
    {
        QFETCH(QString, change);
        QFETCH(int, folder);
        QFETCH(bool, differs);
        const testsupport::TempFolder dev;
        const testsupport::TempFolder udev;
        const QStringList folders = {dev.path(), udev.path()};
        const QString changed = folders.at(folder);
        // This file is made before the folders are dated back, because creating it moves the
        // folder's modification time to the present.
        QFile old(changed + "/ttyUSB0");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        for (const QString &path : folders)
            QVERIFY(dateBack(path));

        const QByteArray before = folderStamp(folders);
        QVERIFY(!before.isEmpty());
        if (change == "make") {
            // Opening for writing creates the file, which is the change in the folder that the
            // stamp has to show.
            QFile made(changed + "/ttyUSB1");
            QVERIFY(made.open(QIODevice::WriteOnly));
        } else if (change == "remove") {
            QVERIFY(old.remove());
        }
        QCOMPARE(folderStamp(folders) != before, differs);
    }

    // A folder that cannot be read leaves the others to tell changes by; with none the
    // stamp is empty, and the listing is then taken at every look.
    void folderStampOfMissingFolders()
    {
        const testsupport::TempFolder dev;
        const QString missing = dev.path() + "/no-such-folder";
        QVERIFY(folderStamp({missing, missing}).isEmpty());
        QVERIFY(dateBack(dev.path()));
        // One missing folder must not empty the stamp, nor hide the change made in the readable
        // folder below.
        const QByteArray before = folderStamp({dev.path(), missing});
        QVERIFY(!before.isEmpty());
        QFile made(dev.path() + "/ttyACM0");
        QVERIFY(made.open(QIODevice::WriteOnly));
        QVERIFY(folderStamp({dev.path(), missing}) != before);
    }

    // Through the cache the program sees what the system lists.
    void cachedListingIsTheSystems()
    {
        const QList<SerialPortListing> cached = cachedSystemSerialPorts();
        const QList<SerialPortListing> system = systemSerialPorts();
        QCOMPARE(cached.size(), system.size());
        for (int i = 0; i < system.size(); ++i)
            QCOMPARE(cached.at(i).systemLocation(), system.at(i).systemLocation());
    }

    // The lister offers a port whose name is empty, so a plain comparison of names would find a
    // match. The empty name has to be refused on its own account.
    void emptyNameNeverExists()
    {
        const SerialPortLister previous = setSerialPortLister(
            [] { return QList<SerialPortListing>{SerialPortListing(QString())}; });
        QVERIFY(!serialPortExists(QString()));
        setSerialPortLister(previous);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so moc's code for it has to be included after
// the class; without it the meta-object would be missing at link time.
PELORIN_TEST_MAIN(TestUtility)
#include "tst_utility.moc"
