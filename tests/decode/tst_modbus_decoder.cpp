/*
 * Checks the Modbus decoder with Qt Test by feeding it literal bytes and comparing what comes
 * back. The cases cover framing (TCP header, RTU checksum and lengths, ASCII text), function and
 * register naming, telling requests from responses, and the full explanation of a PDU as a summary
 * plus a list of fields. A function ending in _data fills a table, and Qt Test runs the function
 * with the same base name once per row, which fetches the columns by name. Small helpers turn hex
 * text into bytes and decoded fields into strings, so a row can state a whole result as text. The
 * tests share no mutable state, so none depends on another having run.
 */
#include "decode/modbus_decoder.h"

#include "support/test_support.h"

namespace {

// Rows may use spaces to set parts of a frame apart: QByteArray::fromHex skips characters that are
// not hex digits, so "0304000100 02" yields six bytes. A mistyped letter would vanish just as
// silently and shift the digits after it.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// One explained field as one line: ">" per level, "!" for an error, name=value@offset+length.
QString fieldLine(const DecodedField &f)
{
    // A field at level 1 named 40001 with value "0x000A (10)", offset 3 and length 2 becomes
    // ">40001=0x000A (10)@3+2". A group such as Registers has an empty value, which leaves "="
    // directly before "@".
    return QString(f.level, QLatin1Char('>')) + (f.error ? QStringLiteral("!") : QString()) +
           f.name + QLatin1Char('=') + f.value + QLatin1Char('@') + QString::number(f.offset) +
           QLatin1Char('+') + QString::number(f.length);
}

// Keeps the order in which the decoder delivers the fields. Nesting survives only in the ">"
// prefixes, so comparing two lists also checks that children come right after their group.
QStringList fieldLines(const QList<DecodedField> &fields)
{
    QStringList lines;
    for (const DecodedField &f : fields)
        lines << fieldLine(f);
    return lines;
}

// Expected value of a field whose bytes are missing or cut off. In the rows below it goes together
// with the "!" mark.
const QString dash = QStringLiteral("\u2014");

} // namespace

class TestModbusDecoder : public QObject
{
    Q_OBJECT

private slots:
    // The result column has three codes: 0 when there are too few bytes for a header, 1 when a
    // header was read but is not acceptable, 2 when it is acceptable. The last four columns are
    // what the header must hold afterwards.
    void mbapHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("transaction");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("unit");

        // -1 in the fields: the header stays untouched.
        QTest::newRow("six bytes") << hex("000100000006") << 0 << -1 << -1 << -1 << -1;
        // Seven bytes make a header, high byte first: transaction 0001, protocol 0000, length
        // 0006, unit 11. The length counts the unit byte and the PDU, so five PDU bytes are still
        // to come, yet the result is already 2: the body need not have arrived.
        QTest::newRow("valid") << hex("00010000000611") << 2 << 1 << 0 << 6 << 0x11;
        // Protocol 0 is required. A rejected header is still filled in, so a caller can show what
        // was wrong with it.
        QTest::newRow("protocol 1") << hex("00010001000611") << 1 << 1 << 1 << 6 << 0x11;
        // Rows 1, 2, 254 and 255 pin both ends of the accepted length range. The smallest is 2, a
        // unit plus a function code, and the largest is 254, a unit plus a PDU of 253 bytes.
        QTest::newRow("length 1") << hex("ABCD0000000111") << 1 << 0xABCD << 0 << 1 << 0x11;
        QTest::newRow("length 2") << hex("00010000000211") << 2 << 1 << 0 << 2 << 0x11;
        // The length field in these bytes is 0000, so 0xFE is read as the unit and the eighth byte
        // lies beyond the header. A length of 0 is rejected like 1.
        QTest::newRow("length 254") << hex("000100000000FE11") << 1 << 1 << 0 << 0 << 0xFE;
        QTest::newRow("length 254 ok") << hex("0001000000FEFF") << 2 << 1 << 0 << 254 << 0xFF;
        QTest::newRow("length 255") << hex("0001000000FF11") << 1 << 1 << 0 << 255 << 0x11;
    }

    void mbapHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, transaction);
        QFETCH(int, protocol);
        QFETCH(int, length);
        QFETCH(int, unit);
        ModbusDecoder::MbapHeader header;
        // Start values that differ from what the rows expect, so a field the parser failed to
        // write cannot pass by chance.
        header.transactionId = 0xEEEE;
        header.protocolId = 0xEEEE;
        header.length = -1;
        header.unitId = 0xEE;
        QCOMPARE(ModbusDecoder::parseMbapHeader(bytes, &header), result);
        // The header pointer is optional: with null the same code must come back, which lets a
        // caller probe the bytes without keeping the fields.
        QCOMPARE(ModbusDecoder::parseMbapHeader(bytes, nullptr), result);
        // Marks the row with too few bytes. The start values must have survived, because the
        // parser may not leave a half-written header behind.
        if (transaction < 0) {
            QCOMPARE(header.transactionId, quint16(0xEEEE));
            QCOMPARE(header.length, -1);
            return;
        }
        QCOMPARE(int(header.transactionId), transaction);
        QCOMPARE(int(header.protocolId), protocol);
        QCOMPARE(header.length, length);
        QCOMPARE(int(header.unitId), unit);
    }

    void rtuChecksum()
    {
        // The RTU checksum is sent low byte first, so 84 0A at the end stands for 0x0A84. The next
        // line swaps the two bytes and must fail, which catches a decoder that reads them in the
        // wrong order.
        QVERIFY(ModbusDecoder::rtuCrcValid(hex("010300000001840A")));
        QVERIFY(!ModbusDecoder::rtuCrcValid(hex("0103000000010A84")));
        // Input too short to be a frame, and empty input, must give false rather than a read
        // outside the buffer.
        QVERIFY(!ModbusDecoder::rtuCrcValid(hex("010300")));
        QVERIFY(!ModbusDecoder::rtuCrcValid(QByteArrayView()));
        QCOMPARE(ModbusDecoder::rtuStoredCrc(hex("010300000001840A")), quint16(0x0A84));
        // One byte cannot hold a checksum, so the result is 0. That value could also be a real
        // stored checksum, so 0 alone does not tell a caller that the input was short.
        QCOMPARE(ModbusDecoder::rtuStoredCrc(hex("01")), quint16(0));
        QCOMPARE(ModbusDecoder::rtuStoredCrc(hex("3412")), quint16(0x1234));
    }

    // An RTU frame is the unit, the PDU and two checksum bytes. Eight bytes therefore leave a PDU
    // of 8 - 1 - 2 = 5, and three bytes leave an empty one.
    void splitRtu_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QByteArray>("pdu");
        QTest::newRow("frame") << hex("010300000001840A") << 1 << hex("0300000001");
        QTest::newRow("three bytes") << hex("11840A") << 0x11 << QByteArray();
        // Below the callers' precondition: nothing is read beyond the input.
        QTest::newRow("two bytes") << hex("1184") << 0x11 << QByteArray();
        QTest::newRow("one byte") << hex("11") << 0x11 << QByteArray();
        QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
    }

    void splitRtu()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, unit);
        QFETCH(QByteArray, pdu);
        // Both outputs start with values no row expects. The empty frame must therefore actively
        // set the unit to 0 and clear the view, not just leave them alone.
        quint8 gotUnit = 0xEE;
        QByteArrayView gotPdu("x");
        ModbusDecoder::splitRtu(frame, &gotUnit, &gotPdu);
        QCOMPARE(int(gotUnit), unit);
        QCOMPARE(gotPdu.toByteArray(), pdu);
        // Each output may be null; this call passes if it returns without crashing.
        ModbusDecoder::splitRtu(frame, nullptr, nullptr);
    }

    // Expected total frame length, from unit to checksum, judged from the first bytes alone. 0
    // means more bytes are needed before the length is known, and -1 means the function code gives
    // no length for that direction.
    void rtuLengths_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("response");
        QTest::newRow("one byte") << hex("01") << 0 << 0;
        // The byte count 04 is the seventh byte, so the request is 7 + 4 + 2 checksum bytes = 13.
        // The reply has no count and is a fixed 8 bytes. One byte less, as in the next row, and
        // the request length is still open.
        QTest::newRow("write registers") << hex("01100000000204") << 13 << 8;
        QTest::newRow("write registers short") << hex("011000000002") << 0 << 8;
        QTest::newRow("write coils") << hex("010F0013000A02") << 11 << 8;
        QTest::newRow("43") << hex("012B") << 7 << -1;
        // The high bit marks an exception, which only a server sends: no request length, and a
        // response of unit, function, code and checksum, 5 bytes.
        QTest::newRow("exception") << hex("0183") << -1 << 5;
        // A read request is a fixed 8 bytes, known from the function code. The response needs its
        // third byte: with count 04 in the next row it is 3 + 4 + 2 = 9.
        QTest::newRow("read holding 2 bytes") << hex("0103") << 8 << 0;
        QTest::newRow("read holding count") << hex("010304") << 8 << 9;
        QTest::newRow("read coils") << hex("010101") << 8 << 6;
        QTest::newRow("diagnostics") << hex("0108") << 8 << 8;
        QTest::newRow("exception status") << hex("0107") << 4 << 5;
        QTest::newRow("event counter") << hex("010B") << 4 << 8;
        QTest::newRow("event log") << hex("010C07") << 4 << 12;
        QTest::newRow("server id") << hex("011100") << 4 << 5;
        QTest::newRow("mask write") << hex("0116") << 10 << 10;
        // These are ten bytes, and the request's byte count would be the eleventh, so its length
        // stays open. Read as a response, the third byte 00 is the count, which gives 0 + 5. With
        // the count 02 in the next row the request is 11 + 2 + 2 = 15.
        QTest::newRow("read/write short") << hex("01170000000200100001") << 0 << 0x00 + 5;
        QTest::newRow("read/write") << hex("0117000000020010000102") << 15 << 5;
        // Codes outside the function table give -1 in both directions, so a caller can tell
        // "cannot be known" from "wait for more bytes".
        QTest::newRow("function 0") << hex("0100") << -1 << -1;
        QTest::newRow("function 9") << hex("0109") << -1 << -1;
        QTest::newRow("function 24") << hex("0118") << -1 << -1;
    }

    void rtuLengths()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, request);
        QFETCH(int, response);
        QCOMPARE(ModbusDecoder::rtuRequestLength(bytes), request);
        QCOMPARE(ModbusDecoder::rtuResponseLength(bytes), response);
    }

    // The fit is a bit mask: 1 for a possible request, 2 for a possible response, 3 for both and 0
    // for neither. It rests on the length and the byte count, since a PDU does not say which
    // direction it travels.
    void roleFit_data()
    {
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<int>("fit");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("read request") << hex("030000000A") << 1;
        QTest::newRow("read response") << hex("0304000100 02") << 2;
        // Five bytes fit a read request. As a response the count 3 would match the three bytes
        // that follow, but registers take two bytes each, so an odd count rules it out.
        QTest::newRow("odd byte count") << hex("0303000000") << 1;
        QTest::newRow("zero byte count") << hex("0300") << 0;
        // Coil data may have an odd byte count, so the same shape stays ambiguous here: a request
        // for 0 coils from address 0x0300, or a response with three data bytes. The quantity 0
        // does not rule out the request.
        QTest::newRow("coils both") << hex("0103000000") << 3;
        QTest::newRow("coils zero count") << hex("0100") << 0;
        QTest::newRow("exception") << hex("8302") << 2;
        QTest::newRow("long exception") << hex("830200") << 0;
        QTest::newRow("short exception") << hex("83") << 0;
        // Without rules for a function code nothing can be excluded, so both directions stay
        // possible whatever the length.
        QTest::newRow("unknown") << hex("41") << 3;
        QTest::newRow("unknown long") << hex("41010203") << 3;
        // The normal reply to a single write repeats the request, so the bytes cannot tell the two
        // apart.
        QTest::newRow("write single") << hex("0600010003") << 3;
        QTest::newRow("write single short") << hex("06000100") << 0;
        QTest::newRow("exception status") << hex("07") << 1;
        QTest::newRow("exception status reply") << hex("0700") << 2;
        QTest::newRow("diagnostics") << hex("080000") << 3;
        QTest::newRow("diagnostics short") << hex("0800") << 0;
        QTest::newRow("event counter reply") << hex("0B00000001") << 2;
        // An event log reply may declare zero bytes, unlike the register and coil reads above,
        // where a zero count fits nothing.
        QTest::newRow("event log empty reply") << hex("0C00") << 2;
        QTest::newRow("server id request") << hex("11") << 1;
        QTest::newRow("write registers request") << hex("10000000020400010002") << 1;
        QTest::newRow("write registers zero count") << hex("100000000000") << 0;
        QTest::newRow("write registers reply") << hex("1000000002") << 2;
        QTest::newRow("mask write") << hex("16000100F20025") << 3;
        QTest::newRow("read/write request") << hex("1700000002001000010200FF") << 1;
        // The count 01 matches the single byte that follows, but half a register cannot be
        // written, so the request does not fit.
        QTest::newRow("read/write odd count") << hex("1700000002001000010100") << 0;
        QTest::newRow("read/write reply") << hex("17040001 0002") << 2;
        QTest::newRow("encapsulated") << hex("2B0E") << 3;
        QTest::newRow("encapsulated short") << hex("2B") << 0;
    }

    void roleFit()
    {
        QFETCH(QByteArray, pdu);
        QFETCH(int, fit);
        QCOMPARE(ModbusDecoder::roleFit(pdu), fit);
    }

    void names()
    {
        QVERIFY(ModbusDecoder::knownFunction(3));
        // The exception bit is ignored in the lookup: 0x83 counts as function 3. 0x80 is then
        // function 0, which is unknown.
        QVERIFY(ModbusDecoder::knownFunction(0x83));
        QVERIFY(ModbusDecoder::knownFunction(43));
        QVERIFY(!ModbusDecoder::knownFunction(0));
        QVERIFY(!ModbusDecoder::knownFunction(9));
        QVERIFY(!ModbusDecoder::knownFunction(0x80));
        QCOMPARE(ModbusDecoder::functionName(0x83), QStringLiteral("Read Holding Registers"));
        QCOMPARE(ModbusDecoder::functionName(23), QStringLiteral("Read/Write Multiple Registers"));
        QCOMPARE(ModbusDecoder::functionName(0x41), QStringLiteral("Function 0x41"));
        // For an unknown function the name also drops the exception bit, so 0xC1 reads as 0x41.
        QCOMPARE(ModbusDecoder::functionName(0xC1), QStringLiteral("Function 0x41"));
        QCOMPARE(ModbusDecoder::functionName(0x0A), QStringLiteral("Function 0x0A"));
        QCOMPARE(ModbusDecoder::exceptionName(2), QStringLiteral("Illegal Data Address"));
        QCOMPARE(ModbusDecoder::exceptionName(11),
                 QStringLiteral("Gateway Target Device Failed to Respond"));
        QCOMPARE(ModbusDecoder::exceptionName(7), QStringLiteral("Unknown Exception"));
        QCOMPARE(ModbusDecoder::exceptionName(9), QStringLiteral("Unknown Exception"));
    }

    // The functions the decoder knows are the named ones; of them, the length rules may miss
    // the frames of diagnostics (8) and the encapsulated interface (43).
    void functionTable()
    {
        QList<int> known;
        QList<int> uncertain;
        // Codes from 128 up are these same functions with the exception bit set, so the loop stops
        // at 127.
        for (int code = 0; code < 128; ++code) {
            // The fallback name starts with this prefix, which is how the loop tells a named
            // function from an unnamed one. Changing the fallback text means changing it here too.
            const bool named = !ModbusDecoder::functionName(quint8(code))
                                    .startsWith(QStringLiteral("Function 0x"));
            QCOMPARE(ModbusDecoder::knownFunction(quint8(code)), named);
            if (named)
                known.append(code);
            if (ModbusDecoder::lengthUncertain(quint8(code)))
                uncertain.append(code);
        }
        // Both lists grow in ascending order from the loop. Adding a function to the decoder means
        // adding its code here at the right place.
        QCOMPARE(known, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 15, 16, 17, 22, 23, 43}));
        QCOMPARE(uncertain, (QList<int>{8, 43}));
    }

    // A reference is a digit for the register table (0 coils, 1 discrete inputs, 3 input
    // registers, 4 holding registers) followed by the address plus one, padded to at least four
    // digits. Address 172 with function 5 gives 0 and 0173, so "00173".
    void reference_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<uint>("address");
        QTest::addColumn<QString>("reference");
        QTest::newRow("holding first") << 3 << 0u << QStringLiteral("40001");
        QTest::newRow("coil 9999") << 1 << 9998u << QStringLiteral("09999");
        // Above 9999 the number takes five digits, so the reference grows to six characters.
        QTest::newRow("holding 10000") << 3 << 9999u << QStringLiteral("410000");
        QTest::newRow("input last") << 4 << 65535u << QStringLiteral("365536");
        QTest::newRow("discrete") << 2 << 5u << QStringLiteral("10006");
        QTest::newRow("exception bit") << 0x83 << 0u << QStringLiteral("40001");
        QTest::newRow("write coil") << 5 << 172u << QStringLiteral("00173");
        QTest::newRow("coils") << 15 << 0u << QStringLiteral("00001");
        QTest::newRow("mask write") << 22 << 3u << QStringLiteral("40004");
        // The address is wider than 16 bits on purpose of the signature: 70000 gives 70001 and is
        // not wrapped, so a range that runs past the end can still be written out.
        QTest::newRow("past 65535") << 16 << 70000u << QStringLiteral("470001");
        // Functions that address no coil or register have no reference, and the result is an empty
        // string.
        QTest::newRow("diagnostics") << 8 << 5u << QString();
        QTest::newRow("unknown") << 0x41 << 0u << QString();
    }

    void reference()
    {
        QFETCH(int, function);
        QFETCH(uint, address);
        QFETCH(QString, reference);
        QCOMPARE(ModbusDecoder::reference(quint8(function), address), reference);
    }

    // Without a request to pair with, hasRequest is false and the transaction is 0; callers add
    // those themselves, as explain() does. A truncated PDU is still valid here, since one byte is
    // enough to know the function. Only the empty one is not.
    void describe()
    {
        const ModbusFrameInfo info = ModbusDecoder::describe(7, hex("0300"), true);
        QVERIFY(info.valid);
        QCOMPARE(info.unit, quint8(7));
        QCOMPARE(info.function, quint8(3));
        QVERIFY(info.isResponse);
        QVERIFY(!info.hasRequest);
        QCOMPARE(info.transactionId, quint16(0));
        const ModbusFrameInfo empty = ModbusDecoder::describe(7, QByteArrayView(), false);
        QVERIFY(!empty.valid);
        QCOMPARE(empty.function, quint8(0));
    }

    // A frame is a colon, pairs of hex digits and CR LF. The last pair is the checksum, and bytes
    // holds the pairs before it. A text that breaks this form must leave everything empty or zero.
    void asciiFrame_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("lrcValid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("computed");
        const QByteArray six = hex("010300000001");
        // The checksum is the negated sum of the bytes: 01 + 03 + 01 = 05, and 0x100 - 0x05 =
        // 0xFB.
        QTest::newRow("frame") << QByteArray(":010300000001FB\r\n") << true << true << six << 0xFB
                               << 0xFB;
        QTest::newRow("lower case")
            << QByteArray(":010300000001fb\r\n") << true << true << six << 0xFB << 0xFB;
        QTest::newRow("mixed in a pair")
            << QByteArray(":010300000001fB\r\n") << true << true << six << 0xFB << 0xFB;
        // A wrong checksum does not make the frame invalid. Its bytes and both checksums are still
        // delivered, so a caller can show the stored value next to the computed one.
        QTest::newRow("wrong lrc")
            << QByteArray(":010300000001FC\r\n") << true << false << six << 0xFC << 0xFB;
        // Cutting to nine characters removes the CR LF, which leaves a text of the shortest
        // accepted length but without its ending.
        QTest::newRow("shortest") << QByteArray(":010700F8\r\n").left(9) << false << false
                                  << QByteArray() << 0 << 0;
        QTest::newRow("nine characters")
            << QByteArray(":0107F8\r\n") << true << true << hex("0107") << 0xF8 << 0xF8;
        QTest::newRow("G inside") << QByteArray(":0103000G0001FB\r\n") << false << false
                                  << QByteArray() << 0 << 0;
        QTest::newRow("no CR LF") << QByteArray(":010300000001FB") << false << false << QByteArray()
                                  << 0 << 0;
        // Two LF keep the length at 17 characters, so the row fails on the line ending itself and
        // not on the length.
        QTest::newRow("LF only") << QByteArray(":010300000001FB\n\n") << false << false
                                 << QByteArray() << 0 << 0;
        // Colon, CR and LF plus whole pairs always give an odd length. These 16 characters leave
        // one digit without a partner.
        QTest::newRow("even length")
            << QByteArray(":010300000001F\r\n") << false << false << QByteArray() << 0 << 0;
        QTest::newRow("no colon") << QByteArray(";010300000001FB\r\n") << false << false
                                  << QByteArray() << 0 << 0;
        // The checksum FF is right for the single byte 01, but a frame needs at least a unit and a
        // function code, which makes nine characters the minimum.
        QTest::newRow("seven characters")
            << QByteArray(":01FF\r\n") << false << false << QByteArray() << 0 << 0;
    }

    void asciiFrame()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(bool, lrcValid);
        QFETCH(QByteArray, bytes);
        QFETCH(int, stored);
        QFETCH(int, computed);
        const ModbusDecoder::AsciiFrame frame = ModbusDecoder::parseAsciiFrame(text);
        QCOMPARE(frame.valid, valid);
        QCOMPARE(frame.lrcValid, lrcValid);
        QCOMPARE(frame.bytes, bytes);
        QCOMPARE(int(frame.storedLrc), stored);
        QCOMPARE(int(frame.computedLrc), computed);
    }

    // Each row gives a PDU, the summary line and the complete field list. The base is the offset
    // of the function code in the surrounding frame: 1 when a unit byte comes first, 0 for the
    // bare PDU, and all field offsets move with it.
    void explain_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<bool>("response");
        // Paired responses: the request's function, start and quantity; function 0 unpaired.
        QTest::addColumn<QList<int>>("request");
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("fields");

        const QList<int> none{0, 0, 0};
        QTest::newRow("read request")
            << 1 << hex("030000000A") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers 40001-40010 (10)")
            << QStringList{"Function=0x03 Read Holding Registers@1+1",
                           "Start=0x0000 = 0 (40001)@2+2", "Quantity=10@4+2"};
        QTest::newRow("read one register")
            << 1 << hex("0300050001") << false << none << 0
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers 40006 (1)")
            << QStringList{"Function=0x03 Read Holding Registers@0+1",
                           "Start=0x0005 = 5 (40006)@1+2", "Quantity=1@3+2"};
        // A response carries no addresses. The start 0 from the request labels the registers 40001
        // and 40002; without it, as in the next row, they are just numbered [0] and [1]. 0xFFFF is
        // shown both as 65535 and as the signed -1.
        QTest::newRow("read response paired")
            << 1 << hex("0304000AFFFF") << true << QList<int>{3, 0, 2} << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers \u2192 2 register(s)")
            << QStringList{"Function=0x03 Read Holding Registers@1+1", "Byte count=4@2+1",
                           "Registers=@3+4", ">40001=0x000A (10)@3+2",
                           ">40002=0xFFFF (65535 / -1)@5+2"};
        QTest::newRow("read response unpaired")
            << 1 << hex("0304000AFFFF") << true << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers \u2192 2 register(s)")
            << QStringList{"Function=0x03 Read Holding Registers@1+1", "Byte count=4@2+1",
                           "Registers=@3+4", ">[0]=0x000A (10)@3+2",
                           ">[1]=0xFFFF (65535 / -1)@5+2"};
        // The count 2 agrees with the data, but the request asked for two registers, which is four
        // bytes. The mismatch marks the count as an error, while the register that did arrive is
        // still listed.
        QTest::newRow("read response fewer than asked")
            << 1 << hex("0302000A") << true << QList<int>{3, 0, 2} << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers \u2192 1 register(s)")
            << QStringList{"Function=0x03 Read Holding Registers@1+1", "!Byte count=2@2+1",
                           "Registers=@3+2", ">40001=0x000A (10)@3+2"};
        // The summary takes its 3 registers from the declared count 6, though only three bytes
        // follow. The list shows the one complete register, and the odd byte is covered only by
        // the length of the group.
        QTest::newRow("read response truncated")
            << 1 << hex("0306000A00") << true << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers \u2192 3 register(s)")
            << QStringList{"Function=0x03 Read Holding Registers@1+1", "!Byte count=6@2+1",
                           "Registers=@3+3", ">[0]=0x000A (10)@3+2"};
        // A missing field has length 0 and sits where its bytes would have started.
        QTest::newRow("response without count")
            << 1 << hex("04") << true << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Input Registers")
            << QStringList{"Function=0x04 Read Input Registers@1+1",
                           "!Byte count=" + dash + "@2+0"};
        QTest::newRow("exception")
            << 17 << hex("8302") << true << none << 1
            << QStringLiteral(
                   "Slave 17 \u00B7 Exception 02 Illegal Data Address (Read Holding Registers)")
            << QStringList{"Function=0x83 Exception (Read Holding Registers)@1+1",
                           "Exception=02 Illegal Data Address@2+1"};
        QTest::newRow("exception without code")
            << 17 << hex("83") << true << none << 1
            << QStringLiteral("Slave 17 \u00B7 Exception (Read Holding Registers)")
            << QStringList{"Function=0x83 Exception (Read Holding Registers)@1+1",
                           "!Exception=" + dash + "@2+0"};
        QTest::newRow("write coil on")
            << 17 << hex("0500ACFF00") << false << none << 1
            << QStringLiteral("Slave 17 \u00B7 Write Single Coil 00173 = ON")
            << QStringList{"Function=0x05 Write Single Coil@1+1",
                           "Address=0x00AC = 172 (00173)@2+2", "Value=ON (0xFF00)@4+2"};
        QTest::newRow("write coil off reply")
            << 17 << hex("0500AC0000") << true << none << 1
            << QStringLiteral("Slave 17 \u00B7 Write Single Coil \u2192 00173 = OFF")
            << QStringList{"Function=0x05 Write Single Coil@1+1",
                           "Address=0x00AC = 172 (00173)@2+2", "Value=OFF (0x0000)@4+2"};
        // A coil may be written only as FF00 or 0000. Another value is shown raw and marked as an
        // error.
        QTest::newRow("write coil invalid")
            << 17 << hex("0500AC1234") << false << none << 1
            << QStringLiteral("Slave 17 \u00B7 Write Single Coil 00173 = 0x1234")
            << QStringList{"Function=0x05 Write Single Coil@1+1",
                           "Address=0x00AC = 172 (00173)@2+2", "!Value=0x1234 (invalid)@4+2"};
        // The error field covers the one byte that is there. With the value incomplete, the
        // summary falls back to the function name.
        QTest::newRow("write coil one value byte")
            << 17 << hex("0500ACFF") << false << none << 1
            << QStringLiteral("Slave 17 \u00B7 Write Single Coil")
            << QStringList{"Function=0x05 Write Single Coil@1+1",
                           "Address=0x00AC = 172 (00173)@2+2", "!Value=" + dash + "@4+1"};
        QTest::newRow("write register")
            << 1 << hex("0600010003") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Write Single Register 40002 = 3")
            << QStringList{"Function=0x06 Write Single Register@1+1",
                           "Address=0x0001 = 1 (40002)@2+2", "Value=0x0003 (3)@4+2"};
        // Coils are packed with the lowest bit first: 0x05 is binary 00000101, so coils 0 and 2
        // are set. Without a request the number of coils is unknown, so all eight bits are listed
        // and the summary counts bytes.
        QTest::newRow("read coils unpaired")
            << 1 << hex("010105") << true << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Coils \u2192 1 byte(s)")
            << QStringList{"Function=0x01 Read Coils@1+1",
                           "Byte count=1@2+1",
                           "Coils=@3+1",
                           ">[0]=1@3+1",
                           ">[1]=0@3+1",
                           ">[2]=1@3+1",
                           ">[3]=0@3+1",
                           ">[4]=0@3+1",
                           ">[5]=0@3+1",
                           ">[6]=0@3+1",
                           ">[7]=0@3+1"};
        // The request asked for 3 coils, so the five filler bits of the byte are left out.
        QTest::newRow("read coils paired")
            << 1 << hex("010105") << true << QList<int>{1, 0, 3} << 1
            << QStringLiteral("Slave 1 \u00B7 Read Coils \u2192 3 coil(s)")
            << QStringList{"Function=0x01 Read Coils@1+1",
                           "Byte count=1@2+1",
                           "Coils=@3+1",
                           ">00001=1@3+1",
                           ">00002=0@3+1",
                           ">00003=1@3+1"};
        // Three inputs fit in one byte, so a count of 2 is an error. The quantity from the request
        // still limits the list to three entries, starting at address 9, reference 10010.
        QTest::newRow("discrete inputs paired wrong count")
            << 1 << hex("02020F00") << true << QList<int>{2, 9, 3} << 1
            << QStringLiteral("Slave 1 \u00B7 Read Discrete Inputs \u2192 3 coil(s)")
            << QStringList{"Function=0x02 Read Discrete Inputs@1+1",
                           "!Byte count=2@2+1",
                           "Inputs=@3+2",
                           ">10010=1@3+1",
                           ">10011=1@3+1",
                           ">10012=1@3+1"};
        // Two registers need four bytes, so the count 3 is an error. The data is still decoded as
        // far as whole registers go, and the last byte 02 gets no line.
        QTest::newRow("write registers odd count")
            << 1 << hex("10000000020300010 2") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Write Multiple Registers 40001-40002 (2)")
            << QStringList{"Function=0x10 Write Multiple Registers@1+1",
                           "Start=0x0000 = 0 (40001)@2+2",
                           "Quantity=2@4+2",
                           "!Byte count=3@6+1",
                           "Registers=@7+3",
                           ">40001=0x0001 (1)@7+2"};
        QTest::newRow("write registers reply")
            << 1 << hex("1000010004") << true << none << 1
            << QStringLiteral("Slave 1 \u00B7 Write Multiple Registers \u2192 40002-40005 (4)")
            << QStringList{"Function=0x10 Write Multiple Registers@1+1",
                           "Start=0x0001 = 1 (40002)@2+2", "Quantity=4@4+2"};
        // 0xCD is binary 11001101 and gives 1, 0, 1, 1, 0, 0, 1, 1 from the lowest bit up. Coils
        // nine and ten come from the second byte at offset 7, and its upper six bits are filler.
        QTest::newRow("write coils")
            << 1 << hex("0F0013000A02CD01") << false << none << 0
            << QStringLiteral("Slave 1 \u00B7 Write Multiple Coils 00020-00029 (10)")
            << QStringList{"Function=0x0F Write Multiple Coils@0+1",
                           "Start=0x0013 = 19 (00020)@1+2",
                           "Quantity=10@3+2",
                           "Byte count=2@5+1",
                           "Coils=@6+2",
                           ">00020=1@6+1",
                           ">00021=0@6+1",
                           ">00022=1@6+1",
                           ">00023=1@6+1",
                           ">00024=0@6+1",
                           ">00025=0@6+1",
                           ">00026=1@6+1",
                           ">00027=1@6+1",
                           ">00028=1@7+1",
                           ">00029=0@7+1"};
        // Decoding stops at the first incomplete field: with only one byte of the start address
        // there is no Quantity line.
        QTest::newRow("too short for start")
            << 1 << hex("0300") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers")
            << QStringList{"Function=0x03 Read Holding Registers@1+1", "!Start=" + dash + "@2+1"};
        QTest::newRow("too short for quantity")
            << 1 << hex("030000") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers")
            << QStringList{"Function=0x03 Read Holding Registers@1+1",
                           "Start=0x0000 = 0 (40001)@2+2", "!Quantity=" + dash + "@4+0"};
        // Address 65535 is the last one, so two registers run past the end. The quantity is marked
        // rather than the start, and the range is written on to 465537 instead of wrapping to the
        // beginning.
        QTest::newRow("range overflow")
            << 1 << hex("03FFFF0002") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read Holding Registers 465536-465537 (2)")
            << QStringList{"Function=0x03 Read Holding Registers@1+1",
                           "Start=0xFFFF = 65535 (465536)@2+2", "!Quantity=2@4+2"};
        QTest::newRow("diagnostics request")
            << 1 << hex("0800001234") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Diagnostics")
            << QStringList{"Function=0x08 Diagnostics@1+1", "Sub-function=0x0000@2+2",
                           "Data=12 34@4+2"};
        // The 4 bytes in the summary are everything after the function code, so the sub-function
        // is counted along with the data.
        QTest::newRow("diagnostics response")
            << 1 << hex("0800001234") << true << none << 1
            << QStringLiteral("Slave 1 \u00B7 Diagnostics \u2192 4 byte(s)")
            << QStringList{"Function=0x08 Diagnostics@1+1", "Sub-function=0x0000@2+2",
                           "Data=12 34@4+2"};
        QTest::newRow("diagnostics short")
            << 1 << hex("0800") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Diagnostics")
            << QStringList{"Function=0x08 Diagnostics@1+1", "!Sub-function=" + dash + "@2+1"};
        // The OR mask has lost a byte, but the address is complete, so the summary can still name
        // the register.
        QTest::newRow("mask write")
            << 1 << hex("160004F20025") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Mask Write Register 40005")
            << QStringList{"Function=0x16 Mask Write Register@1+1",
                           "Address=0x0004 = 4 (40005)@2+2", "AND mask=0xF200@4+2",
                           "!OR mask=" + dash + "@6+1"};
        // Two ranges share this request: the read part comes first and the byte count belongs to
        // the write part only. The value is therefore labelled from the write start, 16, which
        // gives 40017.
        QTest::newRow("read/write request")
            << 1 << hex("17000000020010000102 00FF") << false << none << 1
            << QStringLiteral("Slave 1 \u00B7 Read/Write Multiple Registers read 40001-40002 "
                              "(2), write 40017 (1)")
            << QStringList{"Function=0x17 Read/Write Multiple Registers@1+1",
                           "Read start=0x0000 = 0 (40001)@2+2",
                           "Read quantity=2@4+2",
                           "Write start=0x0010 = 16 (40017)@6+2",
                           "Write quantity=1@8+2",
                           "Byte count=2@10+1",
                           "Write values=@11+2",
                           ">40017=0x00FF (255)@11+2"};
        // Only the read part is answered, so the paired start is the read start, 3, and the labels
        // begin at 40004.
        QTest::newRow("read/write response paired")
            << 1 << hex("1704000100 02") << true << QList<int>{23, 3, 2} << 1
            << QStringLiteral("Slave 1 \u00B7 Read/Write Multiple Registers \u2192 2 register(s)")
            << QStringList{"Function=0x17 Read/Write Multiple Registers@1+1", "Byte count=4@2+1",
                           "Registers=@3+4", ">40004=0x0001 (1)@3+2", ">40005=0x0002 (2)@5+2"};
        // The content is not split further: the leading 02 is part of Data and counts towards the
        // 3 bytes.
        QTest::newRow("server id response")
            << 1 << hex("1102AAFF") << true << none << 1
            << QStringLiteral("Slave 1 \u00B7 Report Server ID \u2192 3 byte(s)")
            << QStringList{"Function=0x11 Report Server ID@1+1", "Data=02 AA FF@2+3"};
        QTest::newRow("unknown request")
            << 9 << hex("41AB") << false << none << 1
            << QStringLiteral("Slave 9 \u00B7 Function 0x41")
            << QStringList{"Function=0x41 Function 0x41@1+1", "Data=AB@2+1"};
        QTest::newRow("exception status request")
            << 9 << hex("07") << false << none << 1
            << QStringLiteral("Slave 9 \u00B7 Read Exception Status")
            << QStringList{"Function=0x07 Read Exception Status@1+1"};
        QTest::newRow("empty pdu") << 3 << QByteArray() << false << none << 1
                                   << QStringLiteral("Slave 3 \u00B7 Empty PDU") << QStringList{};
    }

    void explain()
    {
        QFETCH(int, unit);
        QFETCH(QByteArray, pdu);
        QFETCH(bool, response);
        QFETCH(QList<int>, request);
        QFETCH(int, base);
        QFETCH(QString, summary);
        QFETCH(QStringList, fields);

        ModbusFrameInfo info = ModbusDecoder::describe(quint8(unit), pdu, response);
        // describe() leaves the request part unset, so a paired row fills it in here as a caller
        // would after matching a response. Function 0 does not exist, which frees it to mean
        // "unpaired".
        if (request.at(0) != 0) {
            info.hasRequest = true;
            info.requestFunction = quint8(request.at(0));
            info.requestStart = quint16(request.at(1));
            info.requestQuantity = quint16(request.at(2));
        }
        QCOMPARE(ModbusDecoder::summary(info, pdu), summary);
        // The PDU is handed over as a slice of a longer buffer: nothing past it may show up.
        const QByteArray padded = pdu + hex("EEEEEEEE");
        const QStringList got = fieldLines(
            ModbusDecoder::explainPdu(info, QByteArrayView(padded).first(pdu.size()), base));
        QCOMPARE(got, fields);
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included
// below, after the class. Without it the meta-object that Qt Test uses to find the slots would be
// missing at link time.
PELORIN_TEST_MAIN(TestModbusDecoder)
#include "tst_modbus_decoder.moc"
