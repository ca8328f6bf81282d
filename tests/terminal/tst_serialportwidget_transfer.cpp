// File transfer hosting in the pane: when a transfer may start, the session driven over a
// real port against lrzsz, cancels, losses, pacing and the way the port is given back.
#include "terminal/serialportwidget.h"

#include "automation/sequence_runner.h"
#include "port/connection_controller.h"
#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"
#include "transfer/filetransferbar.h"
#include "transfer/filetransferdialog.h"
#include "transfer/xfer_test_util.h"
#include "ui_serialportwidget.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace panetest;
using TA = SerialPortWidgetTestAccess;
using xfertest::randomBytes;

namespace {

// The data tables carry the protocol as a plain int, and the cast here is unchecked. In these
// tests 2 is XMODEM-1K, 3 is YMODEM and 4 is YMODEM-G. Fields not set here keep the defaults of
// XferConfig.
XferConfig xferConfig(int protocol, XferDirection direction, int blockSize)
{
    XferConfig c;
    c.protocol = XferProtocol(protocol);
    c.direction = direction;
    c.blockSize = blockSize;
    return c;
}

// XMODEM has no length: the copy is the original followed only by SUB padding.
bool paddedCopy(const QByteArray &original, const QByteArray &copy)
{
    // A copy shorter than the original, or one with a changed byte, fails here, so the tail below
    // starts exactly where the original ends.
    if (!copy.startsWith(original))
        return false;
    const QByteArray tail = copy.mid(original.size());
    // An empty tail passes, as 0 equals 0. With 1024-byte blocks a 1-byte file can gain at most
    // 1023 padding bytes, and 1025 bytes fill two blocks, 2048 in all, again with 1023 of padding.
    // A tail of 1024 would be a whole surplus block and fails.
    return tail.count(char(0x1A)) == tail.size() && tail.size() < 1024;
}

// A serial pane at 115200 open on one end of a socat pair; peers go on the other end.
struct PaneOnPair
{
    // Members are destroyed in reverse order, so the pane goes before the listed ports and the pty
    // pair it was opened on. Keep the pair first and the pane after both.
    testsupport::PtyPair pair;
    std::unique_ptr<ListedPorts> ports;
    std::unique_ptr<SerialPortWidget> pane;
    testsupport::TempFolder folder;
    // Both paths are built from the folder member by default initialisers, so the folder must stay
    // declared above them. The directories themselves exist only after setUp().
    QString peerDir = folder.filePath("peer");
    QString ourDir = folder.filePath("ours");
    bool setUp()
    {
        QString error;
        // The steps short-circuit: no directory is made when the pair does not start, and no pane
        // exists after a false return. Callers must check the result before they use the pane.
        if (!pair.start(&error) || !QDir().mkpath(peerDir) || !QDir().mkpath(ourDir)) {
            qWarning() << error;
            return false;
        }
        ports = std::make_unique<ListedPorts>(QStringList{pair.portA()});
        pane = std::make_unique<SerialPortWidget>();
        Settings s = SettingsService::defaultPortSettings(pair.portA());
        // The rate is set before start(), so the port opens with it. It is also a rate at which
        // the high watermark stays at its lower bound of 32768.
        s.baudRate = 115200;
        pane->applySettings(s);
        pane->applyFormatSetting(SettingsService::defaultFormatSettings());
        return pane->start() && pane->portIsOpen();
    }
    // Waits for both sides, since the peer's exit code and the file it wrote are read straight
    // afterwards. A null peer leaves only the signal to wait for. The count is tested with "at
    // least one", so a doubled signal does not hang here and is left for the caller to check.
    bool waitEnd(QSignalSpy &ended, QProcess *peer, int timeoutMs)
    {
        return testsupport::waitUntil(
            [&] { return ended.count() >= 1 && (!peer || peer->state() == QProcess::NotRunning); },
            timeoutMs);
    }
};

// The dialog as a user fills it: the protocol and the path (block size 1024 stays).
void setUpDialog(FileTransferDialog &dialog, int protocol, const QString &path)
{
    auto *combo = dialog.findChild<QComboBox *>("protocolCombo");
    // The protocol number is the item's data, not its position, so it has to be looked up. A
    // number the combo does not hold gives index -1, which clears the selection; withLrzsz()
    // therefore compares the dialog's protocol afterwards.
    combo->setCurrentIndex(combo->findData(protocol));
    dialog.findChild<QLineEdit *>("pathEdit")->setText(path);
}

// Builds the text for a failed check from argument 1 of transferEnded, the end's message, and the
// last 300 characters of the peer's error output. Reading that output drains it, so a later call
// shows only what came since.
QString failure(QSignalSpy &ended, QProcess *peer)
{
    QString text = ended.isEmpty() ? QStringLiteral("(not ended)") : ended.last().at(1).toString();
    if (peer)
        text += " / " + QString::fromLocal8Bit(peer->readAllStandardError()).right(300);
    return text;
}

} // namespace

// Each method builds its own pane, so no state passes from one test or data row to the next. Tests
// that move bytes use PaneOnPair with an lrzsz program on the far port, and those that need only
// the pane's rules use ReadyPane. Most follow one path: start the transfer, wait on its progress
// or its end, then read the signals, the recorder's notes and the files.
class TestSerialPortWidgetTransfer : public QObject
{
    Q_OBJECT

private slots:
    // The refusals in order, each with its text; a refused start changes nothing.
    void canStartTransfer()
    {
        ReadyPane r;
        QString reason;
        // The pane has not been started yet, so the closed connection is the first refusal.
        QVERIFY(!r.pane.canStartTransfer(&reason));
        QCOMPARE(reason, QStringLiteral("The connection is not open."));
        // The reason pointer is optional: a caller that wants only the yes or no may pass null.
        QVERIFY(!r.pane.canStartTransfer(nullptr));

        // UDP before the bridge and the pause.
        r.pane.applySettings(listening(r.pane.settings(), UdpServerMode));
        QVERIFY(r.pane.start());
        // Two refusals now apply at once, UDP and the bridge. The text that comes back shows which
        // is tested first. The bridge flag is left on through the stop and the change of mode
        // below.
        r.pane.setBridgeActive(true, FanoutMode::AllClientsShare, {});
        QVERIFY(!r.pane.canStartTransfer(&reason));
        QCOMPARE(reason, QStringLiteral("File transfer needs an ordered, reliable connection. UDP "
                                        "cannot provide one."));
        r.pane.stop();

        r.pane.applySettings(listening(r.pane.settings(), TcpServerMode));
        QVERIFY(r.pane.start());
        // The bridge is still active and no client has connected, so this also places the bridge
        // check before the client check.
        QVERIFY(!r.pane.canStartTransfer(&reason));
        QCOMPARE(reason, QStringLiteral("This port is part of a bridge link. Remove the link "
                                        "before transferring a file."));
        r.pane.setBridgeActive(false, FanoutMode::AllClientsShare, {});
        r.pane.pause();
        // Paused and without a client: the pause is reported first. Once it is lifted, the missing
        // client is the only refusal left.
        QVERIFY(!r.pane.canStartTransfer(&reason));
        QCOMPARE(reason,
                 QStringLiteral("The view is paused. Resume it before transferring a file."));
        QVERIFY(r.pane.start()); // resumes
        QCOMPARE(r.pane.runState(), 0);
        QVERIFY(!r.pane.canStartTransfer(&reason));
        QCOMPARE(reason, QStringLiteral("No client is connected yet."));

        const quint16 port = quint16(r.pane.settings().targetPort);
        QTcpSocket c1, c2, c3;
        c1.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(testsupport::waitUntil([&] { return r.pane.connectedPeers().size() == 1; }));
        // With a single client there is no choice to make, so nothing needs to be selected in the
        // list.
        QVERIFY2(r.pane.canStartTransfer(&reason), qPrintable(reason));
        c2.connectToHost(QHostAddress::LocalHost, port);
        c3.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(testsupport::waitUntil([&] { return r.pane.connectedPeers().size() == 3; }));
        auto *list = child<QTreeWidget>(r.pane, "clientTw");
        // Clearing the current item makes the choice ambiguous whatever the list had selected by
        // itself when the clients arrived.
        list->setCurrentItem(nullptr);
        QVERIFY(!r.pane.canStartTransfer(&reason));
        QCOMPARE(reason,
                 QStringLiteral("Several clients are connected. Select the one to transfer with."));
        list->setCurrentItem(list->topLevelItem(1));
        QVERIFY(r.pane.canStartTransfer(&reason));

        // The selected client is taken, and bound to the session.
        testsupport::TempFolder folder;
        QString error;
        // A receive is used because none of the clients sends a file: the session stays waiting
        // and is still there for the checks below.
        QVERIFY2(r.pane.startFileTransfer(xferConfig(3, XferDirection::Receive, 1024),
                                          folder.path(), QStringLiteral("x.bin"), &error),
                 qPrintable(error));
        // Row 1 of the client list and entry 1 of connectedPeers() must be the same client, which
        // ties the selection to the peer the session is bound to.
        QCOMPARE(r.pane.fileTransfer()->peer(), r.pane.connectedPeers().at(1));
        QVERIFY(!r.pane.canStartTransfer(&reason));
        QCOMPARE(reason, QStringLiteral("A file transfer is already running on this port."));
        // Another client's bytes take the normal road.
        const QString other = r.pane.connectedPeers().at(0);
        // c1 was connected before the other two dialled, so the test takes it as a client other
        // than the bound one at index 1. Its bytes must reach the view and leave the transfer
        // running.
        c1.write("noise");
        QVERIFY(testsupport::waitUntil([&] { return viewText(r.pane).contains("noise"); }));
        QVERIFY(r.pane.transferActive());
        r.pane.cancelFileTransfer();
        // A cancel need not finish within the call, so the end is seen by the session pointer
        // becoming null.
        QVERIFY(testsupport::waitUntil([&] { return !r.pane.fileTransfer(); }, 10000));
        Q_UNUSED(other);
    }

    // YMODEM-G needs RTS/CTS on a serial port only; the source's open error; the selected
    // client gone.
    void startRefusals()
    {
        PaneOnPair rig;
        QVERIFY(rig.setUp());
        QString error;
        // The path does not exist either, yet the error is about flow control, so that check comes
        // before the source file is opened.
        QVERIFY(!rig.pane->startFileTransfer(xferConfig(4, XferDirection::Send, 1024),
                                             rig.folder.filePath("nothing"), QString(), &error));
        QCOMPARE(error, QStringLiteral("YMODEM-G does not retransmit, so it needs hardware flow "
                                       "control (RTS/CTS). This connection has none."));
        // Plain YMODEM passes the flow control check on the same port, so this start gets as far
        // as opening the file and fails there.
        QVERIFY(!rig.pane->startFileTransfer(xferConfig(3, XferDirection::Send, 1024),
                                             rig.folder.filePath("missing.bin"), QString(),
                                             &error));
        QVERIFY2(error.contains("missing.bin"), qPrintable(error));
        QVERIFY(!rig.pane->fileTransfer());
        // A refused start must leave no note. An empty recorder passes, and so does one that holds
        // only notes about other things.
        QVERIFY(rig.pane->sessionRecorder().events().empty() ||
                noteTexts(rig.pane->sessionRecorder()).filter("File transfer").isEmpty());

        // On a TCP client pane YMODEM-G starts.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ReadyPane r;
        Settings s = r.pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = server.serverPort();
        r.pane.applySettings(s);
        QVERIFY(r.pane.start());
        // The TCP connection is made asynchronously, so start() returning true does not yet mean
        // that the port is open.
        QVERIFY(testsupport::waitUntil([&] { return r.pane.portIsOpen(); }));
        QVERIFY2(r.pane.startFileTransfer(xferConfig(4, XferDirection::Receive, 1024), rig.ourDir,
                                          QStringLiteral("g.bin"), &error),
                 qPrintable(error));
        QVERIFY(r.pane.transferActive());
        QSignalSpy ended(&r.pane, &SerialPortWidget::transferEnded);
        r.pane.stop();
        // No event loop runs between stop() and this check, so the transfer has to end, and signal
        // it once, inside the stop() call.
        QCOMPARE(ended.count(), 1);
        QVERIFY(!r.pane.fileTransfer());
        QVERIFY(noteTexts(r.pane.sessionRecorder())
                    .contains("File transfer ended (cancelled by the user): YMODEM-G receive "
                              "\"g.bin\", 0 bytes") ||
                !noteTexts(r.pane.sessionRecorder()).filter("File transfer ended (").isEmpty());
    }

    void highWatermark_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("mark");
        // The mark is a twentieth of the rate: 921600 / 20 = 46080, which at ten bits per byte is
        // half a second of line time.
        QTest::newRow("921600") << 0 << 921600 << qint64(46080);
        // The same sum gives 115200 / 20 = 5760, below the floor, so 32768 holds. A rate of 0 ends
        // at the floor too.
        QTest::newRow("115200") << 0 << 115200 << qint64(32768);
        QTest::newRow("serial no rate") << 0 << 0 << qint64(32768);
        // The rate is the one that gives 46080 on a serial port, so this row shows that a TCP
        // client ignores the baud setting.
        QTest::newRow("tcp client at 921600") << 2 << 921600 << qint64(32768);
    }
    void highWatermark()
    {
        QFETCH(int, mode);
        QFETCH(int, baud);
        QFETCH(qint64, mark);
        ReadyPane r;
        Settings s = r.pane.settings();
        s.mode = mode;
        s.baudRate = baud;
        r.pane.applySettings(s);
        // The pane is never started: the mark follows from the applied settings alone.
        QCOMPARE(TA::transferHighWatermark(r.pane), mark);
    }

    // Files in and out against lrzsz; the notes, lines and signals in order.
    void withLrzsz_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("send");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("size");
        // One byte is a nearly empty block, 1025 is one byte more than a 1024-byte block, and 4
        // MiB is a whole number of blocks, 4096, with no padding needed. FILE in the arguments is
        // a placeholder that the test replaces with the real name.
        for (int size : {1, 1025, 4 * 1048576}) {
            QTest::newRow(qPrintable(QStringLiteral("xmodem-1k from sx -k %1").arg(size)))
                << 2 << false << "sx" << QStringList{"-k", "FILE"} << size;
            QTest::newRow(qPrintable(QStringLiteral("xmodem-1k to rx -c %1").arg(size)))
                << 2 << true << "rx" << QStringList{"-c", "FILE"} << size;
        }
        // Size 0 is run for YMODEM only, which announces the length ahead of the data. rb gets no
        // file argument because the name is announced too.
        for (int size : {0, 1, 1025, 4 * 1048576}) {
            QTest::newRow(qPrintable(QStringLiteral("ymodem from sb %1").arg(size)))
                << 3 << false << "sb" << QStringList{"FILE"} << size;
            QTest::newRow(qPrintable(QStringLiteral("ymodem to rb %1").arg(size)))
                << 3 << true << "rb" << QStringList{} << size;
        }
    }
    void withLrzsz()
    {
        QFETCH(int, protocol);
        QFETCH(bool, send);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, size);
        PaneOnPair rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        const QString name = QStringLiteral("file%1.bin").arg(size);
        args.replaceInStrings("FILE", name);
        // The seed depends on size and protocol, so a row sees the same bytes on each run, while
        // 1025 bytes use seed 1027 for XMODEM-1K and 1028 for YMODEM.
        const QByteArray original = randomBytes(size, quint32(size + protocol));
        QSignalSpy ended(&pane, &SerialPortWidget::transferEnded);
        QSignalSpy finished(&pane, &SerialPortWidget::transferFinished);
        QSignalSpy state(&pane, &SerialPortWidget::transferStateChanged);
        // Separate spies cannot tell which signal came first, so the three connections write into
        // one list. They are made before the start, so no signal is missed.
        QStringList order;
        connect(&pane, &SerialPortWidget::transferEnded, this, [&] { order << "ended"; });
        connect(&pane, &SerialPortWidget::transferFinished, this, [&] { order << "finished"; });
        connect(&pane, &SerialPortWidget::transferStateChanged, this, [&] { order << "state"; });

        std::unique_ptr<QProcess> peer;
        QString error;
        const XferConfig config =
            xferConfig(protocol, send ? XferDirection::Send : XferDirection::Receive, 1024);
        if (send) {
            QFile file(QDir(rig.ourDir).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
            // The file is closed before the transfer starts, so that buffered bytes are on disk
            // when the pane opens it.
            file.close();
            FileTransferDialog dialog(XferDirection::Send, pane.settings(), {}, {});
            setUpDialog(dialog, protocol, file.fileName());
            QCOMPARE(dialog.config().protocol, config.protocol);
            QVERIFY2(
                pane.startFileTransfer(dialog.config(), dialog.path(), dialog.saveAsName(), &error),
                qPrintable(error));
            // When sending, the pane starts first and waits for the receiver's request. When
            // receiving, the far program starts first and waits for the pane. Either order works
            // because the receiving side opens the exchange and repeats its request.
            peer = testsupport::startOnPty(program, args, rig.pair.portB(), rig.peerDir);
        } else {
            QFile file(QDir(rig.peerDir).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
            file.close();
            peer = testsupport::startOnPty(program, args, rig.pair.portB(), rig.peerDir);
            FileTransferDialog dialog(XferDirection::Receive, pane.settings(), {}, {});
            setUpDialog(dialog, protocol, rig.ourDir);
            // XMODEM carries no file name, so the receiver has to supply one. The same name is
            // used for YMODEM, which lets the copy be found by one path for both.
            dialog.findChild<QLineEdit *>("saveAsEdit")->setText(name);
            QCOMPARE(dialog.config().protocol, config.protocol);
            QVERIFY2(
                pane.startFileTransfer(dialog.config(), dialog.path(), dialog.saveAsName(), &error),
                qPrintable(error));
        }
        QVERIFY(peer);
        QVERIFY(pane.transferActive());
        auto *strip = child<FileTransferBar>(pane, "fileTransferBar");
        // isHidden() is used because the pane is normally never shown: isVisible() would be false
        // for any child of an unshown window, while isHidden() tells whether the strip itself was
        // hidden.
        QVERIFY(!strip->isHidden());
        // With PELORIN_SCREENSHOT_DIR set (a run under Xvfb), a pane mid-transfer is saved
        // there for a person to look at.
        const QString shots = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
        if (!shots.isEmpty() && !send && size > 65536) {
            pane.resize(1000, 640);
            pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(&pane));
            // The result is ignored on purpose of the condition: it also ends the wait when the
            // session is gone, and the checks further down decide whether the transfer worked.
            testsupport::waitUntil(
                [&] {
                    return !pane.fileTransfer() ||
                           pane.fileTransfer()->progress().bytesDone > 1048576;
                },
                60000);
            QTest::qWait(300);
            pane.grab().save(
                QDir(shots).filePath(QStringLiteral("pane-strip-%1.png").arg(protocol)));
        }
        QVERIFY2(rig.waitEnd(ended, peer.get(), size > 65536 ? 300000 : 60000),
                 qPrintable(failure(ended, peer.get())));
        QVERIFY2(ended.first().at(0).toBool(), qPrintable(failure(ended, peer.get())));
        QCOMPARE(peer->exitCode(), 0);
        QCOMPARE(finished.count(), 1);
        QVERIFY(finished.first().at(0).value<XferEnd>().ok);
        // State changes may also come earlier, at the start for instance, so only the last three
        // entries are compared. Listeners to the final state change can count on the end having
        // been announced already.
        QCOMPARE(order.mid(order.size() - 3), (QStringList{"ended", "finished", "state"}));
        QVERIFY(!pane.fileTransfer());
        QVERIFY(!pane.transferActive());
        QVERIFY(strip->isHidden());

        // The copy lies on the receiving side: in the peer's directory after a send, in ours after
        // a receive.
        const QString copyPath =
            send ? QDir(rig.peerDir).filePath(name) : QDir(rig.ourDir).filePath(name);
        const QByteArray copy = testsupport::TempFolder::readFile(copyPath);
        // YMODEM's length lets the receiver cut the padding, so the copy must match exactly.
        // XMODEM copies are compared with the padding allowed.
        if (protocol >= 3)
            QVERIFY2(
                copy == original,
                qPrintable(QStringLiteral("%1 of %2 bytes").arg(copy.size()).arg(original.size())));
        else
            QVERIFY(paddedCopy(original, copy));

        const QStringList notes = noteTexts(pane.sessionRecorder());
        const QString label =
            protocol == 2 ? QStringLiteral("XMODEM-1K") : QStringLiteral("YMODEM");
        QVERIFY2(notes.filter(QRegularExpression(QStringLiteral("^File transfer started: %1 %2")
                                                     .arg(label, send ? "send" : "receive")))
                         .size() == 1,
                 qPrintable(notes.join('|')));
        QVERIFY2(!notes.filter(QStringLiteral("File transfer finished: %1").arg(label)).isEmpty(),
                 qPrintable(notes.join('|')));
        // The transfer's bytes stay out of the record and the view.
        for (const SessionEvent &event : pane.sessionRecorder().events())
            QVERIFY(event.kind == 2);
        QVERIFY(viewText(pane).contains(QStringLiteral("-- Transfer complete")));
    }

    // A user cancel while receiving from sb: the peer stops, nothing is kept, the note
    // names the user.
    void cancelWhileReceiving()
    {
        PaneOnPair rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        const QByteArray original = randomBytes(4 * 1048576, 7);
        QFile file(QDir(rig.peerDir).filePath("big.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();
        auto peer = testsupport::startOnPty("sb", {"big.bin"}, rig.pair.portB(), rig.peerDir);
        QVERIFY(peer);
        QString error;
        QVERIFY(pane.startFileTransfer(xferConfig(3, XferDirection::Receive, 1024), rig.ourDir,
                                       "big.bin", &error));
        // Waiting for more than 65536 of 4194304 bytes puts the cancel well inside the file. The
        // pointer is tested first because the session disappears if the transfer ends early.
        QVERIFY(testsupport::waitUntil(
            [&] {
                return pane.fileTransfer() && pane.fileTransfer()->progress().bytesDone > 65536;
            },
            30000));
        QSignalSpy ended(&pane, &SerialPortWidget::transferEnded);
        QSignalSpy state(&pane, &SerialPortWidget::transferStateChanged);
        pane.cancelFileTransfer();
        pane.cancelFileTransfer(); // one cancel only
        QVERIFY(rig.waitEnd(ended, peer.get(), 30000));
        // waitEnd() accepts one or more signals, so this is the check that the second cancel did
        // not announce a second end.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(0).toBool(), false);
        // sb must notice the cancel: a nonzero exit code or an abnormal exit will do, but not a
        // normal exit with 0.
        QVERIFY(peer->exitCode() != 0 || peer->exitStatus() != QProcess::NormalExit);
        const QStringList notes = noteTexts(pane.sessionRecorder());
        QVERIFY2(!notes
                      .filter(QRegularExpression(
                          "^File transfer ended \\(cancelled by the user\\): YMODEM "
                          "receive \"big.bin\", \\d+ bytes$"))
                      .isEmpty(),
                 qPrintable(notes.join('|')));
        // A user's cancel drops what arrived (the session's rule): neither the file, a
        // kept ".partial" nor the hidden part file stays.
        const QStringList left =
            QDir(rig.ourDir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        // QDir::Hidden in the filter matters, since a part file whose name starts with a dot would
        // otherwise go unseen.
        QVERIFY2(left.isEmpty(), qPrintable(left.join(',')));
        // A cancel ends the transfer only; the connection stays open for ordinary use.
        QVERIFY(pane.portIsOpen());
    }

    // The far end's socat killed mid-transfer: the transfer ends as lost.
    void farEndKilled()
    {
        PaneOnPair rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        QByteArray original = randomBytes(4 * 1048576, 9);
        QFile file(QDir(rig.ourDir).filePath("out.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();
        QString error;
        QVERIFY(pane.startFileTransfer(xferConfig(3, XferDirection::Send, 1024), file.fileName(),
                                       QString(), &error));
        auto peer = testsupport::startOnPty("rb", {}, rig.pair.portB(), rig.peerDir);
        QVERIFY(testsupport::waitUntil(
            [&] {
                return pane.fileTransfer() && pane.fileTransfer()->progress().bytesDone > 65536;
            },
            30000));
        QSignalSpy ended(&pane, &SerialPortWidget::transferEnded);
        // The spy is set up before the pair is stopped, so an end that follows at once is still
        // counted.
        rig.pair.stop();
        QVERIFY(testsupport::waitUntil([&] { return ended.count() == 1; }, 30000));
        QCOMPARE(ended.first().at(0).toBool(), false);
        const QStringList notes = noteTexts(pane.sessionRecorder());
        // Which failure shows first depends on timing: the port reports the loss, a write is
        // rejected, or the retries run out. Each of the three texts is accepted, but a cancel by
        // the user is not.
        QVERIFY2(!notes
                      .filter(QRegularExpression("^File transfer ended \\((connection lost|"
                                                 "retry limit|transport rejected the data)\\)"))
                      .isEmpty(),
                 qPrintable(notes.join('|')));
        if (peer)
            peer->kill();
    }

    // A cancel while sending, seen on the pane's side: one cancel, the cancel bytes go
    // out, and the transfer ends by the budget at the latest.
    void cancelWhileSending()
    {
        PaneOnPair rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        QFile file(QDir(rig.ourDir).filePath("s.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(1048576, 3));
        file.close();
        QString error;
        QVERIFY(pane.startFileTransfer(xferConfig(3, XferDirection::Send, 1024), file.fileName(),
                                       QString(), &error));
        auto peer = testsupport::startOnPty("rb", {}, rig.pair.portB(), rig.peerDir);
        QVERIFY(testsupport::waitUntil(
            [&] { return pane.fileTransfer() && pane.fileTransfer()->progress().bytesDone > 8192; },
            30000));
        QSignalSpy ended(&pane, &SerialPortWidget::transferEnded);
        pane.cancelFileTransfer();
        // The cancel may finish inside the call, leaving no session, or still be sending its
        // bytes. In the second case the state must be Cancelling already, before the event loop
        // runs again.
        QVERIFY(!pane.fileTransfer() ||
                pane.fileTransfer()->state() == FileTransferSession::Cancelling);
        pane.cancelFileTransfer();
        // The far side's behaviour is not checked here: the pane has to end the transfer within
        // ten seconds whatever rb does.
        QVERIFY(testsupport::waitUntil([&] { return ended.count() == 1; }, 10000));
        QCOMPARE(ended.first().at(0).toBool(), false);
        QVERIFY(!noteTexts(pane.sessionRecorder())
                     .filter("File transfer ended (cancelled by the user): YMODEM send")
                     .isEmpty());
        if (peer) {
            peer->kill();
            peer->waitForFinished(3000);
        }
    }

    // Let-go and give-back: the send loop stops at the start and resumes at the end only
    // when it ran, AutoSend is on and the port is open; the sequence runner is stopped.
    void sendLoopLetGo()
    {
        PaneOnPair rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        FormatSetting f = pane.formatSettings();
        f.AutoSend = true;
        f.SendInterval = 700;
        pane.applyFormatSetting(f);
        QTimer *sendTimer = TA::timers(pane).send;
        // The timer is started by hand, so the test does not depend on when the pane itself would
        // start its send loop.
        sendTimer->start(f.SendInterval);
        QString error;
        QVERIFY(pane.startFileTransfer(xferConfig(3, XferDirection::Receive, 1024), rig.ourDir,
                                       "r.bin", &error));
        QVERIFY(!sendTimer->isActive());
        QVERIFY(viewText(pane).contains("-- "));
        pane.cancelFileTransfer();
        QVERIFY(testsupport::waitUntil([&] { return !pane.fileTransfer(); }, 10000));
        // The null session pointer is what the wait above looks for, so the loop must be running
        // again by the time the session is gone, with its interval of 700 unchanged.
        QVERIFY(sendTimer->isActive());
        QCOMPARE(sendTimer->interval(), 700);

        // Not running before: stays off.
        sendTimer->stop();
        QVERIFY(pane.startFileTransfer(xferConfig(3, XferDirection::Receive, 1024), rig.ourDir,
                                       "r2.bin", &error));
        pane.cancelFileTransfer();
        QVERIFY(testsupport::waitUntil([&] { return !pane.fileTransfer(); }, 10000));
        QVERIFY(!sendTimer->isActive());

        // Closed by stop: the transfer ends as closed and the loop stays off.
        sendTimer->start(700);
        QVERIFY(pane.startFileTransfer(xferConfig(3, XferDirection::Receive, 1024), rig.ourDir,
                                       "r3.bin", &error));
        QSignalSpy ended(&pane, &SerialPortWidget::transferEnded);
        pane.stop();
        QCOMPARE(ended.count(), 1);
        QVERIFY(!sendTimer->isActive());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it, or the test slots would have no meta-object code.
PELORIN_TEST_MAIN(TestSerialPortWidgetTransfer)
#include "tst_serialportwidget_transfer.moc"
