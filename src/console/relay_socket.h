#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QTimer;
class QWebSocket;

// A relay's byte channel as the relay session writes it.
class RelayTransport
{
public:
    virtual ~RelayTransport() = default;
    // Hands bytes on; returns how many were taken (a short count: the tail was not).
    virtual qint64 sendBinary(const QByteArray &bytes) = 0;
    // Bytes taken but not yet written to the network.
    virtual qint64 pendingBytes() const = 0;
    // Bytes can be carried now.
    virtual bool isOpen() const = 0;
};

// The WebSocket client of the cloud service's relay gateway, one relay per object: dials
// with a one-time ticket, waits for the gateway to pair it with the other computer, then
// carries binary messages both ways. It turns every way the relay can end into one Stop
// reason with a readable detail, reported once. The bytes are opaque to it; the owner
// deletes it after the end and never reuses it.
class RelaySocket : public QObject, public RelayTransport
{
    Q_OBJECT

public:
    enum class Stop : qint32 {
        PeerGone = 0,       // the other computer left
        PeerAbsent = 1,     // it refused, or did not join within the pairing deadline
        QuotaExhausted = 2, // the account's monthly cloud traffic is used up
        Closing = 3,        // the gateway closes the relay
        Rejected = 4,       // no address or ticket, or the gateway refused the ticket
        Transport = 5,      // the gateway could not be reached or the socket closed
    };
    Q_ENUM(Stop)

    static constexpr int kPairDeadlineMs = 30000;
    static constexpr int kMaxMessageBytes = 8192;

    explicit RelaySocket(QObject *parent = nullptr);
    ~RelaySocket() override;

    void open(const QString &base, const QString &ticket);
    // Ends the relay from this side (close code 1000). Reports nothing itself; the
    // disconnect that follows reports a stop unless one was reported already.
    void close();

    qint64 sendBinary(const QByteArray &bytes) override;
    qint64 pendingBytes() const override;
    bool isOpen() const override;
    bool isPaired() const { return m_paired; }
    bool isFinished() const { return m_finished; }

    QString dialFailureDetail() const;

    // The gateway address for a service base address and a ticket: https/wss give wss;
    // other schemes give ws for this computer only and wss for any other host, so a
    // ticket never crosses the network in the clear. Path "/ws/relay/v1", the ticket the
    // only query item.
    static QUrl relayUrl(const QString &base, const QString &ticket);

    // The pairing deadline (tests shorten it); takes effect at the next open().
    void setPairDeadlineMs(int ms);
    int pairDeadlineMs() const;

signals:
    void paired(QString relayId, QString portKey);
    void binaryReceived(QByteArray bytes);
    void noticed(QString text);
    void stopped(RelaySocket::Stop reason, QString detail);
    // The socket wrote bytes of its messages to the network (framing included), as the
    // WebSocket reports them.
    void bytesWritten(qint64 bytes);

private slots:
    void onConnected();
    void onBinaryMessage(const QByteArray &message);
    void onTextMessage(const QString &message);
    void onDisconnected();
    void onPairDeadline();

private:
    void finish(RelaySocket::Stop reason, const QString &detail);

    QWebSocket *m_socket = nullptr;
    QTimer *m_deadline = nullptr;
    bool m_connected = false;
    bool m_paired = false;
    bool m_finished = false;
    bool m_endedByGateway = false;
};

Q_DECLARE_METATYPE(RelaySocket::Stop)
