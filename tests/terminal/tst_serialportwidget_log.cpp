// Port logging in the pane: switching it on through the file dialog, the name of each
// connection's file, the header and the failed flush.
#include "terminal/serialportwidget.h"

#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include <QDir>
#include <QSerialPort>

using Access = SerialPortWidgetTestAccess;
using Kind = testsupport::FakePrompts::Kind;
using namespace panetest;

// Qt Test runs a slot once for each row of the slot with the same name plus _data, and QFETCH
// looks columns up by name, so a renamed column must change in both. Each test builds its own
// pane, so no log state carries over. Settings go in either through Access::format, a reference
// into the pane, or through applyFormatSetting.
class TestSerialPortWidgetLog : public QObject
{
    Q_OBJECT

private slots:
    void enableLoggingAsks_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("chosen");
        // The answer lacks a suffix, so .log is added to it: /tmp/a/port becomes /tmp/a/port.log.
        QTest::newRow("no suffix") << "/tmp/a/%S.log"
                                   << "/tmp/a/port"
                                   << "/tmp/a/%S.log"
                                   << "/tmp/a/port.log";
        QTest::newRow("own suffix kept") << "/tmp/a/%S.log"
                                         << "/tmp/a/port.txt"
                                         << "/tmp/a/%S.log"
                                         << "/tmp/a/port.txt";
        // Spaces and tabs around the pattern go before it is proposed in the dialog.
        QTest::newRow("pattern trimmed") << "  /tmp/b.log \t"
                                         << "/tmp/c.log"
                                         << "/tmp/b.log"
                                         << "/tmp/c.log";
        // A pattern of nothing but spaces is empty once trimmed, so the dialog falls back to
        // defaultLogFilePath().
        QTest::newRow("blank pattern proposes the default")
            << "   "
            << "/tmp/d.log" << defaultLogFilePath() << "/tmp/d.log";
    }

    void enableLoggingAsks()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, answer);
        QFETCH(QString, proposed);
        QFETCH(QString, chosen);
        testsupport::FakePrompts prompts;
        // The answer has to be queued before enableLogging(), because without one the fake dialog
        // counts as cancelled.
        prompts.answerFile(Kind::SaveFile, answer);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // As a reference, f shows what enableLogging() wrote; a copy would still hold the values
        // set here.
        FormatSetting &f = Access::format(pane);
        f.LogPromptForName = true;
        f.LogFilePath = pattern;
        QVERIFY(pane.enableLogging());
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().first().title, QString("Select Log File"));
        QCOMPARE(prompts.calls().first().text, proposed);
        QCOMPARE(prompts.calls().first().filter,
                 QString("Log files (*.log);;All files (*.*);;Text files (*.txt)"));
        QVERIFY(f.LogSaveFlag);
        // The chosen path replaces the pattern in LogFilePath, while LogFileName gets the name
        // decoded from it with the pane's name.
        QCOMPARE(f.LogFilePath, chosen);
        QCOMPARE(f.LogFileName, decode_file_name(chosen, pane.settings().name));
    }

    void cancelledDialogChangesNothing()
    {
        testsupport::FakePrompts prompts; // no answer: a cancel
        ReadyPane ready;
        FormatSetting &f = Access::format(ready.pane);
        f.LogPromptForName = true;
        f.LogFilePath = "/tmp/keep-%S.log";
        // A cancel must return false before anything is stored, so the pattern survives with its
        // %S still undecoded.
        QVERIFY(!ready.pane.enableLogging());
        QVERIFY(!f.LogSaveFlag);
        QCOMPARE(f.LogFilePath, QString("/tmp/keep-%S.log"));
    }

    void enableLoggingWithoutAsking()
    {
        testsupport::FakePrompts prompts;
        ReadyPane ready;
        FormatSetting &f = Access::format(ready.pane);
        f.LogPromptForName = false;
        // With the prompt off, the name already in LogFileName is used as it stands, not decoded
        // again from LogFilePath.
        f.LogFileName = "/tmp/resolved.log";
        QVERIFY(ready.pane.enableLogging());
        QVERIFY(f.LogSaveFlag);
        QCOMPARE(f.LogFileName, QString("/tmp/resolved.log"));
        QVERIFY(prompts.calls().isEmpty());
    }

    // Every start names the file of its connection; logging that starts with the
    // connection asks only while it is off.
    void startOnConnect_data()
    {
        QTest::addColumn<bool>("alreadyOn");
        QTest::newRow("off: asked") << false;
        QTest::newRow("already on: not asked again") << true;
    }

    void startOnConnect()
    {
        QFETCH(bool, alreadyOn);
        testsupport::TempFolder folder;
        testsupport::FakePrompts prompts;
        // The answer has both a placeholder and no suffix, so the asked row expects chosen-%S.log
        // as the pattern, and only then the decoded name.
        prompts.answerFile(Kind::SaveFile, folder.filePath("chosen-%S"));
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        pane.applySettings(listening(pane.settings(), UdpServerMode));
        // This f is a copy, so the changes reach the pane only through applyFormatSetting(), which
        // must come before start().
        FormatSetting f = pane.formatSettings();
        f.LogStartOnConnect = true;
        f.LogPromptForName = true;
        f.LogSaveFlag = alreadyOn;
        f.LogFilePath = folder.filePath("pattern-%S.log");
        pane.applyFormatSetting(f);
        QVERIFY(pane.start());
        // LogPromptForName is true in both rows, so the missing prompt in the second comes from
        // LogSaveFlag alone.
        QCOMPARE(prompts.calls().size(), alreadyOn ? 0 : 1);
        QVERIFY(pane.formatSettings().LogSaveFlag);
        const QString pattern =
            alreadyOn ? folder.filePath("pattern-%S.log") : folder.filePath("chosen-%S.log");
        QCOMPARE(pane.formatSettings().LogFileName,
                 decode_file_name(pattern, pane.settings().name));
        pane.stop();
    }

    // The header names the pane's serial port object whatever the mode.
    void headerNamesTheSerialPort()
    {
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        pane.applySettings(listening(pane.settings(), UdpServerMode));
        const QString path = ready.logPath;
        // The pane runs as a UDP server and this port is never opened by the test; its values are
        // set before start() so that the header can pick them up.
        pane.serialPort()->setPortName("ttyHeader");
        pane.serialPort()->setBaudRate(57600);
        QVERIFY(pane.start());
        Access::ingestRx(pane, "datagram", false, "127.0.0.2:9");
        // Stopping a running pane writes out what is still queued, so the file must be read after
        // this.
        pane.stop();
        const QByteArray file = testsupport::TempFolder::readFile(path);
        QVERIFY2(file.contains("Port Name: ttyHeader\n Baudrate: 57600\n\n"), file.constData());
        QCOMPARE(logBody(path), QByteArray("datagram"));
    }

    // A flush that fails warns once and leaves logging off.
    void failedFlushWarnsOnce_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("message");
        QTest::newRow("path is a directory") << true << "Log path is a directory, not a file: ";
        QTest::newRow("no file name") << false << "Please input correct log file name!";
    }

    void failedFlushWarnsOnce()
    {
        QFETCH(bool, directory);
        QFETCH(QString, message);
        testsupport::TempFolder folder;
        testsupport::FakePrompts prompts;
        prompts.answerButton(QMessageBox::Ok);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        FormatSetting &f = Access::format(pane);
        // The fields are set directly, bypassing enableLogging() and its dialog, so that the bad
        // path is first met by the flush.
        f.LogSaveFlag = true;
        f.LogFilePath = directory ? folder.path() : QString();
        // The row without a file name uses the text "NULL" here, not an empty string, together
        // with an empty pattern.
        f.LogFileName = directory ? folder.path() : QString("NULL");
        Access::saveTick(pane);
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().first().kind, Kind::Message);
        QCOMPARE(prompts.calls().first().icon, QMessageBox::Warning);
        QCOMPARE(prompts.calls().first().title, QString("Warning"));
        // Only the start is compared, since the directory message goes on after its colon.
        QVERIFY2(prompts.calls().first().text.startsWith(message),
                 qPrintable(prompts.calls().first().text));
        QVERIFY(!pane.formatSettings().LogSaveFlag);
        Access::saveTick(pane); // nothing to warn about any more
        QCOMPARE(prompts.calls().size(), 1);
    }

    // Much log text is written at once instead of waiting for the five-second flush.
    void largeLogFlushesEarly()
    {
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        const QString path = ready.logPath;
        const QByteArray line = QByteArray(1023, 'x') + '\n';
        qint64 queued = 0;
        // Each line is 1024 bytes, and the loop ends with queued at least one line short of the
        // limit but no more than two. With a limit of 10240, it would stop at 8192.
        while (queued < SerialPortWidget::kLogFlushChars - 2 * line.size()) {
            Access::ingestRx(pane, line, false, QString());
            // ingestRx() only queues the data; this call moves it on towards the log, so both are
            // needed for the text to count.
            Access::displayPortBuffer(pane);
            queued += line.size();
        }
        QVERIFY(!QFileInfo::exists(path));
        // Three more lines cross the limit from wherever the loop stopped: 8192 + 3072 = 11264 in
        // the example above.
        for (int i = 0; i < 3; ++i) {
            Access::ingestRx(pane, line, false, QString());
            Access::displayPortBuffer(pane);
        }
        QVERIFY(QFileInfo::exists(path));
        // The early flush may come before the last of the three lines, so only a lower bound holds
        // until flushLog() writes the rest. The exact size then shows that nothing was lost or
        // written twice.
        QVERIFY(logBody(path).size() >= queued);
        pane.flushLog();
        QCOMPARE(logBody(path).size(), qsizetype(queued + 3 * line.size()));
    }

    // A stop of a stopped pane neither drains nor flushes.
    void stoppedStopWritesNothing()
    {
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        const QString path = ready.logPath;
        // The pane was never started, so this data must still be in the display queue after
        // stop(), with no file created and no note recorded.
        Access::ingestRx(pane, "waiting", false, QString());
        pane.stop();
        QCOMPARE(Access::displayQueue(pane).size(), 1);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(noteTexts(pane.sessionRecorder()).isEmpty());
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, the moc output has to be included below,
// or its meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestSerialPortWidgetLog)
#include "tst_serialportwidget_log.moc"
