// The remembered application state: read at construction, given to pane 1, taken back
// and written at close.
#include "app/mainwindow.h"

#include <QDockWidget>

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
    const auto take = [towards](auto &stateField, auto &paneField) {
        if (towards == Towards::Pane)
            paneField = stateField;
        else
            stateField = paneField;
    };
    if (towards == Towards::Pane)
        pane.mode = connectionModeFromInt(state.connMode);
    else
        state.connMode = pane.mode;
    take(state.portName, pane.name);
    take(state.baudRate, pane.baudRate);
    take(state.dataBits, pane.dataBits);
    take(state.stopBits, pane.stopBits);
    take(state.parity, pane.parity);
    take(state.flowControl, pane.flowControl);
    take(state.dtrOn, pane.dtrOn);
    take(state.rtsOn, pane.rtsOn);
    take(state.targetHost, pane.targetHost);
    take(state.targetHosts, pane.targetHosts);
    take(state.targetPort, pane.targetPort);
    take(state.udpLocalPort, pane.udpLocalPort);
    take(state.udpServerPort, pane.udpServerPort);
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
    if (m_commandDock)
        settings.setValue(QStringLiteral("CommandPanelVisible"), !m_commandDock->isHidden());
}
