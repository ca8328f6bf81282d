#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <deque>

// One stretch of the receive view and the bytes behind it.
struct DisplaySpan
{
    int docStart = 0;
    int docLength = 0;
    int prefixLength = 0; // stamp and/or line feed in front of the data; maps to no byte
    bool tx = false;      // sent data, local echo included
    bool hex = false;
    bool utf8 = false;
    bool localEcho = false;
    QByteArray bytes; // the bytes shown, before any escape filter
    QString peer;
    qint64 timeUs = 0;
    QString stampText;    // stamp repeated after each line feed of a text span
    QByteArray heldTail;  // held-back tail of the previous span whose character shows here
    QByteArray leadBytes; // unshown bytes just before this span in its direction
    bool leadLost = false;
};

// Bytes behind one selected stretch of the view.
struct SelectionPiece
{
    bool tx = false;
    QString peer;
    qint64 timeUs = 0;
    QByteArray bytes;
    bool exact = false; // exactly the bytes of the selected characters
};

struct SelectionResult
{
    QList<SelectionPiece> pieces;
    bool wholeFrames = false;
    bool olderLeftOut = false;
    QByteArray joined() const;
};

// The trailing bytes of `bytes` that a decoder holds back as an incomplete character (at
// most 3). UTF-8: an incomplete sequence after a lead C2-DF, E0-EF or F0-F4; other
// encodings: the trailing bytes with the high bit set.
QByteArray heldTail(const QByteArray &bytes, bool utf8);

// Which bytes each stretch of a receive view shows, so a selection can be turned back into
// the bytes received or sent. Spans merge into entries of up to 4096 bytes until a stamp,
// line end, peer or direction change, or a skipped piece breaks the chain. Knows the
// document only through positions the renderer reports; keeps at most its byte budget
// (the newest entry always stays). GUI thread only.
class DisplaySpanIndex
{
public:
    static constexpr qsizetype kMaxEntryBytes = 4096;
    static constexpr int kHeldTailLookBack = 8;

    struct Entry
    {
        qint64 absStart = 0; // counted from the first character the view ever showed
        DisplaySpan span;
    };

    // Bytes of pieces that were not shown, waiting for the next span of a direction.
    struct PendingLead
    {
        QByteArray bytes;
        QString peer;
        bool overflowed = false;
    };

    explicit DisplaySpanIndex(qint64 byteBudget);

    void append(const DisplaySpan &span);
    // The renderer did not show a piece: its bytes lead the next span of its direction.
    void breakChain(const QByteArray &bytes, bool sent, const QString &peer);
    // The view removed its first n characters.
    void trimFront(int n);
    void clear();
    // Spans overlapping [from, to) with document-relative docStart.
    QList<DisplaySpan> intersecting(int from, int to) const;
    int firstDocStart() const;
    // Document position from which the index is complete, or -1.
    int coversFrom() const;
    bool continues(const DisplaySpan &span, qint64 absStart) const;

    const std::deque<Entry> &entries() const { return m_entries; }
    qint64 byteBudget() const { return m_byteBudget; }
    qint64 byteCount() const { return m_byteCount; }
    qint64 trimmedChars() const { return m_trimmedChars; }
    qint64 coveredFrom() const { return m_coveredFrom; }
    bool chainBroken() const { return m_chainBroken; }
    // 0 received, 1 sent (local echo included).
    const PendingLead &pendingLead(int direction) const { return m_pendingLead[direction ? 1 : 0]; }

private:
    void evictOverBudget();

    std::deque<Entry> m_entries;
    qint64 m_byteBudget;
    qint64 m_byteCount = 0;
    qint64 m_trimmedChars = 0;
    qint64 m_coveredFrom = -1;
    bool m_chainBroken = false;
    PendingLead m_pendingLead[2];
};
