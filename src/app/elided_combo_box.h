#pragma once

#include <QComboBox>

// A combo box that draws its current entry elided in the middle when the box is narrower
// than the entry (its owner caps its width): a device's by-id path keeps its start and its
// distinguishing end, and the tool tip shows the whole entry meanwhile. The entries
// themselves are left as they were given.
class ElidedComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget *parent = nullptr);

    // The current entry as it is drawn: the whole text while it fits.
    QString shownText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRoom(const QStyleOptionComboBox &option) const;
};
