#include "settings/connectionsettingswidget.h"

#include "app/privacy_consent.h"
#include "app/prompts.h"

#include "port/utility.h"

#include "ui_connectionsettingswidget.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QIntValidator>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace connectionform {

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
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok && value <= 0xFFFFu ? quint16(value) : quint16(0);
}

// A host that was read moves to the end of the history (most recent last).
void rememberHost(Settings &settings, const QString &host)
{
    if (host.isEmpty())
        return;
    settings.targetHosts.removeAll(host);
    settings.targetHosts.append(host);
}

// The host list a client page shows: the history, and the record's host after it when
// the history does not hold it yet.
QStringList shownHosts(const Settings &settings)
{
    QStringList hosts = settings.targetHosts;
    if (!settings.targetHost.isEmpty() && !hosts.contains(settings.targetHost))
        hosts.append(settings.targetHost);
    return hosts;
}

void loadHostBox(QComboBox *box, const Settings &settings)
{
    const QStringList hosts = shownHosts(settings);
    box->clear();
    box->addItems(hosts);
    if (!settings.targetHost.isEmpty())
        box->setEditText(settings.targetHost);
    else if (!hosts.isEmpty())
        box->setEditText(hosts.last());
}

bool isStringList(const QVariant &data)
{
    return data.metaType().id() == QMetaType::QStringList;
}

void addItems(QComboBox *box, const QList<std::pair<const char *, int>> &items)
{
    for (const auto &[text, data] : items)
        box->addItem(QString::fromLatin1(text), data);
}

// The rate from the rate box's text (number rule), the framing values with their texts;
// a box without a selection gives 0 and an empty text.
void readFraming(const FramingBoxes &boxes, Settings *settings)
{
    settings->baudRate = readNumber(boxes.baudRate->currentText());
    settings->dataBits = boxes.dataBits->currentData().toInt();
    settings->dataBitsText = boxes.dataBits->currentText();
    settings->parity = boxes.parity->currentData().toInt();
    settings->parityText = boxes.parity->currentText();
    settings->stopBits = boxes.stopBits->currentData().toInt();
    settings->stopBitsText = boxes.stopBits->currentText();
    settings->flowControl = boxes.flowControl->currentData().toInt();
    settings->flowControlText = boxes.flowControl->currentText();
}

void fillSerialLists(const FramingBoxes &boxes)
{
    // Data values are QSerialPort's enumerations, so they go to the port unchanged.
    boxes.baudRate->clear();
    for (int rate : {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600})
        boxes.baudRate->addItem(QString::number(rate), rate);
    boxes.baudRate->addItem(QStringLiteral("Custom")); // no data: always the last entry
    boxes.baudRate->setEditable(false);
    boxes.dataBits->clear();
    addItems(boxes.dataBits, {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}});
    boxes.dataBits->setCurrentIndex(boxes.dataBits->findData(8));
    boxes.dataBits->setEditable(false);
    boxes.parity->clear();
    addItems(boxes.parity, {{"None", 0}, {"Even", 2}, {"Odd", 3}, {"Mark", 5}, {"Space", 4}});
    boxes.stopBits->clear();
    addItems(boxes.stopBits, {{"1", 1}, {"1.5", 3}, {"2", 2}});
    boxes.flowControl->clear();
    addItems(boxes.flowControl, {{"None", 0}, {"RTS/CTS", 1}, {"XON/XOFF", 2}});
}

void fillModeList(QComboBox *modeBox)
{
    modeBox->clear();
    addItems(modeBox, {{"TCP Client", TcpClientMode},
                       {"TCP Server", TcpServerMode},
                       {"UDP Client", UdpClientMode},
                       {"UDP Server", UdpServerMode}});
}

void fillBindLists(QComboBox *tcpServerBind, QComboBox *udpServerBind)
{
    // Data values are QHostAddress's special addresses.
    tcpServerBind->clear();
    addItems(tcpServerBind, {{"Any", QHostAddress::Any},
                             {"AnyIPv4", QHostAddress::AnyIPv4},
                             {"LocalHost", QHostAddress::LocalHost},
                             {"LocalHostIPv6", QHostAddress::LocalHostIPv6}});
    udpServerBind->clear();
    addItems(udpServerBind, {{"AnyIPv4", QHostAddress::AnyIPv4}});
}

void showRelayTarget(QLineEdit *device, QLineEdit *port, const Settings &settings,
                     const QString &deviceText)
{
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

} // namespace connectionform

using namespace connectionform;

namespace {

// Marks the port entry the widget added for a device the listing lacks.
constexpr int kUnlistedEntryRole = Qt::UserRole + 1;

ConnectionSettingsWidget::RelayTargetPicker &installedPicker()
{
    static ConnectionSettingsWidget::RelayTargetPicker picker;
    return picker;
}

// The built-in picker: the remote-port dialog, preset with the record's port and guest
// name, run through the prompts seam after the consent gate.
int runRelayTargetDialog(QWidget *parent, const QString &cid, const QString &portName,
                         const QString &guestName, RelayTargetDialog::Target *target)
{
    if (!PrivacyConsentDialog::ensureAllowed(parent))
        return 0;
    RelayTargetDialog dialog(parent);
    dialog.setCurrent(cid, portName);
    dialog.prefillGuestName(guestName);
    const int result = Prompts::instance().execDialog(&dialog);
    if (result == QDialog::Accepted)
        *target = dialog.target();
    return result;
}

void copyItems(const QComboBox *from, QComboBox *to, bool onlyWithData)
{
    to->clear();
    for (int i = 0; i < from->count(); ++i) {
        if (onlyWithData && !from->itemData(i).isValid())
            continue;
        to->addItem(from->itemText(i), from->itemData(i));
    }
}

void setAllVisible(std::initializer_list<QWidget *> widgets, bool visible)
{
    for (QWidget *widget : widgets)
        widget->setVisible(visible);
}

// The rows of a remote page: the framing rows while the remote port's own configuration
// is not kept, the "Remote now" row while it is and the remote port said what it runs.
void showRemoteRows(bool keepOwn, const QString &summary,
                    std::initializer_list<QWidget *> framingRows,
                    std::initializer_list<QWidget *> nowRow)
{
    setAllVisible(framingRows, !keepOwn);
    setAllVisible(nowRow, keepOwn && !summary.isEmpty());
}

// A remote page: the rate as text, each framing box on the entry carrying the value, or
// on no entry when none carries it. The boxes' signals are blocked meanwhile.
void showRemoteFraming(const FramingBoxes &boxes, const Settings &settings)
{
    const QSignalBlocker b1(boxes.baudRate), b2(boxes.dataBits), b3(boxes.parity),
        b4(boxes.stopBits), b5(boxes.flowControl);
    boxes.baudRate->setEditText(QString::number(settings.baudRate));
    boxes.dataBits->setCurrentIndex(boxes.dataBits->findData(settings.dataBits));
    boxes.parity->setCurrentIndex(boxes.parity->findData(settings.parity));
    boxes.stopBits->setCurrentIndex(boxes.stopBits->findData(settings.stopBits));
    boxes.flowControl->setCurrentIndex(boxes.flowControl->findData(settings.flowControl));
}

} // namespace

void appendSerialPortEntries(QComboBox *box, const QList<SerialPortListing> &ports)
{
    // A lower-case hexadecimal identifier, empty for 0 (no identifier known).
    const auto hexIdentifier = [](quint16 id) {
        return id == 0 ? QString() : QString::number(id, 16);
    };
    for (const SerialPortListing &port : ports) {
        QString text = port.portName();
        if (text.startsWith(QLatin1String("cu.")))
            text.remove(0, 3);
        if (!port.description().isEmpty())
            text += QStringLiteral(" (%1)").arg(port.description());
        const QStringList data = {port.portName(),
                                  port.description(),
                                  port.manufacturer(),
                                  port.systemLocation(),
                                  hexIdentifier(port.vendorIdentifier()),
                                  hexIdentifier(port.productIdentifier())};
        box->addItem(text, data);
    }
}

int appendSerialPortEntries(QComboBox *box)
{
    const QList<SerialPortListing> ports = listUsableSerialPorts();
    appendSerialPortEntries(box, ports);
    if (ports.isEmpty())
        box->addItem(QStringLiteral("Default (COM2)"), QStringList{QStringLiteral("COM2")});
    return int(ports.size());
}

int selectSerialPortEntry(QComboBox *box, const QString &portName)
{
    if (portName.isEmpty())
        return -1;
    int index = findSerialPortEntry(box, portName);
    if (index < 0) {
        int at = 0;
        while (at < box->count() && isStringList(box->itemData(at)))
            ++at;
        QString text = portName;
        if (text.startsWith(QLatin1String("cu.")))
            text.remove(0, 3);
        box->insertItem(at, text,
                        QStringList{portName, QString(), QString(), QString(), QString(),
                                    QString()});
        box->setItemData(at, true, kUnlistedEntryRole);
        index = at;
    }
    box->setCurrentIndex(index);
    for (int i = box->count() - 1; i >= 0; --i) {
        if (i != box->currentIndex() && isUnlistedSerialPortEntry(box, i))
            box->removeItem(i);
    }
    return box->currentIndex();
}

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
        if (isStringList(data) && data.toStringList().value(0) == portName)
            return i;
    }
    return -1;
}

ConnectionSettingsWidget::RelayTargetPicker
ConnectionSettingsWidget::setRelayTargetPicker(RelayTargetPicker picker)
{
    return std::exchange(installedPicker(), std::move(picker));
}

ConnectionSettingsWidget::ConnectionSettingsWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui_ConnectionSettingsWidget)
{
    ui->setupUi(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui->connParamsStack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    const QList<QComboBox *> boxes = findChildren<QComboBox *>();
    for (QComboBox *box : boxes) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }

    m_customRateValidator = new QIntValidator(0, 100000000, this);
    // Every port field takes 0 to 65535; the RFC 2217 port field too (its read follows the
    // same number rule, so the validator only keeps impossible text out).
    for (QLineEdit *edit : {ui->tcpClientPortBox, ui->tcpServerPortBox, ui->udpServerPortBox,
                            ui->udpClientPortBox, ui->udpClientLocalPortBox, ui->rfc2217PortBox})
        edit->setValidator(new QIntValidator(0, 65535, edit));

    // The record a form starts from before its owner loads one.
    m_settings.dtrOn = true;
    m_settings.rtsOn = true;
    m_settings.useRemoteSerialConfig = true;
    m_settings.udpServerPort = 60000;

    reserveControlBleedRoom();
    fillStaticItems();
    refreshPorts();
    m_settings.mode = SerialPortMode;
    updateConnModeUi();
    equalizeLabelColumn();
}

ConnectionSettingsWidget::~ConnectionSettingsWidget()
{
    delete ui;
}

Settings ConnectionSettingsWidget::settings() const
{
    return m_settings;
}

connectionMode ConnectionSettingsWidget::connMode() const
{
    return connectionModeFromInt(m_settings.mode);
}

QStringList ConnectionSettingsWidget::serialFieldIds()
{
    return {QStringLiteral("baudRate"), QStringLiteral("dataBits"), QStringLiteral("flowControl"),
            QStringLiteral("stopBits"), QStringLiteral("parity")};
}

// ---- fixed lists and the port list ----

void ConnectionSettingsWidget::fillStaticItems()
{
    const QSignalBlocker b1(ui->baudRateBox), b2(ui->dataBitsBox), b3(ui->parityBox),
        b4(ui->stopBitsBox), b5(ui->flowControlBox), b6(ui->modeBox), b7(ui->rfc2217BaudRateBox),
        b8(ui->rfc2217DataBitsBox), b9(ui->rfc2217ParityBox), b10(ui->rfc2217StopBitsBox),
        b11(ui->rfc2217FlowControlBox), b12(ui->relayBaudRateBox), b13(ui->relayDataBitsBox),
        b14(ui->relayParityBox), b15(ui->relayStopBitsBox), b16(ui->relayFlowControlBox),
        b17(ui->tcpServerBindBox), b18(ui->udpServerBindBox);

    fillSerialLists(
        {ui->baudRateBox, ui->dataBitsBox, ui->parityBox, ui->stopBitsBox, ui->flowControlBox});
    fillModeList(ui->modeBox);

    copyItems(ui->baudRateBox, ui->rfc2217BaudRateBox, true);
    copyItems(ui->dataBitsBox, ui->rfc2217DataBitsBox, false);
    copyItems(ui->parityBox, ui->rfc2217ParityBox, false);
    copyItems(ui->stopBitsBox, ui->rfc2217StopBitsBox, false);
    copyItems(ui->flowControlBox, ui->rfc2217FlowControlBox, false);
    copyItems(ui->rfc2217BaudRateBox, ui->relayBaudRateBox, false);
    copyItems(ui->rfc2217DataBitsBox, ui->relayDataBitsBox, false);
    copyItems(ui->rfc2217ParityBox, ui->relayParityBox, false);
    copyItems(ui->rfc2217StopBitsBox, ui->relayStopBitsBox, false);
    copyItems(ui->rfc2217FlowControlBox, ui->relayFlowControlBox, false);

    fillBindLists(ui->tcpServerBindBox, ui->udpServerBindBox);
}

void ConnectionSettingsWidget::refreshPorts()
{
    const QSignalBlocker blocker(ui->portBox);
    // A network or remote entry is found again by what it stands for: its text, cut at
    // "(", would match the first remote entry for either of them.
    const bool serialChosen = isSerialSelected();
    const QVariant chosenData = ui->portBox->currentData();
    const QString remembered = currentRealPortName();
    ui->portBox->clear();

    appendSerialPortEntries(ui->portBox);
    ui->portBox->addItem(QStringLiteral("TCP/UDP"), -1);
    ui->portBox->addItem(tr("Remote Serial (RFC 2217)"), int(Rfc2217ClientMode));
    ui->portBox->addItem(tr("Remote Serial (Live Relay)"), int(LiveRelayMode));

    if (!serialChosen && chosenData.isValid()) {
        const int index = ui->portBox->findData(chosenData);
        if (index >= 0)
            ui->portBox->setCurrentIndex(index);
    } else if (!remembered.isEmpty()) {
        selectPortByName(remembered);
    }
}

QString ConnectionSettingsWidget::currentRealPortName() const
{
    const QVariant data = ui->portBox->currentData();
    if (isStringList(data)) {
        const QStringList list = data.toStringList();
        if (!list.isEmpty())
            return list.first();
    }
    return embracedString(ui->portBox->currentText());
}

void ConnectionSettingsWidget::selectPortByName(const QString &name)
{
    const QSignalBlocker blocker(ui->portBox);
    // Only the entry of this very device: any other entry read back by commit would open
    // a device nobody chose (a longer name, or one whose text merely holds this one).
    selectSerialPortEntry(ui->portBox, name);
}

bool ConnectionSettingsWidget::isSerialSelected() const
{
    const QVariant data = ui->portBox->currentData();
    return isStringList(data) && !data.toStringList().isEmpty();
}

bool ConnectionSettingsWidget::isSerialPortSelection() const
{
    return isSerialSelected();
}

connectionMode ConnectionSettingsWidget::selectedNetworkMode() const
{
    const QVariant data = ui->portBox->currentData();
    const int value = isStringList(data) ? 0 : data.toInt();
    if (value == -1)
        return connectionModeFromInt(ui->modeBox->currentData().toInt());
    return connectionModeFromInt(value);
}

void ConnectionSettingsWidget::updateSelectedPortName()
{
    m_settings.name = currentRealPortName();
}

// ---- pages and geometry ----

void ConnectionSettingsWidget::showPageOfMode(connectionMode mode)
{
    QWidget *page = ui->tcpClientPage;
    switch (mode) {
    case SerialPortMode:
        page = ui->serialPage;
        break;
    case TcpServerMode:
        page = ui->tcpServerPage;
        break;
    case UdpServerMode:
        page = ui->udpServerPage;
        break;
    case UdpClientMode:
        page = ui->udpClientPage;
        break;
    case Rfc2217ClientMode:
        page = ui->rfc2217Page;
        break;
    case LiveRelayMode:
        page = ui->cloudRelayPage;
        break;
    default:
        break;
    }
    ui->connParamsStack->setCurrentWidget(page);
}

void ConnectionSettingsWidget::updateConnModeUi()
{
    const int mode = m_settings.mode;
    const bool modeRow =
        mode != SerialPortMode && mode != Rfc2217ClientMode && mode != LiveRelayMode;
    ui->modeModeLb->setVisible(modeRow);
    ui->modeBox->setVisible(modeRow);
    if (!modeRow) {
        showPageOfMode(connectionMode(mode));
    } else {
        // The record keeps its mode (6 stays 6 until the next read); only the controls show
        // the nearest mode the list has.
        const bool listed = mode == TcpServerMode || mode == TcpClientMode ||
                            mode == UdpServerMode || mode == UdpClientMode;
        const int shown = listed ? mode : TcpClientMode;
        const QSignalBlocker blocker(ui->modeBox);
        int index = ui->modeBox->findData(shown);
        if (index < 0)
            index = ui->modeBox->findData(int(TcpClientMode));
        ui->modeBox->setCurrentIndex(index);
        showPageOfMode(connectionMode(shown));
    }
    adjustStackHeight();
}

void ConnectionSettingsWidget::adjustStackHeight()
{
    // Only the current page counts for the stack's height, so the form is as tall as the
    // page it shows, not as tall as its tallest page.
    QWidget *current = ui->connParamsStack->currentWidget();
    for (int i = 0; i < ui->connParamsStack->count(); ++i) {
        QWidget *page = ui->connParamsStack->widget(i);
        page->setSizePolicy(QSizePolicy::Preferred,
                            page == current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    if (current) {
        current->adjustSize();
        ui->connParamsStack->setMaximumHeight(current->sizeHint().height());
    }
    ui->connParamsStack->adjustSize();
    setMaximumHeight(sizeHint().height());
    updateGeometry();
}

void ConnectionSettingsWidget::equalizeLabelColumn()
{
    const QList<QLabel *> labels = findChildren<QLabel *>();
    int widest = 0;
    for (const QLabel *label : labels)
        widest = std::max(widest, label->sizeHint().width());
    const int width = std::min(widest, 100);
    for (QLabel *label : labels) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A label longer than the shared column ("Remote flow control" of the remote pages)
        // keeps its whole text: squeezed to the column it lost its first letters to the
        // field beside it.
        label->setMinimumWidth(std::max(width, label->sizeHint().width()));
    }
}

void ConnectionSettingsWidget::reserveControlBleedRoom()
{
    // Some styles paint a control below the rectangle they lay it out in; the pages keep
    // that much room at their bottom so the last control is not cut.
    QStyleOptionButton check;
    check.initFrom(ui->relayUseRemoteBox);
    check.rect = QRect(QPoint(0, 0), ui->relayUseRemoteBox->sizeHint());
    const QRect checkItem =
        style()->subElementRect(QStyle::SE_CheckBoxLayoutItem, &check, ui->relayUseRemoteBox);
    QStyleOptionComboBox combo;
    combo.initFrom(ui->baudRateBox);
    combo.rect = QRect(QPoint(0, 0), ui->baudRateBox->sizeHint());
    const QRect comboItem =
        style()->subElementRect(QStyle::SE_ComboBoxLayoutItem, &combo, ui->baudRateBox);
    // A style without layout-item rectangles answers with an empty one: no room to keep
    // (taken literally, its bottom edge of -1 would add a whole control height).
    auto bleedOf = [](const QRect &control, const QRect &item) {
        return item.isValid() ? control.bottom() - item.bottom() : 0;
    };
    const int bleed = std::max(bleedOf(check.rect, checkItem), bleedOf(combo.rect, comboItem));
    if (bleed <= 0)
        return;
    for (int i = 0; i < ui->connParamsStack->count(); ++i) {
        if (QLayout *layout = ui->connParamsStack->widget(i)->layout()) {
            QMargins margins = layout->contentsMargins();
            margins.setBottom(margins.bottom() + bleed);
            layout->setContentsMargins(margins);
        }
    }
}

void ConnectionSettingsWidget::applySerialFieldLayout(const QList<QString> &fieldIds)
{
    struct Row
    {
        QString id;
        QLabel *label;
        QComboBox *box;
    };
    const QList<Row> rows = {{QStringLiteral("baudRate"), ui->baudRateLb, ui->baudRateBox},
                             {QStringLiteral("dataBits"), ui->dataBitsLb, ui->dataBitsBox},
                             {QStringLiteral("parity"), ui->parityLb, ui->parityBox},
                             {QStringLiteral("stopBits"), ui->stopBitsLb, ui->stopBitsBox},
                             {QStringLiteral("flowControl"), ui->flowTypeLb, ui->flowControlBox}};
    // The rows leave the layout; their widgets stay children of the page.
    while (ui->serialFormLayout->rowCount() > 0) {
        const QFormLayout::TakeRowResult taken = ui->serialFormLayout->takeRow(0);
        delete taken.labelItem;
        delete taken.fieldItem;
    }
    QList<const Row *> placed;
    for (const QString &id : fieldIds) {
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const Row &row) { return row.id == id; });
        if (it == rows.end() || placed.contains(&*it))
            continue;
        it->label->show();
        it->box->show();
        ui->serialFormLayout->addRow(it->label, it->box);
        placed << &*it;
    }
    for (const Row &row : rows) {
        if (!placed.contains(&row)) {
            row.label->hide();
            row.box->hide();
        }
    }
    equalizeLabelColumn();
    adjustStackHeight();
}

// ---- loading a record ----

void ConnectionSettingsWidget::applySettings(const Settings &settings)
{
    m_settings = settings;
    {
        const QSignalBlocker blocker(ui->portBox);
        if (m_settings.mode == SerialPortMode) {
            // A serial record without a device shows the first serial entry (the list
            // always starts with one), never a network entry left from an earlier record.
            if (m_settings.name.isEmpty())
                ui->portBox->setCurrentIndex(0);
            else
                selectPortByName(m_settings.name);
        } else {
            int index = -1;
            if (m_settings.mode == Rfc2217ClientMode || m_settings.mode == LiveRelayMode)
                index = ui->portBox->findData(m_settings.mode);
            if (index < 0)
                index = ui->portBox->findData(-1);
            ui->portBox->setCurrentIndex(index);
        }
    }
    updateConnModeUi();
    if (m_settings.mode == SerialPortMode)
        applySerialParams();
    else
        applyNetworkParams(connectionMode(m_settings.mode));
}

void ConnectionSettingsWidget::applyNetworkParams(connectionMode mode)
{
    switch (mode) {
    case TcpServerMode:
        applyTcpServerParams();
        break;
    case UdpServerMode:
        applyUdpServerParams();
        break;
    case UdpClientMode:
        applyUdpClientParams();
        break;
    case Rfc2217ClientMode:
        applyRfc2217Params();
        break;
    case LiveRelayMode:
        applyCloudRelayParams();
        break;
    default:
        applyTcpClientParams();
        break;
    }
}

void ConnectionSettingsWidget::makeBaudRateEditable()
{
    if (!ui->baudRateBox->isEditable())
        ui->baudRateBox->setEditable(true);
    QLineEdit *edit = ui->baudRateBox->lineEdit();
    edit->setValidator(m_customRateValidator);
    // Each editable turn gets a new line edit; a line edit is connected once.
    connect(edit, &QLineEdit::editingFinished, this,
            &ConnectionSettingsWidget::onCustomBaudRateEntered, Qt::UniqueConnection);
}

void ConnectionSettingsWidget::applySerialParams()
{
    const QSignalBlocker b1(ui->baudRateBox), b2(ui->dataBitsBox), b3(ui->parityBox),
        b4(ui->stopBitsBox), b5(ui->flowControlBox);
    const int rate = ui->baudRateBox->findData(m_settings.baudRate);
    if (rate >= 0) {
        ui->baudRateBox->setCurrentIndex(rate);
        ui->baudRateBox->setEditable(false);
    } else {
        ui->baudRateBox->setCurrentIndex(ui->baudRateBox->count() - 1);
        makeBaudRateEditable();
        ui->baudRateBox->setEditText(QString::number(m_settings.baudRate));
    }
    // A value no entry carries leaves the box where it was.
    auto select = [](QComboBox *box, int value) {
        const int index = box->findData(value);
        if (index >= 0)
            box->setCurrentIndex(index);
    };
    select(ui->dataBitsBox, m_settings.dataBits);
    select(ui->parityBox, m_settings.parity);
    select(ui->stopBitsBox, m_settings.stopBits);
    select(ui->flowControlBox, m_settings.flowControl);
}

void ConnectionSettingsWidget::applyTcpClientParams()
{
    const QSignalBlocker b1(ui->tcpClientHostBox), b2(ui->tcpClientPortBox);
    loadHostBox(ui->tcpClientHostBox, m_settings);
    ui->tcpClientPortBox->setText(QString::number(m_settings.targetPort));
}

void ConnectionSettingsWidget::applyUdpClientParams()
{
    const QSignalBlocker b1(ui->udpClientHostBox), b2(ui->udpClientPortBox),
        b3(ui->udpClientLocalPortBox);
    loadHostBox(ui->udpClientHostBox, m_settings);
    ui->udpClientPortBox->setText(QString::number(m_settings.targetPort));
    ui->udpClientLocalPortBox->setText(QString::number(m_settings.udpLocalPort));
}

void ConnectionSettingsWidget::applyTcpServerParams()
{
    const QSignalBlocker b1(ui->tcpServerBindBox), b2(ui->tcpServerPortBox);
    const int bind =
        ui->tcpServerBindBox->findData(int(tcpServerBindFromInt(m_settings.tcpServerBind)));
    ui->tcpServerBindBox->setCurrentIndex(bind >= 0 ? bind : 0);
    ui->tcpServerPortBox->setText(QString::number(m_settings.targetPort));
}

void ConnectionSettingsWidget::applyUdpServerParams()
{
    const QSignalBlocker b1(ui->udpServerBindBox), b2(ui->udpServerPortBox);
    const int bind = ui->udpServerBindBox->findData(int(QHostAddress::AnyIPv4));
    ui->udpServerBindBox->setCurrentIndex(bind >= 0 ? bind : 0);
    ui->udpServerPortBox->setText(QString::number(m_settings.udpServerPort));
}

void ConnectionSettingsWidget::applyRfc2217Params()
{
    {
        const QSignalBlocker b1(ui->rfc2217HostBox), b2(ui->rfc2217PortBox),
            b3(ui->rfc2217UseRemoteBox);
        ui->rfc2217HostBox->clear();
        ui->rfc2217HostBox->addItems(m_settings.targetHosts);
        ui->rfc2217HostBox->setEditText(m_settings.targetHost);
        ui->rfc2217PortBox->setText(QString::number(m_settings.targetPort));
        ui->rfc2217UseRemoteBox->setChecked(m_settings.useRemoteSerialConfig);
    }
    showRemoteFraming({ui->rfc2217BaudRateBox, ui->rfc2217DataBitsBox, ui->rfc2217ParityBox,
                       ui->rfc2217StopBitsBox, ui->rfc2217FlowControlBox},
                      m_settings);
    updateRfc2217ParamsVisibility();
}

void ConnectionSettingsWidget::applyCloudRelayParams()
{
    {
        const QSignalBlocker b1(ui->relayDeviceBox), b2(ui->relayPortBox),
            b3(ui->relayUseRemoteBox);
        showRelayTarget(ui->relayDeviceBox, ui->relayPortBox, m_settings, m_remoteDeviceText);
        ui->relayUseRemoteBox->setChecked(m_settings.useRemoteSerialConfig);
    }
    showRemoteFraming({ui->relayBaudRateBox, ui->relayDataBitsBox, ui->relayParityBox,
                       ui->relayStopBitsBox, ui->relayFlowControlBox},
                      m_settings);
    updateCloudRelayParamsVisibility();
}

// ---- reading the pages ----

void ConnectionSettingsWidget::commit()
{
    updateSelectedPortName();
    if (isSerialSelected()) {
        readSerialParams();
        return;
    }
    switch (selectedNetworkMode()) {
    case TcpServerMode:
        readTcpServerParams();
        break;
    case UdpServerMode:
        readUdpServerParams();
        break;
    case UdpClientMode:
        readUdpClientParams();
        break;
    case Rfc2217ClientMode:
        readRfc2217Params();
        break;
    case LiveRelayMode:
        readCloudRelayParams();
        break;
    default:
        readTcpClientParams();
        break;
    }
}

void ConnectionSettingsWidget::readSerialParams()
{
    m_settings.mode = SerialPortMode;
    readFraming(
        {ui->baudRateBox, ui->dataBitsBox, ui->parityBox, ui->stopBitsBox, ui->flowControlBox},
        &m_settings);
}

void ConnectionSettingsWidget::readTcpClientParams()
{
    m_settings.mode = TcpClientMode;
    m_settings.targetHost = ui->tcpClientHostBox->currentText().trimmed();
    rememberHost(m_settings, m_settings.targetHost);
    m_settings.targetPort = readNumber(ui->tcpClientPortBox->text());
}

void ConnectionSettingsWidget::readUdpClientParams()
{
    m_settings.mode = UdpClientMode;
    m_settings.targetHost = ui->udpClientHostBox->currentText().trimmed();
    rememberHost(m_settings, m_settings.targetHost);
    m_settings.targetPort = readNumber(ui->udpClientPortBox->text());
    m_settings.udpLocalPort = readPort16(ui->udpClientLocalPortBox->text());
}

void ConnectionSettingsWidget::readTcpServerParams()
{
    m_settings.mode = TcpServerMode;
    m_settings.targetPort = readNumber(ui->tcpServerPortBox->text());
    m_settings.tcpServerBind = tcpServerBindFromInt(ui->tcpServerBindBox->currentData().toInt());
}

void ConnectionSettingsWidget::readUdpServerParams()
{
    m_settings.mode = UdpServerMode;
    m_settings.udpServerPort = readPort16(ui->udpServerPortBox->text());
}

void ConnectionSettingsWidget::readRfc2217Params()
{
    m_settings.mode = Rfc2217ClientMode;
    m_settings.targetHost = ui->rfc2217HostBox->currentText().trimmed();
    rememberHost(m_settings, m_settings.targetHost);
    m_settings.targetPort = readNumber(ui->rfc2217PortBox->text());
    m_settings.useRemoteSerialConfig = ui->rfc2217UseRemoteBox->isChecked();
    readFraming({ui->rfc2217BaudRateBox, ui->rfc2217DataBitsBox, ui->rfc2217ParityBox,
                 ui->rfc2217StopBitsBox, ui->rfc2217FlowControlBox},
                &m_settings);
}

void ConnectionSettingsWidget::readCloudRelayParams()
{
    m_settings.mode = LiveRelayMode;
    m_settings.useRemoteSerialConfig = ui->relayUseRemoteBox->isChecked();
    // The framing texts are kept too, as the other pages keep them, so a description of
    // the connection never shows a value without its text.
    readFraming({ui->relayBaudRateBox, ui->relayDataBitsBox, ui->relayParityBox,
                 ui->relayStopBitsBox, ui->relayFlowControlBox},
                &m_settings);
}

// ---- remote pages ----

void ConnectionSettingsWidget::setRemoteSerialSummary(const QString &text)
{
    if (text == m_remoteSummary)
        return;
    m_remoteSummary = text;
    // The value labels do not wrap: with a height-for-width item among rows that are hidden,
    // Qt 6.4's QFormLayout writes past its row buffer while sizing the page (seen under
    // valgrind and as a crash on destruction). The summary is one short line anyway.
    ui->rfc2217RemoteNowValue->setText(text);
    ui->relayRemoteNowValue->setText(text);
    updateRfc2217ParamsVisibility();
    updateCloudRelayParamsVisibility();
    adjustStackHeight();
}

void ConnectionSettingsWidget::updateRfc2217ParamsVisibility()
{
    showRemoteRows(ui->rfc2217UseRemoteBox->isChecked(), m_remoteSummary,
                   {ui->rfc2217BaudRateLb, ui->rfc2217BaudRateBox, ui->rfc2217DataBitsLb,
                    ui->rfc2217DataBitsBox, ui->rfc2217FlowTypeLb, ui->rfc2217FlowControlBox,
                    ui->rfc2217StopBitsLb, ui->rfc2217StopBitsBox, ui->rfc2217ParityLb,
                    ui->rfc2217ParityBox},
                   {ui->rfc2217RemoteNowLb, ui->rfc2217RemoteNowValue});
}

void ConnectionSettingsWidget::updateCloudRelayParamsVisibility()
{
    showRemoteRows(ui->relayUseRemoteBox->isChecked(), m_remoteSummary,
                   {ui->relayBaudRateLb, ui->relayBaudRateBox, ui->relayDataBitsLb,
                    ui->relayDataBitsBox, ui->relayFlowTypeLb, ui->relayFlowControlBox,
                    ui->relayStopBitsLb, ui->relayStopBitsBox, ui->relayParityLb,
                    ui->relayParityBox},
                   {ui->relayRemoteNowLb, ui->relayRemoteNowValue});
}

bool ConnectionSettingsWidget::pickRelayTarget(QWidget *parent, Settings *settings,
                                               QString *deviceText)
{
    const RelayTargetPicker &picker = installedPicker();
    RelayTargetDialog::Target target;
    const int result =
        picker ? picker(parent, settings->relayCid, settings->relayPortName,
                        settings->relayGuestName, &target)
               : runRelayTargetDialog(parent, settings->relayCid, settings->relayPortName,
                                      settings->relayGuestName, &target);
    if (result != 1)
        return false;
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

void ConnectionSettingsWidget::browseRelayTargets()
{
    if (!pickRelayTarget(this, &m_settings, &m_remoteDeviceText))
        return;
    applyCloudRelayParams();
    emit settingsEdited();
}

// ---- the user's edits ----

void ConnectionSettingsWidget::on_portBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    updateSelectedPortName();
    m_settings.mode = isSerialSelected() ? SerialPortMode : selectedNetworkMode();
    updateConnModeUi();
    if (m_settings.mode == SerialPortMode)
        applySerialParams();
    else
        applyNetworkParams(connectionMode(m_settings.mode));
    emit connectionConfigChanged();
    emit settingsEdited();
}

void ConnectionSettingsWidget::on_modeBox_currentIndexChanged(int index)
{
    if (index < 0 || isSerialSelected())
        return;
    m_settings.mode = ui->modeBox->itemData(index).toInt();
    updateConnModeUi();
    applyNetworkParams(connectionMode(m_settings.mode));
    emit connectionConfigChanged();
    emit settingsEdited();
}

void ConnectionSettingsWidget::checkCustomBaudRatePolicy(int index)
{
    if (index != ui->baudRateBox->count() - 1) {
        ui->baudRateBox->setEditable(false);
        return;
    }
    // "Custom": the field opens with the rate in use; the text slot sees the cleared and the
    // reset text, and neither changes the rate.
    ui->baudRateBox->setEditable(true);
    ui->baudRateBox->clearEditText();
    makeBaudRateEditable();
    ui->baudRateBox->setEditText(QString::number(m_settings.baudRate));
}

void ConnectionSettingsWidget::on_baudRateBox_currentIndexChanged(int index)
{
    if (m_settings.mode != SerialPortMode || index < 0)
        return;
    checkCustomBaudRatePolicy(index);
    const QVariant data = ui->baudRateBox->itemData(index);
    if (data.isValid())
        m_settings.baudRate = data.toInt();
    emit settingsEdited();
    if (data.isValid())
        emit serialParamsEdited();
}

void ConnectionSettingsWidget::on_baudRateBox_currentTextChanged(const QString &text)
{
    if (m_settings.mode != SerialPortMode)
        return;
    bool ok = false;
    const int rate = text.toInt(&ok, 10);
    if (ok && rate >= 1)
        m_settings.baudRate = rate;
    emit settingsEdited();
}

void ConnectionSettingsWidget::onCustomBaudRateEntered()
{
    if (m_settings.mode != SerialPortMode || m_settings.baudRate < 1)
        return;
    // After the editing-finished event, so the owner sees the field's final state.
    QMetaObject::invokeMethod(
        this, [this] { emit serialParamsEdited(); }, Qt::QueuedConnection);
}

void ConnectionSettingsWidget::framingBoxEdited(QComboBox *box, int index, int *value,
                                                QString *text)
{
    if (m_settings.mode != SerialPortMode || index < 0)
        return;
    *value = box->itemData(index).toInt();
    *text = box->itemText(index);
    emit settingsEdited();
    emit serialParamsEdited();
}

void ConnectionSettingsWidget::on_dataBitsBox_currentIndexChanged(int index)
{
    framingBoxEdited(ui->dataBitsBox, index, &m_settings.dataBits, &m_settings.dataBitsText);
}

void ConnectionSettingsWidget::on_parityBox_currentIndexChanged(int index)
{
    framingBoxEdited(ui->parityBox, index, &m_settings.parity, &m_settings.parityText);
}

void ConnectionSettingsWidget::on_stopBitsBox_currentIndexChanged(int index)
{
    framingBoxEdited(ui->stopBitsBox, index, &m_settings.stopBits, &m_settings.stopBitsText);
}

void ConnectionSettingsWidget::on_flowControlBox_currentIndexChanged(int index)
{
    framingBoxEdited(ui->flowControlBox, index, &m_settings.flowControl,
                     &m_settings.flowControlText);
}

void ConnectionSettingsWidget::on_tcpClientHostBox_currentTextChanged(const QString &text)
{
    if (m_settings.mode != TcpClientMode)
        return;
    m_settings.targetHost = text.trimmed();
    emit settingsEdited();
}

void ConnectionSettingsWidget::on_udpClientHostBox_currentTextChanged(const QString &text)
{
    if (m_settings.mode != UdpClientMode)
        return;
    m_settings.targetHost = text.trimmed();
    emit settingsEdited();
}

void ConnectionSettingsWidget::on_rfc2217UseRemoteBox_toggled(bool checked)
{
    m_settings.useRemoteSerialConfig = checked;
    updateRfc2217ParamsVisibility();
    adjustStackHeight();
    emit settingsEdited();
}

void ConnectionSettingsWidget::on_relayUseRemoteBox_toggled(bool checked)
{
    m_settings.useRemoteSerialConfig = checked;
    updateCloudRelayParamsVisibility();
    adjustStackHeight();
    emit settingsEdited();
}

void ConnectionSettingsWidget::on_relayBrowseButton_clicked()
{
    browseRelayTargets();
}
