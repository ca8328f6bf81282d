#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

// A fixed catalogue of named CRC algorithms and a generic CRC with user-chosen
// parameters, both computed bit by bit without tables. Static functions only; the
// only state is the catalogue list, built once.
class CrcCatalog
{
public:
    CrcCatalog() = delete;

    // A fixed underlying type, so that any int (stored ids, -1) is a valid value to pass.
    enum Algorithm : int {
        Crc4Itu = 0,
        Crc5Itu = 1,
        Crc5Usb = 2,
        Crc6Itu = 3,
        Crc8 = 4,
        Crc16Modbus = 5,
        Crc16Usb = 6,
        Crc32 = 7,
        Custom = 8,
    };

    // One catalogue row. poly is in normal form without the top bit.
    struct Definition
    {
        Algorithm algorithm;
        QString name;
        int width;
        quint64 poly;
        quint64 init;
        quint64 xorout;
        bool reflectIn;
        bool reflectOut;
    };

    // Defaults are the parameters offered for a new custom CRC (the "Custom" row).
    struct CustomParameters
    {
        int width = 16; // meaningful from 1 to 64
        quint64 poly = 0x1021;
        quint64 init = 0xFFFF;
        quint64 xorout = 0x0000;
        bool reflectIn = false;
        bool reflectOut = false;
    };

    // The nine rows in algorithm order.
    static const QList<Definition> &definitions();
    // The row of the id; null for an id outside 0..8.
    static const Definition *definition(Algorithm algorithm);
    // The CRC of the bytes with the row's parameters ("Custom" uses that row's defaults);
    // 0 for an id outside 0..8.
    static quint64 calculate(Algorithm algorithm, QByteArrayView data);
    // The CRC with the given parameters; 0 for a width below 1. With reflectIn the
    // register starts from init as given (not bit-reversed): stored templates rely on it.
    static quint64 calculateCustom(QByteArrayView data, const CustomParameters &params);
    // The low `width` bits set; 0 below 1, all 64 bits from 64 up.
    static quint64 maskForWidth(int width);
};
