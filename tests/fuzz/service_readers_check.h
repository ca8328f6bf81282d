#pragma once

// What must hold for any message the cloud service sends: the live console's replies and
// the commands they carry, the relay's bytes as the relay session serves them to a port,
// and the settings a sync brings in. Each check returns the first rule broken, in words, or
// an empty string. The libFuzzer harness (service_fuzzer.cpp) and the seed test
// (tst_fuzz_seeds) share them; both run them with the settings store isolated, the service
// address on a closed loopback port and consent withdrawn, so that no request is made.

#include "cloud/account_session.h"
#include "cloud/sync_service.h"
#include "console/cloud_console_service.h"
#include "console/relay_session.h"
#include "console/relay_socket.h"
#include "fuzz/peer_readers_check.h"
#include "platform/secret_store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace servicefuzz {

// A port the console can drive: it takes every write and records what it was asked.
class RecordingPort : public ConsolePort
{
public:
    explicit RecordingPort(const QString &key) : key(key) {}

    qint64 writeBytes(const QByteArray &bytes, const QString &) override
    {
        written += bytes;
        return bytes.size();
    }
    qint64 pendingBytes() const override { return 0; }
    bool isOpen() const override { return open; }
    void setReadThrottled(bool) override {}
    bool supportsThrottle() const override { return false; }
    Settings settings() const override { return port; }
    bool applySerialConfig(const QJsonObject &config) override
    {
        const int baud = config.value(QLatin1String("baud_rate")).toInt(0);
        if (baud > 0 && baud <= 4000000)
            port.baudRate = baud;
        const int bits = config.value(QLatin1String("data_bits")).toInt(0);
        if (bits >= 5 && bits <= 8)
            port.dataBits = bits;
        configs += QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
        return true;
    }
    bool setControlLine(Rfc2217ServerSession::Line line, bool on) override
    {
        if (line == Rfc2217ServerSession::Line::Dtr)
            port.dtrOn = on;
        else if (line == Rfc2217ServerSession::Line::Rts)
            port.rtsOn = on;
        lines += QStringLiteral("%1%2 ").arg(int(line)).arg(on ? '+' : '-');
        return true;
    }
    quint8 modemState() const override { return modem; }

    QObject *eventSource() override { return &source; }
    QString consolePortKey() const override { return key; }
    QJsonObject consoleSnapshot() const override
    {
        return {{"port_key", key},
                {"connection_mode", "0"},
                {"is_open", open},
                {"capabilities", QJsonArray{"send_text", "send_hex", "open_port", "close_port",
                                            "set_port_config"}}};
    }
    void setConsoleCapture(bool) override {}
    bool consoleWriteBytes(const QByteArray &bytes, QString *errorCode) override
    {
        if (!open) {
            *errorCode = QStringLiteral("port_closed");
            return false;
        }
        written += bytes;
        return true;
    }
    bool consoleWriteText(const QString &text, _tagLineEndingMode, QString *, QString *) override
    {
        written += text.toUtf8();
        return true;
    }
    bool consoleOpenPort(QString *) override
    {
        open = true;
        return true;
    }
    bool consoleClosePort() override
    {
        open = false;
        return true;
    }
    bool consoleApplyConfig(const QJsonObject &config, QString *, QString *) override
    {
        return applySerialConfig(config);
    }

    QString key;
    QObject source;
    Settings port;
    bool open = true;
    quint8 modem = 0;
    QByteArray written;
    QString configs;
    QString lines;
};

// The process-wide set-up of both harnesses: a signed-in account of its own.
struct ConsoleWorld
{
    QTemporaryDir dir;
    std::unique_ptr<AccountSession> account;

    ConsoleWorld()
    {
        account = std::make_unique<AccountSession>(
            std::make_unique<FileSecretStore>(dir.filePath(QStringLiteral("secrets.ini"))));
        account->applyLoginResponse({{"status", true},
                                     {"access_token", "tok"},
                                     {"refresh_token", "refresh"},
                                     {"expires_in", 3600.0}});
    }
    static ConsoleWorld &instance()
    {
        static ConsoleWorld world;
        return world;
    }
};

inline constexpr char kCid[] = "5f3a1c20-1b2e-0001-a099-0123456789ab";

// One reply of the service to a fresh console of two ports, with sending and port control
// allowed: the input is the reply's JSON, and "$session" in it stands for the console's own
// session id (so that commands can name it). Each command with an id gets exactly one
// result, and only commands get results; the console's bounded lists stay within bounds.
inline QString consoleMessageViolation(const QByteArray &input)
{
    ConsoleWorld &world = ConsoleWorld::instance();
    CloudConsoleService::Intervals far;
    far.heartbeatMs = far.uploadMs = far.resultRetryMs = far.socketWatchdogMs = far.snapshotMs =
        3600000;
    far.pollLadderMs = {3600000, 3600001, 3600002, 3600003};
    CloudConsoleService service;
    service.setAccountSession(world.account.get());
    service.setCid(QLatin1String(kCid));
    service.setClock([] { return qint64(1700000000000); });
    service.setIntervals(far);
    RecordingPort serial(QStringLiteral("ser-0"));
    RecordingPort other(QStringLiteral("tcpc-1"));
    service.setPortListProvider([&] { return QList<ConsolePort *>{&serial, nullptr, &other}; });
    service.setAllowRemoteSend(true);
    service.setAllowPortControl(true);
    QStringList results;
    service.setOutboundTap([&](const QString &route, const QJsonObject &) {
        if (route.startsWith(QLatin1String("result:")))
            results.append(route.mid(7));
    });
    service.setEnabled(true);
    results.clear();

    QByteArray text = input;
    text.replace("$session", service.sessionId().toLatin1());
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return {};
    const QJsonObject reply = document.object();
    service.onConsoleResponse(reply);
    QCoreApplication::processEvents();

    // Which commands the reply carries, as the console reads them.
    const bool heard = reply.value(QLatin1String("status")).toBool(false) &&
                       (reply.value(QLatin1String("cid")).toString().isEmpty() ||
                        reply.value(QLatin1String("cid")).toString() == QLatin1String(kCid));
    QSet<QString> ids;
    int commands = 0;
    if (heard) {
        for (const QJsonValue &command : reply.value(QLatin1String("commands")).toArray()) {
            const QString id = command.toObject().value(QLatin1String("command_id")).toString();
            if (!id.isEmpty()) {
                ids.insert(id);
                ++commands;
            }
        }
    }
    for (const QString &id : std::as_const(results)) {
        if (!ids.contains(id))
            return QStringLiteral("a result for \"%1\", which no command carried").arg(id);
    }
    if (results.size() > commands)
        return QStringLiteral("%1 results for %2 commands").arg(results.size()).arg(commands);
    // Up to the window of ids it remembers, a repeated id runs once.
    if (ids.size() <= CloudConsoleService::kSeenIds && results.size() != ids.size())
        return QStringLiteral("%1 results for %2 commands with distinct ids")
            .arg(results.size())
            .arg(ids.size());
    if (service.seenCommandIds().size() > CloudConsoleService::kSeenIds)
        return QStringLiteral("%1 ids remembered").arg(service.seenCommandIds().size());
    if (service.queuedBytes() > CloudConsoleService::kQueueBytes)
        return QStringLiteral("%1 bytes queued").arg(service.queuedBytes());
    return {};
}

// The relay's far end as the session writes it: takes everything.
class RecordingTransport : public RelayTransport
{
public:
    qint64 sendBinary(const QByteArray &bytes) override
    {
        messages.append(bytes);
        return bytes.size();
    }
    qint64 pendingBytes() const override { return 0; }
    bool isOpen() const override { return true; }

    QList<QByteArray> messages;
};

struct RelayRun
{
    QByteArray sent;
    QByteArray written;
    QString lines;
    QString port;
    QString broken;
};

// The relay session serving a port: command bytes below 0xE0 carry (c % 112) + 1 bytes,
// from the relay (c < 112) or from the port (else); 0xE0 and above let (c - 0xDF) * 10 ms
// pass and tick, the low bits being the port's modem lines.
inline RelayRun playRelay(const QByteArray &script, bool bytewise)
{
    RelayRun run;
    RecordingPort port(QStringLiteral("ser-0"));
    port.port.baudRate = 9600;
    port.port.dataBits = 8;
    RecordingTransport transport;
    RelaySession session(&port, &transport);
    qint64 now = 1700000000000;
    session.start(now);
    for (qsizetype i = 0; i < script.size();) {
        const int c = quint8(script.at(i++));
        if (c < 0xE0) {
            const QByteArray piece = script.mid(i, c % 112 + 1);
            i += piece.size();
            const bool fromRelay = c < 112;
            if (bytewise) {
                for (const char b : piece) {
                    if (fromRelay)
                        session.fromCloud(QByteArray(1, b), now);
                    else
                        session.fromPort(QByteArray(1, b), now);
                }
            } else if (fromRelay) {
                session.fromCloud(piece, now);
            } else {
                session.fromPort(piece, now);
            }
        } else {
            now += (c - 0xDF) * 10;
            port.modem = quint8((c & 0x0F) << 4);
            session.tick(now);
        }
        if (session.nextTimeoutMs(now) < -1) {
            run.broken = QStringLiteral("time-out %1").arg(session.nextTimeoutMs(now));
            break;
        }
    }
    session.tick(now + 100000);
    session.finish(now + 100000);
    for (const QByteArray &message : std::as_const(transport.messages)) {
        if (message.size() > 2 * RelaySession::kMaxMessageBytes) {
            run.broken = QStringLiteral("a relay message of %1 bytes").arg(message.size());
            break;
        }
        run.sent += message;
    }
    run.written = port.written;
    run.lines = port.lines;
    run.port = QStringLiteral("%1 %2 %3 %4")
                   .arg(port.port.baudRate)
                   .arg(port.port.dataBits)
                   .arg(port.port.dtrOn)
                   .arg(port.port.rtsOn);
    return run;
}

// The relay-bound bytes without the modem-state notifications: those sample the port's
// lines when a poll falls due, so how the relay's bytes are cut moves them.
inline std::pair<QByteArray, QByteArray> withoutModemNotices(const QByteArray &sent)
{
    const auto [answers, rest] = peerfuzz::replyStreams(sent);
    QByteArray kept;
    for (qsizetype i = 0; i < rest.size();) {
        const bool iac = quint8(rest.at(i)) == 0xFF && i + 1 < rest.size();
        if (iac && quint8(rest.at(i + 1)) == 0xFF) { // a doubled 0xFF of data
            kept += rest.mid(i, 2);
            i += 2;
            continue;
        }
        if (iac && quint8(rest.at(i + 1)) == 0xFA) {
            qsizetype j = i + 2;
            while (j + 1 < rest.size() &&
                   !(quint8(rest.at(j)) == 0xFF && quint8(rest.at(j + 1)) == 0xF0))
                j += quint8(rest.at(j)) == 0xFF ? 2 : 1;
            const QByteArray message = rest.mid(i, j + 2 - i);
            if (!message.startsWith(QByteArray("\xFF\xFA\x2C\x6B", 4)))
                kept += message;
            i = j + 2;
            continue;
        }
        kept += rest.at(i++);
    }
    return {answers, kept};
}

// What the relay brings reaches the port unchanged in order, what the port sends reaches
// the relay, and the answers are the same, whether the relay's bytes come whole or byte by
// byte (option answers and the rest each in their order; see peerfuzz::replyStreams).
inline QString relayMessageViolation(const QByteArray &script)
{
    const RelayRun whole = playRelay(script, false);
    if (!whole.broken.isEmpty())
        return whole.broken;
    const RelayRun bytes = playRelay(script, true);
    if (!bytes.broken.isEmpty())
        return bytes.broken + QStringLiteral(" (byte by byte)");
    if (whole.written != bytes.written)
        return QStringLiteral("the port got %1 bytes whole, %2 byte by byte")
            .arg(whole.written.size())
            .arg(bytes.written.size());
    if (whole.lines != bytes.lines || whole.port != bytes.port)
        return QStringLiteral("the port was set \"%1 %2\" whole, \"%3 %4\" byte by byte")
            .arg(whole.lines, whole.port, bytes.lines, bytes.port);
    if (withoutModemNotices(whole.sent) != withoutModemNotices(bytes.sent))
        return QStringLiteral("the relay got %1 whole, %2 byte by byte")
            .arg(QString::fromLatin1(whole.sent.toHex()), QString::fromLatin1(bytes.sent.toHex()));
    return {};
}

// A settings snapshot from the service: refused with nothing changed, or taken, and then
// the snapshot of what was taken brings the same settings onto the defaults again.
inline QString syncSettingsViolation(const QByteArray &input)
{
    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (!document.isObject())
        return {};
    const QJsonObject snapshot = document.object();
    const QString cid = QLatin1String(kCid);
    SessionState state;
    int language = 1;
    const QJsonObject before = SyncService::toSnapshot(state, cid, language, true);
    if (!SyncService::applySnapshot(snapshot, &state, &language)) {
        if (SyncService::toSnapshot(state, cid, language, true) != before || language != 1)
            return QStringLiteral("a refused snapshot changed the settings");
        return {};
    }
    const QJsonObject taken = SyncService::toSnapshot(state, cid, language, true);
    SessionState again;
    int languageAgain = 1;
    if (!SyncService::applySnapshot(taken, &again, &languageAgain))
        return QStringLiteral("the snapshot of what was taken is refused");
    const QJsonObject second = SyncService::toSnapshot(again, cid, languageAgain, true);
    if (second != taken) {
        for (auto it = taken.begin(); it != taken.end(); ++it) {
            if (second.value(it.key()) != it.value())
                return QStringLiteral("\"%1\" comes back as %2 instead of %3")
                    .arg(it.key(),
                         QString::fromUtf8(QJsonDocument(QJsonObject{{"v", second.value(it.key())}})
                                               .toJson(QJsonDocument::Compact)),
                         QString::fromUtf8(QJsonDocument(QJsonObject{{"v", it.value()}})
                                               .toJson(QJsonDocument::Compact)));
        }
        return QStringLiteral("the settings taken come back changed");
    }
    return {};
}

} // namespace servicefuzz
