#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

// The stand-in's record of what reached it: every HTTP request with the headers the client
// is expected to set, every socket upgrade, every console frame in and out and every
// control message of the relay gateway. In memory only, bounded, oldest entries dropped.
namespace standin {

struct LogEntry
{
    qint64 seq = 0;
    qint64 time = 0;
    QString kind; // "http", "ws-open", "console-in", "console-out", "relay-out"
    QString method;
    QString path;
    QString query;
    QByteArray authorization;
    QByteArray guestToken;
    QByteArray acceptLanguage;
    QByteArray contentType;
    QByteArray body;
};

class StandinLog
{
public:
    void append(LogEntry entry);
    // Entries with a sequence number above `since`.
    QList<LogEntry> entries(qint64 since = 0) const;
    QJsonArray toJson(qint64 since = 0) const;
    qint64 lastSeq() const { return m_seq; }
    void clear();

private:
    QList<LogEntry> m_entries;
    qint64 m_seq = 0;
};

} // namespace standin
