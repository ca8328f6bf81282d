/*
 * Builds two CSV tables in memory: rows grow in one string, which is turned into UTF-8 bytes
 * behind a byte order mark at the end. Both tables take field details from the caller's function
 * and keep only fields with a position and a value. Free text must be escaped before it enters a
 * row, because joining the cells adds commas and checks nothing. No state is kept between calls,
 * and saving the bytes is a separate step.
 */
#include "decode/frame_csv.h"

#include "decode/frame_bytes.h"
#include "port/file_write.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QLatin1String kRowEnd("\r\n");

QString timeCell(const DecodedFrame &frame)
{
    return frame.time.toString(kTimeFormat);
}

QByteArray finish(const QString &text)
{
    QByteArray out("\xEF\xBB\xBF");
    out.append(text.toUtf8());
    return out;
}

void appendRow(QString &out, const QStringList &cells)
{
    out += cells.join(QLatin1Char(','));
    out += kRowEnd;
}

bool qualifies(const DecodedField &field)
{
    // A negative offset, the default of a field, means that it stands for no bytes of the frame.
    return field.offset >= 0 && !field.value.isEmpty();
}

} // namespace

QString FrameCsv::directionToken(FrameDirection direction)
{
    return direction == FrameDirection::Tx ? QStringLiteral("TX") : QStringLiteral("RX");
}

QString FrameCsv::statusToken(FrameStatus status)
{
    switch (status) {
    case FrameStatus::Ok:
        return QStringLiteral("OK");
    case FrameStatus::Exception:
        return QStringLiteral("EXCEPTION");
    case FrameStatus::ChecksumError:
        return QStringLiteral("CHECKSUM_ERROR");
    case FrameStatus::Malformed:
        return QStringLiteral("MALFORMED");
    case FrameStatus::Incomplete:
        return QStringLiteral("INCOMPLETE");
    case FrameStatus::Unrecognized:
        return QStringLiteral("UNRECOGNIZED");
    }
    return QString();
}

QString FrameCsv::escape(const QString &text, bool guard)
{
    if (text.isEmpty())
        return text;
    QString cell = text;
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =A,B becomes
    // "'=A,B".
    if (guard) {
        const QChar first = cell.front();
        if (first == QLatin1Char('\t') || first == QLatin1Char('\r') || first == QLatin1Char('+') ||
            first == QLatin1Char('-') || first == QLatin1Char('=') || first == QLatin1Char('@'))
            cell.prepend(QLatin1Char('\''));
    }
    // Blanks at either end also call for quotes, so that a reader does not trim them. Reading both
    // ends is allowed because empty text has already returned.
    const bool quote = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                       cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n')) ||
                       cell.front().isSpace() || cell.back().isSpace();
    if (!quote)
        return cell;
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

QString FrameCsv::escapeValue(const QString &text)
{
    // A number with an optional unit: the sign is only ever a minus, and the unit carries
    // nothing a spreadsheet could read as the start of a formula.
    static const QRegularExpression number(
        QStringLiteral("^-?\\d+(\\.\\d+)?([eE][-+]?\\d+)?( [^=+\\-@|!()\\t\\r\\n]*)?$"));
    // "-12.5 V" matches and keeps its minus without an apostrophe, while "-1+2" does not match and
    // becomes "'-1+2". Quoting applies in both cases.
    return escape(text, !number.match(text).hasMatch());
}

QString FrameCsv::defaultFileName(const QString &portName, const QDateTime &time)
{
    QString stem = portName.trimmed();
    for (QChar &c : stem) {
        // Replaces path separators and other characters that Windows forbids in file names:
        // "/dev/ttyS0" becomes "_dev_ttyS0".
        if (c.isSpace() || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // A name that is empty or only blanks is empty after trimming.
    if (stem.isEmpty())
        stem = QStringLiteral("port");
    return QStringLiteral("%1-frames-%2.csv")
        .arg(stem, time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QByteArray FrameCsv::frames(const QList<DecodedFrame> &frames, const Explain &explain,
                            const QString &protocol)
{
    QString out;
    appendRow(out,
              {QStringLiteral("Seq"), QStringLiteral("Time"), QStringLiteral("Direction"),
               QStringLiteral("Peer"), QStringLiteral("Protocol"), QStringLiteral("Status"),
               QStringLiteral("Length"), QStringLiteral("Raw"), QStringLiteral("Summary"),
               QStringLiteral("Paired"), QStringLiteral("Latency (ms)"), QStringLiteral("Fields")});
    const QString protocolCell = escape(protocol, true);
    for (const DecodedFrame &f : frames) {
        QString fieldsCell;
        if (explain) {
            QStringList parts;
            for (const DecodedField &field : explain(f)) {
                if (qualifies(field))
                    parts << field.name + QLatin1Char('=') + field.value;
            }
            // Escaping the joined list keeps it in one cell, such as "A=1; B=2"; the guard
            // therefore looks only at the start of the first name.
            fieldsCell = escape(parts.join(QStringLiteral("; ")), true);
        }
        // The latency belongs to the later frame of a pair only.
        const bool later = f.pairedSeq != 0 && f.pairedSeq < f.seq && f.latencyMs >= 0;
        // If frames 4 and 5 are a pair, row 4 shows 5 as its partner and no latency, while row 5
        // shows 4 and the latency.
        appendRow(out,
                  {QString::number(f.seq), timeCell(f), directionToken(f.direction),
                   escape(f.peer, true), protocolCell, statusToken(f.status),
                   QString::number(f.raw.size()), decodeHexText(f.raw), escape(f.summary, true),
                   f.pairedSeq != 0 ? QString::number(f.pairedSeq) : QString(),
                   later ? QString::number(f.latencyMs) : QString(), fieldsCell});
    }
    return finish(out);
}

QByteArray FrameCsv::fields(const QList<DecodedFrame> &frames, const Explain &explain)
{
    QString out;
    appendRow(out, {QStringLiteral("Seq"), QStringLiteral("Time"), QStringLiteral("Direction"),
                    QStringLiteral("Status"), QStringLiteral("Field"), QStringLiteral("Value"),
                    QStringLiteral("Offset"), QStringLiteral("Length"), QStringLiteral("Raw")});
    // Calling an empty function object would throw, so the table then has its heading row only.
    if (!explain)
        return finish(out);
    for (const DecodedFrame &f : frames) {
        // Offsets of Modbus ASCII fields count decoded bytes, so the Raw cells are cut from this
        // image and not from the frame's raw characters.
        const QByteArray image = FrameBytes::fieldImage(f);
        QString group;
        for (const DecodedField &field : explain(f)) {
            // Remembered before the check below, so a heading that gets no row of its own still
            // names the fields under it.
            if (field.level == 0)
                group = field.name;
            if (!qualifies(field))
                continue;
            const QString name = field.level >= 1 && !group.isEmpty()
                                     ? group + QStringLiteral(" / ") + field.name
                                     : field.name;
            // The slice must lie within the image. The sum is taken in 64 bits so that a large
            // offset and length cannot overflow; a field that does not fit keeps its row with an
            // empty Raw cell.
            const bool inside =
                field.length >= 0 && qint64(field.offset) + field.length <= image.size();
            appendRow(out, {QString::number(f.seq), timeCell(f), directionToken(f.direction),
                            statusToken(f.status), escape(name, true), escapeValue(field.value),
                            QString::number(field.offset), QString::number(field.length),
                            inside ? decodeHexText(
                                         QByteArrayView(image).sliced(field.offset, field.length))
                                   : QString()});
        }
    }
    return finish(out);
}

bool FrameCsv::writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QString reason;
    if (FileWrite::writeFile(path, bytes, &reason))
        return true;
    // The caller may pass null, and its string is left untouched on success.
    if (error)
        *error = reason;
    return false;
}
