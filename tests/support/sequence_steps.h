#pragma once

#include "automation/command_library.h"
#include "port/port_settings.h"

// Sequence steps as the sequence tests write them, and the port format they run with.
namespace sequencetest {

// Sends `text` as it stands (no line ending added).
inline SequenceStep sendStep(const QString &text)
{
    SequenceStep s;
    s.kind = SequenceStepKind::Send;
    s.command.text = text;
    s.command.lineEnding = 0;
    return s;
}

inline SequenceStep waitStep(int ms)
{
    SequenceStep s;
    s.kind = SequenceStepKind::Wait;
    s.ms = ms;
    return s;
}

// A text pattern within `ms` (0: no limit).
inline SequenceStep expectStep(const QString &pattern, int ms, bool continueOnFail = false)
{
    SequenceStep s;
    s.kind = SequenceStepKind::Expect;
    s.pattern = pattern;
    s.ms = ms;
    s.continueOnFail = continueOnFail;
    return s;
}

// Back to `label` (empty: the start), `loopCount` runs in all (0: until stopped).
inline SequenceStep repeatStep(const QString &label, int loopCount)
{
    SequenceStep s;
    s.kind = SequenceStepKind::Repeat;
    s.label = label;
    s.loopCount = loopCount;
    return s;
}

inline SequenceStep labelStep(const QString &label)
{
    SequenceStep s;
    s.kind = SequenceStepKind::Label;
    s.label = label;
    return s;
}

// UTF-8 both ways, everything else as a new pane has it.
inline FormatSetting utf8Port()
{
    FormatSetting f;
    f.SendEncoding = QStringLiteral("UTF-8");
    f.ReceiveEncoding = QStringLiteral("UTF-8");
    return f;
}

} // namespace sequencetest
