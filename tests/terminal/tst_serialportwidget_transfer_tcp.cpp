// Pane transfers over TCP against lrzsz run by socat: a TCP client pane receiving from
// sb, and a TCP server pane sending to rb on its selected client while another client
// sends noise.
#include "terminal/serialportwidget.h"

#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "transfer/xfer_test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>

using namespace panetest;
using xfertest::randomBytes;

namespace {

XferConfig ymodem(XferDirection direction)
{
    XferConfig c;
    c.protocol = XferProtocol::Ymodem;
    c.direction = direction;
    c.blockSize = 1024;
    return c;
}

// Gives null when socat has not started within 5 s, which the callers check with QVERIFY. The
// command that socat runs through EXEC inherits this working folder, so sb finds its file and rb
// writes its result there without a path.
std::unique_ptr<QProcess> startSocat(const QStringList &args, const QString &folder)
{
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(folder);
    p->start(QStringLiteral("socat"), args);
    if (!p->waitForStarted(5000))
        return nullptr;
    return p;
}

// Takes null and already ended processes. The wait after the kill is bounded, so a stuck child
// holds the test for at most 3 s.
void stop(QProcess *p)
{
    if (!p || p->state() == QProcess::NotRunning)
        return;
    p->kill();
    p->waitForFinished(3000);
}

} // namespace

class TestSerialPortWidgetTransferTcp : public QObject
{
    Q_OBJECT

private slots:
    void tcpClientReceivesFromSb()
    {
        testsupport::TempFolder folder;
        const QString peerDir = folder.filePath("peer");
        const QString ourDir = folder.filePath("ours");
        QVERIFY(QDir().mkpath(peerDir) && QDir().mkpath(ourDir));
        const QByteArray original = randomBytes(300000, 11);
        QFile file(QDir(peerDir).filePath("tcp.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        // Closing flushes the data to disk before sb, a separate process, opens the file.
        file.close();
        const quint16 port = testsupport::freeLoopbackTcpPort();
        auto socat = startSocat({QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                                 QStringLiteral("EXEC:sb tcp.bin")},
                                peerDir);
        QVERIFY(socat);
        ReadyPane r;
        Settings s = r.pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = port;
        r.pane.applySettings(s);
        // waitForStarted only tells that socat runs, not that it already listens, so an early
        // connect may be refused. Each poll therefore starts the pane again until its port is
        // open.
        QVERIFY(testsupport::waitUntil([&] {
            if (!r.pane.portIsOpen())
                r.pane.start();
            return r.pane.portIsOpen();
        }));
        // The spy is in place before the transfer starts, so an end that comes at once is still
        // counted.
        QSignalSpy ended(&r.pane, &SerialPortWidget::transferEnded);
        QString error;
        // The name passed here is x.bin, yet the result is read back as tcp.bin: for a YMODEM
        // receive the name comes from the sender's header.
        QVERIFY2(r.pane.startFileTransfer(ymodem(XferDirection::Receive), ourDir, "x.bin", &error),
                 qPrintable(error));
        QVERIFY(testsupport::waitUntil([&] { return ended.count() == 1; }, 60000));
        // The signal's first argument tells success and the second carries the text that is shown
        // on failure.
        QVERIFY2(ended.first().at(0).toBool(), qPrintable(ended.first().at(1).toString()));
        QVERIFY(testsupport::TempFolder::readFile(QDir(ourDir).filePath("tcp.bin")) == original);
        stop(socat.get());
    }

    void tcpServerSendsToSelectedClient()
    {
        testsupport::TempFolder folder;
        const QString peerDir = folder.filePath("peer");
        QVERIFY(QDir().mkpath(peerDir));
        const QByteArray original = randomBytes(200000, 12);
        const QString path = folder.writeFile("srv.bin", original);
        ReadyPane r;
        // A port free a moment ago may be taken by a parallel test: try a few.
        bool listeningNow = false;
        for (int attempt = 0; attempt < 5 && !listeningNow; ++attempt) {
            // The listening settings are built anew in each attempt, and a failed attempt is
            // stopped before the next one.
            r.pane.applySettings(listening(r.pane.settings(), TcpServerMode));
            listeningNow = r.pane.start() && r.pane.portIsOpen();
            if (!listeningNow)
                r.pane.stop();
        }
        QVERIFY(listeningNow);
        // Read back from the pane, because the settings that succeeded hold the port both clients
        // must connect to.
        const quint16 port = quint16(r.pane.settings().targetPort);
        QTcpSocket noise;
        noise.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(testsupport::waitUntil([&] { return r.pane.connectedPeers().size() == 1; }));
        auto rb = startSocat(
            {QStringLiteral("TCP:127.0.0.1:%1").arg(port), QStringLiteral("EXEC:rb")}, peerDir);
        QVERIFY(rb);
        // Both clients must be listed before the rows are looked at, since the loop below reads
        // exactly two.
        QVERIFY(testsupport::waitUntil([&] { return r.pane.connectedPeers().size() == 2; }));
        auto *list = child<QTreeWidget>(r.pane, "clientTw");
        // The server sees a client under the client's local port, which tells the two connections
        // apart. Matching only the end of the peer text allows for a prefix before the address.
        const QString noisePeer = QStringLiteral("127.0.0.1:%1").arg(noise.localPort());
        int rbRow = -1;
        for (int i = 0; i < 2; ++i) {
            if (!r.pane.connectedPeers().at(i).endsWith(noisePeer))
                rbRow = i;
        }
        QVERIFY(rbRow >= 0);
        // The row found in connectedPeers() is used as the row in the list too, so both must keep
        // the same order. The selection has to come before the start, as it picks the transfer's
        // peer.
        list->setCurrentItem(list->topLevelItem(rbRow));
        QSignalSpy ended(&r.pane, &SerialPortWidget::transferEnded);
        QString error;
        QVERIFY2(r.pane.startFileTransfer(ymodem(XferDirection::Send), path, QString(), &error),
                 qPrintable(error));
        QCOMPARE(r.pane.fileTransfer()->peer(), r.pane.connectedPeers().at(rbRow));
        // The other client's bytes take the normal road, and it hears nothing of the file.
        noise.write("noise from the other client");
        QVERIFY(testsupport::waitUntil([&] { return ended.count() == 1; }, 60000));
        QVERIFY2(ended.first().at(0).toBool(), qPrintable(ended.first().at(1).toString()));
        // socat ends once rb has exited, so the file is complete when it is read below.
        QVERIFY(testsupport::waitUntil([&] { return rb->state() == QProcess::NotRunning; }, 10000));
        QVERIFY(testsupport::TempFolder::readFile(QDir(peerDir).filePath("srv.bin")) == original);
        QVERIFY(viewText(r.pane).contains("noise from the other client"));
        QCOMPARE(noise.bytesAvailable(), 0);
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetTransferTcp)
#include "tst_serialportwidget_transfer_tcp.moc"
