// A project as a person makes and uses it, one row per connection mode: the connection is
// chosen in Tools > Settings (a remote port's line settings in the pane's own form, which
// alone has them), the format options stand in the pane's records, the work space is
// saved with Save As and opened in a new window with Open. The reopened pane's records,
// its form, the settings dialog's OK and a second save must give back what was saved;
// Start must reach the peer the user chose, on loopback or on a socat pty (its line
// settings, and DTR and RTS on a recording seam, since a pty has no modem lines).
#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_peer_rig.h"
#include "app/mode_peers.h"
#include "app/pane_records.h"
#include "bridge/listening_addresses.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "settings/connection_form.h"
#include "settings/multiportsettingdlg.h"
#include "settings/settingspanel.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_lines_rig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

using mainwindowtest::action;
using testsupport::FakePrompts;
using namespace panerecords;

namespace {

template <typename T> T *in(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

void pickData(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    if (index < 0)
        qFatal("no entry with data %s", qPrintable(data.toString()));
    box->setCurrentIndex(index);
}

// What "ping\x41" becomes on the wire with the send options of awayFromDefaults: the
// escape, CR LF, and the XOR of every byte before it.
QByteArray expectedSend()
{
    QByteArray bytes("pingA\r\n");
    char check = 0;
    for (const char c : bytes)
        check = char(check ^ c);
    return bytes + check;
}

void typeAndSend(SerialPortWidget *pane)
{
    in<QPlainTextEdit>(pane, "textEdit")->setPlainText(QStringLiteral("ping\\x41"));
    in<QAbstractButton>(pane, "sendButton")->click();
}

QString sttyOf(const QString &device)
{
    return QString::fromLocal8Bit(testsupport::runProgram("stty", {"-F", device, "-a"}, 5000).out)
        .simplified();
}

// Runs Tools > Settings with `edit` working on pane 1's panel, then OK.
void runSettings(MainWindow &w, FakePrompts &prompts,
                 const std::function<void(SettingsPanel *)> &edit)
{
    prompts.answerDialog([edit](QDialog *dialog) {
        auto *settings = qobject_cast<MultiPortSettingDlg *>(dialog);
        if (!settings)
            return -1;
        edit(settings->panels[0]);
        in<QPushButton>(dialog, "pbOK")->click();
        return dialog->result();
    });
    action(w, "acToolsSetting")->trigger();
}

bool dialsAHost(int mode)
{
    return mode == TcpClientMode || mode == UdpClientMode || mode == Rfc2217ClientMode;
}

// The host the client page of a connection form shows for the mode.
QString hostShown(QWidget *form, int mode)
{
    if (mode == UdpClientMode)
        return in<QComboBox>(form, "udpClientHostBox")->currentText();
    if (mode == Rfc2217ClientMode && form->findChild<QComboBox *>("rfc2217HostBox"))
        return in<QComboBox>(form, "rfc2217HostBox")->currentText();
    return in<QComboBox>(form, "tcpClientHostBox")->currentText();
}

// Pane 1's form and records give back what was saved; `where` names the step.
bool sameAsSaved(SerialPortWidget *pane, const Settings &saved, const FormatSetting &format,
                 const char *where)
{
    const QStringList diff =
        settingsDiff(saved, pane->settings()) + formatDiff(format, pane->formatSettings());
    if (!diff.isEmpty())
        qWarning().noquote() << where << ":" << diff.join(QStringLiteral("; "));
    return diff.isEmpty();
}

} // namespace

class TestMainWindowProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup()
    {
        ConnectionForm::setRelayTargetPicker({});
        mainwindowtest::endTest();
    }

    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("dataBits"); // with even parity below 8
        QTest::newRow("serial") << int(SerialPortMode) << 8;
        // A pty refuses 7 data bits and parity: this one is not started.
        QTest::newRow("serial 7E") << int(SerialPortMode) << 7;
        QTest::newRow("TCP client") << int(TcpClientMode) << 8;
        QTest::newRow("TCP server") << int(TcpServerMode) << 8;
        QTest::newRow("UDP client") << int(UdpClientMode) << 8;
        QTest::newRow("UDP server") << int(UdpServerMode) << 8;
        QTest::newRow("RFC 2217 client") << int(Rfc2217ClientMode) << 8;
        QTest::newRow("live relay") << int(LiveRelayMode) << 8;
    }
    void modes()
    {
        QFETCH(int, mode);
        QFETCH(int, dataBits);
        const TestFamilyListed listed;
        testsupport::TempFolder folder;
        ModePeers peers;
        QVERIFY2(peers.start(mode), qPrintable(peers.error));
        testsupport::PtyPair &pty = peers.pty;
        const QString &host = peers.host;
        const quint16 port = peers.port;
        const quint16 localPort = peers.localPort;
        if (mode == SerialPortMode) {
            const QString device = pty.portA();
            setSerialPortLister(
                [device] { return QList<SerialPortListing>{SerialPortListing(device)}; });
        }
        ConnectionForm::setRelayTargetPicker([](QWidget *, const QString &, const QString &,
                                                const QString &, RelayTargetDialog::Target *t) {
            t->cid = QStringLiteral("cid-42");
            t->deviceName = QStringLiteral("Bench PC");
            t->portKey = QStringLiteral("key-9");
            t->portName = QStringLiteral("ttyUSB3");
            t->label = QStringLiteral("bench");
            t->guestName = QStringLiteral("guest");
            return 1;
        });

        // Window 1: the format options, then the connection as the user chooses it, then
        // Save As.
        FakePrompts prompts;
        const QString path = folder.filePath(QStringLiteral("trip.vyn"));
        Settings saved;
        FormatSetting savedFormat;
        {
            MainWindow w;
            SerialPortWidget *pane = w.livePortWidgets().first();
            pane->applyFormatSetting(
                awayFromDefaults(pane->formatSettings(), folder.path(), kTestFamily));
            runSettings(w, prompts, [&](SettingsPanel *panel) {
                auto *ports = in<QComboBox>(panel, "portBox");
                if (mode == SerialPortMode) {
                    ports->setCurrentIndex(findSerialPortEntry(ports, pty.portA()));
                    pickData(in<QComboBox>(panel, "baudRateBox"), 38400);
                    pickData(in<QComboBox>(panel, "dataBitsBox"), dataBits);
                    pickData(in<QComboBox>(panel, "parityBox"), dataBits < 8 ? 2 : 0);
                    pickData(in<QComboBox>(panel, "stopBitsBox"), 2);
                    pickData(in<QComboBox>(panel, "flowControlBox"), 2);
                    in<QCheckBox>(panel, "dtrCheckBox")->setChecked(false);
                    in<QCheckBox>(panel, "rtsCheckBox")->setChecked(false);
                } else if (mode == Rfc2217ClientMode || mode == LiveRelayMode) {
                    pickData(ports, mode);
                } else {
                    pickData(ports, -1);
                    pickData(in<QComboBox>(panel, "modeBox"), mode);
                }
                const QString number = QString::number(port);
                switch (mode) {
                case TcpClientMode:
                case Rfc2217ClientMode:
                    in<QComboBox>(panel, "tcpClientHostBox")->setEditText(host);
                    in<QLineEdit>(panel, "tcpClientPortBox")->setText(number);
                    break;
                case TcpServerMode:
                    pickData(in<QComboBox>(panel, "tcpServerBindBox"),
                             int(QHostAddress::LocalHost));
                    in<QLineEdit>(panel, "tcpServerPortBox")->setText(number);
                    break;
                case UdpServerMode:
                    in<QLineEdit>(panel, "udpServerPortBox")->setText(number);
                    break;
                case UdpClientMode:
                    in<QComboBox>(panel, "udpClientHostBox")->setEditText(host);
                    in<QLineEdit>(panel, "udpClientPortBox")->setText(number);
                    in<QLineEdit>(panel, "udpClientLocalPortBox")
                        ->setText(QString::number(localPort));
                    break;
                case LiveRelayMode:
                    in<QPushButton>(panel, "relayBrowseButton")->click();
                    break;
                }
            });
            QCOMPARE(pane->settings().mode, mode);
            // The remote line settings are the pane's own form's: the dialog has no rows
            // for them.
            if (mode == Rfc2217ClientMode) {
                in<QCheckBox>(pane, "rfc2217UseRemoteBox")->setChecked(false);
                pickData(in<QComboBox>(pane, "rfc2217BaudRateBox"), 19200);
                pickData(in<QComboBox>(pane, "rfc2217StopBitsBox"), 2);
            } else if (mode == LiveRelayMode) {
                in<QCheckBox>(pane, "relayUseRemoteBox")->setChecked(false);
                pickData(in<QComboBox>(pane, "relayBaudRateBox"), 19200);
                pickData(in<QComboBox>(pane, "relayParityBox"), 3);
            }
            prompts.answerFile(FakePrompts::Kind::SaveFile, path);
            action(w, "acFileSaveAs")->trigger();
            QCOMPARE(w.currentFile(), path);
            saved = pane->settings();
            savedFormat = pane->formatSettings();
        }
        // What the user chose is what was saved.
        QCOMPARE(saved.mode, mode);
        if (dialsAHost(mode)) {
            QCOMPARE(saved.targetHost, host);
            QCOMPARE(saved.targetHosts.last(), host);
            QCOMPARE(saved.targetPort, int(port));
        }
        const QStringList formatSaved =
            formatDiff(awayFromDefaults(savedFormat, folder.path(), kTestFamily), savedFormat);
        QVERIFY2(formatSaved.isEmpty(), qPrintable(formatSaved.join("; ")));

        // Window 2: the file opened with Open.
        MainWindow w;
        prompts.answerFile(FakePrompts::Kind::OpenFile, path);
        action(w, "acFileOpen")->trigger();
        QCOMPARE(w.currentFile(), path);
        SerialPortWidget *pane = w.livePortWidgets().first();
        QVERIFY(sameAsSaved(pane, saved, savedFormat, "reopened"));
        // The pane's form shows the records: reading it back changes nothing.
        if (dialsAHost(mode))
            QCOMPARE(hostShown(pane, mode), host);
        pane->updateSettings();
        QVERIFY(sameAsSaved(pane, saved, savedFormat, "the pane's form read"));
        // The settings dialog shows them too: its OK changes nothing.
        QString dialogHost;
        runSettings(w, prompts, [&](SettingsPanel *panel) {
            if (dialsAHost(mode))
                dialogHost = hostShown(panel, mode);
        });
        if (dialsAHost(mode))
            QCOMPARE(dialogHost, host);
        QVERIFY(sameAsSaved(pane, saved, savedFormat, "the settings dialog's OK"));
        // Saved again, the pane's keys are those of the first save.
        const QString again = folder.filePath(QStringLiteral("again.vyn"));
        QVERIFY(w.saveFile(again, false));
        {
            QSettings first(path, QSettings::IniFormat);
            QSettings second(again, QSettings::IniFormat);
            first.beginGroup(QStringLiteral("0"));
            second.beginGroup(QStringLiteral("0"));
            QCOMPARE(second.allKeys(), first.allKeys());
            for (const QString &key : first.allKeys())
                QVERIFY2(first.value(key) == second.value(key), qPrintable(key));
        }

        // Start: the peer the user chose sees the pane. A live relay needs a host computer
        // signed in at the cloud service; its traffic is the relay tests' subject.
        if (mode == LiveRelayMode || dataBits < 8)
            return;
        linetest::LineSeam *seam =
            mode == SerialPortMode ? linetest::installLineSeam(*pane) : nullptr;
        action(w, "acMonStart")->trigger();
        switch (mode) {
        case SerialPortMode: {
            QVERIFY2(pane->portIsOpen(), qPrintable(pane->lastTransportError()));
            const QString stty = QLatin1Char(' ') + sttyOf(pty.portA()) + QLatin1Char(' ');
            for (const char *flag :
                 {" speed 38400 baud;", " cs8 ", " cstopb ", " ixon ", " ixoff "})
                QVERIFY2(stty.contains(QLatin1String(flag)), qPrintable(flag + stty));
            QVERIFY2(seam->calls.contains("DTR 0") && seam->calls.contains("RTS 0") &&
                         !seam->calls.contains("DTR 1") && !seam->calls.contains("RTS 1"),
                     qPrintable(seam->calls.join(", ")));
            QSerialPort peer(pty.portB());
            QVERIFY(peer.open(QIODevice::ReadWrite));
            typeAndSend(pane);
            QCOMPARE(mainwindowtest::readUntil(peer, expectedSend()), expectedSend());
            break;
        }
        case TcpClientMode: {
            QVERIFY(
                testsupport::waitUntil([&] { return peers.tcp.hasPendingConnections(); }, 10000));
            QTcpSocket *client = peers.tcp.nextPendingConnection();
            QVERIFY(testsupport::waitUntil([&] { return pane->portIsOpen(); }, 10000));
            typeAndSend(pane);
            QVERIFY(testsupport::waitUntil(
                [&] { return client->bytesAvailable() >= expectedSend().size(); }, 10000));
            QCOMPARE(client->readAll(), expectedSend());
            break;
        }
        case UdpClientMode: {
            QVERIFY(pane->portIsOpen());
            typeAndSend(pane);
            QVERIFY(testsupport::waitUntil([&] { return peers.udp.hasPendingDatagrams(); }, 10000));
            const QNetworkDatagram datagram = peers.udp.receiveDatagram();
            QCOMPARE(datagram.data(), expectedSend());
            QCOMPARE(datagram.senderPort(), int(localPort));
            break;
        }
        case TcpServerMode: {
            QVERIFY(pane->portIsOpen());
            QCOMPARE(bridgetest::listeningAddresses(port),
                     QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(client.waitForConnected(5000));
            client.write("hello");
            QVERIFY(testsupport::waitUntil([&] { return pane->receivedByteCount() >= 5; }, 10000));
            break;
        }
        case UdpServerMode: {
            QVERIFY(pane->portIsOpen());
            QUdpSocket sender;
            sender.writeDatagram("hello", QHostAddress::LocalHost, port);
            QVERIFY(testsupport::waitUntil([&] { return pane->receivedByteCount() >= 5; }, 10000));
            break;
        }
        case Rfc2217ClientMode:
            // The pane pushes its own line settings, and the server's port takes them.
            QVERIFY(testsupport::waitUntil(
                [&] {
                    return pane->rfc2217Session().remoteBaudRate == 19200 &&
                           pane->rfc2217Session().remoteStopBits == 2;
                },
                10000));
            // The server's port is a loop: what the pane sends comes back.
            typeAndSend(pane);
            QVERIFY(testsupport::waitUntil(
                [&] { return pane->receivedByteCount() >= expectedSend().size(); }, 10000));
            break;
        }
        // Start and the send read the form: the records stay as saved, and a client's
        // history gains no host the user never chose.
        Settings now = pane->settings();
        if (mode == TcpServerMode)
            now.name = saved.name; // the listening address, which Start writes there
        const QStringList diff = settingsDiff(saved, now);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join("; ")));
        pane->stop();
        QVERIFY(peers.serverEnded());
    }
};

PELORIN_TEST_MAIN(TestMainWindowProjectFile)
#include "tst_mainwindow_project_file.moc"
