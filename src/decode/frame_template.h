#pragma once

#include "decode/decoded_frame.h"
#include "port/crc_catalog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

// A user's description of a byte protocol: how frames are cut from a stream, their checksum
// and trailer, and the fields they carry with how each is shown; plus the one set of rules
// (validate) that decides whether a template can be used. Plain values, copied freely.

enum class FramingKind : quint8 { HeaderLength = 0, HeaderFixed = 1, Delimiter = 2, IdleGap = 3 };
enum class LengthScope : quint8 { WholeFrame = 0, AfterField = 1, AfterFieldToChecksum = 2 };
enum class Endian : quint8 { Big = 0, Little = 1, WordSwap = 2, ByteSwap = 3 };
enum class ChecksumKind : quint8 { None = 0, Sum8 = 1, Xor8 = 2, Sum16 = 3, Crc = 4 };
enum class FieldType : quint8 {
    U8 = 0,
    I8 = 1,
    U16 = 2,
    I16 = 3,
    U32 = 4,
    I32 = 5,
    U64 = 6,
    I64 = 7,
    F32 = 8,
    F64 = 9,
    Hex = 10,
    ASCII = 11,
    Bits = 12,
};

struct LengthSpec
{
    qint32 offset = 2;
    qint32 width = 1;
    Endian endian = Endian::Big;
    LengthScope scope = LengthScope::AfterFieldToChecksum;
    qint32 adjust = 0;

    friend bool operator==(const LengthSpec &a, const LengthSpec &b)
    {
        return a.offset == b.offset && a.width == b.width && a.endian == b.endian &&
               a.scope == b.scope && a.adjust == b.adjust;
    }
    friend bool operator!=(const LengthSpec &a, const LengthSpec &b) { return !(a == b); }
};

struct ChecksumSpec
{
    ChecksumKind kind = ChecksumKind::None;
    CrcCatalog::Algorithm crc = CrcCatalog::Crc16Modbus;
    CrcCatalog::CustomParameters custom{16, 0x1021, 0xFFFF, 0, false, false};
    qint32 start = 0;
    Endian order = Endian::Little;

    friend bool operator==(const ChecksumSpec &a, const ChecksumSpec &b)
    {
        return a.kind == b.kind && a.crc == b.crc && a.custom.width == b.custom.width &&
               a.custom.poly == b.custom.poly && a.custom.init == b.custom.init &&
               a.custom.xorout == b.custom.xorout && a.custom.reflectIn == b.custom.reflectIn &&
               a.custom.reflectOut == b.custom.reflectOut && a.start == b.start &&
               a.order == b.order;
    }
    friend bool operator!=(const ChecksumSpec &a, const ChecksumSpec &b) { return !(a == b); }
};

struct FieldSpec
{
    QString name;
    qint32 offset = 0;
    FieldType type = FieldType::U8;
    qint32 length = 0;
    qint32 bitStart = 0;
    qint32 bitCount = 1;
    Endian endian = Endian::Big;
    double scale = 1.0;
    double addend = 0.0;
    qint32 decimals = -1;
    QString unit;
    QString labels;
    qint32 whenOffset = -1;
    quint8 whenValue = 0;

    // Exact: two NaN scales differ, and so do 1.0 and 1.00000001.
    friend bool operator==(const FieldSpec &a, const FieldSpec &b)
    {
        return a.name == b.name && a.offset == b.offset && a.type == b.type &&
               a.length == b.length && a.bitStart == b.bitStart && a.bitCount == b.bitCount &&
               a.endian == b.endian && a.scale == b.scale && a.addend == b.addend &&
               a.decimals == b.decimals && a.unit == b.unit && a.labels == b.labels &&
               a.whenOffset == b.whenOffset && a.whenValue == b.whenValue;
    }
    friend bool operator!=(const FieldSpec &a, const FieldSpec &b) { return !(a == b); }
};

struct FrameTemplate
{
    Q_DECLARE_TR_FUNCTIONS(FrameTemplate)

public:
    QString name;
    FramingKind framing = FramingKind::HeaderLength;
    QByteArray header;
    LengthSpec length;
    qint32 fixedLength = 8;
    QByteArray delimiter = QByteArray("\r\n");
    qint32 idleGapMs = 20;
    QByteArray trailer;
    ChecksumSpec checksum;
    qint32 maxFrameBytes = 1024;
    qint32 frameTimeoutMs = 100;
    QList<FieldSpec> fields;

    static constexpr int kMaxHeaderBytes = 16;
    static constexpr int kMaxFields = 128;

    int checksumBytes() const;
    QByteArray effectiveTrailer() const;
    bool validate(QString *error = nullptr) const;

    friend bool operator==(const FrameTemplate &a, const FrameTemplate &b)
    {
        return a.name == b.name && a.framing == b.framing && a.header == b.header &&
               a.length == b.length && a.fixedLength == b.fixedLength &&
               a.delimiter == b.delimiter && a.idleGapMs == b.idleGapMs && a.trailer == b.trailer &&
               a.checksum == b.checksum && a.maxFrameBytes == b.maxFrameBytes &&
               a.frameTimeoutMs == b.frameTimeoutMs && a.fields == b.fields;
    }
    friend bool operator!=(const FrameTemplate &a, const FrameTemplate &b) { return !(a == b); }
};

// Evaluates a template against bytes: numbers in the template's byte orders, checksum and
// trailer checks, the length of the frame at the front of a buffer, field texts, the summary
// and the explanation. Static functions; defined for any template and any bytes, also for
// frames that are too short and templates that validate() would refuse.
class FrameInterpreter
{
    Q_DECLARE_TR_FUNCTIONS(FrameTemplate)

public:
    static quint64 readUnsigned(QByteArrayView bytes, Endian endian);
    static int checksumWidthBits(const ChecksumSpec &spec);
    static quint64 computeChecksum(const ChecksumSpec &spec, QByteArrayView bytes);
    static bool checkChecksum(const FrameTemplate &t, QByteArrayView frame, quint64 *stored,
                              quint64 *computed);
    static bool trailerOk(const FrameTemplate &t, QByteArrayView frame);
    static int minimumLength(const FrameTemplate &t);
    // 0 not known yet, -1 no valid frame can start here.
    static int frameLength(const FrameTemplate &t, QByteArrayView bytes);
    static QString summary(const FrameTemplate &t, QByteArrayView frame);
    static QList<DecodedField> explain(const FrameTemplate &t, QByteArrayView frame);
};
