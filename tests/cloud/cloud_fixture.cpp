#include "cloud_fixture.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace cloudtest {

Service::Service() = default;

// Removes the variable together with the server, so code that runs later in this process is not
// sent to an address where nothing listens.
Service::~Service()
{
    standin.stop();
    qunsetenv("VYN_HOST");
}

bool Service::start()
{
    QString error;
    if (!standin.start({}, &error)) {
        qWarning().noquote() << "stand-in did not start:" << error;
        return false;
    }
    qputenv("VYN_HOST", standin.baseAddress().toUtf8());
    return true;
}

// The log holds other kinds of entries too; those are skipped and the order of the rest is kept.
QList<standin::LogEntry> Service::requestsSince(qint64 since) const
{
    QList<standin::LogEntry> http;
    for (const standin::LogEntry &entry : standin.log().entries(since)) {
        if (entry.kind == QLatin1String("http"))
            http << entry;
    }
    return http;
}

void Service::overrideNext(const QString &path, standin::CloudStandin::BodyKind body, int status,
                           const QJsonObject &json, int delayMs)
{
    standin::CloudStandin::ReplyOverride change;
    change.path = path;
    change.body = body;
    change.status = status;
    change.json = json;
    change.delayMs = delayMs;
    standin.overrideReply(change);
}

// Uses an access manager of its own, so these requests do not add to a SignalRecorder's finished
// count, which follows the client's manager only.
QJsonObject Service::post(const QString &path, const QJsonObject &body, bool control) const
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(url(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (control)
        request.setRawHeader("X-Standin-Key", standin.controlKey().toUtf8());
    QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson());
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        qWarning() << "no answer from" << path;
    // A missing answer, or one that is not a JSON object, gives an empty object, so callers should
    // test for the fields they expect.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

bool Service::createAccount(const QString &email, const QString &password, const QString &username)
{
    QString error;
    // Mind the order: this function takes the password before the user name, the service takes
    // them the other way round.
    const bool made = standin.service().createAccount(email, username, password, true, &error);
    if (!made)
        qWarning().noquote() << "account not made:" << error;
    return made;
}

SignalRecorder::SignalRecorder(NetworkServices *services)
{
    // Builds one slot per signal name. The returned lambda accepts any argument list and stores
    // each argument as a QVariant, so a signal carrying one JSON object is read back with
    // args.value(0).toJsonObject(). It copies the name pointer, which is a string literal and
    // outlives the constructor.
    auto record = [this](const char *name) {
        return [this, name](const auto &...args) {
            emissions.append(
                {QString::fromLatin1(name), QVariantList{QVariant::fromValue(args)...}});
        };
    };
    // Passing this as the context ends the connections with the recorder, so one on the stack is
    // not called after its scope.
    connect(services, &NetworkServices::releaseResponse, this, record("releaseResponse"));
    connect(services, &NetworkServices::cloudQuotaResponse, this, record("cloudQuotaResponse"));
    connect(services, &NetworkServices::consoleResponse, this, record("consoleResponse"));
    connect(services, &NetworkServices::relayResponse, this, record("relayResponse"));
    connect(services, &NetworkServices::relayOperationResponse, this,
            record("relayOperationResponse"));
    connect(services, &NetworkServices::relayShareResponse, this, record("relayShareResponse"));
    connect(services, &NetworkServices::relayShareOverviewResponse, this,
            record("relayShareOverviewResponse"));
    connect(services, &NetworkServices::relayPeekResponse, this, record("relayPeekResponse"));
    connect(services, &NetworkServices::accountResponse, this, record("accountResponse"));
    connect(services, &NetworkServices::syncResponse, this, record("syncResponse"));
    connect(services, &NetworkServices::networkError, this, record("networkError"));
    // Connected after the client's own dispatcher, so a reply counts as finished once its
    // signal (if any) has gone out.
    connect(services->accessManager(), &QNetworkAccessManager::finished, this,
            [this](QNetworkReply *) { ++finished; });
}

// Compares the running total, so replies that finished before the call count as well. Call clear()
// first to wait for new ones.
bool SignalRecorder::waitFinished(int count, int timeoutMs)
{
    return testsupport::waitUntil([&] { return finished >= count; }, timeoutMs);
}

// Returns at once when the signal was already recorded since the last clear().
bool SignalRecorder::waitFor(const QString &name, int timeoutMs)
{
    return testsupport::waitUntil([&] { return !last(name).name.isEmpty(); }, timeoutMs);
}

void SignalRecorder::clear()
{
    emissions.clear();
    finished = 0;
}

QStringList SignalRecorder::names() const
{
    QStringList list;
    for (const Emission &e : emissions)
        list << e.name;
    return list;
}

Emission SignalRecorder::last(const QString &name) const
{
    // Searches from the newest entry backwards. The empty name returned when nothing matches is
    // what waitFor() tests for.
    for (auto it = emissions.crbegin(); it != emissions.crend(); ++it) {
        if (it->name == name)
            return *it;
    }
    return {};
}

bool drainReplies(NetworkServices *services, int timeoutMs)
{
    // A reply is the access manager's child until the event loop deletes it.
    return testsupport::waitUntil(
        [services] {
            // The children are looked up anew on each poll, because the event loop may delete
            // replies in between and a kept pointer would dangle.
            const auto replies = services->accessManager()->findChildren<QNetworkReply *>();
            for (const QNetworkReply *reply : replies) {
                if (!reply->isFinished())
                    return false;
            }
            return true;
        },
        timeoutMs);
}

bool signInProcessSession(const QString &email, const QString &password, const QString &cid)
{
    // Created before the login is sent, so the answer cannot slip past it. A network error is not
    // looked for, so it ends in the timeout and false.
    SignalRecorder recorder(NetworkServices::instance());
    NetworkServices::instance()->loginAccount(email, password, cid, QStringLiteral("Lab"),
                                              QStringLiteral("6.6.8"));
    if (!recorder.waitFor(QStringLiteral("accountResponse")))
        return false;
    // The reply is handed to the session here, because this function runs without a dialog to do
    // it.
    AccountSession::instance()->applyLoginResponse(
        recorder.last(QStringLiteral("accountResponse")).args.value(0).toJsonObject());
    return AccountSession::instance()->isSignedIn();
}

void setConsent(bool given)
{
    if (given)
        PrivacyConsent::grant();
    else
        PrivacyConsent::withdraw();
}

void keepOffTheUsersKeyring()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

} // namespace cloudtest
