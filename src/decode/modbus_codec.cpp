/*
 * Turns a filled-in request into bytes ready to send. buildPdu checks the fields and lays out the
 * function code and its data; the RTU and ASCII builders call it, put the slave address in front
 * and append their own checksum. An empty result means refusal at both levels, with the reason
 * left in the optional error string, so the frame builders only test for an empty PDU.
 */
#include "decode/modbus_codec.h"

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// High byte first, as Modbus data fields require. The RTU CRC goes low byte first, so
// buildRtuFrame appends it by hand.
void appendBe16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

// Both bounds are inclusive. The name arrives as an untranslated literal and is translated only
// when the message is built.
bool checkQuantity(int value, int max, const char *name, QString *error)
{
    if (value >= 1 && value <= max)
        return true;
    setError(error, ModbusCodec::tr("%1 must be between %2 and %3.")
                        .arg(ModbusCodec::tr(name))
                        .arg(1)
                        .arg(max));
    return false;
}

// Start 65535 with count 1 passes; with count 2 the sum is 65537 and the request is refused.
bool checkAddressRange(quint32 start, quint32 count, QString *error)
{
    // 32-bit sum: the last address plus one may be exactly 65536, never more.
    if (start + count <= 65536u)
        return true;
    setError(error, ModbusCodec::tr("Address %1 plus count %2 exceeds the 65536 address space.")
                        .arg(start)
                        .arg(count));
    return false;
}

} // namespace

quint16 ModbusCodec::crc16(const QByteArray &data)
{
    return quint16(CrcBits::compute(kCrc16Model, kCrc16Start, data));
}

// The sum wraps at 256 and is then negated, so data plus LRC adds up to 0. For 01 03 00 00 00 01
// the sum is 05 and the result FB.
quint8 ModbusCodec::lrc(const QByteArray &data)
{
    quint8 sum = 0;
    for (const char c : data)
        sum = quint8(sum + quint8(c));
    return quint8(-sum);
}

QByteArray ModbusCodec::buildPdu(const Request &request, QString *error)
{
    if (error)
        error->clear();
    // The slave is not part of the PDU, but checking it here covers both frame builders. 0 passes
    // because it is the broadcast address.
    if (request.slave > 247) {
        setError(error, ModbusCodec::tr("Slave ID must be between 0 and 247."));
        return {};
    }
    QByteArray pdu;
    pdu.append(char(request.function));
    switch (request.function) {
    case 1:
    case 2:
        // 2000 coils fill 250 bytes, which still fits the one-byte count of the response.
        if (!checkQuantity(request.quantity, 2000, QT_TRANSLATE_NOOP("ModbusCodec", "Coil count"),
                           error) ||
            !checkAddressRange(request.start, request.quantity, error))
            return {};
        appendBe16(pdu, request.start);
        appendBe16(pdu, request.quantity);
        break;
    case 3:
    case 4:
        if (!checkQuantity(request.quantity, 125,
                           QT_TRANSLATE_NOOP("ModbusCodec", "Register count"), error) ||
            !checkAddressRange(request.start, request.quantity, error))
            return {};
        appendBe16(pdu, request.start);
        appendBe16(pdu, request.quantity);
        break;
    case 5:
        if (request.values.size() != 1) {
            setError(error, ModbusCodec::tr("Write Single Coil needs exactly one value."));
            return {};
        }
        appendBe16(pdu, request.start);
        appendBe16(pdu, request.values.first() > 0 ? 0xFF00 : 0x0000);
        break;
    case 6:
        if (request.values.size() != 1) {
            setError(error, ModbusCodec::tr("Write Single Register needs exactly one value."));
            return {};
        }
        appendBe16(pdu, request.start);
        appendBe16(pdu, request.values.first());
        break;
    // The count comes from the value list; quantity is ignored here and in case 16. Clamping
    // before the cast makes a huge list fail the quantity check instead of wrapping to a small
    // number.
    case 15: {
        const auto n = int(qMin<qsizetype>(request.values.size(), 0x7FFFFFFF));
        if (!checkQuantity(n, 1968, QT_TRANSLATE_NOOP("ModbusCodec", "Coil count"), error) ||
            !checkAddressRange(request.start, quint32(n), error))
            return {};
        appendBe16(pdu, request.start);
        appendBe16(pdu, quint16(n));
        // Rounds up to whole bytes: 10 coils need 2.
        const int byteCount = (n + 7) / 8;
        pdu.append(char(byteCount));
        QByteArray bits(byteCount, '\0');
        // The first coil is bit 0 of the first byte; coil index 9 lands in byte 1, bit 1. Unused
        // high bits stay 0.
        for (int i = 0; i < n; ++i) {
            if (request.values.at(i) != 0)
                bits[i / 8] = char(quint8(bits[i / 8]) | (1u << (i % 8)));
        }
        pdu.append(bits);
        break;
    }
    case 16: {
        const auto n = int(qMin<qsizetype>(request.values.size(), 0x7FFFFFFF));
        if (!checkQuantity(n, 123, QT_TRANSLATE_NOOP("ModbusCodec", "Register count"), error) ||
            !checkAddressRange(request.start, quint32(n), error))
            return {};
        appendBe16(pdu, request.start);
        appendBe16(pdu, quint16(n));
        pdu.append(char(2 * n));
        for (const quint16 value : request.values)
            appendBe16(pdu, value);
        break;
    }
    default:
        setError(error, ModbusCodec::tr("Unsupported function code 0x%1.")
                            .arg(uint(request.function), 2, 16, QLatin1Char('0')));
        return {};
    }
    return pdu;
}

QByteArray ModbusCodec::buildRtuFrame(const Request &request, QString *error)
{
    const QByteArray pdu = buildPdu(request, error);
    if (pdu.isEmpty())
        return {};
    QByteArray frame;
    frame.append(char(request.slave));
    frame.append(pdu);
    // The CRC must be taken before its own bytes are appended. The default request gives 01 03 00
    // 00 00 01 84 0A.
    const quint16 crc = crc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray ModbusCodec::buildAsciiFrame(const Request &request, QString *error)
{
    const QByteArray pdu = buildPdu(request, error);
    if (pdu.isEmpty())
        return {};
    QByteArray bytes;
    bytes.append(char(request.slave));
    bytes.append(pdu);
    // The argument is evaluated before the append, so the LRC covers just the address and PDU.
    bytes.append(char(lrc(bytes)));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}
