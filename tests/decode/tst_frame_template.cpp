/*
 * Pins down the behaviour of frame templates and of FrameInterpreter, which turns a template plus
 * raw bytes into lengths, checksum results, decoded rows and a one-line summary. Small helpers
 * build a valid template, change one or two settings and flatten the decoded rows to text, so an
 * expectation is a literal string or number. Table-driven tests come in pairs: a _data slot fills
 * rows and the slot of the same base name runs once per row. No state is shared between tests, but
 * inside a test or table one template is often edited step by step, so the order of those
 * statements matters.
 */
#include "decode/frame_template.h"

#include "support/crc_checks.h"
#include "support/test_support.h"

#include <cmath>
#include <limits>

// QtTest carries table cells in QVariant, so a type of our own used in addColumn and QFETCH has to
// be known to the meta-type system.
Q_DECLARE_METATYPE(FrameTemplate)
Q_DECLARE_METATYPE(FieldSpec)
Q_DECLARE_METATYPE(Endian)

namespace {

// QByteArray::fromHex skips characters that are not hex digits, which is why tests can write "AA55
// 01 0001 0D0A" with spaces that mark the frame parts.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Gives a template that passes validate() as it stands: a name, a two-byte header and defaults for
// the rest. The default length field at offset 2 therefore comes directly after the header. Tests
// for other framings pass the kind and inherit the same header.
FrameTemplate named(FramingKind framing = FramingKind::HeaderLength)
{
    FrameTemplate t;
    t.name = QStringLiteral("T");
    t.framing = framing;
    t.header = hex("AA55");
    return t;
}

// Leaves length, scale, condition and decimals at their defaults, so a test sets just the property
// it is about.
FieldSpec field(FieldType type, int offset, const QString &name = QStringLiteral("f"))
{
    FieldSpec f;
    f.name = name;
    f.type = type;
    f.offset = offset;
    return f;
}

// Flattens rows to "name=value@offset+length", with a leading "!" for an error row and " | "
// between rows. An I8 field holding FE gives "f=-2@0+1". An empty list gives an empty string,
// which is how the tables express that no row is expected.
QString lines(const QList<DecodedField> &rows)
{
    QStringList out;
    for (const DecodedField &r : rows)
        out << QStringLiteral("%1%2=%3@%4+%5")
                   .arg(r.error ? QStringLiteral("!") : QString(), r.name, r.value)
                   .arg(r.offset)
                   .arg(r.length);
    return out.join(QLatin1String(" | "));
}

} // namespace

class TestFrameTemplate : public QObject
{
    Q_OBJECT

private slots:
    // Other tests lean on these values without setting them: the length field at offset 2 with
    // width 1, the 1024-byte limit, the little-endian checksum order and the fixed length of 8.
    // Changing a default shifts expectations further down as well.
    void defaults()
    {
        const FrameTemplate t;
        QVERIFY(t.name.isEmpty());
        QCOMPARE(t.framing, FramingKind::HeaderLength);
        QVERIFY(t.header.isEmpty());
        QCOMPARE(t.length.offset, 2);
        QCOMPARE(t.length.width, 1);
        QCOMPARE(t.length.endian, Endian::Big);
        QCOMPARE(t.length.scope, LengthScope::AfterFieldToChecksum);
        QCOMPARE(t.length.adjust, 0);
        QCOMPARE(t.fixedLength, 8);
        QCOMPARE(t.delimiter, hex("0D0A"));
        QCOMPARE(t.idleGapMs, 20);
        QVERIFY(t.trailer.isEmpty());
        QCOMPARE(t.checksum.kind, ChecksumKind::None);
        QCOMPARE(int(t.checksum.crc), 5);
        QCOMPARE(t.checksum.custom.width, 16);
        QCOMPARE(t.checksum.custom.poly, quint64(0x1021));
        QCOMPARE(t.checksum.custom.init, quint64(0xFFFF));
        QCOMPARE(t.checksum.custom.xorout, quint64(0));
        QVERIFY(!t.checksum.custom.reflectIn && !t.checksum.custom.reflectOut);
        QCOMPARE(t.checksum.start, 0);
        QCOMPARE(t.checksum.order, Endian::Little);
        QCOMPARE(t.maxFrameBytes, 1024);
        QCOMPARE(t.frameTimeoutMs, 100);
        QVERIFY(t.fields.isEmpty());
        const FieldSpec f;
        QVERIFY(f.name.isEmpty());
        QCOMPARE(f.offset, 0);
        QCOMPARE(f.type, FieldType::U8);
        QCOMPARE(f.length, 0);
        QCOMPARE(f.bitStart, 0);
        QCOMPARE(f.bitCount, 1);
        QCOMPARE(f.endian, Endian::Big);
        QCOMPARE(f.scale, 1.0);
        QCOMPARE(f.addend, 0.0);
        // In both of these fields -1 means "not set": decimals then leaves the number in its
        // natural form, and whenOffset makes the field unconditional.
        QCOMPARE(f.decimals, -1);
        QCOMPARE(f.whenOffset, -1);
        QCOMPARE(f.whenValue, quint8(0));
    }

    void equality()
    {
        FrameTemplate a = named();
        a.fields << field(FieldType::U16, 2);
        FrameTemplate b = a;
        QVERIFY(a == b);
        // A difference of 1e-8 has to count, so a comparison with a coarse tolerance would fail
        // here.
        b.fields[0].scale = 1.00000001;
        QVERIFY(a != b);
        b = a;
        a.fields[0].scale = std::numeric_limits<double>::quiet_NaN();
        b.fields[0].scale = a.fields[0].scale;
        QVERIFY(a != b); // NaN never equals itself
        // Resets both templates to drop the NaN. Otherwise the inequality checks that follow would
        // pass because of it and prove nothing about reflectOut or the name.
        b = a = named();
        b.checksum.custom.reflectOut = true;
        QVERIFY(a != b);
        b = a;
        b.name = QStringLiteral("t");
        QVERIFY(a != b);
    }

    // The enums travel as plain ints so that values outside them, kind 9 and algorithm 42, can be
    // fed in too.
    void checksumBytes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("crc");
        QTest::addColumn<int>("customWidth");
        QTest::addColumn<int>("bytes");
        QTest::newRow("none") << 0 << 5 << 16 << 0;
        QTest::newRow("sum8") << 1 << 5 << 16 << 1;
        QTest::newRow("xor8") << 2 << 5 << 16 << 1;
        QTest::newRow("sum16") << 3 << 5 << 16 << 2;
        QTest::newRow("crc-4") << 4 << 0 << 16 << 1;
        QTest::newRow("crc-5") << 4 << 1 << 16 << 1;
        QTest::newRow("crc-6") << 4 << 3 << 16 << 1;
        QTest::newRow("crc-8") << 4 << 4 << 16 << 1;
        QTest::newRow("crc-16") << 4 << 5 << 16 << 2;
        QTest::newRow("crc-32") << 4 << 7 << 16 << 4;
        // Bits are rounded up to whole bytes, so 12 bits take 2. Custom widths are first limited
        // to 1 to 64 bits: 0 becomes 1 bit and 1 byte, 99 becomes 64 bits and 8 bytes.
        QTest::newRow("custom 12") << 4 << 8 << 12 << 2;
        QTest::newRow("custom 0") << 4 << 8 << 0 << 1;
        QTest::newRow("custom 99") << 4 << 8 << 99 << 8;
        // An unknown algorithm counts as 16 bits wide, while an unknown kind counts as no checksum
        // and takes no bytes.
        QTest::newRow("unknown crc") << 4 << 42 << 16 << 2;
        QTest::newRow("unknown kind") << 9 << 5 << 16 << 0;
    }

    void checksumBytes()
    {
        QFETCH(int, kind);
        QFETCH(int, crc);
        QFETCH(int, customWidth);
        QFETCH(int, bytes);
        FrameTemplate t;
        t.checksum.kind = ChecksumKind(kind);
        t.checksum.crc = CrcCatalog::Algorithm(crc);
        t.checksum.custom.width = customWidth;
        QCOMPARE(t.checksumBytes(), bytes);
    }

    // With delimiter framing the delimiter takes the place of the trailer and is not appended to
    // it: trailer 0D and the default delimiter 0D0A give 0D0A, not 0D0D0A. Under idle-gap framing
    // the trailer stands as configured.
    void effectiveTrailer()
    {
        FrameTemplate t = named(FramingKind::Delimiter);
        t.trailer = hex("0D");
        QCOMPARE(t.effectiveTrailer(), hex("0D0A"));
        t.framing = FramingKind::IdleGap;
        QCOMPARE(t.effectiveTrailer(), hex("0D"));
    }

    // An empty error column means the template is valid. The same t is edited from row to row
    // until it is assigned afresh from named(), so moving or removing a row can change what later
    // rows contain.
    void validate_data()
    {
        QTest::addColumn<FrameTemplate>("t");
        QTest::addColumn<QString>("error");

        QTest::newRow("default named") << named() << QString();
        FrameTemplate t = named();
        t.name = QStringLiteral("   ");
        QTest::newRow("blank name") << t << QStringLiteral("The template needs a name.");
        t = named();
        t.header.clear();
        QTest::newRow("no header")
            << t << QStringLiteral("Header framing needs at least one header byte.");
        // The header is still cleared from the row above, which shows that the header rule belongs
        // to the header framings. The idle-gap row goes further and drops the delimiter as well.
        t.framing = FramingKind::Delimiter;
        QTest::newRow("delimiter without header") << t << QString();
        t.framing = FramingKind::IdleGap;
        t.delimiter.clear();
        QTest::newRow("idle gap needs nothing") << t << QString();
        t = named();
        t.header = QByteArray(17, 'x');
        QTest::newRow("long header") << t << QStringLiteral("The header can be at most 16 bytes.");
        // Delimiter framing ignores the trailer, yet its size limit is still enforced.
        t = named(FramingKind::Delimiter);
        t.trailer = QByteArray(17, 'x');
        QTest::newRow("long unused trailer")
            << t << QStringLiteral("The trailer can be at most 16 bytes.");
        t = named();
        t.maxFrameBytes = 3;
        QTest::newRow("frame size 3")
            << t << QStringLiteral("The maximum frame size must be between 4 and 4096 bytes.");
        t.maxFrameBytes = 4097;
        QTest::newRow("frame size 4097")
            << t << QStringLiteral("The maximum frame size must be between 4 and 4096 bytes.");
        t = named();
        t.frameTimeoutMs = 4;
        QTest::newRow("timeout") << t
                                 << QStringLiteral(
                                        "The frame timeout must be between 5 and 10000 ms.");
        t = named(FramingKind::Delimiter);
        t.delimiter.clear();
        QTest::newRow("no delimiter")
            << t << QStringLiteral("Delimiter framing needs a delimiter.");
        t.delimiter = QByteArray(17, '\n');
        QTest::newRow("long delimiter")
            << t << QStringLiteral("The delimiter can be at most 16 bytes.");
        t = named(FramingKind::IdleGap);
        t.idleGapMs = 0;
        QTest::newRow("gap 0") << t
                               << QStringLiteral("The idle gap must be between 1 and 60000 ms.");
        t = named();
        t.length.width = 3;
        QTest::newRow("width 3") << t
                                 << QStringLiteral(
                                        "The length field must be 1, 2 or 4 bytes wide.");
        t = named();
        // The whole length field must fit in maxFrameBytes: 1023 + 2 = 1025 exceeds the default
        // 1024, while 1022 + 2 = 1024 just fits.
        t.length.offset = 1023;
        t.length.width = 2;
        QTest::newRow("length offset 1023")
            << t << QStringLiteral("The length field lies beyond the maximum frame size.");
        t.length.offset = 1022;
        QTest::newRow("length offset 1022") << t << QString();
        t.length.offset = -1;
        QTest::newRow("length offset -1")
            << t << QStringLiteral("The length field lies beyond the maximum frame size.");
        t = named();
        t.length.adjust = 65;
        QTest::newRow("adjust") << t
                                << QStringLiteral(
                                       "The length adjustment must be between -64 and 64.");
        // Header 2, checksum 2 and trailer 1 make 5 bytes, so a fixed length of 4 is refused and 5
        // is the smallest accepted. The upper bound is maxFrameBytes, hence 1025 fails.
        t = named(FramingKind::HeaderFixed);
        t.checksum.kind = ChecksumKind::Sum16;
        t.trailer = hex("0D");
        t.fixedLength = 4;
        QTest::newRow("fixed 4") << t
                                 << QStringLiteral("The fixed length is shorter than the header, "
                                                   "checksum and trailer together.");
        t.fixedLength = 5;
        QTest::newRow("fixed 5") << t << QString();
        t.fixedLength = 1025;
        QTest::newRow("fixed beyond")
            << t << QStringLiteral("The fixed length exceeds the maximum frame size.");
        t = named();
        t.checksum.kind = ChecksumKind::Xor8;
        t.checksum.start = -1;
        QTest::newRow("checksum start")
            << t << QStringLiteral("The checksum cannot start before the frame.");
        // The start is still -1 here; it is checked only when a checksum is in use.
        t.checksum.kind = ChecksumKind::None;
        QTest::newRow("start unused") << t << QString();
        t = named();
        t.checksum.kind = ChecksumKind::Crc;
        t.checksum.crc = CrcCatalog::Custom;
        t.checksum.custom.width = 65;
        QTest::newRow("custom width")
            << t << QStringLiteral("A custom CRC must be 1 to 64 bits wide.");
        t = named();
        t.fields = QList<FieldSpec>(129, field(FieldType::U8, 0));
        QTest::newRow("129 fields")
            << t << QStringLiteral("A template can have at most 128 fields.");
        t = named();
        // The frame limit is 1024 bytes, so 1023 is the last usable offset. An empty name is
        // replaced by "(unnamed)" in the message.
        t.fields << field(FieldType::U8, 1024, QString());
        QTest::newRow("unnamed outside")
            << t << QStringLiteral("Field \"(unnamed)\" starts outside the frame.");
        // Offset 1023 passes the range check, which lets the negative length be the error
        // reported. A name made of blanks is not empty and is quoted as it is, without trimming.
        t.fields[0].offset = 1023;
        t.fields[0].name = QStringLiteral("  ");
        t.fields[0].type = FieldType::Hex;
        t.fields[0].length = -1;
        QTest::newRow("untrimmed name")
            << t << QStringLiteral("Field \"  \" has a negative length.");
        t = named();
        t.fields << field(FieldType::Bits, 0, QStringLiteral("b"));
        t.fields[0].length = 3;
        QTest::newRow("bits container")
            << t << QStringLiteral("Bit field \"b\" needs a 1, 2 or 4 byte container.");
        // A 2-byte container has 16 bits: 12 + 4 = 16 fits exactly, 12 + 5 = 17 does not.
        t.fields[0].length = 2;
        t.fields[0].bitStart = 12;
        t.fields[0].bitCount = 4;
        QTest::newRow("bits 12+4") << t << QString();
        t.fields[0].bitCount = 5;
        QTest::newRow("bits 12+5")
            << t << QStringLiteral("Bit field \"b\" does not fit its container.");
        t = named();
        t.fields << field(FieldType::U8, 0);
        // -1 stands for no condition, so -2 is the first value that is wrong. The next row
        // restores -1 and must pass.
        t.fields[0].whenOffset = -2;
        QTest::newRow("condition") << t << QStringLiteral("Field \"f\" has an invalid condition.");
        t.fields[0].whenOffset = -1;
        t.fields[0].decimals = -1;
        QTest::newRow("decimals -1") << t << QString();
        t.fields[0].decimals = 16;
        QTest::newRow("decimals 16")
            << t << QStringLiteral("Field \"f\" can show 0 to 15 decimals.");
    }

    // The message starts with leftover text because validate() must clear it on success, not just
    // fill it on failure. The last call checks that the verdict is the same when the caller asks
    // for no message.
    void validate()
    {
        QFETCH(FrameTemplate, t);
        QFETCH(QString, error);
        QString message = QStringLiteral("old text");
        QCOMPARE(t.validate(&message), error.isEmpty());
        QCOMPARE(message, error);
        QCOMPARE(t.validate(), error.isEmpty());
    }

    // WordSwap reverses the order of the 16-bit words but keeps the bytes inside them, so 11 22 33
    // 44 reads as 0x33441122. ByteSwap swaps the bytes inside each word and keeps the word order,
    // giving 0x22114433.
    void readUnsigned_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Endian>("endian");
        QTest::addColumn<quint64>("value");
        QTest::newRow("big") << hex("11223344") << Endian::Big << quint64(0x11223344);
        QTest::newRow("little") << hex("11223344") << Endian::Little << quint64(0x44332211);
        QTest::newRow("word swap") << hex("11223344") << Endian::WordSwap << quint64(0x33441122);
        QTest::newRow("byte swap") << hex("11223344") << Endian::ByteSwap << quint64(0x22114433);
        // An odd byte count cannot be split into words. WordSwap then reads like big-endian and
        // ByteSwap like little-endian.
        QTest::newRow("word swap odd") << hex("112233") << Endian::WordSwap << quint64(0x112233);
        QTest::newRow("byte swap odd") << hex("112233") << Endian::ByteSwap << quint64(0x332211);
        // A quint64 holds eight bytes, so the ninth is ignored. No bytes at all read as 0, and an
        // unknown order falls back to big-endian.
        QTest::newRow("nine bytes")
            << hex("010203040506070809") << Endian::Big << quint64(0x0102030405060708);
        QTest::newRow("none") << QByteArray() << Endian::Little << quint64(0);
        QTest::newRow("unknown order") << hex("1122") << Endian(7) << quint64(0x1122);
    }

    void readUnsigned()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Endian, endian);
        QFETCH(quint64, value);
        QCOMPARE(FrameInterpreter::readUnsigned(bytes, endian), value);
    }

    // FF + 02 = 0x101: Sum8 keeps the low byte 0x01, Sum16 keeps 0x0101. Xor8 of FF and 0F is F0,
    // and over no bytes it is 0.
    void checksums()
    {
        ChecksumSpec spec;
        spec.kind = ChecksumKind::Sum8;
        QCOMPARE(FrameInterpreter::computeChecksum(spec, hex("FF02")), quint64(0x01));
        spec.kind = ChecksumKind::Sum16;
        QCOMPARE(FrameInterpreter::computeChecksum(spec, hex("FF02")), quint64(0x0101));
        spec.kind = ChecksumKind::Xor8;
        QCOMPARE(FrameInterpreter::computeChecksum(spec, hex("FF0F")), quint64(0xF0));
        QCOMPARE(FrameInterpreter::computeChecksum(spec, QByteArray()), quint64(0));
        spec.kind = ChecksumKind::Crc;
        spec.crc = CrcCatalog::Crc16Modbus;
        QCOMPARE(FrameInterpreter::computeChecksum(spec, testsupport::kCrcCheckInput),
                 testsupport::crcCheck("CRC-16/MODBUS").check);
        spec.crc = CrcCatalog::Custom;
        // The interpreter must give the same result as calling the catalogue directly with the
        // same parameters.
        spec.custom = {12, 0x80F, 0, 0, false, false};
        QCOMPARE(FrameInterpreter::computeChecksum(spec, "123456789"),
                 CrcCatalog::calculateCustom("123456789", spec.custom));
        QCOMPARE(FrameInterpreter::checksumWidthBits(spec), 12);
        // A custom width of 0 is raised to 1. The unknown algorithm below then reports 16 although
        // the custom width is still 0, so the custom settings play no part in that fallback.
        spec.custom.width = 0;
        QCOMPARE(FrameInterpreter::checksumWidthBits(spec), 1);
        spec.crc = CrcCatalog::Algorithm(42);
        QCOMPARE(FrameInterpreter::checksumWidthBits(spec), 16);
    }

    // The return value tells whether the checksum could be evaluated, not whether it matches;
    // callers have to compare stored with computed. Both output pointers may be null.
    void checkChecksum()
    {
        FrameTemplate t = named(FramingKind::HeaderFixed);
        t.checksum.kind = ChecksumKind::Sum16;
        t.trailer = hex("0D0A");
        // Starting from 7 makes it visible that stored is reset to 0 even when the check cannot be
        // done.
        quint64 stored = 7;
        quint64 computed = 7;
        // 3 bytes cannot hold a 2-byte checksum before a 2-byte trailer.
        QVERIFY(!FrameInterpreter::checkChecksum(t, hex("AA550D"), &stored, &computed));
        QCOMPARE(stored, quint64(0));
        // explain() still produces both rows for a frame that is too short. The checksum row is
        // empty and sits at offset 1, where the two trailer bytes begin (3 - 2), and the trailer
        // row shows what was found beside what was expected.
        QCOMPARE(lines(FrameInterpreter::explain(t, hex("AA550D"))),
                 QStringLiteral("!Checksum=\u2014@1+0 | !Trailer=55 0D (expected 0D 0A)@1+2"));
        // The checksum sits before the trailer, stored little-endian by default.
        QVERIFY(FrameInterpreter::checkChecksum(t, hex("AA55 01 0001 0D0A"), &stored, &computed));
        QCOMPARE(computed, quint64(0xAA + 0x55 + 0x01));
        QCOMPARE(stored, quint64(0x0100));
        // In this 7-byte frame the checksum begins at 7 - 2 - 2 = 3. A start of 4 lies past it and
        // is refused, while a start of 3 below leaves an empty range, which is valid and sums to
        // 0.
        t.checksum.start = 4;
        QVERIFY(!FrameInterpreter::checkChecksum(t, hex("AA55 01 0001 0D0A"), nullptr, nullptr));
        // A start before the frame (a template validate() refuses) is not checkable either.
        t.checksum.start = -1;
        QVERIFY(!FrameInterpreter::checkChecksum(t, hex("AA55 01 0001 0D0A"), nullptr, nullptr));
        t.checksum.start = 3;
        QVERIFY(FrameInterpreter::checkChecksum(t, hex("AA55 01 0000 0D0A"), &stored, &computed));
        QCOMPARE(computed, quint64(0));
        // A 12-bit CRC in two bytes is good only with its unused high bits clear.
        t = named(FramingKind::HeaderFixed);
        t.checksum.kind = ChecksumKind::Crc;
        t.checksum.crc = CrcCatalog::Custom;
        t.checksum.custom = {12, 0x80F, 0, 0, false, false};
        t.checksum.order = Endian::Big;
        const quint64 crc = CrcCatalog::calculateCustom(hex("AA5501"), t.checksum.custom);
        QByteArray frame = hex("AA5501");
        // The high byte goes first to match the Endian::Big order set above.
        frame.append(char(crc >> 8)).append(char(crc & 0xFF));
        QVERIFY(FrameInterpreter::checkChecksum(t, frame, &stored, &computed));
        QCOMPARE(stored, computed);
        // Byte 3 is the high checksum byte, so 0x10 sets bit 12 of the stored value, just above
        // the 12 CRC bits. The check can still be evaluated, but the values must differ, so the
        // extra bit may not be masked away.
        frame[3] = char(frame[3] | 0x10);
        QVERIFY(FrameInterpreter::checkChecksum(t, frame, &stored, &computed));
        QVERIFY(stored != computed);
        // With no checksum configured there is nothing that could be missing, so even a one-byte
        // frame succeeds.
        t.checksum.kind = ChecksumKind::None;
        QVERIFY(FrameInterpreter::checkChecksum(t, hex("00"), &stored, &computed));
    }

    // Expected results have three meanings: a positive number is the full frame length, 0 means
    // the length field has not arrived yet, and -1 means no valid length can be derived.
    void frameLength_data()
    {
        QTest::addColumn<FrameTemplate>("t");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        FrameTemplate t = named();
        t.checksum.kind = ChecksumKind::Sum16;
        // The length byte ends at offset 3, its value 3 covers the bytes up to the checksum, and
        // Sum16 adds 2: 3 + 3 + 2 = 8. With the limit lowered to 7 the same bytes are rejected.
        QTest::newRow("to checksum") << t << hex("AA5503") << 8;
        QTest::newRow("length not yet") << t << hex("AA55") << 0;
        t.maxFrameBytes = 7;
        QTest::newRow("beyond max") << t << hex("AA5503") << -1;
        t = named();
        t.length.scope = LengthScope::WholeFrame;
        // The adjustment is added to the value read: 6 - 1 = 5 is accepted, but 3 - 1 = 2 is less
        // than the 3 bytes that header and length field already need.
        t.length.adjust = -1;
        QTest::newRow("whole frame") << t << hex("AA5506") << 5;
        QTest::newRow("below minimum") << t << hex("AA5503") << -1;
        t.length.scope = LengthScope::AfterField;
        t.length.adjust = 0;
        QTest::newRow("after field") << t << hex("AA5502") << 5;
        t.length.scope = LengthScope(9);
        QTest::newRow("unknown scope") << t << hex("AA5502") << -1;
        t = named();
        t.length.width = 4;
        t.length.scope = LengthScope::WholeFrame;
        // In 32-bit arithmetic 0xFFFFFFFF + 64 would wrap to 63, a believable length. The sum must
        // be formed in a wider type and then rejected as too long.
        t.length.adjust = 64;
        QTest::newRow("huge value never wraps") << t << hex("AA55FFFFFFFF") << -1;
        t.length.endian = Endian::Little;
        t.length.adjust = 0;
        QTest::newRow("little endian") << t << hex("AA550A000000") << 10;
        t = named(FramingKind::HeaderFixed);
        // A fixed length comes from the template alone, so one byte is enough to know it is 8.
        QTest::newRow("fixed") << t << hex("AA") << 8;
        // These framings find the end of a frame by other means, so the bytes give no length.
        QTest::newRow("delimiter") << named(FramingKind::Delimiter) << hex("AA55") << -1;
        QTest::newRow("idle gap") << named(FramingKind::IdleGap) << hex("AA55") << -1;
    }

    void frameLength()
    {
        QFETCH(FrameTemplate, t);
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QCOMPARE(FrameInterpreter::frameLength(t, bytes), length);
    }

    void fields_data()
    {
        QTest::addColumn<FieldSpec>("f");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("row");

        FieldSpec f = field(FieldType::U16, 4);
        // Five bytes leave one for a two-byte field at offset 4. The row is an error with a dash
        // as value, and its length is the number of bytes that are there.
        QTest::newRow("missing") << f << hex("0102030405") << QStringLiteral("!f=\u2014@4+1");
        f = field(FieldType::I8, 0);
        QTest::newRow("signed") << f << hex("FE") << QStringLiteral("f=-2@0+1");
        f.scale = 0.5;
        QTest::newRow("scaled") << f << hex("FE") << QStringLiteral("f=-1@0+1");
        f.decimals = 2;
        QTest::newRow("decimals") << f << hex("FE") << QStringLiteral("f=-1.00@0+1");
        f = field(FieldType::U8, 0);
        // Entries are split at ";", blanks around key and text are ignored, and keys may be
        // decimal or 0x hex. A matching label is followed by the number in brackets.
        f.labels = QStringLiteral("0=Off; 1 = On ;0x02=Fault");
        QTest::newRow("label 1") << f << hex("01") << QStringLiteral("f=On (1)@0+1");
        QTest::newRow("label 2") << f << hex("02") << QStringLiteral("f=Fault (2)@0+1");
        QTest::newRow("no label") << f << hex("03") << QStringLiteral("f=3@0+1");
        // An entry lacking its key or its text is skipped, so 1 is shown as a bare number.
        f.labels = QStringLiteral("=x;1=");
        QTest::newRow("empty label") << f << hex("01") << QStringLiteral("f=1@0+1");
        f = field(FieldType::Bits, 0);
        f.length = 1;
        // Bit 0 is the least significant: D5 is 1101 0101, shifted right by 4 it is 1101, and the
        // low three bits 101 give 5.
        f.bitStart = 4;
        f.bitCount = 3;
        QTest::newRow("bits") << f << hex("D5") << QStringLiteral("f=5@0+1");
        // explain() does not rely on validate() having been called. Bit positions far outside the
        // container must give 0, whereas an unchecked C++ shift by 99 would be undefined.
        f.bitCount = 64;
        f.bitStart = 99;
        QTest::newRow("bits clamped") << f << hex("D5") << QStringLiteral("f=0@0+1");
        f = field(FieldType::ASCII, 0);
        f.length = 4;
        // Bytes that do not print are drawn as a hollow square, one per byte, so the text keeps
        // its length.
        QTest::newRow("ascii") << f << hex("41007F42") << QStringLiteral("f=A\u25A1\u25A1B@0+4");
        f = field(FieldType::I16, 0);
        f.endian = Endian::Little;
        f.unit = QStringLiteral("mA");
        QTest::newRow("i16 little") << f << hex("FEFF") << QStringLiteral("f=-2 mA@0+2");
        f = field(FieldType::U64, 0);
        // The largest 64-bit value has no exact double, so an unscaled integer has to be formatted
        // without passing through floating point.
        QTest::newRow("u64") << f << hex("FFFFFFFFFFFFFFFF")
                             << QStringLiteral("f=18446744073709551615@0+8");
        f = field(FieldType::I64, 0);
        QTest::newRow("i64") << f << hex("FFFFFFFFFFFFFFFF") << QStringLiteral("f=-1@0+8");
        f = field(FieldType::F32, 0);
        QTest::newRow("f32") << f << hex("3FC00000") << QStringLiteral("f=1.5@0+4");
        f.decimals = 3;
        f.addend = 1;
        // The addend comes on top of the decoded value, 1.5 + 1 = 2.5, and decimals then pads it
        // to three places.
        QTest::newRow("f32 fixed") << f << hex("3FC00000") << QStringLiteral("f=2.500@0+4");
        f = field(FieldType::F64, 0);
        QTest::newRow("f64") << f << hex("400921FB54442D18")
                             << QStringLiteral("f=3.14159265358979@0+8");
        f = field(FieldType::U8, 0);
        // The field is shown when the frame byte at whenOffset equals whenValue. If it differs, or
        // the frame ends before it, there is no row at all rather than an error row.
        f.whenOffset = 1;
        f.whenValue = 7;
        QTest::newRow("condition holds") << f << hex("0107") << QStringLiteral("f=1@0+1");
        QTest::newRow("condition fails") << f << hex("0108") << QString();
        QTest::newRow("condition outside") << f << hex("01") << QString();
        f = field(FieldType::U8, -3);
        QTest::newRow("negative offset") << f << hex("0102") << QStringLiteral("!f=\u2014@-3+1");
        // An unknown type has no size, so its row is an error of length 0.
        f = field(FieldType(40), 0);
        QTest::newRow("unknown type") << f << hex("0102") << QStringLiteral("!f=\u2014@0+0");
    }

    // Idle-gap framing with no checksum and no trailer adds no rows of its own, so the output is
    // the row of the one field. The frames lack the AA55 header, which does not stop explain()
    // from decoding them.
    void fields()
    {
        QFETCH(FieldSpec, f);
        QFETCH(QByteArray, frame);
        QFETCH(QString, row);
        FrameTemplate t = named(FramingKind::IdleGap);
        t.fields << f;
        QCOMPARE(lines(FrameInterpreter::explain(t, frame)), row);
    }

    void hexToChecksum()
    {
        // A Hex field of length 0 runs up to the checksum: bytes 3 to 6 of a 10-byte frame
        // with a 2-byte checksum and a 1-byte trailer.
        FrameTemplate t = named(FramingKind::HeaderFixed);
        t.fixedLength = 10;
        t.checksum.kind = ChecksumKind::Sum16;
        t.trailer = hex("0D");
        FieldSpec f = field(FieldType::Hex, 3, QStringLiteral("data"));
        // Rows follow the order of the field list, not the offsets: data comes first although n
        // lies before it. Checksum and trailer rows come after the fields, at indexes 2 and 3.
        t.fields << f << field(FieldType::U8, 2, QStringLiteral("n"));
        const QByteArray frame = hex("AA550401020304 0000 0D");
        const QList<DecodedField> rows = FrameInterpreter::explain(t, frame);
        QCOMPARE(rows.at(0).value, QStringLiteral("01 02 03 04"));
        QCOMPARE(rows.at(0).length, 4);
        QCOMPARE(rows.at(2).name, QStringLiteral("Checksum"));
        // AA + 55 + 04 + 01 + 02 + 03 + 04 = 0x10D, while the frame stores zero. The row is
        // flagged as an error and shows both values; it starts at 10 - 1 - 2 = 7.
        QCOMPARE(rows.at(2).value, QStringLiteral("0x0000 (expected 0x010D)"));
        QCOMPARE(rows.at(2).offset, 7);
        QVERIFY(rows.at(2).error);
        QCOMPARE(rows.at(3).value, QStringLiteral("0D OK"));
        // Hex fields stay out of the summary.
        QCOMPARE(FrameInterpreter::summary(t, frame), QStringLiteral("n=4"));
    }

    // The summary stops after four fields even though six can be decoded.
    void summaryOfFour()
    {
        FrameTemplate t = named(FramingKind::IdleGap);
        for (int i = 0; i < 6; ++i)
            t.fields << field(FieldType::U8, i, QStringLiteral("f%1").arg(i));
        t.fields << field(FieldType::U16, 9, QStringLiteral("gone"));
        QCOMPARE(FrameInterpreter::summary(t, hex("010203040506")),
                 QStringLiteral("f0=1, f1=2, f2=3, f3=4"));
        t.fields.removeFirst();
        // The two-byte field at offset 9 is now first, but the frame has six bytes. It must not
        // use up one of the four places, so f1 to f4 still appear.
        t.fields.move(t.fields.size() - 1, 0); // a missing field is left out
        QCOMPARE(FrameInterpreter::summary(t, hex("010203040506")),
                 QStringLiteral("f1=2, f2=3, f3=4, f4=5"));
    }

    void minimumLength()
    {
        FrameTemplate t = named();
        t.length.offset = 4;
        t.length.width = 2;
        t.checksum.kind = ChecksumKind::Xor8;
        t.trailer = hex("0D");
        // The length field ends at 4 + 2 = 6, past the header, and checksum and trailer add one
        // byte each: 8.
        QCOMPARE(FrameInterpreter::minimumLength(t), 8);
        FrameTemplate empty = named(FramingKind::IdleGap);
        empty.header.clear();
        // With no header, checksum or trailer the sum would be 0, but the minimum is held at 1 so
        // that an empty frame does not count as complete.
        QCOMPARE(FrameInterpreter::minimumLength(empty), 1);
    }
};

PELORIN_TEST_MAIN(TestFrameTemplate)
#include "tst_frame_template.moc"
