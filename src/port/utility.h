#pragma once

#include <QLoggingCategory>

// Logging categories of the program. Each is enabled from the info level, so
// debug lines stay off unless logging rules switch them on.
const QLoggingCategory &lcApp();
const QLoggingCategory &lcCore();
const QLoggingCategory &lcTerminal();
const QLoggingCategory &lcSettings();
const QLoggingCategory &lcCloud();
