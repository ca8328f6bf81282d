#include "ui/status_bar_fit.h"

#include "ui/status_label.h"

#include <QBoxLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QStatusBar>

#include <algorithm>
#include <numeric>

namespace {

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
    const bool short_ = std::accumulate(wanted.begin(), wanted.end(), 0) > room;
    const QList<int> given = shares(wanted, least, room);
    // While the bar shows a message where its first labels stood, the others keep to their
    // texts' widths: stretched, they would cover the message's room.
    const bool message = !m_bar->currentMessage().isEmpty();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // With room for every text each label is held to at least its text, whatever the
        // layout's stretch factors would share out, and the caps stand; short of room each
        // label is held to its share, so the layout has nothing left to take off the others.
        shown.at(i)->holdAtLeast(short_ ? 0 : given.at(i));
        const int width = short_ || message ? given.at(i) : caps.at(i);
        if (shown.at(i)->maximumWidth() != width)
            shown.at(i)->setMaximumWidth(width);
    }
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
    }
    return QObject::eventFilter(watched, event);
}
