#include "settings/settingspanel.h"

#include "app/prompts.h"
#include "port/settings_codec.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "settings/connectionsettingswidget.h"
#include "settings/settingspanel_form.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHideEvent>
#include <QHostAddress>
#include <QIntValidator>
#include <QLoggingCategory>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>

#include <climits>

using namespace connectionform;

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Milliseconds per unit of the interval box, largest first.
constexpr int kIntervalUnits[] = {3600000, 60000, 1000, 1};
constexpr int kIntervalBoxMax = 10000;

// The largest count of this unit the box offers: what the stored milliseconds can hold.
int intervalMaxFor(int unit)
{
    return qMin(kIntervalBoxMax, INT_MAX / qMax(unit, 1));
}

} // namespace

SettingsPanel::SettingsPanel(QWidget *parent) : QWidget(parent), ui(new Ui_SettingsPanel)
{
    ui->setupUi(this);
    applyMonospaceFamily(ui->Others);
    applyMonospaceFamily(ui->portSettings);
    setMinimumWidth(qMax(300, ui->Others->tabBar()->sizeHint().width()));
    connect(ui->Others, &QTabWidget::currentChanged, this, &SettingsPanel::onTabChanged);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    connect(ui->rxAutoFeedLine, &QCheckBox::checkStateChanged, this,
            &SettingsPanel::on_rxAutoFeedLine_checkStateChanged);
#else
    connect(ui->rxAutoFeedLine, &QCheckBox::stateChanged, this,
            [this](int state) { on_rxAutoFeedLine_checkStateChanged(Qt::CheckState(state)); });
#endif

    int labelWidth = 0;
    for (QLabel *label : {ui->txLineEndingLb, ui->terminalEnterLb, ui->sendChecksumLb})
        labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QLabel *label : {ui->txLineEndingLb, ui->terminalEnterLb, ui->sendChecksumLb})
        label->setMinimumWidth(labelWidth);

    portValidator = new QIntValidator(0, 100000000, this);
    // The rotation size is bytes in 32 bits: the box offers what the record can hold.
    ui->sbRotateSize->setMaximum(SettingsCodec::kMaxSizeMb);

    initialPara();
    equalizeConnLabelColumn();
    setupBindings();

    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &SettingsPanel::onRefreshDisplay);
    for (QLineEdit *edit :
         {ui->rxTimeFormatLE, ui->txTimeFormatLE, ui->timestampFmtLE, ui->logFileNameLE})
        connect(edit, &QLineEdit::textChanged, this, &SettingsPanel::onRefreshDisplay);
    connect(ui->asciiRadio, &QRadioButton::toggled, this,
            &SettingsPanel::updateEncodingEnabledState);
    connect(ui->asciiSendRaido, &QRadioButton::toggled, this,
            &SettingsPanel::updateEncodingEnabledState);

    updateEncodingEnabledState();
    onTabChanged(ui->Others->currentIndex());
    onRefreshDisplay();
    updateRefreshTimerState();
}

SettingsPanel::~SettingsPanel()
{
    if (refreshTimer)
        refreshTimer->stop();
    delete ui;
}

// ---- lists ----

void SettingsPanel::initialPara()
{
    fillPortsInfo();
    fillPortsParameters();
    fillConnectionModeParameters();
    fillAutoFeedEnding();
    fillSendChecksumModes();
    fillWireEncodings();

    for (QLineEdit *edit : {ui->tcpClientPortBox, ui->tcpServerPortBox, ui->udpServerPortBox,
                            ui->udpClientPortBox, ui->udpClientLocalPortBox})
        edit->setValidator(new QIntValidator(0, 65535, edit));

    {
        const QSignalBlocker blocker(ui->sendInterUnitCB);
        addItems(ui->sendInterUnitCB, {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}});
        ui->sendInterUnitCB->setCurrentIndex(-1);
    }

    settings = SettingsService::defaultPortSettings(QString());
    formatSetting = SettingsService::defaultFormatSettings();

    ui->sendIntervalSB->setValue(formatSetting.SendInterval);
    ui->logFileNameLE->setText(formatSetting.LogFilePath);
    ui->rxTimeFormatLE->setText(formatSetting.RxTimeFormat);
    ui->txTimeFormatLE->setText(formatSetting.TxTimeFormat);
    ui->timestampFmtLE->setText(formatSetting.LogFileTime);
    ui->displayBufferSizeSb->setValue(
        SettingsCodec::storedToDisplayBuffer(formatSetting.DisplayBufferSize));
    ui->sendTextColorLE->setText(SettingsCodec::colorToDisplayString(formatSetting.SendTextColor));
    ui->receiveTextColorLE->setText(
        SettingsCodec::colorToDisplayString(formatSetting.ReceiveTextColor));
    // The box and unit as they stand now count as shown: a commit before any load stores
    // the box as the user sees it.
    shownIntervalValue = ui->sendIntervalSB->value();
    shownIntervalUnit = -1;
    intervalShownExactly = true;

    updateConnModeUi();
}

void SettingsPanel::fillPortsInfo()
{
    const QSignalBlocker blocker(ui->portBox);
    ui->portBox->clear();
    appendSerialPortEntries(ui->portBox);
    ui->portBox->addItem(QStringLiteral("TCP/UDP"), -1);
    ui->portBox->addItem(tr("Remote Serial (RFC 2217)"), int(Rfc2217ClientMode));
    ui->portBox->addItem(tr("Remote Serial (Live Relay)"), int(LiveRelayMode));
}

void SettingsPanel::fillPortsParameters()
{
    const QSignalBlocker b1(ui->baudRateBox), b2(ui->dataBitsBox), b3(ui->parityBox),
        b4(ui->stopBitsBox), b5(ui->flowControlBox);
    fillSerialLists(
        {ui->baudRateBox, ui->dataBitsBox, ui->parityBox, ui->stopBitsBox, ui->flowControlBox});
}

void SettingsPanel::fillConnectionModeParameters()
{
    const QSignalBlocker b1(ui->modeBox), b2(ui->tcpServerBindBox), b3(ui->udpServerBindBox);
    fillModeList(ui->modeBox);
    fillBindLists(ui->tcpServerBindBox, ui->udpServerBindBox);
}

void SettingsPanel::fillAutoFeedEnding()
{
    // Not blocked: the slots store the first entries' values until a record is loaded.
    const QList<std::pair<const char *, int>> endings = {{"CR (\\r)", LineEndingCR},
                                                         {"LF (\\n)", LineEndingLF},
                                                         {"CR & LF (\\r\\n)", LineEndingCRLF},
                                                         {"LF & CR (\\n\\r)", LineEndingLFCR}};
    ui->cbRxLineEndingMode->clear();
    addItems(ui->cbRxLineEndingMode, endings);
    ui->cbTxLem->clear();
    ui->cbTxLem->addItem(tr("None"), int(LineEndingNone));
    addItems(ui->cbTxLem, endings);
    ui->terminalEnterBox->clear();
    addItems(ui->terminalEnterBox, endings);
}

void SettingsPanel::fillSendChecksumModes()
{
    const QSignalBlocker blocker(ui->sendChecksumBox);
    ui->sendChecksumBox->clear();
    const QStringList names = {tr("None"),  tr("Checksum-8 (SUM)"), tr("XOR (BCC)"),
                               tr("CRC-8"), tr("CRC-16/MODBUS"),    tr("CRC-32")};
    for (int i = 0; i < names.size(); ++i)
        ui->sendChecksumBox->addItem(names.at(i), i);
}

void SettingsPanel::fillWireEncodings()
{
    const QSignalBlocker b1(ui->receiveEncodingBox), b2(ui->sendEncodingBox);
    ui->receiveEncodingBox->clear();
    ui->sendEncodingBox->clear();
    for (const QString &name : WireTextCodecRegistry::supportedEncodings()) {
        ui->receiveEncodingBox->addItem(name, name);
        ui->sendEncodingBox->addItem(name, name);
    }
}

void SettingsPanel::selectEncoding(QComboBox *box, const QString &name)
{
    const QSignalBlocker blocker(box);
    const int index = box->findData(WireTextCodecRegistry::normalizeName(name));
    box->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsPanel::updateEncodingEnabledState()
{
    const bool rxText = ui->asciiRadio->isChecked();
    ui->receiveEncodingBox->setEnabled(rxText);
    ui->receiveEncodingLb->setEnabled(rxText);
    const bool txText = ui->asciiSendRaido->isChecked();
    ui->sendEncodingBox->setEnabled(txText);
    ui->sendEncodingLb->setEnabled(txText);
}

void SettingsPanel::equalizeConnLabelColumn()
{
    const QList<QLabel *> labels = ui->portSettings->findChildren<QLabel *>();
    int width = 0;
    for (QLabel *label : labels)
        width = qMax(width, label->sizeHint().width());
    for (QLabel *label : labels) {
        label->setMinimumWidth(width);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// ---- bindings ----

void SettingsPanel::bind(QCheckBox *box, bool FormatSetting::*member)
{
    bindings.append({[this, box, member] { box->setChecked(formatSetting.*member); },
                     [this, box, member] { formatSetting.*member = box->isChecked(); }});
}

void SettingsPanel::bind(QRadioButton *first, QRadioButton *second, bool FormatSetting::*member)
{
    bindings.append({[this, first, second, member] {
                         (formatSetting.*member ? first : second)->setChecked(true);
                     },
                     [this, first, member] { formatSetting.*member = first->isChecked(); }});
}

void SettingsPanel::bind(QSpinBox *box, int FormatSetting::*member)
{
    bindings.append({[this, box, member] { box->setValue(formatSetting.*member); },
                     [this, box, member] { formatSetting.*member = box->value(); }});
}

void SettingsPanel::bind(QSpinBox *box, int FormatSetting::*member, int (*toStored)(int),
                         int (*toWidget)(int))
{
    bindings.append(
        {[this, box, member, toWidget] { box->setValue(toWidget(formatSetting.*member)); },
         [this, box, member, toStored] { formatSetting.*member = toStored(box->value()); }});
}

void SettingsPanel::bind(QLineEdit *edit, QString FormatSetting::*member)
{
    bindings.append({[this, edit, member] { edit->setText(formatSetting.*member); },
                     [this, edit, member] { formatSetting.*member = edit->text(); }});
}

void SettingsPanel::bind(QComboBox *box, int FormatSetting::*member)
{
    bindings.append({[this, box, member] {
                         const int value = formatSetting.*member;
                         int index = box->findData(value);
                         if (index < 0)
                             index = value >= 0 && value < box->count() ? value : 0;
                         box->setCurrentIndex(index);
                     },
                     [this, box, member] {
                         const QVariant data = box->currentData();
                         formatSetting.*member =
                             data.isValid() ? data.toInt() : box->currentIndex();
                     }});
}

void SettingsPanel::bind(QTimeEdit *edit, QTime FormatSetting::*member)
{
    bindings.append({[this, edit, member] { edit->setTime(formatSetting.*member); },
                     [this, edit, member] { formatSetting.*member = edit->time(); }});
}

void SettingsPanel::setupBindings()
{
    bind(ui->autoFeedIntervalSpinBox, &FormatSetting::AutoFeedInterval);
    bind(ui->displaySendBox, &FormatSetting::DisplaySendMsg);
    bind(ui->localEchoBox, &FormatSetting::LocalEcho);
    bind(ui->displayTimeBox, &FormatSetting::DisplayMsgTime);
    bind(ui->autoSendBox, &FormatSetting::AutoSend);
    bind(ui->commentSupportCB, &FormatSetting::SupportComment);
    bind(ui->formatSendCB, &FormatSetting::FormatSend);
    bind(ui->sendChecksumBox, &FormatSetting::SendChecksum);
    bind(ui->sendEscapesCB, &FormatSetting::SendEscapes);
    bind(ui->saveCheckBox, &FormatSetting::LogSaveFlag);
    bind(ui->logAppendRB, ui->logOverwriteRB, &FormatSetting::LogAppend);
    bind(ui->logPromptNameCB, &FormatSetting::LogPromptForName);
    bind(ui->logStartOnConnectCB, &FormatSetting::LogStartOnConnect);
    bind(ui->logFileNameLE, &FormatSetting::LogFilePath);
    bind(ui->timestampEachLineCB, &FormatSetting::LogTimestampEnabled);
    bind(ui->timestampFmtLE, &FormatSetting::LogFileTime);
    bind(ui->cbRotateAtSize, &FormatSetting::LogRotateAtSize);
    bind(ui->sbRotateSize, &FormatSetting::LogRotateSize, &SettingsCodec::rotateSizeMbToBytes,
         &SettingsCodec::rotateSizeBytesToMb);
    bind(ui->cbRotateAtTime, &FormatSetting::LogRotateAtTime);
    bind(ui->teRotateTime, &FormatSetting::LogRotateTime);
    bind(ui->needHourTimeStamp, &FormatSetting::NeedHourTimeStamp);
    bind(ui->displayBufferSizeSb, &FormatSetting::DisplayBufferSize,
         &SettingsCodec::displayBufferToStored, &SettingsCodec::storedToDisplayBuffer);
    bind(ui->formatDisplayColor, &FormatSetting::FormatDisplayColor);
    bind(ui->showControlLineLedsCB, &FormatSetting::ShowControlLineLeds);
}

void SettingsPanel::applyBindings()
{
    for (const FieldBinding &binding : std::as_const(bindings))
        binding.apply();
}

void SettingsPanel::readBindings()
{
    for (const FieldBinding &binding : std::as_const(bindings))
        binding.read();
}

// ---- the connection page ----

bool SettingsPanel::isSerialPortSelection() const
{
    const QVariant data = ui->portBox->currentData();
    return isStringList(data) && !data.toStringList().isEmpty();
}

connectionMode SettingsPanel::selectedNetworkMode() const
{
    const QVariant data = ui->portBox->currentData();
    const int value = isStringList(data) ? 0 : data.toInt();
    if (value == -1)
        return connectionModeFromInt(ui->modeBox->currentData().toInt());
    return connectionModeFromInt(value);
}

void SettingsPanel::updateSelectedPortName()
{
    const QVariant data = ui->portBox->currentData();
    if (isStringList(data)) {
        const QStringList list = data.toStringList();
        if (!list.isEmpty())
            settings.name = list.first();
        return;
    }
    settings.name = embracedString(ui->portBox->currentText());
}

void SettingsPanel::updateConnModeUi()
{
    const int mode = settings.mode;
    if (mode == SerialPortMode) {
        ui->modeModeLb->hide();
        ui->modeBox->hide();
        ui->connParamsStack->setCurrentWidget(ui->serialPage);
        return;
    }
    if (mode == LiveRelayMode) {
        ui->modeModeLb->hide();
        ui->modeBox->hide();
        applyCloudRelayParams();
        ui->connParamsStack->setCurrentWidget(ui->cloudRelayPage);
        return;
    }
    const bool known = mode == TcpServerMode || mode == TcpClientMode || mode == UdpServerMode ||
                       mode == UdpClientMode || mode == Rfc2217ClientMode;
    const int shown = known ? mode : int(TcpClientMode);
    {
        const QSignalBlocker blocker(ui->modeBox);
        int index = ui->modeBox->findData(shown);
        if (index < 0)
            index = ui->modeBox->findData(int(TcpClientMode));
        ui->modeBox->setCurrentIndex(index);
    }
    const bool modeRow = shown != Rfc2217ClientMode;
    ui->modeModeLb->setVisible(modeRow);
    ui->modeBox->setVisible(modeRow);
    QWidget *page = ui->tcpClientPage;
    if (shown == TcpServerMode)
        page = ui->tcpServerPage;
    else if (shown == UdpServerMode)
        page = ui->udpServerPage;
    else if (shown == UdpClientMode)
        page = ui->udpClientPage;
    ui->connParamsStack->setCurrentWidget(page);
}

void SettingsPanel::applyNetworkParams(connectionMode mode)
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
    default:
        applyTcpClientParams();
        break;
    }
}

void SettingsPanel::applySerialParams()
{
    const QSignalBlocker b1(ui->baudRateBox), b2(ui->dataBitsBox), b3(ui->parityBox),
        b4(ui->stopBitsBox), b5(ui->flowControlBox);
    const int rate = ui->baudRateBox->findData(settings.baudRate);
    if (rate >= 0) {
        ui->baudRateBox->setCurrentIndex(rate);
        ui->baudRateBox->setEditable(false);
    } else {
        ui->baudRateBox->setCurrentIndex(ui->baudRateBox->count() - 1);
        ui->baudRateBox->setEditable(true);
        ui->baudRateBox->lineEdit()->setValidator(portValidator);
        ui->baudRateBox->setEditText(QString::number(settings.baudRate));
    }
    // A value no entry carries shows no selection.
    ui->dataBitsBox->setCurrentIndex(ui->dataBitsBox->findData(settings.dataBits));
    ui->parityBox->setCurrentIndex(ui->parityBox->findData(settings.parity));
    ui->stopBitsBox->setCurrentIndex(ui->stopBitsBox->findData(settings.stopBits));
    ui->flowControlBox->setCurrentIndex(ui->flowControlBox->findData(settings.flowControl));
}

void SettingsPanel::readSerialParams()
{
    settings.mode = SerialPortMode;
    // The texts follow the values, so a description never shows a value without its text.
    readFraming(
        {ui->baudRateBox, ui->dataBitsBox, ui->parityBox, ui->stopBitsBox, ui->flowControlBox},
        &settings);
}

void SettingsPanel::applyTcpClientParams()
{
    const QSignalBlocker b1(ui->tcpClientHostBox), b2(ui->tcpClientPortBox);
    loadHostBox(ui->tcpClientHostBox, settings);
    ui->tcpClientPortBox->setText(QString::number(settings.targetPort));
}

void SettingsPanel::readTcpClientTarget()
{
    settings.targetHost = ui->tcpClientHostBox->currentText().trimmed();
    rememberHost(settings, settings.targetHost);
    settings.targetPort = readNumber(ui->tcpClientPortBox->text());
}

void SettingsPanel::applyUdpClientParams()
{
    const QSignalBlocker b1(ui->udpClientHostBox), b2(ui->udpClientPortBox),
        b3(ui->udpClientLocalPortBox);
    loadHostBox(ui->udpClientHostBox, settings);
    ui->udpClientPortBox->setText(QString::number(settings.targetPort));
    ui->udpClientLocalPortBox->setText(QString::number(settings.udpLocalPort));
}

void SettingsPanel::readUdpClientParams()
{
    settings.mode = UdpClientMode;
    settings.targetHost = ui->udpClientHostBox->currentText().trimmed();
    rememberHost(settings, settings.targetHost);
    settings.targetPort = readNumber(ui->udpClientPortBox->text());
    settings.udpLocalPort = readPort16(ui->udpClientLocalPortBox->text());
}

void SettingsPanel::applyTcpServerParams()
{
    const QSignalBlocker b1(ui->tcpServerBindBox), b2(ui->tcpServerPortBox);
    // The bind address is kept in the record: a server listens only where the user chose.
    const int bind =
        ui->tcpServerBindBox->findData(int(tcpServerBindFromInt(settings.tcpServerBind)));
    ui->tcpServerBindBox->setCurrentIndex(bind >= 0 ? bind : 0);
    ui->tcpServerPortBox->setText(QString::number(settings.targetPort));
}

void SettingsPanel::readTcpServerParams()
{
    settings.mode = TcpServerMode;
    settings.targetPort = readNumber(ui->tcpServerPortBox->text());
    settings.tcpServerBind = tcpServerBindFromInt(ui->tcpServerBindBox->currentData().toInt());
}

void SettingsPanel::applyUdpServerParams()
{
    const QSignalBlocker b1(ui->udpServerBindBox), b2(ui->udpServerPortBox);
    const int bind = ui->udpServerBindBox->findData(int(QHostAddress::AnyIPv4));
    ui->udpServerBindBox->setCurrentIndex(bind >= 0 ? bind : 0);
    ui->udpServerPortBox->setText(QString::number(settings.udpServerPort));
}

void SettingsPanel::readUdpServerParams()
{
    settings.mode = UdpServerMode;
    settings.udpServerPort = readPort16(ui->udpServerPortBox->text());
}

void SettingsPanel::applyCloudRelayParams()
{
    {
        const QSignalBlocker b1(ui->relayDeviceBox), b2(ui->relayPortBox);
        showRelayTarget(ui->relayDeviceBox, ui->relayPortBox, settings, relayDeviceName);
    }
    for (QWidget *row :
         {static_cast<QWidget *>(ui->relayUseRemoteBox),
          static_cast<QWidget *>(ui->relayBaudRateLb), static_cast<QWidget *>(ui->relayBaudRateBox),
          static_cast<QWidget *>(ui->relayDataBitsLb), static_cast<QWidget *>(ui->relayDataBitsBox),
          static_cast<QWidget *>(ui->relayFlowTypeLb),
          static_cast<QWidget *>(ui->relayFlowControlBox),
          static_cast<QWidget *>(ui->relayStopBitsLb), static_cast<QWidget *>(ui->relayStopBitsBox),
          static_cast<QWidget *>(ui->relayParityLb), static_cast<QWidget *>(ui->relayParityBox)})
        row->hide();
}

void SettingsPanel::readCloudRelayParams()
{
    settings.mode = LiveRelayMode;
}

void SettingsPanel::browseRelayTargets()
{
    if (ConnectionSettingsWidget::pickRelayTarget(this, &settings, &relayDeviceName))
        applyCloudRelayParams();
}

void SettingsPanel::syncControlLinesUi()
{
    const bool serial = isSerialPortSelection();
    const bool rtsCts = ui->flowControlBox->currentData().toInt() == 1;
    ui->dtrCheckBox->setEnabled(serial);
    ui->rtsCheckBox->setEnabled(serial && !rtsCts);
    ui->rtsCheckBox->setToolTip(
        rtsCts ? tr("RTS is managed automatically by RTS/CTS flow control")
               : tr("Set the RTS output now, or apply it when the port opens"));
}

void SettingsPanel::checkCustomBaudRatePolicy(int index)
{
    if (index != ui->baudRateBox->count() - 1) {
        ui->baudRateBox->setEditable(false);
        return;
    }
    qCDebug(lcSettings) << "Customer baud rate! " << settings.baudRate;
    ui->baudRateBox->setEditable(true);
    ui->baudRateBox->lineEdit()->setValidator(portValidator);
    ui->baudRateBox->setEditText(QStringLiteral("%1").arg(settings.baudRate));
}

// ---- the user's choices on the connection page ----

void SettingsPanel::on_portBox_currentTextChanged(const QString &)
{
    updateSelectedPortName();
    if (isSerialPortSelection()) {
        settings.mode = SerialPortMode;
        ui->modeModeLb->hide();
        ui->modeBox->hide();
        ui->connParamsStack->setCurrentWidget(ui->serialPage);
        applySerialParams();
    } else {
        settings.mode = selectedNetworkMode();
        updateConnModeUi();
        applyNetworkParams(connectionMode(settings.mode));
    }
    syncControlLinesUi();
}

void SettingsPanel::on_modeBox_currentIndexChanged(int index)
{
    if (index < 0 || isSerialPortSelection())
        return;
    settings.mode = ui->modeBox->itemData(index).toInt();
    updateConnModeUi();
    applyNetworkParams(connectionMode(settings.mode));
}

void SettingsPanel::on_baudRateBox_currentIndexChanged(int index)
{
    if (settings.mode != SerialPortMode)
        return;
    checkCustomBaudRatePolicy(index);
}

void SettingsPanel::on_baudRateBox_currentTextChanged(const QString &arg1)
{
    if (settings.mode != SerialPortMode)
        return;
    bool ok = false;
    const int rate = arg1.toInt(&ok, 10);
    if (ok && rate >= 1)
        settings.baudRate = rate;
}

void SettingsPanel::on_dataBitsBox_currentIndexChanged(int index)
{
    if (settings.mode != SerialPortMode || index < 0)
        return;
    settings.dataBits = ui->dataBitsBox->itemData(index).toInt();
    settings.dataBitsText = ui->dataBitsBox->itemText(index);
}

void SettingsPanel::on_parityBox_currentIndexChanged(int index)
{
    if (settings.mode != SerialPortMode || index < 0)
        return;
    settings.parity = ui->parityBox->itemData(index).toInt();
    settings.parityText = ui->parityBox->itemText(index);
}

void SettingsPanel::on_stopBitsBox_currentIndexChanged(int index)
{
    if (settings.mode != SerialPortMode || index < 0)
        return;
    settings.stopBits = ui->stopBitsBox->itemData(index).toInt();
    settings.stopBitsText = ui->stopBitsBox->itemText(index);
}

void SettingsPanel::on_flowControlBox_currentIndexChanged(int index)
{
    if (settings.mode != SerialPortMode || index < 0)
        return;
    settings.flowControl = ui->flowControlBox->itemData(index).toInt();
    settings.flowControlText = ui->flowControlBox->itemText(index);
    syncControlLinesUi();
}

void SettingsPanel::on_relayBrowseButton_clicked()
{
    browseRelayTargets();
}

// ---- format pages ----

void SettingsPanel::on_autoFeedIntervalSpinBox_valueChanged(int value)
{
    formatSetting.AutoFeedInterval = value;
}

void SettingsPanel::on_rxAutoFeedLine_checkStateChanged(const Qt::CheckState &state)
{
    formatSetting.RxAutoFeedLine = state == Qt::Checked;
    refreshAutoFeedDisplay();
}

void SettingsPanel::on_cbRxLineEndingMode_currentIndexChanged(int)
{
    formatSetting.RxLineEndingMode = ui->cbRxLineEndingMode->currentData().toInt();
}

void SettingsPanel::on_cbTxLem_currentIndexChanged(int)
{
    formatSetting.TxLineEndingMode = ui->cbTxLem->currentData().toInt();
    formatSetting.TxAutoFeedLine = formatSetting.TxLineEndingMode != LineEndingNone;
}

void SettingsPanel::on_terminalEnterBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    formatSetting.TerminalEnterMode = ui->terminalEnterBox->itemData(index).toInt();
}

void SettingsPanel::refreshAutoFeedDisplay()
{
    // Not blocked: a changed selection stores the newly selected entry through its slot.
    ui->rxAutoFeedLine->setChecked(formatSetting.RxAutoFeedLine);
    ui->cbRxLineEndingMode->setCurrentIndex(
        ui->cbRxLineEndingMode->findData(formatSetting.RxLineEndingMode));
    ui->cbTxLem->setCurrentIndex(ui->cbTxLem->findData(
        formatSetting.TxAutoFeedLine ? formatSetting.TxLineEndingMode : int(LineEndingNone)));
    int enter = ui->terminalEnterBox->findData(formatSetting.TerminalEnterMode);
    if (enter < 0)
        enter = ui->terminalEnterBox->findData(int(LineEndingCR));
    ui->terminalEnterBox->setCurrentIndex(enter);
}

void SettingsPanel::on_sendInterUnitCB_currentIndexChanged(int)
{
    updateSendIntervalRange();
}

void SettingsPanel::updateSendIntervalRange()
{
    const int unit = SettingsCodec::sanitizeTimeUnit(ui->sendInterUnitCB->currentData().toInt());
    ui->sendIntervalSB->setMaximum(intervalMaxFor(unit));
}

void SettingsPanel::showSendInterval()
{
    // The stored unit when it holds the interval exactly within the box's range, else the
    // largest unit that does; with none the box shows the stored unit's truncated count and
    // an untouched box stores the interval back as it was.
    const int ms = formatSetting.SendInterval;
    const int stored = formatSetting.SendTimeUnit;
    auto fits = [ms](int unit) {
        return ms % unit == 0 && ms / unit >= 1 && ms / unit <= intervalMaxFor(unit);
    };
    int unit = stored;
    intervalShownExactly = true;
    if (!fits(unit)) {
        unit = 0;
        for (int candidate : kIntervalUnits) {
            if (fits(candidate)) {
                unit = candidate;
                break;
            }
        }
        if (unit == 0) {
            unit = stored;
            intervalShownExactly = false;
        }
    }
    int index = ui->sendInterUnitCB->findData(unit);
    {
        const QSignalBlocker blocker(ui->sendInterUnitCB);
        ui->sendInterUnitCB->setCurrentIndex(index >= 0 ? index : 0);
    }
    updateSendIntervalRange();
    const int unitShown =
        SettingsCodec::sanitizeTimeUnit(ui->sendInterUnitCB->currentData().toInt());
    ui->sendIntervalSB->setValue(SettingsCodec::msToSpinValue(ms, unitShown));
    shownIntervalValue = ui->sendIntervalSB->value();
    shownIntervalUnit = unitShown;
}

void SettingsPanel::on_filePathButton_clicked()
{
    QString start = ui->logFileNameLE->text();
    if (isBlank(start))
        start = defaultLogFilePath();
    const QString chosen = Prompts::instance().saveFileName(
        this, tr("Select Log File"), start,
        QStringLiteral("Log files (*.log);;All files (*.*);;Text files (*.txt)"));
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".log");
    formatSetting.LogFilePath = QFileInfo(path).filePath();
    ui->logFileNameLE->setText(formatSetting.LogFilePath);
    ui->saveCheckBox->setChecked(true);
}

void SettingsPanel::on_fontPB_clicked()
{
    bool ok = false;
    const QFont font = Prompts::instance().fontInput(nullptr, formatSetting.LogFont, &ok);
    if (!ok)
        return;
    formatSetting.LogFont = font;
    ui->fontLE->setText(SettingsCodec::fontToDisplayString(font));
}

void SettingsPanel::on_receiveTextColorPB_clicked()
{
    const QColor color = Prompts::instance().colorInput(nullptr, formatSetting.ReceiveTextColor);
    if (!color.isValid())
        return;
    formatSetting.ReceiveTextColor = color;
    ui->receiveTextColorLE->setText(SettingsCodec::colorToDisplayString(color));
}

void SettingsPanel::on_sendTextColorPB_clicked()
{
    const QColor color = Prompts::instance().colorInput(nullptr, formatSetting.SendTextColor);
    if (!color.isValid())
        return;
    formatSetting.SendTextColor = color;
    ui->sendTextColorLE->setText(SettingsCodec::colorToDisplayString(color));
}

// ---- previews, tabs and the refresh timer ----

void SettingsPanel::onRefreshDisplay()
{
    const QDateTime now = QDateTime::currentDateTime();
    ui->rxTimeFormatLB->setText(now.toString(ui->rxTimeFormatLE->text()));
    ui->txTimeFormatLB->setText(now.toString(ui->txTimeFormatLE->text()));
    ui->timestampLB->setText(get_current_time(ui->timestampFmtLE->text(), now));
    ui->logFileName->setText(decode_file_name(ui->logFileNameLE->text(), settings.name, now));
}

bool SettingsPanel::shouldRunRefreshTimer() const
{
    QWidget *page = ui->Others->currentWidget();
    return isVisible() && (page == ui->receiveSettings || page == ui->logTab);
}

void SettingsPanel::updateRefreshTimerState()
{
    if (!refreshTimer)
        return;
    if (!shouldRunRefreshTimer()) {
        refreshTimer->stop();
        return;
    }
    if (!refreshTimer->isActive())
        refreshTimer->start(1000);
    onRefreshDisplay();
}

void SettingsPanel::onTabChanged(int index)
{
    for (int i = 0; i < ui->Others->count(); ++i) {
        QWidget *page = ui->Others->widget(i);
        if (i == index)
            page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        else
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        page->updateGeometry();
    }
    if (layout())
        layout()->invalidate();
    constexpr int kLogPageWidth = 700;
    if (ui->Others->widget(index) == ui->logTab && width() < kLogPageWidth) {
        QWidget *top = window();
        if (top == this)
            resize(kLogPageWidth, height());
        else
            top->resize(top->width() + kLogPageWidth - width(), top->height());
    }
    updateRefreshTimerState();
}

void SettingsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateRefreshTimerState();
}

void SettingsPanel::hideEvent(QHideEvent *event)
{
    if (refreshTimer)
        refreshTimer->stop();
    QWidget::hideEvent(event);
}

int SettingsPanel::addExtraTab(QWidget *page, const QString &title)
{
    const int index = ui->Others->addTab(page, title);
    updateMinimumWidthForTabBar();
    return index;
}

void SettingsPanel::updateMinimumWidthForTabBar()
{
    setMinimumWidth(qMax(300, ui->Others->tabBar()->sizeHint().width()));
}

// ---- loading, committing, defaults ----

Settings SettingsPanel::portSettings() const
{
    return settings;
}

FormatSetting SettingsPanel::formatSettings() const
{
    return formatSetting;
}

bool SettingsPanel::validate(QString *error) const
{
    if (!ui->saveCheckBox->isChecked())
        return true;
    if (ui->logFileNameLE->text().size() < 3) {
        if (error)
            *error = tr("Please input correct log file name!");
        return false;
    }
    return true;
}

void SettingsPanel::applySettings(const Settings &newSettings,
                                  const FormatSetting &newFormatSetting)
{
    settings = newSettings;
    formatSetting = newFormatSetting;
    updateDisplay();
}

void SettingsPanel::updateDisplay()
{
    if (settings.mode == SerialPortMode) {
        {
            const QSignalBlocker blocker(ui->portBox);
            // Only the entry of this very device; one the listing lacks gets an entry of its
            // own, so the box shows the port in use and commit reads back its name.
            if (selectSerialPortEntry(ui->portBox, settings.name) < 0)
                ui->portBox->setCurrentIndex(-1);
            updateConnModeUi();
            applySerialParams();
        }
    } else {
        {
            const QSignalBlocker blocker(ui->portBox);
            int index = ui->portBox->findData(settings.mode);
            if (index < 0)
                index = ui->portBox->findData(-1);
            ui->portBox->setCurrentIndex(index);
        }
        updateConnModeUi();
        applyNetworkParams(selectedNetworkMode());
    }

    formatSetting.SendTimeUnit = SettingsCodec::sanitizeTimeUnit(formatSetting.SendTimeUnit);
    applyBindings();

    (formatSetting.ReceiveMsgFormat == TextFormat ? ui->asciiRadio : ui->hexRadio)
        ->setChecked(true);
    (formatSetting.SendMsgFormat == TextFormat ? ui->asciiSendRaido : ui->hexSendRadio)
        ->setChecked(true);
    selectEncoding(ui->receiveEncodingBox, formatSetting.ReceiveEncoding);
    selectEncoding(ui->sendEncodingBox, formatSetting.SendEncoding);
    updateEncodingEnabledState();

    ui->rxTimeFormatLE->setText(isBlank(formatSetting.RxTimeFormat)
                                    ? SettingsCodec::defaultRxTimeFormat()
                                    : formatSetting.RxTimeFormat);
    ui->txTimeFormatLE->setText(isBlank(formatSetting.TxTimeFormat)
                                    ? SettingsCodec::defaultTxTimeFormat()
                                    : formatSetting.TxTimeFormat);
    if (isBlank(formatSetting.LogFileTime))
        ui->timestampFmtLE->setText(SettingsCodec::defaultLogTimestampFmt());
    if (isBlank(formatSetting.LogFilePath))
        ui->logFileNameLE->setText(defaultLogFilePath());

    showSendInterval();
    refreshAutoFeedDisplay();

    ui->fontLE->setText(SettingsCodec::fontToDisplayString(formatSetting.LogFont));
    ui->receiveTextColorLE->setText(
        SettingsCodec::colorToDisplayString(formatSetting.ReceiveTextColor));
    ui->sendTextColorLE->setText(SettingsCodec::colorToDisplayString(formatSetting.SendTextColor));

    ui->dtrCheckBox->setChecked(settings.dtrOn);
    ui->rtsCheckBox->setChecked(settings.rtsOn);
    syncControlLinesUi();
}

void SettingsPanel::commit()
{
    // No entry is selected only while the serial record names no port: the record keeps
    // its parameters until the user picks an entry.
    const bool keepStoredPort = ui->portBox->currentIndex() < 0;
    if (!keepStoredPort) {
        updateSelectedPortName();
        if (isSerialPortSelection()) {
            readSerialParams();
        } else {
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
                settings.mode = Rfc2217ClientMode;
                readTcpClientTarget();
                break;
            case LiveRelayMode:
                readCloudRelayParams();
                break;
            default:
                settings.mode = TcpClientMode;
                readTcpClientTarget();
                break;
            }
        }
    }

    formatSetting.ReceiveMsgFormat = ui->asciiRadio->isChecked() ? TextFormat : HexFormat;
    formatSetting.SendMsgFormat = ui->asciiSendRaido->isChecked() ? TextFormat : HexFormat;
    formatSetting.ReceiveEncoding =
        WireTextCodecRegistry::normalizeName(ui->receiveEncodingBox->currentData().toString());
    formatSetting.SendEncoding =
        WireTextCodecRegistry::normalizeName(ui->sendEncodingBox->currentData().toString());
    formatSetting.RxTimeFormat = isBlank(ui->rxTimeFormatLE->text())
                                     ? SettingsCodec::defaultRxTimeFormat()
                                     : ui->rxTimeFormatLE->text();
    formatSetting.TxTimeFormat = isBlank(ui->txTimeFormatLE->text())
                                     ? SettingsCodec::defaultTxTimeFormat()
                                     : ui->txTimeFormatLE->text();

    const int unit = SettingsCodec::sanitizeTimeUnit(ui->sendInterUnitCB->currentData().toInt());
    const bool intervalTouched =
        ui->sendIntervalSB->value() != shownIntervalValue || unit != shownIntervalUnit;
    if (intervalShownExactly || intervalTouched) {
        formatSetting.SendTimeUnit = unit;
        formatSetting.SendInterval =
            SettingsCodec::sendIntervalToMs(ui->sendIntervalSB->value(), unit);
        intervalShownExactly = true;
    }
    shownIntervalValue = ui->sendIntervalSB->value();
    shownIntervalUnit = unit;

    formatSetting.RxAutoFeedLine = ui->rxAutoFeedLine->isChecked();
    refreshAutoFeedDisplay();

    settings.dtrOn = ui->dtrCheckBox->isChecked();
    settings.rtsOn = ui->rtsCheckBox->isChecked();

    readBindings();

    if (isBlank(formatSetting.LogFileTime))
        formatSetting.LogFileTime = SettingsCodec::defaultLogTimestampFmt();
    if (isBlank(formatSetting.LogFilePath))
        formatSetting.LogFilePath = defaultLogFilePath();
}

void SettingsPanel::restoreDefaults()
{
    const QString wanted = settings.mode == SerialPortMode ? settings.name : QString();
    QString first;
    bool matched = false;
    for (int i = 0; i < ui->portBox->count(); ++i) {
        const QVariant data = ui->portBox->itemData(i);
        // Defaults name a listed port: the entry of an unlisted one does not count.
        if (!isStringList(data) || isUnlistedSerialPortEntry(ui->portBox, i))
            continue;
        const QStringList list = data.toStringList();
        if (list.isEmpty())
            continue;
        if (first.isEmpty())
            first = list.first();
        if (!wanted.isEmpty() && list.first() == wanted) {
            matched = true;
            break;
        }
    }
    relayDeviceName.clear();
    applySettings(SettingsService::defaultPortSettings(matched ? wanted : first),
                  SettingsService::defaultFormatSettings());
}
