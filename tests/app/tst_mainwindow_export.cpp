#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "export/export_dialogs.h"
#include "support/fake_prompts.h"
#include "support/file_size_limit.h"
#include "support/limited_child.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include "port/config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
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

// The hex of bytes as the exports write it: upper-case digits, spaced in CSV and text.
QByteArray spacedHex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper();
}

QByteArray compactHex(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

// The file label of a pane on a pseudo-terminal: its path with every "/" as "_" and the
// leading one gone (the path holds only letters, digits, "-", "_" and "/").
QString ptyFileLabel(const QString &path)
{
    if (!QRegularExpression("^/[A-Za-z0-9/_-]+$").match(path).hasMatch())
        qFatal("unexpected pty path %s", qPrintable(path));
    return path.mid(1).replace(QLatin1Char('/'), QLatin1Char('_')).left(40);
}

// Two panes on socat pairs (a third one as a TCP client of a loopback server when asked),
// opened through the window's Start, each fed by its peer. Every question the window asks
// while the fixture lives goes to `guard` (none may be a warning at Start), so a failing
// open shows as a failed start instead of a modal box.
struct TwoFedPanes
{
    Pairs pairs;
    // The pairs are listed before the window is made: its panes fill their port lists then.
    bool paired = pairs.start(2);
    QTcpServer tcpServer;
    FakePrompts guard;
    MainWindow w;
    std::vector<std::unique_ptr<QSerialPort>> peers;
    QTcpSocket *tcpPeer = nullptr;

    bool start(bool withTcp = false)
    {
        if (!paired)
            return false;
        w.resize(1000, 700);
        w.show();
        addPanes(w, withTcp ? 3 : 2);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        for (int i = 0; i < 2; ++i)
            panes[i]->applySettings(namedSerial(panes[i], pairs[i].portA()));
        if (withTcp) {
            if (!tcpServer.listen(QHostAddress::LocalHost, testsupport::freeLoopbackTcpPort()))
                return false;
            Settings s = panes[2]->settings();
            s.mode = TcpClientMode;
            s.targetHost = QStringLiteral("127.0.0.1");
            s.targetPort = tcpServer.serverPort();
            panes[2]->applySettings(s);
        }
        MainWindowTestAccess::tick(w);
        guard.clear();
        mainwindowtest::action(w, "acMonStart")->trigger();
        const bool opened = testsupport::waitUntil(
            [&] {
                for (SerialPortWidget *pane : panes)
                    if (!pane->portIsOpen())
                        return false;
                return !withTcp || tcpServer.hasPendingConnections();
            },
            10000);
        for (const FakePrompts::Call &call : guard.calls())
            qWarning() << "Start asked" << call.title << call.text;
        if (!opened || !guard.calls().isEmpty())
            return false;
        for (int i = 0; i < 2; ++i) {
            auto peer = std::make_unique<QSerialPort>(pairs[i].portB());
            if (!peer->open(QIODevice::ReadWrite))
                return false;
            peers.push_back(std::move(peer));
        }
        if (withTcp)
            tcpPeer = tcpServer.nextPendingConnection();
        return true;
    }

    bool feed(int i, const QByteArray &bytes)
    {
        SerialPortWidget *pane = w.livePortWidgets()[i];
        const qint64 before = pane->receivedByteCount();
        QIODevice *peer = i < 2 ? static_cast<QIODevice *>(peers[size_t(i)].get()) : tcpPeer;
        peer->write(bytes);
        if (!peer->waitForBytesWritten(3000))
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

    // Real traffic from two serial panes and a TCP client pane, exported without a dialog
    // and read back by jq and Python's csv reader.
    void exportedFilesReadBack()
    {
        TwoFedPanes r;
        QVERIFY(r.start(true));
        QByteArray sent0;
        for (int k = 0; k < 5; ++k) {
            const QByteArray line = QStringLiteral("alpha %1, \"q\"\n").arg(k).toUtf8();
            sent0 += line;
            QVERIFY(r.feed(0, line));
            QVERIFY(r.feed(1, QByteArray("beta\x01\xff\n", 7)));
            QVERIFY(r.feed(2, "tcp=" + QByteArray::number(k) + "\r\n"));
        }
        const QList<SerialPortWidget *> panes = r.w.livePortWidgets();
        QCOMPARE(panes.size(), 3);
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
        QVERIFY(parsed.size() >= 4);
        const QJsonObject header = QJsonDocument::fromJson(parsed.first()).object();
        QCOMPARE(header.value("type").toString(), QStringLiteral("header"));
        QCOMPARE(header.value("appVersion").toString(), Config::appVersion());
        const QJsonArray ports = header.value("ports").toArray();
        QCOMPARE(ports.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ports[i].toObject().value("id").toString(), panes[i]->sessionPortInfo().id);
            QCOMPARE(ports[i].toObject().value("label").toString(), panes[i]->sessionPortLabel());
        }
        QCOMPARE(ports[2].toObject().value("mode").toString(), QStringLiteral("tcp-client"));
        QCOMPARE(ports[2].toObject().value("settings").toString(),
                 QStringLiteral("127.0.0.1:%1").arg(r.tcpServer.serverPort()));
        // Only the first line is a header; the events' times never go back.
        const testsupport::ProcessResult kinds = testsupport::runProgram(
            "jq", {"-s", "-c", "map(select(.type == \"header\")) | length", jsonl});
        QCOMPARE(kinds.out.trimmed(), QByteArray("1"));
        const testsupport::ProcessResult times = testsupport::runProgram(
            "jq", {"-s", "-c", "map(select(.t != null) | .t) | . == sort and length > 0", jsonl});
        QCOMPARE(times.out.trimmed(), QByteArray("true"));
        // Every received byte is there, per port.
        const testsupport::ProcessResult rx = testsupport::runProgram(
            "jq", {"-r", "select(.dir == \"rx\") | .port + \" \" + .hex", jsonl});
        QCOMPARE(rx.exitCode, 0);
        QMap<QByteArray, QByteArray> hex;
        for (const QByteArray &line : rx.out.trimmed().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts[1], parts[1].toUpper());
            hex[parts[0]] += parts[1];
        }
        QCOMPARE(QByteArray::fromHex(hex.value("p1")), sent0);
        QCOMPARE(QByteArray::fromHex(hex.value("p2")), QByteArray("beta\x01\xff\n", 7).repeated(5));
        QCOMPARE(QByteArray::fromHex(hex.value("p3")),
                 QByteArray("tcp=0\r\ntcp=1\r\ntcp=2\r\ntcp=3\r\ntcp=4\r\n"));

        // CSV: eight cells on every row, the port column holds the label, the received
        // bytes come back from the hex column.
        options.format = SessionExportDialog::Csv;
        const QString csv = folder.filePath("s.csv");
        QVERIFY2(r.w.exportSessionTo(csv, options, &error), qPrintable(error));
        const char *reader =
            "import csv,sys\n"
            "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
            "assert rows[0]==['time','t_us','port','dir','peer','bytes','hex','text'], rows[0]\n"
            "assert all(len(x)==8 for x in rows), [len(x) for x in rows]\n"
            "print(''.join(x[6] for x in rows[1:] if x[3]=='rx' and x[2]==sys.argv[2]))\n";
        for (int i : {0, 2}) {
            const testsupport::ProcessResult py =
                testsupport::runSystemPython({"-c", reader, csv, panes[i]->sessionPortLabel()});
            QVERIFY2(py.exitCode == 0, py.err.constData());
            QCOMPARE(QByteArray::fromHex(py.out.trimmed().replace(" ", "")),
                     i == 0 ? sent0 : QByteArray("tcp=0\r\ntcp=1\r\ntcp=2\r\ntcp=3\r\ntcp=4\r\n"));
        }

        // Text, the focused pane only.
        options.format = SessionExportDialog::Text;
        options.scopeAll = 0;
        const QString text = folder.filePath("s.txt");
        QVERIFY2(r.w.exportSessionTo(text, options, &error), qPrintable(error));
        const QByteArray written = readFile(text);
        QVERIFY(written.contains(r.w.focusedPortWidget()->sessionPortLabel().toUtf8()));
        QVERIFY(written.contains(spacedHex("alpha 0")));
        QCOMPARE(written.contains("tcp-client"), r.w.focusedPortWidget() == panes[2]);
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
        // How "one\n" of the first pane and "two\n" of the second stand in the file.
        QTest::addColumn<QByteArray>("one");
        QTest::addColumn<QByteArray>("two");
        QTest::newRow("csv, focused")
            << 0 << 0 << "csv"
            << "CSV files (*.csv)" << spacedHex("one\n") << spacedHex("two\n");
        QTest::newRow("jsonl, all")
            << 1 << 1 << "jsonl"
            << "JSON Lines files (*.jsonl)" << compactHex("one\n") << compactHex("two\n");
        QTest::newRow("text, all")
            << 2 << 1 << "txt"
            << "Text files (*.txt)" << spacedHex("one\n") << spacedHex("two\n");
    }

    void exportSessionCommand()
    {
        QFETCH(int, format);
        QFETCH(int, scopeAll);
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        QFETCH(QByteArray, one);
        QFETCH(QByteArray, two);
        TwoFedPanes r;
        QVERIFY(r.start());
        // "one" goes to the focused pane, "two" to the other.
        const int focused = int(r.w.livePortWidgets().indexOf(r.w.focusedPortWidget()));
        QVERIFY(focused == 0 || focused == 1);
        QVERIFY(r.feed(focused, "one\n"));
        QVERIFY(r.feed(1 - focused, "two\n"));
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
            scopeAll ? QStringLiteral("all") : ptyFileLabel(r.pairs[focused].portA());
        const QRegularExpression proposed(QRegularExpression::escape(folder.filePath("start")) +
                                          "/VYN-session-" + QRegularExpression::escape(label) +
                                          "-\\d{8}-\\d{6}\\." + suffix + "$");
        QVERIFY2(proposed.match(save.text).hasMatch(), qPrintable(save.text));

        const QByteArray written = readFile(target);
        QVERIFY2(written.contains(one), written.constData());
        // Records of both panes only when all were asked for.
        QCOMPARE(written.contains(two), scopeAll == 1);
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
        // A path through a regular file; the name holds placeholders, shown as typed.
        QVERIFY(writeFile(folder.filePath("plain"), "x"));
        const QString through = folder.filePath("plain/%2 out %1.csv");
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
        QCOMPARE(prompts.calls().size(), 2);
        QVERIFY2(prompts.calls()[1].text.contains("/VYN-session-" +
                                                  ptyFileLabel(r.pairs[1].portA()) + "-"),
                 qPrintable(prompts.calls()[1].text));
        const QByteArray written = readFile(target);
        QVERIFY(written.contains(spacedHex("second\n")));
        QVERIFY(!written.contains(spacedHex("first\n")));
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
        QVERIFY(!written.contains(compactHex("before\n")));
        QVERIFY(!written.contains("Display cleared"));
        QVERIFY(written.contains(compactHex("after\n")));
        QVERIFY(written.contains(compactHex("kept\n"))); // never cleared: all of it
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

        QDir(folder.path()).mkdir("start");
        ExportDialogs::rememberDirectory(folder.filePath("start/x"));
        const QString target = folder.filePath(name);
        FakePrompts prompts;
        prompts.answerFile(FakePrompts::Kind::SaveFile, target, filter);
        r.w.exportSequenceReport();
        QCOMPARE(prompts.calls().size(), 1);
        const FakePrompts::Call save = prompts.calls()[0];
        QCOMPARE(save.title, QStringLiteral("Export Sequence Report"));
        QCOMPARE(save.filter, QStringLiteral("Text files (*.txt);;JSON files (*.json)"));
        // In the remembered export folder, named after the pane.
        const QRegularExpression proposed(
            "^" + QRegularExpression::escape(folder.filePath("start")) + "/VYN-sequences-" +
            QRegularExpression::escape(ptyFileLabel(pane->sessionPortLabel())) +
            "-\\d{8}-\\d{6}\\.txt$");
        QVERIFY2(proposed.match(save.text).hasMatch(), qPrintable(save.text));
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

    // The pane label as it goes into the proposed file name.
    void fileLabels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name"); // serial: the port name; TCP server: the port
        QTest::addColumn<QString>("expected");
        const QString forty = QStringLiteral("abcdefghij").repeated(4);
        QTest::newRow("spaces and punctuation only") << 0 << " ,;:!() "
                                                     << "port";
        QTest::newRow("45 kept characters") << 0 << forty + "KLMNO" << forty;
        QTest::newRow("leading dots and underscores") << 0 << "._..ttyS0"
                                                      << "ttyS0";
        QTest::newRow("doubled underscore stays") << 0 << "a__b"
                                                  << "a__b";
        QTest::newRow("parenthesis") << 0 << "COM3 (USB)"
                                     << "COM3_USB";
        QTest::newRow("non-ASCII run")
            << 0 << QString::fromUtf8("Port \xc3\xa4\xc3\xb6\xe2\x82\xac 1") << "Port_1";
        QTest::newRow("cut last") << 0 << QString(39, QLatin1Char('a')) + " b"
                                  << QString(39, QLatin1Char('a')) + "_";
        QTest::newRow("placeholder") << 0 << "%1 and %2"
                                     << "1_and_2";
        QTest::newRow("mode word, space, colon") << int(TcpServerMode) << "5020"
                                                 << "tcp-server_5020";
    }

    void fileLabels()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.mode = mode;
        if (mode == TcpServerMode)
            s.targetPort = name.toInt();
        else
            s.name = name;
        pane->applySettings(s);
        FakePrompts prompts;
        QString radio;
        bool clearEnabled = true;
        prompts.answerDialog([&](QDialog *dialog) {
            radio = dialog->findChild<QRadioButton *>("scopeFocusedRadio")->text();
            clearEnabled = dialog->findChild<QCheckBox *>("afterClearBox")->isEnabled();
            return exportAnswer(0, 0)(dialog);
        });
        w.exportSession(nullptr); // the save chooser is left unanswered: cancelled
        QCOMPARE(prompts.calls().size(), 2);
        // The dialog shows the label as typed.
        QCOMPARE(radio, "Focused port (" + pane->sessionPortLabel() + ")");
        QVERIFY(!clearEnabled); // never cleared: no Clear mark
        const QString proposed = QFileInfo(prompts.calls()[1].text).fileName();
        const QRegularExpression form("^VYN-session-(.*)-\\d{8}-\\d{6}\\.csv$");
        const QRegularExpressionMatch match = form.match(proposed);
        QVERIFY2(match.hasMatch(), qPrintable(proposed));
        QCOMPARE(match.captured(1), expected);
    }

    // The dialog is filled from the pane it starts from: its label, the pane count, what its
    // record holds and dropped, its budget and its Clear mark. With PELORIN_EXPORT_SCREENSHOT
    // set, the dialog is saved there as drawn.
    void dialogContext()
    {
        TwoFedPanes r;
        QVERIFY(r.start());
        SerialPortWidget *second = r.w.livePortWidgets()[1];
        second->setSessionRecordCapacity(2048);
        for (int k = 0; k < 4; ++k)
            QVERIFY(r.feed(1, QByteArray(700, char('a' + k))));
        QVERIFY(second->sessionRecorder().stats().droppedEvents > 0);
        const qint64 firstUs = second->sessionRecorder().stats().firstUs;

        // Start cleared the views, so the record holds a Clear mark.
        FakePrompts prompts;
        QStringList seen;
        bool clearEnabled = false;
        prompts.answerDialog([&](QDialog *dialog) {
            dialog->show();
            if (!QTest::qWaitForWindowExposed(dialog))
                qWarning("export dialog not exposed");
            seen << dialog->findChild<QRadioButton *>("scopeFocusedRadio")->text()
                 << dialog->findChild<QRadioButton *>("scopeAllRadio")->text()
                 << dialog->findChild<QLabel *>("recordOverviewLabel")->text();
            clearEnabled = dialog->findChild<QCheckBox *>("afterClearBox")->isEnabled();
            const QByteArray shot = qgetenv("PELORIN_EXPORT_SCREENSHOT");
            if (!shot.isEmpty() && !dialog->grab().save(QString::fromLocal8Bit(shot)))
                qWarning("screenshot not saved");
            return int(QDialog::Rejected);
        });
        emit second->sessionExportRequested();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(seen.size(), 3);
        const QString label = second->sessionPortLabel();
        QCOMPARE(seen[0], "Focused port (" + label + ")");
        QCOMPARE(seen[1], QStringLiteral("All ports (2)"));
        const SessionRecorder::Stats stats = second->sessionRecorder().stats();
        const QString since =
            QDateTime::fromMSecsSinceEpoch(firstUs / 1000).toString("yyyy-MM-dd HH:mm:ss");
        QVERIFY2(
            seen[2].startsWith(
                QStringLiteral("%1 holds %2 record(s) (").arg(label).arg(stats.retainedEvents)),
            qPrintable(seen[2]));
        QVERIFY2(seen[2].endsWith(") since " + since +
                                  ". Older data was dropped: VYN keeps the most recent "
                                  "2.00 KiB per port."),
                 qPrintable(seen[2]));
        QVERIFY(clearEnabled);
    }

    // A write that comes back short in the middle of the file fails the export, and the
    // file that was there keeps its bytes; without the limit the same export succeeds.
    void writeFailsMidFile()
    {
        TwoFedPanes r;
        QVERIFY(r.start());
        QByteArray data;
        for (int k = 0; k < 1200; ++k)
            data += QByteArray::number(k).rightJustified(40, '.') + "\n";
        for (int at = 0; at < data.size(); at += 8192)
            QVERIFY(r.feed(0, data.mid(at, 8192)));
        testsupport::TempFolder folder;
        const QString target = folder.filePath("big.csv");
        QVERIFY(writeFile(target, "old bytes"));
        SessionExportDialog::Options options;
        options.scopeAll = 1;
        QString error;
        bool exported = true;
        {
            testsupport::FileSizeLimit limit(32768);
            QVERIFY(limit.ok());
            exported = r.w.exportSessionTo(target, options, &error);
        }
        QVERIFY(!exported);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(target), QByteArray("old bytes"));
        // The command shows the box and keeps the file as well.
        {
            FakePrompts prompts;
            prompts.answerDialog(exportAnswer(1, 1));
            prompts.answerFile(FakePrompts::Kind::SaveFile, target);
            {
                testsupport::FileSizeLimit limit(32768);
                r.w.exportSession(nullptr);
            }
            QCOMPARE(prompts.calls().size(), 3);
            QCOMPARE(prompts.calls()[2].title, QStringLiteral("Export Session"));
            QVERIFY2(prompts.calls()[2].text.startsWith("Could not save " +
                                                        QDir::toNativeSeparators(target) + ": "),
                     qPrintable(prompts.calls()[2].text));
        }
        QCOMPARE(readFile(target), QByteArray("old bytes"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"big.csv"});

        QVERIFY2(r.w.exportSessionTo(target, options, &error), qPrintable(error));
        const QByteArray written = readFile(target);
        QVERIFY(written.size() > 32768);
        QVERIFY(written.startsWith("\xEF\xBB\xBFtime,t_us,port,dir,peer,bytes,hex,text\r\n"));
    }

    // A disk that fills during an export (a file-size limit in a child process) or a full
    // device: the export fails with the system's reason and the file that was there keeps
    // every byte. A small export sits whole in the file's buffer until the commit.
    void fullDiskSaysWhy_data()
    {
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("target"); // empty: the existing file
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("small export") << 20 << QString() << qint64(1024) << qt_error_string(EFBIG);
        QTest::newRow("large export")
            << 1500 << QString() << qint64(32768) << qt_error_string(EFBIG);
        QTest::newRow("full device")
            << 20 << QStringLiteral("/dev/full") << qint64(-1) << qt_error_string(ENOSPC);
    }

    void fullDiskSaysWhy()
    {
        QFETCH(int, notes);
        QFETCH(QString, target);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        FakePrompts prompts;
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        for (int i = 0; i < notes; ++i)
            pane->noteSession(QStringLiteral("note %1 ").arg(i) + QString(90, QLatin1Char('n')));
        testsupport::TempFolder folder;
        const QString existing = folder.filePath("out.csv");
        QVERIFY(writeFile(existing, "old bytes"));
        if (target.isEmpty())
            target = existing;
        SessionExportDialog::Options options;
        options.scopeAll = 1;

        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString error;
            const bool ok = w.exportSessionTo(target, options, &error);
            return QByteArray(ok ? "1" : "0") + error.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output), QLatin1Char('0') + reason);
        QCOMPARE(readFile(existing), QByteArray("old bytes"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());

        // Without a limit the same export is written whole.
        if (limit > 0) {
            QString error;
            QVERIFY2(w.exportSessionTo(target, options, &error), qPrintable(error));
            QVERIFY(readFile(target).size() > limit);
        }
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
