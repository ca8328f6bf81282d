#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The parametrised CRC model computed bit by bit, without lookup tables: the one routine
// behind every CRC of the program (the catalogue and custom CRCs, the Modbus RTU check and
// its table, the script checksums). Inline, so a caller whose parameters are constants gets
// a routine of its own with them folded in. The caller chooses the start register: the
// published catalogue gives init in written order, while CrcCatalog starts a reflected
// register from init as given.
namespace CrcBits {

// One parameter set. poly is in normal form without the top bit; width is 1 to 64.
struct Model
{
    int width;
    quint64 poly;
    quint64 xorout;
    bool reflectIn;
    bool reflectOut;
};

// The low `width` bits set; 0 below 1, all 64 bits from 64 up.
constexpr quint64 mask(int width)
{
    return width < 1 ? 0 : width >= 64 ? ~quint64(0) : (quint64(1) << width) - 1;
}

// The lowest `width` bits of value in reverse order.
constexpr quint64 reflect(quint64 value, int width)
{
    quint64 out = 0;
    for (int i = 0; i < width; ++i) {
        out = (out << 1) | (value & 1);
        value >>= 1;
    }
    return out;
}

// Runs the register over the bytes and returns it, masked to the width. With reflectIn the
// register is kept in reflected order (its bit 0 leaves first) and `reg` is taken in that
// order; otherwise it holds the CRC in written order.
constexpr quint64 update(const Model &model, quint64 reg, const uchar *bytes, qsizetype count)
{
    const int width = model.width;
    const quint64 m = mask(width);
    const quint64 poly = model.poly & m;
    reg &= m;
    if (model.reflectIn) {
        // Least significant bit first. After the eight shifts of a byte nothing remains
        // above the width, so for widths below 8 the byte may sit in the register whole.
        const quint64 rpoly = reflect(poly, width);
        for (qsizetype i = 0; i < count; ++i) {
            reg ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit)
                reg = (reg >> 1) ^ (rpoly & (quint64(0) - (reg & 1)));
            reg &= m;
        }
        return reg;
    }
    if (width >= 8) {
        // Most significant bit first, the byte XORed in below the top bit.
        const int top = width - 1;
        for (qsizetype i = 0; i < count; ++i) {
            reg ^= quint64(bytes[i]) << (width - 8);
            for (int bit = 0; bit < 8; ++bit)
                reg = ((reg << 1) ^ (poly & (quint64(0) - ((reg >> top) & 1)))) & m;
        }
        return reg;
    }
    // Most significant bit first, widths 1 to 7: an 8-bit register holding the CRC in its
    // top bits, so each byte can be XORed in whole.
    const int shift = 8 - width;
    unsigned r = unsigned(reg << shift) & 0xFF;
    const unsigned p8 = unsigned(poly << shift) & 0xFF;
    for (qsizetype i = 0; i < count; ++i) {
        r ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            r = ((r << 1) ^ (p8 & (0u - ((r >> 7) & 1)))) & 0xFF;
    }
    return quint64(r >> shift);
}

// The CRC of a register after its last byte. A reflected register is already in output
// order, so it is reversed only when reflectOut differs from reflectIn.
constexpr quint64 finish(const Model &model, quint64 reg)
{
    if (model.reflectOut != model.reflectIn)
        reg = reflect(reg, model.width);
    return (reg ^ model.xorout) & mask(model.width);
}

// The CRC of the bytes from the start register (in the order update() takes it).
inline quint64 compute(const Model &model, quint64 start, QByteArrayView data)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.data());
    return finish(model, update(model, start, bytes, data.size()));
}

} // namespace CrcBits
