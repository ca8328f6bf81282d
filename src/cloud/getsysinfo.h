#pragma once

#include <QString>

// The operating system's machine identifier, trimmed (platform::machineGuid). Without
// one: a new random UUID each call, with a warning; the device id made from it is kept,
// so its hash part stays fixed afterwards.
QString get_machine_guid();
