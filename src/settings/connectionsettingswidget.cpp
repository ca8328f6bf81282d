#include "settings/connectionsettingswidget.h"

#include "ui_connectionsettingswidget.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

ConnectionSettingsWidget::RelayTargetPicker
ConnectionSettingsWidget::setRelayTargetPicker(RelayTargetPicker picker)
{
    return ConnectionForm::setRelayTargetPicker(std::move(picker));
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

    // The record a form starts from before its owner loads one.
    m_settings.dtrOn = true;
    m_settings.rtsOn = true;
    m_settings.useRemoteSerialConfig = true;
    m_settings.udpServerPort = 60000;

    ConnectionForm::Parts parts = ConnectionForm::commonParts(*ui);
    parts.rfc2217Page = ui->rfc2217Page;
    parts.rfc2217Host = ui->rfc2217HostBox;
    parts.rfc2217Port = ui->rfc2217PortBox;
    parts.rfc2217Remote = {ui->rfc2217UseRemoteBox,
                           {ui->rfc2217BaudRateBox, ui->rfc2217DataBitsBox, ui->rfc2217ParityBox,
                            ui->rfc2217StopBitsBox, ui->rfc2217FlowControlBox},
                           {ui->rfc2217BaudRateLb, ui->rfc2217BaudRateBox, ui->rfc2217DataBitsLb,
                            ui->rfc2217DataBitsBox, ui->rfc2217FlowTypeLb,
                            ui->rfc2217FlowControlBox, ui->rfc2217StopBitsLb,
                            ui->rfc2217StopBitsBox, ui->rfc2217ParityLb, ui->rfc2217ParityBox},
                           ui->rfc2217RemoteNowLb,
                           ui->rfc2217RemoteNowValue};
    parts.relayRemote = {ui->relayUseRemoteBox,
                         {ui->relayBaudRateBox, ui->relayDataBitsBox, ui->relayParityBox,
                          ui->relayStopBitsBox, ui->relayFlowControlBox},
                         {ui->relayBaudRateLb, ui->relayBaudRateBox, ui->relayDataBitsLb,
                          ui->relayDataBitsBox, ui->relayFlowTypeLb, ui->relayFlowControlBox,
                          ui->relayStopBitsLb, ui->relayStopBitsBox, ui->relayParityLb,
                          ui->relayParityBox},
                         ui->relayRemoteNowLb,
                         ui->relayRemoteNowValue};
    parts.rfc2217EntryText = tr("Remote Serial (RFC 2217)");
    parts.relayEntryText = tr("Remote Serial (Live Relay)");
    // A serial record without a device shows the first serial entry (the list always
    // starts with one), never a network entry left from an earlier record.
    parts.entryWithoutDevice = 0;
    // A value no entry carries leaves the box where it was.
    parts.clearUnknownFraming = false;
    m_form = new ConnectionForm(parts, &m_settings, this);
    connect(m_form, &ConnectionForm::kindChosen, this, [this] {
        emit connectionConfigChanged();
        emit settingsEdited();
    });
    connect(m_form, &ConnectionForm::edited, this, &ConnectionSettingsWidget::settingsEdited);
    connect(m_form, &ConnectionForm::serialParamsEdited, this,
            &ConnectionSettingsWidget::serialParamsEdited);
    connect(m_form, &ConnectionForm::pageShown, this, &ConnectionSettingsWidget::adjustStackSize);

    reserveControlBleedRoom();
    m_form->fillLists();
    m_form->refreshPortList();
    m_settings.mode = SerialPortMode;
    m_form->showMode(SerialPortMode);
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

// ---- the record and the port list, through the form ----

void ConnectionSettingsWidget::applySettings(const Settings &settings)
{
    m_settings = settings;
    m_form->showRecord();
}

void ConnectionSettingsWidget::applyNetworkParams(connectionMode mode)
{
    m_form->showNetworkPage(mode);
}

void ConnectionSettingsWidget::commit()
{
    m_form->readChoice();
    m_form->readPage();
}

void ConnectionSettingsWidget::refreshPorts()
{
    m_form->refreshPortList();
}

QString ConnectionSettingsWidget::currentRealPortName() const
{
    return m_form->currentPortName();
}

void ConnectionSettingsWidget::selectPortByName(const QString &name)
{
    m_form->selectPort(name);
}

bool ConnectionSettingsWidget::isSerialSelected() const
{
    return m_form->isSerialSelected();
}

bool ConnectionSettingsWidget::isSerialPortSelection() const
{
    return m_form->isSerialSelected();
}

connectionMode ConnectionSettingsWidget::selectedNetworkMode() const
{
    return m_form->selectedNetworkMode();
}

void ConnectionSettingsWidget::setRemoteSerialSummary(const QString &text)
{
    m_form->setRemoteSummary(text);
}

// ---- looks ----

void ConnectionSettingsWidget::adjustStackSize()
{
    // Only the current page counts for the stack's size, so the form is as tall and as wide
    // as the page it shows, not as its tallest and widest pages: the remote pages' long
    // labels and check box would make every serial pane's settings column that much wider.
    QWidget *current = ui->connParamsStack->currentWidget();
    for (int i = 0; i < ui->connParamsStack->count(); ++i) {
        QWidget *page = ui->connParamsStack->widget(i);
        const QSizePolicy::Policy policy =
            page == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page->setSizePolicy(policy, policy);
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
    adjustStackSize();
}

// ---- the live host fields ----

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
