#pragma once

#include "replay/replay_document.h"
#include "replay/replay_search.h"
#include "replay/replay_services.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDockWidget;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QTimer;
class QToolButton;
class ReplayEngine;
struct ReplayEvent;
class ReplayPortView;
class ReplayReader;
class ReplayTimeline;

// The top-level window that replays one recording or session export: toolbar, menus,
// timeline, position labels, banners and one pane per recorded port, created when the port is
// first shown. Owns the document; takes its settings and clock only through the services.
class ReplayWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Ports offered under View > Ports; a file may name many more, each costing a pane.
    static constexpr int kMaxListedPorts = 256;
    static constexpr int kInitiallyShownPorts = 4;
    static constexpr int kStatusMs = 6000;
    static constexpr int kPortsNoticeMs = 15000;
    static constexpr qint64 kIndexStepBytes = 4194304;

    explicit ReplayWindow(const ReplayServices &services, QWidget *parent = nullptr);
    ~ReplayWindow() override;

    bool openFile(const QString &path, bool temporary, QString *error, bool quiet);

    void setDisplayName(const QString &name);
    void refreshTitle();
    void refreshBanners();
    void ensureViews();
    void setPortShown(int port, bool shown);
    void rebuildPortsMenu();
    void setVertical(bool vertical);
    void updatePortTitles();
    void keepSpaceFor(QWidget *root);

    QString timeText(long long t, bool withDate) const;
    QString spanText(long long us) const;
    bool spansDays() const;

    void setSpeed(double speed);
    void setIdleCap(bool on, int seconds);
    void toggleLoop(bool on);
    void setLoop(long long startUs, long long endUs);
    bool loopOn() const { return m_loopOn; }
    long long loopStartUs() const { return m_loopStartUs; }
    long long loopEndUs() const { return m_loopEndUs; }
    // Set before the main window closes its replay windows: the save prompt has no Cancel.
    void setClosingWithApp(bool on) { m_closingWithApp = on; }
    bool playing() const;
    static constexpr qint64 kPrefillBytes = 65536;
    static constexpr qint64 kPrefillEvents = 2000;
    void setStatus(const QString &text, int ms);
    void setRecordingPath(const QString &path) { m_recordingPath = path; }
    void updatePlayButton();

    long long nowUs() const;
    long long playheadUs() const;
    long long position() const;
    double speed() const;
    bool portShown(int port) const;

    const ReplayDocument *document() const { return m_document.get(); }
    // The pane of a port, or null while the port has never been shown.
    ReplayPortView *view(int port) const;
    int portCount() const { return int(m_shownPorts.size()); }
    const QString &lastStatus() const { return m_lastStatus; }
    const QString &recordingPath() const { return m_recordingPath; }
    ReplayTimeline *timeline() const { return m_timeline; }
    QMenu *portsMenu() const { return m_portsMenu; }

    static QString speedLabel(double speed);
    // The path of a recording's next part: the name joined to the document's folder when it is
    // a bare file name, else empty.
    static QString nextPartPath(const QString &documentPath, const QString &next);
    static const QList<double> &speeds();

    // What an export wrote.
    struct ExportResult
    {
        qint64 records = 0;
    };
    // Each event of an export costs this much beyond its payload: what it takes in memory.
    static constexpr qint64 kExportEventCost = 140;
    static constexpr int kExportProgressEvents = 4096;
    static constexpr qint64 kSearchStepBytes = 4194304;
    static constexpr int kSaveErrorMs = 10000;
    bool exportRangeTo(const QString &path, long long fromUs, long long toUs, QString *error,
                       ExportResult *result, const std::function<bool(double)> &progress);
    void exportRangeBounds(long long *fromUs, long long *toUs) const;
    void rangeCost(long long fromUs, long long toUs, long long *low, long long *high) const;
    bool saveCopyTo(const QString &path, QString *error);
    void setExportCapBytes(qint64 bytes) { m_exportCapBytes = bytes; }
    qint64 exportCapBytes() const { return m_exportCapBytes; }
    void refreshBookmarks();
    void addBookmarkAt(long long tUs, const QString &port, bool showNow);
    void jumpToBookmark(const ReplayBookmark &bookmark);
    void deleteSelectedBookmarks();
    QTableWidget *bookmarkTable() const { return m_bookmarkTable; }
    QDockWidget *bookmarkDock() const { return m_bookmarkDock; }
    bool searchRunning() const;
    bool hasLastHit() const { return m_hasLastHit; }
    const ReplayHit &lastHit() const { return m_lastHit; }
    QLineEdit *findEdit() const { return m_findEdit; }

signals:
    void openRequested(const QString &path);

public slots:
    void play();
    void pause();
    void togglePlay();
    void stepForward();
    void stepBack();
    void goToStart();
    void goToTime();
    void seekToPlayUs(qint64 playUs);
    void seekToOrdinal(qint64 ordinal);
    void addBookmarkAtPlayhead();
    void nextBookmark();
    void previousBookmark();
    void findInRecording(bool backward);
    void cancelSearch();
    void reload();
    bool saveBookmarks();
    void saveCopy();
    void exportRange();
    void toggleFullScreen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    QWidget *buildToolbar();
    void buildMenus();
    void buildBookmarkDock();
    QFrame *banner(QWidget *parent, const QString &objectName);
    void makeShownViews();
    void openContinuation();
    bool indexMore(bool quiet, QString *error);
    void seekInternal(long long ordinal, long long playUs);
    void onBookmarkEdited(int row, int column);
    QList<ReplayBookmark> selectedBookmarks() const;
    QString exportFolder() const;
    void searchStep();
    void finishSearch(const std::optional<ReplayHit> &hit);
    void jumpToHit(const ReplayHit &hit);
    void resetPlayback();
    void pump();
    void reachedEnd();
    void reachedLimit();
    void wrapLoop();
    void applyEvent(const ReplayEvent &event);
    long long lastShownBefore(long long ordinal);
    void startPumpTimer();
    void stopPumpTimer();
    void updatePosition();
    long long effectiveEndUs() const;
    void applyEndUs();
    void showBookmarksUpTo(long long t);
    void showBookmarkLine(const ReplayBookmark &bookmark);
    void forEachView(const std::function<void(ReplayPortView *)> &f) const;
    void endPumpBatch();
    void trimOnePane();

    ReplayServices m_services;
    std::unique_ptr<ReplayDocument> m_document;
    std::unique_ptr<ReplayReader> m_reader;
    std::unique_ptr<ReplayEngine> m_engine;
    QElapsedTimer m_wallClock;
    QTimer *m_pumpTimer = nullptr;
    QTimer *m_searchTimer = nullptr;
    // Runs the panes' trims one per turn of the event loop (see endPumpBatch).
    QTimer *m_trimTimer = nullptr;
    bool m_quiet = false;
    bool m_closingWithApp = false;
    bool m_loopOn = false;
    qint64 m_loopStartUs = -1;
    qint64 m_loopEndUs = -1;
    qint64 m_bookmarksShownUpToUs = std::numeric_limits<qint64>::min();
    QString m_currentBookmarkId;
    QString m_lastStatus;
    QString m_recordingPath;
    QString m_displayName;
    QList<bool> m_shownPorts;
    QSplitter *m_splitter = nullptr;
    // The first show gave a port view the focus.
    bool m_focusGiven = false;
    // One slot per port of the index; a pane is made when its port is first shown.
    QList<ReplayPortView *> m_views;
    // The pane whose trim comes first when several are over their budget at once.
    int m_trimTurn = 0;
    // Per port, the positions in the index's port changes that concern it.
    std::vector<std::vector<int>> m_portChanges;
    qsizetype m_portChangeCount = -1;
    ReplayTimeline *m_timeline = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_offsetLabel = nullptr;
    QLabel *m_eventLabel = nullptr;
    QLabel *m_noticeBanner = nullptr;
    QFrame *m_continueBanner = nullptr;
    QLabel *m_continueLabel = nullptr;
    QToolButton *m_playButton = nullptr;
    QComboBox *m_speedBox = nullptr;
    QCheckBox *m_skipIdleBox = nullptr;
    QSpinBox *m_idleSpin = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QCheckBox *m_findHexBox = nullptr;
    QCheckBox *m_findCaseBox = nullptr;
    QDockWidget *m_bookmarkDock = nullptr;
    QTableWidget *m_bookmarkTable = nullptr;
    bool m_restoring = false;
    qint64 m_exportCapBytes = 67108864;
    QAction *m_playAction = nullptr;
    QAction *m_loopAction = nullptr;
    QAction *m_verticalAction = nullptr;
    QAction *m_skipIdleAction = nullptr;
    QAction *m_fullScreenAction = nullptr;
    QMenu *m_portsMenu = nullptr;
    QActionGroup *m_speedGroup = nullptr;
    bool m_refreshingBookmarks = false;
    std::unique_ptr<ReplaySearch> m_search;
    ReplayQuery m_lastQuery;
    ReplaySearch::Direction m_searchDirection = ReplaySearch::Direction::Forward;
    ReplayHit m_lastHit;
    bool m_hasLastHit = false;
    bool m_seekingForHit = false;
};
