#pragma once

#include <QString>

// A new device id for this computer: a random UUID in its 36-character text form (no
// braces). The cloud account's device identity takes it as this computer's id.
QString generateCid();
