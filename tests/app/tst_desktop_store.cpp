// The settings store across a restart of the built program, one row per connection mode:
// pane 1's remembered fields are seeded away from their defaults, the program starts on an
// X display of its own and reopens the last connection (the peer on loopback or on a socat
// pty sees it; a TCP server listens on the address it was limited to, an RFC 2217 port is
// given the pane's line values), Ctrl+Q ends it, and the store it wrote holds every seeded
// value again.
#include "bridge/listening_addresses.h"
#include "port/settings_service.h"
#include "program_run.h"
#include "support/desktop_session.h"
#include "support/test_support.h"
#include "app/mode_peers.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>


using testsupport::DesktopSession;

namespace {

DesktopSession *g_desktop = nullptr;

// An installed family other than the one a new pane shows.
QString otherFamily()
{
    const QString standard = defaultMonospaceFamily();
    for (const QString &family : QFontDatabase::families())
        if (family.compare(standard, Qt::CaseInsensitive) != 0 && !family.contains(','))
            return family;
    return QString();
}

QString sttyOf(const QString &device)
{
    return QString::fromLocal8Bit(testsupport::runProgram("stty", {"-F", device, "-a"}, 5000).out)
        .simplified();
}

// A stored value as text for comparison: lists joined, times in one form.
QString asText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char('|'));
    if (value.metaType().id() == QMetaType::QTime)
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    return value.toString();
}

} // namespace

class TestDesktopStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo::exists(QStringLiteral(PELORIN_PROGRAM))); }

    void restart_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("serial") << int(SerialPortMode);
        QTest::newRow("TCP client") << int(TcpClientMode);
        QTest::newRow("TCP server") << int(TcpServerMode);
        QTest::newRow("UDP client") << int(UdpClientMode);
        QTest::newRow("UDP server") << int(UdpServerMode);
        QTest::newRow("RFC 2217 client") << int(Rfc2217ClientMode);
    }
    void restart()
    {
        QFETCH(int, mode);
        ProgramRun run(g_desktop);
        run.seed("LAST_WINDOW_POSITION=@Point(100 60)\nLAST_WINDOW_SIZE=@Size(1100 790)\n");
        const QString family = otherFamily();
        QVERIFY(!family.isEmpty());
        ModePeers peers;
        QVERIFY2(peers.start(mode), qPrintable(peers.error));
        testsupport::PtyPair &pty = peers.pty;
        const QString &host = peers.host;
        const quint16 port = peers.port;
        // Bound by the pane, not dialled: any free port will do.
        const quint16 localPort = testsupport::freeLoopbackUdpPort();
        const QString recent = run.home.writeFile(QStringLiteral("recent.vyn"), "PortNumber=1\n");

        // Every key of pane 1 and of the window away from its default. A network session
        // leaves the serial keys of the last serial session as they were. The splitter
        // sizes are not among them: pane 1 takes none from the store at start, so each
        // close stores the sizes it has.
        // A pty refuses 7 data bits and parity: the serial row keeps 8 and none.
        const bool serial = mode == SerialPortMode;
        QList<QPair<QString, QVariant>> seeded = {
            {"LastConnMode", mode},
            {"LastBaudrate", 38400},
            {"LastDatabits", serial ? 8 : 7},
            {"LastStopbits", 2},
            {"LastParity", serial ? 0 : 2},
            {"LastFlowControl", 2},
            {"LastDtrOn", false},
            {"LastRtsOn", false},
            {"LastTargetHost", host},
            {"LastTargetHosts", QStringList{"127.0.0.1", host}},
            {"LastTargetPort", port},
            {"LastUdpLocalPort", localPort},
            {"LastUdpServerPort", mode == UdpServerMode ? port : quint16(40000)},
            // A server limited to this computer, and a remote port given the pane's own line.
            {"LastTcpServerBind", int(QHostAddress::LocalHost)},
            {"LastUseRemoteSerialConfig", false},
            {"LastRelayCid", "cid-store-test"},
            {"LastRelayPortName", "ttyREMOTE7"},
            {"LastRelayPortKey", "p7"},
            {"LastRelayShareLabel", "bench rack"},
            {"LastRelayGuestName", "Ann"},
            {"LastSendMessageFormat", 1},
            {"LastSendChecksum", 4},
            {"LastSendEscapes", true},
            {"LastAutoFeedInterval", 77},
            {"QuickSettings/Receive", false},
            {"LastLayoutTabs", true},
            {"QuickSettings/GroupOrder", QStringList{"send", "connection", "receive"}},
            {"QuickSettings/Fields/receive/Order", QStringList{"rxDisplayTime", "rxFormat"}},
            {"QuickSettings/Fields/receive/Hidden", QStringList{"rxAutoFeed"}},
            {"LastRxAutoFeedLine", true},
            {"LastRxLineEndingMode", 3},
            {"LastDisplaySendMsg", true},
            {"LastLocalEcho", true},
            {"LastDisplaySendTime", true},
            {"LastDisplayRxTimeFormat", "<hh:mm> "},
            {"LastDisplayTxTimeFormat", "{hh:mm} "},
            {"LastReceiveMessageFormat", 1},
            {"LastTxAutoFeedLine", true},
            {"LastTxLineEndingMode", 3},
            {"LastTerminalEnterMode", 2},
            {"LastReceiveEncoding", "GBK"},
            {"LastSendEncoding", "ISO-8859-1"},
            {"LastDisplayBufferSize", 5 * 1048576},
            {"LastDisplayFontFamily", family},
            {"LastDisplayFontSize", 17},
            {"LastFormatDisplayColor", true},
            {"LastSendTextColor", "#12ab34"},
            {"LastReceiveTextColor", "#fe0199"},
            {"LastShowControlLineLeds", false},
            {"LastDirectory", run.home.path()},
            {"LastLogAppend", false},
            {"LastLogPromptForName", true},
            {"LastLogFilePath", run.home.filePath("pane-%N.log")},
            {"LastLogTimestampEnabled", true},
            {"LastLogTimestamp", "[%h:%m] "},
            {"LastLogRotateAtSize", false},
            {"LastLogRotateSize", 3 * 1048576},
            {"LastLogRotateAtTime", true},
            {"LastLogRotateTime", QTime(13, 45)},
            {"LastNeedHourTimeStamp", false},
            {"SendList", QStringList{"AT", "ATI"}},
            {"RecentFiles", QStringList{recent}},
            {"LastLogFile", run.home.filePath("last.log")},
            {"OpenLastConnection", true},
            {"LastConnectionOpen", true},
            {"AutoReconnect", true},
        };
        // The port list's entry names a network pane's port: only a serial one has a device.
        if (mode == SerialPortMode)
            seeded.append({"LastPortName", pty.portA()});
        {
            QSettings store(run.configFile(), QSettings::IniFormat);
            for (const auto &[key, value] : seeded)
                store.setValue(key, value);
        }

        QVERIFY(run.start({}));
        QVERIFY(run.waitForWindow());
        // The last connection reopened where it was.
        switch (mode) {
        case SerialPortMode:
            QVERIFY2(testsupport::waitUntil(
                         [&] { return sttyOf(pty.portA()).contains("speed 38400 baud"); }, 10000),
                     qPrintable(sttyOf(pty.portA())));
            for (const char *flag : {" cs8 ", " -parenb ", " cstopb ", " ixon "})
                QVERIFY2((QLatin1Char(' ') + sttyOf(pty.portA()) + QLatin1Char(' '))
                             .contains(QLatin1String(flag)),
                         flag);
            break;
        case TcpClientMode:
            QVERIFY(
                testsupport::waitUntil([&] { return peers.tcp.hasPendingConnections(); }, 10000));
            break;
        case Rfc2217ClientMode:
            // A connection to the server's address: `ss` lists it established.
            QVERIFY(testsupport::waitUntil(
                [&] {
                    return testsupport::runProgram(QStringLiteral("ss"),
                                                   {QStringLiteral("-tnH"), QStringLiteral("state"),
                                                    QStringLiteral("established"),
                                                    QStringLiteral("dport = :%1").arg(port)},
                                                   5000)
                        .out.contains(host.toLatin1());
                },
                10000));
            break;
        case UdpClientMode:
            QVERIFY(testsupport::waitUntil(
                [&] { return !bridgetest::listeningAddresses(localPort, true).isEmpty(); }, 10000));
            break;
        case TcpServerMode: {
            QVERIFY(testsupport::waitUntil(
                [&] { return !bridgetest::listeningAddresses(port).isEmpty(); }, 10000));
            // On the loopback address it was limited to, not on every interface.
            QCOMPARE(bridgetest::listeningAddresses(port),
                     QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(client.waitForConnected(5000));
            break;
        }
        case UdpServerMode:
            QVERIFY(testsupport::waitUntil(
                [&] { return !bridgetest::listeningAddresses(port, true).isEmpty(); }, 10000));
            break;
        }
        g_desktop->key(run.window, QStringLiteral("ctrl+q"));
        QCOMPARE(run.finish(), 0);
        QVERIFY(peers.serverEnded());
        // The pane gave the remote port its own line values instead of keeping the port's.
        if (mode == Rfc2217ClientMode) {
            const QByteArray said = peers.rfc2217.process->readAllStandardOutput();
            QVERIFY2(said.contains("line 38400 7 E 2"), said.constData());
        }

        QSettings stored(run.configFile(), QSettings::IniFormat);
        QStringList lost;
        for (const auto &[key, value] : seeded)
            if (asText(stored.value(key)) != asText(value))
                lost << QStringLiteral("%1: %2 -> %3")
                            .arg(key, asText(value), asText(stored.value(key)));
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join("; ")));
    }
};

int main(int argc, char **argv)
{
    return runOnOwnDesktop<TestDesktopStore>(argc, argv, QSize(1600, 1000), &g_desktop);
}

#include "tst_desktop_store.moc"
