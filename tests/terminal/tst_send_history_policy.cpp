// The send history's retention: the cap over entries and bytes, the merge of two histories,
// and the shared archive over the isolated per-user settings of the test.
#include "terminal/send_history_policy.h"

#include "support/limited_child.h"
#include "support/test_support.h"

#include <QSettings>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using quota::HistoryCap;
using quota::HistoryCut;

namespace {

// Gives `count` distinct entries, e0, e1 and so on up to count - 1, so no de-duplication step can
// shrink them and a test can count on the length. A long prefix makes them heavy as well as many.
QStringList numbered(int count, const QString &prefix = QStringLiteral("e"))
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << prefix + QString::number(i);
    return out;
}

// An archive over `settings` that holds `archived` (none: the setting is absent).
quota::SendHistoryArchive archiveHolding(QSettings &settings, const QStringList &archived)
{
    // An empty list written here would still create the key, and takeMergedInto() checks whether
    // the key exists.
    if (!archived.isEmpty())
        settings.setValue("SendHistoryArchive", archived);
    // The archive works on the caller's settings object through this pointer, so the callers
    // declare the settings before the archive, which makes them outlive it.
    return quota::SendHistoryArchive(&settings);
}

} // namespace

// QTest calls init() before each data row, not just once per slot, so rows that share the default
// settings store cannot see each other's archive. Slots ending in _data only fill the table for
// the slot of the same name.
class TestSendHistoryPolicy : public QObject
{
    Q_OBJECT

private slots:
    // A default-constructed QSettings addresses the application's own store, the same one that a
    // plain `QSettings settings;` opens in the tests below.
    void init() { QSettings().clear(); }

    void historyBytesCountsUtf8_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<qint64>("bytes");
        // QTest compares the type of each streamed value with its column, so a bare 0 (an int)
        // would be refused in a qint64 column. That is why the numbers in these tables are
        // wrapped.
        QTest::newRow("empty") << QStringList() << qint64(0);
        QTest::newRow("ascii") << QStringList{"abc", "de"} << qint64(5);
        QTest::newRow("two-byte") << QStringList{QString::fromUtf8("é")} << qint64(2);
        QTest::newRow("three-byte") << QStringList{QString::fromUtf8("中文")} << qint64(6);
        // One character outside the BMP takes two QChars but a single four-byte UTF-8 sequence, so
        // a count that encoded each QChar on its own would miss the 4.
        QTest::newRow("surrogate pair")
            << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80")} << qint64(4);
        // The expected size comes from Qt's own conversion, so the row demands agreement with
        // toUtf8() without fixing how an unpaired surrogate is written.
        QTest::newRow("lone surrogate") << QStringList{QString(QChar(0xD800)) + "a"}
                                        << QString(QChar(0xD800)).append('a').toUtf8().size();
    }

    void historyBytesCountsUtf8()
    {
        QFETCH(QStringList, history);
        QFETCH(qint64, bytes);
        QCOMPARE(quota::historyBytes(history), bytes);
        // The second count checks the table's literals too. It adds entry by entry, so no
        // separator between entries is counted.
        qint64 viaUtf8 = 0;
        for (const QString &entry : history)
            viaUtf8 += entry.toUtf8().size();
        QCOMPARE(bytes, viaUtf8);
    }

    void capHistory_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<qint64>("entries");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("kept");

        // A limit of zero or below is switched off, which lets a row test one limit alone. "bytes
        // bind exactly" shows that the byte limit is inclusive: 4 + 4 = 8 fits, and the next 2
        // would make 10.
        QTest::newRow("empty") << QStringList() << qint64(3) << qint64(10) << 0;
        QTest::newRow("within both") << QStringList{"aa", "bb"} << qint64(3) << qint64(10) << 2;
        QTest::newRow("entries bind") << numbered(5) << qint64(3) << qint64(0) << 3;
        QTest::newRow("bytes bind exactly")
            << QStringList{"aaaa", "bbbb", "cc"} << qint64(0) << qint64(8) << 2;
        // The newest entry survives even when it alone breaks the byte limit (200000 against
        // 102400), so a cap never empties a history that had something in it.
        QTest::newRow("first entry alone over bytes")
            << QStringList{QString(200000, 'x'), "a", "b"} << qint64(1000) << qint64(102400) << 1;
        QTest::newRow("no limits") << numbered(50) << qint64(0) << qint64(-1) << 50;
        // The cut is a clean split, not a best fit: after "aaaa" the 8 bytes of the second entry
        // would make 12, and "c" goes with it although 4 + 1 = 5 would fit into 6.
        QTest::newRow("a small later entry is cut once one fails")
            << QStringList{"aaaa", "bbbbbbbb", "c"} << qint64(0) << qint64(6) << 1;
        QTest::newRow("1001 short entries")
            << numbered(1001) << qint64(1000) << qint64(102400) << 1000;
    }

    void capHistory()
    {
        QFETCH(QStringList, history);
        QFETCH(qint64, entries);
        QFETCH(qint64, bytes);
        QFETCH(int, kept);
        const HistoryCut cut = quota::capHistory(history, HistoryCap{entries, bytes});
        // Both halves are compared, so together they must be the whole input in its old order:
        // nothing lost, repeated or moved.
        QCOMPARE(cut.kept, history.first(kept));
        QCOMPARE(cut.cut, history.sliced(kept));
    }

    void mergeHistory_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<qint64>("entries");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("cut");

        QTest::newRow("first order wins")
            << QStringList{"b", "a"} << QStringList{"a", "c"} << qint64(10)
            << QStringList{"b", "a", "c"} << QStringList();
        // Entries dropped as empty or repeated do not show up in `cut`; only what the cap removes
        // does. Otherwise a caller that archives the cut would store duplicates.
        QTest::newRow("empty and repeated dropped")
            << QStringList{"", "a", "a"} << QStringList{"", "b", "a"} << qint64(10)
            << QStringList{"a", "b"} << QStringList();
        QTest::newRow("cap cuts the tail")
            << QStringList{"a", "b"} << QStringList{"c", "d"} << qint64(3)
            << QStringList{"a", "b", "c"} << QStringList{"d"};
    }

    void mergeHistory()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(qint64, entries);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, cut);
        const HistoryCut merged = quota::mergeHistory(first, second, HistoryCap{entries, 0});
        QCOMPARE(merged.kept, kept);
        QCOMPARE(merged.cut, cut);
    }

    // With no settings object behind it the archive stores nothing and reports 0 added, but the
    // merge still does its work: the repeated "x" comes back once.
    void archiveWithoutStoreIsEmpty()
    {
        quota::SendHistoryArchive archive;
        QCOMPARE(archive.stash({"a"}, quota::kSendHistoryCap), 0);
        QVERIFY(archive.entries().isEmpty());
        QVERIFY(archive.toText().isEmpty());
        QCOMPARE(archive.takeMergedInto({"x", "x"}, quota::kSendHistoryCap), QStringList{"x"});
    }

    // Stashing puts the cut in front, archives a repeat once, writes nothing when the list
    // stays the same, and loses what the archive's own cap cuts.
    void stash_data()
    {
        QTest::addColumn<QStringList>("archived");
        QTest::addColumn<QStringList>("cut");
        QTest::addColumn<qint64>("entries");
        QTest::addColumn<QStringList>("after");
        // Counts texts that were not archived before, not the entries passed in. A repeat that
        // only moves to the front adds 0, and in the full archive "n1" counts 1 although "o3"
        // falls off the end.
        QTest::addColumn<int>("added");

        QTest::newRow("into empty")
            << QStringList() << QStringList{"a", "b"} << qint64(10) << QStringList{"a", "b"} << 2;
        QTest::newRow("in front") << QStringList{"old"} << QStringList{"new"} << qint64(10)
                                  << QStringList{"new", "old"} << 1;
        QTest::newRow("same text cut twice")
            << QStringList{"a"} << QStringList{"a", "a"} << qint64(10) << QStringList{"a"} << 0;
        QTest::newRow("repeat moves forward") << QStringList{"x", "a"} << QStringList{"a"}
                                              << qint64(10) << QStringList{"a", "x"} << 0;
        QTest::newRow("full archive loses its oldest")
            << QStringList{"o1", "o2", "o3"} << QStringList{"n1"} << qint64(3)
            << QStringList{"n1", "o1", "o2"} << 1;
        QTest::newRow("empty cut")
            << QStringList{"a"} << QStringList() << qint64(10) << QStringList{"a"} << 0;
    }

    void stash()
    {
        QFETCH(QStringList, archived);
        QFETCH(QStringList, cut);
        QFETCH(qint64, entries);
        QFETCH(QStringList, after);
        QFETCH(int, added);
        QSettings settings;
        quota::SendHistoryArchive archive = archiveHolding(settings, archived);
        QCOMPARE(archive.stash(cut, HistoryCap{entries, 0}), added);
        QCOMPARE(archive.entries(), after);
        // A second store over the same settings sees the same archive.
        QCOMPARE(quota::SendHistoryArchive(&settings).entries(), after);
    }

    // A stash that changes nothing leaves the settings file untouched (its time stays).
    void unchangedStashWritesNothing()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath("archive.ini");
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("SendHistoryArchive", QStringList{"a", "b"});
        // The file has to exist on disk before its time can be set back.
        settings.sync();
        // A day in the past makes any later write visible in the file time without sleeping
        // through the file system's time resolution.
        const QDateTime past = QDateTime::currentDateTime().addDays(-1);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
        quota::SendHistoryArchive archive(&settings);
        // "a" already leads the list, so putting it in front gives the same order. The next call
        // reaches the same list with a cap of exactly its two entries.
        QCOMPARE(archive.stash({"a"}, quota::kSendHistoryCap), 0);
        QCOMPARE(archive.stash({"a", "b"}, HistoryCap{2, 0}), 0);
        settings.sync();
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), past.toSecsSinceEpoch());
        // A change does write.
        QCOMPARE(archive.stash({"c"}, quota::kSendHistoryCap), 1);
        settings.sync();
        QVERIFY(QFileInfo(path).lastModified() > past);
        QCOMPARE(archive.entries(), (QStringList{"c", "a", "b"}));
    }

    // A stash the disk cannot take (a file-size limit below the new file's size) leaves the
    // settings file whole as it was, also once the settings object goes, and the archive as
    // it was stored.
    void stashOnAFullDisk()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath("archive.ini");
        {
            // The block ends the settings object, whose destructor writes the file, before the
            // bytes are read for comparison.
            QSettings settings(path, QSettings::IniFormat);
            // This filler brings the file to about 3 KB, below the 4096-byte limit. The stash adds
            // 20 entries of 101 or 102 characters, 2030 in all, and 3000 + 2030 is over it.
            settings.setValue("Other/kept", QString(3000, 'k'));
            settings.setValue("SendHistoryArchive", QStringList{"a", "b"});
        }
        const QByteArray before = testsupport::TempFolder::readFile(path);
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = 4096;
        // The limit applies to a whole process, so the stash runs in a child and hands its result
        // back as bytes. The inner block destroys the settings object in the child, while the
        // limit still holds.
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QStringList entries;
            {
                QSettings settings(path, QSettings::IniFormat);
                quota::SendHistoryArchive archive(&settings);
                archive.stash(numbered(20, QString(100, 'n')), quota::kSendHistoryCap);
                entries = archive.entries();
            }
            return entries.join('|').toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(child.output, QByteArray("a|b"));
        QCOMPARE(testsupport::TempFolder::readFile(path), before);
    }

    void takeMergedInto_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QStringList>("archived");
        QTest::addColumn<qint64>("entries");
        QTest::addColumn<QStringList>("merged");
        QTest::addColumn<QStringList>("left");

        // An archived entry that the history already holds counts as taken: "h" leaves the archive
        // without appearing twice in the result.
        QTest::newRow("all fit") << QStringList{"h"} << QStringList{"a", "h"} << qint64(10)
                                 << QStringList{"h", "a"} << QStringList();
        QTest::newRow("rest stays archived")
            << QStringList{"h1", "h2"} << QStringList{"a1", "a2", "a3"} << qint64(3)
            << QStringList{"h1", "h2", "a1"} << QStringList{"a2", "a3"};
        QTest::newRow("empty archive")
            << QStringList{"h"} << QStringList() << qint64(10) << QStringList{"h"} << QStringList();
    }

    void takeMergedInto()
    {
        QFETCH(QStringList, history);
        QFETCH(QStringList, archived);
        QFETCH(qint64, entries);
        QFETCH(QStringList, merged);
        QFETCH(QStringList, left);
        QSettings settings;
        quota::SendHistoryArchive archive = archiveHolding(settings, archived);
        QCOMPARE(archive.takeMergedInto(history, HistoryCap{entries, 0}), merged);
        QCOMPARE(archive.entries(), left);
        // An archive emptied by the merge removes its key instead of storing an empty list.
        QCOMPARE(settings.contains("SendHistoryArchive"), !left.isEmpty());
    }

    void toTextAndClear()
    {
        QSettings settings;
        settings.setValue("SendHistoryArchive", QStringList{"AB 01", QString::fromUtf8("é")});
        quota::SendHistoryArchive archive(&settings);
        // Each entry ends in a newline, the last one too, and the text is UTF-8: "é" becomes C3
        // A9.
        QCOMPARE(archive.toText(), QByteArray("AB 01\n\xC3\xA9\n"));
        archive.clear();
        QVERIFY(archive.entries().isEmpty());
        QVERIFY(!settings.contains("SendHistoryArchive"));
    }

    // A hand-edited archive setting of empty, repeated and huge entries is capped, never
    // trusted: the next stash leaves it within the cap and without repeats.
    void handEditedArchiveIsCapped()
    {
        QSettings settings;
        // "dup" stands before the huge entry so that it can survive: 300000 bytes break the byte
        // limit by themselves, and a cap cuts everything from the first entry that fails.
        QStringList edited{"", "dup", "dup", QString(300000, 'h')};
        edited += numbered(1500);
        settings.setValue("SendHistoryArchive", edited);
        quota::SendHistoryArchive archive(&settings);
        archive.stash({"new"}, quota::kSendHistoryCap);
        const QStringList after = archive.entries();
        QCOMPARE(after.first(), QString("new"));
        QCOMPARE(after.count("dup"), 1);
        // A null QString compares equal to an empty one, so this finds a leftover "" as well.
        QVERIFY(!after.contains(QString()));
        QVERIFY(after.size() <= 1000);
        QVERIFY(quota::historyBytes(after) <= 102400);
    }
};

PELORIN_TEST_MAIN(TestSendHistoryPolicy)
#include "tst_send_history_policy.moc"
