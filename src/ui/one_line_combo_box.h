#pragma once

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QString>

// A combo box whose face always shows its current text on one line that fits it: the line
// breaks of a text of several lines are drawn as "↵", and a text wider than the face is
// elided at the right ("Text (CSV, Fire…"). QComboBox cuts such a text at the face's edges:
// a two-line entry showed the lower half of one line over the upper half of the next, and a
// box given less than its width showed "Text (CS". Only the drawing differs: the items'
// texts and currentText() stay whole, and the drop-down is QComboBox's own. An editable box
// is drawn as QComboBox draws it.
class OneLineComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit OneLineComboBox(QWidget *parent = nullptr);

    // The text as the face draws it now.
    QString shownText() const;
    // Lets the box be given less width than its text needs, down to room for `count`
    // characters: its face then draws the text elided. 0, the start: QComboBox's own least
    // width. The size hint stays the one of its texts.
    void setLeastCharacters(int count);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The face's style option, its text made one line that fits.
    QStyleOptionComboBox faceOption() const;

    int m_leastCharacters = 0;
};
