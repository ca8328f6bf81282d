#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// A marked moment of a session, optionally of one port.
struct ReplayBookmark
{
    QString id; // "b" followed by a number from 1, once normalized
    qint64 t = 0;
    QString port; // empty for the whole session
    QString name;
    QString note;
};
Q_DECLARE_METATYPE(ReplayBookmark)

// The ordered bookmark list a replay document edits: stable ids that are never reused,
// a fixed order (time, then id number, numbered first, then id text) and a dirty flag.
// Plain class; no signals, no storage of its own.
class ReplayBookmarks
{
public:
    static bool lessThan(const ReplayBookmark &a, const ReplayBookmark &b);
    static QList<ReplayBookmark> normalized(QList<ReplayBookmark> list);
    // The number of an id of the form "b<1..999999999>" in canonical decimal, else -1.
    static int idNumber(const QString &id);

    void reset(const QList<ReplayBookmark> &list);
    ReplayBookmark add(qint64 t, const QString &port, const QString &name, const QString &note);
    bool update(const QString &id, const QString &name, const QString &note);
    bool remove(const QString &id);
    int indexOf(const QString &id) const;
    int next(qint64 t, const QString &id) const;
    int previous(qint64 t, const QString &id) const;

    const QList<ReplayBookmark> &list() const { return m_list; }
    bool dirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }
    int nextId() const { return m_nextId; }

private:
    QList<ReplayBookmark> m_list;
    int m_nextId = 1;
    bool m_dirty = false;
};
