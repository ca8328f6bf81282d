#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QSettings;

// The send history's retention: the cap that keeps a history within a number of entries
// and bytes, the merge of two histories, and the archive that keeps what the cap cut off,
// shared by every pane in the per-user settings. Plain functions and a small value object
// over a settings store; no widgets, no signals.
namespace quota {

// The most a history keeps; 0 or less in a field means no limit there. Bytes count the
// entries' UTF-8 sizes.
struct HistoryCap
{
    qint64 entries = 0;
    qint64 bytes = 0;
};

// The cap of every pane's history and of the shared archive.
inline constexpr HistoryCap kSendHistoryCap{1000, 102400};

// What a cap keeps and what it cuts, each in its original order.
struct HistoryCut
{
    QStringList kept;
    QStringList cut;
};

// The sum of the entries' UTF-8 sizes.
qint64 historyBytes(const QList<QString> &history);

// The longest prefix within both limits, never empty when the history is not (an over-long
// first entry stays alone); the rest is cut.
HistoryCut capHistory(const QList<QString> &history, const HistoryCap &cap);

// `first` followed by `second`, without empty entries and later repeats, capped.
HistoryCut mergeHistory(const QList<QString> &first, const QList<QString> &second,
                        const HistoryCap &cap);

// The entries every pane's cap cut off, most recently cut first, in the setting
// "SendHistoryArchive" of the store it is given (not owned). Without a store it is empty
// and every change does nothing.
class SendHistoryArchive
{
public:
    explicit SendHistoryArchive(QSettings *settings = nullptr) : m_settings(settings) {}

    QSettings *settings() const { return m_settings; }
    QStringList entries() const;
    void clear();
    // Each entry in UTF-8 followed by a line feed.
    QByteArray toText() const;
    // Puts cut entries in front of the archived ones, without repeats, under `cap` (what
    // the archive's own cap cuts is lost); writes nothing when that changes nothing.
    // Returns how many of the stored entries were not archived before.
    int stash(const QList<QString> &cut, const HistoryCap &cap);
    // The history with the archived entries merged in after it, under `cap`; archived
    // entries that did not fit stay archived, the others leave the archive.
    QStringList takeMergedInto(const QList<QString> &history, const HistoryCap &cap);

private:
    void store(const QStringList &entries);

    QSettings *m_settings = nullptr;
};

} // namespace quota
