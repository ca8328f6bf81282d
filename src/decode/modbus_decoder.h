#pragma once

#include "decode/decoded_frame.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The shape of Modbus frames: where an RTU frame ends, whether its CRC holds, whether a PDU
// looks like a request or a response, the MBAP header and the ASCII frame, the names of
// functions and exceptions, register references, and the one-line summary and field list of
// a PDU. Static functions without state; the CRC table is built once on first use.
class ModbusDecoder
{
    Q_DECLARE_TR_FUNCTIONS(ModbusDecoder)

public:
    struct MbapHeader
    {
        quint16 transactionId = 0;
        quint16 protocolId = 0;
        int length = 0;
        quint8 unitId = 0;
    };

    struct AsciiFrame
    {
        bool valid = false;
        bool lrcValid = false;
        QByteArray bytes;
        quint8 storedLrc = 0;
        quint8 computedLrc = 0;
    };

    // 0 too short (header untouched), 1 invalid (header still filled), 2 valid.
    static int parseMbapHeader(QByteArrayView bytes, MbapHeader *header);

    static bool rtuCrcValid(QByteArrayView frame);
    static quint16 rtuStoredCrc(QByteArrayView frame);
    // Continues a CRC-16/MODBUS (start from FFFFh) over more bytes through the lookup table;
    // the same value as ModbusCodec::crc16, one table step per byte.
    static quint16 crcUpdate(quint16 crc, QByteArrayView bytes);
    // Unit address and PDU of an RTU frame; fewer than 3 bytes give an empty PDU and the
    // unit of the first byte, if any.
    static void splitRtu(QByteArrayView frame, quint8 *unit, QByteArrayView *pdu);

    // Predicted RTU frame lengths: 0 more bytes needed, -1 no rule for the function.
    static int rtuRequestLength(QByteArrayView bytes);
    static int rtuResponseLength(QByteArrayView bytes);
    // The functions whose frames those lengths may miss: diagnostics (8) and the
    // encapsulated interface (43).
    static bool lengthUncertain(quint8 code);
    // Bit set: 1 request shape, 2 response shape.
    static int roleFit(QByteArrayView pdu);

    static bool knownFunction(quint8 code);
    static QString functionName(quint8 code);
    static QString exceptionName(quint8 code);
    static QString reference(quint8 function, quint32 address);

    static ModbusFrameInfo describe(quint8 unit, QByteArrayView pdu, bool isResponse);
    static AsciiFrame parseAsciiFrame(QByteArrayView text);

    // Helpers of the Modbus texts: a big-endian 16-bit value at a position the caller has
    // checked, and two or four upper-case hex digits without prefix.
    static quint16 readBe16(QByteArrayView bytes, qsizetype at);
    static QString hex8(quint8 value);
    static QString hex16(quint16 value);

    static QString summary(const ModbusFrameInfo &info, QByteArrayView pdu);
    static QList<DecodedField> explainPdu(const ModbusFrameInfo &info, QByteArrayView pdu,
                                          int baseOffset);
};
