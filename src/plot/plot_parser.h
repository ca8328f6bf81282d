#pragma once

#include "plot/plot_codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Turns the bytes of one source into sample rows (one value per channel, NaN where a row
// has none) in one of three forms: text lines of numbers or name:value pairs, lines read
// by a regular expression, or frames of little-endian floats closed by 00 00 80 7F. It
// carries the partial line or frame between calls and learns up to 32 channels with the
// names the data gives them. A plain value type: no signals, no timers, no clock.
class PlotParser
{
public:
    static constexpr int kMaxChannels = 32;
    // Longest partial line carried from one chunk to the next.
    static constexpr int kMaxCarry = 4096;
    // Longest float frame: 32 values plus the tail.
    static constexpr int kMaxFrameBytes = 4 * kMaxChannels;

    PlotFormat format = PlotFormat::Text;
    QRegularExpression regex;
    QString regexError;
    QByteArray pending;
    bool discarding = false;
    bool synced = false;
    QStringList channelNames;
    QHash<QString, int> channelIndex;
    int revision = 0;
    qint64 skipped = 0;
    qint64 rows = 0;

    // Appends the complete rows found in bytes to out.
    void feed(const QByteArray &bytes, QList<QList<double>> &out);
    // Forgets the partial line or frame; channels and counters stay.
    void reset();
    void resetChannels();
    void setFormat(PlotFormat f);
    // True when the parser now holds a usable expression.
    bool setRegex(const QString &pattern);
    // Index of the named channel, created when new; -1 when new and 32 channels exist.
    int channelFor(const QString &name);
    void notePositional(int n);

private:
    void feedLines(const QByteArray &bytes, QList<QList<double>> &out);
    void takeLine(QByteArrayView line, QList<QList<double>> &out);
    bool parseTextLine(QByteArrayView line, QList<double> &row);
    bool parseRegexLine(QByteArrayView line, QList<double> &row);
    void feedJustFloat(const QByteArray &bytes, QList<QList<double>> &out);
    int channelForUtf8(QByteArrayView name);
    const QStringList &groupNames();

    // Working copy of a text line while blanks around ':' are removed.
    QByteArray m_scratch;
    // Channel lookup by the raw bytes of a name, sparing a UTF-8 decode per value.
    QList<QPair<QByteArray, int>> m_nameBytes;
    // Group names of the expression, looked up once per pattern rather than per line.
    QStringList m_groupNames;
    QString m_groupNamesPattern;
};
