#pragma once

#include <QJsonObject>
#include <QLatin1String>
#include <QObject>
#include <QString>

// The 32 characters of an invite code: digits and capital letters without I, L, O and U,
// which read too much like 1, 1, 0 and V. The cloud service issues codes from it and the
// guest side checks typed codes against it.
inline constexpr QLatin1String kInviteCodeAlphabet("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
inline constexpr int kInviteCodeLength = 12;

// The invite code in its 12-character form, or an empty string when the text is not an
// invite code. Accepts the code with or without "-" and blanks, in any case, with the
// look-alike letters I, L and O for 1, 1 and 0, or as an invite link whose last path
// section is the code (a query, a fragment and trailing slashes are ignored).
QString normalizeInviteCode(const QString &text);

// The guest side of a live relay: turns the chosen remote port (one of the account's own
// devices, or an invite code of someone's guest share) into a relay ticket through the
// cloud service. A pane owns one and starts it when its live-relay connection opens; on
// ready the pane dials the relay gateway with the ticket.
//
// Every request it sends carries its own "relayop:" tag, also the lookup of the account's
// relay targets, so two connectors (or the remote-port dialog) never take each other's
// replies or errors.
class RelayConnector : public QObject
{
    Q_OBJECT

public:
    enum Stage : int {
        Idle = 0,
        LookingUpTargets = 1,
        OpeningSession = 2,
        Joining = 3,
        ConsentMissing = 4,
    };

    explicit RelayConnector(QObject *parent = nullptr);

    // Resolves a port of one of the account's own devices and opens a relay session to it.
    void open(const QString &cid, const QString &portName, const QString &portKey);
    // Joins a guest share; the code goes to the service as typed (a link or a grouped code).
    void openWithCode(const QString &code, const QString &passcode, const QString &guestName);
    // Back to idle without a word; replies that come later are ignored.
    void cancel();

    // True while a request is pending or a failure is about to be reported.
    bool isActive() const { return m_active; }
    int stage() const { return m_stage; }
    // The tag of the pending request ("relayop:" and a UUID); empty when none.
    QString requestTag() const { return m_requestTag; }

    // The invite code in its 12-character form, or empty when the text is none.
    static QString normalizeCode(const QString &text);

signals:
    void ready(QString ticket, QString relayId, QString portKey, QString guestToken);
    void failed(QString reason);

private slots:
    void onRelayOperationResponse(const QJsonObject &response, const QString &requestTag);
    void onNetworkError(const QString &domain, const QString &message, const QString &detail);

private:
    static QJsonObject resolvePort(const QJsonObject &device, const QString &portName,
                                   const QString &portKey);
    void takeTargets(const QJsonObject &response);
    void finishSession(const QJsonObject &response);
    void fail(const QString &reason);
    void failWithoutConsent();
    static QString newRequestTag();

    int m_stage = Idle;
    bool m_active = false;
    QString m_cid;
    QString m_portName;
    QString m_portKey;
    QString m_code;
    QString m_passcode;
    QString m_guestName;
    QString m_requestTag;
};
