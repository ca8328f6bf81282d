#include "port/settings_service.h"

#include "port/stored_fields.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QSettings>
#include <QWidget>

#include <limits>
#include <optional>

SessionState SettingsService::defaults()
{
    return SessionState();
}

Settings SettingsService::defaultPortSettings(const QString &portName)
{
    PaneRecord pane;
    pane.settings.useRemoteSerialConfig = true;
    StoredFields::give(defaults(), pane, StoredFields::Moment::NewPane);
    Settings &s = pane.settings;
    s.name = portName;
    // The texts of the default line values as the connection form shows them.
    s.dataBitsText = QString::number(s.dataBits);
    s.parityText = QStringLiteral("None");
    s.stopBitsText = QStringLiteral("1");
    s.flowControlText = QStringLiteral("None");
    return s;
}

FormatSetting SettingsService::defaultFormatSettings()
{
    PaneRecord pane;
    pane.format.SendInterval = 1000;
    pane.format.SendTimeUnit = 1;
    StoredFields::give(defaults(), pane, StoredFields::Moment::NewPane);
    return pane.format;
}

QStringList SettingsKey::quickSettingsFieldGroupIds()
{
    return {QStringLiteral("connection"), QStringLiteral("controlLines"), QStringLiteral("receive"),
            QStringLiteral("send")};
}

namespace {

FontFamilyLister &installedFontLister()
{
    static FontFamilyLister lister;
    return lister;
}

// Asking the font database is slow and views ask often; a font installed while the
// program runs is therefore seen only under names not asked for before.
QHash<QString, bool> &familyCache()
{
    static QHash<QString, bool> cache;
    return cache;
}

std::optional<QString> &monospaceFamilyCache()
{
    static std::optional<QString> family;
    return family;
}

} // namespace

FontFamilyLister setFontFamilyLister(FontFamilyLister lister)
{
    FontFamilyLister previous = std::move(installedFontLister());
    installedFontLister() = std::move(lister);
    return previous;
}

void resetDisplayFontCaches()
{
    familyCache().clear();
    monospaceFamilyCache().reset();
}

// The font database needs a GUI application; without one (a headless tool building a
// default SessionState) no family counts as installed and nothing is cached.
static bool fontDatabaseUsable()
{
    return installedFontLister() || qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

bool fontFamilyAvailable(const QString &family)
{
    if (family.trimmed().isEmpty() || !fontDatabaseUsable())
        return false;
    QHash<QString, bool> &cache = familyCache();
    const QString key = family.toCaseFolded();
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    const FontFamilyLister &lister = installedFontLister();
    const QStringList families = lister ? lister() : QFontDatabase::families();
    const bool available = families.contains(family, Qt::CaseInsensitive);
    cache.insert(key, available);
    return available;
}

QString defaultMonospaceFamily()
{
    std::optional<QString> &family = monospaceFamilyCache();
    if (family)
        return *family;
    if (!fontDatabaseUsable())
        return QStringLiteral("monospace");
    const QStringList candidates = {
        QStringLiteral("Consolas"),         QStringLiteral("Menlo"),
        QStringLiteral("SF Mono"),          QStringLiteral("Monaco"),
        QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
        QStringLiteral("Noto Sans Mono"),   QStringLiteral("Courier New")};
    for (const QString &candidate : candidates) {
        if (fontFamilyAvailable(candidate)) {
            family = candidate;
            return candidate;
        }
    }
    family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return *family;
}

void applyMonospaceFamily(QWidget *widget)
{
    if (!widget)
        return;
    QFont font = widget->font();
    font.setFamily(defaultMonospaceFamily());
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    widget->setFont(font);
}

QFont resolveDisplayFont(const QString &family, int pointSize)
{
    const QString chosen = fontFamilyAvailable(family) ? family : defaultMonospaceFamily();
    QFont font(chosen, pointSize < 1 ? 12 : pointSize, QFont::Normal, false);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    return font;
}

QString SettingsKey::quickOrderKey(const QString &group)
{
    return QStringLiteral("QuickSettings/Fields/%1/Order").arg(group);
}

QString SettingsKey::quickHiddenKey(const QString &group)
{
    return QStringLiteral("QuickSettings/Fields/%1/Hidden").arg(group);
}

void SettingsKey::readQuickFields(QSettings &settings, QMap<QString, QStringList> *order,
                                  QMap<QString, QStringList> *hidden)
{
    order->clear();
    hidden->clear();
    for (const QString &group : quickSettingsFieldGroupIds()) {
        const QString orderKey = quickOrderKey(group);
        const QString hiddenKey = quickHiddenKey(group);
        if (!settings.contains(orderKey) && !settings.contains(hiddenKey))
            continue;
        order->insert(group, settings.value(orderKey).toStringList());
        hidden->insert(group, settings.value(hiddenKey).toStringList());
    }
}

void SettingsKey::writeQuickFields(QSettings &settings, const QMap<QString, QStringList> &order,
                                   const QMap<QString, QStringList> &hidden)
{
    for (const QString &group : quickSettingsFieldGroupIds()) {
        if (!order.contains(group) && !hidden.contains(group))
            continue;
        settings.setValue(quickOrderKey(group), order.value(group));
        settings.setValue(quickHiddenKey(group), hidden.value(group));
    }
}

namespace {

// A stored value that is no number (or none that fits) reads as its fallback, as an absent
// one does: "LastBaudrate=abc" would otherwise give a baud rate of 0.
int readInt(QSettings &settings, const QString &key, int fallback)
{
    // Read at 64 bits: the variant's own conversion to int cuts 99999999999 to 1215752191.
    bool ok = false;
    const qint64 value = settings.value(key).toLongLong(&ok);
    const bool fits =
        ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    return fits ? int(value) : fallback;
}

// Stored as unsigned; a value beyond 16 bits keeps its low 16 bits, one that is no
// unsigned number reads as the fallback.
quint16 readPort(QSettings &settings, const QString &key, quint16 fallback)
{
    bool ok = false;
    const qint64 value = settings.value(key).toLongLong(&ok);
    return ok && value >= 0 ? quint16(quint64(value) & 0xFFFFu) : fallback;
}

// One remembered field from the store; `fallback` is its value in a default state.
QVariant readField(QSettings &settings, const StoredFields::Remembered &field,
                   const QVariant &fallback)
{
    using StoredFields::Kind;
    const QString key = QLatin1String(field.store.key);
    switch (field.member.kind) {
    case Kind::Int:
        return readInt(settings, key, fallback.toInt());
    case Kind::Bool:
        return settings.value(key, fallback).toBool();
    case Kind::Text:
        return settings.value(key, fallback).toString();
    case Kind::Encoding:
        // A missing or unknown name reads as the canonical name of the default.
        return WireTextCodecRegistry::normalizeName(settings.value(key).toString());
    case Kind::TextList:
        return settings.value(key, fallback).toStringList();
    case Kind::Port:
        return QVariant::fromValue(readPort(settings, key, fallback.value<quint16>()));
    case Kind::Colour:
        return QColor::fromString(settings.value(key, fallback.value<QColor>().name()).toString());
    case Kind::Time:
        return settings.value(key, fallback).toTime();
    case Kind::Font:
        return resolveDisplayFont(
            settings.value(key + QLatin1String("Family")).toString(),
            readInt(settings, key + QLatin1String("Size"), fallback.value<QFont>().pointSize()));
    }
    return fallback;
}

void writeField(QSettings &settings, const StoredFields::Remembered &field, const QVariant &value)
{
    using StoredFields::Kind;
    const QString key = QLatin1String(field.store.key);
    switch (field.member.kind) {
    case Kind::Encoding:
        settings.setValue(key, WireTextCodecRegistry::normalizeName(value.toString()));
        break;
    case Kind::Port:
        settings.setValue(key, int(value.value<quint16>()));
        break;
    case Kind::Colour:
        settings.setValue(key, value.value<QColor>().name());
        break;
    case Kind::Font: {
        const QFont font = value.value<QFont>();
        settings.setValue(key + QLatin1String("Family"), fontFamilyForStore(font));
        settings.setValue(key + QLatin1String("Size"), font.pointSize());
        break;
    }
    default:
        settings.setValue(key, value);
        break;
    }
}

} // namespace

QString fontFamilyForStore(const QFont &font)
{
    const QString family = font.family();
    const qsizetype comma = family.indexOf(QLatin1Char(','));
    return comma < 0 ? family : family.left(comma);
}

SessionState SettingsService::load(QSettings &settings)
{
    SessionState s = defaults();
    // The serial keys are read whatever the mode: they hold the last serial session.
    for (const StoredFields::Remembered *field : StoredFields::rememberedFields())
        if (field->store.key)
            field->member.set(s, readField(settings, *field, field->member.get(s)));
    SettingsKey::readQuickFields(settings, &s.quickFieldOrder, &s.quickHiddenFields);
    s.logFileName = unresolvedLogFileName();
    return s;
}

void SettingsService::save(QSettings &settings, const SessionState &s)
{
    using StoredFields::StoreKey;
    // The settings API keeps its keys sorted: the order of the rows never reaches the file.
    for (const StoredFields::Remembered *field : StoredFields::rememberedFields()) {
        if (!field->store.key || field->store.when == StoreKey::ReadOnly)
            continue;
        if (field->store.when == StoreKey::SerialOnly && s.connMode != SerialPortMode)
            continue;
        writeField(settings, *field, field->member.get(s));
    }
    // A group with an entry in either map writes both keys; a group in neither keeps
    // whatever the store held.
    SettingsKey::writeQuickFields(settings, s.quickFieldOrder, s.quickHiddenFields);
}

QString SettingsKey::bridgeKey(int index, const char *field)
{
    return QStringLiteral("Bridge/%1/%2").arg(index).arg(QLatin1String(field));
}
