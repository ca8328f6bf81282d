/*
 * Turns a chosen remote port or an invite code into a relay ticket. A chosen port takes two
 * requests, a lookup of the account's devices and then the opening of a session; a code takes a
 * single join. Replies and errors arrive through signals of the shared network object, so each
 * request gets a fresh tag and whatever carries another tag is ignored. An attempt ends in ready
 * or failed unless it is cancelled or replaced by a newer one, and the state is reset before
 * either signal goes out.
 */
#include "console/relay_connector.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"

#include <QJsonArray>
#include <QTimer>
#include <QUuid>

QString normalizeInviteCode(const QString &text)
{
    QString code = text.trimmed();
    // An invite link: keep only its last path section. Text without "/" is taken as typed,
    // so a "?" there is not cut off and makes the code invalid.
    if (!code.isEmpty() && code.contains(QLatin1Char('/'))) {
        // The query and fragment go first, since a "/" inside them would be taken for the last
        // path separator. For example "host/j/ab-io/?x=1" becomes "host/j/ab-io/", loses its
        // trailing slash and leaves "ab-io".
        const int query = code.indexOf(QLatin1Char('?'));
        if (query >= 0)
            code.truncate(query);
        const int fragment = code.indexOf(QLatin1Char('#'));
        if (fragment >= 0)
            code.truncate(fragment);
        while (code.endsWith(QLatin1Char('/')))
            code.chop(1);
        code = code.mid(code.lastIndexOf(QLatin1Char('/')) + 1);
    }
    code = code.toUpper();
    QString cleaned;
    cleaned.reserve(code.size());
    for (const QChar c : qAsConst(code)) {
        if (c == QLatin1Char('-') || c.isSpace())
            continue;
        // Letters easily mistaken for digits are read as those digits, so "AB-IO" becomes "AB10".
        // This has to happen before the alphabet check below.
        if (c == QLatin1Char('I') || c == QLatin1Char('L'))
            cleaned.append(QLatin1Char('1'));
        else if (c == QLatin1Char('O'))
            cleaned.append(QLatin1Char('0'));
        else
            cleaned.append(c);
    }
    // Counted after dashes and spaces are dropped, so a code may be typed in groups of any size.
    if (cleaned.size() != kInviteCodeLength)
        return {};
    for (const QChar c : qAsConst(cleaned)) {
        if (!kInviteCodeAlphabet.contains(c))
            return {};
    }
    return cleaned;
}

RelayConnector::RelayConnector(QObject *parent) : QObject(parent)
{
    NetworkServices *services = NetworkServices::instance();
    connect(services, &NetworkServices::relayOperationResponse, this,
            &RelayConnector::onRelayOperationResponse);
    connect(services, &NetworkServices::networkError, this, &RelayConnector::onNetworkError);
}

QString RelayConnector::normalizeCode(const QString &text)
{
    return normalizeInviteCode(text);
}

QString RelayConnector::newRequestTag()
{
    return QStringLiteral("relayop:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void RelayConnector::open(const QString &cid, const QString &portName, const QString &portKey)
{
    if (!PrivacyConsent::given()) {
        failWithoutConsent();
        return;
    }
    if (cid.isEmpty()) {
        fail(tr("No remote port has been chosen for this connection yet."));
        return;
    }
    // Kept for the second step: the lookup's reply is searched for this cid, then for the port's
    // name or key.
    m_cid = cid;
    m_portName = portName;
    m_portKey = portKey;
    m_code.clear();
    m_passcode.clear();
    m_guestName.clear();
    m_active = true;
    m_stage = LookingUpTargets;
    // The lookup carries this connector's own tag: under the shared "relay" tag another
    // connector in the same stage, or the remote-port dialog, would take its reply.
    m_requestTag = newRequestTag();
    NetworkServices::instance()->relayFetchTargets(AccountSession::instance()->accessToken(), cid,
                                                   m_requestTag);
}

void RelayConnector::openWithCode(const QString &code, const QString &passcode,
                                  const QString &guestName)
{
    if (!PrivacyConsent::given()) {
        failWithoutConsent();
        return;
    }
    if (normalizeCode(code).isEmpty()) {
        fail(tr("That does not look like an invite code."));
        return;
    }
    // Clears what an earlier open() left, so the fields describe one kind of attempt at a time.
    m_cid.clear();
    m_portName.clear();
    m_portKey.clear();
    m_code = code;
    m_passcode = passcode;
    m_guestName = guestName;
    m_requestTag = newRequestTag();
    m_active = true;
    m_stage = Joining;
    NetworkServices::instance()->relayJoin(code, passcode, guestName, m_requestTag);
}

void RelayConnector::cancel()
{
    // Sends nothing to the server. With the tag empty, a reply or error still on its way matches
    // no request and is dropped.
    m_stage = Idle;
    m_active = false;
    m_requestTag.clear();
}

void RelayConnector::onRelayOperationResponse(const QJsonObject &response,
                                              const QString &requestTag)
{
    if (!m_active || m_requestTag.isEmpty() || requestTag != m_requestTag)
        return;
    if (m_stage == LookingUpTargets) {
        // The tag makes the reply this lookup's own: one without the device list is a
        // refusal, and it ends the attempt, since no other answer will come for it.
        if (response.contains(QLatin1String("devices"))) {
            takeTargets(response);
            return;
        }
        const QString description = response.value(QLatin1String("description")).toString();
        fail(description.isEmpty() ? tr("The relay could not be opened.") : description);
        return;
    }
    if (m_stage == OpeningSession || m_stage == Joining)
        finishSession(response);
}

void RelayConnector::takeTargets(const QJsonObject &response)
{
    QJsonObject device;
    bool found = false;
    for (const QJsonValue &value : response.value(QLatin1String("devices")).toArray()) {
        const QJsonObject candidate = value.toObject();
        if (candidate.value(QLatin1String("cid")).toString() == m_cid) {
            device = candidate;
            found = true;
            break;
        }
    }
    if (!found) {
        fail(tr("That computer is no longer bound to this account."));
        return;
    }
    QString name = device.value(QLatin1String("name")).toString();
    if (name.isEmpty())
        name = m_cid;
    // A missing "online" field reads as false, so such a device counts as offline.
    if (device.value(QLatin1String("online")).toBool() != true) {
        fail(tr("%1 is offline.").arg(name));
        return;
    }
    const QJsonObject port = resolvePort(device, m_portName, m_portKey);
    if (port.isEmpty()) {
        fail(
            tr("%1 no longer shares a port called \"%2\". Choose it again.").arg(name, m_portName));
        return;
    }
    // The port may have been found by name while its key has changed, so the key from the reply
    // replaces the remembered one and is used for the session and in ready.
    m_portKey = port.value(QLatin1String("port_key")).toString();
    m_stage = OpeningSession;
    // A new tag for the second request, so a repeated lookup reply can't be taken for the
    // session's answer.
    m_requestTag = newRequestTag();
    NetworkServices::instance()->relayOpenSession(
        AccountSession::instance()->accessToken(), m_cid,
        device.value(QLatin1String("session_id")).toString(), m_portKey, m_requestTag);
}

QJsonObject RelayConnector::resolvePort(const QJsonObject &device, const QString &portName,
                                        const QString &portKey)
{
    // A name match returns at once, while a key match is only held back until all ports are seen.
    // Looking for name "A" with key "k1" among ports "B"/"k1" and "A"/"k2" gives the second;
    // without a port named "A" it gives the first. An empty object means no relay-capable port
    // matched.
    QJsonObject byKey;
    for (const QJsonValue &value : device.value(QLatin1String("ports")).toArray()) {
        const QJsonObject port = value.toObject();
        if (port.value(QLatin1String("relay_capable")).toBool() != true)
            continue;
        if (!portName.isEmpty() && port.value(QLatin1String("display_name")).toString() == portName)
            return port;
        if (!portKey.isEmpty() && port.value(QLatin1String("port_key")).toString() == portKey)
            byKey = port;
    }
    return byKey;
}

void RelayConnector::finishSession(const QJsonObject &response)
{
    if (response.value(QLatin1String("status")).toBool() != true) {
        const QString description = response.value(QLatin1String("description")).toString();
        fail(description.isEmpty() ? tr("The relay could not be opened.") : description);
        return;
    }
    const QString ticket = response.value(QLatin1String("ticket")).toString();
    if (ticket.isEmpty()) {
        fail(tr("The server did not return a relay ticket."));
        return;
    }
    // A join learns the port from the service; a session keeps the port that was chosen.
    const QString portKey =
        m_stage == Joining ? response.value(QLatin1String("port_key")).toString() : m_portKey;
    // The port key is picked before this call because the choice depends on the stage, which is
    // reset here. Resetting before the signal lets a receiver start a new attempt from its slot
    // without having it wiped afterwards.
    cancel();
    emit ready(ticket, response.value(QLatin1String("relay_id")).toString(), portKey,
               response.value(QLatin1String("guest_token")).toString());
}

void RelayConnector::failWithoutConsent()
{
    // The failure is reported from the event loop, after the caller has returned from open() or
    // openWithCode(). Until then the attempt counts as active in a stage of its own; a cancel or a
    // new attempt changes that stage, and the check in the timer then stays silent.
    m_active = true;
    m_stage = ConsentMissing;
    m_requestTag.clear();
    QTimer::singleShot(0, this, [this] {
        if (m_active && m_stage == ConsentMissing)
            fail(tr("Live Relay needs the online features, which are off. Turn them on under "
                    "Help > Privacy and Online Features..."));
    });
}

void RelayConnector::onNetworkError(const QString &domain, const QString &message,
                                    const QString &detail)
{
    // Only this connector's own request: the shared "relay" tag belongs to others.
    if (!m_active || m_requestTag.isEmpty() || domain != m_requestTag)
        return;
    fail(detail.isEmpty() ? message : QStringLiteral("%1 (%2)").arg(message, detail));
}

void RelayConnector::fail(const QString &reason)
{
    // Reset first, so a slot connected to failed may retry at once and keep its new state.
    cancel();
    emit failed(reason);
}
