#pragma once

#include "bridge/bridge_arbiter.h"
#include "bridge/bridge_flow.h"
#include "bridge/bridge_framer.h"
#include "bridge/bridge_log.h"
#include "bridge/bridge_modbus.h"
#include "bridge/bridge_rfc2217.h"
#include "bridge/bridge_types.h"
#include "bridge/rfc2217_server_session.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class BridgeEndpoint;

// One running bridge: it joins end A and end B by one configuration and forwards what
// each end receives to the other through one flow per direction. It keeps one single-shot
// timer for the nearest deadline of its parts, derives the bridge's state and status text,
// samples the traffic once a second (the last 120 seconds), mutes the ends' display of
// forwarded data while the traffic is too fast to show, and lists the remote clients that
// came in through its ends. With a protocol it also speaks on its network end: it serves
// a serial port to RFC 2217 clients, configures a remote RFC 2217 server, or gateways
// Modbus TCP clients to one RTU device; with take turns its clients' requests reach the
// device one at a time. It captures what it forwards to a capture file. It owns neither
// end and never opens or closes one.
class BridgeLink : public QObject
{
    Q_OBJECT

public:
    // One second of traffic.
    struct Sample
    {
        qint64 aToB = 0;
        qint64 bToA = 0;
        qint64 dropped = 0;
    };
    // The milliseconds of the link's time base.
    using Clock = std::function<qint64()>;
    // A client's request passed on to the remote serial port behind the device end.
    struct PendingRemoteAnswer
    {
        QString peer;
        qint64 deadlineMs = 0;
    };
    // What the RFC 2217 client role last sent to its server (Settings numbering).
    struct PushedParams
    {
        int baudRate = 0;
        int dataBits = 0;
        int parity = 0;
        int stopBits = 0;
        int flowControl = 0;
        bool dtr = false;
        bool rts = false;
        bool sent = false;
    };

    static constexpr int kMaxSamples = 120;
    static constexpr int kFlushIntervalMs = 500;
    static constexpr int kRemoteAnswerTimeoutMs = 10000;

    BridgeLink(const BridgeConfig &config, BridgeEndpoint *a, BridgeEndpoint *b,
               QObject *parent = nullptr);

    void setConfig(const BridgeConfig &config);
    void start();
    void stop();
    void resume();
    QString stateDetail() const;
    bool isSuspended() const;
    QString suspendReason() const;
    bool sourceThrottleUnavailable() const;
    qint64 nowMs() const;
    // Replaces the time base (tests); an empty function restores the link's own clock.
    void setClock(Clock clock);

    const BridgeConfig &config() const { return m_config; }
    BridgeState state() const { return m_state; }
    BridgeEndpoint *endpointA() const { return m_endpointA; }
    BridgeEndpoint *endpointB() const { return m_endpointB; }
    const BridgeStats &statsAToB() const { return m_flowAToB.stats(); }
    const BridgeStats &statsBToA() const { return m_flowBToA.stats(); }
    const BridgeFlow &flowAToB() const { return m_flowAToB; }
    const BridgeFlow &flowBToA() const { return m_flowBToA; }
    qint64 lastSecondAToB() const { return m_lastSecondAToB; }
    qint64 lastSecondBToA() const { return m_lastSecondBToA; }
    const QList<Sample> &samples() const { return m_samples; }
    const QStringList &peers() const { return m_peers; }
    bool isStarted() const { return m_started; }
    bool displayMuted() const { return m_displayMuted; }

    // The end a protocol speaks on, and the other one; null when there is none.
    BridgeEndpoint *protocolNetworkEndpoint() const;
    BridgeEndpoint *protocolDeviceEndpoint() const;
    // The end whose several clients take turns; null without take turns.
    BridgeEndpoint *arbitratedEndpoint() const;
    bool protocolIdleBecauseNoTcpEnd() const;
    bool arbiterIdleBecauseSinglePeer() const;
    int arbiterQueuedRequests() const { return m_arbiter.queuedRequests(); }
    qint64 arbiterDroppedRequests() const { return m_arbiter.droppedRequests(); }
    qint64 arbiterTimedOutRequests() const { return m_arbiter.timedOutRequests(); }
    const BridgeArbiter &arbiter() const { return m_arbiter; }
    qint64 modbusCrcErrors() const;
    qint64 modbusUnmatchedResponses() const;
    qint64 modbusTimedOutTransactions() const;
    // Modbus requests waiting for the RTU line (one transaction is on it at a time).
    int modbusQueuedRequests() const { return m_modbusLine.waiting(); }
    const ModbusRtuLine &modbusLine() const { return m_modbusLine; }
    // The client an RTU answer arriving now belongs to: the one whose transaction is on
    // the line.
    QString modbusOwner(qint64 nowMs) const;
    const QString &captureError() const { return m_captureError; }
    const BridgeLogWriter &captureWriter() const { return m_logWriter; }

    bool rfc2217Role() const;
    bool rfc2217PassesThrough() const;
    int rfc2217NegotiatedPeers() const;
    QString rfc2217RemoteSummary() const;
    int pendingRemoteAnswers() const { return int(m_pendingRemoteAnswers.size()); }

signals:
    void stateChanged();
    void statsChanged();
    void message(const QString &text);
    void peersChanged();

public slots:
    void onTapA(const QByteArray &raw, const QString &peer);
    void onTapB(const QByteArray &raw, const QString &peer);
    void onPeerArrived(const QString &peer);
    void onPeerLost(const QString &peer);
    void onDeviceSettingsChanged();
    void onRemoteAnswered(qulonglong ticket, const Rfc2217Codec::Event &answer);
    void onTimeout();
    void onSampleTick();

private:
    // The RFC 2217 and Modbus tables start afresh.
    void clearRfc2217State();
    void clearModbusState();
    // `withCapture`: the capture settings are applied too (a configuration was given,
    // not only the display mute changed).
    void applyEndpointConfig(bool withCapture);
    bool runsAToB() const;
    bool runsBToA() const;
    void refreshState();
    void rearmTimer();
    void handleTap(bool fromA, const QByteArray &raw, const QString &peer);
    void dispatch(bool fromA, const QList<QByteArray> &frames, const QString &peer, qint64 nowMs);
    // Points the flows at the ends that still exist (an end destroyed under a living link
    // then reads as missing instead of dangling).
    void wireFlows();
    void connectEndSignals(BridgeEndpoint *end);
    void peerArrivedFrom(BridgeEndpoint *end, const QString &peer);
    // The flow from `end` to the other end.
    BridgeFlow &flowFrom(const BridgeEndpoint *end);
    BridgeLog::Direction directionFrom(const BridgeEndpoint *end) const;

    // Take turns.
    void pumpArbiter(qint64 nowMs);
    // Modbus gateway.
    ModbusGateway &modbusFor(const QString &peer);
    void pumpModbus(qint64 nowMs);
    void deliverModbusAnswer(const QByteArray &rtuFrame, qint64 nowMs);
    // Capture.
    void logFrame(BridgeLog::Direction direction, const QString &peer, const QByteArray &bytes);
    void onFlushTimer();
    void reportCaptureError(const QString &error);

    // RFC 2217.
    QByteArray telnetFromNetwork(const QString &peer, const QByteArray &raw);
    void applyRfc2217Event(const Rfc2217Codec::Event &event, const QString &peer,
                           QJsonObject *config, QList<Rfc2217ServerSession::ControlAction> *actions,
                           QString *reason);
    void announceRemoteActions(const QJsonObject &config,
                               const QList<Rfc2217ServerSession::ControlAction> &actions,
                               bool passedThrough);
    void pollModemStates(qint64 nowMs);
    int modemPollTimeoutMs(qint64 nowMs) const;
    void recordRfc2217Response(const Rfc2217Codec::Event &event, const QString &peer);
    void pushRfc2217ClientConfig(const QString &peer);
    void expireRemoteAnswers(qint64 nowMs);
    void forgetRemoteAnswers(const QString *peer);
    int remoteAnswerWaitMs(qint64 nowMs) const;
    void greetRfc2217Peer(BridgeEndpoint *end, const QString &peer);
    // The client role follows its network end opening and closing: a new connection gets
    // a fresh codec and the greeting, a closed one loses its codec and what was pushed.
    void noteNetworkOpenState();

    BridgeConfig m_config;
    QPointer<BridgeEndpoint> m_endpointA;
    QPointer<BridgeEndpoint> m_endpointB;
    BridgeFlow m_flowAToB;
    BridgeFlow m_flowBToA;
    QElapsedTimer m_clock;
    Clock m_now;
    QTimer m_pumpTimer;
    QTimer m_sampleTimer;
    BridgeState m_state = BridgeState::Off;
    bool m_started = false;
    bool m_endSignalsConnected = false;
    bool m_displayMuted = false;
    QStringList m_peers;
    qint64 m_lastTotalAToB = 0;
    qint64 m_lastTotalBToA = 0;
    qint64 m_lastTotalDropped = 0;
    qint64 m_lastSecondAToB = 0;
    qint64 m_lastSecondBToA = 0;
    QList<Sample> m_samples;

    BridgeArbiter m_arbiter{FramingPolicy(), 1000};
    BridgeLogWriter m_logWriter;
    QString m_captureError;
    QTimer m_flushTimer;
    QHash<QString, ModbusGateway> m_modbusGateways;
    QString m_lastModbusPeer;
    BridgeFramer m_modbusFramer;
    ModbusRtuLine m_modbusLine;
    // Counts the device's answers that no transaction on the line owns.
    ModbusGateway m_unownedAnswers;

    QHash<QString, Rfc2217Codec> m_codecs;
    QHash<QString, Rfc2217ModemReporter> m_modemReporters;
    // By ticket: expired and departed requests are withdrawn oldest first.
    QMap<qulonglong, PendingRemoteAnswer> m_pendingRemoteAnswers;
    int m_remoteAnswerTimeoutMs = kRemoteAnswerTimeoutMs;
    QHash<QString, PushedParams> m_pushedParams;
    int m_remoteBaudRate = 0;
    int m_remoteDataBits = 0;
    int m_remoteParity = -1;
    int m_remoteStopBits = 0;
    int m_remoteFlowControl = -1;
    quint8 m_remoteModemState = 0;
    QString m_remoteSignature;
    bool m_remoteSeen = false;
    bool m_networkSeenOpen = false;
};
