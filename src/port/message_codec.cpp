/*
 * Turns typed text or hex into bytes for the wire, and sent or received records into text for the
 * view and the log. On the way out, encodeSend applies line endings, escapes, the send encoding
 * and last the checksum. On the way back, decodeForUi and decodeForLog share recordParts for the
 * record's own text, then each decides which line feed and time stamp go in front. What links one
 * record to the next travels in the caller's references, so records must be passed in order.
 * AnsiEscapeFilter works on raw bytes and keeps its own state between calls.
 */
#include "port/message_codec.h"

#include "port/crc_catalog.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"

#include <QCoreApplication>

#include <array>

namespace {

constexpr char kEsc = 0x1B;

// Bytes of the backslash escapes, indexed by the character's code minus '0' over the 71
// characters '0'..'v'; -1 marks an unknown escape. \xHH is handled apart.
constexpr std::array<int, 71> kEscapeBytes = [] {
    // Every slot is set to -1 first, because a slot left at zero would make an unknown escape look
    // like \0 and send a NUL byte.
    std::array<int, 71> t{};
    for (int &v : t)
        v = -1;
    t['0' - '0'] = 0x00;
    t['a' - '0'] = 0x07;
    t['b' - '0'] = 0x08;
    t['t' - '0'] = 0x09;
    t['n' - '0'] = 0x0A;
    t['v' - '0'] = 0x0B;
    t['f' - '0'] = 0x0C;
    t['r' - '0'] = 0x0D;
    t['e' - '0'] = 0x1B;
    t['\\' - '0'] = 0x5C;
    return t;
}();

// Returns -1 for characters outside the table as well as for unknown ones inside it. The range is
// checked on the full UTF-16 code, so a non-Latin character cannot wrap round into a valid index.
int escapeByte(QChar c)
{
    const int index = int(c.unicode()) - '0';
    return index >= 0 && index < int(kEscapeBytes.size()) ? kEscapeBytes[size_t(index)] : -1;
}

// Writes the lowest `count` bytes of value, lowest first: 0x4B37 with count 2 gives 37 4B. The
// count must not exceed 8, since a shift by 64 bits or more is undefined.
void appendLittleEndian(QByteArray &bytes, quint64 value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// Text mode with escapes: ordinary text is encoded in the send encoding, each escape's
// byte is appended as it is.
bool encodeWithEscapes(const QString &text, const QString &encoding, QByteArray *out,
                       QString *error)
{
    // Start of the ordinary text not yet encoded. The text from here up to the next escape is
    // encoded in one piece, so multi-unit characters in it stay whole.
    qsizetype pendingStart = 0;
    auto flushPending = [&](qsizetype end) {
        if (end > pendingStart) {
            const auto r = WireTextCodecRegistry::encode(
                QStringView(text).sliced(pendingStart, end - pendingStart), encoding);
            // A failed run stops the whole message. `out` may already hold earlier runs by then,
            // so the caller must discard it, as encodeSend does by returning without setting
            // result.bytes.
            if (!r.ok) {
                *error = r.error;
                return false;
            }
            out->append(r.bytes);
        }
        return true;
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('\\')) {
            ++i;
            continue;
        }
        // Checked before the next character is read, since i + 1 would otherwise lie past the end
        // of the text.
        if (i + 1 >= text.size()) {
            *error = QCoreApplication::translate(
                "MessageCodec", "The message ends with a lone backslash. Write \\\\ to send one.");
            return false;
        }
        const QChar next = text.at(i + 1);
        int byte = -1;
        qsizetype length = 2;
        if (next == QLatin1Char('x')) {
            // Each digit is looked up only if it exists, so a text ending in \x or \x1 reaches the
            // error below. For \x1B the digits are 1 and 11, giving 1 * 16 + 11 = 27, and four
            // characters are consumed.
            const int high = i + 2 < text.size() ? hexDigitValue(text.at(i + 2)) : -1;
            const int low = i + 3 < text.size() ? hexDigitValue(text.at(i + 3)) : -1;
            if (high < 0 || low < 0) {
                *error = QCoreApplication::translate(
                    "MessageCodec", "\\x must be followed by two hex digits, as in \\x1B.");
                return false;
            }
            byte = high * 16 + low;
            length = 4;
        } else {
            byte = escapeByte(next);
            if (byte < 0) {
                // A character outside the BMP takes two UTF-16 units. Both go into the message, as
                // half a surrogate pair would not be readable.
                const bool pair = next.isHighSurrogate() && i + 2 < text.size() &&
                                  text.at(i + 2).isLowSurrogate();
                *error = QCoreApplication::translate(
                             "MessageCodec",
                             "Unknown escape sequence \\%1. Write \\\\ to send a backslash.")
                             .arg(text.mid(i + 1, pair ? 2 : 1));
                return false;
            }
        }
        // The text before the escape must go out first to keep the byte order. In a\tb the run "a"
        // is encoded, 0x09 follows, and pendingStart moves to 3 so that "b" is encoded by the
        // final flush.
        if (!flushPending(i))
            return false;
        out->append(char(byte));
        i += length;
        pendingStart = i;
    }
    // Encodes what follows the last escape, or the whole text when it holds none.
    return flushPending(text.size());
}

// One body for QString and QByteArray; Unit is the matching character type. Modes without a case
// return the buffer unchanged.
template <typename Buffer, typename Unit>
Buffer convertLineEndings(Buffer buffer, _tagLineEndingMode mode, Unit lf, Unit cr)
{
    switch (mode) {
    case LineEndingCR:
        buffer.replace(lf, cr);
        break;
    case LineEndingCRLF: {
        Buffer crlf;
        crlf.append(cr);
        crlf.append(lf);
        // The replacement contains a line feed itself, but replace() does not search what it has
        // inserted, so each original line feed is converted once.
        buffer.replace(Buffer(1, lf), crlf);
        break;
    }
    case LineEndingLFCR: {
        Buffer lfcr;
        lfcr.append(lf);
        lfcr.append(cr);
        buffer.replace(Buffer(1, lf), lfcr);
        break;
    }
    default:
        break;
    }
    return buffer;
}

// The parts of one record shared by the view and the log.
struct RecordParts
{
    bool send = false;
    int format = 0;
    QString body; // the data as text (format 2) or hex text (format 1)
};

// The record's direction picks both the format and the encoding. A format that is neither text nor
// hex leaves the body empty. When a decoder is passed, it decides how the bytes are read and the
// encoding chosen here is not used.
RecordParts recordParts(const rxData &record, const FormatSetting &format, WireTextDecoder *decoder)
{
    RecordParts parts;
    parts.send = record.dir == TxDirection;
    parts.format = parts.send ? format.SendMsgFormat : format.ReceiveMsgFormat;
    if (parts.format == TextFormat)
        parts.body = MessageCodec::decodeWireText(
            record.data, decoder, parts.send ? format.SendEncoding : format.ReceiveEncoding);
    else if (parts.format == HexFormat)
        parts.body = MessageCodec::toHexString(record.data);
    return parts;
}

// A hex line has run out when the record is later than its start plus the interval; an
// invalid start is earlier than any record.
bool hexWindowRunOut(const QDateTime &hexLineStart, const QDateTime &time, int intervalMs)
{
    // The interval counts from the start of the line, not from the previous record, so a steady
    // stream still breaks into lines. With 50 ms, a record 50 ms after the start stays on the line
    // and one at 51 ms begins a new one.
    return !hexLineStart.isValid() || time > hexLineStart.addMSecs(intervalMs);
}

const QString kFeed = QStringLiteral("\n");

// A send record: always on a line of its own, with its stamp in front.
void sendRecordText(const RecordParts &parts, bool stamped, const QString &stamp, bool atLineStart,
                    QString *prefix, QString *body)
{
    // Closes a line that received data left open, so the stamp and the sent data do not run on
    // from it.
    if (!atLineStart)
        *prefix = kFeed;
    if (stamped)
        *prefix += stamp;
    if (parts.format == TextFormat)
        *body = stamped ? MessageCodec::insertTimeStamp(parts.body, stamp) : parts.body;
    else if (parts.format == HexFormat)
        *body = parts.body + kFeed;
}

// atLineStart says whether the text so far ends with a line feed; an empty result
// leaves that unchanged.
void noteLineStart(const QString &result, bool &atLineStart)
{
    if (!result.isEmpty())
        atLineStart = result.endsWith(QLatin1Char('\n'));
}

} // namespace

// Copies plain text to the output and collects a possible sequence in `held` until it is known
// what it is. A completed sequence is dropped; one that turns out malformed or too long is put
// back by flushHeld, which returns to TextState. Input may stop at any byte, since state, held and
// afterHighByte carry over to the next call.
QByteArray AnsiEscapeFilter::process(const QByteArray &in)
{
    const char *data = in.constData();
    const qsizetype size = in.size();
    QByteArray out;
    auto flushHeld = [&] {
        out.append(held);
        // Read from the last held byte before held is cleared. The flushed bytes now count as
        // text, so a following 0x9B or 0x9D must be judged against them.
        afterHighByte = !held.isEmpty() && uchar(held.back()) >= 0x80;
        held.clear();
        state = TextState;
    };
    qsizetype i = 0;
    while (i < size) {
        if (state == TextState) {
            // Plain text goes over in runs up to the next byte that may start a sequence;
            // input that is plain text throughout comes back without a copy.
            qsizetype end = i;
            // Starts from the previous call's last byte, so a character split between reads is
            // still recognised. In the UTF-8 pair C5 9B the second byte follows a high byte and
            // stays text, while 9B after a plain "a" opens a CSI sequence.
            bool high = afterHighByte;
            while (end < size) {
                const uchar b = uchar(data[end]);
                if (b == 0x1B || ((b == 0x9B || b == 0x9D) && !high))
                    break;
                high = b >= 0x80;
                ++end;
            }
            afterHighByte = high;
            // Reached at i == 0 only if the call began in TextState, so nothing is held and
            // nothing has been output yet. Returning the input shares its data.
            if (i == 0 && end == size)
                return in;
            if (out.isEmpty())
                out.reserve(size);
            out.append(data + i, end - i);
            i = end;
            if (i == size)
                break;
            // The byte that stopped the run is an introducer: ESC still needs a second byte to
            // tell CSI from OSC, while 0x9B and 0x9D decide it at once.
            const char ch = data[i++];
            held = QByteArray(1, ch);
            state = uchar(ch) == 0x1B ? EscapeState : uchar(ch) == 0x9B ? CsiState : OscState;
            afterHighByte = false;
            continue;
        }
        const char ch = data[i++];
        const uchar b = uchar(ch);
        switch (state) {
        case EscapeState:
            held.append(ch);
            // Any other byte after ESC is not a sequence handled here, so ESC and that byte both
            // go out as text.
            if (b == '[')
                state = CsiState;
            else if (b == ']')
                state = OscState;
            else
                flushHeld();
            break;
        case CsiState:
            if (b == 0x1B) {
                // An ESC inside a CSI sequence breaks it off: the part so far is shown and a new
                // sequence begins. flushHeld sets TextState and empties held, so both must be set
                // after it.
                flushHeld();
                held = QByteArray(1, kEsc);
                state = EscapeState;
            } else if (b >= 0x40 && b <= 0x7E) {
                held.clear();
                // Parameter and intermediate bytes extend the sequence while it is within the
                // limit.
                state = TextState;
            } else if (b >= 0x20 && b <= 0x3F && held.size() <= kMaxCsiHeld) {
                held.append(ch);
            } else {
                // A byte that cannot belong to a CSI sequence, or one too many, shows everything
                // held, this byte included.
                held.append(ch);
                flushHeld();
            }
            break;
        case OscState:
            // BEL or the 8-bit terminator 0x9C closes the OSC. The two-byte form, ESC and a
            // backslash, goes through OscEscapeState.
            if (b == 0x07 || b == 0x9C) {
                held.clear();
                state = TextState;
            } else if (b == 0x1B) {
                held.append(ch);
                state = OscEscapeState;
            } else if (b == '\n' || b == '\r') {
                // A line end gives up an unclosed OSC, so the lines after it are not swallowed.
                // The held part is dropped and the line end itself is kept.
                held.clear();
                out.append(ch);
                state = TextState;
            } else {
                const bool tooLong = held.size() > kMaxOscHeld;
                held.append(ch);
                if (tooLong)
                    flushHeld();
            }
            break;
        case OscEscapeState:
            if (b == '\\' || b == 0x9C) {
                held.clear();
                state = TextState;
            } else if (b == 0x1B) {
                // A run of ESC bytes keeps the sequence open; past the OSC limit it is
                // shown like any other overlong sequence instead of being held for ever.
                held.append(ch);
                if (held.size() > kMaxOscHeld)
                    flushHeld();
            } else if (b == '\n' || b == '\r') {
                held.clear();
                out.append(ch);
                state = TextState;
            } else {
                // The ESC did not start a terminator, so it and this byte remain part of the OSC,
                // which goes on unless it has passed the limit.
                held.append(ch);
                if (held.size() > kMaxOscHeld)
                    flushHeld();
                else
                    state = OscState;
            }
            break;
        }
    }
    return out;
}

void AnsiEscapeFilter::reset()
{
    state = TextState;
    held.clear();
    afterHighByte = false;
}

// Returns with ok false and the reason in error when the encoding or an escape fails; bytes and
// text then stay empty. The checksum is added last in both branches, so it covers line endings and
// escaped bytes.
EncodeSendResult MessageCodec::encodeSend(const QString &text, bool hex,
                                          const FormatSetting &format)
{
    EncodeSendResult result;
    // Leaves before the automatic line feed is added, so an empty message sends no bare line
    // ending.
    if (text.isEmpty()) {
        result.ok = true;
        return result;
    }
    if (hex) {
        // What follows "//" is a remark and is not sent. In "41 42//ping" only the part before the
        // slashes is parsed as hex. Line endings, escapes and the send encoding play no part in
        // this branch.
        const QStringList parts = text.split(QStringLiteral("//"));
        const QByteArray bytes = GetHexValue(parts.first());
        if (format.FormatSend) {
            // Built before the checksum is appended, so the history text shows the user's bytes
            // alone.
            result.text = toHexString(bytes);
            if (parts.size() >= 2)
                result.text += QStringLiteral("//") + parts.at(1);
        } else {
            result.text = text;
        }
        result.bytes = appendChecksum(bytes, format.SendChecksum);
        result.ok = true;
        return result;
    }

    QString message = text;
    if (format.TxAutoFeedLine) {
        // A line feed is added only when missing, so "AT" and "AT" with a line feed both send one
        // line ending. The conversion below then changes line feeds inside the message too.
        if (!message.endsWith(QLatin1Char('\n')))
            message += QLatin1Char('\n');
        message = applyLineEnding(message, _tagLineEndingMode(format.TxLineEndingMode));
    }
    QByteArray bytes;
    // Escapes are resolved after the line ending conversion, so a typed \n sends exactly 0x0A
    // whatever the line ending mode.
    if (format.SendEscapes) {
        if (!encodeWithEscapes(message, format.SendEncoding, &bytes, &result.error))
            return result;
    } else {
        auto encoded = WireTextCodecRegistry::encode(message, format.SendEncoding);
        if (!encoded.ok) {
            result.error = encoded.error;
            return result;
        }
        bytes = std::move(encoded.bytes);
    }
    // The text as typed, without the added line ending and with escapes unresolved, so sending it
    // again from the history passes through the same steps.
    result.text = text;
    result.bytes = appendChecksum(bytes, format.SendChecksum);
    result.ok = true;
    return result;
}

QString MessageCodec::applyLineEnding(QString text, _tagLineEndingMode mode)
{
    return convertLineEndings(std::move(text), mode, QChar(u'\n'), QChar(u'\r'));
}

QByteArray MessageCodec::applyLineEnding(QByteArray bytes, _tagLineEndingMode mode)
{
    return convertLineEndings(std::move(bytes), mode, '\n', '\r');
}

QByteArray MessageCodec::terminalEnterBytes(_tagLineEndingMode mode)
{
    switch (mode) {
    case LineEndingLF:
        return QByteArrayLiteral("\n");
    case LineEndingCRLF:
        return QByteArrayLiteral("\r\n");
    case LineEndingLFCR:
        return QByteArrayLiteral("\n\r");
    default:
        return QByteArrayLiteral("\r");
    }
}

// Each kind is calculated over the bytes before anything is appended, so the checksum never
// includes itself.
QByteArray MessageCodec::appendChecksum(QByteArray bytes, int kind)
{
    if (bytes.isEmpty())
        return bytes;
    switch (kind) {
    case ChecksumSum8: {
        uchar sum = 0;
        // The sum wraps at 256: FF and 02 give 01. The cast to uchar keeps bytes from 0x80 up from
        // counting as negative where char is signed.
        for (const char b : bytes)
            sum = uchar(sum + uchar(b));
        bytes.append(char(sum));
        break;
    }
    case ChecksumXor: {
        uchar x = 0;
        for (const char b : bytes)
            x ^= uchar(b);
        bytes.append(char(x));
        break;
    }
    case ChecksumCrc8:
        appendLittleEndian(bytes, CrcCatalog::calculate(CrcCatalog::Crc8, bytes), 1);
        break;
    case ChecksumCrc16Modbus:
        appendLittleEndian(bytes, CrcCatalog::calculate(CrcCatalog::Crc16Modbus, bytes), 2);
        break;
    case ChecksumCrc32:
        appendLittleEndian(bytes, CrcCatalog::calculate(CrcCatalog::Crc32, bytes), 4);
        break;
    default:
        break;
    }
    return bytes;
}

QString MessageCodec::toHexString(const QByteArray &bytes)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    // The string starts uninitialised, so the loop must fill exactly three characters per byte:
    // 0x1B becomes "1B ".
    QString text(bytes.size() * 3, Qt::Uninitialized);
    QChar *out = text.data();
    for (const char ch : bytes) {
        // Without the cast a byte from 0x80 up could be negative, and the shift would then give an
        // index before the digit table.
        const uchar b = uchar(ch);
        *out++ = QChar(digits[b >> 4]);
        *out++ = QChar(digits[b & 0xF]);
        *out++ = QChar(u' ');
    }
    return text;
}

// Uses the same parser as the hex branch of encodeSend, but does not cut off a "//" remark first.
QByteArray MessageCodec::fromHexString(const QString &text)
{
    return GetHexValue(text);
}

QString MessageCodec::sanitizeText(QString text)
{
    auto isHidden = [](char16_t u) {
        // Covers U+0000 to U+001F but for tab, LF and CR, then DEL and the C1 controls up to
        // U+009F.
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || (u >= 0x7F && u <= 0x9F);
    };
    const QChar *begin = text.constData();
    const QChar *end = begin + text.size();
    const QChar *first = std::find_if(begin, end, [&](QChar c) { return isHidden(c.unicode()); });
    if (first == end)
        return text;
    QChar *data = text.data(); // detaches only when something is replaced
    // The first hit is carried over as an index, because data() may have moved the text to a new
    // buffer. Each replacement is one unit for one, so the length and positions stay the same.
    for (qsizetype i = first - begin; i < text.size(); ++i) {
        if (isHidden(data[i].unicode()))
            data[i] = QChar(0x25A1);
    }
    return text;
}

QString MessageCodec::decodeWireText(const QByteArray &bytes, WireTextDecoder *decoder,
                                     const QString &encoding)
{
    if (decoder)
        return sanitizeText(decoder->decode(bytes));
    return sanitizeText(WireTextCodecRegistry::createDecoder(encoding)->decode(bytes));
}

// The first line gets no stamp here; the caller puts it in front when the text starts a line. With
// stamp "T ", the text "a", LF, "b", LF becomes "a", LF, "T b", LF.
QString MessageCodec::insertTimeStamp(const QString &text, const QString &stamp)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), kFeed);
    lines.replace(QStringLiteral("\n\r"), kFeed);
    // Line feeds that have text after them, which is the number of stamps to insert. A final one
    // is left out, because what follows it belongs to the next record.
    const qsizetype inner =
        lines.count(QLatin1Char('\n')) - (lines.endsWith(QLatin1Char('\n')) ? 1 : 0);
    // The line ends are already normalised at this point, so the result can differ from the input
    // even when no stamp is added.
    if (inner <= 0 || stamp.isEmpty())
        return lines;
    QString result;
    result.reserve(lines.size() + inner * stamp.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == QLatin1Char('\n') && i + 1 < lines.size()) {
            result.append(QStringView(lines).sliced(start, i + 1 - start));
            result.append(stamp);
            start = i + 1;
        }
    }
    // The last line, together with its final line feed if it has one.
    result.append(QStringView(lines).sliced(start));
    return result;
}

// atLineStart, hexLineStart and lastRecordTime are read and updated here, so each view needs its
// own set, kept between records.
QString MessageCodec::decodeForUi(const rxData &record, const FormatSetting &format,
                                  bool &atLineStart, QDateTime &hexLineStart,
                                  QDateTime &lastRecordTime, WireTextDecoder *decoder,
                                  int *prefixLength)
{
    const RecordParts parts = recordParts(record, format, decoder);
    const bool stamped = format.DisplayMsgTime;
    const QString stamp =
        stamped ? record.time.toString(parts.send ? format.TxTimeFormat : format.RxTimeFormat)
                : QString();
    QString prefix;
    QString body;
    if (parts.send) {
        sendRecordText(parts, stamped, stamp, atLineStart, &prefix, &body);
    } else if (parts.format == TextFormat) {
        if (stamped) {
            body = insertTimeStamp(parts.body, stamp);
            // A record that continues an open line gets no stamp in front; its stamps then come
            // only after line feeds inside it.
            if (atLineStart)
                prefix = stamp;
        } else {
            body = parts.body;
            // Here the gap is measured from the previous record of either direction, unlike the
            // hex window, which counts from the line's start. The validity check keeps the first
            // record from getting a line feed.
            if (format.RxAutoFeedLine && !atLineStart && lastRecordTime.isValid() &&
                lastRecordTime.msecsTo(record.time) > format.AutoFeedInterval)
                prefix = kFeed;
        }
    } else if (parts.format == HexFormat) {
        body = parts.body;
        if ((stamped || format.RxAutoFeedLine) &&
            hexWindowRunOut(hexLineStart, record.time, format.AutoFeedInterval)) {
            // Moved only when a new hex line begins. Updating it for each record would keep
            // extending the line as long as data kept coming.
            hexLineStart = record.time;
            if (!atLineStart)
                prefix = kFeed;
            if (stamped)
                prefix += stamp;
        }
    }
    // Counts the line feed and stamp in front, but not the stamps insertTimeStamp put inside the
    // body.
    if (prefixLength)
        *prefixLength = int(prefix.size());
    const QString result = prefix + body;
    noteLineStart(result, atLineStart);
    lastRecordTime = record.time;
    return result;
}

// Follows the same pattern as decodeForUi with the log's own stamp settings. Received text without
// stamps is logged without the view's line feed after a pause, so no time of the last record is
// needed.
QString MessageCodec::decodeForLog(const rxData &record, const FormatSetting &format,
                                   bool &atLineStart, bool &pendingStamp, QDateTime &hexLineStart,
                                   WireTextDecoder *decoder)
{
    const RecordParts parts = recordParts(record, format, decoder);
    const bool stamped = format.LogTimestampEnabled;
    const QString stamp = stamped ? decode_timestamp(record.time, format.LogFileTime) : QString();
    QString prefix;
    QString body;
    bool stampInFront = false;
    if (parts.send) {
        sendRecordText(parts, stamped, stamp, atLineStart, &prefix, &body);
    } else if (parts.format == TextFormat) {
        body = stamped ? insertTimeStamp(parts.body, stamp) : parts.body;
        if (stamped && atLineStart) {
            prefix = stamp;
            stampInFront = true;
        }
    } else if (parts.format == HexFormat) {
        body = parts.body;
        if (stamped && hexWindowRunOut(hexLineStart, record.time, format.AutoFeedInterval)) {
            hexLineStart = record.time;
            prefix = kFeed + stamp;
            // Tells the step below that this record already begins with a stamp, so the pending
            // one is not put in as well.
            stampInFront = true;
        } else if (!stamped && format.RxAutoFeedLine &&
                   hexWindowRunOut(hexLineStart, record.time, format.AutoFeedInterval)) {
            hexLineStart = record.time;
            if (!atLineStart)
                prefix = kFeed;
        }
    }
    // The first received record after the port opened begins with a stamp, once: when the
    // line rules already put one in front, none is added.
    if (!parts.send && stamped) {
        if (pendingStamp && !stampInFront)
            prefix = stamp + prefix;
        // Cleared even when the line rules supplied the stamp. Sent records, and records logged
        // without stamps, leave it set for the next received one.
        pendingStamp = false;
    }
    const QString result = prefix + body;
    noteLineStart(result, atLineStart);
    return result;
}
