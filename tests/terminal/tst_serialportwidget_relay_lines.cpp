// A mode 8 pane's control lines, Break and modem lamps against a relay host: a serial pane
// served by a live console of its own through the cloud stand-in, its lines on a recording
// seam (a pty has none), so what the guest asked shows at the host's port and the host's
// input lines show in the guest's lamps.
#include "../console/relay_guest_fixture.h"
#include "relay_console_host.h"

#include "cloud/network_services.h"
#include "serialportwidget_fixture.h"
#include "serialportwidget_lines_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace linetest;
using Access = SerialPortWidgetTestAccess;

namespace {

const QString kGreen = QStringLiteral("on #00ff00");

} // namespace

class TestSerialPortWidgetRelayLines : public QObject
{
    Q_OBJECT

    relaytest::Rig m_rig;

    // The host, and a guest pane with its lamps shown, paired with the host's port and
    // past negotiation; the guest's own line poll stopped, so its lamps follow the host's
    // answers alone.
    struct Pair
    {
        relaytest::ConsoleHost host;
        panetest::ReadyPane guest;
        SerialPortWidget &pane = guest.pane;

        bool start(relaytest::Rig &rig)
        {
            if (!host.start(rig.cloud->standin.baseAddress(), relaytest::kEmail,
                            relaytest::kPassword, true))
                return false;
            Settings s = pane.settings();
            s.mode = LiveRelayMode;
            s.relayCid = host.cid;
            s.relayPortName = host.portName();
            s.useRemoteSerialConfig = false;
            s.baudRate = 19200;
            s.dtrOn = true;
            s.rtsOn = true;
            pane.applySettings(s);
            FormatSetting f = pane.formatSettings();
            f.ShowControlLineLeds = true;
            pane.applyFormatSetting(f);
            if (!relaytest::openWhenListed(pane))
                return false;
            Access::controlLinePollTimer(pane)->stop();
            return QTest::qWaitFor(
                [&] { return pane.rfc2217Session().state == Rfc2217ClientSession::State::Active; },
                10000);
        }
        ControlLineLedRow *row() const { return Access::ledRow(pane); }
        // The line requests the host's port took, in order ("DTR", "RTS" or "BRK" for
        // Break, and 1 or 0).
        QStringList calls(const QString &line = {}) const
        {
            return line.isEmpty() ? host.seam->calls : host.seam->calls.filter(line);
        }
    };

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void cleanup()
    {
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        m_rig.closeRelays();
    }

    // The pane's DTR and RTS reach the host's port when the relay starts and the lamps
    // turn green on the host's confirmation; a click on a lamp asks for the other level,
    // the host's port takes it, and the lamp follows the host's confirmation.
    void outputLines()
    {
        Pair p;
        QVERIFY(p.start(m_rig));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return lamp(p.row()->dtrLed) == kGreen && lamp(p.row()->rtsLed) == kGreen; },
                10000),
            qPrintable(lineLamps(p.row()).join(", ")));
        QVERIFY2(p.calls().contains("DTR 1") && p.calls().contains("RTS 1"),
                 qPrintable(p.calls().join(", ")));

        p.host.seam->calls.clear();
        clearStatus(p.pane);
        click(p.row()->dtrLed);
        QCOMPARE(statusMessage(p.pane), QString("Asked the remote port for DTR low; the lamp turns "
                                                "green when the server confirms it."));
        QVERIFY(!p.pane.settings().dtrOn);
        QVERIFY(QTest::qWaitFor([&] { return p.calls().contains("DTR 0"); }, 10000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return p.pane.rfc2217Session().remoteDtrKnown && !p.pane.rfc2217Session().remoteDtr;
            },
            10000));
        QVERIFY(QTest::qWaitFor([&] { return lamp(p.row()->dtrLed) == "off"; }, 10000));
        QCOMPARE(lamp(p.row()->rtsLed), kGreen);

        click(p.row()->rtsLed);
        QVERIFY(QTest::qWaitFor([&] { return p.calls().contains("RTS 0"); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return lamp(p.row()->rtsLed) == "off"; }, 10000));

        // DTR high again: the lamp keeps the host's last word until it confirms.
        click(p.row()->dtrLed);
        Access::refreshSerialControlUi(p.pane); // as the stopped poll would
        QCOMPARE(lamp(p.row()->dtrLed), QString("off"));
        QVERIFY(QTest::qWaitFor([&] { return lamp(p.row()->dtrLed) == kGreen; }, 10000));
        QCOMPARE(p.calls("DTR"), (QStringList{"DTR 0", "DTR 1"}));
        QCOMPARE(p.calls("RTS"), (QStringList{"RTS 0"}));
    }

    // A level the guest switched stays switched on both sides when their forms are read
    // again (Start, a send, the settings dialog and a project save read them): the guest
    // pushes its own record to the host after a read, and the host shows its record again
    // after the dialog's OK; neither raises the line again.
    void switchedLineStaysSwitched()
    {
        Pair p;
        QVERIFY(p.start(m_rig));
        QVERIFY(QTest::qWaitFor([&] { return p.calls().contains("DTR 1"); }, 10000));
        click(p.row()->dtrLed);
        QVERIFY(QTest::qWaitFor([&] { return !p.host.pane->settings().dtrOn; }, 10000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const Rfc2217ClientSession &s = p.pane.rfc2217Session();
                return s.remoteDtrKnown && !s.remoteDtr;
            },
            10000));
        p.host.seam->calls.clear();

        p.pane.updateSettings();
        p.host.pane->updateSettings();
        p.host.pane->applySettings(p.host.pane->settings());
        // RTS dropped after the reads marks the end: the relay keeps the order, so a push
        // of DTR made by the reads would reach the host's port before it.
        click(p.row()->rtsLed);
        QVERIFY(QTest::qWaitFor([&] { return p.calls().contains("RTS 0"); }, 10000));
        QVERIFY2(!p.calls("DTR").contains("DTR 1"), qPrintable(p.calls().join(", ")));
        QVERIFY(!p.pane.settings().dtrOn);
        QVERIFY(!p.host.pane->settings().dtrOn);
    }

    // Break held while the lamp is pressed: the host's port gets Break on, then off.
    void breakReachesTheHost()
    {
        Pair p;
        QVERIFY(p.start(m_rig));
        qint64 now = 0;
        Access::setLineClock(p.pane, [&now] { return now; });
        p.host.seam->calls.clear();
        clearStatus(p.pane);
        press(p.row()->txLed);
        QCOMPARE(statusMessage(p.pane),
                 QString("Sent Break to the remote port; it is released when you let go."));
        QVERIFY(Access::breakOn(p.pane));
        QVERIFY(QTest::qWaitFor([&] { return p.calls().contains("BRK 1"); }, 10000));
        QCOMPARE(p.calls("BRK"), QStringList{"BRK 1"});
        now = 300;
        release(p.row()->txLed);
        QTimer *hold = Access::breakHoldTimer(p.pane);
        if (hold->isActive()) {
            hold->stop();
            QMetaObject::invokeMethod(hold, "timeout");
        }
        QVERIFY(!Access::breakOn(p.pane));
        QVERIFY(QTest::qWaitFor([&] { return p.calls().contains("BRK 0"); }, 10000));
        QCOMPARE(p.calls("BRK"), (QStringList{"BRK 1", "BRK 0"}));
    }

    // The host's input lines reach the guest's lamps through the host's modem reports,
    // and follow when they change.
    void inputLamps_data()
    {
        QTest::addColumn<int>("inputs");
        QTest::addColumn<QStringList>("lamps"); // CTS DSR DCD RI
        const QString off = "off";
        QTest::newRow("CTS and DCD")
            << int(QSerialPort::ClearToSendSignal | QSerialPort::DataCarrierDetectSignal)
            << QStringList{kGreen, off, kGreen, off};
        QTest::newRow("DSR and RI")
            << int(QSerialPort::DataSetReadySignal | QSerialPort::RingIndicatorSignal)
            << QStringList{off, kGreen, off, kGreen};
    }

    void inputLamps()
    {
        QFETCH(int, inputs);
        QFETCH(QStringList, lamps);
        Pair p;
        QVERIFY(p.start(m_rig));
        const auto inputLamps = [&] {
            return QStringList{lamp(p.row()->ctsLed), lamp(p.row()->dsrLed), lamp(p.row()->dcdLed),
                               lamp(p.row()->riLed)};
        };
        QVERIFY(QTest::qWaitFor(
            [&] { return inputLamps() == QStringList(4, QStringLiteral("off")); }, 10000));
        p.host.seam->inputs = QSerialPort::PinoutSignals(inputs);
        QVERIFY2(QTest::qWaitFor([&] { return inputLamps() == lamps; }, 10000),
                 qPrintable(inputLamps().join(", ")));
        // And back: every input line low.
        p.host.seam->inputs = QSerialPort::NoSignal;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return inputLamps() == QStringList(4, QStringLiteral("off")); }, 10000),
                 qPrintable(inputLamps().join(", ")));
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetRelayLines)
#include "tst_serialportwidget_relay_lines.moc"
