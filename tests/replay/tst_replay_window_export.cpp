/*
 * Exercises exporting a time range and saving a copy from a replay window: the tests write a
 * recording to a temporary folder, open it, and compare the files, errors and status texts that
 * result. Tests that need exact bounds call exportRangeTo() directly, while those for the commands
 * queue an answer in FakePrompts first, since exportRange() and saveCopy() ask for a file name as
 * they run. Ranges are half-open: an event at the start counts, one at the end does not. The cost
 * tests hold checkpoint estimates against sums worked out from a fixed cost per event plus its
 * payload bytes.
 */
#include "replay/replay_window.h"

#include "replay_window_fixture.h"
#include "support/fake_prompts.h"
#include "support/limited_child.h"
#include "support/test_support.h"

#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QtTest>

#include <cerrno>

using namespace replaywindowfixture;
using Kind = testsupport::FakePrompts::Kind;

namespace {

// Each row goes in with Select, which adds to what is selected, so the clearing first is what
// drops rows left from an earlier call. Rows widens the index in column 0 to the whole row, which
// selectedRows() needs before it reports a row. An empty list leaves nothing selected.
void selectRows(QTableWidget *table, const QList<int> &rows)
{
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Twenty events over two ports, a millisecond apart, and bookmarks at 3, 8, 8 and 15 ms.
QString smallRecording(const testsupport::TempFolder &dir, const QString &name = "r.vynlog")
{
    // The payloads are "x0" to "x19" and the last event is at kT0 + 19000, so kT0 + 19001 is the
    // smallest exclusive end that takes in the whole recording.
    Recording r(textPorts(2));
    for (int i = 0; i < 20; ++i)
        r.event(i % 2, kT0 + i * 1000LL, "x" + QByteArray::number(i), i % 3 == 2 ? 1 : 0);
    // Added in time order, so table rows 0 to 3 are b1 to b4; the tests pick bookmarks by these
    // row numbers. b2 and b3 share a time, which gives bounds() a selection of two rows with no
    // span.
    r.bookmark("b1", kT0 + 3000, "a").bookmark("b2", kT0 + 8000, "b");
    r.bookmark("b3", kT0 + 8000, "c").bookmark("b4", kT0 + 15000, "d");
    return r.write(dir.filePath(name));
}

// Turns each non-empty line into one object, in file order. Empty pieces are skipped because a
// closing newline makes split() return an empty last piece, which would count as a record. In an
// export the first object is the header, so the size is one more than the number of records.
QList<QJsonObject> jsonLines(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QList<QJsonObject> lines;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}

} // namespace

// Qt Test runs a slot once for each row that its namesake ending in _data adds. The slots share no
// members: each builds its own folder, rig and window, with the rig made before the window that
// uses its services.
class TestReplayWindowExport : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data();
    void bounds();
    void rangeCost();
    void formats_data();
    void formats();
    void readersTakeTheFiles();
    void refusals();
    void exportOnAFullDisk_data();
    void exportOnAFullDisk();
    void emptyRange();
    void cap_data();
    void cap();
    void cancelled();
    void saveCopyNames_data();
    void saveCopyNames();
};

// A loop wins over the selection; otherwise the earliest and latest selected bookmarks give the
// range. Rows {1, 0, 2} lie at 8, 3 and 8 ms, so the bounds are 3 and 8 ms whatever the order of
// selection.
void TestReplayWindowExport::bounds_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::newRow("loop over bookmarks") << true << QList<int>{0, 3} << kT0 + 5000 << kT0 + 6000;
    QTest::newRow("two bookmarks") << false << QList<int>{0, 3} << kT0 + 3000 << kT0 + 15000;
    QTest::newRow("three bookmarks") << false << QList<int>{1, 0, 2} << kT0 + 3000 << kT0 + 8000;
    // A selection that spans no time falls back to the whole recording. Its end is one microsecond
    // past the last event, because an exclusive end at 19000 would drop that event.
    QTest::newRow("one bookmark") << false << QList<int>{1} << kT0 << kT0 + 19001;
    QTest::newRow("two at one time") << false << QList<int>{1, 2} << kT0 << kT0 + 19001;
    QTest::newRow("nothing") << false << QList<int>{} << kT0 << kT0 + 19001;
}

void TestReplayWindowExport::bounds()
{
    QFETCH(bool, loop);
    QFETCH(QList<int>, rows);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    testsupport::TempFolder dir;
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(smallRecording(dir), false, nullptr, true));
    if (loop)
        w.setLoop(kT0 + 5000, kT0 + 6000);
    selectRows(w.bookmarkTable(), rows);
    long long a = 0, b = 0;
    w.exportRangeBounds(&a, &b);
    QCOMPARE(a, from);
    QCOMPARE(b, to);
}

// The estimates from the index's checkpoints bracket the true cost of a range.
void TestReplayWindowExport::rangeCost()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    // 100 bytes an event: a checkpoint every 656 events (64 KiB of data).
    for (int i = 0; i < 5000; ++i)
        r.event(0, kT0 + i * 1000LL, QByteArray(100, 'a'));
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    // With payloads of one size, a range costs its event count times this.
    const qint64 each = ReplayWindow::kExportEventCost + 100;
    struct Case
    {
        qint64 from, to;
    };
    // The cases hold 5000, 3000, 1024 and 10 events. The last is far shorter than a stretch of
    // 656, so its bracket has to hold with no checkpoint inside the range.
    for (const Case c : {Case{kT0, kT0 + 5000000}, Case{kT0 + 500000, kT0 + 3500000},
                         Case{kT0 + 1024000, kT0 + 2048000}, Case{kT0 + 10000, kT0 + 20000}}) {
        long long low = -1, high = -1;
        w.rangeCost(c.from, c.to, &low, &high);
        // Counts the events from c.from up to but not including c.to, cut off at the end of the
        // recording. Adding 999 rounds a started millisecond up, which is right as long as c.from
        // lies on an event's time: 500000 to 3500000 gives 3000999 / 1000 = 3000 events.
        const qint64 exact = (std::min<qint64>(c.to, kT0 + 5000000) - c.from + 999) / 1000 * each;
        QVERIFY2(low <= exact && exact <= high,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(low).arg(exact).arg(high)));
        // Neither is further off than a checkpoint stretch at each end.
        QVERIFY(high - exact <= 2 * 1024 * each);
        // 1024 events is a loose limit for one stretch, which is 656 here, so the check does not
        // hang on the exact checkpoint spacing.
        QVERIFY(exact - low <= 2 * 1024 * each);
    }
    // Starting from -1 shows that the call itself writes both zeros.
    long long low = -1, high = -1;
    w.rangeCost(kT0 + 9000, kT0 + 9000, &low, &high);
    QCOMPARE(low, 0);
    QCOMPARE(high, 0);
    // From one checkpoint's time to another's: low counts only the stretches surely inside,
    // high one more stretch at each end.
    const std::vector<ReplayCheckpoint> &cps = w.document()->index().checkpoints;
    // at(4) is used below; 5000 events at 656 a stretch give seven full stretches.
    QVERIFY(cps.size() > 4);
    w.rangeCost(cps.at(1).t, cps.at(4).t, &low, &high);
    // The range covers the three stretches between checkpoints 1 and 4. Low stops at checkpoint 3
    // and high starts at checkpoint 0, so at 656 events a stretch they count 1312 and 2624 events
    // around a true 1968.
    QCOMPARE(low, (cps.at(3).ordinal - cps.at(1).ordinal) * each);
    QCOMPARE(high, (cps.at(4).ordinal - cps.at(0).ordinal) * each);
}

// The filter only fills in a missing suffix; a suffix already in the chosen name is kept, and the
// writer follows from the final name.
void TestReplayWindowExport::formats_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("kind");
    QTest::newRow("csv filter adds the suffix") << "dump"
                                                << "CSV (*.csv)"
                                                << "dump.csv"
                                                << "csv";
    QTest::newRow("text filter") << "dump"
                                 << "Text (*.txt)"
                                 << "dump.txt"
                                 << "text";
    QTest::newRow("jsonl filter") << "dump"
                                  << "JSON Lines (*.jsonl)"
                                  << "dump.jsonl"
                                  << "jsonl";
    // The suffix is matched without regard to case and beats the filter, and the name stays as
    // typed.
    QTest::newRow("upper-case suffix") << "dump.TXT"
                                       << "JSON Lines (*.jsonl)"
                                       << "dump.TXT"
                                       << "text";
    // An unknown suffix is kept as well, and the content falls back to JSON Lines even though the
    // CSV filter was chosen.
    QTest::newRow("other suffix") << "dump.log"
                                  << "CSV (*.csv)"
                                  << "dump.log"
                                  << "jsonl";
}

// Export Range through the file dialog: the suggested name and folder, the suffix from the
// filter, the writer from the suffix, and the status.
void TestReplayWindowExport::formats()
{
    QFETCH(QString, chosen);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QString, kind);
    // The stamp in the suggested name depends on the local time zone, so the zone is pinned before
    // the window builds that name.
    qputenv("TZ", "UTC");
    testsupport::TempFolder dir;
    Rig rig;
    testsupport::FakePrompts prompts;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(smallRecording(dir), false, nullptr, true));
    selectRows(w.bookmarkTable(), {0, 3});
    prompts.answerFile(Kind::SaveFile, dir.filePath(chosen), filter);
    w.exportRange();
    QCOMPARE(prompts.calls().size(), 1);
    const auto &call = prompts.calls().first();
    QCOMPARE(call.title, QStringLiteral("Export Range"));
    QCOMPARE(call.text, dir.filePath("VYN-range-20231114-221320.jsonl"));
    QCOMPARE(call.filter, QStringLiteral("JSON Lines (*.jsonl);;CSV (*.csv);;Text (*.txt)"));
    const QString path = dir.filePath(written);
    QVERIFY(QFile::exists(path));
    // Events at 3..14 ms.
    QCOMPARE(w.lastStatus(), "Exported 12 record(s) to " + QDir::toNativeSeparators(path) + ".");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    if (kind == "csv") {
        // The three escaped bytes are the UTF-8 byte order mark. The last escape ends where it
        // should because "t" is no hex digit; a first column starting with a to f would be
        // swallowed by it unless the literal were split.
        QVERIFY(content.startsWith("\xEF\xBB\xBFtime,t_us,port,dir,peer,bytes,hex,text\r\n"));
    } else if (kind == "text") {
        QVERIFY(content.startsWith("# "));
        QVERIFY(content.contains("# Columns: time  port  direction  peer  data\n"));
    } else {
        const QList<QJsonObject> lines = jsonLines(path);
        // The header and 12 records: the event at 15 ms lies on the end bound and is left out.
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.first().value("appVersion").toString(), QStringLiteral("9.9"));
        QCOMPARE(lines.at(1).value("hex").toString(), QStringLiteral("7833")); // "x3"
    }
}

// Debian's jq and python's csv module read the exported files.
void TestReplayWindowExport::readersTakeTheFiles()
{
    testsupport::TempFolder dir;
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(smallRecording(dir), false, nullptr, true));
    const QString jsonl = dir.filePath("all.jsonl");
    const QString csv = dir.filePath("all.csv");
    ReplayWindow::ExportResult result;
    // Neither an error string nor a progress function is required.
    QVERIFY(w.exportRangeTo(jsonl, kT0, kT0 + 19001, nullptr, &result, {}));
    QCOMPARE(result.records, 20);
    QVERIFY(w.exportRangeTo(csv, kT0, kT0 + 19001, nullptr, &result, {}));

    // The header has a format field and yields its value; a record has none, so // falls through
    // to its time. With -c each object gives one output line, hence 21 lines for the header and 20
    // records.
    const testsupport::ProcessResult jq =
        testsupport::runProgram("jq", {"-c", "[.format // .t] | .[0]", jsonl});
    QVERIFY2(jq.finished && jq.exitCode == 0, jq.err.constData());
    const QList<QByteArray> out = jq.out.trimmed().split('\n');
    QCOMPARE(out.size(), 21);
    QCOMPARE(out.first(), QByteArray("\"vyn-session\""));
    // Starts at 2 so that the first pair compared is two records; entry 0 is the header's text,
    // not a number.
    for (int i = 2; i < out.size(); ++i)
        QVERIFY(out.at(i - 1).toLongLong() <= out.at(i).toLongLong());
    QCOMPARE(out.at(1).toLongLong(), kT0);

    // utf-8-sig drops the byte order mark and newline='' leaves line ends to the csv module, so
    // both are checked on the raw bytes. The CRLF count matches the row count when each row, the
    // last included, ends in one and no field contains one. The first record's payload "x0" reads
    // 78 30, with a space that the JSON Lines hex does not have.
    const testsupport::ProcessResult py = testsupport::runSystemPython(
        {"-c",
         "import csv,sys\n"
         "f=open(sys.argv[1],newline='',encoding='utf-8-sig')\n"
         "rows=list(csv.reader(f))\n"
         "raw=open(sys.argv[1],'rb').read()\n"
         "assert raw.startswith(b'\\xef\\xbb\\xbf'), 'bom'\n"
         "assert raw.count(b'\\r\\n')==len(rows), 'crlf'\n"
         "print(rows[0][1], len(rows)-1, rows[1][1], rows[1][6], sep='|')\n",
         csv});
    QVERIFY2(py.finished && py.exitCode == 0, py.err.constData());
    QCOMPARE(py.out.trimmed(), QByteArray("t_us|20|") + QByteArray::number(kT0) + "|78 30");
}

// The open file, no shown port and a vanished file are refused; the open file stays as it
// was.
void TestReplayWindowExport::refusals()
{
    testsupport::TempFolder dir;
    const QString path = smallRecording(dir);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    Rig rig;
    testsupport::FakePrompts prompts;
    ReplayWindow w(rig.services());
    QString error;
    QVERIFY(!w.exportRangeTo(dir.filePath("x.jsonl"), 0, 1, &error, nullptr, {}));
    QCOMPARE(error, QStringLiteral("No recording is open."));
    QVERIFY(w.openFile(path, false, nullptr, true));
    // Another spelling of the open file's path: a plain comparison of strings would take it for a
    // different file and let the export replace the recording.
    const QString sameFile = dir.path() + "/./r.vynlog";
    QVERIFY(!w.exportRangeTo(sameFile, kT0, kT0 + 19001, &error, nullptr, {}));
    QCOMPARE(error, QStringLiteral("That is the file this window has open; choose another name."));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();
    // Through the command the refusal is a warning titled with it.
    prompts.answerFile(Kind::SaveFile, path, "JSON Lines (*.jsonl)");
    w.exportRange();
    // The file dialog comes first, then the warning. error still holds the text from the direct
    // call above, so the command has to refuse in the same words.
    QCOMPARE(prompts.calls().size(), 2);
    QCOMPARE(prompts.calls().at(1).title, QStringLiteral("Export Range"));
    QCOMPARE(prompts.calls().at(1).text, error);

    w.setPortShown(0, false);
    w.setPortShown(1, false);
    QVERIFY(!w.exportRangeTo(dir.filePath("x.jsonl"), kT0, kT0 + 19001, &error, nullptr, {}));
    QCOMPARE(error, QStringLiteral("No port is shown; choose some under View > Ports."));
    // One port is shown again, or the refusal for hidden ports could come before the one for the
    // missing file.
    w.setPortShown(0, true);
    QVERIFY(QFile::remove(path));
    QVERIFY(!w.exportRangeTo(dir.filePath("x.jsonl"), kT0, kT0 + 19001, &error, nullptr, {}));
    QCOMPARE(error, QDir::toNativeSeparators(path) + " can no longer be read.");
    QVERIFY(!QFile::exists(dir.filePath("x.jsonl")));
}

// A disk that fills during Export Range (a file-size limit in a child process, /dev/full as
// the target): an older file stays byte for byte and the error gives the system's reason.
void TestReplayWindowExport::exportOnAFullDisk_data()
{
    QTest::addColumn<QString>("name"); // in the folder, holding older content; or a device
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    // The header and 20 records need more than 512 bytes, so the write runs into the child's limit
    // and fails with EFBIG. /dev/full fails writes with ENOSPC by itself.
    QTest::newRow("JSON Lines") << "kept.jsonl" << qint64(512) << qt_error_string(EFBIG);
    QTest::newRow("CSV") << "kept.csv" << qint64(512) << qt_error_string(EFBIG);
    QTest::newRow("text") << "kept.txt" << qint64(512) << qt_error_string(EFBIG);
    QTest::newRow("/dev/full") << "/dev/full" << qint64(-1) << qt_error_string(ENOSPC);
}

void TestReplayWindowExport::exportOnAFullDisk()
{
    QFETCH(QString, name);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    testsupport::TempFolder dir;
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(smallRecording(dir), false, nullptr, true));
    const bool device = name.startsWith(QLatin1String("/dev/"));
    const QByteArray old("an older export\n");
    const QString target = device ? name : dir.writeFile(name, old);
    // A child that gave up root still reads the recording.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    testsupport::ChildLimits limits;
    limits.fileSizeBytes = limit;
    // With root's rights, an export that moves a finished file into place could replace the entry
    // under /dev. The device row gives them up, and the last check of this test makes sure the
    // entry is still no regular file.
    limits.unprivileged = device;
    // A failed check inside the child would not reach this process, so the lambda returns "1" or
    // "0" followed by the error text, and the parent compares that.
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        QString error;
        const bool ok = w.exportRangeTo(target, kT0, kT0 + 19001, &error, nullptr, {});
        return QByteArray(ok ? "1" : "0") + error.toUtf8();
    });
    QVERIFY(child.ok);
    QCOMPARE(
        QString::fromUtf8(child.output),
        QStringLiteral("0Could not save %1: %2").arg(QDir::toNativeSeparators(target), reason));
    QStringList files{QStringLiteral("r.vynlog")};
    if (!device) {
        QCOMPARE(testsupport::TempFolder::readFile(target), old);
        files.prepend(name);
    }
    // Hidden files are listed too, so that a temporary file left under a dot name would show.
    // entryList() sorts by name, which puts "kept" before "r.vynlog"; hence the prepend above.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
}

// From equal to to: the header and no records.
void TestReplayWindowExport::emptyRange()
{
    testsupport::TempFolder dir;
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(smallRecording(dir), false, nullptr, true));
    ReplayWindow::ExportResult result;
    // A wrong value to start with, so that the 0 below must come from the call.
    result.records = 99;
    const QString path = dir.filePath("empty.jsonl");
    // An event lies at exactly 5 ms, and with equal bounds even that one is out.
    QVERIFY(w.exportRangeTo(path, kT0 + 5000, kT0 + 5000, nullptr, &result, {}));
    QCOMPARE(result.records, 0);
    const QList<QJsonObject> lines = jsonLines(path);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().value("format").toString(), QStringLiteral("vyn-session"));
}

// The rows are the three ways a range can meet the cap: refused on the low estimate alone,
// measured while reading because just the high estimate is over, and accepted because the shown
// port costs little.
void TestReplayWindowExport::cap_data()
{
    QTest::addColumn<bool>("bulkShown"); // the port carrying the bulk is shown
    QTest::addColumn<bool>("middle");    // the middle of the recording, else all of it
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("read"); // the file was read (progress called)
    QTest::newRow("all shown, surely too large") << true << false << false << false;
    QTest::newRow("all shown, maybe too large, fits") << true << true << true << true;
    QTest::newRow("bulk hidden, fits") << false << false << true << true;
}

// A cap scaled down: with every port shown a range surely over it is refused before
// reading; one that may be over it is measured while reading; hidden ports do not count
// but advance the progress.
void TestReplayWindowExport::cap()
{
    QFETCH(bool, bulkShown);
    QFETCH(bool, middle);
    QFETCH(bool, ok);
    QFETCH(bool, read);
    testsupport::TempFolder dir;
    Recording r(textPorts(5));
    // p5 (hidden unless shown) carries four events in five with 400 bytes, p1 the fifth
    // with 100.
    for (int i = 0; i < 12000; ++i) {
        // This gives p1 2400 events at 240 and p5 9600 at 540: 576000 and 5184000, together
        // 5760000. Against a cap of 655360 the whole recording is far over, while p1 alone fits.
        const bool p1 = i % 5 == 4;
        r.event(p1 ? 0 : 4, kT0 + i * 1000LL, QByteArray(p1 ? 100 : 400, char('a' + i % 26)));
    }
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    // The default is 64 MiB, too much to exceed with a small recording, so a lower cap is set
    // below.
    QCOMPARE(w.exportCapBytes(), 67108864);
    if (bulkShown)
        w.setPortShown(4, true);
    // The middle: 600 events of p5 (540 each) and 150 of p1 (240 each).
    const qint64 exact = 600 * 540 + 150 * 240;
    const qint64 from = middle ? kT0 + 4000000 : kT0;
    const qint64 to = middle ? kT0 + 4750000 : kT0 + 12000000;
    long long low = 0, high = 0;
    w.rangeCost(from, to, &low, &high);
    qint64 cap = 640 * 1024; // p1's 2400 events of the whole file cost 576000
    if (middle) {
        QVERIFY(low <= exact && exact < high);
        // Halfway between the true cost of 360000 and the high estimate, so the estimates cannot
        // settle the matter and the events have to be read. If high were 800000, the cap would be
        // 580000.
        cap = (exact + high) / 2; // may be over it, but is not
    }
    w.setExportCapBytes(cap);
    int calls = 0;
    QString error;
    ReplayWindow::ExportResult result;
    const QString path = dir.filePath("range.jsonl");
    const bool done = w.exportRangeTo(path, from, to, &error, &result, [&calls](double) {
        ++calls;
        return true;
    });
    QCOMPARE(done, ok);
    // The middle holds just 750 events, which can be too few for even one progress call, so there
    // a successful export stands in as proof that the file was read.
    QCOMPARE(calls > 0 || (middle && ok), read);
    QCOMPARE(QFile::exists(path), ok);
    if (!ok) {
        // The message quotes the high estimate for the range, and the cap of 655360 bytes as
        // 640.00 KiB.
        QCOMPARE(error, QStringLiteral("The range holds about %1; Export Range handles up to "
                                       "640.00 KiB. Choose a shorter range.")
                            .arg(QLocale().formattedDataSize(high, 2, QLocale::DataSizeIecFormat)));
        return;
    }
    QCOMPARE(result.records, middle ? 750 : 2400);
    QCOMPARE(jsonLines(path).size(), result.records + 1);
    // One call for each full block of events; the division drops the remainder, which gets no call
    // of its own.
    if (!bulkShown) // all 12000 events were read, hidden ones included
        QCOMPARE(calls, 12000 / ReplayWindow::kExportProgressEvents);
    // Over the measured cost while reading: refused with the cap text.
    if (middle) {
        // One byte below the true cost of the middle, so the same range that just fitted must now
        // be refused.
        w.setExportCapBytes(exact - 1);
        QVERIFY(!w.exportRangeTo(dir.filePath("over.jsonl"), from, to, &error, nullptr, {}));
        QVERIFY(error.startsWith("The range holds about"));
        QVERIFY(!QFile::exists(dir.filePath("over.jsonl")));
    }
}

// Cancelling while reading leaves no file.
void TestReplayWindowExport::cancelled()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    for (int i = 0; i < 10000; ++i)
        r.event(0, kT0 + i * 1000LL, "c");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    QList<double> fractions;
    QString error;
    const QString path = dir.filePath("c.csv");
    // The first call returns true and the second false. That the list ends with two entries shows
    // that no further call follows a false.
    QVERIFY(!w.exportRangeTo(path, kT0, kT0 + 10000000, &error, nullptr, [&](double f) {
        fractions << f;
        return fractions.size() < 2;
    }));
    QCOMPARE(error, QStringLiteral("Export Range was cancelled."));
    QCOMPARE(fractions.size(), 2);
    QVERIFY(fractions.at(0) > 0.3 && fractions.at(0) < 0.5);
    QVERIFY(!QFile::exists(path));
    // The one file left is the recording, so no partly written export stays behind under another
    // name either.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() == 1);

    // Through the command: its progress dialog cancelled while reading; no box follows.
    testsupport::FakePrompts prompts;
    prompts.answerFile(Kind::SaveFile, path, "CSV (*.csv)");
    bool cancelledDialog = false;
    // Queued before exportRange(), which returns only when the export has ended; the timer fires
    // once the running export lets events through. The flag shows that the dialog was there to
    // cancel, since a missing one would otherwise go unnoticed here.
    QTimer::singleShot(0, &w, [&] {
        if (auto *dialog = w.findChild<QProgressDialog *>()) {
            dialog->cancel();
            cancelledDialog = true;
        }
    });
    w.exportRange();
    QVERIFY(cancelledDialog);
    QCOMPARE(prompts.calls().size(), 1);
    QVERIFY(!QFile::exists(path));
}

// "-copy" goes in before the suffix, and a name without one gets .vynlog. A session's suggestion
// carries a time stamp in place of the file's own name, so just its prefix can be given here.
void TestReplayWindowExport::saveCopyNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("temporary");
    QTest::addColumn<QString>("suggested"); // a prefix when temporary
    QTest::newRow("jsonl") << "trace.jsonl" << false << "trace-copy.jsonl";
    QTest::newRow("no suffix") << "trace" << false << "trace-copy.vynlog";
    QTest::newRow("session") << "VYN-session-tmp.vynlog" << true << "VYN-session-";
}

// Save a Copy suggests a name beside the file, or for a session replay one in the stored last
// folder; the copy carries the bookmarks and the window's list is saved.
void TestReplayWindowExport::saveCopyNames()
{
    QFETCH(QString, file);
    QFETCH(bool, temporary);
    QFETCH(QString, suggested);
    testsupport::TempFolder dir;
    testsupport::TempFolder last;
    Rig rig;
    // A folder apart from the recording's, so that a suggestion in the stored folder cannot be
    // mistaken for one beside the file.
    rig.settings.insert("Replay/LastDirectory", last.path());
    testsupport::FakePrompts prompts;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(smallRecording(dir, file), temporary, nullptr, true));
    w.addBookmarkAt(kT0 + 1000, {}, false);
    QVERIFY(w.document()->bookmarks().dirty());
    const QString copy = dir.filePath("copy.vynlog");
    prompts.answerFile(Kind::SaveFile, copy);
    w.saveCopy();
    const auto &call = prompts.calls().first();
    QCOMPARE(call.title, QStringLiteral("Save a Copy"));
    QCOMPARE(call.filter, QStringLiteral("VYN recordings (*.vynlog);;JSON Lines (*.jsonl)"));
    if (temporary) {
        QVERIFY2(call.text.startsWith(last.filePath(suggested)), qPrintable(call.text));
        // The stamp is not known in advance, so its shape is checked: eight digits for the date
        // and six for the time.
        QVERIFY(
            QRegularExpression("VYN-session-\\d{8}-\\d{6}\\.vynlog$").match(call.text).hasMatch());
    } else {
        QCOMPARE(call.text, dir.filePath(suggested));
    }
    QCOMPARE(w.lastStatus(), "Saved a copy to " + QDir::toNativeSeparators(copy) + ".");
    QVERIFY(!w.document()->bookmarks().dirty());
    QVERIFY(!w.isWindowModified());
    ReplayWindow again(rig.services());
    QVERIFY(again.openFile(copy, false, nullptr, true));
    // The four bookmarks of the recording and the one added above, which shows that the copy takes
    // the window's list and not the one in the opened file.
    QCOMPARE(again.document()->bookmarks().list().size(), 5);
    QCOMPARE(again.document()->index().eventCount, 20);

    // The open file is refused, with a warning box from the command.
    QString error;
    QVERIFY(!w.saveCopyTo(w.document()->path(), &error));
    QCOMPARE(error, QStringLiteral("That is the file this window has open; choose another name."));
    prompts.answerFile(Kind::SaveFile, w.document()->path());
    w.saveCopy();
    // last() because the list still holds the prompt of the first save, and the file dialog just
    // answered comes before the warning.
    QCOMPARE(prompts.calls().last().title, QStringLiteral("Save a Copy"));
    QCOMPARE(prompts.calls().last().text, error);
}

// The class with Q_OBJECT is declared in this source and not in a header, so its moc file has to
// be included here, after the class, under the source's own base name.
QTEST_MAIN(TestReplayWindowExport)
#include "tst_replay_window_export.moc"
