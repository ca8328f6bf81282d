#include "ui/status_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// What a status label shows, read as one run of text: its plain words, and the colour and
// link of its first run (the labels' rich texts are a single coloured run or one link).
struct LabelRun
{
    QString text;
    QColor colour;
    bool link = false;
};

LabelRun readRun(const QLabel &label)
{
    const QString text = label.text();
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return {text, {}, false};
    QTextDocument document;
    document.setHtml(text);
    LabelRun run{document.toPlainText(), {}, false};
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.foreground().style() != Qt::NoBrush)
            run.colour = format.foreground().color();
        run.link = format.isAnchor();
        break;
    }
    return run;
}
} // namespace

StatusLabel::StatusLabel(QWidget *parent) : QLabel(parent) {}

QRect StatusLabel::textRoom() const
{
    // QLabel's indent: the given one, or half an "x" when it is left at -1 with a frame.
    int margin = indent();
    if (margin < 0)
        margin = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return contentsRect().adjusted(margin, 0, 0, 0);
}

QString StatusLabel::shownText() const
{
    return fontMetrics().elidedText(readRun(*this).text, Qt::ElideRight,
                                    qMax(0, textRoom().width()));
}

void StatusLabel::paintEvent(QPaintEvent *event)
{
    // Text that fits is drawn as QLabel draws it, without reading its run (for rich text
    // that parses the label's HTML) at every paint.
    if (wordWrap() || !pixmap().isNull() || sizeHint().width() <= width()) {
        QLabel::paintEvent(event);
        return;
    }
    const LabelRun run = readRun(*this);
    const QRect room = textRoom();
    const QString shown = fontMetrics().elidedText(run.text, Qt::ElideRight, qMax(0, room.width()));
    if (shown == run.text) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QPalette colours = palette();
    if (run.link) {
        // Drawn as QLabel draws a link: the link colour, underlined.
        QFont underlined = font();
        underlined.setUnderline(true);
        painter.setFont(underlined);
        colours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
    } else if (run.colour.isValid()) {
        colours.setColor(QPalette::WindowText, run.colour);
    }
    const int flags = int((alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft);
    style()->drawItemText(&painter, room, flags, colours, isEnabled(), shown, QPalette::WindowText);
}
