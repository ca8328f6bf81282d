#pragma once

// What the two line readers of a recording share: the hex and UTF-8 checks they make
// on every line (inline, as they run per byte) and the general reader the fast path
// leaves a line to. Only replay/vynlog_format*.cpp include this header.

#include "replay/vynlog_format.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstring>

namespace Vynlog::detail {

// 0-15 for a hex digit of either case, -1 for any other byte.
struct HexTable
{
    signed char v[256];
    constexpr HexTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 10; ++i)
            v['0' + i] = char(i);
        for (int i = 0; i < 6; ++i) {
            v['a' + i] = char(10 + i);
            v['A' + i] = char(10 + i);
        }
    }
};
inline constexpr HexTable kHex;

inline int hexValue(uchar c)
{
    return kHex.v[c];
}

// True when every byte of [p, end) is 0-9, a-f or A-F. Checks eight bytes at a time: in
// each byte lane, adding a constant sets the lane's top bit exactly when the byte is at or
// above a bound, so two additions bracket a range (no lane carries into the next because
// every byte is below 0x80 first).
inline bool allHexDigits(const char *p, const char *end)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        if (w & kHigh)
            return false;
        const quint64 digit = (w + kOnes * 0x50) & ~(w + kOnes * 0x46);
        const quint64 y = w | (kOnes * 0x20);
        const quint64 letter = (y + kOnes * 0x1F) & ~(y + kOnes * 0x19);
        if (((digit | letter) & kHigh) != kHigh)
            return false;
    }
    for (; p < end; ++p) {
        if (hexValue(uchar(*p)) < 0)
            return false;
    }
    return true;
}
// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when it is not one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
inline int utf8Sequence(const uchar *p, const uchar *end)
{
    const uchar c = p[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](int k, uchar lo = 0x80, uchar hi = 0xBF) {
        return p + k < end && p[k] >= lo && p[k] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

inline QString stringFromBytes(const char *begin, qsizetype size, bool ascii)
{
    return ascii ? QString::fromLatin1(begin, size) : QString::fromUtf8(begin, size);
}

// Decodes an even count of hex digits; false when any byte is no hex digit (what was written
// then is to be thrown away). After the check, eight digits become four bytes at a time: a
// digit's low four bits plus 9 when its 0x40 bit is set (a letter) is its value, and the
// values of each pair are joined and packed down within one 64-bit word.
inline bool decodeHexInto(QByteArray *out, const char *digits, qsizetype count)
{
    if (!allHexDigits(digits, digits + count))
        return false;
    // Made at its size: a resize from empty rounds the room up, and a replayed event's bytes
    // are kept by the view that shows them.
    *out = QByteArray(count / 2, Qt::Uninitialized);
    char *dst = out->data();
    qsizetype i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN // the packing takes the first digit from the lowest byte
    constexpr quint64 kNibbles = 0x0F0F0F0F0F0F0F0FULL;
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    for (; count - i >= 8; i += 8, dst += 4) {
        quint64 w;
        std::memcpy(&w, digits + i, 8);
        const quint64 nib = (w & kNibbles) + 9 * ((w >> 6) & kOnes);
        quint64 x = ((nib << 4) | (nib >> 8)) & 0x00FF00FF00FF00FFULL;
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
        x |= x >> 16;
        const quint32 four = quint32(x);
        std::memcpy(dst, &four, 4);
    }
#endif
    for (; i < count; i += 2)
        *dst++ = char((hexValue(uchar(digits[i])) << 4) | hexValue(uchar(digits[i + 1])));
    return true;
}

// Reads any line as Qt's JSON reader would (see vynlog_format_json.cpp).
ParsedLine parseGeneral(const char *begin, const char *end, bool withData);
// Fast path: a data line exactly as SessionExport::jsonlEvent writes it (either hex case).
// Returns false for any deviation, leaving the verdict to the general reader.
bool parseWriterDataLine(const char *p, const char *end, bool withData, ParsedLine *out);

} // namespace Vynlog::detail
