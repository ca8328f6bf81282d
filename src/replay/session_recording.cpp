#include "replay/session_recording.h"

#include "replay/vynlog_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// One port's candidates in a collect call, walked lazily while the merge takes them: the
// missed-events note when there is one, then the held events from `next` on, up to the
// first one above the limit or, for a port that is held back, at or after the horizon.
struct PortRun
{
    int port = 0;
    const std::deque<SessionEvent> *events = nullptr;
    qint64 limit = 0;
    bool holdable = false;
    qint64 horizon = 0;
    bool hasNote = false;
    RecordingPlan::Item note;
    size_t next = 0;
    const SessionEvent *head = nullptr; // the record the merge takes next; null when done

    void findHead()
    {
        head = nullptr;
        if (hasNote) {
            head = &note.event;
        } else if (next < events->size()) {
            const SessionEvent &e = (*events)[next];
            if (qint64(e.seq) <= limit && !(holdable && e.tUs >= horizon))
                head = &e;
        }
    }
};

qint64 itemCost(const RecordingPlan::Item &item)
{
    if (item.port < 0)
        return 0;
    if (item.event.kind == 2)
        return item.event.text.size();
    return item.event.data.size();
}

bool samePortInfo(const SessionExport::PortInfo &a, const SessionExport::PortInfo &b)
{
    return a.id == b.id && a.label == b.label && a.mode == b.mode && a.settings == b.settings &&
           a.rxEncoding == b.rxEncoding && a.txEncoding == b.txEncoding &&
           a.rxFormat == b.rxFormat && a.txFormat == b.txFormat;
}

// Whether the folder's file system treats names that differ only in case as one name.
// Probed with an entry whose name changes under a case swap and whose swapped name is not
// itself listed; without one, the platform's usual file system decides.
bool folderIgnoresCase(const QDir &dir, const QStringList &entries)
{
    for (const QString &name : entries) {
        QString swapped = name;
        for (QChar &c : swapped)
            c = c.isUpper() ? c.toLower() : c.toUpper();
        if (swapped == name || entries.contains(swapped))
            continue;
        return QFileInfo::exists(dir.filePath(swapped));
    }
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    return false;
#endif
}

} // namespace

qint64 RecordingPlan::latestSeq(const SessionRecorder &recorder)
{
    if (recorder.events().empty())
        return qint64(recorder.firstRetainedSeq()) - 1;
    return qint64(recorder.events().back().seq);
}

QList<RecordingPlan::Item> RecordingPlan::collect(QList<PortState> &ports,
                                                  QList<ReplayBookmark> &bookmarks, qint64 now,
                                                  bool all, qint64 budget, bool *more)
{
    if (more)
        *more = false;

    // Limits and the horizon: the earliest event that may still grow, among the ports
    // that are not draining.
    std::vector<qint64> limits(size_t(ports.size()), 0);
    bool hasHorizon = false;
    qint64 horizon = 0;
    for (int i = 0; i < ports.size(); ++i) {
        const PortState &p = ports.at(i);
        if (!p.recorder) {
            limits[size_t(i)] = p.lastSeq;
        } else if (all || p.drain) {
            limits[size_t(i)] = latestSeq(*p.recorder);
        } else {
            const SessionRecorder::Settled s = p.recorder->settled(now);
            limits[size_t(i)] = s.seq;
            if (s.openUs >= 0) {
                horizon = hasHorizon ? std::min(horizon, s.openUs) : s.openUs;
                hasHorizon = true;
            }
        }
    }

    std::vector<PortRun> runs;
    runs.reserve(size_t(ports.size())); // never reallocated: heads point into the runs
    for (int i = 0; i < ports.size(); ++i) {
        const PortState &p = ports.at(i);
        if (!p.recorder)
            continue;
        const bool holdable = hasHorizon && !p.drain;
        const std::deque<SessionEvent> &events = p.recorder->events();
        PortRun run;
        run.port = i;
        run.events = &events;
        qint64 lastSeq = p.lastSeq;

        const qint64 first = qint64(p.recorder->firstRetainedSeq());
        if (lastSeq + 1 < first) {
            const qint64 missed = first - lastSeq - 1;
            run.note.port = i;
            run.note.event.seq = quint64(first - 1);
            run.note.event.tUs = events.empty() ? now : events.front().tUs;
            run.note.event.kind = 2;
            run.note.event.text = VynlogWriter::missedNote(missed);
            run.note.missed = missed;
            if (holdable && run.note.event.tUs >= horizon)
                continue;
            run.hasNote = true;
            lastSeq = first - 1;
        }

        run.limit = limits[size_t(i)];
        if (!run.hasNote && lastSeq >= run.limit)
            continue; // nothing new: an idle poll costs no search
        run.next = size_t(p.recorder->firstIndexAfter(lastSeq));
        run.holdable = holdable;
        run.horizon = horizon;
        // Found in place: the head may point at the run's own note.
        runs.push_back(std::move(run));
        runs.back().findHead();
        if (!runs.back().head)
            runs.pop_back();
    }

    // Due bookmarks in time order (equal times keep their list order); the others stay.
    QList<ReplayBookmark> due;
    QList<ReplayBookmark> stayed;
    for (const ReplayBookmark &b : std::as_const(bookmarks)) {
        if (hasHorizon && b.t >= horizon)
            stayed.append(b);
        else
            due.append(b);
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const ReplayBookmark &a, const ReplayBookmark &b) { return a.t < b.t; });

    // Merge by (time, port with bookmarks first, sequence number) until the item that
    // reaches the budget. A record's events are in time order (the program clock never goes
    // backwards, and the missed-events note takes the time of the event it precedes), so
    // merging the runs gives the order of one stable sort of the whole batch. A record
    // whose times a caller gave out of order keeps its own order: sorting it would let a
    // budget cut keep a later event and drop an earlier one, which lastSeq cannot express,
    // and that event would never be written.
    //
    // Room for every candidate up to a cap, so the list is not regrown and copied while
    // it fills; the cap keeps a huge backlog from reserving far more than one batch takes.
    qsizetype candidates = due.size();
    for (const PortRun &run : runs)
        candidates +=
            1 + ports.at(run.port).recorder->firstIndexAfter(run.limit) - qsizetype(run.next);
    QList<Item> batch;
    batch.reserve(std::min<qsizetype>(candidates, 65536));
    qint64 total = 0;
    int bookmarkPos = 0;
    for (;;) {
        int best = -2; // -1 the next bookmark, else a run index
        qint64 bestT = 0;
        if (bookmarkPos < due.size()) {
            best = -1;
            bestT = due.at(bookmarkPos).t;
        }
        for (int r = 0; r < int(runs.size()); ++r) {
            const SessionEvent *head = runs[size_t(r)].head;
            if (head && (best == -2 || head->tUs < bestT)) {
                best = r;
                bestT = head->tUs;
            }
        }
        if (best == -2)
            break;
        if (budget > 0 && total >= budget) {
            if (more)
                *more = true;
            break;
        }
        Item &item = batch.emplaceBack();
        if (best == -1) {
            item.event.tUs = bestT;
            item.bookmark = due.at(bookmarkPos++);
        } else {
            PortRun &run = runs[size_t(best)];
            if (run.hasNote) {
                item = run.note;
                run.hasNote = false;
            } else {
                item.port = run.port;
                item.event = *run.head;
                ++run.next;
            }
            run.findHead();
            qint64 &lastSeq = ports[run.port].lastSeq;
            lastSeq = std::max(lastSeq, qint64(item.event.seq));
        }
        total += itemCost(item);
    }

    // Bookmarks the cut left behind go back in front of those that were not due.
    bookmarks = due.mid(bookmarkPos) + stayed;
    return batch;
}

SessionRecording::SessionRecording(Provider provider, QObject *parent)
    : QObject(parent), m_provider(std::move(provider)), m_clock(&SessionClock::nowUs),
      m_timer(new QTimer(this))
{
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &SessionRecording::poll);
}

SessionRecording::~SessionRecording()
{
    if (m_active) {
        // Closing the window: the part gets its end record, nobody is told.
        blockSignals(true);
        finishQuietly(QStringLiteral("closed"));
    }
}

void SessionRecording::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&SessionClock::nowUs);
}

int SessionRecording::addTracked(const Port &port, qint64 lastSeq)
{
    Tracked t;
    t.key = port.key;
    t.id = QStringLiteral("p%1").arg(m_nextPortNumber++);
    t.info = port.info;
    t.info.id = t.id;
    t.recorder = port.recorder;
    t.lastSeq = lastSeq;
    t.live = true;
    m_tracked.append(t);
    return int(m_tracked.size()) - 1;
}

bool SessionRecording::start(const Options &options, QString *error)
{
    if (m_active) {
        if (error)
            *error = tr("A recording is already running.");
        return false;
    }
    m_options = options;
    m_options.partBytes = std::max<qint64>(0, m_options.partBytes);
    m_tracked.clear();
    m_pending.clear();
    m_parts.clear();
    m_closedBytes = 0;
    m_part = 0;
    m_nextPortNumber = 1;
    m_startedAt = m_lastT = m_clock();

    const QList<Port> ports = m_provider ? m_provider() : QList<Port>();
    bool anyHeld = false;
    qint64 earliest = m_startedAt;
    for (const Port &port : ports) {
        qint64 lastSeq = 0;
        if (port.recorder) {
            lastSeq = m_options.includeHeld ? qint64(port.recorder->firstRetainedSeq()) - 1
                                            : port.recorder->settled(m_startedAt).seq;
            if (!port.recorder->events().empty()) {
                const qint64 t = port.recorder->events().front().tUs;
                earliest = anyHeld ? std::min(earliest, t) : t;
                anyHeld = true;
            }
        }
        addTracked(port, lastSeq);
    }
    if (m_options.includeHeld) {
        for (const ReplayBookmark &b : std::as_const(m_options.bookmarks)) {
            if (b.t >= earliest)
                m_pending.append(b);
        }
    }

    QString message;
    std::unique_ptr<QFile> file = openFile(m_options.path, false, &message);
    if (!file || !beginPart(std::move(file), 1, QString(), &message)) {
        m_pending.clear();
        if (error)
            *error = message;
        return false;
    }
    m_active = true;
    m_timer->start();
    emit stateChanged();
    return true;
}

std::unique_ptr<QFile> SessionRecording::openFile(const QString &path, bool newOnly,
                                                  QString *error) const
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = tr("Could not create the folder %1.").arg(QDir::toNativeSeparators(folder));
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: every flush of the writer goes straight to the operating system, so the
    // bytes counted as written are the bytes in the file and a full disk fails that flush.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                     (newOnly ? QIODevice::NewOnly : QIODevice::Truncate);
    if (!file->open(mode)) {
        if (newOnly && QFileInfo::exists(path))
            *error = tr("Could not start the next part: %1 already exists.")
                         .arg(QDir::toNativeSeparators(path));
        else
            *error = tr("Could not write %1: %2")
                         .arg(QDir::toNativeSeparators(path), file->errorString());
        return nullptr;
    }
    return file;
}

bool SessionRecording::beginPart(std::unique_ptr<QFile> file, int part, const QString &previous,
                                 QString *error)
{
    closeFile();
    m_file = std::move(file);
    m_writer = std::make_unique<VynlogWriter>(m_file.get());

    Vynlog::RecordingHeader header;
    for (const Tracked &t : std::as_const(m_tracked)) {
        if (t.live)
            header.ports.append(t.info);
    }
    header.appVersion = m_options.appVersion;
    header.timeZone = m_options.timeZone;
    header.previous = previous;
    header.startedAt = m_startedAt;
    header.part = part;
    m_writer->header(header);
    if (!flushPart()) {
        *error = writeError();
        // What reached the file stays counted: bytesWritten is the size of the parts.
        m_closedBytes += m_writer->written();
        closeFile();
        return false;
    }
    m_part = part;
    m_parts.append(m_file->fileName());
    return true;
}

bool SessionRecording::flushPart()
{
    if (m_writer->flush())
        return true;
    // A short write without an error is not a failure yet: write the rest at once. On a
    // full disk this second write fails and the file tells why.
    if (m_file->error() == QFileDevice::NoError && m_writer->buffered() > 0)
        return m_writer->flush();
    return false;
}

QString SessionRecording::writeError() const
{
    return tr("Could not write %1: %2")
        .arg(QDir::toNativeSeparators(m_file->fileName()), m_file->errorString());
}

qint64 SessionRecording::openPartBytes() const
{
    return m_writer ? m_writer->buffered() + m_writer->written() : 0;
}

void SessionRecording::poll()
{
    if (pollNow(false, {}, true) && !m_followUpQueued) {
        // A backlog remains: write it in consecutive event-loop turns, one budget at a time.
        m_followUpQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_followUpQueued = false;
            poll();
        });
    }
}

bool SessionRecording::pollNow(bool all, const QStringList &drainKeys, bool mayRotate)
{
    if (!m_active)
        return false;
    if (!QFileInfo::exists(m_file->fileName())) {
        fail(tr("%1 is gone: it was deleted or moved while it was being recorded.")
                 .arg(QDir::toNativeSeparators(m_file->fileName())));
        return false;
    }
    const qint64 now = m_clock();

    const QList<Port> ports = m_provider ? m_provider() : QList<Port>();
    QList<RecordingPlan::PortState> states;
    std::vector<int> trackedOf; // tracked index of each port state
    std::vector<int> changed;   // tracked indices whose description is written anew
    std::vector<bool> present(size_t(m_tracked.size()), false);
    states.reserve(ports.size());
    for (const Port &port : ports) {
        int index = trackedIndex(port.key);
        if (index >= 0) {
            Tracked &t = m_tracked[index];
            SessionExport::PortInfo info = port.info;
            info.id = t.id;
            const bool sameRecord =
                t.recorder == port.recorder &&
                (!port.recorder || t.lastSeq <= RecordingPlan::latestSeq(*port.recorder));
            if (!sameRecord) {
                // A port that comes back (or got a new record) is written again from the
                // oldest event its record holds.
                t.recorder = port.recorder;
                t.lastSeq = port.recorder ? qint64(port.recorder->firstRetainedSeq()) - 1 : 0;
            }
            if (!t.live || !samePortInfo(info, t.info)) {
                t.info = info;
                t.live = true;
                changed.push_back(index);
            }
        } else {
            index =
                addTracked(port, port.recorder ? qint64(port.recorder->firstRetainedSeq()) - 1 : 0);
            present.push_back(false);
            changed.push_back(index);
        }
        present[size_t(index)] = true;
        const Tracked &t = m_tracked.at(index);
        states.append({t.id, port.recorder, t.lastSeq, drainKeys.contains(port.key)});
        trackedOf.push_back(index);
    }

    bool more = false;
    const QList<RecordingPlan::Item> batch =
        RecordingPlan::collect(states, m_pending, now, all, kPollBudget, &more);

    bool heldBack = more;
    for (int i = 0; i < states.size(); ++i) {
        const RecordingPlan::PortState &s = states.at(i);
        m_tracked[trackedOf[size_t(i)]].lastSeq = s.lastSeq;
        if (!heldBack && !all && !s.drain && s.recorder && s.recorder->settled(now).openUs >= 0)
            heldBack = true;
    }

    if (!changed.empty()) {
        qint64 t = m_lastT;
        if (!batch.isEmpty())
            t = std::max(m_lastT, batch.first().event.tUs);
        else if (!heldBack && m_lastT < now)
            t = now;
        for (const int index : changed)
            m_writer->port(m_tracked.at(index).info, t);
        m_lastT = t;
    }

    for (const RecordingPlan::Item &item : batch) {
        m_writer->item(item,
                       item.port < 0 ? QString() : m_tracked.at(trackedOf[size_t(item.port)]).id);
        m_lastT = std::max(m_lastT, item.event.tUs);
    }

    for (int i = 0; i < m_tracked.size(); ++i) {
        Tracked &t = m_tracked[i];
        if (!t.live || present[size_t(i)])
            continue;
        t.live = false;
        t.recorder = nullptr;
        // Not translated: the recording's own remark, like the format's keys.
        const qint64 at = heldBack ? m_lastT : now;
        m_writer->note(t.id, QStringLiteral("Port removed from the window"), at);
        m_lastT = std::max(m_lastT, at);
    }

    if (m_writer->buffered() > 0) {
        if (!flushPart()) {
            fail(writeError());
            return false;
        }
        emit progressed();
    }

    if (mayRotate && m_options.partBytes > 0 && openPartBytes() >= m_options.partBytes)
        rotate(now);
    return more && m_active;
}

void SessionRecording::rotate(qint64 now)
{
    const QString next = partPath(m_options.path, m_part + 1);
    const qint64 t = std::max(now, m_lastT);
    QString message;
    std::unique_ptr<QFile> file = openFile(next, true, &message);
    if (!file) {
        m_writer->end(t, QStringLiteral("error"), QString());
        flushPart();
        m_lastT = t;
        fail(message);
        return;
    }
    m_writer->end(t, QStringLiteral("rotated"), QFileInfo(next).fileName());
    m_lastT = t;
    if (!flushPart()) {
        file->close();
        file->remove();
        fail(writeError());
        return;
    }
    m_closedBytes += openPartBytes();
    const QString previous = QFileInfo(m_file->fileName()).fileName();
    if (!beginPart(std::move(file), m_part + 1, previous, &message)) {
        fail(message);
        return;
    }
    emit stateChanged();
}

void SessionRecording::drainPorts(const QStringList &keys)
{
    while (m_active && pollNow(false, keys, true)) {
    }
}

bool SessionRecording::stop(const QString &reason)
{
    if (!m_active)
        return false;
    // Everything held, open events and pending bookmarks included; never a new part now.
    while (pollNow(true, {}, false)) {
    }
    if (!m_active)
        return false;
    m_writer->end(std::max(m_clock(), m_lastT), reason, QString());
    const bool ok = flushPart();
    const QString message = ok ? QString() : writeError();
    m_closedBytes += m_writer->written();
    closeFile();
    m_active = false;
    m_timer->stop();
    m_pending.clear();
    if (!ok)
        emit failed(message);
    emit stateChanged();
    return ok;
}

void SessionRecording::fail(const QString &message)
{
    // Only what reached the file counts: the writer's unwritten lines are dropped with it.
    if (m_writer)
        m_closedBytes += m_writer->written();
    closeFile();
    m_active = false;
    m_timer->stop();
    m_pending.clear();
    emit failed(message);
    emit stateChanged();
}

void SessionRecording::finishQuietly(const QString &reason)
{
    if (m_writer) {
        m_writer->end(std::max(m_clock(), m_lastT), reason, QString());
        flushPart();
        m_closedBytes += m_writer->written();
    }
    closeFile();
    m_active = false;
    m_timer->stop();
    m_pending.clear();
}

void SessionRecording::closeFile()
{
    m_writer.reset();
    if (m_file)
        m_file->close();
    m_file.reset();
}

void SessionRecording::addBookmark(const ReplayBookmark &bookmark)
{
    if (m_active)
        m_pending.append(bookmark);
}

QString SessionRecording::currentPath() const
{
    return m_parts.isEmpty() ? QString() : m_parts.last();
}

qint64 SessionRecording::bytesWritten() const
{
    return m_closedBytes + openPartBytes();
}

QString SessionRecording::portId(const QString &key) const
{
    const int index = trackedIndex(key);
    return index < 0 ? QString() : m_tracked.at(index).id;
}

int SessionRecording::trackedIndex(const QString &key) const
{
    for (int i = 0; i < m_tracked.size(); ++i) {
        if (m_tracked.at(i).key == key)
            return i;
    }
    return -1;
}

QString SessionRecording::partPath(const QString &basePath, int part)
{
    if (part < 2)
        return basePath;
    const QString name = QFileInfo(basePath).fileName();
    const QString folder = basePath.left(basePath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString partName =
        (dot < 0 ? name : name.left(dot)) + QLatin1String("-part") + QString::number(part);
    if (dot >= 0)
        partName += name.mid(dot);
    return folder + partName;
}

QStringList SessionRecording::existingParts(const QString &basePath)
{
    QStringList found;
    const QFileInfo base(basePath);
    if (base.isFile())
        found.append(basePath);
    const QString name = base.fileName();
    // A folder path names no recording: its "-partN" files belong to nobody, and the
    // caller deletes what this returns.
    if (name.isEmpty())
        return found;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    QString pattern = QRegularExpression::escape(stem) + QLatin1String("-part[0-9]+");
    if (dot >= 0)
        pattern += QRegularExpression::escape(name.mid(dot));

    const QDir dir = base.absoluteDir();
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (folderIgnoresCase(dir, entries))
        options |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression match(QRegularExpression::anchoredPattern(pattern), options);
    const QString folder = basePath.left(basePath.size() - name.size());
    for (const QString &entry : entries) {
        if (match.match(entry).hasMatch())
            found.append(folder + entry);
    }
    return found;
}
