#pragma once

#include <QString>
#include <QStringList>

// The operating system's lasting machine identifier, the input of the device id. Windows
// keeps it in the registry ("MachineGuid" under HKLM\SOFTWARE\Microsoft\Cryptography);
// here it is the systemd machine-id file, else the D-Bus one. Empty when none can be read.
namespace platform {

QString machineGuid();

// The files machineGuid() reads, first readable non-empty one wins. Tests point them
// elsewhere; an empty list restores the system's. Returns the list in force before.
QStringList setMachineIdFiles(const QStringList &files);

} // namespace platform
