/*
 * Paints the combo box's label shortened to the room the style leaves for it. paintEvent and
 * shownText both measure with textRoom and elide alike, so the tool tip check in event agrees with
 * what is on screen.
 */
#include "app/elided_combo_box.h"

#include "ui/status_label.h"

#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

ElidedComboBox::ElidedComboBox(QWidget *parent) : QComboBox(parent) {}

QRect ElidedComboBox::textRoom(const QStyleOptionComboBox &option) const
{
    QRect room =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The icon and a 4 px gap come off the left: a field starting at 3 with a 16 px icon leaves
    // text from 23, or 24 after the inset below.
    if (!option.currentIcon.isNull())
        room.setLeft(room.left() + option.iconSize.width() + 4);
    // The style draws the label one pixel in from each side of the field.
    return room.adjusted(1, 0, -1, 0);
}

QString ElidedComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // A very narrow box can make the room negative, hence the floor of 0.
    return fontMetrics().elidedText(option.currentText, Qt::ElideMiddle,
                                    qMax(0, textRoom(option).width()));
}

bool ElidedComboBox::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString whole = currentText();
        // An entry that fits, or an empty one, counts as not cut off.
        if (StatusLabel::answerToolTip(this, event, whole,
                                       !whole.isEmpty() && shownText() != whole))
            return true;
    }
    return QComboBox::event(event);
}

void ElidedComboBox::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // As QComboBox paints itself, with the label's text elided to its room.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Replaced before the eliding, so a long placeholder is shortened too.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle,
                                                  qMax(0, textRoom(option).width()));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
