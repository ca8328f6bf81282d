// The transfer dialog and the progress strip.
#include "transfer/filetransferbar.h"
#include "transfer/filetransferdialog.h"

#include "port/config.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "transfer/xfer_file_io.h"
#include "transfer/xfer_session.h"
#include "xfer_test_util.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QtTest/QtTest>

namespace {

// The base connection for most tests: 115200 8N1, with the flow control as the one thing that
// varies. The rows of summary_data show the numbering: 0 is none, 1 is RTS/CTS and 2 is XON/XOFF.
// The value matters beyond the summary text, because YMODEM-G is offered on a serial port with
// flow 1 but not with flow 0.
Settings serialCom3(int flow = 0)
{
    Settings s;
    s.mode = SerialPortMode;
    s.name = QStringLiteral("COM3");
    s.baudRate = 115200;
    s.dataBitsText = QStringLiteral("8");
    s.parityText = QStringLiteral("None");
    s.stopBitsText = QStringLiteral("1");
    s.flowControl = flow;
    return s;
}

// Leaves the serial fields alone, so a dialog built on it shows what happens when flow control
// does not apply. clientRow() turns it into a server by changing the mode.
Settings tcpClient()
{
    Settings s;
    s.mode = TcpClientMode;
    s.targetHost = QStringLiteral("H");
    s.targetPort = 4001;
    return s;
}

// Opens the settings under the program's own organisation and application names, so the tests read
// what the dialog wrote and can plant values for it to find. Each call makes a new object.
// QSettings objects with the same names in one process share their data, so a write through one is
// seen at once by the next.
QSettings store()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// Searches the whole child tree by object name, which makes those names a contract between the
// dialog and these tests. A missing or renamed widget ends the run through qFatal with the name
// printed, instead of a null pointer being used further on.
template <typename T> T *find(QObject &o, const char *name)
{
    T *w = o.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no %s", name);
    return w;
}

// Pointers to the dialog's widgets, looked up once. The dialog owns them, so a Look must be made
// after its dialog and not used once that dialog is gone.
struct Look
{
    QComboBox *protocol, *blockSize;
    QLineEdit *path, *saveAs;
    QSpinBox *cap;
    QLabel *hint;
    QPushButton *ok;
    // The OK button has no object name to search for, so it is reached through the dialog's button
    // box by its standard role.
    explicit Look(FileTransferDialog &d)
        : protocol(find<QComboBox>(d, "protocolCombo")),
          blockSize(find<QComboBox>(d, "blockSizeCombo")), path(find<QLineEdit>(d, "pathEdit")),
          saveAs(find<QLineEdit>(d, "saveAsEdit")), cap(find<QSpinBox>(d, "sizeCapSpin")),
          hint(find<QLabel>(d, "hintLabel")),
          ok(d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok))
    {}
    // A combo box has no query for the state of one entry, so this asks the item in its model. It
    // works while the combo uses a QStandardItemModel and holds the value; for a value it lacks,
    // findData() gives -1 and there is no item to ask.
    bool itemEnabled(int protocolValue) const
    {
        auto *model = qobject_cast<QStandardItemModel *>(protocol->model());
        return model->item(protocol->findData(protocolValue))->isEnabled();
    }
    // Selects by the protocol number stored as item data, so the order of the entries does not
    // matter. setCurrentIndex() also accepts a disabled entry, which lets the tests select
    // YMODEM-G where a user could not click it.
    void choose(int protocolValue) { protocol->setCurrentIndex(protocol->findData(protocolValue)); }
};

// The hints are written out in full and compared exactly, so a change of wording in the dialog has
// to be made here too.
const QString kXmodemReceiveHint = QStringLiteral(
    "XMODEM carries no file name or length, so you must supply the name, and the received file "
    "is always padded up to a whole number of blocks.");
const QString kXmodemSendHint = QStringLiteral(
    "XMODEM carries no file name or length. The device will receive the data padded up to a "
    "whole number of blocks.");
// Expected together with a disabled OK button: this hint explains why the transfer cannot start,
// while the XMODEM hints only inform.
const QString kYmodemGHint = QStringLiteral(
    "YMODEM-G does not resend anything, so it needs hardware flow control (RTS/CTS). This "
    "connection has none: a single error would abandon the whole transfer.");

} // namespace

// The tests share no widgets, only the settings store, and init() empties that before each one. A
// dialog reads the store when it is built, so a test that plants a value must do so before
// constructing its dialog.
class TestFileTransferDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row. Without it, the
    // protocol and limit stored by one test would replace the defaults another expects.
    void init() { store().clear(); }

    // The mode column holds the raw numbers of the connection modes. "8N1" is put together from
    // the data bits "8", the first letter of the parity "None" and the stop bits "1".
    void summary_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("text");
        QTest::newRow("serial none") << 0 << 0 << "COM3 · 115200 8N1 · no flow control";
        QTest::newRow("serial rtscts") << 0 << 1 << "COM3 · 115200 8N1 · RTS/CTS";
        QTest::newRow("serial xonxoff") << 0 << 2 << "COM3 · 115200 8N1 · XON/XOFF";
        QTest::newRow("tcp client") << 2 << 0 << "TCP H:4001";
        QTest::newRow("tcp server") << 1 << 0 << "TCP server, port 4001";
        QTest::newRow("rfc 2217") << 7 << 0 << "RFC 2217 H:4001 · 115200 8N1";
        QTest::newRow("udp") << 4 << 0 << "";
    }
    void summary()
    {
        QFETCH(int, mode);
        QFETCH(int, flow);
        QFETCH(QString, text);
        // Every row carries both the serial fields and the host and port. The serial rows
        // therefore also prove that the target is left out of the text, and the plain TCP rows
        // that the line parameters are.
        Settings s = serialCom3(flow);
        s.mode = mode;
        s.targetHost = QStringLiteral("H");
        s.targetPort = 4001;
        QCOMPARE(FileTransferDialog::connectionSummary(s), text);
        FileTransferDialog d(XferDirection::Receive, s, {}, {});
        QCOMPARE(find<QLabel>(d, "connectionSummary")->text(), text);
    }

    // First use: defaults; the protocol's effect on block size, "Save as", the limit, the
    // hint and OK, as one table of (direction, connection, protocol).
    void protocolRows_data()
    {
        // The protocol column is the combo's item data and also the numeric value of XferProtocol:
        // 0 XMODEM, 1 XMODEM-CRC, 2 XMODEM-1K, 3 YMODEM, 4 YMODEM-G. The flow column has no effect
        // where serial is false.
        QTest::addColumn<bool>("receive");
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("blockEnabled");
        QTest::addColumn<bool>("saveAsShown");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("okEnabled");
        // XMODEM and XMODEM-CRC use 128-byte blocks only, so there is no block size to choose;
        // from XMODEM-1K on there is.
        QTest::newRow("recv xmodem")
            << true << 0 << true << 0 << false << true << kXmodemReceiveHint << true;
        QTest::newRow("recv xmodem-crc")
            << true << 0 << true << 1 << false << true << kXmodemReceiveHint << true;
        QTest::newRow("recv xmodem-1k")
            << true << 0 << true << 2 << true << true << kXmodemReceiveHint << true;
        // YMODEM sends the name and length itself, so "Save as" and the limit disappear and no
        // hint is needed.
        QTest::newRow("recv ymodem") << true << 0 << true << 3 << true << false << "" << true;
        QTest::newRow("recv ymodem-g serial no flow")
            << true << 0 << true << 4 << true << false << kYmodemGHint << false;
        QTest::newRow("recv ymodem-g serial rtscts")
            << true << 1 << true << 4 << true << false << "" << true;
        // The flow column is 0 as in the refused serial row, yet OK is enabled: the demand for
        // RTS/CTS applies to a serial port, not to TCP.
        QTest::newRow("recv ymodem-g tcp")
            << true << 0 << false << 4 << true << false << "" << true;
        // A send hides "Save as" even for XMODEM, because the name is that of the chosen file.
        QTest::newRow("send xmodem")
            << false << 0 << true << 0 << false << false << kXmodemSendHint << true;
        QTest::newRow("send ymodem") << false << 0 << true << 3 << true << false << "" << true;
    }
    void protocolRows()
    {
        QFETCH(bool, receive);
        QFETCH(int, flow);
        QFETCH(bool, serial);
        QFETCH(int, protocol);
        QFETCH(bool, blockEnabled);
        QFETCH(bool, saveAsShown);
        QFETCH(QString, hint);
        QFETCH(bool, okEnabled);
        // A send needs an existing file before OK is enabled. Without this one, the okEnabled
        // column would test the empty path instead of the protocol.
        testsupport::TempFolder folder;
        const QString file = folder.writeFile("f.bin", "data");
        FileTransferDialog d(receive ? XferDirection::Receive : XferDirection::Send,
                             serial ? serialCom3(flow) : tcpClient(), {}, {});
        Look look(d);
        // isVisible() is true only when the parents are shown as well, so the dialog must be on
        // screen before the visibility checks.
        d.show();
        if (!receive)
            look.path->setText(file);
        look.choose(protocol);
        QCOMPARE(look.protocol->currentData().toInt(), protocol);
        QCOMPARE(look.blockSize->isEnabled(), blockEnabled);
        QCOMPARE(look.saveAs->isVisible(), saveAsShown);
        QCOMPARE(look.cap->isVisible(), saveAsShown);
        QCOMPARE(d.protocolHint(), hint);
        QCOMPARE(look.hint->text(), hint);
        QCOMPARE(look.hint->isVisible(), !hint.isEmpty());
        QCOMPARE(look.ok->isEnabled(), okEnabled);
        // Whether YMODEM-G can be picked depends on the connection alone, so this holds in every
        // row, whichever protocol is selected.
        QCOMPARE(look.itemEnabled(4), !serial || flow == 1);
        QCOMPARE(d.config().protocol, XferProtocol(protocol));
        QCOMPARE(d.config().direction, receive ? XferDirection::Receive : XferDirection::Send);
    }

    // Runs several dialogs one after another against the same store, so the order matters: the
    // first finds it empty, and the next reads what the first one saved.
    void firstUseAndStore()
    {
        const QString downloads =
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        {
            FileTransferDialog d(XferDirection::Receive, serialCom3(), {}, {});
            Look look(d);
            QCOMPARE(d.windowTitle(), QStringLiteral("Receive File"));
            QCOMPARE(look.ok->text(), QStringLiteral("Receive"));
            // With nothing stored the protocol is YMODEM (3) and the limit is 100 MiB, which
            // config() gives in bytes: 100 * 1048576 = 104857600.
            QCOMPARE(look.protocol->currentData().toInt(), 3);
            QCOMPARE(d.path(), downloads);
            QCOMPARE(d.saveAsName(), QStringLiteral("received.bin"));
            QCOMPARE(look.cap->value(), 100);
            QCOMPARE(look.blockSize->currentData().toInt(), 1024);
            QCOMPARE(d.config().receiveCapBytes, qint64(104857600));
            QCOMPARE(d.width(), 520);
            // A name of blanks counts as no name, so the default comes back.
            look.saveAs->setText("  ");
            QCOMPARE(d.saveAsName(), QStringLiteral("received.bin"));
            // 0 means no limit, both in the spin box, which shows its special text for it, and in
            // the config.
            look.cap->setValue(0);
            QCOMPARE(d.config().receiveCapBytes, qint64(0));
            look.cap->setValue(5);
            QCOMPARE(d.config().receiveCapBytes, qint64(5242880));
            // 65536 MiB is 65536 * 1048576 = 68719476736 bytes, which does not fit in 32 bits, so
            // the conversion has to be done in 64.
            look.cap->setValue(65536);
            QCOMPARE(d.config().receiveCapBytes, qint64(68719476736));
            QCOMPARE(look.cap->specialValueText(), QStringLiteral("no limit"));
            look.choose(1);
            // path() trims the blanks around the text, while the store keeps the text as typed;
            // both are checked.
            look.path->setText("  /tmp/in  ");
            QCOMPARE(d.path(), QStringLiteral("/tmp/in"));
            look.ok->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        QCOMPARE(store().value("LastTransferProtocol").toInt(), 1);
        QCOMPARE(store().value("LastTransferRecvDir").toString(), QStringLiteral("  /tmp/in  "));
        QCOMPARE(store().value("TransferRecvSizeCapMiB").toInt(), 65536);
        // Remembered: protocol, folder, limit.
        FileTransferDialog again(XferDirection::Receive, serialCom3(), {}, {});
        QCOMPARE(again.config().protocol, XferProtocol::XmodemCrc);
        QCOMPARE(again.config().receiveCapBytes, qint64(68719476736));

        // A send stores the absolute folder of the file; OK needs an existing file.
        testsupport::TempFolder folder;
        const QString file = folder.writeFile("s.bin", "x");
        FileTransferDialog send(XferDirection::Send, serialCom3(), {}, {});
        Look look(send);
        QCOMPARE(send.windowTitle(), QStringLiteral("Send File"));
        QCOMPARE(look.ok->text(), QStringLiteral("Send"));
        // Sending has a folder key of its own, so the receive folder stored above does not turn up
        // here.
        QVERIFY(send.path().isEmpty());
        QVERIFY(!look.ok->isEnabled());
        look.path->setText(folder.path());
        QVERIFY(!look.ok->isEnabled()); // a folder is no file
        look.path->setText(file);
        QVERIFY(look.ok->isEnabled());
        look.ok->click();
        // Only the folder is kept, not the file: it is where the next Browse starts, as browse()
        // checks.
        QCOMPARE(store().value("LastTransferSendDir").toString(), QFileInfo(file).absolutePath());

        // A remembered YMODEM-G on a serial port without RTS/CTS: greyed, its hint shown.
        store().setValue("LastTransferProtocol", 4);
        FileTransferDialog g(XferDirection::Receive, serialCom3(), {}, {});
        Look gl(g);
        // The remembered protocol stays selected although its entry is disabled, so disabling the
        // entry is not enough and OK has to be blocked as well.
        QVERIFY(!gl.itemEnabled(4));
        QCOMPARE(g.protocolHint(), kYmodemGHint);
        QVERIFY(!gl.ok->isEnabled());
        // Cancel stores nothing.
        store().setValue("LastTransferProtocol", 2);
        FileTransferDialog c(XferDirection::Receive, serialCom3(), {}, {});
        Look cl(c);
        // Makes the selection differ from the stored 2. If the dialog saved on every change and
        // not just on OK, the store would now hold 0.
        cl.choose(0);
        c.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(store().value("LastTransferProtocol").toInt(), 2);
    }

    // Browse goes through the prompts seam, with the stored folder as the start.
    void browse()
    {
        testsupport::FakePrompts prompts;
        store().setValue("LastTransferSendDir", "/srv/files");
        FileTransferDialog send(XferDirection::Send, serialCom3(), {}, {});
        // One queued answer serves one prompt. The second browse() below finds none left, which
        // counts as the user cancelling.
        prompts.answerFile(testsupport::FakePrompts::Kind::OpenFile, "/srv/files/fw.bin");
        send.browse();
        QCOMPARE(prompts.calls().last().kind, testsupport::FakePrompts::Kind::OpenFile);
        QCOMPARE(prompts.calls().last().title, QStringLiteral("File to send"));
        // For a file prompt the recorded text is the folder it starts in.
        QCOMPARE(prompts.calls().last().text, QStringLiteral("/srv/files"));
        QCOMPARE(send.path(), QStringLiteral("/srv/files/fw.bin"));
        QCOMPARE(send.saveAsName(), QStringLiteral("fw.bin"));
        // Cancelled: nothing changes.
        send.browse();
        QCOMPARE(send.path(), QStringLiteral("/srv/files/fw.bin"));

        FileTransferDialog recv(XferDirection::Receive, serialCom3(), {}, {});
        // When receiving, the prompt starts from what the path field holds now, so a folder typed
        // by hand is respected.
        find<QLineEdit>(recv, "pathEdit")->setText("/tmp/start");
        prompts.answerFile(testsupport::FakePrompts::Kind::Directory, "/tmp/picked");
        recv.browse();
        QCOMPARE(prompts.calls().last().kind, testsupport::FakePrompts::Kind::Directory);
        QCOMPARE(prompts.calls().last().title, QStringLiteral("Save into"));
        QCOMPARE(prompts.calls().last().text, QStringLiteral("/tmp/start"));
        QCOMPARE(recv.path(), QStringLiteral("/tmp/picked"));
        QCOMPARE(recv.saveAsName(), QStringLiteral("received.bin"));
    }

    // The client row: only for a TCP server, enabled with two or more clients.
    void clientRow()
    {
        Settings s = tcpClient();
        s.mode = TcpServerMode;
        // The last argument preselects a client. "b:2" is second in the list, so the check on
        // peer() cannot pass by simply taking the first entry.
        FileTransferDialog d(XferDirection::Receive, s, {"a:1", "b:2"}, "b:2");
        d.show();
        auto *combo = find<QComboBox>(d, "clientCombo");
        QVERIFY(combo->isVisible());
        QVERIFY(combo->isEnabled());
        QCOMPARE(d.peer(), QStringLiteral("b:2"));
        QVERIFY(!d.keepOpenAfterwards());
        // With one client there is nothing to choose. This dialog need not be shown, since
        // isEnabled(), unlike isVisible(), does not depend on that.
        FileTransferDialog one(XferDirection::Receive, s, {"a:1"}, {});
        QVERIFY(!find<QComboBox>(one, "clientCombo")->isEnabled());
        FileTransferDialog serial(XferDirection::Receive, serialCom3(), {"a:1"}, {});
        serial.show();
        QVERIFY(!find<QComboBox>(serial, "clientCombo")->isVisible());
        // A client list passed for a serial connection is ignored, so no peer is reported.
        QCOMPARE(serial.peer(), QString());
    }

    // With PELORIN_SCREENSHOT_DIR set (a run under Xvfb), the Receive File dialog on
    // XMODEM is saved there for a person to look at.
    void screenshot()
    {
        const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("PELORIN_SCREENSHOT_DIR is not set");
        FileTransferDialog d(XferDirection::Receive, serialCom3(), {}, {});
        Look look(d);
        look.choose(0);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.grab().save(QDir(dir).filePath("receive-dialog-xmodem.png")));
    }

    // The strip: texts, busy bar for an unknown size, Cancel only while running, hidden
    // on null.
    void strip()
    {
        // The expected texts contain a grouping comma and a decimal point, which follow the
        // default locale. It is set before the bar is built so that the machine's own locale plays
        // no part.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FileTransferBar bar;
        QCOMPARE(bar.objectName(), QStringLiteral("fileTransferBar"));
        QVERIFY(bar.isHidden());
        auto *progress = bar.findChild<QProgressBar *>();
        auto *cancel = bar.findChild<QPushButton *>();
        QSignalSpy cancelled(&bar, &FileTransferBar::cancelRequested);

        // A receive of unknown size, bound to a peer, 1024 bytes in 2 s.
        XferConfig rc;
        rc.protocol = XferProtocol::Xmodem1K;
        rc.direction = XferDirection::Receive;
        rc.blockSize = 1024;
        FileTransferSession receive(rc, QStringLiteral("127.0.0.1:5000"));
        testsupport::TempFolder folder;
        receive.setSink(std::make_unique<XferFileSink>(folder.path(), "r.bin", 0));
        // The size is left unset, as XMODEM announces none. That is what makes the bar busy, with
        // a maximum of 0, and leaves the total out of the text.
        XferFileMeta meta;
        meta.name = QStringLiteral("r.bin");
        receive.setMeta(meta);
        receive.start(0);
        receive.egressDrained(0);
        QByteArray block = xfertest::block(1, QByteArray(1024, 'x'), true, 1024);
        // Times are passed in as milliseconds, so nothing has to wait. The session starts at 0 and
        // the bar is shown at 2000: 1024 bytes in 2 s are 512 bytes/s, or 0.5 KB/s.
        const XferStep got = receive.ingest(block, 1000);
        QVERIFY2(!got.failed, qPrintable(got.message));
        bar.showSession(&receive, 2000);
        QVERIFY(!bar.isHidden());
        QCOMPARE(bar.statusText(), QStringLiteral("Receiving r.bin (XMODEM-1K) -> 127.0.0.1:5000"));
        QCOMPARE(progress->maximum(), 0); // busy
        QCOMPARE(bar.infoText(), QStringLiteral("1,024 bytes  0.5 KB/s"));
        QVERIFY(cancel->isEnabled());
        // The button only emits the signal. The session goes on until somebody calls
        // beginCancel(), as the test does further down.
        cancel->click();
        QCOMPARE(cancelled.count(), 1);

        // A send of 2048 bytes, half done: 50 and the total, rate and time left.
        XferConfig sc = rc;
        sc.direction = XferDirection::Send;
        // Without a peer the status text has no "->" part.
        FileTransferSession send(sc, QString());
        const QString path = folder.writeFile("s.bin", QByteArray(2048, 's'));
        auto source = std::make_unique<XferFileSource>();
        QString error;
        QVERIFY(source->open(path, &error));
        // The meta data must be taken before the move below, which leaves source null.
        send.setMeta(source->meta());
        send.setSource(std::move(source));
        send.start(0);
        // "C" is the receiver asking for CRC mode, which starts the first block. The 0x06 below is
        // its ACK for that block, after which 1024 of 2048 bytes are done: 50 percent.
        send.ingest("C", 0);
        send.egressDrained(0);
        send.ingest(QByteArray(1, char(0x06)), 1000);
        bar.showSession(&send, 1000);
        QCOMPARE(bar.statusText(), QStringLiteral("Sending s.bin (XMODEM-1K)"));
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->value(), 50);
        QVERIFY2(bar.infoText().startsWith(QStringLiteral("1,024 / 2,048 bytes  ")) &&
                     bar.infoText().contains(QStringLiteral(" KB/s  ")) &&
                     bar.infoText().endsWith(QStringLiteral("s left")),
                 qPrintable(bar.infoText()));

        // The session is still winding down 100 ms later, so the bar stays up, but the button is
        // disabled because a cancel is already under way.
        receive.beginCancel(FileTransferSession::CancelCause::User, 3500);
        bar.showSession(&receive, 3600);
        QVERIFY(!cancel->isEnabled());
        bar.showSession(nullptr, 4000);
        QVERIFY(bar.isHidden());
    }
};

PELORIN_TEST_MAIN(TestFileTransferDialog)
#include "tst_filetransferdialog.moc"
