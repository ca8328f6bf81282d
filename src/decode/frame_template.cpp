/*
 * Answers what a frame template says about raw bytes: whether the template is usable, how long a
 * frame starting here would be, whether its checksum and trailer hold, and what its fields read.
 * frameLength works on bytes that may still be incomplete, while checkChecksum and trailerOk
 * expect a whole frame. The checksum and trailer are located from the frame's end, with the
 * trailer last and the checksum directly before it. summary and explain both render fields through
 * fieldValue, so the short and the detailed view agree. The interpreter repeats some of validate's
 * range checks because it may be handed a template that never passed them.
 */
#include "decode/frame_template.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Stands in for a value that the frame is too short to provide.
const QString kMissing = QStringLiteral("\u2014");

// When shown is false the field's condition was not met and it gets no row at all. When missing is
// true the field applies but does not fit the frame, and length then counts the bytes of it that
// are present.
struct FieldValue
{
    bool shown = false;
    bool missing = false;
    int length = 0;
    QString text;
};

// Zero means the type has no size of its own: Hex, ASCII and Bits take theirs from the field's
// length.
int typeSize(FieldType type)
{
    switch (type) {
    case FieldType::U8:
    case FieldType::I8:
        return 1;
    case FieldType::U16:
    case FieldType::I16:
        return 2;
    case FieldType::U32:
    case FieldType::I32:
    case FieldType::F32:
        return 4;
    case FieldType::U64:
    case FieldType::I64:
    case FieldType::F64:
        return 8;
    default:
        return 0;
    }
}

bool isSigned(FieldType type)
{
    return type == FieldType::I8 || type == FieldType::I16 || type == FieldType::I32 ||
           type == FieldType::I64;
}

QString hexBytes(QByteArrayView bytes)
{
    return decodeHexText(bytes);
}

// Pads to two digits per byte, so 0x1A3 in two bytes reads 0x01A3. Only the digits are
// upper-cased, not the prefix.
QString hexValue(quint64 value, int bytes)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(value, 2 * bytes, 16, QLatin1Char('0')).toUpper();
}

QString withUnit(const QString &value, const QString &unit)
{
    return unit.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

// Negative decimals ask for the shortest form within the given count of significant digits;
// otherwise the count after the point is fixed.
QString numberText(double value, int decimals, int precision)
{
    if (decimals < 0)
        return QString::number(value, 'g', precision);
    return QString::number(value, 'f', qMin(decimals, 15));
}

// The name of the value from "0=Off;1=On;0x02=Fault", or empty.
QString labelFor(const QString &labels, qint64 value)
{
    const QStringList parts = labels.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // Skips a part with no equals sign or with nothing before it.
        if (eq < 1)
            continue;
        const QString key = part.left(eq).trimmed();
        bool ok = false;
        qint64 number = 0;
        // Hex keys are read as 64-bit patterns. A signed value arrives sign-extended, so an I8 of
        // -1 matches the key -1 but not 0xFF.
        if (key.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            number = qint64(key.mid(2).toULongLong(&ok, 16));
        else
            number = key.toLongLong(&ok, 10);
        // A key that fails to parse yields 0, so without the ok test it would name the value zero.
        // The first match wins.
        if (ok && number == value)
            return part.mid(eq + 1).trimmed();
    }
    return QString();
}

// A label takes precedence over scale and unit and is followed by the raw number, as in "On (1)".
QString integerText(const FieldSpec &f, qint64 signedValue, bool isUnsigned, quint64 unsignedValue)
{
    if (!f.labels.isEmpty()) {
        const QString label = labelFor(f.labels, signedValue);
        if (!label.isEmpty())
            return QStringLiteral("%1 (%2)").arg(label, QString::number(signedValue));
    }
    // Unscaled integers stay out of floating point, because a double holds whole numbers exactly
    // only up to 2^53.
    if (f.scale == 1.0 && f.addend == 0.0)
        return withUnit(isUnsigned ? QString::number(unsignedValue) : QString::number(signedValue),
                        f.unit);
    // A raw 235 with scale 0.1 and addend -40 shows as -16.5; fifteen significant digits hide the
    // rounding noise of the multiplication.
    const double v = isUnsigned ? double(unsignedValue) : double(signedValue);
    return withUnit(numberText(v * f.scale + f.addend, f.decimals, 15), f.unit);
}

// Works in three steps: test the condition, settle the size and check that it fits, then read and
// format. The later steps rely on the size check for their bounds.
FieldValue fieldValue(const FrameTemplate &t, const FieldSpec &f, QByteArrayView frame)
{
    FieldValue v;
    const qint64 n = frame.size();
    // A negative whenOffset means no condition. A frame too short to hold the condition byte
    // counts as not matching, and that test has to come before the read.
    if (f.whenOffset >= 0 && (f.whenOffset >= n || quint8(frame[f.whenOffset]) != f.whenValue))
        return v;
    v.shown = true;
    qint64 size = 0;
    switch (f.type) {
    case FieldType::Hex:
    case FieldType::ASCII:
        size = f.length;
        // A length below 1 means everything up to the checksum. With 12 bytes, a one-byte trailer,
        // a two-byte checksum and offset 3, that is 6 bytes. If nothing is left, the field is
        // reported as missing below.
        if (size < 1)
            size = qMax<qint64>(0, n - t.effectiveTrailer().size() - t.checksumBytes()) - f.offset;
        break;
    case FieldType::Bits:
        size = f.length;
        break;
    default:
        size = typeSize(f.type);
        break;
    }
    if (f.offset < 0 || size < 1 || f.offset + size > n) {
        v.missing = true;
        // A four-byte field at offset 6 of an 8-byte frame reports the 2 bytes that are there; one
        // that starts past the end reports 0.
        v.length = int(qMax<qint64>(0, qMin(qMax<qint64>(size, 0), n - f.offset)));
        v.text = kMissing;
        return v;
    }
    v.length = int(size);
    const QByteArrayView bytes = frame.sliced(f.offset, size);
    // Reads at most eight bytes. Hex and ASCII fields may be longer, but they format the bytes
    // directly and do not use this number.
    const quint64 r = FrameInterpreter::readUnsigned(bytes, f.endian);
    switch (f.type) {
    case FieldType::F32: {
        const quint32 bits = quint32(r);
        float value;
        // Copying the bits is the defined way to view an integer as a float; the byte order was
        // already settled by readUnsigned.
        std::memcpy(&value, &bits, sizeof value);
        // Seven digits suit a float: 0.1 stored in four bytes widens to about 0.10000000149 and
        // still shows as 0.1.
        v.text = withUnit(numberText(double(value) * f.scale + f.addend, f.decimals, 7), f.unit);
        break;
    }
    case FieldType::F64: {
        double value;
        std::memcpy(&value, &r, sizeof value);
        v.text = withUnit(numberText(value * f.scale + f.addend, f.decimals, 15), f.unit);
        break;
    }
    case FieldType::Hex:
        v.text = hexBytes(bytes);
        break;
    case FieldType::ASCII:
        v.text.reserve(bytes.size());
        // Each byte gives exactly one character, with a box for anything unprintable, so positions
        // in the text match positions in the field.
        for (const char c : bytes)
            v.text +=
                (quint8(c) >= 0x20 && quint8(c) <= 0x7E) ? QChar(QLatin1Char(c)) : QChar(0x25A1);
        break;
    case FieldType::Bits: {
        // Bits count from the least significant end, after the byte order is applied: container
        // 0xB4 with bitStart 4 and bitCount 2 gives 0xB, masked to 3.
        const int shift = qBound(0, f.bitStart, 63);
        quint64 value = r >> shift;
        // Shifting a 64-bit value by 64 is undefined, so a full-width field skips the mask. The
        // bounds on shift and count likewise keep odd settings within defined shifts.
        if (f.bitCount < 64)
            value &= (quint64(1) << qMax(f.bitCount, 1)) - 1;
        v.text = integerText(f, qint64(value), true, value);
        break;
    }
    default: {
        if (isSigned(f.type)) {
            qint64 s = qint64(r);
            if (size < 8) {
                const int bits = int(size) * 8;
                // Fills the upper bits when the sign bit is set: 0xFE as I8 becomes -2. Eight-byte
                // values skip this, as the cast is enough and the shift would be by 64.
                if (r & (quint64(1) << (bits - 1)))
                    s = qint64(r | (~quint64(0) << bits));
            }
            v.text = integerText(f, s, false, r);
        } else {
            v.text = integerText(f, qint64(r), true, r);
        }
        break;
    }
    }
    return v;
}

// The checksum's byte count for checking: a catalogue CRC without a usable width counts as none.
int checkedChecksumBytes(const FrameTemplate &t)
{
    if (t.checksum.kind == ChecksumKind::Crc && t.checksum.crc != CrcCatalog::Custom) {
        const CrcCatalog::Definition *d = CrcCatalog::definition(t.checksum.crc);
        // An identifier with no catalogue entry does not stop here; it keeps the two bytes that
        // checksumBytes assumes.
        if (d && d->width < 1)
            return 0;
    }
    return t.checksumBytes();
}

} // namespace

// CRC widths round up to whole bytes, so 12 bits take 2. A custom width is held to 1 to 64 bits,
// which keeps the result within the eight bytes readUnsigned can take.
int FrameTemplate::checksumBytes() const
{
    switch (checksum.kind) {
    case ChecksumKind::Sum8:
    case ChecksumKind::Xor8:
        return 1;
    case ChecksumKind::Sum16:
        return 2;
    case ChecksumKind::Crc: {
        if (checksum.crc == CrcCatalog::Custom)
            return (qBound(1, checksum.custom.width, 64) + 7) / 8;
        const CrcCatalog::Definition *d = CrcCatalog::definition(checksum.crc);
        return d ? (d->width + 7) / 8 : 2;
    }
    default:
        return 0;
    }
}

// With delimiter framing the delimiter closes the frame and the template's own trailer is ignored.
QByteArray FrameTemplate::effectiveTrailer() const
{
    return framing == FramingKind::Delimiter ? delimiter : trailer;
}

// Stops at the first problem and reports that one. The error pointer may be null, and success
// clears an earlier message.
bool FrameTemplate::validate(QString *error) const
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (name.trimmed().isEmpty())
        return fail(tr("The template needs a name."));
    if ((framing == FramingKind::HeaderLength || framing == FramingKind::HeaderFixed) &&
        header.isEmpty())
        return fail(tr("Header framing needs at least one header byte."));
    if (header.size() > kMaxHeaderBytes)
        return fail(tr("The header can be at most %1 bytes.").arg(kMaxHeaderBytes));
    if (trailer.size() > kMaxHeaderBytes)
        return fail(tr("The trailer can be at most %1 bytes.").arg(kMaxHeaderBytes));
    if (maxFrameBytes < 4 || maxFrameBytes > 4096)
        return fail(tr("The maximum frame size must be between %1 and %2 bytes.").arg(4).arg(4096));
    if (frameTimeoutMs < 5 || frameTimeoutMs > 10000)
        return fail(tr("The frame timeout must be between 5 and 10000 ms."));
    // Only the chosen framing's own settings are checked, so leftovers from another framing do not
    // block the template.
    switch (framing) {
    case FramingKind::Delimiter:
        if (delimiter.isEmpty())
            return fail(tr("Delimiter framing needs a delimiter."));
        if (delimiter.size() > kMaxHeaderBytes)
            return fail(tr("The delimiter can be at most %1 bytes.").arg(kMaxHeaderBytes));
        break;
    case FramingKind::IdleGap:
        if (idleGapMs < 1 || idleGapMs > 60000)
            return fail(tr("The idle gap must be between 1 and 60000 ms."));
        break;
    case FramingKind::HeaderLength:
        if (length.width != 1 && length.width != 2 && length.width != 4)
            return fail(tr("The length field must be 1, 2 or 4 bytes wide."));
        // The sum is taken in 64 bits so that a huge offset cannot overflow. With a maximum of
        // 256, a two-byte field at 254 just fits.
        if (length.offset < 0 || qint64(length.offset) + length.width > maxFrameBytes)
            return fail(tr("The length field lies beyond the maximum frame size."));
        if (length.adjust < -64 || length.adjust > 64)
            return fail(tr("The length adjustment must be between -64 and 64."));
        break;
    case FramingKind::HeaderFixed:
        // Keeps the parts from overlapping: a two-byte header, a two-byte checksum and a one-byte
        // trailer need at least 5.
        if (fixedLength < header.size() + checksumBytes() + trailer.size())
            return fail(tr("The fixed length is shorter than the header, checksum and trailer "
                           "together."));
        if (fixedLength > maxFrameBytes)
            return fail(tr("The fixed length exceeds the maximum frame size."));
        break;
    }
    if (checksum.kind != ChecksumKind::None && checksum.start < 0)
        return fail(tr("The checksum cannot start before the frame."));
    if (checksum.kind == ChecksumKind::Crc && checksum.crc == CrcCatalog::Custom &&
        (checksum.custom.width < 1 || checksum.custom.width > 64))
        return fail(tr("A custom CRC must be 1 to 64 bits wide."));
    if (fields.size() > kMaxFields)
        return fail(tr("A template can have at most %1 fields.").arg(kMaxFields));
    for (const FieldSpec &f : fields) {
        const QString label = f.name.isEmpty() ? tr("(unnamed)") : f.name;
        // Only the start is held to the frame limit. A field that runs past the end of a
        // particular frame is shown as missing when it is decoded.
        if (f.offset < 0 || f.offset >= maxFrameBytes)
            return fail(tr("Field \"%1\" starts outside the frame.").arg(label));
        if ((f.type == FieldType::Hex || f.type == FieldType::ASCII) && f.length < 0)
            return fail(tr("Field \"%1\" has a negative length.").arg(label));
        if (f.type == FieldType::Bits) {
            if (f.length != 1 && f.length != 2 && f.length != 4)
                return fail(tr("Bit field \"%1\" needs a 1, 2 or 4 byte container.").arg(label));
            // In a one-byte container, start 4 with 4 bits fits exactly, while start 5 with 4 bits
            // is refused.
            if (f.bitStart < 0 || f.bitCount < 1 || qint64(f.bitStart) + f.bitCount > 8 * f.length)
                return fail(tr("Bit field \"%1\" does not fit its container.").arg(label));
        }
        // Here -1 means unconditional; for decimals below, -1 means automatic precision.
        if (f.whenOffset < -1)
            return fail(tr("Field \"%1\" has an invalid condition.").arg(label));
        if (f.decimals < -1 || f.decimals > 15)
            return fail(tr("Field \"%1\" can show 0 to 15 decimals.").arg(label));
    }
    if (error)
        error->clear();
    return true;
}

// Puts the bytes into most-significant-first order and then folds them into one number. Bytes
// after the eighth are ignored and an empty view gives 0.
quint64 FrameInterpreter::readUnsigned(QByteArrayView bytes, Endian endian)
{
    const int n = int(qMin<qsizetype>(bytes.size(), 8));
    if (n < 1)
        return 0;
    quint8 b[8];
    for (int i = 0; i < n; ++i)
        b[i] = quint8(bytes[i]);
    auto reverse = [&] { std::reverse(b, b + n); };
    auto swapPairs = [&] {
        for (int i = 0; i + 1 < n; i += 2)
            std::swap(b[i], b[i + 1]);
    };
    // For the bytes 11 22 33 44, Little gives 0x44332211, WordSwap 0x33441122, ByteSwap 0x22114433
    // and the default 0x11223344. An odd count cannot be split into pairs, so WordSwap then keeps
    // the order as received and ByteSwap reverses it.
    switch (endian) {
    case Endian::Little:
        reverse();
        break;
    case Endian::WordSwap:
        if (n % 2 == 0) {
            reverse();
            swapPairs();
        }
        break;
    case Endian::ByteSwap:
        if (n % 2 == 0)
            swapPairs();
        else
            reverse();
        break;
    default:
        break;
    }
    quint64 value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | b[i];
    return value;
}

// The fallback of 16 bits for an unknown CRC has to agree with the two bytes in checksumBytes.
int FrameInterpreter::checksumWidthBits(const ChecksumSpec &spec)
{
    switch (spec.kind) {
    case ChecksumKind::Sum8:
    case ChecksumKind::Xor8:
        return 8;
    case ChecksumKind::Sum16:
        return 16;
    case ChecksumKind::Crc: {
        if (spec.crc == CrcCatalog::Custom)
            return qBound(1, spec.custom.width, 64);
        const CrcCatalog::Definition *d = CrcCatalog::definition(spec.crc);
        return d ? d->width : 16;
    }
    default:
        return 0;
    }
}

namespace {

// The sum of the bytes. The splitter sums every candidate frame of a stream that is full of
// false headers, so sixteen bytes go at once where the processor allows.
quint64 byteSum(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.data());
    qsizetype n = bytes.size();
    quint64 sum = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    // Differences against zero are the bytes themselves, so each step adds the sum of eight bytes
    // to each 64-bit half. The load is unaligned because a frame may start anywhere in the buffer.
    for (; n >= 16; n -= 16, p += 16)
        acc = _mm_add_epi64(
            acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), zero));
    sum =
        quint64(_mm_cvtsi128_si64(acc)) + quint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    // Takes the up to 15 bytes left over, or all of them where the fast path is not built.
    for (; n > 0; --n)
        sum += *p++;
    return sum;
}

} // namespace

quint64 FrameInterpreter::computeChecksum(const ChecksumSpec &spec, QByteArrayView bytes)
{
    switch (spec.kind) {
    case ChecksumKind::Sum8:
    case ChecksumKind::Sum16: {
        const quint64 sum = byteSum(bytes);
        // The two sums differ only in how much they keep: FF and 02 add up to 0x101, which is 0x01
        // for Sum8 and 0x0101 for Sum16.
        return spec.kind == ChecksumKind::Sum8 ? (sum & 0xFF) : (sum & 0xFFFF);
    }
    case ChecksumKind::Xor8: {
        quint8 x = 0;
        for (const char c : bytes)
            x ^= quint8(c);
        return x;
    }
    case ChecksumKind::Crc:
        if (spec.crc == CrcCatalog::Custom)
            return CrcCatalog::calculateCustom(bytes, spec.custom);
        return CrcCatalog::calculate(spec.crc, bytes);
    default:
        return 0;
    }
}

// The result tells whether the checksum could be located, not whether it matched; callers compare
// stored with computed. Without a checksum it returns true and leaves both at zero, so they
// compare equal. Either pointer may be null.
bool FrameInterpreter::checkChecksum(const FrameTemplate &t, QByteArrayView frame, quint64 *stored,
                                     quint64 *computed)
{
    if (stored)
        *stored = 0;
    if (computed)
        *computed = 0;
    const int w = checkedChecksumBytes(t);
    if (w == 0)
        return true;
    // p is where the checksum starts: in a 10-byte frame with a one-byte trailer and a two-byte
    // checksum it is 7, and a start of 1 covers bytes 1 to 6. A start equal to p covers nothing
    // and is still accepted.
    const qint64 p = qint64(frame.size()) - t.effectiveTrailer().size() - w;
    // A start before the frame (an unvalidated template) is as uncheckable as one after p.
    if (p < 0 || t.checksum.start < 0 || t.checksum.start > p)
        return false;
    if (stored)
        *stored = readUnsigned(frame.sliced(p, w), t.checksum.order);
    if (computed)
        *computed =
            computeChecksum(t.checksum, frame.sliced(t.checksum.start, p - t.checksum.start));
    return true;
}

bool FrameInterpreter::trailerOk(const FrameTemplate &t, QByteArrayView frame)
{
    const QByteArray trailer = t.effectiveTrailer();
    return trailer.isEmpty() || frame.endsWith(trailer);
}

// The length field may lie inside or after the header, so the larger end counts. A two-byte
// header, a one-byte field at offset 2, a two-byte checksum and a one-byte trailer make 3 + 3 = 6.
// The floor of 1 keeps a real length apart from the 0 that frameLength uses for undecided.
int FrameInterpreter::minimumLength(const FrameTemplate &t)
{
    qint64 length = t.header.size();
    if (t.framing == FramingKind::HeaderLength)
        length = qMax(length, qint64(t.length.offset) + t.length.width);
    length += t.checksumBytes() + t.effectiveTrailer().size();
    return int(qBound(qint64(1), length, qint64(std::numeric_limits<int>::max())));
}

// Returns 0 while the length field has not fully arrived, -1 when no frame can have this length,
// and the frame's total size otherwise. A positive result does not mean that all those bytes are
// present yet.
int FrameInterpreter::frameLength(const FrameTemplate &t, QByteArrayView bytes)
{
    qint64 candidate = -1;
    switch (t.framing) {
    case FramingKind::HeaderFixed:
        candidate = t.fixedLength;
        break;
    case FramingKind::HeaderLength: {
        const qint64 end = qint64(t.length.offset) + t.length.width;
        if (end > bytes.size())
            return 0;
        if (t.length.offset < 0 || t.length.width < 1)
            return -1;
        const quint64 raw =
            readUnsigned(bytes.sliced(t.length.offset, t.length.width), t.length.endian);
        // Far beyond any frame size even after the widest adjustment: refuse, never wrap.
        if (raw > (quint64(1) << 40))
            return -1;
        const qint64 v = qint64(raw);
        // With the field ending at byte 3, a value of 5, no adjustment, a two-byte checksum and a
        // one-byte trailer, the scopes give 5, 8 and 11.
        switch (t.length.scope) {
        case LengthScope::WholeFrame:
            candidate = v + t.length.adjust;
            break;
        case LengthScope::AfterField:
            candidate = end + v + t.length.adjust;
            break;
        case LengthScope::AfterFieldToChecksum:
            candidate = end + v + t.length.adjust + t.checksumBytes() + t.trailer.size();
            break;
        default:
            return -1;
        }
        break;
    }
    // Delimiter and idle-gap frames carry no length that could be read from their bytes.
    default:
        return -1;
    }
    // Compared in 64 bits before narrowing, so an oversized value is refused and not truncated
    // into a plausible length.
    if (candidate < minimumLength(t) || candidate > t.maxFrameBytes)
        return -1;
    return int(candidate);
}

// Takes the first four fields that have a value, in template order. Hex fields are left out, and
// hidden or missing ones do not use up a place.
QString FrameInterpreter::summary(const FrameTemplate &t, QByteArrayView frame)
{
    QStringList pairs;
    for (const FieldSpec &f : t.fields) {
        if (f.type == FieldType::Hex)
            continue;
        const FieldValue v = fieldValue(t, f, frame);
        if (!v.shown || v.missing)
            continue;
        pairs << QStringLiteral("%1=%2").arg(f.name, v.text);
        if (pairs.size() == 4)
            break;
    }
    return pairs.join(QLatin1String(", "));
}

QList<DecodedField> FrameInterpreter::explain(const FrameTemplate &t, QByteArrayView frame)
{
    QList<DecodedField> rows;
    const int n = int(frame.size());
    for (const FieldSpec &f : t.fields) {
        const FieldValue v = fieldValue(t, f, frame);
        // Unlike the summary, a field that applies but does not fit keeps its row, flagged as
        // missing.
        if (v.shown)
            rows.append(DecodedField{f.name, v.text, f.offset, v.length, 0, v.missing});
    }
    const QByteArray trailer = t.effectiveTrailer();
    const ChecksumKind kind = t.checksum.kind;
    if ((kind == ChecksumKind::Sum8 || kind == ChecksumKind::Xor8 || kind == ChecksumKind::Sum16 ||
         kind == ChecksumKind::Crc) &&
        checkedChecksumBytes(t) > 0) {
        const int w = t.checksumBytes();
        quint64 stored = 0;
        quint64 computed = 0;
        if (!checkChecksum(t, frame, &stored, &computed)) {
            // The checksum cannot be located, so the row has no length and is marked as bad.
            rows.append(DecodedField{tr("Checksum"), kMissing, qMax(n - w, 0), 0, 0, true});
        } else {
            const QString value =
                stored == computed
                    ? QStringLiteral("%1 OK").arg(hexValue(stored, w))
                    : tr("%1 (expected %2)").arg(hexValue(stored, w), hexValue(computed, w));
            // The offset is the same position that checkChecksum calls p, so the row points at the
            // bytes that were compared.
            rows.append(DecodedField{tr("Checksum"), value, n - w - int(trailer.size()), w, 0,
                                     stored != computed});
        }
    }
    if (!trailer.isEmpty()) {
        // A frame shorter than the trailer shows what it has, since last must not be asked for
        // more bytes than exist.
        const int m = int(qMin<qsizetype>(n, trailer.size()));
        const bool ok = trailerOk(t, frame);
        const QString value =
            ok ? QStringLiteral("%1 OK").arg(hexBytes(trailer))
               : tr("%1 (expected %2)").arg(hexBytes(frame.last(m)), hexBytes(trailer));
        rows.append(
            DecodedField{t.framing == FramingKind::Delimiter ? tr("Delimiter") : tr("Trailer"),
                         value, n - m, m, 0, !ok});
    }
    return rows;
}
