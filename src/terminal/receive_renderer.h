#pragma once

#include "port/port_settings.h"
#include "terminal/display_span_index.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <memory>

class QTextBrowser;
class ReceiveFindBar;
class WireTextDecoder;

// Renders queued traffic into a receive view as text or hex with stamps and colours,
// keeps the view within its character budget and records in a DisplaySpanIndex which bytes
// each stretch of text shows. Owns the per-direction decoders and the span index; the view,
// the format record and the find bar belong to the owner. GUI thread only.
class ReceiveRenderer
{
public:
    static constexpr qint64 kSpanByteBudget = 4194304;
    // Minimum contrast of a chosen text colour against the view's background.
    static constexpr double kMinimumContrast = 3.0;

    ReceiveRenderer(QTextBrowser *view, const FormatSetting *format);
    ~ReceiveRenderer();
    ReceiveRenderer(const ReceiveRenderer &) = delete;
    ReceiveRenderer &operator=(const ReceiveRenderer &) = delete;

    void setFindBar(ReceiveFindBar *findBar);
    // Appends one piece; returns the text produced for it (also when nothing was shown).
    QString render(const rxData &d);
    // A program line in the given colour; it maps to no bytes.
    void appendSystemLine(const QString &text, const QColor &colour);
    // Drops the front of the view once it outgrows DisplayBufferSize characters.
    bool trimToBudget();
    // Time (µs since the epoch) of the data shown at a document position, or -1.
    qint64 frameTimeAt(int pos) const;
    void resetDecoders();
    void clear();

    const DisplaySpanIndex &spanIndex() const { return m_spans; }

private:
    struct Range
    {
        int start;
        int end;
    };

    Range append(const QString &text, const QColor &colour = QColor());
    void index(const rxData &d, Range range, int prefixLength);
    bool scrolledToEnd() const;
    void scrollToEnd();

    QTextBrowser *m_view;
    const FormatSetting *m_format;
    QPointer<ReceiveFindBar> m_findBar;
    DisplaySpanIndex m_spans;
    std::unique_ptr<WireTextDecoder> m_rxDecoder;
    std::unique_ptr<WireTextDecoder> m_txDecoder;
    QDateTime m_hexLineStart;
    QDateTime m_lastPieceTime;
    bool m_atLineStart = true;
    bool m_pinToEnd = false;
};
