// The pane's settings records and its settings column: one-time set-up, the list fillers,
// records to form (updateDisplay), form to records (updateSettings), whole-record
// replacement from outside and the dirty signal. Every write of the pane into its own form
// runs under the form-update guard, so only the user's edits raise settingsChanged.
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "port/connection_controller.h"
#include "port/log_writer.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "settings/connectionsettingswidget.h"

#include "ui_serialportwidget.h"

#include <QSignalBlocker>
#include <QTimer>

namespace {

void selectEncoding(QComboBox *box, const QString &name)
{
    const int index = box->findData(WireTextCodecRegistry::normalizeName(name));
    box->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

Settings SerialPortWidget::settings() const
{
    return m_settings;
}

FormatSetting SerialPortWidget::formatSettings() const
{
    return m_format;
}

void SerialPortWidget::copySerialLineParams(const Settings &from, Settings *to)
{
    connectionform::copyFraming(from, to);
}

void SerialPortWidget::initialPara()
{
    const QList<SerialPortListing> ports = listUsableSerialPorts();
    m_settings = SettingsService::defaultPortSettings(ports.isEmpty() ? QString()
                                                                      : ports.first().portName());
    fillLineEndingMode();
    fillSendChecksumModes();
    fillWireEncodings();

    m_sendTimer = new QTimer(this);
    m_sendTimer->setTimerType(Qt::PreciseTimer);
    m_saveTimer = new QTimer(this);
    m_saveTimer->setInterval(5000);
    m_logWriter = new LogWriter(this);
    m_displayTimer = new QTimer(this);
    m_portListTimer = new QTimer(this);
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(2000);
    connect(m_reconnectTimer, &QTimer::timeout, this, &SerialPortWidget::onReconnectTick);
    connect(m_sendTimer, &QTimer::timeout, this, &SerialPortWidget::onSendData);
    connect(m_saveTimer, &QTimer::timeout, this, &SerialPortWidget::onSaveData);
    connect(m_displayTimer, &QTimer::timeout, this, &SerialPortWidget::onRefreshDisplay);
    // The tick carries these three fields from the form into the display options; an edit
    // wakes a sleeping tick.
    connect(ui->rxAutoFeedLine, &QAbstractButton::toggled, this, &SerialPortWidget::wakeDisplay);
    connect(ui->sbAutoFlInterval, &QSpinBox::valueChanged, this, &SerialPortWidget::wakeDisplay);
    connect(ui->cbTxLem, &QComboBox::currentIndexChanged, this, &SerialPortWidget::wakeDisplay);
    connect(m_portListTimer, &QTimer::timeout, this, &SerialPortWidget::onRefreshAvalablePorts);

    m_rxBytes = 0;
    m_txBytes = 0;
    m_displayTimer->start(20);
    m_portListTimer->start(1000);

    m_format = SettingsService::defaultFormatSettings();
    m_sendTimer->setInterval(m_format.SendInterval);
    qCDebug(lcTerminal) << "initialPara: formatSetting.LogFont" << m_format.LogFont.toString();

    fillPortsInfo();
    ui->clientTw->hide();
    // The records reach the form with the first applySettings / applyFormatSetting.
}

void SerialPortWidget::fillLineEndingMode()
{
    // Only "None" is translated; the backslashes are literal characters.
    ui->cbTxLem->clear();
    ui->cbTxLem->addItem(tr("None"), int(LineEndingNone));
    ui->terminalEnterBox->clear();
    const QList<std::pair<QString, int>> endings = {
        {QStringLiteral("CR (\\r)"), LineEndingCR},
        {QStringLiteral("LF (\\n)"), LineEndingLF},
        {QStringLiteral("CR & LF (\\r\\n)"), LineEndingCRLF},
        {QStringLiteral("LF & CR (\\n\\r)"), LineEndingLFCR}};
    for (const auto &[text, mode] : endings) {
        ui->cbTxLem->addItem(text, mode);
        ui->terminalEnterBox->addItem(text, mode);
    }
}

void SerialPortWidget::fillSendChecksumModes()
{
    ui->sendChecksumBox->clear();
    ui->sendChecksumBox->addItem(tr("None"), int(ChecksumNone));
    ui->sendChecksumBox->addItem(tr("Checksum-8 (SUM)"), int(ChecksumSum8));
    ui->sendChecksumBox->addItem(tr("XOR (BCC)"), int(ChecksumXor));
    ui->sendChecksumBox->addItem(tr("CRC-8"), int(ChecksumCrc8));
    ui->sendChecksumBox->addItem(tr("CRC-16/MODBUS"), int(ChecksumCrc16Modbus));
    ui->sendChecksumBox->addItem(tr("CRC-32"), int(ChecksumCrc32));
}

void SerialPortWidget::fillWireEncodings()
{
    for (QComboBox *box : {ui->receiveEncodingBox, ui->sendEncodingBox}) {
        box->clear();
        for (const QString &name : WireTextCodecRegistry::supportedEncodings())
            box->addItem(name, name);
    }
}

void SerialPortWidget::updateDisplay()
{
    const FormUpdateGuard guard(m_formUpdateGuard);
    ui->connectionWidget->applySettings(m_settings);
    // A serial record that names no device takes the listed device the form shows, so the
    // tab, the bridges and Start all mean the device the user sees. The form's stand-in
    // entry of an empty listing names no device, so the record stays without one.
    if (m_settings.mode == SerialPortMode && m_settings.name.isEmpty()) {
        const QString shown = ui->connectionWidget->currentRealPortName();
        if (serialPortExists(shown))
            m_settings.name = shown;
    }
    refreshQuickSettingsGroups();

    (m_format.ReceiveMsgFormat == TextFormat ? ui->asciiRadio : ui->hexRadio)->setChecked(true);
    ui->displaySendBox->setChecked(m_format.DisplaySendMsg);
    ui->localEchoBox->setChecked(m_format.LocalEcho);
    ui->displayTimeBox->setChecked(m_format.DisplayMsgTime);

    // Hardware flow control drives RTS itself; a file transfer keeps the lines as they are.
    if (!transferActive()) {
        m_controller->setSerialLine(ConnectionController::SerialLine::Dtr, m_settings.dtrOn);
        if (m_settings.flowControl != 1)
            m_controller->setSerialLine(ConnectionController::SerialLine::Rts, m_settings.rtsOn);
    }
    // The row's cells, tips and cursors follow the mode and the format record, then a poll.
    refreshSerialControlUi();

    (m_format.SendMsgFormat == TextFormat ? ui->asciiSendRaido : ui->hexSendRadio)
        ->setChecked(true);
    {
        const QSignalBlocker rx(ui->receiveEncodingBox), tx(ui->sendEncodingBox);
        selectEncoding(ui->receiveEncodingBox, m_format.ReceiveEncoding);
        selectEncoding(ui->sendEncodingBox, m_format.SendEncoding);
    }
    updateEncodingEnabledState();
    ui->autoSendBox->setChecked(m_format.AutoSend);

    int checksum = ui->sendChecksumBox->findData(m_format.SendChecksum);
    if (checksum < 0) {
        qCWarning(lcTerminal) << "updateDisplay: SendChecksum mode not found:"
                              << m_format.SendChecksum;
        checksum = 0;
    }
    ui->sendChecksumBox->setCurrentIndex(checksum);
    int enter = ui->terminalEnterBox->findData(m_format.TerminalEnterMode);
    if (enter < 0)
        enter = ui->terminalEnterBox->findData(int(LineEndingCR));
    ui->terminalEnterBox->setCurrentIndex(enter);

    ui->sendIntervelSB->setValue(m_format.SendInterval);
    m_sendTimer->setInterval(m_format.SendInterval);
    updateSendListDisplay();
    ui->textBrowser->setFont(m_format.LogFont);
    ui->textEdit->setFont(m_format.LogFont);
    refreshAutoFeedDisplay();
    // "Line by Line" is never set from the record: the record follows the box.
}

void SerialPortWidget::readConnectionForm()
{
    ui->connectionWidget->commit();
    // The form has no control for the DTR and RTS levels, and the lamps, a bridge and a
    // relay set them in this record alone: the form's copy may hold an older level, which
    // would raise a line the user dropped. The record keeps its own.
    const bool dtrOn = m_settings.dtrOn;
    const bool rtsOn = m_settings.rtsOn;
    m_settings = ui->connectionWidget->settings();
    m_settings.dtrOn = dtrOn;
    m_settings.rtsOn = rtsOn;
}

void SerialPortWidget::updateSettings()
{
    readConnectionForm();

    const int interval = ui->sendIntervelSB->value();
    if (interval != m_format.SendInterval) {
        qCDebug(lcTerminal) << "Update sendTimer interval to" << interval;
        m_format.SendInterval = interval;
        m_sendTimer->setInterval(interval); // a running loop goes on at the new period
    }
    m_format.LineByLine = ui->cbLinebyLine->isChecked();
    m_format.SendChecksum = ui->sendChecksumBox->currentData().toInt();
    m_format.TerminalEnterMode = ui->terminalEnterBox->currentData().toInt();
    saveAutoFeedLine();

    refreshSerialControlUi();
    pushRfc2217Settings();
}

void SerialPortWidget::applySettings(const Settings &settings)
{
    m_reconnectTimer->stop();
    m_lost = false;
    m_settings = settings;
    updateDisplay();
}

void SerialPortWidget::applyFormatSetting(const FormatSetting &format)
{
    const bool encodingsChanged = format.ReceiveEncoding != m_format.ReceiveEncoding ||
                                  format.SendEncoding != m_format.SendEncoding;
    // What is queued was received under the old encodings: draw it with them.
    if (encodingsChanged)
        displayPortBuffer();
    m_format = format;
    m_sendTimer->setInterval(m_format.SendInterval);
    m_autoReplyRunner->setEncodings(m_format.ReceiveEncoding, m_format.SendEncoding);
    if (encodingsChanged)
        resetTextDecoders();
    updateDisplay();
}

void SerialPortWidget::saveAutoFeedLine()
{
    m_format.RxAutoFeedLine = ui->rxAutoFeedLine->isChecked();
    m_format.AutoFeedInterval = ui->sbAutoFlInterval->value();
    m_format.TxLineEndingMode = ui->cbTxLem->currentData().toInt();
    m_format.TxAutoFeedLine = m_format.TxLineEndingMode != LineEndingNone;
}

void SerialPortWidget::refreshAutoFeedDisplay()
{
    const FormUpdateGuard guard(m_formUpdateGuard);
    ui->rxAutoFeedLine->setChecked(m_format.RxAutoFeedLine);
    // Runs on every display tick: a spin box given its own value again still redraws
    // itself, and with it the window, 50 times a second.
    if (ui->sbAutoFlInterval->value() != m_format.AutoFeedInterval)
        ui->sbAutoFlInterval->setValue(m_format.AutoFeedInterval);
    const int wanted = m_format.TxAutoFeedLine ? m_format.TxLineEndingMode : int(LineEndingNone);
    int index = ui->cbTxLem->findData(wanted);
    if (index < 0) {
        qCWarning(lcTerminal) << "refreshAutoFeedDisplay: Tx LineEndingMode not found:" << wanted;
        index = std::max(ui->cbTxLem->findData(int(LineEndingNone)), 0);
    }
    ui->cbTxLem->setCurrentIndex(index);
}

void SerialPortWidget::connectDirtyTrackers()
{
    connect(ui->connectionWidget, &ConnectionSettingsWidget::settingsEdited, this,
            &SerialPortWidget::markSettingsDirty);
    const std::initializer_list<QAbstractButton *> toggles = {
        ui->asciiRadio,     ui->asciiSendRaido, ui->rxAutoFeedLine, ui->displaySendBox,
        ui->displayTimeBox, ui->autoSendBox,    ui->cbLinebyLine,   ui->localEchoBox};
    for (QAbstractButton *box : toggles)
        connect(box, &QAbstractButton::toggled, this, &SerialPortWidget::markSettingsDirty);
    for (QComboBox *box : {ui->sendChecksumBox, ui->cbTxLem, ui->terminalEnterBox})
        connect(box, &QComboBox::currentIndexChanged, this, &SerialPortWidget::markSettingsDirty);
    for (QSpinBox *box : {ui->sendIntervelSB, ui->sbAutoFlInterval})
        connect(box, &QSpinBox::valueChanged, this, &SerialPortWidget::markSettingsDirty);
    // The plot panel's configChanged reaches markSettingsDirty where the receive pane is
    // assembled.
    connect(ui->asciiRadio, &QAbstractButton::toggled, this,
            &SerialPortWidget::updateEncodingEnabledState);
    connect(ui->asciiSendRaido, &QAbstractButton::toggled, this,
            &SerialPortWidget::updateEncodingEnabledState);
    connect(ui->receiveEncodingBox, &QComboBox::currentIndexChanged, this,
            &SerialPortWidget::onEncodingSelected);
    connect(ui->sendEncodingBox, &QComboBox::currentIndexChanged, this,
            &SerialPortWidget::onEncodingSelected);
}

void SerialPortWidget::markSettingsDirty()
{
    if (!m_formUpdateGuard)
        emit settingsChanged();
}

void SerialPortWidget::onEncodingSelected()
{
    const QString receive =
        WireTextCodecRegistry::normalizeName(ui->receiveEncodingBox->currentData().toString());
    const QString send =
        WireTextCodecRegistry::normalizeName(ui->sendEncodingBox->currentData().toString());
    if (receive == m_format.ReceiveEncoding && send == m_format.SendEncoding)
        return;
    displayPortBuffer();
    m_format.ReceiveEncoding = receive;
    m_format.SendEncoding = send;
    resetTextDecoders();
    if (!m_formUpdateGuard)
        emit settingsChanged();
}

void SerialPortWidget::updateEncodingEnabledState()
{
    ui->receiveEncodingBox->setEnabled(ui->asciiRadio->isChecked());
    ui->sendEncodingBox->setEnabled(ui->asciiSendRaido->isChecked());
}

void SerialPortWidget::on_sendChecksumBox_activated(int index)
{
    m_format.SendChecksum = ui->sendChecksumBox->itemData(index).toInt();
}

void SerialPortWidget::on_terminalEnterBox_currentIndexChanged(int index)
{
    if (index >= 0)
        m_format.TerminalEnterMode = ui->terminalEnterBox->itemData(index).toInt();
}

void SerialPortWidget::on_cbLinebyLine_stateChanged(int arg1)
{
    qCDebug(lcTerminal) << "on_cbLinebyLine_stateChanged" << arg1;
    updateSettings();
}

void SerialPortWidget::on_sendIntervelSB_valueChanged(int arg1)
{
    m_format.SendInterval = arg1;
    if (m_sendTimer)
        m_sendTimer->setInterval(arg1); // a running timer keeps running
}
