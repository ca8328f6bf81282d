/*
 * Tests the bridge list dialog, the traffic sparkline and the edit form against a real
 * BridgeManager, reaching the controls by object name or button text as a user would by eye. Most
 * slots build panes and a manager in a Rig, open a dialog over it, queue answers in FakePrompts
 * and click; the click runs the modal exchange and the manager's configurations are then checked.
 * The edit form is also driven alone: a configuration goes in, controls change, config() reads the
 * result. The last two slots send real bytes through a pseudo-terminal and a socat client.
 */
#include "bridge/bridgedialog.h"

#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_link.h"
#include "bridge/bridge_manager.h"
#include "bridge/tcp_listener_endpoint.h"
#include "bridge_config_defaults.h"
#include "listening_addresses.h"
#include "port/settings_service.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QFontMetrics>
#include <QTextDocument>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>

using testsupport::FakePrompts;
using testsupport::waitUntil;

namespace {

using Sample = BridgeLink::Sample;

// A listener has a TCP port in place of its second pane, hence portB of -1. The bridge keeps the
// default of being enabled, so callers that must not start listening clear that flag before
// handing it to a manager.
BridgeConfig listenerConfig(int a, quint16 port)
{
    BridgeConfig c;
    c.portA = a;
    c.portB = -1;
    c.useBuiltinListener = true;
    c.listenPort = port;
    c.autoOpenPeer = false;
    return c;
}

// Panes in pane order (closed unless a test opens one) and the manager over them.
struct Rig
{
    // The panes get their index and settings before the manager learns of them. The COM names are
    // only labels for the dialogs and are independent of the device paths the panes would open.
    explicit Rig(const QStringList &devices)
    {
        for (int i = 0; i < devices.size(); ++i) {
            auto pane = std::make_unique<SerialPortWidget>();
            pane->setPortIndex(i);
            pane->applySettings(SettingsService::defaultPortSettings(devices.at(i)));
            pane->applyFormatSetting(SettingsService::defaultFormatSettings());
            names << QStringLiteral("COM%1").arg(i + 1);
            owned.push_back(std::move(pane));
        }
        // The applier does nothing, so what the manager passes to it leaves no mark on the panes.
        // It is installed before setPorts() brings the panes in.
        manager.setPaneStateApplier(
            [](SerialPortWidget *, bool, FanoutMode, const QStringList &) {});
        QList<SerialPortWidget *> list;
        // The manager receives raw pointers in pane order, so the position in this list is the
        // number used for portA and portB; ownership stays with the rig.
        for (const auto &p : owned)
            list << p.get();
        manager.setPorts(list);
    }
    SerialPortWidget *pane(int i) const { return owned.at(size_t(i)).get(); }

    // Declared before the manager on purpose of lifetime: members are destroyed in reverse order,
    // so the manager goes first, while the panes it was given still exist.
    std::vector<std::unique_ptr<SerialPortWidget>> owned;
    QStringList names;
    BridgeManager manager;
};

// Paths under a folder that does not exist, so a pane that tries to open its device cannot reach a
// real serial port on the test machine.
QStringList fakeDevices(int n)
{
    QStringList d;
    for (int i = 0; i < n; ++i)
        d << QStringLiteral("/nonexistent/ttyBridgeDialog%1").arg(i);
    return d;
}

// Searches the descendants at any depth and needs both the type and the object name to match, so
// controls used here must keep their object names. A miss is logged with the name and gives null.
template <typename T> T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

// Matches the whole caption, so "Edit..." needs its three dots, and the first match wins. Hidden
// buttons are found too, which the isHidden() checks on "Resume" rely on.
QPushButton *button(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    qWarning() << "no button" << text;
    return nullptr;
}

// A row that is not there gives a marker text, so a comparison fails with a readable message
// instead of reading through a null item.
QString cell(QWidget *dialog, int row, int column)
{
    auto *list = child<QTreeWidget>(dialog, "bridgeList");
    QTreeWidgetItem *item = list->topLevelItem(row);
    return item ? item->text(column) : QStringLiteral("<no row>");
}

// Looks the method up by name, so it has to remain a slot or invokable under this name. Caller and
// dialog share a thread, so the call has finished on return and the tests need not wait for the
// dialog's own tick.
void refreshStats(BridgeDialog &dialog)
{
    QMetaObject::invokeMethod(&dialog, "refreshStats");
}

// Returns the label's source text with its markup, so comparisons see the tags and the colour as
// well as the figures.
QString statsText(QWidget *dialog)
{
    return child<QLabel>(dialog, "bridgeStats")->text();
}

// A socat client of a loopback TCP port: stdin goes to the port, the port's bytes to stdout.
struct SocatClient
{
    explicit SocatClient(quint16 port)
    {
        process.setProgram(QStringLiteral("socat"));
        process.setArguments({QStringLiteral("-"), QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
        process.start();
        // This waits for the process only, not for its TCP connection. Tests that send data
        // therefore wait for the link to list a peer first.
        process.waitForStarted(5000);
    }
    ~SocatClient()
    {
        // Closing stdin gives socat an end of input, on which it can leave by itself; it is killed
        // only if it is still running after two seconds.
        process.closeWriteChannel();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    QProcess process;
    QByteArray received;
    // `size` counts from the start of the client, not from this call, because `received` keeps
    // growing. More bytes than asked for may have arrived when it returns true.
    bool readUntil(int size)
    {
        return waitUntil(
            [&] {
                received += process.readAllStandardOutput();
                return received.size() >= size;
            },
            10000);
    }
};

// A switched-off listener bridge of pane 0 on `port`, switched on through the edit form's
// OK with `fill` making the user's other changes; the link once its listener listens.
BridgeLink *switchOnInTheForm(Rig &rig, BridgeDialog &dialog, FakePrompts &prompts, quint16 port,
                              const std::function<void(QDialog *)> &fill)
{
    // The form has no control for the listener flag: the bridge comes in as the quick share
    // makes one, and the user edits it.
    BridgeConfig listener = listenerConfig(0, port);
    // Added while off, so the listener comes up with the settings the form returns and not with
    // those given here.
    listener.enabled = false;
    QString error;
    if (!rig.manager.addLink(listener, &error)) {
        qWarning() << error;
        return nullptr;
    }
    // The answer has to be queued before the click, because the form opens and closes inside
    // click(). The box is ticked before `fill` runs, so a test could still override it.
    prompts.answerDialog([&](QDialog *d) {
        child<QCheckBox>(d, "enabled")->setChecked(true);
        fill(d);
        return int(QDialog::Accepted);
    });
    button(&dialog, "Edit...")->click();
    // A pending answer means the form never opened; a configuration still disabled means the
    // manager did not take the edit. Either way there is no running link to hand out.
    if (prompts.pending() != 0 || !rig.manager.configs().at(0).enabled)
        return nullptr;
    if (!waitUntil([&] { return !bridgetest::listeningAddresses(port).isEmpty(); }))
        return nullptr;
    // Looked up after the edit, so the caller gets the link the manager holds now and not one from
    // before the update.
    return rig.manager.linkAt(0);
}

} // namespace

// Each slot sets up its own objects, so none depends on another having run. A dialog is declared
// after the rig or manager whose address it is given and is thus destroyed first, also when a
// failed check returns early.
class TestBridgeDialog : public QObject
{
    Q_OBJECT

private slots:
    void formatBytes_data();
    void formatBytes();
    void listColumns();
    void selectionAcrossRebuilds();
    void emptyList();
    void suggestedConfig();
    void addEditDelete();
    void refusedAddReopensWithTheEntries();
    void fewerThanTwoPorts();
    void sparkline_data();
    void sparkline();
    void sparklineSizes();
    void editCombosByData();
    void applyAndRead_data();
    void applyAndRead();
    void untouchedFieldsSurvive();
    void fieldVisibility_data();
    void fieldVisibility();
    void listenerAccess();
    void allowedPeersHintShowsWhole();
    void sizeToContents();
    void takingTurnsLine();
    void liveListenerBridge();
    void overflowSuspendsAndResume();

private:
    QColor pixel(const QImage &image, int x, int y) { return image.pixelColor(x, y); }
};

void TestBridgeDialog::formatBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    // The unit is chosen from the byte count before rounding: 1048575 is below 1048576, so it
    // stays in KB, and 1023.999 rounds to 1024.0.
    QTest::newRow("just under a MB") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("1 MB") << qint64(1048576) << "1.0 MB";
    // There is no unit above MB. The first factor is made 64 bits wide, because 5 × 1024 × 1048576
    // = 5368709120 does not fit in an int.
    QTest::newRow("5 GB in 64 bits") << qint64(5) * 1024 * 1048576 << "5120.0 MB";
    // A negative count is below 1024 and so is printed as plain bytes.
    QTest::newRow("negative") << qint64(-5000) << "-5000 B";
}

void TestBridgeDialog::formatBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatBridgeBytes(bytes), text);
}

void TestBridgeDialog::listColumns()
{
    Rig rig(fakeDevices(3));
    BridgeConfig named;
    named.name = QStringLiteral("Meter");
    named.portA = 0;
    named.portB = 1;
    named.direction = BridgeDirection::AToB;
    named.enabled = false;
    BridgeConfig unnamed = named;
    unnamed.name.clear();
    unnamed.portA = 1;
    unnamed.portB = 2; // beyond the names the dialog is given
    unnamed.direction = BridgeDirection::BToA;
    BridgeConfig listener = listenerConfig(2, 2217);
    listener.enabled = false;
    listener.direction = BridgeDirection::Both;
    rig.manager.setConfigs({named, unnamed, listener});
    // setConfigs() returns nothing that is checked, so the count shows that none of the three was
    // turned away before the rows are compared.
    QCOMPARE(rig.manager.configs().size(), 3);
    // Only the first bridge is switched on, and it is done through updateLink(). Row 0 can then
    // show the tick and a live state, while the other two show an empty cell and "Off".
    rig.manager.updateLink(
        0,
        [&] {
            BridgeConfig on = named;
            on.enabled = true;
            return on;
        }(),
        nullptr);

    // The dialog gets two names for three panes. Pane 2 therefore has no label, which shows as an
    // empty End B in row 1 and an empty End A in row 2.
    BridgeDialog dialog(&rig.manager, rig.names.mid(0, 2));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Bridges"));
    QCOMPARE(dialog.size(), QSize(760, 420));
    auto *list = child<QTreeWidget>(&dialog, "bridgeList");
    QCOMPARE(list->columnCount(), 6);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("On"));
    QCOMPARE(list->headerItem()->text(3), QString());
    QCOMPARE(list->headerItem()->text(5), QStringLiteral("Status"));
    QVERIFY(!list->rootIsDecorated());

    // The expected status is read from the link, because this test does not fix which state an
    // enabled bridge over two closed panes is in.
    const QStringList row0 = {
        QString(QChar(0x2713)), "Meter", "COM1",
        QString(QChar(0x2192)), "COM2",  bridgeStateText(rig.manager.linkAt(0)->state())};
    // For the reverse direction the arrow turns and the ends stay in their columns: End A is still
    // COM2.
    const QStringList row1 = {QString(), "(unnamed)", "COM2", QString(QChar(0x2190)),
                              QString(), "Off"};
    const QStringList row2 = {
        QString(), "(unnamed)", QString(), QString(QChar(0x21C4)), "TCP :2217 (built-in)", "Off"};
    const QList<QStringList> rows = {row0, row1, row2};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c)
            QCOMPARE(cell(&dialog, r, c), rows.at(r).at(c));
    }
    // A number without an enumerator gives an empty text.
    QCOMPARE(bridgeStateText(BridgeState(9)), QString());

    // The Status column follows the link at the next tick without a rebuild.
    list->topLevelItem(1)->setText(5, QStringLiteral("stale"));
    list->topLevelItem(2)->setText(5, QStringLiteral("stale"));
    refreshStats(dialog);
    QCOMPARE(cell(&dialog, 1, 5), QStringLiteral("Off"));
    QCOMPARE(cell(&dialog, 2, 5), QStringLiteral("Off"));
}

void TestBridgeDialog::selectionAcrossRebuilds()
{
    Rig rig(fakeDevices(4));
    BridgeConfig a;
    a.portA = 0;
    a.portB = 1;
    a.enabled = false;
    BridgeConfig b = a;
    b.portA = 2;
    b.portB = 3;
    BridgeConfig c = a;
    c.portA = 1;
    c.portB = 2;
    // The third bridge shares a pane with each of the other two but joins a pair of its own, COM2
    // and COM3, so the three can stand side by side.
    c.direction = BridgeDirection::AToB;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    rig.manager.setConfigs({a, b, c});
    BridgeDialog dialog(&rig.manager, rig.names);
    // A dialog opened over existing bridges starts with its first row current.
    QCOMPARE(dialog.selectedRow(), 0);
    auto *list = child<QTreeWidget>(&dialog, "bridgeList");

    list->setCurrentItem(list->topLevelItem(1));
    rig.manager.removeLink(0); // another deletes a bridge: row 1 still exists
    QCOMPARE(list->topLevelItemCount(), 2);
    // The selection is kept by row number, not by bridge: "b" was selected in row 1, and after "a"
    // is removed the same row holds "c".
    QCOMPARE(dialog.selectedRow(), 1);
    QCOMPARE(cell(&dialog, 1, 1), QStringLiteral("c"));

    rig.manager.removeLink(1); // the selected row is gone: the first row becomes current
    QCOMPARE(dialog.selectedRow(), 0);
    QCOMPARE(cell(&dialog, 0, 1), QStringLiteral("b"));
}

void TestBridgeDialog::emptyList()
{
    FakePrompts prompts;
    Rig rig(fakeDevices(2));
    BridgeConfig one;
    one.enabled = false;
    rig.manager.setConfigs({one});
    BridgeDialog dialog(&rig.manager, rig.names);
    // Checked first, so that the disabled state after the deletion is known to be a change.
    QVERIFY(button(&dialog, "Edit...")->isEnabled());
    // Nothing dropped: both figures in the text colour.
    QCOMPARE(statsText(&dialog),
             QStringLiteral("<b>Disabled</b><br/>A→B&nbsp; 0 B &nbsp; 0 B/s &nbsp; queue 0 B "
                            "&nbsp; <span style='color:palette(text)'>dropped 0 B</span><br/>"
                            "B→A&nbsp; 0 B &nbsp; 0 B/s &nbsp; queue 0 B &nbsp; <span "
                            "style='color:palette(text)'>dropped 0 B</span>"));
    QVERIFY(button(&dialog, "Resume")->isHidden());

    // No answer is queued for this click. The fake records each prompt, so an empty call list
    // proves that the deletion asked for no confirmation.
    button(&dialog, "Delete")->click(); // asks nothing
    QCOMPARE(prompts.calls().size(), 0);
    QCOMPARE(rig.manager.configs().size(), 0);
    // With no rows left the selection is -1, and what belonged to the deleted bridge has to go as
    // well: the figures, the Resume button, the throttle note and the samples.
    QCOMPARE(dialog.selectedRow(), -1);
    QVERIFY(!button(&dialog, "Edit...")->isEnabled());
    QVERIFY(!button(&dialog, "Delete")->isEnabled());
    QVERIFY(statsText(&dialog).isEmpty());
    QVERIFY(button(&dialog, "Resume")->isHidden());
    QVERIFY(child<QLabel>(&dialog, "throttleNote")->isHidden());
    QVERIFY(child<BridgeSparkline>(&dialog, "bridgeSparkline")->samples().isEmpty());
}

void TestBridgeDialog::suggestedConfig()
{
    Rig rig(fakeDevices(2));
    BridgeConfig existing;
    existing.enabled = false;
    rig.manager.setConfigs({existing});
    BridgeDialog dialog(&rig.manager, rig.names);
    const BridgeConfig c = dialog.suggestedConfig();
    // The number is the count of bridges plus one: one existing bridge gives "Bridge 2", and the
    // empty manager below gives "Bridge 1".
    QCOMPARE(c.name, QStringLiteral("Bridge 2"));
    // The first two ports are suggested although the existing bridge already joins them; the
    // suggestion does not look for a free pair.
    QCOMPARE(c.portA, 0);
    QCOMPARE(c.portB, 1);
    QCOMPARE(c.useBuiltinListener, false);
    QCOMPARE(c.listenPort, quint16(2217));
    QCOMPARE(c.listenAllInterfaces, false);
    QCOMPARE(c.autoOpenPeer, true);
    QCOMPARE(c.protocol, ProtocolMode::Transparent);
    QVERIFY(c.allowedPeers.isEmpty());
    bridgetest::verifyNewBridgeDefaults(c);
    // A failed check inside the helper returns only from the helper, so this slot has to ask for
    // the failure and leave by itself.
    if (QTest::currentTestFailed())
        return;

    // One port name: end B suggests the same port (the manager refuses it on OK).
    BridgeManager empty;
    BridgeDialog single(&empty, {QStringLiteral("COM1")});
    // With a single name there is no port 1 to point at, so the suggestion for end B stays within
    // the list at 0.
    QCOMPARE(single.suggestedConfig().portB, 0);
    QCOMPARE(single.suggestedConfig().name, QStringLiteral("Bridge 1"));
}

void TestBridgeDialog::addEditDelete()
{
    FakePrompts prompts;
    Rig rig(fakeDevices(3));
    BridgeDialog dialog(&rig.manager, rig.names);

    // A new bridge from the form's OK: COM1 → COM3, switched off so nothing opens.
    prompts.answerDialog([](QDialog *d) {
        // The spaces around the name are there to be trimmed; the stored name is compared without
        // them.
        child<QLineEdit>(d, "name")->setText(QStringLiteral("  First  "));
        auto *endB = child<QComboBox>(d, "endB");
        endB->setCurrentIndex(2);
        auto *direction = child<QComboBox>(d, "direction");
        // Choices are picked by their stored value, not by position, so reordering the items does
        // not change what the test selects. Value 0 is A to B.
        direction->setCurrentIndex(direction->findData(0));
        child<QCheckBox>(d, "enabled")->setChecked(false);
        return int(QDialog::Accepted);
    });
    button(&dialog, "New...")->click();
    QCOMPARE(prompts.pending(), 0);
    QCOMPARE(rig.manager.configs().size(), 1);
    QCOMPARE(rig.manager.configs().at(0).name, QStringLiteral("First"));
    QCOMPARE(rig.manager.configs().at(0).portB, 2);
    QCOMPARE(cell(&dialog, 0, 4), QStringLiteral("COM3"));
    // Each dialog or message box counts as one call. One call means that only the form was shown.
    QCOMPARE(prompts.calls().size(), 1); // no fan-in warning

    // A second bridge into COM3 from COM2: added, then the fan-in warning.
    prompts.answerDialog([](QDialog *d) {
        child<QComboBox>(d, "endA")->setCurrentIndex(1);
        child<QComboBox>(d, "endB")->setCurrentIndex(2);
        auto *direction = child<QComboBox>(d, "direction");
        direction->setCurrentIndex(direction->findData(0));
        child<QCheckBox>(d, "enabled")->setChecked(false);
        return int(QDialog::Accepted);
    });
    // Answers are used up in the order they were queued: the form's first, then this one for the
    // warning that follows it within the same click.
    prompts.answerButton(QMessageBox::Ok);
    button(&dialog, "New...")->click();
    QCOMPARE(rig.manager.configs().size(), 2);
    // Three calls so far: the first form, the second form and the warning, which therefore sits at
    // index 2.
    QCOMPARE(prompts.calls().size(), 3);
    const FakePrompts::Call warning = prompts.calls().at(2);
    QCOMPARE(warning.title, QStringLiteral("Bridges"));
    QVERIFY2(warning.text.contains(QStringLiteral("more than one bridge")),
             qPrintable(warning.text));
    // Adding a bridge leaves the selection on the first row, so the new one has to be selected
    // before it can be edited.
    QCOMPARE(dialog.selectedRow(), 0);

    // Editing the second bridge: the form opens with its values, no fan-in warning.
    child<QTreeWidget>(&dialog, "bridgeList")
        ->setCurrentItem(child<QTreeWidget>(&dialog, "bridgeList")->topLevelItem(1));
    QString opened;
    prompts.answerDialog([&](QDialog *d) {
        // The text is read inside the callback, while the form is open, and compared after the
        // click has returned.
        opened = child<QComboBox>(d, "endA")->currentText();
        child<QLineEdit>(d, "name")->setText(QStringLiteral("Second"));
        return int(QDialog::Accepted);
    });
    button(&dialog, "Edit...")->click();
    QCOMPARE(opened, QStringLiteral("COM2"));
    // One more call than before. The edited bridge still shares COM3 with the first, yet the
    // warning is not repeated.
    QCOMPARE(prompts.calls().size(), 4);
    QCOMPARE(rig.manager.configs().at(1).name, QStringLiteral("Second"));
    QCOMPARE(cell(&dialog, 1, 1), QStringLiteral("Second"));
    QCOMPARE(dialog.selectedRow(), 1);

    // A cancelled edit changes nothing.
    prompts.answerDialog(int(QDialog::Rejected));
    button(&dialog, "Edit...")->click();
    QCOMPARE(rig.manager.configs().at(1).name, QStringLiteral("Second"));

    // Deleting asks nothing.
    button(&dialog, "Delete")->click();
    // Five calls: two new forms, the warning, the accepted edit and the cancelled one. The
    // deletion adds none, and it removes the selected second bridge, so "First" stays.
    QCOMPARE(prompts.calls().size(), 5);
    QCOMPARE(rig.manager.configs().size(), 1);
    QCOMPARE(cell(&dialog, 0, 1), QStringLiteral("First"));
}

void TestBridgeDialog::refusedAddReopensWithTheEntries()
{
    FakePrompts prompts;
    Rig rig(fakeDevices(2));
    BridgeConfig existing;
    existing.portA = 0;
    existing.portB = 1;
    existing.direction = BridgeDirection::AToB;
    existing.enabled = false;
    rig.manager.setConfigs({existing});
    BridgeDialog dialog(&rig.manager, rig.names);

    // The same direction again: refused, the form comes back with the user's name.
    prompts.answerDialog([](QDialog *d) {
        // A name of the user's own makes the reopened form distinguishable from a fresh
        // suggestion, which would be "Bridge 2".
        child<QLineEdit>(d, "name")->setText(QStringLiteral("Again"));
        auto *direction = child<QComboBox>(d, "direction");
        direction->setCurrentIndex(direction->findData(0));
        child<QCheckBox>(d, "enabled")->setChecked(false);
        return int(QDialog::Accepted);
    });
    prompts.answerButton(QMessageBox::Ok);
    QString reopenedName;
    int reopenedDirection = -1;
    QDialog *second = nullptr;
    prompts.answerDialog([&](QDialog *d) {
        // Kept only to prove that the form came up again; after the click it is tested for null
        // and not used otherwise.
        second = d;
        reopenedName = child<QLineEdit>(d, "name")->text();
        reopenedDirection = child<QComboBox>(d, "direction")->currentData().toInt();
        // The user turns it round: accepted.
        auto *direction = child<QComboBox>(d, "direction");
        direction->setCurrentIndex(direction->findData(1));
        return int(QDialog::Accepted);
    });
    // This one click runs the whole exchange: form, refusal, form again. The three answers must be
    // queued beforehand, and none pending afterwards means each step took place.
    button(&dialog, "New...")->click();
    QCOMPARE(prompts.pending(), 0);
    QCOMPARE(prompts.calls().at(1).title, QStringLiteral("Bridges"));
    // Index 0 is the first form, so the refusal is at index 1 and the reopened form at index 2.
    QCOMPARE(prompts.calls().at(1).text, QStringLiteral("That direction is already bridged"));
    QCOMPARE(reopenedName, QStringLiteral("Again"));
    QCOMPARE(reopenedDirection, 0);
    QVERIFY(second);
    QCOMPARE(rig.manager.configs().size(), 2);
    // The opposite direction over the same two ports counts as a different bridge and is accepted
    // beside the existing one.
    QCOMPARE(rig.manager.configs().at(1).direction, BridgeDirection::BToA);

    // Refused and then cancelled: nothing added.
    prompts.answerDialog([](QDialog *d) {
        auto *direction = child<QComboBox>(d, "direction");
        direction->setCurrentIndex(direction->findData(0));
        return int(QDialog::Accepted);
    });
    prompts.answerButton(QMessageBox::Ok);
    // Cancelling the reopened form ends the exchange. The refused entries must not be stored, so
    // the count stays at two.
    prompts.answerDialog(int(QDialog::Rejected));
    button(&dialog, "New...")->click();
    QCOMPARE(prompts.pending(), 0);
    QCOMPARE(rig.manager.configs().size(), 2);
}

void TestBridgeDialog::fewerThanTwoPorts()
{
    FakePrompts prompts;
    Rig rig(fakeDevices(1));
    BridgeDialog dialog(&rig.manager, rig.names);
    prompts.answerButton(QMessageBox::Ok);
    button(&dialog, "New...")->click();
    // The message is the only prompt: with one port the form is not opened at all.
    QCOMPARE(prompts.calls().size(), 1);
    QCOMPARE(prompts.calls().at(0).kind, FakePrompts::Kind::Message);
    QCOMPARE(prompts.calls().at(0).icon, QMessageBox::Information);
    QCOMPARE(prompts.calls().at(0).title, QStringLiteral("Bridges"));
    QCOMPARE(
        prompts.calls().at(0).text,
        QStringLiteral("A bridge joins two ports; add a second port first (Edit > Add Port)."));
    QCOMPARE(rig.manager.configs().size(), 0);
}

// Pixels of a painted sparkline: each check names a pixel and what it must be.
void TestBridgeDialog::sparkline_data()
{
    // 240 px is the least width that gives 120 samples two pixels each, so the rows at 240 and 239
    // px sit on either side of that step.
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<Sample>>("samples");
    // "x,y,colour" with colour one of base, blue, green, mid, red-over-base,
    // red-over-blue, red-over-green.
    QTest::addColumn<QStringList>("checks");

    // Height 56: mid 28, bars at most 26 px.
    QList<Sample> full(120, Sample{100, 50, 0});
    // The largest figure sets the scale: 100 gives 26 px, rows 2 to 27 above the middle, and 50
    // gives 50 × 26 / 100 = 13 px below it. That lower bar is counted from row 28, whose own
    // pixels show the baseline, so green ends at row 40 and row 41 is base.
    QTest::newRow("240 px: 2-px bars fill the width")
        << 240 << full
        << QStringList{"0,27,blue",  "1,27,blue", "0,2,blue",   "0,1,base",   "0,29,green",
                       "0,40,green", "0,41,base", "239,2,blue", "120,28,mid", "239,28,mid"};
    // One pixel short of two per sample, so the bars narrow to one. 120 of them end at the right
    // edge and begin at column 239 − 120 = 119; the baseline still runs from column 0.
    QTest::newRow("239 px: 1-px bars, right-aligned")
        << 239 << full << QStringList{"118,27,base", "119,27,blue",  "238,27,blue",
                                      "118,40,base", "119,40,green", "0,28,mid"};
    QList<Sample> few = {Sample{10, 0, 0}, Sample{5, 10, 0}, Sample{0, 0, 7}};
    // scale 10: 10 → 26 px, 5 → 13 px (5 × 26 / 10 = 13); newest bar touches the right edge.
    QTest::newRow("300 px: three samples on the right")
        << 300 << few
        << QStringList{
               "293,27,base", "294,2,blue",          "295,2,blue",           "294,1,base",
               "296,14,base", "296,15,blue",         "296,29,green",         "296,53,green",
               "296,54,base", "298,0,red-over-base", "299,55,red-over-base", "298,10,red-over-base",
               "297,0,base",  "293,0,base"};
    QList<Sample> droppedOverBars = {Sample{4, 4, 1}};
    // The red is translucent and laid over what is already there, so its expected colour depends
    // on the ground: base at the top and bottom edges, blue and green on the bars.
    QTest::newRow("a dropped second over both bars")
        << 240 << droppedOverBars
        << QStringList{"238,0,red-over-base", "238,2,red-over-blue", "239,30,red-over-green",
                       "239,55,red-over-base", "237,30,base"};
    QList<Sample> rounding = {Sample{3, 0, 0}, Sample{1, 0, 0}};
    // scale 3: 3 → 26 px, 1 → 26 / 3 = 8 px (the product first, then the division).
    QTest::newRow("heights in whole pixels")
        << 240 << rounding
        << QStringList{"238,19,base", "238,20,blue", "238,27,blue", "236,2,blue"};
}

void TestBridgeDialog::sparkline()
{
    QFETCH(int, width);
    QFETCH(QList<Sample>, samples);
    QFETCH(QStringList, checks);
    BridgeSparkline spark;
    spark.resize(width, 56);
    spark.setSamples(samples);
    QImage image(width, 56, QImage::Format_ARGB32);
    // Black is none of the expected colours, so an area the widget leaves unpainted shows up as a
    // wrong pixel instead of passing for the background.
    image.fill(Qt::black);
    spark.render(&image);

    const QColor base = spark.palette().color(QPalette::Base);
    const QColor mid = spark.palette().color(QPalette::Mid);
    const QColor blue(0x2e, 0x86, 0xc1);
    const QColor green(0x28, 0xb4, 0x63);
    // Paints the same translucent red over one pixel of the given colour and reads it back. The
    // expected value thus goes through QPainter's own blending and rounding instead of a formula
    // that might be off by one.
    const auto overlay = [](const QColor &under) {
        QImage one(1, 1, QImage::Format_ARGB32);
        one.fill(under);
        QPainter p(&one);
        p.fillRect(0, 0, 1, 1, QColor(0xc0, 0x39, 0x2b, 90));
        p.end();
        return one.pixelColor(0, 0);
    };
    const QHash<QString, QColor> colours = {
        {"base", base},
        {"mid", mid},
        {"blue", blue},
        {"green", green},
        {"red-over-base", overlay(base)},
        {"red-over-blue", overlay(blue)},
        {"red-over-green", overlay(green)},
    };
    for (const QString &check : checks) {
        const QStringList parts = check.split(',');
        const int x = parts.at(0).toInt();
        const int y = parts.at(1).toInt();
        const QColor want = colours.value(parts.at(2));
        // A misspelt colour name in a check gives an invalid colour; this reports the faulty check
        // itself instead of a misleading pixel mismatch.
        QVERIFY2(want.isValid(), qPrintable(check));
        const QColor got = image.pixelColor(x, y);
        QVERIFY2(
            got.rgb() == want.rgb(),
            qPrintable(QStringLiteral("%1: got %2, want %3").arg(check, got.name(), want.name())));
    }
}

void TestBridgeDialog::sparklineSizes()
{
    BridgeSparkline spark;
    QCOMPARE(spark.minimumHeight(), 48);
    QCOMPARE(spark.sizeHint(), QSize(360, 56));

    // No samples: only "No traffic yet" in the mid colour, no bars, no baseline.
    spark.resize(240, 56);
    QImage image(240, 56, QImage::Format_ARGB32);
    spark.render(&image);
    const QColor base = spark.palette().color(QPalette::Base);
    const QColor mid = spark.palette().color(QPalette::Mid);
    int textPixels = 0;
    bool baselineWhole = true;
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 240; ++x) {
            const QRgb p = image.pixel(x, y);
            // Neither bar colour may occur anywhere when there is nothing to plot.
            QVERIFY(p != QColor(0x2e, 0x86, 0xc1).rgb() && p != QColor(0x28, 0xb4, 0x63).rgb());
            // Counts what is not background. The glyphs are not compared as such, because their
            // pixels depend on the font; more than twenty is taken as text being present.
            if (p != base.rgb())
                ++textPixels;
            // A baseline would fill the whole of row 28 with the mid colour, so a single other
            // pixel in that row proves it was not drawn.
            if (y == 28 && p != mid.rgb())
                baselineWhole = false;
        }
    }
    QVERIFY(textPixels > 20);
    QVERIFY(!baselineWhole);
    // The text sits in the middle: the outer columns stay base.
    for (int y = 0; y < 56; ++y) {
        QCOMPARE(image.pixel(0, y), base.rgb());
        QCOMPARE(image.pixel(239, y), base.rgb());
    }
}

void TestBridgeDialog::editCombosByData()
{
    BridgeEditDialog dialog({"COM1", "COM2"}, BridgeConfig());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Bridge"));
    // Collects the stored values in display order, so one comparison fixes both which choices are
    // offered and how they are sorted.
    const auto data = [&](const char *name) {
        QList<int> values;
        auto *combo = child<QComboBox>(&dialog, name);
        for (int i = 0; i < combo->count(); ++i)
            values << combo->itemData(i).toInt();
        return values;
    };
    // The display order differs from the numeric one in three of these boxes; code that took the
    // row for the value would mix up protocols 2 and 3, for example.
    QCOMPARE(data("protocolMode"), (QList<int>{0, 1, 3, 2}));
    QCOMPARE(data("overflowPolicy"), (QList<int>{2, 0, 1, 3}));
    QCOMPARE(data("fanoutMode"), (QList<int>{1, 2, 0}));
    QCOMPARE(data("framingMode"), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(data("direction"), (QList<int>{0, 1, 2}));
    QCOMPARE(data("udpTarget"), (QList<int>{0, 1, 2}));
    auto *tabs = child<QTabWidget>(&dialog, "tabs");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Connection"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Protocol"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Capture"));
    for (int i = 0; i < 3; ++i) {
        // Each page must sit in a scroll area that resizes its content and offers no sideways
        // scrolling, so that only height can run out.
        auto *scroll = qobject_cast<QScrollArea *>(tabs->widget(i));
        QVERIFY(scroll);
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
    }

    // Each stored value selects the item with that data, not that position.
    BridgeConfig c;
    c.protocol = ProtocolMode::ModbusGateway;
    c.flow.overflowPolicy = BridgeOverflowPolicy::StopBridge;
    c.fanoutMode = FanoutMode::AllClientsShare;
    c.logHex = false;
    BridgeEditDialog set({"COM1", "COM2"}, c);
    // The Modbus gateway has value 2 but stands in row 3, and the shared fan-out has value 0 but
    // stands in row 2. Reading the form back has to return the values, not the rows.
    QCOMPARE(child<QComboBox>(&set, "protocolMode")->currentIndex(), 3);
    QCOMPARE(child<QComboBox>(&set, "overflowPolicy")->currentIndex(), 3);
    QCOMPARE(child<QComboBox>(&set, "fanoutMode")->currentIndex(), 2);
    QCOMPARE(child<QComboBox>(&set, "logFormat")->currentIndex(), 1);
    const BridgeConfig back = set.config();
    QCOMPARE(back.protocol, ProtocolMode::ModbusGateway);
    QCOMPARE(back.flow.overflowPolicy, BridgeOverflowPolicy::StopBridge);
    QCOMPARE(back.fanoutMode, FanoutMode::AllClientsShare);
    QCOMPARE(back.logHex, false);
}

// One configuration field opened in the form (and optionally one control changed) and
// read back: "what" names the case, handled in applyAndRead.
void TestBridgeDialog::applyAndRead_data()
{
    // applyAndRead() compares these texts literally, so a new row needs its own branch there; a
    // text without a branch would build the form and check nothing.
    QTest::addColumn<QString>("what");
    QTest::newRow("listener replaces End B, PortB and the flag kept") << "listener";
    QTest::newRow("ListenPort 0 opens as 2217") << "listen port 0";
    QTest::newRow("1000 bytes open as 1 KB") << "queue 1000";
    QTest::newRow("256 KB gives the limit and watermarks") << "queue 256 KB";
    QTest::newRow("1048576 KB computed in 64 bits") << "queue 1048576 KB";
    QTest::newRow("delimiter 0d0a") << "delimiter 0d0a";
    QTest::newRow("delimiter 0D 0A") << "delimiter 0D 0A";
    QTest::newRow("delimiter without a hex digit keeps the old") << "delimiter xyz";
    QTest::newRow("empty delimiter keeps the old") << "delimiter empty";
    QTest::newRow("delimiter opens as upper-case hex") << "delimiter shown";
    QTest::newRow("capture without a path is off") << "capture no path";
    QTest::newRow("capture with a path is on, trimmed") << "capture path";
    QTest::newRow("rotate 0 opens as 1 MB") << "rotate 0";
    QTest::newRow("rotate 16 MB") << "rotate 16";
    QTest::newRow("rotate above 4096 MB opens as 4096") << "rotate huge";
    QTest::newRow("rotate bytes in 64 bits") << "rotate 4096";
    QTest::newRow("allowed clients trimmed, blank lines dropped") << "allowed";
    QTest::newRow("ports clamped to the list") << "ports clamped";
    QTest::newRow("name trimmed, check boxes and spin boxes") << "plain fields";
}

void TestBridgeDialog::applyAndRead()
{
    QFETCH(QString, what);
    const QStringList names = {"COM1", "COM2", "COM3"};
    BridgeConfig c;
    c.portA = 0;
    c.portB = 2;
    // Only what has to be in the configuration before the form opens is set in this first chain.
    // The second chain works the controls and reads the result.
    if (what == "listener") {
        c.useBuiltinListener = true;
        c.portB = 1;
        c.listenPort = 4001;
    } else if (what == "listen port 0") {
        c.listenPort = 0;
    } else if (what == "queue 1000") {
        c.flow.queueLimitBytes = 1000;
    } else if (what == "delimiter shown") {
        c.framing.delimiter = QByteArray("\x0d\xab", 2);
    } else if (what == "rotate 0") {
        c.logRotateBytes = 0;
    } else if (what == "rotate 16") {
        c.logRotateBytes = 16777216;
    } else if (what == "rotate huge") {
        // 5000 MB lies above the 4096 the box can show, and the product is formed in 64 bits.
        c.logRotateBytes = qint64(5000) * 1048576;
    } else if (what == "ports clamped") {
        c.portA = -3;
        c.portB = 9;
    }
    BridgeEditDialog dialog(names, c);

    if (what == "listener") {
        QVERIFY(child<QComboBox>(&dialog, "endB")->isHidden());
        QVERIFY(!child<QSpinBox>(&dialog, "listenPort")->isHidden());
        QCOMPARE(child<QSpinBox>(&dialog, "listenPort")->value(), 4001);
        // End B is hidden for a listener, but its box still exists. Moving it must not leak into
        // the result: PortB stays at the stored 1 and not the 2 set here.
        child<QComboBox>(&dialog, "endB")->setCurrentIndex(2);
        child<QSpinBox>(&dialog, "listenPort")->setValue(4002);
        const BridgeConfig out = dialog.config();
        QCOMPARE(out.portB, 1);
        QCOMPARE(out.useBuiltinListener, true);
        QCOMPARE(out.listenPort, quint16(4002));
    } else if (what == "listen port 0") {
        QVERIFY(!child<QComboBox>(&dialog, "endB")->isHidden());
        QVERIFY(child<QSpinBox>(&dialog, "listenPort")->isHidden());
        // The port is corrected even though its box is hidden for a bridge between two panes, and
        // the corrected value is what config() returns.
        QCOMPARE(child<QSpinBox>(&dialog, "listenPort")->value(), 2217);
        QCOMPARE(dialog.config().listenPort, quint16(2217));
        QCOMPARE(dialog.config().portB, 2);
    } else if (what == "queue 1000") {
        // 1000 / 1024 would be 0 in whole KB; the box shows its smallest useful size instead.
        QCOMPARE(child<QSpinBox>(&dialog, "bufferLimit")->value(), 1);
    } else if (what.startsWith("queue ")) {
        const int kb = what == "queue 256 KB" ? 256 : 1048576;
        child<QSpinBox>(&dialog, "bufferLimit")->setValue(kb);
        const BridgeConfig out = dialog.config();
        // The largest box value gives 1048576 × 1024 = 1073741824 bytes. That still fits in an
        // int, but three times it, needed for the high mark, is 3221225472 and does not.
        const qint64 bytes = qint64(kb) * 1024;
        QCOMPARE(out.flow.queueLimitBytes, bytes);
        QCOMPARE(out.flow.highWatermark, bytes * 3 / 4);
        QCOMPARE(out.flow.lowWatermark, bytes / 4);
        if (kb == 256) {
            QCOMPARE(out.flow.queueLimitBytes, qint64(262144));
            QCOMPARE(out.flow.highWatermark, qint64(196608));
            QCOMPARE(out.flow.lowWatermark, qint64(65536));
        } else {
            QCOMPARE(out.flow.queueLimitBytes, qint64(1073741824));
        }
    } else if (what.startsWith("delimiter ") && what != "delimiter shown") {
        auto *framing = child<QComboBox>(&dialog, "framingMode");
        framing->setCurrentIndex(framing->findData(2));
        const QString text = what == "delimiter 0d0a"    ? QStringLiteral("0d0a")
                             : what == "delimiter 0D 0A" ? QStringLiteral("0D 0A")
                             : what == "delimiter xyz"   ? QStringLiteral("xyz")
                                                         : QString();
        child<QLineEdit>(&dialog, "delimiter")->setText(text);
        const BridgeConfig out = dialog.config();
        // Text without a hex digit and empty text both keep the delimiter the form was opened
        // with, here the default line feed. The two spellings of 0D 0A, with or without a space
        // and in either case, give the same two bytes.
        const QByteArray want =
            text.isEmpty() || text == "xyz" ? QByteArray("\x0a") : QByteArray("\x0d\x0a");
        QCOMPARE(out.framing.delimiter, want);
        QCOMPARE(out.framing.mode, BridgeFramingMode::Delimiter);
    } else if (what == "delimiter shown") {
        QCOMPARE(child<QLineEdit>(&dialog, "delimiter")->text(), QStringLiteral("0DAB"));
    } else if (what == "capture no path" || what == "capture path") {
        child<QCheckBox>(&dialog, "logEnabled")->setChecked(true);
        if (what == "capture path")
            child<QLineEdit>(&dialog, "logFile")->setText(QStringLiteral("  /tmp/cap.log "));
        const BridgeConfig out = dialog.config();
        // The tick alone is not enough: without a path the capture reads back as switched off.
        QCOMPARE(out.logEnabled, what == "capture path");
        QCOMPARE(out.logFilePath,
                 what == "capture path" ? QStringLiteral("/tmp/cap.log") : QString());
    } else if (what.startsWith("rotate ")) {
        auto *rotate = child<QSpinBox>(&dialog, "logRotate");
        const int want = what == "rotate 0" ? 1 : what == "rotate 16" ? 16 : 4096;
        // Three of the cases check how a stored size opens; the fourth sets the box itself to test
        // the way back.
        if (what != "rotate 4096")
            QCOMPARE(rotate->value(), want);
        else
            rotate->setValue(4096);
        QCOMPARE(dialog.config().logRotateBytes, qint64(rotate->value()) * 1048576);
        // 4096 × 1048576 = 4294967296 is 2 to the power of 32, one more than 32 bits can hold.
        if (what == "rotate 4096")
            QCOMPARE(dialog.config().logRotateBytes, qint64(4294967296LL));
    } else if (what == "allowed") {
        child<QPlainTextEdit>(&dialog, "allowedPeers")
            ->setPlainText(QStringLiteral("  192.168.1.10 \n\n   \n10.0.0.0/8\n"));
        // Entries are cut at line ends and trimmed, and lines left empty are dropped, so six lines
        // of input give two clients.
        QCOMPARE(dialog.config().allowedPeers, (QStringList{"192.168.1.10", "10.0.0.0/8"}));
    } else if (what == "ports clamped") {
        // Out-of-range ports move to the nearest end of the list: -3 becomes 0, and 9 becomes 2,
        // the last of three.
        QCOMPARE(child<QComboBox>(&dialog, "endA")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(&dialog, "endB")->currentIndex(), 2);
    } else if (what == "plain fields") {
        child<QLineEdit>(&dialog, "name")->setText(QStringLiteral("  Meter gateway "));
        child<QCheckBox>(&dialog, "enabled")->setChecked(false);
        child<QCheckBox>(&dialog, "autoOpen")->setChecked(false);
        child<QCheckBox>(&dialog, "showForwarded")->setChecked(false);
        child<QCheckBox>(&dialog, "floodGuard")->setChecked(false);
        child<QSpinBox>(&dialog, "idleGap")->setValue(12);
        child<QSpinBox>(&dialog, "fixedLength")->setValue(300);
        child<QSpinBox>(&dialog, "maxBytes")->setValue(100);
        child<QSpinBox>(&dialog, "maxHold")->setValue(70);
        child<QSpinBox>(&dialog, "answerTimeout")->setValue(1500);
        child<QSpinBox>(&dialog, "modbusTimeout")->setValue(900);
        auto *framing = child<QComboBox>(&dialog, "framingMode");
        framing->setCurrentIndex(framing->findData(3));
        const BridgeConfig out = dialog.config();
        QCOMPARE(out.name, QStringLiteral("Meter gateway"));
        QVERIFY(!out.enabled && !out.autoOpenPeer && !out.showForwardedInDisplay);
        QVERIFY(!out.flow.floodGuardEnabled);
        QCOMPARE(out.framing.idleGapMs, 12);
        QCOMPARE(out.framing.fixedLength, 300);
        QCOMPARE(out.framing.maxBytes, 300); // sanitized: raised to the fixed length
        QCOMPARE(out.framing.maxHoldMs, 70);
        QCOMPARE(out.arbiterResponseTimeoutMs, 1500);
        QCOMPARE(out.modbusTransactionTimeoutMs, 900);
    }
}

void TestBridgeDialog::untouchedFieldsSurvive()
{
    BridgeConfig c;
    c.useBuiltinListener = false;
    // Needs more than 32 bits, so a detour through an int on the way out would show. The figures
    // from here on also differ from their defaults, so a config() that started from a fresh
    // BridgeConfig instead of the one it was given would fail.
    c.displayMuteBytesPerSec = 123456789012LL;
    c.arbiterMaxQueuedRequests = 7;
    c.flow.sinkPendingLimitBytes = 12345;
    c.flow.floodRateBytesPerSec = 999999;
    c.flow.floodWindowMs = 1234;
    BridgeEditDialog dialog({"COM1", "COM2"}, c);
    // The flow figures lie within the ranges that sanitized() accepts, so cleaning the policy on
    // the way out must leave them as they are.
    const BridgeConfig out = dialog.config();
    QCOMPARE(out.useBuiltinListener, false);
    QCOMPARE(out.displayMuteBytesPerSec, 123456789012LL);
    QCOMPARE(out.arbiterMaxQueuedRequests, 7);
    QCOMPARE(out.flow.sinkPendingLimitBytes, qint64(12345));
    QCOMPARE(out.flow.floodRateBytesPerSec, qint64(999999));
    QCOMPARE(out.flow.floodWindowMs, 1234);
}

void TestBridgeDialog::fieldVisibility_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("fanout");
    QTest::addColumn<QString>("shown"); // rows shown among the optional ones
    QTest::addColumn<QString>("hint");
    // The hint text is compared only where a row gives one; an empty hint leaves the text
    // unchecked, and `shown` then decides whether the label may appear.
    const QString modbus = "Modbus RTU has no length field, so the serial side needs \"Cut on "
                           "idle gap\" framing for a reply to be recognised as one frame.";
    const QString server = "The network end speaks Telnet. Point a client at it with "
                           "rfc2217://host:port, or a virtual COM driver that supports RFC 2217.";
    const QString client =
        "The network end must be a TCP client pointed at a device server that speaks RFC 2217 "
        "(Moxa NPort, ser2net, another Pelorin). The other end's serial parameters are sent to "
        "the remote port when the link connects and whenever they change.";
    QTest::newRow("transparent, immediately, one client") << 0 << 0 << 1 << ""
                                                          << "";
    QTest::newRow("idle gap") << 1 << 0 << 1 << "idleGap"
                              << "";
    QTest::newRow("delimiter") << 2 << 0 << 1 << "delimiter"
                               << "";
    QTest::newRow("fixed length") << 3 << 0 << 1 << "fixedLength"
                                  << "";
    // The Modbus hint depends on two boxes: it appears with immediate framing and is gone in the
    // next row, where idle gap framing already meets its advice.
    QTest::newRow("Modbus gateway, immediately")
        << 0 << 2 << 1 << "modbusTimeout,protocolHint" << modbus;
    QTest::newRow("Modbus gateway, idle gap") << 1 << 2 << 1 << "idleGap,modbusTimeout"
                                              << "";
    QTest::newRow("RFC 2217 server") << 0 << 1 << 1 << "protocolHint" << server;
    QTest::newRow("RFC 2217 client") << 0 << 3 << 1 << "protocolHint" << client;
    // The same holds for taking turns: the timeout shows with either framing, while the extra hint
    // shows with immediate framing and not with a delimiter.
    QTest::newRow("take turns, immediately") << 0 << 0 << 2 << "answerTimeout,arbiterHint"
                                             << "";
    QTest::newRow("take turns, delimiter") << 2 << 0 << 2 << "delimiter,answerTimeout"
                                           << "";
    QTest::newRow("all clients share") << 0 << 0 << 0 << ""
                                       << "";
}

void TestBridgeDialog::fieldVisibility()
{
    QFETCH(int, framing);
    QFETCH(int, protocol);
    QFETCH(int, fanout);
    QFETCH(QString, shown);
    QFETCH(QString, hint);
    BridgeEditDialog dialog({"COM1", "COM2"}, BridgeConfig());
    // Starts from the default configuration and changes the boxes the way a user would, so the
    // rows have to follow the change signals and not only the values at opening.
    auto select = [&](const char *name, int data) {
        auto *combo = child<QComboBox>(&dialog, name);
        combo->setCurrentIndex(combo->findData(data));
    };
    select("framingMode", framing);
    select("protocolMode", protocol);
    select("fanoutMode", fanout);
    const QStringList optional = {"idleGap",      "delimiter",     "fixedLength", "modbusTimeout",
                                  "protocolHint", "answerTimeout", "arbiterHint"};
    const QStringList want = shown.split(',', Qt::SkipEmptyParts);
    for (const QString &name : optional) {
        // Looked up as a plain QWidget, because these names belong to controls of different
        // classes.
        QWidget *w = dialog.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        // The dialog is never shown here, so isVisible() would be false for each control.
        // isHidden() tells whether the control itself was hidden, and it must be the opposite of
        // being listed in the row.
        QVERIFY2(w->isHidden() != want.contains(name), qPrintable(name));
    }
    // The size and hold limits stay visible for each framing mode in the table, immediate framing
    // included.
    QVERIFY(!child<QSpinBox>(&dialog, "maxBytes")->isHidden());
    QVERIFY(!child<QSpinBox>(&dialog, "maxHold")->isHidden());
    if (!hint.isEmpty())
        QCOMPARE(child<QLabel>(&dialog, "protocolHint")->text(), hint);

    // The capture controls follow the check box.
    const QList<QWidget *> capture = {
        child<QLineEdit>(&dialog, "logFile"), child<QPushButton>(&dialog, "browse"),
        child<QComboBox>(&dialog, "logFormat"), child<QSpinBox>(&dialog, "logRotate")};
    // A new configuration has the capture off, so the four controls start disabled and a tick must
    // enable them together.
    for (QWidget *w : capture)
        QVERIFY(!w->isEnabled());
    child<QCheckBox>(&dialog, "logEnabled")->setChecked(true);
    for (QWidget *w : capture)
        QVERIFY(w->isEnabled());
}

// The empty allowed-peers box shows every line of its hint, the last one included.
void TestBridgeDialog::allowedPeersHintShowsWhole()
{
    BridgeConfig c = listenerConfig(0, 4000);
    BridgeEditDialog dialog({"COM1", "COM2"}, c);
    dialog.show();
    // The height of the viewport means something only once the window is laid out, so the dialog
    // has to be on screen before it is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *peers = child<QPlainTextEdit>(&dialog, "allowedPeers");
    QVERIFY(peers->toPlainText().isEmpty());
    const QStringList lines = peers->placeholderText().split(QLatin1Char('\n'));
    QCOMPARE(lines.last(), QStringLiteral("Leave empty to allow any address."));
    // The placeholder is drawn from the document's margin down, a line per line.
    const QFontMetrics metrics(peers->font());
    // Counts the top margin plus one line spacing per hint line. A hint that gains a line raises
    // this figure by itself, and the box has to grow with it.
    const int needed = int(peers->document()->documentMargin()) +
                       metrics.lineSpacing() * int(lines.size());
    QVERIFY2(peers->viewport()->height() >= needed,
             qPrintable(QStringLiteral("%1 < %2").arg(peers->viewport()->height()).arg(needed)));
}

void TestBridgeDialog::listenerAccess()
{
    FakePrompts prompts;
    // A pane bridge: no listener row, no listen choice.
    BridgeEditDialog panes({"COM1", "COM2"}, BridgeConfig());
    QVERIFY(child<QCheckBox>(&panes, "listenAllInterfaces")->isHidden());
    QVERIFY(child<QLabel>(&panes, "listenWarning")->isHidden());

    // A listener bridge stored before the choice existed opens with it off.
    BridgeConfig c = listenerConfig(0, 4000);
    BridgeEditDialog dialog({"COM1", "COM2"}, c);
    auto *all = child<QCheckBox>(&dialog, "listenAllInterfaces");
    auto *warning = child<QLabel>(&dialog, "listenWarning");
    QVERIFY(!all->isHidden());
    QVERIFY(!all->isChecked());
    // The warning needs both conditions: clients from other computers accepted and no client
    // restriction given. With the box unticked it stays hidden, though its text is already set.
    QVERIFY(warning->isHidden());
    QCOMPARE(all->text(), QStringLiteral("Accept clients from other computers"));
    QCOMPARE(warning->text(),
             QStringLiteral("Any computer that can reach this one can use this port."));
    QVERIFY(warning->styleSheet().contains(QStringLiteral("#c0392b")));
    QCOMPARE(dialog.config().listenAllInterfaces, false);

    all->setChecked(true);
    QVERIFY(!warning->isHidden());
    QCOMPARE(dialog.config().listenAllInterfaces, true);
    child<QPlainTextEdit>(&dialog, "allowedPeers")->setPlainText(QStringLiteral("10.0.0.0/8"));
    // One entry in the list is enough to take the warning away.
    QVERIFY(warning->isHidden());
    child<QPlainTextEdit>(&dialog, "allowedPeers")->setPlainText(QStringLiteral("  \n"));
    // Blank lines are no restriction, just as config() drops them, so the warning comes back.
    QVERIFY(!warning->isHidden());

    c.listenAllInterfaces = true;
    BridgeEditDialog reopened({"COM1", "COM2"}, c);
    // Opening a stored configuration must set the warning too, without the user touching the box.
    QVERIFY(child<QCheckBox>(&reopened, "listenAllInterfaces")->isChecked());
    QVERIFY(!child<QLabel>(&reopened, "listenWarning")->isHidden());

    // "Browse..." fills in the chosen path; a cancelled chooser keeps the text.
    child<QCheckBox>(&reopened, "logEnabled")->setChecked(true);
    child<QLineEdit>(&reopened, "logFile")->setText(QStringLiteral("/tmp/old.log"));
    prompts.answerFile(FakePrompts::Kind::SaveFile, QStringLiteral("/tmp/new.log"));
    child<QPushButton>(&reopened, "browse")->click();
    QCOMPARE(prompts.calls().at(0).title, QStringLiteral("Capture file"));
    // The chooser is started from the path already in the field, so the old path shows up as the
    // text of the recorded call.
    QCOMPARE(prompts.calls().at(0).text, QStringLiteral("/tmp/old.log"));
    QCOMPARE(prompts.calls().at(0).filter,
             QStringLiteral("Log files (*.log *.txt);;All files (*)"));
    QCOMPARE(child<QLineEdit>(&reopened, "logFile")->text(), QStringLiteral("/tmp/new.log"));
    prompts.answerFile(FakePrompts::Kind::SaveFile, QString());
    child<QPushButton>(&reopened, "browse")->click();
    QCOMPARE(child<QLineEdit>(&reopened, "logFile")->text(), QStringLiteral("/tmp/new.log"));
}

void TestBridgeDialog::sizeToContents()
{
    BridgeEditDialog dialog({"COM1", "COM2"}, listenerConfig(0, 4000));
    // Asks for far less than the content needs, so the size checked below is one the dialog
    // reached by itself when shown.
    dialog.resize(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int available = dialog.screen()->availableGeometry().height();
    // The dialog sizes itself to at most 85% of the available height, yet not below 320. With 1000
    // px available the bound is 850; with 300 px it would be 255, and the 320 applies. The user
    // may still drag it up to the full available height.
    const int cap = int(available * 0.85);
    QCOMPARE(dialog.maximumHeight(), available);
    QVERIFY2(dialog.width() >= 480, qPrintable(QString::number(dialog.width())));
    QVERIFY(dialog.height() >= 320);
    QVERIFY2(dialog.height() <= std::max(cap, 320), qPrintable(QString::number(dialog.height())));

    // It only grows: a tab change or a visibility change never shrinks it.
    auto *tabs = child<QTabWidget>(&dialog, "tabs");
    tabs->setCurrentIndex(1);
    const QSize protocolSize = dialog.size();
    QVERIFY(protocolSize.height() <= std::max(cap, 320));
    tabs->setCurrentIndex(2);
    QVERIFY(dialog.width() >= protocolSize.width());
    QVERIFY(dialog.height() >= protocolSize.height());
    auto *fanout = child<QComboBox>(&dialog, "fanoutMode");
    tabs->setCurrentIndex(1);
    // Taking turns reveals further rows on this page, which makes the content taller while the
    // dialog is open.
    fanout->setCurrentIndex(fanout->findData(2));
    QVERIFY(dialog.height() >= protocolSize.height());
    QVERIFY(dialog.height() <= std::max(cap, 320));
    // What does not fit scrolls.
    auto *scroll = qobject_cast<QScrollArea *>(tabs->currentWidget());
    // Whether the page overflows depends on the screen and the font, so the scroll range is
    // checked only when the content is really taller than its viewport.
    if (scroll->widget()->sizeHint().height() > scroll->viewport()->height())
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
}

// The taking-turns line: hidden without take turns; the single-peer text for two panes;
// the three counters when the listener can take several clients.
void TestBridgeDialog::takingTurnsLine()
{
    Rig rig(fakeDevices(2));
    BridgeConfig panes;
    panes.portA = 0;
    panes.portB = 1;
    panes.enabled = false;
    BridgeConfig turns = panes;
    // This bridge and the first join the same two panes, so they run in opposite directions; two
    // in one direction would be refused. The first gets its own direction further down, before the
    // manager sees either.
    turns.direction = BridgeDirection::AToB;
    turns.fanoutMode = FanoutMode::TakeTurns;
    BridgeConfig shared = listenerConfig(1, 2300);
    shared.enabled = false;
    shared.fanoutMode = FanoutMode::TakeTurns;
    shared.framing.mode = BridgeFramingMode::Delimiter;
    panes.direction = BridgeDirection::BToA;
    rig.manager.setConfigs({panes, turns, shared});
    QCOMPARE(rig.manager.configs().size(), 3);
    BridgeDialog dialog(&rig.manager, rig.names);
    auto *list = child<QTreeWidget>(&dialog, "bridgeList");
    auto *line = child<QLabel>(&dialog, "arbiterLine");
    // The first row is current at opening, and its bridge does not take turns.
    QVERIFY(line->isHidden());
    list->setCurrentItem(list->topLevelItem(1));
    QVERIFY(!line->isHidden());
    QCOMPARE(line->text(), QStringLiteral("ⓘ Taking turns is configured, but neither end accepts "
                                          "several clients, so there is nothing to arbitrate."));
    list->setCurrentItem(list->topLevelItem(2));
    QVERIFY(!line->isHidden());
    // The bridge is switched off, so the counters are known to be zero; what matters is that the
    // counter text replaces the single-peer text.
    QCOMPARE(line->text(), QStringLiteral("Taking turns: 0 waiting, 0 unanswered, 0 dropped"));
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(line->isHidden());
}

// A listener bridge made through the edit dialog's OK: what the pane receives from its
// serial port reaches a socat client, is dropped and counted while no client is there,
// and the dialog's Status, figures and samples follow.
void TestBridgeDialog::liveListenerBridge()
{
    testsupport::PtyPair pty;
    QVERIFY(pty.start());
    panetest::ListedPorts listed({pty.portA()});
    Rig rig({pty.portA(), QStringLiteral("/nonexistent/ttyBridgeDialogB")});
    // The pane has to be open before the bridge is used, since what it receives from its port is
    // the data the bridge forwards.
    QVERIFY(rig.pane(0)->start());
    const quint16 port = testsupport::freeLoopbackTcpPort();

    FakePrompts prompts;
    BridgeDialog dialog(&rig.manager, rig.names);
    // The capture path names a file that is not a capture: the capture stops, the bridge
    // keeps running and the dialog says why.
    testsupport::TempFolder folder;
    const QString notCapture = folder.path() + QStringLiteral("/notes.txt");
    {
        // The inner block closes the file, so its content is on disk before the bridge opens the
        // same path.
        QFile f(notCapture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("my own notes\n");
    }
    BridgeLink *link = switchOnInTheForm(rig, dialog, prompts, port, [&](QDialog *d) {
        child<QLineEdit>(d, "name")->setText(QStringLiteral("Listener"));
        child<QCheckBox>(d, "logEnabled")->setChecked(true);
        child<QLineEdit>(d, "logFile")->setText(notCapture);
    });
    QVERIFY(link);
    QCOMPARE(cell(&dialog, 0, 1), QStringLiteral("Listener"));
    // The wide-open choice was left off, so exactly one address may be listening, the loopback
    // one.
    QCOMPARE(bridgetest::listeningAddresses(port),
             QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});
    QCOMPARE(cell(&dialog, 0, 4), QStringLiteral("TCP :%1 (built-in)").arg(port));

    // No client: what the port receives is dropped and counted, in red.
    QFile far(pty.portB());
    // Unbuffered, so a write goes to the pseudo-terminal at once and does not sit in QFile.
    QVERIFY(far.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    QVERIFY(far.write(QByteArray(100, 'x')) == 100);
    QVERIFY(waitUntil([&] { return link->statsAToB().droppedBytes >= 100; }));
    refreshStats(dialog);
    QVERIFY2(statsText(&dialog).contains(QStringLiteral("color:#c0392b'>dropped 100 B")),
             qPrintable(statsText(&dialog)));

    SocatClient client(port);
    // Bytes sent before the link knows the client would be dropped like the hundred above, so the
    // test waits for the peer first.
    QVERIFY(waitUntil([&] { return !link->peers().isEmpty(); }));
    QVERIFY(far.write("hello bridge\n") == 13);
    QVERIFY(client.readUntil(13));
    QCOMPARE(client.received, QByteArray("hello bridge\n"));

    // Within two refreshes the dialog shows it: state, forwarded figure, samples.
    QVERIFY(waitUntil(
        [&] {
            // Refreshing inside the wait lets the dialog collect samples as it goes. The forwarded
            // bytes are summed over the samples, because the 13 may be spread over more than one.
            refreshStats(dialog);
            const auto &samples = child<BridgeSparkline>(&dialog, "bridgeSparkline")->samples();
            qint64 forwarded = 0;
            for (const Sample &s : samples)
                forwarded += s.aToB;
            return forwarded >= 13 && samples.size() >= 1;
        },
        5000));
    QCOMPARE(cell(&dialog, 0, 5), bridgeStateText(link->state()));
    QVERIFY2(statsText(&dialog).startsWith(QStringLiteral("<b>%1</b>").arg(link->stateDetail())),
             qPrintable(statsText(&dialog)));
    // The forwarded figure counts only delivered bytes: 13, without the 100 dropped earlier.
    QVERIFY(statsText(&dialog).contains(QStringLiteral("A→B&nbsp; 13 B")));
    QVERIFY(waitUntil([&] { return !link->captureError().isEmpty(); }));
    refreshStats(dialog);
    // The figures are rich text, so the error is escaped before it is shown, and the expected text
    // must be escaped the same way.
    QVERIFY2(statsText(&dialog).endsWith(
                 QStringLiteral("<br/><span style='color:#c0392b'>Capture stopped: %1</span>")
                     .arg(link->captureError().toHtmlEscaped())),
             qPrintable(statsText(&dialog)));
    QVERIFY(link->captureError().contains(QStringLiteral("is not a bridge capture file")));
    QFile kept(notCapture);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // A file that is not a capture must be refused without being written to; its content has to be
    // as the test left it.
    QCOMPARE(kept.readAll(), QByteArray("my own notes\n"));
    // The throttle note follows the link.
    auto *note = child<QLabel>(&dialog, "throttleNote");
    // Whether the source can be slowed down is the link's to say, so the test accepts either
    // answer and checks only that the note agrees with it.
    QCOMPARE(note->isHidden(), !link->sourceThrottleUnavailable());
    if (!note->isHidden())
        QVERIFY(note->text().startsWith(QStringLiteral("ⓘ One end cannot be slowed down")));
    QVERIFY(link->state() == BridgeState::Running || link->state() == BridgeState::Degraded);
}

// "Stop the bridge and tell me" with a 1 KB buffer and the receiving pane closed: a
// client's 64 KiB suspend the bridge, the dialog shows Resume, and Resume clears it.
void TestBridgeDialog::overflowSuspendsAndResume()
{
    Rig rig(fakeDevices(2));
    const quint16 port = testsupport::freeLoopbackTcpPort();
    FakePrompts prompts;
    BridgeDialog dialog(&rig.manager, rig.names);
    BridgeLink *link = switchOnInTheForm(rig, dialog, prompts, port, [](QDialog *d) {
        // The receiving pane must stay closed, so that nothing empties the queue while the client
        // sends.
        child<QCheckBox>(d, "autoOpen")->setChecked(false);
        child<QSpinBox>(d, "bufferLimit")->setValue(1);
        auto *overflow = child<QComboBox>(d, "overflowPolicy");
        // Value 3 is the choice that stops the bridge on overflow; the row is looked up by that
        // value.
        overflow->setCurrentIndex(overflow->findData(3));
    });
    QVERIFY(link);
    QCOMPARE(rig.manager.configs().at(0).flow.queueLimitBytes, qint64(1024));

    SocatClient client(port);
    QVERIFY(waitUntil([&] { return !link->peers().isEmpty(); }));
    // 65536 bytes are 64 times the 1024 the queue may hold, so the overflow does not hinge on how
    // the data is cut up on its way.
    client.process.write(QByteArray(65536, 'y'));
    QVERIFY(waitUntil([&] { return link->isSuspended(); }));
    // The flag and the state are awaited separately, so the test does not assume that they change
    // in the same moment.
    QVERIFY(waitUntil([&] { return link->state() == BridgeState::Suspended; }));
    refreshStats(dialog);
    QCOMPARE(link->suspendReason(), QStringLiteral("Egress queue overflowed"));
    QVERIFY(!button(&dialog, "Resume")->isHidden());
    QCOMPARE(cell(&dialog, 0, 5), QStringLiteral("Suspended"));
    QVERIFY2(statsText(&dialog).contains(QStringLiteral("Egress queue overflowed")),
             qPrintable(statsText(&dialog)));

    button(&dialog, "Resume")->click();
    QVERIFY(!link->isSuspended());
    // There is no refreshStats() between the click and these checks, so the Resume handler itself
    // has to bring the button and the Status cell up to date.
    QVERIFY(button(&dialog, "Resume")->isHidden());
    // Only the suspended state is ruled out; the pane is still closed, and the test does not fix
    // which state follows.
    QVERIFY(cell(&dialog, 0, 5) != QStringLiteral("Suspended"));
}

PELORIN_TEST_MAIN(TestBridgeDialog)
#include "tst_bridgedialog.moc"
