#pragma once

#include "console/cloud_console_service.h"

namespace consoletest {

// The live console's timers made quick for tests against the stand-in: the heartbeat,
// the poll ladder, uploads, result retries, the socket watchdog and snapshots.
inline CloudConsoleService::Intervals quickIntervals()
{
    CloudConsoleService::Intervals i;
    i.heartbeatMs = 400;
    i.pollLadderMs = {150, 250, 350, 450};
    i.uploadMs = 150;
    i.resultRetryMs = 400;
    i.socketWatchdogMs = 300;
    i.snapshotMs = 1000;
    return i;
}

} // namespace consoletest
