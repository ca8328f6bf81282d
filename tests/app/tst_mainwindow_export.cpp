#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "export/export_dialogs.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include "port/config.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QSerialPort>
#include <QSettings>
#include <QTest>

#include <memory>
#include <vector>

using testsupport::FakePrompts;

namespace {

using Pairs = mainwindowtest::ListedPtyPairs;

void addPanes(MainWindow &w, int n)
{
    while (w.livePortWidgets().size() < n)
        mainwindowtest::addPane(w);
}

Settings namedSerial(SerialPortWidget *pane, const QString &name)
{
    Settings s = pane->settings();
    s.mode = SerialPortMode;
    s.name = name;
    return s;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString lastNotice(const MainWindow &w)
{
    return w.noticeHistory().isEmpty() ? QString() : w.noticeHistory().last().text;
}

// Answers the Export Session dialog: chooses the format and scope, then presses Export.
std::function<int(QDialog *)> exportAnswer(int format, int scopeAll, bool afterClear = false)
{
    return [=](QDialog *dialog) {
        auto *d = qobject_cast<SessionExportDialog *>(dialog);
        if (!d)
            qFatal("not the export dialog");
        SessionExportDialog::Options o = d->options();
        o.format = SessionExportDialog::Format(format);
        o.scopeAll = scopeAll;
        o.afterClear = afterClear;
        d->setOptions(o);
        d->accept();
        return d->result();
    };
}

// Two panes on socat pairs, opened, each fed by its peer.
struct TwoFedPanes
{
    Pairs pairs;
    MainWindow w;
    std::vector<std::unique_ptr<QSerialPort>> peers;

    bool start()
    {
        if (!pairs.start(2))
            return false;
        w.resize(1000, 700);
        w.show();
        addPanes(w, 2);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        for (int i = 0; i < 2; ++i)
            panes[i]->applySettings(namedSerial(panes[i], pairs[i].portA()));
        MainWindowTestAccess::tick(w);
        mainwindowtest::action(w, "acMonStart")->trigger();
        for (int i = 0; i < 2; ++i) {
            if (!panes[i]->portIsOpen()) {
                qWarning() << "pane" << i << "did not open";
                return false;
            }
            auto peer = std::make_unique<QSerialPort>(pairs[i].portB());
            if (!peer->open(QIODevice::ReadWrite))
                return false;
            peers.push_back(std::move(peer));
        }
        return true;
    }

    bool feed(int i, const QByteArray &bytes)
    {
        SerialPortWidget *pane = w.livePortWidgets()[i];
        const qint64 before = pane->receivedByteCount();
        peers[size_t(i)]->write(bytes);
        if (!peers[size_t(i)]->waitForBytesWritten(3000))
            return false;
        return testsupport::waitUntil(
            [&] { return pane->receivedByteCount() >= before + bytes.size(); }, 5000);
    }
};

} // namespace

class TestMainWindowExport : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // Real traffic from two panes, exported without a dialog and read back by jq and
    // Python's csv reader.
    void exportedFilesReadBack()
    {
        TwoFedPanes r;
        QVERIFY(r.start());
        for (int k = 0; k < 5; ++k) {
            QVERIFY(r.feed(0, QStringLiteral("alpha %1, \"q\"\n").arg(k).toUtf8()));
            QVERIFY(r.feed(1, QByteArray("beta\x01\xff\n", 7)));
        }
        testsupport::TempFolder folder;
        SessionExportDialog::Options options;
        options.scopeAll = 1;
        options.format = SessionExportDialog::JsonLines;
        QString error;
        const QString jsonl = folder.filePath("s.jsonl");
        QVERIFY2(r.w.exportSessionTo(jsonl, options, &error), qPrintable(error));

        const testsupport::ProcessResult lines = testsupport::runProgram("jq", {"-c", ".", jsonl});
        QCOMPARE(lines.exitCode, 0);
        const QList<QByteArray> parsed = lines.out.trimmed().split('\n');
        QVERIFY(parsed.size() >= 3);
        const QJsonObject header = QJsonDocument::fromJson(parsed.first()).object();
        QCOMPARE(header.value("type").toString(), QStringLiteral("header"));
        QCOMPARE(header.value("appVersion").toString(), Config::appVersion());
        const QJsonArray ports = header.value("ports").toArray();
        QCOMPARE(ports.size(), 2);
        const QList<SerialPortWidget *> panes = r.w.livePortWidgets();
        for (int i = 0; i < 2; ++i)
            QCOMPARE(ports[i].toObject().value("id").toString(), panes[i]->sessionPortInfo().id);
        const testsupport::ProcessResult times = testsupport::runProgram(
            "jq", {"-s", "-c", "map(select(.t != null) | .t) | . == sort and length > 0", jsonl});
        QCOMPARE(times.out.trimmed(), QByteArray("true"));
        // Every received byte is there, per port.
        const testsupport::ProcessResult rx = testsupport::runProgram(
            "jq", {"-r", "select(.dir == \"rx\") | .port + \" \" + .hex", jsonl});
        QCOMPARE(rx.exitCode, 0);
        QByteArray hex0;
        QByteArray hex1;
        for (const QByteArray &line : rx.out.trimmed().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            (parts[0] == panes[0]->sessionPortInfo().id.toUtf8() ? hex0 : hex1) += parts[1];
        }
        QByteArray sent0;
        for (int k = 0; k < 5; ++k)
            sent0 += QStringLiteral("alpha %1, \"q\"\n").arg(k).toUtf8();
        QCOMPARE(QByteArray::fromHex(hex0), sent0);
        QCOMPARE(QByteArray::fromHex(hex1), QByteArray("beta\x01\xff\n", 7).repeated(5));

        // CSV: eight cells on every row, the received bytes back from the hex column.
        options.format = SessionExportDialog::Csv;
        const QString csv = folder.filePath("s.csv");
        QVERIFY2(r.w.exportSessionTo(csv, options, &error), qPrintable(error));
        const testsupport::ProcessResult py = testsupport::runSystemPython(
            {"-c",
             "import csv,sys\n"
             "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
             "assert rows[0][0]=='time', rows[0]\n"
             "assert all(len(x)==8 for x in rows), [len(x) for x in rows]\n"
             "print(''.join(x[6] for x in rows[1:] if x[3]=='rx' and x[2]==sys.argv[2]))\n",
             csv, panes[0]->sessionPortInfo().id});
        QVERIFY2(py.exitCode == 0, py.err.constData());
        QCOMPARE(QByteArray::fromHex(py.out.trimmed().replace(" ", "")), sent0);

        // Text, the focused pane only.
        options.format = SessionExportDialog::Text;
        options.scopeAll = 0;
        const QString text = folder.filePath("s.txt");
        QVERIFY2(r.w.exportSessionTo(text, options, &error), qPrintable(error));
        const QByteArray written = readFile(text);
        QVERIFY(written.contains(r.w.focusedPortWidget()->sessionPortLabel().toUtf8()));
        // Nothing of this remembers a folder.
        QVERIFY(!QSettings().contains("Export/LastDirectory"));
    }

    // The File command: dialog, proposed name, the file, the notice and the folder.
    void exportSessionCommand_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("scopeAll");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter");
        QTest::newRow("csv, focused") << 0 << 0 << "csv"
                                      << "CSV files (*.csv)";
        QTest::newRow("jsonl, all") << 1 << 1 << "jsonl"
                                    << "JSON Lines files (*.jsonl)";
        QTest::newRow("text, all") << 2 << 1 << "txt"
                                   << "Text files (*.txt)";
    }

    void exportSessionCommand()
    {
        QFETCH(int, format);
        QFETCH(int, scopeAll);
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        TwoFedPanes r;
        QVERIFY(r.start());
        QVERIFY(r.feed(0, "one\n"));
        QVERIFY(r.feed(1, "two\n"));
        testsupport::TempFolder folder;
        QDir(folder.path()).mkdir("start");
        ExportDialogs::rememberDirectory(folder.filePath("start/x"));
        QDir(folder.path()).mkdir("out");
        const QString target = folder.filePath("out/mine." + suffix);

        FakePrompts prompts;
        prompts.answerDialog(exportAnswer(format, scopeAll));
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        mainwindowtest::action(r.w, "acFileExportSession")->trigger();
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(prompts.calls()[0].title, QStringLiteral("Export Session"));
        const FakePrompts::Call save = prompts.calls()[1];
        QCOMPARE(save.kind, FakePrompts::Kind::SaveFile);
        QCOMPARE(save.title, QStringLiteral("Export Session"));
        QCOMPARE(save.filter, filter);
        const QString label =
            scopeAll ? QStringLiteral("all")
                     : QString(QFileInfo(r.w.focusedPortWidget()->sessionPortLabel()).fileName());
        const QRegularExpression proposed(QRegularExpression::escape(folder.filePath("start")) +
                                          "/VYN-session-" + QRegularExpression::escape(label) +
                                          "-\\d{8}-\\d{6}\\." + suffix + "$");
        QVERIFY2(proposed.match(save.text).hasMatch(), qPrintable(save.text));

        const QByteArray written = readFile(target);
        QVERIFY(written.contains(scopeAll || format == 0 ? "6f6e650a" : "one"));
        // Records of both panes only when all were asked for.
        QCOMPARE(written.contains(format == 2 ? QByteArray("two") : QByteArray("74776f0a")),
                 scopeAll == 1);
        QVERIFY2(lastNotice(r.w).startsWith("Exported ") &&
                     lastNotice(r.w).endsWith(" to " + QDir::toNativeSeparators(target) + "."),
                 qPrintable(lastNotice(r.w)));
        QCOMPARE(ExportDialogs::lastDirectory(), folder.filePath("out"));
        QCOMPARE(QSettings().value("Export/SessionFormat").toInt(), format);
        QCOMPARE(QSettings().value("Export/SessionScope").toInt(), scopeAll);
    }

    // Cancel at either step writes and remembers nothing; a failed write keeps an existing
    // file, shows the box and still remembers the folder.
    void exportSessionStops()
    {
        TwoFedPanes r;
        QVERIFY(r.start());
        QVERIFY(r.feed(0, "data\n"));
        testsupport::TempFolder folder;
        {
            FakePrompts prompts;
            prompts.answerDialog(int(QDialog::Rejected));
            r.w.exportSession(nullptr);
            QCOMPARE(prompts.calls().size(), 1);
        }
        {
            FakePrompts prompts;
            prompts.answerDialog(exportAnswer(0, 0));
            r.w.exportSession(nullptr); // the save chooser is cancelled
            QCOMPARE(prompts.calls().size(), 2);
            QVERIFY(!QSettings().contains("Export/LastDirectory"));
        }
        // A path through a regular file.
        QVERIFY(writeFile(folder.filePath("plain"), "x"));
        const QString through = folder.filePath("plain/out.csv");
        {
            FakePrompts prompts;
            prompts.answerDialog(exportAnswer(0, 0));
            prompts.answerFile(FakePrompts::Kind::SaveFile, through);
            r.w.exportSession(r.w.livePortWidgets()[1]);
            QCOMPARE(prompts.calls().size(), 3);
            const FakePrompts::Call box = prompts.calls()[2];
            QCOMPARE(box.kind, FakePrompts::Kind::Message);
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, QStringLiteral("Export Session"));
            QVERIFY2(
                box.text.startsWith("Could not save " + QDir::toNativeSeparators(through) + ": "),
                qPrintable(box.text));
            // Remembered before the write, even though it failed.
            QCOMPARE(QSettings().value("Export/LastDirectory").toString(),
                     folder.filePath("plain"));
        }
        // An unknown format fails without touching an existing file.
        QVERIFY(writeFile(folder.filePath("kept.csv"), "old bytes"));
        SessionExportDialog::Options bad;
        bad.format = SessionExportDialog::Format(3);
        QString error;
        QVERIFY(!r.w.exportSessionTo(folder.filePath("kept.csv"), bad, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(folder.filePath("kept.csv")), QByteArray("old bytes"));
    }

    // The pane's own menu entry exports that pane, not the focused one.
    void paneMenuExportsItsPane()
    {
        TwoFedPanes r;
        QVERIFY(r.start());
        QVERIFY(r.feed(0, "first\n"));
        QVERIFY(r.feed(1, "second\n"));
        testsupport::TempFolder folder;
        const QString target = folder.filePath("pane.txt");
        FakePrompts prompts;
        prompts.answerDialog(exportAnswer(2, 0));
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        SerialPortWidget *second = r.w.livePortWidgets()[1];
        emit second->sessionExportRequested();
        QVERIFY(prompts.calls()[1].text.contains(
            "VYN-session-" + QFileInfo(second->sessionPortLabel()).fileName() + "-"));
        const QByteArray written = readFile(target);
        QVERIFY(written.contains("second"));
        QVERIFY(!written.contains("first"));
    }

    // Only what came after each pane's own Clear; a pane cleared and silent still has its
    // entry; the notice counts every record taken.
    void afterClear()
    {
        TwoFedPanes r;
        QVERIFY(r.start());
        QVERIFY(r.feed(0, "before\n"));
        QVERIFY(r.feed(1, "kept\n"));
        r.w.livePortWidgets()[0]->clear();
        QVERIFY(r.feed(0, "after\n"));
        testsupport::TempFolder folder;
        const QString target = folder.filePath("c.jsonl");
        FakePrompts prompts;
        prompts.answerDialog(exportAnswer(1, 1, true));
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        r.w.exportSession(nullptr);
        const QByteArray written = readFile(target);
        QVERIFY(!written.contains(QByteArray("before\n").toHex()));
        QVERIFY(!written.contains("Display cleared"));
        QVERIFY(written.contains(QByteArray("after\n").toHex()));
        QVERIFY(written.contains(QByteArray("kept\n").toHex())); // never cleared: all of it
        const testsupport::ProcessResult count =
            testsupport::runProgram("jq", {"-s", "map(select(.t != null)) | length", target});
        const int records = count.out.trimmed().toInt();
        QVERIFY(records >= 2);
        QCOMPARE(lastNotice(r.w), QStringLiteral("Exported %1 record(s) to %2.")
                                      .arg(records)
                                      .arg(QDir::toNativeSeparators(target)));
    }

    // The report is JSON by the name's suffix (any case) or else by the chosen filter;
    // the name is used as given.
    void sequenceReport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("json");
        QTest::newRow("capital suffix, text filter") << "r.JSON"
                                                     << "Text files (*.txt)" << true;
        QTest::newRow("text suffix, json filter") << "r.txt"
                                                  << "JSON files (*.json)" << true;
        QTest::newRow("other suffix, text filter") << "r.log"
                                                   << "Text files (*.txt)" << false;
    }

    void sequenceReport()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(bool, json);
        TwoFedPanes r;
        QVERIFY(r.start());
        SerialPortWidget *pane = r.w.focusedPortWidget();
        testsupport::TempFolder folder;
        {
            // No run yet: a notice, no chooser.
            FakePrompts prompts;
            r.w.exportSequenceReport();
            QVERIFY(prompts.calls().isEmpty());
            QCOMPARE(lastNotice(r.w),
                     QStringLiteral("The focused port has not run a sequence this session."));
        }
        SequenceStep step;
        step.command.text = QStringLiteral("AT");
        QString error;
        QVERIFY2(pane->startSequence({QStringLiteral("probe"), {step}}, &error), qPrintable(error));
        QVERIFY(testsupport::waitUntil([&] { return !pane->sequenceRunning(); }, 5000));
        QCOMPARE(pane->sequenceReportLog().runs.size(), 1);

        const QString target = folder.filePath(name);
        FakePrompts prompts;
        prompts.answerFile(FakePrompts::Kind::SaveFile, target, filter);
        r.w.exportSequenceReport();
        QCOMPARE(prompts.calls().size(), 1);
        const FakePrompts::Call save = prompts.calls()[0];
        QCOMPARE(save.title, QStringLiteral("Export Sequence Report"));
        QCOMPARE(save.filter, QStringLiteral("Text files (*.txt);;JSON files (*.json)"));
        QVERIFY2(save.text.contains("/VYN-sequences-" +
                                    QFileInfo(pane->sessionPortLabel()).fileName() + "-"),
                 qPrintable(save.text));
        QVERIFY(save.text.endsWith(".txt"));
        QVERIFY(QFile::exists(target));
        const testsupport::ProcessResult parsed = testsupport::runProgram("jq", {".", target});
        QCOMPARE(parsed.exitCode == 0, json);
        QVERIFY(readFile(target).contains("probe"));
        QCOMPARE(lastNotice(r.w), "Saved " + QDir::toNativeSeparators(target) + ".");
        QCOMPARE(QSettings().value("Export/LastDirectory").toString(), folder.path());

        // A target through a regular file: the error box, nothing else.
        QVERIFY(writeFile(folder.filePath("plain"), "x"));
        prompts.answerFile(FakePrompts::Kind::SaveFile, folder.filePath("plain/r.txt"));
        r.w.exportSequenceReport();
        QCOMPARE(prompts.calls().size(), 3);
        QCOMPARE(prompts.calls()[2].title, QStringLiteral("Export Sequence Report"));
        QVERIFY(prompts.calls()[2].text.startsWith("Could not save "));
    }

    // The record budget follows the pane count at once.
    void recordBudgetFollowsPaneCount()
    {
        MainWindow w;
        addPanes(w, 4);
        for (SerialPortWidget *pane : w.livePortWidgets())
            QCOMPARE(pane->sessionRecorder().capacity(), qint64(8 << 20));
        addPanes(w, 5);
        for (SerialPortWidget *pane : w.livePortWidgets())
            QCOMPARE(pane->sessionRecorder().capacity(), qint64(6710886));
        addPanes(w, 16);
        for (SerialPortWidget *pane : w.livePortWidgets())
            QCOMPARE(pane->sessionRecorder().capacity(), qint64(2 << 20));
    }
};

PELORIN_TEST_MAIN(TestMainWindowExport)
#include "tst_mainwindow_export.moc"
