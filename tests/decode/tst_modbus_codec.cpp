/*
 * Checks Modbus request building against fixed byte strings, random data and frames loaded from a
 * peer library. Table rows pair a request with either its expected PDU or its expected error text,
 * and one test body runs each row through the PDU, RTU and ASCII builders. The checksum tests tie
 * the encoder's CRC to the decoder's and the catalogue's, so the decoder can then serve to verify
 * built RTU frames. The tests share no state and can run in any order.
 */
#include "decode/modbus_codec.h"
#include "decode/modbus_decoder.h"
#include "port/crc_catalog.h"

#include "modbus_peer.h"
#include "support/crc_checks.h"
#include "support/test_support.h"

#include <QRandomGenerator>

using Request = ModbusCodec::Request;
// Lets QTest::addColumn and QFETCH carry a Request through QVariant. The macro specialises a Qt
// template, so it has to stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(ModbusCodec::Request)

namespace {

// Takes plain ints so that rows need no casts, then narrows them. Values must fit the field: 248
// survives as a quint8 and reaches the slave check, whereas 256 would wrap to 0 and test broadcast
// instead.
Request request(int slave, int function, int start, int quantity, QList<quint16> values = {})
{
    Request r;
    r.slave = quint8(slave);
    r.function = quint8(function);
    r.start = quint16(start);
    r.quantity = quint16(quantity);
    r.values = values;
    return r;
}

// Parentheses select the fill constructor, giving n entries of 1; braces would mean a list holding
// the two numbers n and 1.
QList<quint16> ones(int n)
{
    return QList<quint16>(n, 1);
}

} // namespace

class TestModbusCodec : public QObject
{
    Q_OBJECT

private slots:
    void checksums()
    {
        // CRC-16/MODBUS check value over "123456789" and the empty input.
        QCOMPARE(ModbusCodec::crc16(testsupport::kCrcCheckInput),
                 quint16(testsupport::crcCheck("CRC-16/MODBUS").check));
        // With no bytes to process, the result is the CRC's initial value.
        QCOMPARE(ModbusCodec::crc16(QByteArray()), quint16(0xFFFF));
        QCOMPARE(ModbusCodec::crc16(QByteArray::fromHex("010300000001")), quint16(0x0A84));
        QCOMPARE(ModbusCodec::lrc(QByteArray()), quint8(0));
        // The LRC is the two's complement of the byte sum: 1 + 3 + 1 = 5, and 256 - 5 = 251 =
        // 0xFB.
        QCOMPARE(ModbusCodec::lrc(QByteArray::fromHex("010300000001")), quint8(0xFB));
        // 256 - (0x80 + 0x80) wraps to 0.
        QCOMPARE(ModbusCodec::lrc(QByteArray::fromHex("8080")), quint8(0));
    }

    // The table-driven CRC of the decoding path, the bitwise one and the catalogue's
    // CRC-16/MODBUS agree on any input.
    void tableCrcEqualsBitwise()
    {
        // A fixed seed repeats the same inputs on every run, so a failure can be reproduced.
        QRandomGenerator rng(20261221);
        for (int round = 0; round < 500; ++round) {
            // The upper bound is exclusive, so lengths run from 0 to 299 and may include the empty
            // array.
            QByteArray bytes(int(rng.bounded(0, 300)), '\0');
            for (char &c : bytes)
                c = char(rng.bounded(256));
            const quint16 bitwise = ModbusCodec::crc16(bytes);
            QCOMPARE(ModbusDecoder::crcUpdate(0xFFFF, bytes), bitwise);
            QCOMPARE(CrcCatalog::calculate(CrcCatalog::Crc16Modbus, bytes), quint64(bitwise));
            QByteArray frame = bytes;
            // RTU sends the CRC low byte first; swapping these two appends would make the validity
            // check below fail.
            frame.append(char(bitwise & 0xFF));
            frame.append(char(bitwise >> 8));
            // A correct CRC is not enough: inputs of 0 or 1 byte give frames of 2 or 3 bytes,
            // which must be rejected as too short.
            QCOMPARE(ModbusDecoder::rtuCrcValid(frame), frame.size() >= 4);
        }
    }

    // Supplies the rows for build(). An empty pdu marks a request that must be refused, and an
    // empty error marks one that must succeed, so each row fills exactly one of the two.
    void build_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<QString>("error");

        QTest::newRow("read holding")
            << request(1, 3, 0, 1) << QByteArray::fromHex("0300000001") << QString();
        // The first value goes into bit 0: 1,0,1,1,0,0,1,1 packs to 0xCD, and the remaining 1,0 to
        // 0x01 with zero padding. The count 0x000A comes from the ten values, not from the
        // quantity of 0.
        QTest::newRow("coils LSB first") << request(1, 15, 0x13, 0, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0})
                                         << QByteArray::fromHex("0F0013000A02CD01") << QString();
        // Any non-zero value means on, so 7 is encoded as FF00 rather than copied.
        QTest::newRow("coil on is FF00")
            << request(1, 5, 0xAC, 0, {7}) << QByteArray::fromHex("0500ACFF00") << QString();
        QTest::newRow("coil off") << request(1, 5, 0xAC, 0, {0})
                                  << QByteArray::fromHex("0500AC0000") << QString();
        QTest::newRow("write register any address")
            << request(1, 6, 65535, 0, {0x1234}) << QByteArray::fromHex("06FFFF1234") << QString();
        // Two values give count 2 and byte count 4, whatever the quantity of 99 says.
        // QByteArray::fromHex skips the spaces.
        QTest::newRow("write registers ignore quantity")
            << request(1, 16, 1, 99, {10, 0xFFFF}) << QByteArray::fromHex("1000010002 04 000A FFFF")
            << QString();
        QTest::newRow("broadcast accepted")
            << request(0, 6, 1, 0, {3}) << QByteArray::fromHex("0600010003") << QString();
        // 65535 + 1 = 65536 just fits; the next failing case asks for one more.
        QTest::newRow("last address")
            << request(1, 1, 65535, 1) << QByteArray::fromHex("01FFFF0001") << QString();
        QTest::newRow("limits reached")
            << request(1, 1, 0, 2000) << QByteArray::fromHex("01000007D0") << QString();
        QTest::newRow("125 registers")
            << request(1, 4, 0, 125) << QByteArray::fromHex("040000007D") << QString();

        QTest::newRow("past the address space")
            << request(1, 1, 65535, 2) << QByteArray()
            << QStringLiteral("Address 65535 plus count 2 exceeds the 65536 address space.");
        // The quantity is 0 here, so the count of 2 in the message has to come from the values.
        QTest::newRow("registers past the end")
            << request(1, 16, 65535, 0, {1, 2}) << QByteArray()
            << QStringLiteral("Address 65535 plus count 2 exceeds the 65536 address space.");
        QTest::newRow("no registers")
            << request(1, 3, 0, 0) << QByteArray()
            << QStringLiteral("Register count must be between 1 and 125.");
        QTest::newRow("126 registers")
            << request(1, 3, 0, 126) << QByteArray()
            << QStringLiteral("Register count must be between 1 and 125.");
        // Writing allows fewer registers than reading, 123 against 125, because the write request
        // also carries address, count and byte count beside the data.
        QTest::newRow("124 values") << request(1, 16, 0, 0, ones(124)) << QByteArray()
                                    << QStringLiteral("Register count must be between 1 and 123.");
        QTest::newRow("no values") << request(1, 16, 0, 0) << QByteArray()
                                   << QStringLiteral("Register count must be between 1 and 123.");
        QTest::newRow("1969 coils") << request(1, 15, 0, 0, ones(1969)) << QByteArray()
                                    << QStringLiteral("Coil count must be between 1 and 1968.");
        QTest::newRow("2001 coils") << request(1, 1, 0, 2001) << QByteArray()
                                    << QStringLiteral("Coil count must be between 1 and 2000.");
        QTest::newRow("coil without value")
            << request(1, 5, 0, 0) << QByteArray()
            << QStringLiteral("Write Single Coil needs exactly one value.");
        QTest::newRow("coil with two values")
            << request(1, 5, 0, 0, {1, 1}) << QByteArray()
            << QStringLiteral("Write Single Coil needs exactly one value.");
        QTest::newRow("register without value")
            << request(1, 6, 0, 0) << QByteArray()
            << QStringLiteral("Write Single Register needs exactly one value.");
        QTest::newRow("slave 248") << request(248, 3, 0, 1) << QByteArray()
                                   << QStringLiteral("Slave ID must be between 0 and 247.");
        // Codes are reported as two lower-case hex digits, so 43 reads 0x2b and 7 is padded to
        // 0x07.
        QTest::newRow("function 43") << request(1, 43, 0, 1) << QByteArray()
                                     << QStringLiteral("Unsupported function code 0x2b.");
        QTest::newRow("function 7") << request(1, 7, 0, 1) << QByteArray()
                                    << QStringLiteral("Unsupported function code 0x07.");
    }

    void build()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, pdu);
        QFETCH(QString, error);

        // Preloading text proves that a successful build clears the message instead of leaving the
        // old one.
        QString message = QStringLiteral("stale");
        QCOMPARE(ModbusCodec::buildPdu(request, &message), pdu);
        QCOMPARE(message, error);
        // The error pointer is optional, and passing null must not change the result, even for
        // refused requests.
        QCOMPARE(ModbusCodec::buildPdu(request, nullptr), pdu);

        message = QStringLiteral("stale");
        const QByteArray rtu = ModbusCodec::buildRtuFrame(request, &message);
        QCOMPARE(message, error);
        message = QStringLiteral("stale");
        const QByteArray ascii = ModbusCodec::buildAsciiFrame(request, &message);
        QCOMPARE(message, error);
        if (pdu.isEmpty()) {
            QVERIFY(rtu.isEmpty());
            QVERIFY(ascii.isEmpty());
            return;
        }
        // An RTU frame is the slave byte, the PDU and then the CRC, so the prefix is compared here
        // and the CRC is left to the decoder.
        QCOMPARE(rtu.left(1 + pdu.size()), char(request.slave) + pdu);
        QVERIFY(ModbusDecoder::rtuCrcValid(rtu));
        // Only the ASCII framing is checked here; knownFrames() and equalsPymodbus() compare whole
        // ASCII frames.
        QVERIFY(ascii.startsWith(':') && ascii.endsWith("\r\n"));
    }

    void knownFrames()
    {
        // Unit 1, function 3, start 0, quantity 1, from the protocol documents.
        const Request r = request(1, 3, 0, 1);
        // The CRC 0x0A84 appears on the wire as 84 0A.
        QCOMPARE(ModbusCodec::buildRtuFrame(r, nullptr), QByteArray::fromHex("01030000000184 0A"));
        QCOMPARE(ModbusCodec::buildAsciiFrame(r, nullptr), QByteArray(":010300000001FB\r\n"));
    }

    // Every request pymodbus builds for functions 1 to 6, 15 and 16 equals ours byte for byte.
    void equalsPymodbus()
    {
        QString error;
        const QList<PeerFrame> frames = loadPeerFrames(&error);
        // Fails with the loader's message when no frames arrive, since the loop would otherwise
        // compare nothing.
        QVERIFY2(!frames.isEmpty(), qPrintable(error));
        int compared = 0;
        for (const PeerFrame &f : frames) {
            // Responses and function 23 requests are left out of the comparison.
            if (f.kind != QLatin1String("request") || f.function == 23)
                continue;
            const Request r = request(f.unit, f.function, f.start, f.quantity, f.values);
            QString message;
            QCOMPARE(ModbusCodec::buildRtuFrame(r, &message), f.rtu);
            QCOMPARE(message, QString());
            QCOMPARE(ModbusCodec::buildAsciiFrame(r, &message), f.ascii);
            ++compared;
        }
        // Pins the number of compared requests, so a filter that skips too much cannot pass
        // unnoticed. Update it when the set of matching peer frames changes.
        QCOMPARE(compared, 11);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
PELORIN_TEST_MAIN(TestModbusCodec)
#include "tst_modbus_codec.moc"
