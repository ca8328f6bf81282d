/*
 * Runs a transfer codec entirely in memory. Framing helpers build the bytes a peer would send, a
 * source serves reads from a byte array, a sink gathers writes into one, and Wire hands the codec
 * input and a clock set by the test. Each step the codec returns goes through feed, which collects
 * its bytes in sent until take empties it. Public fields serve as failure switches and as results
 * to check.
 */
#pragma once

// Test doubles and an independent framer for the transfer tests. The wire constants and
// the CRC are restated here, not taken from the code under test.

#include "transfer/xfer_xmodem.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

namespace xfertest {

constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, BS = 0x08, NAK = 0x15, CAN = 0x18,
               SUB = 0x1A;

// Works from the top bit down, starting at 0. For the single byte 0x01 the register is 0x0100,
// seven shifts make it 0x8000, and the eighth pushes the bit out and leaves 0x1021.
inline quint16 crc16(const QByteArray &data)
{
    quint16 crc = 0;
    for (char c : data) {
        crc ^= quint16(quint8(c)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// A block as a sender puts it on the wire; data shorter than the block is padded.
inline QByteArray block(quint8 n, QByteArray data, bool crc = true, int size = 0)
{
    // With no size given, 128 bytes of data still fit the small block and 129 take the large one.
    // Data must not exceed the size, since nothing here cuts it.
    if (size == 0)
        size = data.size() <= 128 ? 128 : 1024;
    data.append(QByteArray(size - data.size(), SUB));
    QByteArray frame;
    frame.append(size == 128 ? SOH : STX);
    frame.append(char(n));
    frame.append(char(255 - n));
    frame.append(data);
    if (crc) {
        const quint16 c = crc16(data);
        // The check covers the padded data, not the three bytes before it, and goes out high byte
        // first.
        frame.append(char(c >> 8));
        frame.append(char(c & 0xFF));
    } else {
        quint8 sum = 0;
        for (char b : data)
            sum = quint8(sum + quint8(b));
        frame.append(char(sum));
    }
    return frame;
}

inline QByteArray header(const QByteArray &content, int size = 128)
{
    QByteArray data = content;
    // Filled up with zeros here, so that block() finds nothing left to pad with SUB.
    data.append(QByteArray(size - data.size(), '\0'));
    QByteArray frame = block(0, data, true, size);
    return frame;
}

inline QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(gen.bounded(256));
    return out;
}

class MemorySource : public XferSource
{
public:
    // bytes is declared before openedSize, so it is filled first and its size is read after the
    // move.
    explicit MemorySource(QByteArray data) : bytes(std::move(data)), openedSize(bytes.size()) {}
    qint64 size() const override { return openedSize; }
    QByteArray read(qint64 offset, qint32 length) override
    {
        if (failReads) {
            error = true;
            return {};
        }
        ++reads;
        // Capped at the size taken on construction, even if a test lengthens bytes later: of 200
        // bytes, a read of 128 at offset 128 gives 72.
        return bytes.mid(offset, qMin<qint64>(length, openedSize - offset));
    }
    bool hasError() const override { return error; }
    bool stillIntact() const override { return intact; }

    QByteArray bytes;
    qint64 openedSize;
    bool intact = true;
    bool failReads = false;
    bool error = false;
    int reads = 0;
};

class MemorySink : public XferSink
{
public:
    bool open(const XferFileMeta &m) override
    {
        ++opens;
        meta = m;
        isOpen = !failOpen;
        return isOpen;
    }
    bool write(const QByteArray &b) override
    {
        if (!isOpen || failWrite)
            return false;
        data.append(b);
        return true;
    }
    bool commit(qint64 size) override
    {
        ++commits;
        if (!isOpen)
            return false;
        // A negative size keeps everything written. Otherwise the excess is cut: 128 bytes written
        // for a size of 100 lose the last 28.
        if (size >= 0 && data.size() > size)
            data.truncate(size);
        isOpen = false;
        committed = true;
        return true;
    }
    void discard(bool keep) override
    {
        discarded = true;
        keptOnDiscard = keep;
        isOpen = false;
    }
    qint64 bytesWritten() const override { return data.size(); }

    XferFileMeta meta;
    QByteArray data;
    bool isOpen = false;
    bool committed = false;
    bool failOpen = false;
    bool failWrite = false;
    bool discarded = false;
    bool keptOnDiscard = false;
    int opens = 0;
    int commits = 0;
};

// Plays the port for a codec: what a step carries is "written" at once and reported
// drained, until a step carries nothing or ends the transfer.
struct Wire
{
    explicit Wire(XmodemCodec &c) : codec(c) {}

    XferStep feed(XferStep step)
    {
        for (;;) {
            sent += step.bytes;
            last = step;
            ++steps;
            if (step.bytes.isEmpty() || step.done || step.failed)
                return step;
            // Reported at the same now, so no time passes while bytes drain. The caller gets the
            // last step, not the first; earlier bytes are in sent.
            step = codec.onEgressDrained(now);
        }
    }
    XferStep begin(const XferFileMeta &meta = {}) { return feed(codec.begin(meta, now)); }
    XferStep in(const QByteArray &bytes) { return feed(codec.receive(bytes, now)); }
    XferStep in(char b) { return in(QByteArray(1, b)); }
    XferStep at(qint64 t)
    {
        now = t;
        return feed(codec.tick(now));
    }
    QByteArray take()
    {
        QByteArray s = sent;
        sent.clear();
        return s;
    }

    XmodemCodec &codec;
    qint64 now = 0;
    QByteArray sent;
    XferStep last;
    int steps = 0;
};

} // namespace xfertest
