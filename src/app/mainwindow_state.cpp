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

enum class Towards { Pane, State };

// Moves the connection fields pane 1 and the remembered state exchange, one way or the
// other (the display texts and the remote-serial and relay fields stay the pane's own).
void exchangeConnection(SessionState &state, Settings &pane, Towards towards)
{
    const auto move = [towards](auto &stateField, auto &paneField) {
        if (towards == Towards::Pane)
            paneField = stateField;
        else
            stateField = paneField;
    };
    if (towards == Towards::Pane)
        pane.mode = connectionModeFromInt(state.connMode);
    else
        state.connMode = pane.mode;
    move(state.portName, pane.name);
    move(state.baudRate, pane.baudRate);
    move(state.dataBits, pane.dataBits);
    move(state.stopBits, pane.stopBits);
    move(state.parity, pane.parity);
    move(state.flowControl, pane.flowControl);
    move(state.dtrOn, pane.dtrOn);
    move(state.rtsOn, pane.rtsOn);
    move(state.targetHost, pane.targetHost);
    move(state.targetHosts, pane.targetHosts);
    move(state.targetPort, pane.targetPort);
    move(state.udpLocalPort, pane.udpLocalPort);
    move(state.udpServerPort, pane.udpServerPort);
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
    exchangeConnection(m_session, settings, Towards::Pane);
    first->applySettings(settings);
    qCDebug(lcApp) << "MainWindow: lastBaudrate=" << QSerialPort::BaudRate(m_session.baudRate);
}

SessionState MainWindow::currentSessionState() const
{
    SessionState state = m_session;
    if (SerialPortWidget *first = portWidgets[0]) {
        Settings settings = first->settings();
        exchangeConnection(state, settings, Towards::State);
    }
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
