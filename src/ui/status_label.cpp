#include "ui/status_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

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

StatusLabel::StatusLabel(QWidget *parent) : ReadableLabel(parent) {}

void StatusLabel::setStatusText(const QString &text)
{
    m_whole = text;
    setText(text.size() > kHeldLength ? text.left(kHeldLength) : text);
}

int StatusLabel::fewCharactersWidth(const QFontMetrics &metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("Tx: 0 B"));
}

void StatusLabel::setLeastWidth(int width)
{
    m_least = width;
    updateGeometry();
}

int StatusLabel::leastWidth() const
{
    const int whole = QLabel::minimumSizeHint().width();
    return m_least < 0 ? whole : std::min(m_least, whole);
}

void StatusLabel::holdAtLeast(int width)
{
    if (m_held == width)
        return;
    m_held = width;
    updateGeometry();
}

QSize StatusLabel::minimumSizeHint() const
{
    return QSize(std::max(leastWidth(), m_held), QLabel::minimumSizeHint().height());
}

QString StatusLabel::wholeText() const
{
    // A text set through QLabel::setText since is the whole text.
    const QString held = text();
    return m_whole.size() > kHeldLength && held == QStringView(m_whole).left(kHeldLength) ? m_whole
                                                                                          : held;
}

bool StatusLabel::answerToolTip(QWidget *widget, QEvent *event, const QString &text, bool shortened)
{
    if (event->type() != QEvent::ToolTip || !widget->toolTip().isEmpty())
        return false;
    if (shortened) {
        // Plain text: a device's or a peer's words must not be read as markup.
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                           Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), widget);
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

bool StatusLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString plain = readRun(*this).text;
        const bool cut = wholeText().size() > text().size();
        if (answerToolTip(this, event, cut ? plain + QChar(0x2026) : plain,
                          cut || shownText() != plain))
            return true;
    }
    return ReadableLabel::event(event);
}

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
    // Text that fits is drawn as ReadableLabel draws it, without reading its run (for rich
    // text that parses the label's HTML) at every paint.
    if (wordWrap() || !pixmap().isNull() || sizeHint().width() <= width()) {
        ReadableLabel::paintEvent(event);
        return;
    }
    const LabelRun run = readRun(*this);
    const QRect room = textRoom();
    const QString shown = fontMetrics().elidedText(run.text, Qt::ElideRight, qMax(0, room.width()));
    if (shown == run.text) {
        ReadableLabel::paintEvent(event);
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
        colours.setColor(QPalette::WindowText, shownColour(run.colour));
    }
    const int flags = int((alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft);
    style()->drawItemText(&painter, room, flags, colours, isEnabled(), shown, QPalette::WindowText);
}
