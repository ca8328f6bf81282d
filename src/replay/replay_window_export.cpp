// Export Range and Save a Copy of the replay window: a stretch of the recording, for the
// shown ports, as a session export; the whole file with the current bookmarks.
#include "replay/replay_window.h"

#include "replay/replay_port_view.h"
#include "replay/replay_reader.h"

#include "export/session_exporter.h"
#include "port/file_write.h"
#include "ui/prompts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTimeZone>

#include <algorithm>
#include <limits>

// Works out a stretch of the recording, writes its records for the shown ports to a new file, and
// saves whole copies of the open recording. exportRange() asks for a name and shows progress,
// while exportRangeTo() does the work and needs no dialog; saveCopy() and saveCopyTo() are split
// the same way. A range is in microseconds, with the start included and the end excluded. The
// export weighs the range from the checkpoints, then collects the records through a reader of its
// own, so playback keeps its place, and opens the target only once they are all in memory.
void ReplayWindow::exportRangeBounds(long long *fromUs, long long *toUs) const
{
    // Both stay 0 when no recording is open, which rangeCost() takes as an empty range.
    qint64 from = 0;
    qint64 to = 0;
    const QList<ReplayBookmark> picked = selectedBookmarks();
    // An active loop wins over bookmarks picked in the list.
    if (m_loopOn) {
        from = m_loopStartUs;
        to = m_loopEndUs;
    } else if (picked.size() >= 2 && picked.first().t < picked.last().t) {
        // The end is exclusive, so an event at the last bookmark's own time is left out. Bookmarks
        // that share one time span nothing and fall through to the whole recording.
        from = picked.first().t;
        to = picked.last().t;
    } else if (m_document) {
        from = m_document->index().firstT;
        // One past the last event's time, because the end is excluded: with lastT at 5000, to is
        // 5001 and an event at 5000 still counts.
        to = m_document->index().lastT + 1;
    }
    if (fromUs)
        *fromUs = from;
    if (toUs)
        *toUs = to;
}

// Brackets the cost of a range without reading it. high runs from the checkpoint at or before the
// start to the one at or after the end, low only between checkpoints inside the range. With
// checkpoints every 10 s, a range from 12 to 35 s gives high over 10 to 40 s and low over 20 to 30
// s. Each event adds kExportEventCost to the bytes. Both are 0 for an empty range or without
// checkpoints.
void ReplayWindow::rangeCost(long long fromUs, long long toUs, long long *low,
                             long long *high) const
{
    qint64 lo = 0;
    qint64 hi = 0;
    if (m_document && !m_document->index().checkpoints.empty() && toUs > fromUs) {
        const ReplayIndex &index = m_document->index();
        const std::vector<ReplayCheckpoint> &cps = index.checkpoints;
        // The binary search relies on the checkpoints being in time order.
        const auto firstAtOrAfter = [&cps](qint64 t) {
            return std::lower_bound(cps.begin(), cps.end(), t,
                                    [](const ReplayCheckpoint &c, qint64 v) { return c.t < v; });
        };
        const ReplayCheckpoint a = index.checkpointAtOrBeforeTime(fromUs);
        const auto e = firstAtOrAfter(toUs);
        // With no checkpoint at or after the end, the range reaches into the last stretch, and the
        // totals of the whole file serve as its upper end.
        const qint64 events =
            e != cps.end() ? e->ordinal - a.ordinal : index.eventCount - a.ordinal;
        const qint64 endBytes = e != cps.end() ? e->bytes : index.dataBytes;
        hi = std::max<qint64>(0, events) * kExportEventCost +
             std::max<qint64>(0, endBytes - a.bytes);
        const auto s = firstAtOrAfter(fromUs);
        // The last checkpoint before to is the one before the first at or after it.
        if (s != cps.end() && e != cps.begin()) {
            const ReplayCheckpoint &p = *(e - 1);
            // Unless two different checkpoints lie inside the range, nothing about it is certain
            // and low stays 0.
            if (p.ordinal > s->ordinal)
                lo = std::max<qint64>(0, p.bytes - s->bytes) +
                     (p.ordinal - s->ordinal) * kExportEventCost;
        }
    }
    if (low)
        *low = lo;
    if (high)
        *high = hi;
}

// Returns false with the reason in error; result is filled in only on success. progress may be
// empty. When it is given and returns false, the export ends before the target is opened, so a
// cancel leaves nothing behind at path.
bool ReplayWindow::exportRangeTo(const QString &path, long long fromUs, long long toUs,
                                 QString *error, ExportResult *result,
                                 const std::function<bool(double)> &progress)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_document)
        return fail(tr("No recording is open."));
    if (ReplayFiles::samePath(path, m_document->path()))
        return fail(tr("That is the file this window has open; choose another name."));

    qint64 low = 0;
    qint64 high = 0;
    rangeCost(fromUs, toUs, &low, &high);
    const QLocale locale;
    const QString capMessage =
        tr("The range holds about %1; Export Range handles up to %2. Choose a shorter range.")
            .arg(locale.formattedDataSize(high, 2, QLocale::DataSizeIecFormat),
                 locale.formattedDataSize(m_exportCapBytes, 2, QLocale::DataSizeIecFormat));
    const bool allShown =
        std::all_of(m_shownPorts.begin(), m_shownPorts.end(), [](bool shown) { return shown; });
    // With every port shown the lower estimate is certain; with some hidden, it may count
    // ports that are not exported.
    if (allShown && low > m_exportCapBytes)
        return fail(capMessage);
    // When the cap lies between the estimates, only reading can tell, so the loop below adds up
    // the real cost and gives up once it passes the cap.
    const bool checkWhileReading = high > m_exportCapBytes;

    std::unique_ptr<QIODevice> device = m_document->openDevice();
    if (!device)
        return fail(
            tr("%1 can no longer be read.").arg(QDir::toNativeSeparators(m_document->path())));

    const ReplayIndex &index = m_document->index();
    QList<SessionExport::Source> sources;
    // Maps a port's number in the recording to its place in sources, with -1 for a hidden port.
    // Three ports with the middle one hidden give 0, -1, 1.
    QList<int> sourceOf(m_shownPorts.size(), -1);
    for (int i = 0; i < m_shownPorts.size(); ++i) {
        if (!m_shownPorts.at(i))
            continue;
        SessionExport::Source source;
        source.info = m_views.at(i) ? m_views.at(i)->portInfo() : index.ports.at(i);
        sourceOf[i] = int(sources.size());
        sources << source;
    }
    if (sources.isEmpty())
        return fail(tr("No port is shown; choose some under View > Ports."));

    // The reader takes over the device but gets only a pointer to the index, so the document has
    // to stay open until the loop is done.
    ReplayReader reader(std::move(device), &index);
    const qint64 start = reader.ordinalAtTime(fromUs);
    // Room for each port's events at once: a list grown as they come holds its old and its
    // new room while it moves, half as much again as the events it keeps. Room that is not
    // filled is never touched, so a port's own count in the file bounds it well enough.
    const auto endAt = std::lower_bound(
        index.checkpoints.begin(), index.checkpoints.end(), qint64(toUs),
        [](const ReplayCheckpoint &c, qint64 t) { return c.t < t; });
    const qint64 endOrdinal =
        endAt != index.checkpoints.end() ? endAt->ordinal : index.eventCount;
    // The difference of the ordinals counts events of all ports, hence the bound by the port's own
    // count: a stretch of 500 events and a port with 80 in the file reserve 80. The clamp also
    // turns a negative difference into 0.
    for (int i = 0; i < sourceOf.size(); ++i) {
        if (sourceOf.at(i) >= 0 && i < index.portEvents.size())
            sources[sourceOf.at(i)].events.reserve(
                qsizetype(std::clamp<qint64>(endOrdinal - start, 0, index.portEvents.at(i))));
    }
    // At least 1, so the division for the progress holds even when the range starts behind the
    // last event.
    const double span = double(std::max<qint64>(1, index.eventCount - start));
    qint64 cost = 0;
    qint64 records = 0;
    qint64 read = 0;
    ReplayEvent event;
    // Events come in time order, so the first one at or past the end finishes the loop. peek()
    // does not advance; pop() has to run for hidden ports as well.
    while (reader.peek(&event) && event.t < toUs) {
        const int source =
            event.port >= 0 && event.port < sourceOf.size() ? sourceOf.at(event.port) : -1;
        if (source >= 0) {
            // Counts the event's own text or data where rangeCost() has to go by bytes of the
            // file, and only for ports that are exported.
            cost += kExportEventCost +
                    (event.event.kind == 2 ? event.event.text.size() : event.event.data.size());
            if (checkWhileReading && cost > m_exportCapBytes)
                return fail(capMessage);
            // The reader's bytes come in a buffer with room to grow: kept as they are, each
            // event would hold that room too.
            if (!event.event.data.isEmpty())
                event.event.data =
                    QByteArray(event.event.data.constData(), event.event.data.size());
            // Only the inner event is moved from; the ordinal beside it is still needed for the
            // progress below.
            sources[source].events.append(std::move(event.event));
            ++records;
        }
        reader.pop();
        // Counts events of hidden ports too, so a long stretch with nothing to export can still be
        // cancelled.
        if (progress && ++read % kExportProgressEvents == 0 &&
            !progress(double(event.ordinal - start) / span))
            return fail(tr("Export Range was cancelled."));
    }

    SessionExport::Options options;
    options.timeZone = QTimeZone::systemTimeZone();
    options.textColumn = 0;
    options.hexData = true;
    options.appVersion = m_services.appVersion;
    options.exportedAt = QDateTime::currentMSecsSinceEpoch() * 1000;

    const QString native = QDir::toNativeSeparators(path);
    // Written whole: the commit flushes first, so a tail that a full disk kept in the
    // file's buffer cannot be renamed into place cut short.
    FileWrite::Target target(path);
    QString reason;
    if (!target.open(&reason))
        return fail(tr("Could not save %1: %2").arg(native, reason));
    QIODevice *out = &target.device();
    // The suffix alone decides the format, in upper or lower case; anything but csv and txt is
    // written as JSON Lines.
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool ok = false;
    if (suffix == QLatin1String("csv"))
        ok = SessionExport::writeCsv(out, sources, options);
    else if (suffix == QLatin1String("txt"))
        ok = SessionExport::writeText(out, sources, options);
    else
        ok = SessionExport::writeJsonl(out, sources, options);
    // commit() runs only after the writer succeeded. A failed write takes its reason from the
    // device, before cancel() is called, and a failed commit brings its own.
    if (!ok || !target.commit(&reason)) {
        if (!ok)
            reason = out->errorString();
        target.cancel();
        return fail(tr("Could not save %1: %2").arg(native, reason));
    }
    if (result)
        result->records = records;
    return true;
}

// The caller must have checked that a recording is open. A temporary one lies where the user did
// not put it, so the stored folder is offered instead, or the home folder when none is stored.
QString ReplayWindow::exportFolder() const
{
    if (m_document->temporary())
        return m_services.read(QStringLiteral("Replay/LastDirectory"), QDir::homePath()).toString();
    return QFileInfo(m_document->path()).absolutePath();
}

void ReplayWindow::exportRange()
{
    if (!m_document)
        return;
    qint64 from = 0;
    qint64 to = 0;
    exportRangeBounds(&from, &to);
    const QString jsonl = tr("JSON Lines (*.jsonl)");
    const QString csv = tr("CSV (*.csv)");
    const QString text = tr("Text (*.txt)");
    QString filter = jsonl;
    // The name carries the start of the range, not the time of the export; the division turns
    // microseconds into milliseconds.
    const QString name = QStringLiteral("VYN-range-%1.jsonl")
                             .arg(QDateTime::fromMSecsSinceEpoch(from / 1000)
                                      .toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = Prompts::instance().saveFileName(
        this, tr("Export Range"), QDir(exportFolder()).filePath(name),
        QStringList{jsonl, csv, text}.join(QStringLiteral(";;")), &filter);
    if (path.isEmpty())
        return;
    // The suffix has to be added before the export starts, because exportRangeTo() never sees the
    // chosen filter.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == csv    ? QStringLiteral(".csv")
                : filter == text ? QStringLiteral(".txt")
                                 : QStringLiteral(".jsonl");

    QProgressDialog dialog(tr("Reading the range..."), tr("Cancel"), 0, 1000, this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(400);
    // exportRangeTo() reports a cancel as a failure with a message, so this flag is what keeps the
    // warning away when the user cancelled.
    bool cancelled = false;
    const auto progress = [&dialog, &cancelled](double fraction) {
        dialog.setValue(int(1000 * fraction));
        // The export runs on the thread of the window, so a click on Cancel gets through only
        // while events are processed here.
        QCoreApplication::processEvents();
        cancelled = dialog.wasCanceled();
        return !cancelled;
    };
    QString error;
    ExportResult result;
    const bool ok = exportRangeTo(path, from, to, &error, &result, progress);
    dialog.reset();
    if (!ok) {
        if (!cancelled)
            Prompts::instance().warning(this, tr("Export Range"), error);
        return;
    }
    // The plural form takes an int, so a larger count is capped instead of wrapping round.
    setStatus(tr("Exported %n record(s) to %1.", nullptr,
                 int(std::min<qint64>(result.records, std::numeric_limits<int>::max())))
                  .arg(QDir::toNativeSeparators(path)),
              kStatusMs);
}

// Neither the loop nor the choice of shown ports plays a part here. The document writes the copy
// and is handed error to report through; the title is refreshed only after a success.
bool ReplayWindow::saveCopyTo(const QString &path, QString *error)
{
    if (!m_document)
        return false;
    if (ReplayFiles::samePath(path, m_document->path())) {
        if (error)
            *error = tr("That is the file this window has open; choose another name.");
        return false;
    }
    const bool ok = m_document->saveCopy(path, error);
    if (ok)
        refreshTitle();
    return ok;
}

void ReplayWindow::saveCopy()
{
    if (!m_document)
        return;
    QString name;
    if (m_document->temporary()) {
        name = QStringLiteral("VYN-session-%1.vynlog")
                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    } else {
        const QFileInfo opened(m_document->path());
        const QString suffix =
            opened.suffix().isEmpty() ? QStringLiteral("vynlog") : opened.suffix();
        // A file named run.1.vynlog suggests run.1-copy.vynlog: only the last suffix is split off,
        // and it is kept so that the copy has the same kind of name.
        name = QStringLiteral("%1-copy.%2").arg(opened.completeBaseName(), suffix);
    }
    const QString path = Prompts::instance().saveFileName(
        this, tr("Save a Copy"), QDir(exportFolder()).filePath(name),
        tr("VYN recordings (*.vynlog);;JSON Lines (*.jsonl)"));
    if (path.isEmpty())
        return;
    QString error;
    if (saveCopyTo(path, &error))
        setStatus(tr("Saved a copy to %1.").arg(QDir::toNativeSeparators(path)), kStatusMs);
    else
        Prompts::instance().warning(this, tr("Save a Copy"), error);
}
