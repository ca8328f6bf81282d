/*
 * Keeps a Qt view in step with a bounded list of decoded frames. New frames go in at the end and
 * surplus ones leave from the front, each step inside the begin and end calls that Qt's views and
 * selections depend on. Pairings and the highlight look up their rows with rowForSeq and repaint
 * them through rowChanged. The screen and the copied text share the same text helpers, but cells
 * show shortened bytes and simplified peers where a copied row carries both in full.
 */
#include "decode/frame_table_model.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace {

// Cuts at a whole byte: with a limit of 32, a 40-byte frame gives the hex of its first 32 bytes
// and one ellipsis character.
QString hexPreview(const QByteArray &bytes, int maxBytes)
{
    const bool cut = bytes.size() > maxBytes;
    QString text =
        decodeHexText(QByteArrayView(bytes).first(qMin<qsizetype>(bytes.size(), maxBytes)));
    if (cut)
        text += QChar(0x2026);
    return text;
}

QString timeText(const DecodedFrame &frame)
{
    return frame.time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString directionText(const DecodedFrame &frame)
{
    return frame.direction == FrameDirection::Tx ? QStringLiteral("TX") : QStringLiteral("RX");
}

// Keeps a copied row on one line and its columns apart.
QString oneLine(QString text)
{
    // One space replaces each character, so a CR LF pair becomes two spaces.
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

FrameTableModel::FrameTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    registerDecodeMetaTypes();
}

void FrameTableModel::append(const QList<DecodedFrame> &frames)
{
    // An empty batch would make the last row below smaller than the first, which beginInsertRows
    // does not accept.
    if (frames.isEmpty())
        return;
    const int first = int(m_frames.size());
    // The last row is inclusive: three frames added to ten occupy rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + int(frames.size()) - 1);
    m_frames.append(frames);
    endInsertRows();
    // A tenth of slack: trimming happens once per few hundred rows, not on every batch.
    if (m_frames.size() > m_capacity + m_capacity / 10)
        trimTo(m_capacity);
}

// Drops the oldest frames, so each remaining row moves up by the number removed. Code that must
// find a frame again later should keep its seq, not its row.
void FrameTableModel::trimTo(int count)
{
    if (m_frames.size() <= count)
        return;
    const int remove = int(m_frames.size()) - count;
    // Both ends are inclusive: trimming 5501 frames to 5000 removes rows 0 to 500.
    beginRemoveRows(QModelIndex(), 0, remove - 1);
    m_frames.remove(0, remove);
    m_dropped += remove;
    endRemoveRows();
}

// Each half of a pair is looked up on its own, because one may already have been trimmed away. The
// other half still gets its partner's number and the latency.
void FrameTableModel::applyPairs(const QList<PairUpdate> &pairs)
{
    for (const PairUpdate &pair : pairs) {
        const int request = rowForSeq(pair.requestSeq);
        if (request >= 0) {
            m_frames[request].pairedSeq = pair.responseSeq;
            m_frames[request].latencyMs = pair.latencyMs;
            rowChanged(request);
        }
        const int response = rowForSeq(pair.responseSeq);
        if (response >= 0) {
            m_frames[response].pairedSeq = pair.requestSeq;
            m_frames[response].latencyMs = pair.latencyMs;
            rowChanged(response);
        }
    }
}

// The highlight goes too, or it would mark a later frame that happens to carry the same number.
// The capacity stays.
void FrameTableModel::clear()
{
    beginResetModel();
    m_frames.clear();
    m_dropped = 0;
    m_highlightedSeq = 0;
    endResetModel();
}

// Trims to the exact capacity at once, without the slack that append allows.
void FrameTableModel::setCapacity(int capacity)
{
    m_capacity = qBound(100, capacity, 100000);
    trimTo(m_capacity);
}

void FrameTableModel::setHighlightedSeq(qint64 seq)
{
    if (seq == m_highlightedSeq)
        return;
    // The old row has to be found before its number is overwritten, since both the old and the new
    // row need repainting. Zero stands for no highlight.
    const int oldRow = m_highlightedSeq != 0 ? rowForSeq(m_highlightedSeq) : -1;
    m_highlightedSeq = seq;
    rowChanged(oldRow);
    rowChanged(seq != 0 ? rowForSeq(seq) : -1);
}

// The search lands on the first frame whose number is not smaller, so the result must still be
// compared: among 7, 9 and 10, looking for 8 lands on 9 and gives -1.
int FrameTableModel::rowForSeq(qint64 seq) const
{
    const auto it = std::lower_bound(m_frames.cbegin(), m_frames.cend(), seq,
                                     [](const DecodedFrame &f, qint64 s) { return f.seq < s; });
    if (it == m_frames.cend() || it->seq != seq)
        return -1;
    return int(it - m_frames.cbegin());
}

// The pointer leads into the list itself, so use it before the next append, trim or clear.
const DecodedFrame *FrameTableModel::frameAt(int row) const
{
    return (row >= 0 && row < m_frames.size()) ? &m_frames.at(row) : nullptr;
}

// Rows come out in the order given and unknown ones are skipped. The title line waits for the
// first row that exists, so a selection without one gives an empty string and not a lone header.
QString FrameTableModel::rowsText(const QList<int> &rows) const
{
    QStringList lines;
    for (const int row : rows) {
        const DecodedFrame *f = frameAt(row);
        if (!f)
            continue;
        if (lines.isEmpty()) {
            QStringList header;
            for (int c = 0; c < ColumnCount; ++c)
                header << columnTitle(c);
            lines << header.join(QLatin1Char('\t'));
        }
        // This order is written by hand and must follow the Column enum, from which the title line
        // is built.
        lines << QStringList{QString::number(f->seq),
                             timeText(*f),
                             directionText(*f),
                             oneLine(f->peer),
                             QString::number(f->raw.size()),
                             decodeHexText(f->raw),
                             oneLine(f->summary),
                             statusText(f->status)}
                     .join(QLatin1Char('\t'));
    }
    if (lines.isEmpty())
        return QString();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString FrameTableModel::statusText(FrameStatus status)
{
    switch (status) {
    case FrameStatus::Ok:
        return tr("OK");
    case FrameStatus::Exception:
        return tr("Exception");
    case FrameStatus::ChecksumError:
        return tr("Checksum error");
    case FrameStatus::Malformed:
        return tr("Malformed");
    case FrameStatus::Incomplete:
        return tr("Incomplete");
    case FrameStatus::Unrecognized:
        return tr("Unrecognized");
    }
    return QString();
}

QString FrameTableModel::peerText(const QString &peer)
{
    // An IPv4 address written as an IPv4-mapped IPv6 address is shown as plain IPv4.
    if (peer.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive) &&
        peer.contains(QLatin1Char('.')))
        return peer.mid(7);
    return peer;
}

// A cell has no children, so a valid parent gives zero rows, as Qt expects of a flat table.
int FrameTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_frames.size());
}

int FrameTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant FrameTableModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which frameAt returns null, so it ends here with an empty
    // value.
    const DecodedFrame *f = frameAt(index.row());
    if (!f || index.column() < 0 || index.column() >= ColumnCount)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Seq:
            return f->seq;
        case Time:
            return timeText(*f);
        case Direction:
            return directionText(*f);
        case Peer:
            return peerText(f->peer);
        case Length:
            return int(f->raw.size());
        case Raw:
            return hexPreview(f->raw, 32);
        case Summary:
            return f->summary;
        case Status:
            return statusText(f->status);
        }
        break;
    case Qt::ToolTipRole:
        if (column == Peer)
            return f->peer;
        if (column == Raw)
            return hexPreview(f->raw, 256);
        if (column == Summary)
            return f->summary;
        break;
    case Qt::TextAlignmentRole:
        if (column == Seq || column == Length)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Qt::BackgroundRole:
        // Alpha 64 of 255 makes the mark about a quarter opaque.
        if (m_highlightedSeq != 0 && f->seq == m_highlightedSeq)
            return QBrush(QColor(66, 133, 244, 64));
        break;
    case Qt::ForegroundRole:
        if (column != Status)
            break;
        switch (f->status) {
        case FrameStatus::ChecksumError:
        case FrameStatus::Malformed:
        case FrameStatus::Incomplete:
            return QBrush(QColor(211, 47, 47));
        case FrameStatus::Exception:
            return QBrush(QColor(239, 108, 0));
        case FrameStatus::Unrecognized:
            return QBrush(QColor(128, 128, 128));
        // An Ok frame falls through to an empty value, which leaves the view's own text colour.
        default:
            break;
        }
        break;
    // These roles answer the same in each column, so a caller can ask any cell of the row.
    case SeqRole:
        return f->seq;
    case StatusRole:
        return int(f->status);
    case PairedSeqRole:
        return f->pairedSeq;
    default:
        break;
    }
    return {};
}

QString FrameTableModel::columnTitle(int column) const
{
    switch (column) {
    case Seq:
        return tr("#");
    case Time:
        return tr("Time");
    case Direction:
        return tr("Dir");
    case Peer:
        return tr("Peer");
    case Length:
        return tr("Len");
    case Raw:
        return tr("Raw");
    case Summary:
        return tr("Summary");
    case Status:
        return tr("Status");
    }
    return QString();
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // The base class would answer with a plain section number here.
        if (section < 0 || section >= ColumnCount)
            return {};
        return columnTitle(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void FrameTableModel::rowChanged(int row)
{
    // Callers pass the result of rowForSeq straight in, so -1 for an absent frame is normal.
    if (row < 0)
        return;
    // An empty role list tells views that any role may have changed, which covers the highlight's
    // background as well.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {});
}
