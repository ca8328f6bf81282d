// The ports as the cloud sees them: the port snapshot and the traffic events, cut into
// bounded pieces, queued up to a cap and uploaded in bounded batches.
#include "console/cloud_console_service.h"

#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/console_socket.h"

#include <QTimer>

namespace {

// Traffic enters through the signal attachPort connects, passes onPortTraffic while a browser
// watches, and is cut and queued by queueEvent until flushEvents moves a batch out. Throughout,
// m_queuedBytes must equal the UTF-8 size of all texts in m_events, so each push, pop or clear
// adjusts both. Snapshots bypass the queue and are built afresh from the listed ports.
qint64 utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

} // namespace

void CloudConsoleService::attachPort(ConsolePort *port)
{
    if (!port || !port->eventSource())
        return;
    QObject *source = port->eventSource();
    connect(source, SIGNAL(consoleTraffic(QString, bool, QString)), this,
            SLOT(onPortTraffic(QString, bool, QString)), Qt::UniqueConnection);
    // The key is kept here because the port can no longer be asked for it once its source is being
    // destroyed.
    m_portSources.insert(source, port->consolePortKey());
    connect(source, &QObject::destroyed, this, &CloudConsoleService::onPortSourceDestroyed,
            Qt::UniqueConnection);
    // A port attached in the middle of a watch starts capturing at once.
    port->setConsoleCapture(m_enabled && m_watching);
}

void CloudConsoleService::onPortTraffic(QString portKey, bool isTx, QString text)
{
    if (m_watching)
        queueEvent(portKey, isTx ? QStringLiteral("tx") : QStringLiteral("rx"), text);
}

void CloudConsoleService::queueEvent(const QString &portKey, const QString &eventType,
                                     const QString &text)
{
    const qint64 now = m_nowMs();
    qsizetype start = 0;
    const qsizetype total = text.size();
    while (start < total) {
        qsizetype length = std::min<qsizetype>(total - start, kPieceUnits);
        QStringView piece(text.constData() + start, length);
        qint64 bytes = utf8Size(piece.toString());
        // Each round drops a quarter plus one unit. 3072 characters of three bytes each shrink to
        // 2303, 1727 and then 1295 units, which is 3885 bytes and fits.
        while (bytes > kPieceBytes) {
            length -= length / 4 + 1;
            piece = piece.first(length);
            bytes = utf8Size(piece.toString());
        }
        // A piece never ends between the two halves of a surrogate pair: both would
        // arrive as replacement characters.
        if (start + length < total && length > 1 && piece.back().isHighSurrogate()) {
            // The high half moves to the start of the next piece, where its low half follows.
            --length;
            piece = piece.first(length);
            bytes = utf8Size(piece.toString());
        }
        m_events.push_back({portKey, eventType, piece.toString(), now});
        m_queuedBytes += bytes;
        start += length;
    }
    // The oldest pieces go first, and only after the whole text is queued, so a very long text can
    // lose its own beginning. Ten pieces of 3072 bytes fit; an eleventh makes 33792 and pushes out
    // the first.
    while (m_queuedBytes > kQueueBytes && !m_events.empty()) {
        m_queuedBytes -= utf8Size(m_events.front().text);
        m_events.pop_front();
    }
}

// The cap is not applied here; the next queueEvent call enforces it.
void CloudConsoleService::appendPendingEvent(const PendingEvent &event)
{
    m_events.push_back(event);
    m_queuedBytes += utf8Size(event.text);
}

void CloudConsoleService::onUploadTick()
{
    flushEvents();
}

void CloudConsoleService::flushEvents()
{
    // When the network is not ready the events stay queued for a later tick.
    if (m_events.empty() || !readyForNetwork())
        return;
    AccountSession *session = account();
    // The whole queue is weighed against the remaining quota, not just the next batch.
    if (session->quotaKnown() && session->quotaEnforced() &&
        m_queuedBytes > session->upRemaining()) {
        m_events.clear();
        m_queuedBytes = 0;
        stopForQuota();
        return;
    }
    QJsonArray batch;
    qint64 sum = 0;
    while (!m_events.empty()) {
        if (batch.size() >= kBatchEvents)
            break;
        // This is a reference into the queue, so the pop must stay after its last use.
        const PendingEvent &event = m_events.front();
        const qint64 bytes = utf8Size(event.text);
        sum += bytes;
        // The first event goes in whatever its size, or an oversized one would block the queue for
        // good. With events of 3072 bytes, the third would make 9216, so two are sent.
        if (sum > kBatchBytes && !batch.isEmpty())
            break;
        // Numbers are given at sending, so events trimmed from the queue leave no gap.
        ++m_eventSeq;
        batch.append(QJsonObject{{QStringLiteral("port_key"), event.portKey},
                                 {QStringLiteral("event_type"), event.eventType},
                                 {QStringLiteral("payload_text"), event.text},
                                 {QStringLiteral("seq"), double(m_eventSeq)},
                                 {QStringLiteral("client_time"), double(event.clientTime)}});
        m_queuedBytes -= bytes;
        m_events.pop_front();
    }
    if (batch.isEmpty())
        return;
    const QJsonObject body{{QStringLiteral("cid"), m_cid}, {QStringLiteral("events"), batch}};
    if (useSocket()) {
        sendSocketFrame(QStringLiteral("events"), body);
    } else {
        tap(QStringLiteral("events"), body);
        NetworkServices::instance()->consolePostEvents(accessToken(), body);
    }
}

void CloudConsoleService::uploadSnapshot()
{
    if (!readyForNetwork() || !m_portList)
        return;
    QJsonArray ports;
    // With no listed ports an empty array is still sent, which clears the list for the reader.
    for (ConsolePort *port : listedPorts())
        ports.append(withRelayCapability(port->consoleSnapshot()));
    const QJsonObject body{{QStringLiteral("cid"), m_cid},
                           {QStringLiteral("session_id"), m_sessionId},
                           {QStringLiteral("ports"), ports}};
    if (useSocket()) {
        sendSocketFrame(QStringLiteral("snapshot"), body);
    } else {
        tap(QStringLiteral("snapshot"), body);
        NetworkServices::instance()->consolePostSnapshot(accessToken(), body);
    }
}

void CloudConsoleService::onPortSourceDestroyed(QObject *source)
{
    // The source is only a lookup key here, as its derived parts are already gone. An unknown
    // source yields an empty key and revokes nothing.
    const QString portKey = m_portSources.take(source);
    if (!portKey.isEmpty())
        revokeSharesFor(portKey, tr("The shared port was closed."));
}
