#pragma once

#include "bridge/bridge_types.h"

#include <QList>

class QSettings;

// Writes the bridge list into a settings store ("Bridge/Count" and one group
// "Bridge/<i>/" per bridge) and reads it back with every value made safe; records whose
// ends are missing are dropped. Serves the per-user settings and project files alike.
// No state: both functions are static.
class BridgeCodec
{
public:
    BridgeCodec() = delete;

    // Writes the list as held (no sanitizing) and removes the groups of a longer old list.
    static void save(QSettings &settings, const QList<BridgeConfig> &bridges);
    // At most the first 256 stored bridges, in index order, without the dropped ones.
    static QList<BridgeConfig> load(QSettings &settings);

    static constexpr int kMaxBridges = 256;
};
