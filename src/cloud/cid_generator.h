#pragma once

#include <QString>
#include <QtGlobal>

// The device id (CID) of this computer: 36 lower-case hex digits in groups 8-4-4-4-12 —
// creation time, 16 random bits, "0001", "a0" and a check byte, and 48 bits of a salted
// SHA-256 of the machine identifier. Made once and kept in "ValueD" by the main window.

// A new id from the current time, the secure random source and get_machine_guid().
QString generateCid();
// Formats the five fields (hash: its low 48 bits) and adds the check byte: the sum of the
// 30 digit values, modulo 256.
QString assembleCid(quint32 time, quint16 random, quint16 fixed, quint8 marker, quint64 hash);
// Whether `cid` has the shape (either letter case) and a matching check byte.
bool validateCid(const QString &cid);
