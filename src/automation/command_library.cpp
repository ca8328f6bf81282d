/*
 * Compares, titles, describes, encodes and merges stored commands, command groups and sequences.
 * Equality runs down the nesting, from library to groups and sequences to commands and steps.
 * Encoding takes one of two paths: hex text goes through the parser shared with auto reply and
 * gets its checksum here, while other text goes to the message codec with a copy of the port
 * settings that carries the command's overrides. The functions keep no state between calls, and
 * only merge changes an object passed to it.
 */
#include "automation/command_library.h"

#include "port/message_codec.h"
#include "port/port_settings.h"

#include <QSet>

namespace {

constexpr int kTitleLength = 24;
constexpr int kPatternLength = 40;

// Simplified, and cut to n characters with an ellipsis when longer.
QString elide(const QString &text, int n)
{
    // Simplifying first turns line breaks and runs of blanks into single spaces, so the result
    // fits on one line and the limit counts only what is shown.
    const QString simple = text.simplified();
    if (simple.size() <= n)
        return simple;
    // The ellipsis takes one of the n places: with n = 24, a text of 30 characters becomes 23 plus
    // the ellipsis.
    return simple.left(n - 1) + QChar(0x2026);
}

} // namespace

bool operator==(const Command &a, const Command &b)
{
    return a.name == b.name && a.format == b.format && a.text == b.text &&
           a.lineEnding == b.lineEnding && a.checksum == b.checksum && a.shortcut == b.shortcut &&
           a.note == b.note;
}

bool operator==(const CommandGroup &a, const CommandGroup &b)
{
    return a.name == b.name && a.commands == b.commands;
}

bool operator==(const SequenceStep &a, const SequenceStep &b)
{
    // Every field counts whatever the kind, so two Wait steps that differ only in their pattern
    // are unequal.
    return a.kind == b.kind && a.command == b.command && a.ms == b.ms && a.match == b.match &&
           a.pattern == b.pattern && a.continueOnFail == b.continueOnFail && a.label == b.label &&
           a.loopCount == b.loopCount;
}

bool operator==(const Sequence &a, const Sequence &b)
{
    return a.name == b.name && a.steps == b.steps;
}

bool operator==(const CommandLibrary &a, const CommandLibrary &b)
{
    return a.groups == b.groups && a.sequences == b.sequences;
}

int CommandLibrary::commandCount() const
{
    int n = 0;
    for (const CommandGroup &group : groups)
        n += int(group.commands.size());
    return n;
}

QString CommandLibraryText::commandTitle(const Command &command)
{
    // A name is shown in full; only the fallback to the command's text is shortened.
    const QString name = command.name.trimmed();
    if (!name.isEmpty())
        return name;
    if (command.text.trimmed().isEmpty())
        return tr("(empty)");
    return elide(command.text, kTitleLength);
}

QString CommandLibraryText::uniqueName(const QString &name, const QList<QString> &taken)
{
    if (!taken.contains(name))
        return name;
    for (qint64 n = 2;; ++n) {
        // Both values go into one arg call, so a "%2" inside the name is not taken for a
        // placeholder. With "A" and "A (2)" taken, "A" becomes "A (3)".
        const QString candidate = QStringLiteral("%1 (%2)").arg(name, QString::number(n));
        if (!taken.contains(candidate))
            return candidate;
    }
}

QString CommandLibraryText::stepSummary(const SequenceStep &step)
{
    switch (step.kind) {
    case SequenceStepKind::Send:
        return tr("Send %1").arg(commandTitle(step.command));
    case SequenceStepKind::Wait:
        return tr("Wait %1 ms").arg(step.ms);
    case SequenceStepKind::Expect: {
        const QString pattern = elide(step.pattern, kPatternLength);
        if (step.ms > 0)
            return tr("Expect \"%1\" within %2 ms").arg(pattern, QString::number(step.ms));
        return tr("Expect \"%1\" (no time limit)").arg(pattern);
    }
    case SequenceStepKind::Repeat: {
        const QString target = step.label.isEmpty()
                                   ? tr("the start")
                                   : QLatin1Char('"') + step.label + QLatin1Char('"');
        if (step.loopCount != 0)
            return tr("Repeat from %1, %n time(s) in all", nullptr, step.loopCount).arg(target);
        return tr("Repeat from %1 until stopped").arg(target);
    }
    case SequenceStepKind::Label:
        return tr("Label \"%1\"").arg(step.label);
    }
    // A kind that no case handles gives an empty summary.
    return {};
}

QString CommandLibraryText::emptyCommandMessage()
{
    return tr("The command is empty.");
}

EncodeSendResult CommandLibraryText::encode(const Command &command, const FormatSetting &port)
{
    // -1 takes the port's checksum; any other value, 0 included, overrides it.
    const int checksum = command.checksum == -1 ? port.SendChecksum : command.checksum;
    EncodeSendResult result;
    if (command.format == 1) {
        QList<int> values;
        QString error;
        if (!AutoReplyEngine::parseHex(command.text, false, &values, &error)) {
            result.error = error;
            return result;
        }
        if (values.isEmpty()) {
            result.error = emptyCommandMessage();
            return result;
        }
        QByteArray bytes;
        bytes.reserve(values.size() + 4);
        for (int v : values)
            bytes.append(char(v));
        // The text is made before the checksum is added, so it shows only the command's own bytes.
        result.text = MessageCodec::toHexString(bytes);
        result.bytes = MessageCodec::appendChecksum(bytes, checksum);
        result.ok = true;
        return result;
    }

    // A stored command always reads its escapes, whatever the port's own send settings say.
    FormatSetting copy = port;
    copy.SendEscapes = true;
    copy.SendChecksum = checksum;
    // -1 leaves both port settings alone, 0 switches the line ending off, and other values switch
    // it on with that mode.
    if (command.lineEnding != -1) {
        copy.TxLineEndingMode = command.lineEnding;
        copy.TxAutoFeedLine = command.lineEnding != 0;
    }
    QString text = command.text;
    // Blanks are not empty here: a text of one space goes on to the codec.
    if (text.isEmpty()) {
        if (!copy.TxAutoFeedLine) {
            result.error = emptyCommandMessage();
            return result;
        }
        // Sends the line ending alone.
        text = QStringLiteral("\n");
    }
    return MessageCodec::encodeSend(text, false, copy);
}

int CommandLibraryText::merge(CommandLibrary *library, const CommandLibrary &added)
{
    int count = 0;
    QList<QString> names;
    for (const CommandGroup &group : std::as_const(library->groups))
        names.append(group.name);
    for (const CommandGroup &group : added.groups) {
        // A full library ends this loop without an error, and the sequences below still get their
        // turn. With room for one more group, three added ones give a count of 1 from this loop.
        if (library->groups.size() >= CommandLibrary::kMaxGroups)
            break;
        CommandGroup copy = group;
        copy.name = uniqueName(group.name, names);
        // Recording the new name keeps added groups apart from each other too: two called "A"
        // merged into an empty library become "A" and "A (2)".
        names.append(copy.name);
        library->groups.append(copy);
        ++count;
    }

    // Groups and sequences are named independently, so a sequence may share a group's name.
    names.clear();
    for (const Sequence &sequence : std::as_const(library->sequences))
        names.append(sequence.name);
    for (const Sequence &sequence : added.sequences) {
        if (library->sequences.size() >= CommandLibrary::kMaxSequences)
            break;
        Sequence copy = sequence;
        copy.name = uniqueName(sequence.name, names);
        names.append(copy.name);
        library->sequences.append(copy);
        ++count;
    }
    return count;
}
