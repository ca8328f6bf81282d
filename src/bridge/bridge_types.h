#pragma once

// How several TCP clients of one port share it. Stored and exchanged as the plain
// numbers below (settings, project files, the diagnostic pack).
enum class FanoutMode : int {
    AllClientsShare = 0,
    OneClientAtATime = 1,
    TakeTurns = 2,
};
