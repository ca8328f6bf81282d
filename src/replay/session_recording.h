#pragma once

#include "export/session_exporter.h"
#include "replay/replay_bookmarks.h"
#include "replay/vynlog_format.h"
#include "terminal/session_record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;
class QTimer;
class VynlogWriter;

// Decides what one recording poll writes: the settled events of every port, a note for
// each run of events a record evicted before they were written, and the due bookmarks,
// merged in time order and cut at a byte budget. An event that may still grow holds back
// everything of every port at or after its time. No I/O and no state of its own: the
// caller keeps the port states and the pending bookmarks between calls.
class RecordingPlan
{
public:
    struct PortState
    {
        QString id;                                // the port's recording id; not read here
        const SessionRecorder *recorder = nullptr; // not owned; null contributes nothing
        qint64 lastSeq = 0;                        // last sequence number taken; advanced
        bool drain = false; // the port is about to close: take everything, never hold back
    };

    struct Item
    {
        int port = -1;           // index into the port list; -1 for a bookmark
        SessionEvent event;      // a copy of the event; only the time for a bookmark
        ReplayBookmark bookmark; // set when port is -1
        qint64 missed = 0;       // events a missed-events note stands for
    };

    static QList<Item> collect(QList<PortState> &ports, QList<ReplayBookmark> &bookmarks,
                               qint64 now, bool all, qint64 budget, bool *more);
    // Sequence number of the newest held event, or firstRetainedSeq() - 1 when none is held.
    static qint64 latestSeq(const SessionRecorder &recorder);
};

// Plain values of implicitly shared members: a list may move them as raw memory.
Q_DECLARE_TYPEINFO(RecordingPlan::Item, Q_RELOCATABLE_TYPE);

// Records the session records of all live ports into a ".vynlog" recording, split into
// parts of a chosen size. It never touches the panes: every 250 ms it polls their records
// through the provider, writes the next batch of the plan with one write and one flush, and
// follows up with zero-delay polls while a backlog remains. Owns the open part file, its
// writer and the poll timer; one recording at a time.
class SessionRecording : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString path;
        bool includeHeld = true;
        qint64 partBytes = 104857600; // 0: never split
        QString appVersion;
        QString timeZone;
        QList<ReplayBookmark> bookmarks;
    };

    struct Port
    {
        QString key; // the pane's identity for the life of the program
        SessionExport::PortInfo info;
        const SessionRecorder *recorder = nullptr; // not owned
    };

    struct Tracked
    {
        QString key;
        QString id;                                // "p1", "p2", ... in order of first appearance
        SessionExport::PortInfo info;              // as last written, with id replaced
        const SessionRecorder *recorder = nullptr; // null once the port went away
        qint64 lastSeq = 0;
        bool live = false;
    };

    using Provider = std::function<QList<Port>()>;
    using Clock = std::function<qint64()>;

    static constexpr int kPollIntervalMs = 250;
    static constexpr qint64 kPollBudget = 1048576;

    explicit SessionRecording(Provider provider, QObject *parent = nullptr);
    ~SessionRecording() override;

    void setClock(Clock clock);

    bool start(const Options &options, QString *error = nullptr);
    bool stop(const QString &reason);
    void poll();
    bool pollNow(bool all, const QStringList &drainKeys, bool mayRotate);
    void drainPorts(const QStringList &keys);
    void addBookmark(const ReplayBookmark &bookmark);

    bool isActive() const { return m_active; }
    QString currentPath() const;
    qint64 bytesWritten() const;
    QString portId(const QString &key) const;
    int trackedIndex(const QString &key) const;
    const QStringList &parts() const { return m_parts; }
    // The start time of the current (or last) recording, and "now", both on its clock.
    qint64 startedAt() const { return m_startedAt; }
    qint64 now() const { return m_clock(); }

    static QString partPath(const QString &basePath, int part);
    static QStringList existingParts(const QString &basePath);

signals:
    void progressed();
    void stateChanged();
    void failed(const QString &message);

private:
    std::unique_ptr<QFile> openFile(const QString &path, bool newOnly, QString *error) const;
    bool beginPart(std::unique_ptr<QFile> file, int part, const QString &previous, QString *error);
    void rotate(qint64 now);
    void fail(const QString &message);
    void finishQuietly(const QString &reason);
    void closeFile();
    bool flushPart();
    qint64 openPartBytes() const;
    QString writeError() const;
    int addTracked(const Port &port, qint64 lastSeq);

    Provider m_provider;
    Clock m_clock;
    QTimer *m_timer = nullptr;
    Options m_options;
    bool m_active = false;
    bool m_followUpQueued = false;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<VynlogWriter> m_writer;
    QList<Tracked> m_tracked;
    QList<ReplayBookmark> m_pending;
    QStringList m_parts;
    int m_part = 0;
    int m_nextPortNumber = 1;
    qint64 m_closedBytes = 0;
    qint64 m_startedAt = 0;
    qint64 m_lastT = 0;
};
