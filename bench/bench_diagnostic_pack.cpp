// Diagnostic pack writing on full windows: 4 panes of 8 MiB and 16 panes of 2 MiB session
// records (64-byte and 4096-byte events), 4 bridges with 1 MiB captures, with the stored
// values, MAC addresses, user, host and home folder planted in the data as the program would
// meet them. Prints MB/s per stage (rendering, scrubbing, deflating, the whole write) and:
//   - scrubbing an entry takes at most 2x qCompress(data, 6) of it, in the same run;
//   - 10x the data takes at most about 12x the time (scrubbing and the whole write);
//   - at most about 50 ms between progress calls;
//   - peak memory above the records at most about the largest entry's deflated copy and the
//     slices plus the capture tails, printed beside addFile of the same entry.
#include "bench_report.h"
#include "export/diagnostic_pack.h"
#include "export/zip_writer.h"
#include "support/discard_device.h"
#include "support/peak_memory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>

#include <malloc.h>

#include <cstdio>
#include <memory>

namespace {

using testsupport::DiscardDevice;

// The values a real pack redacts: five stored values, three interfaces' addresses in their
// three forms, the user, the computer and the home folder.
struct Secrets
{
    QStringList identifiers{QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"),
                            QStringLiteral("1048576"), QStringLiteral("tess.ter@example.org"),
                            QStringLiteral("tester"),
                            QStringLiteral("rt_8f1d2c3b4a596877e6d5c4b3a2918f7e")};
    QStringList macs{QStringLiteral("001A2B3C4D5E"),      QStringLiteral("00-1A-2B-3C-4D-5E"),
                     QStringLiteral("00:1A:2B:3C:4D:5E"), QStringLiteral("A4BB6D0102FF"),
                     QStringLiteral("A4-BB-6D-01-02-FF"), QStringLiteral("A4:BB:6D:01:02:FF"),
                     QStringLiteral("F01898ABCDEF"),      QStringLiteral("F0-18-98-AB-CD-EF"),
                     QStringLiteral("F0:18:98:AB:CD:EF")};
    QString user = QStringLiteral("tester");
    QString host = QStringLiteral("bench-host7.lab.example");
    QString home = QStringLiteral("/home/tester");

    QStringList allIdentifiers() const { return identifiers + macs; }

    // One planted value in one of six forms: as stored, upper and lower case, without
    // dashes, and as compact and spaced hex.
    QByteArray planted(quint32 pick) const
    {
        // The 14 identifiers, then user, host and home, make 17 values. pick % 17 chooses the
        // value and (pick / 7) % 6 the form: 100 gives index 15, the host, and 14 % 6 = 2, lower
        // case. The home folder goes in with a subfolder, as the start of a longer path.
        const QStringList all = allIdentifiers() + QStringList{user, host, home + "/logs"};
        const QString v = all.at(int(pick % all.size()));
        switch ((pick / 7) % 6) {
        case 0:
            return v.toUtf8();
        case 1:
            return v.toUpper().toUtf8();
        case 2:
            return v.toLower().toUtf8();
        case 3:
            // Changes only values that hold dashes, such as the dashed addresses and the host; the
            // others come out as stored.
            return QString(v).remove(QLatin1Char('-')).toUtf8();
        case 4:
            // "tester" becomes 746573746572 here and 74 65 73 74 65 72 in the last form.
            return v.toUtf8().toHex().toUpper();
        default:
            return v.toUtf8().toHex(' ').toUpper();
        }
    }
};

// Text traffic as a device sends it, with a planted value now and then.
QByteArray trafficChunk(int size, quint32 &seed, const Secrets &secrets)
{
    static const char *words[] = {"$GPGGA",  "OK",     "AT+CSQ", "+CSQ: 17,99",
                                  "T=23.51", "H=41.2", "ERROR",  "ready",
                                  "id",      "val",    "boot",   "crc=0x3F2A"};
    QByteArray out;
    out.reserve(size + 64);
    while (out.size() < size) {
        // Unsigned overflow wraps modulo 2^32, which is well defined. seed belongs to the caller,
        // so the next chunk goes on where this one stopped.
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 8) % 97 == 0)
            out += secrets.planted(seed >> 12);
        else
            out += words[(seed >> 16) % 12];
        // The step above adds 1 to seed modulo 4, so exactly every fourth item gets a line end.
        // The number follows the separator and the next item joins it directly, as in
        // "OK,1234ready".
        out += (seed & 3) == 0 ? "\r\n" : ",";
        out += QByteArray::number((seed >> 4) % 100000);
    }
    // The loop can overshoot by part of an item. The cut makes each chunk exactly size bytes and
    // can leave only the front of a planted value.
    out.truncate(size);
    return out;
}

// Records chunks until 10 events have been dropped, which shows that the record has reached its
// capacity. The seed is a copy, so equal arguments give the same traffic.
std::unique_ptr<SessionRecorder> fullRecorder(qint64 capacity, int eventSize, quint32 seed,
                                              const Secrets &secrets)
{
    auto r = std::make_unique<SessionRecorder>(capacity);
    qint64 t = 1772698929000000;
    while (r->stats().droppedEvents < 10) {
        const QByteArray chunk = trafficChunk(eventSize, seed, secrets);
        // One bit of the seed that the chunk left behind picks the direction.
        if (seed & 16)
            r->recordRx(chunk, QString(), t);
        else
            r->recordTx(chunk, QString(), t);
        t += 2000;
    }
    return r;
}

// recordBytes is the capacity of one pane, not of the window: 4 panes of 8388608 and 16 of 2097152
// both come to 32 MiB, divided differently.
struct Window
{
    int panes = 0;
    qint64 recordBytes = 0;
    int eventSize = 0;
};

// Fills recorders as well as the returned input. The caller owns them, and writeWindow() still
// reads their statistics after the write.
DiagnosticPack::Input makeInput(const Window &w, const Secrets &secrets,
                                std::vector<std::unique_ptr<SessionRecorder>> &recorders)
{
    DiagnosticPack::Input in;
    in.createdAt = QDateTime::currentDateTime();
    in.appVersion = QStringLiteral("6.6.8");
    // These lists must name the values that trafficChunk() plants; with others the scrubber would
    // find few matches, and the timing would not be that of a pack with values to redact.
    in.homeFolders = {secrets.home};
    in.userNames = {secrets.user};
    in.hostNames = {secrets.host};
    in.identifiers = secrets.allIdentifiers();
    in.environment.appName = QStringLiteral("Pelorin");
    for (int i = 0; i < w.panes; ++i) {
        recorders.push_back(fullRecorder(w.recordBytes, w.eventSize, quint32(i + 1), secrets));
        DiagnosticPack::PortSnapshot p;
        p.index = i;
        // Pane 0 becomes p1 and COM3.
        p.info.id = QStringLiteral("p%1").arg(i + 1);
        p.info.label = QStringLiteral("COM%1").arg(i + 3);
        p.info.mode = QStringLiteral("serial");
        p.info.settings = QStringLiteral("115200 8N1");
        DiagnosticPack::fillTraffic(p, *recorders.back(), in.options);
        in.ports << p;
    }
    // One seed runs through all four bridges, so their captures differ.
    quint32 seed = 99;
    for (int b = 0; b < 4; ++b) {
        DiagnosticPack::BridgeSnapshot s;
        s.name = QStringLiteral("bridge %1").arg(b + 1);
        QByteArray capture;
        while (capture.size() < 1048576) {
            capture += "2026-03-05 14:07:09.123  A->B  -  ";
            // 48 bytes make 143 characters of spaced hex; with the 34 before them and the line end
            // a row is 178 bytes. Values planted as hex are encoded a second time here.
            capture += trafficChunk(48, seed, secrets).toHex(' ').toUpper();
            capture += '\n';
        }
        // The loop ends on a whole row, after 5891 rows or 1048598 bytes. right() keeps exactly 1
        // MiB and so takes 22 bytes off the first row.
        s.captureTail = capture.right(1048576);
        in.bridges << s;
    }
    return in;
}

struct WriteFigures
{
    double seconds = 0;
    double maxGapMs = 0;
    qint64 inputBytes = 0; // bytes the producers handed over, before scrubbing
    qint64 archiveBytes = 0;
    // Growth over a baseline read once the input and the plan exist, so their memory is not in it.
    qint64 peakAboveKiB = 0;
    qint64 largestEntry = 0;
    qint64 largestDeflated = 0;
    qint64 largestEvents = 0;
    QString largestPath;
};

// Builds a window, sizes up its largest entry, then measures one write. The order matters: input,
// plan and trial compression come before the memory baseline, because what is allocated after it
// counts as the write's.
WriteFigures writeWindow(const Window &w, const Secrets &secrets)
{
    std::vector<std::unique_ptr<SessionRecorder>> recorders;
    DiagnosticPack::Input in = makeInput(w, secrets, recorders);
    const DiagnosticPack::Plan plan = DiagnosticPack::plan(in);
    WriteFigures f;
    // Produces each session.jsonl once in full to find the largest; its deflated size goes into
    // the memory that main() allows. The bytes are not scrubbed yet, so that size is an estimate
    // of the one in the archive.
    for (const DiagnosticPack::Entry &e : plan.entries) {
        if (!e.path.endsWith(QLatin1String("session.jsonl")))
            continue;
        const QByteArray bytes = e.produce();
        if (bytes.size() <= f.largestEntry)
            continue;
        f.largestEntry = bytes.size();
        f.largestDeflated = qCompress(bytes, 6).size();
        f.largestPath = e.path;
    }
    // The highest event count of the panes, which need not belong to the pane with the largest
    // entry.
    for (const DiagnosticPack::PortSnapshot &p : in.ports)
        f.largestEvents = qMax<qint64>(f.largestEvents, p.events.size());
    // Returns freed heap memory to the system. Otherwise the buffers freed above could stay in the
    // baseline and be reused by the write unseen, and its peak would look too small.
    malloc_trim(0);
    // Without the reset the peak could still be that of the trial compression.
    testsupport::resetPeakResident();
    const qint64 base = testsupport::residentKiB();
    DiscardDevice device;
    ZipWriter zip(&device);
    QElapsedTimer timer;
    timer.start();
    qint64 last = 0;
    qint64 maxGap = 0;
    // Measures from one call to the next, the first from the start of the timer. Time after the
    // last call is not covered.
    const auto progress = [&](int, int) {
        const qint64 now = timer.nsecsElapsed();
        maxGap = qMax(maxGap, now - last);
        last = now;
        return true;
    };
    QString error;
    if (!DiagnosticPack::write(plan, zip, QDateTime::currentDateTime(), &error, progress))
        std::printf("write failed: %s\n", qPrintable(error));
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    f.maxGapMs = double(maxGap) / 1e6;
    f.archiveBytes = device.written;
    f.peakAboveKiB = testsupport::peakResidentKiB() - base;
    // Counts what the recorders retain, without the 4 MiB of capture tails, so main() prints a
    // rate per byte of records.
    for (const auto &r : recorders)
        f.inputBytes += r->stats().retainedBytes;
    return f;
}

double mbps(qint64 bytes, double seconds)
{
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
}

// Returns seconds. The result of f is dropped, so a stage that needs one stores it through a
// captured reference.
template <typename F> double timed(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// The four times are in seconds. bytes is the size before scrubbing, and main() divides it by each
// of them, even for deflate, which works on the scrubbed text.
struct StageFigures
{
    qint64 bytes = 0;
    double render = 0;
    double scrub = 0;
    double qcompress = 0;
    double deflate = 0;
    qint64 deflatedBytes = 0;
    qint64 addFilePeakKiB = 0;
    qint64 streamPeakKiB = 0;
};

// The largest entry of a window (one port's session.jsonl) through each stage on its own.
StageFigures stages(qint64 recordBytes, int eventSize, const Secrets &secrets)
{
    StageFigures s;
    auto recorder = fullRecorder(recordBytes, eventSize, 3, secrets);
    // This input names no values to redact; the scrubber and the one-entry plan below are given
    // them directly.
    DiagnosticPack::Input in;
    in.createdAt = QDateTime::currentDateTime();
    DiagnosticPack::PortSnapshot p;
    p.info.label = QStringLiteral("COM3");
    DiagnosticPack::fillTraffic(p, *recorder, in.options);
    in.ports << p;
    const DiagnosticPack::Plan plan = DiagnosticPack::plan(in);
    // Points into plan.entries, which stays valid because plan is const and lives until the
    // return.
    const DiagnosticPack::Entry *jsonl = nullptr;
    for (const DiagnosticPack::Entry &e : plan.entries) {
        if (e.path.endsWith(QLatin1String("session.jsonl")))
            jsonl = &e;
    }
    QByteArray data;
    // Streamed to a discarding device, so no result buffer grows inside the timing. data is then
    // produced again, untimed, for the later stages.
    s.render = timed([&] {
        DiscardDevice d;
        jsonl->stream(&d);
    });
    data = jsonl->produce();
    s.bytes = data.size();
    // Built outside the timed part, so scrub covers feeding and finishing but not the setup.
    DiagnosticPack::Scrubber scrubber(secrets.allIdentifiers(), {secrets.user}, {secrets.host},
                                      {secrets.home});
    QByteArray scrubbed;
    scrubbed.reserve(data.size());
    s.scrub = timed([&] {
        DiagnosticPack::Scrubber::Stream stream(scrubber, true);
        // A 64 KiB slice can cut a value in two. finish() has to follow the last feed(), and its
        // output belongs to the result as well.
        for (qsizetype at = 0; at < data.size(); at += 65536)
            scrubbed += stream.feed(
                QByteArrayView(data).sliced(at, qMin<qsizetype>(65536, data.size() - at)));
        scrubbed += stream.finish();
    });
    // The yardstick for scrub: the same unscrubbed bytes, whole, in the same run, so the speed of
    // the machine largely cancels out of the ratio.
    s.qcompress = timed([&] { s.deflatedBytes = qCompress(data, 6).size(); });
    s.deflate = timed([&] {
        DiscardDevice d;
        ZipWriter zip(&d);
        zip.beginFile(QStringLiteral("e"), QDateTime());
        for (qsizetype at = 0; at < scrubbed.size(); at += 65536)
            zip.appendData(
                QByteArrayView(scrubbed).sliced(at, qMin<qsizetype>(65536, scrubbed.size() - at)));
        zip.endFile();
    });
    // data stays alive through the next measurement and is part of its baseline.
    scrubbed = QByteArray();
    malloc_trim(0);
    testsupport::resetPeakResident();
    qint64 base = testsupport::residentKiB();
    {
        DiscardDevice d;
        ZipWriter zip(&d);
        // produce() puts the whole plain entry in memory for this call, so the peak includes it
        // along with what compression needs.
        zip.addFile(QStringLiteral("e"), jsonl->produce(), QDateTime(), ZipWriter::Deflate);
    }
    s.addFilePeakKiB = testsupport::peakResidentKiB() - base;
    data = QByteArray();
    malloc_trim(0);
    // Without a second reset the peak could still be that of addFile.
    testsupport::resetPeakResident();
    base = testsupport::residentKiB();
    {
        DiscardDevice d;
        ZipWriter zip(&d);
        // A plan of this entry alone, given the identifiers so that the write has values to scrub.
        // It is built after the baseline, so its small cost counts.
        DiagnosticPack::Plan one;
        one.identifiers = secrets.allIdentifiers();
        one.entries << *jsonl;
        DiagnosticPack::write(one, zip, QDateTime(), nullptr, {});
    }
    s.streamPeakKiB = testsupport::peakResidentKiB() - base;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A double because parseArgs() gets a pointer to it; the loop cuts it to a whole number, 2.5
    // to 2.
    double rounds = 1;
    benchreport::parseArgs(argc, argv, "[--rounds=N]", {{"rounds", &rounds}});
    std::printf("diagnostic pack benchmark: about a minute per round\n");
    const Secrets secrets;
    bool allMet = true;

    for (int round = 0; round < int(rounds); ++round) {
        for (const int eventSize : {64, 4096}) {
            // 838861 is a tenth of 8388608, rounded up.
            const StageFigures small = stages(838861, eventSize, secrets);
            const StageFigures big = stages(8388608, eventSize, secrets);
            std::printf("\nsession.jsonl of a 8 MiB record, %d-byte events: %.1f MB\n", eventSize,
                        big.bytes / 1e6);
            std::printf("  render %.1f MB/s, scrub %.1f MB/s, qCompress %.1f MB/s, streamed "
                        "deflate %.1f MB/s (deflated %.1f MB)\n",
                        mbps(big.bytes, big.render), mbps(big.bytes, big.scrub),
                        mbps(big.bytes, big.qcompress), mbps(big.bytes, big.deflate),
                        big.deflatedBytes / 1e6);
            std::printf("  scrub %.0f ms against qCompress %.0f ms (%.2fx)\n", big.scrub * 1e3,
                        big.qcompress * 1e3, big.scrub / big.qcompress);
            // &= calls bar() each time; with allMet && bar() the checks after the first miss would
            // be skipped.
            allMet &= benchreport::bar("scrubbing at most 2x qCompress(data, 6)",
                                       big.scrub <= 2 * big.qcompress);
            std::printf(
                "  scrub of %.1f MB %.1f ms, of %.1f MB %.1f ms: %.1fx for %.1fx the data\n",
                small.bytes / 1e6, small.scrub * 1e3, big.bytes / 1e6, big.scrub * 1e3,
                big.scrub / small.scrub, double(big.bytes) / small.bytes);
            // The limit follows the real sizes: 10x the data allows 12x the time, 9.5x allows
            // 11.4x.
            allMet &=
                benchreport::bar("scrubbing 10x the data at most about 12x the time",
                                 big.scrub / small.scrub <= 1.2 * double(big.bytes) / small.bytes);
            std::printf("  peak memory: write of this entry %.1f MiB, addFile of it %.1f MiB "
                        "(deflated copy %.1f MiB)\n",
                        big.streamPeakKiB / 1024.0, big.addFilePeakKiB / 1024.0,
                        big.deflatedBytes / 1048576.0);
        }

        for (const Window &w : {Window{4, 8388608, 64}, Window{4, 8388608, 4096},
                                Window{16, 2097152, 64}, Window{16, 2097152, 4096}}) {
            // Only the records shrink. The four captures stay at 1 MiB each and are not in
            // inputBytes, so the time ratio holds a constant part that the data ratio leaves out.
            const Window tenth{w.panes, w.recordBytes / 10, w.eventSize};
            const WriteFigures small = writeWindow(tenth, secrets);
            const WriteFigures f = writeWindow(w, secrets);
            std::printf("\n%d panes x %lld MiB, %d-byte events, 4 bridges x 1 MiB: %.2f s, "
                        "%.1f MB/s of records, archive %.1f MB\n",
                        w.panes, w.recordBytes / 1048576, w.eventSize, f.seconds,
                        mbps(f.inputBytes, f.seconds), f.archiveBytes / 1e6);
            std::printf("  a tenth of the records: %.3f s; %.1fx the time for %.1fx the data\n",
                        small.seconds, f.seconds / small.seconds,
                        double(f.inputBytes) / small.inputBytes);
            allMet &= benchreport::bar("write of 10x the data at most about 12x the time",
                                       f.seconds / small.seconds <=
                                           1.2 * double(f.inputBytes) / small.inputBytes);
            std::printf("  longest time between progress calls %.1f ms\n", f.maxGapMs);
            allMet &=
                benchreport::bar("at most about 50 ms between progress calls", f.maxGapMs <= 50);
            // The largest entry deflated, the session writer's row per event, and 2 MiB for
            // the slices, the writers' blocks and zlib (the capture tails are held by the
            // plan already, below the baseline).
            const qint64 allowedKiB = f.largestDeflated / 1024 + f.largestEvents * 32 / 1024 + 2048;
            // For example, 4 MiB deflated and 100,000 events allow 4096 + 3125 + 2048 = 9269 KiB,
            // printed as 9.1 MiB.
            std::printf("  peak memory above the records %.1f MiB (largest entry %s, %.1f MiB; "
                        "allowed %.1f MiB)\n",
                        f.peakAboveKiB / 1024.0, qPrintable(f.largestPath),
                        f.largestEntry / 1048576.0, allowedKiB / 1024.0);
            allMet &= benchreport::bar("peak memory about the largest entry deflated, the "
                                       "slices and the capture tails",
                                       f.peakAboveKiB <= allowedKiB);
        }
    }
    // A missed bar shows only in the text; the exit code is 0 either way.
    std::printf("\n%s\n", allMet ? "every bar met" : "some bar MISSED");
    return 0;
}
