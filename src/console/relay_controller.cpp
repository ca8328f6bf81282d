/*
 * Moves serial bytes between the pane and the relay by calling one RelaySession on three kinds of
 * event: a relay message, bytes from the pane and the timer. Each of these calls passes now() and
 * is followed by rearm(), because the session has neither clock nor timer. A stop, a stopped
 * socket and a destroyed pane all lead to end(), after which m_ended makes late events return
 * early. A slot on ended() may delete this object, so callers that go on after end() hold a
 * QPointer.
 */
#include "console/relay_controller.h"

#include "console/cloud_console_service.h"

#include <QDateTime>
#include <QTimer>

// Without a pane the answer is 0 accepted bytes, so the caller learns that nothing went.
qint64 RelayController::GuardedPort::writeBytes(const QByteArray &bytes, const QString &origin)
{
    return m_port ? m_port->writeBytes(bytes, origin) : 0;
}

qint64 RelayController::GuardedPort::pendingBytes() const
{
    return m_port ? m_port->pendingBytes() : 0;
}

bool RelayController::GuardedPort::isOpen() const
{
    return m_port && m_port->isOpen();
}

Settings RelayController::GuardedPort::settings() const
{
    return m_port ? m_port->settings() : Settings();
}

bool RelayController::GuardedPort::applySerialConfig(const QJsonObject &config)
{
    return m_port && m_port->applySerialConfig(config);
}

bool RelayController::GuardedPort::setControlLine(Rfc2217ServerSession::Line line, bool on)
{
    return m_port && m_port->setControlLine(line, on);
}

quint8 RelayController::GuardedPort::modemState() const
{
    return m_port ? m_port->modemState() : 0;
}

void RelayController::GuardedPort::setReadThrottled(bool on)
{
    if (m_port)
        m_port->setReadThrottled(on);
}

bool RelayController::GuardedPort::supportsThrottle() const
{
    return m_port && m_port->supportsThrottle();
}

// The session keeps raw pointers to the guard and the socket, so the header declares both before
// m_session: they are built first, and the session is destroyed before the guard.
RelayController::RelayController(ConsolePort *port, QObject *parent)
    : QObject(parent), m_port(port), m_source(port ? port->eventSource() : nullptr),
      m_guarded(std::make_unique<GuardedPort>(port)), m_socket(new RelaySocket(this)),
      m_session(std::make_unique<RelaySession>(m_guarded.get(), m_socket)), m_tick(new QTimer(this))
{
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &RelayController::onTick);
    connect(m_socket, &RelaySocket::paired, this, &RelayController::onPaired);
    connect(m_socket, &RelaySocket::binaryReceived, this, &RelayController::onBinary);
    connect(m_socket, &RelaySocket::stopped, this, &RelayController::onStopped);
    connect(m_socket, &RelaySocket::noticed, this, &RelayController::noticed);
    if (m_source) {
        // Connected by name because m_source is a plain QObject pointer: the signature text must
        // match the pane's signal, and a mismatch shows only at run time.
        connect(m_source, SIGNAL(rxTapped(QByteArray, QString)), this,
                SLOT(onPortBytes(QByteArray, QString)));
        connect(m_source, &QObject::destroyed, this, &RelayController::onPaneDestroyed);
    }
}

RelayController::~RelayController()
{
    // Nothing is reported from here: the owner stops a relay before deleting it.
    m_socket->disconnect(this);
}

qint64 RelayController::now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int RelayController::tickIntervalMs() const
{
    return m_tick->isActive() ? m_tick->interval() : -1;
}

void RelayController::start(const QString &base, const QString &ticket)
{
    // Reset before dialling, so the first relay message meets flows and server state without
    // leftovers.
    m_session->start(now());
    m_socket->open(base, ticket);
}

void RelayController::stop(const QString &reason)
{
    // Ended before the socket closes: Qt reports the close from inside close(), and the
    // owner's reason must not give way to the socket's "closed (code 1000)". The session's
    // last port bytes also still find the relay open.
    const QPointer<RelayController> self(this);
    if (!m_ended)
        end(reason);
    if (self)
        m_socket->close();
}

void RelayController::onPaired(QString relayId, QString)
{
    emit engaged(relayId);
}

void RelayController::onBinary(QByteArray bytes)
{
    if (m_ended)
        return;
    m_session->fromCloud(bytes, now());
    rearm();
}

void RelayController::onPortBytes(QByteArray raw, QString)
{
    if (m_ended)
        return;
    m_session->fromPort(raw, now());
    rearm();
}

void RelayController::onTick()
{
    if (m_ended)
        return;
    m_session->tick(now());
    rearm();
}

void RelayController::rearm()
{
    // The session returns its earliest deadline: with 20 and 100 ms pending it is 20, and starting
    // the timer again replaces the old wait. A negative value means nothing is due.
    const int next = m_session->nextTimeoutMs(now());
    if (next < 0)
        m_tick->stop();
    else
        m_tick->start(next);
}

void RelayController::onStopped(RelaySocket::Stop, QString detail)
{
    if (!m_ended)
        end(detail);
}

void RelayController::onPaneDestroyed()
{
    // Its connections go with it; the half-destroyed pane is not asked anything.
    m_source.clear();
    m_port = nullptr;
    // Emptied before end(), whose finish() still runs both flows against the guard.
    m_guarded->clear();
    if (m_ended)
        return;
    const QPointer<RelayController> self(this);
    end(QStringLiteral("the shared port was closed"));
    // The guest hears the end now rather than when the owner deletes this controller.
    if (self)
        m_socket->close();
}

void RelayController::end(const QString &reason)
{
    // Set before finish() and the signal, so a stop() or socket report arriving from inside them
    // cannot end the relay twice.
    m_ended = true;
    m_tick->stop();
    if (m_source)
        disconnect(m_source, SIGNAL(rxTapped(QByteArray, QString)), this,
                   SLOT(onPortBytes(QByteArray, QString)));
    m_session->finish(now());
    emit ended(reason);
}
