#include "standin_fixture.h"

#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace standintest {

// Sends one request and waits for its reply, then copies what is needed into a plain Reply that
// outlives the network object. An HTTP error such as 401 is a normal result here, with its status
// and body filled in. On timeout `finished` stays false and the other fields hold what had
// arrived.
Reply Client::request(const QByteArray &method, const QString &path, const QJsonObject &body,
                      const QString &token, const Headers &headers, int timeoutMs)
{
    QNetworkRequest request(QUrl(m_base + path));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    QByteArray data;
    // Other methods drop `body` silently. A POST with an empty object still sends an empty JSON
    // object, not an empty body.
    if (method == "POST" || method == "PUT") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        data = QJsonDocument(body).toJson();
    }
    QNetworkReply *reply = m_nam.sendCustomRequest(request, method, data);
    Reply result;
    // The reply may be deleted while the wait runs, for example along with its manager. The guard
    // then turns null, which ends the wait, and the caller gets a default Reply with status 0.
    QPointer<QNetworkReply> guard(reply);
    testsupport::waitUntil([&] { return !guard || guard->isFinished(); }, timeoutMs);
    if (!guard)
        return result;
    result.finished = reply->isFinished();
    // Without an HTTP answer the attribute is an invalid QVariant, so the status becomes 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    // Tells an empty object from a body that is no object at all: for `[]`, plain text or broken
    // JSON this is false, while `json` is empty in either case.
    result.isJsonObject = document.isObject();
    result.json = document.object();
    // Aborting comes after the copying, because abort() itself finishes the reply and sets a
    // cancellation error, which would hide the timeout.
    if (!result.finished)
        reply->abort();
    reply->deleteLater();
    return result;
}

// The handlers are connected before open() can be called, so no early message is missed. They set
// the flags and don't clear them: `connected` stays true after a close.
WsEnd::WsEnd() : socket(QString(), QWebSocketProtocol::VersionLatest)
{
    connect(&socket, &QWebSocket::connected, this, [this] { connected = true; });
    connect(&socket, &QWebSocket::disconnected, this, [this] { closed = true; });
    // Text that isn't a JSON object is recorded as an empty object, so waitText still counts it.
    connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
        texts.append(QJsonDocument::fromJson(message.toUtf8()).object());
    });
    // Payloads are joined, so message borders survive only as a count: messages of 3 and 5 bytes
    // give 8 bytes and binaryMessages 2.
    connect(&socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        binary.append(bytes);
        ++binaryMessages;
    });
}

// `authorization` is the whole header value. Unlike in Client::request, no "Bearer " is put in
// front.
void WsEnd::open(const QString &url, const QByteArray &authorization)
{
    QNetworkRequest request{QUrl(url)};
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    socket.open(request);
}

// A close ends the wait too, so a connection that closes without having opened fails early instead
// of using up the timeout.
bool WsEnd::waitConnected(int timeoutMs)
{
    return testsupport::waitUntil([this] { return connected || closed; }, timeoutMs) && connected;
}

// `count` is the total since construction, not the number of new messages. After two texts,
// waiting for the next one takes waitText(3).
bool WsEnd::waitText(int count, int timeoutMs)
{
    return testsupport::waitUntil([&] { return texts.size() >= count; }, timeoutMs);
}

bool WsEnd::waitBinary(qint64 bytes, int timeoutMs)
{
    return testsupport::waitUntil([&] { return binary.size() >= bytes; }, timeoutMs);
}

bool WsEnd::waitClosed(int timeoutMs)
{
    return testsupport::waitUntil([this] { return closed; }, timeoutMs);
}

void WsEnd::sendJson(const QJsonObject &object)
{
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QStringList WsEnd::types() const
{
    // A message without a "type" adds an empty string, which keeps the indexes in step with
    // `texts`.
    QStringList list;
    for (const QJsonObject &text : texts)
        list.append(text.value(QStringLiteral("type")).toString());
    return list;
}

// Call this once per object, since each call adds another set of connections. The path is captured
// by value because the handshake is written after open() has returned.
void RawWsClient::open(quint16 port, const QByteArray &pathAndQuery)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &RawWsClient::onData);
    connect(&m_socket, &QTcpSocket::connected, this, [this, pathAndQuery] {
        // The WebSocket standard asks for a random 16-byte key, sent as base64.
        QByteArray key(16, Qt::Uninitialized);
        QRandomGenerator::global()->generate(key.begin(), key.end());
        m_socket.write("GET " + pathAndQuery +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: " +
                       key.toBase64() + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

// TCP may split or join frames at will, so bytes collect in m_buffer and only whole frames are
// taken out.
void RawWsClient::onData()
{
    m_buffer.append(m_socket.readAll());
    if (!upgraded) {
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        upgraded = m_buffer.startsWith("HTTP/1.1 101");
        // The first frames may arrive together with the response header. With the blank line found
        // at 120, 124 bytes go and the loop below reads the rest.
        m_buffer.remove(0, end + 4);
    }
    // Server frames are not masked.
    while (m_buffer.size() >= 2) {
        const quint8 opcode = quint8(m_buffer[0]) & 0x0F;
        qint64 length = quint8(m_buffer[1]) & 0x7F;
        int header = 2;
        // 126 means that the real length is in the next two bytes, high byte first: 0x01 0x00
        // gives 256.
        if (length == 126) {
            if (m_buffer.size() < 4)
                return;
            length = (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
            header = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return;
            // 127 was only the marker for an eight-byte length, so counting starts again from
            // zero.
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | quint8(m_buffer[i]);
            header = 10;
        }
        // Nothing has been removed yet, so the next readyRead parses this frame again from its
        // first byte.
        if (m_buffer.size() < header + length)
            return;
        const QByteArray payload = m_buffer.mid(header, int(length));
        m_buffer.remove(0, header + int(length));
        if (opcode == 0x1)
            texts.append(payload);
        // The payload starts with the code, high byte first: 0x03 0xF4 gives 3 * 256 + 244 = 1012.
        // The rest is the reason. A close frame without a code leaves closeCode at -1.
        if (opcode == 0x8 && payload.size() >= 2) {
            closeCode = (quint8(payload[0]) << 8) | quint8(payload[1]);
            closeReason = payload.mid(2);
            m_socket.disconnectFromHost();
        }
    }
}

// Waits for a close frame with a code; a dropped TCP connection alone doesn't count.
bool RawWsClient::waitClosed(int timeoutMs)
{
    return testsupport::waitUntil([this] { return closeCode >= 0; }, timeoutMs);
}

World::World() = default;
World::~World()
{
    // Members are destroyed after this body, so without the reset stop() would run while the
    // client and its connections still exist.
    client.reset();
    standin.stop();
}

// A port of 0 is replaced by a free loopback port, so worlds don't need a fixed one. On failure
// `client` stays null.
bool World::start(const standin::CloudStandin::Options &given)
{
    standin::CloudStandin::Options options = given;
    if (options.port == 0)
        options.port = testsupport::freeLoopbackTcpPort();
    QString error;
    if (!standin.start(options, &error)) {
        qWarning("stand-in did not start: %s", qPrintable(error));
        return false;
    }
    client = std::make_unique<Client>(standin.baseAddress());
    return true;
}

QString World::wsUrl(const QString &path) const
{
    QString base = standin.baseAddress();
    base.replace(0, 4, QStringLiteral("ws"));
    return base + path;
}

// Overwrites refreshToken but leaves `token` alone, so signing in a second account keeps the first
// one's access token at hand. Whatever the address, the world's own cid is sent. A refused login
// gives an empty string.
QString World::signIn(const QString &address, const QString &password)
{
    standin.service().createAccount(address, QStringLiteral("Ann"), password, true);
    const Reply reply = client->post(QStringLiteral("/api/v3/account/login"),
                                     {{QStringLiteral("email"), address},
                                      {QStringLiteral("password"), password},
                                      {QStringLiteral("cid"), cid},
                                      {QStringLiteral("device_name"), QStringLiteral("Bench")},
                                      {QStringLiteral("client_version"), QStringLiteral("6.6.8")}});
    refreshToken = reply.json.value(QStringLiteral("refresh_token")).toString();
    return reply.json.value(QStringLiteral("access_token")).toString();
}

Reply World::bind(const QString &device, const QString &accessToken)
{
    return client->post(QStringLiteral("/api/v3/account/devices/bind"),
                        {{QStringLiteral("cid"), device},
                         {QStringLiteral("device_name"), QStringLiteral("Bench")},
                         {QStringLiteral("client_version"), QStringLiteral("6.6.8")}},
                        accessToken);
}

// Both calls must name the same session. Their replies are dropped, so a refusal shows only in
// what the test checks later.
void World::startConsole(const QString &device, const QString &session, const QString &accessToken,
                         const QJsonArray &ports)
{
    client->post(QStringLiteral("/api/v3/console/heartbeat"),
                 {{QStringLiteral("cid"), device},
                  {QStringLiteral("session_id"), session},
                  {QStringLiteral("version"), QStringLiteral("6.6.8")},
                  {QStringLiteral("poll"), true}},
                 accessToken);
    client->post(QStringLiteral("/api/v3/console/ports/snapshot"),
                 {{QStringLiteral("cid"), device},
                  {QStringLiteral("session_id"), session},
                  {QStringLiteral("ports"), ports}},
                 accessToken);
}

QJsonArray World::serialPorts()
{
    const QJsonArray capabilities{QStringLiteral("send_text"), QStringLiteral("send_hex"),
                                  QStringLiteral("open_port"), QStringLiteral("close_port"),
                                  QStringLiteral("set_port_config")};
    // Works on a copy, so that only the open serial port offers open_relay and the closed TCP port
    // does not.
    QJsonArray relayCapabilities = capabilities;
    relayCapabilities.append(QStringLiteral("open_relay"));
    return {
        QJsonObject{{QStringLiteral("port_key"), QStringLiteral("ser-0")},
                    {QStringLiteral("display_name"), QStringLiteral("COM3")},
                    {QStringLiteral("title"), QStringLiteral("Port 1")},
                    {QStringLiteral("connection_mode"), QStringLiteral("0")},
                    {QStringLiteral("is_open"), true},
                    {QStringLiteral("baud_rate"), 115200},
                    {QStringLiteral("rx_bytes"), 0},
                    {QStringLiteral("tx_bytes"), 0},
                    {QStringLiteral("capabilities"), relayCapabilities}},
        QJsonObject{{QStringLiteral("port_key"), QStringLiteral("tcp-1")},
                    {QStringLiteral("display_name"), QStringLiteral("TCP Client 127.0.0.1:502")},
                    {QStringLiteral("title"), QStringLiteral("Port 2")},
                    {QStringLiteral("connection_mode"), QStringLiteral("2")},
                    {QStringLiteral("is_open"), false},
                    {QStringLiteral("rx_bytes"), 0},
                    {QStringLiteral("tx_bytes"), 0},
                    {QStringLiteral("capabilities"), capabilities}}};
}

std::unique_ptr<World> signedInWorld(bool console)
{
    auto world = std::make_unique<World>();
    // The returned pointer is set even when the start failed, but then its client is null and its
    // token empty.
    if (!world->start())
        return world;
    world->token = world->signIn(world->email);
    if (console)
        world->startConsole(world->cid, world->sessionId, world->token, World::serialPorts());
    return world;
}

QString fill(QString text, const QMap<QString, QString> &values)
{
    // Replaces in key order, so a value that itself contains a later key's placeholder is expanded
    // too. Placeholders without a value stay as they are.
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace standintest
