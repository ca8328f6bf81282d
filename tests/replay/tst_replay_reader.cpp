/*
 * Checks the reader that hands out the events of a recorded session one at a time through peek()
 * and pop(). Content is built as bytes, an indexer turns it into a ReplayIndex, and the reader
 * combines a device with a pointer to that index, so the index must outlive the reader. The index
 * supplies the event count and the checkpoints that seeking by ordinal or by time starts from.
 * Later tests cover an index that grows while being read, events split over several lines and
 * offsets beyond 32 bits.
 */
#include "replay/replay_reader.h"
#include "replay_fixture.h"
#include "support/peak_memory.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFile>

using namespace replayfixture;

namespace {
// A buffer that remembers where it was sought to.
class SeekLog : public QBuffer
{
public:
    // Positions in the order they were asked for, including seeks made while a reader is being set
    // up.
    QList<qint64> seeks;
    bool seek(qint64 pos) override
    {
        seeks.append(pos);
        return QBuffer::seek(pos);
    }
};

// peek() does not advance, so without the pop() the loop would never end. The source is left at
// its end, and a later call returns only what has been added since.
QList<ReplayEvent> drain(ReplaySource *source)
{
    QList<ReplayEvent> out;
    ReplayEvent e;
    while (source->peek(&e)) {
        out.append(e);
        source->pop();
    }
    return out;
}

} // namespace

// The tests share no members; each builds its own content, index and reader.
class TestReplayReader : public QObject
{
    Q_OBJECT

private slots:
    // With no events, each lookup ends at ordinal 0, which is also the count, and pop() at the end
    // changes nothing. A default event uses -1 for "no ordinal" and "no port", as 0 is a valid
    // value for both.
    void emptyIndex()
    {
        ReplayIndex index;
        ReplayReader reader(buffer({}), &index);
        ReplayEvent e;
        QVERIFY(!reader.peek(&e));
        QCOMPARE(reader.position(), 0);
        QCOMPARE(reader.ordinalAtTime(12345), 0);
        reader.pop();
        QCOMPARE(reader.position(), 0);
        QCOMPARE(ReplayEvent().ordinal, -1);
        QCOMPARE(ReplayEvent().port, -1);
    }

    void seeksThroughCheckpoints()
    {
        QByteArray content = header({port("p1"), port("p2")});
        QList<qint64> offsets;
        for (int i = 0; i < 3000; ++i) {
            // Remembers where each event's line begins, so that the seek can be checked against
            // the true byte offset.
            offsets.append(content.size());
            content += eventLine(1000 + i, i % 2 ? "p2" : "p1", 0, QByteArray::number(i));
            // Unreadable lines are mixed in to show that ordinals count events and not lines.
            if (i % 100 == 0)
                content += "garbage\n";
        }
        const ReplayIndex index = indexOf(content);
        auto device = std::make_unique<SeekLog>();
        device->setData(content);
        QVERIFY(device->open(QIODevice::ReadOnly));
        SeekLog *log = device.get();
        ReplayReader reader(std::move(device), &index);

        // Drops what was logged during construction, leaving only the seek under test.
        log->seeks.clear();
        QVERIFY(reader.seekOrdinal(2500));
        // A single seek to the checkpoint at event 2048; the remaining 2500 - 2048 = 452 events
        // are read through and skipped.
        QCOMPARE(log->seeks, QList<qint64>({offsets[2048]}));
        ReplayEvent e;
        QVERIFY(reader.peek(&e));
        QCOMPARE(e.ordinal, 2500);
        QCOMPARE(e.event.data, QByteArray("2500"));
        // 1000 + 2500. Even events belong to p1, which is port 0, and odd ones to p2, which is
        // port 1.
        QCOMPARE(e.event.tUs, 3500);
        QCOMPARE(e.t, 3500);
        QCOMPARE(e.port, 0);
        QCOMPARE(e.event.seq, quint64(0));
        QVERIFY(reader.peek(&e)); // idempotent until pop
        QCOMPARE(e.ordinal, 2500);
        reader.pop();
        QVERIFY(reader.peek(&e));
        QCOMPARE(e.ordinal, 2501);
        QCOMPARE(e.port, 1);
        QVERIFY(reader.unreadableLines() > 0);

        // Ordinals out of range are clamped and still succeed: -5 goes to the first event, and
        // anything past the end to the position after the last one.
        QVERIFY(reader.seekOrdinal(-5));
        QVERIFY(reader.peek(&e));
        QCOMPARE(e.ordinal, 0);
        QVERIFY(reader.seekOrdinal(index.eventCount + 10));
        QCOMPARE(reader.position(), index.eventCount);
        QVERIFY(!reader.peek(&e));
    }

    void playTimesAndTimeLookup()
    {
        // The third event was recorded at 15, after one at 20, as if the clock had been set back.
        const QByteArray content = eventLine(10, "p1", 0, "a") + eventLine(20, "p1", 0, "b") +
                                   eventLine(15, "p1", 2, "note") + eventLine(30, "p1", 1, "d");
        const ReplayIndex index = indexOf(content, {2, 65536, 0});
        ReplayReader reader(buffer(content), &index);
        const QList<ReplayEvent> all = drain(&reader);
        QCOMPARE(all.size(), 4);
        QList<qint64> play, recorded;
        for (const ReplayEvent &e : all) {
            play.append(e.t);
            recorded.append(e.event.tUs);
        }
        // Play times never go backwards: each is the largest recorded time so far, so the event
        // from 15 plays at 20. The recorded times stay as they were.
        QCOMPARE(play, QList<qint64>({10, 20, 20, 30}));
        QCOMPARE(recorded, QList<qint64>({10, 20, 15, 30}));
        QCOMPARE(all[2].event.kind, quint8(2));
        QCOMPARE(all[2].event.text, QStringLiteral("note"));
        QVERIFY(all[2].event.data.isEmpty());
        // The lookup returns the first event whose play time is not before the given time. 16
        // therefore leads to ordinal 1, and 31, past the end, to the count of 4.
        QCOMPARE(reader.ordinalAtTime(20), 1);
        QCOMPARE(reader.ordinalAtTime(16), 1);
        QCOMPARE(reader.ordinalAtTime(31), 4);
        QCOMPARE(reader.ordinalAtTime(0), 0);
        QCOMPARE(reader.ordinalAtTime(21), 3); // the reversed event plays at 20
    }

    void sameTimeAcrossACheckpoint()
    {
        const QByteArray content = eventLine(5, "p1", 0, "a") + eventLine(7, "p1", 0, "b") +
                                   eventLine(7, "p1", 0, "c") + eventLine(9, "p1", 0, "d");
        const ReplayIndex index = indexOf(content, {2, 65536, 0}); // checkpoints 0 and 2
        ReplayReader reader(buffer(content), &index);
        // The checkpoint at ordinal 2 has time 7 as well. Starting from it would miss "b" at
        // ordinal 1, so the search has to begin at the checkpoint before.
        QCOMPARE(reader.ordinalAtTime(7), 1);
        ReplayEvent e;
        // A new reader would stand at "a"; that "b" comes next shows that the lookup also moves
        // the reader.
        QVERIFY(reader.peek(&e));
        QCOMPARE(e.event.data, QByteArray("b"));
    }

    void unknownPortAndGrowingIndex()
    {
        // "zz" is as long as "p1", so the offsets in the other index still fit this content.
        const QByteArray content = eventLine(1, "p1", 0, "a") + eventLine(2, "zz", 0, "b");
        // An index of another file that knows only p1.
        ReplayIndex index = indexOf(eventLine(1, "p1", 0, "a") + eventLine(2, "p1", 0, "b"));
        ReplayReader reader(buffer(content), &index);
        QList<ReplayEvent> all = drain(&reader);
        QCOMPARE(all.size(), 2);
        // An event of a port the index does not know is still delivered, marked with -1.
        QCOMPARE(all[1].port, -1);

        // The reader hands out only counted events and continues when the index grows.
        testsupport::TempFolder folder;
        const QString path = folder.filePath("g.vynlog");
        QFile out(path);
        // Unbuffered, so that each write can be seen at once through the other handles open on
        // this file.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        out.write(eventLine(1, "p1", 0, "a") + eventLine(2, "p1", 0, "b"));
        QFile indexDevice(path);
        QVERIFY(indexDevice.open(QIODevice::ReadOnly));
        ReplayIndex grown;
        {
            ReplayIndexer indexer(&indexDevice, &grown);
            while (indexer.step(1 << 20)) {
            }
        }
        auto file = std::make_unique<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        ReplayReader live(std::move(file), &grown);
        // The reader is now at its end and stays in use; it has to carry on from here.
        QCOMPARE(drain(&live).size(), 2);
        out.write(eventLine(3, "p1", 0, "c"));
        ReplayEvent e;
        QVERIFY(!live.peek(&e)); // not counted yet
        {
            // A second indexer on the same device and index goes on where the first ended.
            // Counting from the start again would not give the new event ordinal 2.
            ReplayIndexer indexer(&indexDevice, &grown);
            while (indexer.step(1 << 20)) {
            }
        }
        all = drain(&live);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].ordinal, 2);
        QCOMPARE(all[0].event.data, QByteArray("c"));
    }

    void longEventComesBackWhole()
    {
        SessionEvent big;
        big.kind = 1;
        big.tUs = 77;
        big.peer = QStringLiteral("peer");
        // One byte more than 8 MiB. The event may come out as several lines, so the test joins
        // whatever arrives and expects time, kind and peer on every piece.
        big.data.resize(8388609);
        // The value depends on the position, so lost or swapped pieces show up. The product stays
        // below 2^31 for this size, just over 1.09 billion at the end.
        for (int i = 0; i < big.data.size(); ++i)
            big.data[i] = char((i * 131) >> 3);
        QByteArray content = header({port("p1")});
        for (const QString &line : SessionExport::eventLines(big, QStringLiteral("p1")))
            content += line.toUtf8() + '\n';
        const ReplayIndex index = indexOf(content);
        QCOMPARE(index.unreadableLines, 0);
        QCOMPARE(index.dataBytes, big.data.size());
        ReplayReader reader(buffer(content), &index);
        QByteArray joined;
        for (const ReplayEvent &e : drain(&reader)) {
            QCOMPARE(e.event.tUs, big.tUs);
            QCOMPARE(e.event.kind, big.kind);
            QCOMPARE(e.event.peer, big.peer);
            joined += e.event.data;
        }
        QVERIFY(joined == big.data);
    }

    void beyondFourGiB()
    {
        // A sparse file: a data line, a line of 4 GiB + 1000 zero bytes, then data lines.
        // The reader keeps its memory bound and later offsets are the true 64-bit ones.
        testsupport::TempFolder folder;
        const QString path = folder.filePath("sparse.vynlog");
        const QByteArray first = eventLine(1, "p1", 0, "A");
        // The cast comes before the shift, since shifting a plain int by 32 is undefined. An
        // offset cut to 32 bits would lose the 2^32 and point near the start of the file.
        const qint64 hole = (qint64(1) << 32) + 1000;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(first);
            // Extends the file without writing the zeros, so on a file system with sparse files
            // the 4 GiB take up next to no space.
            QVERIFY(f.resize(first.size() + hole));
            QVERIFY(f.seek(first.size() + hole));
            // The leading newline ends the line of zeros; without it the event "B" would become
            // part of that line.
            f.write("\n" + eventLine(2, "p1", 0, "B") + eventLine(3, "p1", 1, "C"));
        }
        // The peak has to be reset first, or an earlier test's larger peak would hide or distort
        // the growth measured here.
        testsupport::resetPeakResident();
        const qint64 peakBefore = testsupport::residentKiB();
        QFile device(path);
        QVERIFY(device.open(QIODevice::ReadOnly));
        ReplayIndex index;
        {
            ReplayIndexer indexer(&device, &index, {1, 65536, 1 << 20});
            while (indexer.step(64 << 20)) {
            }
            QVERIFY(indexer.done());
        }
        // Both values are in KiB, so the limit is 64 MiB, a small fraction of the long line, which
        // therefore cannot have been held in memory as a whole.
        QVERIFY(testsupport::peakResidentKiB() - peakBefore < 64 * 1024);
        QCOMPARE(index.eventCount, 3);
        QCOMPARE(index.unreadableLines, 1);
        QCOMPARE(int(index.checkpoints.size()), 3);
        // The second event starts after the first line, the zeros and the one newline that ends
        // them.
        QCOMPARE(index.checkpoints[1].offset, first.size() + hole + 1);
        QVERIFY(index.checkpoints[1].offset > (qint64(1) << 32));
        QCOMPARE(index.indexedTo, device.size());

        auto file = std::make_unique<QFile>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        ReplayReader reader(std::move(file), &index);
        // Ordinal 2 lies beyond 4 GiB, so the reader has to seek with the full 64-bit offset to
        // get "C".
        QVERIFY(reader.seekOrdinal(2));
        ReplayEvent e;
        QVERIFY(reader.peek(&e));
        QCOMPARE(e.event.data, QByteArray("C"));
        QCOMPARE(e.ordinal, 2);
    }
};

PELORIN_TEST_MAIN(TestReplayReader)
#include "tst_replay_reader.moc"
