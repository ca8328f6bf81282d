#pragma once

#include "decode/decoded_frame.h"
#include "decode/frame_template.h"

// Decoder choices and a minimal template, shared by the tests of the runner, the panel and
// the pane that hosts them.

inline DecoderChoice choice(DecoderKind kind, bool visible = true, const QString &name = QString())
{
    DecoderChoice c;
    c.kind = kind;
    c.panelVisible = visible;
    c.templateName = name;
    return c;
}

// A template that cuts lines at LF and explains nothing of its own.
inline FrameTemplate lineTemplate(const QString &name)
{
    FrameTemplate t;
    t.name = name;
    t.framing = FramingKind::Delimiter;
    t.delimiter = "\n";
    return t;
}
