#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <memory>

class QTextCodec;

// A stateful decoder of one byte stream into text. Bytes of a character that is not
// complete yet are held back for the next call, so a character split between two reads
// is shown once, whole. One per stream; reset it when the stream restarts.
class WireTextDecoder
{
public:
    virtual ~WireTextDecoder();
    // The text of the bytes after whatever earlier calls held back. Empty input gives
    // an empty text and changes nothing.
    virtual QString decode(QByteArrayView bytes) = 0;
    // Drops held bytes and converter state and sets the invalid count to 0.
    virtual void reset() = 0;
    // Invalid sequences met since creation or the last reset (each became U+FFFD).
    virtual qint64 invalidSequenceCount() const = 0;
};

// The ten wire text encodings a user can pick per direction: their names and aliases,
// which ones the platform serves, encoding text into bytes and making decoders.
// Legacy encodings run on Qt's legacy text codecs, the others on Qt's own converters.
// Only static operations; the alias index is built on first use and never changes.
class WireTextCodecRegistry
{
public:
    // Which bytes start a multi-byte character of a legacy encoding: two lead ranges
    // (an empty range has low above high) and whether four-byte sequences exist. A trail
    // byte is valid when it is 0x40 or above and not 0x7F.
    struct Framing
    {
        quint8 lead1Low;
        quint8 lead1High;
        quint8 lead2Low;
        quint8 lead2High;
        quint8 fourByte;
    };

    struct Encoding
    {
        const char *displayName;
        bool legacy;
        QStringConverter::Encoding converter; // built-in rows only
        const char *codecName;                // legacy rows only
        int framingKind;
        const char *aliases; // separated by single spaces
    };

    // Indexed by framing kind: single-byte, double-byte, GB18030, Big5, EUC-KR, Shift-JIS.
    static constexpr Framing kFramings[6] = {
        {0x01, 0x00, 0x01, 0x00, 0}, {0x81, 0xFE, 0x01, 0x00, 0}, {0x81, 0xFE, 0x01, 0x00, 1},
        {0x81, 0xFE, 0x01, 0x00, 0}, {0x81, 0xFE, 0x01, 0x00, 0}, {0x81, 0x9F, 0xE0, 0xFC, 0},
    };

    // In the order of every list shown to the user.
    static constexpr Encoding kEncodings[10] = {
        {"UTF-8", false, QStringConverter::Utf8, nullptr, 0, "65001 cp65001"},
        {"GB18030", true, QStringConverter::Utf8, "GB18030", 2, "54936 cp54936"},
        {"GBK", true, QStringConverter::Utf8, "GBK", 1, "936 cp936 ms936 windows-936"},
        {"GB2312", true, QStringConverter::Utf8, "GB2312", 1,
         "euc-cn csgb2312 cp20936 20936 chinese"},
        {"Big5", true, QStringConverter::Utf8, "Big5", 3, "950 cp950 csbig5"},
        {"Shift-JIS", true, QStringConverter::Utf8, "Shift_JIS", 5,
         "sjis ms_kanji 932 cp932 windows-31j csshiftjis"},
        {"EUC-KR", true, QStringConverter::Utf8, "EUC-KR", 4,
         "949 cp949 windows-949 ks_c_5601-1987 cseuckr"},
        {"ISO-8859-1", false, QStringConverter::Latin1, nullptr, 0,
         "latin1 l1 819 cp819 iec_8859-1"},
        {"Windows-1252", true, QStringConverter::Utf8, "windows-1252", 0, "1252 cp1252"},
        {"System", false, QStringConverter::System, nullptr, 0, "locale"},
    };

    // Legacy conversions and built-in ones alike run in steps of this many bytes or
    // UTF-16 units, so a huge piece of traffic is converted in bounded steps.
    static constexpr qsizetype kChunkSize = 1048576;

    struct EncodeResult
    {
        QByteArray bytes;
        QString error; // empty on success
        bool ok = false;
    };

    static QString defaultEncoding();
    // Display names in table order, without legacy rows whose codec the platform lacks.
    static QStringList supportedEncodings();
    // The display name that `name` (display name or alias, any case and spacing) denotes;
    // "UTF-8" for an unknown name and for a legacy encoding the platform lacks.
    static QString normalizeName(const QString &name);
    static bool isSupported(const QString &name);
    // Folds a name for lookup: spaces, "-" and "_" removed, the rest lower-cased.
    static QString foldName(const QString &name);
    static EncodeResult encode(QStringView text, const QString &encoding);
    // A new decoder for the encoding; unknown or unavailable names give a UTF-8 decoder.
    static std::unique_ptr<WireTextDecoder> createDecoder(const QString &encoding);

    // The one place legacy codecs are looked up (QTextCodec::codecForName by default).
    // Tests install a lookup that answers null to see how a missing codec is handled;
    // an empty function restores the default.
    using LegacyCodecLookup = std::function<QTextCodec *(const char *codecName)>;
    static void setLegacyCodecLookup(LegacyCodecLookup lookup);
};
