#include "terminal/receive_renderer.h"

#include "port/message_codec.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "terminal/receive_find_bar.h"
#include "terminal/receive_renderer_layout.h"
#include "terminal/selection_mapper.h"
#include "ui/text_colours.h"

#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

ReceiveRenderer::ReceiveRenderer(QTextBrowser *view, const FormatSetting *format)
    : m_view(view), m_format(format), m_spans(kSpanByteBudget), m_rxDecoders([this] {
          return WireTextCodecRegistry::createDecoder(m_format->ReceiveEncoding);
      })
{
    // A receive view is never edited by hand; an undo stack would only copy every insert.
    m_view->document()->setUndoRedoEnabled(false);
    // Lays out only what is near the part shown: a full view of 10 MiB would otherwise keep
    // every line laid out, and lay all of them out again at a resize.
    m_view->document()->setDocumentLayout(new ReceiveTextLayout(m_view));
    resetDecoders();
}

ReceiveRenderer::~ReceiveRenderer() = default;

void ReceiveRenderer::setFindBar(ReceiveFindBar *findBar)
{
    m_findBar = findBar;
}

QString ReceiveRenderer::render(const rxData &d)
{
    const FormatSetting &format = *m_format;
    if (d.flag) {
        QString text = MessageCodec::sanitizeText(m_txDecoder->decode(d.data));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (!text.isEmpty()) {
            const Range range =
                append(text, format.FormatDisplayColor ? format.SendTextColor : QColor());
            index(d, range, 0);
            m_atLineStart = text.endsWith(QLatin1Char('\n'));
        } else {
            // The decoder held the bytes back; record them at the end all the same.
            const int last = m_view->document()->characterCount() - 1;
            index(d, {last, last}, 0);
        }
        return text;
    }

    const bool wasAtLineStart = m_atLineStart;
    int prefixLength = 0;
    WireTextDecoder *decoder =
        d.dir == RxDirection ? m_rxDecoders.at(d.peer).get() : m_txDecoder.get();
    QString text = MessageCodec::decodeForUi(d, format, m_atLineStart, m_hexLineStart,
                                             m_lastPieceTime, decoder, &prefixLength);
    if (wasAtLineStart && text == QLatin1String("\n")) {
        qCDebug(lcTerminal) << "Skip feed for isEndWithLineFeed";
        m_spans.breakChain(d.raw.isEmpty() ? d.data : d.raw, d.dir == TxDirection, d.peer);
        return text;
    }
    QColor colour;
    if (format.FormatDisplayColor) {
        // A carriage return breaks the line in the view as a line feed does.
        colour = d.dir == TxDirection ? format.SendTextColor : format.ReceiveTextColor;
    } else if (text.contains(QLatin1Char('\r'))) {
        text.remove(QLatin1Char('\r'));
        // Nothing left to show leaves the line as it was.
        m_atLineStart = text.isEmpty() ? wasAtLineStart : text.endsWith(QLatin1Char('\n'));
    }
    const Range range = append(text, colour);
    index(d, range, prefixLength);
    return text;
}

void ReceiveRenderer::beginBatch()
{
    if (!m_batch.isNull())
        return;
    m_batchWasAtEnd = scrolledToEnd();
    m_batch = QTextCursor(m_view->document());
    m_batch.beginEditBlock();
}

void ReceiveRenderer::endBatch()
{
    if (m_batch.isNull())
        return;
    m_batch.endEditBlock();
    m_batch = QTextCursor();
    if (m_batchWasAtEnd || m_pinToEnd) {
        scrollToEnd();
        m_pinToEnd = false;
    }
}

void ReceiveRenderer::appendSystemLine(const QString &text, const QColor &colour)
{
    append(text, colour);
}

bool ReceiveRenderer::scrolledToEnd() const
{
    const QScrollBar *bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void ReceiveRenderer::scrollToEnd()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

ReceiveRenderer::Range ReceiveRenderer::append(const QString &text, const QColor &colour)
{
    // Inside a batch the view is laid out at its end, which then scrolls.
    const bool batched = !m_batch.isNull();
    const bool wasAtEnd = !batched && scrolledToEnd();
    QTextCursor cursor(m_view->document());
    // Moved within the edit: outside one, every cursor move asks the layout for its place.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // The paragraph break of an overlong line stands outside the appended range, so it
    // maps to no bytes.
    if (!text.startsWith(QLatin1Char('\n')) &&
        m_view->document()->lastBlock().length() > kLongLineChars)
        cursor.insertBlock();
    const int start = cursor.position();
    QTextCharFormat charFormat;
    // Ligatures and kerning mean nothing in a terminal view, and shaping text that needs
    // neither is most of the layout's cost: a seek's refill or a flood lays out a good deal
    // faster without it. Scripts that cannot be shown without shaping are still shaped.
    charFormat.setFontStyleStrategy(QFont::PreferNoShaping);
    if (colour.isValid()) {
        const QPalette &palette = m_view->palette();
        charFormat.setForeground(QBrush(
            TextColours::readableTextColor(colour, palette.color(QPalette::Base),
                                           palette.color(QPalette::Text), kMinimumContrast)));
    }
    cursor.insertText(text, charFormat);
    const int end = cursor.position();
    cursor.endEditBlock();
    if (!batched && (wasAtEnd || m_pinToEnd)) {
        scrollToEnd();
        m_pinToEnd = false;
    }
    return {start, end};
}

void ReceiveRenderer::index(const rxData &d, Range range, int prefixLength)
{
    const FormatSetting &format = *m_format;
    DisplaySpan span;
    span.docStart = range.start;
    span.docLength = std::max(0, range.end - range.start);
    span.prefixLength = prefixLength;
    span.tx = d.dir == TxDirection;
    span.localEcho = d.flag;
    span.hex = !d.flag && (span.tx ? format.SendMsgFormat : format.ReceiveMsgFormat) == HexFormat;
    const bool sentEncoding = span.tx || d.flag;
    span.utf8 = WireTextCodecRegistry::normalizeName(sentEncoding ? format.SendEncoding
                                                                  : format.ReceiveEncoding) ==
                QLatin1String("UTF-8");
    span.bytes = d.raw.isEmpty() ? d.data : d.raw;
    span.peer = d.peer;
    span.timeUs = d.time.toMSecsSinceEpoch() * 1000;
    if (format.DisplayMsgTime && !span.hex && !d.flag)
        span.stampText = d.time.toString(span.tx ? format.TxTimeFormat : format.RxTimeFormat);
    m_spans.append(span);
}

bool ReceiveRenderer::trimToBudget()
{
    if (!planTrim())
        return false;
    trimStep(m_trimPending);
    return true;
}

int ReceiveRenderer::trimAmount(int count) const
{
    const int budget = m_format->DisplayBufferSize;
    if (count <= budget)
        return 0;
    // Dropping half the budget at once makes trims rare. Below a budget of 2 that half is
    // 0 and the view would grow without bound: then everything over the budget goes.
    const int n =
        budget >= 2 ? std::min(count, budget / 2) : (budget <= 0 ? count : count - budget);
    // The document's final paragraph separator cannot be removed.
    return std::max(0, std::min(n, count - 1));
}

bool ReceiveRenderer::planTrim()
{
    const int count = m_view->document()->characterCount();
    // What the pending trim leaves is what has to fit the budget.
    m_trimPending = std::min(m_trimPending + trimAmount(count - m_trimPending), count - 1);
    m_trimPending = std::max(m_trimPending, 0);
    return m_trimPending > 0;
}

int ReceiveRenderer::trimStep(int maxChars)
{
    const int count = m_view->document()->characterCount();
    const int n = std::min({m_trimPending, std::max(maxChars, 1), count - 1});
    if (n <= 0) {
        m_trimPending = 0;
        return 0;
    }
    m_trimPending -= n;
    removeFront(n);
    return n;
}

void ReceiveRenderer::removeFront(int n)
{
    QTextDocument *document = m_view->document();
    m_pinToEnd = true;
    const bool wasAtEnd = scrolledToEnd();
    if (m_findBar)
        m_findBar->noteTrimmedChars(n);
    m_spans.trimFront(n);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(n, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    if (wasAtEnd)
        scrollToEnd();
}

qint64 ReceiveRenderer::frameTimeAt(int pos) const
{
    if (pos < 0)
        return -1;
    const QList<DisplaySpan> spans = m_spans.intersecting(pos, pos + 1);
    return spans.isEmpty() ? -1 : spans.first().timeUs;
}

void ReceiveRenderer::resetDecoders()
{
    m_rxDecoders.reset();
    m_txDecoder = WireTextCodecRegistry::createDecoder(m_format->SendEncoding);
}

void ReceiveRenderer::dropPeer(const QString &peer)
{
    m_rxDecoders.remove(peer);
}

void ReceiveRenderer::clear()
{
    m_view->clear();
    m_spans.clear();
    m_trimPending = 0;
    m_atLineStart = true;
    resetDecoders();
}

SelectionResult ReceiveRenderer::selectedBytes() const
{
    const QTextCursor selection = m_view->textCursor();
    if (!selection.hasSelection())
        return {};
    const int selStart = selection.selectionStart();
    const int selEnd = selection.selectionEnd();
    QTextDocument *document = m_view->document();

    // The visible stretches of the selection, neighbours merged.
    QList<Range> ranges;
    for (QTextBlock block = document->findBlock(selStart);
         block.isValid() && block.position() < selEnd; block = block.next()) {
        if (!block.isVisible())
            continue;
        const int from = std::max(block.position(), selStart);
        const int to = std::min(block.position() + block.length(), selEnd);
        if (from >= to)
            continue;
        if (!ranges.isEmpty() && ranges.constLast().end == from)
            ranges.last().end = to;
        else
            ranges.append({from, to});
    }

    SelectionResult result;
    const int coversFrom = m_spans.coversFrom();
    result.olderLeftOut = coversFrom >= 0 && selStart < coversFrom;
    const int lastPosition = document->characterCount() - 1;
    QHash<int, QString> texts;
    QSet<int> takenWhole;
    for (const Range &range : std::as_const(ranges)) {
        const QList<DisplaySpan> spans = m_spans.intersecting(range.start, range.end);
        for (const DisplaySpan &span : spans) {
            auto text = texts.find(span.docStart);
            if (text == texts.end()) {
                QTextCursor reader(document);
                reader.setPosition(std::clamp(span.docStart, 0, lastPosition));
                reader.setPosition(std::clamp(span.docStart + span.docLength, 0, lastPosition),
                                   QTextCursor::KeepAnchor);
                QString read = reader.selectedText();
                read.replace(QChar::ParagraphSeparator, u'\n');
                text = texts.insert(span.docStart, read);
            }
            const qsizetype before = result.pieces.size();
            SelectionMapper::mapInto(result, {span}, {*text}, range.start, range.end);
            // A span taken whole is taken once however many visible stretches cross it.
            if (result.pieces.size() > before && !result.pieces.constLast().exact) {
                if (takenWhole.contains(span.docStart))
                    result.pieces.removeLast();
                else
                    takenWhole.insert(span.docStart);
            }
        }
    }
    return result;
}
