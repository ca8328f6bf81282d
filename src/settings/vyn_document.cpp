/*
 * Moves one pane's values between its record and a QSettings store, and tells whether a store
 * looks like a project at all. Both directions walk the same StoredFields rows: a row supplies the
 * key, the kind that picks the conversion, and the get and set functions that reach into the
 * record. Writing turns a value into its stored form by kind, and reading undoes that, so a change
 * to one switch needs its match in the other. Reading also depends on row order, because a field
 * may fall back on one already set in the same record.
 */
#include "settings/vyn_document.h"

#include "automation/command_library_codec.h"
#include "decode/frame_template_codec.h"
#include "port/settings_service.h"
#include "port/stored_fields.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "scripting/script_library_codec.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <limits>

namespace VynDocument {

// Reading splits on this same text, so with another separator the lists in existing files would
// come back as one long host.
const QString kHostJoin = QStringLiteral("-||-");
const QString kRotateTimeFormat = QStringLiteral("HH:mm:ss.zzz");

QString paneKey(int pane, const char *name)
{
    // The slash makes the pane number a QSettings group: in the INI file, the keys of pane 3 stand
    // under [3].
    return QString::number(pane) + QLatin1Char('/') + QLatin1String(name);
}

QString paneKey(int pane, const QString &name)
{
    return QString::number(pane) + QLatin1Char('/') + name;
}

qint64 readWide(QSettings &settings, const QString &key, qint64 fallback)
{
    return readIntegerSetting(settings, key, fallback, 0);
}

int readInt(QSettings &settings, const QString &key, int fallback)
{
    const qint64 low = std::numeric_limits<int>::min();
    const qint64 high = std::numeric_limits<int>::max();
    // Clamping comes before the cast, so a stored 4294967297 gives 2147483647.
    return int(std::clamp(readWide(settings, key, fallback), low, high));
}

int readClamped(QSettings &settings, const QString &key, int fallback, int low, int high)
{
    // The fallback is clamped as well, so one outside the range is not returned as given. low must
    // not exceed high, as std::clamp requires.
    return int(std::clamp(readWide(settings, key, fallback), qint64(low), qint64(high)));
}

quint16 readPort(QSettings &settings, const QString &key, quint16 fallback)
{
    // Unlike the clamped readers this one wraps: 65537 gives 1 and -1 gives 65535.
    return quint16(quint64(readWide(settings, key, fallback)) & 0xFFFFu);
}

bool readBool(QSettings &settings, const QString &key, bool fallback)
{
    // Text from the file follows QVariant's rule: empty, "0" and "false" are false, and other text
    // is true.
    return settings.value(key, fallback).toBool();
}

QString readString(QSettings &settings, const QString &key, const QString &fallback)
{
    return settings.value(key, fallback).toString();
}

QString timeFormatOr(const QString &stored, const QString &fallback)
{
    // Trimming serves the test only; a format that is not blank keeps its outer spaces.
    return stored.trimmed().isEmpty() ? fallback : stored;
}

namespace {

using StoredFields::Kind;
using StoredFields::PaneField;
using StoredFields::ProjectForm;

void writeField(QSettings &settings, int pane, const PaneField &field, const PaneRecord &record)
{
    const QString key = paneKey(pane, field.project.key);
    const QVariant value = field.pane.get(record);
    switch (field.pane.kind) {
    case Kind::Encoding:
        settings.setValue(key, WireTextCodecRegistry::normalizeName(value.toString()));
        break;
    case Kind::TextList:
        if (field.project.form == ProjectForm::JoinedList) {
            // Two hosts "a" and "b" are stored as "a-||-b".
            settings.setValue(key, value.toStringList().join(kHostJoin));
        } else {
            qCDebug(lcApp) << (QByteArray(field.project.key) + ": ").constData()
                           << value.toStringList();
            // QSettings stores this list in its own list form, which readField takes back with
            // toStringList().
            settings.setValue(key, value);
        }
        break;
    case Kind::Port:
        // As an int the port is written as a plain number; QSettings would serialize a quint16
        // variant into its "@Variant" form.
        settings.setValue(key, int(value.value<quint16>()));
        break;
    case Kind::Colour: {
        // An unset colour stays unset (QColor::name() would make it black).
        const QColor colour = value.value<QColor>();
        settings.setValue(key, colour.isValid() ? colour.name() : QString());
        break;
    }
    case Kind::Time:
        // An invalid time becomes an empty string, which readTime turns into midnight.
        settings.setValue(key, value.toTime().toString(kRotateTimeFormat));
        break;
    case Kind::Font: {
        const QFont font = value.value<QFont>();
        // One font takes three keys with the suffixes readFont looks for. A font sized in pixels
        // has a point size of -1, so its size is not carried over.
        settings.setValue(key + QLatin1String("Family"), fontFamilyForStore(font));
        settings.setValue(key + QLatin1String("Size"), font.pointSize());
        settings.setValue(key + QLatin1String("Weight"), int(font.weight()));
        break;
    }
    default:
        settings.setValue(key, value);
        break;
    }
}

// The font as a project keeps it: an installed family (else the default monospace one),
// 12 points for a size below 1, and the stored weight when there is one.
QFont readFont(QSettings &settings, const QString &key)
{
    const QString family = readString(settings, key + QLatin1String("Family"));
    const int size = readInt(settings, key + QLatin1String("Size"), 0);
    // Zero stands for no stored weight and leaves the resolved font's own; a larger number is held
    // at 1000, the top of QFont's range.
    const int weight = readInt(settings, key + QLatin1String("Weight"), 0);
    qCDebug(lcApp) << "readFile font: " << family << size << weight;
    QFont font = resolveDisplayFont(family, size);
    if (weight > 0)
        font.setWeight(QFont::Weight(qMin(weight, 1000)));
    return font;
}

// A rotation time as the writer forms it, or in the settings API's own form (older files).
QTime readTime(QSettings &settings, const QString &key)
{
    const QVariant stored = settings.value(key);
    QTime time = QTime::fromString(stored.toString(), kRotateTimeFormat);
    if (!time.isValid())
        time = stored.toTime();
    return time.isValid() ? time : QTime(0, 0);
}

// Returns the value for one row without changing the record; readPane stores it. The record serves
// as the source of fallbacks, so it must already hold the new pane's values.
QVariant readField(QSettings &settings, int pane, const PaneField &field, const PaneRecord &record)
{
    const QString key = paneKey(pane, field.project.key);
    const StoredFields::Absent &absent = field.project.absent;
    // A key the file lacks gives the value the new pane has, or the row's own.
    const QVariant current = field.pane.get(record);
    // Not every kind uses this fallback: Encoding, TextList, Colour and Font convert an absent key
    // as empty text or an empty value, and Time returns to the current value whatever the row
    // says.
    const QVariant fallback =
        absent.form == StoredFields::Absent::Keep ? current : absent.valueNow();
    switch (field.pane.kind) {
    case Kind::Int:
        return readInt(settings, key, fallback.toInt());
    case Kind::Bool:
        return readBool(settings, key, fallback.toBool());
    case Kind::Text:
        if (field.project.form == ProjectForm::TimeFormat)
            return timeFormatOr(readString(settings, key), fallback.toString());
        // A file written before the host had a key of its own opens on the newest host of
        // its history, the one its pane dialled last; without one the new pane's host stays.
        if (field.project.form == ProjectForm::DialledHost && !settings.contains(key)) {
            const QString newest = newestTargetHost(record.settings.targetHosts);
            return newest.isEmpty() ? current : QVariant(newest);
        }
        // The fallback covers absence only: a key that is present but empty reads as empty text.
        return readString(settings, key, fallback.toString());
    case Kind::Encoding:
        return WireTextCodecRegistry::normalizeName(readString(settings, key));
    case Kind::TextList:
        // Empty parts keep their places, so "a-||--||-b" gives three entries. An empty or absent
        // value gives a list holding one empty string, not an empty list.
        if (field.project.form == ProjectForm::JoinedList)
            return readString(settings, key).split(kHostJoin, Qt::KeepEmptyParts);
        return settings.value(key).toStringList();
    case Kind::Port:
        return QVariant::fromValue(readPort(settings, key, quint16(fallback.toUInt())));
    case Kind::Colour:
        // Empty text gives an invalid colour, so a colour written as unset comes back unset.
        return QColor::fromString(readString(settings, key));
    case Kind::Time:
        return settings.contains(key) ? QVariant(readTime(settings, key)) : current;
    case Kind::Font:
        return readFont(settings, key);
    }
    // A kind without a case above leaves its field as it was, since the caller sets this same
    // value again.
    return current;
}

} // namespace

void writePane(QSettings &settings, int pane, const PaneRecord &record,
               const std::function<void(int)> &step)
{
    for (const PaneField &field : StoredFields::paneFields()) {
        // A row without a project key is not part of the project file; readPane skips the same
        // rows, so those fields keep what the caller put in the record.
        if (!field.project.key)
            continue;
        writeField(settings, pane, field, record);
        // A progress of zero means no step, and calling an empty std::function would throw.
        if (field.project.progress && step)
            step(field.project.progress);
    }
}

void readPane(QSettings &settings, int pane, PaneRecord &record)
{
    // In the rows' order: the dialled host falls back on the history read before it.
    for (const PaneField &field : StoredFields::paneFields())
        if (field.project.key)
            field.pane.set(record, readField(settings, pane, field, record));
}

// Goes from cheap to costly: a few fixed keys, then a scan of all keys, then the embedded blocks.
// The first hit settles the answer.
bool holdsProjectKeys(QSettings &settings)
{
    // Takes one or two digits, a slash and letters only: "12/Abc" matches and yields "Abc", while
    // "123/Abc" and "1/Abc2" do not.
    static const QRegularExpression paneKeyPattern(QStringLiteral("^(\\d{1,2})/([A-Za-z]+)$"));
    for (const char *key :
         {"PortNumber", "ColumnNumber", "LayoutMode", "QuickView", "Bridge/Count"})
        if (settings.contains(QLatin1String(key)))
            return true;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        if (key.startsWith(QLatin1String("QuickSettings/")))
            return true;
        const QRegularExpressionMatch m = paneKeyPattern.match(key);
        // The shape alone is not enough; the name after the slash must also be one that the rows
        // store.
        if (m.hasMatch() && StoredFields::projectKeyNames().contains(m.captured(2)))
            return true;
    }
    const QString root;
    // Reached when no key matched; one block found by one of the codecs is enough.
    return CommandLibraryCodec::contains(settings, root) ||
           FrameTemplateCodec::contains(settings, root) ||
           ScriptLibraryCodec::contains(settings, root);
}

} // namespace VynDocument
