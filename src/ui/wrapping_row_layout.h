#pragma once

#include <QLayout>
#include <QList>

// A row of widgets, left to right, that takes more lines when it is narrower than its items
// want. Breaks mark where a line may end; the items between two breaks stay together, and
// each line takes as many of those groups as fit at their preferred widths (a group that
// does not fit even alone gets a line of its own and shrinks towards its least width). A
// wrapped line that starts with a fixed spacing leaves it out; one without a stretch stands
// at the left, or at the right when asked. While the row has room it lays out as a horizontal
// box does: items at their preferred widths, spacings and spacing between the shown items
// as a box adds them, the extra room shared by the stretched items. Items keep their order;
// a hidden item takes no room. The row asks for its height by its width, and its least
// height is that of the lines it takes at its present width. Owns its layout items, not
// their widgets.
class WrappingRowLayout : public QLayout
{
public:
    explicit WrappingRowLayout(QWidget *parent = nullptr);
    ~WrappingRowLayout() override;

    void addWidget(QWidget *widget, int stretch = 0);
    void addSpacing(int size);
    void addStretch(int stretch = 1);
    // A line may end before the next item added.
    void addBreak();
    const QList<int> &breaks() const { return m_breaks; }
    int stretch(int index) const { return m_stretch.value(index); }
    // Wrapped lines without a stretch stand at the right.
    void setWrappedLinesRight(bool right) { m_wrappedRight = right; }
    // The lines the row takes at this width.
    int lineCountAt(int width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Line
    {
        int first = 0;
        int end = 0;
        bool wrapped = false; // not the row's first line
    };

    int gap() const;
    // A widget item that is hidden: no room, no spacing.
    bool hidden(int index) const;
    // A fixed spacing that starts a wrapped line: no room.
    bool dropped(const Line &line, int index) const;
    // Widths a line's items ask for: the least ones, or the preferred ones.
    int lineWidth(const Line &line, bool preferred) const;
    int lineHeight(const Line &line) const;
    QList<Line> linesAt(int room) const;
    void placeLine(const Line &line, const QRect &room);

    QList<QLayoutItem *> m_items;
    QList<int> m_stretch;
    QList<int> m_breaks;
    bool m_wrappedRight = false;
    // The width of the last layout and the lines it took: the least height is that of the
    // lines at the width the row has, since a splitter or a scroll area above it never asks
    // for the height at a width.
    int m_laidWidth = -1;
    int m_laidLines = 1;
};
