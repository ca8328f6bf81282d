// The browser's commands: each is checked (repeat, kind, permission, run, port), carried
// out through the port's ConsolePort interface, and answered by exactly one result, which
// stays on hand until the service confirms it and is sent at most three times.
#include "console/cloud_console_service.h"

#include "cloud/network_services.h"
#include "console/console_socket.h"

namespace {

// Every command walks the same ladder in executeCommand, and the first check that fails reports a
// failed result and ends the walk. The kind decides which permission rule applies and which helper
// does the work: port control and relays have their own, while the two sends run inline. Outcomes
// decided here go through reportResult, which files the result in m_unconfirmed before sendResult
// picks the socket or HTTP. The retry tick later walks that table and sends again whatever is
// still in it.
enum class Kind { Snapshot, Send, Control, Relay, Unknown };

// Names are matched exactly and anything else becomes Unknown, which is answered as a failure, not
// ignored. A name added to Send or Control also needs its own branch further down, because the
// last branch there takes every name not tested before it.
Kind kindOf(const QString &name)
{
    if (name == QLatin1String("request_snapshot"))
        return Kind::Snapshot;
    if (name == QLatin1String("send_text") || name == QLatin1String("send_hex"))
        return Kind::Send;
    if (name == QLatin1String("open_port") || name == QLatin1String("close_port") ||
        name == QLatin1String("set_port_config"))
        return Kind::Control;
    if (name == QLatin1String("open_relay"))
        return Kind::Relay;
    return Kind::Unknown;
}

_tagLineEndingMode lineEndingOf(const QString &name)
{
    // The names are compared exactly: "CRLF" sends no ending.
    if (name == QLatin1String("cr"))
        return LineEndingCR;
    if (name == QLatin1String("lf"))
        return LineEndingLF;
    if (name == QLatin1String("crlf"))
        return LineEndingCRLF;
    return LineEndingNone;
}

} // namespace

void CloudConsoleService::executeCommand(const QJsonObject &command)
{
    const QString id = command.value(QLatin1String("command_id")).toString();
    // A command without an id cannot be answered, and a repeated id was already handled, so both
    // are dropped with no result.
    if (id.isEmpty() || m_seenIds.contains(id))
        return;
    // The id is recorded before any check, so a refused command is not tried again under the same
    // id either.
    m_seenIds.insert(id);
    m_seenOrder.append(id);
    // The set answers the lookup and the list keeps the arrival order, so both must lose the same
    // id. With kSeenIds at 128, the 129th id pushes out the first, which would count as new if it
    // came again.
    while (m_seenOrder.size() > kSeenIds)
        m_seenIds.remove(m_seenOrder.takeFirst());

    const QString name = command.value(QLatin1String("command")).toString();
    const Kind kind = kindOf(name);
    // A snapshot request is answered ahead of the permission, session and port checks, so it works
    // with every switch off.
    if (kind == Kind::Snapshot) {
        uploadSnapshot();
        reportResult(id, true, QString(), QString());
        return;
    }
    if (kind == Kind::Unknown) {
        reportResult(id, false, QStringLiteral("internal_error"),
                     QStringLiteral("unsupported command: %1").arg(name));
        return;
    }
    const QString shareId = command.value(QLatin1String("share_id")).toString();
    const QString portKey = command.value(QLatin1String("port_key")).toString();
    const QString denied = QStringLiteral("permission_denied");
    if (kind == Kind::Send) {
        // A share id hands the decision to that share alone, and the owner's switch counts only
        // when there is none. The last argument asks for sending, not control.
        if (!shareId.isEmpty() ? !webConsented(portKey, shareId, false) : !m_allowRemoteSend) {
            reportResult(id, false, denied,
                         !shareId.isEmpty()
                             ? QStringLiteral("the share does not allow sending from a browser")
                             : QStringLiteral("remote send is disabled on the device"));
            return;
        }
    } else if (kind == Kind::Control) {
        if (!shareId.isEmpty() ? !webConsented(portKey, shareId, true) : !m_allowPortControl) {
            reportResult(
                id, false, denied,
                !shareId.isEmpty()
                    ? QStringLiteral("the share does not allow port control from a browser")
                    : QStringLiteral("remote port control is disabled on the device"));
            return;
        }
    }
    const QJsonObject payload = command.value(QLatin1String("payload")).toObject();
    if (kind == Kind::Relay) {
        // Consent comes from the share the payload names. A guest's command (it carries a
        // "share_id") must name that same share, so leaving the id out of the payload
        // cannot turn a guest into the owner and fall back to the Live Relay switch.
        const bool named = payload.contains(QLatin1String("share_id"));
        const QString relayShare = payload.value(QLatin1String("share_id")).toString();
        const bool guestMismatch = !shareId.isEmpty() && (!named || relayShare != shareId);
        if (guestMismatch || !relayConsented(portKey, relayShare)) {
            reportResult(id, false, denied,
                         named || !shareId.isEmpty()
                             ? QStringLiteral("this computer holds no such share")
                             : QStringLiteral("cloud relay is disabled on the device"));
            return;
        }
    }
    // Checked after permission, so a command addressed to another session learns of the mismatch
    // only if it was allowed at all.
    if (command.value(QLatin1String("session_id")).toString() != m_sessionId) {
        reportResult(id, false, QStringLiteral("session_mismatch"), QString());
        return;
    }
    ConsolePort *port = findPort(portKey);
    if (!port) {
        reportResult(id, false, QStringLiteral("port_not_found"), QString());
        return;
    }
    if (kind == Kind::Control) {
        executePortControl(id, name, port, payload);
        return;
    }
    if (kind == Kind::Relay) {
        executeOpenRelay(id, port, payload);
        return;
    }
    QString code;
    QString message;
    if (name == QLatin1String("send_text")) {
        const QString text = payload.value(QLatin1String("text")).toString();
        if (text.isEmpty()) {
            reportResult(id, false, QStringLiteral("internal_error"),
                         QStringLiteral("empty payload"));
            return;
        }
        // A missing line_ending reads as an empty string and so adds no ending.
        const bool ok = port->consoleWriteText(
            text, lineEndingOf(payload.value(QLatin1String("line_ending")).toString()), &code,
            &message);
        reportResult(id, ok, ok ? QString() : code, ok ? QString() : message);
        return;
    }
    // fromHex skips characters that are not hex digits: "0D 0A" gives two bytes, while "xyz" gives
    // none and fails as an empty payload.
    const QByteArray bytes =
        QByteArray::fromHex(payload.value(QLatin1String("hex")).toString().toLatin1());
    if (bytes.isEmpty()) {
        reportResult(id, false, QStringLiteral("internal_error"), QStringLiteral("empty payload"));
        return;
    }
    const bool ok = port->consoleWriteBytes(bytes, &code);
    reportResult(id, ok, ok ? QString() : code, QString());
}

void CloudConsoleService::executePortControl(const QString &commandId, const QString &command,
                                             ConsolePort *port, const QJsonObject &payload)
{
    // Opening and closing return no error code, so this default is what their failures report.
    // Only consoleApplyConfig can replace it.
    QString code = QStringLiteral("internal_error");
    QString message;
    bool ok = false;
    if (command == QLatin1String("open_port"))
        ok = port->consoleOpenPort(&message);
    else if (command == QLatin1String("close_port"))
        ok = port->consoleClosePort();
    else
        ok = port->consoleApplyConfig(payload, &code, &message);
    // The message is passed on success too, unlike for the sends, while the code is blanked.
    reportResult(commandId, ok, ok ? QString() : code, message);
    // The snapshot follows the result even after a failure, so the browser's port list shows the
    // state the port really ended in.
    uploadSnapshot();
}

void CloudConsoleService::reportResult(const QString &commandId, bool ok, const QString &errorCode,
                                       const QString &message)
{
    QJsonObject result{
        {QStringLiteral("cid"), m_cid},
        {QStringLiteral("status"), ok ? QStringLiteral("succeeded") : QStringLiteral("failed")}};
    if (!errorCode.isEmpty())
        result.insert(QStringLiteral("error_code"), errorCode);
    if (!message.isEmpty())
        result.insert(QStringLiteral("message"), message);
    // Filed before sending, so the entry is there before any confirmation can arrive. The count
    // starts at 1 for the send on the next line.
    m_unconfirmed.insert(commandId, {result, 1});
    sendResult(commandId, result);
}

void CloudConsoleService::sendResult(const QString &commandId, const QJsonObject &result)
{
    if (useSocket()) {
        // The id goes into a copy because a frame has no other place for it, while the HTTP call
        // takes it as an argument. The stored result stays without it and can go out either way
        // later.
        QJsonObject frame = result;
        frame.insert(QStringLiteral("command_id"), commandId);
        sendSocketFrame(QStringLiteral("result"), frame);
        return;
    }
    tap(QStringLiteral("result:") + commandId, result);
    NetworkServices::instance()->consolePostResult(accessToken(), commandId, result);
}

void CloudConsoleService::resendUnconfirmedResults()
{
    for (auto it = m_unconfirmed.begin(); it != m_unconfirmed.end();) {
        // The count reaches 3 after the first send and two repeats, and the next pass drops the
        // entry unsent. erase returns the following entry, so this branch must not advance the
        // iterator itself.
        if (it->sends > 2) {
            it = m_unconfirmed.erase(it);
            continue;
        }
        ++it->sends;
        sendResult(it.key(), it->result);
        ++it;
    }
}

void CloudConsoleService::onResultRetryTick()
{
    // Without the socket this tick neither sends nor raises the counts, so entries keep their
    // remaining tries.
    if (useSocket())
        resendUnconfirmedResults();
}
