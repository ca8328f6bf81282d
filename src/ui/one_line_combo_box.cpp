#include "ui/one_line_combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace {
// What a line break of the text is drawn as on the face.
constexpr char16_t kLineBreakMark = u'\u21b5';
} // namespace

OneLineComboBox::OneLineComboBox(QWidget *parent) : QComboBox(parent) {}

QStyleOptionComboBox OneLineComboBox::faceOption() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // As QComboBox shows its placeholder while no item is current.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    QString text = option.currentText;
    // "\r\n" is one break; a lone "\r" or a line or paragraph separator is one too.
    text.replace(QLatin1String("\r\n"), QString(QChar(kLineBreakMark)));
    for (const QChar breakChar : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator),
                                  QChar(QChar::ParagraphSeparator)})
        text.replace(breakChar, QChar(kLineBreakMark));
    // The room CE_ComboBoxLabel draws the text in: the edit field less the icon and the
    // pixel it keeps on each side.
    QRect room =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (!option.currentIcon.isNull())
        room.setLeft(room.left() + option.iconSize.width() + 4);
    option.currentText =
        fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, room.width() - 2));
    return option;
}

QString OneLineComboBox::shownText() const
{
    return faceOption().currentText;
}

void OneLineComboBox::setLeastCharacters(int count)
{
    if (m_leastCharacters == count)
        return;
    m_leastCharacters = count;
    updateGeometry();
}

QSize OneLineComboBox::minimumSizeHint() const
{
    const QSize own = QComboBox::minimumSizeHint();
    if (m_leastCharacters <= 0)
        return own;
    // As QComboBox sizes a box for its minimum contents length: the characters' width in
    // the style's frame, with the arrow and the icon.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QSize contents(fontMetrics().horizontalAdvance(QLatin1Char('X')) * m_leastCharacters,
                   fontMetrics().height());
    if (count() > 0 && !itemIcon(0).isNull())
        contents.rwidth() += iconSize().width() + 4;
    const QSize least =
        style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
    return QSize(std::min(own.width(), least.width()), own.height());
}

void OneLineComboBox::paintEvent(QPaintEvent *event)
{
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    // As QComboBox paints its face, with the text made one line that fits.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    const QStyleOptionComboBox option = faceOption();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
