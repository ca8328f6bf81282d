#pragma once

#include <QString>

// This computer's user-visible device name and the remembered guest name, read afresh
// from the per-user settings on every call ("DeviceName", "ValueD", "RelayGuestName").
class DeviceIdentity
{
public:
    DeviceIdentity() = delete;

    // "DeviceName" when set, else defaultName of "ValueD" and the system's product type.
    static QString name();
    // Stores the name trimmed and cut to 64 characters; a blank one removes "DeviceName".
    static void setName(const QString &name);
    // "Windows", "macOS", "Linux" or "Computer" (no type), then " · " and the last four
    // characters of the id in upper case (the whole id when shorter); the word alone for an
    // empty id.
    static QString defaultName(const QString &cid, const QString &osType);
    static QString savedGuestName();

private:
    static QString capped(const QString &name);
};
