/*
 * Gives the decoding types their few functions: constructing a decoder registers the signal types
 * first, and one hex formatter also fills the value of a field without structure.
 */
#include "decode/decoded_frame.h"

FrameDecoder::FrameDecoder()
{
    registerDecodeMetaTypes();
}

FrameDecoder::~FrameDecoder() = default;

DecodedField FrameDecoder::dataField(const QString &name, const QByteArray &raw)
{
    DecodedField field;
    field.name = name;
    field.value = decodeHexText(raw);
    field.offset = 0;
    field.length = int(raw.size());
    return field;
}

void registerDecodeMetaTypes()
{
    // The static initializer runs once per process, so later decoders pay only for a check.
    static const bool done = [] {
        qRegisterMetaType<DecoderChoice>("DecoderChoice");
        qRegisterMetaType<DecodedFrame>("DecodedFrame");
        qRegisterMetaType<PairUpdate>("PairUpdate");
        qRegisterMetaType<QList<DecodedFrame>>("QList<DecodedFrame>");
        qRegisterMetaType<QList<PairUpdate>>("QList<PairUpdate>");
        return true;
    }();
    Q_UNUSED(done);
}

QString decodeHexText(QByteArrayView bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    if (bytes.isEmpty())
        return text;
    // Two bytes need 5 characters, as in "0A FF"; an empty input would ask for -1.
    text.resize(bytes.size() * 3 - 1);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Unsigned, so that a byte such as 0xF0 gives index 15 and not a negative one.
        const auto b = quint8(bytes[i]);
        if (i > 0)
            *out++ = QLatin1Char(' ');
        *out++ = QLatin1Char(digits[b >> 4]);
        *out++ = QLatin1Char(digits[b & 15]);
    }
    return text;
}
