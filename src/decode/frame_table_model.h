#pragma once

#include "decode/decoded_frame.h"

#include <QAbstractTableModel>
#include <QList>

// The decoded frames of one Protocol Decode panel as an eight-column table (number, time,
// direction, peer, length, raw bytes, summary, status). Keeps the newest frames up to its
// capacity, writes pairings into both rows of a pair, marks a highlighted frame and turns
// rows into tab-separated copy text. Rows stay sorted by number because runners deliver
// rising numbers, so lookups are binary searches.
class FrameTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Seq, Time, Direction, Peer, Length, Raw, Summary, Status, ColumnCount };
    static constexpr int SeqRole = Qt::UserRole + 1;
    static constexpr int StatusRole = Qt::UserRole + 2;
    static constexpr int PairedSeqRole = Qt::UserRole + 3;

    explicit FrameTableModel(QObject *parent = nullptr);

    void append(const QList<DecodedFrame> &frames);
    void applyPairs(const QList<PairUpdate> &pairs);
    void clear();
    void setCapacity(int capacity);
    int capacity() const { return m_capacity; }
    void setHighlightedSeq(qint64 seq);
    qint64 highlightedSeq() const { return m_highlightedSeq; }

    int rowForSeq(qint64 seq) const;
    const DecodedFrame *frameAt(int row) const;
    QString rowsText(const QList<int> &rows) const;
    qint64 droppedCount() const { return m_dropped; }

    static QString statusText(FrameStatus status);
    static QString peerText(const QString &peer);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

protected:
    void rowChanged(int row);

private:
    void trimTo(int count);
    QString columnTitle(int column) const;

    QList<DecodedFrame> m_frames;
    int m_capacity = 5000;
    qint64 m_dropped = 0;
    qint64 m_highlightedSeq = 0;
};
