// The pane's live relay (connection mode 8) against real peers: the cloud stand-in plays
// the service and its relay gateway; the host's end is pyserial's RFC 2217 port manager
// on pty A of a socat pair, joined through the stand-in's relay tap; pty B is the device.
#include "../console/relay_guest_fixture.h"
#include "relay_console_host.h"
#include "relay_exchange.h"

#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "platform/secret_store.h"
#include "console/relay_target_dialog.h"
#include "port/connection_controller.h"
#include "serialportwidget_fixture.h"
#include "serialportwidget_lines_rig.h"
#include "support/fake_prompts.h"
#include "app/privacy_consent.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using relaytest::kHostCid;
using Access = SerialPortWidgetTestAccess;
using linetest::clearStatus;
using linetest::statusMessage;
using linetest::statusTimeout;

namespace {

// `stty -a` prints a switched-off flag with a leading minus, so callers look for " cstopb" with
// the blank in front. A bare "cstopb" would also match "-cstopb" and pass with one stop bit.
QString sttyOf(const QString &device)
{
    return QString::fromLocal8Bit(
        testsupport::runProgram(QStringLiteral("stty"),
                                {QStringLiteral("-F"), device, QStringLiteral("-a")}, 5000)
            .out);
}

} // namespace

class TestSerialPortWidgetRelay : public QObject
{
    Q_OBJECT

    relaytest::Rig m_rig;

    // Describes an own-device target: a host cid plus a port name and key, without an invite code.
    // Tests that join as a guest clear relayCid and set a code or a share label instead. The line
    // settings are 19200 8N2, which a pty can take and stty can show.
    static Settings relaySettings(const Settings &base)
    {
        Settings s = base;
        s.mode = LiveRelayMode;
        s.relayCid = kHostCid;
        s.relayPortName = QStringLiteral("COM3");
        s.relayPortKey = QStringLiteral("ser-0");
        // The pane has to push its own parameters to the host, since ownDeviceEndToEnd looks for
        // this baud rate and these stop bits on the host's port.
        s.useRemoteSerialConfig = false;
        s.baudRate = 19200;
        s.dataBits = 8;
        s.parity = 0;
        s.stopBits = 2;
        s.flowControl = 0;
        return s;
    }

    // A guest pane as the main window makes it, with what it received.
    struct GuestPane : panetest::ReadyPane
    {
        // Grows with each rxTapped signal until a test clears it, as the MiB exchanges do through
        // the callback they are given.
        QByteArray received;
        // Settings are applied before the test can call start(). The lambda keeps `this`, so a
        // GuestPane has to stay where it was built.
        GuestPane(const Settings &s)
        {
            pane.applySettings(s);
            QObject::connect(
                &pane, &SerialPortWidget::rxTapped,
                [this](const QByteArray &bytes, const QString &) { received += bytes; });
        }
    };

    // The relay the stand-in opened last, once it has one.
    void waitRelayId(QString *id)
    {
        // QVERIFY2 returns from this helper alone, not from the test that called it. On a timeout
        // *id stays as it was, which is why callers start with an empty string and check it
        // afterwards.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QJsonArray relays = m_rig.cloud->standin.service().relays();
                         if (relays.isEmpty())
                             return false;
                         *id = relays.last().toObject().value("relay_id").toString();
                         return true;
                     },
                     10000),
                 "the stand-in opened no relay");
    }

    // Joins the host's end of the relay: pyserial's port manager on `device`.
    std::unique_ptr<QProcess> joinHost(const QString &relayId, const QString &device,
                                       QString *error)
    {
        // The tap is opened with the host's ticket for this relay and yields a local port number,
        // where 0 means failure. The Python peer is handed that number, and the method returns
        // once the peer has printed its line, so the caller knows it is up. On failure the result
        // is null and callers print *error.
        const quint16 tap = m_rig.cloud->standin.openTap(m_rig.hostTicketFor(relayId), error);
        if (tap == 0)
            return nullptr;
        auto host = testsupport::startSystemPython(
            {QStringLiteral(PELORIN_TERMINAL_TEST_DIR "/rfc2217_relay_host.py"),
             QString::number(tap), device});
        if (!testsupport::waitForPeerLine(host.get(), error))
            return nullptr;
        return host;
    }

    // Counts the release requests for one relay logged since a mark. Zero or one is a real result
    // only after pending replies were drained; before that, a request may still be under way.
    int deletes(qint64 since, const QString &relayId) const
    {
        return int(m_rig.requests(since, "DELETE", "/api/v3/relay/sessions/" + relayId).size());
    }

private slots:
    // Runs once, ahead of the tests. If the rig does not start, Qt Test runs none of the test
    // functions.
    void initTestCase() { QVERIFY(m_rig.start()); }

    // Qt Test calls this after each test function and each data row, failed ones included, so a
    // test may return early without undoing its changes to the shared rig.
    void cleanup()
    {
        // Two tests switch the consent off, and the others need it on to reach the service.
        cloudtest::setConsent(true);
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        // The "look-up refused" row installs a canned 403 with a count of 5. Whatever is left of
        // it would otherwise answer the target look-up of a later test.
        m_rig.cloud->standin.clearReplyOverrides();
        m_rig.closeRelays();
        m_rig.reportHostPorts();
    }

    // The whole road: the ticket, the pairing, the RFC 2217 settings reaching the real
    // port, bytes both ways exactly, then the host going away.
    void ownDeviceEndToEnd()
    {
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        QSerialPort device(pty.portB());
        QVERIFY(device.open(QIODevice::ReadWrite));

        GuestPane g(relaySettings(SettingsService::defaultPortSettings(QString())));
        SerialPortWidget &pane = g.pane;
        QVERIFY(pane.start());
        // Read straight after start(), with no event loop turn in between: the pane has to set
        // this text before the service has answered.
        QCOMPARE(statusMessage(pane), QString("Opening the relay to COM3..."));
        // Progress text gets 8 seconds here, while the texts that report an end or a refusal are
        // checked for 15.
        QCOMPARE(statusTimeout(pane), 8000);
        QString relayId;
        waitRelayId(&relayId);
        QVERIFY(!relayId.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return Access::relayId(pane) == relayId; }, 10000));
        // A ticket alone does not open the port. That happens once the host has joined the other
        // end, further down.
        QVERIFY(!pane.portIsOpen());
        // The label checks in these tests call the tick by hand first, so they need not wait for
        // the pane to refresh the label by itself.
        Access::portListTick(pane);
        QCOMPARE(Access::connectionLabel(pane), QString("Live Relay · COM3 · connecting"));

        // Taken after the ticket and before the pairing, so the count at the end covers the
        // pairing, both transfers and the loss of the host.
        const qint64 since = m_rig.cloud->mark();
        std::unique_ptr<QProcess> host = joinHost(relayId, pty.portA(), &error);
        QVERIFY2(host, qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return pane.portIsOpen(); }, 10000));
        // An open port means the relay carries bytes; the RFC 2217 negotiation runs over it and
        // finishes later. Both are waited for before the remote settings are looked at.
        QVERIFY(QTest::qWaitFor(
            [&] { return pane.rfc2217Session().state == Rfc2217ClientSession::State::Active; },
            10000));
        Access::portListTick(pane);
        QCOMPARE(Access::connectionLabel(pane),
                 QString("<font color = green>Live Relay · COM3 · connected</font>"));
        // The pane's parameters reached the host's real port.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Asks pty A, the end the port manager opened. The settings arrive there
                         // by way of the relay, so the text is polled until both values show.
                         const QString stty = sttyOf(pty.portA());
                         return stty.contains("speed 19200 baud") && stty.contains(" cstopb");
                     },
                     10000),
                 qPrintable(sttyOf(pty.portA()) + " / " + pane.rfc2217Session().remoteSummary()));

        // A typed send with 0xFF runs reaches the device once, unescaped.
        pane.setSendText(QStringLiteral("FF FF 61 FF"), true);
        panetest::child<QAbstractButton>(pane, "sendButton")->click();
        QByteArray atDevice;
        // readyRead may bring the bytes in pieces, so they are gathered until four are there. An
        // escape byte left in the stream would still show up in the exact comparison below.
        QVERIFY(QTest::qWaitFor(
            [&] {
                atDevice += device.readAll();
                return atDevice.size() >= 4;
            },
            10000));
        // Telnet doubles a 0xFF byte in transit, so these four bytes travel as seven: FF FF FF FF
        // 61 FF FF. The port manager has to halve the runs again; had it not, the first four bytes
        // here would all be FF.
        QCOMPARE(atDevice, QByteArray::fromHex("ffff61ff"));

        // 1 MiB each way, exactly.
        relaytest::exchangeMiB(pane, g.received, device, 55, [&] { g.received.clear(); });
        // A failed check inside the helper ends the helper alone. Without this test the rest would
        // run on a broken link and bury the first error.
        if (QTest::currentTestFailed())
            return;

        // The host goes away: the relay ends with the gateway's text and the pane stops.
        // A paired relay is not released at the service.
        host->kill();
        host->waitForFinished(5000);
        // Closing the port and dropping the controller's relay object are separate steps, and the
        // status text is read once both are done.
        QVERIFY(QTest::qWaitFor(
            [&] { return !pane.portIsOpen() && !Access::controller(pane)->cloudRelay; }, 10000));
        QCOMPARE(statusMessage(pane), QString("Live Relay ended: The remote end disconnected."));
        QCOMPARE(statusTimeout(pane), 15000);
        QCOMPARE(Access::runState(pane), 2);
        QCOMPARE(deletes(since, relayId), 0);
        QVERIFY(Access::relayId(pane).isEmpty());
        Access::portListTick(pane);
        QCOMPARE(Access::connectionLabel(pane),
                 QString("<font color = red>Live Relay · COM3 · closed</font>"));
    }

    // Stopped after the ticket came but before the far side paired: the reservation is
    // given back once, with the account or with the guest token; paired, not at all.
    void stopReleasesAnUnpairedReservation_data()
    {
        // The two rows differ in who asks for the relay, and so in which credential the release
        // must carry.
        QTest::addColumn<bool>("byCode");
        QTest::newRow("own device") << false;
        QTest::newRow("invite code") << true;
    }

    void stopReleasesAnUnpairedReservation()
    {
        QFETCH(bool, byCode);
        Settings s = relaySettings(SettingsService::defaultPortSettings(QString()));
        if (byCode) {
            // With the cid gone the target is no longer one of the account's own devices, and the
            // pane has to go through the invite code.
            s.relayCid.clear();
            s.relayInviteCode = m_rig.shareHostPort({}, QStringLiteral("Lab rig"));
            s.relayGuestName = QStringLiteral("Cy");
        }
        GuestPane g(s);
        SerialPortWidget &pane = g.pane;
        QVERIFY(pane.start());
        if (byCode)
            QCOMPARE(statusMessage(pane), QString("Joining with the invite code..."));
        QVERIFY(QTest::qWaitFor([&] { return !Access::relayId(pane).isEmpty(); }, 10000));
        // Copied before stop(), which clears the pane's id at once while the release is still on
        // its way.
        const QString relayId = Access::relayId(pane);
        // An own-device relay has no guest token and an invited one has. For byCode = false this
        // reads isEmpty() == true, for byCode = true isEmpty() == false.
        QCOMPARE(Access::relayGuestToken(pane).isEmpty(), !byCode);
        const qint64 since = m_rig.cloud->mark();
        pane.stop();
        QVERIFY(Access::relayId(pane).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return deletes(since, relayId) == 1; }, 10000));
        const standin::LogEntry sent =
            m_rig.requests(since, "DELETE", "/api/v3/relay/sessions/" + relayId).first();
        // The credentials exclude each other: the account row sends an authorization and no guest
        // token, the invite row a guest token and no authorization.
        QCOMPARE(sent.guestToken.isEmpty(), !byCode);
        QCOMPARE(sent.authorization.isEmpty(), byCode);
        QVERIFY(QTest::qWaitFor([&] { return m_rig.cloud->standin.service().relays().isEmpty(); },
                                10000));
        // The wait above ends at the first release. Draining the replies and counting again
        // catches a second one sent a little later.
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QCOMPARE(deletes(since, relayId), 1);
    }

    // The counterpart of the test above: once the host has joined, closing the link ends the
    // relay, and a release request on top of it would be one too many.
    void stopAfterPairingReleasesNothing()
    {
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        GuestPane g(relaySettings(SettingsService::defaultPortSettings(QString())));
        SerialPortWidget &pane = g.pane;
        QVERIFY(pane.start());
        QString relayId;
        waitRelayId(&relayId);
        QVERIFY(!relayId.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return Access::relayId(pane) == relayId; }, 10000));
        std::unique_ptr<QProcess> host = joinHost(relayId, pty.portA(), &error);
        QVERIFY2(host, qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return pane.portIsOpen(); }, 10000));
        const qint64 since = m_rig.cloud->mark();
        // cloudRelayEnded must stay silent when the user stops the pane. The spy is set up before
        // stop() so that a signal sent from within it is counted too.
        QSignalSpy ended(Access::controller(pane), &ConnectionController::cloudRelayEnded);
        pane.stop();
        // The relay object has to be gone when stop() returns, without a turn of the event loop.
        QVERIFY(!Access::controller(pane)->cloudRelay);
        // The relay ends at the gateway as the link closes.
        QVERIFY(QTest::qWaitFor([&] { return m_rig.cloud->standin.service().relays().isEmpty(); },
                                10000));
        // The peer is ended after the gateway has dropped the relay, so that the drop is proved to
        // come from the pane and not from the host going away.
        host->kill();
        host->waitForFinished(5000);
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QCOMPARE(deletes(since, relayId), 0);
        QCOMPARE(ended.size(), 0);
    }

    // The first start is still waiting for its ticket when the second comes. The second call
    // reports success as well, but joins the attempt under way: one target look-up and one session
    // request in all.
    void secondStartWhilePendingSendsNothing()
    {
        GuestPane g(relaySettings(SettingsService::defaultPortSettings(QString())));
        const qint64 since = m_rig.cloud->mark();
        QVERIFY(g.pane.start());
        QVERIFY(g.pane.start());
        QVERIFY(QTest::qWaitFor([&] { return !Access::relayId(g.pane).isEmpty(); }, 10000));
        // Gives a duplicate request time to reach the log; counting right after the relay id
        // arrived could miss it.
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QCOMPARE(m_rig.requests(since, "GET", "/api/v3/relay/targets").size(), 1);
        QCOMPARE(m_rig.requests(since, "POST", "/api/v3/relay/sessions").size(), 1);
        g.pane.stop();
    }

    // Each row breaks the start at a different point: a port the host does not share, no target at
    // all, the consent switched off, and a refusal by the service.
    void connectorFailureStopsThePane_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("cid");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QJsonObject>("lookupReply"); // replaces the stand-in's; empty: none
        QTest::newRow("port gone") << "COM7" << kHostCid << true
                                   << "Bench no longer shares a port called \"COM7\". Choose it "
                                      "again."
                                   << QJsonObject();
        QTest::newRow("no port chosen") << ""
                                        << "" << true
                                        << "No remote port has been chosen for this connection "
                                           "yet."
                                        << QJsonObject();
        QTest::newRow("no consent, window hidden")
            << "COM3" << kHostCid << false
            << "Live Relay needs the online features, which are off. Turn them on under Help > "
               "Privacy and Online Features..."
            << QJsonObject();
        // The service refuses the look-up of the account's relay targets.
        QTest::newRow("look-up refused")
            << "COM3" << kHostCid << true << "Not allowed right now."
            << QJsonObject{{"method", "GET"},
                           {"path", "/api/v3/relay/targets"},
                           {"status", 403},
                           {"body", "json"},
                           {"json", QJsonObject{{"type", "relay"},
                                                {"status", false},
                                                {"code", "forbidden"},
                                                {"description", "Not allowed right now."}}},
                           {"count", 5}};
    }

    void connectorFailureStopsThePane()
    {
        QFETCH(QString, portName);
        QFETCH(QString, cid);
        QFETCH(bool, consent);
        QFETCH(QString, shown);
        QFETCH(QJsonObject, lookupReply);
        cloudtest::setConsent(consent);
        if (!lookupReply.isEmpty())
            QVERIFY(m_rig.cloud->post("/_standin/replies", lookupReply, true).value("ok").toBool());
        testsupport::FakePrompts prompts; // a hidden pane asks nothing
        Settings s = relaySettings(SettingsService::defaultPortSettings(QString()));
        s.relayPortName = portName;
        // Leaves the name as the one thing that says which port is meant, so the COM7 row does not
        // carry the key of another port.
        s.relayPortKey.clear();
        s.relayCid = cid;
        GuestPane g(s);
        // A choice refused at once reports the pane as not started.
        QCOMPARE(g.pane.start(), !cid.isEmpty());
        // The row without a cid fails inside start(), which returns false. In the others start()
        // returns true, and the failure arrives through the status text, hence the wait.
        QVERIFY2(QTest::qWaitFor([&] { return statusMessage(g.pane) == shown; }, 10000),
                 qPrintable(statusMessage(g.pane)));
        QCOMPARE(statusTimeout(g.pane), 15000);
        QCOMPARE(Access::runState(g.pane), 2);
        QVERIFY(prompts.calls().isEmpty());
        Access::portListTick(g.pane);
        const QString name = portName.isEmpty() ? "no port chosen" : portName;
        QCOMPARE(Access::connectionLabel(g.pane),
                 QString("<font color = red>Live Relay · %1 · closed</font>").arg(name));
    }

    // A shown pane asks for the consent before it asks for a ticket.
    void visiblePaneAsksForConsent()
    {
        // Has to be off before the pane starts, or there would be nothing to ask. cleanup() turns
        // it on again.
        cloudtest::setConsent(false);
        testsupport::FakePrompts prompts;
        // Stands in for the user: it grants the consent itself and then accepts, so the start that
        // opened the dialog can go on.
        prompts.answerDialog([](QDialog *dialog) {
            PrivacyConsent::grant();
            dialog->accept();
            return int(QDialog::Accepted);
        });
        GuestPane g(relaySettings(SettingsService::defaultPortSettings(QString())));
        g.pane.show();
        // A hidden pane reports the missing consent instead of asking, so the window must really
        // be on screen before start().
        QVERIFY(QTest::qWaitForWindowExposed(&g.pane));
        QVERIFY(g.pane.start());
        // The dialog is answered within start(), so the call is already counted when it returns.
        QCOMPARE(prompts.calls().size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !Access::relayId(g.pane).isEmpty(); }, 10000));
        g.pane.stop();
    }

    // A guest project reopened keeps the share label but not the code: a new code is
    // asked for before anything is sent.
    void guestProjectWithoutItsCode_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("cancelled") << false;
        QTest::newRow("new code") << true;
    }

    void guestProjectWithoutItsCode()
    {
        QFETCH(bool, accept);
        const QString code = m_rig.shareHostPort({}, QStringLiteral("Lab rig"));
        Settings s = relaySettings(SettingsService::defaultPortSettings(QString()));
        // Leaves neither a cid nor a code, just the share label and the guest's name, as in a
        // reopened guest project.
        s.relayCid.clear();
        s.relayShareLabel = QStringLiteral("Lab rig");
        s.relayGuestName = QStringLiteral("Cy");
        GuestPane g(s);
        testsupport::FakePrompts prompts;
        QString prefilled;
        prompts.answerDialog([&](QDialog *shown) {
            // Any other dialog, and the "cancelled" row, get 0, which is QDialog::Rejected.
            auto *dialog = qobject_cast<RelayTargetDialog *>(shown);
            if (!dialog || !accept)
                return 0;
            // The fields are found by position: 0 is the invite code, 1 the guest name. A new line
            // edit placed ahead of them in the dialog would shift both.
            prefilled = dialog->findChildren<QLineEdit *>().at(1)->text();
            dialog->findChildren<QLineEdit *>().at(0)->setText(code);
            // The look-up result for the code is emitted by hand, because the dialog is judged
            // within this same callback and a real reply would come too late. The code goes along
            // as the second argument, matching the text just entered.
            emit NetworkServices::instance()->relayPeekResponse(
                {{"status", true}, {"label", "Lab rig"}, {"port_name", "COM3"}, {"online", true}},
                code);
            return dialog->target().isComplete() ? int(QDialog::Accepted) : 0;
        });
        const qint64 since = m_rig.cloud->mark();
        g.pane.start();
        QCOMPARE(prompts.calls().size(), 1);
        if (!accept) {
            QCOMPARE(statusMessage(g.pane),
                     QString("A new invite code is needed to reconnect this guest project."));
            QCOMPARE(statusTimeout(g.pane), 15000);
            QCOMPARE(Access::runState(g.pane), 2);
            // Anything the pane might have sent after the cancel gets time to be logged, so the
            // empty result below means that no join was attempted.
            QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
            QVERIFY(m_rig.requests(since, "POST", "/api/v3/relay/join").isEmpty());
            return;
        }
        QCOMPARE(prefilled, QString("Cy"));
        // The new code ends up in the pane's settings, from where the join takes it, and the share
        // label stays as it was.
        QCOMPARE(g.pane.settings().relayInviteCode, code);
        QCOMPARE(g.pane.settings().relayShareLabel, QString("Lab rig"));
        QVERIFY(QTest::qWaitFor([&] { return !Access::relayId(g.pane).isEmpty(); }, 10000));
        QCOMPARE(m_rig.requests(since, "POST", "/api/v3/relay/join").size(), 1);
        QCOMPARE(g.pane.settings().relayPortKey, QString("ser-0"));
        g.pane.stop();
    }

    // The host as the program runs it: a serial pane on pty A served by the host's live
    // console and its relay controller, signed in on a device id of its own. The guest's
    // 19200 7E2 reaches the port as far as a pty takes it, the confirmations say what took,
    // bytes go both ways exactly, and each side ending ends the other's relay.
    void servedByTheLiveConsole_data()
    {
        QTest::addColumn<bool>("hostEnds");
        QTest::newRow("guest stops") << false;
        QTest::newRow("host turns Live Console off") << true;
    }

    void servedByTheLiveConsole()
    {
        QFETCH(bool, hostEnds);
        // Declared ahead of the device and the pane, so it is destroyed after them: `host` and
        // `pty` below are references into it.
        relaytest::ConsoleHost hostRig;
        QVERIFY(hostRig.start(m_rig.cloud->standin.baseAddress(), relaytest::kEmail,
                              relaytest::kPassword));
        CloudConsoleService &host = *hostRig.service;
        testsupport::PtyPair &pty = hostRig.pty;
        QSerialPort device(pty.portB());
        QVERIFY(device.open(QIODevice::ReadWrite));
        // Both spies are in place before the pane opens, so the counts of exactly one cover the
        // whole life of the relay.
        QSignalSpy engaged(&host, &CloudConsoleService::relayEngaged);
        QSignalSpy hostEnded(&host, &CloudConsoleService::relayEnded);

        Settings s = relaySettings(SettingsService::defaultPortSettings(QString()));
        s.relayCid = hostRig.cid;
        s.relayPortName = hostRig.portName();
        // The host's console gives its port a key of its own; the one from relaySettings() belongs
        // to the other host, so the port is looked up by name.
        s.relayPortKey.clear();
        s.dataBits = 7;
        s.parity = 2; // even
        s.stopBits = 2;
        GuestPane g(s);
        SerialPortWidget &pane = g.pane;
        QVERIFY(relaytest::openWhenListed(pane, [&] { g.received.clear(); }));
        QVERIFY(QTest::qWaitFor([&] { return engaged.size() == 1; }, 10000));
        // Baud rate and stop bits are the part of 19200 7E2 that a pty keeps, so these two show
        // that the guest's request reached the port.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QString stty = sttyOf(pty.portA());
                         return stty.contains("speed 19200 baud") && stty.contains(" cstopb");
                     },
                     10000),
                 qPrintable(sttyOf(pty.portA())));
        // A pty takes no 7 data bits and no parity: the host confirms what the port runs.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return pane.rfc2217Session().remoteSummary().startsWith("19200 8N2"); },
                     10000),
                 qPrintable(pane.rfc2217Session().remoteSummary()));

        relaytest::exchangeMiB(pane, g.received, device, 56, [&] { g.received.clear(); });
        if (QTest::currentTestFailed())
            return;

        // The host's reason text does not travel to the guest, whose pane shows the gateway's
        // general message. In the other direction the host learns of the guest's stop through
        // relayEnded.
        if (hostEnds) {
            host.stopAllRelays(QStringLiteral("Live Console was turned off."));
            QVERIFY(QTest::qWaitFor([&] { return !pane.portIsOpen(); }, 10000));
            QCOMPARE(statusMessage(pane),
                     QString("Live Relay ended: The remote end disconnected."));
            QCOMPARE(Access::runState(pane), 2);
        } else {
            pane.stop();
            QVERIFY(QTest::qWaitFor([&] { return hostEnded.size() == 1; }, 10000));
        }
        QVERIFY(QTest::qWaitFor([&] { return host.relayPortKeys().isEmpty(); }, 10000));
        // A grace period for a second relayEnded. The wait for one signal would be met by the
        // first, and a duplicate would go unnoticed.
        QTest::qWait(200);
        QCOMPARE(hostEnded.size(), 1);
        // Comes after the count, so that nothing the shutdown itself emits can disturb it.
        host.setEnabled(false);
    }

    // The rows fix the order of precedence: port name, then share label, then code. For a code the
    // label shows the fixed words "invite code" and not the code, which would let a reader of the
    // screen join.
    void statusTextNames_data()
    {
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("port name") << "COM3"
                                   << "Lab rig"
                                   << ""
                                   << "COM3";
        QTest::newRow("share label") << ""
                                     << "Lab rig"
                                     << ""
                                     << "Lab rig";
        QTest::newRow("invite code") << ""
                                     << ""
                                     << "ABCD-EFGH-JKMN"
                                     << "invite code";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "no port chosen";
    }

    void statusTextNames()
    {
        QFETCH(QString, portName);
        QFETCH(QString, label);
        QFETCH(QString, code);
        QFETCH(QString, name);
        // The cid and the port key stay set in all rows, the last included: they do not count as a
        // name, so that row still reads "no port chosen".
        Settings s = relaySettings(SettingsService::defaultPortSettings(QString()));
        s.relayPortName = portName;
        s.relayShareLabel = label;
        s.relayInviteCode = code;
        GuestPane g(s);
        // The pane is never started here, so the label shows the closed state in red, the same as
        // after a relay has ended.
        Access::portListTick(g.pane);
        QCOMPARE(Access::connectionLabel(g.pane),
                 QString("<font color = red>Live Relay · %1 · closed</font>").arg(name));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file; without
// it the class's meta-object would be missing at link time.
PELORIN_TEST_MAIN(TestSerialPortWidgetRelay)
#include "tst_serialportwidget_relay.moc"
