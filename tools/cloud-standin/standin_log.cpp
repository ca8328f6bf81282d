/*
 * Keeps a bounded list of log entries in arrival order and hands it out as structs or JSON. The
 * sequence number given on append is the cursor with which a reader asks for newer entries.
 */
#include "standin_log.h"

#include "standin_types.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

void StandinLog::append(LogEntry entry)
{
    entry.seq = ++m_seq;
    entry.time = QDateTime::currentMSecsSinceEpoch();
    m_entries.append(std::move(entry));
    // Trims from the front, so the lowest sequence numbers go first.
    if (m_entries.size() > kMaxLogEntries)
        m_entries.erase(m_entries.begin(), m_entries.begin() + (m_entries.size() - kMaxLogEntries));
}

QList<LogEntry> StandinLog::entries(qint64 since) const
{
    QList<LogEntry> list;
    for (const LogEntry &entry : m_entries) {
        // Strictly above: numbering starts at 1, so 0 returns everything kept, and passing the
        // last number seen repeats nothing.
        if (entry.seq > since)
            list.append(entry);
    }
    return list;
}

QJsonArray StandinLog::toJson(qint64 since) const
{
    QJsonArray list;
    for (const LogEntry &entry : entries(since)) {
        QJsonObject json{
            {QStringLiteral("seq"), entry.seq},
            {QStringLiteral("time"), entry.time},
            {QStringLiteral("kind"), entry.kind},
            {QStringLiteral("method"), entry.method},
            {QStringLiteral("path"), entry.path},
            {QStringLiteral("query"), entry.query},
            {QStringLiteral("authorization"), QString::fromUtf8(entry.authorization)},
            {QStringLiteral("guest_token"), QString::fromUtf8(entry.guestToken)},
            {QStringLiteral("accept_language"), QString::fromUtf8(entry.acceptLanguage)},
            {QStringLiteral("content_type"), QString::fromUtf8(entry.contentType)},
            {QStringLiteral("body"), QString::fromUtf8(entry.body)}};
        // A JSON body is also given parsed, so jq can look inside it.
        const QJsonDocument document = QJsonDocument::fromJson(entry.body);
        // Arrays and plain text get no "json" member and appear only in "body".
        if (document.isObject())
            json.insert(QStringLiteral("json"), document.object());
        list.append(json);
    }
    return list;
}

void StandinLog::clear()
{
    // The counter keeps running: after entry 5 and a clear the next is 6, so a reader's old cursor
    // still works.
    m_entries.clear();
}

} // namespace standin
