/*
 * Turns recorded port events into JSON Lines, plain text or CSV, and selected bytes into a hex
 * dump or a C array. Each session writer puts out its header, walks the events of all sources in
 * the time order mergedRows gives, and sends the lines through a LineWriter, whose last flush
 * yields the writer's result. The QByteArray variants run the same writers on a memory buffer. The
 * merged rows point into the caller's sources, so these must stay unchanged until the writer
 * returns. The selection functions work on the bytes directly and share only the digit table and
 * small text helpers.
 */
#include "export/session_exporter.h"

#include "port/file_write.h"
#include "port/wire_text_codec.h"
#include "terminal/display_span_index.h"

#include <QBuffer>
#include <QDateTime>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>

namespace SessionExport {

namespace {

// Indexed by one nibble, 0 to 15. Bytes go through quint8 before the shift: where char is signed,
// 0xFF would otherwise be -1 and index before the table.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// One event in merged order; points into the sources, which must outlive it.
struct Row
{
    qint64 t = 0;
    int source = 0;
    // Breaks ties between events of one source that carry the same time.
    quint64 seq = 0;
    const SessionEvent *event = nullptr;
};

// Buffered output of one writer run: one device write per block of about 64 KiB,
// nothing more once a write failed.
struct LineWriter
{
    explicit LineWriter(QIODevice *d) : device(d) { buffer.reserve(kThreshold + 4096); }

    static constexpr int kThreshold = 65536;

    // The size is checked after the whole line is appended, so a block ends at a line end and may
    // exceed the threshold: 65530 bytes held plus a line of 20 go out as one block of 65550.
    void writeLine(const QString &line)
    {
        if (!ok)
            return;
        buffer += line.toUtf8();
        if (buffer.size() > kThreshold - 1)
            flush();
    }
    void writeRaw(const QByteArray &bytes)
    {
        if (!ok)
            return;
        buffer += bytes;
        if (buffer.size() > kThreshold - 1)
            flush();
    }
    // Has to be the last call of a run, since no destructor sends what is still buffered. Because
    // `ok` never returns to true, the result covers each earlier block too, even when the buffer
    // is empty now.
    bool flush()
    {
        if (buffer.isEmpty())
            return ok;
        // A short write is given the rest once more, so the device's error text names
        // the cause when it fails.
        if (!device || !FileWrite::writeAll(*device, buffer))
            ok = false;
        // Cleared after a failure as well. writeLine and writeRaw then add nothing, so a later
        // flush finds an empty buffer and just reports false.
        buffer.clear();
        return ok;
    }

    QIODevice *device = nullptr;
    QByteArray buffer;
    bool ok = true;
};

// Builds one sortable list over all sources without copying an event. The sources are reached
// through const access, so the lists do not detach and the stored addresses stay valid.
QList<Row> mergedRows(const QList<Source> &sources)
{
    QList<Row> rows;
    qsizetype total = 0;
    for (const Source &s : sources)
        total += s.events.size();
    rows.reserve(total);
    for (int i = 0; i < sources.size(); ++i) {
        for (const SessionEvent &e : sources.at(i).events)
            rows.append(Row{e.tUs, i, e.seq, &e});
    }
    // Order is time, then position in the source list, then sequence number. Two ports with an
    // event at t = 500 therefore come out in source order on each run, and rows equal in all three
    // keep their recorded order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.t != b.t)
            return a.t < b.t;
        if (a.source != b.source)
            return a.source < b.source;
        return qint64(a.seq) < qint64(b.seq);
    });
    return rows;
}

// Every kind other than 0 and 1 counts as a note. The writers apply the same test to choose
// between `data` and `text`, so a new data kind has to be added in all these places.
QString dirWord(quint8 kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("rx");
    case 1:
        return QStringLiteral("tx");
    default:
        return QStringLiteral("note");
    }
}

// A note's text for the one-line text export: control characters escaped per UTF-16 unit.
QString escapeNote(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        // The backslash is doubled so that a typed \n in a note, which becomes \\n, can be told
        // from a real line feed, which becomes \n.
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        default:
            // Two hex digits are enough, as the value here is at most 0x7F: the bell character
            // U+0007 becomes \x07. Characters above 0x7F stay readable as they are.
            if (u < 0x20 || u == 0x7F) {
                out += QLatin1String("\\x");
                out += QLatin1Char(kHexDigits[(u >> 4) & 0xF]);
                out += QLatin1Char(kHexDigits[u & 0xF]);
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Grows the string once and fills the new tail through a pointer, two digits a byte: 0A FF adds
// "0AFF". The pointer must be taken after the resize, which may move the string's storage.
void appendHex(QString &out, const QByteArray &bytes)
{
    const qsizetype at = out.size();
    out.resize(at + bytes.size() * 2);
    QChar *p = out.data() + at;
    for (const char ch : bytes) {
        const auto b = quint8(ch);
        *p++ = QLatin1Char(kHexDigits[b >> 4]);
        *p++ = QLatin1Char(kHexDigits[b & 0xF]);
    }
}

} // namespace

QString hexCompact(const QByteArray &bytes)
{
    QString out;
    appendHex(out, bytes);
    return out;
}

QString hexSpaced(const QByteArray &bytes)
{
    // Without this return the length below would be 0 * 3 - 1 = -1.
    if (bytes.isEmpty())
        return {};
    // Two digits a byte plus a space between neighbours: 3 bytes need 3 * 3 - 1 = 8 characters.
    // The string starts uninitialized, so the loop has to write exactly that many.
    QString out(bytes.size() * 3 - 1, Qt::Uninitialized);
    QChar *p = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = quint8(bytes.at(i));
        if (i > 0)
            *p++ = QLatin1Char(' ');
        *p++ = QLatin1Char(kHexDigits[b >> 4]);
        *p++ = QLatin1Char(kHexDigits[b & 0xF]);
    }
    return out;
}

namespace {

// Most strings (port ids, peers, labels) need no escaping, and Qt's JSON writer costs more
// than the rest of a small event's line, so those are quoted directly. The writer escapes
// only characters below U+0020, the quote, the backslash and unpaired surrogates; a string
// without any of them comes out unchanged between quotes.
bool needsEscaping(const QString &s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Any surrogate sends the string to Qt's writer, even one of a valid pair. That costs some
        // speed for such text but saves checking the pairing here.
        if (u < 0x20 || u == u'"' || u == u'\\' || QChar::isSurrogate(u))
            return true;
    }
    return false;
}

// A bare string is wrapped in an array to get a document, and the two brackets are cut off again:
// for a"b the document is ["a\"b"], and what remains is "a\"b" with its quotes.
QString writerString(const QString &s)
{
    const QByteArray doc = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.constData() + 1, doc.size() - 2);
}

void appendJsonString(QString &out, const QString &s)
{
    if (needsEscaping(s)) {
        out += writerString(s);
        return;
    }
    out += QLatin1Char('"');
    out += s;
    out += QLatin1Char('"');
}

void appendNumber(QString &out, qint64 n)
{
    // The longest value, the smallest qint64, takes 20 characters with its sign, so to_chars
    // cannot run out of room and its error code needs no check.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out += QLatin1String(digits, result.ptr);
}

} // namespace

QString jsonString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    appendJsonString(out, s);
    return out;
}

QString formatTime(qint64 us, const QTimeZone &tz)
{
    // Floor toward minus infinity so that -1 µs lies in the millisecond before the epoch.
    qint64 ms = us / 1000;
    // C++ division rounds toward zero: -1500 / 1000 is -1 with remainder -500, so this step makes
    // it -2. For -2000 the remainder is 0 and -2 stands.
    if (us % 1000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms, tz).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Gives pure printable ASCII without line breaks, so an event stays on one line. The bytes 41 0D
// 5C FF become A\r\\\xFF; doubling the backslash keeps data that merely looks like an escape
// distinct from a real one.
QString escapeText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = quint8(ch);
        switch (b) {
        case 0x0D:
            out += QLatin1String("\\r");
            break;
        case 0x09:
            out += QLatin1String("\\t");
            break;
        case 0x0A:
            out += QLatin1String("\\n");
            break;
        case 0x5C:
            out += QLatin1String("\\\\");
            break;
        default:
            if (b >= 0x20 && b <= 0x7E) {
                out += QLatin1Char(char(b));
            } else {
                out += QLatin1String("\\x");
                out += QLatin1Char(kHexDigits[b >> 4]);
                out += QLatin1Char(kHexDigits[b & 0xF]);
            }
        }
    }
    return out;
}

QString bytesWord(qint64 n)
{
    if (n == 1)
        return QStringLiteral("1 byte");
    return QString::number(n) + QLatin1String(" bytes");
}

// Builds the object without a line end, which writeJsonl adds. A received event at 1500 µs without
// a peer gives {"t":1500,"port":"p1","dir":"rx","hex":"0AFF"}; a note has "text" in place of
// "hex".
QString jsonlEvent(const SessionEvent &event, const QString &portId)
{
    // Appended piece by piece into one string: this runs once per recorded event.
    const bool isData = event.kind == 0 || event.kind == 1;
    QString out;
    // Only an estimate to avoid regrowth. Escaped strings may need more, and the appends then
    // enlarge the string.
    out.reserve(56 + portId.size() + event.peer.size() +
                (isData ? event.data.size() * 2 : event.text.size()));
    out += QLatin1String("{\"t\":");
    appendNumber(out, event.tUs);
    out += QLatin1String(",\"port\":");
    appendJsonString(out, portId);
    out += QLatin1String(",\"dir\":\"");
    out += dirWord(event.kind);
    out += QLatin1Char('"');
    // The key is left out for an empty peer, so a reader must treat it as optional.
    if (!event.peer.isEmpty()) {
        out += QLatin1String(",\"peer\":");
        appendJsonString(out, event.peer);
    }
    if (isData) {
        out += QLatin1String(",\"hex\":\"");
        appendHex(out, event.data);
        out += QLatin1Char('"');
    } else {
        out += QLatin1String(",\"text\":");
        appendJsonString(out, event.text);
    }
    out += QLatin1Char('}');
    return out;
}

// Splits only data events. Each piece is a copy with the same time, direction and peer, so joining
// the "hex" values of the consecutive lines restores the event; a length of twice the limit plus
// one byte gives three lines. An event with no data still gives one line, with an empty "hex".
QStringList eventLines(const SessionEvent &event, const QString &portId)
{
    const bool isData = event.kind == 0 || event.kind == 1;
    if (!isData || event.data.size() <= kMaxDataPerLine)
        return {jsonlEvent(event, portId)};
    QStringList lines;
    SessionEvent piece = event;
    for (qsizetype at = 0; at < event.data.size(); at += kMaxDataPerLine) {
        piece.data = event.data.mid(at, kMaxDataPerLine);
        lines += jsonlEvent(piece, portId);
    }
    return lines;
}

QString portJson(const PortInfo &info, qint64 omitted, qint64 dropped)
{
    QString out = QLatin1String("{\"id\":") + jsonString(info.id) + QLatin1String(",\"label\":") +
                  jsonString(info.label) + QLatin1String(",\"mode\":") + jsonString(info.mode) +
                  QLatin1String(",\"settings\":") + jsonString(info.settings);
    // These keys appear only when their value is set. The table holds pointers into `info`, which
    // outlives the loop, so no string is copied.
    const std::pair<const char *, const QString *> optional[] = {
        {"rxEncoding", &info.rxEncoding},
        {"txEncoding", &info.txEncoding},
        {"rxFormat", &info.rxFormat},
        {"txFormat", &info.txFormat},
    };
    for (const auto &[key, value] : optional) {
        if (!value->isEmpty())
            out += QLatin1String(",\"") + QLatin1String(key) + QLatin1String("\":") +
                   jsonString(*value);
    }
    // A count of zero is left out, so a missing "omitted" or "dropped" key means none.
    if (omitted > 0)
        out += QLatin1String(",\"omitted\":") + QString::number(omitted);
    if (dropped > 0)
        out += QLatin1String(",\"dropped\":") + QString::number(dropped);
    out += QLatin1Char('}');
    return out;
}

// The header is the first line and carries the port list, whose ids the "port" values of the event
// lines refer to. The result is false once any block could not be written, and the device may then
// hold part of the export.
bool writeJsonl(QIODevice *device, const QList<Source> &sources, const Options &options)
{
    LineWriter writer(device);
    QStringList ports;
    bool truncated = false;
    for (const Source &s : sources) {
        ports += portJson(s.info, s.omitted, s.dropped);
        // One source with omitted events marks the whole export as truncated. Dropped events show
        // only in their port's entry and do not set this flag.
        truncated = truncated || s.omitted > 0;
    }
    writer.writeLine(QLatin1String("{\"type\":\"header\",\"format\":\"vyn-session\",\"version\":1,"
                                   "\"app\":\"Pelorin\",\"appVersion\":") +
                     jsonString(options.appVersion) + QLatin1String(",\"ports\":[") +
                     ports.join(QLatin1Char(',')) + QLatin1String("],\"exportedAt\":") +
                     QString::number(options.exportedAt) + QLatin1String(",\"truncated\":") +
                     QLatin1String(truncated ? "true" : "false") + QLatin1String("}\n"));
    const QList<Row> rows = mergedRows(sources);
    for (const Row &row : rows) {
        // After a failed write the remaining events would be formatted for nothing, so the loop
        // ends; the final flush still reports the failure.
        if (!writer.ok)
            break;
        const QString &portId = sources.at(row.source).info.id;
        // The common short event is written directly, without the string list that eventLines
        // would build for it.
        if (row.event->data.size() <= kMaxDataPerLine) {
            writer.writeLine(jsonlEvent(*row.event, portId) + QLatin1Char('\n'));
            continue;
        }
        // An event too long for one line goes out as several consecutive data lines.
        const QStringList lines = eventLines(*row.event, portId);
        for (const QString &line : lines)
            writer.writeLine(line + QLatin1Char('\n'));
    }
    return writer.flush();
}

// Writes comment lines starting with # and then one line per event, with two spaces between the
// columns.
bool writeText(QIODevice *device, const QList<Source> &sources, const Options &options)
{
    LineWriter writer(device);
    writer.writeLine(options.appVersion.isEmpty()
                         ? QStringLiteral("# Pelorin session export\n")
                         : QLatin1String("# Pelorin ") + options.appVersion +
                               QLatin1String(" session export\n"));
    QStringList ports;
    for (const Source &s : sources) {
        QString entry = s.info.label + QLatin1String(" (") + s.info.mode;
        if (!s.info.settings.isEmpty())
            entry += QLatin1String(", ") + s.info.settings;
        ports += entry + QLatin1Char(')');
    }
    writer.writeLine(QLatin1String("# Ports:   ") + ports.join(QLatin1String("; ")) +
                     QLatin1Char('\n'));
    const QList<Row> rows = mergedRows(sources);
    if (rows.isEmpty()) {
        writer.writeLine(QStringLiteral("# Records: 0\n"));
    } else {
        // The count is of events across all sources. First and last give the time range only
        // because the rows are sorted; the empty list is handled above, as first() and last() need
        // an element.
        writer.writeLine(QLatin1String("# Records: ") + QString::number(rows.size()) +
                         QLatin1String(", ") + formatTime(rows.first().t, options.timeZone) +
                         QLatin1String(" to ") + formatTime(rows.last().t, options.timeZone) +
                         QLatin1Char('\n'));
    }
    writer.writeLine(QStringLiteral("# Columns: time  port  direction  peer  data\n"));
    const QLatin1String sep("  ");
    for (const Row &row : rows) {
        if (!writer.ok)
            break;
        const SessionEvent &e = *row.event;
        QString data;
        QString dir;
        if (e.kind == 0 || e.kind == 1) {
            dir = e.kind == 0 ? QStringLiteral("RX") : QStringLiteral("TX");
            data = options.hexData ? hexSpaced(e.data) : escapeText(e.data);
        } else {
            // Notes have no direction, so a placeholder keeps the column filled, as "-" does for
            // an empty peer below.
            dir = QStringLiteral("--");
            data = escapeNote(e.text);
        }
        writer.writeLine(formatTime(row.t, options.timeZone) + sep +
                         sources.at(row.source).info.label + sep + dir + sep +
                         (e.peer.isEmpty() ? QStringLiteral("-") : e.peer) + sep + data +
                         QLatin1Char('\n'));
    }
    return writer.flush();
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
QString csvField(const QString &value, bool guardFormula)
{
    QString out = value;
    if (guardFormula && !out.isEmpty()) {
        const QChar first = out.at(0);
        // Spreadsheet programs can read a cell starting with such a character as a formula; the
        // apostrophe in front makes it text. It is added before the quoting so that it ends up
        // inside the quotes: =A1,B1 becomes "'=A1,B1".
        if (first == QLatin1Char('\t') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
            first == QLatin1Char('=') || first == QLatin1Char('@'))
            out.prepend(QLatin1Char('\''));
    }
    if (out.contains(QLatin1Char(',')) || out.contains(QLatin1Char('"')) ||
        out.contains(QLatin1Char('\r')) || out.contains(QLatin1Char('\n'))) {
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
        out = QLatin1Char('"') + out + QLatin1Char('"');
    }
    return out;
}

bool writeCsv(QIODevice *device, const QList<Source> &sources, const Options &options)
{
    LineWriter writer(device);
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. It has to
    // come before everything else in the output.
    writer.writeRaw(QByteArray("\xEF\xBB\xBF", 3));
    writer.writeLine(QStringLiteral("time,t_us,port,dir,peer,bytes,hex,text\r\n"));
    // One decoder per (source, is-sent) per run; each event is decoded from a reset state.
    std::map<std::pair<int, bool>, std::unique_ptr<WireTextDecoder>> decoders;
    const QList<Row> rows = mergedRows(sources);
    const QLatin1Char comma(',');
    for (const Row &row : rows) {
        if (!writer.ok)
            break;
        const SessionEvent &e = *row.event;
        const PortInfo &info = sources.at(row.source).info;
        const bool isData = e.kind == 0 || e.kind == 1;
        QString text;
        if (!isData) {
            text = e.text;
        } else if (options.textColumn == 1) {
            // The lookup inserts an empty pointer the first time a source and direction occur, and
            // the check below then creates the decoder. Sent and received data have separate
            // entries because their encodings can differ.
            auto &decoder = decoders[{row.source, e.kind == 1}];
            if (!decoder) {
                QString name = e.kind == 1 ? info.txEncoding : info.rxEncoding;
                if (name.isEmpty())
                    name = WireTextCodecRegistry::defaultEncoding();
                decoder = WireTextCodecRegistry::createDecoder(name);
            }
            // Reset before each event because rows of other events lie between: an incomplete
            // sequence at the end of one event must not change the text of the next.
            decoder->reset();
            text = decoder->decode(e.data);
        } else {
            text = escapeText(e.data);
        }
        // The readable time stops at milliseconds while t_us keeps the full value: 1500 µs shows
        // as .001 beside 1500. Notes leave the bytes and hex columns empty but keep their commas,
        // so each row has eight fields.
        writer.writeLine(formatTime(row.t, options.timeZone) + comma + QString::number(e.tUs) +
                         comma + csvField(info.label, false) + comma + dirWord(e.kind) + comma +
                         csvField(e.peer, false) + comma +
                         (isData ? QString::number(e.data.size()) : QString()) + comma +
                         (isData ? hexSpaced(e.data) : QString()) + comma + csvField(text, true) +
                         QLatin1String("\r\n"));
    }
    return writer.flush();
}

namespace {
// Takes any of the three writers, which share one signature. The buffer must be open before the
// call, since the writers do not open their device.
template <typename Writer>
QByteArray toBytes(Writer write, const QList<Source> &sources, const Options &options)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(&buffer, sources, options);
    return bytes;
}
} // namespace

QByteArray toText(const QList<Source> &sources, const Options &options)
{
    return toBytes(writeText, sources, options);
}

QByteArray toJsonl(const QList<Source> &sources, const Options &options)
{
    return toBytes(writeJsonl, sources, options);
}

QByteArray toCsv(const QList<Source> &sources, const Options &options)
{
    return toBytes(writeCsv, sources, options);
}

// ---- Selection renderings ----

QString toHexDump(const QByteArray &bytes, qint64 baseOffset)
{
    if (bytes.isEmpty())
        return {};
    // The width is chosen once from the offset of the last byte, so all rows align. Base
    // 0xFFFFFFF0 with 16 bytes ends at 0xFFFFFFFF and keeps 8 digits; a 17th byte switches every
    // row to 16.
    const int width = (baseOffset + (bytes.size() - 1)) > 0xFFFFFFFFLL ? 16 : 8;
    QString out;
    out.reserve((bytes.size() / 16 + 1) * (width + 70));
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        out += QStringLiteral("%1")
                   .arg(quint64(baseOffset + row), width, 16, QLatin1Char('0'))
                   .toUpper();
        out += QLatin1String("  ");
        QString ascii;
        for (int col = 0; col < 16; ++col) {
            const qsizetype i = row + col;
            if (i < bytes.size()) {
                const auto b = quint8(bytes.at(i));
                out += QLatin1Char(kHexDigits[b >> 4]);
                out += QLatin1Char(kHexDigits[b & 0xF]);
                out += QLatin1Char(' ');
                ascii += (b >= 0x20 && b <= 0x7E) ? QLatin1Char(char(b)) : QLatin1Char('.');
            } else {
                // A missing byte in the last row takes the three columns of a present one, so the
                // text part starts at the same place in each row.
                out += QLatin1String("   ");
            }
            if (col == 7)
                out += QLatin1Char(' ');
        }
        out += QLatin1String(" |") + ascii + QLatin1String("|\n");
    }
    return out;
}

namespace {
// Names that must not become the array's name, because the generated source would then clash with
// a C or C++ keyword, a standard type or a macro. The set is built on the first call and shared
// afterwards; the comparison is case-sensitive.
const QSet<QString> &reservedWords()
{
    static const QSet<QString> words = [] {
        static const char *const kWords[] = {
            "main",
            "auto",
            "break",
            "case",
            "char",
            "const",
            "continue",
            "default",
            "do",
            "double",
            "else",
            "enum",
            "extern",
            "float",
            "for",
            "goto",
            "if",
            "inline",
            "int",
            "long",
            "register",
            "restrict",
            "return",
            "short",
            "signed",
            "sizeof",
            "static",
            "struct",
            "switch",
            "typedef",
            "union",
            "unsigned",
            "void",
            "volatile",
            "while",
            "_Alignas",
            "_Alignof",
            "_Atomic",
            "_Bool",
            "_Complex",
            "_Generic",
            "_Imaginary",
            "_Noreturn",
            "_Static_assert",
            "_Thread_local",
            "bool",
            "true",
            "false",
            "nullptr",
            "typeof",
            "typeof_unqual",
            "alignas",
            "alignof",
            "static_assert",
            "thread_local",
            "constexpr",
            "_BitInt",
            "_Decimal32",
            "_Decimal64",
            "_Decimal128",
            "asm",
            "__asm__",
            "__asm",
            "__typeof__",
            "__attribute__",
            "__inline__",
            "__volatile__",
            "__extension__",
            "and",
            "and_eq",
            "bitand",
            "bitor",
            "catch",
            "char8_t",
            "char16_t",
            "char32_t",
            "class",
            "compl",
            "concept",
            "consteval",
            "constinit",
            "const_cast",
            "co_await",
            "co_return",
            "co_yield",
            "decltype",
            "delete",
            "dynamic_cast",
            "explicit",
            "export",
            "friend",
            "mutable",
            "namespace",
            "new",
            "noexcept",
            "not",
            "not_eq",
            "operator",
            "or",
            "or_eq",
            "private",
            "protected",
            "public",
            "reinterpret_cast",
            "requires",
            "static_cast",
            "template",
            "this",
            "throw",
            "try",
            "typeid",
            "typename",
            "using",
            "virtual",
            "wchar_t",
            "xor",
            "xor_eq",
            "int8_t",
            "int16_t",
            "int32_t",
            "int64_t",
            "uint8_t",
            "uint16_t",
            "uint32_t",
            "uint64_t",
            "int_least8_t",
            "int_least16_t",
            "int_least32_t",
            "int_least64_t",
            "uint_least8_t",
            "uint_least16_t",
            "uint_least32_t",
            "uint_least64_t",
            "int_fast8_t",
            "int_fast16_t",
            "int_fast32_t",
            "int_fast64_t",
            "uint_fast8_t",
            "uint_fast16_t",
            "uint_fast32_t",
            "uint_fast64_t",
            "intptr_t",
            "uintptr_t",
            "intmax_t",
            "uintmax_t",
            "size_t",
            "ssize_t",
            "ptrdiff_t",
            "wint_t",
            "max_align_t",
            "nullptr_t",
            "NULL",
            "offsetof",
            "INT8_MIN",
            "INT8_MAX",
            "INT16_MIN",
            "INT16_MAX",
            "INT32_MIN",
            "INT32_MAX",
            "INT64_MIN",
            "INT64_MAX",
            "UINT8_MAX",
            "UINT16_MAX",
            "UINT32_MAX",
            "UINT64_MAX",
            "INTPTR_MIN",
            "INTPTR_MAX",
            "UINTPTR_MAX",
            "INTMAX_MIN",
            "INTMAX_MAX",
            "UINTMAX_MAX",
            "SIZE_MAX",
            "PTRDIFF_MIN",
            "PTRDIFF_MAX",
            "WCHAR_MIN",
            "WCHAR_MAX",
            "WINT_MIN",
            "WINT_MAX",
        };
        QSet<QString> set;
        for (const char *w : kWords)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// A string of underscores alone becomes empty. cIdentifier calls this only after it has seen a
// letter or digit, so its access to the first character stays valid.
void trimUnderscores(QString &s)
{
    qsizetype start = 0;
    while (start < s.size() && s.at(start) == QLatin1Char('_'))
        ++start;
    qsizetype end = s.size();
    while (end > start && s.at(end - 1) == QLatin1Char('_'))
        --end;
    s = s.mid(start, end - start);
}
} // namespace

// Keeps ASCII letters and digits and turns each run of other characters into one underscore:
// "COM3: log" becomes COM3_log. Text without a letter or digit gives the fixed fallback name.
QString cIdentifier(const QString &wanted)
{
    QString out;
    bool seen = false;
    for (const QChar c : wanted) {
        const char16_t u = c.unicode();
        const bool alnum =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (alnum) {
            out += c;
            seen = true;
        } else if (!out.endsWith(QLatin1Char('_'))) {
            out += QLatin1Char('_');
        }
    }
    if (!seen)
        return QStringLiteral("vyn_data");
    trimUnderscores(out);
    // A C identifier cannot start with a digit, so 3com becomes n_3com.
    if (out.at(0).isDigit())
        out.prepend(QLatin1String("n_"));
    // The cut can fall just after an underscore, hence the second trim. The reserved words are
    // compared last, against the final name: int becomes int_data, and as those words are short
    // the suffix stays well within 63 characters.
    out.truncate(63);
    trimUnderscores(out);
    if (reservedWords().contains(out))
        out += QLatin1String("_data");
    return out;
}

// A negative `declaredLength` means the size of `bytes`. A caller can pass just the beginning of
// the data with the full length, and the macro or sizeof comment then states the full length.
QString toCArray(const QByteArray &bytes, const CArrayOptions &options, const QString &comment,
                 qint64 declaredLength)
{
    const qint64 length = declaredLength < 0 ? bytes.size() : declaredLength;
    const QString ident = cIdentifier(options.name);
    const QString lengthName = ident.toUpper() + QLatin1String("_LEN");
    const QString staticWord = options.isStatic ? QStringLiteral("static ") : QString();
    QString out;
    if (!comment.isEmpty()) {
        QString safe = comment;
        // A comment end inside the text would close the block early and leave the rest as code.
        safe.replace(QLatin1String("*/"), QLatin1String("* /"));
        out += QLatin1String("/* ") + safe + QLatin1String(" */\n");
    }
    if (options.includeStdint)
        out += QLatin1String("#include <stdint.h>\n\n");
    if (options.lengthStyle == 0)
        out += QLatin1String("#define ") + lengthName + QLatin1Char(' ') + QString::number(length) +
               QLatin1Char('\n');
    // C has no arrays of length zero, so an empty selection becomes one zero byte with a note. The
    // length macro above still gives the declared length, not 1.
    if (bytes.isEmpty()) {
        out += staticWord + QLatin1String("const uint8_t ") + ident +
               QLatin1String("[1] = {0}; /* no data: the selection holds 0 bytes */\n");
        return out;
    }
    // With length style 0 the macro sizes the array, so a declared length below the number of
    // listed bytes would not compile. Other styles leave the brackets empty and the compiler
    // counts.
    out += staticWord + QLatin1String("const uint8_t ") + ident + QLatin1Char('[') +
           (options.lengthStyle == 0 ? lengthName : QString()) + QLatin1String("] = {\n");
    // The lower bound also keeps the loop going: a step of 0 would never advance `start`.
    const int perLine = std::clamp(options.bytesPerLine, 1, 32);
    for (qsizetype start = 0; start < bytes.size(); start += perLine) {
        out += QLatin1String("    ");
        const qsizetype end = std::min<qsizetype>(start + perLine, bytes.size());
        for (qsizetype i = start; i < end; ++i) {
            const auto b = quint8(bytes.at(i));
            out += QLatin1String("0x");
            out += QLatin1Char(kHexDigits[b >> 4]);
            out += QLatin1Char(kHexDigits[b & 0xF]);
            // Inside a row the separator is a comma and a space, at a row's end a bare comma, and
            // after the very last byte nothing. With 18 bytes at 16 per line, the first row ends
            // in a comma and the second does not.
            if (i + 1 < end)
                out += QLatin1String(", ");
            else if (i + 1 < bytes.size())
                out += QLatin1Char(',');
        }
        out += QLatin1Char('\n');
    }
    out += QLatin1String("};");
    if (options.lengthStyle == 1)
        out += QLatin1String(" /* sizeof(") + ident + QLatin1String(") == ") +
               QString::number(length) + QLatin1String(" */");
    out += QLatin1Char('\n');
    return out;
}

// Describes the selection in one line: place, direction, time of the first piece and total size,
// with a list of frames when there are several. An empty list returns early, since the code below
// reads the first piece.
QString selectionComment(const QList<SelectionPiece> &pieces, const QString &label,
                         const QString &appVersion, const QTimeZone &tz)
{
    const QString prefix = appVersion.isEmpty()
                               ? QString()
                               : QLatin1String("Pelorin ") + appVersion + QLatin1String(": ");
    if (pieces.isEmpty())
        return prefix + label;
    QSet<QString> peers;
    qint64 total = 0;
    for (const SelectionPiece &p : pieces) {
        peers.insert(p.peer);
        total += p.bytes.size();
    }
    // An empty peer counts as a value of its own. Pieces from "" and "A" make two peers, so the
    // peer moves from the place to the single items, and only those with a name get "from".
    const bool onePeer = peers.size() == 1;
    QString place = label;
    if (onePeer && !pieces.first().peer.isEmpty())
        place += QLatin1Char(' ') + pieces.first().peer;
    const QString when = formatTime(pieces.first().timeUs, tz);
    auto dir = [](const SelectionPiece &p) {
        return p.tx ? QStringLiteral("TX") : QStringLiteral("RX");
    };
    if (pieces.size() == 1)
        return prefix + place + QLatin1Char(' ') + dir(pieces.first()) + QLatin1Char(' ') + when +
               QLatin1String(", ") + bytesWord(total);
    QStringList items;
    // Up to six frames are listed in full; from seven on, five and "..." are shown, so the list
    // never has more than six entries. The frame count and byte total still cover all pieces.
    const int listed = pieces.size() <= 6 ? int(pieces.size()) : 5;
    for (int i = 0; i < listed; ++i) {
        const SelectionPiece &p = pieces.at(i);
        QString item =
            dir(p) + QLatin1Char(' ') + QString::number(p.bytes.size()) + QLatin1String(" B");
        if (!onePeer && !p.peer.isEmpty())
            item += QLatin1String(" from ") + p.peer;
        items += item;
    }
    if (pieces.size() > 6)
        items += QStringLiteral("...");
    return prefix + place + QLatin1String(", ") + QString::number(pieces.size()) +
           QLatin1String(" frames (") + items.join(QLatin1String(", ")) + QLatin1String(") from ") +
           when + QLatin1String(", ") + bytesWord(total);
}

} // namespace SessionExport
