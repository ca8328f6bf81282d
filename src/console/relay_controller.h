#pragma once

#include "console/relay_session.h"
#include "console/relay_socket.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ConsolePort;
class QTimer;

// Serves one relay on the computer that owns the port: opens a RelaySocket with the
// console's ticket, runs a RelaySession between it and the pane, feeds it the pane's
// received bytes and the relay's messages, and runs its timer. Reports the pairing and the
// end (once). The pane may go away at any time; every access goes through a guard.
class RelayController : public QObject
{
    Q_OBJECT

public:
    // The pane as the session sees it: forwards while the pane exists, answers as a
    // closed port without settings once it is gone.
    class GuardedPort : public RelayPort
    {
    public:
        explicit GuardedPort(ConsolePort *port) : m_port(port) {}
        void clear() { m_port = nullptr; }
        qint64 writeBytes(const QByteArray &bytes, const QString &origin) override;
        qint64 pendingBytes() const override;
        bool isOpen() const override;
        Settings settings() const override;
        bool applySerialConfig(const QJsonObject &config) override;
        bool setControlLine(Rfc2217ServerSession::Line line, bool on) override;
        quint8 modemState() const override;
        void setReadThrottled(bool on) override;
        bool supportsThrottle() const override;

    private:
        ConsolePort *m_port = nullptr;
    };

    RelayController(ConsolePort *port, QObject *parent = nullptr);
    ~RelayController() override;

    void start(const QString &base, const QString &ticket);
    void stop(const QString &reason);

    bool hasEnded() const { return m_ended; }
    // The interval the tick timer was last armed with, -1 while it is not armed.
    int tickIntervalMs() const;
    RelaySocket *socket() const { return m_socket; }
    const RelaySession &session() const { return *m_session; }

signals:
    void engaged(QString relayId);
    void ended(QString reason);
    void noticed(QString text);

private slots:
    void onPaired(QString relayId, QString portKey);
    void onBinary(QByteArray bytes);
    void onPortBytes(QByteArray raw, QString peer);
    void onStopped(RelaySocket::Stop reason, QString detail);
    void onTick();

private:
    void rearm();
    void onPaneDestroyed();
    void end(const QString &reason);
    static qint64 now();

    ConsolePort *m_port = nullptr;
    QPointer<QObject> m_source;
    std::unique_ptr<GuardedPort> m_guarded;
    RelaySocket *m_socket = nullptr;
    std::unique_ptr<RelaySession> m_session;
    QTimer *m_tick = nullptr;
    bool m_ended = false;
};
