/*
 * Checks a registry that turns wire bytes into text and back under ten named encodings, using
 * fixed tables, known answers and the codecs of the system's Python as references. Decoders keep
 * state between calls, so most decoding tests feed the same bytes whole, singly or cut in two, and
 * demand the same text and the same invalid count. Encoding is checked for exact bytes and for
 * failures that name the offending character. The lookup that finds legacy codecs is shared by the
 * whole registry, so a test that replaces it must have it restored before the next one runs.
 */
#include "port/wire_text_codec.h"

#include "support/test_support.h"

#include <QRandomGenerator>
#include <QtCore5Compat/QTextCodec>

#include <set>

using Registry = WireTextCodecRegistry;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A code point above U+FFFF becomes a surrogate pair, so the result can be two QChars long.
QString ucs4(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

// The Python codec that serves as the oracle for each display name.
QString oracleCodec(const QString &encoding)
{
    // GB2312 and EUC-KR map to the wider gbk and cp949 because the platform codecs for these names
    // are the wider ones too. System is expected to behave as UTF-8.
    static const QHash<QString, QString> names = {
        {"UTF-8", "utf-8"},  {"GB18030", "gb18030"},    {"GBK", "gbk"},
        {"GB2312", "gbk"},   {"Big5", "big5"},          {"Shift-JIS", "shift_jis"},
        {"EUC-KR", "cp949"}, {"ISO-8859-1", "latin-1"}, {"Windows-1252", "cp1252"},
        {"System", "utf-8"},
    };
    return names.value(encoding);
}

QByteArray oracleEncode(const QString &codec, const QString &text)
{
    // The text travels through stdin as UTF-8 and the result leaves through the binary stdout
    // buffer, so neither the command line nor newline translation can alter it.
    const auto r = testsupport::runSystemPython(
        {"-c", QStringLiteral("import sys; sys.stdout.buffer.write("
                              "sys.stdin.buffer.read().decode('utf-8').encode('%1'))")
                   .arg(codec)},
        30000, text.toUtf8());
    // A failed run only warns here. The caller has to reject an empty result, as
    // streamingMatchesOracle does, or it would compare against nothing.
    if (!r.finished || r.exitCode != 0)
        qWarning() << "oracle failed" << r.err;
    return r.out;
}

// Each call takes a new decoder, so nothing held from earlier input can leak in. An incomplete
// character at the end of the bytes is simply absent from the result.
QString decodeWhole(const QString &encoding, const QByteArray &bytes)
{
    return Registry::createDecoder(encoding)->decode(bytes);
}

// Mixed ASCII, line ends and the encoding's own characters.
QString corpusFor(const QString &encoding)
{
    // The two ideographs outside the BMP are surrogate pairs in the QString and four-byte
    // sequences in GB18030, mixed here with one-byte and two-byte characters.
    if (encoding == "GB18030")
        return QString::fromUtf8("温度 25.3℃\r\n湿度 60%\né è 𠀀𠀁 ok\n€ 中文\n");
    if (encoding == "GBK" || encoding == "GB2312")
        return QString::fromUtf8("温度 25.3℃\r\n湿度 60%\n中文测试 end\n");
    if (encoding == "Big5")
        return QString::fromUtf8("溫度 25.3℃\r\n濕度 60%\n繁體中文 end\n");
    // The half-width katakana are single bytes above 7F, so the decoder must not take them for
    // lead bytes of the kanji around them.
    if (encoding == "Shift-JIS")
        return QString::fromUtf8("温度 25.3℃\r\nｶﾀｶﾅ ひらがな\n漢字テスト end\n");
    if (encoding == "EUC-KR")
        return QString::fromUtf8("온도 25.3℃\r\n습도 60%\n한국어 end\n");
    // The euro sign, dash, curly quotes and per mille sign lie in 80-9F, the range where
    // Windows-1252 and ISO-8859-1 differ.
    if (encoding == "Windows-1252")
        return QString::fromUtf8("Café €5 — “quotes” ‰\r\nnaïve\n");
    if (encoding == "ISO-8859-1")
        return QString::fromUtf8("Café naïve ÿ ±\r\n");
    // U+FEFF is text like any other on a wire: first, inside, and where a read may begin.
    return QString::fromUtf8("\uFEFF温度 25.3℃\r\n😀 ok é\uFEFF\n\uFEFF\uFEFFend\n");
}

} // namespace

class TestWireTextCodec : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, even when a failed check
    // returned early. An empty lookup restores the default, so a replaced one cannot affect later
    // tests.
    void cleanup() { Registry::setLegacyCodecLookup({}); }

    // Rows are compared by position, so a new or moved encoding needs the same change here. The
    // order also matters to supportedEncodings, which is expected to list the names in table
    // order.
    void encodingTable()
    {
        struct Row
        {
            const char *name;
            bool legacy;
            const char *codec;
            // The number fits the position in the framings table below: GB18030 has 2, the one
            // entry with the four-byte flag, and Shift-JIS has 5, the one entry with two real lead
            // ranges.
            int framing;
            const char *aliases;
        };
        const Row expected[] = {
            {"UTF-8", false, nullptr, 0, "65001 cp65001"},
            {"GB18030", true, "GB18030", 2, "54936 cp54936"},
            {"GBK", true, "GBK", 1, "936 cp936 ms936 windows-936"},
            {"GB2312", true, "GB2312", 1, "euc-cn csgb2312 cp20936 20936 chinese"},
            {"Big5", true, "Big5", 3, "950 cp950 csbig5"},
            {"Shift-JIS", true, "Shift_JIS", 5, "sjis ms_kanji 932 cp932 windows-31j csshiftjis"},
            {"EUC-KR", true, "EUC-KR", 4, "949 cp949 windows-949 ks_c_5601-1987 cseuckr"},
            {"ISO-8859-1", false, nullptr, 0, "latin1 l1 819 cp819 iec_8859-1"},
            {"Windows-1252", true, "windows-1252", 0, "1252 cp1252"},
            {"System", false, nullptr, 0, "locale"},
        };
        // The sizes must match before the loop indexes both tables with i. QCOMPARE leaves the
        // function on a mismatch.
        QCOMPARE(std::size(Registry::kEncodings), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            const auto &row = Registry::kEncodings[i];
            QCOMPARE(row.displayName, expected[i].name);
            QCOMPARE(row.legacy, expected[i].legacy);
            // QCOMPARE compares C strings by content and treats two null pointers as equal, which
            // covers the rows without a legacy codec.
            QCOMPARE(row.codecName, expected[i].codec);
            QCOMPARE(row.framingKind, expected[i].framing);
            QCOMPARE(row.aliases, expected[i].aliases);
        }
        // Rows 0, 7 and 9 are the ones not marked legacy, so these are the rows whose Qt converter
        // is pinned.
        QCOMPARE(Registry::kEncodings[0].converter, QStringConverter::Utf8);
        QCOMPARE(Registry::kEncodings[7].converter, QStringConverter::Latin1);
        QCOMPARE(Registry::kEncodings[9].converter, QStringConverter::System);

        // Each entry holds two inclusive lead-byte ranges, low then high, and the four-byte flag.
        // A range of 01 to 00 is empty because its low end exceeds its high end. The last entry
        // accepts 81-9F and E0-FC, which leaves A0-DF as single bytes.
        const quint8 framings[6][5] = {
            {0x01, 0x00, 0x01, 0x00, 0}, {0x81, 0xFE, 0x01, 0x00, 0}, {0x81, 0xFE, 0x01, 0x00, 1},
            {0x81, 0xFE, 0x01, 0x00, 0}, {0x81, 0xFE, 0x01, 0x00, 0}, {0x81, 0x9F, 0xE0, 0xFC, 0},
        };
        for (int k = 0; k < 6; ++k) {
            const auto &f = Registry::kFramings[k];
            const quint8 got[5] = {f.lead1Low, f.lead1High, f.lead2Low, f.lead2High, f.fourByte};
            QVERIFY2(std::equal(got, got + 5, framings[k]), qPrintable(QString::number(k)));
        }

        QCOMPARE(Registry::defaultEncoding(), QStringLiteral("UTF-8"));
        QStringList all;
        for (const Row &r : expected)
            all << QString::fromLatin1(r.name);
        QCOMPARE(Registry::supportedEncodings(), all);
    }

    void normalizeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The rows show that case, spaces, hyphens and underscores do not matter: " s j i s " and
        // "SHIFTJIS" both give Shift-JIS. Empty and unknown names give UTF-8.
        const std::pair<const char *, const char *> rows[] = {
            {"cp936", "GBK"},
            {"CP-936", "GBK"},
            {"ms936", "GBK"},
            {"windows-936", "GBK"},
            {"latin1", "ISO-8859-1"},
            {"locale", "System"},
            {"utf8", "UTF-8"},
            {"", "UTF-8"},
            {"klingon", "UTF-8"},
            {"Shift_JIS", "Shift-JIS"},
            {"shift-jis", "Shift-JIS"},
            {"SHIFTJIS", "Shift-JIS"},
            {" s j i s ", "Shift-JIS"},
            {"EUC_KR", "EUC-KR"},
            {"ks_c_5601-1987", "EUC-KR"},
            {"chinese", "GB2312"},
            {"CP54936", "GB18030"},
            {"big5", "Big5"},
            {"CP1252", "Windows-1252"},
            {"iec_8859-1", "ISO-8859-1"},
            {"65001", "UTF-8"},
            {"system", "System"},
        };
        for (const auto &[name, expected] : rows)
            QTest::newRow(name[0] ? name : "empty") << QString::fromUtf8(name) << QString(expected);
    }

    void normalizeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(Registry::normalizeName(name), expected);
        // normalizeName answers UTF-8 for an unknown name, so its result alone cannot tell a
        // fallback from a real match. isSupported makes that distinction and is false for the
        // empty name and for "klingon".
        QCOMPARE(Registry::isSupported(name), !name.isEmpty() && name != "klingon");
    }

    // Debian's Qt serves GB2312 with the GBK codec and EUC-KR with windows-949, both
    // supersets; the oracle comparisons below rely on that.
    void platformServesSupersets()
    {
        QCOMPARE(QTextCodec::codecForName("GB2312")->name(), QByteArray("GBK"));
        QCOMPARE(QTextCodec::codecForName("EUC-KR")->name(), QByteArray("windows-949"));
    }

    void missingCodecFallsBackToUtf8()
    {
        // Only the lookup of Big5 returns null, and other names still reach Qt. This imitates a
        // platform that lacks a single codec.
        Registry::setLegacyCodecLookup([](const char *name) -> QTextCodec * {
            return qstrcmp(name, "Big5") == 0 ? nullptr : QTextCodec::codecForName(name);
        });
        QVERIFY(!Registry::supportedEncodings().contains("Big5"));
        // Ten rows less the missing one leave nine, so a missing codec hides its own row and no
        // other.
        QCOMPARE(Registry::supportedEncodings().size(), 9);
        QCOMPARE(Registry::normalizeName("cp950"), QStringLiteral("UTF-8"));
        QVERIFY(!Registry::isSupported("Big5"));
        QCOMPARE(Registry::normalizeName("GBK"), QStringLiteral("GBK"));
        // A decoder and the encoder for the missing encoding work as UTF-8.
        const QString text = QString::fromUtf8("溫度");
        QCOMPARE(decodeWhole("Big5", text.toUtf8()), text);
        const auto r = Registry::encode(text, "Big5");
        QVERIFY(r.ok);
        QCOMPARE(r.bytes, text.toUtf8());
        // Support has to be worked out again after the lookup changes. An answer remembered from
        // the null lookup would keep Big5 unavailable here.
        Registry::setLegacyCodecLookup({});
        QVERIFY(Registry::isSupported("Big5"));
    }

    // Every decoder, fed the oracle's bytes whole, byte by byte and cut at every offset,
    // gives the corpus; a first piece shows only complete characters. `encode` gives the
    // oracle's bytes.
    void streamingMatchesOracle_data()
    {
        QTest::addColumn<QString>("encoding");
        for (const auto &e : Registry::kEncodings)
            QTest::newRow(e.displayName) << QString::fromLatin1(e.displayName);
    }

    void streamingMatchesOracle()
    {
        QFETCH(QString, encoding);
        const QString corpus = corpusFor(encoding);
        const QByteArray bytes = oracleEncode(oracleCodec(encoding), corpus);
        // An empty oracle result would make the loops below run over no bytes, so a failed Python
        // run has to stop the test here.
        QVERIFY(!bytes.isEmpty());

        const auto encoded = Registry::encode(corpus, encoding);
        QVERIFY2(encoded.ok, qPrintable(encoded.error));
        // Hex with spaces makes a mismatch readable in the failure message.
        QCOMPARE(encoded.bytes.toHex(' '), bytes.toHex(' '));

        auto decoder = Registry::createDecoder(encoding);
        QCOMPARE(decoder->decode(bytes), corpus);
        QCOMPARE(decoder->invalidSequenceCount(), 0);

        decoder->reset();
        QString byByte;
        // The view points at the loop variable, which is gone by the next call, so a decoder must
        // copy whatever bytes it holds back.
        for (char b : bytes)
            byByte += decoder->decode(QByteArrayView(&b, 1));
        QCOMPARE(byByte, corpus);

        // Cuts 0 and bytes.size() make one of the two pieces empty, so an empty call at the start
        // or at the end must change nothing.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            auto d = Registry::createDecoder(encoding);
            const QString first = d->decode(bytes.first(cut));
            // The prefix check catches a replacement character shown too early for a half
            // character. In GBK 温 is CE C2, so cut 1 must give nothing and cut 2 must give 温.
            QVERIFY2(corpus.startsWith(first), qPrintable(QStringLiteral("cut %1").arg(cut)));
            QCOMPARE(first + d->decode(bytes.sliced(cut)), corpus);
            QCOMPARE(d->invalidSequenceCount(), 0);
        }
    }

    // Random bytes (fixed seed), whole, byte by byte and cut at every offset: the same
    // text and the same invalid count, whatever the codec makes of the garbage.
    void garbageStreamsAlike_data() { streamingMatchesOracle_data(); }

    void garbageStreamsAlike()
    {
        QFETCH(QString, encoding);
        QRandomGenerator rng(4711);
        for (int round = 0; round < 20; ++round) {
            // The upper bound is exclusive, so a round starts with 1 to 119 random bytes before
            // the marks are added.
            QByteArray bytes(int(rng.bounded(1, 120)), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(rng.bounded(256));
            // A UTF-8 byte order mark somewhere, and one at the start in every other round.
            bytes.insert(qsizetype(rng.bounded(int(bytes.size()) + 1)), "\xEF\xBB\xBF");
            if (round % 2 == 0)
                bytes.prepend("\xEF\xBB\xBF");
            auto d = Registry::createDecoder(encoding);
            // There is no expected text for garbage, so the whole decode is the reference. Bytes
            // left incomplete at the end are held in every run and thus missing from all the
            // results alike.
            const QString whole = d->decode(bytes);
            const qint64 invalid = d->invalidSequenceCount();
            d->reset();
            QString byByte;
            for (char b : bytes)
                byByte += d->decode(QByteArrayView(&b, 1));
            QCOMPARE(byByte, whole);
            QCOMPARE(d->invalidSequenceCount(), invalid);
            for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
                d->reset();
                // The first piece is decoded in its own statement because the operands of + may be
                // evaluated in either order, and the decoder must see the pieces in stream order.
                const QString first = d->decode(bytes.first(cut));
                QVERIFY2(first + d->decode(bytes.sliced(cut)) == whole,
                         qPrintable(
                             QStringLiteral("%1 cut %2").arg(QString(bytes.toHex(' '))).arg(cut)));
                QCOMPARE(d->invalidSequenceCount(), invalid);
            }
        }
    }

    // Known answers of the framing scan: text and invalid count, whole and at every cut.
    void framedDecoding_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("invalid");
        // 81 is a lead byte but 30 is no valid trail in GBK. Only the lead becomes U+FFFD and
        // counts as invalid, while 30 is read again as "0".
        QTest::newRow("GBK bad trail")
            << "GBK" << hex("8130") << (QString(QChar(0xFFFD)) + "0") << 1;
        // 7F is excluded from the GBK trail bytes although it lies between valid ones, so D6 is
        // replaced and both 7F and 41 survive.
        QTest::newRow("GBK trail 7F")
            << "GBK" << hex("D67F41") << (QString(QChar(0xFFFD)) + QChar(0x7F) + "A") << 1;
        QTest::newRow("GB18030 U+10000") << "GB18030" << hex("90308130") << ucs4(0x10000) << 0;
        // The last valid code point. Counting from 90308130, the offset is 83 * 12600 + 2 * 1260 +
        // 25 * 10 + 5 = 1048575, and adding U+10000 gives U+10FFFF.
        QTest::newRow("GB18030 U+10FFFF") << "GB18030" << hex("E3329A35") << ucs4(0x10FFFF) << 0;
        // The sequence breaks at its third byte, 20. Only 90 is replaced and the scan resumes
        // right after it, so 30, 20 and 30 come out as "0 0" with one invalid sequence.
        QTest::newRow("GB18030 bad third")
            << "GB18030" << hex("90302030") << (QString(QChar(0xFFFD)) + "0 0") << 1;
        QTest::newRow("GB18030 BMP four-byte")
            << "GB18030" << hex("81308737") << QString(QChar(0xC9)) << 0;
        QTest::newRow("Shift-JIS katakana")
            << "Shift-JIS" << hex("A1B1") << QString::fromUtf8("｡ｱ") << 0;
        QTest::newRow("Shift-JIS kanji")
            << "Shift-JIS" << hex("8ABF8E9A") << QString::fromUtf8("漢字") << 0;
        // The line feed after a stray lead byte must survive, or one damaged character would join
        // two lines.
        QTest::newRow("Big5 bad trail")
            << "Big5" << hex("A40A") << (QString(QChar(0xFFFD)) + "\n") << 1;
        QTest::newRow("EUC-KR") << "EUC-KR" << hex("C7D1B1DB") << QString::fromUtf8("한글") << 0;
        QTest::newRow("UTF-8 invalid")
            << "UTF-8" << hex("41FF42") << (QString("A") + QChar(0xFFFD) + "B") << 1;
        // The byte that breaks a sequence begun in an earlier piece is kept.
        QTest::newRow("UTF-8 broken sequence")
            << "UTF-8" << hex("C341") << (QString(QChar(0xFFFD)) + "A") << 1;
        // A byte order mark is a character of the stream wherever a piece starts.
        QTest::newRow("UTF-8 U+FEFF inside")
            << "UTF-8" << hex("61EFBBBF62") << (QString("a") + QChar(0xFEFF) + "b") << 0;
        QTest::newRow("UTF-8 U+FEFF first") << "UTF-8" << hex("EFBBBFEFBBBF62")
                                            << (QString(QChar(0xFEFF)) + QChar(0xFEFF) + "b") << 0;
        QTest::newRow("System U+FEFF first")
            << "System" << hex("EFBBBF62") << (QString(QChar(0xFEFF)) + "b") << 0;
        // F0 and 9F start a four-byte character that 41 breaks. They give two replacement
        // characters and a count of 2, and the 41 is kept.
        QTest::newRow("System broken sequence")
            << "System" << hex("F09F41") << (QString(QChar(0xFFFD)) + QChar(0xFFFD) + "A") << 2;
        // Qt's legacy codecs count nothing on decode: a byte the framing passes but the
        // codec rejects becomes U+FFFD uncounted.
        QTest::newRow("GBK codec-invalid byte uncounted")
            << "Shift-JIS" << hex("A041") << (QString(QChar(0xFFFD)) + "A") << 0;
    }

    void framedDecoding()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QFETCH(int, invalid);
        auto d = Registry::createDecoder(encoding);
        QCOMPARE(d->decode(bytes), expected);
        QCOMPARE(d->invalidSequenceCount(), qint64(invalid));
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            // reset has to clear the invalid count as well as the held bytes. Otherwise a row that
            // expects 1 would show 2 on the second cut.
            d->reset();
            const QString first = d->decode(bytes.first(cut));
            QCOMPARE(first + d->decode(bytes.sliced(cut)), expected);
            QCOMPARE(d->invalidSequenceCount(), qint64(invalid));
        }
    }

    void incompleteCharactersAreHeld()
    {
        auto gb = Registry::createDecoder("GB18030");
        const QByteArray seq = hex("90308130");
        // Every proper prefix of the four-byte sequence must give no text, and the remaining bytes
        // must then complete the same character.
        for (int cut = 1; cut <= 3; ++cut) {
            gb->reset();
            QCOMPARE(gb->decode(seq.first(cut)), QString());
            QCOMPARE(gb->decode(seq.sliced(cut)), ucs4(0x10000));
        }
        auto sjis = Registry::createDecoder("Shift-JIS");
        // A1 is a complete half-width character and appears at once. 81 is a lead byte and waits,
        // and the following 40, an "@" by itself, completes it to the ideographic space.
        QCOMPARE(sjis->decode(hex("A1")), QString::fromUtf8("｡"));
        QCOMPARE(sjis->decode(hex("81")), QString());
        QCOMPARE(sjis->decode(hex("40")), QString::fromUtf8("　"));

        auto cp1252 = Registry::createDecoder("Windows-1252");
        // A single-byte encoding has nothing to wait for, so each of the 256 values must give
        // exactly one QChar at once, including values the code page leaves undefined.
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            QCOMPARE(cp1252->decode(QByteArrayView(&byte, 1)).size(), 1);
        }
    }

    void resetDropsHalfCharacter_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("half");
        QTest::newRow("UTF-8") << "UTF-8" << hex("E4B8");
        QTest::newRow("GBK") << "GBK" << hex("D6");
        QTest::newRow("GB18030") << "GB18030" << hex("903081");
        QTest::newRow("Shift-JIS") << "Shift-JIS" << hex("8A");
        QTest::newRow("Big5") << "Big5" << hex("A4");
    }

    void resetDropsHalfCharacter()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, half);
        auto d = Registry::createDecoder(encoding);
        // Only the "A" may appear, which proves that the half character is held when reset is
        // called.
        QCOMPARE(d->decode(hex("41") + half), QStringLiteral("A"));
        d->reset();
        // Bytes dropped by reset are not counted as invalid.
        QCOMPARE(d->invalidSequenceCount(), 0);
        // If the GBK half D6 had survived, it would take 41 as its trail byte and swallow the "A".
        QCOMPARE(d->decode(QByteArray("AB")), QStringLiteral("AB"));
        // An empty piece does not flush anything and gives an empty string.
        QCOMPARE(d->decode(QByteArray()), QString());
    }

    // A run longer than one conversion chunk whose chunk edge falls inside a character.
    void longRunAcrossChunkEdge_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("GBK") << "GBK";
        QTest::newRow("GB18030") << "GB18030";
        QTest::newRow("UTF-8") << "UTF-8";
    }

    void longRunAcrossChunkEdge()
    {
        QFETCH(QString, encoding);
        // The single leading byte puts the two-byte characters at odd offsets, so an even chunk
        // size ends in the middle of one. The GB encodings then give 1 + 700000 * 2 = 1400001
        // bytes, and UTF-8 gives 2100001.
        QString text = QStringLiteral("a");
        text += QString(700000, QChar(0x4E2D)); // 中: two bytes in GB, three in UTF-8
        const auto encoded = Registry::encode(text, encoding);
        QVERIFY(encoded.ok);
        // Guards the purpose of the test: if the chunk size grew past the encoded length, no chunk
        // edge would be crossed.
        QVERIFY(encoded.bytes.size() > Registry::kChunkSize);
        QCOMPARE(decodeWhole(encoding, encoded.bytes), text);
    }

    void encodeFailures_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("culprit");
        // Two encodable letters come first, so the error has to name the character that failed and
        // not just the first one.
        const QString chinese = QString::fromUtf8("ab中文");
        for (const char *e : {"ISO-8859-1", "Windows-1252"})
            QTest::newRow(e) << e << chinese << QString::fromUtf8("中");
        // The emoji is a surrogate pair, and the error must show both halves as one character.
        // GB18030 is not in the list because it can encode it.
        const QString emoji = QString::fromUtf8("x😀y");
        for (const char *e : {"GBK", "GB2312", "Big5", "Shift-JIS", "EUC-KR", "ISO-8859-1"})
            QTest::newRow(qPrintable(QString(e) + " pair")) << e << emoji << QString::fromUtf8("😀");
        QTest::newRow("Shift-JIS hangul")
            << "Shift-JIS" << QString::fromUtf8("a한") << QString::fromUtf8("한");
        // A lone surrogate fails in every encoding, also at the very end of the text.
        const QString trailing = QString("a") + QChar(0xD800);
        const QString inner = QString("a") + QChar(0xDC00) + "b";
        for (const auto &e : Registry::kEncodings) {
            QTest::newRow(qPrintable(QString(e.displayName) + " trailing high"))
                << e.displayName << trailing << QString(QChar(0xD800));
            QTest::newRow(qPrintable(QString(e.displayName) + " inner low"))
                << e.displayName << inner << QString(QChar(0xDC00));
        }
    }

    void encodeFailures()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        QFETCH(QString, culprit);
        const auto r = Registry::encode(text, encoding);
        QVERIFY(!r.ok);
        // Failure is all or nothing: the bytes of the "a" before the culprit must not be handed
        // back, or a caller could send half a message.
        QVERIFY(r.bytes.isEmpty());
        // The full wording is compared, so changing the message in the registry means changing it
        // here. The encoding appears under its display name.
        QCOMPARE(r.error, QStringLiteral("The character '%1' cannot be encoded as %2. Change the "
                                         "encoding or edit the message.")
                              .arg(culprit, encoding));
    }

    void encodeEmptyAndUnknown()
    {
        auto r = Registry::encode(u"", "GBK");
        QVERIFY(r.ok);
        QVERIFY(r.bytes.isEmpty());
        // An unknown name encodes as UTF-8 and still reports success, so é gives C3 A9.
        r = Registry::encode(u"é", "no-such");
        QVERIFY(r.ok);
        QCOMPARE(r.bytes, hex("C3A9"));
    }

    // The conversion chunk never ends between the halves of a surrogate pair.
    void encodePairAcrossChunkEdge()
    {
        // The high surrogate takes index kChunkSize - 1, the last place of the first chunk, and
        // the low one falls just beyond it. Splitting there would leave two lone surrogates and
        // make encode fail.
        QString text(Registry::kChunkSize - 1, QLatin1Char('a'));
        text += ucs4(0x1F600);
        text += QLatin1Char('b');
        const auto r = Registry::encode(text, "GB18030");
        QVERIFY2(r.ok, qPrintable(r.error));
        // 9439FC36 is offset 4 * 12600 + 9 * 1260 + 123 * 10 + 6 = 62976, or F600 in hex, above
        // U+10000, which gives U+1F600.
        QCOMPARE(r.bytes, QByteArray(Registry::kChunkSize - 1, 'a') + hex("9439FC36") + "b");
    }

    // Every row decodes bytes 00-7F to the same code point and back. (Debian's Shift_JIS
    // codec swaps 1A, 1C and 7F; the registry bypasses it for those.)
    void asciiIsAsciiEverywhere_data()
    {
        QTest::addColumn<QString>("encoding");
        for (const auto &e : Registry::kEncodings)
            QTest::newRow(e.displayName) << QString::fromLatin1(e.displayName);
    }

    void asciiIsAsciiEverywhere()
    {
        QFETCH(QString, encoding);
        QByteArray bytes;
        QString text;
        for (int b = 0; b < 128; ++b) {
            bytes.append(char(b));
            text.append(QChar(b));
        }
        auto d = Registry::createDecoder(encoding);
        // The bytes go in singly first and then all together, because the path for a run may
        // differ from that for one byte. The same decoder serves both, since no ASCII byte may
        // leave anything held.
        for (int b = 0; b < 128; ++b)
            QCOMPARE(d->decode(bytes.sliced(b, 1)), QString(QChar(b)));
        QCOMPARE(d->decode(bytes), text);
        const auto r = Registry::encode(text, encoding);
        QVERIFY(r.ok);
        QCOMPARE(r.bytes, bytes);
        // Ctrl+Z inside Shift-JIS text.
        if (encoding == "Shift-JIS")
            QCOMPARE(Registry::encode(QString::fromUtf8("漢\x1A字\x7F"), encoding).bytes,
                     hex("8ABF1A8E9A7F"));
    }

    // Every byte sequence the oracle decodes to one character, decoded and encoded by the
    // platform codec; where the two disagree, the pair must be a known platform difference.
    void mappingAgainstOracle_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("four");
        // Lower-case hex sequences or ranges in ascending order, exactly as the test builds them.
        // The lists must match in full, so a known difference that disappears fails the test just
        // as a new one does.
        QTest::addColumn<QStringList>("known");
        QTest::newRow("GB18030") << "GB18030"
                                 << "gb18030" << true
                                 << QStringList{"a8bc", "8135f437", "84319533"};
        QTest::newRow("GBK") << "GBK"
                             << "gbk" << false << QStringList{};
        QTest::newRow("GB2312") << "GB2312"
                                << "gbk" << false << QStringList{};
        QTest::newRow("EUC-KR") << "EUC-KR"
                                << "cp949" << false << QStringList{};
        QTest::newRow("Windows-1252") << "Windows-1252"
                                      << "cp1252" << false << QStringList{};
        QTest::newRow("Shift-JIS")
            << "Shift-JIS"
            << "shift_jis" << false << QStringList{"8160-8161", "817c", "8191-8192", "81ca"};
        // These ranges differ from both Python codecs. They are placed by byte value in each list:
        // after a246-a247 for big5, but before f9e9-f9eb for cp950.
        const QStringList big5Common{"a2a4-a2a7", "c6a1-c6fe", "c740-c77e", "c7a1-c7fc"};
        QTest::newRow("Big5") << "Big5"
                              << "big5" << false
                              << QStringList{"a145", "a14e",      "a1c2", "a1e3",     "a1f2-a1f3",
                                             "a1fe", "a240-a242", "a244", "a246-a247"} +
                                     big5Common;
        QTest::newRow("Big5 cp950")
            << "Big5"
            << "cp950" << false << big5Common + QStringList{"f9e9-f9eb", "f9f9"};
    }

    void mappingAgainstOracle()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, codec);
        QFETCH(bool, four);
        QFETCH(QStringList, known);
        // The script path depends on the environment variable. If it is unset, the path starts at
        // the file system root and the oracle run fails.
        const QString script =
            qEnvironmentVariable("PELORIN_SOURCE_DIR") + "/tests/data/codec_oracle.py";
        QStringList args{script, codec};
        if (four)
            args << "four";
        const auto r = testsupport::runSystemPython(args, 60000);
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        const QList<QByteArray> lines = r.out.split('\n');
        // A nearly empty answer would yield no differences and let the rows with no known ones
        // pass without testing anything.
        QVERIFY(lines.size() > 200);

        auto decoder = Registry::createDecoder(encoding);
        QList<quint32> differences; // byte sequences read as big-endian numbers
        QStringList details;
        for (const QByteArray &line : lines) {
            // A line holds the bytes in hex, the code point in hex, and the bytes that the
            // character encodes to, or "-". Other lines are skipped, such as the empty piece after
            // the final newline.
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 3)
                continue;
            const QByteArray bytes = QByteArray::fromHex(f[0]);
            const QString ch = ucs4(char32_t(f[1].toUInt(nullptr, 16)));
            QString got = decoder->decode(bytes);
            // No text means the decoder is waiting for more bytes. They must be dropped, or they
            // would join the next line's sequence and cause a false difference there.
            if (got.isEmpty())
                decoder->reset();
            bool same = got == ch;
            // With "-" only decoding is compared. Encoding is checked against the third field and
            // not the first, because the way back need not give the same bytes.
            if (f[2] != "-") {
                const auto enc = Registry::encode(ch, encoding);
                same = same && enc.ok && enc.bytes == QByteArray::fromHex(f[2]);
            }
            if (!same) {
                differences << f[0].toUInt(nullptr, 16);
                details << QStringLiteral("%1: oracle U+%2 ours %3")
                               .arg(QString::fromLatin1(f[0]), QString::fromLatin1(f[1]),
                                    QString::fromLatin1(got.toUtf8().toHex()));
            }
        }
        // Consecutive sequences are written as one range "first-last".
        QStringList runs;
        // Each pass extends j while the next number is exactly one higher, then continues after
        // the run. 8160, 8161, 817c become "8160-8161" and "817c". This relies on the oracle
        // listing its sequences in ascending order.
        for (qsizetype i = 0; i < differences.size();) {
            qsizetype j = i;
            while (j + 1 < differences.size() && differences[j + 1] == differences[j] + 1)
                ++j;
            const QString a = QString::number(differences[i], 16);
            runs << (j == i ? a : a + '-' + QString::number(differences[j], 16));
            i = j + 1;
        }
        // The details name each sequence with both results, which the comparison of the range
        // lists cannot show, and are printed only on a mismatch.
        if (runs != known)
            qWarning().noquote() << encoding << codec << details.join('\n');
        QCOMPARE(runs, known);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here
// for the test slots to be found.
PELORIN_TEST_MAIN(TestWireTextCodec)
#include "tst_wire_text_codec.moc"
