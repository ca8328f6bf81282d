#pragma once

#include "port/crc_bits.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

// Builds Modbus requests (PDU, RTU frame, ASCII frame) from the few fields a user fills in,
// and owns the two Modbus checksums the rest of the program reuses. Static functions only;
// nothing is cached and nothing is remembered between calls.
class ModbusCodec
{
    Q_DECLARE_TR_FUNCTIONS(ModbusCodec)

public:
    struct Request
    {
        quint8 slave = 1;
        quint8 function = 3;
        quint16 start = 0;
        quint16 quantity = 1;
        QList<quint16> values;
    };

    // CRC-16/MODBUS: the reflected polynomial 8005h from FFFFh, no final XOR. The decoder
    // builds its check table from the same model.
    static constexpr CrcBits::Model kCrc16Model{16, 0x8005, 0x0000, true, true};
    static constexpr quint16 kCrc16Start = 0xFFFF;

    // CRC-16/MODBUS, computed bit by bit (the table-driven check lives in the decoder).
    static quint16 crc16(const QByteArray &data);
    // Modbus ASCII LRC: (256 - sum of bytes) mod 256.
    static quint8 lrc(const QByteArray &data);

    // Empty when the request is refused; `error` (optional) is cleared first and then
    // receives the reason.
    static QByteArray buildPdu(const Request &request, QString *error);
    static QByteArray buildRtuFrame(const Request &request, QString *error);
    static QByteArray buildAsciiFrame(const Request &request, QString *error);
};
