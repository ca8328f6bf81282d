#include "port/file_write.h"

#include "support/limited_child.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace {

// The system's own words for the two faults of a disk that fills ("File too large" under a
// file-size limit, "No space left on device" on a full disk), in the language in use.
QString tooLarge()
{
    return qt_error_string(EFBIG);
}

QString noSpace()
{
    return qt_error_string(ENOSPC);
}

} // namespace

// Checked writes against real files under a file-size limit and against /dev/full, each in
// a child process of its own.
class TestFileWrite : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_folder.isValid()); }

    // Every way a writer reaches the disk gives the system's reason of a short write and,
    // for a save-file, leaves the target as it was.
    void shortWritesSayWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("size"); // bytes to write
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("reason"); // empty: none expected
        // A plain file takes 1024 of 3000 bytes and says nothing; the second try says why.
        QTest::newRow("unbuffered file")
            << "file" << qint64(3000) << qint64(1024) << false << tooLarge();
        // All of it waits in the save-file's buffer; its own commit would rename the first
        // 1024 bytes into place as the whole file.
        QTest::newRow("save-file, all in its buffer")
            << "save" << qint64(2000) << qint64(1024) << false << tooLarge();
        // Larger than the buffer: written straight through, short at the limit.
        QTest::newRow("save-file, past its buffer")
            << "save" << qint64(40000) << qint64(1024) << false << tooLarge();
        QTest::newRow("save-file within the limit")
            << "save" << qint64(1000) << qint64(1024) << true << QString();
        QTest::newRow("target, regular file")
            << "target" << qint64(5000) << qint64(4096) << false << tooLarge();
        // A file at the limit cannot grow by the 64 KiB the question asks for.
        QTest::newRow("growth of a file at the limit")
            << "growth" << qint64(1024) << qint64(1024) << false << tooLarge();
        QTest::newRow("growth within the limit")
            << "growth" << qint64(10) << qint64(1 << 20) << true << QString();
    }

    void shortWritesSayWhy()
    {
        QFETCH(QString, how);
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, written);
        QFETCH(QString, reason);
        const QByteArray old("the old content\n");
        const QString path = m_folder.writeFile(QStringLiteral("target.txt"), old);
        const QByteArray bytes(size, 'a');

        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString why;
            bool ok = false;
            if (how == QLatin1String("file")) {
                QFile file(path);
                ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                     FileWrite::writeAll(file, bytes, &why);
            } else if (how == QLatin1String("save")) {
                QSaveFile file(path);
                ok = file.open(QIODevice::WriteOnly) && FileWrite::writeAll(file, bytes, &why) &&
                     FileWrite::commit(file, &why);
            } else if (how == QLatin1String("target")) {
                FileWrite::Target target(path);
                ok = target.open(&why) && FileWrite::writeAll(target.device(), bytes, &why) &&
                     target.commit(&why);
            } else {
                QFile file(path);
                ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == size;
                file.close();
                why = FileWrite::growthRefusal(path);
                ok = ok && why.isEmpty();
            }
            return QByteArray(ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(child.output.left(1), QByteArray(written ? "1" : "0"));
        QCOMPARE(QString::fromUtf8(child.output.mid(1)), reason);
        const QByteArray after = testsupport::TempFolder::readFile(path);
        if (how == QLatin1String("save") || how == QLatin1String("target"))
            QCOMPARE(after, written ? bytes : old);
        // No temporary of a save-file stays behind.
        QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("target.txt")});
    }

    // A device is written as it is: a save-file would put a regular file where /dev/full
    // is. The child gives up root, so it could not do that even if it tried.
    void devicesAreWrittenInPlace()
    {
        testsupport::ChildLimits limits;
        limits.unprivileged = true;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [] {
            FileWrite::Target target(QStringLiteral("/dev/full"));
            if (qobject_cast<QSaveFile *>(&target.device()))
                return QByteArray("save-file");
            QString why;
            const bool ok = target.open(&why) &&
                            FileWrite::writeAll(target.device(), QByteArray(100, 'x'), &why) &&
                            target.commit(&why);
            return QByteArray(ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output), QLatin1Char('0') + noSpace());
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());

        // A small write into the buffer fails at the commit, with the same reason.
        const testsupport::ChildResult buffered = testsupport::runInChild(limits, [] {
            FileWrite::Target target(QStringLiteral("/dev/full"));
            QString why;
            const bool ok =
                target.open(&why) && target.device().write("x", 1) == 1 && target.commit(&why);
            return QByteArray(ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(buffered.ok);
        QCOMPARE(QString::fromUtf8(buffered.output), QLatin1Char('0') + noSpace());
    }

    // A name too long for the save-file's temporary name beside it (its name and seven
    // bytes more past the system's 255) is replaced whole all the same: by a new file of a
    // short name that takes its place in one rename, with the old file's permissions. Or,
    // on a full disk, not at all, with the system's reason; no new file stays behind.
    void longNamesAreReplaced_data()
    {
        QTest::addColumn<int>("length"); // of the file name, in bytes
        QTest::addColumn<bool>("existing");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason"); // empty: written
        QTest::newRow("248 bytes: a save-file") << 248 << true << qint64(-1) << QString();
        QTest::newRow("249 bytes") << 249 << true << qint64(-1) << QString();
        QTest::newRow("255 bytes") << 255 << true << qint64(-1) << QString();
        QTest::newRow("255 bytes, a new file") << 255 << false << qint64(-1) << QString();
        QTest::newRow("255 bytes, disk full") << 255 << true << qint64(1024) << tooLarge();
        QTest::newRow("255 bytes, a new file, disk full")
            << 255 << false << qint64(1024) << tooLarge();
    }

    void longNamesAreReplaced()
    {
        QFETCH(int, length);
        QFETCH(bool, existing);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".vyn");
        const QString path = folder.filePath(name);
        const QByteArray old("the old content\n");
        const QFileDevice::Permissions permissions =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        if (existing) {
            QCOMPARE(folder.writeFile(name, old), path);
            QVERIFY(QFile::setPermissions(path, permissions));
        }
        const QByteArray bytes(3000, 'a');
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString why;
            const bool ok = FileWrite::writeFile(path, bytes, &why);
            return QByteArray(ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output),
                 (reason.isEmpty() ? QStringLiteral("1") : QStringLiteral("0")) + reason);
        if (reason.isEmpty()) {
            QCOMPARE(testsupport::TempFolder::readFile(path), bytes);
            // The owner's, group's and others' bits (Qt adds those of the user asking).
            const QFileDevice::Permissions userBits =
                QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
            if (existing)
                QCOMPARE(QFile::permissions(path) & ~userBits, permissions);
        } else if (existing) {
            QCOMPARE(testsupport::TempFolder::readFile(path), old);
        }
        const bool there = existing || reason.isEmpty();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 there ? QStringList{name} : QStringList());
    }

    // A commit the system refuses (the folder became read-only after the open) gives the
    // system's reason, not the save-file's "Unknown error", and the old file stays. The
    // child is no root, whom the folder's permissions would not stop; as root, the folder
    // is handed to the user the child becomes.
    void refusedCommitSaysWhy()
    {
        testsupport::TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("kept.txt"), "the old content\n");
        if (::geteuid() == 0) {
            QVERIFY(::chown(QFile::encodeName(folder.path()).constData(), 65534, 65534) == 0);
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        testsupport::ChildLimits limits;
        limits.unprivileged = true;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            FileWrite::Target target(path);
            QString why;
            bool ok = target.open(&why) &&
                      FileWrite::writeAll(target.device(), QByteArray(100, 'n'), &why);
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            ok = ok && target.commit(&why);
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
            return QByteArray(ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output), QLatin1Char('0') + qt_error_string(EACCES));
        QCOMPARE(testsupport::TempFolder::readFile(path), QByteArray("the old content\n"));
    }

    // An append that fails is taken back: the file ends where it ended, or is gone again
    // when the append made it. Within the limit the bytes stay; a device is left alone.
    void appendsAreTakenBack_data()
    {
        QTest::addColumn<QString>("target"); // empty: a file of the test
        QTest::addColumn<bool>("existing");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason"); // empty: appended
        QTest::newRow("appended") << QString() << true << qint64(-1) << QString();
        QTest::newRow("cut at the limit") << QString() << true << qint64(4096) << tooLarge();
        QTest::newRow("made by the append, cut")
            << QString() << false << qint64(4096) << tooLarge();
        QTest::newRow("full device") << "/dev/full" << true << qint64(-1) << noSpace();
    }

    void appendsAreTakenBack()
    {
        QFETCH(QString, target);
        QFETCH(bool, existing);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        const QByteArray old("a line written before\n");
        testsupport::TempFolder folder;
        const QString path = target.isEmpty() ? folder.filePath(QStringLiteral("log.txt")) : target;
        if (target.isEmpty() && existing)
            QCOMPARE(folder.writeFile(QStringLiteral("log.txt"), old), path);
        const QByteArray bytes(5000, 'b');
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        limits.unprivileged = !target.isEmpty();
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            // Marked before the open: a file the open makes goes again.
            const FileWrite::AppendMark before(path);
            QFile file(path);
            QString why;
            const bool ok =
                file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) &&
                FileWrite::appendWhole(file, bytes, &why);
            file.close();
            if (!ok && !existing)
                before.takeBack();
            return QByteArray(ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output),
                 (reason.isEmpty() ? QStringLiteral("1") : QStringLiteral("0")) + reason);
        if (!target.isEmpty()) {
            QVERIFY(!QFileInfo(target).isFile());
            return;
        }
        if (reason.isEmpty())
            QCOMPARE(testsupport::TempFolder::readFile(path), old + bytes);
        else if (existing)
            QCOMPARE(testsupport::TempFolder::readFile(path), old);
        else
            QVERIFY(!QFileInfo::exists(path));
    }

private:
    testsupport::TempFolder m_folder;
};

PELORIN_TEST_MAIN(TestFileWrite)
#include "tst_file_write.moc"
