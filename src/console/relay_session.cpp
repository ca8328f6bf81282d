#include "console/relay_session.h"

#include "bridge/bridge_rfc2217.h"
#include "console/relay_socket.h"

#include <algorithm>

qint64 RelaySession::CloudEndpoint::writeBytes(const QByteArray &bytes, const QString &)
{
    if (!m_transport || bytes.isEmpty())
        return 0;
    qint64 taken = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // The longest run from `at` whose encoding fits one message.
        qsizetype end = at;
        int encoded = 0;
        while (end < bytes.size()) {
            const int width = quint8(bytes.at(end)) == 0xFF ? 2 : 1;
            if (encoded + width > kMaxMessageBytes)
                break;
            encoded += width;
            ++end;
        }
        const QByteArray message = Rfc2217Codec::encodePayload(bytes.mid(at, end - at));
        if (m_transport->sendBinary(message) < message.size())
            break;
        taken += end - at;
        at = end;
    }
    return taken;
}

qint64 RelaySession::CloudEndpoint::pendingBytes() const
{
    return m_transport ? m_transport->pendingBytes() : 0;
}

bool RelaySession::CloudEndpoint::isOpen() const
{
    return m_transport && m_transport->isOpen();
}

RelaySession::RelaySession(RelayPort *port, RelayTransport *transport)
    : m_port(port), m_transport(transport), m_cloud(transport)
{
    m_cloudToPort.sink = m_port;
    m_cloudToPort.source = &m_cloud;
    // The relay cannot be slowed, so what the port has not taken yet must wait here: at
    // the default 256 KiB a guest's burst faster than the port drains was dropped.
    FlowControlPolicy fromCloud = m_cloudToPort.flowControlPolicy();
    fromCloud.queueLimitBytes = kCloudQueueBytes;
    fromCloud.highWatermark = kCloudQueueBytes;
    // Once the guest's burst has arrived, the flow refills the port only on its 20 ms
    // retry tick: the default 64 KiB per tick held a fast port (a pty, a fast adapter) to
    // about 3 MiB/s; 256 KiB lets it take about 12 MiB/s.
    fromCloud.sinkPendingLimitBytes = kPortPendingBytes;
    m_cloudToPort.setFlowControlPolicy(fromCloud);
    m_portToCloud.sink = &m_cloud;
    m_portToCloud.source = m_port;
}

void RelaySession::start(qint64)
{
    if (m_started)
        return;
    m_started = true;
    m_server.reset();
    m_cloudToPort.reset();
    m_portToCloud.reset();
}

void RelaySession::fromCloud(const QByteArray &bytes, qint64 nowMs)
{
    if (!m_port || bytes.isEmpty())
        return;
    RelayPort *port = m_port;
    // Each request is applied as it is decoded, lines before settings, and confirmed from
    // what the port then reports: a setting the port refused is confirmed as it stands.
    const auto applier = [port](const QJsonObject &config,
                                const QList<Rfc2217ServerSession::ControlAction> &actions) {
        for (const Rfc2217ServerSession::ControlAction &action : actions)
            port->setControlLine(action.line, action.on);
        if (!config.isEmpty())
            port->applySerialConfig(config);
        return port->settings();
    };
    const Rfc2217ServerSession::Outcome outcome =
        m_server.receive(bytes, port->settings(), applier);
    // Answers bypass the flow: never framed, never queued behind data.
    if (!outcome.reply.isEmpty() && m_transport)
        m_transport->sendBinary(outcome.reply);
    if (!outcome.data.isEmpty())
        m_cloudToPort.ingest(outcome.data, nowMs, QString());
    pollModemState(nowMs);
}

void RelaySession::fromPort(const QByteArray &bytes, qint64 nowMs)
{
    if (!bytes.isEmpty())
        m_portToCloud.ingest(bytes, nowMs, QString());
}

void RelaySession::tick(qint64 nowMs)
{
    m_cloudToPort.tick(nowMs);
    m_portToCloud.tick(nowMs);
    pollModemState(nowMs);
}

bool RelaySession::modemPollArmed() const
{
    // Without a port there is nothing to poll, and a due poll that never runs would
    // keep the deadline at 0.
    return m_started && m_port && m_transport && m_transport->isOpen();
}

void RelaySession::pollModemState(qint64 nowMs)
{
    if (!modemPollArmed() || m_server.modemReporter.nextTimeoutMs(nowMs) > 0)
        return;
    const QByteArray notice =
        m_server.modemReporter.report(m_server.codec, m_port->modemState(), nowMs);
    if (!notice.isEmpty())
        m_transport->sendBinary(notice);
}

int RelaySession::nextTimeoutMs(qint64 nowMs) const
{
    int next = -1;
    const auto join = [&next](int ms) {
        if (ms >= 0)
            next = next < 0 ? ms : std::min(next, ms);
    };
    join(m_cloudToPort.nextTimeoutMs(nowMs));
    join(m_portToCloud.nextTimeoutMs(nowMs));
    if (modemPollArmed())
        join(m_server.modemReporter.nextTimeoutMs(nowMs));
    return next;
}

void RelaySession::finish(qint64 nowMs)
{
    m_cloudToPort.finish(nowMs);
    m_portToCloud.finish(nowMs);
    m_started = false;
}

bool RelaySession::isSuspended() const
{
    return m_cloudToPort.suspended() || m_portToCloud.suspended();
}

QString RelaySession::suspendReason() const
{
    return m_cloudToPort.suspended() ? m_cloudToPort.suspendReason()
                                     : m_portToCloud.suspendReason();
}
