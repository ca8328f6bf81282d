#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How urgent a sharing channel's state is, in rising order.
enum class LiveSyncLevel : int { Inactive = 0, Shared = 1, InUse = 2, Problem = 3 };

// One way this computer's ports are shared right now (a bridge listener, the Live Console,
// Live Relay or Live Share), as the main window describes it. Texts are already translated.
struct LiveSyncState
{
    int kind = 0; // 0 bridge listener, 1 Live Console, 2 Live Relay, 3 Live Share
    LiveSyncLevel level = LiveSyncLevel::Inactive;
    int sharedCount = 0;
    int inUseCount = 0;
    QString name;
    QString detail;
    QStringList lines;
    QString stopHint;
};

// What the Live Sync indicator shows: the most urgent level, its headline, every active
// channel's lines and the distinct hints how to stop sharing.
struct LiveSyncSummary
{
    LiveSyncLevel level = LiveSyncLevel::Inactive;
    QString headline;
    QStringList lines;
    QStringList stopHints;
};

// Folds the channel states into one summary. Pure: no state of its own.
namespace LiveSyncStatus {
LiveSyncSummary summarize(const QList<LiveSyncState> &states);
} // namespace LiveSyncStatus
