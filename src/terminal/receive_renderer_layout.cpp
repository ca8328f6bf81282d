#include "terminal/receive_renderer_layout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

// --- BlockHeights ---------------------------------------------------------------------------

qreal BlockHeights::prefix(size_t k) const
{
    qreal sum = 0;
    for (; k > 0; k &= k - 1)
        sum += m_tree[k];
    return sum;
}

qreal BlockHeights::top(int i) const
{
    return prefix(m_base + size_t(std::clamp(i, 0, size()))) - m_baseTop;
}

int BlockHeights::blockAt(qreal y) const
{
    if (y < 0)
        y = 0;
    // Descends the tree for the longest prefix whose sum past the dropped blocks stays at or
    // below y (the sums are exact, so the comparison is too).
    size_t at = 0;
    qreal sum = 0;
    size_t step = 1;
    while (step * 2 <= m_height.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        const size_t next = at + step;
        if (next <= m_height.size() && sum + m_tree[next] - m_baseTop <= y) {
            at = next;
            sum += m_tree[next];
        }
    }
    return int(std::max(at, m_base) - m_base);
}

void BlockHeights::set(int i, qreal height)
{
    const size_t at = m_base + size_t(i);
    const qreal delta = height - m_height[at];
    m_height[at] = height;
    if (delta == 0)
        return;
    m_total += delta;
    for (size_t k = at + 1; k < m_tree.size(); k += k & (~k + 1))
        m_tree[k] += delta;
}

void BlockHeights::splice(int first, int removed, const std::vector<qreal> &added)
{
    const size_t at = size_t(std::clamp(first, 0, size()));
    const size_t gone = std::min(size_t(std::max(removed, 0)), size_t(size()) - at);
    if (at == 0 && gone > 0 && gone >= added.size() && added.size() <= 64) {
        // A trim of the front (a few changed blocks where it cut): the blocks before the new
        // ones leave the sums, and the new ones take the places of the first kept. The tree lets go of the dropped blocks
        // once they are half of it, so that a trim in many steps costs what one would.
        const size_t drop = gone - added.size();
        m_total -= top(int(drop));
        m_base += drop;
        m_baseTop = prefix(m_base);
        for (size_t i = 0; i < added.size(); ++i)
            set(int(i), added[i]);
        if (m_base > m_height.size() / 2)
            rebuild();
        return;
    }
    const size_t from = m_base + at;
    const size_t tail = m_height.size() - from - gone;
    // A change near the end keeps the tree of the blocks before it and grows it again; one
    // near the front rebuilds it in one pass.
    const bool rebuildAll = tail + added.size() > size_t(size()) / 4 + 64;
    std::vector<qreal> after(m_height.begin() + qsizetype(from + gone), m_height.end());
    m_height.resize(from);
    if (rebuildAll) {
        m_height.insert(m_height.end(), added.begin(), added.end());
        m_height.insert(m_height.end(), after.begin(), after.end());
        rebuild();
        return;
    }
    m_tree.resize(from + 1);
    m_total = top(int(at));
    for (qreal h : added)
        push(h);
    for (qreal h : after)
        push(h);
}

void BlockHeights::clear()
{
    m_height.clear();
    m_tree.assign(1, 0);
    m_base = 0;
    m_baseTop = 0;
    m_total = 0;
}

void BlockHeights::rebuild()
{
    m_height.erase(m_height.begin(), m_height.begin() + qsizetype(m_base));
    m_base = 0;
    m_baseTop = 0;
    m_tree.assign(m_height.size() + 1, 0);
    m_total = 0;
    for (size_t i = 1; i <= m_height.size(); ++i) {
        m_tree[i] += m_height[i - 1];
        m_total += m_height[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent < m_tree.size())
            m_tree[parent] += m_tree[i];
    }
}

void BlockHeights::push(qreal height)
{
    // Node i sums (i - lowbit(i), i]: the new height and the heights before it in its reach.
    const size_t i = m_height.size() + 1;
    m_height.push_back(height);
    const size_t low = i & (~i + 1);
    m_tree.push_back(height + prefix(i - 1) - prefix(i - low));
    m_total += height;
}

// --- ReceiveTextLayout ----------------------------------------------------------------------

namespace {

// A width no line reaches, for views whose lines do not wrap.
constexpr qreal kUnwrappedWidth = 1e7;

// Whether `text` holds more than `limit` characters in a row without a blank.
bool hasRunLongerThan(const QString &text, qsizetype limit)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > limit)
            return true;
    }
    return false;
}

} // namespace

ReceiveTextLayout::ReceiveTextLayout(QTextEdit *view)
    : QAbstractTextDocumentLayout(view->document()), m_view(view)
{
    m_heights.clear();
    m_commitTimer = new QTimer(this);
    m_commitTimer->setObjectName(QStringLiteral("layoutCommit"));
    m_commitTimer->setSingleShot(true);
    m_commitTimer->setInterval(0);
    connect(m_commitTimer, &QTimer::timeout, this, [this] {
        layOutShown();
        if (!m_view)
            return;
        if (m_endBeforeResize) {
            m_endBeforeResize = false;
            QScrollBar *bar = m_view->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
        m_view->viewport()->update();
    });
    // What comes into sight is laid out before it is painted.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { layOutShown(); });
    view->viewport()->installEventFilter(this);
    updateMetrics();
    documentChanged(0, 0, document()->characterCount());
}

bool ReceiveTextLayout::eventFilter(QObject *watched, QEvent *event)
{
    // A taller view shows blocks that were not near it: laid out once the view has taken
    // its new size.
    if (event->type() == QEvent::Resize && m_view) {
        // A view that showed the end goes on showing it at its new size.
        const QScrollBar *bar = m_view->verticalScrollBar();
        m_endBeforeResize = m_endBeforeResize || bar->value() >= bar->maximum();
        scheduleCommit();
    }
    return QAbstractTextDocumentLayout::eventFilter(watched, event);
}

bool ReceiveTextLayout::updateMetrics()
{
    QTextDocument *doc = document();
    Metrics m;
    const QFont font = doc->defaultFont();
    QTextLayout sample(QStringLiteral("x"), font);
    sample.setTextOption(doc->defaultTextOption());
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(kUnwrappedWidth);
    sample.endLayout();
    m.lineHeight = line.height();
    m.charWidth = QFontMetricsF(font).horizontalAdvance(QLatin1Char('x'));
    m.margin = doc->documentMargin();
    const qreal page = doc->textWidth();
    const bool wraps = doc->defaultTextOption().wrapMode() != QTextOption::NoWrap;
    m.width = wraps && page > 0 ? std::max<qreal>(1, page - 2 * m.margin) : 0;
    const bool changed = m.lineHeight != m_metrics.lineHeight ||
                         m.charWidth != m_metrics.charWidth || m.width != m_metrics.width ||
                         m.margin != m_metrics.margin;
    m_metrics = m;
    return changed;
}

qreal ReceiveTextLayout::estimate(const QTextBlock &block) const
{
    if (!block.isVisible())
        return 0;
    const int chars = block.length() - 1;
    qreal lines = 1;
    if (m_metrics.width > 0 && chars > 0)
        lines = std::max<qreal>(1, std::ceil(chars * m_metrics.charWidth / m_metrics.width));
    return lines * m_metrics.lineHeight;
}

qreal ReceiveTextLayout::fill(QTextLayout *layout, const QString &text) const
{
    QTextOption option = document()->defaultTextOption();
    if (m_metrics.width <= 0) {
        option.setWrapMode(QTextOption::NoWrap);
    } else if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere &&
               m_metrics.charWidth > 0 &&
               hasRunLongerThan(text, qsizetype(m_metrics.width / m_metrics.charWidth))) {
        // A word longer than a line is broken anywhere all the same, but breaking at word
        // boundaries Qt looks for that word's end again on every line it cuts from it, which
        // costs time quadratic in the word's length: a 100 000-character line without a
        // blank (a hex dump, minified JSON) held the view for seconds. Such a block is
        // broken anywhere, which lays out each line once.
        option.setWrapMode(QTextOption::WrapAnywhere);
    }
    layout->setTextOption(option);
    layout->beginLayout();
    qreal height = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(m_metrics.width > 0 ? m_metrics.width : kUnwrappedWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    return height;
}

QTextLayout *ReceiveTextLayout::laidOut(const QTextBlock &block, int number)
{
    if (!block.isVisible()) {
        m_heights.set(number, 0);
        return nullptr;
    }
    auto found = m_laidOut.find(number);
    if (found != m_laidOut.end())
        return found->second.get();
    auto layout = std::make_unique<QTextLayout>(block.text(), document()->defaultFont());
    layout->setFormats(block.textFormats());
    // The glyphs found while laying out are kept for the paints: only blocks near the part
    // shown have a layout of ours, and without them every paint would shape its text anew.
    layout->setCacheEnabled(true);
    const qreal height = fill(layout.get(), layout->text());
    const qreal old = m_heights.height(number);
    if (height != old) {
        // A block above the shown part that grows pushes what is shown down: the view
        // follows by as much at the commit.
        if (m_view && m_metrics.margin + m_heights.top(number) < viewTop())
            m_shiftAbove += height - old;
        m_sizeDirty = true;
    }
    m_heights.set(number, height);
    if (m_metrics.width <= 0)
        m_widest = std::max(m_widest, layout->maximumWidth());
    return m_laidOut.emplace(number, std::move(layout)).first->second.get();
}

qreal ReceiveTextLayout::viewTop() const
{
    return m_view ? m_view->verticalScrollBar()->value() : 0;
}

bool ReceiveTextLayout::followsEnd() const
{
    if (!m_view)
        return false;
    const QScrollBar *bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

qreal ReceiveTextLayout::viewHeight() const
{
    return m_view ? m_view->viewport()->height() : 0;
}

void ReceiveTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved)
    QTextDocument *doc = document();
    const int newCount = doc->blockCount();
    const int oldCount = m_heights.size();
    const int last = std::max(0, doc->characterCount() - 1);
    int first = doc->findBlock(std::clamp(from, 0, last)).blockNumber();
    int lastNew = doc->findBlock(std::clamp(from + charsAdded, 0, last)).blockNumber();
    int removed = (lastNew - first + 1) - (newCount - oldCount);
    const bool whole = updateMetrics() || first < 0 || lastNew < first || removed < 0 ||
                       first + removed > oldCount;
    if (whole) {
        first = 0;
        lastNew = newCount - 1;
        removed = oldCount;
        m_widest = 0;
    }

    // Our layouts and the filled block layouts of changed blocks are stale; those after the
    // change move with their blocks.
    const int shift = newCount - oldCount;
    std::map<int, std::unique_ptr<QTextLayout>> kept;
    for (auto &[number, layout] : m_laidOut) {
        if (number < first)
            kept.emplace(number, std::move(layout));
        else if (number >= first + removed)
            kept.emplace(number + shift, std::move(layout));
    }
    m_laidOut = std::move(kept);
    std::set<int> filled;
    for (int number : m_filled) {
        if (number < first) {
            filled.insert(filled.end(), number);
        } else if (number >= first + removed) {
            filled.insert(filled.end(), number + shift);
        } else if (number <= lastNew) {
            // Still a block (changed, or laid out at old metrics): its lines go.
            doc->findBlockByNumber(number).clearLayout();
        }
    }
    m_filled = std::move(filled);

    std::vector<qreal> heights;
    heights.reserve(size_t(lastNew - first + 1));
    QTextBlock block = doc->findBlockByNumber(first);
    for (int n = first; n <= lastNew && block.isValid(); ++n, block = block.next()) {
        heights.push_back(estimate(block));
        if (m_metrics.width <= 0)
            m_widest = std::max(m_widest, (block.length() - 1) * m_metrics.charWidth);
    }
    m_heights.splice(first, removed, heights);
    m_sizeDirty = true;
    emit update(QRectF(0, m_heights.top(first), 1e9, 1e9));
    layOutShown();
}

void ReceiveTextLayout::layOutShown()
{
    if (m_inPass) {
        m_passAgain = true;
        return;
    }
    m_inPass = true;
    QTextDocument *doc = document();
    for (int round = 0; round < 3; ++round) {
        m_passAgain = false;
        const qreal top = viewTop() - m_metrics.margin;
        const qreal height = std::max<qreal>(viewHeight(), m_metrics.lineHeight);
        // The shown part. A view that shows the end goes on to the new end at the commit:
        // what it showed before is above it by then, and text that scrolls past within
        // one append is never laid out.
        int number = m_heights.blockAt(top);
        QTextBlock block = doc->findBlockByNumber(number);
        if (!followsEnd()) {
            for (; block.isValid() && m_heights.top(number) < top + height;
                 block = block.next(), ++number)
                laidOut(block, number);
        }
        // The end, where a view that follows the data goes next.
        qreal fromEnd = 0;
        number = m_heights.size() - 1;
        for (block = doc->lastBlock(); block.isValid() && fromEnd < height;
             block = block.previous(), --number) {
            laidOut(block, number);
            fromEnd += m_heights.height(number);
        }
        commit();
        if (!m_passAgain) {
            const qreal shownTop = viewTop() - m_metrics.margin;
            release(shownTop - kKeptViews * height, shownTop + (1 + kKeptViews) * height,
                    m_heights.total() - height);
            break;
        }
    }
    m_inPass = false;
}

void ReceiveTextLayout::release(qreal keepFrom, qreal keepTo, qreal tailFrom)
{
    for (auto it = m_laidOut.begin(); it != m_laidOut.end();) {
        const qreal top = m_heights.top(it->first);
        const qreal bottom = top + m_heights.height(it->first);
        if ((bottom < keepFrom || top > keepTo) && bottom < tailFrom)
            it = m_laidOut.erase(it);
        else
            ++it;
    }
}

void ReceiveTextLayout::commit()
{
    if (!m_sizeDirty && m_shiftAbove == 0)
        return;
    const qreal shift = m_shiftAbove;
    m_shiftAbove = 0;
    m_sizeDirty = false;
    QScrollBar *bar = m_view ? m_view->verticalScrollBar() : nullptr;
    const bool atEnd = bar && bar->value() >= bar->maximum();
    const int value = bar ? bar->value() : 0;
    emit documentSizeChanged(documentSize());
    if (!bar)
        return;
    if (atEnd)
        bar->setValue(bar->maximum());
    else if (std::lround(shift) != 0)
        bar->setValue(value + int(std::lround(shift)));
}

void ReceiveTextLayout::scheduleCommit()
{
    if (!m_commitTimer->isActive())
        m_commitTimer->start();
}

void ReceiveTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    QTextDocument *doc = document();
    const qreal margin = m_metrics.margin;
    const QRectF clip = context.clip.isValid()
                            ? context.clip
                            : QRectF(0, viewTop(), documentSize().width(), viewHeight());
    const QVariant cursorWidthProperty = property("cursorWidth");
    const int cursorWidth = cursorWidthProperty.isValid() ? cursorWidthProperty.toInt() : 1;
    const bool wasDirty = m_sizeDirty || m_shiftAbove != 0;
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    int number = m_heights.blockAt(clip.top() - margin);
    for (QTextBlock block = doc->findBlockByNumber(number); block.isValid();
         block = block.next(), ++number) {
        const qreal top = margin + m_heights.top(number);
        if (top > clip.bottom())
            break;
        QTextLayout *layout = laidOut(block, number);
        if (!layout)
            continue;
        const int position = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection &range : context.selections) {
            const int start = range.cursor.selectionStart() - position;
            const int end = range.cursor.selectionEnd() - position;
            if (start < length && end > 0 && end > start) {
                selections.append({start, end - start, range.format});
            } else if (!range.cursor.hasSelection() &&
                       range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                       block.contains(range.cursor.position())) {
                // A full-width selection marks the line of its cursor.
                const QTextLine line =
                    layout->lineForTextPosition(range.cursor.position() - position);
                int lineLength = line.textLength();
                if (line.textStart() + lineLength == length - 1)
                    ++lineLength; // the paragraph separator
                selections.append({line.textStart(), lineLength, range.format});
            }
        }
        const QPointF at(margin, top);
        layout->draw(painter, at, selections, clip);
        if (context.cursorPosition >= position && context.cursorPosition < position + length)
            layout->drawCursor(painter, at, context.cursorPosition - position, cursorWidth);
    }
    painter->restore();
    // Blocks laid out while painting change the size: told once the paint is over.
    if (!wasDirty && (m_sizeDirty || m_shiftAbove != 0))
        scheduleCommit();
}

int ReceiveTextLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    auto *self = const_cast<ReceiveTextLayout *>(this);
    QTextDocument *doc = document();
    const qreal margin = m_metrics.margin;
    const qreal y = point.y() - margin;
    if (y < 0)
        return accuracy == Qt::FuzzyHit ? 0 : -1;
    const int number = m_heights.blockAt(y);
    if (number >= m_heights.size())
        return accuracy == Qt::FuzzyHit ? doc->characterCount() - 1 : -1;
    const QTextBlock block = doc->findBlockByNumber(number);
    QTextLayout *layout = self->laidOut(block, number);
    if (self->m_sizeDirty || self->m_shiftAbove != 0)
        self->scheduleCommit();
    if (!layout || layout->lineCount() == 0)
        return block.position();
    const qreal inBlock = y - m_heights.top(number);
    const qreal x = point.x() - margin;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (inBlock >= line.y() + line.height() && i + 1 < layout->lineCount())
            continue;
        if (accuracy == Qt::ExactHit && (x < line.x() || x > line.x() + line.naturalTextWidth()))
            return -1;
        return block.position() + line.xToCursor(x);
    }
    return block.position();
}

QSizeF ReceiveTextLayout::documentSize() const
{
    const qreal margin = m_metrics.margin;
    const qreal width =
        m_metrics.width > 0 ? m_metrics.width + 2 * margin : m_widest + 2 * margin;
    return QSizeF(width, m_heights.total() + 2 * margin);
}

QRectF ReceiveTextLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF ReceiveTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid())
        return QRectF();
    const int number = block.blockNumber();
    if (number < 0 || number >= m_heights.size())
        return QRectF();
    auto *self = const_cast<ReceiveTextLayout *>(this);
    const qreal margin = m_metrics.margin;
    if (block.isVisible()) {
        self->laidOut(block, number);
        // Callers read the lines of the block's own layout beside this rectangle (a cursor's
        // or a selection's place): it is filled with the same lines as ours.
        if (self->m_filled.insert(number).second)
            fill(block.layout(), block.text());
        if (m_sizeDirty || m_shiftAbove != 0)
            self->scheduleCommit();
    }
    const qreal width = m_metrics.width > 0 ? m_metrics.width : m_widest;
    return QRectF(margin, margin + m_heights.top(number), width, m_heights.height(number));
}

QTextBlock ReceiveTextLayout::blockAtY(qreal y) const
{
    QTextDocument *doc = document();
    const int number = m_heights.blockAt(y - m_metrics.margin);
    if (number >= m_heights.size())
        return doc->lastBlock();
    return doc->findBlockByNumber(number);
}
