// The template editor's test decode on pasted text: 10 KB and 100 KB of frames of 16 to 64
// bytes with noise between them, written as hex the way a user pastes it. Against the bare
// TemplateStreamDecoder with explain() over the same bytes, measured in the same run.
// Bars: 10x the bytes takes at most ~12x the time; the test decode takes at most 3x the bare
// decoder on the same bytes. Medians of interleaved rounds (optional argument: rounds,
// default 9), wall clock on the offscreen platform. Each run also drops the previous run's
// results, so every measured run follows an unmeasured run of the same size; a 10 KB run
// right after a 100 KB one is printed apart (it pays for dropping the larger results).
#include "decode/decoded_frame.h"
#include "decode/frame_splitter.h"
#include "decode/frame_template.h"
#include "decode/frame_template_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Header AA 55, a 1-byte length at 2 counting the bytes after it up to the checksum, SUM8
// from byte 2, and a few fields of every kind of work (numbers, bits, hex, text).
FrameTemplate benchTemplate()
{
    FrameTemplate t;
    t.name = QStringLiteral("Bench");
    t.header = QByteArray::fromHex("AA55");
    t.checksum.kind = ChecksumKind::Sum8;
    t.checksum.start = 2;
    const auto add = [&t](const char *name, int offset, FieldType type, int length = 0) {
        FieldSpec f;
        f.name = QString::fromLatin1(name);
        f.offset = offset;
        f.type = type;
        f.length = length;
        t.fields.append(f);
    };
    add("kind", 3, FieldType::U8);
    add("value", 4, FieldType::U16);
    add("temp", 6, FieldType::I16);
    t.fields.last().scale = 0.1;
    t.fields.last().unit = QStringLiteral("\u00B0C");
    add("flags", 8, FieldType::Bits, 1);
    t.fields.last().bitStart = 2;
    t.fields.last().bitCount = 3;
    add("counter", 9, FieldType::U32);
    add("payload", 13, FieldType::Hex);
    return t;
}

QByteArray traffic(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    while (out.size() < size) {
        const int noise = int(rng.bounded(4));
        for (int i = 0; i < noise; ++i)
            out.append(char(rng.bounded(0x00, 0xA0)));
        const int total = 16 + int(rng.bounded(49)); // 16..64 bytes
        QByteArray frame = QByteArray::fromHex("AA55");
        frame.append(char(total - 4));
        for (int i = 3; i < total - 1; ++i)
            frame.append(char(rng.bounded(256)));
        quint8 sum = 0;
        for (int i = 2; i < frame.size(); ++i)
            sum = quint8(sum + quint8(frame.at(i)));
        frame.append(char(sum));
        out += frame;
    }
    out.truncate(size);
    return out;
}

double runTestMs(FrameTemplateDialog &dialog, const QString &hex, qsizetype *lines)
{
    QElapsedTimer t;
    t.start();
    *lines = dialog.runTest(hex).size();
    return double(t.nsecsElapsed()) / 1e6;
}

double bareMs(const FrameTemplate &tmpl, const QByteArray &bytes, qsizetype *fields)
{
    QElapsedTimer t;
    t.start();
    TemplateStreamDecoder decoder(tmpl);
    DecodeOutput out;
    decoder.ingest(FrameDirection::Rx, QString(), bytes, 0, QDateTime::currentDateTime(), &out);
    decoder.flush(&out);
    qsizetype n = 0;
    for (const DecodedFrame &f : std::as_const(out.frames))
        n += decoder.explain(f).size();
    *fields = n;
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    const FrameTemplate tmpl = benchTemplate();
    FrameTemplateDialog dialog({tmpl});
    const QByteArray small = traffic(10 * 1000, 1);
    const QByteArray large = traffic(100 * 1000, 2);
    const QString smallHex = decodeHexText(small);
    const QString largeHex = decodeHexText(large);

    std::vector<double> dialogSmall, dialogLarge, bareSmall, bareLarge, smallAfterLarge;
    qsizetype linesSmall = 0, linesLarge = 0, fieldsSmall = 0, fieldsLarge = 0;
    bareMs(tmpl, small, &fieldsSmall); // warm-up
    for (int r = 0; r < rounds; ++r) {
        smallAfterLarge.push_back(runTestMs(dialog, smallHex, &linesSmall));
        dialogSmall.push_back(runTestMs(dialog, smallHex, &linesSmall));
        bareSmall.push_back(bareMs(tmpl, small, &fieldsSmall));
        runTestMs(dialog, largeHex, &linesLarge);
        dialogLarge.push_back(runTestMs(dialog, largeHex, &linesLarge));
        bareLarge.push_back(bareMs(tmpl, large, &fieldsLarge));
    }
    smallAfterLarge.erase(smallAfterLarge.begin()); // the first followed no large run

    const double ds = median(dialogSmall), dl = median(dialogLarge);
    const double bs = median(bareSmall), bl = median(bareLarge);
    std::printf("runTest  10 KB: %8.2f ms (%lld lines)\n", ds, qlonglong(linesSmall));
    std::printf("runTest 100 KB: %8.2f ms (%lld lines)\n", dl, qlonglong(linesLarge));
    if (!smallAfterLarge.empty())
        std::printf("runTest  10 KB right after 100 KB: %8.2f ms (no bar)\n",
                    median(smallAfterLarge));
    std::printf("decoder + explain  10 KB: %8.2f ms (%lld fields)\n", bs, qlonglong(fieldsSmall));
    std::printf("decoder + explain 100 KB: %8.2f ms (%lld fields)\n", bl, qlonglong(fieldsLarge));
    const double growth = dl / ds;
    std::printf("10x the bytes: %.1fx the time (bar ~12x): %s\n", growth, verdict(growth <= 12.0));
    std::printf("bare decoder: 10x the bytes %.1fx the time (no bar)\n", bl / bs);
    const double overSmall = ds / bs, overLarge = dl / bl;
    std::printf("runTest against the bare decoder, 10 KB: %.2fx (bar 3x): %s\n", overSmall,
                verdict(overSmall <= 3.0));
    std::printf("runTest against the bare decoder, 100 KB: %.2fx (bar 3x): %s\n", overLarge,
                verdict(overLarge <= 3.0));
    return 0;
}
