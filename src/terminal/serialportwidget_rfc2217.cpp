// The RFC 2217 client mode of the pane: negotiation, the Telnet layer of received data,
// pushed settings and forwarded answers.
#include "terminal/serialportwidget.h"

void SerialPortWidget::beginRfc2217Session() {}

QByteArray SerialPortWidget::ingestRfc2217(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    return {};
}

void SerialPortWidget::applyRfc2217Outcome(const Rfc2217ClientSession::Outcome &outcome)
{
    Q_UNUSED(outcome);
}

bool SerialPortWidget::pushRfc2217Settings()
{
    return false;
}
