/*
 * Holds bookmarks in the order lessThan() defines and numbers new ones. reset() loads a list
 * through normalized(), and add() inserts at the sorted place, so next() and previous() can take
 * the first hit of a linear scan as the nearest neighbour. update() edits name and note, which
 * play no part in the order, so nothing has to move. Edits that change something set the dirty
 * flag; reset() clears it.
 */
#include "replay/replay_bookmarks.h"

#include <QSet>

#include <algorithm>

int ReplayBookmarks::idNumber(const QString &id)
{
    if (id.size() < 2 || id.at(0) != QLatin1Char('b'))
        return -1;
    const QStringView rest = QStringView(id).mid(1);
    // Nine digits at most keeps toInt() in range, since 999999999 fits an int.
    if (rest.size() > 9)
        return -1;
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    if (rest.at(0) == QLatin1Char('0'))
        return -1; // "b0" and leading zeros are not canonical
    return rest.toInt();
}

bool ReplayBookmarks::lessThan(const ReplayBookmark &a, const ReplayBookmark &b)
{
    if (a.t != b.t)
        return a.t < b.t;
    const int na = idNumber(a.id);
    const int nb = idNumber(b.id);
    // Numbers are compared as numbers, so b9 comes before b10, which text order would reverse.
    if (na >= 0 && nb >= 0)
        return na < nb;
    if ((na >= 0) != (nb >= 0))
        return na >= 0;
    return a.id < b.id;
}

namespace {
int largestIdNumber(const QList<ReplayBookmark> &list)
{
    // Starting at 0 hides the -1 of ids without a number, so an empty list leads to b1.
    int largest = 0;
    for (const ReplayBookmark &b : list)
        largest = std::max(largest, ReplayBookmarks::idNumber(b.id));
    return largest;
}
} // namespace

QList<ReplayBookmark> ReplayBookmarks::normalized(QList<ReplayBookmark> list)
{
    // Counting from above the largest number keeps replacements clear of numbered ids further
    // down: b3, empty, b3 becomes b3, b4, b5.
    int n = largestIdNumber(list) + 1;
    QSet<QString> seen;
    for (ReplayBookmark &b : list) {
        if (b.id.isEmpty() || seen.contains(b.id))
            b.id = QStringLiteral("b%1").arg(n++);
        seen.insert(b.id);
    }
    std::stable_sort(list.begin(), list.end(), lessThan);
    return list;
}

void ReplayBookmarks::reset(const QList<ReplayBookmark> &list)
{
    m_list = normalized(list);
    m_dirty = false;
    m_nextId = largestIdNumber(m_list) + 1;
}

ReplayBookmark ReplayBookmarks::add(qint64 t, const QString &port, const QString &name,
                                    const QString &note)
{
    // Ids above the largest number have none, so a list read back from a file may already
    // hold the id that nextId names: skip it rather than hand out a duplicate.
    while (indexOf(QStringLiteral("b%1").arg(m_nextId)) >= 0)
        ++m_nextId;
    ReplayBookmark b{QStringLiteral("b%1").arg(m_nextId++), t, port, name, note};
    const auto at = std::upper_bound(m_list.begin(), m_list.end(), b, lessThan);
    m_list.insert(at, b);
    m_dirty = true;
    return b;
}

bool ReplayBookmarks::update(const QString &id, const QString &name, const QString &note)
{
    const int i = indexOf(id);
    if (i < 0)
        return false;
    ReplayBookmark &b = m_list[i];
    // Unchanged text still counts as success but leaves the dirty flag alone.
    if (b.name == name && b.note == note)
        return true;
    b.name = name;
    b.note = note;
    m_dirty = true;
    return true;
}

bool ReplayBookmarks::remove(const QString &id)
{
    const int i = indexOf(id);
    if (i < 0)
        return false;
    m_list.removeAt(i);
    m_dirty = true;
    return true;
}

int ReplayBookmarks::indexOf(const QString &id) const
{
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).id == id)
            return i;
    }
    return -1;
}

int ReplayBookmarks::next(qint64 t, const QString &id) const
{
    for (int i = 0; i < m_list.size(); ++i) {
        const ReplayBookmark &b = m_list.at(i);
        // An id makes the start a position within equal times. With b1 and b2 both at 5, next(5,
        // "b1") finds b2, while an empty id skips both.
        if (id.isEmpty() ? b.t > t : lessThan(ReplayBookmark{id, t, {}, {}, {}}, b))
            return i;
    }
    return -1;
}

int ReplayBookmarks::previous(qint64 t, const QString &id) const
{
    for (int i = int(m_list.size()) - 1; i >= 0; --i) {
        const ReplayBookmark &b = m_list.at(i);
        if (id.isEmpty() ? b.t < t : lessThan(b, ReplayBookmark{id, t, {}, {}, {}}))
            return i;
    }
    return -1;
}
