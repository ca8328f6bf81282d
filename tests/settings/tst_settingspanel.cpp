/*
 * Drives the settings panel the way a user would and checks the records it keeps. A typical test
 * loads a port record and a format record with applySettings, finds controls by object name, edits
 * them, calls commit and reads the result back through portSettings and formatSettings. Some
 * controls store their value as soon as they change, and those tests read the record without a
 * commit. The serial port listing is process-wide state: init replaces it with an empty one, a
 * Lister can put known ports in its place, and this has to happen before the panel is built
 * because the constructor already fills the port box.
 */
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include "port/settings_codec.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "settings/connectionsettingswidget.h"
#include "settings/settingspanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

using testsupport::FakePrompts;

namespace {

// Searches the whole widget tree below w for an object with this name and type. A miss ends the
// test program through qFatal, so callers use the result without a null check. The widget stays
// owned by its parent.
template <typename T> T *child(const QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QComboBox *box(const QWidget &w, const char *name)
{
    return child<QComboBox>(w, name);
}

// The first port has a description, a manufacturer and both identifiers, the second just a name
// and a path. Together they cover a full entry and one whose optional parts are empty; portList
// spells out the expected text of both.
QList<SerialPortListing> twoPorts()
{
    SerialPortListing usb(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"),
                          QStringLiteral("USB Serial"), QStringLiteral("FTDI"));
    usb.setVendorIdentifier(0x0403);
    usb.setProductIdentifier(0x6001);
    SerialPortListing cu(QStringLiteral("cu.usbmodem1"), QStringLiteral("/dev/cu.usbmodem1"));
    return {usb, cu};
}

// Lists the given ports while the scope lives.
struct Lister
{
    // The lambda keeps its own copy of the list, so it stays valid after the caller's temporary is
    // gone.
    explicit Lister(QList<SerialPortListing> ports)
    {
        setSerialPortLister([ports] { return ports; });
    }
    // Installs an empty function, not the listing that was active before, so after the scope ends
    // the empty list set by init is not back in place.
    ~Lister() { setSerialPortLister({}); }
};

// Starts from the service's defaults for the name, so fields a test does not set hold default
// values. The mode is set here explicitly; a test that needs another mode must overwrite it
// afterwards, as restoreDefaults does.
Settings serialRecord(const QString &name, int baud = 9600)
{
    Settings s = SettingsService::defaultPortSettings(name);
    s.mode = SerialPortMode;
    s.baudRate = baud;
    return s;
}

// Picks an entry by its exact, case-sensitive text, so tests do not depend on entry positions. The
// QVERIFY2 returns from this helper alone: a missing text marks the test as failed, but the
// calling test runs on with the selection unchanged.
void selectText(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row and fetches its columns with QFETCH.
class TestSettingsPanel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. Listing no ports keeps the results
    // independent of the hardware of the machine; a test without a Lister sees one placeholder
    // entry in place of real ports.
    void init()
    {
        setSerialPortLister([] { return QList<SerialPortListing>(); });
    }
    void cleanup() { setSerialPortLister({}); }

    // ---- form and bindings ----

    void formPagesAndRanges()
    {
        SettingsPanel panel;
        auto *tabs = child<QTabWidget>(panel, "Others");
        QCOMPARE(tabs->count(), 5);
        // The comparison is exact, so the trailing space in the first title counts. Other tests
        // select pages by these positions: 1 is Receive, 2 Send, 3 Log and 4 Display.
        const QStringList titles = {"Port ", "Receive", "Send", "Log", "Display"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(tabs->tabText(i), titles.at(i));
        auto *stack = child<QStackedWidget>(panel, "connParamsStack");
        QCOMPARE(stack->count(), 6);
        QCOMPARE(stack->widget(2)->objectName(), QString("cloudRelayPage"));
        QCOMPARE(child<QSpinBox>(panel, "autoFeedIntervalSpinBox")->minimum(), 10);
        QCOMPARE(child<QSpinBox>(panel, "autoFeedIntervalSpinBox")->maximum(), 1000000);
        // The rotation size offers only what 32 bits of bytes can hold.
        QCOMPARE(child<QSpinBox>(panel, "sbRotateSize")->maximum(), SettingsCodec::kMaxSizeMb);
        QCOMPARE(child<QSpinBox>(panel, "displayBufferSizeSb")->maximum(), 1024);
        QCOMPARE(box(panel, "sendChecksumBox")->count(), 6);
        // The item data is what gets stored. Here entry 3 carries the value 3, which
        // comboBindingFallbacks reads back as CRC-8.
        QCOMPARE(box(panel, "sendChecksumBox")->itemData(3).toInt(), 3);
        QCOMPARE(box(panel, "sendInterUnitCB")->count(), 4);
        QCOMPARE(box(panel, "modeBox")->count(), 4);
        QCOMPARE(box(panel, "tcpServerBindBox")->count(), 4);
        QCOMPARE(box(panel, "udpServerBindBox")->count(), 1);
        QCOMPARE(box(panel, "dataBitsBox")->currentText(), QString("8"));
        // The rate box is a plain list until "Custom" is picked or a record with an unlisted rate
        // is loaded. "Custom" has to stay the last entry, because serialParams and
        // customRateDebugLine reach it as count() - 1.
        QVERIFY(!box(panel, "baudRateBox")->isEditable());
        QCOMPARE(box(panel, "baudRateBox")->itemText(box(panel, "baudRateBox")->count() - 1),
                 QString("Custom"));
        for (const char *edit : {"tcpClientPortBox", "tcpServerPortBox", "udpServerPortBox",
                                 "udpClientPortBox", "udpClientLocalPortBox"}) {
            const auto *validator =
                qobject_cast<const QIntValidator *>(child<QLineEdit>(panel, edit)->validator());
            // Ends the test when the validator is missing or of another type, before the next line
            // dereferences it.
            QVERIFY(validator);
            QCOMPARE(validator->top(), 65535);
        }
    }

    void lineEndingLists()
    {
        SettingsPanel panel;
        const QStringList endings = {"CR (\\r)", "LF (\\n)", "CR & LF (\\r\\n)",
                                     "LF & CR (\\n\\r)"};
        // These two lists have no "None" entry, so the stored code is the index plus one: LF sits
        // at index 1 and carries 2. The send list further down begins with "None" as 0, which
        // makes its index equal to the code.
        for (const char *name : {"cbRxLineEndingMode", "terminalEnterBox"}) {
            QComboBox *b = box(panel, name);
            QCOMPARE(b->count(), 4);
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(b->itemText(i), endings.at(i));
                QCOMPARE(b->itemData(i).toInt(), i + 1);
            }
        }
        QComboBox *tx = box(panel, "cbTxLem");
        QCOMPARE(tx->count(), 5);
        QCOMPARE(tx->itemText(0), QString("None"));
        QCOMPARE(tx->itemData(0).toInt(), 0);
        QCOMPARE(tx->itemText(4), endings.at(3));
    }

    // A panel committed before any load stores what the form shows at first.
    void commitWithoutLoadStoresFormStates()
    {
        SettingsPanel panel;
        panel.commit();
        const FormatSetting f = panel.formatSettings();
        // These two flags are on in the fresh form, while the flags in the loop below are off.
        // Changing the initial state of a check box in the form changes what gets stored here.
        QCOMPARE(f.LogAppend, true);
        QCOMPARE(f.ShowControlLineLeds, true);
        for (bool value :
             {f.DisplaySendMsg, f.LocalEcho, f.DisplayMsgTime, f.AutoSend, f.SupportComment,
              f.FormatSend, f.SendEscapes, f.LogSaveFlag, f.LogPromptForName, f.LogStartOnConnect,
              f.LogTimestampEnabled, f.LogRotateAtSize, f.LogRotateAtTime, f.NeedHourTimeStamp,
              f.FormatDisplayColor})
            QCOMPARE(value, false);
        QCOMPARE(f.AutoFeedInterval, 20);
        QCOMPARE(f.SendChecksum, 0);
        // The box shows 100 and the record holds bytes, so 100 MiB becomes 104857600.
        QCOMPARE(f.LogRotateSize, 100 * 1048576);
        QCOMPARE(f.LogRotateTime, QTime(16, 0));
        // These three fields are compared with the service's defaults instead of literals, so the
        // test still holds when a default changes but fails when the form and the service
        // disagree.
        const FormatSetting d = SettingsService::defaultFormatSettings();
        QCOMPARE(f.LogFilePath, d.LogFilePath);
        QCOMPARE(f.LogFileTime, d.LogFileTime);
        QCOMPARE(f.DisplayBufferSize, d.DisplayBufferSize);
    }

    // Each binding moves exactly its own control, in the listed order, with its kind's rule.
    void bindingsInOrder()
    {
        SettingsPanel panel;
        const QList<SettingsPanel::FieldBinding> &bindings = panel.fieldBindings();
        // The count ties three lists together: binding i, rows entry i and fields entry i must
        // describe the same setting. A new binding needs an entry at the same position in both
        // lists below.
        QCOMPARE(bindings.size(), 24);
        struct Row
        {
            const char *control;
            QVariant shown; // what apply puts into the control for the record below
        };
        const QList<Row> rows = {
            {"autoFeedIntervalSpinBox", 777},
            {"displaySendBox", true},
            {"localEchoBox", true},
            {"displayTimeBox", true},
            {"autoSendBox", true},
            {"commentSupportCB", true},
            {"formatSendCB", true},
            {"sendChecksumBox", 4},
            {"sendEscapesCB", true},
            {"saveCheckBox", true},
            {"logAppendRB", false},
            {"logPromptNameCB", true},
            {"logStartOnConnectCB", true},
            {"logFileNameLE", QString("log-%S.txt")},
            {"timestampEachLineCB", true},
            {"timestampFmtLE", QString("<%h>")},
            {"cbRotateAtSize", true},
            {"sbRotateSize", 7},
            {"cbRotateAtTime", true},
            {"teRotateTime", QTime(3, 4)},
            {"needHourTimeStamp", true},
            {"displayBufferSizeSb", 3},
            {"formatDisplayColor", true},
            {"showControlLineLedsCB", false},
        };
        // The values are picked to differ from what an untouched form shows, for example 777
        // against 20 for the feed interval and false against true for LogAppend. A binding that
        // did nothing on load would leave the form's first value and fail.
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.AutoFeedInterval = 777;
        f.DisplaySendMsg = f.LocalEcho = f.DisplayMsgTime = f.AutoSend = true;
        f.SupportComment = f.FormatSend = f.SendEscapes = f.LogSaveFlag = true;
        f.SendChecksum = 4;
        f.LogAppend = false;
        f.LogPromptForName = f.LogStartOnConnect = f.LogTimestampEnabled = true;
        f.LogFilePath = "log-%S.txt";
        f.LogFileTime = "<%h>";
        f.LogRotateAtSize = f.LogRotateAtTime = f.NeedHourTimeStamp = true;
        // Seven MiB plus five bytes, 7340037. The box shows 7 and a commit stores 7340032. The odd
        // bytes also expose a stray read in the last loop, since reading the size box would drop
        // them.
        f.LogRotateSize = 7 * 1048576 + 5;
        f.LogRotateTime = QTime(3, 4);
        f.DisplayBufferSize = 3145728;
        f.FormatDisplayColor = true;
        f.ShowControlLineLeds = false;
        SettingsPanel loaded;
        // The port record is left default-built because just the format record is under test here.
        loaded.applySettings(Settings(), f);

        // Turns the control's visible state into a QVariant so that one loop can compare mixed
        // types. A combo box answers with its item data, not its index, because the data is what
        // the record stores. An unknown widget type gives an invalid value, which matches no row.
        const auto stateOf = [](QWidget *w) -> QVariant {
            if (auto *c = qobject_cast<QCheckBox *>(w))
                return c->isChecked();
            if (auto *r = qobject_cast<QRadioButton *>(w))
                return r->isChecked();
            if (auto *s = qobject_cast<QSpinBox *>(w))
                return s->value();
            if (auto *l = qobject_cast<QLineEdit *>(w))
                return l->text();
            if (auto *b = qobject_cast<QComboBox *>(w))
                return b->currentData();
            if (auto *t = qobject_cast<QTimeEdit *>(w))
                return t->time();
            return {};
        };
        for (int i = 0; i < rows.size(); ++i) {
            // Looked up as a plain QWidget because the rows mix several control types; stateOf
            // finds the real type by casting.
            QWidget *w = child<QWidget>(loaded, rows.at(i).control);
            QCOMPARE(stateOf(w), rows.at(i).shown);
        }
        // Read in order: the loaded panel stores the record it showed (the rotate size as
        // whole mebibytes).
        loaded.commit();
        const FormatSetting back = loaded.formatSettings();
        QCOMPARE(back.AutoFeedInterval, 777);
        QCOMPARE(back.SendChecksum, 4);
        QCOMPARE(back.LogAppend, false);
        QCOMPARE(back.LogRotateSize, 7 * 1048576);
        QCOMPARE(back.DisplayBufferSize, 3145728);
        QCOMPARE(back.LogRotateTime, QTime(3, 4));
        QCOMPARE(back.ShowControlLineLeds, false);
        QCOMPARE(back.LogFilePath, QString("log-%S.txt"));

        // Binding i reads exactly control i into field i: change one control, run that
        // binding's read alone, and only its field differs from the loaded record.
        using Field = std::function<QVariant(const FormatSetting &)>;
        // Getter i returns the record field that binding i is expected to write, so the loop below
        // can compare the records field by field.
        const QList<Field> fields = {
            [](const FormatSetting &x) { return QVariant(x.AutoFeedInterval); },
            [](const FormatSetting &x) { return QVariant(x.DisplaySendMsg); },
            [](const FormatSetting &x) { return QVariant(x.LocalEcho); },
            [](const FormatSetting &x) { return QVariant(x.DisplayMsgTime); },
            [](const FormatSetting &x) { return QVariant(x.AutoSend); },
            [](const FormatSetting &x) { return QVariant(x.SupportComment); },
            [](const FormatSetting &x) { return QVariant(x.FormatSend); },
            [](const FormatSetting &x) { return QVariant(x.SendChecksum); },
            [](const FormatSetting &x) { return QVariant(x.SendEscapes); },
            [](const FormatSetting &x) { return QVariant(x.LogSaveFlag); },
            [](const FormatSetting &x) { return QVariant(x.LogAppend); },
            [](const FormatSetting &x) { return QVariant(x.LogPromptForName); },
            [](const FormatSetting &x) { return QVariant(x.LogStartOnConnect); },
            [](const FormatSetting &x) { return QVariant(x.LogFilePath); },
            [](const FormatSetting &x) { return QVariant(x.LogTimestampEnabled); },
            [](const FormatSetting &x) { return QVariant(x.LogFileTime); },
            [](const FormatSetting &x) { return QVariant(x.LogRotateAtSize); },
            [](const FormatSetting &x) { return QVariant(x.LogRotateSize); },
            [](const FormatSetting &x) { return QVariant(x.LogRotateAtTime); },
            [](const FormatSetting &x) { return QVariant(x.LogRotateTime); },
            [](const FormatSetting &x) { return QVariant(x.NeedHourTimeStamp); },
            [](const FormatSetting &x) { return QVariant(x.DisplayBufferSize); },
            [](const FormatSetting &x) { return QVariant(x.FormatDisplayColor); },
            [](const FormatSetting &x) { return QVariant(x.ShowControlLineLeds); },
        };
        // Gives a control a value that differs from the loaded one: check boxes flip, the rotate
        // size goes from 7 to 8, and the checksum box steps from index 4 to 5, wrapping at the
        // end. The radio button starts unchecked because the record has LogAppend false. That
        // matters, since Qt refuses to uncheck the checked button of an exclusive group.
        const auto change = [&loaded](QWidget *w) {
            if (auto *c = qobject_cast<QCheckBox *>(w))
                c->setChecked(!c->isChecked());
            else if (auto *r = qobject_cast<QRadioButton *>(w))
                child<QRadioButton>(loaded, "logAppendRB")->setChecked(!r->isChecked());
            else if (auto *sp = qobject_cast<QSpinBox *>(w))
                sp->setValue(sp->value() + 1);
            else if (auto *l = qobject_cast<QLineEdit *>(w))
                l->setText(l->text() + "z");
            else if (auto *b = qobject_cast<QComboBox *>(w))
                b->setCurrentIndex((b->currentIndex() + 1) % b->count());
            else if (auto *t = qobject_cast<QTimeEdit *>(w))
                t->setTime(t->time().addSecs(60));
        };
        for (int i = 0; i < rows.size(); ++i) {
            // Reloads the same record in every round, so an edit made for one binding cannot leak
            // into the check of the next.
            loaded.applySettings(Settings(), f);
            // The record as loaded. The field of binding i is compared with this copy, so the
            // check also passes when a slot has already stored the new value before the binding
            // reads it.
            const FormatSetting shown = loaded.formatSettings();
            change(child<QWidget>(loaded, rows.at(i).control));
            const FormatSetting edited = loaded.formatSettings(); // slots may store at once
            // Runs one binding by itself. The other fields are compared with the copy taken after
            // the edit, so a change made by a slot is not blamed on this binding, and a second
            // field written by the read shows up.
            loaded.fieldBindings().at(i).read();
            const FormatSetting after = loaded.formatSettings();
            for (int j = 0; j < fields.size(); ++j) {
                // The message names the control behind the failure: the edited one when its own
                // field did not move, or the one belonging to field j when that field moved
                // without cause.
                if (j == i)
                    QVERIFY2(fields.at(j)(after) != fields.at(j)(shown), rows.at(i).control);
                else
                    QVERIFY2(fields.at(j)(after) == fields.at(j)(edited), rows.at(j).control);
            }
        }
    }

    void comboBindingFallbacks_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("readBack");
        QTest::newRow("3 is CRC-8") << 3 << "CRC-8" << 3;
        QTest::newRow("5 is CRC-32") << 5 << "CRC-32" << 5;
        // The box has six entries with codes 0 to 5, so 9 and -1 match none of them. The box then
        // shows "None", and the commit writes 0 over the stored value, which is not kept.
        QTest::newRow("9 out of range") << 9 << "None" << 0;
        QTest::newRow("-1 out of range") << -1 << "None" << 0;
    }

    void comboBindingFallbacks()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(int, readBack);
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.SendChecksum = stored;
        panel.applySettings(Settings(), f);
        QCOMPARE(box(panel, "sendChecksumBox")->currentText(), shown);
        panel.commit();
        QCOMPARE(panel.formatSettings().SendChecksum, readBack);
    }

    void sizeConversions_data()
    {
        QTest::addColumn<int>("displayBytes");
        QTest::addColumn<int>("shownMb");
        QTest::addColumn<int>("storedBack");
        QTest::newRow("3 MiB") << 3145728 << 3 << 3145728;
        // 1572864 / 1048576 is 1.5 and the box holds whole MiB, so it shows 1. The commit then
        // stores 1048576: the half MiB is lost even when the user edits nothing.
        QTest::newRow("1.5 MiB rounds down") << 1572864 << 1 << 1048576;
    }

    void sizeConversions()
    {
        QFETCH(int, displayBytes);
        QFETCH(int, shownMb);
        QFETCH(int, storedBack);
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.DisplayBufferSize = displayBytes;
        // Both size fields take the same byte count because they follow the same conversion rule.
        f.LogRotateSize = displayBytes;
        panel.applySettings(Settings(), f);
        QCOMPARE(child<QSpinBox>(panel, "displayBufferSizeSb")->value(), shownMb);
        QCOMPARE(child<QSpinBox>(panel, "sbRotateSize")->value(), shownMb);
        panel.commit();
        QCOMPARE(panel.formatSettings().DisplayBufferSize, storedBack);
        QCOMPARE(panel.formatSettings().LogRotateSize, storedBack);
    }

    // The largest rotation size the box offers is stored exactly.
    void largestRotateSize()
    {
        SettingsPanel panel;
        panel.applySettings(Settings(), SettingsService::defaultFormatSettings());
        auto *size = child<QSpinBox>(panel, "sbRotateSize");
        // The spin box clamps to its maximum of 2047. In bytes that is 2146435072, which still
        // fits a signed 32-bit int; 2048 MiB would be 2147483648, one more than the largest value.
        size->setValue(99999);
        QCOMPARE(size->value(), 2047);
        panel.commit();
        QCOMPARE(panel.formatSettings().LogRotateSize, 2047 * 1048576);
        QCOMPARE(SettingsCodec::rotateSizeBytesToMb(panel.formatSettings().LogRotateSize), 2047);
    }

    // ---- port list and modes ----

    void portList()
    {
        Lister lister(twoPorts());
        SettingsPanel panel;
        QComboBox *ports = box(panel, "portBox");
        // Two listed ports followed by the three fixed network entries.
        QCOMPARE(ports->count(), 5);
        QCOMPARE(ports->itemText(0), QString("ttyUSB0 (USB Serial)"));
        // The data list holds name, description, manufacturer, path, vendor and product
        // identifier, in that order. The identifiers are hexadecimal text without leading zeros,
        // so 0x0403 becomes "403".
        QCOMPARE(ports->itemData(0).toStringList(),
                 QStringList({"ttyUSB0", "USB Serial", "FTDI", "/dev/ttyUSB0", "403", "6001"}));
        // The shown text drops the "cu." prefix and has no brackets because the port has no
        // description. The full name stays in the item data, and the record takes it from there.
        QCOMPARE(ports->itemText(1), QString("usbmodem1"));
        QCOMPARE(ports->itemData(1).toStringList(),
                 QStringList({"cu.usbmodem1", "", "", "/dev/cu.usbmodem1", "", ""}));
        QCOMPARE(ports->itemText(2), QString("TCP/UDP"));
        // Network entries carry a number where serial entries carry a list. The values 7 and 8 are
        // the connection modes that get stored, while -1 leaves the choice to the mode box.
        QCOMPARE(ports->itemData(2).toInt(), -1);
        QCOMPARE(ports->itemText(3), QString("Remote Serial (RFC 2217)"));
        QCOMPARE(ports->itemData(3).toInt(), 7);
        QCOMPARE(ports->itemText(4), QString("Remote Serial (Live Relay)"));
        QCOMPARE(ports->itemData(4).toInt(), 8);
        // Picking the "cu." entry keeps the prefix in the record.
        ports->setCurrentIndex(1);
        panel.commit();
        QCOMPARE(panel.portSettings().name, QString("cu.usbmodem1"));
        QCOMPARE(panel.portSettings().mode, 0);
    }

    void noPortsListsDefault()
    {
        SettingsPanel panel;
        QComboBox *ports = box(panel, "portBox");
        // With nothing listed, a single placeholder stands before the three network entries. Its
        // data holds just the name, so the record gets "COM2" and not the shown text.
        QCOMPARE(ports->count(), 4);
        QCOMPARE(ports->itemText(0), QString("Default (COM2)"));
        QCOMPARE(ports->itemData(0).toStringList(), QStringList({"COM2"}));
        // restoreDefaults writes the record straight away. The commit that follows checks that the
        // form was reset too, as it would otherwise put a different name back.
        panel.restoreDefaults();
        QCOMPARE(panel.portSettings().name, QString("COM2"));
        panel.commit();
        QCOMPARE(panel.portSettings().name, QString("COM2"));
    }

    void pickedEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("mode"); // modeBox text to pick after, or empty
        QTest::addColumn<int>("connMode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("modeRow");
        // In network modes the record gets a generic name: "TCP/UDP" for the four modes of the
        // mode box, "Remote Serial" for RFC 2217 and the relay. The last two hide the mode row,
        // since their entry alone settles the mode.
        QTest::newRow("TCP/UDP") << "TCP/UDP"
                                 << "" << 2 << "TCP/UDP"
                                 << "tcpClientPage" << true;
        QTest::newRow("TCP/UDP server") << "TCP/UDP"
                                        << "TCP Server" << 1 << "TCP/UDP"
                                        << "tcpServerPage" << true;
        QTest::newRow("TCP/UDP udp client") << "TCP/UDP"
                                            << "UDP Client" << 5 << "TCP/UDP"
                                            << "udpClientPage" << true;
        QTest::newRow("RFC 2217") << "Remote Serial (RFC 2217)"
                                  << "" << 7 << "Remote Serial"
                                  << "tcpClientPage" << false;
        QTest::newRow("relay") << "Remote Serial (Live Relay)"
                               << "" << 8 << "Remote Serial"
                               << "cloudRelayPage" << false;
    }

    void pickedEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, mode);
        QFETCH(int, connMode);
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(bool, modeRow);
        Lister lister(twoPorts());
        SettingsPanel panel;
        // Loading a serial port first makes the later pick a real change of entry, so the panel
        // has to switch pages in response.
        panel.applySettings(serialRecord("ttyUSB0"), SettingsService::defaultFormatSettings());
        // isVisible is false for a child of a window that is not shown, so the visibility checks
        // below need the panel on screen.
        panel.show();
        selectText(box(panel, "portBox"), entry);
        if (!mode.isEmpty())
            selectText(box(panel, "modeBox"), mode);
        QCOMPARE(child<QStackedWidget>(panel, "connParamsStack")->currentWidget()->objectName(),
                 page);
        QCOMPARE(box(panel, "modeBox")->isVisible(), modeRow);
        // RFC 2217 uses the TCP client page. The mode box is hidden for it but still has to stand
        // on "TCP Client".
        if (connMode == 7)
            QCOMPARE(box(panel, "modeBox")->currentText(), QString("TCP Client"));
        panel.commit();
        QCOMPARE(panel.portSettings().mode, connMode);
        QCOMPARE(panel.portSettings().name, name);
        // The relay page never shows its framing rows.
        if (connMode == 8) {
            // These widgets must be hidden by themselves. The browse button on the same page is
            // checked as visible afterwards, which rules out that they are hidden merely because
            // the page is not showing.
            for (const char *hidden :
                 {"relayUseRemoteBox", "relayBaudRateBox", "relayParityBox", "relayFlowTypeLb"})
                QVERIFY(!child<QWidget>(panel, hidden)->isVisible());
            QVERIFY(child<QWidget>(panel, "relayBrowseButton")->isVisible());
        }
    }

    void loadedModes_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("modeRow");
        QTest::addColumn<int>("committed");
        QTest::newRow("1") << 1 << "TCP/UDP"
                           << "tcpServerPage" << true << 1;
        QTest::newRow("2") << 2 << "TCP/UDP"
                           << "tcpClientPage" << true << 2;
        // Modes 3, 6, 9 and 42 have no page of their own. They open as a TCP client, and a commit
        // rewrites the mode to 2.
        QTest::newRow("3") << 3 << "TCP/UDP"
                           << "tcpClientPage" << true << 2;
        QTest::newRow("4") << 4 << "TCP/UDP"
                           << "udpServerPage" << true << 4;
        QTest::newRow("5") << 5 << "TCP/UDP"
                           << "udpClientPage" << true << 5;
        QTest::newRow("6") << 6 << "TCP/UDP"
                           << "tcpClientPage" << true << 2;
        QTest::newRow("7") << 7 << "Remote Serial (RFC 2217)"
                           << "tcpClientPage" << false << 7;
        QTest::newRow("8") << 8 << "Remote Serial (Live Relay)"
                           << "cloudRelayPage" << false << 8;
        QTest::newRow("9") << 9 << "TCP/UDP"
                           << "tcpClientPage" << true << 2;
        QTest::newRow("42") << 42 << "TCP/UDP"
                            << "tcpClientPage" << true << 2;
    }

    void loadedModes()
    {
        QFETCH(int, stored);
        QFETCH(QString, entry);
        QFETCH(QString, page);
        QFETCH(bool, modeRow);
        QFETCH(int, committed);
        SettingsPanel panel;
        // An empty name is enough here, because the tested modes are network modes and the entry
        // is chosen by the mode.
        Settings s = SettingsService::defaultPortSettings(QString());
        s.mode = stored;
        s.targetHost = "10.0.0.5";
        s.targetPort = 4001;
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        panel.show();
        QCOMPARE(box(panel, "portBox")->currentText(), entry);
        QCOMPARE(child<QStackedWidget>(panel, "connParamsStack")->currentWidget()->objectName(),
                 page);
        QCOMPARE(box(panel, "modeBox")->isVisible(), modeRow);
        panel.commit();
        QCOMPARE(panel.portSettings().mode, committed);
        // Also covers the modes that fell back to TCP client: a stored 3 commits as 2, yet host
        // and port come through unchanged.
        if (committed == 7 || committed == 2) {
            QCOMPARE(panel.portSettings().targetHost, QString("10.0.0.5"));
            QCOMPARE(panel.portSettings().targetPort, 4001);
        }
    }

    // A serial port the listing lacks is shown on an entry of its own after the listed
    // ones; a commit keeps it and takes the parameters the user changed.
    void unlistedSerialPortIsKept_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("committed");
        QTest::newRow("listed") << "ttyUSB0" << 0 << "ttyUSB0";
        // Names are matched as a whole. "ttyUSB" is the beginning of "ttyUSB0" but a different
        // port, so it gets its own entry at index 2, right after the two listed ones.
        QTest::newRow("prefix of a listed name") << "ttyUSB" << 2 << "ttyUSB";
        QTest::newRow("gone") << "COM1" << 2 << "COM1";
        QTest::newRow("pty link") << "/tmp/rig/devA" << 2 << "/tmp/rig/devA";
    }

    void unlistedSerialPortIsKept()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(QString, committed);
        Lister lister(twoPorts());
        SettingsPanel panel;
        Settings s = serialRecord(stored, 57600);
        s.parity = 2;
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        QCOMPARE(box(panel, "portBox")->currentIndex(), index);
        // Compares the text up to the first space, because a listed port appends its description:
        // "ttyUSB0 (USB Serial)" is cut to "ttyUSB0".
        QCOMPARE(box(panel, "portBox")->currentText().section(QLatin1Char(' '), 0, 0),
                 committed.startsWith("cu.") ? committed.mid(3) : committed);
        panel.commit();
        QCOMPARE(panel.portSettings().mode, 0);
        QCOMPARE(panel.portSettings().name, committed);
        QCOMPARE(panel.portSettings().baudRate, 57600);
        QCOMPARE(panel.portSettings().parity, 2);
        // Changing a parameter must not disturb the unlisted name: the rate goes from 57600 to
        // 19200 while the port stays the stored one.
        selectText(box(panel, "baudRateBox"), "19200");
        panel.commit();
        QCOMPARE(panel.portSettings().name, committed);
        QCOMPARE(panel.portSettings().baudRate, 19200);
        // Picking an entry then takes it.
        box(panel, "portBox")->setCurrentIndex(1);
        // Index 1 is the second listed port, so its full name replaces the unlisted one in the
        // record.
        panel.commit();
        QCOMPARE(panel.portSettings().name, QString("cu.usbmodem1"));
    }

    void serialParams()
    {
        Lister lister(twoPorts());
        SettingsPanel panel;
        // 250000 is not in the rate list, so loading it makes the box editable and shows the
        // number as text.
        Settings s = serialRecord("ttyUSB0", 250000);
        s.stopBits = 9; // listed nowhere
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        QComboBox *rate = box(panel, "baudRateBox");
        QVERIFY(rate->isEditable());
        QCOMPARE(rate->currentText(), QString("250000"));
        // An unlisted stop bits value selects nothing, and the commit stores 0 for it. This
        // differs from the rate, which survives as typed text.
        QCOMPARE(box(panel, "stopBitsBox")->currentIndex(), -1);
        panel.commit();
        QCOMPARE(panel.portSettings().baudRate, 250000);
        QCOMPARE(panel.portSettings().stopBits, 0);
        selectText(rate, "19200");
        selectText(box(panel, "parityBox"), "Odd");
        selectText(box(panel, "stopBitsBox"), "2");
        panel.commit();
        QCOMPARE(panel.portSettings().baudRate, 19200);
        // The parity code and its text are stored side by side and have to agree after a pick.
        QCOMPARE(panel.portSettings().parity, 3);
        QCOMPARE(panel.portSettings().parityText, QString("Odd"));
        QCOMPARE(panel.portSettings().stopBits, 2);
        // Custom opens the field with the rate in use.
        rate->setCurrentIndex(rate->count() - 1);
        // The editable field starts with 19200, the rate picked last, and not with the word
        // "Custom" or the 250000 loaded earlier.
        QVERIFY(rate->isEditable());
        QCOMPARE(rate->currentText(), QString("19200"));
        rate->setEditText("31250");
        panel.commit();
        QCOMPARE(panel.portSettings().baudRate, 31250);
    }

    // Choosing "Custom" writes one debug line with the rate in use.
    void customRateDebugLine()
    {
        Lister lister(twoPorts());
        SettingsPanel panel;
        panel.applySettings(serialRecord("ttyUSB0", 38400),
                            SettingsService::defaultFormatSettings());
        // A filter, not rules: the tests' QT_LOGGING_RULES would override rules.
        static QLoggingCategory::CategoryFilter previous = nullptr;
        // The filter has to be a plain function, so the lambda cannot capture and reads the
        // earlier filter from a static. Qt runs a new filter over the known categories before
        // installFilter returns, while that static is still null; hence the check inside.
        previous = QLoggingCategory::installFilter([](QLoggingCategory *category) {
            if (previous)
                previous(category);
            // Runs after the earlier filter, so debug output of this one category is on whatever
            // that filter decided.
            if (qstrcmp(category->categoryName(), "vyn.settings") == 0)
                category->setEnabled(QtDebugMsg, true);
        });
        // Has to be registered before the entry is picked: Qt Test fails the test if the message
        // does not arrive. The text must match exactly, including the two spaces before the
        // number.
        QTest::ignoreMessage(QtDebugMsg, "Customer baud rate!  38400");
        QComboBox *rate = box(panel, "baudRateBox");
        rate->setCurrentIndex(rate->count() - 1);
        // The earlier filter goes back before the comparison, because a failing QCOMPARE returns
        // at once and would leave the new one installed.
        QLoggingCategory::installFilter(previous);
        QCOMPARE(rate->currentText(), QString("38400"));
    }

    void controlLines_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("dtr");
        QTest::addColumn<bool>("rts");
        QTest::addColumn<QString>("rtsTip");
        // The tool tip tells the user who drives RTS. It changes just for RTS/CTS flow control; a
        // network entry disables both boxes but keeps the ordinary tip.
        const QString own = "Set the RTS output now, or apply it when the port opens";
        const QString managed = "RTS is managed automatically by RTS/CTS flow control";
        QTest::newRow("serial, none") << "ttyUSB0 (USB Serial)"
                                      << "None" << true << true << own;
        QTest::newRow("serial, RTS/CTS") << "ttyUSB0 (USB Serial)"
                                         << "RTS/CTS" << true << false << managed;
        QTest::newRow("serial, XON/XOFF") << "ttyUSB0 (USB Serial)"
                                          << "XON/XOFF" << true << true << own;
        QTest::newRow("network") << "TCP/UDP"
                                 << "" << false << false << own;
    }

    void controlLines()
    {
        QFETCH(QString, entry);
        QFETCH(QString, flow);
        QFETCH(bool, dtr);
        QFETCH(bool, rts);
        QFETCH(QString, rtsTip);
        Lister lister(twoPorts());
        SettingsPanel panel;
        // Loads the port that no row picks, so selecting the row's entry changes the selection
        // each time.
        panel.applySettings(serialRecord("cu.usbmodem1"), SettingsService::defaultFormatSettings());
        selectText(box(panel, "portBox"), entry);
        // The network row leaves the flow column empty, and the flow box then stays as loaded.
        if (!flow.isEmpty())
            selectText(box(panel, "flowControlBox"), flow);
        QCOMPARE(child<QCheckBox>(panel, "dtrCheckBox")->isEnabled(), dtr);
        QCOMPARE(child<QCheckBox>(panel, "rtsCheckBox")->isEnabled(), rts);
        QCOMPARE(child<QCheckBox>(panel, "rtsCheckBox")->toolTip(), rtsTip);
    }

    void controlLineStates()
    {
        Lister lister(twoPorts());
        SettingsPanel panel;
        Settings s = serialRecord("ttyUSB0");
        s.dtrOn = false;
        s.rtsOn = true;
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        QVERIFY(!child<QCheckBox>(panel, "dtrCheckBox")->isChecked());
        // Both boxes are flipped against the loaded record, so the commit has to read the
        // controls; passing the loaded values through would fail both checks.
        child<QCheckBox>(panel, "dtrCheckBox")->setChecked(true);
        child<QCheckBox>(panel, "rtsCheckBox")->setChecked(false);
        panel.commit();
        QCOMPARE(panel.portSettings().dtrOn, true);
        QCOMPARE(panel.portSettings().rtsOn, false);
    }

    // ---- network pages ----

    void hostHistory_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("storedHost");
        QTest::addColumn<QStringList>("storedHistory");
        // The last entry of the history is the one used most recently. Committing "a" with the
        // history a, b stores b, a, without a duplicate.
        QTest::newRow("reuse moves to the end")
            << QStringList{"a", "b"} << "a"
            << "a" << QStringList{"a", "b"} << "a" << QStringList{"b", "a"};
        // The loaded host "c" is missing from the history, so the box adds it for display. The
        // typed " d " is trimmed and appended to the loaded history, giving a, d; "c" was shown
        // but not committed, so it is not stored.
        QTest::newRow("new host appended")
            << QStringList{"a"} << "c"
            << " d " << QStringList{"a", "c"} << "d" << QStringList{"a", "d"};
        // Text of spaces trims to an empty host. The host is stored empty, but no blank entry gets
        // into the history and its order stays.
        QTest::newRow("blank host leaves the history")
            << QStringList{"a", "b"} << "b"
            << "   " << QStringList{"a", "b"} << "" << QStringList{"a", "b"};
    }

    void hostHistory()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, host);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QFETCH(QString, storedHost);
        QFETCH(QStringList, storedHistory);
        // The three client modes share one history rule. RFC 2217 reuses the TCP client page, so
        // just UDP needs a different host box. A new panel per mode keeps the rounds apart.
        for (int mode : {int(TcpClientMode), int(UdpClientMode), int(Rfc2217ClientMode)}) {
            SettingsPanel panel;
            Settings s = SettingsService::defaultPortSettings(QString());
            s.mode = mode;
            s.targetHosts = history;
            s.targetHost = host;
            panel.applySettings(s, SettingsService::defaultFormatSettings());
            QComboBox *hostBox =
                box(panel, mode == UdpClientMode ? "udpClientHostBox" : "tcpClientHostBox");
            QStringList items;
            for (int i = 0; i < hostBox->count(); ++i)
                items << hostBox->itemText(i);
            QCOMPARE(items, shown);
            QCOMPARE(hostBox->currentText(), host);
            hostBox->setEditText(typed);
            panel.commit();
            QCOMPARE(panel.portSettings().targetHost, storedHost);
            QCOMPARE(panel.portSettings().targetHosts, storedHistory);
            QCOMPARE(panel.portSettings().mode, mode);
        }
    }

    void portNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("local");
        QTest::newRow("number") << "4001" << 4001 << 4001;
        QTest::newRow("not a number") << "x1" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
        // The two kinds of field treat large numbers differently. The target port keeps 70000,
        // while the local port and the UDP server port turn into 0 because the number is above
        // 65535. Text that is not a number gives 0 in both.
        QTest::newRow("above 65535") << "70000" << 70000 << 0;
    }

    // The boxes' validators keep such text out when typed; the reads still follow the rule.
    void portNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, target);
        QFETCH(int, local);
        SettingsPanel panel;
        Settings s = SettingsService::defaultPortSettings(QString());
        s.mode = UdpClientMode;
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        for (const char *edit : {"udpClientPortBox", "udpClientLocalPortBox"}) {
            QLineEdit *line = child<QLineEdit>(panel, edit);
            // Without the validator the box holds the raw text, so the conversion done at commit
            // is what gets tested.
            line->setValidator(nullptr);
            line->setText(text);
        }
        panel.commit();
        QCOMPARE(panel.portSettings().targetPort, target);
        QCOMPARE(int(panel.portSettings().udpLocalPort), local);

        // Loads a second record into the same panel. The server port has to follow the rule of the
        // local port, so both share one expected column.
        Settings server = SettingsService::defaultPortSettings(QString());
        server.mode = UdpServerMode;
        panel.applySettings(server, SettingsService::defaultFormatSettings());
        QLineEdit *line = child<QLineEdit>(panel, "udpServerPortBox");
        line->setValidator(nullptr);
        line->setText(text);
        panel.commit();
        QCOMPARE(int(panel.portSettings().udpServerPort), local);
    }

    void tcpServerBind_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("committed");
        QTest::newRow("any") << int(QHostAddress::Any) << "Any"
                             << "" << int(QHostAddress::Any);
        QTest::newRow("localhost") << int(QHostAddress::LocalHost) << "LocalHost"
                                   << "" << int(QHostAddress::LocalHost);
        // Broadcast is a valid address but not one of the four entries. The box shows "Any", and
        // the commit stores that in place of the loaded value.
        QTest::newRow("unlisted shows Any") << int(QHostAddress::Broadcast) << "Any"
                                            << "" << int(QHostAddress::Any);
        QTest::newRow("picked IPv6 loopback")
            << int(QHostAddress::Any) << "Any"
            << "LocalHostIPv6" << int(QHostAddress::LocalHostIPv6);
    }

    void tcpServerBind()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(QString, picked);
        QFETCH(int, committed);
        SettingsPanel panel;
        Settings s = SettingsService::defaultPortSettings(QString());
        s.mode = TcpServerMode;
        // In server mode the listening port travels in targetPort, so it has to survive the trip
        // through the server page.
        s.targetPort = 5555;
        s.tcpServerBind = tcpServerBindFromInt(stored);
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        QCOMPARE(box(panel, "tcpServerBindBox")->currentText(), shown);
        if (!picked.isEmpty())
            selectText(box(panel, "tcpServerBindBox"), picked);
        panel.commit();
        QCOMPARE(int(panel.portSettings().tcpServerBind), committed);
        QCOMPARE(panel.portSettings().targetPort, 5555);
        QCOMPARE(panel.portSettings().mode, 1);
    }

    void relayBrowse()
    {
        int calls = 0;
        // Replaces the dialog with a function that answers at once, so the click does not wait for
        // a user. The setter is static and affects later panels too, so its previous value is kept
        // and put back at the end.
        const auto previous = ConnectionSettingsWidget::setRelayTargetPicker(
            [&calls](QWidget *, const QString &cid, const QString &, const QString &,
                     RelayTargetDialog::Target *target) {
                ++calls;
                // The stored cid steers the fake: "cancel" makes it return 0 as a dismissed dialog
                // would, anything else fills the target and returns 1.
                if (cid == QLatin1String("cancel"))
                    return 0;
                target->kind = 0;
                target->cid = "cid-7";
                target->deviceName = "Bench PC";
                target->portKey = "k1";
                target->portName = "COM9";
                return 1;
            });
        SettingsPanel panel;
        Settings s = SettingsService::defaultPortSettings(QString());
        s.mode = LiveRelayMode;
        s.relayCid = "cancel";
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        // The test sets no device name, and the box shows the cid in its place.
        QCOMPARE(child<QLineEdit>(panel, "relayDeviceBox")->text(), QString("cancel"));
        QTest::mouseClick(child<QWidget>(panel, "relayBrowseButton"), Qt::LeftButton);
        QCOMPARE(calls, 1);
        // A cancelled pick leaves the record as it was. The count above proves that the picker was
        // really called.
        QCOMPARE(panel.portSettings().relayCid, QString("cancel"));
        s.relayCid = "old";
        panel.applySettings(s, SettingsService::defaultFormatSettings());
        QTest::mouseClick(child<QWidget>(panel, "relayBrowseButton"), Qt::LeftButton);
        QCOMPARE(calls, 2);
        QCOMPARE(child<QLineEdit>(panel, "relayDeviceBox")->text(), QString("Bench PC"));
        QCOMPARE(child<QLineEdit>(panel, "relayPortBox")->text(), QString("COM9"));
        // The page shows readable names, "Bench PC" and "COM9", while the record identifies the
        // target by cid and port key. The commit must store the latter two.
        panel.commit();
        QCOMPARE(panel.portSettings().mode, 8);
        QCOMPARE(panel.portSettings().relayCid, QString("cid-7"));
        QCOMPARE(panel.portSettings().relayPortKey, QString("k1"));
        ConnectionSettingsWidget::setRelayTargetPicker(previous);
    }

    void restoreDefaults_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("restored");
        // A serial port that is still listed survives the reset. An unlisted port or a network
        // connection falls back to the first entry of the port box.
        QTest::newRow("listed port kept") << 0 << "cu.usbmodem1"
                                          << "cu.usbmodem1";
        QTest::newRow("unlisted port: first") << 0 << "COM1"
                                              << "ttyUSB0";
        QTest::newRow("network: first") << 2 << "TCP/UDP"
                                        << "ttyUSB0";
    }

    void restoreDefaults()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QString, restored);
        Lister lister(twoPorts());
        SettingsPanel panel;
        Settings s = serialRecord(name, 115200);
        // Replaces the serial mode set by serialRecord, so the network row really starts from a
        // network connection.
        s.mode = mode;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.SendChecksum = 5;
        panel.applySettings(s, f);
        panel.restoreDefaults();
        // Read without a commit, because restoreDefaults updates the record itself. The last check
        // looks at the control, so form and record must both be reset: the checksum goes from 5 to
        // 0 and the box to "None".
        QCOMPARE(panel.portSettings().mode, 0);
        QCOMPARE(panel.portSettings().name, restored);
        QCOMPARE(panel.portSettings().baudRate, SettingsService::defaults().baudRate);
        QCOMPARE(panel.formatSettings().SendChecksum, 0);
        QCOMPARE(box(panel, "sendChecksumBox")->currentText(), QString("None"));
    }

    // ---- format pages ----

    void timeFormats_data()
    {
        QTest::addColumn<QString>("typedRx");
        QTest::addColumn<QString>("storedRx");
        QTest::newRow("blank") << ""
                               << "[Rx][hh:mm:ss.zzz] ";
        QTest::newRow("spaces only") << "   "
                                     << "[Rx][hh:mm:ss.zzz] ";
        // Blankness decides whether the default is used, but a format that is not blank is stored
        // untrimmed. Its outer spaces end up in the output, so they count.
        QTest::newRow("kept as typed") << " hh "
                                       << " hh ";
    }

    void timeFormats()
    {
        QFETCH(QString, typedRx);
        QFETCH(QString, storedRx);
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        // Blank formats in the loaded record are shown as their defaults, and the record itself
        // changes at commit.
        f.RxTimeFormat = "  ";
        f.TxTimeFormat = "";
        f.LogFileTime = " ";
        f.LogFilePath = "";
        panel.applySettings(Settings(), f);
        QCOMPARE(child<QLineEdit>(panel, "rxTimeFormatLE")->text(),
                 SettingsCodec::defaultRxTimeFormat());
        QCOMPARE(child<QLineEdit>(panel, "txTimeFormatLE")->text(),
                 SettingsCodec::defaultTxTimeFormat());
        QCOMPARE(child<QLineEdit>(panel, "timestampFmtLE")->text(),
                 SettingsCodec::defaultLogTimestampFmt());
        QCOMPARE(child<QLineEdit>(panel, "logFileNameLE")->text(), defaultLogFilePath());
        QCOMPARE(panel.formatSettings().RxTimeFormat, QString("  ")); // the record is not changed
        child<QLineEdit>(panel, "rxTimeFormatLE")->setText(typedRx);
        child<QLineEdit>(panel, "txTimeFormatLE")->setText(" ");
        child<QLineEdit>(panel, "timestampFmtLE")->setText("  ");
        child<QLineEdit>(panel, "logFileNameLE")->setText(" ");
        panel.commit();
        QCOMPARE(panel.formatSettings().RxTimeFormat, storedRx);
        QCOMPARE(panel.formatSettings().TxTimeFormat, QString("[Tx][hh:mm:ss.zzz] "));
        QCOMPARE(panel.formatSettings().LogFileTime, SettingsCodec::defaultLogTimestampFmt());
        QCOMPARE(panel.formatSettings().LogFilePath, defaultLogFilePath());
    }

    void encodings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("canonical") << "Big5"
                                   << "Big5";
        QTest::newRow("alias") << "latin1"
                               << "ISO-8859-1";
        // The first entry of the list is not written down here, so an empty column stands for
        // "whatever entry 0 is" and is resolved in the test.
        QTest::newRow("unknown: first entry") << "no-such-code"
                                              << "";
    }

    void encodings()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.ReceiveEncoding = stored;
        f.SendEncoding = stored;
        // Receive is text and send is hex, so one load shows both states: the encoding box and its
        // label are enabled for text and disabled for hex.
        f.ReceiveMsgFormat = TextFormat;
        f.SendMsgFormat = HexFormat;
        panel.applySettings(Settings(), f);
        QComboBox *rx = box(panel, "receiveEncodingBox");
        const QString expected = shown.isEmpty() ? rx->itemText(0) : shown;
        QCOMPARE(rx->currentText(), expected);
        QCOMPARE(box(panel, "sendEncodingBox")->currentText(), expected);
        QVERIFY(rx->isEnabled());
        QVERIFY(child<QLabel>(panel, "receiveEncodingLb")->isEnabled());
        QVERIFY(!box(panel, "sendEncodingBox")->isEnabled());
        QVERIFY(!child<QLabel>(panel, "sendEncodingLb")->isEnabled());
        // Switching the receive side to hex disables the encoding box at once. The commit below
        // still stores the encoding it shows, so the choice is not lost while hex is active.
        child<QRadioButton>(panel, "hexRadio")->setChecked(true);
        QVERIFY(!rx->isEnabled());
        panel.commit();
        QCOMPARE(panel.formatSettings().ReceiveEncoding, expected);
        QCOMPARE(panel.formatSettings().ReceiveMsgFormat, int(HexFormat));
        QCOMPARE(panel.formatSettings().SendMsgFormat, int(HexFormat));
    }

    void lineEndings_data()
    {
        QTest::addColumn<bool>("txFeed");
        QTest::addColumn<int>("txMode");
        QTest::addColumn<int>("rxMode");
        QTest::addColumn<int>("enter");
        QTest::addColumn<QString>("txShown");
        QTest::addColumn<int>("rxIndex");
        QTest::addColumn<QString>("enterShown");
        // With the feed off the send box shows "None" although mode 3 stays stored. The receive
        // index is the mode minus one, so mode 2 selects index 1.
        QTest::newRow("feed off shows None") << false << 3 << 2 << 2 << "None" << 1 << "LF (\\n)";
        QTest::newRow("feed on") << true << 4 << 1 << 3 << "LF & CR (\\n\\r)" << 0
                                 << "CR & LF (\\r\\n)";
        // Mode 0 treats the two boxes differently. The receive box has no entry for it and selects
        // nothing, while the Enter box falls back to CR, as it also does for 7 in the next row.
        QTest::newRow("rx 0 selects nothing, Enter 0 is CR")
            << true << 1 << 0 << 0 << "CR (\\r)" << -1 << "CR (\\r)";
        QTest::newRow("Enter 7 is CR") << false << 0 << 4 << 7 << "None" << 3 << "CR (\\r)";
    }

    void lineEndings()
    {
        QFETCH(bool, txFeed);
        QFETCH(int, txMode);
        QFETCH(int, rxMode);
        QFETCH(int, enter);
        QFETCH(QString, txShown);
        QFETCH(int, rxIndex);
        QFETCH(QString, enterShown);
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.TxAutoFeedLine = txFeed;
        f.TxLineEndingMode = txMode;
        f.RxLineEndingMode = rxMode;
        f.TerminalEnterMode = enter;
        panel.applySettings(Settings(), f);
        QCOMPARE(box(panel, "cbTxLem")->currentText(), txShown);
        QCOMPARE(box(panel, "cbRxLineEndingMode")->currentIndex(), rxIndex);
        QCOMPARE(box(panel, "terminalEnterBox")->currentText(), enterShown);
        // An untouched commit does not read the boxes.
        panel.commit();
        // In the first row the send box shows "None" while the record holds mode 3. Reading the
        // box at commit would store 0 and lose the mode the user had before switching the feed
        // off.
        QCOMPARE(panel.formatSettings().TxAutoFeedLine, txFeed);
        QCOMPARE(panel.formatSettings().TxLineEndingMode, txMode);
    }

    void lineEndingSlots()
    {
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.TxAutoFeedLine = false;
        f.TxLineEndingMode = 1;
        f.RxLineEndingMode = 1;
        panel.applySettings(Settings(), f);
        // The line ending boxes store as soon as they change, so this test needs no commit. The
        // send box drives two fields: a real ending stores its code and turns the feed on, "None"
        // sets the code to 0 and turns it off.
        selectText(box(panel, "cbTxLem"), "CR & LF (\\r\\n)");
        QCOMPARE(panel.formatSettings().TxLineEndingMode, 3);
        QCOMPARE(panel.formatSettings().TxAutoFeedLine, true);
        selectText(box(panel, "cbTxLem"), "None");
        QCOMPARE(panel.formatSettings().TxLineEndingMode, 0);
        QCOMPARE(panel.formatSettings().TxAutoFeedLine, false);
        selectText(box(panel, "terminalEnterBox"), "LF (\\n)");
        QCOMPARE(panel.formatSettings().TerminalEnterMode, 2);
        selectText(box(panel, "cbRxLineEndingMode"), "LF & CR (\\n\\r)");
        QCOMPARE(panel.formatSettings().RxLineEndingMode, 4);
        // The receive feed box stores at once.
        child<QCheckBox>(panel, "rxAutoFeedLine")->setChecked(true);
        QCOMPARE(panel.formatSettings().RxAutoFeedLine, true);
        child<QCheckBox>(panel, "rxAutoFeedLine")->setChecked(false);
        QCOMPARE(panel.formatSettings().RxAutoFeedLine, false);
        // A load that selects nothing clears the receive mode through the slot.
        FormatSetting zero = panel.formatSettings();
        // The record holds 4 from the pick above, so the selection really moves to -1.
        zero.RxLineEndingMode = 0;
        panel.applySettings(Settings(), zero);
        QCOMPARE(box(panel, "cbRxLineEndingMode")->currentIndex(), -1);
        QCOMPARE(panel.formatSettings().RxLineEndingMode, 0);
        // The interval is stored on change as well as by its binding, which is why bindingsInOrder
        // copies the record again after the edit.
        child<QSpinBox>(panel, "autoFeedIntervalSpinBox")->setValue(55);
        QCOMPARE(panel.formatSettings().AutoFeedInterval, 55);
    }

    // The interval is shown in a unit that holds it exactly, so an untouched OK keeps it.
    void sendInterval_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("shownValue");
        QTest::addColumn<QString>("shownUnit");
        QTest::addColumn<int>("storedMs");
        QTest::addColumn<int>("storedUnit");
        QTest::newRow("3 s") << 3000 << 1000 << 3 << "s" << 3000 << 1000;
        // 2500 ms is not a whole number of seconds, so the unit falls to ms. The shown time is the
        // same, but a commit stores the new unit 1.
        QTest::newRow("2500 ms under s") << 2500 << 1000 << 2500 << "ms" << 2500 << 1;
        QTest::newRow("500 ms under s") << 500 << 1000 << 500 << "ms" << 500 << 1;
        QTest::newRow("unit 0 is 1") << 1200 << 0 << 1200 << "ms" << 1200 << 1;
        QTest::newRow("2 h") << 7200000 << 3600000 << 2 << "h" << 7200000 << 3600000;
        // 90000 ms is no whole number of hours or minutes, but it is exactly 90 s, so seconds are
        // shown and stored.
        QTest::newRow("90 s under h") << 90000 << 3600000 << 90 << "s" << 90000 << 1000;
        // 12345 ms is not a whole number of seconds and exceeds the box's limit of 10000 in ms.
        // The box shows 10000, yet a commit without an edit keeps 12345.
        QTest::newRow("no unit fits: kept") << 12345 << 1 << 10000 << "ms" << 12345 << 1;
    }

    void sendInterval()
    {
        QFETCH(int, ms);
        QFETCH(int, unit);
        QFETCH(int, shownValue);
        QFETCH(QString, shownUnit);
        QFETCH(int, storedMs);
        QFETCH(int, storedUnit);
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.SendInterval = ms;
        f.SendTimeUnit = unit;
        panel.applySettings(Settings(), f);
        QCOMPARE(child<QSpinBox>(panel, "sendIntervalSB")->value(), shownValue);
        QCOMPARE(box(panel, "sendInterUnitCB")->currentText(), shownUnit);
        panel.commit();
        QCOMPARE(panel.formatSettings().SendInterval, storedMs);
        QCOMPARE(panel.formatSettings().SendTimeUnit, storedUnit);
    }

    void sendIntervalEdits()
    {
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.SendInterval = 12345; // no unit shows it: kept until edited
        f.SendTimeUnit = 1;
        panel.applySettings(Settings(), f);
        auto *value = child<QSpinBox>(panel, "sendIntervalSB");
        // An edit ends the protection of the stored value. From here the record is the shown
        // number times the unit: 3 times 1000 gives 3000.
        selectText(box(panel, "sendInterUnitCB"), "s");
        value->setValue(3);
        panel.commit();
        QCOMPARE(panel.formatSettings().SendInterval, 3000);
        QCOMPARE(panel.formatSettings().SendTimeUnit, 1000);
        // The box's maximum follows the unit: hours stop where 32 bits of ms end.
        selectText(box(panel, "sendInterUnitCB"), "h");
        // 2147483647 / 3600000 is about 596.5, so 596 hours is the largest whole value whose
        // milliseconds fit a signed 32-bit int.
        QCOMPARE(value->maximum(), 596);
        value->setValue(9999);
        panel.commit();
        QCOMPARE(panel.formatSettings().SendInterval, 596 * 3600000);
        selectText(box(panel, "sendInterUnitCB"), "m");
        // In minutes the usual limit applies again, since 10000 times 60000 is 600000000 and fits.
        QCOMPARE(value->maximum(), 10000);
    }

    void fontAndColours()
    {
        FakePrompts prompts;
        SettingsPanel panel;
        panel.applySettings(Settings(), SettingsService::defaultFormatSettings());
        const FormatSetting before = panel.formatSettings();
        // Cancelled pickers change nothing.
        prompts.answerFont(QFont(), false);
        // Each answer is queued before the click that opens the prompt. The false flag stands for
        // a cancelled font dialog, and an invalid QColor for a cancelled colour dialog.
        QTest::mouseClick(child<QWidget>(panel, "fontPB"), Qt::LeftButton);
        prompts.answerColor(QColor());
        QTest::mouseClick(child<QWidget>(panel, "receiveTextColorPB"), Qt::LeftButton);
        QCOMPARE(panel.formatSettings().LogFont, before.LogFont);
        QCOMPARE(panel.formatSettings().ReceiveTextColor, before.ReceiveTextColor);
        QFont chosen(QStringLiteral("Sans"), 17);
        prompts.answerFont(chosen);
        QTest::mouseClick(child<QWidget>(panel, "fontPB"), Qt::LeftButton);
        // An accepted font or colour goes into the record without a commit, and the text field
        // beside the button follows.
        QCOMPARE(panel.formatSettings().LogFont.pointSize(), 17);
        QCOMPARE(child<QLineEdit>(panel, "fontLE")->text(),
                 SettingsCodec::fontToDisplayString(panel.formatSettings().LogFont));
        prompts.answerColor(QColor(0x12, 0xab, 0xef));
        QTest::mouseClick(child<QWidget>(panel, "sendTextColorPB"), Qt::LeftButton);
        QCOMPARE(panel.formatSettings().SendTextColor, QColor(0x12, 0xab, 0xef));
        QCOMPARE(child<QLineEdit>(panel, "sendTextColorLE")->text(), QString("#12ABEF"));
        // No answer may be left over; a click that opened no prompt would leave its answer waiting
        // here.
        QCOMPARE(prompts.pending(), 0);
    }

    void logChooser_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("logging");
        // A name without a suffix gets ".log". Choosing a file also turns logging on, while a
        // cancelled dialog returns an empty name and leaves path and check box alone.
        QTest::newRow("no suffix gets .log") << "/tmp/a/port"
                                             << "/tmp/a/port.log" << true;
        QTest::newRow("suffix kept") << "/tmp/a/port.txt"
                                     << "/tmp/a/port.txt" << true;
        QTest::newRow("cancel") << ""
                                << "keep" << false;
    }

    void logChooser()
    {
        QFETCH(QString, answer);
        QFETCH(QString, stored);
        QFETCH(bool, logging);
        FakePrompts prompts;
        SettingsPanel panel;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.LogFilePath = "keep";
        f.LogSaveFlag = false;
        panel.applySettings(Settings(), f);
        prompts.answerFile(FakePrompts::Kind::SaveFile, answer);
        QTest::mouseClick(child<QWidget>(panel, "filePathButton"), Qt::LeftButton);
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).title, QString("Select Log File"));
        // The prompt starts from the path now in use, so the user can adjust it instead of
        // starting over.
        QCOMPARE(prompts.calls().at(0).text, QString("keep"));
        QCOMPARE(prompts.calls().at(0).filter,
                 QString("Log files (*.log);;All files (*.*);;Text files (*.txt)"));
        QCOMPARE(panel.formatSettings().LogFilePath, stored);
        QCOMPARE(child<QLineEdit>(panel, "logFileNameLE")->text(), stored);
        QCOMPARE(child<QCheckBox>(panel, "saveCheckBox")->isChecked(), logging);
    }

    void validate_data()
    {
        QTest::addColumn<bool>("logging");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // The name is checked just while logging is on, and it needs at least three characters:
        // "ab" fails and "abc" passes.
        QTest::newRow("off, short") << false << "ab" << true;
        QTest::newRow("on, short") << true << "ab" << false;
        QTest::newRow("on, 3 characters") << true << "abc" << true;
        QTest::newRow("on, empty") << true << "" << false;
    }

    void validate()
    {
        QFETCH(bool, logging);
        QFETCH(QString, name);
        QFETCH(bool, valid);
        SettingsPanel panel;
        panel.applySettings(Settings(), SettingsService::defaultFormatSettings());
        child<QCheckBox>(panel, "saveCheckBox")->setChecked(logging);
        child<QLineEdit>(panel, "logFileNameLE")->setText(name);
        // A marker value shows that validate writes the message on failure and leaves the caller's
        // string alone on success.
        QString error = "untouched";
        QCOMPARE(panel.validate(&error), valid);
        QCOMPARE(error,
                 valid ? QString("untouched") : QString("Please input correct log file name!"));
        // The error pointer is optional, and passing null must give the same verdict.
        QCOMPARE(panel.validate(nullptr), valid);
    }

    // ---- previews and tabs ----

    void refreshTimer()
    {
        SettingsPanel panel;
        panel.applySettings(Settings(), SettingsService::defaultFormatSettings());
        auto *tabs = child<QTabWidget>(panel, "Others");
        // Send has no preview. Selecting it before the panel is shown gives the test a starting
        // point with the timer stopped.
        tabs->setCurrentIndex(2); // Send
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(!panel.refreshTimerForTest()->isActive());
        auto *preview = child<QLabel>(panel, "rxTimeFormatLB");
        // With signals blocked the edit does not update the preview itself, so a new preview text
        // can come just from the refresh on the tab change. The quotes make the format a literal,
        // so the result does not depend on the clock.
        child<QLineEdit>(panel, "rxTimeFormatLE")->blockSignals(true);
        child<QLineEdit>(panel, "rxTimeFormatLE")->setText("'fixed'");
        child<QLineEdit>(panel, "rxTimeFormatLE")->blockSignals(false);
        preview->setText("stale");
        tabs->setCurrentIndex(1); // Receive: started, refreshed at once
        QVERIFY(panel.refreshTimerForTest()->isActive());
        QCOMPARE(panel.refreshTimerForTest()->interval(), 1000);
        QCOMPARE(preview->text(), QString("fixed"));
        // Display has no preview that needs the clock, so the timer has to stop there. It runs on
        // the Receive and Log pages, and just while the panel is shown.
        tabs->setCurrentIndex(4);
        QVERIFY(!panel.refreshTimerForTest()->isActive());
        tabs->setCurrentIndex(3); // Log
        QVERIFY(panel.refreshTimerForTest()->isActive());
        panel.hide();
        QVERIFY(!panel.refreshTimerForTest()->isActive());
        // Puts a wrong text back, so the check after show proves a refresh at once and not a
        // second later at the next tick. The receive preview is refreshed although the Log page is
        // open.
        preview->setText("stale");
        panel.show(); // shown again on the Log page: running, refreshed at once
        QVERIFY(panel.refreshTimerForTest()->isActive());
        QCOMPARE(preview->text(), QString("fixed"));
    }

    void logPreview()
    {
        Lister lister(twoPorts());
        SettingsPanel panel;
        panel.applySettings(serialRecord("ttyUSB0"), SettingsService::defaultFormatSettings());
        // The preview expands %S to the port's name as soon as the text changes, without a commit
        // and without showing the panel.
        child<QLineEdit>(panel, "logFileNameLE")->setText("/tmp/%S.log");
        QCOMPARE(child<QLabel>(panel, "logFileName")->text(), QString("/tmp/ttyUSB0.log"));
        child<QLineEdit>(panel, "timestampFmtLE")->setText("[x]");
        QCOMPARE(child<QLabel>(panel, "timestampLB")->text(), QString("[x]"));
    }

    void logTabWidensTheDialog()
    {
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        // The side margins take 50 pixels, so a dialog 650 wide leaves 600 for the panel.
        layout->setContentsMargins(25, 0, 25, 0);
        // Created without a parent; adding it to the layout makes the dialog its owner, which
        // deletes it when the test ends.
        auto *panel = new SettingsPanel;
        layout->addWidget(panel);
        // Let the panel be narrower than its tab bar, so the rule is seen at these sizes.
        child<QTabWidget>(*panel, "Others")->setMinimumSize(10, 10);
        panel->setMinimumWidth(0);
        dialog.resize(650, 500);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(panel->width(), 600);
        child<QTabWidget>(*panel, "Others")->setCurrentIndex(3);
        // Opening the Log page takes the dialog from 650 to 750, leaving the panel 700 after the
        // margins.
        QCOMPARE(dialog.width(), 750);
    }

    void extraTab()
    {
        SettingsPanel panel;
        // The page has no parent until addExtraTab puts it into the tab widget, which then owns
        // it.
        auto *page = new QWidget;
        QCOMPARE(panel.addExtraTab(page, "Quick Settings"), 5);
        auto *tabs = child<QTabWidget>(panel, "Others");
        QCOMPARE(tabs->tabText(5), QString("Quick Settings"));
        // A tab widget keeps its pages in an inner stack, so the page's grandparent is the tab
        // widget itself.
        QCOMPARE(page->parentWidget()->parentWidget(), tabs);
        QVERIFY(panel.minimumWidth() >= 300);
        // The extra tab makes the tab bar wider, and the panel's minimum width has to cover it so
        // that the new title stays in view.
        QVERIFY(panel.minimumWidth() >= tabs->tabBar()->sizeHint().width());
    }
};

// The test class uses Q_OBJECT in a source file, so the .moc include after this line supplies its
// meta-object code; without it the program does not link.
PELORIN_TEST_MAIN(TestSettingsPanel)
#include "tst_settingspanel.moc"
