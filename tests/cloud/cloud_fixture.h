#pragma once

#include "cloud_standin.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

class NetworkServices;

// What the cloud client's tests share: the stand-in started in-process on a free loopback
// port with VYN_HOST pointing at it and the privacy consent given, and a recorder of every
// signal NetworkServices emits (with the replies its access manager finished).
namespace cloudtest {

class Service
{
public:
    Service();
    ~Service();
    bool start();

    QString url(const QString &path) const { return standin.baseAddress() + path; }
    // The HTTP requests that reached the stand-in after `since` (a log sequence number).
    QList<standin::LogEntry> requestsSince(qint64 since) const;
    qint64 mark() const { return standin.log().lastSeq(); }
    // The route's next reply is replaced (see CloudStandin::ReplyOverride).
    void overrideNext(const QString &path, standin::CloudStandin::BodyKind body, int status,
                      const QJsonObject &json = {}, int delayMs = 0);
    // Posts a JSON body to a route of the stand-in (with the control key for its control
    // routes) and returns the JSON answer; waits up to 10 s.
    QJsonObject post(const QString &path, const QJsonObject &body, bool control = false) const;
    // Makes a confirmed account through the control.
    bool createAccount(const QString &email, const QString &password,
                       const QString &username = QStringLiteral("Ann"));

    standin::CloudStandin standin;
};

struct Emission
{
    QString name;
    QVariantList args;
};

class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    explicit SignalRecorder(NetworkServices *services);
    // Waits until `count` replies have finished since the last clear().
    bool waitFinished(int count = 1, int timeoutMs = 15000);
    bool waitFor(const QString &name, int timeoutMs = 15000);
    void clear();
    QStringList names() const;
    // The last emission of that signal (empty name when none).
    Emission last(const QString &name) const;

    QList<Emission> emissions;
    int finished = 0;
};

// Waits until every request the client has in flight is answered, so no reply of one
// test reaches the next.
bool drainReplies(NetworkServices *services, int timeoutMs = 15000);

// Signs the process-wide account session in at the stand-in (login with that device id);
// true when it is signed in afterwards.
bool signInProcessSession(const QString &email, const QString &password, const QString &cid);

// Grants the consent in the isolated settings, or removes it.
void setConsent(bool given);

// Points the session bus at nothing, so no secret of a test reaches the keyring of the
// desktop the test runs on (call before the first secret store is used).
void keepOffTheUsersKeyring();

} // namespace cloudtest
