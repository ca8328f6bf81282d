#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// Conversions between stored setting values and what a settings editor shows.
// Pure functions on 32-bit values; a result that would not fit is clamped to the
// nearest value that does, never wrapped.
class SettingsCodec
{
public:
    SettingsCodec() = delete;

    // The largest size in MiB whose byte count fits a 32-bit store (2047 MiB); editors
    // of the rotation size and the display buffer offer at most this.
    static constexpr int kMaxSizeMb = 2047;

    // unit when at least 1, else 1.
    static int sanitizeTimeUnit(int unit);
    // value × unit, clamped to the 32-bit range.
    static int sendIntervalToMs(int value, int unit);
    // ms ÷ unit, truncating toward zero.
    static int msToSpinValue(int ms, int unit);
    // MiB to bytes, for mb clamped to 0..kMaxSizeMb.
    static int rotateSizeMbToBytes(int mb);
    // bytes ÷ 1048576, truncating toward zero.
    static int rotateSizeBytesToMb(int bytes);
    // MiB to bytes, for mb clamped to 0..kMaxSizeMb.
    static int displayBufferToStored(int mb);
    // bytes ÷ 1048576, truncating toward zero.
    static int storedToDisplayBuffer(int bytes);

    // The values an editor puts back when the user empties the field.
    static QString defaultRxTimeFormat();
    static QString defaultTxTimeFormat();
    static QString defaultLogTimestampFmt();

    // "family, point size, weight" (Qt's weight scale, 400 for normal).
    static QString fontToDisplayString(const QFont &font);
    // "#RRGGBB" in upper case; an invalid colour gives "#000000".
    static QString colorToDisplayString(const QColor &color);
};
