/*
 * Converts between the decoded bytes that Modbus ASCII fields count and the characters in the raw
 * frame; other frames keep their offsets and bytes unchanged.
 */
#include "decode/frame_bytes.h"

#include "decode/modbus_decoder.h"

bool FrameBytes::countsDecodedBytes(const DecodedFrame &frame)
{
    return frame.modbus.valid && frame.raw.startsWith(':') &&
           ModbusDecoder::parseAsciiFrame(frame.raw).valid;
}

std::pair<int, int> FrameBytes::wireSpan(const DecodedFrame &frame, int offset, int length)
{
    if (offset < 0 || length < 1)
        return {0, 0};
    qint64 start = offset;
    qint64 count = length;
    if (countsDecodedBytes(frame)) {
        // Skips the colon: offset 1 and length 2 become start 3 and count 4.
        start = 2 * qint64(offset) + 1;
        count = 2 * qint64(length);
    }
    const qint64 size = frame.raw.size();
    if (start >= size)
        return {0, 0};
    return {int(start), int(qMin(count, size - start))};
}

QByteArray FrameBytes::fieldImage(const DecodedFrame &frame)
{
    if (!frame.modbus.valid || !frame.raw.startsWith(':'))
        return frame.raw;
    const ModbusDecoder::AsciiFrame ascii = ModbusDecoder::parseAsciiFrame(frame.raw);
    if (!ascii.valid)
        return frame.raw;
    // The checksum byte follows the decoded bytes, so a field placed there can be cut out too.
    return ascii.bytes + char(ascii.storedLrc);
}
