// The command library as a stream of INI lines: the writer, which merges the library's
// keys into the store file in QSettings' order, and the reader, which walks the file's
// key lines in order.
#include "automation/command_library_codec_p.h"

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

using namespace CommandLibraryFields;

namespace CommandLibraryIni {

namespace {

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
} // namespace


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
