/*
 * Tests ReplayDocument on real files: a recording is opened, indexed to its end, given bookmarks
 * and then saved in place or copied, and the bytes on disk are compared with what was there
 * before. Saved bookmarks are read back by opening and indexing the result anew. Failures come
 * from real conditions, such as permissions, a file-size limit and a full device. Those checks run
 * in child processes where needed, so that the test process keeps its own rights and limits.
 */
#include "replay/replay_document.h"

#include "replay_fixture.h"
#include "support/limited_child.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The last line ends with a line feed; tests that need a cut line append a fragment of their own.
QByteArray sample()
{
    using namespace replayfixture;
    return header({port(QStringLiteral("p1"))}) +
           eventLine(1000000, QStringLiteral("p1"), 0, "hello") +
           eventLine(2000000, QStringLiteral("p1"), 1, "world");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // The count is compared with the size, so a short write is a failure too. Opening WriteOnly
    // empties a file that already exists.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    return testsupport::TempFolder::readFile(path);
}

// The steps depend on this order: indexing finds the bookmarks stored in the file, and adopting
// then brings them from the index into the document's list. Adopting any earlier would miss
// bookmarks further on.
std::unique_ptr<ReplayDocument> openIndexed(const QString &path, bool temporary = false)
{
    QString error;
    auto doc = ReplayDocument::open(path, temporary, &error);
    if (!doc)
        return nullptr;
    ReplayIndexer indexer = doc->indexer({});
    while (indexer.step(4194304)) {
    }
    doc->adoptIndexedBookmarks();
    return doc;
}

// A file that cannot be opened gives an empty list, just like one without bookmarks, so callers
// have to expect at least one entry for the check to mean anything.
QList<ReplayBookmark> bookmarksOfFile(const QString &path)
{
    auto doc = openIndexed(path);
    return doc ? doc->bookmarks().list() : QList<ReplayBookmark>();
}

// Runs check in this process, or, as root (who may read and write any file), in a child that
// gives up root first; the check's result, 0 for success.
int asUnprivileged(const std::function<int()> &check)
{
    if (::geteuid() != 0)
        return check();
    // The child gets a copy of this process's memory, so what the check does to objects is lost;
    // its exit status, and any change to files, is what remains.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        // Status 2 is kept for a failure here, and the checks use 3 and up for theirs. _exit skips
        // destructors and exit handlers, so the child does not delete the parent's temporary
        // folder.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check());
    }
    int status = 0;
    // A child ended by a signal has no exit status and gives -1, which cannot be mistaken for
    // success.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Lets other users into a temporary folder (made for its owner only).
bool openToOthers(const QString &path)
{
    // On a folder the execute right is the right to reach the files inside. Without it the
    // unprivileged child would fail on the path itself and not on the file's own permissions.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
}

} // namespace

class TestReplayDocument : public QObject
{
    Q_OBJECT

private slots:
    void openAndTemporaryFiles();
    void saveBookmarksRefuses_data();
    void saveBookmarksRefuses();
    void readOnlyFileIsRefused();
    void saveBookmarksAppends_data();
    void saveBookmarksAppends();
    void saveBookmarksOnAFullDisk_data();
    void saveBookmarksOnAFullDisk();
    void saveCopy();
    void saveCopyFailureLeavesDestination();
    void saveCopyOnAFullDisk_data();
    void saveCopyOnAFullDisk();
    void samePath_data();
    void samePath();
};

void TestReplayDocument::openAndTemporaryFiles()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.vynlog"));
    QString error;
    QVERIFY(!ReplayDocument::open(missing, true, &error));
    QVERIFY2(error.startsWith(
                 QStringLiteral("Could not open %1: ").arg(QDir::toNativeSeparators(missing))),
             qPrintable(error));
    // The message has to be longer than its fixed part, so a reason must follow the colon without
    // this test fixing its wording.
    QVERIFY(error.size() > QStringLiteral("Could not open %1: ").arg(missing).size());

    // A temporary document removes its file when it goes; a plain one never does.
    const QString temp = dir.filePath(QStringLiteral("temp.vynlog"));
    const QString kept = dir.filePath(QStringLiteral("kept.vynlog"));
    QVERIFY(writeFile(temp, sample()));
    QVERIFY(writeFile(kept, sample()));
    {
        // The inner block ends the document's life before the check that the file is gone. The
        // device is declared later and so is closed before the document goes.
        auto doc = openIndexed(temp, true);
        QVERIFY(doc);
        QCOMPARE(doc->title(), QStringLiteral("temp.vynlog"));
        QCOMPARE(doc->index().eventCount, 2);
        auto device = doc->openDevice();
        QVERIFY(device && device->isReadable() && !device->isWritable());
        QVERIFY(QFile::exists(temp));
    }
    QVERIFY(!QFile::exists(temp));
    // Resetting the returned pointer destroys the document at once, so the next check sees what
    // its destructor left.
    openIndexed(kept).reset();
    QVERIFY(QFile::exists(kept));

    // A temporary file that cannot be opened stays where it is.
    QVERIFY(openToOthers(dir.path()));
    const QString locked = dir.filePath(QStringLiteral("locked.vynlog"));
    QVERIFY(writeFile(locked, sample()));
    // With the read rights gone, opening fails for anyone but root, which is why the check runs
    // unprivileged.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner | QFileDevice::WriteOther));
    // The result tells the failures apart: 3 means the file opened after all, 4 that the message
    // was a different one.
    QCOMPARE(asUnprivileged([&] {
                 QString text;
                 if (ReplayDocument::open(locked, true, &text))
                     return 3;
                 return text.startsWith(QStringLiteral("Could not open ")) ? 0 : 4;
             }),
             0);
    QVERIFY(QFile::exists(locked));
}

void TestReplayDocument::saveBookmarksRefuses_data()
{
    // An empty expected text means that the save has to go through.
    QTest::addColumn<bool>("temporary");
    QTest::addColumn<QString>("recording"); // "%1" is the document's folder
    QTest::addColumn<QString>("expected");
    const QString temp = QStringLiteral(
        "This replay is not saved to a file yet; save a copy to keep your bookmarks.");
    const QString recorded =
        QStringLiteral("This file is still being recorded; save a copy to keep your bookmarks.");
    // Both reasons apply in this row, as the document is temporary and also the file being
    // recorded; the message about the temporary file wins.
    QTest::newRow("temporary first") << true << QStringLiteral("%1/a.vynlog") << temp;
    QTest::newRow("being recorded") << false << QStringLiteral("%1/a.vynlog") << recorded;
    // This row and the next name the document's own file in another way, by letter case and by a
    // detour through a folder x that does not exist, and both must still be refused.
    QTest::newRow("other letter case") << false << QStringLiteral("%1/A.VYNLOG") << recorded;
    QTest::newRow("other spelling") << false << QStringLiteral("%1/./x/../a.vynlog") << recorded;
    QTest::newRow("no recording") << false << QString() << QString();
    QTest::newRow("other file") << false << QStringLiteral("%1/b.vynlog") << QString();
}

void TestReplayDocument::saveBookmarksRefuses()
{
    QFETCH(bool, temporary);
    QFETCH(QString, recording);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vynlog"));
    QVERIFY(writeFile(path, sample()));
    const QByteArray before = readFile(path);
    auto doc = openIndexed(path, temporary);
    QVERIFY(doc);
    doc->bookmarks().add(1500000, QString(), QStringLiteral("mark"), QString());
    QString error;
    // An empty path is passed on as it is, since arg() on a string without a place marker prints a
    // warning.
    const bool saved =
        doc->saveBookmarks(recording.isEmpty() ? recording : recording.arg(dir.path()), &error);
    if (expected.isEmpty()) {
        QVERIFY2(saved, qPrintable(error));
        QVERIFY(!doc->bookmarks().dirty());
        QCOMPARE(bookmarksOfFile(path).size(), 1);
    } else {
        QVERIFY(!saved);
        QCOMPARE(error, expected);
        // After a refusal the list stays dirty and the file keeps its bytes, so the bookmarks can
        // still go into a copy.
        QVERIFY(doc->bookmarks().dirty());
        QCOMPARE(readFile(path), before);
    }
    doc.reset();
}

void TestReplayDocument::readOnlyFileIsRefused()
{
    // Root may write any file, so the refusal is checked in a child that gives up root.
    QTemporaryDir dir;
    QVERIFY(openToOthers(dir.path()));
    const QString path = dir.filePath(QStringLiteral("ro.vynlog"));
    QVERIFY(writeFile(path, sample()));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // Built before the child starts; the child returns a number and not a text, so it does the
    // comparison itself.
    const QByteArray expected =
        QStringLiteral("%1 is read-only; save a copy to keep your bookmarks.")
            .arg(QDir::toNativeSeparators(path))
            .toUtf8();

    // Each way to fail has its own number: 3 the file did not open, 4 the save went through, 5 the
    // message differs.
    const auto check = [&]() -> int {
        auto doc = openIndexed(path);
        if (!doc)
            return 3;
        doc->bookmarks().add(1, QString(), QStringLiteral("x"), QString());
        QString error;
        if (doc->saveBookmarks(QString(), &error))
            return 4;
        return error.toUtf8() == expected ? 0 : 5;
    };
    QCOMPARE(asUnprivileged(check), 0);
    QCOMPARE(readFile(path), sample());
}

void TestReplayDocument::saveBookmarksAppends_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("newlineFirst");
    QTest::newRow("ends with a line feed") << sample() << false;
    // The fragment stands for a recording cut off in the middle of a line. A bookmark line joined
    // straight to it would become part of the broken line and be lost to later readers.
    QTest::newRow("ends mid-line") << QByteArray(sample() + "{\"t\":3") << true;
    // With no bytes at all there is no line to end, so no line feed may come first.
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestReplayDocument::saveBookmarksAppends()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, newlineFirst);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vynlog"));
    QVERIFY(writeFile(path, content));
    auto doc = openIndexed(path);
    QVERIFY(doc);
    // Taken before the save: appending bookmarks must leave the index as it was, with the new line
    // beyond the indexed part.
    const qint64 indexedTo = doc->index().indexedTo;
    const qint64 events = doc->index().eventCount;
    doc->bookmarks().add(1500000, QStringLiteral("p1"), QStringLiteral("first"), QString());
    doc->bookmarks().add(1700000, QString(), QStringLiteral("second"), QStringLiteral("n"));
    QString error;
    QVERIFY2(doc->saveBookmarks(QString(), &error), qPrintable(error));
    QVERIFY(!doc->bookmarks().dirty());
    QCOMPARE(doc->index().indexedTo, indexedTo);
    QCOMPARE(doc->index().eventCount, events);

    const QByteArray after = readFile(path);
    // The old content has to be an untouched prefix, which rules out rewriting the file.
    QVERIFY(after.startsWith(content));
    QByteArray added = after.mid(content.size());
    QCOMPARE(added.startsWith('\n'), newlineFirst);
    if (newlineFirst)
        added.remove(0, 1);
    QVERIFY(added.endsWith('\n'));
    // Two bookmarks but one line feed: the whole list is stored in a single line.
    QCOMPARE(added.count('\n'), 1);
    QVERIFY(added.startsWith('{'));
    const QList<ReplayBookmark> read = bookmarksOfFile(path);
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).name, QStringLiteral("first"));
    QCOMPARE(read.at(0).port, QStringLiteral("p1"));
    QCOMPARE(read.at(1).note, QStringLiteral("n"));

    // Clean again, so a later index may replace the list.
    doc->index().bookmarks = {};
    doc->adoptIndexedBookmarks();
    QVERIFY(doc->bookmarks().list().isEmpty());
}

// A disk that fills during Save Bookmarks (a file-size limit a little above the recording's
// size): the recording keeps every byte and no cut line, the list stays unsaved, and the
// error gives the system's reason. The next save, with room, adds one whole line that
// every later open reads.
void TestReplayDocument::saveBookmarksOnAFullDisk_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("ends with a line feed") << sample();
    QTest::newRow("ends mid-line") << QByteArray(sample() + "{\"t\":3");
}

void TestReplayDocument::saveBookmarksOnAFullDisk()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vynlog"));
    QVERIFY(writeFile(path, content));
    auto doc = openIndexed(path);
    QVERIFY(doc);
    // The names alone come to 710 characters, 40 times 16 plus 70 digits, so the line cannot fit
    // into the 200 bytes of room given below.
    for (int i = 0; i < 40; ++i)
        doc->bookmarks().add(1000000 + i, QStringLiteral("p1"),
                             QStringLiteral("bookmark number %1").arg(i), QString());

    testsupport::ChildLimits limits;
    // The limit lies inside the new line and not at its start, so part of it can reach the file
    // before the write fails and has to be taken away again.
    limits.fileSizeBytes = content.size() + 200;
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        QString error;
        const bool ok = doc->saveBookmarks(QString(), &error);
        // The child reports in one string: 1 or 0 for saved or not, d or c for dirty or clean,
        // then the error. A failed save that keeps the list dirty starts with "0d".
        return QByteArray(ok ? "1" : "0") + QByteArray(doc->bookmarks().dirty() ? "d" : "c") +
               error.toUtf8();
    });
    QVERIFY(child.ok);
    // EFBIG is the system's error for a write past the file-size limit; a disk that is really full
    // gives ENOSPC.
    QCOMPARE(QString::fromUtf8(child.output),
             QStringLiteral("0dCould not save the bookmarks to %1: %2")
                 .arg(QDir::toNativeSeparators(path), qt_error_string(EFBIG)));
    QCOMPARE(readFile(path), content);

    QString error;
    // The attempt in the child changed neither this process's document nor its limits, so the same
    // bookmarks are still unsaved here and can be written now.
    QVERIFY2(doc->saveBookmarks(QString(), &error), qPrintable(error));
    const QByteArray after = readFile(path);
    QVERIFY(after.startsWith(content));
    // The 40 bookmarks take one line. After a cut line there is one more line feed, the one that
    // ends the fragment.
    QCOMPARE(after.mid(content.size()).count('\n'), content.endsWith('\n') ? 1 : 2);
    QCOMPARE(bookmarksOfFile(path).size(), 40);
}

void TestReplayDocument::saveCopy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.vynlog"));
    // Over 3 MiB without a final line feed on a line boundary: the copy must add one.
    QByteArray content = sample();
    const QByteArray filler =
        replayfixture::eventLine(2500000, QStringLiteral("p1"), 0, QByteArray(4000, 'x'));
    // Going at least 1000 bytes past a whole number of MiB means that a copy made in blocks has a
    // partly filled last one as well.
    while (content.size() < 3 * 1048576 + 1000)
        content += filler;
    content += "{\"t\":9"; // a cut last line
    QVERIFY(writeFile(path, content));
    // Opened as temporary because saving a copy is the way to keep such a recording; the bookmarks
    // could not be saved in place.
    auto doc = openIndexed(path, true);
    QVERIFY(doc);
    doc->bookmarks().add(2000000, QString(), QStringLiteral("copy mark"), QString());
    const QString copy = dir.filePath(QStringLiteral("copy.vynlog"));
    QString error;
    QVERIFY2(doc->saveCopy(copy, &error), qPrintable(error));
    QVERIFY(!doc->bookmarks().dirty());
    // The document does not move over to the copy: it keeps its path and stays temporary, so its
    // own file still goes when it does.
    QVERIFY(doc->temporary());
    QCOMPARE(doc->path(), path);
    const QByteArray written = readFile(copy);
    QVERIFY(written.startsWith(content + '\n'));
    // After the line feed that ends the cut line, exactly one line follows, the one with the
    // bookmarks.
    QCOMPARE(written.mid(content.size() + 1).count('\n'), 1);
    const QList<ReplayBookmark> read = bookmarksOfFile(copy);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.at(0).name, QStringLiteral("copy mark"));
    // The dirty flag is cleared although the bookmarks went into the copy alone; the recording
    // itself is unchanged.
    QCOMPARE(readFile(path), content);
}

void TestReplayDocument::saveCopyFailureLeavesDestination()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.vynlog"));
    QVERIFY(writeFile(path, sample()));
    auto doc = openIndexed(path);
    QVERIFY(doc);
    doc->bookmarks().add(1, QString(), QStringLiteral("x"), QString());

    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/copy.vynlog"));
    QString error;
    QVERIFY(!doc->saveCopy(nowhere, &error));
    QVERIFY2(error.startsWith(
                 QStringLiteral("Could not save %1: ").arg(QDir::toNativeSeparators(nowhere))),
             qPrintable(error));
    // A missing folder is an error and is not created along the way.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
    QVERIFY(doc->bookmarks().dirty());

    // The source is gone: an existing destination keeps what it had.
    const QString existing = dir.filePath(QStringLiteral("existing.vynlog"));
    QVERIFY(writeFile(existing, "old"));
    // saveCopy has to read the recording from its path at the time of saving, so removing the file
    // makes the copy fail after the document was opened and indexed.
    QVERIFY(QFile::remove(path));
    QVERIFY(!doc->saveCopy(existing, &error));
    QVERIFY(error.startsWith(
        QStringLiteral("Could not save %1: ").arg(QDir::toNativeSeparators(existing))));
    QCOMPARE(readFile(existing), QByteArray("old"));
    // Besides the old content, the folder must hold no half-written file from the failed copy.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             QStringList{QStringLiteral("existing.vynlog")});
}

// A disk that fills during Save a Copy: a file-size limit in a child process, and /dev/full
// as the destination. An existing destination stays byte for byte, the error gives the
// system's reason, and the bookmarks stay unsaved.
void TestReplayDocument::saveCopyOnAFullDisk_data()
{
    QTest::addColumn<QString>("target"); // empty: a file of the folder with older content
    QTest::addColumn<int>("events");     // of about 4 KB each
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    // With one event the copy is small enough to wait in the buffer, so going over 1024 bytes
    // shows up only when the buffer is written out. Twenty events, about 80 KB, run into the limit
    // of 20000 in the middle of the copying. The error must be reported in both cases.
    QTest::newRow("size limit, in the save-file's buffer")
        << QString() << 1 << qint64(1024) << qt_error_string(EFBIG);
    QTest::newRow("size limit, past the buffer")
        << QString() << 20 << qint64(20000) << qt_error_string(EFBIG);
    // There is no size limit in this row, given as -1; the device itself answers writes with
    // ENOSPC.
    QTest::newRow("/dev/full") << QStringLiteral("/dev/full") << 20 << qint64(-1)
                               << qt_error_string(ENOSPC);
}

void TestReplayDocument::saveCopyOnAFullDisk()
{
    QFETCH(QString, target);
    QFETCH(int, events);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.vynlog"));
    QByteArray content = sample();
    for (int i = 0; i < events; ++i)
        content +=
            replayfixture::eventLine(2500000 + i, QStringLiteral("p1"), 0, QByteArray(4000, 'x'));
    QVERIFY(writeFile(path, content));
    auto doc = openIndexed(path);
    QVERIFY(doc);
    doc->bookmarks().add(2000000, QString(), QStringLiteral("mark"), QString());
    const QString existing = dir.filePath(QStringLiteral("existing.vynlog"));
    QVERIFY(writeFile(existing, "the older copy\n"));
    // The path of the temporary folder is not known when the rows are made, so an empty target is
    // filled in here.
    if (target.isEmpty())
        target = existing;
    // A child that gave up root still reads the recording.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));

    testsupport::ChildLimits limits;
    limits.fileSizeBytes = limit;
    // Root may create and replace entries in /dev, so for this target the child gives up root and
    // cannot put a regular file in the device's place.
    limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        QString error;
        const bool ok = doc->saveCopy(target, &error);
        return QByteArray(ok ? "1" : "0") + QByteArray(doc->bookmarks().dirty() ? "d" : "c") +
               error.toUtf8();
    });
    QVERIFY(child.ok);
    QCOMPARE(
        QString::fromUtf8(child.output),
        QStringLiteral("0dCould not save %1: %2").arg(QDir::toNativeSeparators(target), reason));
    QCOMPARE(readFile(existing), QByteArray("the older copy\n"));
    QCOMPARE(readFile(path), content);
    // A temporary file beside the destination may have a name starting with a dot, so hidden files
    // are listed too. The list is sorted by name, which puts existing.vynlog first.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("existing.vynlog"), QStringLiteral("rec.vynlog")}));
    // The device must still be a device: a copy finished by renaming a file over it would have
    // made it a regular file.
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
}

void TestReplayDocument::samePath_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("same");
    // Nothing exists under this path, so the answer has to come from the text alone: dot-dot is
    // resolved and letter case ignored.
    QTest::newRow("case and dot-dot, missing") << "/data/Logs/a.vynlog"
                                               << "/data/logs/../Logs/A.VYNLOG" << false << true;
    QTest::newRow("case and dot-dot, existing") << "%1/Logs/a.vynlog"
                                                << "%1/logs/../Logs/A.VYNLOG" << true << true;
    QTest::newRow("other files") << "%1/Logs/a.vynlog"
                                 << "%1/Logs/b.vynlog" << true << false;
    // Two empty paths are not the same file, so an empty path for "nothing is being recorded"
    // matches no document.
    QTest::newRow("both empty") << ""
                                << "" << false << false;
    QTest::newRow("one empty") << "/data/a"
                               << "" << false << false;
}

void TestReplayDocument::samePath()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, create);
    QFETCH(bool, same);
    QTemporaryDir dir;
    if (create) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Logs")));
        // Both spellings are made so that going through logs and back up also works where the file
        // system tells letter case apart; where it does not, mkpath accepts the folder that is
        // already there.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("logs")));
        // Only the first path gets a file. The second one, in its own spelling, may be missing on
        // disk and still has to compare as the row says.
        QVERIFY(writeFile(a.arg(dir.path()), "x"));
        a = a.arg(dir.path());
        b = b.arg(dir.path());
    }
    QCOMPARE(ReplayFiles::samePath(a, b), same);
    // The answer must not depend on the order of the two paths, which matters most when just one
    // of them exists or is empty.
    QCOMPARE(ReplayFiles::samePath(b, a), same);
}

PELORIN_TEST_MAIN(TestReplayDocument)
#include "tst_replay_document.moc"
