#pragma once

#include "automation/auto_reply_engine.h"

#include <QString>

class QSettings;

// Stores one pane's auto-reply configuration under a key prefix ("LastAutoReply" in the
// per-user settings, "%1/AutoReply" in project files). Keys are written with full paths,
// so the prefix may hold slashes. Loading clamps every number to its range.
class AutoReplyCodec
{
public:
    static constexpr int kMaxRules = 256;

    static void save(QSettings &settings, const QString &prefix, const AutoReplyConfig &config);
    static AutoReplyConfig load(QSettings &settings, const QString &prefix);
};
