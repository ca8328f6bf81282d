#include "automation/command_library_codec.h"

#include "automation/command_library_codec_p.h"

#include "port/file_write.h"
#include "port/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <limits>
#include <optional>

using namespace CommandLibraryFields;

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

} // namespace

namespace CommandLibraryFields {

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

} // namespace CommandLibraryFields

namespace {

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

} // namespace

namespace CommandLibraryFields {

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

} // namespace CommandLibraryFields

namespace {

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
