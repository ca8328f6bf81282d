#pragma once

// What the files of the command library's store codec share: the stored fields of
// commands and steps, and the pieces of the INI stream (its lines, escapes and keys, the
// writer and the reader). Only automation/command_library_codec*.cpp include this header.

#include "automation/command_library_codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>
#include <utility>

class QSettings;

namespace CommandLibraryFields {

// A stored integer, clamped. Anything unreadable gives the fallback; a huge stored count
// never decides how much is read.
qint64 clampedNumber(const QVariant &v, qint64 fallback, qint64 low, qint64 high);

// The stored fields of a command, in the order their keys sort (with or without the
// "Command" key prefix of a Send step).
enum class CommandField { Checksum, Format, LineEnding, Name, Note, Shortcut, Text };
inline constexpr std::array<std::pair<CommandField, const char *>, 7> kCommandFields = {{
    {CommandField::Checksum, "Checksum"},
    {CommandField::Format, "Format"},
    {CommandField::LineEnding, "LineEnding"},
    {CommandField::Name, "Name"},
    {CommandField::Note, "Note"},
    {CommandField::Shortcut, "Shortcut"},
    {CommandField::Text, "Text"},
}};

// An invalid value (a missing key) leaves the field as a default Command holds it.
void setCommandField(Command &c, CommandField field, const QVariant &v);

// The fields of a step besides its command, in the order their keys sort.
enum class StepField { ContinueOnFail, Kind, Label, LoopCount, Match, Ms, Pattern };
inline constexpr std::array<std::pair<StepField, const char *>, 7> kStepFields = {{
    {StepField::ContinueOnFail, "ContinueOnFail"},
    {StepField::Kind, "Kind"},
    {StepField::Label, "Label"},
    {StepField::LoopCount, "LoopCount"},
    {StepField::Match, "Match"},
    {StepField::Ms, "Ms"},
    {StepField::Pattern, "Pattern"},
}};

SequenceStepKind stepKind(const QVariant &v);
// Whether a step of this kind stores the field; the others are neither written nor read.
bool stepUses(SequenceStepKind kind, StepField field);
// Kind is not set here: it decides which fields are read at all.
void setStepField(SequenceStep &step, StepField field, const QVariant &v);
QVariant commandFieldValue(const Command &c, CommandField field);
// Invalid for a field the step's kind does not store.
QVariant stepFieldValue(const SequenceStep &step, StepField field);

} // namespace CommandLibraryFields

// ---- The library as a stream of INI lines --------------------------------------------------
//
// QSettings writes an INI file as a pure function of its keys: sections by name ("General"
// first), keys by name within a section, each value escaped in one way. So the library's
// lines can be written and read as a stream, in the memory of one record, with the bytes
// QSettings would write and the values it would read. Whatever this reader does not know
// for certain (comments in the library, unusual escapes, lists, other value types, a store
// with fallback files) makes the caller go through QSettings instead.
namespace CommandLibraryIni {

// One logical line as QSettings splits an INI file: leading space, empty lines and ';'
// comment lines skipped, quotes and backslashes carrying a line over a line end. Returns
// false when no line is left; *pos moves past the line.
bool splitLine(const char *data, qsizetype size, qsizetype *pos, qsizetype *lineStart,
               qsizetype *lineLen, qsizetype *equalsPos);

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

// A key or section name as QSettings reads it: '\\' for '/', %XX and %UXXXX for others.
QString unescapeKey(QByteArrayView key);
// A value as QSettings writes a QString, int, qint64 or bool: the text of the value ("@" in
// front of a leading "@", "@String(...)" around one holding a NUL), then escaped, quoted
// when it holds ';', ',' or '=' or starts or ends with a space.
void escapeValue(const QVariant &value, QByteArray &out);
// A value as QSettings reads it back into a QString, for the forms escapeValue writes; false
// for anything else (lists, other types, escapes it never writes, bytes that are not UTF-8).
bool unescapeValue(QByteArrayView raw, QString *out);
// The stores the stream can stand in for: one INI file, no open group.
bool streamable(QSettings &settings, const QString &prefix);
// Whether reading may miss values QSettings would find in the files it falls back to.
bool hasFallbackFiles(QSettings &settings);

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
bool sectionName(QByteArrayView line, QString *name);
QString fullKey(const QString &section, QByteArrayView rawKey);
// Keys of the library are written with letters and digits only; anything else in a key of
// a library section may be read in ways the stream does not follow.
bool plainRawKey(QByteArrayView key);
// Decimal indices 0..n-1 in the order their keys sort: as text, "1" < "10" < "2".
QList<int> keyOrder(qsizetype n);

// The library written into, read from or looked for in the store file as QSettings would;
// false or nothing when the stream cannot stand in for the store (the caller then goes
// through QSettings).
bool saveStreaming(QSettings &settings, const QString &prefix, const CommandLibrary &library);
std::optional<CommandLibrary> loadStreaming(QSettings &settings, const QString &prefix);
std::optional<bool> containsStreaming(QSettings &settings, const QString &prefix);

} // namespace CommandLibraryIni
