#pragma once

#include "automation/auto_reply_engine.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

struct EncodeSendResult;
struct FormatSetting;

enum class SequenceStepKind {
    Send = 0,
    Wait = 1,
    Expect = 2,
    Repeat = 3,
    Label = 4,
};

// A stored command. Line ending and checksum -1 mean: as the port's send settings.
struct Command
{
    QString name;
    int format = 0; // 1 hex, anything else text
    QString text;
    int lineEnding = -1; // -1 port, 0 none, 1 CR, 2 LF, 3 CR LF, 4 LF CR; text commands only
    int checksum = -1;   // -1 port, else a kind of MessageCodec::appendChecksum
    QString shortcut;
    QString note;

    friend bool operator==(const Command &a, const Command &b);
    friend bool operator!=(const Command &a, const Command &b) { return !(a == b); }
};

struct CommandGroup
{
    QString name;
    QList<Command> commands;

    friend bool operator==(const CommandGroup &a, const CommandGroup &b);
    friend bool operator!=(const CommandGroup &a, const CommandGroup &b) { return !(a == b); }
};

// One step of a sequence. Every step carries all fields; only those of its kind are used.
struct SequenceStep
{
    SequenceStepKind kind = SequenceStepKind::Send;
    Command command;                             // Send
    int ms = 1000;                               // Wait: the pause; Expect: the limit, 0 none
    AutoReplyMatch match = AutoReplyMatch::Text; // Expect
    QString pattern;                             // Expect
    bool continueOnFail = false;                 // Expect
    QString label;                               // Label: its name; Repeat: the label to go back to
    int loopCount = 2;                           // Repeat: runs in all, 0 until stopped

    friend bool operator==(const SequenceStep &a, const SequenceStep &b);
    friend bool operator!=(const SequenceStep &a, const SequenceStep &b) { return !(a == b); }
};

struct Sequence
{
    QString name;
    QList<SequenceStep> steps;

    friend bool operator==(const Sequence &a, const Sequence &b);
    friend bool operator!=(const Sequence &a, const Sequence &b) { return !(a == b); }
};

// The user's commands in groups and the sequences; a plain value, copied freely.
struct CommandLibrary
{
    static constexpr int kMaxGroups = 64;
    static constexpr int kMaxCommands = 256; // in one group
    static constexpr int kMaxSequences = 256;
    static constexpr int kMaxSteps = 1000; // in one sequence

    QList<CommandGroup> groups;
    QList<Sequence> sequences;

    int commandCount() const;

    friend bool operator==(const CommandLibrary &a, const CommandLibrary &b);
    friend bool operator!=(const CommandLibrary &a, const CommandLibrary &b) { return !(a == b); }
};

// Names, summaries, merging and encoding of library items. No state.
class CommandLibraryText
{
    Q_DECLARE_TR_FUNCTIONS(CommandLibraryText)

public:
    // The trimmed name; else the text, simplified and elided to 24; else "(empty)".
    static QString commandTitle(const Command &command);
    // The name, or "name (2)", "name (3)", ... whichever is not taken (exact comparison).
    static QString uniqueName(const QString &name, const QList<QString> &taken);
    static QString stepSummary(const SequenceStep &step);
    // The bytes sending the command puts on the wire of a port with these settings.
    static EncodeSendResult encode(const Command &command, const FormatSetting &port);
    // Appends renamed copies of the added library's groups and sequences up to the limits;
    // returns how many it appended.
    static int merge(CommandLibrary *library, const CommandLibrary &added);
    // "The command is empty.", shared with the sequence engine's load check.
    static QString emptyCommandMessage();
};
