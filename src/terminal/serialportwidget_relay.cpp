// The live relay in the pane (connection mode 8): the relay ticket, its reservation and
// its end.
#include "terminal/serialportwidget.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/relay_connector.h"
#include "console/relay_target_dialog.h"
#include "port/config.h"
#include "port/connection_controller.h"
#include "settings/connectionsettingswidget.h"
#include "ui/prompts.h"
#include "ui/status_label.h"
#include "ui_serialportwidget.h"

#include <QLabel>

void SerialPortWidget::startCloudRelay()
{
    bool consent = PrivacyConsent::given();
    if (!consent && window()->isVisible())
        consent = PrivacyConsentDialog::ensureAllowed(this);

    // A guest connection restored from a project keeps its share label but not its code:
    // a new code is asked for before anything is sent.
    if (consent && m_settings.relayInviteCode.isEmpty() && !m_settings.relayShareLabel.isEmpty()) {
        RelayTargetDialog dialog(this);
        dialog.prefillGuestName(m_settings.relayGuestName);
        if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted) {
            showMessage(tr("A new invite code is needed to reconnect this guest project."), 15000);
            stop();
            return;
        }
        const RelayTargetDialog::Target target = dialog.target();
        m_settings.relayCid = target.cid;
        m_settings.relaySessionId = target.sessionId;
        m_settings.relayPortKey = target.portKey;
        m_settings.relayPortName = target.portName;
        m_settings.relayInviteCode = target.code;
        m_settings.relayPasscode = target.passcode;
        m_settings.relayGuestName = target.guestName;
        m_settings.relayShareLabel = target.label;
        // The form is read back into the record at fixed points: it must hold the choice.
        ui->connectionWidget->applySettings(m_settings);
    }

    if (!m_relayConnector) {
        m_relayConnector = new RelayConnector(this);
        connect(m_relayConnector, &RelayConnector::ready, this,
                [this](const QString &ticket, const QString &relayId, const QString &portKey,
                       const QString &guestToken) {
                    m_settings.relayPortKey = portKey;
                    ui->connectionWidget->applySettings(m_settings);
                    m_relayId = relayId;
                    m_relayGuestToken = guestToken;
                    m_controller->connectCloudRelay(Config::dasHostAddress(), ticket);
                    onRefreshCloudRelayDisplay();
                });
        connect(m_relayConnector, &RelayConnector::failed, this, [this](const QString &reason) {
            showMessage(reason, 15000);
            stop();
        });
    }
    // A second start while the first request is pending sends nothing more.
    if (m_relayConnector->isActive())
        return;
    if (!m_settings.relayInviteCode.isEmpty()) {
        showMessage(tr("Joining with the invite code..."), 8000);
        m_relayConnector->openWithCode(m_settings.relayInviteCode, m_settings.relayPasscode,
                                       m_settings.relayGuestName);
    } else {
        showMessage(tr("Opening the relay to %1...").arg(m_settings.relayPortName), 8000);
        m_relayConnector->open(m_settings.relayCid, m_settings.relayPortName,
                               m_settings.relayPortKey);
    }
}

void SerialPortWidget::releaseCloudRelayReservation()
{
    // A paired relay ends by closing its link; only a reservation that never carried
    // anything is given back.
    if (!m_controller->cloudRelayWasPaired && !m_relayId.isEmpty()) {
        if (!m_relayGuestToken.isEmpty())
            NetworkServices::instance()->relayCloseGuestSession(m_relayGuestToken, m_relayId);
        else
            NetworkServices::instance()->relayCloseSession(
                AccountSession::instance()->accessToken(), m_relayId);
    }
    m_relayId.clear();
    m_relayGuestToken.clear();
}

void SerialPortWidget::onCloudRelayEnded(QString reason)
{
    showMessage(tr("Live Relay ended: %1").arg(reason), 15000);
    releaseCloudRelayReservation();
    disconnectTcpClient();
    // The relay was lost, not closed by the user: a transfer and the runs end as after any
    // loss before the stop below would end them as closed.
    endTransferOnLoss();
    stopRunnersOnLoss();
    stop();
}

void SerialPortWidget::onRefreshCloudRelayDisplay()
{
    if (!m_connectionLabel)
        return;
    QString name = m_settings.relayPortName;
    if (name.isEmpty())
        name = m_settings.relayShareLabel;
    if (name.isEmpty())
        name = m_settings.relayInviteCode.isEmpty() ? tr("no port chosen") : tr("invite code");

    if (m_controller->cloudRelay && m_controller->cloudRelayPaired())
        m_connectionLabel->setStatusText(
            tr("<font color = green>Live Relay · %1 · connected</font>").arg(name));
    else if (m_controller->cloudRelay || (m_relayConnector && m_relayConnector->isActive()))
        m_connectionLabel->setStatusText(tr("Live Relay · %1 · connecting").arg(name));
    else
        m_connectionLabel->setStatusText(
            tr("<font color = red>Live Relay · %1 · closed</font>").arg(name));
    updateCommonStatus();
}
