// Status texts (the connection, traffic and log labels, the connection list, the line
// summary and the transport error name) and the pane's description for recordings,
// exports and scripts.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/utility.h"

#include <QMetaEnum>
#include <QSerialPort>
#include <QTcpSocket>

QString SerialPortWidget::transportErrorName() const
{
    QString key;
    const connectionMode mode = connectionModeFromInt(m_settings.mode);
    if (m_settings.mode == SerialPortMode && m_controller->serial) {
        key = QString::fromLatin1(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(
            m_controller->serial->error()));
    } else if (connectionModeIsTcpClient(mode)) {
        // The controller drops a failed socket before it reports the error, so the dropped
        // socket's error is kept for this.
        const QAbstractSocket::SocketError error = m_controller->tcpClient
                                                       ? m_controller->tcpClient->error()
                                                       : m_controller->lastTcpClientError();
        key = QString::fromLatin1(
            QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
    }
    if (key == u"NoError" || key == u"UnknownSocketError" || key == u"UnknownError")
        return {};
    return key;
}

void SerialPortWidget::onRefreshSerialPortDisplay() {}

void SerialPortWidget::onRefreshTcpClientDisplay() {}

void SerialPortWidget::onRefreshUdpClientDisplay() {}

void SerialPortWidget::onRefreshTcpServerDisplay() {}

void SerialPortWidget::updateCommonStatus() {}

void SerialPortWidget::changeConnState() {}

void SerialPortWidget::changeUdpConnState() {}

QString SerialPortWidget::serialLineSummary() const
{
    return {};
}

QString SerialPortWidget::sessionPortLabel() const
{
    return {};
}

SessionExport::PortInfo SerialPortWidget::sessionPortInfo() const
{
    return {};
}

ScriptPortInfo SerialPortWidget::scriptPortInfo() const
{
    return {};
}
