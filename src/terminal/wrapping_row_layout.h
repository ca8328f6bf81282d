#pragma once

#include <QLayout>
#include <QList>

// A row of widgets, left to right, that takes a second line when it is narrower than its
// items want: the items from the break index on then stand on the second line, aligned
// right, and the row asks for two lines of height (height for width). While the row has
// room it lays out as a horizontal box does: every item at its preferred width and the
// extra room shared by the stretched items. Items keep their order in both forms; a hidden
// item takes no room. Owns its layout items, not their widgets.
class WrappingRowLayout : public QLayout
{
public:
    explicit WrappingRowLayout(QWidget *parent = nullptr);
    ~WrappingRowLayout() override;

    void addWidget(QWidget *widget, int stretch = 0);
    int stretch(int index) const { return m_stretch.value(index); }
    // Items at this index and after it move to the second line when the row is too narrow;
    // 0 or the item count keeps one line, which may then be cut.
    void setBreakIndex(int index);
    int breakIndex() const { return m_break; }
    // Whether the row takes two lines at this width.
    bool wrapsAt(int width) const;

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
    };

    int gap() const;
    bool canWrap() const;
    // Widths a line's items ask for: the least ones, or the preferred ones.
    int lineWidth(const Line &line, bool preferred) const;
    int lineHeight(const Line &line) const;
    // Lays the line's items out in `room`, `right` puts a line without stretch at the end.
    void placeLine(const Line &line, const QRect &room, bool right);

    QList<QLayoutItem *> m_items;
    QList<int> m_stretch;
    int m_break = 0;
};
