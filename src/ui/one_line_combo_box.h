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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The face's style option, its text made one line that fits.
    QStyleOptionComboBox faceOption() const;
};
