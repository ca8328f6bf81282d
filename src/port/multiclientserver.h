#pragma once

#include "bridge/bridge_types.h"
#include "port/send_queue.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// Read buffer of a socket whose reading is paused: small enough that the peer is held
// back by TCP flow control soon after the pause begins.
inline constexpr qint64 kThrottledReadBufferSize = 4096;
// Read buffer of a socket that is read freely. Unlimited, a flooding peer hands over
// megabytes in one read, and everything that handles a read (session record, taps, auto
// reply, the display queue) then holds the event loop for tens of milliseconds; in slices
// of this size the rest waits in the kernel for the next turn of the loop.
inline constexpr qint64 kReadSliceBytes = 262144;

// Largest piece a socket that a bridge uses hands over at once. A bridge direction can
// pause its sender only between pieces, so a piece must fit into the direction's egress
// queue (256 KiB by default); unbounded, the backlog of a paused loopback sender (several
// MiB) came as one piece and overflowed it.
inline constexpr qint64 kBridgeReadChunkSize = 65536;

// The socket options shared by every TCP socket that carries port data: low delay and
// keep-alive when a bridge uses the port (never switched off again), and a read buffer
// limited while reading is paused, bounded to a bridge's piece while a bridge uses the
// port, one read slice otherwise.
void applyTcpSocketOptions(QTcpSocket *socket, bool bridgeTuning, bool readThrottled);

// After a write to a socket that a bridge uses: hands the written bytes to the kernel now,
// as far as it takes them without blocking. A bridge direction holds back while its
// receiving end still has bytes pending and retries only every 20 ms; left to the event
// loop, the pending bytes of every write made it hold back and the bridge crawled at one
// write per retry.
void pushToKernelWhenBridged(QTcpSocket *socket, bool bridgeTuning);

// A TCP server for many clients at once. It owns the accepted client sockets, keeps
// each client's received bytes under its "host:port" key until the owner takes them,
// writes to one client or to all, and refuses clients by address allowlist or, in
// exclusive mode, every client after the first. It never reads on its own while
// throttled: waiting bytes stay in the socket so TCP flow control holds the sender
// (only a client that leaves hands over what its socket still holds). Each client holds
// at most kSendQueueLimitBytes unwritten; a write that does not fit is refused whole, a
// write to all when any connected client lacks the room, so no client's stream gets a gap.
class MultiClientServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit MultiClientServer(QObject *parent = nullptr);
    ~MultiClientServer() override;

    bool start(quint16 port, const QHostAddress &address);
    void stop();

    void setFanoutMode(FanoutMode mode);
    void setAllowedPeers(const QStringList &peers);
    void setReadThrottled(bool on);
    void setBridgeSocketTuning(bool on);

    // `refusal` receives the reason when a client's send queue has no room (only then).
    qint64 broadcast(const QByteArray &bytes, QString *refusal = nullptr);
    bool writeTo(const QString &key, const QByteArray &bytes, QString *refusal = nullptr);
    // Writes to that client socket whether or not it is still connected; true unless the
    // write fails or does not fit.
    bool writeToClient(QTcpSocket *socket, const QByteArray &bytes, QString *refusal = nullptr);
    QByteArray takeMessage(const QString &key);

    static bool addressAllowed(const QHostAddress &address, const QStringList &allowedPeers);
    static QString peerKeyFor(const QTcpSocket *socket);

    void tuneClient(QTcpSocket *socket) const;
    void drainClient(QTcpSocket *socket);

    // Accepted client sockets in order of acceptance; read directly by the owner.
    QList<QTcpSocket *> clients;

signals:
    void connectionStateChange();
    void newMessage(QString message);
    void clientGone(QString peer);
    void clientArrived(QString peer);
    void bytesWritten(qint64 bytes);
    void connectionRefused(QString peer, QString reason);
    // Bytes of taken writes that left for a client, each client's counted on its own.
    void txWritten(qint64 bytes);

private slots:
    void handleNewConnection();
    void clientDisconnected(QTcpSocket *socket);
    void readReady(QTcpSocket *socket);

private:
    void refuse(QTcpSocket *socket, const QString &reason);
    void accept(QTcpSocket *socket);
    bool hasRoom(QTcpSocket *socket, qint64 size, QString *refusal) const;
    void noteWritten(QTcpSocket *socket, const QByteArray &bytes);
    void settleClient(QTcpSocket *socket);

    QMap<QString, QByteArray> buffers;
    QHash<QTcpSocket *, QString> clientKeys;
    // What each client took and has not written yet.
    QHash<QTcpSocket *, SendLedger> ledgers;
    FanoutMode fanoutMode = FanoutMode::AllClientsShare;
    bool readThrottled = false;
    bool bridgeSocketTuning = false;
    QStringList allowedPeers;
};
