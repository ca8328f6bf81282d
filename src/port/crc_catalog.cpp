#include "port/crc_catalog.h"

#include <array>
#include <utility>

namespace {

constexpr quint64 mask(int width)
{
    return width < 1 ? 0 : width >= 64 ? ~quint64(0) : (quint64(1) << width) - 1;
}

constexpr quint64 reflect(quint64 value, int width)
{
    quint64 out = 0;
    for (int i = 0; i < width; ++i) {
        out = (out << 1) | (value & 1);
        value >>= 1;
    }
    return out;
}

// Least significant bit first. The register starts from init unchanged; after the eight
// shifts of a byte nothing remains above the width, so for widths below 8 the byte may
// sit in the register whole.
inline quint64 reflectedBytes(const uchar *p, qsizetype n, quint64 reg, quint64 rpoly, quint64 m)
{
    for (qsizetype i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg >> 1) ^ (rpoly & (quint64(0) - (reg & 1)));
        reg &= m;
    }
    return reg;
}

// Most significant bit first, widths of 8 and more.
inline quint64 normalBytes(const uchar *p, qsizetype n, quint64 reg, quint64 poly, int width,
                           quint64 m)
{
    const int top = width - 1;
    for (qsizetype i = 0; i < n; ++i) {
        reg ^= quint64(p[i]) << (width - 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = ((reg << 1) ^ (poly & (quint64(0) - ((reg >> top) & 1)))) & m;
    }
    return reg;
}

// Most significant bit first, widths 1 to 7: an 8-bit register holding the CRC in its
// top bits, so each byte can be XORed in whole.
inline quint64 narrowBytes(const uchar *p, qsizetype n, quint64 reg, quint64 poly, int width)
{
    const int shift = 8 - width;
    unsigned r = unsigned(reg << shift) & 0xFF;
    const unsigned p8 = unsigned(poly << shift) & 0xFF;
    for (qsizetype i = 0; i < n; ++i) {
        r ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            r = ((r << 1) ^ (p8 & (0u - ((r >> 7) & 1)))) & 0xFF;
    }
    return quint64(r >> shift);
}

inline quint64 crc(QByteArrayView data, int width, quint64 poly, quint64 init, quint64 xorout,
                   bool reflectIn, bool reflectOut)
{
    if (width < 1)
        return 0;
    // Wider registers do not exist; beyond 64 the shifts below would be undefined.
    if (width > 64)
        width = 64;
    const quint64 m = mask(width);
    const auto *p = reinterpret_cast<const uchar *>(data.data());
    const qsizetype n = data.size();
    quint64 reg = init & m;
    poly &= m;
    if (reflectIn)
        reg = reflectedBytes(p, n, reg, reflect(poly, width), m);
    else if (width >= 8)
        reg = normalBytes(p, n, reg, poly, width, m);
    else
        reg = narrowBytes(p, n, reg, poly, width);
    // A reflected register is already in output order.
    if (reflectOut != reflectIn)
        reg = reflect(reg, width);
    return (reg ^ xorout) & m;
}

// Parameters of the catalogue rows, in algorithm order (values of the published CRC
// catalogue; the "Custom" row holds the defaults offered for a custom CRC).
struct RowParameters
{
    int width;
    quint64 poly;
    quint64 init;
    quint64 xorout;
    bool reflectIn;
    bool reflectOut;
};

constexpr RowParameters kRows[] = {
    {4, 0x3, 0x0, 0x0, true, true},                       // CRC-4/ITU
    {5, 0x15, 0x00, 0x00, true, true},                    // CRC-5/ITU
    {5, 0x05, 0x1F, 0x1F, true, true},                    // CRC-5/USB
    {6, 0x03, 0x00, 0x00, true, true},                    // CRC-6/ITU
    {8, 0x07, 0x00, 0x00, false, false},                  // CRC-8
    {16, 0x8005, 0xFFFF, 0x0000, true, true},             // CRC-16/MODBUS
    {16, 0x8005, 0xFFFF, 0xFFFF, true, true},             // CRC-16/USB
    {32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true}, // CRC-32
    {16, 0x1021, 0xFFFF, 0x0000, false, false},           // Custom
};
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

// One routine per catalogue row: the parameters are compile-time constants, so the
// compiler folds the mask, the reversed polynomial and the path choice into the loop.
template <int Row> quint64 rowCrc(QByteArrayView data)
{
    constexpr RowParameters p = kRows[Row];
    static_assert(p.width >= 1 && p.width <= 64);
    return crc(data, p.width, p.poly, p.init, p.xorout, p.reflectIn, p.reflectOut);
}

template <int... Rows> constexpr auto makeRoutines(std::integer_sequence<int, Rows...>)
{
    return std::array<quint64 (*)(QByteArrayView), sizeof...(Rows)>{&rowCrc<Rows>...};
}

constexpr auto kRoutines = makeRoutines(std::make_integer_sequence<int, kRowCount>());

} // namespace

quint64 CrcCatalog::maskForWidth(int width)
{
    return mask(width);
}

const QList<CrcCatalog::Definition> &CrcCatalog::definitions()
{
    static const QList<Definition> rows = [] {
        const QString names[kRowCount] = {
            QStringLiteral("CRC-4/ITU"),  QStringLiteral("CRC-5/ITU"),
            QStringLiteral("CRC-5/USB"),  QStringLiteral("CRC-6/ITU"),
            QStringLiteral("CRC-8"),      QStringLiteral("CRC-16/MODBUS"),
            QStringLiteral("CRC-16/USB"), QStringLiteral("CRC-32"),
            QStringLiteral("Custom")};
        QList<Definition> list;
        for (int i = 0; i < kRowCount; ++i) {
            const RowParameters &p = kRows[i];
            list.append({Algorithm(i), names[i], p.width, p.poly, p.init, p.xorout, p.reflectIn,
                         p.reflectOut});
        }
        return list;
    }();
    return rows;
}

const CrcCatalog::Definition *CrcCatalog::definition(Algorithm algorithm)
{
    const QList<Definition> &rows = definitions();
    if (algorithm < 0 || algorithm >= rows.size())
        return nullptr;
    return &rows.at(algorithm);
}

quint64 CrcCatalog::calculate(Algorithm algorithm, QByteArrayView data)
{
    if (algorithm < 0 || algorithm >= kRowCount)
        return 0;
    return kRoutines[algorithm](data);
}

quint64 CrcCatalog::calculateCustom(QByteArrayView data, const CustomParameters &params)
{
    return crc(data, params.width, params.poly, params.init, params.xorout, params.reflectIn,
               params.reflectOut);
}
