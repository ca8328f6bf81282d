/*
 * Checks the text format of a bridge capture and the life of the capture file on a real disk.
 * Data-driven slots first pin the header and line formats through the free formatting functions.
 * The remaining slots then run a writer through configure, append and flush inside a temporary
 * folder and read the file back. Since append only queues lines, file contents and file errors are
 * checked after a flush, a close or a configure that ends the current capture. The expected line
 * counts rest on one number: the header is six lines, so captured data begins at index 6.
 */
#include "bridge/bridge_log.h"

#include "port/config.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The date is fixed so that expected headers and lines can be written out as constants. Only the
// header shows the date; data lines carry the time alone.
QDateTime at(int h, int m, int s, int ms)
{
    return QDateTime(QDate(2024, 5, 17), QTime(h, m, s, ms));
}

// Splits a file into lines for counting and indexing.
QStringList lines(const QString &path)
{
    QStringList out =
        QString::fromUtf8(testsupport::TempFolder::readFile(path)).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one extra empty string, so "a\nb\n" gives three
    // parts and two remain here. An empty file splits into one empty string and ends up as an
    // empty list. Only one part is dropped, so a stray blank line in a capture would still change
    // the counts.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Content whose first line is not a capture header. The tests write it and later compare against
// it, so both uses must yield the same bytes.
QByteArray foreign()
{
    return QByteArrayLiteral("somebody's notes\nkeep me\n");
}

} // namespace

class TestBridgeLog : public QObject
{
    Q_OBJECT

private slots:
    void header_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("linkLine");
        QTest::newRow("named") << "Bench rig"
                               << "# Link:    Bench rig";
        QTest::newRow("unnamed") << ""
                                 << "# Link:    (unnamed)";
        // Chained QString::arg() calls would replace a "%1" that came in with the name. This row
        // fails if the header is ever built that way.
        QTest::newRow("percent signs stay") << "%1 %2"
                                            << "# Link:    %1 %2";
    }

    void header()
    {
        QFETCH(QString, name);
        QFETCH(QString, linkLine);
        const QString text =
            BridgeLog::formatHeader(name, QStringLiteral("1: /dev/ttyS0"),
                                    QStringLiteral("TCP :2217 (built-in)"), at(9, 5, 3, 7));
        // The expected first line is built from the same version string, so an empty version would
        // slip through the comparison below.
        QVERIFY(!Config::appVersion().isEmpty());
        // The last, empty element stands for the newline that ends the header. Without it the
        // first data line would be glued to the column line.
        QCOMPARE(
            text.split(QLatin1Char('\n')),
            (QStringList{QStringLiteral("# Pelorin %1 bridge capture").arg(Config::appVersion()),
                         linkLine, QStringLiteral("# End A:   1: /dev/ttyS0"),
                         QStringLiteral("# End B:   TCP :2217 (built-in)"),
                         QStringLiteral("# Started: 2024-05-17 09:05:03"),
                         QStringLiteral("# Columns: time  direction  peer  data"), QString()}));
        // Ties the two functions together: what formatHeader() writes must be accepted by
        // isHeaderLine(), or the writer could not recognise its own files later. The section has
        // no line end, which must be accepted too.
        QVERIFY(BridgeLog::isHeaderLine(text.section(QLatin1Char('\n'), 0, 0).toUtf8()));
    }

    void headerLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("capture");
        QTest::newRow("ours") << QByteArray("# Pelorin 6.6.8 bridge capture\n") << true;
        // The version may contain spaces, so it can't be matched as a single word. This row also
        // has no line end, unlike the first.
        QTest::newRow("another version") << QByteArray("# Pelorin 7.0 beta bridge capture") << true;
        QTest::newRow("CR LF") << QByteArray("# Pelorin 1 bridge capture\r\n") << true;
        QTest::newRow("no version") << QByteArray("# Pelorin bridge capture\n") << false;
        QTest::newRow("another file") << QByteArray("# Pelorin 6.6.8 log\n") << false;
        // The match has to reach the end of the line; a prefix match would wrongly accept this
        // row.
        QTest::newRow("text after") << QByteArray("# Pelorin 6.6.8 bridge capture!\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void headerLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, capture);
        QCOMPARE(BridgeLog::isHeaderLine(line), capture);
    }

    void line_data()
    {
        // Directions travel as plain integers and are cast in line(): 0 must print as "A->B" and 1
        // as "B->A".
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hex, no peer")
            << 0 << "" << QByteArray("\r\n") << true << "09:05:03.007  A->B  -  0D 0A";
        QTest::newRow("text, no peer")
            << 0 << "" << QByteArray("\r\n") << false << "09:05:03.007  A->B  -  \\r\\n";
        // The length 4 is passed explicitly because the literal holds a zero byte, at which a
        // length taken from the string would stop. Byte E9 is expected as the character with the
        // same code, while 00 and 7F become escapes.
        QTest::newRow("text escapes")
            << 1 << "127.0.0.1:5020" << QByteArray("A\x00\x7F\xE9", 4) << false
            << QStringLiteral("09:05:03.007  B->A  127.0.0.1:5020  "
                              "A\\x00\\x7F") +
                   QChar(0xE9);
        // Marks the borders of escaping: 1B is escaped, space and "~" stay as they are, and 80 is
        // already kept as a character. Tab has its own short form, "\t", instead of "\x09".
        QTest::newRow("text controls and printables")
            << 0 << "" << QByteArray("\t\x1b ~\x80", 5) << false
            << QStringLiteral("09:05:03.007  A->B  -  \\t\\x1B ~") + QChar(0x80);
        QTest::newRow("hex of every kind of byte") << 1 << "p" << QByteArray("\x00\x1b\x7f\xff", 4)
                                                   << true << "09:05:03.007  B->A  p  00 1B 7F FF";
        QTest::newRow("a peer with %1 is written as it is")
            << 0 << "%1 %2" << QByteArray("%1") << false << "09:05:03.007  A->B  %1 %2  %1";
    }

    void line()
    {
        QFETCH(int, direction);
        QFETCH(QString, peer);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, hex);
        QFETCH(QString, expected);
        QCOMPARE(BridgeLog::formatLine(at(9, 5, 3, 7), BridgeLog::Direction(direction), peer, bytes,
                                       hex),
                 expected);
    }

    // The time column is hours to milliseconds, each field zero-padded.
    void lineTimes()
    {
        // The time column "hh:mm:ss.zzz" is 12 characters wide, so left(12) cuts off just that
        // column.
        QCOMPARE(
            BridgeLog::formatLine(at(23, 59, 59, 999), BridgeLog::Direction::AToB, {}, "a", true)
                .left(12),
            QStringLiteral("23:59:59.999"));
        QCOMPARE(BridgeLog::formatLine(at(0, 0, 0, 0), BridgeLog::Direction::AToB, {}, "a", true)
                     .left(12),
                 QStringLiteral("00:00:00.000"));
        QCOMPARE(BridgeLog::formatLine(at(0, 0, 0, 50), BridgeLog::Direction::AToB, {}, "a", true)
                     .left(12),
                 QStringLiteral("00:00:00.050"));
    }

    // A new file starts with the header, an existing capture gets no second one, and an
    // empty file counts as new.
    void headerOnlyForNewFiles()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("sub/dir/cap.txt"));
        {
            BridgeLogWriter w;
            w.setHeaderFields(QString(), QStringLiteral("A"), QStringLiteral("B"));
            w.configure(true, path, true, 0);
            // A limit of 0 is raised to the minimum; it does not switch rotation off.
            QCOMPARE(w.rotateBytes(), BridgeLogWriter::kMinRotateBytes);
            w.append(BridgeLog::Direction::AToB, QString(), "\x01", at(1, 2, 3, 4));
            // Empty data adds no line, so the count below stays at 1.
            w.append(BridgeLog::Direction::AToB, QString(), QByteArray(), at(1, 2, 3, 4));
            QCOMPARE(w.pendingLines(), 1);
            QString error;
            QVERIFY(w.flush(&error));
            QVERIFY(w.isOpen());
        }
        {
            // A second writer meets the file as a later run of the program would. It sets no
            // header fields, because an existing capture must not get another header.
            BridgeLogWriter w;
            w.configure(true, path, false, 100);
            w.append(BridgeLog::Direction::BToA, QStringLiteral("x"), "ok", at(1, 2, 3, 5));
            QVERIFY(w.flush(nullptr));
        }
        const QStringList got = lines(path);
        // Six header lines plus one line from each writer; a repeated header would make it 14.
        QCOMPARE(got.size(), 8);
        QVERIFY(BridgeLog::isHeaderLine(got.at(0).toUtf8()));
        QCOMPARE(got.at(1), QStringLiteral("# Link:    (unnamed)"));
        QCOMPARE(got.mid(6), (QStringList{QStringLiteral("01:02:03.004  A->B  -  01"),
                                          QStringLiteral("01:02:03.005  B->A  x  ok")}));

        const QString empty = folder.writeFile(QStringLiteral("empty.txt"), QByteArray());
        BridgeLogWriter w;
        w.configure(true, empty, true, 0);
        w.append(BridgeLog::Direction::AToB, QString(), "\x02", at(1, 2, 3, 4));
        QVERIFY(w.flush(nullptr));
        QCOMPARE(lines(empty).size(), 7);
    }

    // A full file moves to ".1" (replacing an older capture there) and the next lines
    // start a new file with its header.
    void rotation()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("cap.txt"));
        // The old ".1" starts with a valid header, which is what permits its replacement. The
        // version in it does not matter.
        folder.writeFile(QStringLiteral("cap.txt.1"),
                         QByteArrayLiteral("# Pelorin 0.0.1 bridge capture\nold\n"));
        BridgeLogWriter w;
        w.configure(true, path, true, 4096);
        const QByteArray big(1600, 'x'); // 4800 characters of hex per line
        w.append(BridgeLog::Direction::AToB, QString(), big, at(1, 0, 0, 0));
        QVERIFY(w.flush(nullptr));
        // The full file is still at its own path: the limit is applied before a later write, not
        // after the one that crosses it. A file can therefore grow past the limit by what a single
        // flush adds.
        const qint64 first = QFileInfo(path).size();
        QVERIFY(first >= 4096);
        w.append(BridgeLog::Direction::BToA, QString(), "y", at(1, 0, 0, 1));
        QVERIFY(w.flush(nullptr));
        // Equal size shows that the full file was moved whole and that the short old capture is
        // gone.
        QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), first);
        const QStringList now = lines(path);
        QCOMPARE(now.size(), 7);
        QVERIFY(BridgeLog::isHeaderLine(now.at(0).toUtf8()));
        QCOMPARE(now.at(6), QStringLiteral("01:00:00.001  B->A  -  79"));
        // Below the limit nothing moves.
        w.append(BridgeLog::Direction::BToA, QString(), "z", at(1, 0, 0, 2));
        // The new file holds a header and one short line, far below 4096 bytes, so this line joins
        // them: 6 + 2 = 8.
        QVERIFY(w.flush(nullptr));
        QCOMPARE(lines(path).size(), 8);
    }

    // Re-applying the same settings keeps the capture going; switching it off writes the
    // pending lines and closes the file; close() writes lines no flush has written yet.
    void configureAndClose()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("cap.txt"));
        BridgeLogWriter w;
        w.configure(true, path, true, 0);
        w.append(BridgeLog::Direction::AToB, QString(), "1", at(1, 0, 0, 0));
        QVERIFY(w.flush(nullptr));
        w.append(BridgeLog::Direction::AToB, QString(), "2", at(1, 0, 0, 0));
        // Only the hex flag and the limit change here. With the path unchanged the file stays open
        // and the queued "2" stays pending instead of being written or dropped.
        w.configure(true, path, false, 8192);
        QVERIFY(w.isOpen());
        QCOMPARE(w.pendingLines(), 1);
        QCOMPARE(w.rotateBytes(), 8192);
        w.append(BridgeLog::Direction::AToB, QString(), "3", at(1, 0, 0, 0));
        w.configure(false, path, false, 0);
        QVERIFY(!w.isOpen());
        QVERIFY(!w.isEnabled());
        // Lines get their format when appended, not when written. "2" was queued in hex mode and
        // comes out as 32, although the mode was text by the time it reached the disk; "3" was
        // queued after the change and stays 3.
        QCOMPARE(lines(path).mid(6), (QStringList{QStringLiteral("01:00:00.000  A->B  -  31"),
                                                  QStringLiteral("01:00:00.000  A->B  -  32"),
                                                  QStringLiteral("01:00:00.000  A->B  -  3")}));
        // Lines appended while off are ignored.
        w.append(BridgeLog::Direction::AToB, QString(), "4", at(1, 0, 0, 0));
        QCOMPARE(w.pendingLines(), 0);

        // Never flushed: close() opens the file and writes them.
        const QString other = folder.filePath(QStringLiteral("other.txt"));
        BridgeLogWriter v;
        v.configure(true, other, true, 0);
        v.append(BridgeLog::Direction::BToA, QString(), "5", at(1, 0, 0, 0));
        QString error;
        QVERIFY(v.close(&error));
        QCOMPARE(lines(other).mid(6), QStringList{QStringLiteral("01:00:00.000  B->A  -  35")});
        // A change of path also writes the old file's lines first.
        BridgeLogWriter u;
        // The file already holds the capture left by the previous writer, so the new line is
        // looked for at the end.
        u.configure(true, other, true, 0);
        u.append(BridgeLog::Direction::AToB, QString(), "6", at(1, 0, 0, 0));
        u.configure(true, path, true, 0);
        QCOMPARE(lines(other).last(), QStringLiteral("01:00:00.000  A->B  -  36"));
    }

    void failures_data()
    {
        // The kind picks the setup in failures(). The reasons keep their placeholders because the
        // temporary path is known only at run time.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder through a regular file") << "folder"
                                                       << "Cannot create the log folder %1";
        QTest::newRow("another file at the path") << "foreign"
                                                  << "%1 is not a bridge capture file";
        QTest::newRow("a folder at the path") << "directory"
                                              << "%1 is not a bridge capture file";
        QTest::newRow("a broken link at the path") << "dangling"
                                                   << "%1 is not a bridge capture file";
        QTest::newRow("a file that cannot be opened") << "immutable"
                                                      << "Cannot open %1: %2";
    }

    // Every failure stops the capture with its reason, drops the pending lines, leaves
    // other files alone, and later lines are ignored until the writer is configured again.
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        QString path = folder.filePath(QStringLiteral("cap.txt"));
        QString expected = reason;
        if (kind == QLatin1String("folder")) {
            folder.writeFile(QStringLiteral("plain"), "x");
            // A regular file named "plain" sits where a folder is needed, so "plain/sub" can't be
            // created. The error names that folder, not the log file.
            path = folder.filePath(QStringLiteral("plain/sub/cap.txt"));
            expected = reason.arg(QFileInfo(path).absolutePath());
        } else if (kind == QLatin1String("foreign")) {
            folder.writeFile(QStringLiteral("cap.txt"), foreign());
            expected = reason.arg(path);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("cap.txt")));
            expected = reason.arg(path);
        } else if (kind == QLatin1String("dangling")) {
            // The link points to a target that does not exist. Opening it for writing would create
            // the target, which the check on target.txt further down rules out.
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("target.txt")), path));
            expected = reason.arg(path);
        } else if (kind == QLatin1String("immutable")) {
            // An empty file counts as new and so passes the check for foreign files; the failure
            // then comes from opening it.
            folder.writeFile(QStringLiteral("cap.txt"), QByteArray());
            const testsupport::ProcessResult r =
                testsupport::runProgram(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
            // Setting the flag needs privileges and file system support, so the row is skipped
            // where either is missing.
            if (!r.finished || r.exitCode != 0)
                QSKIP("chattr +i is not possible on this file system");
            // Both values go into one arg() call, so nothing inside the path can be taken for a
            // placeholder.
            expected = reason.arg(path, QStringLiteral("Operation not permitted"));
        }
        const QByteArray before = testsupport::TempFolder::readFile(path);
        BridgeLogWriter w;
        w.configure(true, path, true, 0);
        w.append(BridgeLog::Direction::AToB, QString(), "1", at(1, 0, 0, 0));
        QString error;
        const bool ok = w.flush(&error);
        // The flag must come off before the first check: a failing QVERIFY returns from the
        // function at once and would leave a file that can't be deleted.
        if (kind == QLatin1String("immutable"))
            testsupport::runProgram(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QVERIFY(!ok);
        QCOMPARE(error, expected);
        QVERIFY(!w.isEnabled());
        QCOMPARE(w.pendingLines(), 0);
        QCOMPARE(testsupport::TempFolder::readFile(path), before);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("target.txt"))));
        w.append(BridgeLog::Direction::AToB, QString(), "2", at(1, 0, 0, 0));
        QCOMPARE(w.pendingLines(), 0);
        // A failure is reported once. After it the writer is off with nothing pending, so flush()
        // succeeds.
        QVERIFY(w.flush(&error));
        // Configured again, it tries again.
        w.configure(true, path, true, 0);
        // The settings equal those that failed, yet they must switch the writer on again rather
        // than be skipped as unchanged.
        QVERIFY(w.isEnabled());
    }

    // Rotation replaces only a ".1" that is a capture; anything else there stops the
    // capture and both files stay as they are.
    void rotationNeverReplacesAnotherFile()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("cap.txt"));
        const QString older = folder.writeFile(QStringLiteral("cap.txt.1"), foreign());
        BridgeLogWriter w;
        w.configure(true, path, true, 4096);
        w.append(BridgeLog::Direction::AToB, QString(), QByteArray(1600, 'x'), at(1, 0, 0, 0));
        // The first flush succeeds despite the foreign ".1", since no rotation is due yet. The
        // 1600 bytes take 4799 characters in hex, so the next flush has to rotate.
        QVERIFY(w.flush(nullptr));
        const QByteArray full = testsupport::TempFolder::readFile(path);
        w.append(BridgeLog::Direction::AToB, QString(), "y", at(1, 0, 0, 0));
        QString error;
        QVERIFY(!w.flush(&error));
        QCOMPARE(error, QStringLiteral("%1 is not a bridge capture file").arg(older));
        QCOMPARE(testsupport::TempFolder::readFile(older), foreign());
        // The refused rotation must not fall back to appending: "y" appears in neither file.
        QCOMPARE(testsupport::TempFolder::readFile(path), full);
        QVERIFY(!w.isEnabled());
    }

    // A write that fails after the file opened (the file size limit) stops the capture
    // with "Cannot write %1: %2", once. What the disk could not take is taken back: the
    // file ends where it ended, and a new file whose header did not fit goes again.
    void writeFailure_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::newRow("append to the capture") << false;
        QTest::newRow("header of a new capture") << true;
    }

    void writeFailure()
    {
        QFETCH(bool, fresh);
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("cap.txt"));
        BridgeLogWriter w;
        w.configure(true, path, true, 0);
        QByteArray before;
        if (!fresh) {
            w.append(BridgeLog::Direction::AToB, QString(), "1", at(1, 0, 0, 0));
            QVERIFY(w.flush(nullptr));
            before = testsupport::TempFolder::readFile(path);
        }
        w.append(BridgeLog::Direction::AToB, QString(), QByteArray(4000, 'x'), at(1, 0, 0, 0));
        QString error;
        bool ok = true;
        {
            // With 20 bytes not even the first header line fits. In the other row 100 more bytes
            // are allowed while the line needs over 11999, so a part of it can reach the file and
            // has to be cut off again. The block keeps the limit away from the checks that follow.
            testsupport::FileSizeLimit limit(rlim_t(fresh ? 20 : before.size() + 100));
            QVERIFY(limit.ok());
            ok = w.flush(&error);
        }
        QVERIFY(!ok);
        QCOMPARE(error, QStringLiteral("Cannot write %1: File too large").arg(path));
        QVERIFY(!w.isEnabled());
        if (fresh)
            QVERIFY(!QFileInfo::exists(path));
        else
            QCOMPARE(testsupport::TempFolder::readFile(path), before);
        // Cleared so that the check at the end proves the second flush reported nothing new.
        error.clear();
        w.append(BridgeLog::Direction::AToB, QString(), "2", at(1, 0, 0, 0));
        QVERIFY(w.flush(&error));
        QVERIFY(error.isEmpty());
    }
};

// The class is declared in a .cpp file, so its moc output is included here, after the full
// definition.
PELORIN_TEST_MAIN(TestBridgeLog)
#include "tst_bridge_log.moc"
