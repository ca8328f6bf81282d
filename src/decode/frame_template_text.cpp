#include "decode/frame_template_text.h"

#include <QRegularExpression>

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

bool FrameTemplateText::parseHex(const QString &text, QByteArray *bytes, QString *error)
{
    static const QRegularExpression prefix(QStringLiteral("0[xX]"));
    static const QRegularExpression separators(QStringLiteral("[\\s,;:\\-]"));
    static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]*$"));
    QString clean = text;
    clean.remove(prefix);
    clean.remove(separators);
    if (!digits.match(clean).hasMatch()) {
        if (error)
            *error = tr("Only hex digits (0-9, A-F) are allowed.");
        return false;
    }
    if (clean.size() % 2) {
        if (error)
            *error = tr("Hex bytes need two digits each.");
        return false;
    }
    if (bytes)
        *bytes = QByteArray::fromHex(clean.toLatin1());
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
        if (!ok || parsedOffset > 4096)
            return false;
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
    static const QRegularExpression numbered(QStringLiteral("^(.*) \\(\\d+\\)$"));
    const QRegularExpressionMatch m = numbered.match(base);
    const QString stem = m.hasMatch() ? m.captured(1) : base;
    for (int i = 2;; ++i) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(stem, QString::number(i));
        if (!names.contains(candidate))
            return candidate;
    }
}
