/*
 * Checks both ends of a file transfer on disk: XferFileSource, which reads the file to send and
 * notices when it changes, and XferFileSink, which stores what arrives. A sink is opened with the
 * announced meta data, writes to a hidden ".part" file, and ends with commit(), which gives the
 * file its final name, or discard(), which keeps it as ".partial" or deletes it. The tests follow
 * that order and then look at the folder itself, since the main rule is that a file already there
 * is not touched. Clock and free space are passed in where a result depends on them.
 */
#include "transfer/xfer_file_io.h"

#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QtTest>

namespace {

// Handed to the sinks as the current time, so the limit on future modification times does not move
// with the day of the run.
constexpr qint64 kNow = 1750000000; // 2025-06-15

// The defaults describe a sender that gives only a name: size -1 means not known, and mtime 0
// means no time was sent.
XferFileMeta meta(const QString &name, qint64 size = -1, qint64 mtime = 0)
{
    XferFileMeta m;
    m.name = name;
    m.size = size;
    m.mtime = mtime;
    return m;
}

// Hidden files are included because the temporary names start with a dot, so a leftover ".part"
// shows up in the comparison. Folders are not listed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestXferFileIo : public QObject
{
    Q_OBJECT

private slots:
    void sourceReadsAndNoticesChanges()
    {
        testsupport::TempFolder folder;
        const QString path = folder.writeFile("send.bin", QByteArray(300, 'x'));
        XferFileSource source;
        // The error pointer may be null when the reason is not wanted.
        QVERIFY(source.open(path, nullptr));
        QCOMPARE(source.meta().name, QStringLiteral("send.bin"));
        QCOMPARE(source.meta().size, qint64(300));
        QCOMPARE(source.meta().mtime, QFileInfo(path).lastModified().toSecsSinceEpoch());
        // Reading 128 bytes from offset 256 of a 300-byte file gives the last 44. A short read at
        // the end is not an error.
        QCOMPARE(source.read(256, 128), QByteArray(44, 'x'));
        QVERIFY(!source.hasError());
        QVERIFY(source.stillIntact());
        {
            // Touched: same size, new modification time.
            QFile f(path);
            // Qt can set a file's time only while the file is open. The new time is an hour in the
            // past, so any difference counts as a change, not just a later time.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
        }
        QVERIFY(!source.stillIntact());
        source.close();
        // An empty result alone could also mean the end of the file; hasError() tells the two
        // apart.
        QVERIFY(source.read(0, 10).isEmpty());
        QVERIFY(source.hasError());

        QString error;
        XferFileSource missing;
        QVERIFY(!missing.open(folder.filePath("nope.bin"), &error));
        // Only the start is compared, because the rest is the system's own wording.
        QVERIFY2(error.startsWith("Could not open nope.bin: "), qPrintable(error));
    }

    void sourceGrowingFileIsNotIntact()
    {
        testsupport::TempFolder folder;
        const QString path = folder.writeFile("grow.bin", QByteArray(10, 'a'));
        XferFileSource source;
        QVERIFY(source.open(path, nullptr));
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("more");
        // Closing flushes the added bytes; before that the file on disk could still look
        // unchanged.
        f.close();
        // size() stays at the 10 bytes found on opening although the file now holds 14, so the
        // length announced to the receiver remains the one in use.
        QCOMPARE(source.size(), qint64(10));
        QVERIFY(!source.stillIntact());
    }

    void sinkWritesCommitsAndNumbers()
    {
        testsupport::TempFolder folder;
        folder.writeFile("log.txt", "old");
        XferFileSink sink(folder.path(), "fallback.bin", kNow);
        QVERIFY(sink.open(meta("log.txt")));
        // The free final name is found first and the temporary one is built from it: "log.txt" is
        // taken, so "log (1).txt" becomes ".log (1).txt.part".
        QCOMPARE(sink.partPath(), folder.filePath(".log (1).txt.part"));
        QVERIFY(QFileInfo::exists(sink.partPath()));
        QVERIFY(sink.nameTaken());
        // Stays empty because the offered name was usable as it came; a number added for a clash
        // does not count as a change.
        QVERIFY(sink.deviceName().isEmpty());
        QVERIFY(sink.write(QByteArray(128, 'n')));
        QCOMPARE(sink.bytesWritten(), qint64(128));
        // Commits 100 of the 128 bytes written. This is how the padding of the last block is cut
        // off when the real length is known.
        QVERIFY(sink.commit(100));
        QCOMPARE(sink.finalPath(), folder.filePath("log (1).txt"));
        QCOMPARE(testsupport::TempFolder::readFile(sink.finalPath()), QByteArray(100, 'n'));
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("log.txt")), QByteArray("old"));
        QCOMPARE(entries(folder.path()), QStringList({"log (1).txt", "log.txt"}));
        QVERIFY(!sink.commit(100)); // already closed
        sink.discard(true);         // a committed file stays as it is
        QCOMPARE(entries(folder.path()), QStringList({"log (1).txt", "log.txt"}));

        XferFileSink keepAll(folder.path(), "fallback.bin", kNow);
        QVERIFY(keepAll.open(meta("")));
        QVERIFY(keepAll.write(QByteArray(128, 'k')));
        // -1 means the length is not known, so all 128 bytes stay, padding included. The empty
        // name offered above is replaced by the fallback.
        QVERIFY(keepAll.commit(-1));
        QCOMPARE(QFileInfo(keepAll.finalPath()).fileName(), QStringLiteral("fallback.bin"));
        QCOMPARE(QFileInfo(keepAll.finalPath()).size(), qint64(128));
    }

    void sinkDeviceNameIsMadeSafe()
    {
        testsupport::TempFolder folder;
        // Not created here: open() makes the target folder itself.
        const QString inner = folder.filePath("inner");
        XferFileSink sink(inner, "x", kNow);
        QVERIFY(sink.open(meta("../../evil.sh")));
        QVERIFY(sink.write("a"));
        QVERIFY(sink.commit(-1));
        QCOMPARE(sink.finalPath(), QDir(inner).filePath("evil.sh"));
        // The name as the device sent it is kept beside the cleaned one, so the difference can be
        // shown to the user.
        QCOMPARE(sink.deviceName(), QStringLiteral("../../evil.sh"));
        QCOMPARE(entries(folder.path()), QStringList());

        // A 250-byte name still fits with every derived name.
        XferFileSink longName(inner, "x", kNow);
        // With the dot and ".part" the full name would take 1 + 250 + 5 = 256 bytes, one more than
        // common file systems allow. It is cut to 200, which leaves room for numbers and endings.
        QVERIFY(longName.open(meta(QString(250, 'L'))));
        longName.discard(true);
        QCOMPARE(QFileInfo(longName.keptPath()).fileName(),
                 QString(200, 'L') + QStringLiteral(".partial"));
    }

    void sinkNeverUsesExistingFiles()
    {
        testsupport::TempFolder folder;
        const QString outside = folder.writeFile("outside/target.txt", "precious");
        const QString in = folder.filePath("in");
        QVERIFY(QDir().mkpath(in));
        // An existing temporary name (a file, or a link to a file elsewhere) is never
        // opened, truncated or followed: another name is used.
        QVERIFY(QFile::link(outside, QDir(in).filePath(".x.bin.part")));
        QFile stale(QDir(in).filePath(".y.bin.part"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        // The final name is a link: taken, never replaced.
        QVERIFY(QFile::link(outside, QDir(in).filePath("z.bin")));

        // Each name is blocked in a different way: x by a link at its temporary name, y by a stale
        // temporary file, z by a link at its final name. All three move on to " (1)", so a number
        // is used only if both names are free.
        for (const QString &name :
             {QStringLiteral("x.bin"), QStringLiteral("y.bin"), QStringLiteral("z.bin")}) {
            XferFileSink sink(in, "f", kNow);
            QVERIFY(sink.open(meta(name)));
            QVERIFY(sink.nameTaken());
            QVERIFY(sink.write("new"));
            QVERIFY(sink.commit(-1));
            QCOMPARE(QFileInfo(sink.finalPath()).fileName(),
                     QString(name).replace(".bin", " (1).bin"));
        }
        // The link's target still has its old content, so nothing was written through either link.
        QCOMPARE(testsupport::TempFolder::readFile(outside), QByteArray("precious"));
        QCOMPARE(testsupport::TempFolder::readFile(QDir(in).filePath(".y.bin.part")),
                 QByteArray("stale"));
    }

    // The name was free in open(), so commit() has to look again and choose the number then.
    // Relying on the first look would overwrite a file made in between.
    void commitNeverReplacesALateFile()
    {
        testsupport::TempFolder folder;
        XferFileSink sink(folder.path(), "f", kNow);
        QVERIFY(sink.open(meta("late.bin")));
        QVERIFY(sink.write("ours"));
        folder.writeFile("late.bin", "theirs"); // created while the transfer ran
        QVERIFY(sink.commit(-1));
        QCOMPARE(sink.finalPath(), folder.filePath("late (1).bin"));
        QVERIFY(sink.nameTaken());
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("late.bin")),
                 QByteArray("theirs"));
        QCOMPARE(testsupport::TempFolder::readFile(sink.finalPath()), QByteArray("ours"));
    }

    void discardKeepsOrDeletes()
    {
        testsupport::TempFolder folder;
        folder.writeFile("data.bin.partial", "earlier");
        {
            XferFileSink sink(folder.path(), "f", kNow);
            QVERIFY(sink.open(meta("data.bin")));
            QVERIFY(sink.write("part"));
            sink.discard(true);
            // The number follows the whole name here, "data.bin (1).partial", while a committed
            // file has it before the extension, as in "late (1).bin".
            QCOMPARE(sink.keptPath(), folder.filePath("data.bin (1).partial"));
            QCOMPARE(testsupport::TempFolder::readFile(sink.keptPath()), QByteArray("part"));
        }
        {
            XferFileSink sink(folder.path(), "f", kNow);
            QVERIFY(sink.open(meta("gone.bin")));
            QVERIFY(sink.write("part"));
            sink.discard(false);
            QVERIFY(sink.keptPath().isEmpty());
        }
        {
            // Destroyed mid-transfer: what arrived is kept.
            XferFileSink sink(folder.path(), "f", kNow);
            QVERIFY(sink.open(meta("dropped.bin")));
            // Neither commit() nor discard() is called, so the end of the block runs the
            // destructor, which acts like discard(true).
            QVERIFY(sink.write("part"));
        }
        // Nothing is left of gone.bin, and no ".part" file remains from any of the three sinks.
        QCOMPARE(entries(folder.path()),
                 QStringList({"data.bin (1).partial", "data.bin.partial", "dropped.bin.partial"}));
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("data.bin.partial")),
                 QByteArray("earlier"));
    }

    // The sink wants 1 MiB to spare beyond the file. For 10 MiB that makes 11: exactly 11 MiB
    // opens, one byte less does not, and neither does 10.5, though the file itself would fit. A -1
    // on either side means not known and turns the check off.
    void freeSpace_data()
    {
        QTest::addColumn<qint64>("offered");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("opens");
        const qint64 mib = 1048576;
        QTest::newRow("10 MiB, 10.5 free") << 10 * mib << 10 * mib + mib / 2 << false;
        QTest::newRow("10 MiB, 12 free") << 10 * mib << 12 * mib << true;
        QTest::newRow("exactly 1 MiB spare") << 10 * mib << 11 * mib << true;
        QTest::newRow("one byte short") << 10 * mib << 11 * mib - 1 << false;
        QTest::newRow("unknown volume") << 10 * mib << qint64(-1) << true;
        QTest::newRow("unknown size") << qint64(-1) << qint64(0) << true;
    }
    void freeSpace()
    {
        QFETCH(qint64, offered);
        QFETCH(qint64, available);
        QFETCH(bool, opens);
        testsupport::TempFolder folder;
        XferFileSink sink(folder.path(), "f", kNow);
        QString asked;
        // Stands in for the real volume query, so the rows can be exact to the byte. It must be
        // set before open(), which is where the space is checked.
        sink.setFreeSpaceQuery([&](const QString &f) {
            asked = f;
            return available;
        });
        QCOMPARE(sink.open(meta("big.bin", offered)), opens);
        if (offered > 0)
            QCOMPARE(asked, folder.path());
        if (!opens) {
            QVERIFY2(sink.errorText().contains("MB free but the file needs 10 MB"),
                     qPrintable(sink.errorText()));
            // A refused open must leave nothing behind, not even an empty temporary file.
            QCOMPARE(entries(folder.path()), QStringList());
        }
    }

    void defaultFreeSpaceQueryReadsTheVolume()
    {
        testsupport::TempFolder folder;
        const qint64 available = XferFileSink::storageFreeSpace(folder.path());
        // In a chroot or container the mount table may not show the folder's volume; the
        // program then takes the free space as not known and checks nothing.
        if (available < 0)
            QSKIP("QStorageInfo cannot see the volume of the temporary folder here (a chroot "
                  "or container?): free space is not known, so there is nothing to check.");
        QVERIFY(available > 0);
        XferFileSink sink(folder.path(), "f", kNow);
        // 2 to the power of 60 bytes is 1 EiB, far more than an ordinary volume has free, so the
        // real query has to refuse it.
        QVERIFY(!sink.open(meta("huge.bin", qint64(1) << 60)));
    }

    void folderCannotBeCreated()
    {
        testsupport::TempFolder folder;
        const QString file = folder.writeFile("plain", "x");
        // A folder cannot be made beneath a plain file, whatever rights the user has, so this
        // fails even when the tests run as root.
        XferFileSink sink(file + "/sub", "f", kNow);
        QVERIFY(!sink.open(meta("a.bin")));
        QVERIFY(!sink.errorText().isEmpty());
        // The codec turns it into error 10.
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Xmodem, 128);
        codec.setSink(&sink);
        QCOMPARE(codec.begin(meta("a.bin"), 0).error, XferError::CreateFailed);
    }

    // A time is applied from 2000-01-01 UTC up to ten years of 365 days after kNow, both ends
    // included: 3650 * 86400 = 315360000 s. Each limit is tested with the last value inside and
    // the first one outside.
    void modificationTime_data()
    {
        QTest::addColumn<qint64>("mtime");
        QTest::addColumn<bool>("applied");
        QTest::newRow("none") << qint64(0) << false;
        QTest::newRow("1999") << qint64(946684799) << false;
        QTest::newRow("2000-01-01") << qint64(946684800) << true;
        QTest::newRow("2023") << qint64(1700000000) << true;
        QTest::newRow("ten years ahead") << kNow + 315360000 << true;
        QTest::newRow("past ten years ahead") << kNow + 315360001 << false;
    }
    void modificationTime()
    {
        QFETCH(qint64, mtime);
        QFETCH(bool, applied);
        testsupport::TempFolder folder;
        XferFileSink sink(folder.path(), "f", kNow);
        QVERIFY(sink.open(meta("t.bin", 3, mtime)));
        QVERIFY(sink.write("abc"));
        // Taken before the commit as the lower bound for a time that is not applied: the file then
        // keeps the moment it was written. The 2 s either way allow for file systems that store
        // coarse times.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(sink.commit(3));
        const qint64 got = QFileInfo(sink.finalPath()).lastModified().toSecsSinceEpoch();
        if (applied)
            QCOMPARE(got, mtime);
        else
            QVERIFY(got >= before - 2 && got <= QDateTime::currentSecsSinceEpoch() + 2);
    }
};

PELORIN_TEST_MAIN(TestXferFileIo)
#include "tst_xfer_file_io.moc"
