// Opening, closing and reconnecting: start and stop in every mode, the reconnect timer,
// live re-apply of connection settings and the port-list tick.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/utility.h"
#include "settings/connectionsettingswidget.h"

#include "ui_serialportwidget.h"

#include <QTimer>

bool SerialPortWidget::start(const QString &portName)
{
    Q_UNUSED(portName);
    return false;
}

bool SerialPortWidget::openPort(const QString &portName)
{
    Q_UNUSED(portName);
    return false;
}

void SerialPortWidget::stop() {}

bool SerialPortWidget::portIsOpen() const
{
    return m_controller->isOpen(m_settings.mode);
}

QSerialPort *SerialPortWidget::serialPort() const
{
    return m_controller->serial;
}

QString SerialPortWidget::currentRealPortName() const
{
    return ui->connectionWidget->currentRealPortName();
}

void SerialPortWidget::setPortName(const QString &name)
{
    m_settings.name = name;
    ui->connectionWidget->selectPortByName(name);
}

void SerialPortWidget::setAutoReconnect(bool on)
{
    m_autoReconnect = on;
    m_controller->autoReconnect = on;
    if (!on)
        disarmReconnect();
}

void SerialPortWidget::disarmReconnect()
{
    m_reconnectTimer->stop();
    m_lost = false;
}

bool SerialPortWidget::applySettingsLive(const Settings &next, TxActor actor, QString *error)
{
    Q_UNUSED(next);
    Q_UNUSED(actor);
    Q_UNUSED(error);
    return false;
}

bool SerialPortWidget::applySerialParamsToOpenPort(TxActor actor, QString *error)
{
    Q_UNUSED(actor);
    Q_UNUSED(error);
    return false;
}

void SerialPortWidget::onSerialParamsEdited() {}

void SerialPortWidget::onConnectionConfigChanged() {}

void SerialPortWidget::onSerialPortLost() {}

void SerialPortWidget::disconnectTcpClient() {}

void SerialPortWidget::onReconnectTick() {}

void SerialPortWidget::onRefreshAvalablePorts() {}

void SerialPortWidget::fillPortsInfo()
{
    // The signature is the usable port names in enumeration order; the port-list tick
    // refills the form only when it changes.
    QString signature = QStringLiteral(""); // empty, not null, with no ports
    for (const SerialPortListing &port : listUsableSerialPorts())
        signature += port.portName();
    m_portListSignature = signature;
    ui->connectionWidget->refreshPorts();
}
