#pragma once

#include "port/port_settings.h"
#include "terminal/display_span_index.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTextCursor>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

class QTextBrowser;
class ReceiveFindBar;
class WireTextDecoder;

// Stream state kept per peer key. A TCP server or UDP endpoint interleaves the chunks of
// many peers, and a character or escape sequence cut at the end of one peer's chunk has to
// be completed with that peer's next bytes, never with another peer's. The single far end
// of a serial port or TCP client is the empty key. At most kMaxPeers entries: a new peer
// beyond them takes the place of the one used longest ago, so a flood of senders cannot
// grow it without bound. Not thread-safe; values are made on first use by `make`.
template <typename T> class PeerStreamMap
{
public:
    static constexpr int kMaxPeers = 1024;

    explicit PeerStreamMap(std::function<T()> make) : m_make(std::move(make)) {}

    // The entry of `peer`, made when it has none.
    T &at(const QString &peer)
    {
        auto it = m_entries.find(peer);
        if (it == m_entries.end()) {
            if (int(m_entries.size()) >= kMaxPeers)
                evictLeastRecentlyUsed();
            it = m_entries.emplace(peer, Entry{m_make(), 0}).first;
        }
        it->second.used = ++m_uses;
        return it->second.value;
    }
    const T *find(const QString &peer) const
    {
        const auto it = m_entries.find(peer);
        return it == m_entries.end() ? nullptr : &it->second.value;
    }
    bool contains(const QString &peer) const { return m_entries.count(peer) != 0; }
    void remove(const QString &peer) { m_entries.erase(peer); }
    int size() const { return int(m_entries.size()); }
    // Forgets every peer and makes the single far end's entry anew (made before the old
    // ones go, so it never takes the place of one of them).
    void reset()
    {
        T fresh = m_make();
        m_entries.clear();
        m_entries.emplace(QString(), Entry{std::move(fresh), ++m_uses});
    }

private:
    struct Entry
    {
        T value;
        quint64 used;
    };
    struct KeyHash
    {
        size_t operator()(const QString &key) const { return qHash(key); }
    };

    void evictLeastRecentlyUsed()
    {
        const auto oldest =
            std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
                return a.second.used < b.second.used;
            });
        if (oldest != m_entries.end())
            m_entries.erase(oldest);
    }

    std::function<T()> m_make;
    std::unordered_map<QString, Entry, KeyHash> m_entries;
    quint64 m_uses = 0;
};

// Renders queued traffic into a receive view as text or hex with stamps and colours,
// keeps the view within its character budget and records in a DisplaySpanIndex which bytes
// each stretch of text shows. Owns the decoders (received data per peer, sent data one
// stream) and the span index; the view,
// the format record and the find bar belong to the owner. GUI thread only.
class ReceiveRenderer
{
public:
    static constexpr qint64 kSpanByteBudget = 4194304;
    // The view lays a paragraph out again whole at every append to it, so a line that never
    // ends (hex without stamps or auto feed, text without line feeds) would make every
    // append slower than the last; past this many characters it goes on in a new paragraph.
    static constexpr int kLongLineChars = 8192;
    // Minimum contrast of a chosen text colour against the view's background.
    static constexpr double kMinimumContrast = 3.0;

    ReceiveRenderer(QTextBrowser *view, const FormatSetting *format);
    ~ReceiveRenderer();
    ReceiveRenderer(const ReceiveRenderer &) = delete;
    ReceiveRenderer &operator=(const ReceiveRenderer &) = delete;

    void setFindBar(ReceiveFindBar *findBar);
    // Appends one piece; returns the text produced for it (also when nothing was shown).
    QString render(const rxData &d);
    // Appends between beginBatch() and endBatch() go into the view as one edit, which the
    // view lays out once, at endBatch(); the view follows the end as it did before the
    // batch. Batches do not nest.
    void beginBatch();
    void endBatch();
    // A program line in the given colour; it maps to no bytes.
    void appendSystemLine(const QString &text, const QColor &colour);
    // Drops the front of the view at once when it outgrew DisplayBufferSize characters: half
    // the budget, so that trims are rare (and what a stepped trim left pending). True when
    // text was removed.
    bool trimToBudget();
    // The same trim carried out in steps, for a view whose trim must not hold the loop as
    // long as the whole removal takes. planTrim() marks half the budget for removal once
    // the view outgrew it, or another half when the view outgrew it again while the trim
    // was pending (so the document stays bounded); true while characters are pending.
    // trimStep() removes at most `maxChars` of them, as a trim of its own: view, span index
    // and find bar go together and the view is pinned to its end as after any trim, so a
    // selection maps to its bytes between steps as after a whole trim. Returns the
    // characters removed.
    bool planTrim();
    int trimStep(int maxChars);
    int trimPending() const { return m_trimPending; }
    // Time (µs since the epoch) of the data shown at a document position, or -1.
    qint64 frameTimeAt(int pos) const;
    // New decoders for the format's encodings; every peer's held partial character goes.
    void resetDecoders();
    // Forgets the received-data decoder of a peer that left.
    void dropPeer(const QString &peer);
    // Peers with a received-data decoder of their own (the single far end included).
    int peerDecoderCount() const { return m_rxDecoders.size(); }
    void clear();

    const DisplaySpanIndex &spanIndex() const { return m_spans; }
    // The bytes behind the view's current selection; blocks the find bar's filter hides
    // are left out.
    SelectionResult selectedBytes() const;

private:
    struct Range
    {
        int start;
        int end;
    };

    Range append(const QString &text, const QColor &colour = QColor());
    // The characters one trim removes from a document of `count` characters (0 within the
    // budget).
    int trimAmount(int count) const;
    void removeFront(int n);
    void index(const rxData &d, Range range, int prefixLength);
    bool scrolledToEnd() const;
    void scrollToEnd();

    QTextBrowser *m_view;
    const FormatSetting *m_format;
    QPointer<ReceiveFindBar> m_findBar;
    DisplaySpanIndex m_spans;
    // Received data per peer; sent data (and local echo) is one stream.
    PeerStreamMap<std::unique_ptr<WireTextDecoder>> m_rxDecoders;
    std::unique_ptr<WireTextDecoder> m_txDecoder;
    QDateTime m_hexLineStart;
    QDateTime m_lastPieceTime;
    bool m_atLineStart = true;
    bool m_pinToEnd = false;
    // Characters of the front still to remove in steps.
    int m_trimPending = 0;
    // The open batch's edit, and whether the view showed the end when it began.
    QTextCursor m_batch;
    bool m_batchWasAtEnd = false;
};
