/*
 * Drives a ConnectionSettingsWidget the way a user and its owner would and checks the resulting
 * Settings record, the state of the controls and the order of the signals. Tests reach the
 * controls by object name, load a record with applySettings, change controls directly, then call
 * commit where a field is only read on demand, and compare settings() with the expected values.
 * The serial port lister and the relay picker are hooks set outside the widget, so tests that
 * replace one put the earlier hook back when they finish. A SignalLog hears only what is emitted
 * after it is built, so where it is created decides which steps have to be silent.
 */
#include "settings/connectionsettingswidget.h"

#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

// Needed before QList<SerialPortListing> can be a test data column: QTest::addColumn and QFETCH
// store values through the Qt meta-type system. It stands at global scope, ahead of the first use
// of the type in a column.
Q_DECLARE_METATYPE(SerialPortListing)

namespace {

// Installs a serial port list for one test and puts the previous lister back.
class ListedPorts
{
public:
    // The lambda holds its own copy of the list, so the listing cannot change while the guard
    // lives. Tests that alter the ports between refreshes install a lister that captures their
    // list by reference instead.
    explicit ListedPorts(QList<SerialPortListing> ports)
        : m_previous(setSerialPortLister([ports] { return ports; }))
    {}
    // Declare the guard before the widget in a test: locals are destroyed in reverse order, so the
    // widget is gone before the earlier lister returns.
    ~ListedPorts() { setSerialPortLister(m_previous); }

private:
    SerialPortLister m_previous;
};

// Installs a remote-port picker for one test.
class InstalledPicker
{
public:
    // setRelayTargetPicker returns the picker it replaces, which is kept so that the destructor
    // can hand it back. As with the port guard, nested or successive instances unwind in reverse
    // order.
    explicit InstalledPicker(ConnectionSettingsWidget::RelayTargetPicker picker)
        : m_previous(ConnectionSettingsWidget::setRelayTargetPicker(std::move(picker)))
    {}
    ~InstalledPicker() { ConnectionSettingsWidget::setRelayTargetPicker(m_previous); }

private:
    ConnectionSettingsWidget::RelayTargetPicker m_previous;
};

// Records the widget's three signals in the order they come.
class SignalLog : public QObject
{
public:
    // Using this object as the connection context drops the connections when the log is destroyed,
    // so a log may go out of scope before the widget. The class declares no signals or slots of
    // its own and therefore does without Q_OBJECT.
    explicit SignalLog(ConnectionSettingsWidget *w)
    {
        connect(w, &ConnectionSettingsWidget::connectionConfigChanged, this,
                [this] { names << "config"; });
        connect(w, &ConnectionSettingsWidget::settingsEdited, this, [this] { names << "edited"; });
        connect(w, &ConnectionSettingsWidget::serialParamsEdited, this,
                [this] { names << "serial"; });
    }
    // Tests clear this between actions, so each comparison covers one action and shows both the
    // order and the number of repeats.
    QStringList names;
};

// Searches the whole child tree for an object of type T with this name. T may be a base class, so
// child<QWidget> finds labels and boxes alike. A missing name stops the program through qFatal,
// because a helper that returns a pointer cannot end the calling test with QVERIFY; callers may
// therefore use the result without a null check.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QVariantList itemData(const QComboBox *box)
{
    QVariantList data;
    for (int i = 0; i < box->count(); ++i)
        data << box->itemData(i);
    return data;
}

// Builds a listing whose location is "/dev/" plus the name and whose manufacturer is fixed, so the
// expected item data can be written out by hand. An id of 0 is not set at all, which lets a row
// check how a listing without that id is shown.
SerialPortListing port(const QString &name, const QString &description = {}, quint16 vid = 0,
                       quint16 pid = 0)
{
    SerialPortListing listing(name, QStringLiteral("/dev/") + name, description,
                              QStringLiteral("ACME"));
    if (vid)
        listing.setVendorIdentifier(vid);
    if (pid)
        listing.setProductIdentifier(pid);
    return listing;
}

// The numbers differ from field to field where a mix-up would matter: target port 4001, local UDP
// port 60001, UDP server port 60002. A page that reads the wrong field then shows a wrong number.
// The target host is deliberately absent from the host history, so tests can see when it is added.
// The same record serves every mode, mode 0 included.
Settings networkRecord(int mode)
{
    Settings s;
    s.mode = mode;
    s.targetHost = QStringLiteral("10.0.0.9");
    s.targetHosts = {QStringLiteral("h1"), QStringLiteral("h2")};
    s.targetPort = 4001;
    s.udpLocalPort = 60001;
    s.udpServerPort = 60002;
    s.baudRate = 19200;
    s.dataBits = 7;
    s.parity = 2;
    s.stopBits = 2;
    s.flowControl = 1;
    return s;
}

} // namespace

using Widgets = QList<QWidget *>;

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the rows
// for the test of the same name. Every test builds its own widget, so no form state passes from
// one to the next.
class TestConnectionSettingsWidget : public QObject
{
    Q_OBJECT

private slots:
    void freshWidget()
    {
        // An empty listing keeps the result independent of the serial ports the machine happens to
        // have.
        const ListedPorts ports({});
        ConnectionSettingsWidget w;
        const Settings s = w.settings();
        // Not the all-zero Settings{}: a new form holds the lines and remote flag on.
        QVERIFY(s.dtrOn && s.rtsOn && s.useRemoteSerialConfig);
        QCOMPARE(int(s.udpServerPort), 60000);
        QCOMPARE(s.mode, 0);
        auto *stack = child<QStackedWidget>(w, "connParamsStack");
        QCOMPARE(stack->currentWidget()->objectName(), QString("serialPage"));
        // The form is not shown here, so isVisible would be false for every control. isHidden
        // reports whether the control itself was hidden, which is what the tests of rows and
        // fields rely on.
        QVERIFY(child<QComboBox>(w, "modeBox")->isHidden());
        QVERIFY(child<QLabel>(w, "modeModeLb")->isHidden());
        QCOMPARE(w.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        for (QComboBox *box : w.findChildren<QComboBox *>()) {
            QCOMPARE(box->minimumContentsLength(), 12);
            QCOMPARE(box->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
        }
        QVERIFY(!child<QComboBox>(w, "baudRateBox")->isEditable());
        QCOMPARE(child<QComboBox>(w, "dataBitsBox")->currentText(), QString("8"));
        // Every port field takes 0 to 65535, the RFC 2217 one included.
        for (const char *name : {"tcpClientPortBox", "tcpServerPortBox", "udpServerPortBox",
                                 "udpClientPortBox", "udpClientLocalPortBox", "rfc2217PortBox"}) {
            // The validator limits what can be typed. It does not stop setText, so how an
            // out-of-range text is read back is a separate matter, covered by numberRule.
            const auto *validator =
                qobject_cast<const QIntValidator *>(child<QLineEdit>(w, name)->validator());
            QVERIFY2(validator, name);
            QCOMPARE(validator->bottom(), 0);
            QCOMPARE(validator->top(), 65535);
        }
        // The label column: every label as wide as the widest, at most 100 pixels, and a
        // longer one as wide as its own text.
        int widest = 0;
        for (QLabel *label : w.findChildren<QLabel *>())
            widest = std::max(widest, label->sizeHint().width());
        for (QLabel *label : w.findChildren<QLabel *>()) {
            // With a widest label of 140 the shared width is 100: a label that needs 60 gets 100,
            // and one that needs 120 keeps 120. With a widest label of 80 every label gets 80.
            QCOMPARE(label->minimumWidth(),
                     std::max(std::min(widest, 100), label->sizeHint().width()));
            QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        }
    }

    // Each row pins both texts and item data in list order. The data is what reaches the record,
    // so a reordered list or a changed number would alter the meaning of stored settings even if
    // the texts still looked right.
    void fixedLists_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QVariantList>("data");
        const QStringList rates = {"9600",   "19200",  "38400",  "57600",
                                   "115200", "230400", "460800", "921600"};
        const QVariantList rateData = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
        // "Custom" carries an invalid QVariant, since it stands for no rate of its own; the rate
        // then comes from the edited text, as customBaudRate shows.
        QTest::newRow("baud") << "baudRateBox" << (QStringList(rates) << "Custom")
                              << (QVariantList(rateData) << QVariant());
        const QStringList bits = {"5", "6", "7", "8"};
        const QVariantList bitData = {5, 6, 7, 8};
        const QStringList parity = {"None", "Even", "Odd", "Mark", "Space"};
        // The stored number is not the list position: "Odd" is at index 2 but stored as 3, and
        // "Mark" comes before "Space" although it is stored as 5 and "Space" as 4. Code has to go
        // through the item data and not the index.
        const QVariantList parityData = {0, 2, 3, 5, 4};
        const QStringList stop = {"1", "1.5", "2"};
        // Here "1.5" is stored as 3 and "2" as 2, so neither the index nor the text can be used as
        // the stored value.
        const QVariantList stopData = {1, 3, 2};
        const QStringList flow = {"None", "RTS/CTS", "XON/XOFF"};
        const QVariantList flowData = {0, 1, 2};
        QTest::newRow("data bits") << "dataBitsBox" << bits << bitData;
        QTest::newRow("parity") << "parityBox" << parity << parityData;
        QTest::newRow("stop bits") << "stopBitsBox" << stop << stopData;
        QTest::newRow("flow") << "flowControlBox" << flow << flowData;
        QTest::newRow("mode") << "modeBox"
                              << QStringList{"TCP Client", "TCP Server", "UDP Client", "UDP Server"}
                              << QVariantList{2, 1, 5, 4};
        // The numbers are QHostAddress::SpecialAddress values: Any is 4, AnyIPv4 is 6, LocalHost
        // is 2 and LocalHostIPv6 is 3.
        QTest::newRow("tcp server bind")
            << "tcpServerBindBox" << QStringList{"Any", "AnyIPv4", "LocalHost", "LocalHostIPv6"}
            << QVariantList{4, 6, 2, 3};
        QTest::newRow("udp server bind")
            << "udpServerBindBox" << QStringList{"AnyIPv4"} << QVariantList{6};
        // The remote pages copy the serial lists, the rates without "Custom".
        for (const char *prefix : {"rfc2217", "relay"}) {
            QTest::addRow("%s baud", prefix)
                << QString(prefix) + "BaudRateBox" << rates << rateData;
            QTest::addRow("%s data bits", prefix)
                << QString(prefix) + "DataBitsBox" << bits << bitData;
            QTest::addRow("%s parity", prefix)
                << QString(prefix) + "ParityBox" << parity << parityData;
            QTest::addRow("%s stop bits", prefix)
                << QString(prefix) + "StopBitsBox" << stop << stopData;
            QTest::addRow("%s flow", prefix)
                << QString(prefix) + "FlowControlBox" << flow << flowData;
        }
    }

    void fixedLists()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, texts);
        QFETCH(QVariantList, data);
        ConnectionSettingsWidget w;
        const auto *combo = child<QComboBox>(w, qPrintable(box));
        QCOMPARE(itemTexts(combo), texts);
        QCOMPARE(itemData(combo), data);
    }

    void portList_data()
    {
        QTest::addColumn<QList<SerialPortListing>>("ports");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QVariantList>("data");
        const QStringList tail = {"TCP/UDP", "Remote Serial (RFC 2217)",
                                  "Remote Serial (Live Relay)"};
        // The remote entries carry their mode, 7 or 8. TCP/UDP carries -1, which is no mode,
        // because the actual one is picked in modeBox. Tests find the entry by this -1.
        const QVariantList tailData = {-1, 7, 8};
        // With nothing listed the form still offers one serial entry. Its data is a list with just
        // the device name, so reading the first element works the same way as for a listed port.
        QTest::newRow("no ports") << QList<SerialPortListing>()
                                  << (QStringList{"Default (COM2)"} << tail)
                                  << (QVariantList{QStringList{"COM2"}} << tailData);
        // The item data holds six strings: name, description, manufacturer, location, vendor id
        // and product id. The ids are hexadecimal without leading zeros, so 0x0403 becomes "403".
        // The prefix "cu." disappears from the text alone; the name in the data keeps it, because
        // that is the device to open.
        QTest::newRow("cu. cut from the text only")
            << QList<SerialPortListing>{port("cu.usbserial", "USB UART", 0x0403, 0x6001)}
            << (QStringList{"usbserial (USB UART)"} << tail)
            << (QVariantList{QStringList{"cu.usbserial", "USB UART", "ACME", "/dev/cu.usbserial",
                                         "403", "6001"}}
                << tailData);
        // The prefix is matched by case, so "CU.x" is shown unchanged. An id that is not set gives
        // an empty string, and 0x000A gives a lower-case "a". Without a description the text has
        // no parentheses.
        QTest::newRow("capital CU. stays, no description, ids 0 empty")
            << QList<SerialPortListing>{port("CU.x"), port("ttyS0", "Built-in", 0, 0x000A)}
            << (QStringList{"CU.x", "ttyS0 (Built-in)"} << tail)
            << (QVariantList{QStringList{"CU.x", "", "ACME", "/dev/CU.x", "", ""},
                             QStringList{"ttyS0", "Built-in", "ACME", "/dev/ttyS0", "", "a"}}
                << tailData);
    }

    void portList()
    {
        QFETCH(QList<SerialPortListing>, ports);
        QFETCH(QStringList, texts);
        QFETCH(QVariantList, data);
        const ListedPorts listed(ports);
        ConnectionSettingsWidget w;
        auto *box = child<QComboBox>(w, "portBox");
        QCOMPARE(itemTexts(box), texts);
        QCOMPARE(itemData(box), data);
        // Choosing the first entry gives its device name and the serial mode.
        box->setCurrentIndex(1);
        // Going to index 1 first makes the move to 0 a real change. A combo box emits no index
        // change when it is set to the index it already has, so the record would not be written.
        box->setCurrentIndex(0);
        QCOMPARE(w.settings().mode, 0);
        QCOMPARE(w.settings().name, data.first().toStringList().first());
        QVERIFY(w.isSerialSelected());
        QCOMPARE(w.currentRealPortName(), data.first().toStringList().first());
    }

    // The entry of exactly that device is chosen; a device the listing lacks gets an entry
    // of its own (the listed entries stay as they are), so reading the form back gives the
    // same device. A longer listed name or an entry whose text merely holds the name is
    // never taken for it. No signal either way.
    void selectPortByName_data()
    {
        QTest::addColumn<QList<SerialPortListing>>("ports");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("serialEntries");
        // The longer name comes first on purpose: a search by prefix or by contained text for
        // "COM1" would stop at "COM10 (USB)".
        const QList<SerialPortListing> both = {port("COM10", "USB"), port("COM1")};
        QTest::newRow("listed name wins over a longer one")
            << both << "COM1"
            << "COM1" << QStringList{"COM10 (USB)", "COM1"};
        QTest::newRow("a longer listed name is not taken for it")
            << QList<SerialPortListing>{port("COM10", "USB")} << "COM1"
            << "COM1" << QStringList{"COM10 (USB)", "COM1"};
        QTest::newRow("a name inside an entry's text is not taken for it")
            << both << "usb"
            << "usb" << QStringList{"COM10 (USB)", "COM1", "usb"};
        QTest::newRow("unlisted device after the listed ones")
            << both << "/tmp/pty-link"
            << "/tmp/pty-link" << QStringList{"COM10 (USB)", "COM1", "/tmp/pty-link"};
        QTest::newRow("cu. cut from its text as from a listed one")
            << both << "cu.usbmodem1"
            << "usbmodem1" << QStringList{"COM10 (USB)", "COM1", "usbmodem1"};
        QTest::newRow("after the default entry of an empty listing")
            << QList<SerialPortListing>() << "/dev/pts/7"
            << "/dev/pts/7" << QStringList{"Default (COM2)", "/dev/pts/7"};
        QTest::newRow("empty name keeps the selection")
            << both << ""
            << "TCP/UDP" << QStringList{"COM10 (USB)", "COM1"};
    }

    void selectPortByName()
    {
        QFETCH(QList<SerialPortListing>, ports);
        QFETCH(QString, name);
        QFETCH(QString, selected);
        QFETCH(QStringList, serialEntries);
        const ListedPorts listed(ports);
        ConnectionSettingsWidget w;
        auto *box = child<QComboBox>(w, "portBox");
        // Starting from the network entry means that the call has to switch the form back to
        // serial. It also gives the empty name a selection that visibly must not move.
        box->setCurrentIndex(box->findText("TCP/UDP"));
        SignalLog log(&w);
        w.selectPortByName(name);
        QCOMPARE(box->currentText(), selected);
        const QStringList tail = {"TCP/UDP", "Remote Serial (RFC 2217)",
                                  "Remote Serial (Live Relay)"};
        // An added entry sits after the listed ports and before the three fixed ones, so the tail
        // keeps its order and stays last.
        QCOMPARE(itemTexts(box), serialEntries + tail);
        QVERIFY(log.names.isEmpty());
        // An empty name leaves TCP/UDP selected, so the serial checks below would not hold for
        // that row.
        if (name.isEmpty())
            return;
        QVERIFY(w.isSerialSelected());
        QCOMPARE(w.currentRealPortName(), name);
        // commit reads the form back into the record. The name must come from the item data: for
        // "cu.usbmodem1" the shown text is "usbmodem1", and storing that would name another
        // device.
        w.commit();
        QCOMPARE(w.settings().name, name);
        QCOMPARE(w.settings().mode, 0);
    }

    // A record naming a device the listing lacks shows that device, and every later read
    // of the form gives it back: after refills of the list, after the device shows up in
    // the list and when it leaves it again. Only the user's choice of another entry changes
    // the device, and the entry of the device left behind goes with the next refill.
    void unlistedDeviceStaysChosen()
    {
        QList<SerialPortListing> ports = {port("ttyS0")};
        auto previous = setSerialPortLister([&ports] { return ports; });
        {
            // The inner scope destroys the widget before the earlier lister is restored and while
            // the list captured by reference still exists.
            ConnectionSettingsWidget w;
            auto *box = child<QComboBox>(w, "portBox");
            Settings s = w.settings();
            s.mode = SerialPortMode;
            s.name = "/tmp/link-a";
            s.baudRate = 115200;
            // Created before the record is loaded, so the later check for an empty log covers the
            // load as well as every refill and commit up to that point.
            SignalLog log(&w);
            w.applySettings(s);
            const auto readBack = [&] {
                w.commit();
                return w.settings().name;
            };
            QCOMPARE(box->currentText(), QString("/tmp/link-a"));
            QCOMPARE(readBack(), QString("/tmp/link-a"));
            w.refreshPorts(); // the same list
            QCOMPARE(readBack(), QString("/tmp/link-a"));
            ports.append(port("ttyUSB0"));
            w.refreshPorts();
            // The new port joins the listed ones ahead of the unlisted device, which moves from
            // index 1 to index 2. A selection restored by index would now point at ttyUSB0.
            QCOMPARE(itemTexts(box).mid(0, 3), QStringList({"ttyS0", "ttyUSB0", "/tmp/link-a"}));
            QCOMPARE(readBack(), QString("/tmp/link-a"));
            // Listed at last: its own listed entry, and no second one.
            ports.append(SerialPortListing("/tmp/link-a"));
            w.refreshPorts();
            QCOMPARE(itemTexts(box).filter("/tmp/link-a").size(), 1);
            QCOMPARE(readBack(), QString("/tmp/link-a"));
            // The device leaves the listing while it is chosen. The form has to go back to an
            // entry of its own for it instead of falling to a neighbouring port.
            ports.removeLast();
            w.refreshPorts();
            QCOMPARE(readBack(), QString("/tmp/link-a"));
            // The refills and commits above also reread the serial boxes; the rate shows that they
            // did not disturb the other fields of the record.
            QCOMPARE(w.settings().baudRate, 115200);
            QVERIFY(log.names.isEmpty());

            // The user picks ttyS0: the record follows; the next refill drops the old entry.
            box->setCurrentIndex(box->findText("ttyS0"));
            // The first signals since the log was created: only a choice made in the box itself
            // announces a change.
            QCOMPARE(log.names, QStringList({"config", "edited"}));
            QCOMPARE(readBack(), QString("ttyS0"));
            w.refreshPorts();
            QCOMPARE(itemTexts(box).filter("/tmp/link-a").size(), 0);
            QCOMPARE(readBack(), QString("ttyS0"));
            // Another unlisted device replaces the earlier own entry instead of adding one.
            w.selectPortByName("/tmp/link-b");
            // No refill happens between the two calls, so the entry for link-b has to be removed
            // by the second call itself.
            w.selectPortByName("/tmp/link-c");
            QCOMPARE(itemTexts(box).mid(0, 3), QStringList({"ttyS0", "ttyUSB0", "/tmp/link-c"}));
        }
        setSerialPortLister(previous);
    }

    // Refilling the port list keeps the chosen entry, also a network or remote one: the
    // two remote entries share the text before "(" ("Remote Serial").
    void refreshKeepsTheChoice_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("serial") << "COM3 (Modem)";
        QTest::newRow("network") << "TCP/UDP";
        QTest::newRow("RFC 2217") << "Remote Serial (RFC 2217)";
        QTest::newRow("live relay") << "Remote Serial (Live Relay)";
    }

    void refreshKeepsTheChoice()
    {
        QFETCH(QString, chosen);
        QList<SerialPortListing> ports = {port("COM1"), port("COM3", "Modem")};
        auto previous = setSerialPortLister([&ports] { return ports; });
        {
            ConnectionSettingsWidget w;
            auto *box = child<QComboBox>(w, "portBox");
            box->setCurrentIndex(box->findText(chosen));
            const Settings before = w.settings();
            // Inserting at the front shifts every entry by one: "COM3 (Modem)" moves from index 1
            // to 2. Keeping the old index would silently choose a different port.
            ports.prepend(port("COM0"));
            SignalLog log(&w);
            w.refreshPorts();
            QCOMPARE(box->currentText(), chosen);
            // Three serial ports and the three fixed entries; a refill that appended to the old
            // items instead of replacing them would give more.
            QCOMPARE(box->count(), 6);
            QVERIFY(log.names.isEmpty());
            QCOMPARE(w.settings().mode, before.mode);
            // The record could still hold the right mode while the box shows a wrong entry.
            // Committing derives the mode from the form again and would bring such a mismatch out.
            w.commit();
            QCOMPARE(w.settings().mode, before.mode);
        }
        setSerialPortLister(previous);
    }

    // Each user action: what reaches the record and which signals follow, in order.
    void userActions()
    {
        const ListedPorts listed({port("COM1"), port("COM2")});
        ConnectionSettingsWidget w;
        Settings start = w.settings();
        // A known listed rate, so that picking index 4 below is a real change from 9600 to 115200.
        start.baudRate = 9600;
        w.applySettings(start);
        SignalLog log(&w);
        auto *portBox = child<QComboBox>(w, "portBox");
        auto *modeBox = child<QComboBox>(w, "modeBox");

        portBox->setCurrentIndex(1);
        QCOMPARE(log.names, QStringList({"config", "edited"}));
        QCOMPARE(w.settings().name, QString("COM2"));
        QCOMPARE(w.settings().mode, 0);

        log.names.clear();
        child<QComboBox>(w, "baudRateBox")->setCurrentIndex(4); // 115200
        // The rate box gives one more "edited" than the other serial boxes, as the parity step
        // below shows. The exact sequence is part of the check, so an extra or lost emission fails
        // here.
        QCOMPARE(log.names, QStringList({"edited", "serial", "edited"}));
        QCOMPARE(w.settings().baudRate, 115200);

        log.names.clear();
        child<QComboBox>(w, "parityBox")->setCurrentIndex(1);
        QCOMPARE(log.names, QStringList({"edited", "serial"}));
        // Choosing index 1 stores the item data 2 and keeps the shown text beside it; both fields
        // have to follow the same entry.
        QCOMPARE(w.settings().parity, 2);
        QCOMPARE(w.settings().parityText, QString("Even"));

        log.names.clear();
        portBox->setCurrentIndex(portBox->findData(-1));
        QCOMPARE(log.names, QStringList({"config", "edited"}));
        // The -1 of the port entry is never stored. The mode is taken from modeBox, whose first
        // entry, TCP Client, carries 2.
        QCOMPARE(w.settings().mode, 2); // the mode list's choice
        QCOMPARE(w.settings().name, QString("TCP/UDP"));
        QVERIFY(!modeBox->isHidden());

        log.names.clear();
        // Host text reaches the record on each edit, with the blanks at both ends removed: "
        // device.local " is stored as "device.local".
        child<QComboBox>(w, "tcpClientHostBox")->setEditText("  device.local ");
        QCOMPARE(log.names, QStringList({"edited"}));
        QCOMPARE(w.settings().targetHost, QString("device.local"));

        // Port fields wait for commit.
        log.names.clear();
        child<QLineEdit>(w, "tcpClientPortBox")->setText("1234");
        QVERIFY(log.names.isEmpty());
        // The record still has its initial 0 although the field shows 1234; it takes a commit to
        // read the port.
        QCOMPARE(w.settings().targetPort, 0);

        // Serial slots act only in mode 0.
        child<QComboBox>(w, "dataBitsBox")->setCurrentIndex(0);
        QVERIFY(log.names.isEmpty());
        // The box now shows "5", but the hidden serial page must not write into the record while a
        // network mode is current, so the stored value stays 0.
        QCOMPARE(w.settings().dataBits, 0);

        modeBox->setCurrentIndex(modeBox->findData(5));
        QCOMPARE(log.names, QStringList({"config", "edited"}));
        QCOMPARE(w.settings().mode, 5);
        log.names.clear();
        child<QComboBox>(w, "udpClientHostBox")->setEditText("h ");
        QCOMPARE(log.names, QStringList({"edited"}));
        QCOMPARE(w.settings().targetHost, QString("h"));

        log.names.clear();
        portBox->setCurrentIndex(portBox->findData(7));
        QCOMPARE(w.settings().mode, 7);
        QVERIFY(modeBox->isHidden());
        auto *useRemote = child<QCheckBox>(w, "rfc2217UseRemoteBox");
        log.names.clear();
        // Toggling relative to the present state guarantees a change, and with it a signal,
        // whatever the loaded value was.
        useRemote->setChecked(!useRemote->isChecked());
        QCOMPARE(log.names, QStringList({"edited"}));
        QCOMPARE(w.settings().useRemoteSerialConfig, useRemote->isChecked());
        // The RFC 2217 host field waits for commit.
        log.names.clear();
        child<QComboBox>(w, "rfc2217HostBox")->setEditText("r");
        QVERIFY(log.names.isEmpty());
    }

    void customBaudRate()
    {
        const ListedPorts listed({port("COM1")});
        ConnectionSettingsWidget w;
        Settings s = w.settings();
        s.baudRate = 9600;
        w.applySettings(s);
        auto *baud = child<QComboBox>(w, "baudRateBox");
        SignalLog log(&w);
        // The last entry is "Custom". Choosing it makes the box editable and starts the text from
        // the rate in use, so the record stays at 9600 and no serial parameter signal is due.
        baud->setCurrentIndex(baud->count() - 1);
        QVERIFY(baud->isEditable());
        QCOMPARE(baud->currentText(), QString("9600"));
        QCOMPARE(w.settings().baudRate, 9600);
        QVERIFY(!log.names.contains("serial"));
        QVERIFY(baud->lineEdit()->validator());

        // A rate below 1 or an empty text is a passing state while typing. The record keeps the
        // last usable rate, 9600, until a valid one such as 250000 is entered.
        baud->setEditText("0");
        QCOMPARE(w.settings().baudRate, 9600);
        baud->clearEditText();
        QCOMPARE(w.settings().baudRate, 9600);
        baud->setEditText("250000");
        QCOMPARE(w.settings().baudRate, 250000);

        log.names.clear();
        // Emitted by hand in place of pressing Enter or leaving the field. The signal that follows
        // is posted, so the log must still be empty right after this call and fills only once the
        // event loop runs.
        emit baud->lineEdit()->editingFinished();
        QVERIFY(log.names.isEmpty()); // posted: after the editing event
        QVERIFY(testsupport::waitUntil([&] { return log.names.contains("serial"); }));
        // Gives a second posted signal time to arrive; without the wait a duplicate would go
        // unseen and the count of 1 would prove little.
        QTest::qWait(20);
        QCOMPARE(log.names.count("serial"), 1);

        // A finished edit that left no rate of 1 or more posts nothing.
        s.baudRate = 0;
        w.applySettings(s);
        log.names.clear();
        emit baud->lineEdit()->editingFinished();
        QTest::qWait(20);
        QVERIFY(log.names.isEmpty());
    }

    void loadedRateNotListed()
    {
        ConnectionSettingsWidget w;
        Settings s = w.settings();
        // 31250 is not among the listed rates, so loading it has to select the last entry and turn
        // editing on without any signal. Loading 115200 afterwards has to undo both.
        s.baudRate = 31250;
        SignalLog log(&w);
        w.applySettings(s);
        auto *baud = child<QComboBox>(w, "baudRateBox");
        QCOMPARE(baud->currentIndex(), baud->count() - 1);
        QVERIFY(baud->isEditable());
        QCOMPARE(baud->currentText(), QString("31250"));
        s.baudRate = 115200;
        w.applySettings(s);
        QCOMPARE(baud->currentText(), QString("115200"));
        QVERIFY(!baud->isEditable());
        QVERIFY(log.names.isEmpty());
        // The edit of a loaded custom rate still ends in a posted parameter signal.
        s.baudRate = 31250;
        w.applySettings(s);
        emit baud->lineEdit()->editingFinished();
        QVERIFY(testsupport::waitUntil([&] { return log.names.contains("serial"); }));
    }

    // Loading each mode shows its page and loads it; commit reads the page back.
    void pagesByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("modeRow");
        // The shown mode and the committed mode are separate columns from the loaded one because
        // modes 3, 6 and 9 have no entry of their own.
        QTest::addColumn<int>("shownMode"); // modeBox's data when the row shows, else -1
        QTest::addColumn<int>("committed");
        QTest::newRow("TCP server") << 1 << "tcpServerPage" << true << 1 << 1;
        QTest::newRow("TCP client") << 2 << "tcpClientPage" << true << 2 << 2;
        // Loading leaves 3 in the record, while the page and modeBox show TCP Client with data 2.
        // Only commit replaces the 3 with 2, so merely opening such a record does not rewrite it.
        QTest::newRow("3 counts as TCP client") << 3 << "tcpClientPage" << true << 2 << 2;
        QTest::newRow("UDP server") << 4 << "udpServerPage" << true << 4 << 4;
        QTest::newRow("UDP client") << 5 << "udpClientPage" << true << 5 << 5;
        QTest::newRow("6 shows TCP client, commits 2") << 6 << "tcpClientPage" << true << 2 << 2;
        QTest::newRow("RFC 2217") << 7 << "rfc2217Page" << false << -1 << 7;
        QTest::newRow("live relay") << 8 << "cloudRelayPage" << false << -1 << 8;
        QTest::newRow("9 counts as TCP client") << 9 << "tcpClientPage" << true << 2 << 2;
    }

    void pagesByMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, page);
        QFETCH(bool, modeRow);
        QFETCH(int, shownMode);
        QFETCH(int, committed);
        ConnectionSettingsWidget w;
        SignalLog log(&w);
        w.applySettings(networkRecord(mode));
        QVERIFY(log.names.isEmpty());
        QCOMPARE(child<QStackedWidget>(w, "connParamsStack")->currentWidget()->objectName(), page);
        auto *modeBox = child<QComboBox>(w, "modeBox");
        QCOMPARE(!modeBox->isHidden(), modeRow);
        if (modeRow)
            QCOMPARE(modeBox->currentData().toInt(), shownMode);
        QCOMPARE(w.settings().mode, mode); // loading never changes the mode
        QCOMPARE(w.connMode(), connectionModeFromInt(mode));
        w.commit();
        QCOMPARE(w.settings().mode, committed);
        // Holds for every row, also for the pages that do not edit this field: the UDP server page
        // shows its own port, 60002, and its commit must leave the target port alone.
        QCOMPARE(w.settings().targetPort, 4001);
        QVERIFY(log.names.isEmpty());
    }

    void pageLoads()
    {
        ConnectionSettingsWidget w;
        Settings s = networkRecord(2);
        w.applySettings(s);
        auto *tcpHost = child<QComboBox>(w, "tcpClientHostBox");
        // The host joins the shown list when the history lacks it.
        QCOMPARE(itemTexts(tcpHost), QStringList({"h1", "h2", "10.0.0.9"}));
        QCOMPARE(tcpHost->currentText(), QString("10.0.0.9"));
        QCOMPARE(child<QLineEdit>(w, "tcpClientPortBox")->text(), QString("4001"));
        s.targetHost.clear();
        w.applySettings(s);
        // The history is ordered from oldest to newest, so with no stored host the last entry,
        // "h2", is shown.
        QCOMPARE(tcpHost->currentText(), QString("h2")); // the most recent entry

        s = networkRecord(5);
        w.applySettings(s);
        QCOMPARE(child<QComboBox>(w, "udpClientHostBox")->currentText(), QString("10.0.0.9"));
        QCOMPARE(child<QLineEdit>(w, "udpClientLocalPortBox")->text(), QString("60001"));

        w.applySettings(networkRecord(4));
        QCOMPARE(child<QComboBox>(w, "udpServerBindBox")->currentText(), QString("AnyIPv4"));
        QCOMPARE(child<QLineEdit>(w, "udpServerPortBox")->text(), QString("60002"));

        s = networkRecord(7);
        s.useRemoteSerialConfig = false;
        s.dataBits = 99; // no entry: no selection
        w.applySettings(s);
        // Unlike the TCP client page, this one shows the host as edited text without adding it to
        // the list. It enters the history only with the commit below.
        QCOMPARE(itemTexts(child<QComboBox>(w, "rfc2217HostBox")), QStringList({"h1", "h2"}));
        QCOMPARE(child<QComboBox>(w, "rfc2217HostBox")->currentText(), QString("10.0.0.9"));
        QCOMPARE(child<QComboBox>(w, "rfc2217BaudRateBox")->currentText(), QString("19200"));
        QCOMPARE(child<QComboBox>(w, "rfc2217DataBitsBox")->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(w, "rfc2217ParityBox")->currentText(), QString("Even"));
        QCOMPARE(child<QComboBox>(w, "rfc2217FlowControlBox")->currentText(), QString("RTS/CTS"));
        w.commit();
        // The 99 matched no entry, so nothing is selected in the box. Reading a box without a
        // selection gives 0 and an empty text, and the unsupported value does not survive the
        // commit.
        QCOMPARE(w.settings().dataBits, 0);
        QCOMPARE(w.settings().dataBitsText, QString());
        QCOMPARE(w.settings().stopBitsText, QString("2"));
        QCOMPARE(w.settings().targetHosts, QStringList({"h1", "h2", "10.0.0.9"}));
    }

    // Number rule of the reads: not a decimal number, or too large, reads as 0.
    void numberRule_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        // 70000 tells rejection from truncation: cut to 16 bits it would become 70000 - 65536 =
        // 4464, while the expected result is 0. 65536 alone could not show this, as it truncates
        // to 0 anyway.
        QTest::newRow("local port 70000") << "udpClientLocalPortBox"
                                          << "70000" << 0;
        QTest::newRow("local port 65535") << "udpClientLocalPortBox"
                                          << "65535" << 65535;
        QTest::newRow("local port 65536") << "udpClientLocalPortBox"
                                          << "65536" << 0;
        QTest::newRow("local port text") << "udpClientLocalPortBox"
                                         << "x1" << 0;
        QTest::newRow("local port negative") << "udpClientLocalPortBox"
                                             << "-1" << 0;
        QTest::newRow("target port empty") << "udpClientPortBox"
                                           << "" << 0;
        QTest::newRow("target port text") << "udpClientPortBox"
                                          << "abc" << 0;
        // One more than the largest 32-bit int, 2147483647. The largest accepted local port,
        // 65535, is covered by a row above.
        QTest::newRow("target port past int") << "udpClientPortBox"
                                              << "2147483648" << 0;
        QTest::newRow("target port") << "udpClientPortBox"
                                     << "7000" << 7000;
    }

    void numberRule()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, value);
        ConnectionSettingsWidget w;
        // The record starts with 60001 and 4001 in the two fields, so an expected 0 proves that
        // commit wrote the field and did not simply skip a bad text.
        w.applySettings(networkRecord(5));
        // setText bypasses the validator of the field, which is how texts that cannot be typed
        // reach the reading code.
        child<QLineEdit>(w, qPrintable(field))->setText(text);
        w.commit();
        const Settings s = w.settings();
        QCOMPARE(field == u"udpClientLocalPortBox" ? int(s.udpLocalPort) : s.targetPort, value);
    }

    void hostHistory()
    {
        ConnectionSettingsWidget w;
        Settings s = networkRecord(2);
        s.targetHost.clear();
        s.targetHosts.clear();
        w.applySettings(s);
        auto *host = child<QComboBox>(w, "tcpClientHostBox");
        // The history grows to "a", then to "a", "b". The second "a" is moved to the end instead
        // of being added again, which leaves "b", "a" with the newest last.
        for (const char *h : {"a", "b", "a"}) {
            host->setEditText(QString::fromLatin1(h));
            w.commit();
        }
        QCOMPARE(w.settings().targetHosts, QStringList({"b", "a"}));
        // Blanks are trimmed to an empty host. That clears the current target but must not add an
        // empty line to the history.
        host->setEditText("   ");
        w.commit();
        QCOMPARE(w.settings().targetHost, QString());
        QCOMPARE(w.settings().targetHosts, QStringList({"b", "a"}));
    }

    void tcpServerCommit()
    {
        ConnectionSettingsWidget w;
        auto *portBox = child<QComboBox>(w, "portBox");
        // The server page is reached as a user would, first through the port entry and then
        // through the mode box, so this covers a commit without a loaded record.
        portBox->setCurrentIndex(portBox->findData(-1));
        auto *modeBox = child<QComboBox>(w, "modeBox");
        modeBox->setCurrentIndex(modeBox->findData(1));
        child<QLineEdit>(w, "tcpServerPortBox")->setText("6000");
        w.commit();
        QCOMPARE(w.settings().mode, 1);
        QCOMPARE(w.settings().targetPort, 6000);
        // For a network mode the record's name is the text of the port entry, not a device name.
        QCOMPARE(w.settings().name, QString("TCP/UDP"));
    }

    // The bind box is stored: a server listens where the user chose. (A stored number that
    // names no special address goes through tcpServerBindFromInt, tested with the helpers.)
    void tcpServerBind_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Any") << 4 << "Any";
        QTest::newRow("AnyIPv4") << 6 << "AnyIPv4";
        QTest::newRow("LocalHost") << 2 << "LocalHost";
        QTest::newRow("LocalHostIPv6") << 3 << "LocalHostIPv6";
        // The box has no entry for 0, 5 or 1, so these rows check the fallback to "Any" and not an
        // empty selection.
        QTest::newRow("Null shows Any") << 0 << "Any";
        QTest::newRow("AnyIPv6 shows Any") << 5 << "Any";
        QTest::newRow("Broadcast shows Any") << 1 << "Any";
    }

    void tcpServerBind()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        ConnectionSettingsWidget w;
        Settings s = networkRecord(1);
        s.tcpServerBind = QHostAddress::SpecialAddress(stored);
        w.applySettings(s);
        auto *bind = child<QComboBox>(w, "tcpServerBindBox");
        QCOMPARE(bind->currentText(), shown);
        w.commit();
        // Compared with the helper's result rather than the stored number: a value without an
        // entry of its own is replaced on commit by the address the form falls back to.
        QCOMPARE(w.settings().tcpServerBind, tcpServerBindFromInt(stored));
        bind->setCurrentIndex(bind->findText("LocalHost"));
        w.commit();
        QCOMPARE(w.settings().tcpServerBind, QHostAddress::LocalHost);
    }

    void serialFieldLayout_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("rows"); // field objects, top to bottom
        // The first occurrence of an id sets its place, a repeat is ignored and an unknown id is
        // skipped, so four ids give two rows.
        QTest::newRow("order, repeat and unknown id")
            << QStringList{"parity", "baudRate", "parity", "bogus"}
            << QStringList{"parityBox", "baudRateBox"};
        QTest::newRow("empty hides all") << QStringList() << QStringList();
        QTest::newRow("form order") << ConnectionSettingsWidget::serialFieldIds()
                                    << QStringList{"baudRateBox", "dataBitsBox", "flowControlBox",
                                                   "stopBitsBox", "parityBox"};
        // Ids are matched by case: "Parity" counts as unknown and only "stopBits" is placed.
        QTest::newRow("ids with case")
            << QStringList{"Parity", "stopBits"} << QStringList{"stopBitsBox"};
    }

    void serialFieldLayout()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, rows);
        ConnectionSettingsWidget w;
        w.applySerialFieldLayout({"dataBits"}); // a layout before is replaced whole
        w.applySerialFieldLayout(ids);
        auto *layout = child<QFormLayout>(w, "serialFormLayout");
        QStringList placed;
        // Every row must hold a field widget, since itemAt gives null for an empty one. A layout
        // change therefore has to remove the rows it drops, not just empty them.
        for (int row = 0; row < layout->rowCount(); ++row)
            placed << layout->itemAt(row, QFormLayout::FieldRole)->widget()->objectName();
        QCOMPARE(placed, rows);
        const QStringList boxes = {"baudRateBox", "dataBitsBox", "flowControlBox", "stopBitsBox",
                                   "parityBox"};
        // Paired by index with the boxes above. The label of flowControlBox is named flowTypeLb,
        // so the names cannot be derived from one another.
        const QStringList labels = {"baudRateLb", "dataBitsLb", "flowTypeLb", "stopBitsLb",
                                    "parityLb"};
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(!child<QWidget>(w, qPrintable(boxes[i]))->isHidden(), rows.contains(boxes[i]));
            QCOMPARE(!child<QWidget>(w, qPrintable(labels[i]))->isHidden(),
                     rows.contains(boxes[i]));
            // A field that is not placed remains a child of the serial page. That keeps it owned
            // and findable, ready for a later layout that brings it back.
            QCOMPARE(child<QWidget>(w, qPrintable(boxes[i]))->parentWidget()->objectName(),
                     QString("serialPage"));
        }
    }

    // The framing rows follow "Keep the remote port's own config"; "Remote now" shows only
    // while it is checked and a summary is known.
    void remoteRows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("RFC 2217") << 7 << "rfc2217";
        QTest::newRow("live relay") << 8 << "relay";
    }

    void remoteRows()
    {
        QFETCH(int, mode);
        QFETCH(QString, prefix);
        ConnectionSettingsWidget w;
        Settings s = networkRecord(mode);
        s.useRemoteSerialConfig = false;
        w.applySettings(s);
        // The two remote pages use the same suffixes behind different prefixes, so one test body
        // serves both.
        auto get = [&](const char *suffix) {
            return child<QWidget>(w, qPrintable(prefix + suffix));
        };
        const QList<const char *> framing = {"BaudRateBox", "DataBitsLb", "FlowControlBox",
                                             "StopBitsBox", "ParityLb"};
        // Set while the box is unchecked: the text is stored at once, but its row stays hidden
        // until the box is checked below.
        w.setRemoteSerialSummary("9600 8N1");
        QCOMPARE(qobject_cast<QLabel *>(get("RemoteNowValue"))->text(), QString("9600 8N1"));
        QVERIFY(get("RemoteNowLb")->isHidden());
        QVERIFY(get("RemoteNowValue")->isHidden());
        for (const char *name : framing)
            QVERIFY(!get(name)->isHidden());

        qobject_cast<QCheckBox *>(get("UseRemoteBox"))->setChecked(true);
        QVERIFY(!get("RemoteNowLb")->isHidden());
        QVERIFY(!get("RemoteNowValue")->isHidden());
        for (const char *name : framing)
            QVERIFY(get(name)->isHidden());

        // An empty summary hides the row although the box is still checked, so both conditions are
        // needed for it to show.
        w.setRemoteSerialSummary(QString());
        QVERIFY(get("RemoteNowLb")->isHidden());
    }

    // In a column as narrow as a pane's settings column, every label of the remote pages
    // is read whole (wrapped where it is longer than the column allows) and every field
    // stays inside the widget.
    void remoteRowsFitTheColumn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("RFC 2217") << 7;
        QTest::newRow("live relay") << 8;
    }

    void remoteRowsFitTheColumn()
    {
        QFETCH(int, mode);
        QWidget column;
        auto *layout = new QVBoxLayout(&column);
        auto *w = new ConnectionSettingsWidget(&column);
        layout->addWidget(w);
        Settings s = networkRecord(mode);
        // With the box unchecked the framing rows are shown, which puts the largest set of labels
        // and fields under test.
        s.useRemoteSerialConfig = false;
        w->applySettings(s);
        // As wide as the column a pane gives it; the widget may ask for more.
        column.resize(column.minimumSizeHint().width(), 600);
        column.show();
        // Label heights and field positions are meaningful only after the window is exposed and
        // pending layout events have been handled, hence the processEvents call that follows.
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QCoreApplication::processEvents();
        int labels = 0;
        for (QLabel *label : w->findChildren<QLabel *>()) {
            // Visibility is asked relative to the widget, which leaves out the pages of the stack
            // that are not current and the rows that are hidden.
            if (!label->isVisibleTo(w) || label->text().isEmpty())
                continue;
            ++labels;
            const QString name = label->objectName() + ": " + label->text();
            // For a wrapped label the size hint does not tell whether the text fits. It needs
            // enough height for its actual width, and each single word has to fit the width,
            // because wrapping at spaces cannot split a word.
            if (label->wordWrap()) {
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(name));
                const QFontMetrics metrics(label->font());
                for (const QString &word : label->text().split(QLatin1Char(' ')))
                    QVERIFY2(label->contentsRect().width() >= metrics.horizontalAdvance(word),
                             qPrintable(name));
            } else {
                QVERIFY2(label->width() >= label->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(name)
                                        .arg(label->width())
                                        .arg(label->sizeHint().width())));
            }
        }
        // Guards against a loop that skipped everything and so checked nothing.
        QVERIFY(labels >= 6);
        for (QWidget *field : w->findChildren<QWidget *>()) {
            if (!field->isVisibleTo(w) ||
                !(qobject_cast<QComboBox *>(field) || qobject_cast<QLineEdit *>(field)))
                continue;
            if (qobject_cast<QComboBox *>(field->parentWidget()))
                continue; // the line edit inside an editable box
            // Coordinates are mapped to the widget because fields sit inside nested pages.
            // QRect::right() is left + width - 1: a field at 10 with width 90 ends at 99 and just
            // fits into a width of 100.
            const QRect r(field->mapTo(w, QPoint(0, 0)), field->size());
            QVERIFY2(r.right() < w->width(), qPrintable(field->objectName()));
        }
    }

    void stackFollowsTheCurrentPage()
    {
        ConnectionSettingsWidget w;
        w.applySettings(networkRecord(0));
        const int serialHeight = w.maximumHeight();
        w.applySettings(networkRecord(2));
        const int tcpHeight = w.maximumHeight();
        auto *stack = child<QStackedWidget>(w, "connParamsStack");
        // The stack is capped at the height of the page on show; otherwise its tallest page would
        // leave empty space below the shorter ones.
        QCOMPARE(stack->maximumHeight(), stack->currentWidget()->sizeHint().height());
        // Two rows instead of five.
        QVERIFY2(tcpHeight < serialHeight,
                 qPrintable(QString("%1 %2").arg(tcpHeight).arg(serialHeight)));
        // An Ignored policy takes a page out of the size the stack asks for. The current page has
        // to be set back to a normal policy, or it would not count either.
        QCOMPARE(child<QWidget>(w, "serialPage")->sizePolicy().verticalPolicy(),
                 QSizePolicy::Ignored);
        QCOMPARE(child<QWidget>(w, "tcpClientPage")->sizePolicy().verticalPolicy(),
                 QSizePolicy::Preferred);

        // Nor is the form as wide as its widest page: a serial form does not carry the
        // remote pages' long labels and check box, which an RFC 2217 form shows whole.
        w.applySettings(networkRecord(0));
        const int serialWidth = w.minimumSizeHint().width();
        w.applySettings(networkRecord(7));
        const int remoteWidth = w.minimumSizeHint().width();
        QVERIFY2(serialWidth < remoteWidth,
                 qPrintable(QString("%1 %2").arg(serialWidth).arg(remoteWidth)));
        // The narrower serial form must not be achieved by squeezing the remote page: once that
        // page is current, the minimum width has to cover its check box in full.
        QVERIFY(remoteWidth >= child<QWidget>(w, "rfc2217UseRemoteBox")->sizeHint().width());
        QCOMPARE(child<QWidget>(w, "serialPage")->sizePolicy().horizontalPolicy(),
                 QSizePolicy::Ignored);
    }

    void relayPageTexts_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("portText");
        QTest::newRow("own device") << "cid-1"
                                    << "COM4"
                                    << ""
                                    << ""
                                    << "cid-1"
                                    << "COM4";
        // An invite shows a fixed text in place of the device. The port name is preferred for the
        // port field, and the share label steps in only when that name is empty, as the next row
        // shows.
        QTest::newRow("invite with a port name") << ""
                                                 << "COM5"
                                                 << "AB-CD"
                                                 << "Lab"
                                                 << "Invite code"
                                                 << "COM5";
        QTest::newRow("invite without a port name") << ""
                                                    << ""
                                                    << "AB-CD"
                                                    << "Lab"
                                                    << "Invite code"
                                                    << "Lab";
        // A share label without an invite code does not count as a choice, so both fields stay
        // empty.
        QTest::newRow("nothing chosen") << ""
                                        << ""
                                        << ""
                                        << "Lab"
                                        << ""
                                        << "";
    }

    void relayPageTexts()
    {
        QFETCH(QString, cid);
        QFETCH(QString, portName);
        QFETCH(QString, code);
        QFETCH(QString, label);
        QFETCH(QString, device);
        QFETCH(QString, portText);
        ConnectionSettingsWidget w;
        Settings s = networkRecord(8);
        s.relayCid = cid;
        s.relayPortName = portName;
        s.relayInviteCode = code;
        s.relayShareLabel = label;
        w.applySettings(s);
        QCOMPARE(child<QLineEdit>(w, "relayDeviceBox")->text(), device);
        QCOMPARE(child<QLineEdit>(w, "relayPortBox")->text(), portText);
        // The relay read keeps the framing texts as the other reads do.
        s.useRemoteSerialConfig = false;
        // The same record is loaded a second time with the remote configuration off, so that the
        // commit reads the framing boxes into the record.
        w.applySettings(s);
        w.commit();
        QCOMPARE(w.settings().mode, 8);
        QCOMPARE(w.settings().baudRate, 19200);
        QCOMPARE(w.settings().dataBits, 7);
        QCOMPARE(w.settings().dataBitsText, QString("7"));
        QCOMPARE(w.settings().parityText, QString("Even"));
        QCOMPARE(w.settings().stopBitsText, QString("2"));
        QCOMPARE(w.settings().flowControlText, QString("RTS/CTS"));
        QVERIFY(!w.settings().useRemoteSerialConfig);
    }

    // Room kept below the controls: a style that paints a control below its layout rectangle
    // gets that much margin under every page; a style without layout rectangles gets none.
    void controlBleedRoom_data()
    {
        QTest::addColumn<int>("bleed"); // -1: the style has no layout-item rectangles
        QTest::addColumn<int>("margin");
        QTest::newRow("no layout rectangles") << -1 << 0;
        QTest::newRow("three pixels") << 3 << 3;
    }

    void controlBleedRoom()
    {
        QFETCH(int, bleed);
        QFETCH(int, margin);
        // Overrides only the layout rectangles of check boxes and combo boxes and leaves the rest
        // to Fusion, so the result does not depend on the desktop style.
        class BleedStyle : public QProxyStyle
        {
        public:
            explicit BleedStyle(int bleed) : QProxyStyle("Fusion"), m_bleed(bleed) {}
            QRect subElementRect(SubElement element, const QStyleOption *option,
                                 const QWidget *widget) const override
            {
                // Pulling the bottom edge up by m_bleed makes the control paint that far below its
                // layout rectangle: with 3, a control 20 pixels high is laid out as 17. The
                // default QRect stands for a style that defines no such rectangle.
                if (element == SE_CheckBoxLayoutItem || element == SE_ComboBoxLayoutItem)
                    return m_bleed < 0 ? QRect() : option->rect.adjusted(0, 0, 0, -m_bleed);
                return QProxyStyle::subElementRect(element, option, widget);
            }

        private:
            int m_bleed;
        };
        // The name is kept rather than the pointer because QApplication::setStyle takes ownership
        // of the new style and deletes the one it replaces.
        const QString before = QApplication::style()->name();
        QApplication::setStyle(new BleedStyle(bleed));
        {
            // The widget is built after the style is set, so its margins come from it, and the
            // scope ends before the style is swapped back.
            ConnectionSettingsWidget w;
            auto *stack = child<QStackedWidget>(w, "connParamsStack");
            for (int i = 0; i < stack->count(); ++i)
                QCOMPARE(stack->widget(i)->layout()->contentsMargins(), QMargins(0, 0, 0, margin));
        }
        QApplication::setStyle(before);
    }

    void browse_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("deviceText");
        QTest::newRow("own device") << 0 << "Bench PC";
        QTest::newRow("invite code") << 1 << "Share label";
    }

    void browse()
    {
        QFETCH(int, kind);
        QFETCH(QString, deviceText);
        // All fields are filled for both kinds, so the test sees that each one is copied. The kind
        // only decides whether the device name or the share label is displayed.
        RelayTargetDialog::Target target;
        target.kind = kind;
        target.cid = "cid-9";
        target.deviceName = "Bench PC";
        target.sessionId = "sess";
        target.portKey = "ser-0";
        target.portName = "COM9";
        target.code = "CODE";
        target.passcode = "pass";
        target.guestName = "Ann";
        target.label = "Share label";
        QStringList presets;
        const InstalledPicker picker([&](QWidget *parent, const QString &cid, const QString &port,
                                         const QString &guest, RelayTargetDialog::Target *chosen) {
            presets << cid << port << guest << (parent ? parent->objectName() : QString());
            *chosen = target;
            // 1 is the accepting result; browseRefusedOrCancelled shows that 0 and 2 leave the
            // record untouched.
            return 1;
        });
        ConnectionSettingsWidget w;
        Settings s = networkRecord(2);
        s.relayCid = "old-cid";
        s.relayPortName = "COM1";
        s.relayGuestName = "Bob";
        // A TCP client record with old relay values: the picker has to receive these as presets,
        // and the mode has to remain 2 afterwards.
        w.applySettings(s);
        SignalLog log(&w);
        // click() acts on the button although the relay page is not current and the form is not
        // shown.
        child<QPushButton>(w, "relayBrowseButton")->click();
        QCOMPARE(presets, QStringList({"old-cid", "COM1", "Bob", "ConnectionSettingsWidget"}));
        QCOMPARE(log.names, QStringList({"edited"}));
        const Settings got = w.settings();
        QCOMPARE(got.relayCid, QString("cid-9"));
        QCOMPARE(got.relayPortKey, QString("ser-0"));
        QCOMPARE(got.relayPortName, QString("COM9"));
        QCOMPARE(got.relaySessionId, QString("sess"));
        QCOMPARE(got.relayInviteCode, QString("CODE"));
        QCOMPARE(got.relayPasscode, QString("pass"));
        QCOMPARE(got.relayShareLabel, QString("Share label"));
        QCOMPARE(got.relayGuestName, QString("Ann"));
        QCOMPARE(got.mode, 2); // Browse never changes the mode
        QCOMPARE(child<QLineEdit>(w, "relayDeviceBox")->text(), deviceText);
        // The device text stays over later loads of the record.
        w.applySettings(networkRecord(8));
        QCOMPARE(child<QLineEdit>(w, "relayDeviceBox")->text(), deviceText);
    }

    void browseRefusedOrCancelled_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<int>("result");
        QTest::newRow("built-in picker (the remote-port dialog) cancelled") << false << 0;
        QTest::newRow("cancelled") << true << 0;
        QTest::newRow("other result") << true << 2;
    }

    void browseRefusedOrCancelled()
    {
        QFETCH(bool, install);
        QFETCH(int, result);
        // A pointer lets the guard be installed for some rows only; when it stays null, the picker
        // built into the widget runs.
        std::unique_ptr<InstalledPicker> picker;
        if (install)
            picker = std::make_unique<InstalledPicker>([result](QWidget *, const QString &,
                                                                const QString &, const QString &,
                                                                RelayTargetDialog::Target *chosen) {
                // Changes the target although the result is a refusal. The widget must not take
                // values from the target unless the picker accepted.
                chosen->cid = "changed";
                return result;
            });
        // The built-in picker asks for the consent and runs the remote-port dialog: both are
        // answered as cancelled.
        testsupport::FakePrompts prompts;
        prompts.answerDialog(QDialog::Rejected);
        prompts.answerDialog(QDialog::Rejected);
        ConnectionSettingsWidget w;
        w.applySettings(networkRecord(8));
        const Settings before = w.settings();
        SignalLog log(&w);
        child<QPushButton>(w, "relayBrowseButton")->click();
        QVERIFY(log.names.isEmpty());
        QCOMPARE(w.settings().relayCid, before.relayCid);
        // Prompts are expected exactly when no picker was installed. This proves that the built-in
        // path really ran and that an installed one replaces it entirely.
        QCOMPARE(prompts.calls().isEmpty(), install);
    }

    // A real serial device: one end of a socat pair, listed through the port lister.
    void ptyPairIsListedAndChosen()
    {
        testsupport::PtyPair pair;
        QString error;
        QVERIFY2(pair.start(&error), qPrintable(error));
        // Only the first end is listed at the start; the second is put in front of it later to
        // shift the entry.
        QList<SerialPortListing> ports = {SerialPortListing(pair.portA())};
        auto previous = setSerialPortLister([&ports] { return ports; });
        {
            ConnectionSettingsWidget w;
            auto *box = child<QComboBox>(w, "portBox");
            const int index = box->findText(pair.portA());
            QVERIFY(index >= 0);
            QCOMPARE(box->itemData(index).toStringList().first(), pair.portA());
            // Leaves the entry first, so that choosing it again is a real change and writes the
            // name and mode to the record.
            box->setCurrentIndex(box->findData(-1));
            box->setCurrentIndex(index);
            QCOMPARE(w.settings().mode, 0);
            QCOMPARE(w.settings().name, pair.portA());
            // The stored name has to be usable as a path to the device, not merely equal to the
            // shown text.
            QVERIFY(QFileInfo::exists(w.settings().name));
            ports.prepend(SerialPortListing(pair.portB()));
            // The chosen end moves from index 0 to 1, and the box, the real port name and the
            // committed record all have to stay with it.
            w.refreshPorts();
            QCOMPARE(box->currentText(), pair.portA());
            QCOMPARE(w.currentRealPortName(), pair.portA());
            w.commit();
            QCOMPARE(w.settings().name, pair.portA());
        }
        setSerialPortLister(previous);
    }
};

// The .moc file is included after this line because the Q_OBJECT class is defined in a .cpp and
// not in a header, so its meta-object code has to be compiled in this same unit.
PELORIN_TEST_MAIN(TestConnectionSettingsWidget)
#include "tst_connectionsettingswidget.moc"
