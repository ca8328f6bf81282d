#pragma once

#include "decode/decoded_frame.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

// Small builders and printers shared by the Modbus stream tests.

inline QByteArray hexBytes(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Appends the CRC-16/MODBUS (reflected polynomial A001h, start FFFFh), low byte first. The
// tests compute it themselves so that a fault in the code under test cannot hide here.
inline QByteArray withCrc(const QByteArray &body)
{
    quint16 crc = 0xFFFF;
    for (const char c : body) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return body + char(crc & 0xFF) + char(crc >> 8);
}

inline QByteArray asciiFrame(const QByteArray &bytes)
{
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    const QByteArray withLrc = bytes + char(quint8(-sum));
    return ":" + withLrc.toHex().toUpper() + "\r\n";
}

inline QString statusName(FrameStatus status)
{
    switch (status) {
    case FrameStatus::Ok:
        return QStringLiteral("Ok");
    case FrameStatus::Exception:
        return QStringLiteral("Exception");
    case FrameStatus::ChecksumError:
        return QStringLiteral("ChecksumError");
    case FrameStatus::Malformed:
        return QStringLiteral("Malformed");
    case FrameStatus::Incomplete:
        return QStringLiteral("Incomplete");
    case FrameStatus::Unrecognized:
        return QStringLiteral("Unrecognized");
    }
    return QStringLiteral("?");
}

// "Status:hex" for binary variants; "Status:'text'" when the frame is printable text.
inline QString frameLine(const DecodedFrame &f, bool text = false)
{
    return statusName(f.status) + QLatin1Char(':') +
           (text ? QString::fromLatin1(f.raw) : QString::fromLatin1(f.raw.toHex().toUpper()));
}

inline QStringList frameLines(const QList<DecodedFrame> &frames, bool text = false)
{
    QStringList lines;
    for (const DecodedFrame &f : frames)
        lines << frameLine(f, text);
    return lines;
}

inline QDateTime stamp(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(1766300000000 + ms, Qt::UTC);
}
