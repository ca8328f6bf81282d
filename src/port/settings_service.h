#pragma once

#include "port/port_settings.h"

#include <QFont>
#include <QString>

class QWidget;

// The default port records every new pane, the settings panel and the settings loader
// start from. Static functions only; no instance and no state.
class SettingsService
{
public:
    SettingsService() = delete;

    // The remembered application state as it is before anything was stored.
    static SessionState defaults();
    // Connection parameters of a new pane for the given serial port name (may be empty).
    static Settings defaultPortSettings(const QString &portName);
    // Receive, send, display and log options of a new pane.
    static FormatSetting defaultFormatSettings();
};

// Display fonts: every monospace text view takes a family that exists on this computer.
// Whether the family is installed (case-insensitive; false for a blank name). The answers
// are cached for the life of the process.
bool fontFamilyAvailable(const QString &family);
// The first installed of a fixed list of monospace families, else the system's
// fixed-pitch family; chosen once per process.
QString defaultMonospaceFamily();
// Gives the widget's font the default monospace family, keeping its size and weight.
void applyMonospaceFamily(QWidget *widget);
// A normal-weight monospace font of the family when it is installed (else the default
// family), at pointSize points (12 when below 1).
QFont resolveDisplayFont(const QString &family, int pointSize);
