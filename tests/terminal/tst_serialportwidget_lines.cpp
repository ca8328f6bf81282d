// The pane's lamps: what the row shows in each mode, the poll, toggles, clicks, Break
// lengths on a test clock, and the explanations of lamps that do nothing.
#include "lamp_clock.h"
#include "serialportwidget_lines_rig.h"

#include <QLabel>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace linetest;
using namespace panetest;
using Access = SerialPortWidgetTestAccess;

namespace {

// Puts a pane into a chosen mode, works its lamps by clicks, polls or a stepped clock, and
// compares the row, the status messages and the recorded line calls with tables. Serial cases that
// need a port run on SerialLinePane, where a seam supplies the input levels and records each
// change of an output; the remote modes are checked on closed panes whose session state is written
// directly. Lamps are read back as text, such as "on #00ff00" or "off", in the order RTS, CTS,
// DTR, DSR, DCD, RI. Polls are called directly, so their results do not wait for a timer.
const QString kGreen = QStringLiteral("on #00ff00");
// Orange marks a lit lamp that is no confirmed plain level: RTS held by flow control, a remote
// level pushed but not confirmed, or a Break being shown.
const QString kOrange = QStringLiteral("on #f0a020");

// A serial pane on one end of a socat pair, listed as the only port, with a seam that
// gives chosen input lines; started when `open`.
struct SerialLinePane
{
    // Members are destroyed in reverse order, so the pane goes first, then the port list, and the
    // pty pair last. Moving pty below pane would pull the device away from under an open port.
    testsupport::PtyPair pty;
    std::unique_ptr<ListedPorts> ports;
    std::unique_ptr<SerialPortWidget> pane;
    // Not deleted here, and null when make() was told to leave the seam out; those tests must not
    // touch it.
    LineSeam *seam = nullptr;

    // The order counts: the port has a name only once the pair runs, the list holds that name
    // before the pane is built, and the seam is in place before any settings reach the pane.
    // Returns false when the pair or the port does not start; with `open` false the pane is
    // configured and left closed. A flowControl of 1 means RTS/CTS.
    bool make(bool open, int flowControl = 0, bool withSeam = true)
    {
        QString error;
        if (!pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        ports = std::make_unique<ListedPorts>(QStringList{pty.portA()});
        pane = std::make_unique<SerialPortWidget>();
        if (withSeam)
            seam = installLineSeam(*pane);
        Settings s = SettingsService::defaultPortSettings(pty.portA());
        s.flowControl = flowControl;
        pane->applySettings(s);
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.ShowControlLineLeds = true;
        pane->applyFormatSetting(f);
        return !open || pane->start();
    }
    ControlLineLedRow *row() const { return Access::ledRow(*pane); }
};

// Builds on the pane's current settings, so levels such as dtrOn carry over. The result is only
// returned; the caller has to apply it.
Settings modeSettings(SerialPortWidget &pane, int mode, bool useRemote = false, int flow = 0)
{
    Settings s = pane.settings();
    s.mode = mode;
    s.useRemoteSerialConfig = useRemote;
    s.flowControl = flow;
    s.targetHost = QStringLiteral("127.0.0.1");
    s.targetPort = 9; // never dialled: these panes stay closed
    return s;
}

// Gives column first, then row: QPoint(1, 0) is the second column of the first row. The row must
// be laid out by a QGridLayout and the cell must be in it.
QPoint gridPlace(ControlLineLedRow *row, QWidget *cell)
{
    auto *grid = qobject_cast<QGridLayout *>(row->layout());
    int r = -1, c = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(cell), &r, &c, &rs, &cs);
    return {c, r};
}

// Any shape other than the pointing hand counts as "arrow", so the tables tell only whether a cell
// looks clickable.
QString cursorName(QWidget *w)
{
    return w->cursor().shape() == Qt::PointingHandCursor ? QStringLiteral("hand")
                                                         : QStringLiteral("arrow");
}

// Counts the events of the given types that reach the objects it watches.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QList<QEvent::Type> types) : m_types(std::move(types)) {}
    // Public so that a test can set it back to zero once the row has settled.
    int count = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not change how the row
    // behaves.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_types.contains(event->type()))
            ++count;
        return false;
    }

private:
    QList<QEvent::Type> m_types;
};

} // namespace

// The tables give modes as numbers: 0 is the local serial port, 2 the TCP client, 4 UDP and 7 the
// RFC 2217 client. A flow of 1 is RTS/CTS throughout.
class TestSerialPortWidgetLines : public QObject
{
    Q_OBJECT

private slots:
    // The row is made inside the port settings group at row 1, column 0, and watches the
    // TX, RTS and DTR cells.
    void rowInTheForm()
    {
        ReadyPane ready;
        ControlLineLedRow *row = Access::ledRow(ready.pane);
        QVERIFY(row);
        auto *group = child<QWidget>(ready.pane, "portSettingGroup");
        auto *grid = qobject_cast<QGridLayout *>(group->layout());
        QVERIFY(grid);
        int r = -1, c = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(row), &r, &c, &rs, &cs);
        QCOMPARE(QPoint(c, r), QPoint(0, 1));
        // The object name is part of what is tested: a search by name has to find the very row
        // that the test access returns.
        QCOMPARE(ready.pane.findChild<ControlLineLedRow *>("controlLineLedsRow"), row);
    }

    // Visibility, cells, RX seat, cursors and tips of the row by mode, flow control and
    // whether the port is open.
    void refreshTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("useRemote");
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("open");
        // showLeds is the format setting and fieldShown the Quick Settings switch; the row shows
        // only when both are on. Cells, cursors and tips are kept up to date even in a hidden row,
        // as the last two rows of the table expect.
        QTest::addColumn<bool>("showLeds");
        QTest::addColumn<bool>("fieldShown");
        QTest::addColumn<bool>("rowVisible");
        // Stands for all six cells apart from TX and RX, which stay unhidden in every row.
        QTest::addColumn<bool>("lineCells");
        QTest::addColumn<QString>("cursors");  // TX RTS DTR
        QTest::addColumn<QStringList>("tips"); // TX RTS DTR

        const QString serialTx = "Click to send a serial break (hold for longer)";
        const QString plainTx = "Lights while data is being sent or received";
        const QString keptTx = "Lights while data is being sent or received. Clear \"Keep the "
                               "remote port's own config\" to send a Break to the remote port.";
        const QString drivenTx = "Click to send a Break to the remote port (hold for longer)";
        const QString rtsTip = "Click to toggle the RTS output";
        const QString rtsFlowTip = "RTS is managed automatically by RTS/CTS flow control";
        const QString dtrTip = "Click to toggle the DTR output";
        const QString reported = "Remote level reported by the RFC 2217 server";
        const QString remoteRts = "Click to toggle the remote RTS output; the lamp lights after "
                                  "the RFC 2217 server confirms it";
        const QString remoteDtr = "Click to toggle the remote DTR output; the lamp lights after "
                                  "the RFC 2217 server confirms it";

        // A closed port still takes clicks on RTS and DTR, since their levels are kept for the
        // next open, but a Break needs an open line. Hence "arrow hand hand" here and three hands
        // once the port is open, with the same tips in both.
        QTest::newRow("serial closed")
            << 0 << false << 0 << false << true << true << true << true << "arrow hand hand"
            << QStringList{serialTx, rtsTip, dtrTip};
        QTest::newRow("serial open") << 0 << false << 0 << true << true << true << true << true
                                     << "hand hand hand" << QStringList{serialTx, rtsTip, dtrTip};
        QTest::newRow("serial RTS/CTS closed")
            << 0 << false << 1 << false << true << true << true << true << "arrow arrow hand"
            << QStringList{serialTx, rtsFlowTip, dtrTip};
        QTest::newRow("serial RTS/CTS open")
            << 0 << false << 1 << true << true << true << true << true << "hand arrow hand"
            << QStringList{serialTx, rtsFlowTip, dtrTip};
        // The line cells are hidden in this mode, yet RTS and DTR keep their serial tips; only
        // their cursors turn to arrows. The TX tip loses its mention of a Break.
        QTest::newRow("TCP client") << 2 << false << 0 << false << true << true << true << false
                                    << "arrow arrow arrow" << QStringList{plainTx, rtsTip, dtrTip};
        QTest::newRow("TCP client RTS/CTS")
            << 2 << false << 1 << false << true << true << true << false << "arrow arrow arrow"
            << QStringList{plainTx, rtsFlowTip, dtrTip};
        QTest::newRow("RFC 2217 own config")
            << 7 << true << 0 << false << true << true << true << true << "arrow arrow arrow"
            << QStringList{keptTx, reported, reported};
        QTest::newRow("RFC 2217 driven")
            << 7 << false << 0 << false << true << true << true << true << "hand hand hand"
            << QStringList{drivenTx, remoteRts, remoteDtr};
        // Flow control takes RTS out of the user's hands only on the local port. With flow 1 the
        // driven remote port keeps all three hands and the remote RTS tip, unlike the serial
        // RTS/CTS rows.
        QTest::newRow("RFC 2217 driven RTS/CTS")
            << 7 << false << 1 << false << true << true << true << true << "hand hand hand"
            << QStringList{drivenTx, remoteRts, remoteDtr};
        QTest::newRow("lamps off in the format")
            << 0 << false << 0 << false << false << true << false << true << "arrow hand hand"
            << QStringList{serialTx, rtsTip, dtrTip};
        QTest::newRow("field hidden in Quick Settings")
            << 7 << false << 0 << false << true << false << false << true << "hand hand hand"
            << QStringList{drivenTx, remoteRts, remoteDtr};
    }
    void refreshTable()
    {
        QFETCH(int, mode);
        QFETCH(bool, useRemote);
        QFETCH(int, flow);
        QFETCH(bool, open);
        QFETCH(bool, showLeds);
        QFETCH(bool, fieldShown);
        QFETCH(bool, rowVisible);
        QFETCH(bool, lineCells);
        QFETCH(QString, cursors);
        QFETCH(QStringList, tips);

        SerialLinePane p;
        QVERIFY(p.make(open, flow));
        SerialPortWidget &pane = *p.pane;
        // Rows with `open` set are all mode 0, so another mode is only ever applied to a closed
        // pane.
        if (mode != 0)
            pane.applySettings(modeSettings(pane, mode, useRemote, flow));
        FormatSetting f = pane.formatSettings();
        f.ShowControlLineLeds = showLeds;
        pane.applyFormatSetting(f);
        QuickSettingsGroups groups;
        if (!fieldShown)
            groups.hiddenFields.insert("connection", {"indicatorLights"});
        pane.setQuickSettingsGroups(groups);
        // Asked for directly, so the test need not wait for the port-list tick to bring the row up
        // to date.
        Access::refreshSerialControlUi(pane);

        ControlLineLedRow *row = p.row();
        // isHidden() reads the widget's own flag, which works although the pane itself is never
        // shown; isVisible() would be false in each row of the table.
        QCOMPARE(!row->isHidden(), rowVisible);
        for (QWidget *cell :
             {row->rtsCell, row->ctsCell, row->dtrCell, row->dsrCell, row->dcdCell, row->riCell})
            QCOMPARE(!cell->isHidden(), lineCells);
        QVERIFY(!row->txCell->isHidden() && !row->rxCell->isHidden());
        // With the line cells in view RX starts the second row; without them it moves up to the
        // second column of the first row, so that no gap is left there.
        QCOMPARE(gridPlace(row, row->rxCell), lineCells ? QPoint(0, 1) : QPoint(1, 0));
        QCOMPARE(QStringList(
                     {cursorName(row->txCell), cursorName(row->rtsCell), cursorName(row->dtrCell)})
                     .join(' '),
                 cursors);
        QCOMPARE(
            QStringList({row->txCell->toolTip(), row->rtsCell->toolTip(), row->dtrCell->toolTip()}),
            tips);
        QCOMPARE(row->rxCell->toolTip(), QString("Lights while data is being sent or received"));
        for (QWidget *cell : {row->ctsCell, row->dsrCell, row->dcdCell, row->riCell})
            QCOMPARE(cell->toolTip(),
                     QString("Live control-line levels while the port is open. Some USB serial "
                             "adapters do not report the input lines."));
    }

    // The port-list tick refreshes the row every second: a refresh that changes nothing
    // sends the cells no cursor or tool-tip change (each costs an event, a cursor also a
    // call to the window system); a change of flow control still reaches the RTS cell.
    void settledRowIsLeftAlone()
    {
        SerialLinePane p;
        QVERIFY(p.make(true));
        SerialPortWidget &pane = *p.pane;
        ControlLineLedRow *row = p.row();
        EventCounter changes({QEvent::CursorChange, QEvent::ToolTipChange});
        for (QWidget *cell : {row->txCell, row->rtsCell, row->dtrCell})
            cell->installEventFilter(&changes);
        // The first refresh may still settle cursors and tips, so its events are discarded by the
        // reset below. The three that follow have to be silent.
        Access::refreshSerialControlUi(pane);
        changes.count = 0;
        for (int i = 0; i < 3; ++i)
            Access::refreshSerialControlUi(pane);
        QCOMPARE(changes.count, 0);

        pane.applySettings(modeSettings(pane, 0, false, 1)); // RTS/CTS
        Access::refreshSerialControlUi(pane);
        // Shows that the filter does see real changes; without this the zero above could come from
        // a counter that counts nothing.
        QVERIFY(changes.count > 0);
        QCOMPARE(cursorName(row->rtsCell), QString("arrow"));
        QCOMPARE(row->rtsCell->toolTip(),
                 QString("RTS is managed automatically by RTS/CTS flow control"));
    }

    // Serial mode: outputs at their requested levels (RTS orange while RTS/CTS holds it),
    // inputs from the port's pinout signals while it is open.
    void serialPoll_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("dtr");
        QTest::addColumn<bool>("rts");
        QTest::addColumn<int>("inputs");
        QTest::addColumn<QStringList>("lamps"); // RTS CTS DTR DSR DCD RI
        const int cts = QSerialPort::ClearToSendSignal;
        const int dsr = QSerialPort::DataSetReadySignal;
        const int dcd = QSerialPort::DataCarrierDetectSignal;
        const int ri = QSerialPort::RingIndicatorSignal;
        QTest::newRow("open, all inputs")
            << 0 << true << true << false << (cts | dsr | dcd | ri)
            << QStringList{"off", kGreen, kGreen, kGreen, kGreen, kGreen};
        QTest::newRow("open, CTS and DCD")
            << 0 << true << false << true << (cts | dcd)
            << QStringList{kGreen, kGreen, "off", "off", kGreen, "off"};
        QTest::newRow("open, DSR and RI")
            << 0 << true << false << false << (dsr | ri)
            << QStringList{"off", "off", "off", kGreen, "off", kGreen};
        // The seam offers all four inputs high, but they stay dark because the port is closed. RTS
        // and DTR still show what was requested.
        QTest::newRow("closed: no inputs")
            << 0 << false << true << true << (cts | dsr | dcd | ri)
            << QStringList{kGreen, "off", kGreen, "off", "off", "off"};
        // Under RTS/CTS the requested RTS level does not count: requested low, the lamp is orange
        // while the port is open; requested high, it is off while the port is closed.
        QTest::newRow("RTS/CTS open") << 1 << true << true << false << cts
                                      << QStringList{kOrange, kGreen, kGreen, "off", "off", "off"};
        QTest::newRow("RTS/CTS closed") << 1 << false << false << true << cts
                                        << QStringList{"off", "off", "off", "off", "off", "off"};
    }
    void serialPoll()
    {
        QFETCH(int, flow);
        QFETCH(bool, open);
        QFETCH(bool, dtr);
        QFETCH(bool, rts);
        QFETCH(int, inputs);
        QFETCH(QStringList, lamps);
        SerialLinePane p;
        // Made closed so that the row's DTR and RTS levels are in the settings before the port
        // opens.
        QVERIFY(p.make(false, flow));
        p.seam->inputs = QSerialPort::PinoutSignals(inputs);
        Settings s = p.pane->settings();
        s.dtrOn = dtr;
        s.rtsOn = rts;
        p.pane->applySettings(s);
        if (open)
            QVERIFY(p.pane->start());
        Access::pollControlLines(*p.pane);
        QCOMPARE(lineLamps(p.row()), lamps);
    }

    // The 200 ms poll reads the port only while the row is shown, and follows the inputs.
    void pollIdleWhileHidden()
    {
        SerialLinePane p;
        QVERIFY(p.make(true));
        QTimer *poll = Access::controlLinePollTimer(*p.pane);
        QVERIFY(poll->isActive());
        QCOMPARE(poll->interval(), 200);
        p.seam->inputs = QSerialPort::DataCarrierDetectSignal;
        // timeout is a private signal of QTimer, so it is raised by name. The poll runs inside
        // this call, without waiting for the interval.
        QMetaObject::invokeMethod(poll, "timeout");
        QCOMPARE(lamp(p.row()->dcdLed), kGreen);

        FormatSetting f = p.pane->formatSettings();
        f.ShowControlLineLeds = false;
        p.pane->applyFormatSetting(f);
        QVERIFY(p.row()->isHidden());
        // The inputs swap from DCD to CTS while the row is hidden, so a single read would show in
        // both lamps as well as in the read counter.
        p.seam->inputs = QSerialPort::ClearToSendSignal;
        // Taken after the row is hidden, since applying the format setting may itself poll.
        const int reads = p.seam->pinoutReads;
        for (int i = 0; i < 5; ++i)
            QMetaObject::invokeMethod(poll, "timeout");
        QCOMPARE(p.seam->pinoutReads, reads);
        QCOMPARE(lamp(p.row()->dcdLed), kGreen); // left as it was
        QCOMPARE(lamp(p.row()->ctsLed), QString("off"));

        f.ShowControlLineLeds = true;
        p.pane->applyFormatSetting(f); // shows and polls at once
        QCOMPARE(lamp(p.row()->ctsLed), kGreen);
        QCOMPARE(lamp(p.row()->dcdLed), QString("off"));
    }

    // Remote modes: a confirmed level green; else what was pushed, orange on and grey
    // off, on only once settings were pushed at all; inputs from the reported modem state.
    void remotePoll_data()
    {
        QTest::addColumn<bool>("pushedValid");
        QTest::addColumn<bool>("pushedLevel");  // DTR and RTS pushed at this level
        // Applies to DTR alone. RTS gets no confirmation in this test, so its lamp shows what was
        // pushed, whatever this column says.
        QTest::addColumn<int>("confirmed");     // -1 none, else the confirmed DTR level
        QTest::addColumn<int>("modem");         // -1 none reported
        QTest::addColumn<QStringList>("lamps"); // RTS CTS DTR DSR DCD RI
        const QString grey = "off";
        // The pushed level is high here but not marked valid, so neither output may light.
        QTest::newRow("nothing pushed")
            << false << true << -1 << -1 << QStringList{grey, "off", grey, "off", "off", "off"};
        QTest::newRow("pushed high") << true << true << -1 << -1
                                     << QStringList{kOrange, "off", kOrange, "off", "off", "off"};
        QTest::newRow("pushed low")
            << true << false << -1 << -1 << QStringList{grey, "off", grey, "off", "off", "off"};
        QTest::newRow("DTR confirmed high")
            << true << false << 1 << -1 << QStringList{grey, "off", kGreen, "off", "off", "off"};
        // A confirmation outranks the push: DTR was pushed high and is confirmed low, so it goes
        // dark, while the unconfirmed RTS beside it stays orange.
        QTest::newRow("DTR confirmed low")
            << true << true << 0 << -1 << QStringList{kOrange, "off", "off", "off", "off", "off"};
        // The high four bits carry the levels: 0x10 is CTS, 0x20 DSR, 0x40 RI and 0x80 DCD. So
        // 0x90 lights CTS and DCD.
        QTest::newRow("CTS and DCD") << true << true << -1 << 0x90
                                     << QStringList{kOrange, kGreen, kOrange, "off", kGreen, "off"};
        // 0x6F is 0x60 for DSR and RI plus all four low bits, which flag changes rather than
        // levels in an RFC 2217 modem state and must light nothing.
        QTest::newRow("DSR and RI, low bits ignored")
            << true << true << -1 << 0x6F
            << QStringList{kOrange, "off", kOrange, kGreen, "off", kGreen};
        QTest::newRow("all inputs") << false << false << -1 << 0xF0
                                    << QStringList{grey, kGreen, grey, kGreen, kGreen, kGreen};
    }
    void remotePoll()
    {
        QFETCH(bool, pushedValid);
        QFETCH(bool, pushedLevel);
        QFETCH(int, confirmed);
        QFETCH(int, modem);
        QFETCH(QStringList, lamps);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        pane.applySettings(modeSettings(pane, Rfc2217ClientMode));
        // The session state is filled in by hand on a closed pane, so each combination can be
        // tested without a server or a negotiation.
        Rfc2217ClientSession &s = pane.rfc2217Session();
        s.pushedValid = pushedValid;
        s.pushedDtr = s.pushedRts = pushedLevel;
        s.remoteDtrKnown = confirmed >= 0;
        s.remoteDtr = confirmed == 1;
        s.remoteModemStateKnown = modem >= 0;
        // An unreported state is given all four level bits, so a poll that ignored the known flag
        // would light four lamps and fail.
        s.remoteModemState = quint8(modem >= 0 ? modem : 0xF0); // unknown: not shown
        Access::pollControlLines(pane);
        QCOMPARE(lineLamps(Access::ledRow(pane)), lamps);
        // Off output lamps are grey in remote modes.
        if (!s.remoteDtrKnown && !(pushedValid && pushedLevel))
            QCOMPARE(Access::ledRow(pane)->dtrLed->color(), QColor(144, 144, 144));
    }

    // A mode without control lines must clear what a serial session left behind. CTS is lit
    // through an open port first; after the change to UDP all six lamps have to be off, although
    // the seam still offers CTS and DSR and the settings still hold levels for RTS and DTR.
    void otherModesDark()
    {
        SerialLinePane p;
        QVERIFY(p.make(true));
        p.seam->inputs = QSerialPort::ClearToSendSignal | QSerialPort::DataSetReadySignal;
        Access::pollControlLines(*p.pane);
        QCOMPARE(lamp(p.row()->ctsLed), kGreen);
        p.pane->stop();
        p.pane->applySettings(modeSettings(*p.pane, UdpServerMode));
        Access::pollControlLines(*p.pane);
        QCOMPARE(lineLamps(p.row()), QStringList({"off", "off", "off", "off", "off", "off"}));
    }

    // Clicks on the lamps: what each does or says in each mode.
    void clicks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("useRemote");
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("lamp"); // TX, RTS or DTR
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("timeout");
        // Tells whether the click leaves a new level in the settings. A toggle that is put back
        // counts as unchanged here, though it still emits settingsChanged.
        QTest::addColumn<bool>("flagChanged"); // the clicked line's flag (TX: none)

        const QString noSerial =
            "Control lines belong to a serial port. This connection does not have one.";
        const QString ownConfig =
            "The remote port is left under its own configuration. Clear \"Keep the remote "
            "port's own config\" to drive RTS, DTR and Break from here.";
        const QString transfer =
            "A file transfer is using this port. Changing the control lines would interrupt it.";
        // These four situations refuse every lamp with one shared message, so each is run for TX,
        // RTS and DTR alike.
        for (const char *l : {"TX", "RTS", "DTR"}) {
            QTest::addRow("TCP client %s", l)
                << 2 << false << 0 << false << l << noSerial << 5000 << false;
            QTest::addRow("UDP %s", l)
                << 4 << false << 0 << false << l << noSerial << 5000 << false;
            QTest::addRow("RFC 2217 own config %s", l)
                << 7 << true << 0 << false << l << ownConfig << 8000 << false;
            QTest::addRow("transfer %s", l)
                << 0 << false << 0 << true << l << transfer << 5000 << false;
        }
        QTest::newRow("serial RTS/CTS, RTS")
            << 0 << false << 1 << false << "RTS"
            << "RTS is driven by RTS/CTS flow control and cannot be set by hand." << 5000 << false;
        // A closed serial port keeps the requested level for the next open.
        QTest::newRow("serial closed DTR") << 0 << false << 0 << false << "DTR"
                                           << "" << 0 << true;
        QTest::newRow("serial closed RTS") << 0 << false << 0 << false << "RTS"
                                           << "" << 0 << true;
        // RTS/CTS claims only RTS; DTR can still be switched by hand.
        QTest::newRow("serial RTS/CTS, DTR") << 0 << false << 1 << false << "DTR"
                                             << "" << 0 << true;
        QTest::newRow("serial closed TX")
            << 0 << false << 0 << false << "TX"
            << "Open the serial port before sending Break" << 3000 << false;
        // Driven remote port before any negotiation: nothing can be sent.
        QTest::newRow("RFC 2217 unsent DTR")
            << 7 << false << 0 << false << "DTR"
            << "The remote peer did not accept RFC 2217 com-port control, so DTR cannot be set "
               "from here."
            << 6000 << false;
        QTest::newRow("RFC 2217 unsent RTS")
            << 7 << false << 0 << false << "RTS"
            << "The remote peer did not accept RFC 2217 com-port control, so RTS cannot be set "
               "from here."
            << 6000 << false;
        QTest::newRow("RFC 2217 unsent TX")
            << 7 << false << 0 << false << "TX"
            << "The remote peer did not accept RFC 2217 com-port control, so Break cannot be "
               "sent."
            << 5000 << false;
    }
    void clicks()
    {
        QFETCH(int, mode);
        QFETCH(bool, useRemote);
        QFETCH(int, flow);
        QFETCH(bool, transfer);
        // Hides the helper function lamp() within this slot, so levels are read through
        // lineLamps() below.
        QFETCH(QString, lamp);
        QFETCH(QString, message);
        QFETCH(int, timeout);
        QFETCH(bool, flagChanged);

        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        pane.applySettings(modeSettings(pane, mode, useRemote, flow));
        if (transfer)
            Access::startTransfer(pane);
        ControlLineLedRow *row = Access::ledRow(pane);
        HLed *led = lamp == "TX" ? row->txLed : lamp == "RTS" ? row->rtsLed : row->dtrLed;
        const Settings before = pane.settings();
        // Created after the mode is applied, so it counts only what the click causes.
        QSignalSpy changed(&pane, &SerialPortWidget::settingsChanged);
        // Removes whatever the set-up left in the status bar; an empty expected message then means
        // that the click itself said nothing.
        clearStatus(pane);
        click(led);
        QCOMPARE(statusMessage(pane), message);
        QCOMPARE(statusTimeout(pane), timeout);
        QVERIFY(!Access::breakOn(pane));
        const Settings after = pane.settings();
        const bool dtrChanged = after.dtrOn != before.dtrOn;
        const bool rtsChanged = after.rtsOn != before.rtsOn;
        // For TX there is no flag, so the row compares false with false. The next check makes sure
        // that the other line's flag did not move instead.
        QCOMPARE(lamp == "DTR" ? dtrChanged : lamp == "RTS" ? rtsChanged : false, flagChanged);
        QVERIFY(!(lamp == "DTR" && rtsChanged) && !(lamp == "RTS" && dtrChanged));
        // A toggle that reached the line (even one put back, unsent) reports a change.
        const bool toggled = flagChanged || message.endsWith("cannot be set from here.");
        // The two put-back rows are recognised by their message ending in "cannot be set from
        // here."; the unsent Break ends in "cannot be sent." and expects no signal. Rewording
        // those messages changes what is expected here.
        QCOMPARE(changed.size(), toggled ? 1 : 0);
        if (flagChanged) {
            auto *controller = Access::controller(pane);
            // The controller must hold the same request as the settings, as it is the one that
            // applies the level to a port.
            QCOMPARE(controller->serialLineRequested(lamp == "DTR"
                                                         ? ConnectionController::SerialLine::Dtr
                                                         : ConnectionController::SerialLine::Rts),
                     lamp == "DTR" ? after.dtrOn : after.rtsOn);
            // Index 0 is RTS and 2 is DTR. No poll is called in between, so the lamp has to follow
            // the click at once.
            QCOMPARE(lineLamps(row).at(lamp == "DTR" ? 2 : 0),
                     (lamp == "DTR" ? after.dtrOn : after.rtsOn) ? kGreen : QString("off"));
        }
    }

    // A toggle made while the form is being written emits no settingsChanged.
    void toggleUnderTheFormGuard()
    {
        ReadyPane ready;
        QSignalSpy changed(&ready.pane, &SerialPortWidget::settingsChanged);
        const bool dtr = ready.pane.settings().dtrOn;
        // The accessor returns a reference to the pane's own flag, so the test can raise and clear
        // it around the toggle.
        Access::formUpdateGuard(ready.pane) = true;
        Access::toggleControlLine(ready.pane, true);
        Access::formUpdateGuard(ready.pane) = false;
        // The guard holds back only the signal; the new level is stored all the same.
        QCOMPARE(ready.pane.settings().dtrOn, !dtr);
        QCOMPARE(changed.size(), 0);
        // The same toggle with the guard cleared does signal, which shows that the guard alone
        // kept it silent before.
        Access::toggleControlLine(ready.pane, true);
        QCOMPARE(changed.size(), 1);
    }

    // A level switched at the lamp, or by a request through the port interface that bridges
    // and the live console call, stays switched when the form is read again (Start, a
    // serial send, the settings dialog and a project save read it) and when the records
    // are shown again afterwards (the dialog's OK, a sync): the line is never raised
    // again by itself.
    void switchedLineStaysSwitched_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("byRequest");
        QTest::addColumn<QString>("road");
        // Twelve rows: two lines, two ways of switching them and three roads by which the old
        // level could come back.
        for (const char *line : {"DTR", "RTS"})
            for (const bool request : {false, true})
                for (const char *road : {"form read", "serial send", "records shown"})
                    QTest::addRow("%s %s, %s", line, request ? "request" : "lamp", road)
                        << QString::fromLatin1(line) << request << QString::fromLatin1(road);
    }
    void switchedLineStaysSwitched()
    {
        QFETCH(QString, line);
        QFETCH(bool, byRequest);
        QFETCH(QString, road);
        SerialLinePane p;
        QVERIFY(p.make(true));
        const bool dtr = line == "DTR";
        const auto level = [dtr](const Settings &s) { return dtr ? s.dtrOn : s.rtsOn; };
        // The line has to start high, or lowering it would prove nothing.
        QVERIFY(level(p.pane->settings()));
        if (byRequest)
            QVERIFY(p.pane->setControlLine(
                dtr ? Rfc2217ServerSession::Line::Dtr : Rfc2217ServerSession::Line::Rts, false));
        else
            click(dtr ? p.row()->dtrLed : p.row()->rtsLed);
        QVERIFY(!level(p.pane->settings()));
        // The last call for this line must be the lowering. The record is then emptied, so a raise
        // found later can only come from the road under test.
        QCOMPARE(p.seam->calls.filter(line).last(), line + " 0");
        p.seam->calls.clear();

        if (road == "form read") {
            p.pane->updateSettings();
        } else if (road == "serial send") {
            QVERIFY(Access::sendMessage(*p.pane, "AT\r"));
        } else {
            p.pane->updateSettings();
            // Applies the records just read from the form unchanged; a form that still held the
            // old level would bring it back here.
            p.pane->applySettings(p.pane->settings());
            p.pane->applyFormatSetting(p.pane->formatSettings());
        }
        QVERIFY(!level(p.pane->settings()));
        // The final level alone is not enough: a line raised and lowered again would end low, so
        // the recorded calls are searched for any raise.
        QVERIFY2(!p.seam->calls.contains(line + " 1"), qPrintable(p.seam->calls.join(", ")));
        QCOMPARE(lamp(dtr ? p.row()->dtrLed : p.row()->rtsLed), QString("off"));
        // The other line was never touched.
        QVERIFY(dtr ? p.pane->settings().rtsOn : p.pane->settings().dtrOn);
    }

    // A refused line shows its requested level; the controller says why.
    void refusedLineShowsTheRequest()
    {
        SerialLinePane p;
        QVERIFY(p.make(true));
        p.seam->refused << "DTR";
        const bool dtr = p.pane->settings().dtrOn;
        click(p.row()->dtrLed);
        // The refusal does not roll the setting back, so the requested level stays on record.
        QCOMPARE(p.pane->settings().dtrOn, !dtr);
        QVERIFY2(statusMessage(*p.pane).startsWith("Failed to set DTR"),
                 qPrintable(statusMessage(*p.pane)));
        QCOMPARE(lamp(p.row()->dtrLed), !dtr ? kGreen : QString("off"));
        // The seam records a refused attempt too, so this shows that the request got as far as the
        // line.
        QVERIFY(p.seam->calls.contains(QString("DTR %1").arg(!dtr ? 1 : 0)));
    }

    // A pty refuses RTS: the reason shows in the message area and the Rx/Tx counters stay
    // in view beside it.
    void ptyRefusalLeavesTheCounters()
    {
        SerialLinePane p;
        // Without the seam the click goes to the pty's own driver, whose refusal is under test;
        // p.seam stays null.
        QVERIFY(p.make(true, 0, false));
        // Shown: a status bar hides the widgets a message covers only while it is shown.
        p.pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.pane.get()));
        clearStatus(*p.pane);
        auto *bar = p.pane->findChild<QStatusBar *>(QStringLiteral("statusbar"));
        QLabel *traffic = nullptr;
        // The counter label is found by its present text, so this has to happen before the click.
        // Only direct children of the bar are considered.
        for (QLabel *label : bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            if (label->text() == p.pane->trafficText())
                traffic = label;
        QVERIFY(traffic);
        click(p.row()->rtsLed);
        QVERIFY2(statusMessage(*p.pane).startsWith("Failed to set RTS: "),
                 qPrintable(statusMessage(*p.pane)));
        // A temporary message hides the normal widgets of a status bar, so the label must be one
        // that a message leaves alone. Its text is checked as well, in case the message were
        // written into it.
        QVERIFY(!traffic->isHidden());
        QCOMPARE(traffic->text(), p.pane->trafficText());
    }

    // A real pty has no modem lines: the driver refuses DTR, the lamp shows the request.
    void ptyRefusesDtr()
    {
        SerialLinePane p;
        QVERIFY(p.make(true, 0, false));
        const bool dtr = p.pane->settings().dtrOn;
        clearStatus(*p.pane);
        click(p.row()->dtrLed);
        // Only the beginning is compared, since the reason after the colon comes from the system.
        QVERIFY2(statusMessage(*p.pane).startsWith("Failed to set DTR: "),
                 qPrintable(statusMessage(*p.pane)));
        QCOMPARE(lamp(p.row()->dtrLed), !dtr ? kGreen : QString("off"));
        // Entries 3 to 5 are DSR, DCD and RI.
        QCOMPARE(lineLamps(p.row()).mid(3), QStringList({"off", "off", "off"}));
    }

    // Break lengths on the test clock: at least 300 ms on the line, BRK at least 800 ms;
    // a press within them starts a fresh Break.
    void breakTiming_data()
    {
        // Times are in milliseconds and pair up by position: the first press ends with the first
        // release.
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<QList<int>>("releases");
        QTest::addColumn<QStringList>("trace");
        // Released at 120, the Break still runs to its 300 ms minimum and the caption to its 800
        // ms.
        QTest::newRow("quick click")
            << QList<int>{0} << QList<int>{120}
            << QStringList{"0 BRK 1", "0 caption BRK", "300 BRK 0", "800 caption TX"};
        // The hold is past 300 ms, so the line drops with the release at 500, while the caption
        // waits until 800.
        QTest::newRow("held 500 ms")
            << QList<int>{0} << QList<int>{500}
            << QStringList{"0 BRK 1", "0 caption BRK", "500 BRK 0", "800 caption TX"};
        // Both minimums have passed by the release, so line and caption change together at 1000.
        QTest::newRow("held past 800 ms")
            << QList<int>{0} << QList<int>{1000}
            << QStringList{"0 BRK 1", "0 caption BRK", "1000 BRK 0", "1000 caption TX"};
        // The first Break ends at 300. The press at 400 counts from its own start: the line drops
        // at 400 + 300 = 700 and the caption at 400 + 800 = 1200. BRK never left the caption, so
        // no second caption entry appears.
        QTest::newRow("pressed again while BRK shows")
            << QList<int>{0, 400} << QList<int>{120, 450}
            << QStringList{"0 BRK 1",   "0 caption BRK", "300 BRK 0",
                           "400 BRK 1", "700 BRK 0",     "1200 caption TX"};
        // The press at 200 arrives while the first Break is being held to 300. It sends BRK 1
        // again with no BRK 0 between, and the end due at 300 has to be dropped: the line now
        // falls at 200 + 300 = 500 and the caption at 200 + 800 = 1000.
        QTest::newRow("pressed again while held")
            << QList<int>{0, 200} << QList<int>{100, 250}
            << QStringList{"0 BRK 1", "0 caption BRK", "200 BRK 1", "500 BRK 0", "1000 caption TX"};
    }
    void breakTiming()
    {
        QFETCH(QList<int>, presses);
        QFETCH(QList<int>, releases);
        QFETCH(QStringList, trace);
        SerialLinePane p;
        QVERIFY(p.make(true));
        SerialPortWidget &pane = *p.pane;
        ControlLineLedRow *row = p.row();
        TimerStepper clock({Access::breakHoldTimer(pane), Access::breakIndicationTimer(pane)});
        // The pane measures how long a Break has lasted on the same clock that steps its two
        // timers. With separate clocks the remaining hold would not match the steps.
        Access::setLineClock(pane, [&clock] { return clock.now(); });
        // Drops the calls made while the port opened, so the trace begins with the first press.
        p.seam->calls.clear();

        QStringList got;
        QString caption = row->txCaption->text();
        int seen = 0;
        // Runs past the latest expected change at 1200, so a late extra call or caption would
        // still be caught.
        for (int t = 0; t <= 1500; ++t) {
            // In each millisecond the clock moves first, then the button, and calls and caption
            // are read last. Each entry thus carries the time at which it happened, with line
            // calls ahead of the caption.
            clock.advanceTo(t);
            if (presses.contains(t))
                press(row->txLed);
            if (releases.contains(t))
                release(row->txLed);
            clock.note();
            // `seen` marks how far the calls have been copied, so several calls in one step all
            // enter the trace, each exactly once.
            for (; seen < p.seam->calls.size(); ++seen)
                got << QString("%1 %2").arg(t).arg(p.seam->calls.at(seen));
            if (row->txCaption->text() != caption) {
                caption = row->txCaption->text();
                got << QString("%1 caption %2").arg(t).arg(caption);
            }
            // While BRK shows the lamp is orange and lit, and traffic leaves it alone.
            if (caption == "BRK") {
                row->flashTx();
                QCOMPARE(lamp(row->txLed), kOrange);
                QCOMPARE(row->txCaption->styleSheet(), QString("color:#f0a020"));
            }
        }
        QCOMPARE(got, trace);
        QVERIFY(!Access::breakOn(pane));
        QCOMPARE(lamp(row->txLed), QString("off"));
        // The lamp must also get its green back, or the next traffic flash would still be orange.
        QCOMPARE(row->txLed->color(), QColor(Qt::green));
    }

    // The hold timer's remaining time: a release 120 ms in waits 180 ms more.
    void holdTimerRemainder()
    {
        SerialLinePane p;
        QVERIFY(p.make(true));
        // Starting at 1000 instead of 0 makes an elapsed time differ from a plain clock reading.
        qint64 now = 1000;
        Access::setLineClock(*p.pane, [&now] { return now; });
        press(p.row()->txLed);
        QVERIFY(Access::breakOn(*p.pane));
        now += 120;
        release(p.row()->txLed);
        QVERIFY(Access::breakHoldTimer(*p.pane)->isActive());
        // 300 - (1120 - 1000) = 180. The interval is compared because remainingTime() would count
        // down in real time and vary between runs.
        QCOMPARE(Access::breakHoldTimer(*p.pane)->interval(), 180);
        QVERIFY(Access::breakOn(*p.pane));
        // Stopping the pane ends the Break at once.
        p.pane->stop();
        QVERIFY(!Access::breakOn(*p.pane));
        // A hold timer left running would fire later, on a port that is already closed.
        QVERIFY(!Access::breakHoldTimer(*p.pane)->isActive());
        // The line itself must be released too, not just the pane's own flag.
        QCOMPARE(p.seam->calls.filter("BRK").last(), QString("BRK 0"));
    }
};

QTEST_MAIN(TestSerialPortWidgetLines)
#include "tst_serialportwidget_lines.moc"
