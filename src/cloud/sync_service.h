#pragma once

#include "port/port_settings.h"

#include <QJsonObject>
#include <QString>

// The remembered session settings as the JSON object the cloud keeps for settings sync, and
// back. Static functions only: no state, no network, no settings store; the caller gives the
// device id, the interface language and the send-history choice and stores what it gets.
// Reading is strict about JSON types and takes a value only within what this computer's own
// readers and editors accept; anything else keeps the local value.
class SyncService
{
public:
    SyncService() = delete;

    // The snapshot of `state`; "send_history" only when asked for. Never fails.
    static QJsonObject toSnapshot(const SessionState &state, const QString &cid, int language,
                                  bool includeSendHistory);
    // Applies a snapshot onto *state. False, with *state and *language untouched, for a null
    // state or a snapshot of another schema or version. `language` may be null; otherwise
    // it holds the value to keep and receives the snapshot's.
    static bool applySnapshot(const QJsonObject &snapshot, SessionState *state, int *language);
};
