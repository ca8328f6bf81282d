#pragma once

#include "bridge/bridge_flow.h"
#include "bridge/bridge_rfc2217.h"
#include "bridge/bridge_types.h"

#include <QElapsedTimer>
#include <QList>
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
// came in through its ends. It owns neither end and never opens or closes one.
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

    static constexpr int kMaxSamples = 120;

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
    bool runsAToB() const;
    bool runsBToA() const;
    void applyEndpointConfig();
    void refreshState();
    void rearmTimer();
    void handleTap(bool fromA, const QByteArray &raw, const QString &peer);
    void dispatch(bool fromA, const QList<QByteArray> &frames, const QString &peer, qint64 nowMs);
    // Points the flows at the ends that still exist (an end destroyed under a living link
    // then reads as missing instead of dangling).
    void wireFlows();
    void connectEndSignals(BridgeEndpoint *end);
    void peerArrivedFrom(BridgeEndpoint *end, const QString &peer);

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
};
