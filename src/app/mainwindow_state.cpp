// The remembered application state: read at construction, given to pane 1, taken back
// and written at close.
#include "app/mainwindow.h"

#include "port/config.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "terminal/serialportwidget.h"

#include <QSerialPort>
#include <QSettings>

namespace {

// The connection fields pane 1 and the remembered state exchange (the display texts and
// the remote-serial and relay fields stay the pane's own).
void copyConnection(const SessionState &from, Settings *to)
{
    to->mode = connectionModeFromInt(from.connMode);
    to->name = from.portName;
    to->baudRate = from.baudRate;
    to->dataBits = from.dataBits;
    to->stopBits = from.stopBits;
    to->parity = from.parity;
    to->flowControl = from.flowControl;
    to->dtrOn = from.dtrOn;
    to->rtsOn = from.rtsOn;
    to->targetHost = from.targetHost;
    to->targetHosts = from.targetHosts;
    to->targetPort = from.targetPort;
    to->udpLocalPort = from.udpLocalPort;
    to->udpServerPort = from.udpServerPort;
}

void copyConnection(const Settings &from, SessionState *to)
{
    to->connMode = from.mode;
    to->portName = from.name;
    to->baudRate = from.baudRate;
    to->dataBits = from.dataBits;
    to->stopBits = from.stopBits;
    to->parity = from.parity;
    to->flowControl = from.flowControl;
    to->dtrOn = from.dtrOn;
    to->rtsOn = from.rtsOn;
    to->targetHost = from.targetHost;
    to->targetHosts = from.targetHosts;
    to->targetPort = from.targetPort;
    to->udpLocalPort = from.udpLocalPort;
    to->udpServerPort = from.udpServerPort;
}

} // namespace

void MainWindow::readSettings(QSettings &settings)
{
    m_session = SettingsService::load(settings);
}

void MainWindow::giveSessionToPrimaryPort()
{
    SerialPortWidget *first = portWidgets[0];
    Settings settings = first->settings();
    copyConnection(m_session, &settings);
    first->applySettings(settings);
    qCDebug(lcApp) << "MainWindow: lastBaudrate=" << QSerialPort::BaudRate(m_session.baudRate);
}

SessionState MainWindow::currentSessionState() const
{
    SessionState state = m_session;
    if (SerialPortWidget *first = portWidgets[0])
        copyConnection(first->settings(), &state);
    return state;
}

void MainWindow::writeSettings()
{
    QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                       QString::fromLatin1(AppId::kApplication));
    const SessionState state = currentSessionState();
    SettingsService::save(settings, state);
    m_session = state;
}
