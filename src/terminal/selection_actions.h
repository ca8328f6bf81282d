#pragma once

#include "terminal/display_span_index.h"

#include <QString>

class QWidget;

// Copying and saving the bytes behind a selection of a receive view, for any view that can
// give a SelectionResult (the port panes and the replay window). Each call reports its
// outcome as a message with the time it should be shown for.
namespace SelectionActions {

enum Format : int { CArray = 0, HexDump = 1, HexBytes = 2 };

constexpr qsizetype kCopyLimitBytes = 1048576;
constexpr int kMessageMs = 5000;
constexpr int kTooLargeMs = 8000;
constexpr int kCaveatMs = 10000;

// What the user should know about how exact the bytes are; empty when they are exact.
QString caveats(const SelectionResult &result);
// Puts the bytes on the clipboard in `format`; true when the clipboard was set.
bool copy(const SelectionResult &result, Format format, const QString &portLabel, QString *message,
          int *durationMs);
// Asks for a format and a file (through the prompts seam) and writes it; true when a file
// was written. A cancel leaves the message empty, a failed write is reported in a box.
bool save(QWidget *parent, const SelectionResult &result, const QString &portLabel,
          QString *message, int *durationMs);

} // namespace SelectionActions
