#pragma once

#include "port/port_settings.h"

#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QSettings;
class QWidget;

// Keys of the per-user settings that other settings code shares with load and save.
namespace SettingsKeys {
inline constexpr char LastTargetHost[] = "LastTargetHost";
inline constexpr char LastTargetHosts[] = "LastTargetHosts";
inline constexpr char LastRxAutoFeedLine[] = "LastRxAutoFeedLine";
inline constexpr char LastRxLineEndingMode[] = "LastRxLineEndingMode";
inline constexpr char LastTxAutoFeedLine[] = "LastTxAutoFeedLine";
inline constexpr char LastTxLineEndingMode[] = "LastTxLineEndingMode";
} // namespace SettingsKeys

namespace SettingsKey {
// The Quick Settings groups whose field order and hidden fields are stored, in the order
// the stores write them: "connection", "controlLines", "receive", "send".
QStringList quickSettingsFieldGroupIds();
// The keys of a group's field order and hidden fields, in the store and in a project.
QString quickOrderKey(const QString &group);
QString quickHiddenKey(const QString &group);
// The field orders and hidden fields of the groups, both maps emptied first: a group stored
// with either key gets an entry in both (an absent key: an empty list).
void readQuickFields(QSettings &settings, QMap<QString, QStringList> *order,
                     QMap<QString, QStringList> *hidden);
// A group with an entry in either map writes both keys (a missing entry: an empty list); a
// group in neither writes nothing, so keys stored earlier stay.
void writeQuickFields(QSettings &settings, const QMap<QString, QStringList> &order,
                      const QMap<QString, QStringList> &hidden);
} // namespace SettingsKey

// The default port records every new pane, the settings panel and the settings loader
// start from, and the remembered application state moved between a SessionState and
// flat keys at the top level of a settings store, one key for each row of StoredFields.
// Static functions only; no state.
class SettingsService
{
public:
    SettingsService() = delete;

    // The state from the store, starting from defaults(). Never fails: a missing key gives
    // its default, and so does a number key whose value is no number; other values of the
    // wrong type convert as QVariant does.
    static SessionState load(QSettings &settings);
    // Writes every remembered key; removes nothing. The serial line keys are written only
    // for a serial connection, so they survive a session in another mode.
    static void save(QSettings &settings, const SessionState &state);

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
// Installed font families (default: QFontDatabase::families()). Tests install their
// own list, as machines differ in fonts; an empty function restores the default.
// Returns the lister installed before.
using FontFamilyLister = std::function<QStringList()>;
FontFamilyLister setFontFamilyLister(FontFamilyLister lister);
// Forgets the answers of fontFamilyAvailable and defaultMonospaceFamily (for tests).
void resetDisplayFontCaches();
// A normal-weight monospace font of the family when it is installed (else the default
// family), at pointSize points (12 when below 1).
QFont resolveDisplayFont(const QString &family, int pointSize);
// The family name a stored font keeps: the font's family up to its first comma.
QString fontFamilyForStore(const QFont &font);

namespace SettingsKey {
// The key of one field of bridge `index` in a settings store: "Bridge/<index>/<field>".
QString bridgeKey(int index, const char *field);
} // namespace SettingsKey
