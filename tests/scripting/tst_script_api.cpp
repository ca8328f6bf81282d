/*
 * Runs short Lua scripts through the real ScriptEngine on a fake clock and compares what comes
 * out: the bytes sent, the printed lines, the end state, the reason and the script line it names.
 * Most tests go through runScript(), which drives a fresh ScriptRun from load to stop and flattens
 * it into an Outcome; autoReplyWarning() also drives a ScriptRun by hand, because it feeds two
 * chunks between polls. The _data slots hold the cases as table rows and the slot of the same name
 * checks one row at a time. The checksum tests share kCrcRows, whose order also decides which
 * printed line belongs to which algorithm in the comparison with Python.
 */
#include "script_run_fixture.h"

#include "automation/command_library.h"
#include "support/crc_checks.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest/QtTest>

namespace {

// Runs a script: rx is in the window before the body starts, later arrives once
// the body waits; a run still going at the end is stopped. Print lines come as
// they are, log lines with "log:" in front.
struct Outcome
{
    // One entry for each send the engine asked for, not one joined buffer, so a script that sends
    // twice must show two entries.
    QList<QByteArray> sent;
    // Print and log output share this list in the order it was produced; warnings are kept apart
    // so that a row can compare its lines without them.
    QStringList lines;
    QStringList warnings;
    // Stays Idle when the script does not load, which matches neither Passed, Stopped nor Failed,
    // so a row with a syntax error cannot slip through a state check.
    ScriptState state = ScriptState::Idle;
    // The engine's finish reason, empty for a run that passed, or "load: " and the load error when
    // the run never started.
    QString reason;
    // The script line of the failure, counted from 1. It stays -1 after a load error, whose line
    // is left in ScriptRun::loadLine.
    int line = -1;
};

// Loads, starts, feeds rx, pumps, feeds later, pumps again, stops what is left and then reads the
// result. An empty lookup is not installed, which is how sendCommand() gets tested without a
// command library. The port matters only to functions that use its settings, such as sendText() or
// encode().
Outcome runScript(const QString &source, const QByteArray &rx = {}, const QByteArray &later = {},
                  const ScriptPortInfo &port = ScriptPortInfo(),
                  std::function<bool(const QString &, Command *, QString *)> lookup = {})
{
    // A new engine and clock for each call, so no window content or callback carries over between
    // rows. The fake clock begins at 1000, yet the "now" row expects 250 after sleep(250): now()
    // counts from the start of the run.
    ScriptRun run;
    if (lookup)
        run.engine.setCommandLookup(std::move(lookup));
    Outcome outcome;
    // Nothing has run at this point, so the early return leaves the lists empty and only the
    // reason filled.
    if (!run.load(source, port)) {
        outcome.reason = QStringLiteral("load: ") + run.loadError;
        return outcome;
    }
    run.engine.start();
    // Fed between start() and the first poll, so even a first statement such as readAll() finds
    // the bytes. "peer" is the source name that an onReceive callback gets as its second argument.
    run.engine.feed(rx, QStringLiteral("peer"));
    // With bytes still to come, the clock must not jump past a wait's limit first.
    run.pump(1000, later.isEmpty());
    // This pump may move the clock, so a wait that later does not satisfy still runs into its
    // limit without real time passing. In "read waits", 'abc' leaves read(4) waiting and the 'd'
    // fed here completes it.
    if (!later.isEmpty()) {
        run.engine.feed(later, QStringLiteral("peer"));
        run.pump(1000);
    }
    // A run in idle() has no deadline, so the pump gives up with the run still going. Stopping it
    // here gives such rows their "stopped" reason.
    if (run.engine.isRunning())
        run.engine.stop(QStringLiteral("stopped"));
    // Picks up what was put out after the last pump, such as text printed by an onStop callback
    // during the stop above.
    run.collect();
    outcome.sent = run.sent;
    for (const ScriptOutput &line : run.output) {
        if (line.kind == ScriptOutput::Kind::Print)
            outcome.lines.append(line.text);
        else if (line.kind == ScriptOutput::Kind::Log)
            outcome.lines.append(QStringLiteral("log:") + line.text);
        else if (line.kind == ScriptOutput::Kind::Warning)
            outcome.warnings.append(line.text);
    }
    // Read after the stop, since before it an idle run would still count as running.
    outcome.state = run.engine.state();
    outcome.reason = run.engine.finishReason();
    outcome.line = run.engine.errorLine();
    return outcome;
}

using Bytes = QList<QByteArray>;

// The nine ASCII digits 1 to 9 as a Lua string.
const char kDigits[] = "'123456789'";

// The CRC rows of the checksum table in table order, with the published names of their
// algorithms.
const std::pair<const char *, const char *> kCrcRows[] = {
    {"crc8", "CRC-8/SMBUS"},
    {"crc16modbus", "CRC-16/MODBUS"},
    {"crc32", "CRC-32/ISO-HDLC"},
    {"crc4itu", "CRC-4/G-704"},
    {"crc5epc", "CRC-5/EPC-C1G2"},
    {"crc5itu", "CRC-5/G-704"},
    {"crc5usb", "CRC-5/USB"},
    {"crc6cdma2000a", "CRC-6/CDMA2000-A"},
    {"crc6cdma2000b", "CRC-6/CDMA2000-B"},
    {"crc6itu", "CRC-6/G-704"},
    {"crc7", "CRC-7/MMC"},
    {"crc8ebu", "CRC-8/TECH-3250"},
    {"crc8maxim", "CRC-8/MAXIM-DOW"},
    {"crc8wcdma", "CRC-8/WCDMA"},
    {"crc10", "CRC-10/ATM"},
    {"crc10cdma2000", "CRC-10/CDMA2000"},
    {"crc11", "CRC-11/FLEXRAY"},
    {"crc12cdma2000", "CRC-12/CDMA2000"},
    {"crc12dect", "CRC-12/DECT"},
    {"crc12umts", "CRC-12/UMTS"},
    {"crc13bbc", "CRC-13/BBC"},
    {"crc15", "CRC-15/CAN"},
    {"crc15mpt1327", "CRC-15/MPT1327"},
    {"crc16arc", "CRC-16/ARC"},
    {"crc16buypass", "CRC-16/UMTS"},
    {"crc16ccittfalse", "CRC-16/IBM-3740"},
    {"crc16cdma2000", "CRC-16/CDMA2000"},
    {"crc16cms", "CRC-16/CMS"},
    {"crc16dectr", "CRC-16/DECT-R"},
    {"crc16dectx", "CRC-16/DECT-X"},
    {"crc16dnp", "CRC-16/DNP"},
    {"crc16genibus", "CRC-16/GENIBUS"},
    {"crc16kermit", "CRC-16/KERMIT"},
    {"crc16maxim", "CRC-16/MAXIM-DOW"},
    {"crc16t10dif", "CRC-16/T10-DIF"},
    {"crc16usb", "CRC-16/USB"},
    {"crc16x25", "CRC-16/IBM-SDLC"},
    {"crc16xmodem", "CRC-16/XMODEM"},
    {"crc17can", "CRC-17/CAN-FD"},
    {"crc21can", "CRC-21/CAN-FD"},
    {"crc24", "CRC-24/OPENPGP"},
    {"crc24flexraya", "CRC-24/FLEXRAY-A"},
    {"crc24flexrayb", "CRC-24/FLEXRAY-B"},
    {"crc30", "CRC-30/CDMA"},
    {"crc32bzip2", "CRC-32/BZIP2"},
    {"crc32c", "CRC-32/ISCSI"},
    {"crc32mpeg2", "CRC-32/MPEG-2"},
    {"crc32posix", "CRC-32/CKSUM"},
    {"crc32q", "CRC-32/AIXM"},
    {"crc40gsm", "CRC-40/GSM"},
    {"crc64", "CRC-64/ECMA-182"},
};

} // namespace

// Qt Test calls each slot ending in _data before the slot it is named after and runs that one once
// per row; the slots without such a partner run once.
class TestScriptApi : public QObject
{
    Q_OBJECT

private slots:
    void functions_data();
    void functions();
    void sendText();
    void sendTextEncodings_data();
    void sendTextEncodings();
    void sendCommand();
    void sendCommandSends_data();
    void sendCommandSends();
    void autoReplyWarning();
    void timestamp();
    void encodeAndDecode();
    void checkValues_data();
    void checkValues();
    void checksumFunctions_data();
    void checksumFunctions();
    void checksumsMatchCrccheck();
};

// An empty reason means the script must pass, "stopped" that it was still going at the end, and a
// leading "!" that only the start of the reason is compared. Many scripts begin with a newline so
// that the expected line is 2, which a line number stuck at 1 would not match.
void TestScriptApi::functions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("rx");
    QTest::addColumn<QByteArray>("later");
    QTest::addColumn<Bytes>("sent");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("reason"); // "stopped" for a run that was still going
    // The script line the failure must name; -1 leaves it unchecked.
    QTest::addColumn<int>("line");

    // The typed parameters turn the literals into the exact column types. Streaming a plain
    // literal straight into a row would store a QString, which does not fit the QByteArray
    // columns.
    const auto row = [](const char *name, const QString &source, const QByteArray &rx,
                        const QByteArray &later, const Bytes &sent, const QStringList &lines,
                        const QString &reason = QString(), int line = -1) {
        // The values must follow the order in which the columns were added above.
        QTest::newRow(name) << source << rx << later << sent << lines << reason << line;
    };

    // send
    row("send", "send('abc')", {}, {}, {"abc"}, {});
    // An empty send puts nothing on the port, so sent stays empty, but it still clears the receive
    // window as other sends do.
    row("send empty clears", "send('')\nprint('[' .. readAll() .. ']')", "old", {}, {}, {"[]"});
    row("send empty keepRx", "send('', {keepRx = true})\nprint(readAll())", "old", {}, {}, {"old"});
    // An options table without keepRx behaves like no table: the old bytes are dropped.
    row("send clears", "send('x', {})\nprint('[' .. readAll() .. ']')", "old", {}, {"x"}, {"[]"});
    row("send keepRx", "send('x', {keepRx = true})\nprint(readAll())", "old", {}, {"x"}, {"old"});
    row("send bad options", "send('x', 5)", {}, {}, {}, {},
        "bad argument #2 to 'send' (table expected, got number)", 1);
    // The length is given because the first byte is zero and would otherwise end the C++ literal.
    row("send bytes as they stand", "send('\\0\\255')", {}, {}, {QByteArray("\0\xFF", 2)}, {});
    // The empty send inside the callback adds no entry, so one send is expected for the one chunk.
    row("send in onReceive", "onReceive(function(d) send('') send('<' .. d .. '>') end)\nidle()",
        {}, "ping", {"<ping>"}, {}, "stopped");
    // Here pcall does catch the refusal, and the run still passes. Even an empty send is refused
    // once the body is over.
    row("send in onStop", "onStop(function() print(pcall(send, '')) end)", {}, {}, {},
        {"false\tcannot send inside onStop: the run is over"});
    row("onReceive queue limit",
        "onReceive(function()\n  send(string.rep('x', 600000))\n  send(string.rep('y', 600000))\n"
        "end)\nidle()",
        {}, "go", {}, {}, "onReceive queued more than 1024 KB to send at once", 3);
    // table.sort is a C function, and Lua code it calls cannot yield through it, so a send that
    // has to pause the body is refused.
    row("send in comparator", "table.sort({2, 1}, function(a, b) send('x') return a < b end)", {},
        {}, {}, {}, "cannot send here: it was called from code that Lua runs for a C function", 1);
    // sendLine
    row("sendLine", "sendLine('AT')", {}, {}, {"AT\r\n"}, {});
    // An empty ending means none, while a nil ending, as in "sendLine options third", means the
    // default CR LF.
    row("sendLine no ending", "sendLine('AT', '')", {}, {}, {"AT"}, {});
    row("sendLine own ending", "sendLine('AT', '\\r')", {}, {}, {"AT\r"}, {});
    // A table in second place is taken as the options, and the ending stays CR LF.
    row("sendLine options second", "sendLine('AT', {keepRx = true})\nprint(readAll())", "old", {},
        {"AT\r\n"}, {"old"});
    row("sendLine options third", "sendLine('AT', nil, {keepRx = true})\nprint(readAll())", "old",
        {}, {"AT\r\n"}, {"old"});
    // Lua would usually accept a number where a string is wanted; here it is refused, since the
    // argument is told apart by its type.
    row("sendLine bad ending", "sendLine('AT', 5)", {}, {}, {}, {},
        "bad argument #2 to 'sendLine' (line ending string or options table expected)", 1);
    // sendHex and fromHex
    row("sendHex", "sendHex('01 0A,ff')", {}, {}, {"\x01\x0A\xFF"}, {});
    row("sendHex whole bytes", "sendHex('123')", {}, {}, {}, {},
        "\"123\" is not whole bytes: use two hex digits per byte.", 1);
    row("sendHex any byte", "sendHex('?\?')", {}, {}, {}, {},
        "?? (any byte) is only allowed in a pattern, not in a reply.", 1);
    row("sendHex not hex", "sendHex('0G')", {}, {}, {}, {}, "\"0G\" is not a hex byte.", 1);
    row("fromHex", "print(fromHex('41 42'), '[' .. fromHex('  ') .. ']')", {}, {}, {}, {"AB\t[]"});
    // print, log
    row("print nothing", "print()", {}, {}, {}, {""});
    // Values are joined by tabs and a nil in the middle keeps its place, as in Lua's own print.
    row("print values", "print(1, nil, true, 2.5)", {}, {}, {}, {"1\tnil\ttrue\t2.5"});
    row("print __tostring", "print(setmetatable({}, {__tostring = function() return 'T' end}))", {},
        {}, {}, {"T"});
    // Control bytes are shown as \xNN: the CR becomes \x0D and byte 1 becomes \x01, so one print
    // stays one line.
    row("print bytes", "print('a\\rb\\1')", {}, {}, {}, {"a\\x0Db\\x01"});
    row("log", "log('a', 2)", {}, {}, {}, {"log:a\t2"});
    // fail
    row("fail", "fail()", {}, {}, {}, {}, "fail() was called", 1);
    // An explicit nil counts as no message at all.
    row("fail nil", "\nfail(nil)", {}, {}, {}, {}, "fail() was called", 2);
    row("fail number", "fail(42)", {}, {}, {}, {}, "42", 1);
    // pcall cannot hold back a fail(): 'after' must not be printed, and the run still ends with
    // the given reason.
    row("fail inside pcall", "pcall(fail, 'x')\nprint('after')", {}, {}, {}, {}, "x", -1);
    // The same through two C functions: neither pcall nor table.sort may swallow the failure, and
    // the line is that of the fail() call in the comparator.
    row("fail in comparator",
        "local ok = pcall(table.sort, {3, 2, 1}, function()\n  fail('in "
        "sort')\nend)\nprint('after')",
        {}, {}, {}, {}, "in sort", 2);
    row("fail in callback", "onReceive(function()\n  pcall(fail, 'cb')\nend)\nidle()", {}, "x", {},
        {}, "cb", 2);
    // now
    row("now", "sleep(250)\nprint(now())", {}, {}, {}, {"250"});
    // toHex
    row("toHex", "print(toHex('\\1\\171\\255') .. '|' .. toHex(''))", {}, {}, {}, {"01 AB FF|"});
    // regex
    row("regex groups", "print(regex('(a)(b)?', 'xaz'))", {}, {}, {}, {"a\ta\tnil"});
    row("regex no match", "print(regex('z', 'abc'))", {}, {}, {}, {"nil"});
    // The subject is matched as raw bytes. 0xFF does not occur in valid UTF-8, and the length of 2
    // shows that the match comes back unconverted.
    row("regex over bytes", "print(#regex('\\xff+', 'a\\xff\\xffb'))", {}, {}, {}, {"2"});
    // The pattern itself is refused because it can match nothing, whatever the text it is tried
    // on.
    row("regex empty match", "regex('a?', 'x')", {}, {}, {}, {}, "The pattern matches empty input.",
        1);
    // Only a pattern that matches the empty text is refused: a lookaround alone
    // passes and matches zero bytes.
    row("regex lookahead only", "print('[' .. regex('(?=b)', 'ab') .. ']')", {}, {}, {}, {"[]"});
    row("regex empty", "regex('', 'x')", {}, {}, {}, {}, "The pattern is empty.", 1);
    // The prefix form leaves the wording after the colon open.
    row("regex invalid", "regex('(', 'x')", {}, {}, {}, {}, "!Invalid regular expression: ", 1);
    // Each of the 40 letters can match in two ways, so a full search could take up to 2^40 paths.
    // The script must get nil as for no match, not an error.
    row("regex backtracking bounded", "print(regex('(a|a)+x', string.rep('a', 40) .. 'y'))", {}, {},
        {}, {"nil"});

    // expect and tryExpect
    row("expect", "print(expect('OK'))\nprint(readAll())", "xxOKyy", {}, {}, {"OK\txxOK", "yy"});
    // A timeout of 0 waits without a limit, so the bytes may come at any time. The second result
    // is everything received up to the end of the match, here "zOK".
    row("expect later", "print(expect('OK', 0))", {}, "zOK", {}, {"OK\tzOK"});
    row("expect empty", "expect('')", {}, {}, {}, {},
        "bad argument #1 to 'expect' (the text to expect is empty)", 1);
    // This row and the next lie one step outside each end of the allowed range.
    row("expect timeout range low", "expect('OK', -1)", {}, {}, {}, {},
        "bad argument #2 to 'expect' (timeout must be 0 (no limit) to 86400000 ms)", 1);
    row("expect timeout range high", "expect('OK', 86400001)", {}, {}, {}, {},
        "bad argument #2 to 'expect' (timeout must be 0 (no limit) to 86400000 ms)", 1);
    // Without a timeout argument the limit is 1000 ms.
    row("expect times out", "\nexpect('OK')", "nothing", {}, {}, {},
        "timeout waiting for \"OK\" (1000 ms)", 2);
    // A failed wait takes nothing out of the window: readAll() still gets "abc".
    row("tryExpect times out", "print(tryExpect('OK', 300))\nprint(readAll())", "abc", {}, {},
        {"nil", "abc"});
    // A reason quotes at most 40 characters. This text has 51, so 39 of them and the ellipsis are
    // shown; the next row has exactly 40 and appears in full.
    row("expect long text", "expect(string.rep('a', 50) .. '\\n', 10)", {}, {}, {}, {},
        "timeout waiting for \"" + QString(39, QLatin1Char('a')) + QChar(0x2026) + "\" (10 ms)", 1);
    row("expect 40 characters", "expect(string.rep('a', 40), 10)", {}, {}, {}, {},
        "timeout waiting for \"" + QString(40, QLatin1Char('a')) + "\" (10 ms)", 1);
    // The script waits for a real newline and tab, and the reason writes them back as escapes to
    // stay on one line.
    row("expect escapes", "expect('a\\nb\\tc', 10)", {}, {}, {}, {},
        "timeout waiting for \"a\\nb\\tc\" (10 ms)", 1);
    // Unlike fail(), a timeout is an ordinary error that pcall catches. Called directly by pcall
    // there is no Lua line to name; the next row wraps the call in a Lua function and gets
    // "script:1: " in front.
    row("expect inside pcall", "print(pcall(expect, 'OK', 10))", {}, {}, {},
        {"false\ttimeout waiting for \"OK\" (10 ms)"});
    row("expect pcall in Lua", "print(pcall(function() return expect('OK', 10) end))", {}, {}, {},
        {"false\tscript:1: timeout waiting for \"OK\" (10 ms)"});
    // expectAny
    row("expectAny", "print(expectAny({'ERROR', 'OK'}))", "OK ERROR", {}, {}, {"OK\t2\tOK"});
    // Both texts are complete at the same byte, and the result names item 1, the one that stands
    // first in the list.
    row("expectAny tie", "print(expectAny({'AB', 'B'}))", "AB", {}, {}, {"AB\t1\tAB"});
    row("expectAny empty", "expectAny({})", {}, {}, {}, {},
        "bad argument #1 to 'expectAny' (the list of texts is empty)", 1);
    row("expectAny not a table", "expectAny('x')", {}, {}, {}, {},
        "bad argument #1 to 'expectAny' (table expected, got string)", 1);
    // The position in the message counts from 1 as Lua lists do, and the number 5 is not converted
    // to text. The next row checks that the message names the function that was called.
    row("expectAny number item", "expectAny({'a', 5})", {}, {}, {}, {},
        "expectAny: item 2 of the list is not a non-empty string", 1);
    row("expectAny empty item", "tryExpectAny({'a', ''})", {}, {}, {}, {},
        "tryExpectAny: item 2 of the list is not a non-empty string", 1);
    row("expectAny timeout", "expectAny({'A', 'B'}, 100)", {}, {}, {}, {},
        "timeout waiting for any of \"A\", \"B\" (100 ms)", 1);
    row("tryExpectAny timeout", "print(tryExpectAny({'A'}, 100))", {}, {}, {}, {"nil"});
    // expectHex and expectRegex
    row("expectHex any byte", "print(#expectHex('41 ?? 43'))", "xA\nCy", {}, {}, {"3"});
    row("expectHex bad", "expectHex('4')", {}, {}, {}, {},
        "\"4\" is not whole bytes: use two hex digits per byte.", 1);
    // The reason shows the pattern tidied up, with single spaces, not as it was typed.
    row("expectHex timeout", "expectHex(' 41   42 ', 50)", {}, {}, {}, {},
        "timeout waiting for 41 42 (50 ms)", 1);
    // The four backslashes pass through C++ and then Lua to reach the regular expression as \d.
    // The group that took no part gives nil, and the last value ends with the match, so the ";" is
    // not in it.
    row("expectRegex", "print(expectRegex('v=(\\\\d+)(x)?'))", "a v=42;", {}, {},
        {"v=42\t42\tnil\ta v=42"});
    row("expectRegex empty match", "expectRegex('a?')", {}, {}, {}, {},
        "The pattern matches empty input.", 1);
    // The match is zero bytes long and lies before "OK": the wait takes "xx" out of the window and
    // leaves "OK" for readAll().
    row("expectRegex lookahead only", "print(expectRegex('(?=OK)'))\nprint(readAll())", "xxOK", {},
        {}, {"\txx", "OK"});
    row("expectRegex timeout", "expectRegex('x+', 20)", {}, {}, {}, {},
        "timeout waiting for /x+/ (20 ms)", 1);
    row("tryExpectRegex timeout", "print(tryExpectRegex('x+', 20))", {}, {}, {}, {"nil"});
    // read, readLine, readAll, clearRx
    row("read", "print(read(4))\nprint(readAll())", "abcdef", {}, {}, {"abcd", "ef"});
    // The first pump leaves the clock alone; otherwise the read would reach its limit before 'd'
    // is fed.
    row("read waits", "print(read(4))", "abc", "d", {}, {"abcd"});
    row("read times out", "print(read(4, 100))", "abc", {}, {}, {"nil"});
    // The limits are checked on both sides, at 0 here and at 65537 in the next row.
    row("read zero", "read(0)", {}, {}, {}, {},
        "bad argument #1 to 'read' (must be 1 to 65536 bytes)", 1);
    row("read too many", "read(65537)", {}, {}, {}, {},
        "bad argument #1 to 'read' (must be 1 to 65536 bytes)", 1);
    row("readLine", "print(readLine())\nprint(readAll())", "ab\r\ncd", {}, {}, {"ab", "cd"});
    // All the CRs in front of the LF are dropped, not just one.
    row("readLine several CRs", "print(readLine())", "ab\r\r\n", {}, {}, {"ab"});
    // A line without its LF is not handed out in part; the result is nil.
    row("readLine times out", "print(readLine(100))", "ab", {}, {}, {"nil"});
    // The first call empties the window, so the second returns an empty text rather than nil.
    row("readAll", "print(readAll() .. '|' .. readAll())", "xy", {}, {}, {"xy|"});
    row("clearRx", "clearRx()\nprint('[' .. readAll() .. ']')", "xy", {}, {}, {"[]"});
    // sleep, idle
    row("sleep negative", "sleep(-1)", {}, {}, {}, {},
        "bad argument #1 to 'sleep' (must be 0 to 86400000 ms)", 1);
    row("sleep missing", "sleep()", {}, {}, {}, {},
        "bad argument #1 to 'sleep' (number expected, got no value)", 1);
    // A fraction is refused rather than rounded.
    row("sleep float", "sleep(1.5)", {}, {}, {}, {},
        "bad argument #1 to 'sleep' (number has no integer representation)", 1);
    row("sleep zero", "sleep(0)\nprint('on')", {}, {}, {}, {"on"});
    // idle() does not need a callback: with nothing registered it still keeps the run alive until
    // it is stopped.
    row("idle", "idle()", {}, {}, {}, {}, "stopped");
    // waits in callbacks and where the body cannot yield
    row("wait in onReceive", "onReceive(function()\n  pcall(expect, 'x')\nend)\nidle()", {}, "d",
        {}, {}, "cannot wait inside onReceive", 2);
    // In onStop the refused wait can be caught, whereas the onReceive row above fails the run in
    // spite of its pcall.
    row("wait in onStop", "onStop(function() print(pcall(sleep, 1)) end)", {}, {}, {},
        {"false\tcannot wait inside onStop"});
    // Arguments are checked before the question whether waiting is allowed, so the callback
    // reports the bad count.
    row("argument before wait check", "onReceive(function()\n  read(0)\nend)\nidle()", {}, "d", {},
        {}, "bad argument #1 to 'read' (must be 1 to 65536 bytes)", 2);
    // The done flag makes the comparator try the wait once, so the expected output does not depend
    // on how many comparisons the sort makes. The error is caught there and the sort goes on, so
    // the run passes.
    row("wait in comparator",
        "local done = false\ntable.sort({2, 1}, function(a, b)\n  if not done then done = true; "
        "print(pcall(expect, 'x')) end\n  return a < b\nend)",
        {}, {}, {},
        {"false\texpect cannot wait here: it was called from code that Lua runs for a C "
         "function, such as a table.sort comparator"});
    // onReceive and onStop
    row("onReceive arguments", "onReceive(function(d, s) print(d, s) end)\nidle()", {}, "ab", {},
        {"ab\tpeer"}, "stopped");
    row("onReceive bad argument", "onReceive(5)", {}, {}, {}, {},
        "bad argument #1 to 'onReceive' (function expected, got number)", 1);
    // The callback gets how the run ended and why. It runs after the failure and must change
    // neither the reason nor the line.
    row("onStop arguments", "onStop(function(w, r) print(w, r) end)\nfail('bad')", {}, {}, {},
        {"failed\tbad"}, "bad", 2);
}

void TestScriptApi::functions()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, rx);
    QFETCH(QByteArray, later);
    QFETCH(Bytes, sent);
    QFETCH(QStringList, lines);
    QFETCH(QString, reason);
    QFETCH(int, line);
    const Outcome outcome = runScript(source, rx, later);
    if (reason.startsWith(QLatin1Char('!')))
        QVERIFY2(outcome.reason.startsWith(reason.mid(1)), qPrintable(outcome.reason));
    else
        QCOMPARE(outcome.reason, reason);
    // The state follows from the reason, so the rows need no column for it. "stopped" is the text
    // runScript() hands to stop().
    if (reason.isEmpty())
        QCOMPARE(outcome.state, ScriptState::Passed);
    else if (reason == QLatin1String("stopped"))
        QCOMPARE(outcome.state, ScriptState::Stopped);
    else
        QCOMPARE(outcome.state, ScriptState::Failed);
    if (line >= 0)
        QCOMPARE(outcome.line, line);
    // Compared for failing rows too, so an empty list there proves that nothing went out before
    // the error.
    QCOMPARE(outcome.sent, sent);
    QCOMPARE(outcome.lines, lines);
}

// Checks that sendText() takes its text literally, adds the port's line ending and clears the
// window.
void TestScriptApi::sendText()
{
    // Escapes stay off even where the port's send box would read them; the
    // port's line ending still applies.
    ScriptPortInfo port;
    port.format.SendEscapes = true;
    port.format.TxAutoFeedLine = true;
    port.format.TxLineEndingMode = 3; // CR LF
    // After C++ and Lua have read their escapes, the text is a, a backslash, n and b. With escapes
    // on it would go out as a newline between a and b.
    const Outcome outcome = runScript(QStringLiteral("sendText('a\\\\nb')"), {}, {}, port);
    QCOMPARE(outcome.reason, QString());
    QCOMPARE(outcome.sent, Bytes{"a\\nb\r\n"});

    // The default port adds no ending. readAll() prints one empty line, which is a list holding an
    // empty string, not an empty list.
    const Outcome plain = runScript(QStringLiteral("sendText('x')\nprint(readAll())"), "old");
    QCOMPARE(plain.sent, Bytes{"x"});
    QCOMPARE(plain.lines, QStringList{QString()});
}

// Covers the ways sendCommand() fails before there is anything to send: no lookup installed, a
// lookup that finds nothing, an ambiguous name and a wrong options argument.
void TestScriptApi::sendCommand()
{
    QCOMPARE(runScript(QStringLiteral("sendCommand('x')")).reason,
             QStringLiteral("there is no command library here"));
    // A lookup reports failure by returning false with the error text set, and that text becomes
    // the reason of the run unchanged.
    const auto missing = [](const QString &name, Command *, QString *error) {
        *error = QStringLiteral("there is no command \"%1\" in the command library").arg(name);
        return false;
    };
    const Outcome outcome = runScript(QStringLiteral("sendCommand('Reset')"), {}, {}, {}, missing);
    QCOMPARE(outcome.reason,
             QStringLiteral("there is no command \"Reset\" in the command library"));
    QCOMPARE(outcome.line, 1);
    const auto ambiguous = [](const QString &name, Command *, QString *error) {
        *error =
            QStringLiteral("\"%1\" is in more than one group: write it as \"Group/%1\"").arg(name);
        return false;
    };
    QCOMPARE(
        runScript(QStringLiteral("\nsendCommand('Reset', {keepRx = true})"), {}, {}, {}, ambiguous)
            .reason,
        QStringLiteral("\"Reset\" is in more than one group: write it as \"Group/Reset\""));
    // This lookup would fail as well, yet the reason is about the argument: the options are
    // checked before the library is asked.
    QCOMPARE(runScript(QStringLiteral("sendCommand('Reset', 1)"), {}, {}, {}, ambiguous).reason,
             QStringLiteral("bad argument #2 to 'sendCommand' (table expected, got number)"));
}

// Each row sets the port's encoding, checksum and line ending and gives the exact bytes, which
// fixes the order of the steps: encode, add the line ending, then append the checksum over both.
void TestScriptApi::sendTextEncodings_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("checksum");   // a SendChecksumMode
    QTest::addColumn<int>("lineEnding"); // -1 no line ending added, else TxLineEndingMode
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("reason"); // "!" starts a prefix
    // U+4E2D is D6 D0 in GBK; D6 + D0 is 1A6, so the sum is A6.
    QTest::newRow("GBK, sum") << "GBK" << 1 << -1 << "sendText('\\u{4E2D}')"
                              << QByteArray("\xD6\xD0\xA6") << QString();
    // CRC-16/MODBUS of the nine digits is 4B37, least significant byte first.
    QTest::newRow("UTF-8, CRC-16/MODBUS") << "UTF-8" << 4 << -1 << "sendText('123456789')"
                                          << QByteArray("123456789\x37\x4B") << QString();
    // CRC-32 of D6 D0 0D 0A is FA899B3A; the line ending is encoded before the checksum.
    QTest::newRow("GBK, CR LF, CRC-32")
        << "GBK" << 5 << 3 << "sendText('\\u{4E2D}')"
        << QByteArray("\xD6\xD0\r\n\x3A\x9B\x89\xFA", 8) << QString();
    QTest::newRow("not in the encoding")
        << "GBK" << 1 << -1 << "\nsendText('\\u{1F600}')" << QByteArray()
        << "!The character '" + QString::fromUtf8("\xF0\x9F\x98\x80") + "' cannot be encoded as";
}

void TestScriptApi::sendTextEncodings()
{
    QFETCH(QString, encoding);
    QFETCH(int, checksum);
    QFETCH(int, lineEnding);
    QFETCH(QString, source);
    QFETCH(QByteArray, sent);
    QFETCH(QString, reason);
    ScriptPortInfo port;
    port.format.SendEncoding = encoding;
    port.format.SendChecksum = checksum;
    // -1 switches the added ending off; the mode below is then raised to 0 so that it does not
    // hold a negative value.
    port.format.TxAutoFeedLine = lineEnding >= 0;
    port.format.TxLineEndingMode = std::max(lineEnding, 0);
    const Outcome outcome = runScript(source, {}, {}, port);
    if (reason.startsWith(QLatin1Char('!'))) {
        QVERIFY2(outcome.reason.startsWith(reason.mid(1)), qPrintable(outcome.reason));
        QCOMPARE(outcome.state, ScriptState::Failed);
        QCOMPARE(outcome.line, 2);
    } else {
        QCOMPARE(outcome.reason, reason);
        QCOMPARE(outcome.state, ScriptState::Passed);
    }
    // Empty bytes in the row mean that no send took place, which is an empty list and not a list
    // with one empty entry.
    QCOMPARE(outcome.sent, sent.isEmpty() ? Bytes() : Bytes{sent});
}

// The command's own settings are tried against a port that adds CR. In lineEnding, -1 leaves the
// choice to the port, while 3 makes the command end in CR LF whatever the port says.
void TestScriptApi::sendCommandSends_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("format"); // the command's: 1 hex, else text
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lineEnding");
    QTest::addColumn<int>("checksum");
    QTest::addColumn<Bytes>("sent");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("line");
    // The port adds its own line ending (CR) where the command leaves it to the port.
    QTest::newRow("text, port's ending") << "sendCommand('Reset')" << 0 << "AT" << -1 << -1
                                         << Bytes{"AT\r"} << QStringList() << QString() << -1;
    // The command's text has its escapes read, \x42 becoming B, where sendText() leaves them as
    // they stand.
    QTest::newRow("text, own ending and escapes")
        << "sendCommand('Reset')" << 0 << "A\\x42" << 3 << 0 << Bytes{"AB\r\n"} << QStringList()
        << QString() << -1;
    // 01 + 02 gives the sum 03. The port's CR is missing on purpose: a hex command goes out
    // without the ending the port adds to text.
    QTest::newRow("hex with a sum") << "sendCommand('Group/Reset')" << 1 << "01 02" << -1 << 1
                                    << Bytes{"\x01\x02\x03"} << QStringList() << QString() << -1;
    // The byte 41 is "A". The test feeds "old" first, and sending the command drops it.
    QTest::newRow("clears the window")
        << "sendCommand('Reset')\nprint('[' .. readAll() .. ']')" << 1 << "41" << -1 << 0
        << Bytes{"A"} << QStringList{QStringLiteral("[]")} << QString() << -1;
    QTest::newRow("keeps the window")
        << "sendCommand('Reset', {keepRx = true})\nprint(readAll())" << 1 << "41" << -1 << 0
        << Bytes{"A"} << QStringList{QStringLiteral("old")} << QString() << -1;
    // The reason names the command as the script wrote it, group included, even though the Command
    // found is called just Reset.
    QTest::newRow("bad hex") << "\nsendCommand('Group/Reset')" << 1 << "01 0G" << -1 << -1
                             << Bytes() << QStringList()
                             << "command \"Group/Reset\": \"0G\" is not a hex byte." << 2;
    QTest::newRow("empty") << "sendCommand('Reset')" << 1 << "" << -1 << -1 << Bytes()
                           << QStringList() << "command \"Reset\": The command is empty." << 1;
    // A command that cannot be sent raises an ordinary error, so pcall catches it and the run
    // passes.
    QTest::newRow("caught") << "print(pcall(sendCommand, 'Reset'))" << 1 << "zz" << -1 << -1
                            << Bytes()
                            << QStringList{"false\tcommand \"Reset\": \"zz\" is not a "
                                           "hex byte."}
                            << QString() << -1;
}

void TestScriptApi::sendCommandSends()
{
    QFETCH(QString, source);
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(int, lineEnding);
    QFETCH(int, checksum);
    QFETCH(Bytes, sent);
    QFETCH(QStringList, lines);
    QFETCH(QString, reason);
    QFETCH(int, line);
    Command command;
    command.name = QStringLiteral("Reset");
    command.format = format;
    command.text = text;
    command.lineEnding = lineEnding;
    command.checksum = checksum;
    QStringList asked;
    // Hands out the same command for whatever name is asked and records the name, so the test can
    // check what the engine passed.
    const auto lookup = [&](const QString &name, Command *out, QString *) {
        asked.append(name);
        *out = command;
        return true;
    };
    ScriptPortInfo port;
    port.format.TxAutoFeedLine = true;
    port.format.TxLineEndingMode = 1; // CR
    const Outcome outcome = runScript(source, "old", {}, port, lookup);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.state, reason.isEmpty() ? ScriptState::Passed : ScriptState::Failed);
    if (line >= 0)
        QCOMPARE(outcome.line, line);
    QCOMPARE(outcome.sent, sent);
    QCOMPARE(outcome.lines, lines);
    // One sendCommand() must ask the library once, in the failing rows too.
    QCOMPARE(asked.size(), 1);
    // The quotes make this an exact match: 'Group/Reset' has to arrive whole, not cut down to
    // 'Reset'.
    QVERIFY(source.contains(QStringLiteral("'%1'").arg(asked.value(0))));
}

// Checks the warning about Auto Reply, then what happens to waiting data when a callback removes
// itself.
void TestScriptApi::autoReplyWarning()
{
    ScriptPortInfo port;
    port.autoReplyActive = true;
    // Registers, removes and registers again: the warning must come once per run, not once per
    // registration.
    const Outcome outcome = runScript(
        QStringLiteral("local f = function() end\nonReceive(f)\nonReceive(nil)\nonReceive(f)"), {},
        {}, port);
    QCOMPARE(outcome.warnings,
             QStringList{QStringLiteral("This port also has Auto Reply rules switched on: the "
                                        "device may get two answers to one request.")});
    QVERIFY(runScript(QStringLiteral("onReceive(function() end)")).warnings.isEmpty());

    // onReceive(nil) drops what waited for the callback.
    ScriptRun run;
    // The callback unregisters itself during its first call, while a second chunk is still waiting
    // for it.
    QVERIFY(run.load(QStringLiteral("onReceive(function(d)\n  print('got', d)\n  onReceive(nil)\n"
                                    "end)\nidle()")));
    run.engine.start();
    // Brings the body to idle(), so that the callback is in place before any bytes arrive.
    run.pump();
    run.engine.feed("a", QString());
    // A second feed with no poll in between, so two separate chunks are waiting when the next pump
    // starts.
    run.engine.feed("b", QString());
    run.pump();
    QCOMPARE(run.prints(), QStringList{QStringLiteral("got\ta")});
    // The dropped chunk must leave the byte count of the waiting queue as well, or the count would
    // stay too high for the rest of the run.
    QCOMPARE(run.engine.impl()->chunkBytes, 0);
    // Both bytes are still in the receive window: dropping the callback's queue does not take them
    // from readAll() or expect().
    QCOMPARE(run.engine.windowBytes(), 2);
}

void TestScriptApi::timestamp()
{
    const Outcome outcome = runScript(QStringLiteral("print(timestamp())"));
    // The time itself cannot be foreseen, so just its shape is checked, hours 00 to 23 and three
    // decimals. value(0) gives an empty text if nothing was printed, which fails the match instead
    // of reading past the list.
    QVERIFY(
        QRegularExpression(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}$"))
            .match(outcome.lines.value(0))
            .hasMatch());
}

void TestScriptApi::encodeAndDecode()
{
    ScriptPortInfo port;
    port.format.SendEncoding = QStringLiteral("GBK");
    port.format.ReceiveEncoding = QStringLiteral("GBK");
    // U+4E2D in GBK is D6 D0; in UTF-8 E4 B8 AD.
    const Outcome gbk = runScript(
        QStringLiteral(
            "local b = encode('\\u{4E2D}')\nprint(#b, b == '\\xD6\\xD0')\n"
            "print(decode('\\xD6\\xD0') == '\\u{4E2D}')\nprint('[' .. decode('\\xD6') .. ']')"),
        {}, {}, port);
    QCOMPARE(gbk.reason, QString());
    // The last line is empty between its brackets: D6 alone is half a character, and decode()
    // returns nothing for it.
    QCOMPARE(gbk.lines, (QStringList{QStringLiteral("2\ttrue"), QStringLiteral("true"),
                                     QStringLiteral("[]")}));
    // An unknown name means UTF-8; a fresh decoder per call holds nothing over.
    const Outcome utf8 =
        runScript(QStringLiteral("print(#encode('\\u{4E2D}'))\nprint('[' .. decode('\\xE4\\xB8') "
                                 ".. decode('\\xAD') .. ']')"));
    QCOMPARE(utf8.reason, QString());
    QCOMPARE(utf8.state, ScriptState::Passed);
    QCOMPARE(utf8.lines.value(0), QStringLiteral("3"));
    // The cut-off lead bytes are gone with their decoder; the lone continuation
    // byte decodes as a replacement character.
    QCOMPARE(utf8.lines.value(1), QStringLiteral("[") + QChar(0xFFFD) + QStringLiteral("]"));
}

// One row per checksum name, with its value over the digits 1 to 9.
void TestScriptApi::checkValues_data()
{
    // Check values of the catalogue of parametrised CRC algorithms over the
    // nine ASCII digits, and the sum and XOR worked out by hand.
    QTest::addColumn<QString>("name");
    // 64 bits wide because crc64 shares the column with the narrow checksums.
    QTest::addColumn<quint64>("check");
    // The digits are the bytes 31 to 39 in hex; they add up to 1DD, of which the low byte DD is
    // kept.
    QTest::newRow("sum8") << QStringLiteral("sum8") << quint64(0xDD);
    // The 3 in the upper half appears nine times and survives; the lower halves 1 to 9 cancel down
    // to 1, which gives 31.
    QTest::newRow("xor8") << QStringLiteral("xor8") << quint64(0x31);
    // 51 CRCs and the two above. The fixed total catches a row lost from or added to the table
    // without a matching change here.
    QCOMPARE(int(sizeof(kCrcRows) / sizeof(kCrcRows[0])) + 2, 53);
    for (const auto &[name, published] : kCrcRows)
        QTest::newRow(name) << QString::fromLatin1(name) << testsupport::crcCheck(published).check;
}

void TestScriptApi::checkValues()
{
    QFETCH(QString, name);
    QFETCH(quint64, check);
    // %x prints the value as unsigned lowercase hex without leading zeros, the same form
    // QString::number() gives below.
    const Outcome outcome =
        runScript(QStringLiteral("print(string.format('%x', checksum('%1', %2)))")
                      .arg(name, QLatin1String(kDigits)));
    QCOMPARE(outcome.lines.value(0), QString::number(check, 16));
    // The name must also be in the engine's own list, not merely be accepted by checksum().
    QCOMPARE(ScriptEngine::checksumNames().indexOf(name) >= 0, true);
}

void TestScriptApi::checksumFunctions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("result"); // printed, or "!" and the failure reason
    const QString digits = QLatin1String(kDigits);
    // With no data a CRC is its start value put through its final step. That is 65535 for
    // crc16modbus, but 0 for crc16usb, which inverts the same start value at the end.
    QTest::newRow("empty inputs")
        << "print(checksum('crc16modbus', ''), checksum('crc16usb', ''), checksum('crc5epc', ''), "
           "checksum('sum8', ''), checksum('xor8', ''), checksum('crc32', ''))"
        << "65535\t0\t9\t0\t0\t0";
    // Lua integers are signed. This value has its top bit clear and stays positive; the row after
    // it has the bit set and must come out negative.
    QTest::newRow("64 bits signed") << "print(checksum('crc64', " + digits +
                                           ") < 0, "
                                           "checksum('crc64', " +
                                           digits + ") == 0x6C40DF5F0B497347)"
                                    << "false\ttrue";
    // CRC-64/ECMA-182 of the one byte 02 is 85E1C3D753D46D26.
    QTest::newRow("top bit set") << "print(checksum('crc64', '\\2') == -0x7A1E3C28AC2B92DA)"
                                 << "true";
    // The checksum is 4B37 and the default order puts the low byte first, so the last two bytes
    // are 37 4B.
    QTest::newRow("append le") << "print(toHex(appendChecksum(" + digits +
                                      ", 'crc16modbus'):sub(-2)))"
                               << "37 4B";
    QTest::newRow("append be") << "print(toHex(appendChecksum(" + digits +
                                      ", 'crc16modbus', 'be'):sub(-2)))"
                               << "4B 37";
    QTest::newRow("append BE") << "print(toHex(appendChecksum(" + digits +
                                      ", 'crc16modbus', 'BE'):sub(-2)))"
                               << "4B 37";
    // A nil order counts as not given: two data bytes and four of CRC-32 make 6.
    QTest::newRow("append nil order") << "print(#appendChecksum('ab', 'crc32', nil))"
                                      << "6";
    QTest::newRow("bad order") << "appendChecksum('x', 'crc8', 'middle')"
                               << "!bad argument #3 to 'appendChecksum' (byte order must be \"le\" "
                                  "or \"be\")";
    QTest::newRow("number order") << "verifyChecksum('xx', 'crc8', 1)"
                                  << "!bad argument #3 to 'verifyChecksum' (byte order must be "
                                     "\"le\" or \"be\")";
    // A checksum takes as many whole bytes as its bits need: 5 bits take 1, 12 take 2, 17 take 3,
    // 40 take 5 and 64 take 8. The 5-bit value sits in the low end of its byte, hence below 32.
    QTest::newRow("widths")
        << "local a = appendChecksum('abc', 'crc5usb')\nprint(#a - 3, a:byte(-1) < 32, "
           "#appendChecksum('abc', 'crc12dect') - 3, #appendChecksum('abc', 'crc40gsm') - 3, "
           "#appendChecksum('abc', 'crc17can') - 3, #appendChecksum('abc', 'crc64') - 3)"
        << "1\ttrue\t2\t5\t3\t8";
    // Three cases: two bytes with no data before them do not verify, the full frame does, and the
    // same frame read in the other byte order does not.
    QTest::newRow("verify") << "print(verifyChecksum('\\x37\\x4B', 'crc16modbus'), "
                               "verifyChecksum(" +
                                   digits +
                                   " .. '\\x37\\x4B', 'crc16modbus'), "
                                   "verifyChecksum(" +
                                   digits + " .. '\\x37\\x4B', 'crc16modbus', 'be'))"
                            << "false\ttrue\tfalse";
    // Appending and verifying must agree for widths from 4 to 64 bits, also with the high byte
    // first.
    QTest::newRow("verify round trip")
        << "local ok = true\nfor _, n in ipairs({'crc4itu', 'crc24', 'crc40gsm', 'crc64', "
           "'sum8'}) do\n  ok = ok and verifyChecksum(appendChecksum('frame', n, 'be'), n, 'be')\n"
           "end\nprint(ok)"
        << "true";
    // Names are compared without regard to case, hyphens, slashes, spaces and underscores.
    QTest::newRow("catalogue spelling") << "print(checksum('CRC-32/BZIP2', 'a') == "
                                           "checksum('crc32bzip2', 'a'), checksum('Crc16 Modbus', "
                                           "'') , checksum('crc16_modbus', ''))"
                                        << "true\t65535\t65535";
    // "crc16" fits several algorithms, so it is refused with suggestions instead of standing for
    // one of them.
    QTest::newRow("unknown with suggestions")
        << "checksum('crc16', 'x')"
        << "!unknown checksum \"crc16\"; did you mean crc16ccittfalse, crc16xmodem, crc16kermit? "
           "(the full list of names is in the documentation)";
    QTest::newRow("unknown") << "checksum('zzzz', 'x')"
                             << "!unknown checksum \"zzzz\" (the full list of names is in the "
                                "documentation)";
    // The 45 letters are cut to 39 and an ellipsis, the same limit of 40 that the timeout reasons
    // keep.
    QTest::newRow("long name") << "checksum(string.rep('q', 45), 'x')"
                               << "!unknown checksum \"" + QString(39, QLatin1Char('q')) +
                                      QChar(0x2026) +
                                      "\" (the full list of names is in the documentation)";
    // The data is missing too, but the unknown name is reported first. The next row has a known
    // name and so gets the error about argument 2.
    QTest::newRow("name before data") << "checksum('zzzz')"
                                      << "!unknown checksum \"zzzz\" (the full list of names is in "
                                         "the documentation)";
    QTest::newRow("missing data") << "checksum('crc8')"
                                  << "!bad argument #2 to 'checksum' (string expected, got no "
                                     "value)";
}

void TestScriptApi::checksumFunctions()
{
    QFETCH(QString, source);
    QFETCH(QString, result);
    const Outcome outcome = runScript(source);
    if (result.startsWith(QLatin1Char('!'))) {
        // Unlike in functions(), "!" only marks a failure here; the rest must equal the whole
        // reason.
        QCOMPARE(outcome.reason, result.mid(1));
        QCOMPARE(outcome.line, 1);
    } else {
        QCOMPARE(outcome.reason, QString());
        QCOMPARE(outcome.lines, QStringList{result});
    }
}

// Computes each CRC of kCrcRows over the same inputs in one Lua script and one Python script, then
// compares the two outputs line by line. It needs a system Python that can import crccheck, and
// fails without it.
void TestScriptApi::checksumsMatchCrccheck()
{
    // Debian's python3-crccheck computes the same catalogue algorithms.
    QList<QPair<const char *, const char *>> rows;
    // Pairs the engine's name with the name of the crccheck class.
    for (const auto &[name, published] : kCrcRows)
        rows.append(qMakePair(name, testsupport::crcCheck(published).crccheck));
    QCOMPARE(rows.size(), 51);
    // A fixed seed gives the same inputs on each run, so a mismatch can be repeated.
    QRandomGenerator random(20261221);
    // The empty input and a single FF are there as edge cases. With the 12 random texts of 1 to
    // 199 bytes that makes 14 inputs, hence 14 * 51 = 714 lines from each side.
    QList<QByteArray> inputs = {QByteArray(), QByteArray(1, '\xFF')};
    for (int i = 0; i < 12; ++i) {
        QByteArray bytes(int(random.bounded(1, 200)), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        inputs.append(bytes);
    }
    QString python = QStringLiteral("import crccheck.crc as c\n");
    QString lua;
    for (const QByteArray &input : inputs) {
        // Spells the input as a Lua string of \xNN escapes. The cast through uchar matters: a
        // negative char would otherwise widen to eight hex digits instead of two.
        QString literal;
        for (const char c : input)
            literal += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
        python +=
            QStringLiteral("data = bytes.fromhex('%1')\n").arg(QString::fromLatin1(input.toHex()));
        lua += QStringLiteral("data = '%1'\n").arg(literal);
        for (const auto &row : rows) {
            python += QStringLiteral("print(c.%1.calc(data))\n").arg(QLatin1String(row.second));
            lua += QStringLiteral("print(string.format('%u', checksum('%1', data)))\n")
                       .arg(QLatin1String(row.first));
        }
    }
    const testsupport::ProcessResult reference =
        testsupport::runSystemPython({QStringLiteral("-c"), python});
    // Python's error output is shown when it cannot run or the import fails, so the cause can be
    // told from a wrong checksum.
    QVERIFY2(reference.finished && reference.exitCode == 0, reference.err.constData());
    // Skipping empty parts drops the piece after the last newline, which would make the count one
    // too high.
    const QStringList expected =
        QString::fromLatin1(reference.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The format becomes %d before the run, so the script prints signed numbers.
    const Outcome outcome = runScript(lua.replace(QStringLiteral("%u"), QStringLiteral("%d")));
    QCOMPARE(outcome.reason, QString());
    // The counts must agree before the loop, which reads both lists by the same index.
    QCOMPARE(outcome.lines.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // A crc64 with its top bit set was printed as a negative number. The conversion to
        // unsigned wraps it by 2^64, back to the value Python prints.
        const quint64 ours = quint64(outcome.lines.at(i).toLongLong());
        // On a mismatch the message gets the algorithm from the remainder and the input number
        // from the quotient: index 53 is the third algorithm on input 1.
        QVERIFY2(ours == expected.at(i).toULongLong(),
                 qPrintable(QStringLiteral("%1 on input %2: %3 against %4")
                                .arg(QLatin1String(rows.at(i % rows.size()).first))
                                .arg(i / rows.size())
                                .arg(ours)
                                .arg(expected.at(i))));
    }
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
PELORIN_TEST_MAIN(TestScriptApi)
#include "tst_script_api.moc"
