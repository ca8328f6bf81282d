#include "port/crc_catalog.h"

#include "port/crc_bits.h"

#include <array>
#include <utility>

namespace {

// The catalogue's form of the generic calculation: widths beyond 64 compute as 64 bits (the
// shifts would be undefined beyond), and with reflectIn the register starts from init
// unchanged, not bit-reversed: stored templates rely on it.
inline quint64 crc(QByteArrayView data, int width, quint64 poly, quint64 init, quint64 xorout,
                   bool reflectIn, bool reflectOut)
{
    if (width < 1)
        return 0;
    if (width > 64)
        width = 64;
    return CrcBits::compute({width, poly, xorout, reflectIn, reflectOut}, init, data);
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
    constexpr CrcBits::Model model{p.width, p.poly, p.xorout, p.reflectIn, p.reflectOut};
    return CrcBits::compute(model, p.init, data);
}

template <int... Rows> constexpr auto makeRoutines(std::integer_sequence<int, Rows...>)
{
    return std::array<quint64 (*)(QByteArrayView), sizeof...(Rows)>{&rowCrc<Rows>...};
}

constexpr auto kRoutines = makeRoutines(std::make_integer_sequence<int, kRowCount>());

} // namespace

quint64 CrcCatalog::maskForWidth(int width)
{
    return CrcBits::mask(width);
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
