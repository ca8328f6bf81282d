/*
 * Splits a row of items into lines for a given width and places them. linesAt() alone decides
 * where lines end; the line count, the height for a width, the least width and the placing all
 * start from its result. m_items and m_stretch run in parallel, one factor per item, and m_breaks
 * holds ascending item indexes, so a change to the items has to keep all three in step and then
 * call invalidate(). setGeometry() also records the width and line count it used, which
 * minimumSize() reads later.
 */
#include "ui/wrapping_row_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

WrappingRowLayout::WrappingRowLayout(QWidget *parent) : QLayout(parent) {}

WrappingRowLayout::~WrappingRowLayout()
{
    // takeAt() returns null once the row is empty, which ends the loop. Deleting an item leaves
    // its widget alone.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrappingRowLayout::addWidget(QWidget *widget, int stretch)
{
    addChildWidget(widget);
    m_items.append(new QWidgetItemV2(widget));
    m_stretch.append(std::max(stretch, 0));
    invalidate();
}

void WrappingRowLayout::addSpacing(int size)
{
    addItem(new QSpacerItem(size, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void WrappingRowLayout::addStretch(int stretch)
{
    // Appended here rather than through addItem(), which would give the spacer a factor of 0.
    m_items.append(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_stretch.append(std::max(stretch, 0));
    invalidate();
}

void WrappingRowLayout::addBreak()
{
    // A break is the index of the item that would start the next line. A call before the first
    // item or a second call at the same place adds nothing, so the list stays strictly ascending.
    if (!m_items.isEmpty() && (m_breaks.isEmpty() || m_breaks.last() != m_items.size()))
        m_breaks.append(int(m_items.size()));
    invalidate();
}

void WrappingRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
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
    // The breaks after the item move with the items.
    QList<int> breaks;
    for (int at : std::as_const(m_breaks)) {
        const int moved = at > index ? at - 1 : at;
        // The item is still in m_items here, so size() - 1 is the count after the removal. Breaks
        // that land on the start, the end or one another are dropped: with five items and breaks 2
        // and 3, taking item 2 leaves the single break 2.
        if (moved > 0 && moved < m_items.size() - 1 && (breaks.isEmpty() || breaks.last() != moved))
            breaks.append(moved);
    }
    m_breaks = breaks;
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
    const int set = spacing();
    // A negative spacing gives no usable value; the parent's style is asked then, and without a
    // parent the gap is 6.
    if (set >= 0)
        return set;
    const QWidget *host = parentWidget();
    return host ? host->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, host) : 6;
}

bool WrappingRowLayout::hidden(int index) const
{
    const QLayoutItem *item = m_items.at(index);
    // Spacers also report themselves empty, so they are told apart here; otherwise no spacing
    // would ever count.
    return item->isEmpty() && !const_cast<QLayoutItem *>(item)->spacerItem();
}

bool WrappingRowLayout::dropped(const Line &line, int index) const
{
    if (!line.wrapped || m_stretch.at(index) > 0)
        return false;
    // One shown widget at or before the index keeps the spacing. Hidden widgets do not, so a
    // spacing behind a hidden widget at the start of a wrapped line goes too.
    for (int i = line.first; i <= index; ++i)
        if (!hidden(i) && !const_cast<QLayoutItem *>(m_items.at(i))->spacerItem())
            return false;
    return true;
}

int WrappingRowLayout::lineWidth(const Line &line, bool preferred) const
{
    // As a box adds it up: spacings count their size, and the spacing goes between the
    // shown widgets only.
    int width = 0;
    int shown = 0;
    for (int i = line.first; i < line.end; ++i) {
        if (hidden(i) || dropped(line, i))
            continue;
        QLayoutItem *item = m_items.at(i);
        width += preferred ? item->sizeHint().width() : item->minimumSize().width();
        if (!item->spacerItem())
            ++shown;
    }
    // Widgets of 50 and 30 with a spacing of 10 between them and a gap of 6 come to 96: one gap,
    // as the spacing is not counted as shown.
    return width + std::max(shown - 1, 0) * gap();
}

int WrappingRowLayout::lineHeight(const Line &line) const
{
    int height = 0;
    // Spacers and hidden items are empty and add nothing, so a line without a shown item has
    // height 0.
    for (int i = line.first; i < line.end; ++i)
        if (!m_items.at(i)->isEmpty())
            height = std::max(height, m_items.at(i)->sizeHint().height());
    return height;
}

QList<WrappingRowLayout::Line> WrappingRowLayout::linesAt(int room) const
{
    const int end = int(m_items.size());
    QList<int> bounds{0};
    // A break after the last item is passed over, as it would open a group with nothing in it.
    for (int at : m_breaks)
        if (at > bounds.last() && at < end)
            bounds.append(at);
    bounds.append(end);
    QList<Line> lines;
    Line line{0, 0, false};
    for (int g = 1; g < bounds.size(); ++g) {
        const Line longer{line.first, bounds.at(g), line.wrapped};
        // An empty line takes its first group whatever the width, so the loop always moves on.
        // With groups of 100, 80 and 60, a gap of 6 and room for 200, the first two share a line
        // (186) and the third (252) starts another.
        if (line.end == line.first || lineWidth(longer, true) <= room) {
            line = longer;
            continue;
        }
        lines.append(line);
        line = Line{line.end, bounds.at(g), true};
    }
    lines.append(line);
    return lines;
}

int WrappingRowLayout::lineCountAt(int width) const
{
    const QMargins margins = contentsMargins();
    return int(linesAt(width - margins.left() - margins.right()).size());
}

bool WrappingRowLayout::hasHeightForWidth() const
{
    // Without a break the row cannot wrap, so its height is the same at any width.
    return !m_breaks.isEmpty();
}

int WrappingRowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    int height = margins.top() + margins.bottom();
    bool first = true;
    for (const Line &line : linesAt(width - margins.left() - margins.right())) {
        const int lineHeightNow = lineHeight(line);
        if (lineHeightNow == 0)
            continue;
        height += lineHeightNow + (first ? 0 : gap());
        first = false;
    }
    return height;
}

QSize WrappingRowLayout::minimumSize() const
{
    // Each group on a line of its own.
    const QMargins margins = contentsMargins();
    const QList<Line> narrowest = linesAt(0);
    int width = 0;
    for (const Line &line : narrowest)
        width = std::max(width, lineWidth(line, false));
    int height = 0;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            height = std::max(height, item->minimumSize().height());
    height += margins.top() + margins.bottom();
    // m_laidWidth is the full width with margins, which is what heightForWidth() expects.
    if (m_laidLines > 1)
        height = std::max(height, heightForWidth(m_laidWidth));
    return QSize(width + margins.left() + margins.right(), height);
}

QSize WrappingRowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The breaks are ignored: the preferred size is the whole row on one line.
    const Line all{0, int(m_items.size()), false};
    return QSize(lineWidth(all, true) + margins.left() + margins.right(),
                 lineHeight(all) + margins.top() + margins.bottom());
}

void WrappingRowLayout::placeLine(const Line &line, const QRect &room)
{
    // Every item starts at its least width; the room left raises the unstretched items
    // towards their preferred widths in order, and what is left after that goes to the
    // stretched ones by their factors (or before the line, when it stands at the right).
    QList<int> widths;
    int used = 0;
    int stretchTotal = 0;
    int shown = 0;
    for (int i = line.first; i < line.end; ++i) {
        const bool none = hidden(i) || dropped(line, i);
        const int least = none ? 0 : m_items.at(i)->minimumSize().width();
        // Left-out items get an entry of 0 so that widths[i - line.first] stays matched to item i.
        widths.append(least);
        if (none)
            continue;
        used += least;
        stretchTotal += m_stretch.at(i);
        if (!m_items.at(i)->spacerItem())
            ++shown;
    }
    // For example, in 300 with a gap of 6, a plain widget (least 50, preferred 80) and a stretched
    // one (least 60) leave 184; the plain one grows by 30 and the stretched one takes 154, ending
    // at 214. If this is negative, nothing grows and the items keep their least widths, running
    // past the room.
    int left = room.width() - used - std::max(shown - 1, 0) * gap();
    for (int i = line.first; i < line.end && left > 0; ++i) {
        if (hidden(i) || dropped(line, i) || m_stretch.at(i) > 0)
            continue;
        const int want = m_items.at(i)->sizeHint().width() - widths[i - line.first];
        const int grow = std::min(left, std::max(want, 0));
        widths[i - line.first] += grow;
        left -= grow;
    }
    int lead = 0;
    if (left > 0 && stretchTotal > 0) {
        int given = 0;
        int lastStretched = -1;
        for (int i = line.first; i < line.end; ++i) {
            if (hidden(i) || dropped(line, i) || m_stretch.at(i) == 0)
                continue;
            const int share = left * m_stretch.at(i) / stretchTotal;
            widths[i - line.first] += share;
            given += share;
            lastStretched = i;
        }
        // Integer shares round down, so the last stretched item takes the rest: 10 over three
        // equal factors gives 3, 3 and 4. The index is valid because a positive stretchTotal came
        // from these same items.
        widths[lastStretched - line.first] += left - given;
    } else if (left > 0 && line.wrapped && m_wrappedRight) {
        lead = left;
    }

    const QWidget *host = parentWidget();
    const Qt::LayoutDirection direction = host ? host->layoutDirection() : Qt::LeftToRight;
    int x = room.x() + lead;
    for (int i = line.first; i < line.end; ++i) {
        if (hidden(i) || dropped(line, i))
            continue;
        QLayoutItem *item = m_items.at(i);
        const QRect cell(x, room.y(), widths[i - line.first], room.height());
        // Cells are reckoned from the left and mirrored here for a right-to-left parent, where a
        // line moved by lead therefore stands at the left.
        item->setGeometry(QStyle::visualRect(direction, room, cell));
        x += cell.width();
        // The spacing follows a shown widget when another shown widget comes after it.
        if (!item->spacerItem())
            for (int j = i + 1; j < line.end; ++j)
                if (!hidden(j) && !m_items.at(j)->spacerItem()) {
                    x += gap();
                    break;
                }
    }
}

void WrappingRowLayout::setGeometry(const QRect &rect)
{
    // Must come first: contentsRect() is derived from the geometry stored by this call.
    QLayout::setGeometry(rect);
    const QRect room = contentsRect();
    const QList<Line> lines = linesAt(room.width());
    // Compared before m_laidLines is overwritten. Invalidating only on a change lets the next
    // layout at the same width settle instead of asking for another one.
    const bool otherLines = int(lines.size()) != m_laidLines;
    m_laidWidth = rect.width();
    m_laidLines = int(lines.size());
    int top = room.y();
    bool first = true;
    for (const Line &line : lines) {
        const int height = lineHeight(line);
        if (height == 0 && !first)
            continue;
        if (!first)
            top += gap();
        // A single line fills the full height of the room, as in a plain box; several lines each
        // get their own height.
        placeLine(line, QRect(room.x(), top, room.width(),
                              first && lines.size() == 1 ? room.height() : height));
        top += height;
        first = false;
    }
    // Another number of lines changes the least height: the layouts above ask again.
    if (otherLines)
        invalidate();
}
