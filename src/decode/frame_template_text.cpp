/*
 * Converts between the short texts of the template editor and their values: hex bytes, field type
 * names, byte conditions, bit ranges and template names. Conditions and bit ranges are matched by
 * a regular expression and then checked for range, while hex is walked by hand. The format
 * functions for these two write the notation their parsers read, which lets the fields table show
 * a value and read it back. Output pointers may be null.
 */
#include "decode/frame_template_text.h"

#include <QRegularExpression>

#include <string>

// Counts from 0 to Bits, so Bits has to stay the last enumerator; the names in typeName follow the
// same numbering.
QList<FieldType> FrameTemplateText::fieldTypes()
{
    QList<FieldType> types;
    for (int i = 0; i <= int(FieldType::Bits); ++i)
        types.append(FieldType(i));
    return types;
}

QString FrameTemplateText::typeName(FieldType type)
{
    static const char *const names[] = {"U8",  "I8",  "U16", "I16", "U32",   "I32", "U64",
                                        "I64", "F32", "F64", "Hex", "ASCII", "Bits"};
    const int i = int(type);
    return (i >= 0 && i <= int(FieldType::Bits)) ? QString::fromLatin1(names[i]) : QString();
}

QString FrameTemplateText::formatHex(const QByteArray &bytes)
{
    return decodeHexText(bytes);
}

namespace {

// The separators of a hex text: the blanks of the regular-expression class \s (ASCII only:
// space, tab, LF, VT, FF, CR) and , ; : -.
bool isHexSeparator(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u',' || c == u';' || c == u':' ||
           c == u'-';
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return 10 + (c - u'a');
    if (c >= u'A' && c <= u'F')
        return 10 + (c - u'A');
    return -1;
}

} // namespace

bool FrameTemplateText::parseHex(const QString &text, QByteArray *bytes, QString *error)
{
    // One pass per rule instead of regular expressions: the test decode reads pasted texts of
    // hundreds of kilobytes. First every "0x"/"0X" of the text goes (left to right, without
    // looking again at what joins up), then every separator; what is left must be hex digits
    // in pairs.
    const qsizetype n = text.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    std::u16string noPrefix(size_t(n), u'\0');
    qsizetype kept = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // The text "00xx41" shows the single pass: the second 0 and its x go, the rest joins to
        // "0x41", and the x left in it is refused below.
        if (in[i] == u'0' && i + 1 < n && (in[i + 1] == u'x' || in[i + 1] == u'X')) {
            ++i;
            continue;
        }
        noPrefix[size_t(kept++)] = in[i];
    }
    // Holds digit values 0 to 15, not characters; kept is enough room because separators can only
    // shrink the count.
    QByteArray digits(kept, Qt::Uninitialized);
    char *d = digits.data();
    qsizetype count = 0;
    bool allHex = true;
    for (qsizetype i = 0; i < kept; ++i) {
        const char16_t c = noPrefix[size_t(i)];
        if (isHexSeparator(c))
            continue;
        const int value = hexDigit(c);
        if (value < 0) {
            allHex = false;
            break;
        }
        d[count++] = char(value);
    }
    if (!allHex) {
        if (error)
            *error = tr("Only hex digits (0-9, A-F) are allowed.");
        return false;
    }
    // Separators do not mark byte borders: "4 1" is the byte 0x41, while "A B C" leaves three
    // digits and fails.
    if (count % 2) {
        if (error)
            *error = tr("Hex bytes need two digits each.");
        return false;
    }
    if (bytes) {
        QByteArray out(count / 2, Qt::Uninitialized);
        char *o = out.data();
        for (qsizetype i = 0; i < count / 2; ++i)
            o[i] = char((d[2 * i] << 4) | d[2 * i + 1]);
        *bytes = out;
    }
    return true;
}

bool FrameTemplateText::parseWhen(const QString &text, int *offset, unsigned char *value)
{
    const QString trimmed = text.trimmed();
    int parsedOffset = -1;
    int parsedValue = 0;
    if (!trimmed.isEmpty()) {
        static const QRegularExpression form(
            QStringLiteral("^(\\d+)\\s*=\\s*(?:0[xX])?([0-9A-Fa-f]{1,2})$"));
        const QRegularExpressionMatch m = form.match(trimmed);
        if (!m.hasMatch())
            return false;
        bool ok = false;
        parsedOffset = m.captured(1).toInt(&ok);
        // Offsets up to and including 4096 pass; digits too long for an int fail through ok.
        if (!ok || parsedOffset > 4096)
            return false;
        // The pattern lets one or two hex digits through, so the value is at most 255 and fits the
        // unsigned char.
        parsedValue = m.captured(2).toInt(nullptr, 16);
    }
    if (offset)
        *offset = parsedOffset;
    if (value)
        *value = static_cast<unsigned char>(parsedValue);
    return true;
}

QString FrameTemplateText::formatWhen(int offset, unsigned char value)
{
    if (offset < 0)
        return QString();
    // Two digits with a leading zero, then capitals: offset 3 with value 0x1f gives "3=1F", with 1
    // gives "3=01".
    return QStringLiteral("%1=%2").arg(offset).arg(uint(value), 2, 16, QLatin1Char('0')).toUpper();
}

bool FrameTemplateText::parseBits(const QString &text, int *firstBit, int *bitCount)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d+)\\s*(?:\\.\\.\\s*(\\d+))?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    // A number too large for an int reads as 0 (toInt's failure value).
    const int first = m.captured(1).toInt();
    const int last = m.hasCaptured(2) ? m.captured(2).toInt() : first;
    // "5..7" gives start 5 and count 3, "5" gives count 1. With last at most 63 and first not
    // above it, the count lies between 1 and 64.
    if (first > last || last > 63)
        return false;
    if (firstBit)
        *firstBit = first;
    if (bitCount)
        *bitCount = last - first + 1;
    return true;
}

QString FrameTemplateText::formatBits(int firstBit, int bitCount)
{
    if (bitCount < 2)
        return QString::number(firstBit);
    return QStringLiteral("%1..%2").arg(firstBit).arg(firstBit + bitCount - 1);
}

QString FrameTemplateText::uniqueName(const QString &name, const QList<QString> &names)
{
    QString base = name.trimmed();
    if (base.isEmpty())
        base = tr("Template");
    if (!names.contains(base))
        return base;
    // A number already at the end is replaced, not added to: with "Motor (2)" taken, the stem is
    // "Motor" and the next free name may be "Motor (3)".
    static const QRegularExpression numbered(QStringLiteral("^(.*) \\(\\d+\\)$"));
    const QRegularExpressionMatch m = numbered.match(base);
    const QString stem = m.hasMatch() ? m.captured(1) : base;
    for (int i = 2;; ++i) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(stem, QString::number(i));
        if (!names.contains(candidate))
            return candidate;
    }
}
