#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

// The account owner on another computer asks the service at `base` for a relay to a port
// of computer `cid`, asking again until the service offers it (the port's snapshot with
// the Live Relay switch must have arrived first). The service's reply; "ticket" is the
// guest's, "status" false when it never came (the running test then fails, saying so).
namespace relaytest {

inline QJsonObject requestOwnerRelay(const QString &base, const QString &token, const QString &cid,
                                     const QString &sessionId, const QString &portKey,
                                     int timeoutMs = 10000)
{
    QNetworkAccessManager nam;
    QJsonObject reply;
    const bool offered = QTest::qWaitFor(
        [&] {
            QNetworkRequest request(QUrl(base + "/api/v3/relay/sessions"));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            QNetworkReply *r =
                nam.post(request, QJsonDocument(QJsonObject{{"cid", cid},
                                                            {"session_id", sessionId},
                                                            {"port_key", portKey}})
                                      .toJson());
            const bool answered = QTest::qWaitFor([r] { return r->isFinished(); }, 10000);
            reply = answered ? QJsonDocument::fromJson(r->readAll()).object() : QJsonObject();
            if (!answered)
                r->abort();
            r->deleteLater();
            if (reply.value("status").toBool())
                return true;
            QTest::qWait(200);
            return false;
        },
        timeoutMs);
    if (!offered)
        QTest::qFail("the service never offered the relay", __FILE__, __LINE__);
    return reply;
}

} // namespace relaytest
