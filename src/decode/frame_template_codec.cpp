/*
 * Writes a list of frame templates, and separately a decoder choice, to QSettings as
 * slash-separated keys and reads them back. Each template sits under its list index and each of
 * its fields under a nested index, with a Count beside them that tells the reader how far to go.
 * The saving and loading halves share nothing but the key names and number formats, so a change to
 * one must be mirrored in the other. Loading does not fail: absent, unreadable or out-of-range
 * entries turn into defaults or the nearest bound. A loaded choice refers to its template by name
 * and is matched against the loaded list in a separate step.
 */
#include "decode/frame_template_codec.h"

#include "port/utility.h"

#include <cmath>

namespace {

// Bounds the loop in load(), so a damaged Count cannot make it build an arbitrarily long list.
constexpr int kMaxTemplates = 256;

// Both parts are filled in by one arg() call, so a "%2" inside the prefix is kept as text and not
// replaced by the name.
QString key(const QString &prefix, const QString &name)
{
    return QStringLiteral("%1/%2").arg(prefix, name);
}

// Path of one numbered entry: prefix "A" and index 2 give "A/2".
QString join(const QString &prefix, int index)
{
    return QStringLiteral("%1/%2").arg(prefix).arg(index);
}

// No slash is inserted here, unlike in key(): prefix "A" gives "AFrameTemplates", and a caller
// that wants a subgroup must end its prefix with "/".
QString group(const QString &prefix)
{
    return prefix + QStringLiteral("FrameTemplates");
}

// Numbers are read at 64 bits and only then clamped or range-checked: a value beyond 32 bits
// must not read as its low 32 bits.
int readInt(QSettings &s, const QString &k, int fallback, int min, int max)
{
    // With the range 1 to 4, a stored 4294967297 becomes 4, while its low 32 bits alone would have
    // passed as 1.
    return int(qBound(qint64(min), readIntegerSetting(s, k, fallback), qint64(max)));
}

// An unknown number yields the fallback, not the nearest enumerator, which would be an unrelated
// meaning: Framing 7 reads as HeaderLength, not IdleGap. The callers pass the largest enumerator
// as a literal, so it has to be raised whenever an enum grows, or the new value is lost on
// loading.
int readEnum(QSettings &s, const QString &k, int fallback, int largest)
{
    const qint64 value = readIntegerSetting(s, k, fallback);
    return (value >= 0 && value <= largest) ? int(value) : fallback;
}

double readDouble(QSettings &s, const QString &k, double fallback)
{
    bool ok = false;
    const double value = s.value(k, fallback).toDouble(&ok);
    // Text such as "nan" or "inf" converts successfully, hence the extra test. A NaN scale would
    // also make a FieldSpec unequal to itself.
    return (ok && std::isfinite(value)) ? value : fallback;
}

// Counterpart of hexNumber(): the text is parsed in base 16, so "1021" means 0x1021. Text that is
// not hexadecimal or needs more than 64 bits gives the fallback.
quint64 readHex(QSettings &s, const QString &k, quint64 fallback)
{
    if (!s.contains(k))
        return fallback;
    bool ok = false;
    const quint64 value = s.value(k).toString().trimmed().toULongLong(&ok, 16);
    return ok ? value : fallback;
}

QString bytesToText(const QByteArray &bytes)
{
    return decodeHexText(bytes);
}

// Spaces between byte pairs are accepted: "AA 55" gives two bytes. Header, delimiter and trailer
// all pass through here, so each is cut to its first 16 bytes.
QByteArray textToBytes(const QString &text)
{
    QString clean = text;
    clean.remove(QLatin1Char(' '));
    return QByteArray::fromHex(clean.toLatin1()).left(FrameTemplate::kMaxHeaderBytes);
}

// Upper-case digits without prefix or padding; the full unsigned 64-bit range survives the trip
// through readHex().
QString hexNumber(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

// Writes the template as it is, without checking it. Enums are stored as their numbers, so
// renumbering an enumerator changes the meaning of settings already saved.
void saveTemplate(QSettings &s, const QString &p, const FrameTemplate &t)
{
    s.setValue(key(p, QStringLiteral("Name")), t.name);
    s.setValue(key(p, QStringLiteral("Framing")), int(t.framing));
    s.setValue(key(p, QStringLiteral("Header")), bytesToText(t.header));
    s.setValue(key(p, QStringLiteral("LengthOffset")), t.length.offset);
    s.setValue(key(p, QStringLiteral("LengthWidth")), t.length.width);
    s.setValue(key(p, QStringLiteral("LengthEndian")), int(t.length.endian));
    s.setValue(key(p, QStringLiteral("LengthScope")), int(t.length.scope));
    s.setValue(key(p, QStringLiteral("LengthAdjust")), t.length.adjust);
    s.setValue(key(p, QStringLiteral("FixedLength")), t.fixedLength);
    s.setValue(key(p, QStringLiteral("Delimiter")), bytesToText(t.delimiter));
    s.setValue(key(p, QStringLiteral("IdleGapMs")), t.idleGapMs);
    s.setValue(key(p, QStringLiteral("Trailer")), bytesToText(t.trailer));
    s.setValue(key(p, QStringLiteral("MaxFrameBytes")), t.maxFrameBytes);
    s.setValue(key(p, QStringLiteral("FrameTimeoutMs")), t.frameTimeoutMs);
    s.setValue(key(p, QStringLiteral("Checksum")), int(t.checksum.kind));
    // The algorithm is stored by its catalog name, not its number, so the catalog can be reordered
    // freely. Renaming an entry, however, makes loadTemplate() take the old name for an unknown
    // one.
    const CrcCatalog::Definition *d = CrcCatalog::definition(t.checksum.crc);
    s.setValue(key(p, QStringLiteral("ChecksumCrc")), d ? d->name : QString());
    // Written whichever checksum is selected, so the custom parameters are kept while another
    // algorithm is in use.
    const QString c = key(p, QStringLiteral("ChecksumCustom"));
    s.setValue(key(c, QStringLiteral("Width")), t.checksum.custom.width);
    s.setValue(key(c, QStringLiteral("Poly")), hexNumber(t.checksum.custom.poly));
    s.setValue(key(c, QStringLiteral("Init")), hexNumber(t.checksum.custom.init));
    s.setValue(key(c, QStringLiteral("XorOut")), hexNumber(t.checksum.custom.xorout));
    s.setValue(key(c, QStringLiteral("RefIn")), t.checksum.custom.reflectIn);
    s.setValue(key(c, QStringLiteral("RefOut")), t.checksum.custom.reflectOut);
    s.setValue(key(p, QStringLiteral("ChecksumStart")), t.checksum.start);
    s.setValue(key(p, QStringLiteral("ChecksumOrder")), int(t.checksum.order));
    const QString fields = key(p, QStringLiteral("Fields"));
    s.setValue(key(fields, QStringLiteral("Count")), int(t.fields.size()));
    for (int j = 0; j < t.fields.size(); ++j) {
        const FieldSpec &f = t.fields.at(j);
        // The third field of the first template thus has keys like
        // "AFrameTemplates/0/Fields/2/Name".
        const QString fp = join(fields, j);
        s.setValue(key(fp, QStringLiteral("Name")), f.name);
        s.setValue(key(fp, QStringLiteral("Offset")), f.offset);
        s.setValue(key(fp, QStringLiteral("Type")), int(f.type));
        s.setValue(key(fp, QStringLiteral("Length")), f.length);
        s.setValue(key(fp, QStringLiteral("BitStart")), f.bitStart);
        s.setValue(key(fp, QStringLiteral("BitCount")), f.bitCount);
        s.setValue(key(fp, QStringLiteral("Endian")), int(f.endian));
        s.setValue(key(fp, QStringLiteral("Scale")), f.scale);
        s.setValue(key(fp, QStringLiteral("Addend")), f.addend);
        s.setValue(key(fp, QStringLiteral("Decimals")), f.decimals);
        s.setValue(key(fp, QStringLiteral("Unit")), f.unit);
        s.setValue(key(fp, QStringLiteral("Labels")), f.labels);
        s.setValue(key(fp, QStringLiteral("WhenOffset")), f.whenOffset);
        s.setValue(key(fp, QStringLiteral("WhenValue")), int(f.whenValue));
    }
}

// Each value is brought into range on its own and validate() is not called, so a combination it
// refuses can still come out of here. The fallback literals repeat the member defaults in
// frame_template.h; change both together, or an absent key will load as something other than a
// fresh template's value.
FrameTemplate loadTemplate(QSettings &s, const QString &p)
{
    FrameTemplate t;
    const FrameTemplate d;
    t.name = s.value(key(p, QStringLiteral("Name"))).toString();
    t.framing = FramingKind(readEnum(s, key(p, QStringLiteral("Framing")), 0, 3));
    t.header = textToBytes(s.value(key(p, QStringLiteral("Header"))).toString());
    t.length.offset = readInt(s, key(p, QStringLiteral("LengthOffset")), 2, 0, 4096);
    t.length.width = readInt(s, key(p, QStringLiteral("LengthWidth")), 1, 1, 4);
    t.length.endian = Endian(readEnum(s, key(p, QStringLiteral("LengthEndian")), 0, 3));
    t.length.scope = LengthScope(readEnum(s, key(p, QStringLiteral("LengthScope")), 2, 2));
    t.length.adjust = readInt(s, key(p, QStringLiteral("LengthAdjust")), 0, -64, 64);
    t.fixedLength = readInt(s, key(p, QStringLiteral("FixedLength")), 8, 1, 4096);
    // An absent key means the default CR LF, whereas a key stored with empty text stays an empty
    // delimiter. Reading without the contains() test would merge the two cases.
    const QString delimiterKey = key(p, QStringLiteral("Delimiter"));
    t.delimiter =
        s.contains(delimiterKey) ? textToBytes(s.value(delimiterKey).toString()) : d.delimiter;
    t.idleGapMs = readInt(s, key(p, QStringLiteral("IdleGapMs")), 20, 1, 60000);
    t.trailer = textToBytes(s.value(key(p, QStringLiteral("Trailer"))).toString());
    t.maxFrameBytes = readInt(s, key(p, QStringLiteral("MaxFrameBytes")), 1024, 4, 4096);
    t.frameTimeoutMs = readInt(s, key(p, QStringLiteral("FrameTimeoutMs")), 100, 5, 10000);
    t.checksum.kind = ChecksumKind(readEnum(s, key(p, QStringLiteral("Checksum")), 0, 4));
    const QString c = key(p, QStringLiteral("ChecksumCustom"));
    CrcCatalog::CustomParameters &custom = t.checksum.custom;
    custom.width = readInt(s, key(c, QStringLiteral("Width")), 16, 1, 64);
    // Must come after the width has been clamped. The fallbacks are masked too: under a mask of
    // 0xFF, the default polynomial 0x1021 becomes 0x21.
    const quint64 mask = CrcCatalog::maskForWidth(custom.width);
    custom.poly = readHex(s, key(c, QStringLiteral("Poly")), 0x1021) & mask;
    custom.init = readHex(s, key(c, QStringLiteral("Init")), 0xFFFF) & mask;
    custom.xorout = readHex(s, key(c, QStringLiteral("XorOut")), 0) & mask;
    custom.reflectIn = s.value(key(c, QStringLiteral("RefIn")), false).toBool();
    custom.reflectOut = s.value(key(c, QStringLiteral("RefOut")), false).toBool();
    const QString crcName = s.value(key(p, QStringLiteral("ChecksumCrc"))).toString().trimmed();
    // Three outcomes: no name keeps this default, a name found in the catalog, in any letter case,
    // selects that entry, and an unknown name leaves Custom, which is set before the search
    // starts.
    t.checksum.crc = CrcCatalog::Crc16Modbus;
    if (!crcName.isEmpty()) {
        t.checksum.crc = CrcCatalog::Custom;
        for (const CrcCatalog::Definition &def : CrcCatalog::definitions()) {
            if (def.name.compare(crcName, Qt::CaseInsensitive) == 0) {
                t.checksum.crc = def.algorithm;
                break;
            }
        }
    }
    t.checksum.start = readInt(s, key(p, QStringLiteral("ChecksumStart")), 0, 0, 4096);
    t.checksum.order = Endian(readEnum(s, key(p, QStringLiteral("ChecksumOrder")), 1, 3));
    const QString fields = key(p, QStringLiteral("Fields"));
    // Count alone decides how many fields are built. If it says 3 and only two are stored, the
    // third is a default field: unnamed, U8, at offset 0.
    const int count =
        readInt(s, key(fields, QStringLiteral("Count")), 0, 0, FrameTemplate::kMaxFields);
    for (int j = 0; j < count; ++j) {
        const QString fp = join(fields, j);
        FieldSpec f;
        f.name = s.value(key(fp, QStringLiteral("Name"))).toString();
        f.offset = readInt(s, key(fp, QStringLiteral("Offset")), 0, 0, 4096);
        f.type = FieldType(readEnum(s, key(fp, QStringLiteral("Type")), 0, 12));
        f.length = readInt(s, key(fp, QStringLiteral("Length")), 0, 0, 4096);
        f.bitStart = readInt(s, key(fp, QStringLiteral("BitStart")), 0, 0, 63);
        f.bitCount = readInt(s, key(fp, QStringLiteral("BitCount")), 1, 1, 64);
        f.endian = Endian(readEnum(s, key(fp, QStringLiteral("Endian")), 0, 3));
        f.scale = readDouble(s, key(fp, QStringLiteral("Scale")), 1.0);
        f.addend = readDouble(s, key(fp, QStringLiteral("Addend")), 0.0);
        // The lower bound is -1 so that the default survives the clamp; the same holds for
        // WhenOffset below.
        f.decimals = readInt(s, key(fp, QStringLiteral("Decimals")), -1, -1, 15);
        f.unit = s.value(key(fp, QStringLiteral("Unit"))).toString();
        f.labels = s.value(key(fp, QStringLiteral("Labels"))).toString();
        f.whenOffset = readInt(s, key(fp, QStringLiteral("WhenOffset")), -1, -1, 4096);
        // Clamped before the cast: a stored 256 becomes 255, where a bare cast would wrap to 0.
        f.whenValue = quint8(readInt(s, key(fp, QStringLiteral("WhenValue")), 0, 0, 255));
        t.fields.append(f);
    }
    return t;
}

} // namespace

void FrameTemplateCodec::save(QSettings &settings, const QString &prefix,
                              const QList<FrameTemplate> &templates)
{
    const QString g = group(prefix);
    // Templates and fields that no longer exist must leave no keys behind.
    settings.remove(g);
    settings.setValue(key(g, QStringLiteral("Format")), 1);
    // Written for an empty list as well, which lets contains() tell a saved empty list from one
    // never saved.
    settings.setValue(key(g, QStringLiteral("Count")), int(templates.size()));
    for (int i = 0; i < templates.size(); ++i)
        saveTemplate(settings, join(g, i), templates.at(i));
}

// Without a stored Count the result is an empty list. Order follows the saved indexes, and
// duplicate names are kept.
QList<FrameTemplate> FrameTemplateCodec::load(QSettings &settings, const QString &prefix)
{
    const QString g = group(prefix);
    const int count = readInt(settings, key(g, QStringLiteral("Count")), 0, 0, kMaxTemplates);
    QList<FrameTemplate> templates;
    for (int i = 0; i < count; ++i)
        templates.append(loadTemplate(settings, join(g, i)));
    return templates;
}

bool FrameTemplateCodec::contains(QSettings &settings, const QString &prefix)
{
    return settings.contains(key(group(prefix), QStringLiteral("Count")));
}

// These keys lie directly below the prefix, with a slash, while the templates use group(). For
// prefix "A" that is "A/Kind" against "AFrameTemplates", so the remove() in save() leaves the
// choice alone.
void FrameTemplateCodec::saveChoice(QSettings &settings, const QString &prefix,
                                    const DecoderChoice &choice)
{
    settings.setValue(key(prefix, QStringLiteral("Kind")), int(choice.kind));
    settings.setValue(key(prefix, QStringLiteral("Template")), choice.templateName);
    settings.setValue(key(prefix, QStringLiteral("PanelVisible")), choice.panelVisible);
}

DecoderChoice FrameTemplateCodec::loadChoice(QSettings &settings, const QString &prefix)
{
    DecoderChoice choice;
    // A number outside 0 to 4 falls back to kind 0. Whether the named template exists is not
    // checked here; withKnownTemplate() does that once the list is at hand.
    choice.kind = DecoderKind(readEnum(settings, key(prefix, QStringLiteral("Kind")), 0, 4));
    choice.templateName = settings.value(key(prefix, QStringLiteral("Template"))).toString();
    choice.panelVisible =
        settings.value(key(prefix, QStringLiteral("PanelVisible")), false).toBool();
    return choice;
}

// Resets a choice whose template has been deleted or renamed. Choices of another kind are returned
// untouched, even if they carry a stale template name.
DecoderChoice FrameTemplateCodec::withKnownTemplate(const DecoderChoice &choice,
                                                    const QList<FrameTemplate> &templates)
{
    if (choice.kind != DecoderKind::Template)
        return choice;
    for (const FrameTemplate &t : templates) {
        // Exact, case-sensitive comparison, unlike the catalog name lookup in loadTemplate().
        if (t.name == choice.templateName)
            return choice;
    }
    // Starts from a copy so that panelVisible is preserved; just the kind and the name are reset.
    DecoderChoice none = choice;
    none.kind = DecoderKind::None;
    none.templateName.clear();
    return none;
}
