// The settings-sync snapshot: what of the remembered session state travels, in which JSON
// form, and how strictly it is read back.
#include "cloud/sync_service.h"

#include "port/config.h"
#include "port/settings_service.h"
#include "port/stored_fields.h"
#include "port/wire_text_codec.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

const QString kSchema = QStringLiteral("vyn.session-settings");
constexpr int kVersion = 1;

// ---- strict readers: a member of another JSON type keeps the fallback ----

int intValue(const QJsonObject &object, const QString &key, int fallback)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->isDouble())
        return fallback;
    const double value = it->toDouble();
    if (!std::isfinite(value) || std::floor(value) != value ||
        value < double(std::numeric_limits<int>::min()) ||
        value > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(value);
}

bool boolValue(const QJsonObject &object, const QString &key, bool fallback)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->isBool())
        return fallback;
    return it->toBool();
}

QString stringValue(const QJsonObject &object, const QString &key, const QString &fallback)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->isString())
        return fallback;
    return it->toString();
}

QStringList toStringList(const QJsonArray &array)
{
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue &value : array)
        list.append(value.isString() ? value.toString() : QString());
    return list;
}

// ---- the fields: each row of StoredFields with a snapshot path ----

using StoredFields::Kind;
using StoredFields::Remembered;

// The parts of a snapshot path: the sections that lead to the member, then its name.
QStringList sectionsOf(const char *path)
{
    return QString::fromLatin1(path).split(QLatin1Char('/'));
}

// Sets `value` at `path` below `object`, making the sections on the way.
void insertAt(QJsonObject &object, const QStringList &path, int depth, const QJsonValue &value)
{
    if (depth == path.size() - 1) {
        object.insert(path.at(depth), value);
        return;
    }
    QJsonObject section = object.value(path.at(depth)).toObject();
    insertAt(section, path, depth + 1, value);
    object.insert(path.at(depth), section);
}

QJsonValue toJson(const Remembered &field, const QVariant &value)
{
    switch (field.member.kind) {
    case Kind::Int:
        return value.toInt();
    case Kind::Bool:
        return value.toBool();
    case Kind::Encoding:
        return WireTextCodecRegistry::normalizeName(value.toString());
    case Kind::TextList:
        return QJsonArray::fromStringList(value.toStringList());
    case Kind::Port:
        return int(value.value<quint16>());
    case Kind::Colour:
        return value.value<QColor>().name(QColor::HexRgb);
    case Kind::Font: {
        const QFont font = value.value<QFont>();
        return QJsonObject{
            {QStringLiteral("family"), fontFamilyForStore(font)},
            {QStringLiteral("point_size"), font.pointSize()},
        };
    }
    default:
        return value.toString();
    }
}

// The field's value from `section`, the object that holds it as `name`, or `current` where
// the snapshot brings nothing this computer's own readers and editors would take.
QVariant fromJson(const Remembered &field, const QJsonObject &section, const QString &name,
                  const QVariant &current)
{
    switch (field.member.kind) {
    case Kind::Int: {
        const int value = intValue(section, name, current.toInt());
        return !field.sync.accepts || field.sync.accepts(value) ? value : current;
    }
    case Kind::Bool:
        return boolValue(section, name, current.toBool());
    case Kind::Text:
        return stringValue(section, name, current.toString());
    case Kind::Encoding:
        return WireTextCodecRegistry::normalizeName(stringValue(section, name, current.toString()));
    case Kind::TextList: {
        const QJsonValue value = section.value(name);
        return value.isArray() ? toStringList(value.toArray()) : current;
    }
    case Kind::Port:
        // A UDP port keeps its low 16 bits, as a local read of the store does.
        return QVariant::fromValue(quint16(intValue(section, name, current.value<quint16>())));
    case Kind::Colour:
        // A text that names no colour gives an invalid colour, as a local read of the store
        // does.
        return section.value(name).isString()
                   ? QVariant(QColor::fromString(section.value(name).toString()))
                   : current;
    case Kind::Font: {
        // The font as a local read of the store makes it: an installed family (else the
        // default monospace one) at a normal weight, 12 points for a size below 1.
        const QFont font = current.value<QFont>();
        const QJsonObject object = section.value(name).toObject();
        const int pointSize = intValue(object, QStringLiteral("point_size"), font.pointSize());
        const QString family =
            stringValue(object, QStringLiteral("family"), fontFamilyForStore(font));
        return resolveDisplayFont(family, pointSize);
    }
    case Kind::Time:
        break;
    }
    return current;
}

} // namespace

QJsonObject SyncService::toSnapshot(const SessionState &state, const QString &cid, int language,
                                    bool includeSendHistory)
{
    QJsonObject settings;
    for (const Remembered *field : StoredFields::rememberedFields()) {
        if (!field->sync.path || (field->sync.onRequest && !includeSendHistory))
            continue;
        insertAt(settings, sectionsOf(field->sync.path), 0,
                 toJson(*field, field->member.get(state)));
    }
    insertAt(settings, {QStringLiteral("behavior"), QStringLiteral("language")}, 0, language);
    return QJsonObject{
        {QStringLiteral("schema"), kSchema},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("app_version"), Config::appVersion()},
        {QStringLiteral("updated_by"), QJsonObject{{QStringLiteral("cid"), cid}}},
        {QStringLiteral("settings"), settings},
    };
}

bool SyncService::applySnapshot(const QJsonObject &snapshot, SessionState *state, int *language)
{
    if (!state)
        return false;
    if (stringValue(snapshot, QStringLiteral("schema"), QString()) != kSchema)
        return false;
    if (intValue(snapshot, QStringLiteral("version"), 0) != kVersion)
        return false;

    // A missing or non-object section reads as empty: its fields keep their values. The send
    // history is read whenever it is there, whatever this computer's own choice.
    const QJsonObject settings = snapshot.value(QLatin1String("settings")).toObject();
    for (const Remembered *field : StoredFields::rememberedFields()) {
        if (!field->sync.path)
            continue;
        const QStringList path = sectionsOf(field->sync.path);
        QJsonObject section = settings;
        for (int i = 0; i + 1 < path.size(); ++i)
            section = section.value(path.at(i)).toObject();
        field->member.set(*state,
                          fromJson(*field, section, path.last(), field->member.get(*state)));
    }
    const QJsonObject behavior = settings.value(QLatin1String("behavior")).toObject();
    if (language && behavior.contains(QLatin1String("language"))) {
        const int value = intValue(behavior, QStringLiteral("language"), *language);
        if (value >= 0 && value <= 2)
            *language = value;
    }
    return true;
}
