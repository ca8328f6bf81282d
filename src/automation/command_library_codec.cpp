#include "automation/command_library_codec.h"

#include "port/file_write.h"
#include "port/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

namespace {

constexpr int kMaxMs = 3600000;
constexpr int kMaxLoopCount = 1000000;

CommandLibraryCodec::BeforeCommitHook &beforeCommitHook()
{
    static CommandLibraryCodec::BeforeCommitHook hook;
    return hook;
}

bool &streamingEnabled()
{
    static bool enabled = true;
    return enabled;
}

qsizetype &streamingThreshold()
{
    // About 1500 keys: below that QSettings' own maps cost a few milliseconds, less than
    // the stream's rewrites of the whole store file.
    static qsizetype threshold = 256;
    return threshold;
}

// Groups, commands, sequences and steps: what the library's key count grows with.
qsizetype libraryItems(const CommandLibrary &library)
{
    qsizetype n = library.groups.size() + library.sequences.size();
    for (const CommandGroup &group : library.groups)
        n += group.commands.size();
    for (const Sequence &sequence : library.sequences)
        n += sequence.steps.size();
    return n;
}

// A stored integer, clamped. Anything unreadable gives the fallback; a huge stored count
// never decides how much is read.
qint64 clampedNumber(const QVariant &v, qint64 fallback, qint64 low, qint64 high)
{
    qint64 n = fallback;
    if (v.isValid()) {
        bool ok = false;
        n = v.toLongLong(&ok);
        if (!ok)
            n = fallback;
    }
    return qBound(low, n, high);
}

int optionalKind(const QVariant &v, int high)
{
    const qint64 n = clampedNumber(v, -1, std::numeric_limits<qint64>::min(),
                                   std::numeric_limits<qint64>::max());
    if (n == -1)
        return -1;
    return int(qBound(qint64(0), n, qint64(high)));
}

qint64 anyNumber(const QVariant &v)
{
    return clampedNumber(v, 0, std::numeric_limits<qint64>::min(),
                         std::numeric_limits<qint64>::max());
}

// The stored fields of a command, in the order their keys sort (with or without the
// "Command" key prefix of a Send step).
enum class CommandField { Checksum, Format, LineEnding, Name, Note, Shortcut, Text };
constexpr std::array<std::pair<CommandField, const char *>, 7> kCommandFields = {{
    {CommandField::Checksum, "Checksum"},
    {CommandField::Format, "Format"},
    {CommandField::LineEnding, "LineEnding"},
    {CommandField::Name, "Name"},
    {CommandField::Note, "Note"},
    {CommandField::Shortcut, "Shortcut"},
    {CommandField::Text, "Text"},
}};

// An invalid value (a missing key) leaves the field as a default Command holds it.
void setCommandField(Command &c, CommandField field, const QVariant &v)
{
    switch (field) {
    case CommandField::Name:
        c.name = v.toString();
        break;
    case CommandField::Text:
        c.text = v.toString();
        break;
    case CommandField::Shortcut:
        c.shortcut = v.toString();
        break;
    case CommandField::Note:
        c.note = v.toString();
        break;
    case CommandField::Format:
        c.format = anyNumber(v) == 1 ? 1 : 0;
        break;
    case CommandField::LineEnding:
        c.lineEnding = optionalKind(v, 4);
        break;
    case CommandField::Checksum:
        c.checksum = optionalKind(v, 5);
        break;
    }
}

// The fields of a step besides its command, in the order their keys sort.
enum class StepField { ContinueOnFail, Kind, Label, LoopCount, Match, Ms, Pattern };
constexpr std::array<std::pair<StepField, const char *>, 7> kStepFields = {{
    {StepField::ContinueOnFail, "ContinueOnFail"},
    {StepField::Kind, "Kind"},
    {StepField::Label, "Label"},
    {StepField::LoopCount, "LoopCount"},
    {StepField::Match, "Match"},
    {StepField::Ms, "Ms"},
    {StepField::Pattern, "Pattern"},
}};

SequenceStepKind stepKind(const QVariant &v)
{
    const qint64 kind = anyNumber(v);
    return kind >= 1 && kind <= 4 ? SequenceStepKind(kind) : SequenceStepKind::Send;
}

// Whether a step of this kind stores the field; the others are neither written nor read.
bool stepUses(SequenceStepKind kind, StepField field)
{
    switch (field) {
    case StepField::Kind:
        return true;
    case StepField::Ms:
        return kind == SequenceStepKind::Wait || kind == SequenceStepKind::Expect;
    case StepField::Match:
    case StepField::Pattern:
    case StepField::ContinueOnFail:
        return kind == SequenceStepKind::Expect;
    case StepField::Label:
        return kind == SequenceStepKind::Repeat || kind == SequenceStepKind::Label;
    case StepField::LoopCount:
        return kind == SequenceStepKind::Repeat;
    }
    return false;
}

// Kind is not set here: it decides which fields are read at all.
void setStepField(SequenceStep &step, StepField field, const QVariant &v)
{
    switch (field) {
    case StepField::Kind:
        break;
    case StepField::Ms:
        step.ms = int(clampedNumber(v, 1000, 0, kMaxMs));
        break;
    case StepField::Match: {
        const qint64 match = anyNumber(v);
        step.match = match >= 1 && match <= 3 ? AutoReplyMatch(match) : AutoReplyMatch::Text;
        break;
    }
    case StepField::Pattern:
        step.pattern = v.toString();
        break;
    case StepField::ContinueOnFail:
        step.continueOnFail = v.isValid() && v.toBool();
        break;
    case StepField::Label:
        step.label = v.toString();
        break;
    case StepField::LoopCount:
        step.loopCount = int(clampedNumber(v, 2, 0, kMaxLoopCount));
        break;
    }
}

QVariant commandFieldValue(const Command &c, CommandField field)
{
    switch (field) {
    case CommandField::Name:
        return c.name;
    case CommandField::Format:
        return c.format;
    case CommandField::Text:
        return c.text;
    case CommandField::LineEnding:
        return c.lineEnding;
    case CommandField::Checksum:
        return c.checksum;
    case CommandField::Shortcut:
        return c.shortcut.isEmpty() ? QVariant() : QVariant(c.shortcut);
    case CommandField::Note:
        return c.note.isEmpty() ? QVariant() : QVariant(c.note);
    }
    return {};
}

// Invalid for a field the step's kind does not store.
QVariant stepFieldValue(const SequenceStep &step, StepField field)
{
    if (field == StepField::Kind)
        return int(step.kind);
    if (!stepUses(step.kind, field))
        return {};
    switch (field) {
    case StepField::Kind:
        break;
    case StepField::Ms:
        return step.ms;
    case StepField::Match:
        return int(step.match);
    case StepField::Pattern:
        return step.pattern;
    case StepField::ContinueOnFail:
        return step.continueOnFail;
    case StepField::Label:
        return step.label;
    case StepField::LoopCount:
        return step.loopCount;
    }
    return {};
}

QString numbered(const QString &base, qsizetype n)
{
    return base + QString::number(n) + QLatin1Char('/');
}

void saveThroughSettings(QSettings &settings, const QString &prefix, const CommandLibrary &library)
{
    const QString commands = prefix + QStringLiteral("Commands");
    const QString sequences = prefix + QStringLiteral("Sequences");
    settings.remove(commands);
    settings.remove(sequences);

    auto saveCommand = [&settings](const QString &base, const char *keyPrefix,
                                   const Command &command) {
        for (const auto &[field, name] : kCommandFields) {
            const QVariant v = commandFieldValue(command, field);
            if (v.isValid())
                settings.setValue(base + QLatin1String(keyPrefix) + QLatin1String(name), v);
        }
    };
    const QString groupsBase = commands + QLatin1Char('/');
    settings.setValue(groupsBase + QStringLiteral("Count"),
                      QVariant::fromValue<qint64>(library.groups.size()));
    for (qsizetype g = 0; g < library.groups.size(); ++g) {
        const CommandGroup &group = library.groups[g];
        const QString base = numbered(groupsBase, g);
        settings.setValue(base + QStringLiteral("Name"), group.name);
        settings.setValue(base + QStringLiteral("Count"),
                          QVariant::fromValue<qint64>(group.commands.size()));
        for (qsizetype c = 0; c < group.commands.size(); ++c)
            saveCommand(numbered(base, c), "", group.commands[c]);
    }

    const QString sequencesBase = sequences + QLatin1Char('/');
    settings.setValue(sequencesBase + QStringLiteral("Count"),
                      QVariant::fromValue<qint64>(library.sequences.size()));
    for (qsizetype s = 0; s < library.sequences.size(); ++s) {
        const Sequence &sequence = library.sequences[s];
        const QString base = numbered(sequencesBase, s);
        settings.setValue(base + QStringLiteral("Name"), sequence.name);
        settings.setValue(base + QStringLiteral("Count"),
                          QVariant::fromValue<qint64>(sequence.steps.size()));
        for (qsizetype k = 0; k < sequence.steps.size(); ++k) {
            const SequenceStep &step = sequence.steps[k];
            const QString stepBase = numbered(base, k);
            settings.setValue(stepBase + QStringLiteral("Kind"), int(step.kind));
            for (const auto &[field, name] : kStepFields) {
                const QVariant v = stepFieldValue(step, field);
                if (field != StepField::Kind && v.isValid())
                    settings.setValue(stepBase + QLatin1String(name), v);
            }
            if (step.kind == SequenceStepKind::Send)
                saveCommand(stepBase, "Command", step.command);
        }
    }
}

CommandLibrary loadThroughSettings(QSettings &settings, const QString &prefix)
{
    auto loadCommand = [&settings](const QString &base, const char *keyPrefix) {
        Command c;
        for (const auto &[field, name] : kCommandFields)
            setCommandField(c, field,
                            settings.value(base + QLatin1String(keyPrefix) + QLatin1String(name)));
        return c;
    };
    CommandLibrary library;
    const QString groupsBase = prefix + QStringLiteral("Commands/");
    const qint64 groupCount = clampedNumber(settings.value(groupsBase + QStringLiteral("Count")), 0,
                                            0, CommandLibrary::kMaxGroups);
    for (qint64 g = 0; g < groupCount; ++g) {
        const QString base = numbered(groupsBase, g);
        CommandGroup group;
        group.name = settings.value(base + QStringLiteral("Name")).toString();
        const qint64 count = clampedNumber(settings.value(base + QStringLiteral("Count")), 0, 0,
                                           CommandLibrary::kMaxCommands);
        for (qint64 c = 0; c < count; ++c)
            group.commands.append(loadCommand(numbered(base, c), ""));
        library.groups.append(group);
    }

    const QString sequencesBase = prefix + QStringLiteral("Sequences/");
    const qint64 sequenceCount =
        clampedNumber(settings.value(sequencesBase + QStringLiteral("Count")), 0, 0,
                      CommandLibrary::kMaxSequences);
    for (qint64 s = 0; s < sequenceCount; ++s) {
        const QString base = numbered(sequencesBase, s);
        Sequence sequence;
        sequence.name = settings.value(base + QStringLiteral("Name")).toString();
        const qint64 count = clampedNumber(settings.value(base + QStringLiteral("Count")), 0, 0,
                                           CommandLibrary::kMaxSteps);
        for (qint64 k = 0; k < count; ++k) {
            const QString stepBase = numbered(base, k);
            SequenceStep step;
            step.kind = stepKind(settings.value(stepBase + QStringLiteral("Kind")));
            for (const auto &[field, name] : kStepFields) {
                if (stepUses(step.kind, field))
                    setStepField(step, field, settings.value(stepBase + QLatin1String(name)));
            }
            if (step.kind == SequenceStepKind::Send)
                step.command = loadCommand(stepBase, "Command");
            sequence.steps.append(step);
        }
        library.sequences.append(sequence);
    }
    return library;
}

// ---- The library as a stream of INI lines --------------------------------------------------
//
// QSettings writes an INI file as a pure function of its keys: sections by name ("General"
// first), keys by name within a section, each value escaped in one way. So the library's
// lines can be written and read as a stream, in the memory of one record, with the bytes
// QSettings would write and the values it would read. Whatever this reader does not know
// for certain (comments in the library, unusual escapes, lists, other value types, a store
// with fallback files) makes the caller go through QSettings instead.
namespace CommandLibraryIni {

// Characters: '\t', '\n', '\r' and ' ' are space; '\n', '\r', '"', ';', '=' and '\\' end
// a run of plain bytes in the line reader.
constexpr quint8 kSpace = 1;
constexpr quint8 kSpecial = 2;
constexpr std::array<quint8, 256> kCharTraits = [] {
    std::array<quint8, 256> t{};
    t['\t'] = kSpace;
    t['\n'] = kSpace | kSpecial;
    t['\r'] = kSpace | kSpecial;
    t[' '] = kSpace;
    t['"'] = kSpecial;
    t[';'] = kSpecial;
    t['='] = kSpecial;
    t['\\'] = kSpecial;
    return t;
}();

// One logical line as QSettings splits an INI file: leading space, empty lines and ';'
// comment lines skipped, quotes and backslashes carrying a line over a line end. Returns
// false when no line is left; *pos moves past the line.
bool splitLine(const char *data, qsizetype size, qsizetype *pos, qsizetype *lineStart,
               qsizetype *lineLen, qsizetype *equalsPos)
{
    bool inQuotes = false;
    *equalsPos = -1;
    qsizetype start = *pos;
    while (start < size && (kCharTraits[quint8(data[start])] & kSpace))
        ++start;
    qsizetype i = start;
    while (i < size) {
        char ch = data[i];
        while (!(kCharTraits[quint8(ch)] & kSpecial)) {
            if (++i == size)
                goto done;
            ch = data[i];
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && *equalsPos == -1)
                *equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && (kCharTraits[quint8(data[i])] & kSpace))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    *pos = i;
    *lineStart = start;
    *lineLen = i - start;
    return *lineLen > 0;
}

// Reads a file's logical lines in pieces of 1 MiB, so that only a piece and one line are
// ever held.
class LineReader
{
public:
    explicit LineReader(const QString &path) : m_file(path) {}

    bool open() { return m_file.open(QIODevice::ReadOnly); }
    bool failed() const { return m_failed; }

    // The next line, or false at the end (or on a read error: failed()). equalsPos is
    // relative to the line, -1 when it has none.
    bool next(QByteArrayView *line, qsizetype *equalsPos)
    {
        for (;;) {
            qsizetype pos = m_pos;
            qsizetype start = 0;
            qsizetype length = 0;
            qsizetype equals = -1;
            const bool found =
                splitLine(m_buffer.constData(), m_buffer.size(), &pos, &start, &length, &equals);
            // A line that runs to the end of the buffer may go on in the next piece.
            if (pos == m_buffer.size() && !m_atEnd) {
                if (!refill())
                    return false;
                continue;
            }
            m_pos = pos;
            if (!found)
                return false;
            *line = QByteArrayView(m_buffer).sliced(start, length);
            *equalsPos = equals < 0 ? -1 : equals - start;
            return true;
        }
    }

    // Only for the first line: a byte order mark makes the reader hand the file over.
    bool startsWithByteOrderMark()
    {
        while (m_buffer.size() < 3 && !m_atEnd)
            refill();
        return m_buffer.startsWith("\xEF\xBB\xBF");
    }

private:
    bool refill()
    {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        const qsizetype old = m_buffer.size();
        m_buffer.resize(old + kPiece);
        const qint64 n = m_file.read(m_buffer.data() + old, kPiece);
        if (n < 0) {
            m_failed = true;
            m_buffer.resize(old);
            m_atEnd = true;
            return false;
        }
        m_buffer.resize(old + n);
        if (n == 0)
            m_atEnd = true;
        return true;
    }

    static constexpr qsizetype kPiece = 1 << 20;
    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    bool m_failed = false;
};

// The control characters QSettings escapes with a letter, and the letters.
constexpr std::array<std::pair<char, char>, 7> kShortEscapes = {
    {{'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}, {'\v', 'v'}}};

char shortEscape(uint control)
{
    for (const auto &[c, letter] : kShortEscapes) {
        if (uint(quint8(c)) == control)
            return letter;
    }
    return 0;
}

char shortEscaped(char letter)
{
    for (const auto &[c, l] : kShortEscapes) {
        if (l == letter)
            return c;
    }
    return 0;
}

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool isPlainKeyChar(uint ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '-' || ch == '.';
}

// A key or section name as QSettings reads it: '\\' for '/', %XX and %UXXXX for others.
QString unescapeKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    const qsizetype size = decoded.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t ch = decoded.at(i).unicode();
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == size - 1) {
            result += QChar(ch);
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (decoded.at(i + 1).unicode() == 'U') {
            ++first;
            digits = 4;
        }
        if (first + digits > size) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        bool ok = false;
        const ushort code = QStringView(decoded).mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// A value as QSettings writes a QString, int, qint64 or bool: the text of the value ("@" in
// front of a leading "@", "@String(...)" around one holding a NUL), then escaped, quoted
// when it holds ';', ',' or '=' or starts or ends with a space.
void escapeValue(const QVariant &value, QByteArray &out)
{
    QString text = value.toString();
    if (text.contains(QChar(0)))
        text = QStringLiteral("@String(") + text + QLatin1Char(')');
    else if (text.startsWith(QLatin1Char('@')))
        text.prepend(QLatin1Char('@'));

    const qsizetype startPos = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    // Characters from U+0080 go through one encoder, as QSettings does: a surrogate pair
    // split by an escaped character still joins, and the encoder holds any surrogate until
    // its next character (a lone one becomes U+FFFD then, or vanishes at the end). Plain
    // ASCII bypasses it only while it holds nothing.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bool encoderHolds = false;
    for (const QChar qc : std::as_const(text)) {
        const uint ch = qc.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        if (const char letter = shortEscape(ch)) {
            out += '\\';
            out += letter;
            continue;
        }
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (ch < 0x80 && !encoderHolds) {
                out += char(ch);
            } else {
                out += QByteArray(toUtf8(QStringView(&qc, 1)));
                encoderHolds = qc.isSurrogate();
            }
        }
    }
    if (needsQuotes || (startPos < out.size() && (out.at(startPos) == ' ' || out.back() == ' '))) {
        out.insert(startPos, '"');
        out += '"';
    }
}

// A value as QSettings reads it back into a QString, for the forms escapeValue writes; false
// for anything else (lists, other types, escapes it never writes, bytes that are not UTF-8).
bool unescapeValue(QByteArrayView raw, QString *out)
{
    bool quoted = false;
    if (!raw.isEmpty() && raw.front() == '"') {
        if (raw.size() < 2 || raw.back() != '"')
            return false;
        raw = raw.sliced(1, raw.size() - 2);
        quoted = true;
    } else if (!raw.isEmpty() && (raw.front() == ' ' || raw.front() == '\t' || raw.back() == ' ' ||
                                  raw.back() == '\t')) {
        return false;
    }
    QString text;
    text.reserve(raw.size());
    QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) {
            const QByteArrayView run = raw.sliced(runStart, end - runStart);
            bool ascii = true;
            for (const char c : run) {
                if (quint8(c) >= 0x80) {
                    ascii = false;
                    break;
                }
            }
            if (ascii)
                text += QLatin1String(run.data(), run.size());
            else
                text += fromUtf8(run);
        }
    };
    qsizetype i = 0;
    while (i < raw.size()) {
        const quint8 c = quint8(raw[i]);
        if (c < 0x20 || c == '"' || (!quoted && (c == ',' || c == ';' || c == '=')))
            return false;
        if (c != '\\') {
            ++i;
            continue;
        }
        flushRun(i);
        if (++i >= raw.size())
            return false;
        const char e = raw[i++];
        if (const char control = shortEscaped(e)) {
            text += QLatin1Char(control);
            runStart = i;
            continue;
        }
        switch (e) {
        case '"':
        case '\\':
            text += QLatin1Char(e);
            break;
        case 'x': {
            uint value = 0;
            const qsizetype first = i;
            while (i < raw.size() && isHexDigit(quint8(raw[i])) && value <= 0xFFFF) {
                const char h = raw[i++];
                value = value * 16 + uint(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            if (i == first || value > 0xFFFF)
                return false;
            text += QChar(char16_t(value));
            break;
        }
        case '0':
            // Written only before a character that is not a hex digit.
            if (i < raw.size() && isHexDigit(quint8(raw[i])))
                return false;
            text += QChar(0);
            break;
        default:
            return false;
        }
        runStart = i;
    }
    flushRun(raw.size());
    if (fromUtf8.hasError())
        return false;
    if (text.startsWith(QLatin1Char('@'))) {
        if (!text.startsWith(QLatin1String("@@")))
            return false;
        text.remove(0, 1);
    }
    *out = std::move(text);
    return true;
}

// A key prefix the stream understands: empty, or names of letters, digits and "_-." each
// followed by one '/'. Anything else QSettings would normalise first.
bool plainPrefix(const QString &prefix)
{
    if (prefix.isEmpty())
        return true;
    if (!prefix.endsWith(QLatin1Char('/')))
        return false;
    bool segmentStart = true;
    for (const QChar c : prefix) {
        if (c == QLatin1Char('/')) {
            if (segmentStart)
                return false;
            segmentStart = true;
        } else if (isPlainKeyChar(c.unicode())) {
            segmentStart = false;
        } else {
            return false;
        }
    }
    return true;
}

// The stores the stream can stand in for: one INI file, no open group.
bool streamable(QSettings &settings, const QString &prefix)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const bool iniFile =
        settings.format() == QSettings::IniFormat || settings.format() == QSettings::NativeFormat;
#else
    // Elsewhere the native store is no INI file and INI keys compare without case.
    const bool iniFile = false;
#endif
    return iniFile && settings.group().isEmpty() && !settings.fileName().isEmpty() &&
           plainPrefix(prefix) && settings.status() == QSettings::NoError;
}

// Whether reading may miss values QSettings would find in the files it falls back to.
bool hasFallbackFiles(QSettings &settings)
{
    if (!settings.fallbacksEnabled() || settings.organizationName().isEmpty())
        return false; // a store opened on a path reads that file alone
    const QString ext = settings.format() == QSettings::IniFormat ? QStringLiteral(".ini")
                                                                  : QStringLiteral(".conf");
    const QString org = settings.organizationName();
    const QString app = settings.applicationName();
    QStringList folders = {QFileInfo(QFileInfo(settings.fileName()).absolutePath()).absolutePath()};
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    for (const QString &dir : xdg.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir;
    const QString own = QFileInfo(settings.fileName()).absoluteFilePath();
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &name : {org + ext, org + QLatin1Char('/') + app + ext}) {
            const QFileInfo candidate(folder + QLatin1Char('/') + name);
            if (candidate.absoluteFilePath() != own && candidate.exists())
                return true;
        }
    }
    return false;
}

// Where the library's keys go: the section (the first name of the key) and the start of the
// keys inside it, for the commands and for the sequences.
struct Layout
{
    QString commandsSection;
    QByteArray commandsInner; // e.g. "" or "Commands/"
    QString sequencesSection;
    QByteArray sequencesInner;
    QString commandsKey; // the full key the commands group is removed under
    QString sequencesKey;

    explicit Layout(const QString &prefix)
        : commandsKey(prefix + QStringLiteral("Commands")),
          sequencesKey(prefix + QStringLiteral("Sequences"))
    {
        split(commandsKey + QLatin1Char('/'), &commandsSection, &commandsInner);
        split(sequencesKey + QLatin1Char('/'), &sequencesSection, &sequencesInner);
    }

    // Whether QSettings' remove() of the library takes this full key.
    bool isLibraryKey(const QString &key) const
    {
        return under(key, commandsKey) || under(key, sequencesKey);
    }

private:
    static bool under(const QString &key, const QString &group)
    {
        return key.startsWith(group) &&
               (key.size() == group.size() || key.at(group.size()) == QLatin1Char('/'));
    }
    static void split(const QString &key, QString *section, QByteArray *inner)
    {
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        *section = key.left(slash);
        *inner = key.mid(slash + 1).toLatin1();
    }
};

// A section header as QSettings reads it: the name between '[' and ']', "General" meaning
// keys without a section. False for a header without ']', which QSettings reports.
bool sectionName(QByteArrayView line, QString *name)
{
    const qsizetype close = line.indexOf(']');
    if (close < 0)
        return false;
    const QByteArrayView inner = line.sliced(1, close - 1).trimmed();
    if (inner.compare("general", Qt::CaseInsensitive) == 0)
        name->clear();
    else if (inner.compare("%general", Qt::CaseInsensitive) == 0)
        *name = QString::fromLatin1(inner.sliced(1));
    else
        *name = unescapeKey(inner);
    return true;
}

QString fullKey(const QString &section, QByteArrayView rawKey)
{
    const QString key = unescapeKey(rawKey);
    return section.isEmpty() ? key : section + QLatin1Char('/') + key;
}

// Keys of the library are written with letters and digits only; anything else in a key of
// a library section may be read in ways the stream does not follow.
bool plainRawKey(QByteArrayView key)
{
    if (key.isEmpty())
        return false;
    for (const char c : key) {
        if (!isPlainKeyChar(quint8(c)) && c != '\\' && c != '%')
            return false;
    }
    return true;
}

// Decimal indices 0..n-1 in the order their keys sort: as text, "1" < "10" < "2".
QList<int> keyOrder(qsizetype n)
{
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [](int a, int b) {
        char sa[12];
        char sb[12];
        std::snprintf(sa, sizeof sa, "%d", a);
        std::snprintf(sb, sizeof sb, "%d", b);
        return std::strcmp(sa, sb) < 0;
    });
    return order;
}

// Writes the library's key lines of one section in QSettings' order. Lines of other keys
// that share the section are merged in by key.
class SectionWriter
{
public:
    SectionWriter(QByteArray *out, QList<std::pair<QString, QByteArray>> others)
        : m_out(out), m_others(std::move(others))
    {}

    void commands(const QByteArray &inner, const QList<CommandGroup> &groups)
    {
        const QList<int> order = keyOrder(groups.size());
        for (const int g : order) {
            const CommandGroup &group = groups[g];
            const QByteArray base = inner + QByteArray::number(g) + '/';
            const QList<int> commandOrder = keyOrder(group.commands.size());
            for (const int c : commandOrder)
                command(base + QByteArray::number(c) + '/', "", group.commands[c]);
            line(base + "Count", QVariant::fromValue<qint64>(group.commands.size()));
            line(base + "Name", group.name);
        }
        line(inner + "Count", QVariant::fromValue<qint64>(groups.size()));
    }

    void sequences(const QByteArray &inner, const QList<Sequence> &sequences)
    {
        const QList<int> order = keyOrder(sequences.size());
        QList<int> stepOrder;
        for (const int s : order) {
            const Sequence &sequence = sequences[s];
            const QByteArray base = inner + QByteArray::number(s) + '/';
            if (stepOrder.size() != sequence.steps.size())
                stepOrder = keyOrder(sequence.steps.size());
            for (const int k : std::as_const(stepOrder)) {
                const SequenceStep &step = sequence.steps[k];
                const QByteArray stepBase = base + QByteArray::number(k) + '/';
                // "Command..." sorts before "ContinueOnFail" and "Kind".
                if (step.kind == SequenceStepKind::Send)
                    command(stepBase, "Command", step.command);
                for (const auto &[field, name] : kStepFields) {
                    const QVariant v = stepFieldValue(step, field);
                    if (v.isValid())
                        line(stepBase + name, v);
                }
            }
            line(base + "Count", QVariant::fromValue<qint64>(sequence.steps.size()));
            line(base + "Name", sequence.name);
        }
        line(inner + "Count", QVariant::fromValue<qint64>(sequences.size()));
    }

    void finish()
    {
        for (; m_nextOther < m_others.size(); ++m_nextOther)
            *m_out += m_others[m_nextOther].second;
    }

private:
    void command(const QByteArray &base, const char *keyPrefix, const Command &c)
    {
        for (const auto &[field, name] : kCommandFields) {
            const QVariant v = commandFieldValue(c, field);
            if (v.isValid())
                line(base + keyPrefix + name, v);
        }
    }

    void line(const QByteArray &key, const QVariant &value)
    {
        if (m_nextOther < m_others.size()) {
            const QString name = QString::fromLatin1(key);
            while (m_nextOther < m_others.size() && m_others[m_nextOther].first < name)
                *m_out += m_others[m_nextOther++].second;
        }
        // Library keys hold letters, digits and "_-./" only: escaping turns '/' into '\\'.
        const qsizetype at = m_out->size();
        *m_out += key;
        std::replace(m_out->begin() + at, m_out->end(), '/', '\\');
        *m_out += '=';
        escapeValue(value, *m_out);
        *m_out += '\n';
    }

    QByteArray *m_out;
    QList<std::pair<QString, QByteArray>> m_others; // sorted by key, each a whole line
    qsizetype m_nextOther = 0;
};

// Writes the bytes collected so far once they reach a MiB.
bool drain(QSaveFile &file, QByteArray *out, bool all)
{
    if (out->size() < (1 << 20) && !all)
        return true;
    const bool ok = FileWrite::writeAll(file, *out);
    out->clear();
    return ok;
}

bool saveStreaming(QSettings &settings, const QString &prefix, const CommandLibrary &library)
{
    if (!streamable(settings, prefix))
        return false;
    // What the caller changed goes to the file first, so that the file is the whole store.
    // The settings API reports no error when a full disk cut that write short: the file is
    // checked, as the stream would otherwise rewrite what is left of it.
    settings.sync();
    if (settings.status() != QSettings::NoError || !SettingsFile::writtenWhole(settings))
        return false;
    const QString path = settings.fileName();
    const QFileInfo before(path);
    const Layout layout(prefix);

    // 1. Everything but the library into a scratch file, line by line as it stands.
    QTemporaryDir scratchDir;
    if (!scratchDir.isValid())
        return false;
    const QString scratch = scratchDir.filePath(QStringLiteral("store.ini"));
    {
        QFile rest(scratch);
        if (!rest.open(QIODevice::WriteOnly))
            return false;
        if (before.exists()) {
            LineReader reader(path);
            if (!reader.open() || reader.startsWithByteOrderMark())
                return false;
            QString section;
            QByteArrayView line;
            qsizetype equals = -1;
            QByteArray kept;
            while (reader.next(&line, &equals)) {
                if (line.front() == '[') {
                    if (!sectionName(line, &section))
                        return false;
                } else if (equals >= 0 &&
                           layout.isLibraryKey(fullKey(section, line.first(equals)))) {
                    continue;
                }
                kept += line;
                kept += '\n';
                if (kept.size() >= (1 << 20)) {
                    if (!FileWrite::writeAll(rest, kept))
                        return false;
                    kept.clear();
                }
            }
            if (reader.failed() || !FileWrite::writeAll(rest, kept))
                return false;
        }
        if (!FileWrite::flush(rest))
            return false;
    }

    // 2. QSettings rewrites the rest as it would write it, with the library's two counts.
    {
        QSettings rest(scratch, QSettings::IniFormat);
        rest.setValue(layout.commandsKey + QStringLiteral("/Count"),
                      QVariant::fromValue<qint64>(library.groups.size()));
        rest.setValue(layout.sequencesKey + QStringLiteral("/Count"),
                      QVariant::fromValue<qint64>(library.sequences.size()));
        rest.sync();
        if (rest.status() != QSettings::NoError || !SettingsFile::writtenWhole(rest))
            return false;
    }

    // 3. The rest with the library's lines in their sections, into the store's file at once.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    LineReader reader(scratch);
    if (!reader.open())
        return false;
    QByteArray out;
    QByteArrayView line;
    qsizetype equals = -1;
    bool pending = reader.next(&line, &equals);
    bool firstSection = true;
    while (pending) {
        if (line.front() != '[') {
            out += line;
            out += '\n';
            pending = reader.next(&line, &equals);
            if (!drain(file, &out, false))
                return false;
            continue;
        }
        QString section;
        if (!sectionName(line, &section))
            return false;
        if (!firstSection)
            out += '\n';
        firstSection = false;
        out += line;
        out += '\n';
        pending = reader.next(&line, &equals);
        if (section != layout.commandsSection && section != layout.sequencesSection)
            continue;
        // A library section: its other keys (rarely any) are merged with the library's.
        QList<std::pair<QString, QByteArray>> others;
        while (pending && line.front() != '[') {
            if (equals < 0)
                return false;
            const QString key = unescapeKey(line.first(equals));
            if (!layout.isLibraryKey(section + QLatin1Char('/') + key))
                others.append({key, line.toByteArray() + '\n'});
            pending = reader.next(&line, &equals);
        }
        SectionWriter writer(&out, std::move(others));
        if (section == layout.commandsSection)
            writer.commands(layout.commandsInner, library.groups);
        if (section == layout.sequencesSection)
            writer.sequences(layout.sequencesInner, library.sequences);
        writer.finish();
        if (!drain(file, &out, false))
            return false;
    }
    if (reader.failed() || !drain(file, &out, true))
        return false;
    if (!FileWrite::commit(file))
        return false;

    QFileInfo after(path);
    if (!before.exists()) {
        // As QSettings leaves a file it creates.
        QFile::setPermissions(path, after.permissions() | QFile::ReadOwner | QFile::WriteOwner |
                                        QFile::ReadGroup | QFile::ReadOther);
    } else if (after.size() == before.size() && after.lastModified() == before.lastModified()) {
        // QSettings notices a changed file by its size and time; a change of neither within
        // one millisecond would leave it reading the old content.
        QFile touched(path);
        if (touched.open(QIODevice::ReadWrite))
            touched.setFileTime(before.lastModified().addMSecs(1),
                                QFileDevice::FileModificationTime);
    }
    // The store reads the new file (lazily) instead of what it held before.
    settings.sync();
    return true;
}

// What a line of the library says: which record and which field.
struct LibraryKey
{
    enum Kind { None, Count, Name, Field } kind = None;
    bool sequences = false;
    int index = -1; // group or sequence; -1 for the top count
    int item = -1;  // command or step, for fields
    QByteArrayView field;
};

// Reads "<n>" as QSettings' keys write it: digits without a leading zero.
int keyNumber(QByteArrayView digits, int limit)
{
    if (digits.isEmpty() || digits.size() > 7 || (digits.size() > 1 && digits.front() == '0'))
        return -1;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n < limit ? n : -1;
}

LibraryKey parseLibraryKey(QByteArrayView rest, bool sequences)
{
    LibraryKey key;
    key.sequences = sequences;
    const int outerLimit = sequences ? CommandLibrary::kMaxSequences : CommandLibrary::kMaxGroups;
    const int innerLimit = sequences ? CommandLibrary::kMaxSteps : CommandLibrary::kMaxCommands;
    if (rest == "Count") {
        key.kind = LibraryKey::Count;
        return key;
    }
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return key;
    key.index = keyNumber(rest.first(slash), outerLimit);
    if (key.index < 0)
        return key;
    rest = rest.sliced(slash + 1);
    if (rest == "Count" || rest == "Name") {
        key.kind = rest == "Count" ? LibraryKey::Count : LibraryKey::Name;
        return key;
    }
    const qsizetype second = rest.indexOf('/');
    if (second < 0)
        return key;
    key.item = keyNumber(rest.first(second), innerLimit);
    if (key.item < 0)
        return key;
    key.field = rest.sliced(second + 1);
    key.kind = LibraryKey::Field;
    return key;
}

// Walks the key lines of the library in file order. visit(key, rawValue) returns false to
// hand the whole read over to QSettings. Returns nullopt when the stream cannot stand in.
template <typename Visit>
std::optional<bool> scanLibrary(const QString &path, const Layout &layout, Visit visit)
{
    LineReader reader(path);
    if (!reader.open() || reader.startsWithByteOrderMark())
        return std::nullopt;
    QString section;
    bool commandsHere = false;
    bool sequencesHere = false;
    QByteArrayView line;
    qsizetype equals = -1;
    QByteArray keyBytes;
    while (reader.next(&line, &equals)) {
        if (line.front() == '[') {
            if (!sectionName(line, &section))
                return std::nullopt;
            commandsHere = section == layout.commandsSection;
            sequencesHere = section == layout.sequencesSection;
            continue;
        }
        if (!commandsHere && !sequencesHere) {
            // QSettings would also find a library key written as "Commands\\0\\Name" among
            // the keys without a section, or under a section such as "[Commands\\0]".
            if (equals >= 0 && (section.isEmpty() || section.contains(QLatin1Char('/'))) &&
                layout.isLibraryKey(fullKey(section, line.first(equals))))
                return std::nullopt;
            continue;
        }
        if (equals < 0 || !plainRawKey(line.first(equals)))
            return std::nullopt;
        const QByteArrayView raw = line.first(equals);
        if (raw.contains('%')) {
            keyBytes = unescapeKey(raw).toUtf8();
        } else {
            keyBytes = raw.toByteArray();
            keyBytes.replace('\\', '/');
        }
        bool sequences = false;
        QByteArrayView rest;
        if (commandsHere && keyBytes.startsWith(layout.commandsInner)) {
            rest = QByteArrayView(keyBytes).sliced(layout.commandsInner.size());
        } else if (sequencesHere && keyBytes.startsWith(layout.sequencesInner)) {
            rest = QByteArrayView(keyBytes).sliced(layout.sequencesInner.size());
            sequences = true;
        } else {
            continue; // another key of the section
        }
        const LibraryKey key = parseLibraryKey(rest, sequences);
        if (key.kind != LibraryKey::None && !visit(key, line.sliced(equals + 1)))
            return std::nullopt;
    }
    if (reader.failed())
        return std::nullopt;
    return true;
}

bool readableFile(QSettings &settings, const QString &prefix)
{
    if (!streamable(settings, prefix))
        return false;
    settings.sync();
    return settings.status() == QSettings::NoError && !hasFallbackFiles(settings) &&
           QFileInfo(settings.fileName()).isFile();
}

std::optional<CommandLibrary> loadStreaming(QSettings &settings, const QString &prefix)
{
    if (!readableFile(settings, prefix))
        return std::nullopt;
    const Layout layout(prefix);
    const QString path = settings.fileName();

    // First the counts and the step kinds, which decide what is read; a later line of the
    // same key wins, as in QSettings.
    QVariant groupCount;
    QVariant sequenceCount;
    std::array<QVariant, CommandLibrary::kMaxGroups> commandCounts;
    std::array<QVariant, CommandLibrary::kMaxSequences> stepCounts;
    std::vector<qint8> kinds(size_t(CommandLibrary::kMaxSequences) * CommandLibrary::kMaxSteps, 0);
    QString value;
    const auto counts = scanLibrary(path, layout, [&](const LibraryKey &key, QByteArrayView raw) {
        const bool isKind = key.kind == LibraryKey::Field && key.sequences && key.field == "Kind";
        if (key.kind != LibraryKey::Count && !isKind)
            return true;
        if (!unescapeValue(raw, &value))
            return false;
        if (isKind)
            kinds[size_t(key.index) * CommandLibrary::kMaxSteps + size_t(key.item)] =
                qint8(stepKind(value));
        else if (key.index < 0)
            (key.sequences ? sequenceCount : groupCount) = value;
        else
            (key.sequences ? stepCounts[size_t(key.index)] : commandCounts[size_t(key.index)]) =
                value;
        return true;
    });
    if (!counts)
        return std::nullopt;

    CommandLibrary library;
    library.groups.resize(clampedNumber(groupCount, 0, 0, CommandLibrary::kMaxGroups));
    for (qsizetype g = 0; g < library.groups.size(); ++g)
        library.groups[g].commands.resize(
            clampedNumber(commandCounts[size_t(g)], 0, 0, CommandLibrary::kMaxCommands));
    library.sequences.resize(clampedNumber(sequenceCount, 0, 0, CommandLibrary::kMaxSequences));
    for (qsizetype s = 0; s < library.sequences.size(); ++s) {
        QList<SequenceStep> &steps = library.sequences[s].steps;
        steps.resize(clampedNumber(stepCounts[size_t(s)], 0, 0, CommandLibrary::kMaxSteps));
        for (qsizetype k = 0; k < steps.size(); ++k)
            steps[k].kind =
                SequenceStepKind(kinds[size_t(s) * CommandLibrary::kMaxSteps + size_t(k)]);
    }

    // Then every field of a record within the counts.
    auto commandField = [](QByteArrayView name, CommandField *field) {
        for (const auto &[f, n] : kCommandFields) {
            if (name == n) {
                *field = f;
                return true;
            }
        }
        return false;
    };
    const auto fields = scanLibrary(path, layout, [&](const LibraryKey &key, QByteArrayView raw) {
        if (key.kind == LibraryKey::Count || key.index < 0)
            return true;
        if (!key.sequences) {
            if (key.index >= library.groups.size())
                return true;
            CommandGroup &group = library.groups[key.index];
            CommandField field;
            if (key.kind == LibraryKey::Name) {
                if (!unescapeValue(raw, &value))
                    return false;
                group.name = value;
            } else if (key.item < group.commands.size() && commandField(key.field, &field)) {
                if (!unescapeValue(raw, &value))
                    return false;
                setCommandField(group.commands[key.item], field, value);
            }
            return true;
        }
        if (key.index >= library.sequences.size())
            return true;
        Sequence &sequence = library.sequences[key.index];
        if (key.kind == LibraryKey::Name) {
            if (!unescapeValue(raw, &value))
                return false;
            sequence.name = value;
            return true;
        }
        if (key.item >= sequence.steps.size())
            return true;
        SequenceStep &step = sequence.steps[key.item];
        CommandField field;
        if (step.kind == SequenceStepKind::Send && key.field.startsWith("Command") &&
            commandField(key.field.sliced(7), &field)) {
            if (!unescapeValue(raw, &value))
                return false;
            setCommandField(step.command, field, value);
            return true;
        }
        for (const auto &[f, n] : kStepFields) {
            if (key.field == n) {
                if (f != StepField::Kind && stepUses(step.kind, f)) {
                    if (!unescapeValue(raw, &value))
                        return false;
                    setStepField(step, f, value);
                }
                break;
            }
        }
        return true;
    });
    if (!fields)
        return std::nullopt;
    return library;
}

std::optional<bool> containsStreaming(QSettings &settings, const QString &prefix)
{
    if (!readableFile(settings, prefix))
        return std::nullopt;
    bool found = false;
    const auto scanned = scanLibrary(settings.fileName(), Layout(prefix),
                                     [&](const LibraryKey &key, QByteArrayView) {
                                         if (key.kind == LibraryKey::Count && key.index < 0)
                                             found = true;
                                         return true;
                                     });
    if (!scanned)
        return std::nullopt;
    return found;
}

} // namespace CommandLibraryIni

} // namespace

void CommandLibraryCodec::save(QSettings &settings, const QString &prefix,
                               const CommandLibrary &library)
{
    // A large library through QSettings' own maps costs hundreds of bytes per key: an INI
    // file is rewritten as a stream where that is known to give the same bytes. A small
    // one goes through the maps: the stream rewrites the whole store file twice, which
    // costs more than the maps once the store holds more than the library (a project).
    if (streamingEnabled() && libraryItems(library) >= streamingThreshold() &&
        CommandLibraryIni::saveStreaming(settings, prefix, library))
        return;
    saveThroughSettings(settings, prefix, library);
}

CommandLibrary CommandLibraryCodec::load(QSettings &settings, const QString &prefix)
{
    if (streamingEnabled()) {
        if (std::optional<CommandLibrary> library =
                CommandLibraryIni::loadStreaming(settings, prefix))
            return *std::move(library);
    }
    return loadThroughSettings(settings, prefix);
}

bool CommandLibraryCodec::contains(QSettings &settings, const QString &prefix)
{
    if (streamingEnabled()) {
        if (const std::optional<bool> found =
                CommandLibraryIni::containsStreaming(settings, prefix))
            return *found;
    }
    return settings.contains(prefix + QStringLiteral("Commands/Count")) ||
           settings.contains(prefix + QStringLiteral("Sequences/Count"));
}

bool CommandLibraryCodec::writeShareFile(const QString &path, const CommandLibrary &library,
                                         QString *error)
{
    // The system's reason of a failure where there is one, else what could not be done
    // (a device's text that names no cause is the text every device starts with).
    auto fail = [error](const QString &reason, const QString &otherwise) {
        if (error)
            *error = reason.isEmpty() || reason == QFile().errorString() ? otherwise : reason;
        return false;
    };
    const QString couldNotWrite = tr("The file could not be written.");
    const QFileInfo target(path);
    const bool existed = target.exists();

    // The INI is built in a fresh file beside the target, so nothing of an older file is
    // merged into it and the older file stays whole until the new one is complete.
    QTemporaryFile staging(target.absolutePath() + QStringLiteral("/.vyncmd-XXXXXX"));
    QFile built;
    {
        if (!staging.open())
            return fail(QString(), couldNotWrite);
        staging.close();
        {
            QSettings ini(staging.fileName(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("VynCmd/Format"), 1);
            ini.setValue(QStringLiteral("VynCmd/Application"), QStringLiteral("Pelorin"));
            save(ini, QString(), library);
            ini.sync();
            // The settings API renames a staging file that the disk or the file-size limit
            // cut short and reports no error: the file is checked, and asked why.
            if (ini.status() != QSettings::NoError || !SettingsFile::writtenWhole(ini))
                return fail(FileWrite::growthRefusal(staging.fileName()), couldNotWrite);
        }
        // The store may have replaced the file under that name: open it by name, and copy it
        // in pieces, so that a large library is never held twice.
        built.setFileName(staging.fileName());
        if (!built.open(QIODevice::ReadOnly))
            return fail(built.errorString(), couldNotWrite);
    }

    const QString couldNotReplace =
        existed ? tr("The existing file could not be replaced.") : couldNotWrite;
    FileWrite::Target file(path);
    QString reason;
    if (!file.open(&reason))
        return fail(reason, couldNotReplace);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = built.read(piece.data(), piece.size());
        if (n == 0)
            break;
        if (n < 0)
            return fail(built.errorString(), couldNotWrite);
        if (!FileWrite::writeAll(file.device(), QByteArrayView(piece.constData(), n), &reason))
            return fail(reason, couldNotWrite);
    }
    if (beforeCommitHook()) {
        if (auto *saveFile = qobject_cast<QSaveFile *>(&file.device()))
            beforeCommitHook()(*saveFile);
    }
    if (!file.commit(&reason))
        return fail(reason, couldNotReplace);
    return true;
}

bool CommandLibraryCodec::readShareFile(const QString &path, CommandLibrary *library,
                                        QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (!QFileInfo(path).isFile())
        return fail(tr("The file does not exist."));
    // The settings API keeps what it parsed of a path and does not parse an unchanged file
    // again, so a second import of a damaged file would see no error and read what it could:
    // the file is read from a copy of its own, parsed afresh every time.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("import.vyncmd"));
    if (!scratch.isValid() || !QFile::copy(path, copy))
        return fail(tr("The file could not be read."));
    QSettings ini(copy, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return fail(tr("The file could not be read."));
    if (!ini.contains(QStringLiteral("VynCmd/Format")))
        return fail(tr("This is not a VYN command file."));
    const CommandLibrary loaded = load(ini, QString());
    if (library)
        *library = loaded;
    return true;
}

void CommandLibraryCodec::setBeforeCommitHook(BeforeCommitHook hook)
{
    beforeCommitHook() = std::move(hook);
}

void CommandLibraryCodec::setStreamingEnabled(bool enabled)
{
    streamingEnabled() = enabled;
}

void CommandLibraryCodec::setStreamingThreshold(qsizetype items)
{
    streamingThreshold() = std::max<qsizetype>(0, items);
}
