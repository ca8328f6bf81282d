#pragma once

#include "export/session_exporter.h"
#include "port/message_codec.h"
#include "port/port_settings.h"
#include "replay/replay_bookmarks.h"
#include "replay/replay_reader.h"
#include "replay/replay_search.h"
#include "replay/replay_services.h"
#include "terminal/receive_renderer.h"

#include <QElapsedTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <limits>
#include <memory>

class DecodeRunner;
class FramesPanel;
class PlotPanel;
class QLabel;
class QMenu;
class QSplitter;
class QTextBrowser;
class QToolButton;
class ReceiveFindBar;

// One port pane of a replay window: title and View menu, find bar, plot, receive view and
// decode panel, fed recorded events one by one through apply(). Renders with the live pane's
// renderer over a private copy of the display options, so each replayed port can be shown
// in its own format without touching a live port. Decoders and the plot run on the replay
// clock: an event's own recorded time while it is applied, the play clock otherwise.
class ReplayPortView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QRgb kNoteColour = 0x2e86c1;
    static constexpr QRgb kBookmarkColour = 0xe08e0b;
    static constexpr int kStatusMs = 5000;

    ReplayPortView(const SessionExport::PortInfo &info, const ReplayServices &services,
                   long long originUs, QWidget *parent = nullptr);
    ~ReplayPortView() override;

    static QString titleFor(const SessionExport::PortInfo &info);

    void setPlayClock(std::function<long long()> clock);
    long long clockUs() const;

    void apply(const ReplayEvent &e);
    // Keeps an event of a pump until applyDeferred(); lines shown meanwhile wait behind it,
    // so the pane shows everything in the order it came.
    void defer(const ReplayEvent &e);
    // Applies the kept events (and the lines behind them) in one batch and ends it without
    // a trim; runs the decoders' tick and the find bar's refresh also when none were kept.
    void applyDeferred();
    // The same, but stops once `turn` has run `budgetNs` (after one at least); whether
    // none is left.
    bool applyDeferred(const QElapsedTimer &turn, qint64 budgetNs);
    bool hasDeferred() const { return !m_deferred.empty(); }
    void beginBulk();
    void endBulk();
    // Appends up to the next afterBatch go into the view as one edit, laid out once.
    void beginBatch();
    // Ends the batch's edit; trims the view to its budget unless `trim` is false (the
    // caller then trims it later with trimToBudget).
    void afterBatch(bool trim = true);
    // The view holds more characters than its display buffer allows.
    bool overBudget() const;
    bool trimToBudget();
    void flushDecode();
    void clear();
    bool highlight(const ReplayHighlight &h);
    void showBookmark(const ReplayBookmark &bookmark);
    void showSystemLine(const QString &text);

    void setPortInfo(const SessionExport::PortInfo &info);
    const SessionExport::PortInfo &portInfo() const { return m_info; }

    void setReceiveHex(bool hex);
    void setSendHex(bool hex);
    void setReceiveEncoding(const QString &name);
    void setSendEncoding(const QString &name);
    void setEncoding(const QString &name);
    void setTimestamps(bool on);
    void setShowSent(bool on);
    void changeFormat(const std::function<void(FormatSetting &)> &edit);
    const FormatSetting &format() const { return m_format; }

    void setPlotVisible(bool visible);
    bool plotVisible() const;
    void setDecodeVisible(bool visible);
    bool decodeVisible() const;

    void zoom(int steps);
    int zoomSteps() const { return m_zoomSteps; }

    // The context menu for a document position of the receive view; the caller runs and
    // deletes it.
    QMenu *createContextMenu(int position);
    void buildViewMenu();
    void refreshViewMenu();

    QTextBrowser *receiveView() const { return m_receiveView; }
    ReceiveFindBar *findBar() const { return m_findBar; }
    PlotPanel *plot() const { return m_plot; }
    DecodeRunner *runner() const { return m_runner; }
    FramesPanel *frames() const { return m_frames; }
    QMenu *viewMenu() const { return m_viewMenu; }
    // Peers whose received bytes have an escape filter of their own.
    int peerFilterCount() const { return m_ansiFilters.size(); }

signals:
    void formatChanged();
    void bookmarkRequested(qint64 tUs);
    void statusMessage(const QString &text, int ms);

private:
    static constexpr int kNoFixedOffset = std::numeric_limits<int>::min();

    // The recorded time as the view shows it, in local time. A local-time QDateTime asks the
    // C library for the zone at every conversion, and the C library reads the zone file
    // again each time: several times per event, most of a refill's rendering. The zone's
    // offset, looked up once per quarter hour of recorded time (every change of offset falls
    // on one), gives the same clock reading. A time format that prints the zone's name keeps
    // local time.
    QDateTime eventTime(qint64 us);
    struct Deferred
    {
        ReplayEvent event;
        QString line; // a program line instead of an event when not empty
        QColor colour;
    };

    void appendLine(const QString &text, const QColor &colour);
    void buildFramesPanel();
    void addPanelEntries(QMenu *menu);
    void findFrameBytes(const QString &text);

    ReplayServices m_services;
    SessionExport::PortInfo m_info;
    long long m_originUs = 0;
    FormatSetting m_format;
    std::function<long long()> m_playClock;
    long long m_eventTimeUs = 0;
    bool m_applying = false;
    int m_zoomSteps = 0;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_viewButton = nullptr;
    QMenu *m_viewMenu = nullptr;
    QTextBrowser *m_receiveView = nullptr;
    ReceiveFindBar *m_findBar = nullptr;
    QSplitter *m_splitter = nullptr;
    PlotPanel *m_plot = nullptr;
    DecodeRunner *m_runner = nullptr;
    FramesPanel *m_frames = nullptr;
    std::unique_ptr<ReceiveRenderer> m_renderer;
    // Received bytes shown as text pass an escape filter per peer, as the live pane keys its
    // text decoders: interleaved chunks of several peers must not complete one peer's cut
    // sequence with another's bytes.
    PeerStreamMap<AnsiEscapeFilter> m_ansiFilters{[] { return AnsiEscapeFilter(); }};
    bool m_bulk = false;
    std::deque<Deferred> m_deferred;
    bool m_applyingDeferred = false;
    // The quarter hour (ms since the epoch) of the last eventTime and its zone offset in
    // seconds, kNoFixedOffset when the offset changes within it.
    qint64 m_offsetBucketMs = std::numeric_limits<qint64>::min();
    int m_bucketOffsetS = kNoFixedOffset;
};
