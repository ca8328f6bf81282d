/*
 * Decides which history entries stay and moves the rest to and from a shared archive in the
 * settings. Lists run from the entry to keep longest to the one to drop first, so joining order
 * sets priority: `stash` puts new cuts ahead of the archive, while `takeMergedInto` puts the
 * pane's history ahead of it. Both remove repeats, then cap.
 */
#include "terminal/send_history_policy.h"

#include "port/settings_file.h"

#include <QSet>
#include <QSettings>

namespace quota {

namespace {

const QString kArchiveKey = QStringLiteral("SendHistoryArchive");

qint64 utf8Size(const QString &text)
{
    // Plain ASCII, the common case, is counted without a conversion; anything else is
    // measured by the conversion itself, so odd input (lone surrogates) counts as stored.
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return text.toUtf8().size();
    }
    return text.size();
}

QStringList dedupe(const QList<QString> &entries)
{
    QStringList out;
    out.reserve(entries.size());
    QSet<QString> seen;
    seen.reserve(entries.size());
    // The first occurrence wins, so an entry found in both joined lists keeps its place from the
    // front one.
    for (const QString &entry : entries) {
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        seen.insert(entry);
        out << entry;
    }
    return out;
}

} // namespace

qint64 historyBytes(const QList<QString> &history)
{
    qint64 total = 0;
    for (const QString &entry : history)
        total += utf8Size(entry);
    return total;
}

HistoryCut capHistory(const QList<QString> &history, const HistoryCap &cap)
{
    HistoryCut result;
    qint64 bytes = 0;
    qsizetype keep = 0;
    // Stops at the first entry that does not fit, even if a later, shorter one would. With a limit
    // of 10 bytes, sizes 6, 3, 4, 1 keep two entries (9 bytes) and cut two.
    for (; keep < history.size(); ++keep) {
        const qint64 next = bytes + utf8Size(history.at(keep));
        const bool fits =
            (cap.entries <= 0 || keep + 1 <= cap.entries) && (cap.bytes <= 0 || next <= cap.bytes);
        if (keep > 0 && !fits)
            break;
        bytes = next;
    }
    result.kept = history.first(keep);
    result.cut = history.sliced(keep);
    return result;
}

HistoryCut mergeHistory(const QList<QString> &first, const QList<QString> &second,
                        const HistoryCap &cap)
{
    return capHistory(dedupe(first + second), cap);
}

QStringList SendHistoryArchive::entries() const
{
    return m_settings ? m_settings->value(kArchiveKey).toStringList() : QStringList();
}

void SendHistoryArchive::clear()
{
    if (m_settings)
        SettingsFile::update(*m_settings, [](QSettings &s) { s.remove(kArchiveKey); });
}

QByteArray SendHistoryArchive::toText() const
{
    QByteArray text;
    for (const QString &entry : entries()) {
        text += entry.toUtf8();
        text += '\n';
    }
    return text;
}

// Needs a settings store; both callers return before this when there is none.
void SendHistoryArchive::store(const QStringList &list)
{
    SettingsFile::update(*m_settings, [&](QSettings &s) {
        if (list.isEmpty())
            s.remove(kArchiveKey);
        else
            s.setValue(kArchiveKey, list);
    });
}

int SendHistoryArchive::stash(const QList<QString> &cut, const HistoryCap &cap)
{
    if (!m_settings || cut.isEmpty())
        return 0;
    const QStringList archived = entries();
    const QStringList next = capHistory(dedupe(cut + archived), cap).kept;
    if (next == archived)
        return 0;
    store(next);
    const QSet<QString> before(archived.cbegin(), archived.cend());
    // Counts additions only: archived b, c and cut a, b store a, b, c and return 1. A mere change
    // of order is written too, but returns 0.
    int added = 0;
    for (const QString &entry : next) {
        if (!before.contains(entry))
            ++added;
    }
    return added;
}

QStringList SendHistoryArchive::takeMergedInto(const QList<QString> &history, const HistoryCap &cap)
{
    const HistoryCut merged = mergeHistory(history, entries(), cap);
    if (!m_settings)
        return merged.kept;
    // The overflow replaces the archive, so entries now in the returned list are no longer stored
    // and the caller must keep that list. What exceeds the cap a second time is dropped.
    store(merged.cut.isEmpty() ? QStringList() : capHistory(merged.cut, cap).kept);
    return merged.kept;
}

} // namespace quota
