#pragma once

#include "decode/decoded_frame.h"

#include <QByteArray>
#include <utility>

// Maps a field's offset and length (from a decoder's explanation) to the bytes the frame was
// sent as. They differ for Modbus ASCII, whose fields count decoded bytes while the wire
// carries two hex characters per byte after the colon.
class FrameBytes
{
public:
    static bool countsDecodedBytes(const DecodedFrame &frame);
    // (first wire byte, byte count), cut to the raw bytes; (0, 0) when there are none.
    static std::pair<int, int> wireSpan(const DecodedFrame &frame, int offset, int length);
    static QByteArray fieldImage(const DecodedFrame &frame);
};
