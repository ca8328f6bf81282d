// The three example scripts, added through the Examples menu and started with Run, against
// real peers under Debian's python3 on the far end of a pty pair.
#include "scripting/script_window.h"

#include "port/settings_service.h"

#include "script_window_fixture.h"

#include <QMenu>
#include <QSerialPort>
#include <QToolButton>

using namespace scriptwindowtest;

namespace {

QString peerScript()
{
    return QFINDTESTDATA("script_window_peers.py");
}

// A real pane opened on end B of a pty pair, listed as the only port; the peer runs on end A.
//
// The pane opens the port and taps what it receives into its script runner by itself. Two
// of its script roads come with later issues, so the rig stands in for them: the runner
// writes through the pane's open serial port (in place of SerialPortWidget::sendScriptBytes),
// and Run is answered as the main window's runScript does, with the pane's runner started on
// the pane's own description (in place of SerialPortWidget::startScript).
struct Rig
{
    testsupport::PtyPair pty;
    std::unique_ptr<panetest::ListedPorts> listed;
    std::unique_ptr<SerialPortWidget> pane;
    std::unique_ptr<QProcess> peer;
    ScriptWindow window;
    QString error;

    Rig()
    {
        if (!pty.start(&error))
            return;
        const QString name = pty.portB();
        listed = std::make_unique<panetest::ListedPorts>(QStringList{name});
        pane = std::make_unique<SerialPortWidget>();
        pane->applySettings(SettingsService::defaultPortSettings(name));
        pane->applyFormatSetting(SettingsService::defaultFormatSettings());
        if (!pane->start() || !pane->serialPort()) {
            error = QStringLiteral("the pane did not open %1").arg(name);
            return;
        }
        pane->scriptRunner()->sendBytes = [this](const QByteArray &bytes, QString *why) {
            if (pane->serialPort()->write(bytes) == bytes.size())
                return true;
            *why = QStringLiteral("The connection did not accept the data.");
            return false;
        };

        const QString title = QStringLiteral("1: %1").arg(name);
        window.setPortProvider(
            [this, title] {
                return QList<ScriptPortEntry>{{pane.get(), title}};
            },
            [this] { return pane.get(); });
        QObject::connect(
            &window, &ScriptWindow::runRequested, &window,
            [this](int index, SerialPortWidget *target) {
                const Script script = window.library().scripts.value(index);
                QString why;
                int line = -1;
                if (!target->scriptRunner()->start(script, target->scriptPortInfo(), &why, &line))
                    window.showRunError(script.name, why, line);
            });
    }
    ~Rig()
    {
        stopPeer();
        pane.reset();
    }

    bool startPeer(const QStringList &arguments, bool waitReady)
    {
        peer = testsupport::startSystemPython(QStringList{peerScript()} + arguments);
        if (!peer || peer->state() != QProcess::Running) {
            error = QStringLiteral("python3 did not start");
            return false;
        }
        if (!waitReady)
            return true;
        const std::optional<QByteArray> line = testsupport::waitForPeerLine(peer.get(), &error);
        return line && *line == "ready";
    }
    void stopPeer()
    {
        if (peer) {
            peer->kill();
            peer->waitForFinished(3000);
            peer.reset();
        }
    }

    ScriptRunner *runner() const { return pane->scriptRunner(); }

    // Adds the example through the Examples menu and presses Run.
    bool runExample(const QString &title)
    {
        QMenu *menu = child<QToolButton>(window, "scriptExamplesButton")->menu();
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                action->trigger();
        }
        if (window.library().scripts.isEmpty() || window.library().scripts.last().name != title)
            return false;
        button(window, "scriptRunButton")->click();
        return runner()->isRunning();
    }

    // Stop as the user stops it: the window's Stop once the pane hosts scripts, until then
    // the pane's runner with the reason the pane gives.
    void stopLikeTheUser()
    {
        if (pane->scriptRunning())
            button(window, "scriptStopButton")->click();
        else
            runner()->stop(QStringLiteral("stopped by the user"));
    }

    QStringList peerLines() const
    {
        QStringList lines;
        for (const QByteArray &l : peerOutput.split('\n'))
            if (!l.isEmpty())
                lines << QString::fromUtf8(l);
        return lines;
    }
    void readPeer()
    {
        if (peer)
            peerOutput += peer->readAllStandardOutput();
    }
    QByteArray peerOutput;
};

} // namespace

class TestScriptWindowPeers : public QObject
{
    Q_OBJECT

private slots:
    void atRegression_data();
    void atRegression();
    void atRegressionStopped();
    void modbusSlave();
    void echoResponder();
};

void TestScriptWindowPeers::atRegression_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("lines"); // after the header line
    QTest::addColumn<int>("state");
    QTest::newRow("every reply as expected")
        << "ok"
        << QStringList{"Signal quality: 17, bit error rate: 0",
                       "Summary: 9 passed, 0 failed (passed)", "✓ passed in"}
        << int(ScriptState::Passed);
    QTest::newRow("ERROR for AT+GMR")
        << "gmr-error"
        << QStringList{"round 1, AT+GMR: got ERROR",      "round 2, AT+GMR: got ERROR",
                       "round 3, AT+GMR: got ERROR",      "Signal quality: 17, bit error rate: 0",
                       "✗ line 47: 3 of 9 checks failed", "Summary: 6 passed, 3 failed (failed)",
                       "✗ failed at line 47 after"}
        << int(ScriptState::Failed);
}

void TestScriptWindowPeers::atRegression()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, lines);
    QFETCH(int, state);
    FakePrompts prompts;
    Rig rig;
    QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
    QVERIFY2(rig.startPeer({"modem", rig.pty.portA(), mode}, true), qPrintable(rig.error));
    QVERIFY(rig.runExample(QStringLiteral("AT command regression")));
    QVERIFY(waitEnded(rig.runner(), 30000));
    QCOMPARE(int(rig.runner()->engine()->state()), state);

    QStringList texts = outputTexts(rig.window);
    QVERIFY2(texts.value(0).startsWith(
                 QStringLiteral("── \"AT command regression\" on 1: %1 · ").arg(rig.pty.portB())),
             qPrintable(texts.value(0)));
    texts.removeFirst();
    QCOMPARE(texts.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(texts.at(i).startsWith(lines.at(i)), qPrintable(texts.at(i)));
    if (state == int(ScriptState::Failed)) {
        // The error line leads to the fail() call of the shown example.
        QCOMPARE(outputLines(rig.window).at(5).link,
                 QStringLiteral("line:47:AT command regression"));
        QCOMPARE(editor(rig.window)->errorLine(), 47);
        QVERIFY(editor(rig.window)->document()->findBlockByNumber(46).text().contains("fail("));
    }
    // Three rounds of three commands and the closing AT+CSQ reached the modem. The peer
    // may log its last line after the script has ended: read until all ten are there.
    testsupport::waitUntil([&] {
        rig.readPeer();
        return rig.peerLines().size() >= 10;
    });
    QCOMPARE(rig.peerLines().count(QStringLiteral("got AT+CSQ")), 4);
    QCOMPARE(rig.peerLines().size(), 10);
}

void TestScriptWindowPeers::atRegressionStopped()
{
    FakePrompts prompts;
    Rig rig;
    QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
    QVERIFY2(rig.startPeer({"modem", rig.pty.portA(), "gmr-silent"}, true), qPrintable(rig.error));
    QVERIFY(rig.runExample(QStringLiteral("AT command regression")));
    // Mid-run: AT passed, AT+GMR waits for an answer that does not come.
    QVERIFY(testsupport::waitUntil([&] {
        rig.readPeer();
        return rig.peerLines().contains(QStringLiteral("got AT+GMR"));
    }));
    rig.stopLikeTheUser();
    QVERIFY(!rig.runner()->isRunning());
    QCOMPARE(rig.runner()->engine()->state(), ScriptState::Stopped);
    const QStringList texts = outputTexts(rig.window);
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.at(1), QStringLiteral("Summary: 1 passed, 0 failed (stopped)"));
    QVERIFY2(texts.at(2).startsWith(QStringLiteral("■ stopped after ")) &&
                 texts.at(2).endsWith(QStringLiteral(" s: stopped by the user")),
             qPrintable(texts.at(2)));
}

void TestScriptWindowPeers::modbusSlave()
{
    FakePrompts prompts;
    Rig rig;
    QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
    QVERIFY(rig.runExample(QStringLiteral("Modbus RTU slave")));
    QVERIFY(testsupport::waitUntil([&] { return outputLines(rig.window).size() >= 2; }));
    QCOMPARE(outputTexts(rig.window).at(1),
             QStringLiteral("Modbus RTU slave 1 is answering until you press Stop"));
    QVERIFY2(rig.startPeer({"modbus", rig.pty.portA()}, false), qPrintable(rig.error));
    // The event loop runs while the client works: the slave answers from it.
    QVERIFY2(
        testsupport::waitUntil([&] { return rig.peer->state() == QProcess::NotRunning; }, 30000),
        "the Modbus client did not finish");
    rig.readPeer();
    QCOMPARE(
        rig.peerLines(),
        (QStringList{"read16 0 100 200 300 400 500 600 700 800 900 1000 1100 1200 1300 1400 "
                     "1500",
                     "write 5 1234", "readback 1234", "read126 exception 3", "input exception 1"}));
    QVERIFY(rig.runner()->isRunning());
    rig.stopLikeTheUser();
    QStringList texts = outputTexts(rig.window);
    QCOMPARE(texts.mid(2, 5), (QStringList{"read 16 register(s) from 0", "wrote 1234 to register 5",
                                           "read 1 register(s) from 5",
                                           "read of 126 registers refused: 1 to 125 allowed",
                                           "function 4 is not supported"}));
    QVERIFY(texts.last().endsWith(QStringLiteral(" s: stopped by the user")));
}

void TestScriptWindowPeers::echoResponder()
{
    FakePrompts prompts;
    Rig rig;
    QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
    QVERIFY(rig.runExample(QStringLiteral("Answer PING with PONG")));
    QVERIFY2(rig.startPeer({"pinger", rig.pty.portA()}, true), qPrintable(rig.error));
    QVERIFY(testsupport::waitUntil(
        [&] {
            rig.readPeer();
            return rig.peerLines().size() >= 4 || rig.peer->state() == QProcess::NotRunning;
        },
        20000));
    QCOMPARE(rig.peerLines(),
             (QStringList{"b'PONG\\r\\n'", "b'PONG\\r\\n'", "b'PONG\\r\\n'", "rest b''"}));
    QVERIFY(rig.runner()->isRunning());
    rig.stopLikeTheUser();
    QCOMPARE(outputTexts(rig.window).at(1),
             QStringLiteral("Answering PING with PONG until you press Stop"));
}

PELORIN_TEST_MAIN(TestScriptWindowPeers)
#include "tst_script_window_peers.moc"
