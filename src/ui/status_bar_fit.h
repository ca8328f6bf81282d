#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QStatusBar;
class StatusLabel;

// Shares a status bar's room among its status labels when their texts want more than it
// has. A box layout takes the same width off every label that can shrink, so a long
// connection text would cut the short counters and the account name beside it ("Tx: 0 …",
// "Not sign…"); here a text that needs less than an even share keeps all of it, and the
// longer ones share what is left and are drawn elided; with room for all, stretch factors
// share out only what is left over the texts. Each label's cap (its greatest width) still
// bounds its share; while the bar shows a message, the message shares the room as a text
// of its own, the labels keep to their texts' widths, and the message is drawn elided with
// the whole of it in the bar's tool tip. Refits on the bar's resizes, layout requests (a label
// whose text changed asks for one) and messages, before the bar lays itself out; sets only
// the labels' least and greatest widths.
class StatusBarFit : public QObject
{
    Q_OBJECT

public:
    static constexpr int kNoCap = 16777215; // QWIDGETSIZE_MAX

    // The labels stand in the bar, each with its cap.
    StatusBarFit(QStatusBar *bar, const QList<StatusLabel *> &labels, const QList<int> &caps);

    void setCap(StatusLabel *label, int cap);
    // Shares the room of the bar at its width, or at `barWidth` (the size it is given).
    void refit(int barWidth = -1);
    // The bar's message as it is drawn now: whole while it fits its room.
    QString shownMessage() const;

    // The widths a row of `room` pixels gives texts that want `wanted` and may shrink to
    // `least`: all they want when it fits, else the least-wanting first, each at most an
    // even share of what the ones before it left, never below its least.
    static QList<int> shares(const QList<int> &wanted, const QList<int> &least, int room);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The room the labels have in a bar of that width: the row holding them less what
    // else stands in it and around it; -1 when the labels are not in the bar's layout.
    int labelRoom(int barWidth) const;
    // Where the bar draws its message, and the drawing.
    QRect messageRoom() const;
    bool paintMessage();

    QPointer<QStatusBar> m_bar;
    QList<QPointer<StatusLabel>> m_labels;
    QList<int> m_caps;
};
