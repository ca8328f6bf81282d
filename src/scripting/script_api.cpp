/*
 * Turns calls from a Lua script into work on one script run. Arguments are read from the Lua stack
 * as raw bytes or UTF-8 text and checked; then a function either pushes its results at once or
 * stores what it needs in the run's Impl and suspends the script. Sends and waits share that Impl:
 * a send normally empties the receive window, so the wait that follows matches only newer bytes.
 * Callbacks cannot suspend, so a send in onReceive is queued and a wait there ends in an error.
 * The checksum functions all draw on one table of names, widths and calculations, and a second
 * table at the end binds each function to its script name.
 */
#include "scripting/script_api.h"

#include "automation/auto_reply_engine.h"
#include "automation/command_library.h"
#include "port/crc_bits.h"
#include "port/message_codec.h"
#include "port/wire_text_codec.h"

#include <QTime>

#include <cstdlib>

// The native functions behind the script API. Each reaches its run through
// scriptImpl(); argument errors are Lua's own, every other error goes through
// raise() with the calling script line. Every function body runs inside
// scriptGuarded(), so an allocation failure of ours becomes Lua's memory error.

namespace {

using Impl = ScriptEngine::Impl;
using Wait = Impl::Wait;
using Callback = Impl::Callback;

// Lua strings are byte strings: taken byte for byte.
// Every argument and result is accounted for: the work of a function grows with
// the bytes it handles, and the count hook cannot see it.
QByteArray bytesArg(lua_State *L, int index)
{
    // Lua also accepts a number here and converts it to its text form. The size comes from Lua and
    // not from a terminator, so zero bytes inside the string are kept, and the result is a copy
    // that stays valid after the value leaves the Lua stack.
    size_t size = 0;
    const char *data = luaL_checklstring(L, index, &size);
    scriptAccount(L, qint64(size));
    return QByteArray(data, qsizetype(size));
}

// For arguments that are text and not wire data: the bytes are read as UTF-8, and malformed
// sequences become replacement characters. Anything that must survive byte for byte has to go
// through bytesArg instead.
QString textArg(lua_State *L, int index)
{
    size_t size = 0;
    const char *data = luaL_checklstring(L, index, &size);
    scriptAccount(L, qint64(size));
    return QString::fromUtf8(data, qsizetype(size));
}

// Lua makes its own copy of the bytes, zero bytes included, so a temporary may be passed.
void pushBytes(lua_State *L, const QByteArray &bytes)
{
    scriptAccount(L, bytes.size());
    lua_pushlstring(L, bytes.constData(), size_t(bytes.size()));
}

[[noreturn]] void argError(lua_State *L, int index, const QString &reason)
{
    luaL_argerror(L, index, reason.toUtf8().constData());
    std::abort(); // luaL_argerror never returns
}

// An options table may be absent or nil; the only option read is keepRx.
bool keepRxOption(lua_State *L, int index)
{
    if (lua_isnoneornil(L, index))
        return false;
    luaL_checktype(L, index, LUA_TTABLE);
    lua_getfield(L, index, "keepRx");
    // Lua truth applies: only nil and false are false, so keepRx = 0 or an empty string also keeps
    // the window.
    const bool keep = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return keep;
}

// An absent or nil timeout means 1000 ms. Zero passes the check and stands for no limit, so
// callers must not treat it as already expired.
qint64 timeoutArg(lua_State *L, int index)
{
    const lua_Integer timeout = luaL_optinteger(L, index, 1000);
    if (timeout < 0 || timeout > ScriptEngine::kMaxTimeoutMs)
        argError(L, index, ScriptEngine::tr("timeout must be 0 (no limit) to 86400000 ms"));
    return qint64(timeout);
}

// Every state other than OnReceive is reported as onStop, which includes Closing.
QString callbackName(Callback which)
{
    return which == Callback::OnReceive ? QStringLiteral("onReceive") : QStringLiteral("onStop");
}

// Records an error met inside a callback, so that the run fails with it even when
// the script catches it there, and raises it.
[[noreturn]] void raiseInCallback(lua_State *L, Impl *impl, const QString &text)
{
    // The error and its line must be stored before raise, which does not come back. A pcall in the
    // callback can swallow the Lua error but not this record.
    impl->callbackError = text;
    impl->callbackErrorLine = scriptInnermostLine(L, 1);
    raise(L, text);
}

// The common step of the five send functions.
int doSend(lua_State *L, const QByteArray &bytes, bool keepRx)
{
    // A send ends in one of three ways: an error once the run is over, a suspend in the main body
    // until the bytes are dealt with, or an entry in the outgoing queue when called from
    // onReceive.
    Impl *impl = scriptImpl(L);
    if (impl->inCallback == Callback::OnStop || impl->inCallback == Callback::Closing)
        raise(L, ScriptEngine::tr("cannot send inside onStop: the run is over"));
    // Nothing to transmit, so the script is not suspended, but the window is still cleared as for
    // any other send. A script that builds its data at run time gets the same window behaviour
    // when the data turns out empty.
    if (bytes.isEmpty()) {
        if (impl->inCallback == Callback::None && !keepRx)
            impl->clearWindow();
        return 0;
    }
    // Only the main body can be suspended, and only where Lua allows a yield. The test comes
    // before the window is cleared, so a refused send that the script catches has lost no received
    // bytes.
    if (impl->inCallback == Callback::None) {
        if (!lua_isyieldable(L))
            raise(L,
                  ScriptEngine::tr(
                      "cannot send here: it was called from code that Lua runs for a C function"));
        // A following expect or read sees only bytes that arrive after the send.
        if (!keepRx)
            impl->clearWindow();
        impl->pendingSend = bytes;
        return suspend(L, impl, Wait::Sending);
    }
    // The new bytes are counted before they are queued, so a total of exactly kBacklogBytes is
    // still accepted and one byte more fails. outgoingBytes has to stay the sum of the sizes in
    // outgoing for this to hold.
    if (impl->outgoingBytes + bytes.size() > ScriptEngine::kBacklogBytes)
        raiseInCallback(L, impl,
                        ScriptEngine::tr("onReceive queued more than %1 KB to send at once")
                            .arg(ScriptEngine::kBacklogBytes / 1024));
    // The script line is stored with the bytes because this call returns to the script while they
    // are still queued.
    impl->outgoing.append({bytes, scriptInnermostLine(L, 1)});
    impl->outgoingBytes += bytes.size();
    return 0;
}

// Shared by sendHex and fromHex. Bad digits are reported with the parser's own message through
// raise, and not as a Lua argument error; each parsed value then becomes one byte.
QByteArray hexArg(lua_State *L, int index)
{
    QList<int> values;
    QString error;
    if (!AutoReplyEngine::parseHex(textArg(L, index), false, &values, &error))
        raise(L, error);
    QByteArray bytes;
    bytes.reserve(values.size());
    for (const int value : values)
        bytes.append(char(value));
    return bytes;
}

// The arguments as print writes them, joined by TAB; past what a line of output
// can show, the bytes are left out (every argument is still converted).
QByteArray joinArgs(lua_State *L)
{
    constexpr qsizetype kShown = 3 * (ScriptEngine::kMaxOutputText + 2);
    QByteArray joined;
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        size_t size = 0;
        // luaL_tolstring honours __tostring, so script code may run here, and it pushes its
        // result. That result must stay on the stack until its bytes have been appended and is
        // popped in each round, so the stack does not grow with the number of arguments.
        const char *text = luaL_tolstring(L, i, &size);
        if (i > 1 && joined.size() < kShown)
            joined.append('\t');
        // Appends only what still fits: with two bytes of room left, a ten-byte text adds its
        // first two. When the room is used up the length becomes 0, and the loop goes on only for
        // the conversions.
        joined.append(text,
                      std::min(qsizetype(size), std::max<qsizetype>(kShown - joined.size(), 0)));
        lua_pop(L, 1);
    }
    return joined;
}

// Whether the running code may wait; refuses inside callbacks (which ends the run)
// and where the body cannot yield.
void checkMayWait(lua_State *L, Impl *impl, const char *apiName)
{
    // The callback test comes first because its error is recorded in the run and cannot be caught
    // away, while the refusal below is an ordinary error that a pcall may handle.
    if (impl->inCallback != Callback::None)
        raiseInCallback(
            L, impl, ScriptEngine::tr("cannot wait inside %1").arg(callbackName(impl->inCallback)));
    if (!lua_isyieldable(L))
        raise(L, ScriptEngine::tr("%1 cannot wait here: it was called from code that Lua runs for "
                                  "a C function, such as a table.sort comparator")
                     .arg(QLatin1String(apiName)));
}

// Makes the short form of a byte string that names a wait in messages. Line breaks and tabs are
// written as two visible characters each, which can lengthen the text, so the cut comes
// afterwards: 41 characters become the first 39 and an ellipsis, 40 in all, plus the quotes.
QString quoted(const QByteArray &bytes)
{
    QString text = scriptDisplayPrefix(bytes, 40);
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    if (text.size() > 40)
        text = text.left(39) + QChar(0x2026);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A byte pattern as a regular expression over bytes read one per character, with
// the run's match limit so that one search cannot backtrack without end.
bool compileByteRegex(const QByteArray &pattern, QRegularExpression *out, QString *error)
{
    // Latin-1 maps each byte 0 to 255 to the character of the same number, so the searched data
    // must be converted the same way. A two-byte UTF-8 letter in the pattern then matches those
    // two bytes as two characters. On failure *out is left as it was and *error holds the reason.
    AutoReplyRule rule;
    rule.enabled = true;
    rule.match = AutoReplyMatch::RegularExpression;
    rule.pattern = QString::fromLatin1(pattern);
    rule.everyN = 1;
    QRegularExpression compiled;
    if (!AutoReplyEngine::compilePattern(rule, QStringLiteral("ISO-8859-1"), &compiled, error))
        return false;
    *out = scriptBoundedRegex(compiled);
    return true;
}

// Last step of the expect family. The caller must already have set expectMode, the bytes,
// expression or alternatives that belong to it, and waitSubject; this adds the name, the timeout
// and what a timeout means, then suspends the script.
int waitFor(lua_State *L, Impl *impl, const char *apiName, bool raiseOnTimeout, qint64 timeout)
{
    impl->waitApi = QLatin1String(apiName);
    impl->raiseOnTimeout = raiseOnTimeout;
    impl->waitTimeoutMs = timeout;
    return suspend(L, impl, Wait::Expect);
}

// Plain byte search, expectMode 0. Mode 1 is a compiled expression, used by both the hex and the
// regex form, and mode 2 is a list of alternatives.
int expectText(lua_State *L, const char *apiName, bool raiseOnTimeout)
{
    return scriptGuarded(L, [=]() -> int {
        Impl *impl = scriptImpl(L);
        const QByteArray text = bytesArg(L, 1);
        // An empty text would be found in any window at once, so the wait would wait for nothing.
        if (text.isEmpty())
            argError(L, 1, ScriptEngine::tr("the text to expect is empty"));
        const qint64 timeout = timeoutArg(L, 2);
        impl->expectMode = 0;
        impl->expectBytes = text;
        impl->waitSubject = quoted(text);
        // Placed after the argument checks, so a bad argument is reported as such even where
        // waiting is not allowed. The expect fields are already overwritten by now; that does no
        // harm, as each expect call sets its own again.
        checkMayWait(L, impl, apiName);
        return waitFor(L, impl, apiName, raiseOnTimeout, timeout);
    });
}

// The hex pattern is compiled by the auto-reply engine into a regular expression, so from here on
// it is handled like expectRegex, in mode 1.
int expectHex(lua_State *L, const char *apiName, bool raiseOnTimeout)
{
    return scriptGuarded(L, [=]() -> int {
        Impl *impl = scriptImpl(L);
        const QString text = textArg(L, 1);
        const qint64 timeout = timeoutArg(L, 2);
        AutoReplyRule rule;
        rule.enabled = true;
        rule.match = AutoReplyMatch::Hex;
        rule.pattern = text;
        rule.everyN = 1;
        QRegularExpression compiled;
        QString error;
        if (!AutoReplyEngine::compilePattern(rule, QStringLiteral("UTF-8"), &compiled, &error))
            raise(L, error);
        impl->expectMode = 1;
        // The match limit is added here because this path calls compilePattern directly;
        // expectRegex gets it inside compileByteRegex.
        impl->expectRegex = scriptBoundedRegex(compiled);
        // Runs of white space shrink to one space, so a pattern written as "AA   BB" or over
        // several lines is named "AA BB" in messages.
        impl->waitSubject = text.simplified();
        checkMayWait(L, impl, apiName);
        return waitFor(L, impl, apiName, raiseOnTimeout, timeout);
    });
}

int expectRegex(lua_State *L, const char *apiName, bool raiseOnTimeout)
{
    return scriptGuarded(L, [=]() -> int {
        Impl *impl = scriptImpl(L);
        const QByteArray pattern = bytesArg(L, 1);
        const qint64 timeout = timeoutArg(L, 2);
        QRegularExpression compiled;
        QString error;
        if (!compileByteRegex(pattern, &compiled, &error))
            raise(L, error);
        impl->expectMode = 1;
        impl->expectRegex = compiled;
        impl->waitSubject = QLatin1Char('/') + scriptDisplayText(pattern) + QLatin1Char('/');
        checkMayWait(L, impl, apiName);
        return waitFor(L, impl, apiName, raiseOnTimeout, timeout);
    });
}

int expectAny(lua_State *L, const char *apiName, bool raiseOnTimeout)
{
    return scriptGuarded(L, [=]() -> int {
        Impl *impl = scriptImpl(L);
        luaL_checktype(L, 1, LUA_TTABLE);
        const qint64 timeout = timeoutArg(L, 2);
        // The raw length and the raw reads below bypass metamethods. No script code can run during
        // the loop, so the table cannot change while the list holds views of its strings.
        const lua_Unsigned length = lua_rawlen(L, 1);
        if (length < 1)
            argError(L, 1, ScriptEngine::tr("the list of texts is empty"));
        // Views of the Lua strings, which the table keeps alive during this call;
        // the wait makes its own copies once the heap has room for them.
        QList<QByteArray> items;
        // Reserves at most 1048576 entries up front; a longer list is still read in full and grows
        // as it is appended to.
        items.reserve(qsizetype(std::min<lua_Unsigned>(length, 1u << 20)));
        QString subject;
        bool subjectFull = false;
        for (lua_Unsigned i = 1; i <= length; ++i) {
            lua_rawgeti(L, 1, lua_Integer(i));
            size_t size = 0;
            // Numbers are refused on purpose: lua_tolstring would convert one into a new string
            // that the table does not hold, and the view would be left without an owner after the
            // pop. The type test also catches holes in the list, which read as nil.
            const char *data =
                lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &size) : nullptr;
            if (!data || size == 0)
                raise(L, ScriptEngine::tr("%1: item %2 of the list is not a non-empty string")
                             .arg(QLatin1String(apiName))
                             .arg(qulonglong(i)));
            // No copy is made here. The view is good only while the table still holds the string,
            // so it must not outlive this call.
            items.append(QByteArray::fromRawData(data, qsizetype(size)));
            lua_pop(L, 1);
            // The text only names the wait in messages, which are cut at the output
            // limit anyway; a list of many thousand items stops adding there.
            if (!subjectFull) {
                if (i > 1)
                    subject += QLatin1String(", ");
                subject += quoted(items.last());
                // Cutting one character below the limit leaves room for the ellipsis, so the
                // subject is then exactly kMaxOutputText long and nothing is added to it in later
                // rounds.
                if (subject.size() > ScriptEngine::kMaxOutputText) {
                    subject = subject.left(ScriptEngine::kMaxOutputText - 1) + QChar(0x2026);
                    subjectFull = true;
                }
            }
        }
        impl->expectMode = 2;
        // Must happen before the suspend, since the views in items do not last beyond it. A false
        // result is turned into Lua's memory error.
        if (!impl->setExpectAlternatives(items))
            raiseOutOfMemory(L);
        impl->waitSubject = ScriptEngine::tr("any of %1").arg(subject);
        checkMayWait(L, impl, apiName);
        return waitFor(L, impl, apiName, raiseOnTimeout, timeout);
    });
}

// ---------------------------------------------------------------------------
// Sending, output and data
// ---------------------------------------------------------------------------

int l_send(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const QByteArray bytes = bytesArg(L, 1);
        return doSend(L, bytes, keepRxOption(L, 2));
    });
}

int l_sendHex(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        // Checks the type of the first argument before the options are read, so that a call with
        // both wrong is reported for argument 1. The digits themselves are parsed only after the
        // options are known to be good.
        luaL_checkstring(L, 1);
        const bool keepRx = keepRxOption(L, 2);
        return doSend(L, hexArg(L, 1), keepRx);
    });
}

int l_sendText(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const QString text = textArg(L, 1);
        const bool keepRx = keepRxOption(L, 2);
        // A copy, so that switching escapes off affects this call and not the port's settings.
        FormatSetting format = scriptImpl(L)->port.format;
        format.SendEscapes = false; // a backslash goes out as a backslash
        const EncodeSendResult encoded = MessageCodec::encodeSend(text, false, format);
        if (!encoded.ok)
            raise(L, encoded.error);
        return doSend(L, encoded.bytes, keepRx);
    });
}

// The line ending may be left out, which moves the options forward: sendLine("AT", {keepRx =
// true}) reads them from argument 2 and sends AT, CR, LF. With nil as argument 2 the default
// ending stays and the options are read from argument 3. An empty string is a valid ending and
// adds nothing. A number is refused by the type switch, although bytesArg would have converted it.
int l_sendLine(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        QByteArray bytes = bytesArg(L, 1);
        QByteArray ending("\r\n");
        int optionsIndex = 3;
        switch (lua_type(L, 2)) {
        case LUA_TSTRING:
            ending = bytesArg(L, 2);
            break;
        case LUA_TNONE:
        case LUA_TNIL:
            break;
        case LUA_TTABLE:
            optionsIndex = 2;
            break;
        default:
            argError(L, 2, ScriptEngine::tr("line ending string or options table expected"));
        }
        const bool keepRx = keepRxOption(L, optionsIndex);
        bytes += ending;
        return doSend(L, bytes, keepRx);
    });
}

int l_sendCommand(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        Impl *impl = scriptImpl(L);
        const QString name = textArg(L, 1);
        const bool keepRx = keepRxOption(L, 2);
        // The lookup is optional for a run, so it is tested before it is called. After that there
        // are two separate failures: the name is not found, or the command found cannot be encoded
        // with the port's format.
        if (!impl->commandLookup)
            raise(L, ScriptEngine::tr("there is no command library here"));
        Command command;
        QString error;
        if (!impl->commandLookup(name, &command, &error))
            raise(L, error);
        const EncodeSendResult encoded = CommandLibraryText::encode(command, impl->port.format);
        if (!encoded.ok)
            raise(L, ScriptEngine::tr("command \"%1\": %2").arg(name, encoded.error));
        return doSend(L, encoded.bytes, keepRx);
    });
}

// Puts the arguments out as one line. Joining them and making their display form take time
// in proportion to the bytes read and the characters made, which the count hook cannot see,
// so both count toward the slice: a loop of large prints ends its slice on time.
void emitLine(lua_State *L, ScriptOutput::Kind kind)
{
    const QByteArray joined = joinArgs(L);
    const QString text = scriptDisplayText(joined);
    // 100 bytes shown as 100 characters count as 300 units here. This comes on top of what the
    // argument helpers count elsewhere, as joinArgs does no accounting of its own.
    scriptAccount(L, joined.size() + 2 * text.size());
    scriptImpl(L)->emitOutput(kind, text, -1);
}

int l_print(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        emitLine(L, ScriptOutput::Kind::Print);
        return 0;
    });
}

int l_log(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        emitLine(L, ScriptOutput::Kind::Log);
        return 0;
    });
}

// Ends the run with a message in one of three ways, depending on where it is called. fail(nil) is
// the same as fail(); any other value is turned into text as print would do it.
int l_fail(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        Impl *impl = scriptImpl(L);
        QString message = ScriptEngine::tr("fail() was called");
        if (!lua_isnoneornil(L, 1)) {
            size_t size = 0;
            const char *text = luaL_tolstring(L, 1, &size);
            message = scriptDisplayText(QByteArrayView(text, qsizetype(size)));
        }
        // Taken before the branches because all three of them store the line, and none of them
        // returns normally.
        const int line = scriptInnermostLine(L, 1);
        if (impl->inCallback != Callback::None) {
            impl->callbackError = message;
            impl->callbackErrorLine = line;
            raise(L, message);
        }
        // A yield and not an error: pcall catches errors but lets a yield through, so the script
        // cannot carry on after fail().
        if (lua_isyieldable(L)) {
            impl->failText = message;
            impl->failLine = line;
            impl->wait = Wait::Fail;
            return lua_yield(L, 0);
        }
        // Where the body cannot pause, the failure is recorded so that nothing can
        // catch it away; the run ends as soon as the body can yield.
        impl->setUnpausableFault(L, message, line);
        // The raise only unwinds the code that cannot yield. Even if the script catches it, the
        // fault recorded above remains.
        raise(L, message);
    });
}

// Milliseconds since the run began and not a time of day; for the clock time scripts have
// timestamp.
int l_now(lua_State *L)
{
    const Impl *impl = scriptImpl(L);
    lua_pushinteger(L, lua_Integer(impl->now() - impl->startedMs));
    return 1;
}

// Local time of day, such as 09:05:03.007. The format holds only ASCII characters, so the Latin-1
// conversion loses nothing.
int l_timestamp(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        pushBytes(L, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1());
        return 1;
    });
}

int l_toHex(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        QString text = MessageCodec::toHexString(bytesArg(L, 1));
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        pushBytes(L, text.toLatin1());
        return 1;
    });
}

int l_fromHex(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        pushBytes(L, hexArg(L, 1));
        return 1;
    });
}

// Uses the port's send encoding, while decode uses its receive encoding. The two undo each other
// only when both settings name the same encoding.
int l_encode(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const QString text = textArg(L, 1);
        const WireTextCodecRegistry::EncodeResult encoded =
            WireTextCodecRegistry::encode(text, scriptImpl(L)->port.format.SendEncoding);
        if (!encoded.ok)
            raise(L, encoded.error);
        pushBytes(L, encoded.bytes);
        return 1;
    });
}

int l_decode(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const QByteArray bytes = bytesArg(L, 1);
        // A fresh decoder per call: nothing is held back between calls.
        const std::unique_ptr<WireTextDecoder> decoder =
            WireTextCodecRegistry::createDecoder(scriptImpl(L)->port.format.ReceiveEncoding);
        pushBytes(L, decoder->decode(bytes).toUtf8());
        return 1;
    });
}

int l_regex(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const QByteArray pattern = bytesArg(L, 1);
        const QByteArray subject = bytesArg(L, 2);
        QRegularExpression compiled;
        QString error;
        if (!compileByteRegex(pattern, &compiled, &error))
            raise(L, error);
        // Charged for the start positions searched: a backtracking expression ends
        // with the run's fault instead of searching from every position at length.
        const QString text = QString::fromLatin1(subject); // the match refers to it
        const ScriptRegexSearch search =
            scriptSearchRegex(compiled, text, 0, false, [L](qint64 units) {
                // scriptCharge stops an expensive search itself, so this callback has no reason to
                // return false.
                scriptCharge(L, units);
                return true;
            });
        const QRegularExpressionMatch &match = search.match;
        // No match gives a single nil. Otherwise the whole match comes first, followed by one
        // result for each group.
        if (!search.matched) {
            lua_pushnil(L);
            return 1;
        }
        const int groups = compiled.captureCount();
        // Lua guarantees a C function only 20 free stack slots. A pattern with 30 groups needs 31,
        // so the room is asked for before the first push.
        luaL_checkstack(L, groups + 1, nullptr);
        pushBytes(L, match.captured(0).toLatin1());
        for (int group = 1; group <= groups; ++group) {
            // A group that took no part has the start -1 and becomes nil, while a group that
            // matched nothing becomes an empty string. Each group keeps its position: (a)|(b) on
            // "b" returns "b", nil, "b".
            if (match.capturedStart(group) < 0)
                lua_pushnil(L);
            else
                pushBytes(L, match.captured(group).toLatin1());
        }
        return groups + 1;
    });
}

// ---------------------------------------------------------------------------
// Waiting, matching and reading
// ---------------------------------------------------------------------------

int l_expect(lua_State *L)
{
    // The eight expect functions differ only in the helper they use, the name shown in messages
    // and whether a timeout raises an error. The name is repeated by hand in each, so it has to be
    // kept in step with kApi.
    return expectText(L, "expect", true);
}
int l_tryExpect(lua_State *L)
{
    return expectText(L, "tryExpect", false);
}
int l_expectHex(lua_State *L)
{
    return expectHex(L, "expectHex", true);
}
int l_tryExpectHex(lua_State *L)
{
    return expectHex(L, "tryExpectHex", false);
}
int l_expectRegex(lua_State *L)
{
    return expectRegex(L, "expectRegex", true);
}
int l_tryExpectRegex(lua_State *L)
{
    return expectRegex(L, "tryExpectRegex", false);
}

int l_expectAny(lua_State *L)
{
    return expectAny(L, "expectAny", true);
}
int l_tryExpectAny(lua_State *L)
{
    return expectAny(L, "tryExpectAny", false);
}

int l_read(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        Impl *impl = scriptImpl(L);
        const lua_Integer count = luaL_checkinteger(L, 1);
        // A count above the window size is refused at once and not waited for. The check also
        // makes the conversion to qint64 below harmless.
        if (count < 1 || count > ScriptEngine::kWindowBytes)
            argError(L, 1, ScriptEngine::tr("must be 1 to 65536 bytes"));
        const qint64 timeout = timeoutArg(L, 2);
        // Here the run's wait fields are written only after the check, so a refused read leaves
        // them unchanged.
        checkMayWait(L, impl, "read");
        impl->readCount = qint64(count);
        impl->waitTimeoutMs = timeout;
        return suspend(L, impl, Wait::Read);
    });
}

int l_readLine(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        Impl *impl = scriptImpl(L);
        const qint64 timeout = timeoutArg(L, 1);
        checkMayWait(L, impl, "readLine");
        impl->waitTimeoutMs = timeout;
        return suspend(L, impl, Wait::ReadLine);
    });
}

int l_readAll(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        // Returns what has arrived so far, possibly an empty string. It never suspends, so it
        // needs no checkMayWait and also works inside callbacks.
        pushBytes(L, scriptImpl(L)->takeWindow());
        return 1;
    });
}

int l_clearRx(lua_State *L)
{
    // The same clearing that a send does without keepRx.
    scriptImpl(L)->clearWindow();
    return 0;
}

int l_sleep(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        Impl *impl = scriptImpl(L);
        // Unlike the timeouts, the duration has no default, so sleep() without an argument is an
        // error. Zero is accepted and still suspends the script once.
        const lua_Integer ms = luaL_checkinteger(L, 1);
        if (ms < 0 || ms > ScriptEngine::kMaxTimeoutMs)
            argError(L, 1, ScriptEngine::tr("must be 0 to 86400000 ms"));
        checkMayWait(L, impl, "sleep");
        impl->waitTimeoutMs = qint64(ms);
        return suspend(L, impl, Wait::Sleep);
    });
}

int l_idle(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        Impl *impl = scriptImpl(L);
        checkMayWait(L, impl, "idle");
        // Resets the value left by an earlier wait, so an old timeout is not carried into this
        // one.
        impl->waitTimeoutMs = 0;
        return suspend(L, impl, Wait::Idle);
    });
}

// Replaces the callback behind *ref by argument 1 (a function, or nil to clear).
bool setCallback(lua_State *L, int *ref)
{
    // The type is checked before anything is released, so a call with a wrong argument leaves the
    // previous callback installed.
    const bool install = !lua_isnoneornil(L, 1);
    if (install)
        luaL_checktype(L, 1, LUA_TFUNCTION);
    // Releasing LUA_NOREF does nothing, so the first call needs no special case. The reference is
    // then cleared before the new one is made, because luaL_ref can fail for lack of memory and
    // *ref would otherwise still name a freed slot.
    luaL_unref(L, LUA_REGISTRYINDEX, *ref);
    *ref = LUA_NOREF;
    if (install) {
        // luaL_ref pops the value it stores, so it is given a copy and argument 1 stays in place.
        lua_pushvalue(L, 1);
        *ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return install;
}

int l_onReceive(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        Impl *impl = scriptImpl(L);
        if (setCallback(L, &impl->onReceiveRef)) {
            // The warning is given at most once per run, however often the script changes its
            // callback.
            if (impl->port.autoReplyActive && !impl->autoReplyWarned) {
                impl->autoReplyWarned = true;
                impl->emitOutput(ScriptOutput::Kind::Warning,
                                 ScriptEngine::tr("This port also has Auto Reply rules switched "
                                                  "on: the device may get two answers to one "
                                                  "request."),
                                 -1);
            }
        } else {
            // With no receiver left, the received chunks still queued for it are dropped, and
            // their byte count has to be reset with them. Replacing one function by another does
            // not come this way and keeps them.
            impl->chunks.clear();
            impl->chunkBytes = 0;
        }
        return 0;
    });
}

int l_onStop(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        setCallback(L, &scriptImpl(L)->onStopRef);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Checksums
// ---------------------------------------------------------------------------

quint64 sum8(const QByteArray &bytes)
{
    // Adds modulo 256: FF and 02 give 01. The cast to uchar keeps bytes from 80 up from being
    // added as negative numbers.
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + uchar(c));
    return sum;
}

quint64 xor8(const QByteArray &bytes)
{
    quint8 value = 0;
    for (const char c : bytes)
        value ^= uchar(c);
    return value;
}

// One CRC of the catalogue's parametrised model, bit by bit. The published catalogue gives
// init as the register before the first byte in written order, so a register kept
// reflected starts from it bit-reversed. T is the register type: the smallest unsigned type
// that holds the width.
template <typename T, int Width, quint64 Poly, quint64 Init, bool RefIn, bool RefOut,
          quint64 XorOut>
quint64 crcOf(const QByteArray &bytes)
{
    constexpr int bits = int(sizeof(T)) * 8;
    // T takes part only in these two checks. A width of 17 needs quint32: quint16 fails the first
    // check, and quint64 fails the second because 17 is not above 32. Eight bits is the smallest
    // register, so widths such as 4 or 5 are let through there.
    static_assert(Width >= 1 && Width <= bits, "register too small");
    static_assert(bits == 8 || Width > bits / 2, "a smaller register holds the width");
    constexpr CrcBits::Model model{Width, Poly, XorOut, RefIn, RefOut};
    // In the present table each reflected row has an initial value of all zeros or all ones, which
    // reversal leaves unchanged. It matters for a new row with another value: 0x0001 at width 16
    // would start as 0x8000.
    constexpr quint64 start = RefIn ? CrcBits::reflect(Init, Width) : Init;
    return CrcBits::compute(model, start, bytes);
}

struct ChecksumRow
{
    // Must already be in the form that checksumArg reduces names to. A capital letter, space,
    // hyphen, slash or underscore here would make the row impossible to find.
    const char *name;
    // In bits. It also decides how many bytes appendChecksum adds and verifyChecksum takes off.
    int width;
    quint64 (*function)(const QByteArray &);
};

// Names are what scripts write: lower case, no separators. Each CRC row is the
// catalogue algorithm of that name with the catalogue's parameters.
const ChecksumRow kChecksums[] = {
    {"sum8", 8, sum8},
    {"xor8", 8, xor8},
    {"crc8", 8, crcOf<quint8, 8, 0x07, 0x00, false, false, 0x00>},
    {"crc16modbus", 16, crcOf<quint16, 16, 0x8005, 0xFFFF, true, true, 0x0000>},
    {"crc32", 32, crcOf<quint32, 32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF>},
    {"crc4itu", 4, crcOf<quint8, 4, 0x3, 0x0, true, true, 0x0>},
    {"crc5epc", 5, crcOf<quint8, 5, 0x09, 0x09, false, false, 0x00>},
    {"crc5itu", 5, crcOf<quint8, 5, 0x15, 0x00, true, true, 0x00>},
    {"crc5usb", 5, crcOf<quint8, 5, 0x05, 0x1F, true, true, 0x1F>},
    {"crc6cdma2000a", 6, crcOf<quint8, 6, 0x27, 0x3F, false, false, 0x00>},
    {"crc6cdma2000b", 6, crcOf<quint8, 6, 0x07, 0x3F, false, false, 0x00>},
    {"crc6itu", 6, crcOf<quint8, 6, 0x03, 0x00, true, true, 0x00>},
    {"crc7", 7, crcOf<quint8, 7, 0x09, 0x00, false, false, 0x00>},
    {"crc8ebu", 8, crcOf<quint8, 8, 0x1D, 0xFF, true, true, 0x00>},
    {"crc8maxim", 8, crcOf<quint8, 8, 0x31, 0x00, true, true, 0x00>},
    {"crc8wcdma", 8, crcOf<quint8, 8, 0x9B, 0x00, true, true, 0x00>},
    {"crc10", 10, crcOf<quint16, 10, 0x233, 0x000, false, false, 0x000>},
    {"crc10cdma2000", 10, crcOf<quint16, 10, 0x3D9, 0x3FF, false, false, 0x000>},
    {"crc11", 11, crcOf<quint16, 11, 0x385, 0x01A, false, false, 0x000>},
    {"crc12cdma2000", 12, crcOf<quint16, 12, 0xF13, 0xFFF, false, false, 0x000>},
    {"crc12dect", 12, crcOf<quint16, 12, 0x80F, 0x000, false, false, 0x000>},
    {"crc12umts", 12, crcOf<quint16, 12, 0x80F, 0x000, false, true, 0x000>},
    {"crc13bbc", 13, crcOf<quint16, 13, 0x1CF5, 0x0000, false, false, 0x0000>},
    {"crc15", 15, crcOf<quint16, 15, 0x4599, 0x0000, false, false, 0x0000>},
    {"crc15mpt1327", 15, crcOf<quint16, 15, 0x6815, 0x0000, false, false, 0x0001>},
    {"crc16arc", 16, crcOf<quint16, 16, 0x8005, 0x0000, true, true, 0x0000>},
    {"crc16buypass", 16, crcOf<quint16, 16, 0x8005, 0x0000, false, false, 0x0000>},
    {"crc16ccittfalse", 16, crcOf<quint16, 16, 0x1021, 0xFFFF, false, false, 0x0000>},
    {"crc16cdma2000", 16, crcOf<quint16, 16, 0xC867, 0xFFFF, false, false, 0x0000>},
    {"crc16cms", 16, crcOf<quint16, 16, 0x8005, 0xFFFF, false, false, 0x0000>},
    {"crc16dectr", 16, crcOf<quint16, 16, 0x0589, 0x0000, false, false, 0x0001>},
    {"crc16dectx", 16, crcOf<quint16, 16, 0x0589, 0x0000, false, false, 0x0000>},
    {"crc16dnp", 16, crcOf<quint16, 16, 0x3D65, 0x0000, true, true, 0xFFFF>},
    {"crc16genibus", 16, crcOf<quint16, 16, 0x1021, 0xFFFF, false, false, 0xFFFF>},
    {"crc16kermit", 16, crcOf<quint16, 16, 0x1021, 0x0000, true, true, 0x0000>},
    {"crc16maxim", 16, crcOf<quint16, 16, 0x8005, 0x0000, true, true, 0xFFFF>},
    {"crc16t10dif", 16, crcOf<quint16, 16, 0x8BB7, 0x0000, false, false, 0x0000>},
    {"crc16usb", 16, crcOf<quint16, 16, 0x8005, 0xFFFF, true, true, 0xFFFF>},
    {"crc16x25", 16, crcOf<quint16, 16, 0x1021, 0xFFFF, true, true, 0xFFFF>},
    {"crc16xmodem", 16, crcOf<quint16, 16, 0x1021, 0x0000, false, false, 0x0000>},
    {"crc17can", 17, crcOf<quint32, 17, 0x1685B, 0x00000, false, false, 0x00000>},
    {"crc21can", 21, crcOf<quint32, 21, 0x102899, 0x000000, false, false, 0x000000>},
    {"crc24", 24, crcOf<quint32, 24, 0x864CFB, 0xB704CE, false, false, 0x000000>},
    {"crc24flexraya", 24, crcOf<quint32, 24, 0x5D6DCB, 0xFEDCBA, false, false, 0x000000>},
    {"crc24flexrayb", 24, crcOf<quint32, 24, 0x5D6DCB, 0xABCDEF, false, false, 0x000000>},
    {"crc30", 30, crcOf<quint32, 30, 0x2030B9C7, 0x3FFFFFFF, false, false, 0x3FFFFFFF>},
    {"crc32bzip2", 32, crcOf<quint32, 32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF>},
    {"crc32c", 32, crcOf<quint32, 32, 0x1EDC6F41, 0xFFFFFFFF, true, true, 0xFFFFFFFF>},
    {"crc32mpeg2", 32, crcOf<quint32, 32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0x00000000>},
    {"crc32posix", 32, crcOf<quint32, 32, 0x04C11DB7, 0x00000000, false, false, 0xFFFFFFFF>},
    {"crc32q", 32, crcOf<quint32, 32, 0x814141AB, 0x00000000, false, false, 0x00000000>},
    {"crc40gsm", 40, crcOf<quint64, 40, 0x0004820009, 0x0, false, false, 0xFFFFFFFFFF>},
    {"crc64", 64, crcOf<quint64, 64, 0x42F0E1EBA9EA3693, 0x0, false, false, 0x0>},
};
// Adding or removing a row means changing this number too. The order of the rows is also the order
// in which checksumNames lists them.
static_assert(sizeof(kChecksums) / sizeof(kChecksums[0]) == 53, "53 named checksums");

// Finds the row for a name in any common spelling: "CRC-16/MODBUS" is reduced to "crc16modbus",
// which must then equal a row's name exactly. The returned pointer refers to the static table and
// stays valid. An unknown name raises an error and never returns null, so callers use the result
// unchecked.
const ChecksumRow *checksumArg(lua_State *L, int index)
{
    const QString written = textArg(L, index);
    QString name = written.toLower();
    name.remove(QLatin1Char('-'));
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('_'));
    name.remove(QLatin1Char(' '));
    for (const ChecksumRow &row : kChecksums) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    const QStringList suggestions = ScriptEngine::checksumSuggestions(name);
    // The message shows the name as the script wrote it, cut to 40 characters, while the
    // suggestions are looked up from the reduced form.
    const QString shown = written.size() > 40 ? written.left(39) + QChar(0x2026) : written;
    if (!suggestions.isEmpty())
        raise(L, ScriptEngine::tr("unknown checksum \"%1\"; did you mean %2? (the full list of "
                                  "names is in the documentation)")
                     .arg(shown, suggestions.join(QLatin1String(", "))));
    raise(L, ScriptEngine::tr("unknown checksum \"%1\" (the full list of names is in the "
                              "documentation)")
                 .arg(shown));
}

// The index is fixed, so a function that uses this must take the byte order as its third argument.
// Absent or nil means little-endian, upper case is accepted, and any other value is an argument
// error.
bool bigEndianArg(lua_State *L)
{
    if (lua_isnoneornil(L, 3))
        return false;
    if (lua_type(L, 3) == LUA_TSTRING) {
        const QString order = textArg(L, 3).toLower();
        if (order == QLatin1String("le"))
            return false;
        if (order == QLatin1String("be"))
            return true;
    }
    argError(L, 3, ScriptEngine::tr("byte order must be \"le\" or \"be\""));
}

// The width is rounded up to whole bytes: 5 bits take one byte, 12 take two and 17 take three. The
// value stays right-aligned, so unused high bits are zero: the 12-bit value ABC gives 0A BC in
// big-endian order and BC 0A in little-endian order.
QByteArray checksumBytes(quint64 value, int width, bool bigEndian)
{
    const int count = (width + 7) / 8;
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i) {
        const char byte = char((value >> (8 * i)) & 0xFF);
        bytes[bigEndian ? count - 1 - i : i] = byte;
    }
    return bytes;
}

int l_checksum(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const ChecksumRow *row = checksumArg(L, 1);
        const QByteArray bytes = bytesArg(L, 2);
        // Lua integers are signed, so a 64-bit checksum with its top bit set appears as a negative
        // number with the same bits. Narrower checksums are never negative.
        lua_pushinteger(L, lua_Integer(row->function(bytes)));
        return 1;
    });
}

int l_appendChecksum(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        QByteArray bytes = bytesArg(L, 1);
        const ChecksumRow *row = checksumArg(L, 2);
        const bool bigEndian = bigEndianArg(L);
        // The checksum is computed over the bytes as they were passed, before anything is appended
        // to them.
        bytes += checksumBytes(row->function(bytes), row->width, bigEndian);
        pushBytes(L, bytes);
        return 1;
    });
}

// Recomputes the checksum over everything but the tail and compares it with the tail as bytes, so
// width and byte order must be the ones used to append it. With sum8, the frame 01 02 03 is valid
// because 01 and 02 add up to 03.
int l_verifyChecksum(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const QByteArray frame = bytesArg(L, 1);
        const ChecksumRow *row = checksumArg(L, 2);
        const bool bigEndian = bigEndianArg(L);
        const int count = (row->width + 7) / 8;
        // At least one data byte is required besides the checksum. A shorter frame, even an empty
        // one, gives false and not an error, so a script can pass on whatever it received.
        if (frame.size() <= count) {
            lua_pushboolean(L, 0);
            return 1;
        }
        const QByteArray data = frame.left(frame.size() - count);
        lua_pushboolean(L, checksumBytes(row->function(data), row->width, bigEndian) ==
                               frame.right(count));
        return 1;
    });
}

} // namespace

// The names are what scripts call. More entries than kApiCount do not compile, but fewer would
// leave empty entries at the end, so the count has to change together with this list.
const ScriptApiFunction kApi[kApiCount] = {
    {"send", l_send},
    {"sendHex", l_sendHex},
    {"sendText", l_sendText},
    {"sendLine", l_sendLine},
    {"sendCommand", l_sendCommand},
    {"expect", l_expect},
    {"expectHex", l_expectHex},
    {"expectRegex", l_expectRegex},
    {"expectAny", l_expectAny},
    {"tryExpect", l_tryExpect},
    {"tryExpectHex", l_tryExpectHex},
    {"tryExpectRegex", l_tryExpectRegex},
    {"tryExpectAny", l_tryExpectAny},
    {"read", l_read},
    {"readLine", l_readLine},
    {"readAll", l_readAll},
    {"clearRx", l_clearRx},
    {"sleep", l_sleep},
    {"idle", l_idle},
    {"onReceive", l_onReceive},
    {"onStop", l_onStop},
    {"print", l_print},
    {"log", l_log},
    {"fail", l_fail},
    {"now", l_now},
    {"timestamp", l_timestamp},
    {"toHex", l_toHex},
    {"fromHex", l_fromHex},
    {"checksum", l_checksum},
    {"appendChecksum", l_appendChecksum},
    {"verifyChecksum", l_verifyChecksum},
    {"regex", l_regex},
    {"encode", l_encode},
    {"decode", l_decode},
};

// Read from the same table that checksumArg searches, so each name listed here is accepted there.
QStringList ScriptEngine::checksumNames()
{
    QStringList names;
    for (const ChecksumRow &row : kChecksums)
        names.append(QString::fromLatin1(row.name));
    return names;
}
