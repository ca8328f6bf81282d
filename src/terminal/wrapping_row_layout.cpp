/*
 * Lays a run of widgets out on one line, or on two once their preferred widths no longer fit. The
 * items and their stretch factors stand in two lists that are changed together, so one index
 * serves both. wrapsAt() alone decides the form, and both the height asked for and the placing go
 * by its answer, so they agree. A change of items or break index invalidates the layout, which
 * makes Qt ask for the sizes again.
 */
#include "terminal/wrapping_row_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

WrappingRowLayout::WrappingRowLayout(QWidget *parent) : QLayout(parent) {}

// takeAt() returns null once the list is empty, which ends the loop. Deleting a widget's item
// leaves the widget itself to its parent.
WrappingRowLayout::~WrappingRowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrappingRowLayout::addWidget(QWidget *widget, int stretch)
{
    // Comes first: a widget that already stands in a layout is taken out of it before it gets its
    // new item.
    addChildWidget(widget);
    m_items.append(new QWidgetItemV2(widget));
    // A negative factor counts as none, since placeLine() divides by the sum of the factors.
    m_stretch.append(std::max(stretch, 0));
    invalidate();
}

void WrappingRowLayout::setBreakIndex(int index)
{
    m_break = index;
    invalidate();
}

void WrappingRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    // The 0 keeps both lists equally long for items that arrive through Qt's general interface.
    m_stretch.append(0);
    invalidate();
}

int WrappingRowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *WrappingRowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *WrappingRowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_stretch.removeAt(index);
    // The caller owns the item from here on.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations WrappingRowLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

int WrappingRowLayout::gap() const
{
    // A negative spacing means none is set, so the parent's style decides. The same gap separates
    // neighbours in a line and the two lines.
    const int set = spacing();
    if (set >= 0)
        return set;
    const QWidget *host = parentWidget();
    return host ? host->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, host) : 6;
}

bool WrappingRowLayout::canWrap() const
{
    // Both lines must get at least one item: of 5 items, breaks 1 to 4 qualify.
    return m_break > 0 && m_break < m_items.size();
}

int WrappingRowLayout::lineWidth(const Line &line, bool preferred) const
{
    int width = 0;
    int shown = 0;
    for (int i = line.first; i < line.end; ++i) {
        const QLayoutItem *item = m_items.at(i);
        if (item->isEmpty())
            continue;
        width += preferred ? item->sizeHint().width() : item->minimumSize().width();
        ++shown;
    }
    // Gaps stand only between shown items: three of 50 with a gap of 6 make 162. The lower bound
    // keeps an empty line at 0 instead of minus one gap.
    return width + std::max(shown - 1, 0) * gap();
}

int WrappingRowLayout::lineHeight(const Line &line) const
{
    int height = 0;
    for (int i = line.first; i < line.end; ++i)
        if (!m_items.at(i)->isEmpty())
            height = std::max(height, m_items.at(i)->sizeHint().height());
    return height;
}

bool WrappingRowLayout::wrapsAt(int width) const
{
    if (!canWrap())
        return false;
    const QMargins margins = contentsMargins();
    const int room = width - margins.left() - margins.right();
    // An exact fit stays on one line: with 400 preferred and margins of 10, a width of 420 holds
    // the row and 419 wraps it.
    return lineWidth({0, int(m_items.size())}, true) > room;
}

bool WrappingRowLayout::hasHeightForWidth() const
{
    return canWrap();
}

int WrappingRowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int edges = margins.top() + margins.bottom();
    if (!wrapsAt(width))
        return lineHeight({0, int(m_items.size())}) + edges;
    const int first = lineHeight({0, m_break});
    const int second = lineHeight({m_break, int(m_items.size())});
    // Lines of 24 and 30 with a gap of 6 make 60 plus the margins; a line whose items are all
    // hidden adds neither height nor gap.
    return first + (first > 0 && second > 0 ? gap() : 0) + second + edges;
}

QSize WrappingRowLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    const Line all{0, int(m_items.size())};
    // A row that can wrap may shrink to the wider of its two lines: least widths of 200 and 120
    // give 200. The height below covers a single line; heightForWidth() adds the second.
    const int width =
        canWrap() ? std::max(lineWidth({0, m_break}, false), lineWidth({m_break, all.end}, false))
                  : lineWidth(all, false);
    int height = 0;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            height = std::max(height, item->minimumSize().height());
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

QSize WrappingRowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const Line all{0, int(m_items.size())};
    return QSize(lineWidth(all, true) + margins.left() + margins.right(),
                 lineHeight(all) + margins.top() + margins.bottom());
}

void WrappingRowLayout::placeLine(const Line &line, const QRect &room, bool right)
{
    // Every item starts at its least width; the room left raises the unstretched items
    // towards their preferred widths in order, and what is left after that goes to the
    // stretched ones by their factors (to the line's start when none stretches and the line
    // is aligned right).
    QList<int> widths;
    int used = 0;
    int stretchTotal = 0;
    int shown = 0;
    for (int i = line.first; i < line.end; ++i) {
        const QLayoutItem *item = m_items.at(i);
        const int least = item->isEmpty() ? 0 : item->minimumSize().width();
        // Hidden items get an entry too, so that widths[i - line.first] belongs to item i.
        widths.append(least);
        if (item->isEmpty())
            continue;
        used += least;
        stretchTotal += m_stretch.at(i);
        ++shown;
    }
    // Negative when even the least widths do not fit; then nothing grows and the line runs past
    // the room.
    int left = room.width() - used - std::max(shown - 1, 0) * gap();
    for (int i = line.first; i < line.end && left > 0; ++i) {
        const QLayoutItem *item = m_items.at(i);
        if (item->isEmpty() || m_stretch.at(i) > 0)
            continue;
        const int grow =
            std::min(left, std::max(item->sizeHint().width() - widths[i - line.first], 0));
        widths[i - line.first] += grow;
        left -= grow;
    }
    int lead = 0;
    if (left > 0 && stretchTotal > 0) {
        int given = 0;
        int lastStretched = -1;
        for (int i = line.first; i < line.end; ++i) {
            if (m_items.at(i)->isEmpty() || m_stretch.at(i) == 0)
                continue;
            const int share = left * m_stretch.at(i) / stretchTotal;
            widths[i - line.first] += share;
            given += share;
            lastStretched = i;
        }
        // Whole-number shares can fall short, so the last stretched item takes the rest: 100 over
        // three equal factors gives 33, 33 and 34.
        widths[lastStretched - line.first] += left - given;
    } else if (left > 0 && right) {
        lead = left;
    }

    const QWidget *host = parentWidget();
    const Qt::LayoutDirection direction = host ? host->layoutDirection() : Qt::LeftToRight;
    int x = room.x() + lead;
    for (int i = line.first; i < line.end; ++i) {
        QLayoutItem *item = m_items.at(i);
        if (item->isEmpty())
            continue;
        const QRect cell(x, room.y(), widths[i - line.first], room.height());
        // Positions are counted from the left and mirrored only here, so in a right-to-left window
        // the line's start is on the right.
        item->setGeometry(QStyle::visualRect(direction, room, cell));
        x += cell.width() + gap();
    }
}

void WrappingRowLayout::setGeometry(const QRect &rect)
{
    // Must come first, as contentsRect() is worked out from the rectangle stored here.
    QLayout::setGeometry(rect);
    const QRect room = contentsRect();
    const int end = int(m_items.size());
    if (!wrapsAt(rect.width())) {
        placeLine({0, end}, room, false);
        return;
    }
    const int first = lineHeight({0, m_break});
    placeLine({0, m_break}, QRect(room.x(), room.y(), room.width(), first), false);
    // Same gap rule as heightForWidth(): with the first line hidden, the second moves up to the
    // top.
    const int top = room.y() + first + (first > 0 ? gap() : 0);
    placeLine({m_break, end}, QRect(room.x(), top, room.width(), lineHeight({m_break, end})), true);
}
