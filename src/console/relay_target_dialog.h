#pragma once

#include <QString>

// The remote-port picker of a live-relay connection. For now only the choice it hands
// back is declared: the forms that offer the picker run it through a replaceable picker
// function (ConnectionSettingsWidget::setRelayTargetPicker), which answers "not chosen"
// until the picker itself exists.
class RelayTargetDialog
{
public:
    // The chosen remote port. An own-device target fills cid, deviceName, sessionId,
    // portKey and portName; an invite target fills code, passcode, guestName, portName
    // (the shared port's name) and label.
    struct Target
    {
        int kind = 0; // 0 a port of one of the account's own devices, 1 an invite code
        QString cid;
        QString deviceName;
        QString sessionId;
        QString portKey;
        QString portName;
        QString code;
        QString passcode;
        QString guestName;
        QString label;
    };
};
