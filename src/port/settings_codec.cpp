/*
 * Converts intervals and sizes between stored numbers and editor units, and supplies default
 * patterns and display text. Products are kept in range by widening and clamping the result for
 * intervals, and by bounding the input for sizes. The divisions back drop any remainder.
 */
#include "port/settings_codec.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace {

constexpr int kBytesPerMb = 1 << 20;

int clampToInt(qint64 value)
{
    constexpr qint64 lo = std::numeric_limits<int>::min();
    constexpr qint64 hi = std::numeric_limits<int>::max();
    return int(std::clamp(value, lo, hi));
}

// Sizes are stored as 32-bit byte counts: 2048 MiB would wrap to a negative number.
int mbToBytes(int mb)
{
    // Bounded before multiplying: 2047 gives 2146435072, which still fits an int, and a negative
    // size gives 0.
    return qBound(0, mb, SettingsCodec::kMaxSizeMb) * kBytesPerMb;
}

} // namespace

int SettingsCodec::sanitizeTimeUnit(int unit)
{
    return unit >= 1 ? unit : 1;
}

int SettingsCodec::sendIntervalToMs(int value, int unit)
{
    // Multiplied in 64 bits: 1000 units of 3600000 ms make 3600000000, stored as 2147483647.
    return clampToInt(qint64(value) * sanitizeTimeUnit(unit));
}

int SettingsCodec::msToSpinValue(int ms, int unit)
{
    // The sanitized unit is at least 1, so this never divides by zero; 1500 ms in units of 1000
    // shows 1.
    return ms / sanitizeTimeUnit(unit);
}

int SettingsCodec::rotateSizeMbToBytes(int mb)
{
    return mbToBytes(mb);
}

int SettingsCodec::rotateSizeBytesToMb(int bytes)
{
    return bytes / kBytesPerMb;
}

int SettingsCodec::displayBufferToStored(int mb)
{
    return mbToBytes(mb);
}

int SettingsCodec::storedToDisplayBuffer(int bytes)
{
    return bytes / kBytesPerMb;
}

QString SettingsCodec::defaultRxTimeFormat()
{
    return QStringLiteral("[Rx][hh:mm:ss.zzz] ");
}

QString SettingsCodec::defaultTxTimeFormat()
{
    return QStringLiteral("[Tx][hh:mm:ss.zzz] ");
}

QString SettingsCodec::defaultLogTimestampFmt()
{
    return QStringLiteral("[%h:%m:%s.%z] ");
}

QString SettingsCodec::fontToDisplayString(const QFont &font)
{
    return QStringLiteral("%1, %2, %3").arg(font.family()).arg(font.pointSize()).arg(font.weight());
}

QString SettingsCodec::colorToDisplayString(const QColor &color)
{
    return color.name().toUpper();
}
