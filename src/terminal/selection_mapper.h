#pragma once

#include "terminal/display_span_index.h"

#include <QList>
#include <QString>

// Turns a selection in a receive view back into the bytes behind it. A character map ties
// each character of a span's text to the bytes it shows; where a text cannot be tied
// character by character (escape sequences, an encoding other than UTF-8 with bytes above
// 7F), the span's bytes are taken whole and the result says so.
namespace SelectionMapper {

struct CharBytes
{
    int firstByte = -1; // -1: the character shows no byte
    int lastByte = -1;
    bool operator==(const CharBytes &o) const
    {
        return firstByte == o.firstByte && lastByte == o.lastByte;
    }
};

// Characters of a hex span's text to its bytes; empty when the text is not that span's.
QList<CharBytes> alignHex(const DisplaySpan &span, const QString &text);
// Characters of a text span's text to its held tail followed by its bytes; empty when the
// text cannot be aligned.
QList<CharBytes> alignText(const DisplaySpan &span, const QString &text);
// Appends the pieces of the spans that [selStart, selEnd) covers (document positions).
void mapInto(SelectionResult &result, const QList<DisplaySpan> &spans, const QStringList &texts,
             int selStart, int selEnd);
// A new result; `coversFrom` is where the spans begin to be complete (-1: nothing older
// was dropped).
SelectionResult map(const QList<DisplaySpan> &spans, const QStringList &texts, int selStart,
                    int selEnd, int coversFrom);

} // namespace SelectionMapper
