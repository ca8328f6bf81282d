#include "port/log_writer.h"

#include "port/settings_service.h"
#include "port/utility.h"

#include "support/limited_child.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <memory>

namespace {

const QString kHeaderText = QStringLiteral("Port Name: COM3\n Baudrate: 9600\n\n");

QDateTime at(int h, int m, int s, int ms = 0, int day = 5)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s, ms));
}

// The header a flush at `when` writes for a file it starts; restated here, not taken
// from the writer.
QByteArray header(const QString &fileName, const QDateTime &when)
{
    return "  Product: Pelorin\n  Version: " PELORIN_VERSION "." PELORIN_BUILD_TAG "\n"
           "File Name: " +
           fileName.toUtf8() +
           "\nLaunch at: " + when.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() + "\n" +
           kHeaderText.toUtf8();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Every file below the folder with its bytes, to show that a failed flush spoilt nothing.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : filesIn(folder))
        files.insert(name, testsupport::TempFolder::readFile(QDir(folder).filePath(name)));
    return files;
}

} // namespace

// The port log writer against real files in a temporary folder, on a clock the test
// drives.
class TestLogWriter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempFolder> m_folder;
    QDateTime m_now;
    FormatSetting m_format;

    std::unique_ptr<LogWriter> makeWriter()
    {
        return std::make_unique<LogWriter>(nullptr, [this] { return m_now; });
    }
    QString path(const QString &name) const { return m_folder->filePath(name); }
    QByteArray read(const QString &name) const
    {
        return testsupport::TempFolder::readFile(path(name));
    }
    bool flush(LogWriter &writer, const QString &text, QString *error = nullptr)
    {
        writer.appendLine(text, m_format);
        return writer.flush(m_format, QStringLiteral("COM3"), kHeaderText, error);
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<testsupport::TempFolder>();
        m_now = at(10, 15, 30, 123);
        m_format = SettingsService::defaultFormatSettings();
        m_format.LogSaveFlag = true;
        m_format.LogFilePath = path(QStringLiteral("vyn_%S-%Y%M%D.log"));
        m_format.NeedHourTimeStamp = false;
        m_format.LogRotateAtSize = false;
    }

    void freshModeTruncatesOncePerSession()
    {
        m_format.LogAppend = false;
        m_folder->writeFile(QStringLiteral("vyn_COM3-20260305.log"), "old text\n");
        auto writer = makeWriter();
        const QString name = path(QStringLiteral("vyn_COM3-20260305.log"));

        QVERIFY(flush(*writer, QStringLiteral("one\n")));
        QCOMPARE(m_format.LogFileName, name);
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")), header(name, m_now) + "one\n");

        m_now = m_now.addSecs(5);
        QVERIFY(flush(*writer, QStringLiteral("two\n")));
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")),
                 header(name, m_now.addSecs(-5)) + "one\ntwo\n");

        // Logging off and on again starts a new session, which truncates once more.
        m_format.LogSaveFlag = false;
        writer->appendLine(QStringLiteral("dropped\n"), m_format);
        m_format.LogSaveFlag = true;
        m_now = m_now.addSecs(5);
        QVERIFY(flush(*writer, QStringLiteral("three\n")));
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")), header(name, m_now) + "three\n");

        // The bookkeeping alone does the same.
        writer->noteLoggingState(false);
        writer->noteLoggingState(true);
        m_now = m_now.addSecs(5);
        QVERIFY(flush(*writer, QStringLiteral("four\n")));
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")), header(name, m_now) + "four\n");
    }

    void appendModeWritesHeaderOnlyIntoNewFiles()
    {
        m_format.LogAppend = true;
        m_folder->writeFile(QStringLiteral("vyn_COM3-20260305.log"), "old text\n");
        auto writer = makeWriter();
        QVERIFY(flush(*writer, QStringLiteral("more\n")));
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")), QByteArray("old text\nmore\n"));

        m_format.LogFilePath = path(QStringLiteral("sub/dir/new_%S.log"));
        m_format.LogFileName = unresolvedLogFileName();
        QVERIFY(flush(*writer, QStringLiteral("first\n")));
        const QString name = path(QStringLiteral("sub/dir/new_COM3.log"));
        QCOMPARE(m_format.LogFileName, name);
        QCOMPARE(read(QStringLiteral("sub/dir/new_COM3.log")), header(name, m_now) + "first\n");
    }

    // UTF-8 without byte-order mark, line ends exactly as given (no CR added).
    void textIsUtf8WithLineEndsAsGiven()
    {
        auto writer = makeWriter();
        const QString text = QString::fromUtf8("caf\xc3\xa9 \xe4\xb8\xad\n\xf0\x9f\x98\x80\r\n");
        m_format.LogFileName = path(QStringLiteral("u.log"));
        m_folder->writeFile(QStringLiteral("u.log"), QByteArray());
        QVERIFY(flush(*writer, text));
        QCOMPARE(read(QStringLiteral("u.log")), text.toUtf8());
    }

    // A large flush is written in pieces; a character whose surrogate pair straddles a
    // piece edge, at any of a few offsets, is written whole.
    void largeTextKeepsPairsAcrossPieces()
    {
        const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");
        for (int shift = -2; shift <= 1; ++shift) {
            auto writer = makeWriter();
            const QString text = QString(262143 + shift, QLatin1Char('a')) + pair +
                                 QString(300000, QChar(0x4E2D)) + pair + QLatin1Char('\n');
            const QString name = QStringLiteral("big%1.log").arg(shift + 2);
            m_format.LogFileName = path(name);
            m_folder->writeFile(name, QByteArray());
            QVERIFY(flush(*writer, text));
            QVERIFY2(read(name) == text.toUtf8(), qPrintable(QString::number(shift)));
        }
    }

    // Every flush with logging on opens the file: switching logging on creates it.
    void emptyFlushCreatesTheFileWithHeader()
    {
        auto writer = makeWriter();
        QVERIFY(flush(*writer, QString()));
        const QString name = path(QStringLiteral("vyn_COM3-20260305.log"));
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")), header(name, m_now));
    }

    void loggingOffDropsTheBuffer()
    {
        auto writer = makeWriter();
        writer->appendLine(QStringLiteral("kept until the flush\n"), m_format);
        m_format.LogSaveFlag = false;
        QString error = QStringLiteral("untouched");
        QVERIFY(writer->flush(m_format, QStringLiteral("COM3"), kHeaderText, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(filesIn(m_folder->path()).isEmpty());
        m_format.LogSaveFlag = true;
        QVERIFY(flush(*writer, QStringLiteral("after\n")));
        const QString name = path(QStringLiteral("vyn_COM3-20260305.log"));
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")), header(name, m_now) + "after\n");
    }

    void destroyingTheWriterDropsUnflushedText()
    {
        {
            auto writer = makeWriter();
            writer->appendLine(QStringLiteral("never written\n"), m_format);
        }
        QVERIFY(filesIn(m_folder->path()).isEmpty());
    }

    // Size rotation is strictly "greater than": 1000 bytes stay, 1001 rotate.
    void sizeRotation()
    {
        m_format.LogRotateAtSize = true;
        m_format.LogRotateSize = 1000;
        const QString log = QStringLiteral("vyn_COM3-20260305.log");
        const QString name = path(log);
        auto writer = makeWriter();

        m_folder->writeFile(log, QByteArray(1000, 'a'));
        QVERIFY(flush(*writer, QStringLiteral("x")));
        QCOMPARE(filesIn(m_folder->path()), QStringList{log});

        QVERIFY(flush(*writer, QString())); // the file is 1001 bytes now
        const QString archive = QStringLiteral("vyn_COM3-20260305.20260305-101530-123.log");
        QCOMPARE(filesIn(m_folder->path()), (QStringList{archive, log}));
        QCOMPARE(read(archive), QByteArray(1000, 'a') + "x");
        QCOMPARE(read(log), header(name, m_now));
        QCOMPARE(m_format.LogFileName, name);

        // Another size rotation within 30 s is skipped: the text goes to the current file.
        m_folder->writeFile(log, QByteArray(2000, 'b'));
        m_now = m_now.addSecs(30);
        QVERIFY(flush(*writer, QStringLiteral("kept\n")));
        QCOMPARE(filesIn(m_folder->path()).size(), 2);
        QCOMPARE(read(log), QByteArray(2000, 'b') + "kept\n");

        m_now = m_now.addMSecs(1);
        QVERIFY(flush(*writer, QStringLiteral("new\n")));
        QCOMPARE(filesIn(m_folder->path()).size(), 3);
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.20260305-101600-124.log")),
                 QByteArray(2000, 'b') + "kept\n");
        QCOMPARE(read(log), header(name, m_now) + "new\n");
    }

    // A size below 1 byte (hand-edited store) means no rotation by size, with one warning.
    void rotationSizeBelowOneIsIgnored()
    {
        m_format.LogRotateAtSize = true;
        m_format.LogRotateSize = 0;
        m_folder->writeFile(QStringLiteral("r.log"), "content");
        m_format.LogFileName = path(QStringLiteral("r.log"));
        auto writer = makeWriter();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("rotation size 0")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("rotation size")));
        for (int i = 0; i < 3; ++i) {
            m_now = m_now.addSecs(60);
            QVERIFY(flush(*writer, QStringLiteral("+")));
        }
        QCOMPARE(filesIn(m_folder->path()), QStringList{QStringLiteral("r.log")});
        QCOMPARE(read(QStringLiteral("r.log")), QByteArray("content+++"));
    }

    void archiveNames_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("archive");
        QTest::newRow("suffix") << "a.log" << QStringList() << "a.20260305-101530-123.log";
        QTest::newRow("taken once")
            << "a.log" << QStringList{"a.20260305-101530-123.log"} << "a.20260305-101530-123.1.log";
        QTest::newRow("taken twice")
            << "a.log" << QStringList{"a.20260305-101530-123.log", "a.20260305-101530-123.1.log"}
            << "a.20260305-101530-123.2.log";
        QTest::newRow("no suffix") << "plain" << QStringList() << "plain.20260305-101530-123";
        QTest::newRow("no suffix, taken")
            << "plain" << QStringList{"plain.20260305-101530-123"} << "plain.20260305-101530-123.1";
        QTest::newRow("empty base") << ".log" << QStringList() << ".log.20260305-101530-123";
        QTest::newRow("two dots") << "a.b.txt" << QStringList() << "a.b.20260305-101530-123.txt";
    }

    void archiveNames()
    {
        QFETCH(QString, log);
        QFETCH(QStringList, taken);
        QFETCH(QString, archive);
        for (const QString &name : taken)
            m_folder->writeFile(name, "taken");
        m_folder->writeFile(log, "0123456789");
        m_format.LogRotateAtSize = true;
        m_format.LogRotateSize = 5;
        m_format.LogFilePath = path(log);
        auto writer = makeWriter();
        QVERIFY(flush(*writer, QStringLiteral("z")));
        QCOMPARE(read(archive), QByteArray("0123456789"));
        QCOMPARE(read(log), header(path(log), m_now) + "z");
        for (const QString &name : taken)
            QCOMPARE(read(name), QByteArray("taken"));
    }

    // Rotation at 08:00 with a flush every 5 s: none before, one at the first flush at or
    // after 08:00, and not again that day.
    void timeRotationOncePerDay()
    {
        m_format.LogRotateAtTime = true;
        m_format.LogRotateTime = QTime(8, 0);
        m_format.LogFilePath = path(QStringLiteral("t.log"));
        m_now = at(7, 59, 0);
        auto writer = makeWriter();
        m_folder->writeFile(QStringLiteral("t.log"), "before\n");

        QStringList rotatedAt;
        for (QDateTime t = at(7, 59, 58); t < at(9, 0, 0); t = t.addSecs(5)) {
            m_now = t;
            const int before = int(filesIn(m_folder->path()).size());
            QVERIFY(flush(*writer, QStringLiteral("tick\n")));
            if (filesIn(m_folder->path()).size() > before)
                rotatedAt << t.time().toString(QStringLiteral("hh:mm:ss"));
        }
        QCOMPARE(rotatedAt, QStringList{QStringLiteral("08:00:03")});
        QVERIFY(read(QStringLiteral("t.20260305-080003-000.log")).startsWith("before\ntick\n"));
        QVERIFY(read(QStringLiteral("t.log"))
                    .startsWith(header(path(QStringLiteral("t.log")), at(8, 0, 3))));
    }

    // The day's rotation happens at the first flush at or after the rotation time, however
    // far that flush is from it: a flush just before midnight and the next just after it
    // both see the same rotation, and a rotation time no flush comes near still rotates.
    void midnightRotation_data()
    {
        QTest::addColumn<int>("nearMs"); // a flush at 00:00:00 plus this (-1: none)
        QTest::addColumn<QString>("archivedAt");
        QTest::newRow("at .000") << 0 << QStringLiteral("20260305-000000-000");
        QTest::newRow("at .200") << 200 << QStringLiteral("20260305-000000-200");
        QTest::newRow("at .201") << 201 << QStringLiteral("20260305-000000-201");
        QTest::newRow("no flush near midnight") << -1 << QStringLiteral("20260305-000100-000");
    }

    void midnightRotation()
    {
        QFETCH(int, nearMs);
        QFETCH(QString, archivedAt);
        m_format.LogRotateAtTime = true;
        m_format.LogRotateTime = QTime(0, 0);
        m_format.LogFilePath = path(QStringLiteral("m.log"));
        m_now = at(23, 0, 0, 0, 4);
        auto writer = makeWriter();
        m_folder->writeFile(QStringLiteral("m.log"), "x\n");
        // After the day's rotation time, the first flush rotates (the writer starts armed).
        QVERIFY(flush(*writer, QStringLiteral("a\n")));
        QCOMPARE(filesIn(m_folder->path()).size(), 2);
        m_now = at(23, 59, 59, 900, 4);
        QVERIFY(flush(*writer, QStringLiteral("b\n")));
        QCOMPARE(filesIn(m_folder->path()).size(), 2);
        if (nearMs >= 0) {
            m_now = at(0, 0, 0, nearMs);
            QVERIFY(flush(*writer, QStringLiteral("c\n")));
        }
        m_now = at(0, 1, 0);
        QVERIFY(flush(*writer, QStringLiteral("d\n")));
        m_now = at(0, 2, 0);
        QVERIFY(flush(*writer, QStringLiteral("e\n")));
        QCOMPARE(filesIn(m_folder->path()),
                 (QStringList{QStringLiteral("m.20260304-230000-000.log"),
                              QStringLiteral("m.") + archivedAt + QStringLiteral(".log"),
                              QStringLiteral("m.log")}));
        QVERIFY(read(QStringLiteral("m.") + archivedAt + QStringLiteral(".log")).endsWith("b\n"));
    }

    // Four days of flushes at a steady period from 12:00 on day 1: the time rotation happens
    // once a day, at the first flush at or after the rotation time, whatever the period and
    // wherever the flushes fall against the rotation time. No rotation happens at the start:
    // the file begins after that day's rotation time (or before it, and then rotates that day).
    void timeRotationEveryDay_data()
    {
        QTest::addColumn<QTime>("rotateAt");
        QTest::addColumn<QDateTime>("firstFlush");
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<QStringList>("archives");
        const QDateTime noon = at(12, 0, 0, 0, 1);
        const auto stamps = [](const QString &time) {
            QStringList names;
            for (int day = 2; day <= 5; ++day)
                names << QStringLiteral("r.2026030%1-%2.log").arg(day).arg(time);
            return names;
        };
        QTest::newRow("midnight, flushes at .300")
            << QTime(0, 0) << noon.addMSecs(300) << 5000 << stamps(QStringLiteral("000000-300"));
        QTest::newRow("2 s before midnight") << QTime(23, 59, 58) << noon.addMSecs(300) << 5000
                                             << stamps(QStringLiteral("000000-300"));
        QTest::newRow("in the day's last 200 ms")
            << QTime(23, 59, 59, 900) << noon << 5000 << stamps(QStringLiteral("000000-000"));
        QTest::newRow("08:00") << QTime(8, 0) << noon.addMSecs(300) << 5000
                               << stamps(QStringLiteral("080000-300"));
        QTest::newRow("08:00:30, hourly flushes")
            << QTime(8, 0, 30) << noon << 3600000 << stamps(QStringLiteral("090000-000"));
        QStringList morning = stamps(QStringLiteral("080000-300"));
        morning.prepend(QStringLiteral("r.20260301-080000-300.log"));
        QTest::newRow("file started before the rotation time")
            << QTime(8, 0) << at(7, 0, 0, 300, 1) << 5000 << morning;
    }

    void timeRotationEveryDay()
    {
        QFETCH(QTime, rotateAt);
        QFETCH(QDateTime, firstFlush);
        QFETCH(int, periodMs);
        QFETCH(QStringList, archives);
        m_format.LogRotateAtTime = true;
        m_format.LogRotateTime = rotateAt;
        m_format.LogFilePath = path(QStringLiteral("r.log"));
        m_now = firstFlush;
        auto writer = makeWriter();
        const QDateTime end = at(12, 0, 0, 0, 5);
        for (; m_now <= end; m_now = m_now.addMSecs(periodMs))
            QVERIFY(flush(*writer, QString()));
        archives << QStringLiteral("r.log");
        QCOMPARE(filesIn(m_folder->path()), archives);
    }

    // The 30 s guard appends to the current file and leaves the time rotation armed.
    void guardKeepsTimeRotationArmed()
    {
        m_format.LogRotateAtTime = true;
        m_format.LogRotateTime = QTime(8, 0);
        m_format.LogFilePath = path(QStringLiteral("g.log"));
        m_now = at(7, 59, 50);
        auto writer = makeWriter();
        QVERIFY(flush(*writer, QStringLiteral("start\n"))); // creates the file: counts as rotation
        m_now = at(8, 0, 5);
        QVERIFY(flush(*writer, QStringLiteral("guarded\n")));
        QCOMPARE(filesIn(m_folder->path()), QStringList{QStringLiteral("g.log")});
        m_now = at(8, 0, 21);
        QVERIFY(flush(*writer, QStringLiteral("rotated\n")));
        QCOMPARE(filesIn(m_folder->path()).size(), 2);
        QVERIFY(read(QStringLiteral("g.20260305-080021-000.log")).endsWith("start\nguarded\n"));
        QVERIFY(read(QStringLiteral("g.log")).endsWith("rotated\n"));
    }

    // A size rotation while the time rotation is due and armed stands for it too.
    void sizeRotationAtDueTimeDisarms()
    {
        m_format.LogRotateAtTime = true;
        m_format.LogRotateTime = QTime(8, 0);
        m_format.LogRotateAtSize = true;
        m_format.LogRotateSize = 4;
        m_format.LogFilePath = path(QStringLiteral("s.log"));
        m_now = at(9, 0, 0);
        auto writer = makeWriter();
        m_folder->writeFile(QStringLiteral("s.log"), "12345");
        QVERIFY(flush(*writer, QString()));
        QCOMPARE(filesIn(m_folder->path()).size(), 2);
        // The new file holds only its header (more than 4 bytes): keep it below the size
        // rotation by switching size rotation off; a still-armed time rotation would fire.
        m_format.LogRotateAtSize = false;
        m_now = at(9, 1, 0);
        QVERIFY(flush(*writer, QString()));
        QCOMPARE(filesIn(m_folder->path()).size(), 2);
    }

    // A date pattern gives a new name only when a rotation resolves it again; the old file
    // keeps its name and the new one starts with a header.
    void datePatternChangesNameOnlyOnRotation()
    {
        m_format.LogRotateAtTime = true;
        m_format.LogRotateTime = QTime(0, 0);
        m_now = at(23, 59, 59, 0, 4);
        auto writer = makeWriter();
        QVERIFY(flush(*writer, QStringLiteral("day 4\n")));
        const QString day4 = path(QStringLiteral("vyn_COM3-20260304.log"));
        QCOMPARE(m_format.LogFileName, day4);

        m_now = at(0, 0, 0, 100);
        QVERIFY(flush(*writer, QStringLiteral("after midnight\n")));
        QCOMPARE(m_format.LogFileName, day4); // due, but the file started 1 s ago: same name

        m_now = at(0, 0, 35); // past the 30 s guard of the file's start
        QVERIFY(flush(*writer, QStringLiteral("day 5\n")));
        const QString day5 = path(QStringLiteral("vyn_COM3-20260305.log"));
        QCOMPARE(m_format.LogFileName, day5);
        QCOMPARE(filesIn(m_folder->path()), (QStringList{QStringLiteral("vyn_COM3-20260304.log"),
                                                         QStringLiteral("vyn_COM3-20260305.log")}));
        QVERIFY(read(QStringLiteral("vyn_COM3-20260304.log")).endsWith("day 4\nafter midnight\n"));
        QCOMPARE(read(QStringLiteral("vyn_COM3-20260305.log")), header(day5, m_now) + "day 5\n");
    }

    // Once in minute 0 of each hour, never in a flush that writes a header.
    void hourlyMark()
    {
        m_format.NeedHourTimeStamp = true;
        m_format.LogFilePath = path(QStringLiteral("h.log"));
        m_now = at(9, 0, 10);
        auto writer = makeWriter();
        QVERIFY(flush(*writer, QStringLiteral("a\n"))); // header, no mark
        m_now = at(9, 0, 15);
        QVERIFY(flush(*writer, QStringLiteral("b\n"))); // still armed from construction
        m_now = at(9, 0, 20);
        QVERIFY(flush(*writer, QStringLiteral("c\n")));
        m_now = at(9, 30, 0);
        QVERIFY(flush(*writer, QStringLiteral("d\n")));
        m_now = at(10, 0, 1);
        QVERIFY(flush(*writer, QStringLiteral("e\n")));
        m_now = at(10, 0, 6);
        QVERIFY(flush(*writer, QStringLiteral("f\n")));
        const QByteArray expected = header(path(QStringLiteral("h.log")), at(9, 0, 10)) +
                                    "a\n\nCurrent Time: 2026-03-05T09:00:15b\nc\nd\n"
                                    "\nCurrent Time: 2026-03-05T10:00:01e\nf\n";
        QCOMPARE(read(QStringLiteral("h.log")), expected);

        // Re-armed in minute 30; switched off, the next minute 0 writes no mark.
        m_now = at(10, 30, 0);
        QVERIFY(flush(*writer, QStringLiteral("g\n")));
        m_format.NeedHourTimeStamp = false;
        m_now = at(11, 0, 1);
        QVERIFY(flush(*writer, QStringLiteral("h\n")));
        QCOMPARE(read(QStringLiteral("h.log")), expected + "g\nh\n");
    }

    void failures_data()
    {
        QTest::addColumn<QString>("pattern"); // %F: the temporary folder
        QTest::addColumn<bool>("append");
        QTest::addColumn<QString>("message"); // %F as above, %N the resolved file name

        QTest::newRow("pattern NULL") << "NULL" << true << "Please input correct log file name!";
        QTest::newRow("two characters") << " ab " << true << "Please input correct log file name!";
        QTest::newRow("empty pattern") << "" << false << "Please input correct log file name!";
        QTest::newRow("folder where the file should be")
            << "%F/existing_folder" << true << "Log path is a directory, not a file: %N";
        // Tests run as root; a path through a regular file stands in for a missing drive.
        QTest::newRow("folder cannot be created")
            << "%F/plain_file/sub/x.log" << true
            << "Could not create log directory '%F/plain_file/sub'";
        QTest::newRow("file cannot be opened")
            << "/proc/pelorin_%S.log" << true << "Could not open log file '%N': *";
        // A full disk: the open succeeds, the write must not pass for success.
        QTest::newRow("disk full") << "/dev/full" << true << "Could not write log file '%N': *";
        QTest::newRow("disk full, fresh")
            << "/dev/full" << false << "Could not write log file '%N': *";
    }

    void failures()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, append);
        QFETCH(QString, message);
        QDir(m_folder->path()).mkdir(QStringLiteral("existing_folder"));
        m_folder->writeFile(QStringLiteral("plain_file"), "keep me");
        m_folder->writeFile(QStringLiteral("x.log"), "earlier log");
        const auto before = snapshot(m_folder->path());

        m_format.LogAppend = append;
        m_format.LogFilePath = pattern.replace(QLatin1String("%F"), m_folder->path());
        auto writer = makeWriter();
        writer->appendLine(QStringLiteral("lost\n"), m_format);
        QString error;
        const QString expectedName =
            decode_file_name(m_format.LogFilePath, QStringLiteral("COM3"), m_now);
        const QString expected = QString(message)
                                     .replace(QLatin1String("%F"), m_folder->path())
                                     .replace(QLatin1String("%N"), expectedName);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                 expected, QRegularExpression::UnanchoredWildcardConversion)));
        QVERIFY(!writer->flush(m_format, QStringLiteral("COM3"), kHeaderText, &error));
        QVERIFY(!m_format.LogSaveFlag);
        QVERIFY2(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                        expected, QRegularExpression::UnanchoredWildcardConversion))
                     .match(error)
                     .hasMatch(),
                 qPrintable(error));
        QCOMPARE(snapshot(m_folder->path()), before);

        // The failed flush dropped the buffer: switched on again, nothing of it appears.
        m_format.LogSaveFlag = true;
        m_format.LogFilePath = path(QStringLiteral("x.log"));
        m_format.LogFileName = unresolvedLogFileName();
        m_format.LogAppend = true;
        QVERIFY(writer->flush(m_format, QStringLiteral("COM3"), kHeaderText, nullptr));
        QCOMPARE(read(QStringLiteral("x.log")), QByteArray("earlier log"));
    }

    // A disk that fills during a flush (a file-size limit in a child process): every file
    // stays as it was before the flush, and the message gives the system's reason.
    void fullDiskKeepsTheLog_data()
    {
        QTest::addColumn<bool>("append");
        QTest::addColumn<QByteArray>("before"); // the log file's bytes; null: no file
        QTest::addColumn<qint64>("limit");
        QTest::newRow("append to a log") << true << QByteArray("earlier log\n") << qint64(1024);
        QTest::newRow("start a new log") << true << QByteArray() << qint64(1024);
        // The first flush of a session truncates: the old log goes only for a whole new one.
        QTest::newRow("fresh over an old log")
            << false << QByteArray("yesterday's log\n") << qint64(1024);
    }

    void fullDiskKeepsTheLog()
    {
        QFETCH(bool, append);
        QFETCH(QByteArray, before);
        QFETCH(qint64, limit);
        const QString name = path(QStringLiteral("x.log"));
        if (!before.isNull())
            m_folder->writeFile(QStringLiteral("x.log"), before);
        m_format.LogAppend = append;
        m_format.LogFilePath = name;
        auto writer = makeWriter();
        const QString text = QString(3000, QLatin1Char('t')) + QLatin1Char('\n');

        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString error;
            const bool ok = flush(*writer, text, &error);
            return QByteArray(ok ? "1" : "0") + error.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(
            QString::fromUtf8(child.output),
            QStringLiteral("0Could not write log file '%1': %2").arg(name, qt_error_string(EFBIG)));
        QCOMPARE(filesIn(m_folder->path()),
                 before.isNull() ? QStringList() : QStringList{QStringLiteral("x.log")});
        if (!before.isNull())
            QCOMPARE(read(QStringLiteral("x.log")), before);

        // Without the limit the same flush writes the whole text.
        QVERIFY(flush(*writer, text));
        QVERIFY(read(QStringLiteral("x.log")).endsWith(text.toUtf8()));
    }

    // A rotation whose archive move fails keeps the log file and every archive as they were.
    void failedArchiveMoveSpoilsNothing()
    {
        m_folder->writeFile(QStringLiteral("a.20260305-101530-000.log"), "older archive");
        m_folder->writeFile(QStringLiteral("a.log"), "0123456789");
        const QString log = path(QStringLiteral("a.log"));
        // An immutable file cannot be renamed, even by root.
        const auto locked =
            testsupport::runProgram(QStringLiteral("chattr"), {QStringLiteral("+i"), log});
        if (!locked.finished || locked.exitCode != 0)
            QSKIP("This file system cannot make a file immutable (chattr +i), so no archive "
                  "move can be made to fail here");
        const auto unlock = qScopeGuard([&] {
            testsupport::runProgram(QStringLiteral("chattr"), {QStringLiteral("-i"), log});
        });
        const auto before = snapshot(m_folder->path());
        m_format.LogRotateAtSize = true;
        m_format.LogRotateSize = 5;
        m_format.LogFilePath = log;
        auto writer = makeWriter();
        writer->appendLine(QStringLiteral("lost\n"), m_format);
        QString error;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Could not rotate log file '")));
        QVERIFY(!writer->flush(m_format, QStringLiteral("COM3"), kHeaderText, &error));
        QVERIFY(error.startsWith(QStringLiteral("Could not rotate log file '") + log +
                                 QStringLiteral("': ")));
        QVERIFY(!m_format.LogSaveFlag);
        QCOMPARE(snapshot(m_folder->path()), before);
    }
};

PELORIN_TEST_MAIN(TestLogWriter)
#include "tst_log_writer.moc"
