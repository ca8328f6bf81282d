// The RFC 2217 client mode of the pane: negotiation, the Telnet layer of received data,
// pushed settings and forwarded answers.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/utility.h"
#include "settings/connectionsettingswidget.h"

#include "ui_serialportwidget.h"

#include <QTimer>

namespace {

// How long the server has to answer the option offers before the session falls back.
constexpr int kNegotiationMs = 3000;

// Decides by the mode number alone, so it says nothing about whether a link is open.
bool isRemoteMode(int mode)
{
    return connectionModeIsRemoteSerial(connectionModeFromInt(mode));
}

} // namespace

void SerialPortWidget::beginRfc2217Session()
{
    // Callers need not check the mode: in other modes no greeting goes out and no timer starts.
    if (!isRemoteMode(m_settings.mode))
        return;
    const QByteArray greeting = m_rfc2217.begin();
    ui->connectionWidget->setRemoteSerialSummary(m_rfc2217.remoteSummary());
    if (!greeting.isEmpty())
        m_controller->sendRemoteSerialControl(m_settings.mode, greeting);
    // The timer is created once and reused, so its timeout is connected only once and a later
    // session cannot apply the outcome twice.
    if (!m_negotiationTimer) {
        m_negotiationTimer = new QTimer(this);
        m_negotiationTimer->setObjectName(QStringLiteral("rfc2217NegotiationTimer"));
        m_negotiationTimer->setSingleShot(true);
        connect(m_negotiationTimer, &QTimer::timeout, this,
                [this] { applyRfc2217Outcome(m_rfc2217.onNegotiationTimeout()); });
    }
    // Starting a running timer restarts it, so each session gets the full 3000 ms.
    m_negotiationTimer->start(kNegotiationMs);
}

QByteArray SerialPortWidget::ingestRfc2217(const QByteArray &bytes)
{
    Rfc2217ClientSession::Outcome outcome = m_rfc2217.receive(bytes);
    // The payload is taken out first and returned to the caller; the rest of the outcome is
    // applied below without it.
    const QByteArray data = std::move(outcome.data);
    applyRfc2217Outcome(outcome);
    return data;
}

void SerialPortWidget::applyRfc2217Outcome(const Rfc2217ClientSession::Outcome &outcome)
{
    const int mode = m_settings.mode;
    // Telnet replies leave before the settings pushed below, so the server gets the answers to its
    // offers first.
    if (!outcome.toRemote.isEmpty())
        m_controller->sendRemoteSerialControl(mode, outcome.toRemote);
    if (outcome.settled) {
        // Once settled, a late timeout must not run the fallback. Settling by timeout also comes
        // through here, but settings are pushed only if the session ended up Active.
        if (m_negotiationTimer)
            m_negotiationTimer->stop();
        if (m_rfc2217.state == Rfc2217ClientSession::State::Active)
            pushRfc2217Settings();
    }
    if (!outcome.message.isEmpty())
        showMessage(outcome.message, 5000);
    ui->connectionWidget->setRemoteSerialSummary(m_rfc2217.remoteSummary());
    onControlLinePollTick();
    // Emitted last, so receivers find the summary already updated.
    for (const Rfc2217ClientSession::ForwardedAnswer &answer : outcome.answers)
        emit rfc2217Answered(answer.id, answer.event);
}

// False does not always mean failure: it also covers another mode and settings that need no
// request.
bool SerialPortWidget::pushRfc2217Settings()
{
    if (!isRemoteMode(m_settings.mode))
        return false;
    const QByteArray requests = m_rfc2217.settingsUpdate(m_settings);
    if (requests.isEmpty())
        return false;
    return m_controller->sendRemoteSerialControl(m_settings.mode, requests);
}
