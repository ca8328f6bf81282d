#pragma once

#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTcpServer>

// What the console tests share: a port that records every call the console makes, and a
// recorder of every body the service hands to the socket or the HTTP client.
namespace consoletest {

class FakePort : public QObject, public ConsolePort
{
    Q_OBJECT

public:
    explicit FakePort(const QString &key, const QString &mode = QStringLiteral("0"))
        : key(key), mode(mode)
    {}

    qint64 writeBytes(const QByteArray &bytes, const QString &) override { return bytes.size(); }
    qint64 pendingBytes() const override { return 0; }
    bool isOpen() const override { return open; }
    void setReadThrottled(bool) override {}
    bool supportsThrottle() const override { return false; }
    Settings settings() const override { return {}; }
    bool applySerialConfig(const QJsonObject &) override { return false; }
    bool setControlLine(Rfc2217ServerSession::Line, bool) override { return false; }
    quint8 modemState() const override { return 0; }

    QObject *eventSource() override { return this; }
    QString consolePortKey() const override { return key; }
    QJsonObject consoleSnapshot() const override
    {
        QJsonArray capabilities{"send_text", "send_hex", "open_port", "close_port"};
        if (mode == QLatin1String("0"))
            capabilities.append("set_port_config");
        return {{"port_key", key},
                {"connection_mode", mode},
                {"is_open", open},
                {"capabilities", capabilities}};
    }
    void setConsoleCapture(bool on) override
    {
        capture = on;
        captureCalls.append(on);
    }
    bool consoleWriteBytes(const QByteArray &bytes, QString *errorCode) override
    {
        calls.append("bytes:" + QString::fromLatin1(bytes.toHex()));
        if (!open && errorCode)
            *errorCode = QStringLiteral("port_closed");
        return open;
    }
    bool consoleWriteText(const QString &text, _tagLineEndingMode lineEnding, QString *errorCode,
                          QString *message) override
    {
        calls.append(QStringLiteral("text:%1:%2").arg(text).arg(int(lineEnding)));
        if (!refuseCode.isEmpty()) {
            *errorCode = refuseCode;
            *message = refuseMessage;
            return false;
        }
        return true;
    }
    bool consoleOpenPort(QString *) override
    {
        calls.append("open");
        open = true;
        return true;
    }
    bool consoleClosePort() override
    {
        calls.append("close");
        open = false;
        return true;
    }
    bool consoleApplyConfig(const QJsonObject &, QString *errorCode, QString *message) override
    {
        calls.append("config");
        if (mode != QLatin1String("0")) {
            *errorCode = QStringLiteral("internal_error");
            *message = QStringLiteral("only a serial port has parameters");
            return false;
        }
        return true;
    }

    void emitTraffic(bool isTx, const QString &text) { emit consoleTraffic(key, isTx, text); }

    QString key;
    QString mode;
    bool open = true;
    bool capture = false;
    QList<bool> captureCalls;
    QStringList calls;
    QString refuseCode;
    QString refuseMessage;

signals:
    void consoleTraffic(QString portKey, bool isTx, QString text);
    void rxTapped(QByteArray raw, QString peer);
};

struct Outbound
{
    QList<QPair<QString, QJsonObject>> sent;

    void attach(CloudConsoleService &service)
    {
        service.setOutboundTap([this](const QString &route, const QJsonObject &body) {
            sent.append({route, body});
        });
    }
    QStringList routes() const
    {
        QStringList list;
        for (const auto &entry : sent)
            list.append(entry.first);
        return list;
    }
    int count(const QString &route) const { return int(routes().count(route)); }
    QJsonObject last(const QString &routePrefix) const
    {
        for (auto it = sent.crbegin(); it != sent.crend(); ++it) {
            if (it->first.startsWith(routePrefix))
                return it->second;
        }
        return {};
    }
    void clear() { sent.clear(); }
};

// Timer periods far beyond any test, so only what a test drives happens.
inline CloudConsoleService::Intervals farIntervals()
{
    CloudConsoleService::Intervals far;
    far.heartbeatMs = far.uploadMs = far.resultRetryMs = far.socketWatchdogMs = far.snapshotMs =
        3600000;
    far.pollLadderMs = {3600000, 3600001, 3600002, 3600003};
    return far;
}

// Signs a test's own account session in with the token "tok", valid for an hour.
inline void signInWithTestToken(AccountSession &account)
{
    account.applyLoginResponse({{"status", true},
                                {"access_token", "tok"},
                                {"refresh_token", "refresh"},
                                {"expires_in", 3600.0}});
}

// Silences the HTTP client's warnings about failed requests (a test whose requests go to
// a peer that speaks no HTTP, or to a closed port, expects them); the previous handler
// takes every other message.
inline QtMessageHandler quietNetworkWarnings()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && text.startsWith(QLatin1String("[NetworkServices]")))
                return;
            previous(type, context, text);
        });
    return previous;
}

// A loopback service that takes connections and never answers: the HTTP client's requests
// stay in flight, so neither a reply nor a transport failure races the replies a test hands
// to the console service. abortRequests() ends them once the service is gone.
class SilentService
{
public:
    bool start() { return m_server.listen(QHostAddress::LocalHost); }
    QByteArray address() const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
    }
    static void abortRequests()
    {
        const auto replies =
            NetworkServices::instance()->accessManager()->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies)
            reply->abort();
    }

private:
    QTcpServer m_server;
};

} // namespace consoletest
