#include "ui/status_bar_fit.h"

#include "ui/status_label.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <numeric>

namespace {

// What QStatusBar keeps on either side of its message: 6 px before it, 12 px after.
constexpr int kMessageMargins = 18;
// What a status bar's layout keeps around and between its widgets, at least.
constexpr int kBarMargins = 12;
constexpr int kBarItemSpacing = 6;

// What the items of a horizontal box other than `except` take: their preferred widths
// (a fixed spacing's included) and the spacing between the shown ones. Items in `skip`
// count only for the spacing.
int othersWidth(const QLayout *box, const QLayoutItem *except,
                const QList<QPointer<StatusLabel>> &skip)
{
    int width = 0;
    int shown = 0;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem *item = box->itemAt(i);
        if (item->isEmpty()) {
            if (!item->widget() && !item->layout())
                width += item->sizeHint().width(); // the bar's fixed spacings
            continue;
        }
        ++shown;
        const bool skipped =
            std::any_of(skip.begin(), skip.end(),
                        [&](const QPointer<StatusLabel> &l) { return l && l == item->widget(); });
        if (item != except && !skipped)
            width += item->sizeHint().width();
    }
    return width + std::max(shown - 1, 0) * std::max(box->spacing(), 0);
}

// The chain of layouts from `root` down to the one that holds `widget` as an item, with the
// item each level holds the next one by.
bool chainTo(QLayout *root, const QWidget *widget, QList<QPair<QLayout *, QLayoutItem *>> *chain)
{
    if (!root)
        return false;
    if (root->indexOf(widget) >= 0) {
        chain->append({root, nullptr});
        return true;
    }
    for (int i = 0; i < root->count(); ++i) {
        QLayoutItem *item = root->itemAt(i);
        chain->append({root, item});
        if (chainTo(item->layout(), widget, chain))
            return true;
        chain->removeLast();
    }
    return false;
}

} // namespace

StatusBarFit::StatusBarFit(QStatusBar *bar, const QList<StatusLabel *> &labels,
                           const QList<int> &caps)
    : QObject(bar), m_bar(bar)
{
    for (qsizetype i = 0; i < labels.size(); ++i) {
        m_labels.append(labels.at(i));
        m_caps.append(i < caps.size() ? caps.at(i) : kNoCap);
    }
    bar->installEventFilter(this);
    connect(bar, &QStatusBar::messageChanged, this, [this] { refit(); });
}

void StatusBarFit::setCap(StatusLabel *label, int cap)
{
    for (qsizetype i = 0; i < m_labels.size(); ++i)
        if (m_labels.at(i) == label)
            m_caps[i] = cap;
    refit();
}

QList<int> StatusBarFit::shares(const QList<int> &wanted, const QList<int> &least, int room)
{
    QList<int> given = wanted;
    const int total = std::accumulate(wanted.begin(), wanted.end(), 0);
    if (total <= room)
        return given;
    QList<int> order(wanted.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return wanted.at(a) < wanted.at(b); });
    int left = std::max(room, 0);
    int waiting = int(order.size());
    for (int i : order) {
        const int share = left / waiting;
        given[i] = std::max(std::min(wanted.at(i), share), least.value(i));
        left = std::max(left - given.at(i), 0);
        --waiting;
    }
    return given;
}

int StatusBarFit::labelRoom(int barWidth) const
{
    // Down the bar's layouts to the row of labels: a horizontal level gives the row what
    // its other items leave, a vertical one all of its width.
    QList<QPair<QLayout *, QLayoutItem *>> chain;
    if (!chainTo(m_bar->layout(), m_labels.first(), &chain))
        return -1;
    int width = barWidth;
    for (const auto &[layout, next] : std::as_const(chain)) {
        const QMargins margins = layout->contentsMargins();
        width -= margins.left() + margins.right();
        const auto *box = qobject_cast<const QBoxLayout *>(layout);
        const bool horizontal = box && (box->direction() == QBoxLayout::LeftToRight ||
                                        box->direction() == QBoxLayout::RightToLeft);
        if (next)
            width -= horizontal ? othersWidth(layout, next, {}) : 0;
        else
            width -= othersWidth(layout, nullptr, m_labels);
    }
    return width;
}

void StatusBarFit::refit(int barWidth)
{
    if (!m_bar || m_labels.isEmpty() || !m_labels.first())
        return;
    const int room = labelRoom(barWidth < 0 ? m_bar->width() : barWidth);
    if (room < 0)
        return;
    QList<int> wanted;
    QList<int> least;
    QList<StatusLabel *> shown;
    QList<int> caps;
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        StatusLabel *label = m_labels.at(i);
        if (!label || label->isHidden())
            continue;
        shown.append(label);
        caps.append(m_caps.at(i));
        wanted.append(std::min(label->sizeHint().width(), m_caps.at(i)));
        least.append(label->leastWidth());
    }
    // While the bar shows a message where its first labels stood, the message is shared
    // room as a text of its own, first, and the others keep to their texts' widths:
    // stretched, they would cover the message's room.
    const QString text = m_bar->currentMessage();
    const bool message = !text.isEmpty();
    if (message) {
        wanted.prepend(m_bar->fontMetrics().horizontalAdvance(text) + kMessageMargins);
        least.prepend(StatusLabel::fewCharactersWidth(m_bar->fontMetrics()) + kMessageMargins);
    }
    const bool short_ = std::accumulate(wanted.begin(), wanted.end(), 0) > room;
    QList<int> given = shares(wanted, least, room);
    if (message)
        given.removeFirst();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // With room for every text each label is held to at least its text, whatever the
        // layout's stretch factors would share out, and the caps stand; short of room each
        // label is held to its share, so the layout has nothing left to take off the others.
        shown.at(i)->holdAtLeast(short_ ? 0 : given.at(i));
        const int width = short_ || message ? given.at(i) : caps.at(i);
        if (shown.at(i)->maximumWidth() != width)
            shown.at(i)->setMaximumWidth(width);
    }
    // Those holds follow the room the bar has now: as the bar's least width they would keep
    // a maximized window from being made narrower again (it came back from maximized
    // wider than before). The bar's own least width is what it needs without them: its
    // labels at their least widths and the other widgets it holds at theirs.
    int barLeast = kBarMargins;
    for (QObject *child : m_bar->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        const auto *label = qobject_cast<StatusLabel *>(widget);
        if (label && m_labels.contains(label))
            barLeast += label->leastWidth() + kBarItemSpacing;
        else if (widget->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)
            barLeast += std::max(widget->minimumSizeHint().width(), widget->minimumWidth()) +
                        kBarItemSpacing;
    }
    if (m_bar->minimumWidth() != barLeast)
        m_bar->setMinimumWidth(barLeast);
}

QRect StatusBarFit::messageRoom() const
{
    // As QStatusBar places its message: from 6 px in to 2 px short of the first permanent
    // widget shown (the labels shown beside a message are permanent ones), else 12 px short
    // of the bar's end.
    int right = m_bar->width() - 12;
    for (const QPointer<StatusLabel> &label : m_labels)
        if (label && label->isVisible())
            right = std::min(right, label->x() - 2);
    return QRect(6, 0, std::max(right - 6, 0), m_bar->height());
}

QString StatusBarFit::shownMessage() const
{
    if (!m_bar)
        return QString();
    return m_bar->fontMetrics().elidedText(m_bar->currentMessage(), Qt::ElideRight,
                                           messageRoom().width());
}

bool StatusBarFit::paintMessage()
{
    // QStatusBar draws its message cut off at the first label ("Failed to set RT"); drawn
    // here as it draws it, elided. The bar's panel is drawn as QStatusBar draws it; the
    // style draws no frame around its items.
    QPainter painter(m_bar);
    QStyleOption option;
    option.initFrom(m_bar);
    m_bar->style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, m_bar);
    for (const QPointer<StatusLabel> &label : m_labels) {
        if (!label || !label->isVisible())
            continue;
        QStyleOption frame;
        frame.rect = label->geometry().adjusted(-2, -1, 2, 1);
        frame.palette = m_bar->palette();
        frame.state = QStyle::State_None;
        m_bar->style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, label);
    }
    painter.setPen(m_bar->palette().windowText().color());
    painter.drawText(messageRoom(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownMessage());
    return true;
}

bool StatusBarFit::eventFilter(QObject *watched, QEvent *event)
{
    // Before the bar lays itself out for its new size or for a label's new text, so that
    // the layout uses the shares at once.
    if (watched == m_bar) {
        if (event->type() == QEvent::Resize)
            refit(static_cast<QResizeEvent *>(event)->size().width());
        else if (event->type() == QEvent::LayoutRequest)
            refit();
        else if (event->type() == QEvent::Paint && !m_bar->currentMessage().isEmpty())
            return paintMessage();
        else if (event->type() == QEvent::ToolTip && !m_bar->currentMessage().isEmpty() &&
                 messageRoom().contains(static_cast<QHelpEvent *>(event)->pos()))
            return StatusLabel::answerToolTip(m_bar, event, m_bar->currentMessage(),
                                              shownMessage() != m_bar->currentMessage());
    }
    return QObject::eventFilter(watched, event);
}
