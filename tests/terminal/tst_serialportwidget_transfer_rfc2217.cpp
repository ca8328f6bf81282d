// A remote serial pane (mode 7) carrying a file transfer and forwarding a bridged client's
// com-port requests: YMODEM through ser2net's RFC 2217 accepter to lrzsz on the far pty,
// and requests forwarded to pyserial's RFC 2217 port manager over its loop:// port.
#include "bridge/ser2net_peer.h"
#include "rfc2217_loop_server.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"
#include "transfer/xfer_test_util.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace panetest;
using State = Rfc2217ClientSession::State;

namespace {

// Random bytes of which about `ffPerMille`/1000 are 0xFF (the Telnet escape byte), with
// runs of them, so every escaping path is crossed.
QByteArray ffRich(int size, int ffPerMille, quint32 seed)
{
    QByteArray bytes = xfertest::randomBytes(size, seed);
    QRandomGenerator rng(seed ^ 0x5a5a5a5au);
    for (char &c : bytes) {
        if (int(rng.bounded(1000)) < ffPerMille)
            c = char(0xFF);
    }
    return bytes;
}

// Opens a mode 7 pane dialling `port` on loopback, driving the far port's settings itself,
// and waits until the server agreed to com-port control.
bool openRemote(SerialPortWidget &pane, quint16 port)
{
    Settings s = pane.settings();
    s.mode = Rfc2217ClientMode;
    s.targetHost = QStringLiteral("127.0.0.1");
    s.targetPort = port;
    s.useRemoteSerialConfig = false;
    s.baudRate = 115200;
    pane.applySettings(s);
    return pane.start() &&
           testsupport::waitUntil(
               [&] { return pane.rfc2217Session().state == Rfc2217ClientSession::State::Active; },
               5000);
}

XferConfig ymodem(XferDirection direction)
{
    XferConfig c;
    c.protocol = XferProtocol(3);
    c.direction = direction;
    c.blockSize = 1024;
    return c;
}

// The answer that carries `ticket`, once it came.
std::optional<Rfc2217Codec::Event> answerTo(QSignalSpy &answers, quint64 ticket)
{
    for (const QList<QVariant> &args : std::as_const(answers)) {
        if (args.at(0).toULongLong() == ticket)
            return args.at(1).value<Rfc2217Codec::Event>();
    }
    return std::nullopt;
}

Rfc2217Codec::Event baudRequest(quint32 baud, bool query)
{
    Rfc2217Codec::Event e;
    e.type = Rfc2217Codec::Event::Type::BaudRate;
    e.value = baud;
    e.query = query;
    return e;
}

} // namespace

class TestSerialPortWidgetTransferRfc2217 : public QObject
{
    Q_OBJECT

private slots:
    // YMODEM both ways through ser2net's `telnet(rfc2217)` accepter: lrzsz runs on the far
    // end of the pty ser2net serves; files thick with 0xFF arrive exact, so the pane escapes
    // what it sends and unescapes what it takes before the transfer sees it.
    void ymodemThroughSer2net_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("ffPerMille");
        QTest::newRow("to rb, all 0xFF") << true << 1025 << 1000;
        QTest::newRow("to rb, 0xFF-rich") << true << 150000 << 300;
        QTest::newRow("from sb, all 0xFF") << false << 1025 << 1000;
        QTest::newRow("from sb, 0xFF-rich") << false << 150000 << 300;
    }
    void ymodemThroughSer2net()
    {
        QFETCH(bool, send);
        QFETCH(int, size);
        QFETCH(int, ffPerMille);
        testsupport::PtyPair pty;
        rfc2217test::Ser2net ser2net;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QVERIFY2(ser2net.start(QStringLiteral("telnet(rfc2217),"), pty.portA(), port, &error),
                 qPrintable(error));
        testsupport::TempFolder folder;
        const QString peerDir = folder.filePath(QStringLiteral("peer"));
        const QString ourDir = folder.filePath(QStringLiteral("ours"));
        QVERIFY(QDir().mkpath(peerDir) && QDir().mkpath(ourDir));

        ReadyPane r;
        SerialPortWidget &pane = r.pane;
        QVERIFY(openRemote(pane, port));

        const QString name = QStringLiteral("ff%1.bin").arg(size);
        const QByteArray original = ffRich(size, ffPerMille, quint32(size + ffPerMille));
        QSignalSpy ended(&pane, &SerialPortWidget::transferEnded);
        std::unique_ptr<QProcess> peer;
        if (send) {
            const QString path = QDir(ourDir).filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
            file.close();
            peer = testsupport::startOnPty(QStringLiteral("rb"), {}, pty.portB(), peerDir);
            QVERIFY2(pane.startFileTransfer(ymodem(XferDirection::Send), path, QString(), &error),
                     qPrintable(error));
        } else {
            QFile file(QDir(peerDir).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
            file.close();
            peer = testsupport::startOnPty(QStringLiteral("sb"), {name}, pty.portB(), peerDir);
            QVERIFY2(pane.startFileTransfer(ymodem(XferDirection::Receive), ourDir, name, &error),
                     qPrintable(error));
        }
        QVERIFY(peer && peer->state() == QProcess::Running);
        const bool done = testsupport::waitUntil(
            [&] { return !ended.isEmpty() && peer->state() == QProcess::NotRunning; }, 120000);
        const QString why =
            (ended.isEmpty() ? QStringLiteral("(not ended)") : ended.first().at(1).toString()) +
            QStringLiteral(" / ") + testsupport::peerFailure(peer.get());
        QVERIFY2(done, qPrintable(why));
        QVERIFY2(ended.first().at(0).toBool(), qPrintable(why));
        QCOMPARE(peer->exitCode(), 0);
        const QByteArray copy =
            testsupport::TempFolder::readFile(QDir(send ? peerDir : ourDir).filePath(name));
        QVERIFY2(copy == original,
                 qPrintable(QStringLiteral("%1 of %2 bytes, first difference at %3")
                                .arg(copy.size())
                                .arg(original.size())
                                .arg(std::mismatch(copy.begin(), copy.end(), original.begin(),
                                                   original.end())
                                         .first -
                                     copy.begin())));
        // The session stayed agreed throughout: nothing of the file was taken for Telnet.
        QCOMPARE(pane.rfc2217Session().state, State::Active);
        pane.stop();
    }

    // A bridged client's requests forwarded through the pane to pyserial's port manager over
    // loop://: a baud set is answered through `rfc2217Answered` with its ticket and the pane's
    // own record follows it; a query is answered with the far port's rate. While a transfer
    // owns the port a query still goes and a set is refused, reaching nothing.
    void forwardToPortManager()
    {
        const rfc2217test::LoopServer server = rfc2217test::startLoopServer();
        QVERIFY2(server.port != 0, qPrintable(server.error));
        const quint16 port = server.port;
        QString error;

        ReadyPane r;
        SerialPortWidget &pane = r.pane;
        QVERIFY(openRemote(pane, port));
        // The pane's own pushed settings are answered first.
        QVERIFY(testsupport::waitUntil(
            [&] { return pane.rfc2217Session().remoteSummary().startsWith("115200"); }, 5000));
        QSignalSpy answers(&pane, &SerialPortWidget::rfc2217Answered);
        QSignalSpy changed(&pane, &SerialPortWidget::settingsChanged);

        const quint64 set = pane.bridgeForwardRfc2217(baudRequest(38400, false), &error);
        QVERIFY2(set != 0, qPrintable(error));
        QVERIFY(testsupport::waitUntil([&] { return answerTo(answers, set).has_value(); }, 5000));
        QCOMPARE(answerTo(answers, set)->type, Rfc2217Codec::Event::Type::BaudRate);
        QCOMPARE(answerTo(answers, set)->value, quint32(38400));
        QCOMPARE(pane.settings().baudRate, 38400);
        QVERIFY(!changed.isEmpty());
        QVERIFY(pane.portIsOpen());
        QCOMPARE(pane.rfc2217Session().state, State::Active);

        const quint64 query = pane.bridgeForwardRfc2217(baudRequest(0, true), &error);
        QVERIFY2(query != 0 && query != set, qPrintable(error));
        QVERIFY(testsupport::waitUntil([&] { return answerTo(answers, query).has_value(); }, 5000));
        QCOMPARE(answerTo(answers, query)->value, quint32(38400));

        // A receive waiting for its sender owns the port.
        testsupport::TempFolder folder;
        QVERIFY2(pane.startFileTransfer(ymodem(XferDirection::Receive), folder.path(),
                                        QStringLiteral("nothing.bin"), &error),
                 qPrintable(error));
        QVERIFY(pane.transferActive());
        QCOMPARE(pane.bridgeForwardRfc2217(baudRequest(9600, false), &error), quint64(0));
        QCOMPARE(error, QStringLiteral("a file transfer is using the port"));
        QCOMPARE(pane.settings().baudRate, 38400);
        const quint64 during = pane.bridgeForwardRfc2217(baudRequest(0, true), &error);
        QVERIFY2(during != 0, qPrintable(error));
        QVERIFY(
            testsupport::waitUntil([&] { return answerTo(answers, during).has_value(); }, 5000));
        QCOMPARE(answerTo(answers, during)->value, quint32(38400));
        pane.cancelFileTransfer();
        QVERIFY(testsupport::waitUntil([&] { return !pane.fileTransfer(); }, 10000));

        // The refused set never reached the far port.
        const quint64 after = pane.bridgeForwardRfc2217(baudRequest(0, true), &error);
        QVERIFY2(after != 0, qPrintable(error));
        QVERIFY(testsupport::waitUntil([&] { return answerTo(answers, after).has_value(); }, 5000));
        QCOMPARE(answerTo(answers, after)->value, quint32(38400));
        pane.stop();
        QVERIFY(server.process->waitForFinished(5000));
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetTransferRfc2217)
#include "tst_serialportwidget_transfer_rfc2217.moc"
