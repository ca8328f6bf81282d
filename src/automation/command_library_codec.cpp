#include "automation/command_library_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>

namespace {

constexpr int kMaxMs = 3600000;
constexpr int kMaxLoopCount = 1000000;

CommandLibraryCodec::BeforeCommitHook &beforeCommitHook()
{
    static CommandLibraryCodec::BeforeCommitHook hook;
    return hook;
}

// A stored integer, clamped. Anything unreadable gives the fallback; a huge stored count
// never decides how much is read.
qint64 readClamped(QSettings &settings, const QString &key, qint64 fallback, qint64 low,
                   qint64 high)
{
    const QVariant v = settings.value(key);
    qint64 n = fallback;
    if (v.isValid()) {
        bool ok = false;
        n = v.toLongLong(&ok);
        if (!ok)
            n = fallback;
    }
    return qBound(low, n, high);
}

int readOptionalKind(QSettings &settings, const QString &key, int high)
{
    const qint64 n = readClamped(settings, key, -1, std::numeric_limits<qint64>::min(),
                                 std::numeric_limits<qint64>::max());
    if (n == -1)
        return -1;
    return int(qBound(qint64(0), n, qint64(high)));
}

void saveCommand(QSettings &settings, const QString &base, const QString &keyPrefix,
                 const Command &command)
{
    auto key = [&](const char *name) { return base + keyPrefix + QLatin1String(name); };
    settings.setValue(key("Name"), command.name);
    settings.setValue(key("Format"), command.format);
    settings.setValue(key("Text"), command.text);
    settings.setValue(key("LineEnding"), command.lineEnding);
    settings.setValue(key("Checksum"), command.checksum);
    if (!command.shortcut.isEmpty())
        settings.setValue(key("Shortcut"), command.shortcut);
    if (!command.note.isEmpty())
        settings.setValue(key("Note"), command.note);
}

Command loadCommand(QSettings &settings, const QString &base, const QString &keyPrefix)
{
    auto key = [&](const char *name) { return base + keyPrefix + QLatin1String(name); };
    Command c;
    c.name = settings.value(key("Name")).toString();
    c.text = settings.value(key("Text")).toString();
    c.shortcut = settings.value(key("Shortcut")).toString();
    c.note = settings.value(key("Note")).toString();
    c.format = readClamped(settings, key("Format"), 0, std::numeric_limits<qint64>::min(),
                           std::numeric_limits<qint64>::max()) == 1
                   ? 1
                   : 0;
    c.lineEnding = readOptionalKind(settings, key("LineEnding"), 4);
    c.checksum = readOptionalKind(settings, key("Checksum"), 5);
    return c;
}

QString numbered(const QString &base, qsizetype n)
{
    return base + QString::number(n) + QLatin1Char('/');
}

} // namespace

void CommandLibraryCodec::save(QSettings &settings, const QString &prefix,
                               const CommandLibrary &library)
{
    const QString commands = prefix + QStringLiteral("Commands");
    const QString sequences = prefix + QStringLiteral("Sequences");
    settings.remove(commands);
    settings.remove(sequences);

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
            saveCommand(settings, numbered(base, c), QString(), group.commands[c]);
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
            switch (step.kind) {
            case SequenceStepKind::Send:
                saveCommand(settings, stepBase, QStringLiteral("Command"), step.command);
                break;
            case SequenceStepKind::Wait:
                settings.setValue(stepBase + QStringLiteral("Ms"), step.ms);
                break;
            case SequenceStepKind::Expect:
                settings.setValue(stepBase + QStringLiteral("Ms"), step.ms);
                settings.setValue(stepBase + QStringLiteral("Match"), int(step.match));
                settings.setValue(stepBase + QStringLiteral("Pattern"), step.pattern);
                settings.setValue(stepBase + QStringLiteral("ContinueOnFail"), step.continueOnFail);
                break;
            case SequenceStepKind::Repeat:
                settings.setValue(stepBase + QStringLiteral("Label"), step.label);
                settings.setValue(stepBase + QStringLiteral("LoopCount"), step.loopCount);
                break;
            case SequenceStepKind::Label:
                settings.setValue(stepBase + QStringLiteral("Label"), step.label);
                break;
            }
        }
    }
}

CommandLibrary CommandLibraryCodec::load(QSettings &settings, const QString &prefix)
{
    CommandLibrary library;
    const QString groupsBase = prefix + QStringLiteral("Commands/");
    const qint64 groupCount = readClamped(settings, groupsBase + QStringLiteral("Count"), 0, 0,
                                          CommandLibrary::kMaxGroups);
    for (qint64 g = 0; g < groupCount; ++g) {
        const QString base = numbered(groupsBase, g);
        CommandGroup group;
        group.name = settings.value(base + QStringLiteral("Name")).toString();
        const qint64 count = readClamped(settings, base + QStringLiteral("Count"), 0, 0,
                                         CommandLibrary::kMaxCommands);
        for (qint64 c = 0; c < count; ++c)
            group.commands.append(loadCommand(settings, numbered(base, c), QString()));
        library.groups.append(group);
    }

    const QString sequencesBase = prefix + QStringLiteral("Sequences/");
    const qint64 sequenceCount = readClamped(settings, sequencesBase + QStringLiteral("Count"), 0,
                                             0, CommandLibrary::kMaxSequences);
    for (qint64 s = 0; s < sequenceCount; ++s) {
        const QString base = numbered(sequencesBase, s);
        Sequence sequence;
        sequence.name = settings.value(base + QStringLiteral("Name")).toString();
        const qint64 count =
            readClamped(settings, base + QStringLiteral("Count"), 0, 0, CommandLibrary::kMaxSteps);
        for (qint64 k = 0; k < count; ++k) {
            const QString stepBase = numbered(base, k);
            SequenceStep step;
            const qint64 kind =
                readClamped(settings, stepBase + QStringLiteral("Kind"), 0,
                            std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
            step.kind = kind >= 1 && kind <= 4 ? SequenceStepKind(kind) : SequenceStepKind::Send;
            switch (step.kind) {
            case SequenceStepKind::Send:
                step.command = loadCommand(settings, stepBase, QStringLiteral("Command"));
                break;
            case SequenceStepKind::Wait:
                step.ms =
                    int(readClamped(settings, stepBase + QStringLiteral("Ms"), 1000, 0, kMaxMs));
                break;
            case SequenceStepKind::Expect: {
                step.ms =
                    int(readClamped(settings, stepBase + QStringLiteral("Ms"), 1000, 0, kMaxMs));
                const qint64 match = readClamped(settings, stepBase + QStringLiteral("Match"), 0,
                                                 std::numeric_limits<qint64>::min(),
                                                 std::numeric_limits<qint64>::max());
                step.match =
                    match >= 1 && match <= 3 ? AutoReplyMatch(match) : AutoReplyMatch::Text;
                step.pattern = settings.value(stepBase + QStringLiteral("Pattern")).toString();
                step.continueOnFail =
                    settings.value(stepBase + QStringLiteral("ContinueOnFail"), false).toBool();
                break;
            }
            case SequenceStepKind::Repeat:
                step.label = settings.value(stepBase + QStringLiteral("Label")).toString();
                step.loopCount = int(readClamped(settings, stepBase + QStringLiteral("LoopCount"),
                                                 2, 0, kMaxLoopCount));
                break;
            case SequenceStepKind::Label:
                step.label = settings.value(stepBase + QStringLiteral("Label")).toString();
                break;
            }
            sequence.steps.append(step);
        }
        library.sequences.append(sequence);
    }
    return library;
}

bool CommandLibraryCodec::contains(QSettings &settings, const QString &prefix)
{
    return settings.contains(prefix + QStringLiteral("Commands/Count")) ||
           settings.contains(prefix + QStringLiteral("Sequences/Count"));
}

bool CommandLibraryCodec::writeShareFile(const QString &path, const CommandLibrary &library,
                                         QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QString couldNotWrite = tr("The file could not be written.");
    const QFileInfo target(path);
    const bool existed = target.exists();

    // The INI is built in a fresh file beside the target, so nothing of an older file is
    // merged into it and the older file stays whole until the new one is complete.
    QByteArray bytes;
    {
        QTemporaryFile staging(target.absolutePath() + QStringLiteral("/.vyncmd-XXXXXX"));
        if (!staging.open())
            return fail(couldNotWrite);
        staging.close();
        {
            QSettings ini(staging.fileName(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("VynCmd/Format"), 1);
            ini.setValue(QStringLiteral("VynCmd/Application"), QStringLiteral("Pelorin"));
            save(ini, QString(), library);
            ini.sync();
            if (ini.status() != QSettings::NoError)
                return fail(couldNotWrite);
        }
        // The store may have replaced the file under that name; read it by name.
        QFile built(staging.fileName());
        if (!built.open(QIODevice::ReadOnly))
            return fail(couldNotWrite);
        bytes = built.readAll();
    }

    const QString couldNotReplace =
        existed ? tr("The existing file could not be replaced.") : couldNotWrite;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(couldNotReplace);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return fail(couldNotWrite);
    }
    if (beforeCommitHook())
        beforeCommitHook()(file);
    if (!file.commit())
        return fail(couldNotReplace);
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
    QSettings ini(path, QSettings::IniFormat);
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
