// The Live Sync indicator's summary of every sharing channel.
#include "cloud/live_sync_status.h"

#include <QCoreApplication>

namespace LiveSyncStatus {

LiveSyncSummary summarize(const QList<LiveSyncState> &states)
{
    // The defaults are also the answer for an empty list or one of inactive channels: level
    // Inactive, no lines, no hints.
    LiveSyncSummary summary;
    int shared = 0;
    int inUse = 0;
    int channelsInUse = 0;
    QString firstUser;
    QString firstProblem;
    for (const LiveSyncState &state : states) {
        if (state.level == LiveSyncLevel::Inactive)
            continue;
        // The comparison relies on the enum's values rising with urgency; reordering them would
        // change which state wins.
        if (int(state.level) > int(summary.level))
            summary.level = state.level;
        shared += state.sharedCount;
        inUse += state.inUseCount;
        // The counter is raised only for channels with a user, and the first of them supplies the
        // name, even if that name is empty.
        if (state.inUseCount > 0 && channelsInUse++ == 0)
            firstUser = state.name;
        // The first problem that has a detail text wins; later ones still add their lines.
        if (state.level == LiveSyncLevel::Problem && firstProblem.isEmpty())
            firstProblem = state.detail;
        summary.lines += state.lines;
        if (!state.stopHint.isEmpty() && !summary.stopHints.contains(state.stopHint))
            summary.stopHints.append(state.stopHint);
    }

    switch (summary.level) {
    case LiveSyncLevel::Inactive:
        summary.headline = QCoreApplication::translate("LiveSyncStatus", "Live Sync");
        break;
    case LiveSyncLevel::Shared:
        // Two channels sharing 2 and 3 ports give "Shared ×5".
        summary.headline =
            shared <= 1 ? QCoreApplication::translate("LiveSyncStatus", "Shared")
                        : QCoreApplication::translate("LiveSyncStatus", "Shared ×%1").arg(shared);
        break;
    case LiveSyncLevel::InUse:
        // A name is shown only when it stands for the single user; one channel with 2 users, or
        // two channels with 1 each, gives "In use ×2".
        if (channelsInUse == 1 && inUse == 1)
            summary.headline = firstUser.isEmpty()
                                   ? QCoreApplication::translate("LiveSyncStatus", "In use")
                                   : firstUser;
        else
            summary.headline =
                inUse <= 1 ? QCoreApplication::translate("LiveSyncStatus", "In use")
                           : QCoreApplication::translate("LiveSyncStatus", "In use ×%1").arg(inUse);
        break;
    case LiveSyncLevel::Problem:
        summary.headline = firstProblem.isEmpty()
                               ? QCoreApplication::translate("LiveSyncStatus", "Not listening")
                               : firstProblem;
        break;
    }
    return summary;
}

} // namespace LiveSyncStatus
