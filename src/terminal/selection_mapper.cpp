/*
 * Finds the bytes behind a range of document positions by replaying how a span's bytes would be
 * drawn and comparing that with its text. `map` starts a result and hands it to `mapInto`, which
 * clips the selection to each span, gets a character map from `alignHex` or `alignText`, and cuts
 * out the bytes from the lowest to the highest index selected. An empty map means the replay did
 * not match, so the span's bytes are taken whole. Spans must come in document order, because a
 * piece is joined to the latest earlier piece of its direction.
 */
#include "terminal/selection_mapper.h"

#include <QStringView>

#include <algorithm>
#include <climits>

namespace SelectionMapper {

namespace {

// Expected in the text for control bytes other than tab, CR and LF, and for the code points 80 to
// 9F.
constexpr char16_t kControlPicture = 0x25A1;

// One UTF-8 sequence at `at`: its length and code point; 0 when it is invalid or
// incomplete.
int utf8Sequence(const QByteArray &bytes, qsizetype at, char32_t *codePoint)
{
    const uchar lead = uchar(bytes.at(at));
    int length = 0;
    // Some leads narrow the range of the second byte: E0 and F0 to refuse overlong forms, ED to
    // refuse surrogates, F4 to stay within 10FFFF.
    uchar secondLow = 0x80;
    uchar secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        secondLow = 0xA0;
    } else if (lead == 0xED) {
        length = 3;
        secondHigh = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        length = 3;
    } else if (lead == 0xF0) {
        length = 4;
        secondLow = 0x90;
    } else if (lead == 0xF4) {
        length = 4;
        secondHigh = 0x8F;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    // The mask keeps the lead's payload bits: 1F, 0F or 07 for lengths 2, 3 and 4. E2 82 AC starts
    // with 2, becomes 82 after the second byte and 20AC after the third.
    char32_t value = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        const uchar next = uchar(bytes.at(at + i));
        const uchar low = i == 1 ? secondLow : 0x80;
        const uchar high = i == 1 ? secondHigh : 0xBF;
        if (next < low || next > high)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return length;
}

QList<CharBytes> alignTextBytes(const DisplaySpan &span, const QString &text,
                                const QByteArray &bytes)
{
    const int prefix = span.prefixLength;
    if (prefix < 0 || text.size() < prefix || bytes.isEmpty())
        return {};
    const int size = int(text.size());
    const int count = int(bytes.size());
    // Entries start at -1 and stay so for the prefix and for stamps inside the text, which show no
    // byte.
    QList<CharBytes> map(size);
    int c = prefix;
    int b = 0;
    // First of the bytes read so far that still wait for a character; the next one mapped takes
    // them in, so its range starts here instead of at `b`.
    int pending = -1;
    int last = -1;
    auto mapChar = [&](int finalByte) {
        map[c] = {pending >= 0 ? pending : b, finalByte};
        pending = -1;
        last = c;
        ++c;
    };
    // Settles waiting bytes once the input ends. If no character was ever mapped there is nothing
    // to attach them to, and the alignment fails.
    auto extendLast = [&]() {
        if (pending < 0)
            return true;
        if (last < 0)
            return false;
        map[last].lastByte = count - 1;
        return true;
    };

    while (b < count) {
        const uchar x = uchar(bytes.at(b));
        // The CR waits for its LF, so both belong to one newline: "A\r\n" shown as "A\n" maps A to
        // {0,0} and the newline to {1,2}.
        if (x == '\r' && b + 1 < count && bytes.at(b + 1) == '\n') {
            if (pending < 0)
                pending = b;
            ++b;
            continue;
        }
        // A lone CR is either drawn as a newline or not at all. Undrawn, it joins the character
        // before it, or the first one to come when there is none: "A\rB" shown as "AB" gives A
        // {0,1} and B {2,2}.
        if (x == '\r') {
            if (c < size && text.at(c) == u'\n') {
                mapChar(b);
            } else if (last < 0) {
                if (pending < 0)
                    pending = b;
            } else if (pending < 0) {
                map[last].lastByte = b;
            }
            ++b;
            continue;
        }
        if (x == '\n') {
            if (c >= size || text.at(c) != u'\n')
                return {};
            mapChar(b);
            ++b;
            // A stamp may follow a newline within the span. It comes from no byte, so only the
            // text position moves past it.
            if (!span.stampText.isEmpty() && QStringView(text).mid(c).startsWith(span.stampText))
                c += int(span.stampText.size());
            continue;
        }
        if ((x >= 0x20 && x <= 0x7E) || x == '\t') {
            if (c >= size || text.at(c) != QChar(x))
                return {};
            mapChar(b);
            ++b;
            continue;
        }
        if (x < 0x20 || x == 0x7F) {
            if (c >= size || text.at(c) != QChar(kControlPicture))
                return {};
            mapChar(b);
            ++b;
            continue;
        }
        if (!span.utf8)
            return {};
        char32_t codePoint = 0;
        const int length = utf8Sequence(bytes, b, &codePoint);
        if (length == 0) {
            // Only the tail the decoder still holds may stay without a character.
            if (c == size && bytes.mid(b) == heldTail(bytes, true) && extendLast())
                return map;
            return {};
        }
        const QString expected = codePoint >= 0x80 && codePoint <= 0x9F
                                     ? QString(QChar(kControlPicture))
                                     : QString::fromUcs4(&codePoint, 1);
        if (!QStringView(text).mid(c).startsWith(expected))
            return {};
        // A code point above FFFF takes two UTF-16 units. Both get the whole sequence, so
        // selecting one half still yields all four bytes.
        const int first = pending >= 0 ? pending : b;
        for (int unit = 0; unit < expected.size(); ++unit)
            map[c + unit] = {first, b + length - 1};
        pending = -1;
        last = c + int(expected.size()) - 1;
        c += int(expected.size());
        b += length;
    }
    if (!extendLast())
        return {};
    // Text left over after the last byte means it was not drawn from these bytes.
    return c == size ? map : QList<CharBytes>();
}

} // namespace

QList<CharBytes> alignHex(const DisplaySpan &span, const QString &text)
{
    const int prefix = span.prefixLength;
    const int count = int(span.bytes.size());
    // Each byte takes two digits and a space, and a sent span ends with one more character, the
    // newline checked below. Two received bytes after a prefix of 10 need exactly 16 characters.
    if (prefix < 0 || text.size() != qsizetype(prefix) + 3 * count + (span.tx ? 1 : 0))
        return {};
    static const char digits[] = "0123456789ABCDEF";
    QList<CharBytes> map(text.size());
    for (int i = 0; i < count; ++i) {
        const uchar byte = uchar(span.bytes.at(i));
        const int p = prefix + 3 * i;
        if (text.at(p) != QLatin1Char(digits[byte >> 4]) ||
            text.at(p + 1) != QLatin1Char(digits[byte & 0x0F]) || text.at(p + 2) != u' ')
            return {};
        // The space after the digits keeps -1, so selecting it alone selects no byte.
        map[p] = {i, i};
        map[p + 1] = {i, i};
    }
    if (span.tx && text.back() != u'\n')
        return {};
    return map;
}

QList<CharBytes> alignText(const DisplaySpan &span, const QString &text)
{
    if (span.heldTail.isEmpty())
        return alignTextBytes(span, text, span.bytes);
    if (span.utf8) {
        // A character split between chunks starts in the held tail: with E2 82 held and AC
        // arriving, the one character shown maps to {0,2}.
        const QList<CharBytes> joined = alignTextBytes(span, text, span.heldTail + span.bytes);
        if (!joined.isEmpty())
            return joined;
    }
    QList<CharBytes> own = alignTextBytes(span, text, span.bytes);
    // Aligned without the tail, indexes count from the span's own bytes. They are shifted because
    // callers expect positions in the tail followed by the bytes.
    const int shift = int(span.heldTail.size());
    for (CharBytes &ch : own) {
        if (ch.firstByte >= 0) {
            ch.firstByte += shift;
            ch.lastByte += shift;
        }
    }
    return own;
}

void mapInto(SelectionResult &result, const QList<DisplaySpan> &spans, const QStringList &texts,
             int selStart, int selEnd)
{
    const qsizetype count = std::min(spans.size(), texts.size());
    for (qsizetype i = 0; i < count; ++i) {
        const DisplaySpan &span = spans.at(i);
        const QString &text = texts.at(i);
        const int lo = std::max(0, selStart - span.docStart);
        const int hi = std::min(int(text.size()), selEnd - span.docStart);
        if (lo >= hi || span.bytes.isEmpty())
            continue;
        // The indexes of a text map refer to this joined array; the span's own bytes start at
        // `tail`.
        const QByteArray all = span.heldTail + span.bytes;
        const int tail = int(span.heldTail.size());
        // Points into `result.pieces`, so nothing may be appended to that list until the last use
        // of `prev` below.
        const SelectionPiece *prev = nullptr;
        for (qsizetype k = result.pieces.size() - 1; k >= 0; --k) {
            if (result.pieces.at(k).tx == span.tx) {
                prev = &result.pieces.at(k);
                break;
            }
        }
        SelectionPiece piece;
        piece.tx = span.tx;
        piece.peer = span.peer;
        piece.timeUs = span.timeUs;
        piece.exact = true;

        const QList<CharBytes> map =
            span.hex && !span.localEcho ? alignHex(span, text) : alignText(span, text);
        if (!map.isEmpty()) {
            int minB = INT_MAX;
            int maxB = -1;
            for (int ch = lo; ch < hi; ++ch) {
                if (map.at(ch).firstByte < 0)
                    continue;
                minB = std::min(minB, map.at(ch).firstByte);
                maxB = std::max(maxB, map.at(ch).lastByte);
            }
            // Only stamps or separators are selected, so the span adds no piece.
            if (maxB < 0)
                continue;
            piece.bytes = all.mid(minB, maxB - minB + 1);
            // Continuing from an earlier piece of the same direction: the bytes no
            // character showed between the two belong to the selection.
            if (minB <= tail && prev) {
                // An inexact earlier piece ending with the held tail already carries those bytes,
                // so they are not repeated: with a tail of 2, `minB` 0 drops two bytes and `minB`
                // 2 drops none.
                if (!prev->exact && prev->bytes.endsWith(span.heldTail))
                    piece.bytes.remove(0, tail - minB);
                piece.bytes.prepend(span.leadBytes);
                if (span.leadLost) {
                    piece.exact = false;
                    result.wholeFrames = true;
                }
            }
        } else {
            if (span.prefixLength >= hi)
                continue; // only stamp characters are selected
            piece.bytes = all;
            // With no earlier piece the held tail stays in front, since nothing else in the result
            // supplies the start of that character.
            if (prev) {
                if (tail > 0 && !prev->exact && prev->bytes.endsWith(span.heldTail))
                    piece.bytes.remove(0, tail);
                piece.bytes.prepend(span.leadBytes);
            }
            piece.exact = false;
            result.wholeFrames = true;
        }
        result.pieces.append(piece);
    }
}

SelectionResult map(const QList<DisplaySpan> &spans, const QStringList &texts, int selStart,
                    int selEnd, int coversFrom)
{
    SelectionResult result;
    if (selStart >= selEnd)
        return result;
    result.olderLeftOut = coversFrom >= 0 && selStart < coversFrom;
    mapInto(result, spans, texts, selStart, selEnd);
    return result;
}

} // namespace SelectionMapper
