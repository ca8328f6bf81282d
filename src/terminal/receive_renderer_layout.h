#pragma once

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QTextBlock>

#include <map>
#include <memory>
#include <set>
#include <vector>

class QTextEdit;
class QTextLayout;
class QTimer;

// The heights of a document's blocks by block number, with the sum of those above any block
// and the block at any height in O(log n) (a Fenwick tree). Heights are multiples of 1/64 px
// (text metrics are kept in that fixed point), so the sums are exact. A trim of the front
// drops its blocks in O(log n) each (they stay in the tree until they are half of it); any
// other change rebuilds the tree from the change on. No Qt objects.
class BlockHeights
{
public:
    int size() const { return int(m_height.size() - m_base); }
    qreal height(int i) const { return m_height[m_base + size_t(i)]; }
    qreal total() const { return m_total; }
    // The sum of the heights of blocks [0, i).
    qreal top(int i) const;
    // The first block whose bottom lies below `y` (zero-height blocks are stepped over);
    // size() when y lies at or below the total.
    int blockAt(qreal y) const;
    void set(int i, qreal height);
    // Blocks [first, first + removed) give way to `added` new ones of the given heights.
    void splice(int first, int removed, const std::vector<qreal> &added);
    void clear();

private:
    // The sum of the first k stored heights, the dropped ones included.
    qreal prefix(size_t k) const;
    // Lets go of the dropped heights and builds the tree anew.
    void rebuild();
    void push(qreal height);

    // Stored heights; the first m_base are blocks a front trim dropped.
    std::vector<qreal> m_height;
    std::vector<qreal> m_tree; // 1-based: m_tree[i] sums the heights of (i - lowbit(i), i]
    size_t m_base = 0;
    qreal m_baseTop = 0; // prefix(m_base)
    qreal m_total = 0;
};

// The layout of a receive view's document. It lays out only the blocks near the part of the
// document the view shows, in text layouts of its own that it lets go of once they are far
// from it; every other block takes the height its length gives at the view's width until it
// is laid out. A block's own layout (QTextBlock::layout(), which stays allocated for good
// once made) is filled only for the blocks the view asks the place of, such as a selection's
// ends. What the document holds (positions, blocks, formats, visibility) is not touched.
// Blocks have no margins, frames or tables: a receive view holds lines of text. GUI thread
// only; owned by the document.
class ReceiveTextLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT

public:
    // Layouts kept beyond the shown part, in view heights above and below it.
    static constexpr qreal kKeptViews = 2.0;

    explicit ReceiveTextLayout(QTextEdit *view);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // The first shown block whose bottom lies below document height `y` (the last block
    // when none does), without laying anything out.
    QTextBlock blockAtY(qreal y) const;
    // Blocks laid out now; the rest hold no lines.
    int laidOutBlockCount() const { return int(m_laidOut.size()); }
    // The view was moved away from the end on purpose (a found match shown): a view that
    // showed the end when it was last resized stays where it was put now, instead of going
    // back to the end at the next commit.
    void stopFollowingEnd() { m_endBeforeResize = false; }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    struct Metrics
    {
        qreal lineHeight = 0;
        qreal charWidth = 0;
        qreal width = 0; // of a line; 0: lines do not wrap
        qreal margin = 0;
    };

    // Whether the font, the width or the margin changed since the last call.
    bool updateMetrics();
    qreal estimate(const QTextBlock &block) const;
    // Lays out `layout` with the block's text option at the view's width; its height.
    // `text` is the block's (a block's own layout does not hold its text).
    qreal fill(QTextLayout *layout, const QString &text) const;
    // The block's layout of ours, made and laid out when missing; the height it took is
    // recorded. Null for a hidden block.
    QTextLayout *laidOut(const QTextBlock &block, int number);
    // The shown part and the end of the document laid out, the rest let go, the size told.
    void layOutShown();
    // Tells the view the new size and keeps what it showed where it was.
    void commit();
    void scheduleCommit();
    // Lets go of our layouts outside [keepFrom, keepTo] and above tailFrom.
    void release(qreal keepFrom, qreal keepTo, qreal tailFrom);
    qreal viewTop() const;
    qreal viewHeight() const;
    // Whether the view shows the end (it follows it through the next commit).
    bool followsEnd() const;

    QPointer<QTextEdit> m_view;
    QTimer *m_commitTimer = nullptr;
    BlockHeights m_heights;
    Metrics m_metrics;
    // Our layouts of blocks near the shown part, by block number.
    std::map<int, std::unique_ptr<QTextLayout>> m_laidOut;
    // Block numbers whose own layout was filled at the current metrics.
    std::set<int> m_filled;
    qreal m_widest = 0;
    // Height gained by laid-out blocks above the shown part since the last commit: the view
    // moves down by as much so that what it showed stays in place.
    qreal m_shiftAbove = 0;
    bool m_sizeDirty = false;
    bool m_inPass = false;
    bool m_passAgain = false;
    bool m_endBeforeResize = false;
};
