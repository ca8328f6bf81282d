#pragma once

#include "ui/readable_label.h"

// A status-bar label that may be given less room than its text needs. QLabel then cuts
// the text off at the edge ("Not signed i"); this label draws it elided instead ("Not
// sign…"), so what is left still reads as a shortened text, and while it is cut a label
// without a tool tip of its own shows the whole text in its tool tip. A link (the current
// log's name) is elided the same way and keeps working: the visible part lies where the
// whole link would lie. A coloured text keeps its colour, drawn readable on the bar
// (ReadableLabel).
//
// Texts come through setStatusText: a name a project or a peer made megabytes long would
// make QLabel parse and lay out all of it at every change and size query, seconds of a
// frozen window. QLabel is given only the first kHeldLength characters, far more than a
// bar ever shows; wholeText() keeps the text as it was given.
class StatusLabel : public ReadableLabel
{
    Q_OBJECT

public:
    // Characters handed to QLabel, and at most shown in the tool tip.
    static constexpr int kHeldLength = 1024;

    explicit StatusLabel(QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    // The least width the label asks of its layout while its text needs more; a shorter
    // text asks only for its own width (an empty log name claims no room). -1, the start,
    // asks for the whole text as QLabel does.
    void setLeastWidth(int width);
    // The least width as setLeastWidth and the text make it.
    int leastWidth() const;
    // A width the label asks for at least whatever its least width (0: none): a bar's fit
    // holds a label whose text has room to that text, so that stretch factors share out only
    // what is left. Unlike a minimum width it leaves the size hint to the text.
    void holdAtLeast(int width);
    // The least width a label that may shrink is given: room for a few characters.
    static int fewCharactersWidth(const QFontMetrics &metrics);
    // Answers a tool tip event of a widget that draws a text shortened: with the text, as
    // plain text, while `shortened`, with no tip otherwise. True when the event was a tool
    // tip event for a widget without a tool tip of its own (it is then taken care of).
    static bool answerToolTip(QWidget *widget, QEvent *event, const QString &text, bool shortened);
    // The text last given to setStatusText (or to setText, when that came later).
    QString wholeText() const;
    // The text as it is drawn in the current width: the whole text while it fits.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRoom() const;

    QString m_whole;
    int m_least = -1;
    int m_held = 0;
};
