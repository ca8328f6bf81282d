// Writing a planned diagnostic pack: each entry produced, scrubbed and stored in slices,
// manifest.json last.

#include "export/diagnostic_pack.h"

#include "export/zip_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace DiagnosticPack {

namespace {

// Bytes an entry is scrubbed and stored in at a time; the session writers hand over blocks
// of about this size.
constexpr qint64 kSlice = 65536;
// While one large entry is written the caller hears about every this many milliseconds, so
// its progress display and Cancel stay alive.
constexpr qint64 kProgressEveryMs = 10;

bool isJsonPath(const QString &path)
{
    return path.endsWith(QLatin1String(".json")) || path.endsWith(QLatin1String(".jsonl"));
}

// The caller's progress function: after every entry, and between the slices of an entry
// when kProgressEveryMs have passed since the last call, with the same counts.
class Progress
{
public:
    Progress(const std::function<bool(int, int)> &report, std::function<qint64()> clock, int total)
        : m_report(report), m_clock(std::move(clock)), m_total(total)
    {
        if (m_report)
            m_last = m_clock();
    }

    bool between()
    {
        if (!m_report)
            return true;
        const qint64 now = m_clock();
        if (now - m_last < kProgressEveryMs)
            return true;
        m_last = now;
        return m_report(m_done, m_total);
    }

    bool after(int done)
    {
        m_done = done;
        if (!m_report)
            return true;
        const bool goOn = m_report(m_done, m_total);
        m_last = m_clock();
        return goOn;
    }

private:
    const std::function<bool(int, int)> &m_report;
    std::function<qint64()> m_clock;
    int m_total = 0;
    int m_done = 0;
    qint64 m_last = 0;
};

// A write-only device in front of the ZIP writer's open entry: what a producer writes is cut
// into slices, scrubbed and appended, with a progress check before every slice but the first.
// A failed append or a cancel makes every later write fail, which stops the producer.
class EntrySink : public QIODevice
{
public:
    enum class Failure { None, Archive, Cancelled };

    EntrySink(ZipWriter &zip, Scrubber::Stream *scrub, Progress &progress)
        : m_zip(zip), m_scrub(scrub), m_progress(progress)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    Failure failure() const { return m_failure; }
    qint64 stored() const { return m_stored; }

    // Hands over what the scrubber still holds and ends the entry.
    bool finishEntry()
    {
        if (m_failure != Failure::None)
            return false;
        if (m_scrub && !store(m_scrub->finish()))
            return false;
        if (!m_zip.endFile()) {
            m_failure = Failure::Archive;
            return false;
        }
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 len) override
    {
        if (m_failure != Failure::None)
            return -1;
        for (qint64 at = 0; at < len; at += kSlice) {
            if (m_slices++ > 0 && !m_progress.between()) {
                m_failure = Failure::Cancelled;
                return -1;
            }
            const QByteArrayView piece(data + at, qMin(kSlice, len - at));
            if (!(m_scrub ? store(m_scrub->feed(piece)) : store(piece)))
                return -1;
        }
        return len;
    }

private:
    bool store(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return true;
        if (!m_zip.appendData(bytes)) {
            m_failure = Failure::Archive;
            return false;
        }
        m_stored += bytes.size();
        return true;
    }

    ZipWriter &m_zip;
    Scrubber::Stream *m_scrub = nullptr;
    Progress &m_progress;
    Failure m_failure = Failure::None;
    qint64 m_slices = 0;
    qint64 m_stored = 0;
};

} // namespace

bool write(const Plan &plan, ZipWriter &zip, const QDateTime &stamp, QString *error,
           const std::function<bool(int, int)> &progress, const std::function<qint64()> &clockMs)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString cancelled = QStringLiteral("cancelled");
    QElapsedTimer timer;
    timer.start();
    std::function<qint64()> clock = clockMs;
    if (!clock)
        clock = [&timer] { return timer.elapsed(); };

    Scrubber scrubber(plan.identifiers, plan.userNames, plan.hostNames, plan.homeFolders);
    const int total = int(plan.entries.size()) + 1;
    Progress report(progress, clock, total);
    QJsonArray stored;
    int done = 0;
    for (const Entry &entry : plan.entries) {
        if (!zip.beginFile(entry.path, stamp))
            return fail(zip.errorString());
        std::optional<Scrubber::Stream> scrub;
        if (entry.scrub)
            scrub.emplace(scrubber, isJsonPath(entry.path));
        qint64 bytes = 0;
        {
            EntrySink sink(zip, scrub ? &*scrub : nullptr, report);
            bool produced = true;
            if (entry.stream) {
                produced = entry.stream(&sink);
            } else if (entry.produce) {
                // Released before the next entry is produced.
                const QByteArray content = entry.produce();
                produced = content.isEmpty() || sink.write(content) == content.size();
            }
            if (sink.failure() == EntrySink::Failure::Cancelled) {
                zip.abandonFile();
                return fail(cancelled);
            }
            if (sink.failure() == EntrySink::Failure::Archive)
                return fail(zip.errorString());
            if (!produced) {
                zip.abandonFile();
                return fail(QCoreApplication::translate("DiagnosticPack", "Could not produce %1.")
                                .arg(entry.path));
            }
            if (!sink.finishEntry())
                return fail(zip.errorString());
            bytes = sink.stored();
        }
        stored.append(QJsonObject{{QStringLiteral("path"), entry.path},
                                  {QStringLiteral("bytes"), bytes},
                                  {QStringLiteral("about"), entry.about}});
        if (!report.after(++done))
            return fail(cancelled);
    }

    QJsonObject manifest = plan.manifest;
    manifest.insert(QStringLiteral("entries"), stored);
    manifest.insert(QStringLiteral("scrubbed"), scrubber.replacements());
    // A scrubber of its own: what it replaces in the manifest is not counted in "scrubbed".
    Scrubber manifestScrubber(plan.identifiers, plan.userNames, plan.hostNames, plan.homeFolders);
    const QByteArray text = manifestScrubber.applyJson(
        tidyJson(QJsonDocument(manifest).toJson(QJsonDocument::Indented)));
    if (!zip.addFile(QStringLiteral("manifest.json"), text, stamp, ZipWriter::Deflate) ||
        !zip.finish())
        return fail(zip.errorString());
    if (progress)
        progress(total, total);
    return true;
}

} // namespace DiagnosticPack
