#include "port/wire_text_codec.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtCore5Compat/QTextCodec>

#include <bitset>

WireTextDecoder::~WireTextDecoder() = default;

namespace {

using Registry = WireTextCodecRegistry;
constexpr int kRowCount = int(std::size(Registry::kEncodings));

Registry::LegacyCodecLookup &codecLookupSlot()
{
    static Registry::LegacyCodecLookup lookup;
    return lookup;
}

QTextCodec *lookUpCodec(const char *codecName)
{
    const Registry::LegacyCodecLookup &lookup = codecLookupSlot();
    if (lookup)
        return lookup(codecName);
    return QTextCodec::codecForName(codecName);
}

const QHash<QString, int> &aliasIndex()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int row = 0; row < kRowCount; ++row) {
            const Registry::Encoding &e = Registry::kEncodings[row];
            h.insert(Registry::foldName(QString::fromLatin1(e.displayName)), row);
            const QStringList aliases =
                QString::fromLatin1(e.aliases).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &alias : aliases)
                h.insert(Registry::foldName(alias), row);
        }
        return h;
    }();
    return index;
}

// The row a name denotes, or -1 when the name is unknown or its legacy codec is missing.
int findRow(const QString &name, QTextCodec **codec)
{
    const int row = aliasIndex().value(Registry::foldName(name), -1);
    if (row < 0)
        return -1;
    const Registry::Encoding &e = Registry::kEncodings[row];
    if (!e.legacy)
        return row;
    QTextCodec *c = lookUpCodec(e.codecName);
    if (!c)
        return -1;
    if (codec)
        *codec = c;
    return row;
}

// Bytes 00-7F that a legacy codec does not map to the same code point and back. Debian's
// Shift_JIS codec swaps 1A, 1C and 7F around (so Ctrl+Z would go out as 7F); the codecs
// bypass such bytes so that ASCII is ASCII in every encoding. Probed once per codec.
const std::bitset<128> &asciiMismatches(QTextCodec *codec)
{
    static QHash<QTextCodec *, std::bitset<128>> cache;
    auto it = cache.find(codec);
    if (it != cache.end())
        return *it;
    std::bitset<128> mask;
    for (int b = 0; b < 128; ++b) {
        const char byte = char(b);
        QTextCodec::ConverterState decodeState;
        const QString text = codec->toUnicode(&byte, 1, &decodeState);
        const QChar ch(b);
        QTextCodec::ConverterState encodeState;
        const QByteArray bytes = codec->fromUnicode(&ch, 1, &encodeState);
        const bool same =
            text.size() == 1 && text.at(0) == ch && bytes.size() == 1 && bytes.at(0) == byte;
        mask.set(size_t(b), !same);
    }
    return *cache.insert(codec, mask);
}

bool isLoneSurrogateAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    return c.isLowSurrogate();
}

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

// Calls f on consecutive pieces of at most kChunkSize units, never ending a piece
// between the two halves of a surrogate pair.
template <typename F> void forEachChunk(QStringView text, F f)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype len = qMin(Registry::kChunkSize, text.size() - pos);
        if (pos + len < text.size() && text.at(pos + len - 1).isHighSurrogate() &&
            text.at(pos + len).isLowSurrogate())
            --len;
        f(text.sliced(pos, len));
        pos += len;
    }
}

// Encodes with a legacy codec, sending ASCII the codec would remap as itself. Returns
// false when the codec met a character it cannot encode.
bool encodeLegacy(QTextCodec *codec, QStringView text, QByteArray *out)
{
    const std::bitset<128> &fix = asciiMismatches(codec);
    QTextCodec::ConverterState state;
    auto encodeRun = [&](QStringView run) {
        forEachChunk(run, [&](QStringView chunk) {
            out->append(codec->fromUnicode(chunk.constData(), int(chunk.size()), &state));
        });
    };
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 128 && fix.test(u)) {
            encodeRun(text.sliced(runStart, i - runStart));
            out->append(char(u));
            runStart = i + 1;
        }
    }
    encodeRun(text.sliced(runStart));
    return state.invalidChars == 0;
}

bool encodeBuiltIn(QStringConverter::Encoding converter, QStringView text, QByteArray *out)
{
    QStringEncoder encoder(converter);
    forEachChunk(text, [&](QStringView chunk) { out->append(QByteArray(encoder.encode(chunk))); });
    return !encoder.hasError();
}

bool encodeRow(int row, QTextCodec *codec, QStringView text, QByteArray *out)
{
    // Qt's encoders keep a trailing lone high surrogate as pending state and report
    // nothing, which would drop the character silently; every lone surrogate fails.
    if (hasLoneSurrogate(text))
        return false;
    const Registry::Encoding &e = Registry::kEncodings[row];
    return e.legacy ? encodeLegacy(codec, text, out) : encodeBuiltIn(e.converter, text, out);
}

// Where an incomplete but still valid UTF-8 sequence begins at the end of `d`; d.size()
// when the bytes end on a character boundary or with bytes no later byte can complete.
qsizetype openUtf8Tail(QByteArrayView d)
{
    const qsizetype n = d.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const uchar lead = uchar(d.at(n - back));
        if ((lead & 0xC0) == 0x80)
            continue; // a continuation byte: its lead lies further back
        const int need = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
        if (need <= back)
            return n;
        if (back >= 2) {
            // The second byte's range depends on the lead (no overlong forms, no
            // surrogates, nothing above U+10FFFF).
            const uchar second = uchar(d.at(n - back + 1));
            const uchar low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            const uchar high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high)
                return n;
        }
        return n - back;
    }
    return n;
}

// A built-in Qt converter. For UTF-8 (and the system encoding where that is UTF-8) the
// decoder holds an incomplete last character itself and hands Qt only whole pieces:
// Qt 6.4's stateful UTF-8 decoder drops the byte that breaks a sequence begun in an
// earlier call ("C3" then "A" gives U+FFFD without the "A").
class ConverterDecoder final : public WireTextDecoder
{
public:
    explicit ConverterDecoder(QStringConverter::Encoding encoding)
        : m_decoder(encoding, QStringConverter::Flag::ConvertInitialBom),
          m_utf8(encoding == QStringConverter::Utf8
#ifndef Q_OS_WIN
                 || encoding == QStringConverter::System
#endif
          )
    {}

    QString decode(QByteArrayView bytes) override
    {
        if (bytes.isEmpty())
            return {};
        if (m_utf8)
            return decodeUtf8(bytes);
        if (bytes.size() <= Registry::kChunkSize)
            return QString(m_decoder.decode(bytes));
        QString out;
        out.reserve(bytes.size());
        for (qsizetype pos = 0; pos < bytes.size(); pos += Registry::kChunkSize)
            out +=
                m_decoder.decode(bytes.sliced(pos, qMin(Registry::kChunkSize, bytes.size() - pos)));
        return out;
    }

    void reset() override
    {
        m_decoder.resetState();
        m_pending.clear();
        m_invalid = 0;
    }

    qint64 invalidSequenceCount() const override
    {
        return m_utf8 ? m_invalid : m_decoder.invalidCount();
    }

private:
    class CountingDecoder : public QStringDecoder
    {
    public:
        using QStringDecoder::QStringDecoder;
        qint64 invalidCount() const { return state.invalidChars; }
    };

    // Whole pieces only, each through a stateless decoder: nothing is carried inside Qt.
    // A byte order mark is kept as U+FEFF: on a wire it is text like any other, and a
    // decoder that drops it at the start of a piece would make the text depend on where
    // reads happen to split.
    QString decodeUtf8(QByteArrayView bytes)
    {
        QByteArray joined;
        QByteArrayView data = bytes;
        if (!m_pending.isEmpty()) {
            joined = m_pending + bytes.toByteArray();
            data = joined;
        }
        const qsizetype ready = openUtf8Tail(data);
        QString out;
        if (ready > Registry::kChunkSize)
            out.reserve(ready);
        qsizetype pos = 0;
        while (pos < ready) {
            qsizetype end = qMin(ready, pos + Registry::kChunkSize);
            if (end < ready)
                end = pos + openUtf8Tail(data.sliced(pos, end - pos));
            CountingDecoder piece(QStringConverter::Utf8,
                                  QStringConverter::Flag::Stateless |
                                      QStringConverter::Flag::ConvertInitialBom);
            out += piece.decode(data.sliced(pos, end - pos));
            m_invalid += piece.invalidCount();
            pos = end;
        }
        m_pending = data.sliced(ready).toByteArray();
        return out;
    }

    CountingDecoder m_decoder;
    bool m_utf8;
    QByteArray m_pending;
    qint64 m_invalid = 0;
};

// A legacy codec behind a framing scan: only runs of complete characters reach the codec,
// the bytes of an incomplete last character are held for the next call, and sequences the
// framing rules out become a counted U+FFFD. (Qt's legacy codecs count nothing on decode.)
class FramedLegacyDecoder final : public WireTextDecoder
{
public:
    FramedLegacyDecoder(QTextCodec *codec, const Registry::Framing &framing)
        : m_codec(codec), m_framing(framing), m_fix(asciiMismatches(codec)),
          m_state(std::make_unique<QTextCodec::ConverterState>())
    {}

    QString decode(QByteArrayView bytes) override
    {
        if (bytes.isEmpty())
            return {};
        QByteArray joined;
        QByteArrayView data = bytes;
        if (!m_pending.isEmpty()) {
            joined = m_pending;
            joined.append(bytes);
            data = joined;
            m_pending.clear();
        }
        const auto *p = reinterpret_cast<const uchar *>(data.data());
        const qsizetype n = data.size();
        QString out;
        qsizetype i = 0;
        qsizetype runStart = 0;
        auto flushRun = [&](qsizetype end) {
            if (end > runStart) {
                const QString text =
                    m_codec->toUnicode(reinterpret_cast<const char *>(p + runStart),
                                       int(end - runStart), m_state.get());
                if (out.isEmpty())
                    out = text;
                else
                    out += text;
            }
            runStart = end;
        };
        auto invalidLead = [&] {
            flushRun(i);
            out += QChar(QChar::ReplacementCharacter);
            ++m_invalid;
            ++i;
            runStart = i;
        };
        while (i < n) {
            const uchar lead = p[i];
            qsizetype length = 1;
            if (!isLead(lead)) {
                if (lead < 128 && m_fix.test(lead)) {
                    flushRun(i);
                    out += QChar(lead);
                    runStart = ++i;
                    continue;
                }
            } else {
                if (i + 1 >= n)
                    break;
                const uchar second = p[i + 1];
                if (m_framing.fourByte && second >= 0x30 && second <= 0x39) {
                    if (n - i < 4)
                        break;
                    const uchar third = p[i + 2];
                    const uchar fourth = p[i + 3];
                    if (third < 0x81 || third > 0xFE || fourth < 0x30 || fourth > 0x39) {
                        invalidLead();
                        continue;
                    }
                    if (lead >= 0x90 && lead <= 0xE3) {
                        const uint cp = ((lead - 0x90) * 10 + (second - 0x30)) * 1260 +
                                        (third - 0x81) * 10 + (fourth - 0x30) + 0x10000;
                        if (cp <= 0x10FFFF) {
                            flushRun(i);
                            out += QChar(QChar::highSurrogate(cp));
                            out += QChar(QChar::lowSurrogate(cp));
                            i += 4;
                            runStart = i;
                            continue;
                        }
                    }
                    length = 4;
                } else if (second >= 0x40 && second != 0x7F) {
                    length = 2;
                } else {
                    invalidLead();
                    continue;
                }
            }
            // Runs reach the codec in chunks that end on character boundaries.
            if (i + length - runStart > Registry::kChunkSize)
                flushRun(i);
            i += length;
        }
        flushRun(i);
        if (i < n)
            m_pending = QByteArray(data.sliced(i).data(), n - i);
        return out;
    }

    void reset() override
    {
        m_pending.clear();
        m_invalid = 0;
        m_state = std::make_unique<QTextCodec::ConverterState>();
    }

    qint64 invalidSequenceCount() const override { return m_invalid + m_state->invalidChars; }

private:
    bool isLead(uchar b) const
    {
        return (b >= m_framing.lead1Low && b <= m_framing.lead1High) ||
               (b >= m_framing.lead2Low && b <= m_framing.lead2High);
    }

    QTextCodec *m_codec;
    Registry::Framing m_framing;
    std::bitset<128> m_fix;
    QByteArray m_pending;
    qint64 m_invalid = 0;
    std::unique_ptr<QTextCodec::ConverterState> m_state;
};

} // namespace

QString WireTextCodecRegistry::defaultEncoding()
{
    return QStringLiteral("UTF-8");
}

QStringList WireTextCodecRegistry::supportedEncodings()
{
    QStringList names;
    names.reserve(kRowCount);
    for (const Encoding &e : kEncodings) {
        if (!e.legacy || lookUpCodec(e.codecName))
            names.append(QString::fromLatin1(e.displayName));
    }
    return names;
}

QString WireTextCodecRegistry::normalizeName(const QString &name)
{
    const int row = findRow(name, nullptr);
    return QString::fromLatin1(kEncodings[row < 0 ? 0 : row].displayName);
}

bool WireTextCodecRegistry::isSupported(const QString &name)
{
    return findRow(name, nullptr) >= 0;
}

QString WireTextCodecRegistry::foldName(const QString &name)
{
    QString folded;
    folded.reserve(name.size());
    for (const QChar c : name) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            folded.append(c.toLower());
    }
    return folded;
}

WireTextCodecRegistry::EncodeResult WireTextCodecRegistry::encode(QStringView text,
                                                                  const QString &encoding)
{
    EncodeResult result;
    if (text.isEmpty()) {
        result.ok = true;
        return result;
    }
    QTextCodec *codec = nullptr;
    int row = findRow(encoding, &codec);
    if (row < 0)
        row = 0;
    if (encodeRow(row, codec, text, &result.bytes)) {
        result.ok = true;
        return result;
    }
    result.bytes.clear();
    const QString displayName = QString::fromLatin1(kEncodings[row].displayName);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QStringView ch = text.sliced(i, pair ? 2 : 1);
        QByteArray scratch;
        if (isLoneSurrogateAt(text, i) || !encodeRow(row, codec, ch, &scratch)) {
            result.error =
                QCoreApplication::translate(
                    "WireTextCodecRegistry",
                    "The character '%1' cannot be encoded as %2. Change the encoding or edit "
                    "the message.")
                    .arg(ch.toString(), displayName);
            return result;
        }
        if (pair)
            ++i;
    }
    result.error = QCoreApplication::translate("WireTextCodecRegistry",
                                               "This message cannot be encoded as %1. Change the "
                                               "encoding or edit the message.")
                       .arg(displayName);
    return result;
}

std::unique_ptr<WireTextDecoder> WireTextCodecRegistry::createDecoder(const QString &encoding)
{
    QTextCodec *codec = nullptr;
    const int row = findRow(encoding, &codec);
    if (row < 0)
        return std::make_unique<ConverterDecoder>(QStringConverter::Utf8);
    const Encoding &e = kEncodings[row];
    if (e.legacy)
        return std::make_unique<FramedLegacyDecoder>(codec, kFramings[e.framingKind]);
    return std::make_unique<ConverterDecoder>(e.converter);
}

void WireTextCodecRegistry::setLegacyCodecLookup(LegacyCodecLookup lookup)
{
    codecLookupSlot() = std::move(lookup);
}
