#pragma once

#include <QByteArray>

// What a structure that keeps bytes for a while should hold of an array it was handed. An
// array read from a device can hold far more room than bytes (QIODevice::readAll() on Qt 6.4
// keeps about 64 KiB for a read of 100 bytes), and every copy that shares it keeps all of
// that alive: a pane fed a line a read would hold a read's room per line. Header only, no
// state.
namespace HeldBytes {

// Spare room an array may keep without counting as wasteful: about a malloc chunk's rounding
// and Qt's header, so that small arrays are never copied for nothing.
inline constexpr qsizetype kSlackBytes = 64;

// Whether the array holds far more room than bytes: its spare room is above its size (it
// holds more than twice what it keeps) and above kSlackBytes.
inline bool wasteful(const QByteArray &bytes)
{
    const qsizetype spare = bytes.capacity() - bytes.size();
    return spare > kSlackBytes && spare > bytes.size();
}

// The bytes as a keeper should hold them: the same array, without a copy, when it holds
// about its size (a flood's large reads stay as they are), else a copy of exactly its size.
inline QByteArray kept(const QByteArray &bytes)
{
    return wasteful(bytes) ? QByteArray(bytes.constData(), bytes.size()) : bytes;
}

// For an array that will not grow any more (a finished entry that grew by appends, which
// can hold up to twice its size): gives its spare room back.
inline void settle(QByteArray &bytes)
{
    if (bytes.capacity() > bytes.size())
        bytes.squeeze();
}

} // namespace HeldBytes
