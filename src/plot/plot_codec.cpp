/*
 * Converts a plot's configuration to and from settings keys under a caller's prefix. Saving writes
 * the fields nearly as they are, while loading starts from a default configuration and checks what
 * it reads, since stored text may have been edited by hand. Depending on the field, a bad value is
 * replaced by a default, clamped or dropped; the regex text is taken unchecked. The two directions
 * share key names and enum numbers, so a change to either must be made in both.
 */
#include "plot/plot_codec.h"

#include "port/utility.h"

#include <QSettings>
#include <QVariant>

#include <cmath>

namespace {

QString key(const QString &prefix, const char *name)
{
    // The slash makes the prefix a settings group: "Plot" and "YMin" give "Plot/YMin". Both
    // arguments go in at once, so a "%2" inside the prefix is not replaced.
    return QStringLiteral("%1/%2").arg(prefix, QLatin1String(name));
}

// Only empty strings count: an entry of blanks is a name the user gave.
void dropTrailingEmpty(QStringList &names)
{
    // Only the end is trimmed, because removing an inner entry would shift the later names to
    // other channels: A, empty, B, empty becomes A, empty, B.
    while (!names.isEmpty() && names.constLast().isEmpty())
        names.removeLast();
}

// A bool as QSettings writes it ("true"/"false"), or a number; anything else keeps the
// default rather than reading every non-empty text as true.
bool readBool(QSettings &settings, const QString &k, bool fallback)
{
    const QVariant v = settings.value(k);
    if (!v.isValid())
        return fallback;
    // A value set in this process can still be a bool; one parsed from an INI file arrives as
    // text.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // " TRUE " reads as true, while "yes" and "2" give the fallback.
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("1"))
        return true;
    if (s == QLatin1String("false") || s == QLatin1String("0"))
        return false;
    return fallback;
}

// A missing key counts as read, with the fallback as its value.
double readDouble(QSettings &settings, const QString &k, double fallback, bool *ok)
{
    const QVariant v = settings.value(k);
    if (!v.isValid()) {
        *ok = true;
        return fallback;
    }
    // Unreadable text gives 0 with *ok false, so the caller must test ok before using the number.
    return v.toDouble(ok);
}

} // namespace

// A new field must be added here as well as in save and load. The limits are compared exactly, and
// the order of hidden channels counts. Names ending in empty entries differ from the trimmed list
// that load returns.
bool operator==(const PlotConfig &a, const PlotConfig &b)
{
    return a.visible == b.visible && a.format == b.format && a.regex == b.regex &&
           a.xAxis == b.xAxis && a.window == b.window && a.autoScale == b.autoScale &&
           a.yMin == b.yMin && a.yMax == b.yMax && a.channelNames == b.channelNames &&
           a.hiddenChannels == b.hiddenChannels;
}

void PlotCodec::save(QSettings &settings, const QString &prefix, const PlotConfig &config)
{
    QStringList names = config.channelNames;
    dropTrailingEmpty(names);
    QStringList hidden;
    hidden.reserve(config.hiddenChannels.size());
    // Stored as text because load reads the list back as strings and parses each one.
    for (int channel : config.hiddenChannels)
        hidden.append(QString::number(channel));

    settings.setValue(key(prefix, "Visible"), config.visible);
    settings.setValue(key(prefix, "Format"), int(config.format));
    settings.setValue(key(prefix, "Regex"), config.regex);
    settings.setValue(key(prefix, "XAxis"), int(config.xAxis));
    settings.setValue(key(prefix, "Window"), config.window);
    settings.setValue(key(prefix, "AutoScale"), config.autoScale);
    settings.setValue(key(prefix, "YMin"), config.yMin);
    settings.setValue(key(prefix, "YMax"), config.yMax);
    settings.setValue(key(prefix, "ChannelNames"), names);
    settings.setValue(key(prefix, "HiddenChannels"), hidden);
}

PlotConfig PlotCodec::load(QSettings &settings, const QString &prefix)
{
    PlotConfig c;
    c.visible = readBool(settings, key(prefix, "Visible"), c.visible);

    // The cases must match the enum numbers that save writes. A missing key gives 0, and that,
    // like any number other than 1 and 2, means Text.
    switch (readIntegerSetting(settings, key(prefix, "Format"), 0)) {
    case 1:
        c.format = PlotFormat::JustFloat;
        break;
    case 2:
        c.format = PlotFormat::Regex;
        break;
    default:
        c.format = PlotFormat::Text;
        break;
    }

    c.regex = settings.value(key(prefix, "Regex")).toString();
    c.xAxis = readIntegerSetting(settings, key(prefix, "XAxis"), 0) == 1 ? PlotXAxis::Time
                                                                         : PlotXAxis::Samples;
    // Clamped while still 64 bits wide: 5000000000 becomes kMaxWindow, where narrowing first would
    // give 705032704. A negative window becomes 0.
    const qint64 window = readIntegerSetting(settings, key(prefix, "Window"), c.window);
    c.window = int(qBound(qint64(0), window, qint64(kMaxWindow)));
    c.autoScale = readBool(settings, key(prefix, "AutoScale"), c.autoScale);

    bool minOk = false;
    bool maxOk = false;
    // Text such as "nan" or "inf" converts successfully, hence the separate finite test. Equal
    // ends, say 5 and 5, are refused too and leave both defaults.
    const double yMin = readDouble(settings, key(prefix, "YMin"), c.yMin, &minOk);
    const double yMax = readDouble(settings, key(prefix, "YMax"), c.yMax, &maxOk);
    // One bad end discards the other: a half-kept range could be empty or inverted.
    if (minOk && maxOk && std::isfinite(yMin) && std::isfinite(yMax) && yMax > yMin) {
        c.yMin = yMin;
        c.yMax = yMax;
    }

    // A list saved with one name comes back from an INI file as a plain string, which toStringList
    // turns into a list of one.
    QStringList names = settings.value(key(prefix, "ChannelNames")).toStringList();
    dropTrailingEmpty(names);
    if (names.size() > kMaxChannels)
        names.resize(kMaxChannels);
    // Cutting at 32 can leave an empty entry last; the record never ends in one.
    dropTrailingEmpty(names);
    c.channelNames = names;

    const QStringList hidden = settings.value(key(prefix, "HiddenChannels")).toStringList();
    for (const QString &entry : hidden) {
        bool ok = false;
        const int channel = entry.toInt(&ok, 10);
        // Bad entries are skipped one by one: "3", "x", "-1", "3" leaves just channel 3. Refusing
        // repeats also keeps the list within kMaxChannels entries.
        if (!ok || channel < 0 || channel >= kMaxChannels || c.hiddenChannels.contains(channel))
            continue;
        c.hiddenChannels.append(channel);
    }
    return c;
}
