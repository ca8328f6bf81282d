#pragma once

#include "../cloud/cloud_fixture.h"
#include "../cloud_standin/standin_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

// The guest side of a relay against the stand-in: the stand-in started in-process with
// VYN_HOST on it and the consent given, this process signed in as the guest computer, and
// a second computer of the same account (the host) that reports its ports over plain HTTP.
namespace relaytest {

inline const QString kEmail = QStringLiteral("ann@example.org");
inline const QString kPassword = QStringLiteral("correct horse");
inline const QString kGuestCid = QStringLiteral("9a000000-0000-4000-8000-00000000beef");
inline const QString kHostCid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");
inline const QString kHostSession = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
inline const QString kHostName = QStringLiteral("Bench");

class Rig
{
public:
    // Starts the stand-in, makes the account and signs this process in as the guest
    // computer; with `hostPorts` the host computer also signs in and reports them.
    bool start(bool withHost = true);
    // The host's console: a heartbeat and a snapshot of `ports` (the serial port "COM3" as
    // "ser-0", relay allowed, and a TCP port "tcp-1" without relays by default).
    void reportHostPorts(const QJsonArray &ports = standintest::World::serialPorts());
    // Ends every relay the stand-in holds, so the host's port is free for the next test.
    void closeRelays();
    // A share of the host's "ser-0"; returns its invite code.
    QString shareHostPort(const QString &passcode = {}, const QString &label = {});
    // The ticket of the host's end of a relay (carried by the "open_relay" command the
    // stand-in queued for the host); empty when there is none.
    QString hostTicketFor(const QString &relayId) const;
    // The HTTP requests with that method and path prefix since `since`.
    QList<standin::LogEntry> requests(qint64 since, const QString &method,
                                      const QString &pathPrefix) const;

    std::unique_ptr<cloudtest::Service> cloud;
    std::unique_ptr<standintest::Client> host;
    QString hostToken;
};

} // namespace relaytest
