/*
 * Reads Modbus bytes: it checks RTU, ASCII and MBAP framing, predicts RTU frame lengths, and turns
 * a PDU into text. One table, kFunctions, drives the length rules, the request and response
 * shapes, the function names and the data references, so these answers stay in step. A caller
 * splits a frame into unit and PDU, gets a ModbusFrameInfo from describe, adds the request's
 * details if it has paired a response, and passes both to summary for one line or to explainPdu
 * for the field list. Truncated PDUs are expected: both check the length before reading a field.
 */
#include "decode/modbus_decoder.h"

#include "decode/modbus_codec.h"

#include <array>
#include <iterator>

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");
const QString kArrow = QStringLiteral(" \u2192 ");
const QString kMissing = QStringLiteral("\u2014");

// Goes through quint8 so that bytes from 0x80 up do not turn negative where char is signed. The
// caller must have checked the index.
quint8 at(QByteArrayView bytes, qsizetype i)
{
    return quint8(bytes[i]);
}

quint16 be16(QByteArrayView bytes, qsizetype i)
{
    return ModbusDecoder::readBe16(bytes, i);
}

QString hex16(quint16 value)
{
    return ModbusDecoder::hex16(value);
}

QString hexBytes(QByteArrayView bytes)
{
    return decodeHexText(bytes);
}

// Values with the top bit set are shown unsigned and as two's complement: 0xFFFE gives "0xFFFE
// (65534 / -2)".
QString registerText(quint16 value)
{
    if (value >= 0x8000)
        return QStringLiteral("0x%1 (%2 / %3)")
            .arg(hex16(value))
            .arg(uint(value))
            .arg(int(value) - 65536);
    return QStringLiteral("0x%1 (%2)").arg(hex16(value)).arg(uint(value));
}

// Only 0xFF00 and 0 are legal coil values on the wire; others are shown in hex rather than read as
// ON.
QString coilShortText(quint16 value)
{
    if (value == 0xFF00)
        return QStringLiteral("ON");
    if (value == 0)
        return QStringLiteral("OFF");
    return QStringLiteral("0x") + hex16(value);
}

// Function 3, start 0, count 10 gives "40001-40010 (10)". Counts 0 and 1 show one reference, which
// also keeps start + count - 1 from falling below start.
QString rangeText(quint8 function, quint32 start, quint32 count)
{
    if (count < 2)
        return QStringLiteral("%1 (%2)").arg(ModbusDecoder::reference(function, start)).arg(count);
    return QStringLiteral("%1-%2 (%3)")
        .arg(ModbusDecoder::reference(function, start),
             ModbusDecoder::reference(function, start + count - 1))
        .arg(count);
}

// For function 3, address 107 gives "0x006B = 107 (40108)". The bracket is dropped for functions
// whose addresses name no data table.
QString addressText(quint8 function, quint16 address)
{
    const QString text = QStringLiteral("0x%1 = %2").arg(hex16(address)).arg(uint(address));
    const QString ref = ModbusDecoder::reference(function, address);
    if (ref.isEmpty())
        return text;
    return QStringLiteral("%1 (%2)").arg(text, ref);
}

// Entry i is the CRC-16/MODBUS register after the one byte i from 0, so one step of the
// check takes a whole byte.
const std::array<quint16, 256> &crcTable()
{
    // Filled on the first call and shared afterwards; initialization of a local static is
    // thread-safe.
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const uchar byte = uchar(i);
            // The register starts from 0, not from kCrc16Start, because crcUpdate mixes the
            // running CRC in itself.
            t[size_t(i)] = quint16(CrcBits::update(ModbusCodec::kCrc16Model, 0, &byte, 1));
        }
        return t;
    }();
    return table;
}

// How the length of an RTU frame of one function follows from its first bytes: a fixed
// length, a byte count at a position plus the bytes around the counted ones, or no rule.
struct RtuLength
{
    int bytes = -1;   // the length, or what a count adds; -1 no rule
    int countAt = -1; // position of the byte count, or -1 for a fixed length
};

constexpr RtuLength fixedLength(int bytes)
{
    return {bytes, -1};
}

// `around` is the number of bytes outside the counted ones. With (2, 5) these are address,
// function, the count itself and two CRC bytes, so a count of 4 means a 9-byte frame.
constexpr RtuLength countedLength(int countAt, int around)
{
    return {around, countAt};
}

constexpr RtuLength kNoLength{};

// Returns 0 while the count byte has not arrived yet. kNoLength has no count position, so it falls
// into the first branch and yields -1.
int rtuLength(const RtuLength &rule, QByteArrayView bytes)
{
    if (rule.countAt < 0)
        return rule.bytes;
    return bytes.size() <= rule.countAt ? 0 : at(bytes, rule.countAt) + rule.bytes;
}

// The shape of a request or a response PDU of n bytes: exactly (or at least) `bytes`, or a
// byte count at a position plus `bytes`, the count not 0 and even where asked.
struct PduShape
{
    int bytes = 0;
    bool atLeast = false;
    int countAt = -1;
    bool countNotZero = false;
    bool countEven = false;
};

constexpr PduShape exactly(int bytes)
{
    return {bytes, false, -1, false, false};
}

constexpr PduShape atLeast(int bytes)
{
    return {bytes, true, -1, false, false};
}

// `around` excludes the address and CRC here, unlike in countedLength: for (1, 2) it is the
// function code and the count byte.
constexpr PduShape counted(int countAt, int around, bool notZero, bool even = false)
{
    return {around, false, countAt, notZero, even};
}

// The count must account for the whole PDU: 03 04 plus four data bytes has n = 6 = 4 + 2 and fits,
// while one byte more or less does not.
bool fits(const PduShape &shape, QByteArrayView pdu)
{
    const qsizetype n = pdu.size();
    if (shape.countAt < 0)
        return shape.atLeast ? n >= shape.bytes : n == shape.bytes;
    if (n <= shape.countAt)
        return false;
    const int count = at(pdu, shape.countAt);
    return n == count + shape.bytes && (!shape.countNotZero || count > 0) &&
           (!shape.countEven || count % 2 == 0);
}

// One public Modbus function: its name, the RTU frame lengths of its requests and responses,
// the shapes of their PDUs, the data table its addresses name (the reference's prefix digit,
// 0 for none), and whether the length rules may miss its frames.
struct ModbusFunction
{
    quint8 code;
    const char *name;
    RtuLength requestLength;
    RtuLength responseLength;
    PduShape request;
    PduShape response;
    char table;
    bool lengthUncertain;
};

// Count positions in the length rules start from the slave address, those in the PDU shapes from
// the function code. The same count byte is therefore at 2 in one and at 1 in the other, and a new
// row must keep that difference of one.
constexpr ModbusFunction kFunctions[] = {
    {1, QT_TRANSLATE_NOOP("ModbusDecoder", "Read Coils"), fixedLength(8), countedLength(2, 5),
     exactly(5), counted(1, 2, true), '0', false},
    {2, QT_TRANSLATE_NOOP("ModbusDecoder", "Read Discrete Inputs"), fixedLength(8),
     countedLength(2, 5), exactly(5), counted(1, 2, true), '1', false},
    {3, QT_TRANSLATE_NOOP("ModbusDecoder", "Read Holding Registers"), fixedLength(8),
     countedLength(2, 5), exactly(5), counted(1, 2, true, true), '4', false},
    {4, QT_TRANSLATE_NOOP("ModbusDecoder", "Read Input Registers"), fixedLength(8),
     countedLength(2, 5), exactly(5), counted(1, 2, true, true), '3', false},
    {5, QT_TRANSLATE_NOOP("ModbusDecoder", "Write Single Coil"), fixedLength(8), fixedLength(8),
     exactly(5), exactly(5), '0', false},
    {6, QT_TRANSLATE_NOOP("ModbusDecoder", "Write Single Register"), fixedLength(8), fixedLength(8),
     exactly(5), exactly(5), '4', false},
    {7, QT_TRANSLATE_NOOP("ModbusDecoder", "Read Exception Status"), fixedLength(4), fixedLength(5),
     exactly(1), exactly(2), 0, false},
    {8, QT_TRANSLATE_NOOP("ModbusDecoder", "Diagnostics"), fixedLength(8), fixedLength(8),
     atLeast(3), atLeast(3), 0, true},
    {11, QT_TRANSLATE_NOOP("ModbusDecoder", "Get Comm Event Counter"), fixedLength(4),
     fixedLength(8), exactly(1), exactly(5), 0, false},
    {12, QT_TRANSLATE_NOOP("ModbusDecoder", "Get Comm Event Log"), fixedLength(4),
     countedLength(2, 5), exactly(1), counted(1, 2, false), 0, false},
    {15, QT_TRANSLATE_NOOP("ModbusDecoder", "Write Multiple Coils"), countedLength(6, 9),
     fixedLength(8), counted(5, 6, true), exactly(5), '0', false},
    {16, QT_TRANSLATE_NOOP("ModbusDecoder", "Write Multiple Registers"), countedLength(6, 9),
     fixedLength(8), counted(5, 6, true), exactly(5), '4', false},
    {17, QT_TRANSLATE_NOOP("ModbusDecoder", "Report Server ID"), fixedLength(4),
     countedLength(2, 5), exactly(1), counted(1, 2, false), 0, false},
    {22, QT_TRANSLATE_NOOP("ModbusDecoder", "Mask Write Register"), fixedLength(10),
     fixedLength(10), exactly(7), exactly(7), '4', false},
    {23, QT_TRANSLATE_NOOP("ModbusDecoder", "Read/Write Multiple Registers"), countedLength(10, 13),
     countedLength(2, 5), counted(9, 10, true, true), counted(1, 2, true, true), '4', false},
    {43, QT_TRANSLATE_NOOP("ModbusDecoder", "Encapsulated Interface Transport"), fixedLength(7),
     kNoLength, atLeast(2), atLeast(2), 0, true},
};

// The row of each function code by the code, -1 where the table has none: the stream
// decoder asks for every candidate frame.
constexpr auto kFunctionRows = [] {
    std::array<qint8, 128> rows{};
    for (qint8 &row : rows)
        row = -1;
    // This runs at compile time, so a row with a code of 128 or more would stop the build instead
    // of writing past the array.
    for (int i = 0; i < int(std::size(kFunctions)); ++i)
        rows[kFunctions[i].code] = qint8(i);
    return rows;
}();

// The row of a function code with bit 7 cleared; null for a function the table lacks.
const ModbusFunction *functionRow(quint8 code)
{
    // The mask keeps the index inside the 128 entries and lets an exception code such as 0x83 find
    // the row of function 3.
    const int row = kFunctionRows[code & 0x7F];
    return row < 0 ? nullptr : &kFunctions[row];
}

// Builds the field list of one PDU. Once a field finds its bytes missing, the list ends:
// `ended` stops every later append.
class PduExplainer
{
public:
    // The view does not own its bytes, so the buffer must outlive this object. The base offset
    // moves PDU positions to positions in the larger image the fields refer to.
    PduExplainer(QByteArrayView pdu, int baseOffset) : m_pdu(pdu), m_base(baseOffset) {}

    QList<DecodedField> fields;
    bool ended = false;

    // size, be and byte work in PDU positions, where 0 is the function code. be and byte do no
    // range check; callers compare with size() first.
    int size() const { return int(m_pdu.size()); }
    quint16 be(int p) const { return be16(m_pdu, p); }
    quint8 byte(int p) const { return at(m_pdu, p); }

    // Does not test `ended` itself. address, quantity, byteCount and valuePresent do, so code
    // calling add, registers or bits directly must first know that the list is still open.
    void add(const QString &name, const QString &value, int p, int length, bool error = false,
             int level = 0)
    {
        fields.append(DecodedField{name, value, m_base + p, length, level, error});
    }

    // Adds a dash flagged as an error in place of the value; the length covers whatever part of
    // the field did arrive.
    void missing(const QString &name, int p, int length)
    {
        add(name, kMissing, p, length, true);
        ended = true;
    }

    void address(const QString &name, quint8 function, int p)
    {
        if (ended)
            return;
        if (p + 2 <= size())
            add(name, addressText(function, be(p)), p, 2);
        else
            missing(name, p, qMax(0, size() - p));
    }

    // `s` is the position of the start address this quantity belongs to. Start 65530 with quantity
    // 10 reaches 65540 and is flagged. Reading be(s) is in range because a missing start address
    // would already have ended the list.
    void quantity(const QString &name, int p, int s)
    {
        if (ended)
            return;
        if (p + 2 <= size())
            add(name, QString::number(be(p)), p, 2, quint32(be(s)) + be(p) > 65536u);
        else
            missing(name, p, qMax(0, size() - p));
    }

    // Returns the data bytes that follow the count, bounded by the PDU; -1 when ended.
    int byteCount(int p, int expected, bool even)
    {
        if (ended)
            return -1;
        const int n = size();
        if (p >= n) {
            missing(ModbusDecoder::tr("Byte count"), p, 0);
            return -1;
        }
        const int c = byte(p);
        // Flagged when the count disagrees with the bytes that follow, with the expected count (-1
        // means not known), or is odd where whole registers are needed.
        const bool error = p + 1 + c != n || (expected >= 0 && c != expected) || (even && c % 2);
        add(ModbusDecoder::tr("Byte count"), QString::number(c), p, 1, error);
        // Callers index the data with this result, so it must not pass the end: a count of 4 with
        // only 3 bytes behind it is flagged and returns 3.
        return qMin(c, n - p - 1);
    }

    // Adds a parent row for all `d` bytes and one level 1 row per register. A leftover odd byte
    // gets no row of its own. Without a known start address the rows are labelled [0], [1] and so
    // on.
    void registers(const QString &name, int p, int d, quint8 function, bool named, quint32 start)
    {
        add(name, QString(), p, d);
        for (int i = 0; i < d / 2; ++i) {
            const QString label = named ? ModbusDecoder::reference(function, start + quint32(i))
                                        : QStringLiteral("[%1]").arg(i);
            add(label, registerText(be(p + 2 * i)), p + 2 * i, 2, false, 1);
        }
    }

    // `count` drops the padding bits of the last byte, and the `d` test stops at the data that is
    // there. Bits run from the lowest up, so index 9 is bit 1 of the second byte. Up to eight rows
    // point at the same byte.
    void bits(const QString &name, int p, int d, int count, quint8 function, bool named,
              quint32 start)
    {
        add(name, QString(), p, d);
        if (count < 1 || d < 1)
            return;
        for (int i = 0; i < count && i / 8 < d; ++i) {
            const QString label = named ? ModbusDecoder::reference(function, start + quint32(i))
                                        : QStringLiteral("[%1]").arg(i);
            const bool set = byte(p + i / 8) & (1u << (i % 8));
            add(label, set ? QStringLiteral("1") : QStringLiteral("0"), p + i / 8, 1, false, 1);
        }
    }

    // False (and the list ends) when the two value bytes at p are not both there.
    bool valuePresent(const QString &name, int p)
    {
        if (ended)
            return false;
        if (size() < p + 2) {
            // One byte of the value may have arrived; the missing field then covers it, otherwise
            // its length is 0.
            missing(name, p, size() == p + 1 ? 1 : 0);
            return false;
        }
        return true;
    }

private:
    QByteArrayView m_pdu;
    int m_base;
};

} // namespace

// Both bytes at `at` and `at + 1` must exist. The casts stop a signed char from spreading its sign
// into the high byte.
quint16 ModbusDecoder::readBe16(QByteArrayView bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

// Gives digits only. Callers write the 0x themselves, so toUpper cannot turn the x into a capital.
QString ModbusDecoder::hex8(quint8 value)
{
    return QStringLiteral("%1").arg(uint(value), 2, 16, QLatin1Char('0')).toUpper();
}

QString ModbusDecoder::hex16(quint16 value)
{
    return QStringLiteral("%1").arg(uint(value), 4, 16, QLatin1Char('0')).toUpper();
}

// Returns 0 when fewer than 7 bytes are there, 1 when the header cannot be Modbus TCP and 2 when
// it is plausible. `header` may be null; it is filled for 1 as well as 2 and left alone for 0.
int ModbusDecoder::parseMbapHeader(QByteArrayView bytes, MbapHeader *header)
{
    if (bytes.size() < 7)
        return 0;
    MbapHeader h;
    h.transactionId = be16(bytes, 0);
    h.protocolId = be16(bytes, 2);
    h.length = be16(bytes, 4);
    h.unitId = at(bytes, 6);
    if (header)
        *header = h;
    // The length counts the unit ID and the PDU, so 2 to 254 allows a PDU of 1 to 253 bytes. A
    // read request has 6: the unit plus five PDU bytes.
    return (h.protocolId != 0 || h.length < 2 || h.length > 254) ? 1 : 2;
}

// Can be chained over pieces of a frame by passing the last result back in; the first call starts
// from kCrc16Start. The register shifts right because the CRC is reflected, so its low byte meets
// the next data byte.
quint16 ModbusDecoder::crcUpdate(quint16 crc, QByteArrayView bytes)
{
    const auto &table = crcTable();
    for (const char c : bytes)
        crc = quint16((crc >> 8) ^ table[(crc ^ quint8(c)) & 0xFF]);
    return crc;
}

bool ModbusDecoder::rtuCrcValid(QByteArrayView frame)
{
    // The shortest frame is address, function and two CRC bytes.
    if (frame.size() < 4)
        return false;
    return crcUpdate(ModbusCodec::kCrc16Start, frame.first(frame.size() - 2)) ==
           rtuStoredCrc(frame);
}

// The low byte comes first on the wire, so the last byte is the high one: 84 0A at the end reads
// as 0x0A84.
quint16 ModbusDecoder::rtuStoredCrc(QByteArrayView frame)
{
    const qsizetype n = frame.size();
    if (n < 2)
        return 0;
    return quint16(at(frame, n - 1) * 256 + at(frame, n - 2));
}

// Either output may be null. The PDU is a view into `frame`, not a copy, and is empty for a frame
// of three bytes or fewer; an 8-byte frame gives the five bytes from index 1.
void ModbusDecoder::splitRtu(QByteArrayView frame, quint8 *unit, QByteArrayView *pdu)
{
    if (unit)
        *unit = frame.isEmpty() ? 0 : at(frame, 0);
    if (pdu)
        *pdu = frame.size() >= 3 ? frame.sliced(1, frame.size() - 3) : QByteArrayView();
}

// Returns the whole frame length with address and CRC, 0 when more bytes are needed to tell, or -1
// when no rule applies. Writing two registers has count 4 at index 6, so 4 + 9 = 13. Requests do
// not set bit 7, hence -1 for it.
int ModbusDecoder::rtuRequestLength(QByteArrayView bytes)
{
    if (bytes.size() < 2)
        return 0;
    const quint8 f = at(bytes, 1);
    if (f & 0x80)
        return -1;
    const ModbusFunction *row = functionRow(f);
    return row ? rtuLength(row->requestLength, bytes) : -1;
}

int ModbusDecoder::rtuResponseLength(QByteArrayView bytes)
{
    if (bytes.size() < 2)
        return 0;
    const quint8 f = at(bytes, 1);
    // An exception response has a fixed form for every function: address, function, exception code
    // and two CRC bytes.
    if (f & 0x80)
        return 5;
    const ModbusFunction *row = functionRow(f);
    return row ? rtuLength(row->responseLength, bytes) : -1;
}

bool ModbusDecoder::lengthUncertain(quint8 code)
{
    const ModbusFunction *row = functionRow(code);
    return row && row->lengthUncertain;
}

// The result is a bit mask: 1 fits a request, 2 a response, 3 either, 0 neither. The PDU 01 03 and
// three more bytes gives 3, since it can be a five-byte read request or a response with three data
// bytes. Functions 5 and 6 have equal shapes both ways, so their length alone cannot tell the
// roles apart.
int ModbusDecoder::roleFit(QByteArrayView pdu)
{
    const qsizetype n = pdu.size();
    if (n == 0)
        return 0;
    const quint8 f = at(pdu, 0);
    if (f & 0x80)
        return n == 2 ? 2 : 0;
    const ModbusFunction *row = functionRow(f);
    // With no shape to test, neither role can be ruled out.
    if (!row)
        return 3;
    return (fits(row->request, pdu) ? 1 : 0) | (fits(row->response, pdu) ? 2 : 0);
}

bool ModbusDecoder::knownFunction(quint8 code)
{
    return functionRow(code) != nullptr;
}

// Bit 7 is ignored, so an exception 0x83 is named after function 3. A code without a row is shown
// by its number.
QString ModbusDecoder::functionName(quint8 code)
{
    if (const ModbusFunction *row = functionRow(code))
        return ModbusDecoder::tr(row->name);
    return ModbusDecoder::tr("Function 0x%1").arg(hex8(code & 0x7F));
}

QString ModbusDecoder::exceptionName(quint8 code)
{
    switch (code) {
    case 1:
        return ModbusDecoder::tr("Illegal Function");
    case 2:
        return ModbusDecoder::tr("Illegal Data Address");
    case 3:
        return ModbusDecoder::tr("Illegal Data Value");
    case 4:
        return ModbusDecoder::tr("Slave Device Failure");
    case 5:
        return ModbusDecoder::tr("Acknowledge");
    case 6:
        return ModbusDecoder::tr("Slave Device Busy");
    case 8:
        return ModbusDecoder::tr("Memory Parity Error");
    case 10:
        return ModbusDecoder::tr("Gateway Path Unavailable");
    case 11:
        return ModbusDecoder::tr("Gateway Target Device Failed to Respond");
    default:
        return ModbusDecoder::tr("Unknown Exception");
    }
}

// References count from 1 and use four digits up to 9999, then five: with table digit 4, address
// 9998 gives 49999 and address 9999 gives 410000. Functions without a data table give an empty
// string.
QString ModbusDecoder::reference(quint8 function, quint32 address)
{
    const ModbusFunction *row = functionRow(function);
    if (!row || !row->table)
        return QString();
    const quint64 number = quint64(address) + 1;
    return QString(QLatin1Char(row->table)) +
           QStringLiteral("%1").arg(number, number > 9999 ? 5 : 4, 10, QLatin1Char('0'));
}

// Sets nothing about the request. A caller that has matched a response to its request must fill in
// hasRequest and the request fields itself.
ModbusFrameInfo ModbusDecoder::describe(quint8 unit, QByteArrayView pdu, bool isResponse)
{
    ModbusFrameInfo info;
    info.valid = !pdu.isEmpty();
    info.unit = unit;
    info.function = pdu.isEmpty() ? 0 : at(pdu, 0);
    info.isResponse = isResponse;
    return info;
}

// A malformed frame gives a default AsciiFrame. A well-formed one with a wrong LRC is still valid
// and has lrcValid false, so the two cases can be told apart.
ModbusDecoder::AsciiFrame ModbusDecoder::parseAsciiFrame(QByteArrayView text)
{
    const qsizetype n = text.size();
    // One colon, digit pairs and CR LF always add up to an odd length. The minimum of 9 leaves
    // three decoded bytes: address, function and LRC.
    if (n < 9 || n % 2 == 0 || text[0] != ':' || text[n - 2] != '\r' || text[n - 1] != '\n')
        return {};
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    QByteArray decoded;
    decoded.reserve((n - 3) / 2);
    // The bound stops before the CR. A 17-character frame yields (17 - 3) / 2 = 7 bytes.
    for (qsizetype i = 1; i + 1 < n - 2; i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        decoded.append(char(hi * 16 + lo));
    }
    AsciiFrame frame;
    frame.valid = true;
    // The LRC is the last decoded byte. It is read and then cut off, since the computed sum must
    // cover the address and PDU only.
    frame.storedLrc = quint8(decoded.back());
    decoded.chop(1);
    frame.bytes = decoded;
    frame.computedLrc = ModbusCodec::lrc(frame.bytes);
    frame.lrcValid = frame.storedLrc == frame.computedLrc;
    return frame;
}

// Each case sets the PDU length its detail needs and fills the detail only when that is reached; a
// shorter PDU ends after the function name. A read request looks like "Slave 1 · Read Holding
// Registers 40001-40010 (10)".
QString ModbusDecoder::summary(const ModbusFrameInfo &info, QByteArrayView pdu)
{
    const QString prefix = ModbusDecoder::tr("Slave %1").arg(uint(info.unit)) + kSeparator;
    if (!info.valid || pdu.isEmpty())
        return prefix + ModbusDecoder::tr("Empty PDU");
    const int L = int(pdu.size());
    const quint8 code = info.function;
    const QString name = functionName(code);
    // Must come before the switch, whose cases list plain codes without bit 7.
    if (code & 0x80) {
        if (L < 2)
            return prefix + ModbusDecoder::tr("Exception (%1)").arg(name);
        return prefix + ModbusDecoder::tr("Exception %1 %2 (%3)")
                            .arg(hex8(at(pdu, 1)), exceptionName(at(pdu, 1)), name);
    }
    const bool response = info.isResponse;
    const bool paired = info.hasRequest;
    int minimum = 0;
    QString detail;
    switch (code) {
    case 1:
    case 2:
        if (!response) {
            minimum = 5;
            if (L >= minimum)
                detail = rangeText(code, be16(pdu, 1), be16(pdu, 3));
        } else {
            // The response carries whole bytes, so the true coil count is known only from the
            // request: 2 bytes for 10 requested coils gives min(16, 10) = 10. Unpaired, only the
            // byte count can be stated.
            minimum = 2;
            if (L >= minimum && paired)
                detail = ModbusDecoder::tr("%n coil(s)", nullptr,
                                           qMin(at(pdu, 1) * 8, int(info.requestQuantity)));
            else if (L >= minimum)
                detail = ModbusDecoder::tr("%n byte(s)", nullptr, at(pdu, 1));
        }
        break;
    case 3:
    case 4:
        minimum = response ? 2 : 5;
        if (L >= minimum)
            detail = response ? ModbusDecoder::tr("%n register(s)", nullptr, at(pdu, 1) / 2)
                              : rangeText(code, be16(pdu, 1), be16(pdu, 3));
        break;
    case 5:
        minimum = 5;
        if (L >= minimum)
            detail =
                reference(5, be16(pdu, 1)) + QStringLiteral(" = ") + coilShortText(be16(pdu, 3));
        break;
    case 6:
        minimum = 5;
        if (L >= minimum)
            detail =
                reference(6, be16(pdu, 1)) + QStringLiteral(" = ") + QString::number(be16(pdu, 3));
        break;
    // Request and response both begin with start and quantity, so one reading serves both.
    case 15:
    case 16:
        minimum = 5;
        if (L >= minimum)
            detail = rangeText(code, be16(pdu, 1), be16(pdu, 3));
        break;
    case 22:
        minimum = 3;
        if (L >= minimum)
            detail = reference(22, be16(pdu, 1));
        break;
    case 23:
        // A request holds four 16-bit fields after the function code, 9 bytes in all; a response
        // is summed up from its byte count alone.
        minimum = response ? 2 : 9;
        if (L >= minimum)
            detail = response ? ModbusDecoder::tr("%n register(s)", nullptr, at(pdu, 1) / 2)
                              : ModbusDecoder::tr("read %1, write %2")
                                    .arg(rangeText(23, be16(pdu, 1), be16(pdu, 3)),
                                         rangeText(23, be16(pdu, 5), be16(pdu, 7)));
        break;
    // Functions without a case show just their name for a request, and the number of bytes after
    // the function code for a response.
    default:
        if (!response)
            return prefix + name;
        minimum = 1;
        detail = ModbusDecoder::tr("%n byte(s)", nullptr, L - 1);
        break;
    }
    if (L < minimum)
        return prefix + name;
    return prefix + name + (response ? kArrow : QStringLiteral(" ")) + detail;
}

// Field offsets are PDU positions plus baseOffset. An info not marked valid or an empty PDU gives
// an empty list; a truncated one ends with a missing field where the bytes run out.
QList<DecodedField> ModbusDecoder::explainPdu(const ModbusFrameInfo &info, QByteArrayView pdu,
                                              int baseOffset)
{
    if (!info.valid || pdu.isEmpty())
        return {};
    PduExplainer e(pdu, baseOffset);
    const int n = e.size();
    const quint8 code = e.byte(0);
    const QString name = functionName(code);
    const bool response = info.isResponse;
    const bool paired = info.hasRequest;

    // Exceptions are finished here because their second byte is an exception code, not the
    // function's usual data.
    if (code & 0x80) {
        e.add(ModbusDecoder::tr("Function"),
              QStringLiteral("0x%1 ").arg(hex8(code)) +
                  ModbusDecoder::tr("Exception (%1)").arg(name),
              0, 1);
        if (n < 2)
            e.missing(ModbusDecoder::tr("Exception"), 1, 0);
        else
            e.add(ModbusDecoder::tr("Exception"),
                  hex8(e.byte(1)) + QLatin1Char(' ') + exceptionName(e.byte(1)), 1, 1);
        return e.fields;
    }
    e.add(ModbusDecoder::tr("Function"), QStringLiteral("0x%1 ").arg(hex8(code)) + name, 0, 1);

    switch (code) {
    case 1:
    case 2:
        if (!response) {
            e.address(ModbusDecoder::tr("Start"), code, 1);
            e.quantity(ModbusDecoder::tr("Quantity"), 3, 1);
        } else {
            // Ten requested coils expect (10 + 7) / 8 = 2 bytes. Without the request, -1 turns
            // that comparison off.
            const int d = e.byteCount(1, paired ? (info.requestQuantity + 7) / 8 : -1, false);
            if (d < 0)
                break;
            // Paired, the padding bits of the last byte are left out; unpaired, they cannot be
            // told from coils and all bits are listed.
            const int count = paired ? qMin(d * 8, int(info.requestQuantity)) : d * 8;
            e.bits(code == 1 ? ModbusDecoder::tr("Coils") : ModbusDecoder::tr("Inputs"), 2, d,
                   count, info.requestFunction, paired, info.requestStart);
        }
        break;
    case 3:
    case 4:
        if (!response) {
            e.address(ModbusDecoder::tr("Start"), code, 1);
            e.quantity(ModbusDecoder::tr("Quantity"), 3, 1);
        } else {
            const int d = e.byteCount(1, paired ? info.requestQuantity * 2 : -1, true);
            if (d < 0)
                break;
            // A read response does not carry its start address, so register names depend on the
            // paired request.
            e.registers(ModbusDecoder::tr("Registers"), 2, d, info.requestFunction, paired,
                        info.requestStart);
        }
        break;
    case 5: {
        e.address(ModbusDecoder::tr("Address"), 5, 1);
        if (!e.valuePresent(ModbusDecoder::tr("Value"), 3))
            break;
        const quint16 v = e.be(3);
        // A coil value other than these two is kept visible in hex but flagged as an error.
        if (v == 0xFF00 || v == 0)
            e.add(ModbusDecoder::tr("Value"),
                  QStringLiteral("%1 (0x%2)").arg(coilShortText(v), hex16(v)), 3, 2);
        else
            e.add(ModbusDecoder::tr("Value"), ModbusDecoder::tr("0x%1 (invalid)").arg(hex16(v)), 3,
                  2, true);
        break;
    }
    case 6:
        e.address(ModbusDecoder::tr("Address"), 6, 1);
        if (e.valuePresent(ModbusDecoder::tr("Value"), 3))
            e.add(ModbusDecoder::tr("Value"), registerText(e.be(3)), 3, 2);
        break;
    case 8:
        if (n < 3) {
            e.missing(ModbusDecoder::tr("Sub-function"), 1, n == 2 ? 1 : 0);
            break;
        }
        e.add(ModbusDecoder::tr("Sub-function"), QStringLiteral("0x") + hex16(e.be(1)), 1, 2);
        if (n >= 4)
            e.add(ModbusDecoder::tr("Data"), hexBytes(pdu.sliced(3)), 3, n - 3);
        break;
    case 15:
    case 16: {
        e.address(ModbusDecoder::tr("Start"), code, 1);
        e.quantity(ModbusDecoder::tr("Quantity"), 3, 1);
        // A response stops after start and quantity. The `ended` test also guards the two reads
        // below, which need both fields present.
        if (response || e.ended)
            break;
        const quint16 start = e.be(1);
        const int q = e.be(3);
        // Registers take two bytes each and coils are packed eight to a byte, rounded up: quantity
        // 10 expects 20 bytes or 2.
        const int d = e.byteCount(5, code == 16 ? q * 2 : (q + 7) / 8, code == 16);
        if (d < 0)
            break;
        if (code == 16)
            e.registers(ModbusDecoder::tr("Registers"), 6, d, 16, true, start);
        else
            e.bits(ModbusDecoder::tr("Coils"), 6, d, qMin(d * 8, q), 15, true, start);
        break;
    }
    case 22:
        e.address(ModbusDecoder::tr("Address"), 22, 1);
        if (e.valuePresent(ModbusDecoder::tr("AND mask"), 3))
            e.add(ModbusDecoder::tr("AND mask"), QStringLiteral("0x") + hex16(e.be(3)), 3, 2);
        // If the AND mask was missing, the list has ended and this returns false without adding a
        // second missing field.
        if (e.valuePresent(ModbusDecoder::tr("OR mask"), 5))
            e.add(ModbusDecoder::tr("OR mask"), QStringLiteral("0x") + hex16(e.be(5)), 5, 2);
        break;
    case 23:
        if (!response) {
            e.address(ModbusDecoder::tr("Read start"), 23, 1);
            e.quantity(ModbusDecoder::tr("Read quantity"), 3, 1);
            e.address(ModbusDecoder::tr("Write start"), 23, 5);
            // Position 5 pairs this quantity with the write start, so each range is checked
            // against its own address.
            e.quantity(ModbusDecoder::tr("Write quantity"), 7, 5);
            // The reads of the write quantity and write start below rely on all four fields being
            // there.
            if (e.ended)
                break;
            const int d = e.byteCount(9, e.be(7) * 2, true);
            if (d < 0)
                break;
            e.registers(ModbusDecoder::tr("Write values"), 10, d, 23, true, e.be(5));
        } else {
            // Only the read half is answered, so the request's quantity and start must be those of
            // its read range.
            const int d = e.byteCount(1, paired ? info.requestQuantity * 2 : -1, true);
            if (d < 0)
                break;
            e.registers(ModbusDecoder::tr("Registers"), 2, d, 23, paired, info.requestStart);
        }
        break;
    // No field layout is known here, so everything after the function code is shown as hex; a bare
    // function code adds nothing more.
    default:
        if (n >= 2)
            e.add(ModbusDecoder::tr("Data"), hexBytes(pdu.sliced(1)), 1, n - 1);
        break;
    }
    return e.fields;
}
