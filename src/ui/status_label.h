#pragma once

#include <QLabel>

// A status-bar label that may be given less room than its text needs. QLabel then cuts
// the text off at the edge ("Not signed i"); this label draws it elided instead ("Not
// sign…"), so what is left still reads as a shortened text. text() stays the whole text,
// and the tool tip is the label's own. A link (the current log's name) is elided the same
// way and keeps working: the visible part lies where the whole link would lie. A coloured
// text keeps its colour.
class StatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLabel(QWidget *parent = nullptr);

    // The text as it is drawn in the current width: the whole text while it fits.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRoom() const;
};
