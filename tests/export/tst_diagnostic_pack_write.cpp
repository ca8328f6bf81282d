/*
 * Tests for writing a plan's entries and manifest into a zip archive. The helpers build entries
 * that log when they are asked, run the write into memory while recording each progress call, and
 * read the result back with a small zip reader of their own. The tests then compare log, calls,
 * stored files and manifest for success, cancelling, refusal and large entries. The last test
 * fills an input with personal values, writes a real file and has unzip, zipinfo, jq and a zipfile
 * check read it, before searching each extracted file for values that are left.
 */
#include "export/diagnostic_pack.h"
#include "export/zip_writer.h"
#include "support/test_support.h"
#include "zipfile_check.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtEndian>

#include <memory>
#include <zlib.h>

using namespace DiagnosticPack;

namespace {

// The same time goes into each archive written here, so two writes of equal content can be
// compared byte for byte.
const QDateTime kStamp(QDate(2026, 3, 5), QTime(14, 7, 10));

// One file as read back from an archive, with its contents already unpacked.
struct StoredFile
{
    QString name;
    QByteArray data;
};

// Unpacks one entry in a single call. `size` is the unpacked size from the entry's header and must
// fit exactly, as the output buffer does not grow. A failure returns a readable text in place of
// the data, so the caller's comparison fails and shows why.
QByteArray inflateRaw(const QByteArray &raw, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data without its own header and
    // checksum, which is how a zip stores it. With 15 the call would look for a zlib header and
    // fail.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // The whole input and output are at hand, so one call with Z_FINISH must reach the end of the
    // stream; another result means damaged data or a wrong size.
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray("inflate failed");
}

// The files of an archive, read from their local headers in order; `complete` tells whether
// the central directory and end record follow.
QList<StoredFile> readArchive(const QByteArray &zip, bool *complete = nullptr)
{
    QList<StoredFile> files;
    qsizetype at = 0;
    const auto u16 = [&zip](qsizetype p) {
        return qFromLittleEndian<quint16>(zip.constData() + p);
    };
    const auto u32 = [&zip](qsizetype p) {
        return qFromLittleEndian<quint32>(zip.constData() + p);
    };
    // Walks from one local header to the next while the signature fits, and stops at the central
    // directory. The 30 bytes are the fixed part of a header, and they must be inside the data
    // before its fields are read.
    while (at + 30 <= zip.size() && u32(at) == 0x04034B50u) {
        const int method = u16(at + 8);
        const quint32 csize = u32(at + 18);
        const quint32 usize = u32(at + 22);
        const int nameLen = u16(at + 26);
        StoredFile f;
        f.name = QString::fromUtf8(zip.mid(at + 30, nameLen));
        const QByteArray raw = zip.mid(at + 30 + nameLen, csize);
        // Method 8 is deflate; other entries are taken as stored without compression.
        f.data = method == 8 ? inflateRaw(raw, usize) : raw;
        files << f;
        // Steps over header, name and data. For a.txt that is 30 + 5 + the packed size. It relies
        // on headers without an extra field and with their sizes filled in.
        at += 30 + nameLen + csize;
    }
    // Behind the last file comes the central directory, or at once the end record if no file was
    // stored. The end record is 22 bytes long when it has no comment, so its signature is looked
    // for that far from the end.
    if (complete)
        *complete = at + 4 <= zip.size() && (u32(at) == 0x02014B50u || u32(at) == 0x06054B50u) &&
                    u32(zip.size() - 22) == 0x06054B50u;
    return files;
}

QStringList namesOf(const QList<StoredFile> &files)
{
    QStringList out;
    for (const StoredFile &f : files)
        out << f.name;
    return out;
}

// Produces bytes and notes that it was asked.
Entry loggedEntry(const QString &path, const QByteArray &bytes,
                  const std::shared_ptr<QStringList> &log)
{
    Entry e;
    e.path = path;
    e.about = QStringLiteral("about ") + path;
    // Path and bytes are captured by value and the log is shared, so the entry still works after
    // the function that made it has returned. Writing to the log tells both whether and in what
    // order the producers were asked.
    e.produce = [path, bytes, log] {
        *log << path;
        return bytes;
    };
    return e;
}

// Writes `blocks` blocks of 64 KiB through the device, the way the session writers do,
// and stops at the first failed write.
Entry streamingEntry(const QString &path, int blocks, const std::shared_ptr<QStringList> &log,
                     std::shared_ptr<int> writes = {})
{
    Entry e;
    e.path = path;
    e.about = QStringLiteral("streamed");
    e.stream = [path, blocks, log, writes](QIODevice *device) {
        *log << path;
        // 16 characters repeated 4096 times make the 65536 bytes of a block.
        const QByteArray block = QByteArray("0123456789abcdef").repeated(4096);
        for (int i = 0; i < blocks; ++i) {
            // Counted before the write, so the block that is refused is part of the total.
            if (writes)
                ++*writes;
            // A short or failed write ends the producer at once. The tests for size and cancelling
            // depend on this to see how far it came.
            if (device->write(block) != block.size())
                return false;
        }
        return true;
    };
    return e;
}

// What one write left behind: its result, its error text, the progress calls in order as pairs of
// done and total, and the bytes of the archive.
struct Run
{
    bool ok = false;
    QString error;
    QList<QPair<int, int>> calls;
    QByteArray archive;
};

// Writes a plan into memory and records what happened. Without `answer` each progress call is told
// to go on; `clock` replaces the time source, so a test decides how fast time passes. The archive
// is not finished here, so a complete one shows that write() did it.
Run writePlan(const Plan &plan, std::function<bool(int, int)> answer = {},
              std::function<qint64()> clock = {})
{
    Run r;
    QBuffer buffer(&r.archive);
    buffer.open(QIODevice::WriteOnly);
    ZipWriter zip(&buffer);
    const auto progress = [&r, &answer](int done, int total) {
        // Recorded before the answer is worked out, so a call that is refused is in the list as
        // well.
        r.calls.append({done, total});
        return answer ? answer(done, total) : true;
    };
    r.ok = DiagnosticPack::write(plan, zip, kStamp, &r.error, progress, clock);
    return r;
}

QJsonObject manifestOf(const QByteArray &archive)
{
    for (const StoredFile &f : readArchive(archive)) {
        if (f.name == QLatin1String("manifest.json"))
            return QJsonDocument::fromJson(f.data).object();
    }
    // Without a manifest the object is empty, and the values read from it fall back to their
    // defaults and fail the checks.
    return {};
}

// Works byte by byte and changes only A to Z. The bytes of multi-byte UTF-8 characters all lie
// above that range, so they pass through whole.
QByteArray asciiLower(QByteArray b)
{
    for (char &c : b) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return b;
}

// Dash and underscore belong to a word here, a dot does not. So tes is no word of its own in
// tes-x, but it is one in tes.log.
bool wordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// For the bytes of ab this gives 6162, or 61 62 when spaced.
QByteArray hex(const QByteArray &b, bool spaced)
{
    return spaced ? b.toHex(' ').toUpper() : b.toHex().toUpper();
}

// A value planted in the test input, and how it must never show again.
struct Planted
{
    QString value;
    bool name = false; // user and host names are matched in any ASCII case
};

// Every way a planted value still shows in the text: as itself (a name in any ASCII case,
// a value under 8 characters as a whole word), JSON-escaped, and from 8 characters as
// upper-case hex of its bytes.
QStringList survivors(const QByteArray &text, const QList<Planted> &planted)
{
    QStringList found;
    // Lowered once for the whole text, since files can have many megabytes and several names are
    // searched for.
    const QByteArray lowered = asciiLower(text);
    for (const Planted &p : planted) {
        const QByteArray v = p.value.toUtf8();
        const QByteArray &hay = p.name ? lowered : text;
        const QByteArray needle = p.name ? asciiLower(v) : v;
        // The length is counted in characters and picks the rule: from 8 a value may not show
        // anywhere, below that only a free-standing word counts, because 42 is bound to occur
        // inside other numbers.
        if (p.value.size() >= 8) {
            // The second form is the value as JSON would escape it. It differs from the first only
            // for values with characters such as a quote or a backslash.
            QList<QByteArray> forms{needle, QJsonDocument(QJsonArray{p.value})
                                                .toJson(QJsonDocument::Compact)
                                                .mid(2)
                                                .chopped(2)};
            for (const QByteArray &form : forms) {
                if (hay.contains(p.name ? asciiLower(form) : form))
                    found << p.value + QStringLiteral(" as text");
            }
            // Hex is searched in the text as it is, not in the lowered copy, because its digits
            // are upper case and lowering would hide them.
            for (const bool spaced : {false, true}) {
                if (text.contains(hex(v, spaced)))
                    found << p.value + QStringLiteral(" as hex");
            }
            continue;
        }
        // Moves on by one byte after each hit, so an occurrence inside a longer word does not hide
        // a free-standing one behind it.
        for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
            const qsizetype end = at + needle.size();
            // The start and the end of the text count as word borders, so a text that is nothing
            // but the value is reported too.
            if ((at == 0 || !wordByte(hay[at - 1])) && (end >= hay.size() || !wordByte(hay[end])))
                found << p.value + QStringLiteral(" as a word at ") + QString::number(at);
        }
    }
    return found;
}

// Gathers string values at any depth and passes over member names, because scrubbing leaves those
// in place and they would be reported without cause.
void collectStrings(const QJsonValue &v, QStringList &out)
{
    if (v.isString()) {
        out << v.toString();
    } else if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            collectStrings(e, out);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            collectStrings(it.value(), out);
    }
}

} // namespace

// Runs write() against archives in memory, apart from the last test, which needs a real file for
// the outside programs. Each test builds its own plan and log, so they do not depend on each
// other's order.
class TestDiagnosticPackWrite : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test. LC_ALL outranks the other locale variables, and
    // programs started later inherit it unless they get an environment of their own; one test
    // looks for the English message of unzip.
    void initTestCase() { qputenv("LC_ALL", "C.UTF-8"); }

    // Each producer once, in order; "bytes" after scrubbing; "scrubbed" without the
    // manifest's own replacements; manifest.json last.
    void entriesAndManifest()
    {
        auto log = std::make_shared<QStringList>();
        Plan p;
        p.identifiers = {QStringLiteral("SECRET-ID-0001")};
        // The second text holds the identifier twice. The third has it as a member name and as a
        // value, and only the value may change.
        p.entries << loggedEntry("a.txt", "alpha", log)
                  << loggedEntry("dir/b.txt", "SECRET-ID-0001 and SECRET-ID-0001!", log)
                  << loggedEntry("c.json", "{\"SECRET-ID-0001\": \"SECRET-ID-0001\"}\n", log);
        Entry raw = loggedEntry("d.bin", "SECRET-ID-0001", log);
        raw.scrub = false;
        p.entries << raw;
        // Set on the entry in the list, so the identifier reaches the manifest through a
        // description and not through file contents.
        p.entries[0].about = QStringLiteral("mentions SECRET-ID-0001");
        p.manifest = QJsonObject{{"format", "vyn-diagnostic-pack"}};
        const Run r = writePlan(p);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(*log, (QStringList{"a.txt", "dir/b.txt", "c.json", "d.bin"}));
        bool complete = false;
        const QList<StoredFile> files = readArchive(r.archive, &complete);
        QVERIFY(complete);
        QCOMPARE(namesOf(files),
                 (QStringList{"a.txt", "dir/b.txt", "c.json", "d.bin", "manifest.json"}));
        QCOMPARE(files[1].data, QByteArray("[redacted] and [redacted]!"));
        QCOMPARE(files[2].data, QByteArray("{\"SECRET-ID-0001\": \"[redacted]\"}\n"));
        QCOMPARE(files[3].data, QByteArray("SECRET-ID-0001"));
        const QJsonObject m = QJsonDocument::fromJson(files[4].data).object();
        QCOMPARE(m.value("format").toString(), QStringLiteral("vyn-diagnostic-pack"));
        // Two replacements in b.txt and one in c.json make 3. The unscrubbed d.bin adds none, and
        // neither does the description in the manifest.
        QCOMPARE(m.value("scrubbed").toInt(), 3);
        const QJsonArray entries = m.value("entries").toArray();
        // The manifest describes the four entries but not itself.
        QCOMPARE(entries.size(), 4);
        // The size is that of the stored text: 26 bytes with two markers of 10 characters, where
        // the producer gave 34.
        QCOMPARE(entries[1].toObject(), (QJsonObject{{"path", "dir/b.txt"},
                                                     {"bytes", files[1].data.size()},
                                                     {"about", "about dir/b.txt"}}));
        // The manifest's own replacement happened, uncounted.
        QCOMPARE(entries[0].toObject().value("about").toString(),
                 QStringLiteral("mentions [redacted]"));
        // The total is the number of entries plus one for the manifest, so four entries end at 5
        // of 5.
        QCOMPARE(r.calls, (QList<QPair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    }

    // A plan without entries is no error: it gives a complete archive holding just the manifest,
    // and a single progress call.
    void emptyPlan()
    {
        const Run r = writePlan(Plan{});
        QVERIFY(r.ok);
        const QList<StoredFile> files = readArchive(r.archive);
        QCOMPARE(namesOf(files), QStringList{"manifest.json"});
        const QJsonObject m = QJsonDocument::fromJson(files[0].data).object();
        QCOMPARE(m.value("entries").toArray(), QJsonArray());
        QCOMPARE(m.value("scrubbed").toInt(), 0);
        QCOMPARE(r.calls, (QList<QPair<int, int>>{{1, 1}}));
    }

    // Cancelled after an entry: "cancelled", the entry stays, later producers are not asked
    // and no manifest is written; the last call's answer does not count.
    void cancel_data()
    {
        QTest::addColumn<int>("refuseAt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("stored");
        // The columns hold the call that gets the refusal, the result, and the files expected in
        // the archive. With three entries the fourth call belongs to the manifest, which is
        // already stored by then.
        QTest::newRow("after the first") << 1 << false << QStringList{"a"};
        QTest::newRow("after the last entry") << 3 << false << QStringList{"a", "b", "c"};
        QTest::newRow("the final call") << 4 << true << QStringList{"a", "b", "c", "manifest.json"};
    }
    void cancel()
    {
        QFETCH(int, refuseAt);
        QFETCH(bool, ok);
        QFETCH(QStringList, stored);
        auto log = std::make_shared<QStringList>();
        Plan p;
        p.entries << loggedEntry("a", "1", log) << loggedEntry("b", "2", log)
                  << loggedEntry("c", "3", log);
        const Run r = writePlan(p, [refuseAt](int done, int) { return done != refuseAt; });
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.error, ok ? QString() : QStringLiteral("cancelled"));
        // Asked up to the refusing call, never after.
        QCOMPARE(*log, QStringList(stored).mid(0, qMin(3, refuseAt)));
        bool complete = false;
        QCOMPARE(namesOf(readArchive(r.archive, &complete)), stored);
        // A cancelled archive has its entries but no central directory, so it can't be taken for a
        // finished one.
        QCOMPARE(complete, ok);
        // The refusing call is the last one made.
        QCOMPARE(r.calls.size(), refuseAt);
    }

    void failures()
    {
        auto log = std::make_shared<QStringList>();
        Plan p;
        // Two entries share a name. The first is stored as usual, the second stops the write and y
        // is not reached.
        p.entries << loggedEntry("x", "1", log) << loggedEntry("x", "2", log)
                  << loggedEntry("y", "3", log);
        const Run r = writePlan(p);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("Duplicate entry name: x"));
        // One x in the log means the second producer was not run: the name is refused before its
        // bytes are asked for.
        QCOMPARE(*log, QStringList{"x"});
        // Without an error text the result is the same.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        // The same plan is written a second time, this time with a null error pointer, which must
        // be accepted.
        QVERIFY(!DiagnosticPack::write(p, zip, kStamp, nullptr, {}));
        // A refusal while the manifest is stored: the archive was finished before.
        QBuffer second;
        second.open(QIODevice::WriteOnly);
        ZipWriter finished(&second);
        QVERIFY(finished.finish());
        QString error;
        // An empty plan stores nothing ahead of its manifest, so the refusal can only come from
        // storing the manifest.
        QVERIFY(!DiagnosticPack::write(Plan{}, finished, kStamp, &error, {}));
        QCOMPARE(error, QStringLiteral("The archive is already finished."));
    }

    // A streamed entry over 64 MiB is refused with the writer's text as it comes.
    void streamedEntryTooLarge()
    {
        auto log = std::make_shared<QStringList>();
        auto writes = std::make_shared<int>(0);
        Plan p;
        // 1100 blocks would come to 68.75 MiB. The first 1024 fill the 64 MiB exactly and are
        // accepted, and block 1025 goes over.
        p.entries << streamingEntry("big.txt", 1100, log, writes) << loggedEntry("after", "x", log);
        const Run r = writePlan(p);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("The entry big.txt is too large."));
        QCOMPARE(*writes, 1025); // 64 MiB in 64 KiB blocks, then the refused one
        QCOMPARE(*log, QStringList{"big.txt"});
        // Not even a part of the refused entry is left in the archive, and the entry after it was
        // not started.
        QVERIFY(readArchive(r.archive).isEmpty());
    }

    // While one large entry is written, progress comes about every 10 ms between its slices,
    // with the counts of the last call; a small entry adds no calls.
    void progressWithinAnEntry_data()
    {
        QTest::addColumn<int>("msPerClockRead");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<int>("betweenCalls");
        // The large entry is 16 blocks of 64 KiB, which leaves 15 gaps between slices. With 11 ms
        // passing at each look at the clock, each gap is past the 10 ms and reports.
        QTest::newRow("11 ms per slice, streamed") << 11 << true << 15;
        QTest::newRow("11 ms per slice, produced") << 11 << false << 15;
        // After 3, 6 and 9 ms it is too early; the fourth gap reaches 12 ms and reports. Among 15
        // gaps that happens 3 times.
        QTest::newRow("3 ms per slice") << 3 << true << 3;
        QTest::newRow("no time passes") << 0 << true << 0;
    }
    void progressWithinAnEntry()
    {
        QFETCH(int, msPerClockRead);
        QFETCH(bool, streamed);
        QFETCH(int, betweenCalls);
        auto log = std::make_shared<QStringList>();
        Plan p;
        p.entries << loggedEntry("small", "x", log);
        if (streamed)
            p.entries << streamingEntry("large.txt", 16, log);
        else
            p.entries << loggedEntry("large.txt",
                                     QByteArray("0123456789abcdef").repeated(4096 * 16), log);
        p.entries << loggedEntry("small2", "y", log);
        qint64 now = 1000;
        // The clock moves only when it is read, so the number of calls depends on the slices and
        // not on the speed of the machine.
        const Run r = writePlan(p, {}, [&now, msPerClockRead] { return now += msPerClockRead; });
        QVERIFY(r.ok);
        // The first pair is the call after the small entry. The calls inside the large one repeat
        // it, because no further entry is done yet; the total of 4 is three entries and the
        // manifest.
        QList<QPair<int, int>> expected{{1, 4}};
        for (int i = 0; i < betweenCalls; ++i)
            expected.append({1, 4});
        expected << QPair<int, int>{2, 4} << QPair<int, int>{3, 4} << QPair<int, int>{4, 4};
        QCOMPARE(r.calls, expected);
        const QList<StoredFile> files = readArchive(r.archive);
        // Reporting between slices must not lose or repeat any data.
        QCOMPARE(files[1].data, QByteArray("0123456789abcdef").repeated(4096 * 16));
    }

    // Cancel between the slices of a streamed entry: the producer's writes fail, it stops,
    // nothing later is asked, and neither the entry nor a manifest is stored.
    void cancelInsideAnEntry()
    {
        auto log = std::make_shared<QStringList>();
        auto writes = std::make_shared<int>(0);
        Plan p;
        // 64 blocks are on offer, far more than are taken before the stop.
        p.entries << loggedEntry("first", "1", log) << streamingEntry("large", 64, log, writes)
                  << loggedEntry("last", "3", log);
        qint64 now = 0;
        int between = 0;
        const Run r = writePlan(
            p,
            [&between](int done, int) {
                // The third call inside the large entry says stop.
                return !(done == 1 && ++between == 4);
            },
            [&now] { return now += 20; });
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("cancelled"));
        QCOMPARE(*log, (QStringList{"first", "large"}));
        // Three blocks went through; the fourth write came after the refusal and failed, and the
        // producer stopped there.
        QCOMPARE(*writes, 4);
        // Starts as true, so the last check passes only if readArchive really set it to false.
        bool complete = true;
        QCOMPARE(namesOf(readArchive(r.archive, &complete)), QStringList{"first"});
        QVERIFY(!complete);
    }

    // The plan's producers own copies: written after the input, its recorder and runs are
    // gone, the archive is the same.
    void planOutlivesItsInput()
    {
        Plan later;
        QByteArray now;
        {
            // Input and recorder live on the heap so that the test can end their lives at a chosen
            // point, before the plan is written.
            auto input = std::make_unique<Input>();
            input->createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 22, 9), QTimeZone::utc());
            input->timeZone = QTimeZone(20700);
            input->appVersion = QStringLiteral("6.6.8");
            input->identifiers = {QStringLiteral("TOKEN-0123456789")};
            input->readPreference = [](const QString &key) {
                return key == QLatin1String("Appearance") ? QVariant(1) : QVariant();
            };
            input->projectValues = {{"PortNumber", 1}, {"1/PortName", "COM3"}};
            auto recorder = std::make_unique<SessionRecorder>(1 << 20);
            for (int i = 0; i < 200; ++i)
                recorder->recordTx("TOKEN-0123456789 " + QByteArray::number(i), QString(),
                                   1772698929000000 + i * 2000);
            PortSnapshot port;
            port.info.label = QStringLiteral("COM3");
            SequenceRunRecord run;
            run.name = QStringLiteral("boot");
            port.sequenceRuns = {run};
            // The traffic must be filled in before the port is copied into the input; what is
            // added to the local later would not reach it.
            fillTraffic(port, *recorder, input->options);
            input->ports = {port};
            BridgeSnapshot bridge;
            bridge.name = QStringLiteral("b");
            bridge.captureTail = "capture";
            input->bridges = {bridge};
            // Two plans come from the same input. One is kept unwritten, the other is written at
            // once, while input and recorder still exist, and serves as the reference.
            later = plan(*input);
            now = writePlan(plan(*input)).archive;
            // From here on a producer that kept a pointer or reference to the recorder or the
            // input would read freed memory.
            recorder.reset();
            input.reset();
        }
        const Run r = writePlan(later);
        QVERIFY(r.ok);
        // Equal bytes cover names, contents, manifest and times all at once.
        QCOMPARE(r.archive, now);
        QCOMPARE(namesOf(readArchive(r.archive)).size(), 14);
    }

    // A whole pack with personal data planted everywhere, read by real programs.
    void realReadersAndNoSurvivors()
    {
        const QString token = QStringLiteral("rt_7Hq2Lm9Xw4Zp8Vk3");
        const QString email = QStringLiteral("tess.ter@example.org");
        const QString cid = QStringLiteral("1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
        const QString user = QStringLiteral("tes");
        const QString host = QStringLiteral("bench-host7.lab.example");
        const QString home = QStringLiteral("/home/tes");
        const QString winHome = QStringLiteral("C:\\Users\\tes");
        // One string with each kind of personal value in it, put into many text fields below. A
        // field that misses scrubbing then shows in the final search, whichever kind of value it
        // leaks.
        const QString everything = QStringLiteral("%1 %2 %3 on %4 in %5/x and %6\\y")
                                       .arg(token, email, user, host, home, winHome);

        Input in;
        in.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 22, 9), QTimeZone::utc());
        in.timeZone = QTimeZone(28800);
        in.appVersion = QStringLiteral("6.6.8");
        in.homeFolders = {home, winHome};
        in.userNames = {user};
        in.hostNames = {host};
        // The user name is listed here as well as among the users, 42 is a value under the
        // 8-character limit, and one hardware address is given in three spellings.
        in.identifiers = {cid,
                          QStringLiteral("42"),
                          email,
                          user,
                          token,
                          QStringLiteral("001A2B3C4D5E"),
                          QStringLiteral("00-1A-2B-3C-4D-5E"),
                          QStringLiteral("00:1A:2B:3C:4D:5E")};
        in.environment.appName = QStringLiteral("Pelorin");
        in.environment.os = QStringLiteral("Debian on ") + host;
        in.environment.channel = QStringLiteral("direct");
        in.environment.locale = everything;
        // Answers for any key that begins with Last, so preferences need not be listed one by one.
        // The string is captured by value and stays valid as long as the function does.
        in.readPreference = [everything](const QString &key) {
            return key.startsWith(QLatin1String("Last")) ? QVariant(everything) : QVariant();
        };
        in.projectValues = {{"PortNumber", 2},
                            {"1/PortName", everything},
                            {"1/LogFilePath", home + "/logs/a.log"},
                            {"2/LogFileName", winHome + "\\logs\\%S.log"},
                            {"1/SendList", QStringList{everything}},
                            {"1/LastTargetHost", host},
                            {"Bridge/Count", 1},
                            {"Bridge/1/Name", everything},
                            {"Commands/1/Text", everything}};
        in.options.sendHistory = true;
        in.serialPorts = {{everything, everything, email, home + "/dev/ttyUSB0", 0x403, -1}};
        in.liveSync = {{"share", "armed", 1, 0}};

        SessionRecorder small(1 << 20);
        small.recordNote(everything, 1772698929000000);
        small.recordTx(everything.toUtf8() + "\r\n", QString(), 1772698929001000);
        // Received data with the host, the address written with colons and the short id, with the
        // host also given as the sender argument.
        small.recordRx(("host=" + host + " mac=00:1A:2B:3C:4D:5E id 42\n").toUtf8(), host,
                       1772698929002000);
        PortSnapshot p1;
        p1.index = 0;
        p1.info = {"p1", "COM3 " + everything, "serial", "115200 8N1", "UTF-8", "UTF-8", "text",
                   "hex"};
        fillTraffic(p1, small, in.options);
        SequenceRunRecord runRecord;
        runRecord.name = everything;
        runRecord.port = everything;
        runRecord.reason = everything;
        SequenceStepRecord step;
        step.title = everything;
        step.detail = everything;
        step.kindName = QStringLiteral("Send");
        // The step goes into the run and the run into the port by value, so each has to be filled
        // in completely before it is handed on.
        runRecord.steps = {step};
        p1.sequenceRuns = {runRecord};

        // A full record of 4 KiB events: its session.jsonl is about 16 MiB, streamed.
        SessionRecorder large(8 * 1048576);
        QRandomGenerator gen(5);
        QByteArray block(4096, Qt::Uninitialized);
        // 2500 blocks of 4096 bytes come to 10240000, more than the 8388608 the recorder is given.
        for (int i = 0; i < 2500; ++i) {
            gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            // Each 50th block carries the token at offset 100. It replaces as many bytes as it
            // has, so the block keeps its 4096 bytes and the next random fill still covers it.
            if (i % 50 == 0)
                block.replace(100, token.size(), token.toUtf8());
            large.recordRx(block, QString(), 1772698930000000 + i * 2000);
        }
        PortSnapshot p2;
        p2.index = 1;
        // The host name is in the label, and labels become folder names in the archive. A name has
        // to be scrubbed too, which the check for ports/02-TCP_redacted confirms further down.
        p2.info = {"p2", "TCP " + host, "tcp-client", host + ":5020", "", "", "", ""};
        fillTraffic(p2, large, in.options);
        in.ports = {p1, p2};

        BridgeSnapshot b;
        b.name = everything;
        b.config = QJsonObject{{"logFilePath", home + "/cap.log"}, {"peer", everything}};
        b.statsAToB = QJsonObject{{"lastError", everything}, {"forwardedBytes", 1.0}};
        // The capture holds the values as text and then the token as spaced upper-case hex, as a
        // dump line would show it.
        b.captureTail = (everything + "\n").toUtf8() + QByteArray("2026-03-05  A->B  -  ") +
                        token.toUtf8().toHex(' ').toUpper() + "\n";
        in.bridges = {b};

        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("pack.zip"));
        {
            // The block ends before the first program runs, so the file is closed and its data
            // written out by the time unzip opens it.
            const Plan p = plan(in);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            ZipWriter zip(&file);
            QString error;
            QVERIFY2(DiagnosticPack::write(p, zip, kStamp, &error, {}), qPrintable(error));
        }

        // With -t unzip unpacks each entry in memory and compares its checksum.
        auto test = testsupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
        QVERIFY2(test.exitCode == 0, test.out.constData());
        QVERIFY(test.out.contains("No errors detected"));
        auto list =
            testsupport::runProgram(QStringLiteral("zipinfo"), {QStringLiteral("-1"), path});
        QCOMPARE(list.exitCode, 0);
        const QStringList names =
            QString::fromUtf8(list.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The order counts: the readme comes first, and the manifest can only come last because it
        // lists what was stored.
        QCOMPARE(names.first(), QStringLiteral("README.txt"));
        QCOMPARE(names.last(), QStringLiteral("manifest.json"));
        QVERIFY(names.contains(QStringLiteral("project/project.vyn")));
        QVERIFY(names.contains(QStringLiteral("ports/02-TCP_redacted/session.jsonl")));

        QByteArray pyError;
        // An empty object means that the check itself did not run, and the text behind it says
        // why.
        const QJsonObject checked = packtest::zipfileCheck(path, &pyError);
        QVERIFY2(!checked.isEmpty(), pyError.constData());
        QVERIFY(checked.value("bad").isNull());
        QCOMPARE(checked.value("mismatch").toArray(), QJsonArray());
        // One less than the number of names, because the manifest does not list itself.
        QCOMPARE(checked.value("listed").toInt(), names.size() - 1);

        const QString out = folder.filePath(QStringLiteral("out"));
        auto extract = testsupport::runProgram(
            QStringLiteral("unzip"), {QStringLiteral("-q"), path, QStringLiteral("-d"), out});
        QVERIFY2(extract.exitCode == 0, extract.err.constData());
        // The names marked true are searched in any letter case. The first label of the host is
        // listed separately, since it has to vanish on its own too.
        const QList<Planted> planted{{token},
                                     {email},
                                     {cid},
                                     {"42"},
                                     {"001A2B3C4D5E"},
                                     {"00-1A-2B-3C-4D-5E"},
                                     {"00:1A:2B:3C:4D:5E"},
                                     {user, true},
                                     {host, true},
                                     {"bench-host7", true}};
        qint64 jsonlSize = 0;
        for (const QString &name : names) {
            const QString file = QDir(out).filePath(name);
            const QByteArray bytes = testsupport::TempFolder::readFile(file);
            const bool json = name.endsWith(QLatin1String(".json"));
            const bool jsonl = name.endsWith(QLatin1String(".jsonl"));
            // JSON numbers and member names are not scrubbed; the short values are looked
            // for in the decoded strings there.
            QList<Planted> rawForms = planted;
            // Takes out 42 and the user name, which may rightly stand in numbers or member names
            // here. They are not skipped, only checked later on the decoded strings.
            if (json || jsonl)
                rawForms.removeIf([](const Planted &p) { return p.value.size() < 8; });
            QStringList left = survivors(bytes, rawForms);
            // Three spellings: with slashes, with backslashes doubled as in JSON, and with plain
            // ones.
            if (bytes.contains(home.toUtf8()) || bytes.contains("C:\\\\Users\\\\tes") ||
                bytes.contains("C:\\Users\\tes"))
                left << QStringLiteral("home");
            if (json || jsonl) {
                // The filter empty makes jq parse the whole file and print nothing, so the exit
                // code alone tells whether it is valid JSON.
                auto jq = testsupport::runProgram(QStringLiteral("jq"),
                                                  {QStringLiteral("empty"), file}, 60000);
                QVERIFY2(jq.exitCode == 0, qPrintable(name + QLatin1String(": ") + jq.err));
                QStringList strings;
                // A .json file is one document, even over several lines, while a .jsonl file has
                // one on each line.
                const QList<QByteArray> docs = json ? QList<QByteArray>{bytes} : bytes.split('\n');
                for (const QByteArray &doc : docs) {
                    if (doc.isEmpty())
                        continue;
                    const QJsonDocument parsed = QJsonDocument::fromJson(doc);
                    QVERIFY2(!parsed.isNull(), qPrintable(name));
                    collectStrings(parsed.isArray() ? QJsonValue(parsed.array())
                                                    : QJsonValue(parsed.object()),
                                   strings);
                }
                // The full list is used here, short values included, and the text is free of
                // escapes, so a word right after a line feed is seen as a word.
                for (const QString &s : std::as_const(strings))
                    left << survivors(s.toUtf8(), planted);
            }
            if (name.endsWith(QLatin1String(".jsonl")))
                jsonlSize = qMax<qint64>(jsonlSize, bytes.size());
            QVERIFY2(left.isEmpty(), qPrintable(name + QLatin1String(": ") + left.join(", ")));
        }
        // Shows that the large record really went through the stream; a short file would have made
        // the search above prove little.
        QVERIFY(jsonlSize > 16000000);
        const QJsonObject manifest = manifestOf(testsupport::TempFolder::readFile(path));
        // A lower limit only, so the test need not change with each added field, but a manifest
        // that counts next to nothing still fails.
        QVERIFY(manifest.value("scrubbed").toInt() > 40);
    }
};

// As in the other test, the moc code for the Q_OBJECT class has to be included after the class.
PELORIN_TEST_MAIN(TestDiagnosticPackWrite)
#include "tst_diagnostic_pack_write.moc"
