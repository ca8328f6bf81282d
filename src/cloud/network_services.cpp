/*
 * Sends the HTTP requests of the cloud service and turns finished replies into Qt signals. The
 * verb methods share prepare(), which applies the consent gate and the empty-URL check and then
 * builds the request with its route tag attached. When the access manager reports a reply as
 * finished, onFinished() reads the tag back, parses the JSON body and either hands the object to
 * dispatchTyped() or emits networkError with texts made from the status and error code. Because
 * the tag travels with the request, no table of pending requests is needed.
 */
#include "cloud/network_services.h"

#include "app/privacy_consent.h"
#include "port/config.h"
#include "port/utility.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace {

// Qt measures this as time without any bytes moving, so a slow but steady transfer may last longer
// than ten seconds.
constexpr int kDefaultTransferTimeoutMs = 10000;
// The q weights rank the choices: zh-CN first (weight 1 by default), then other Chinese at 0.9,
// then English at 0.8.
const QByteArray kChineseLanguages = QByteArrayLiteral("zh-CN,zh;q=0.9,en;q=0.8");

// Null until instance() first runs, and null again once destroyInstance() has run.
NetworkServices *g_instance = nullptr;

void destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

// Read from the settings for each request, so a changed language applies from the next one on.
// "ValueL" 1 selects Chinese; 0, which a missing value also gives, follows the system locale, and
// only zh_CN counts there, so zh_TW gets "en". Other values give "en" as well.
QByteArray acceptLanguage()
{
    QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
    const int language = settings.value(QStringLiteral("ValueL"), 0).toInt();
    if (language == 1)
        return kChineseLanguages;
    if (language == 0 && QLocale::system().name() == QLatin1String("zh_CN"))
        return kChineseLanguages;
    return QByteArrayLiteral("en");
}

// Whether the reply's connection went through a proxy: the manager's own, else the
// application's (or its factory's) for this URL.
bool throughProxy(QNetworkReply *reply)
{
    QNetworkProxy proxy = reply->manager() ? reply->manager()->proxy() : QNetworkProxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        const QNetworkProxyQuery query(reply->url());
        QNetworkProxyFactory *factory =
            reply->manager() ? reply->manager()->proxyFactory() : nullptr;
        const QList<QNetworkProxy> found =
            factory ? factory->queryProxy(query) : QNetworkProxyFactory::proxyForQuery(query);
        // The list is in order of preference, so the first entry is the one to judge by. For an
        // empty list value(0) gives a default-constructed proxy of type DefaultProxy, and the test
        // below answers false.
        proxy = found.value(0);
    }
    return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
}

// A proxy that cannot be reached. Qt 6.4's HTTP layer reports one as UnknownNetworkError
// (SOCKS5, or CONNECT for https) or, for a plain http request to an HTTP proxy, as
// ConnectionRefusedError, never with its proxy codes; so a failure to connect while a
// proxy is in effect is taken as the proxy's.
bool isProxyFailure(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    // Qt's proxy errors form one block of the enum, 101 to 199, so a range test covers them.
    if (error >= QNetworkReply::ProxyConnectionRefusedError &&
        error <= QNetworkReply::UnknownProxyError)
        return true;
    // These codes also occur on direct connections, so they count as the proxy's only when
    // throughProxy() finds one in effect. HostNotFoundError without a proxy stays an ordinary
    // connection failure.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return throughProxy(reply);
    default:
        return false;
    }
}

} // namespace

NetworkServices::NetworkServices()
{
    m_manager.setTransferTimeout(kDefaultTransferTimeoutMs);
    // Qt passes every header, the bearer token too, on to wherever a redirect points, and
    // the redirect comes from the reply: only the service's own scheme, host and port may
    // be followed, so a token never leaves the address Config accepted.
    m_manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // One connection on the manager covers every reply it produces, which is why the verb methods
    // can discard the reply pointer they get back.
    connect(&m_manager, &QNetworkAccessManager::finished, this, &NetworkServices::onFinished);
}

NetworkServices *NetworkServices::instance()
{
    // Made on first use and deleted with the application object, while the event loop's
    // machinery (and the HTTP threads the access manager owns) still exists.
    if (!g_instance) {
        g_instance = new NetworkServices;
        qAddPostRoutine(destroyInstance);
    }
    return g_instance;
}

QString NetworkServices::hostAddress() const
{
    return Config::dasHostAddress();
}

// Builds a request without sending it or asking for consent. The tag is stored as a local
// attribute, not a header, so it never goes over the wire, yet reply->request() gives it back in
// onFinished(). An empty token leaves its header out altogether instead of sending a bare "Bearer
// ".
QNetworkRequest NetworkServices::requestFor(const QString &url, const QString &tag,
                                            const QString &token, const QString &guestToken) const
{
    QNetworkRequest request{QUrl(url, QUrl::TolerantMode)};
    request.setAttribute(QNetworkRequest::User, tag);
    request.setRawHeader("Accept-Language", acceptLanguage());
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!guestToken.isEmpty())
        request.setRawHeader("X-Relay-Guest-Token", guestToken.toUtf8());
    return request;
}

// True means the request must be dropped. PrivacyConsent is asked anew for each URL, so the answer
// may differ from one request to the next.
bool NetworkServices::consentBlocks(const QString &url, const QString &tag) const
{
    if (PrivacyConsent::allowsUrl(url))
        return false;
    qCDebug(lcCloud).noquote() << "[NetworkServices] blocked without consent:" << tag;
    return true;
}

// Callers must test the result before using it. The verb is only text for the debug line; the HTTP
// method is set by the manager function the caller then picks.
std::optional<QNetworkRequest> NetworkServices::prepare(const char *verb, const QString &url,
                                                        const QString &tag, const QString &token,
                                                        const QString &guestToken, bool json)
{
    // The order matters: a request stopped by the consent gate never reaches unsendable(), so it
    // ends without the networkError that an empty URL would otherwise queue.
    if (consentBlocks(url, tag) || unsendable(url, tag))
        return std::nullopt;
    QNetworkRequest request = requestFor(url, tag, token, guestToken);
    if (json)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
    qCDebug(lcCloud).noquote() << "[NetworkServices]" << verb << url;
    return request;
}

// GET and DELETE carry no body here, so they pass json as false and get no Content-Type header.
void NetworkServices::get(const QString &url, const QString &tag, const QString &token)
{
    if (const auto request = prepare("GET", url, tag, token, {}, false))
        m_manager.get(*request);
}

void NetworkServices::post(const QString &url, const QJsonObject &body, const QString &tag,
                           const QString &token, int timeoutMs)
{
    auto request = prepare("POST", url, tag, token, {}, true);
    if (!request)
        return;
    // A request without its own time-out falls back to the manager's value, so 0 means the usual
    // limit, not an unlimited wait.
    if (timeoutMs > 0)
        request->setTransferTimeout(timeoutMs);
    m_manager.post(*request, QJsonDocument(body).toJson(QJsonDocument::Indented));
}

void NetworkServices::put(const QString &url, const QJsonObject &body, const QString &tag,
                          const QString &token)
{
    if (const auto request = prepare("PUT", url, tag, token, {}, true))
        m_manager.put(*request, QJsonDocument(body).toJson(QJsonDocument::Indented));
}

void NetworkServices::deleteResource(const QString &url, const QString &tag, const QString &token)
{
    if (const auto request = prepare("DELETE", url, tag, token, {}, false))
        m_manager.deleteResource(*request);
}

bool NetworkServices::unsendable(const QString &url, const QString &tag)
{
    // An empty URL is the mark serviceUrl() returns for a path part it refuses.
    if (!url.isEmpty())
        return false;
    qCWarning(lcCloud).noquote() << "[NetworkServices] not sent: a path argument is \".\" or \"..\""
                                 << tag;
    // Later, as a reply's failure would come, so the caller's waiting ends the usual way.
    QTimer::singleShot(0, this, [this, tag] {
        // The tag is captured by value because the caller's reference may be gone when this runs.
        // With this object as the timer's context, the call is dropped if the object is destroyed
        // first.
        emit networkError(tag, tr("The request was not sent because it names an invalid item."),
                          QStringLiteral("A path argument was \".\" or \"..\"."));
    });
    return true;
}

QString NetworkServices::friendlyErrorMessage(QNetworkReply *reply)
{
    // The status is 0 when no HTTP response arrived. It is judged before the error code because Qt
    // also sets an error for 4xx and 5xx replies, and the status says more. Single codes must come
    // before the ranges: 501 would otherwise match the test for 500 and above, and 401 the one for
    // 400 and above.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 404 || status == 405 || status == 501)
        return tr("The server does not offer this feature yet. The service may be under "
                  "maintenance or being upgraded; please try again later or check for a newer "
                  "version.");
    if (status == 401 || status == 403)
        return tr("The server declined the request. Please sign in again and retry.");
    if (status >= 500)
        return tr("The server encountered an internal error. Please try again later.");
    if (status >= 400)
        return tr("The server rejected the request (HTTP %1). Please try again later.").arg(status);
    const QNetworkReply::NetworkError error = reply->error();
    // Reached when the exchange itself succeeded but onFinished() could not parse the body, for
    // example a 200 reply holding an HTML page.
    if (error == QNetworkReply::NoError)
        return tr("The server returned an unexpected response. Please try again later.");
    // A transfer time-out makes Qt abort the reply, which then reports OperationCanceledError, so
    // both codes mean that no answer came in time.
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        return tr("The server did not respond in time. Please check your network connection "
                  "and try again.");
    if (error == QNetworkReply::SslHandshakeFailedError)
        return tr("A secure connection to the server could not be established. Please check "
                  "your network environment.");
    if (isProxyFailure(reply))
        return tr("The proxy server could not be reached. Please check your proxy settings.");
    return tr("Could not connect to the server. Please check your network connection and try "
              "again.");
}

// A 404 gives three lines: the URL, "HTTP status: 404 Not Found" and Qt's error text. Without any
// HTTP response the status line is missing.
QString NetworkServices::errorDetail(QNetworkReply *reply)
{
    QStringList lines;
    lines << QStringLiteral("URL: %1").arg(reply->url().toString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status > 0)
        lines << QStringLiteral("HTTP status: %1 %2")
                     .arg(status)
                     .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (reply->error() != QNetworkReply::NoError)
        lines << reply->errorString();
    return lines.join(QLatin1Char('\n'));
}

void NetworkServices::onFinished(QNetworkReply *reply)
{
    // The deletion waits for the event loop, so the reply stays usable for the rest of this
    // method.
    reply->deleteLater();
    const QString tag = reply->request().attribute(QNetworkRequest::User).toString();
    // Reading a device that is not open yields only a warning, so a closed reply counts as an
    // empty body.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // The document is null for an empty or malformed body, whatever the HTTP status. The log takes
    // only the first 200 bytes, so a whole error page does not fill it.
    if (document.isNull()) {
        qWarning().noquote() << "[NetworkServices]" << reply->url().toString()
                             << reply->errorString() << body.left(200);
        emit networkError(tag, friendlyErrorMessage(reply), errorDetail(reply));
        return;
    }
    // If the body is a JSON array, object() is empty and the type is undefined.
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (type.isString()) {
        // The status is not looked at: a typed refusal (400, 401, ...) carries its reason
        // in the object, which the receiver reads.
        dispatchTyped(type.toString().trimmed().toLower(), object, tag);
        return;
    }
    // Valid JSON without a text "type": the network error decides now, so a failed request is
    // still reported under its tag.
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "[NetworkServices]" << reply->url().toString()
                             << reply->errorString();
        emit networkError(tag, friendlyErrorMessage(reply), errorDetail(reply));
        return;
    }
    qCDebug(lcCloud) << "[NetworkServices] Unknown message type:" << type;
}

// Expects the type trimmed and in lower case, as onFinished() passes it. The first four types
// settle the signal alone; console and relay replies answer several kinds of request, so the tag
// decides there and the first match wins. A "console" reply tagged "relay" goes to relayResponse,
// one tagged "console" falls through to consoleResponse.
void NetworkServices::dispatchTyped(const QString &type, const QJsonObject &object,
                                    const QString &tag)
{
    if (type == QLatin1String("release")) {
        emit releaseResponse(object);
    } else if (type == QLatin1String("account")) {
        emit accountResponse(object);
    } else if (type == QLatin1String("sync")) {
        emit syncResponse(object);
    } else if (type == QLatin1String("quota")) {
        emit cloudQuotaResponse(object);
    } else if (type == QLatin1String("console") || type == QLatin1String("relay")) {
        const bool console = type == QLatin1String("console");
        // The prefixes include their colon, so "share:" cannot match the tag "shareall". The ten
        // characters of "relaypeek:" are cut off before the signal, so "relaypeek:AB12" delivers
        // "AB12".
        if (tag.startsWith(QLatin1String("relayop:")))
            emit relayOperationResponse(object, tag);
        else if (console && tag == QLatin1String("relay"))
            emit relayResponse(object);
        else if (tag.startsWith(QLatin1String("share:")))
            emit relayShareResponse(object, tag);
        else if (tag == QLatin1String("shareall"))
            emit relayShareOverviewResponse(object);
        else if (tag.startsWith(QLatin1String("relaypeek:")))
            emit relayPeekResponse(object, tag.mid(10));
        else if (console)
            emit consoleResponse(object);
        else
            emit relayResponse(object);
    }
    // Any other type is a kind this program does not know: dropped without a word.
}
