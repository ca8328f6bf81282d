/*
 * Checks the texts and bytes that CommandLibraryText derives from a command library: command
 * titles, step summaries, free names, the merge of two libraries and the bytes a command sends.
 * Apart from the merge test, each test is a pair: the _data function fills a table of inputs and
 * expected results, and Qt Test calls the partner once per row, which fetches the columns by name
 * and compares. The helpers in the unnamed namespace build commands and steps whose other fields
 * keep their defaults, so a row sets just what it is about.
 */
#include "automation/command_library.h"

#include "port/message_codec.h"
#include "port/port_settings.h"
#include "support/test_support.h"

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(SequenceStep)
Q_DECLARE_METATYPE(FormatSetting)

namespace {

// Line ending and checksum stay at their defaults. The encode rows rely on this: a command that
// sets neither takes both from the port settings.
Command command(const QString &name, const QString &text, int format = 0)
{
    Command c;
    c.name = name;
    c.text = text;
    c.format = format;
    return c;
}

SequenceStep step(SequenceStepKind kind)
{
    SequenceStep s;
    s.kind = kind;
    return s;
}

// Numbers the names from 0, so names("g", 63) runs from g0 to g62.
QList<QString> names(const QString &base, int n)
{
    QList<QString> out;
    for (int i = 0; i < n; ++i)
        out.append(base + QString::number(i));
    return out;
}

} // namespace

class TestCommandLibrary : public QObject
{
    Q_OBJECT

private slots:
    void commandTitle_data();
    void commandTitle();
    void stepSummary_data();
    void stepSummary();
    void uniqueName_data();
    void uniqueName();
    void mergeStopsAtLimits();
    void encode_data();
    void encode();
};

void TestCommandLibrary::commandTitle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("trimmed name") << QStringLiteral("  Reset \t") << QStringLiteral("ATZ")
                                  << QStringLiteral("Reset");
    // With a blank name the title comes from the text, where inner runs of blanks and line breaks
    // also shrink to one space.
    QTest::newRow("text simplified")
        << QStringLiteral("  ") << QStringLiteral(" AT+CSQ\r\n  x ") << QStringLiteral("AT+CSQ x");
    // A title made from the text holds at most 24 characters. The 25 letters a to y become the 23
    // letters a to w plus the ellipsis, which takes the last place.
    QTest::newRow("24 characters kept") << QString() << QStringLiteral("abcdefghijklmnopqrstuvwx")
                                        << QStringLiteral("abcdefghijklmnopqrstuvwx");
    QTest::newRow("25 characters elided")
        << QString() << QStringLiteral("abcdefghijklmnopqrstuvwxy")
        << QStringLiteral("abcdefghijklmnopqrstuvw\u2026");
    QTest::newRow("blanks only") << QString() << QStringLiteral(" \t ")
                                 << QStringLiteral("(empty)");
    QTest::newRow("nothing") << QString() << QString() << QStringLiteral("(empty)");
}

void TestCommandLibrary::commandTitle()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QCOMPARE(CommandLibraryText::commandTitle(command(name, text)), title);
}

void TestCommandLibrary::stepSummary_data()
{
    QTest::addColumn<SequenceStep>("step");
    QTest::addColumn<QString>("summary");

    SequenceStep send = step(SequenceStepKind::Send);
    send.command = command(QStringLiteral("Ping"), QStringLiteral("AT"));
    QTest::newRow("send") << send << QStringLiteral("Send Ping");

    SequenceStep wait = step(SequenceStepKind::Wait);
    wait.ms = 250;
    QTest::newRow("wait") << wait << QStringLiteral("Wait 250 ms");

    SequenceStep expect = step(SequenceStepKind::Expect);
    // The pattern holds a placeholder on purpose. If the summary were built by chained arg()
    // calls, the later call for the time would also fill this %2 and show "OK 500".
    expect.pattern = QStringLiteral("OK %2");
    expect.ms = 500;
    QTest::newRow("expect with limit")
        << expect << QStringLiteral("Expect \"OK %2\" within 500 ms");
    // A time of 0 means no limit. The pattern has 41 characters, one over the 40 that are shown,
    // so 39 of them and the ellipsis remain.
    expect.ms = 0;
    expect.pattern = QStringLiteral("0123456789012345678901234567890123456789X");
    QTest::newRow("expect elided, no limit")
        << expect
        << QStringLiteral(
               "Expect \"012345678901234567890123456789012345678\u2026\" (no time limit)");

    SequenceStep repeat = step(SequenceStepKind::Repeat);
    // The count is the total number of passes, the first one included, and 0 means no end. An
    // empty label stands for the start of the sequence.
    repeat.loopCount = 1;
    QTest::newRow("repeat once from the start")
        << repeat << QStringLiteral("Repeat from the start, 1 time(s) in all");
    repeat.loopCount = 0;
    QTest::newRow("repeat until stopped")
        << repeat << QStringLiteral("Repeat from the start until stopped");
    repeat.label = QStringLiteral("loop");
    repeat.loopCount = 3;
    QTest::newRow("repeat from a label")
        << repeat << QStringLiteral("Repeat from \"loop\", 3 time(s) in all");

    SequenceStep label = step(SequenceStepKind::Label);
    label.label = QStringLiteral("top");
    QTest::newRow("label") << label << QStringLiteral("Label \"top\"");
    // A kind outside the enum gives an empty summary, not a wrong one.
    QTest::newRow("unknown kind") << step(SequenceStepKind(9)) << QString();
}

void TestCommandLibrary::stepSummary()
{
    QFETCH(SequenceStep, step);
    QFETCH(QString, summary);
    QCOMPARE(CommandLibraryText::stepSummary(step), summary);
}

void TestCommandLibrary::uniqueName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QString>>("taken");
    QTest::addColumn<QString>("unique");
    QTest::newRow("free") << QStringLiteral("Init") << QList<QString>{QStringLiteral("Other")}
                          << QStringLiteral("Init");
    // Numbering starts at 2 and goes on to the first free number: "Init" and "Init (2)" are taken,
    // so the result is "Init (3)".
    QTest::newRow("next number") << QStringLiteral("Init")
                                 << QList<QString>{QStringLiteral("Init"),
                                                   QStringLiteral("Init (2)")}
                                 << QStringLiteral("Init (3)");
    QTest::newRow("case-sensitive")
        << QStringLiteral("init") << QList<QString>{QStringLiteral("Init")}
        << QStringLiteral("init");
    QTest::newRow("exact, no trimming")
        << QStringLiteral("Init ") << QList<QString>{QStringLiteral("Init")}
        << QStringLiteral("Init ");
    // A %1 in the user's name must survive. Filling a pattern "%1 (%2)" in two arg() calls would
    // put the number into the name and give "502 (%2)".
    QTest::newRow("placeholder in the name")
        << QStringLiteral("50%1") << QList<QString>{QStringLiteral("50%1")}
        << QStringLiteral("50%1 (2)");
}

void TestCommandLibrary::uniqueName()
{
    QFETCH(QString, name);
    QFETCH(QList<QString>, taken);
    QFETCH(QString, unique);
    QCOMPARE(CommandLibraryText::uniqueName(name, taken), unique);
}

void TestCommandLibrary::mergeStopsAtLimits()
{
    // Starts just below both limits: 63 of 64 groups and 250 of 256 sequences, which leaves room
    // for one group and six sequences.
    CommandLibrary library;
    for (const QString &n : names(QStringLiteral("g"), 63))
        library.groups.append(CommandGroup{n, {}});
    for (const QString &n : names(QStringLiteral("s"), 250))
        library.sequences.append(Sequence{n, {}});

    CommandLibrary added;
    added.groups = {{QStringLiteral("g0"), {command(QStringLiteral("c"), QStringLiteral("x"))}},
                    {QStringLiteral("new"), {}},
                    {QStringLiteral("more"), {}}};
    // The names alternate between s0 and s1, which are both taken in the library, so the incoming
    // sequences clash with it and with each other.
    for (int i = 0; i < 10; ++i)
        added.sequences.append(
            Sequence{QStringLiteral("s%1").arg(i % 2), {step(SequenceStepKind::Wait)}});

    // The result counts the groups and sequences that were added. Of three groups only the renamed
    // g0 fits, and of ten sequences the first six.
    QCOMPARE(CommandLibraryText::merge(&library, added), 1 + 6);
    QCOMPARE(library.groups.size(), 64);
    QCOMPARE(library.groups.last().name, QStringLiteral("g0 (2)"));
    QCOMPARE(library.groups.last().commands, added.groups[0].commands);
    QCOMPARE(library.sequences.size(), 256);
    QCOMPARE(library.sequences[250].name, QStringLiteral("s0 (2)"));
    QCOMPARE(library.sequences[251].name, QStringLiteral("s1 (2)"));
    // The third incoming sequence is named s0 again. It gets number 3 because the first one, added
    // in this same merge, has already taken "s0 (2)".
    QCOMPARE(library.sequences[252].name, QStringLiteral("s0 (3)"));
    QCOMPARE(library.sequences[252].steps, added.sequences[2].steps);
    // Both lists are full now, so a second merge adds nothing and leaves the one command that came
    // with "g0 (2)".
    QCOMPARE(CommandLibraryText::merge(&library, added), 0);
    QCOMPARE(library.commandCount(), 1);
}

void TestCommandLibrary::encode_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<FormatSetting>("port");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    const QString empty = QStringLiteral("The command is empty.");
    FormatSetting plain;
    plain.SendEncoding = QStringLiteral("UTF-8");
    FormatSetting crlf = plain;
    crlf.TxAutoFeedLine = true;
    crlf.TxLineEndingMode = 3;
    FormatSetting sum = plain;
    // This port checksum adds up the bytes: 01 02 is followed by 03. It covers the line ending
    // too, so a lone CR LF (0D 0A) is followed by 17.
    sum.SendChecksum = 1;
    FormatSetting latin1 = plain;
    latin1.SendEncoding = QStringLiteral("ISO-8859-1");

    Command modbus = command({}, QStringLiteral("01 03 00 00 00 0A"), 1);
    modbus.checksum = 4;
    // CRC-16/MODBUS of the six bytes is 0xCDC5, low byte first.
    QTest::newRow("hex with crc16") << modbus << plain << QByteArray::fromHex("01030000000AC5CD")
                                    << QStringLiteral("01 03 00 00 00 0A ") << QString();
    Command hexPort = command({}, QStringLiteral("0102"), 1);
    QTest::newRow("hex takes the port checksum")
        << hexPort << sum << QByteArray::fromHex("010203") << QStringLiteral("01 02 ") << QString();
    // A command's own 0 means no checksum and overrides the port, unlike the default, which takes
    // over the port's setting.
    hexPort.checksum = 0;
    QTest::newRow("hex without checksum")
        << hexPort << sum << QByteArray::fromHex("0102") << QStringLiteral("01 02 ") << QString();
    Command hexCrlf = command({}, QStringLiteral("41"), 1);
    QTest::newRow("hex ignores line ending")
        << hexCrlf << crlf << QByteArray("A") << QStringLiteral("41 ") << QString();
    QTest::newRow("hex blanks") << command({}, QStringLiteral("  "), 1) << plain << QByteArray()
                                << QString() << empty;
    QTest::newRow("hex odd") << command({}, QStringLiteral("012"), 1) << plain << QByteArray()
                             << QString()
                             << QStringLiteral("\"012\" is not whole bytes: use two hex digits "
                                               "per byte.");
    QTest::newRow("hex wildcard") << command({}, QStringLiteral("??"), 1) << plain << QByteArray()
                                  << QString()
                                  << QStringLiteral("?? (any byte) is only allowed in a pattern, "
                                                    "not in a reply.");

    // An empty text is an error only if no line ending follows it either. For the command's line
    // ending, 0 is none, 1 CR, 2 LF, 3 CR LF, and -1 takes the port's.
    Command lineOnly = command({}, QString());
    lineOnly.lineEnding = 3;
    QTest::newRow("empty text sends its line ending")
        << lineOnly << plain << QByteArray("\r\n") << QStringLiteral("\n") << QString();
    QTest::newRow("line ending alone with checksum")
        << lineOnly << sum << QByteArray("\r\n\x17") << QStringLiteral("\n") << QString();
    lineOnly.lineEnding = 0;
    QTest::newRow("empty text without line ending")
        << lineOnly << crlf << QByteArray() << QString() << empty;
    lineOnly.lineEnding = -1;
    QTest::newRow("empty text, port line ending")
        << lineOnly << crlf << QByteArray("\r\n") << QStringLiteral("\n") << QString();
    QTest::newRow("empty text, port without line ending")
        << lineOnly << plain << QByteArray() << QString() << empty;

    QTest::newRow("port line ending") << command({}, QStringLiteral("AT")) << crlf
                                      << QByteArray("AT\r\n") << QStringLiteral("AT") << QString();
    // Line breaks inside the text are sent as the chosen ending too: "a\nb" goes out as a CR b CR,
    // while the reported text keeps its line feed.
    Command cr = command({}, QStringLiteral("a\nb"));
    cr.lineEnding = 1;
    QTest::newRow("own line ending CR")
        << cr << crlf << QByteArray("a\rb\r") << QStringLiteral("a\nb") << QString();
    Command lf = command({}, QStringLiteral("AT"));
    lf.lineEnding = 2;
    QTest::newRow("own line ending LF")
        << lf << plain << QByteArray("AT\n") << QStringLiteral("AT") << QString();
    QTest::newRow("escapes always on") << command({}, QStringLiteral("\\x41")) << plain
                                       << QByteArray("A") << QStringLiteral("\\x41") << QString();
    // Latin-1 sends é as the single byte E9. UTF-8 would send the two bytes C3 A9, so this row
    // fails if the port's encoding is ignored.
    QTest::newRow("port encoding") << command({}, QStringLiteral("é")) << latin1
                                   << QByteArray("\xe9") << QStringLiteral("é") << QString();
    QTest::newRow("port checksum on text")
        << command({}, QStringLiteral("\\x01\\x02")) << sum << QByteArray("\x01\x02\x03")
        << QStringLiteral("\\x01\\x02") << QString();
    QTest::newRow("bad escape") << command({}, QStringLiteral("\\q")) << plain << QByteArray()
                                << QString()
                                << QStringLiteral("Unknown escape sequence \\q. Write \\\\ to send "
                                                  "a backslash.");
}

void TestCommandLibrary::encode()
{
    QFETCH(Command, command);
    QFETCH(FormatSetting, port);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, error);

    const EncodeSendResult r = CommandLibraryText::encode(command, port);
    QCOMPARE(r.ok, error.isEmpty());
    QCOMPARE(r.error, error);
    // Compared as spaced hex, so that a failure shows control bytes readably. The bytes are
    // checked for failed rows as well, where they must be empty, but the text is compared only on
    // success.
    QCOMPARE(r.bytes.toHex(' '), bytes.toHex(' '));
    if (r.ok)
        QCOMPARE(r.text, text);
}

// The Q_OBJECT class is defined in this .cpp file, so the moc output has to be included here,
// after the class. Without it the meta-object has no definition and linking fails.
PELORIN_TEST_MAIN(TestCommandLibrary)
#include "tst_command_library.moc"
