#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSettings;

// Input form of the bytes a plot reads.
enum class PlotFormat {
    Text = 0,      // one line per sample: numbers or name:value pairs
    JustFloat = 1, // little-endian 32-bit floats, each frame closed by 00 00 80 7F
    Regex = 2,     // numbers picked out of each line by a regular expression
};

// Horizontal axis of the plot view.
enum class PlotXAxis {
    Samples = 0, // sample number
    Time = 1,    // arrival time in seconds
};

// The plot settings of one plot panel: a plain value record, copied freely.
struct PlotConfig
{
    bool visible = false;
    PlotFormat format = PlotFormat::Text;
    QString regex;
    PlotXAxis xAxis = PlotXAxis::Samples;
    int window = 1000; // samples on the Samples axis, milliseconds on the Time axis; 0: all
    bool autoScale = true;
    double yMin = -1.0;
    double yMax = 1.0;
    QStringList channelNames; // user names by channel index; an empty entry means none given
    QList<int> hiddenChannels;

    friend bool operator==(const PlotConfig &a, const PlotConfig &b);
    friend bool operator!=(const PlotConfig &a, const PlotConfig &b) { return !(a == b); }
};

// Stores a PlotConfig under a key prefix of an open QSettings store and reads it back with
// validation, so a damaged or hand-edited store still yields a usable record. It neither
// groups nor syncs the store.
class PlotCodec
{
public:
    // Longest window: one day in milliseconds.
    static constexpr int kMaxWindow = 86400000;
    // The parser creates at most this many channels; names and hidden indices match it.
    static constexpr int kMaxChannels = 32;

    static void save(QSettings &settings, const QString &prefix, const PlotConfig &config);
    static PlotConfig load(QSettings &settings, const QString &prefix);
};
