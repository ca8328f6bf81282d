#include "port/utility.h"

Q_LOGGING_CATEGORY(lcAppCategory, "vyn.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCoreCategory, "vyn.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTerminalCategory, "vyn.terminal", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettingsCategory, "vyn.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCloudCategory, "vyn.cloud", QtInfoMsg)

const QLoggingCategory &lcApp() { return lcAppCategory(); }
const QLoggingCategory &lcCore() { return lcCoreCategory(); }
const QLoggingCategory &lcTerminal() { return lcTerminalCategory(); }
const QLoggingCategory &lcSettings() { return lcSettingsCategory(); }
const QLoggingCategory &lcCloud() { return lcCloudCategory(); }
