#pragma once

// What must hold for any file a user opens or imports, read by the readers of such files:
// the project file, the command file, frame-template storage and text form, script-library
// storage and script files, and the replay reader. Each check writes the input to a file of
// its own and reads it as the program does; it returns the first rule broken, in words, or
// an empty string. Above all, what is read can be stored and read back unchanged, and the
// command library's streamed reading of a file agrees with the settings API's. The
// libFuzzer harness (file_fuzzer.cpp) and the seed test (tst_fuzz_seeds) share them.

#include "automation/auto_reply_codec.h"
#include "automation/command_library_codec.h"
#include "bridge/bridge_codec.h"
#include "decode/frame_template_codec.h"
#include "decode/frame_template_text.h"
#include "plot/plot_codec.h"
#include "replay/replay_index.h"
#include "replay/replay_reader.h"
#include "scripting/script_library_codec.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace filefuzz {

// A fresh path for each file: the settings API keeps what it read of a path for a while,
// so a path written twice within that time could be read as it was.
inline QString freshPath(const char *suffix)
{
    static QTemporaryDir dir;
    static quint64 counter = 0;
    return dir.filePath(QStringLiteral("f%1%2").arg(++counter).arg(QLatin1String(suffix)));
}

struct TempFile
{
    QString path;
    explicit TempFile(const char *suffix) : path(freshPath(suffix)) {}
    TempFile(const char *suffix, const QByteArray &bytes) : path(freshPath(suffix))
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    ~TempFile() { QFile::remove(path); }
    QByteArray bytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The command library of a store, read streamed (the program's way for one INI file) and
// through the settings API's own key maps.
inline QString libraryReadingsDiffer(const QString &path, const QString &prefix,
                                     CommandLibrary *streamed)
{
    CommandLibraryCodec::setStreamingEnabled(true);
    {
        QSettings ini(path, QSettings::IniFormat);
        *streamed = CommandLibraryCodec::load(ini, prefix);
    }
    CommandLibraryCodec::setStreamingEnabled(false);
    CommandLibrary reference;
    {
        QSettings ini(path, QSettings::IniFormat);
        reference = CommandLibraryCodec::load(ini, prefix);
    }
    CommandLibraryCodec::setStreamingEnabled(true);
    if (!(*streamed == reference))
        return QStringLiteral("the streamed command library differs from the settings API's "
                              "(%1/%2 groups, %3/%4 sequences)")
            .arg(streamed->groups.size())
            .arg(reference.groups.size())
            .arg(streamed->sequences.size())
            .arg(reference.sequences.size());
    return {};
}

inline QString libraryLimits(const CommandLibrary &library)
{
    if (library.groups.size() > CommandLibrary::kMaxGroups)
        return QStringLiteral("%1 groups").arg(library.groups.size());
    for (const CommandGroup &group : library.groups) {
        if (group.commands.size() > CommandLibrary::kMaxCommands)
            return QStringLiteral("%1 commands in a group").arg(group.commands.size());
    }
    if (library.sequences.size() > CommandLibrary::kMaxSequences)
        return QStringLiteral("%1 sequences").arg(library.sequences.size());
    for (const Sequence &sequence : library.sequences) {
        if (sequence.steps.size() > CommandLibrary::kMaxSteps)
            return QStringLiteral("%1 steps in a sequence").arg(sequence.steps.size());
    }
    return {};
}

// The library stored again under the prefix, streamed and through the settings API, reads
// back as it was.
inline QString libraryRoundTrip(const CommandLibrary &library, const QString &prefix)
{
    for (const bool streaming : {true, false}) {
        CommandLibraryCodec::setStreamingEnabled(streaming);
        CommandLibraryCodec::setStreamingThreshold(0);
        TempFile stored(".ini");
        {
            QSettings ini(stored.path, QSettings::IniFormat);
            CommandLibraryCodec::save(ini, prefix, library);
        }
        CommandLibrary back;
        {
            QSettings ini(stored.path, QSettings::IniFormat);
            back = CommandLibraryCodec::load(ini, prefix);
        }
        CommandLibraryCodec::setStreamingEnabled(true);
        CommandLibraryCodec::setStreamingThreshold(256);
        if (!(back == library))
            return streaming ? QStringLiteral("the command library stored streamed reads back "
                                              "changed")
                             : QStringLiteral("the command library stored through the settings "
                                              "API reads back changed");
    }
    return {};
}

// What a project file holds beside the panes' port settings: per pane the auto reply, plot
// and decoder choice, then the bridges, the command library, the frame templates and the
// scripts. Each is read, stored again and read back the same.
inline QString projectFileViolation(const QByteArray &bytes)
{
    const TempFile file(".vyn", bytes);
    CommandLibrary streamed;
    if (const QString diff = libraryReadingsDiffer(file.path, QString(), &streamed);
        !diff.isEmpty())
        return diff;
    if (const QString limits = libraryLimits(streamed); !limits.isEmpty())
        return limits;
    QSettings settings(file.path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return {};
    QList<int> panes;
    for (const QString &group : settings.childGroups()) {
        bool ok = false;
        const int pane = group.toInt(&ok);
        if (ok && pane >= 0 && pane < 16)
            panes.append(pane);
    }
    struct Pane
    {
        QString key;
        AutoReplyConfig autoReply;
        PlotConfig plot;
        DecoderChoice choice;
    };
    QList<Pane> read;
    for (const int pane : panes) {
        const QString key = QString::number(pane) + QLatin1Char('/');
        read.append({key, AutoReplyCodec::load(settings, key + QLatin1String("AutoReply")),
                     PlotCodec::load(settings, key + QLatin1String("Plot")),
                     FrameTemplateCodec::loadChoice(settings, key + QLatin1String("Decode"))});
    }
    const QList<BridgeConfig> bridges = BridgeCodec::load(settings);
    const QList<FrameTemplate> templates = FrameTemplateCodec::load(settings, QString());
    const ScriptLibrary scripts = ScriptLibraryCodec::load(settings, QString());

    const TempFile stored(".vyn");
    {
        QSettings out(stored.path, QSettings::IniFormat);
        for (const Pane &pane : read) {
            AutoReplyCodec::save(out, pane.key + QLatin1String("AutoReply"), pane.autoReply);
            PlotCodec::save(out, pane.key + QLatin1String("Plot"), pane.plot);
            FrameTemplateCodec::saveChoice(out, pane.key + QLatin1String("Decode"), pane.choice);
        }
        BridgeCodec::save(out, bridges);
        FrameTemplateCodec::save(out, QString(), templates);
        ScriptLibraryCodec::save(out, QString(), scripts);
    }
    const QByteArray first = stored.bytes();
    QSettings back(stored.path, QSettings::IniFormat);
    for (const Pane &pane : read) {
        if (!(AutoReplyCodec::load(back, pane.key + QLatin1String("AutoReply")) == pane.autoReply))
            return QStringLiteral("pane %1: the auto reply reads back changed").arg(pane.key);
        if (!(PlotCodec::load(back, pane.key + QLatin1String("Plot")) == pane.plot))
            return QStringLiteral("pane %1: the plot reads back changed").arg(pane.key);
        if (!(FrameTemplateCodec::loadChoice(back, pane.key + QLatin1String("Decode")) ==
              pane.choice))
            return QStringLiteral("pane %1: the decoder choice reads back changed").arg(pane.key);
    }
    if (!(FrameTemplateCodec::load(back, QString()) == templates))
        return QStringLiteral("the frame templates read back changed");
    if (ScriptLibraryCodec::load(back, QString()) != scripts)
        return QStringLiteral("the scripts read back changed");
    // Bridges have no equality: stored again, the file comes out byte for byte the same.
    const QList<BridgeConfig> bridgesBack = BridgeCodec::load(back);
    if (bridgesBack.size() != bridges.size())
        return QStringLiteral("%1 bridges read back as %2")
            .arg(bridges.size())
            .arg(bridgesBack.size());
    const TempFile again(".vyn");
    {
        QSettings out(again.path, QSettings::IniFormat);
        for (const Pane &pane : read) {
            AutoReplyCodec::save(out, pane.key + QLatin1String("AutoReply"), pane.autoReply);
            PlotCodec::save(out, pane.key + QLatin1String("Plot"), pane.plot);
            FrameTemplateCodec::saveChoice(out, pane.key + QLatin1String("Decode"), pane.choice);
        }
        BridgeCodec::save(out, bridgesBack);
        FrameTemplateCodec::save(out, QString(), templates);
        ScriptLibraryCodec::save(out, QString(), scripts);
    }
    if (again.bytes() != first)
        return QStringLiteral("the bridges stored again differ");
    return libraryRoundTrip(streamed, QString());
}

// A command file: read streamed and through the settings API alike (or refused alike, with
// a reason), within the library's limits, and written and read again unchanged.
inline QString commandFileViolation(const QByteArray &bytes)
{
    const TempFile file(".vyncmd", bytes);
    CommandLibrary streamed;
    QString error;
    const bool ok = CommandLibraryCodec::readShareFile(file.path, &streamed, &error);
    if (!ok && error.isEmpty())
        return QStringLiteral("refused without a reason");
    CommandLibraryCodec::setStreamingEnabled(false);
    CommandLibrary reference;
    QString referenceError;
    const bool referenceOk =
        CommandLibraryCodec::readShareFile(file.path, &reference, &referenceError);
    CommandLibraryCodec::setStreamingEnabled(true);
    if (ok != referenceOk || error != referenceError)
        return QStringLiteral("streamed \"%1\", through the settings API \"%2\"")
            .arg(ok ? QStringLiteral("read") : error,
                 referenceOk ? QStringLiteral("read") : referenceError);
    if (!ok)
        return {};
    if (!(streamed == reference))
        return QStringLiteral("the streamed command library differs from the settings API's");
    if (const QString limits = libraryLimits(streamed); !limits.isEmpty())
        return limits;
    const TempFile written(".vyncmd");
    if (!CommandLibraryCodec::writeShareFile(written.path, streamed, &error))
        return QStringLiteral("could not write it again: ") + error;
    CommandLibrary back;
    if (!CommandLibraryCodec::readShareFile(written.path, &back, &error))
        return QStringLiteral("could not read it again: ") + error;
    if (!(back == streamed))
        return QStringLiteral("the command file written again reads back changed");
    return {};
}

// Frame templates: an even first byte reads the rest as a store of templates (read, stored
// and read back the same, within the limits of a template); an odd one reads it as the
// editor's texts, one per line (hex bytes, a "When" condition, a bit range, a name), each
// of which a successful parse gives back unchanged when formatted and parsed again.
inline QString frameTemplateViolation(const QByteArray &input)
{
    if (input.isEmpty())
        return {};
    const QByteArray rest = input.sliced(1);
    if (quint8(input.at(0)) % 2 == 0) {
        const TempFile file(".ini", rest);
        QList<FrameTemplate> templates;
        {
            QSettings settings(file.path, QSettings::IniFormat);
            templates = FrameTemplateCodec::load(settings, QString());
        }
        for (const FrameTemplate &t : templates) {
            if (t.header.size() > FrameTemplate::kMaxHeaderBytes)
                return QStringLiteral("a header of %1 bytes").arg(t.header.size());
            if (t.fields.size() > FrameTemplate::kMaxFields)
                return QStringLiteral("%1 fields").arg(t.fields.size());
        }
        const TempFile stored(".ini");
        {
            QSettings settings(stored.path, QSettings::IniFormat);
            FrameTemplateCodec::save(settings, QString(), templates);
        }
        QSettings settings(stored.path, QSettings::IniFormat);
        if (!(FrameTemplateCodec::load(settings, QString()) == templates))
            return QStringLiteral("the templates read back changed");
        return {};
    }
    const QStringList lines = QString::fromUtf8(rest).split(QLatin1Char('\n'));
    for (const QString &text : lines) {
        QByteArray bytes;
        QString error;
        if (FrameTemplateText::parseHex(text, &bytes, &error)) {
            QByteArray again;
            if (!FrameTemplateText::parseHex(FrameTemplateText::formatHex(bytes), &again, &error) ||
                again != bytes)
                return QStringLiteral("hex \"%1\" does not read back").arg(text);
        } else if (error.isEmpty()) {
            return QStringLiteral("hex \"%1\" refused without a reason").arg(text);
        }
        int offset = -1;
        unsigned char value = 0;
        if (FrameTemplateText::parseWhen(text, &offset, &value)) {
            int offset2 = -1;
            unsigned char value2 = 0;
            if (!FrameTemplateText::parseWhen(FrameTemplateText::formatWhen(offset, value),
                                              &offset2, &value2) ||
                offset2 != offset || value2 != value)
                return QStringLiteral("condition \"%1\" does not read back").arg(text);
        }
        int first = -1;
        int count = -1;
        if (FrameTemplateText::parseBits(text, &first, &count)) {
            int first2 = -1;
            int count2 = -1;
            if (first < 0 || count < 1)
                return QStringLiteral("bits \"%1\" read as %2, %3").arg(text).arg(first).arg(count);
            if (!FrameTemplateText::parseBits(FrameTemplateText::formatBits(first, count), &first2,
                                              &count2) ||
                first2 != first || count2 != count)
                return QStringLiteral("bits \"%1\" do not read back").arg(text);
        }
        const QString unique = FrameTemplateText::uniqueName(text, lines);
        if (lines.contains(unique) && !text.isEmpty())
            return QStringLiteral("\"%1\" is not a new name").arg(unique);
    }
    return {};
}

inline QString scriptLimits(const Script &script)
{
    if (script.name.size() > ScriptLibraryCodec::kMaxNameLength)
        return QStringLiteral("a name of %1 units").arg(script.name.size());
    if (script.source.toUtf8().size() > ScriptLibraryCodec::kMaxSourceBytes)
        return QStringLiteral("a source of %1 bytes").arg(script.source.toUtf8().size());
    if (script.source.contains(QLatin1Char('\r')))
        return QStringLiteral("a CR left in the source");
    return {};
}

// Scripts: an even first byte reads the rest as a store of the script library (read within
// its limits, stored and read back the same); an odd one as a ".lua" file (read with LF line
// breaks, written and read back the same, or refused with a reason).
inline QString scriptLibraryViolation(const QByteArray &input)
{
    if (input.isEmpty())
        return {};
    const QByteArray rest = input.sliced(1);
    if (quint8(input.at(0)) % 2 == 0) {
        const TempFile file(".ini", rest);
        ScriptLibrary library;
        {
            QSettings settings(file.path, QSettings::IniFormat);
            library = ScriptLibraryCodec::load(settings, QString());
        }
        if (library.scripts.size() > ScriptLibraryCodec::kMaxScripts)
            return QStringLiteral("%1 scripts").arg(library.scripts.size());
        for (const Script &script : library.scripts) {
            if (const QString limits = scriptLimits(script); !limits.isEmpty())
                return limits;
        }
        const TempFile stored(".ini");
        {
            QSettings settings(stored.path, QSettings::IniFormat);
            ScriptLibraryCodec::save(settings, QString(), library);
        }
        QSettings settings(stored.path, QSettings::IniFormat);
        if (ScriptLibraryCodec::load(settings, QString()) != library)
            return QStringLiteral("the scripts read back changed");
        return {};
    }
    const TempFile file(".lua", rest);
    Script script;
    QString error;
    if (!ScriptLibraryCodec::readScriptFile(file.path, &script, &error))
        return error.isEmpty() ? QStringLiteral("refused without a reason") : QString();
    if (const QString limits = scriptLimits(script); !limits.isEmpty())
        return limits;
    const TempFile written(".lua");
    if (!ScriptLibraryCodec::writeScriptFile(written.path, script, &error))
        return QStringLiteral("could not write it again: ") + error;
    Script back;
    if (!ScriptLibraryCodec::readScriptFile(written.path, &back, &error))
        return QStringLiteral("could not read it again: ") + error;
    if (back.source != script.source)
        return QStringLiteral("the script written again reads back changed");
    return {};
}

inline std::unique_ptr<QIODevice> replayDevice(const QByteArray &bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

inline QString replayEventLine(const ReplayEvent &e)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(e.ordinal)
        .arg(e.t)
        .arg(e.port)
        .arg(e.event.tUs)
        .arg(int(e.event.kind))
        .arg(QString::fromLatin1(e.event.data.toHex()), e.event.text);
}

// A recording: indexed in small steps with checkpoints every few events, then read through.
// The reader hands out exactly the events the index counted, numbered in order, with play
// times that never go back and the index's data bytes; a jump to any event or time goes on
// exactly as reading from the start would.
inline QString replayReaderViolation(const QByteArray &bytes)
{
    ReplayIndex index;
    {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        ReplayIndexer indexer(&device, &index, {3, 256, 1024});
        for (int steps = 0; indexer.step(97); ++steps) {
            if (steps > bytes.size() + 2)
                return QStringLiteral("the index does not end");
        }
    }
    ReplayReader reader(replayDevice(bytes), &index);
    QStringList all;
    qint64 lastT = std::numeric_limits<qint64>::min();
    qint64 data = 0;
    ReplayEvent e;
    while (reader.peek(&e)) {
        if (e.ordinal != all.size())
            return QStringLiteral("event %1 numbered %2").arg(all.size()).arg(e.ordinal);
        if (e.t < lastT)
            return QStringLiteral("event %1 plays at %2 after %3")
                .arg(e.ordinal)
                .arg(e.t)
                .arg(lastT);
        if (e.port >= index.ports.size())
            return QStringLiteral("event %1 on port %2 of %3")
                .arg(e.ordinal)
                .arg(e.port)
                .arg(index.ports.size());
        lastT = e.t;
        data += e.event.data.size();
        all.append(replayEventLine(e));
        reader.pop();
        if (all.size() > index.eventCount)
            break;
    }
    if (all.size() != index.eventCount)
        return QStringLiteral("%1 events read, %2 indexed").arg(all.size()).arg(index.eventCount);
    if (data != index.dataBytes)
        return QStringLiteral("%1 data bytes read, %2 indexed").arg(data).arg(index.dataBytes);
    for (qint64 k = 0; k <= qint64(all.size()); k += std::max<qint64>(1, all.size() / 7)) {
        if (!reader.seekOrdinal(k) || reader.position() != k)
            return QStringLiteral("no jump to event %1").arg(k);
        for (qint64 i = k; i < std::min<qint64>(k + 3, all.size()); ++i) {
            if (!reader.peek(&e) || replayEventLine(e) != all.at(i))
                return QStringLiteral("after a jump to %1, event %2 differs").arg(k).arg(i);
            reader.pop();
        }
        if (k == all.size() && reader.peek(&e))
            return QStringLiteral("an event past the end");
    }
    for (const QString &line : std::as_const(all)) {
        const qint64 t = line.section(QLatin1Char(' '), 1, 1).toLongLong();
        const qint64 at = reader.ordinalAtTime(t);
        if (at < 0 || at >= all.size() ||
            all.at(at).section(QLatin1Char(' '), 1, 1).toLongLong() != t)
            return QStringLiteral("the time %1 found event %2").arg(t).arg(at);
        if (at > 0 && all.at(at - 1).section(QLatin1Char(' '), 1, 1).toLongLong() >= t)
            return QStringLiteral("the time %1 found a later event %2").arg(t).arg(at);
    }
    return {};
}

} // namespace filefuzz
