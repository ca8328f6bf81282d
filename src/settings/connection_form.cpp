/*
 * Ties the widgets of a connection form to one Settings record: fills the lists, shows the record
 * on the page for its mode, and reads the pages back. The port box steers everything: an entry
 * whose data is a string list is a serial device, an int names a network mode, and -1 leaves the
 * mode to the mode box. The slots write the record first, show it next and emit signals last,
 * while showing blocks widget signals so that it does not count as an edit. The lists must be
 * filled before a record is shown, because entries are found by their data. Hosts and ports reach
 * the record through readPage.
 */
#include "settings/connection_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHostAddress>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <memory>
#include <vector>

namespace connectionform {

// Tells device entries from network entries in the port box, whose data is an int.
bool isStringList(const QVariant &data)
{
    return data.metaType().id() == QMetaType::QStringList;
}

void addItems(QComboBox *box, const QList<std::pair<const char *, int>> &items)
{
    for (const auto &[text, data] : items)
        box->addItem(QString::fromLatin1(text), data);
}

// The four framing values of a record, each with its display text, in form order.
struct FramingField
{
    // Pointers to members, so one loop can copy, show, read or connect the four values. The baud
    // rate stays outside the table because it has no separate text field.
    QComboBox *ConnectionForm::FramingBoxes::*box;
    int Settings::*value;
    QString Settings::*text;
};
constexpr FramingField kFramingFields[] = {
    {&ConnectionForm::FramingBoxes::dataBits, &Settings::dataBits, &Settings::dataBitsText},
    {&ConnectionForm::FramingBoxes::parity, &Settings::parity, &Settings::parityText},
    {&ConnectionForm::FramingBoxes::stopBits, &Settings::stopBits, &Settings::stopBitsText},
    {&ConnectionForm::FramingBoxes::flowControl, &Settings::flowControl,
     &Settings::flowControlText}};

// Touches the rate and the four framing values with their texts; every other field of the target
// stays as it was.
void copyFraming(const Settings &from, Settings *to)
{
    to->baudRate = from.baudRate;
    for (const FramingField &field : kFramingFields) {
        to->*field.value = from.*field.value;
        to->*field.text = from.*field.text;
    }
}

} // namespace connectionform

using namespace connectionform;

namespace {

// Marks the port entry a form added for a device the listing lacks.
constexpr int kUnlistedEntryRole = Qt::UserRole + 1;

// A decimal whole number that fits a signed 32-bit int; anything else reads as 0.
int readNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// A decimal number below 65536; anything else reads as 0.
quint16 readPort16(const QString &text)
{
    // The range test comes before the cast, so 70000 reads as 0 and does not wrap to 4464.
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok && value <= 0xFFFFu ? quint16(value) : quint16(0);
}

// A host that was read moves to the end of the history (most recent last); a blank host
// leaves the history alone.
void rememberHost(Settings &settings, const QString &host)
{
    if (host.isEmpty())
        return;
    // Removing first keeps a host in the list once: with a, b, c in the history, reading a again
    // gives b, c, a.
    settings.targetHosts.removeAll(host);
    settings.targetHosts.append(host);
}

// The host list a client page shows: the history, and the record's host after it when
// the history does not hold it yet. The box shows the record's host, else the newest.
void loadHostBox(QComboBox *box, const Settings &settings)
{
    // A copy, so showing a record never changes its history. With a, b stored and c as the
    // record's host the box lists a, b, c and shows c; with a blank host it lists a, b and shows
    // b.
    QStringList hosts = settings.targetHosts;
    if (!settings.targetHost.isEmpty() && !hosts.contains(settings.targetHost))
        hosts.append(settings.targetHost);
    box->clear();
    box->addItems(hosts);
    if (!settings.targetHost.isEmpty())
        box->setEditText(settings.targetHost);
    else if (!hosts.isEmpty())
        box->setEditText(hosts.last());
}

// The rate from the rate box's text (number rule), the framing values with their texts;
// a box without a selection gives 0 and an empty text. The texts follow the values, so a
// description of the connection never shows a value without its text.
void readFraming(const ConnectionForm::FramingBoxes &boxes, Settings *settings)
{
    // Read from the text because the "Custom" entry carries no data and a typed rate exists only
    // as text.
    settings->baudRate = readNumber(boxes.baudRate->currentText());
    for (const FramingField &field : kFramingFields) {
        const QComboBox *box = boxes.*field.box;
        settings->*field.value = box->currentData().toInt();
        settings->*field.text = box->currentText();
    }
}

// A remote page: the rate as text, each framing box on the entry carrying the value, or
// on no entry when none carries it. The boxes' signals are blocked meanwhile.
void showRemoteFraming(const ConnectionForm::FramingBoxes &boxes, const Settings &settings)
{
    const QSignalBlocker rate(boxes.baudRate);
    // Qt ignores setEditText on a box that is not editable, so the remote rate boxes must be
    // editable before a record is shown.
    boxes.baudRate->setEditText(QString::number(settings.baudRate));
    for (const FramingField &field : kFramingFields) {
        QComboBox *box = boxes.*field.box;
        const QSignalBlocker blocker(box);
        // findData gives -1 for a value no entry carries, and index -1 clears the selection.
        box->setCurrentIndex(box->findData(settings.*field.value));
    }
}

void fillSerialLists(const ConnectionForm::FramingBoxes &boxes)
{
    // Data values are QSerialPort's enumerations, so they go to the port unchanged.
    boxes.baudRate->clear();
    // Each rate is also stored as int data, which is what showSerialPage searches for; the text
    // alone would not be found.
    for (int rate : {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600})
        boxes.baudRate->addItem(QString::number(rate), rate);
    boxes.baudRate->addItem(QStringLiteral("Custom")); // no data: always the last entry
    boxes.baudRate->setEditable(false);
    boxes.dataBits->clear();
    addItems(boxes.dataBits, {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}});
    // The first item added to an empty box becomes current, which would leave 5 data bits
    // selected.
    boxes.dataBits->setCurrentIndex(boxes.dataBits->findData(8));
    boxes.dataBits->setEditable(false);
    boxes.parity->clear();
    addItems(boxes.parity, {{"None", 0}, {"Even", 2}, {"Odd", 3}, {"Mark", 5}, {"Space", 4}});
    boxes.stopBits->clear();
    // The data does not follow the display order: "1.5" carries 3 and "2" carries 2. Look entries
    // up by data, not by row.
    addItems(boxes.stopBits, {{"1", 1}, {"1.5", 3}, {"2", 2}});
    boxes.flowControl->clear();
    addItems(boxes.flowControl, {{"None", 0}, {"RTS/CTS", 1}, {"XON/XOFF", 2}});
}

// Replaces the target's items with the source's texts and data. With onlyWithData set, entries
// without data are left out, which is how "Custom" stays off the remote pages.
void copyItems(const QComboBox *from, QComboBox *to, bool onlyWithData)
{
    to->clear();
    for (int i = 0; i < from->count(); ++i) {
        if (onlyWithData && !from->itemData(i).isValid())
            continue;
        to->addItem(from->itemText(i), from->itemData(i));
    }
}

// A remote page's framing lists: the serial page's, its rate list without "Custom".
void copySerialLists(const ConnectionForm::FramingBoxes &from,
                     const ConnectionForm::FramingBoxes &to)
{
    copyItems(from.baudRate, to.baudRate, true);
    for (const FramingField &field : kFramingFields)
        copyItems(from.*field.box, to.*field.box, false);
}

QList<QComboBox *> framingList(const ConnectionForm::FramingBoxes &boxes)
{
    return {boxes.baudRate, boxes.dataBits, boxes.parity, boxes.stopBits, boxes.flowControl};
}

// The relay page's device and port texts: the chosen device's text, else "Invite code" for
// an invitation, else the device id; the port name, else the share's label.
void showRelayTarget(QLineEdit *device, QLineEdit *port, const Settings &settings,
                     const QString &deviceText)
{
    // An invitation counts only where no better text exists: a device text or a port name wins
    // over it.
    const bool invite = !settings.relayInviteCode.isEmpty();
    if (!deviceText.isEmpty())
        device->setText(deviceText);
    else if (invite)
        device->setText(QCoreApplication::translate("ConnectionSettingsWidget", "Invite code"));
    else
        device->setText(settings.relayCid);
    if (!settings.relayPortName.isEmpty())
        port->setText(settings.relayPortName);
    else if (invite)
        port->setText(settings.relayShareLabel);
    else
        port->clear();
}

// One picker shared by all forms, created empty on first use. While it is empty, pickRelayTarget
// opens the RelayTargetDialog.
ConnectionForm::RelayTargetPicker &installedPicker()
{
    static ConnectionForm::RelayTargetPicker picker;
    return picker;
}

} // namespace

// ---- the port list's entries ----

void appendSerialPortEntries(QComboBox *box, const QList<SerialPortListing> &ports)
{
    // A lower-case hexadecimal identifier, empty for 0 (no identifier known).
    const auto hexIdentifier = [](quint16 id) {
        // No padding and no prefix: 1027 becomes "403".
        return id == 0 ? QString() : QString::number(id, 16);
    };
    for (const SerialPortListing &port : ports) {
        QString text = port.portName();
        // Only the shown text loses the prefix; the data below keeps the full port name, which is
        // what gets stored and compared. A port "cu.usb1" described as "Adapter" reads "usb1
        // (Adapter)".
        if (text.startsWith(QLatin1String("cu.")))
            text.remove(0, 3);
        if (!port.description().isEmpty())
            text += QStringLiteral(" (%1)").arg(port.description());
        // The port name has to stay first: findSerialPortEntry and currentPortName take element 0
        // as the device's name.
        const QStringList data = {port.portName(),
                                  port.description(),
                                  port.manufacturer(),
                                  port.systemLocation(),
                                  hexIdentifier(port.vendorIdentifier()),
                                  hexIdentifier(port.productIdentifier())};
        box->addItem(text, data);
    }
}

// Returns the number of ports found, so the result is 0 when only the fallback entry was added.
int appendSerialPortEntries(QComboBox *box)
{
    const QList<SerialPortListing> ports = listUsableSerialPorts();
    appendSerialPortEntries(box, ports);
    // The fallback's data is a string list too, so the rest of the form treats it as a device
    // named COM2.
    if (ports.isEmpty())
        box->addItem(QStringLiteral("Default (COM2)"), QStringList{QStringLiteral("COM2")});
    return int(ports.size());
}

// Selects the device's entry, adding one when the list lacks it, and returns its row. An empty
// name returns -1 and leaves the box alone. Signals are not blocked here; callers in this form
// block them so that chooseEntry does not run.
int selectSerialPortEntry(QComboBox *box, const QString &portName)
{
    if (portName.isEmpty())
        return -1;
    int index = findSerialPortEntry(box, portName);
    if (index < 0) {
        // Device entries lead the list, so the first row without a string list ends them.
        // Inserting there keeps the new entry ahead of the network entries.
        int at = 0;
        while (at < box->count() && isStringList(box->itemData(at)))
            ++at;
        QString text = portName;
        if (text.startsWith(QLatin1String("cu.")))
            text.remove(0, 3);
        // Same six-element shape as a listed port, with only the name known.
        box->insertItem(at, text,
                        QStringList{portName, QString(), QString(), QString(), QString(),
                                    QString()});
        // Marks the row so that a later selection can drop it again.
        box->setItemData(at, true, kUnlistedEntryRole);
        index = at;
    }
    box->setCurrentIndex(index);
    // Drops entries added for earlier devices, so at most the current one remains unlisted. Going
    // backwards keeps the rows still to be visited in place when one is removed.
    for (int i = box->count() - 1; i >= 0; --i) {
        if (i != box->currentIndex() && isUnlistedSerialPortEntry(box, i))
            box->removeItem(i);
    }
    // Asked of the box again because a removal may have moved the row: with an old added entry at
    // row 2 and the new one at row 3, the result is 2, not 3.
    return box->currentIndex();
}

// A row without the mark, or a row out of range, yields an invalid variant, which reads as false.
bool isUnlistedSerialPortEntry(const QComboBox *box, int index)
{
    return box->itemData(index, kUnlistedEntryRole).toBool();
}

int findSerialPortEntry(const QComboBox *box, const QString &portName)
{
    if (portName.isEmpty())
        return -1;
    for (int i = 0; i < box->count(); ++i) {
        const QVariant data = box->itemData(i);
        // Compares the whole stored name, never the display text, so COM1 does not match COM10.
        if (isStringList(data) && data.toStringList().value(0) == portName)
            return i;
    }
    return -1;
}

// ---- the form ----

ConnectionForm::RelayTargetPicker ConnectionForm::setRelayTargetPicker(RelayTargetPicker picker)
{
    // Hands back the previous picker so the caller can put it back later; installing an empty one
    // brings the dialog back.
    return std::exchange(installedPicker(), std::move(picker));
}

// Lets the user choose a relay target, starting from the record's present one. Returns false, with
// the settings and the device text untouched, unless the picker or dialog answers 1.
bool ConnectionForm::pickRelayTarget(QWidget *parent, Settings *settings, QString *deviceText)
{
    const RelayTargetPicker &picker = installedPicker();
    RelayTargetDialog::Target target;
    const int result =
        picker ? picker(parent, settings->relayCid, settings->relayPortName,
                        settings->relayGuestName, &target)
               : RelayTargetDialog::pick(parent, settings->relayCid, settings->relayPortName,
                                         settings->relayGuestName, &target);
    if (result != 1)
        return false;
    // All relay fields are replaced together, so nothing of the former target, such as its invite
    // code, is left to mix with the new one. The device text is the label for kind 1 and the
    // device name otherwise.
    settings->relayCid = target.cid;
    settings->relayPortKey = target.portKey;
    settings->relayPortName = target.portName;
    settings->relaySessionId = target.sessionId;
    settings->relayInviteCode = target.code;
    settings->relayPasscode = target.passcode;
    settings->relayShareLabel = target.label;
    settings->relayGuestName = target.guestName;
    *deviceText = target.kind == 1 ? target.label : target.deviceName;
    return true;
}

// Copies the parts but keeps the record by pointer and writes through it from the slots, so the
// record must stay at its address for as long as the form can receive signals. The owner is the
// QObject parent and deletes the form.
ConnectionForm::ConnectionForm(const Parts &parts, Settings *record, QWidget *owner)
    : QObject(owner), m_parts(parts), m_record(record), m_owner(owner)
{
    // Owned by the form and not by the rate box's line edit, because that line edit is replaced
    // each time the box turns editable.
    m_customRateValidator = new QIntValidator(0, 100000000, this);
    const Parts &p = m_parts;
    // Every port field takes 0 to 65535; the RFC 2217 port field too, where the form has
    // one (its read follows the same number rule, so the validator only keeps impossible
    // text out).
    for (QLineEdit *edit : {p.tcpClientPort, p.tcpServerPort, p.udpServerPort, p.udpClientPort,
                            p.udpClientLocalPort, p.rfc2217Port}) {
        // Fields a form does not have are null. Each validator belongs to its field and goes with
        // it.
        if (edit)
            edit->setValidator(new QIntValidator(0, 65535, edit));
    }
    connect(p.portBox, &QComboBox::currentIndexChanged, this, &ConnectionForm::chooseEntry);
    connect(p.modeBox, &QComboBox::currentIndexChanged, this, &ConnectionForm::chooseMode);
    connect(p.serial.baudRate, &QComboBox::currentIndexChanged, this,
            &ConnectionForm::rateChosen);
    connect(p.serial.baudRate, &QComboBox::currentTextChanged, this, &ConnectionForm::rateTyped);
    for (const FramingField &field : kFramingFields) {
        QComboBox *box = p.serial.*field.box;
        // The lambda captures addresses inside the record, so one slot serves all four boxes.
        int *value = &(m_record->*field.value);
        QString *text = &(m_record->*field.text);
        connect(box, &QComboBox::currentIndexChanged, this,
                [this, box, value, text](int index) { framingChosen(box, index, value, text); });
    }
    // Taken from the member and not from the constructor's argument: the lambdas keep these
    // pointers after the constructor returns.
    for (RemoteRows *rows : {&m_parts.rfc2217Remote, &m_parts.relayRemote}) {
        if (rows->useRemote)
            connect(rows->useRemote, &QCheckBox::toggled, this,
                    [this, rows](bool checked) { useRemoteToggled(rows, checked); });
    }
    connect(p.relayBrowse, &QPushButton::clicked, this, &ConnectionForm::browseRelayTargets);
}

// Fills every fixed list; the port box is left to refreshPortList. It selects nothing from the
// record, so showRecord has to follow for the boxes to match it.
void ConnectionForm::fillLists()
{
    const Parts &p = m_parts;
    QList<QComboBox *> boxes = framingList(p.serial);
    boxes << p.modeBox << p.tcpServerBind << p.udpServerBind;
    for (const RemoteRows *rows : {&p.rfc2217Remote, &p.relayRemote}) {
        if (rows->framing.baudRate)
            boxes << framingList(rows->framing);
    }
    // Held until the function returns. Unblocked, the first item added to a box would become
    // current and reach framingChosen, which would write 5 data bits into a serial record.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QComboBox *box : boxes)
        blockers.push_back(std::make_unique<QSignalBlocker>(box));

    fillSerialLists(p.serial);
    p.modeBox->clear();
    addItems(p.modeBox, {{"TCP Client", TcpClientMode},
                         {"TCP Server", TcpServerMode},
                         {"UDP Client", UdpClientMode},
                         {"UDP Server", UdpServerMode}});
    // Remote lists are copies of the serial page's, so they can be filled only after
    // fillSerialLists. A null rate box means the form has no such rows.
    if (p.rfc2217Remote.framing.baudRate)
        copySerialLists(p.serial, p.rfc2217Remote.framing);
    if (p.relayRemote.framing.baudRate)
        copySerialLists(p.serial, p.relayRemote.framing);
    // Data values are QHostAddress's special addresses.
    p.tcpServerBind->clear();
    addItems(p.tcpServerBind, {{"Any", QHostAddress::Any},
                               {"AnyIPv4", QHostAddress::AnyIPv4},
                               {"LocalHost", QHostAddress::LocalHost},
                               {"LocalHostIPv6", QHostAddress::LocalHostIPv6}});
    p.udpServerBind->clear();
    addItems(p.udpServerBind, {{"AnyIPv4", QHostAddress::AnyIPv4}});
}

// Rebuilds the port box and restores the choice without signals, so the record does not change. A
// chosen device that has been unplugged comes back as an added entry and stays selected.
void ConnectionForm::refreshPortList()
{
    QComboBox *box = m_parts.portBox;
    const QSignalBlocker blocker(box);
    // A network or remote entry is found again by what it stands for: its text, cut at
    // "(", would match the first remote entry for either of them.
    const bool serialChosen = isSerialSelected();
    // Choice and name are read before clear, which loses both.
    const QVariant chosenData = box->currentData();
    const QString remembered = currentPortName();
    box->clear();

    appendSerialPortEntries(box);
    // -1 means that the mode box decides; the two entries below carry their mode themselves.
    box->addItem(QStringLiteral("TCP/UDP"), -1);
    box->addItem(m_parts.rfc2217EntryText, int(Rfc2217ClientMode));
    box->addItem(m_parts.relayEntryText, int(LiveRelayMode));

    // Invalid data means that nothing was selected; that case falls through to the remembered
    // name.
    if (!serialChosen && chosenData.isValid()) {
        const int index = box->findData(chosenData);
        if (index >= 0)
            box->setCurrentIndex(index);
    } else if (!remembered.isEmpty()) {
        selectPort(remembered);
    }
}

void ConnectionForm::selectPort(const QString &name)
{
    const QSignalBlocker blocker(m_parts.portBox);
    // Only the entry of this very device: any other entry read back would open a device
    // nobody chose (a longer name, or one whose text merely holds this one).
    selectSerialPortEntry(m_parts.portBox, name);
}

// True for listed, added and fallback devices alike; false for network entries and for a box with
// no selection.
bool ConnectionForm::isSerialSelected() const
{
    const QVariant data = m_parts.portBox->currentData();
    return isStringList(data) && !data.toStringList().isEmpty();
}

// Meant for a network entry. A device entry, or no selection, passes 0 to connectionModeFromInt,
// so callers check isSerialSelected first.
connectionMode ConnectionForm::selectedNetworkMode() const
{
    const QVariant data = m_parts.portBox->currentData();
    const int value = isStringList(data) ? 0 : data.toInt();
    if (value == -1)
        return connectionModeFromInt(m_parts.modeBox->currentData().toInt());
    return connectionModeFromInt(value);
}

QString ConnectionForm::currentPortName() const
{
    const QVariant data = m_parts.portBox->currentData();
    if (isStringList(data)) {
        const QStringList list = data.toStringList();
        if (!list.isEmpty())
            return list.first();
    }
    // Network entries have no device name, so the name comes from the shown text.
    return embracedString(m_parts.portBox->currentText());
}

// ---- showing the record ----

void ConnectionForm::showRecord()
{
    // The selection is set with signals blocked; otherwise chooseEntry would run and write the
    // record while it is being shown.
    QComboBox *box = m_parts.portBox;
    {
        const QSignalBlocker blocker(box);
        if (m_record->mode == SerialPortMode) {
            // Negative only for an empty name, since a missing device gets an entry of its own.
            if (selectSerialPortEntry(box, m_record->name) < 0)
                box->setCurrentIndex(m_parts.entryWithoutDevice);
        } else {
            // Only the RFC 2217 and relay entries carry a mode as data. The TCP and UDP modes are
            // not found and land on the -1 entry, with the mode box telling them apart.
            int index = box->findData(m_record->mode);
            if (index < 0)
                index = box->findData(-1);
            box->setCurrentIndex(index);
        }
    }
    // Turns to the page first and fills its fields afterwards.
    showMode(m_record->mode);
    if (m_record->mode == SerialPortMode)
        showSerialPage();
    else
        showNetworkPage(connectionMode(m_record->mode));
}

// A form without an RFC 2217 page uses the TCP client page for it, and unknown modes go there too.
// showNetworkPage makes the same choice; change both together, or the visible page is not the one
// filled.
QWidget *ConnectionForm::pageOf(int mode) const
{
    switch (mode) {
    case SerialPortMode:
        return m_parts.serialPage;
    case TcpServerMode:
        return m_parts.tcpServerPage;
    case UdpServerMode:
        return m_parts.udpServerPage;
    case UdpClientMode:
        return m_parts.udpClientPage;
    case Rfc2217ClientMode:
        return m_parts.rfc2217Page ? m_parts.rfc2217Page : m_parts.tcpClientPage;
    case LiveRelayMode:
        return m_parts.relayPage;
    default:
        return m_parts.tcpClientPage;
    }
}

void ConnectionForm::showMode(int mode)
{
    const bool remote = mode == Rfc2217ClientMode || mode == LiveRelayMode;
    // The mode row is needed just for the "TCP/UDP" entry; the other entries fix the mode by
    // themselves.
    const bool modeRow = mode != SerialPortMode && !remote;
    m_parts.modeLabel->setVisible(modeRow);
    m_parts.modeBox->setVisible(modeRow);
    int shown = mode;
    // The mode list follows the page: the TCP client page, when it also serves RFC 2217,
    // shows its mode list on "TCP Client".
    if (modeRow || (mode == Rfc2217ClientMode && !m_parts.rfc2217Page)) {
        // The record keeps its mode (6 stays 6 until the next read); only the controls show
        // the nearest mode the list has.
        const bool listed = mode == TcpServerMode || mode == TcpClientMode ||
                            mode == UdpServerMode || mode == UdpClientMode;
        // A record with mode 6 gets the "TCP Client" entry here and, through shown below, the TCP
        // client page.
        const int entry = listed ? mode : int(TcpClientMode);
        const QSignalBlocker blocker(m_parts.modeBox);
        int index = m_parts.modeBox->findData(entry);
        if (index < 0)
            index = m_parts.modeBox->findData(int(TcpClientMode));
        m_parts.modeBox->setCurrentIndex(index);
        // RFC 2217 on the shared page keeps its own mode in shown; pageOf then maps it to the TCP
        // client page.
        if (modeRow)
            shown = entry;
    }
    m_parts.stack->setCurrentWidget(pageOf(shown));
    // Sent after the page has been turned, but before the callers fill in its fields.
    emit pageShown();
}

void ConnectionForm::showNetworkPage(connectionMode mode)
{
    switch (mode) {
    case TcpServerMode:
        showTcpServerPage();
        break;
    case UdpServerMode:
        showUdpServerPage();
        break;
    case UdpClientMode:
        showUdpClientPage();
        break;
    case Rfc2217ClientMode:
        if (m_parts.rfc2217Page)
            showRfc2217Page();
        else
            showTcpClientPage();
        break;
    case LiveRelayMode:
        showRelayPage();
        break;
    default:
        showTcpClientPage();
        break;
    }
}

void ConnectionForm::makeRateEditable()
{
    QComboBox *rate = m_parts.serial.baudRate;
    if (!rate->isEditable())
        rate->setEditable(true);
    QLineEdit *edit = rate->lineEdit();
    // Set on every call, since a new line edit starts without it. The validator lets 0 through;
    // rateTyped is what refuses it.
    edit->setValidator(m_customRateValidator);
    // Each editable turn gets a new line edit; a line edit is connected once.
    connect(edit, &QLineEdit::editingFinished, this, &ConnectionForm::customRateEntered,
            Qt::UniqueConnection);
}

void ConnectionForm::showSerialPage()
{
    const FramingBoxes &boxes = m_parts.serial;
    // Without these, showing a rate would run rateChosen and report the record's own values as
    // edits.
    const QSignalBlocker b1(boxes.baudRate), b2(boxes.dataBits), b3(boxes.parity),
        b4(boxes.stopBits), b5(boxes.flowControl);
    const int rate = boxes.baudRate->findData(m_record->baudRate);
    // 115200 is found at row 4 and the field is locked. 250000 is not listed, so the last row,
    // "Custom", is selected and the field opens with 250000 in it.
    if (rate >= 0) {
        boxes.baudRate->setCurrentIndex(rate);
        boxes.baudRate->setEditable(false);
    } else {
        boxes.baudRate->setCurrentIndex(boxes.baudRate->count() - 1);
        makeRateEditable();
        // Has to follow makeRateEditable, as the text of a locked box cannot be set.
        boxes.baudRate->setEditText(QString::number(m_record->baudRate));
    }
    for (const FramingField &field : kFramingFields) {
        QComboBox *box = boxes.*field.box;
        const int index = box->findData(m_record->*field.value);
        // For a value the list lacks, the form's setting decides: clear the box, or leave its
        // present selection standing.
        if (index >= 0 || m_parts.clearUnknownFraming)
            box->setCurrentIndex(index);
    }
}

void ConnectionForm::showTcpClientPage()
{
    const QSignalBlocker b1(m_parts.tcpClientHost), b2(m_parts.tcpClientPort);
    loadHostBox(m_parts.tcpClientHost, *m_record);
    // targetPort is shared by the TCP client, TCP server, UDP client and RFC 2217 pages, so a port
    // read on one of them shows up on the others.
    m_parts.tcpClientPort->setText(QString::number(m_record->targetPort));
}

void ConnectionForm::showUdpClientPage()
{
    const QSignalBlocker b1(m_parts.udpClientHost), b2(m_parts.udpClientPort),
        b3(m_parts.udpClientLocalPort);
    loadHostBox(m_parts.udpClientHost, *m_record);
    m_parts.udpClientPort->setText(QString::number(m_record->targetPort));
    m_parts.udpClientLocalPort->setText(QString::number(m_record->udpLocalPort));
}

void ConnectionForm::showTcpServerPage()
{
    const QSignalBlocker b1(m_parts.tcpServerBind), b2(m_parts.tcpServerPort);
    // The bind address is kept in the record: a server listens only where the user chose.
    const int bind =
        m_parts.tcpServerBind->findData(int(tcpServerBindFromInt(m_record->tcpServerBind)));
    m_parts.tcpServerBind->setCurrentIndex(bind >= 0 ? bind : 0);
    m_parts.tcpServerPort->setText(QString::number(m_record->targetPort));
}

void ConnectionForm::showUdpServerPage()
{
    const QSignalBlocker b1(m_parts.udpServerBind), b2(m_parts.udpServerPort);
    const int bind = m_parts.udpServerBind->findData(int(QHostAddress::AnyIPv4));
    m_parts.udpServerBind->setCurrentIndex(bind >= 0 ? bind : 0);
    // The UDP server has a port field of its own in the record, apart from targetPort.
    m_parts.udpServerPort->setText(QString::number(m_record->udpServerPort));
}

void ConnectionForm::showRfc2217Page()
{
    {
        const QSignalBlocker b1(m_parts.rfc2217Host), b2(m_parts.rfc2217Port);
        // Unlike loadHostBox, this lists the history alone and shows the record's host even when
        // it is blank, without falling back to the newest.
        m_parts.rfc2217Host->clear();
        m_parts.rfc2217Host->addItems(m_record->targetHosts);
        m_parts.rfc2217Host->setEditText(m_record->targetHost);
        m_parts.rfc2217Port->setText(QString::number(m_record->targetPort));
    }
    showRemotePage(m_parts.rfc2217Remote);
}

void ConnectionForm::showRelayPage()
{
    {
        const QSignalBlocker b1(m_parts.relayDevice), b2(m_parts.relayPort);
        // The device text comes from browseRelayTargets; until a target has been picked it is
        // empty, and the field shows "Invite code" or the device id.
        showRelayTarget(m_parts.relayDevice, m_parts.relayPort, *m_record, m_relayDeviceText);
    }
    showRemotePage(m_parts.relayRemote);
}

void ConnectionForm::showRemotePage(const RemoteRows &rows)
{
    // No check box means that the form has no remote rows on this page.
    if (!rows.useRemote)
        return;
    {
        const QSignalBlocker blocker(rows.useRemote);
        // The blocked signal also keeps useRemoteToggled from running, so the rows are updated by
        // hand below.
        rows.useRemote->setChecked(m_record->useRemoteSerialConfig);
    }
    showRemoteFraming(rows.framing, *m_record);
    showRemoteRows(rows);
}

void ConnectionForm::showRemoteRows(const RemoteRows &rows)
{
    if (!rows.useRemote)
        return;
    // Checked means the remote side keeps its own framing: the framing rows disappear and the
    // summary takes their place, if there is one. A form with the check box must supply both
    // summary labels, as they are used here without a null test.
    const bool keepOwn = rows.useRemote->isChecked();
    for (QWidget *widget : rows.framingRows)
        widget->setVisible(!keepOwn);
    for (QWidget *widget : {static_cast<QWidget *>(rows.nowLabel),
                            static_cast<QWidget *>(rows.nowValue)})
        widget->setVisible(keepOwn && !m_remoteSummary.isEmpty());
}

void ConnectionForm::setRemoteSummary(const QString &text)
{
    // An unchanged text ends here, which spares the owner a pageShown signal.
    if (text == m_remoteSummary)
        return;
    m_remoteSummary = text;
    // The value labels do not wrap: with a height-for-width item among rows that are hidden,
    // Qt 6.4's QFormLayout writes past its row buffer while sizing the page (seen under
    // valgrind and as a crash on destruction). The summary is one short line anyway.
    for (const RemoteRows *rows : {&m_parts.rfc2217Remote, &m_parts.relayRemote}) {
        if (rows->nowValue)
            rows->nowValue->setText(text);
    }
    // Whether the summary row is visible depends on the text being empty or not, so both pages are
    // updated, whichever is on top.
    showRemoteRows(m_parts.rfc2217Remote);
    showRemoteRows(m_parts.relayRemote);
    emit pageShown();
}

// ---- reading the pages ----

void ConnectionForm::readChoice()
{
    // Stores the name alone; mode and page values are left to readPage or chooseEntry.
    m_record->name = currentPortName();
}

// Reads the page of the selected entry and writes only the fields that page covers; values of
// other modes stay in the record. It does not store the port name, which is readChoice's part.
void ConnectionForm::readPage()
{
    Settings &s = *m_record;
    if (isSerialSelected()) {
        s.mode = SerialPortMode;
        readFraming(m_parts.serial, &s);
        return;
    }
    const connectionMode mode = selectedNetworkMode();
    switch (mode) {
    case TcpServerMode:
        s.mode = TcpServerMode;
        s.targetPort = readNumber(m_parts.tcpServerPort->text());
        s.tcpServerBind = tcpServerBindFromInt(m_parts.tcpServerBind->currentData().toInt());
        break;
    case UdpServerMode:
        s.mode = UdpServerMode;
        s.udpServerPort = readPort16(m_parts.udpServerPort->text());
        break;
    case UdpClientMode:
        s.mode = UdpClientMode;
        s.targetHost = m_parts.udpClientHost->currentText().trimmed();
        // A blank host is stored in the record as blank but does not enter the history.
        rememberHost(s, s.targetHost);
        s.targetPort = readNumber(m_parts.udpClientPort->text());
        s.udpLocalPort = readPort16(m_parts.udpClientLocalPort->text());
        break;
    case Rfc2217ClientMode:
        readRfc2217Page();
        break;
    case LiveRelayMode:
        readRelayPage();
        break;
    // Any other mode is read as TCP client, so a record shown there with an unlisted mode becomes
    // TcpClientMode at this point.
    default:
        s.mode = TcpClientMode;
        s.targetHost = m_parts.tcpClientHost->currentText().trimmed();
        rememberHost(s, s.targetHost);
        s.targetPort = readNumber(m_parts.tcpClientPort->text());
        break;
    }
}

void ConnectionForm::readRfc2217Page()
{
    Settings &s = *m_record;
    s.mode = Rfc2217ClientMode;
    // Host and port must come from the same page, the one pageOf shows for this mode.
    const bool ownPage = m_parts.rfc2217Page;
    s.targetHost = (ownPage ? m_parts.rfc2217Host : m_parts.tcpClientHost)->currentText().trimmed();
    rememberHost(s, s.targetHost);
    s.targetPort = readNumber((ownPage ? m_parts.rfc2217Port : m_parts.tcpClientPort)->text());
    if (const RemoteRows &rows = m_parts.rfc2217Remote; rows.useRemote) {
        s.useRemoteSerialConfig = rows.useRemote->isChecked();
        // Read even while the check box hides these rows, so the values survive being switched
        // off. They go into the same record fields as the serial page's framing.
        readFraming(rows.framing, &s);
    }
}

void ConnectionForm::readRelayPage()
{
    Settings &s = *m_record;
    s.mode = LiveRelayMode;
    // The relay target is not read from the page: its two fields only display what pickRelayTarget
    // has already put into the record.
    if (const RemoteRows &rows = m_parts.relayRemote; rows.useRemote) {
        s.useRemoteSerialConfig = rows.useRemote->isChecked();
        readFraming(rows.framing, &s);
    }
}

// ---- the user's edits ----

void ConnectionForm::chooseEntry(int index)
{
    // The box reports -1 when it loses its selection; the record then keeps its last choice.
    if (index < 0)
        return;
    readChoice();
    // The mode has to be in the record before the calls below, because the pages are filled from
    // the record.
    m_record->mode = isSerialSelected() ? SerialPortMode : selectedNetworkMode();
    showMode(m_record->mode);
    if (m_record->mode == SerialPortMode)
        showSerialPage();
    else
        showNetworkPage(connectionMode(m_record->mode));
    emit kindChosen();
}

void ConnectionForm::chooseMode(int index)
{
    // While a device is selected the mode box has no say, so a change there must not turn a serial
    // record into a network one.
    if (index < 0 || isSerialSelected())
        return;
    m_record->mode = m_parts.modeBox->itemData(index).toInt();
    showMode(m_record->mode);
    showNetworkPage(connectionMode(m_record->mode));
    emit kindChosen();
}

void ConnectionForm::openCustomRate(int index)
{
    QComboBox *rate = m_parts.serial.baudRate;
    // "Custom" is the last row; any other row locks the field again and its typed text is gone.
    if (index != rate->count() - 1) {
        rate->setEditable(false);
        return;
    }
    // "Custom": the field opens with the rate in use; the text slot sees the cleared and the
    // reset text, and neither changes the rate.
    emit customRateOpened();
    rate->setEditable(true);
    rate->clearEditText();
    makeRateEditable();
    rate->setEditText(QString::number(m_record->baudRate));
}

// Picking 57600 stores it and sends edited, then serialParamsEdited. Picking "Custom" has no data:
// the rate stays, only edited is sent, and serialParamsEdited waits for customRateEntered.
void ConnectionForm::rateChosen(int index)
{
    if (m_record->mode != SerialPortMode || index < 0)
        return;
    openCustomRate(index);
    const QVariant data = m_parts.serial.baudRate->itemData(index);
    if (data.isValid())
        m_record->baudRate = data.toInt();
    emit edited();
    if (data.isValid())
        emit serialParamsEdited();
}

void ConnectionForm::rateTyped(const QString &text)
{
    if (m_record->mode != SerialPortMode)
        return;
    bool ok = false;
    const int rate = text.toInt(&ok, 10);
    // Empty text, 0 or a number too large for an int leaves the last good rate in place. Typing
    // 250000 stores 2, 25, 250 and so on along the way, which is why serialParamsEdited is not
    // sent from here.
    if (ok && rate >= 1)
        m_record->baudRate = rate;
    emit edited();
}

void ConnectionForm::customRateEntered()
{
    if (m_record->mode != SerialPortMode || m_record->baudRate < 1)
        return;
    // After the editing-finished event, so the owner sees the field's final state.
    QMetaObject::invokeMethod(
        this, [this] { emit serialParamsEdited(); }, Qt::QueuedConnection);
}

// Value and text point into the record and are both written before the signals, so a receiver
// never sees a new value with the old text.
void ConnectionForm::framingChosen(QComboBox *box, int index, int *value, QString *text)
{
    if (m_record->mode != SerialPortMode || index < 0)
        return;
    *value = box->itemData(index).toInt();
    *text = box->itemText(index);
    emit edited();
    emit serialParamsEdited();
}

void ConnectionForm::useRemoteToggled(RemoteRows *rows, bool checked)
{
    // Both remote pages share this one field; the other page's check box catches up when
    // showRemotePage next runs for it.
    m_record->useRemoteSerialConfig = checked;
    showRemoteRows(*rows);
    emit pageShown();
    emit edited();
}

void ConnectionForm::browseRelayTargets()
{
    // A cancelled choice ends here with the record unchanged and no signal sent.
    if (!pickRelayTarget(m_owner, m_record, &m_relayDeviceText))
        return;
    showRelayPage();
    emit edited();
}
