#include "ui/readable_label.h"

#include "ui/text_colours.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace {
constexpr qsizetype kLongestShadedText = 16384;
} // namespace

ReadableLabel::ReadableLabel(QWidget *parent) : QLabel(parent) {}

ReadableLabel::~ReadableLabel() = default;

QColor ReadableLabel::shownColour(const QColor &named) const
{
    return TextColours::readableShade(named, palette().color(backgroundRole()),
                                      TextColours::kReadableContrast);
}

bool ReadableLabel::drawsOtherShades() const
{
    return shadedDocument() != nullptr;
}

QTextDocument *ReadableLabel::shadedDocument() const
{
    const QString text = this->text();
    // Reading a text's colours parses it: one far longer than a bar can show (a port name
    // of megabytes from a project) is left to QLabel rather than parsed at a paint.
    if (text.size() > kLongestShadedText) {
        m_shadedValid = false;
        m_shaded.reset();
        return nullptr;
    }
    const QColor background = palette().color(backgroundRole());
    const QColor foreground = palette().color(foregroundRole());
    const QString fontKey = font().toString();
    if (m_shadedValid && text == m_shadedText && background == m_shadedBackground &&
        foreground == m_shadedForeground && fontKey == m_shadedFont)
        return m_shaded.get();
    m_shadedValid = true;
    m_shadedText = text;
    m_shadedBackground = background;
    m_shadedForeground = foreground;
    m_shadedFont = fontKey;
    m_shaded.reset();
    const bool rich =
        textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return nullptr;

    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font());
    document->setDocumentMargin(0);
    document->setHtml(text);
    // The runs whose colour is drawn in another shade, noted first: changing a format
    // while walking the fragments would split and merge them under the walk.
    struct Run
    {
        int position;
        int length;
        QColor colour;
    };
    QList<Run> runs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QBrush brush = fragment.charFormat().foreground();
            if (brush.style() == Qt::NoBrush)
                continue;
            const QColor shade = shownColour(brush.color());
            if (shade != brush.color())
                runs.append({fragment.position(), fragment.length(), shade});
        }
    }
    if (runs.isEmpty())
        return nullptr;
    for (const Run &run : std::as_const(runs)) {
        QTextCursor cursor(document.get());
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(run.colour);
        cursor.mergeCharFormat(format);
    }
    m_shaded = std::move(document);
    return m_shaded.get();
}

void ReadableLabel::paintEvent(QPaintEvent *event)
{
    QTextDocument *document = pixmap().isNull() ? shadedDocument() : nullptr;
    if (!document) {
        QLabel::paintEvent(event);
        return;
    }
    // Laid out and placed as QLabel places its rich text: in the contents rectangle less
    // the margin and the indent (half an "x" when the indent is -1 and there is a frame),
    // aligned as the label is.
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int indent = this->indent();
    if (indent < 0 && frameWidth() > 0)
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            room.setLeft(room.left() + indent);
        if (align & Qt::AlignRight)
            room.setRight(room.right() - indent);
        if (align & Qt::AlignTop)
            room.setTop(room.top() + indent);
        if (align & Qt::AlignBottom)
            room.setBottom(room.bottom() - indent);
    }
    // The kept document is laid out for this room; its colours stay as shaded.
    QTextOption option = document->defaultTextOption();
    option.setAlignment(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    document->setDefaultTextOption(option);
    document->setTextWidth(room.width());
    const qreal height = document->documentLayout()->documentSize().height();
    qreal top = room.top();
    if (align & Qt::AlignVCenter)
        top += std::max<qreal>((room.height() - height) / 2, 0);
    else if (align & Qt::AlignBottom)
        top += std::max<qreal>(room.height() - height, 0);

    QPainter painter(this);
    drawFrame(&painter);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    painter.translate(room.left(), top);
    const QRectF clip(0, 0, room.width(), room.bottom() + 1 - top);
    painter.setClipRect(clip);
    context.clip = clip;
    document->documentLayout()->draw(&painter, context);
}
