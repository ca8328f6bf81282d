// The UDP endpoint of modes 4 to 6 and its peer table: binding, reading datagrams with
// their senders, and the writes to one peer, the last sender or all of them. A datagram
// leaves whole when the socket takes it, so nothing of it waits and it counts at once.
#include "port/connection_controller.h"

#include "port/utility.h"

#include <QUdpSocket>

void ConnectionController::bindUdp(quint16 port, int mode)
{
    if (udpSocket) {
        udpSocket->abort();
        udpSocket->deleteLater();
        udpSocket = nullptr;
    }
    clearUdpPeers();
    udpSocket = new QUdpSocket(this);
    connect(udpSocket, &QUdpSocket::readyRead, this, &ConnectionController::udpReadyRead);
    // Only a group endpoint shares its port with other listeners; a server or client
    // port is its own, so no other local socket can take its datagrams.
    const QAbstractSocket::BindMode bindMode =
        mode == UdpGroupMode ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                             : QAbstractSocket::DontShareAddress;
    if (udpSocket->bind(QHostAddress::AnyIPv4, port, bindMode))
        return;
    const QString text =
        tr("UDP bind to port %1 FAILED: %2").arg(port).arg(udpSocket->errorString());
    qCWarning(lcTerminal) << text;
    emit errorOccurred(text);
    emit statusMessage(text, 5000);
}

bool ConnectionController::udpSocketBound() const
{
    return udpSocket && udpSocket->state() == QAbstractSocket::BoundState;
}

QList<ConnectionController::UdpDatagram> ConnectionController::readUdpDatagrams()
{
    QList<UdpDatagram> datagrams;
    if (!udpSocket)
        return datagrams;
    while (udpSocket->hasPendingDatagrams()) {
        const qint64 size = udpSocket->pendingDatagramSize();
        qCDebug(lcTerminal) << "[readUdpSocket] packetSize:" << size;
        QByteArray data(qMax<qint64>(size, 0), Qt::Uninitialized);
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = udpSocket->readDatagram(data.data(), data.size(), &from, &fromPort);
        if (got < 0)
            break;
        data.truncate(got);
        upsertUdpPeer(from, fromPort);
        datagrams.append({data, udpPeerKey(from, fromPort)});
    }
    return datagrams;
}

QString ConnectionController::udpPeerKey(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

void ConnectionController::upsertUdpPeer(const QHostAddress &address, quint16 port)
{
    const QString key = udpPeerKey(address, port);
    ++udpHeardCount;
    const auto known = udpPeerIndex.constFind(key);
    if (known != udpPeerIndex.constEnd()) {
        udpLastSender = known.value();
        udpPeerHeard[udpLastSender] = udpHeardCount;
        return;
    }
    if (udpPeers.size() >= kMaxUdpPeers)
        dropUdpPeerHeardLongestAgo();
    udpLastSender = int(udpPeers.size());
    udpPeers.append({address, port});
    udpPeerHeard.append(udpHeardCount);
    udpPeerIndex.insert(key, udpLastSender);
    emit udpPeersChanged();
}

// Removes the peer heard from longest ago; the rows after it move up by one and the
// index and last sender follow them.
void ConnectionController::dropUdpPeerHeardLongestAgo()
{
    const auto oldest = std::min_element(udpPeerHeard.cbegin(), udpPeerHeard.cend());
    const int row = int(oldest - udpPeerHeard.cbegin());
    udpPeerIndex.remove(udpPeerKey(udpPeers.at(row).address, udpPeers.at(row).port));
    udpPeers.removeAt(row);
    udpPeerHeard.removeAt(row);
    for (auto it = udpPeerIndex.begin(); it != udpPeerIndex.end(); ++it) {
        if (it.value() > row)
            --it.value();
    }
    if (udpLastSender == row)
        udpLastSender = -1;
    else if (udpLastSender > row)
        --udpLastSender;
}

QString ConnectionController::udpPeerKeyAt(int row) const
{
    if (udpPeers.isEmpty())
        return {};
    if (row < 0 || row >= udpPeers.size())
        row = 0;
    return udpPeerKey(udpPeers.at(row).address, udpPeers.at(row).port);
}

QString ConnectionController::udpLastSenderKey() const
{
    if (udpLastSender < 0 || udpLastSender >= udpPeers.size())
        return {};
    return udpPeerKeyAt(udpLastSender);
}

void ConnectionController::clearUdpPeers()
{
    if (udpPeers.isEmpty() && udpPeerIndex.isEmpty())
        return;
    udpPeers.clear();
    udpPeerIndex.clear();
    udpPeerHeard.clear();
    udpLastSender = -1;
    emit udpPeersChanged();
}

// A socket that is not bound would bind itself to a random port on the first write and
// then report itself open; a closed UDP connection sends nothing instead.
bool ConnectionController::writeUdpDatagram(const QByteArray &bytes, const UdpPeer &peer)
{
    if (!udpSocketBound())
        return false;
    // A datagram is sent whole or not at all, and nothing of it waits: it has left once
    // the socket took it.
    const qint64 sent = udpSocket->writeDatagram(bytes, peer.address, peer.port);
    if (sent > 0)
        emit txWritten(sent);
    return sent >= 0;
}

bool ConnectionController::sendUdp(const QByteArray &bytes, const QString &host, quint16 port)
{
    if (!udpSocket)
        return false;
    qCDebug(lcTerminal) << "udpSend:" << bytes;
    return writeUdpDatagram(bytes, {QHostAddress(host), port});
}

bool ConnectionController::sendUdpToLastSender(const QByteArray &bytes)
{
    if (!udpSocket || bytes.isEmpty() || udpLastSender < 0 || udpLastSender >= udpPeers.size())
        return false;
    return writeUdpDatagram(bytes, udpPeers.at(udpLastSender));
}

bool ConnectionController::sendUdpToPeerKey(const QString &key, const QByteArray &bytes)
{
    if (!udpSocket || bytes.isEmpty())
        return false;
    const int row = udpPeerIndex.value(key, -1);
    if (row < 0 || row >= udpPeers.size())
        return false;
    return writeUdpDatagram(bytes, udpPeers.at(row));
}

bool ConnectionController::sendUdpToPeer(const QByteArray &bytes, int row)
{
    if (!udpSocket || bytes.isEmpty())
        return false;
    if (udpPeers.isEmpty()) {
        emit statusMessage(tr("No UDP peer to reply to yet"), 3000);
        return false;
    }
    if (row < 0 || row >= udpPeers.size())
        row = 0;
    const UdpPeer &peer = udpPeers.at(row);
    qCDebug(lcTerminal) << "sendUdpToPeer: row =" << row << peer.address << peer.port;
    return writeUdpDatagram(bytes, peer);
}

qint64 ConnectionController::broadcastUdp(const QByteArray &bytes)
{
    if (!udpSocketBound() || bytes.isEmpty() || udpPeers.isEmpty())
        return 0;
    qint64 largest = 0;
    for (const UdpPeer &peer : std::as_const(udpPeers)) {
        const qint64 sent = udpSocket->writeDatagram(bytes, peer.address, peer.port);
        if (sent > 0)
            emit txWritten(sent);
        largest = qMax(largest, sent);
    }
    return largest;
}
