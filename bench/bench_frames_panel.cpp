// The Protocol Decode panel under a flood, and its CSV export. FramesPanel shown offscreen
// takes 100,000 and 1,000,000 frames in batches of 100, the event loop running after every
// 100 batches as the pane's drain would let it; the same frames go into a bare
// FrameTableModel to show what the panel adds. FrameCsv writes Modbus TCP frames with
// their explanations, 5,000 and 50,000 of them, as both files.
#include "bench_report.h"
#include "decode/decode_runner.h"
#include "decode/frame_csv.h"
#include "decode/frame_table_model.h"
#include "decode/frames_panel.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Sets the rhythm of the flood as well as the batch size: with the event loop run after every 100
// batches, 10,000 frames arrive between two turns of it.
constexpr int kBatch = 100;

// Every frame of the flood is a copy of this one and differs only in seq. The byte array and the
// text are implicitly shared, so copying a frame adds references and does not duplicate the data.
DecodedFrame prototype()
{
    DecodedFrame f;
    f.time = QDateTime::currentDateTime();
    f.raw = QByteArray::fromHex("010300000001840A");
    f.summary = QStringLiteral("Slave 1 \u00B7 Read Holding Registers 40001 (1)");
    return f;
}

// Milliseconds to hand `total` frames to `sink` in batches, with the event loop after every
// hundred batches when `loop` is set.
template <typename Sink> double feed(qint64 total, bool loop, Sink sink)
{
    // One list is reused for all batches. If the sink keeps a copy of it, the next renumbering
    // detaches the list first, and that copying counts in the time. Batches are always full, so a
    // total that is not a multiple of 100 would be rounded up.
    QList<DecodedFrame> frames(kBatch, prototype());
    qint64 seq = 0;
    int batches = 0;
    QElapsedTimer timer;
    timer.start();
    while (seq < total) {
        // Numbers start at 1 and run on across batches: 1 to 100, then 101 to 200.
        for (DecodedFrame &f : frames)
            f.seq = ++seq;
        sink(frames);
        // 1,000,000 frames make 10,000 batches and so 100 turns of the event loop; 100,000 frames
        // make 10. Without loop the counter is not touched.
        if (loop && ++batches % 100 == 0)
            QCoreApplication::processEvents();
    }
    // Brings work still queued after the last batch into the measured time.
    if (loop)
        QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// Emits the runner's signal directly, so no decoding is timed, only what the receivers of the
// signal do. The runner is declared before the panel and so outlives it, as the panel holds a
// pointer to it.
double panelMs(qint64 total)
{
    DecodeRunner runner;
    runner.setChoice(DecoderChoice{DecoderKind::ModbusRtu, QString(), true});
    FramesPanel panel(&runner, nullptr);
    panel.resize(1200, 500);
    panel.show();
    // Lets the events of showing the panel run before the clock starts.
    QCoreApplication::processEvents();
    return feed(total, true, [&](const QList<DecodedFrame> &f) { emit runner.framesDecoded(f); });
}

// Gives the baseline that main() subtracts from the panel's time: the same batches, but no view
// and no event loop.
double modelMs(qint64 total)
{
    FrameTableModel model;
    return feed(total, false, [&](const QList<DecodedFrame> &f) { model.append(f); });
}

// Modbus TCP requests and replies of ten registers, decoded by a runner on a fake clock.
QList<DecodedFrame> decodedTraffic(DecodeRunner &runner, int count)
{
    qint64 now = 0;
    // The clock reads a local variable by reference, so it has to be replaced before this function
    // returns.
    runner.setClock([&now] { return now; });
    runner.setChoice(DecoderChoice{DecoderKind::ModbusTcp, QString(), true});
    QList<DecodedFrame> frames;
    QObject::connect(&runner, &DecodeRunner::framesDecoded, &runner,
                     [&](const QList<DecodedFrame> &f) { frames += f; });
    // The end depends on the frames the runner has emitted, not on the number of exchanges. The
    // signal arrives within the ingest calls, so the size is up to date at each check.
    for (int i = 0; frames.size() < count; ++i) {
        QByteArray request = QByteArray::fromHex("00000000000601030000000A");
        // The first two bytes are the Modbus TCP transaction number, high byte first; i = 300
        // gives 01 2C. The reply repeats it, which ties it to its request.
        request[0] = char(i >> 8);
        request[1] = char(i);
        // The length 0x17 is 23: unit, function, byte count and 20 data bytes. The byte count 0x14
        // is those 20.
        QByteArray reply = QByteArray::fromHex("00000000001701031400");
        reply[0] = char(i >> 8);
        reply[1] = char(i);
        // Drops the trailing 00 so that the reply ends at the byte count; the ten registers of two
        // bytes follow, 29 bytes in all.
        reply.chop(1);
        for (int r = 0; r < 10; ++r)
            reply += char(0) + QByteArray(1, char(r * 7 + i));
        runner.ingestTx(request, QString());
        now += 5;
        runner.ingestRx(reply, QString());
        now += 5;
    }
    runner.setClock({});
    // Cuts off frames beyond count that the last exchange may have added.
    frames.resize(count);
    return frames;
}

struct CsvTimes
{
    double framesMs = 0;
    double fieldsMs = 0;
    qsizetype fieldsRows = 0;
};

// The frames must come with the runner that decoded them, since the explanations are asked of it
// while the files are being built.
CsvTimes csvMs(DecodeRunner &runner, const QList<DecodedFrame> &frames)
{
    const FrameCsv::Explain explain = [&runner](const DecodedFrame &f) {
        return runner.explain(f);
    };
    CsvTimes t;
    QElapsedTimer timer;
    timer.start();
    const QByteArray a = FrameCsv::frames(frames, explain, QStringLiteral("Modbus TCP"));
    t.framesMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const QByteArray b = FrameCsv::fields(frames, explain);
    t.fieldsMs = timer.nsecsElapsed() / 1e6;
    // Counts line ends and leaves one line out of the row total.
    t.fieldsRows = b.count("\r\n") - 1;
    if (a.isEmpty())
        std::printf("empty frames file\n");
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchreport::parseArgs(argc, argv, "", {});
    QApplication app(argc, argv);
    bool all = true;

    const double small = panelMs(100000);
    const double large = panelMs(1000000);
    // The times are in milliseconds: 8,000 ms gives 125,000 frames/s, and the bar of 75,000 allows
    // about 13.3 s.
    const double rate = 1000000 / (large / 1000);
    std::printf("FramesPanel shown: 100,000 frames %.1f ms, 1,000,000 frames %.1f ms "
                "(%.0f frames/s, x%.1f)\n",
                small, large, rate, large / small);
    // The &= does not short-circuit, so later bars are still evaluated after a miss.
    all &= benchreport::bar("panel takes at least 75,000 frames/s", rate >= 75000);
    all &=
        benchreport::bar("1,000,000 frames at most ~12x the time of 100,000", large <= 12 * small);
    const double model = modelMs(1000000);
    const double modelRate = 1000000 / (model / 1000);
    std::printf("FrameTableModel alone: 1,000,000 frames %.1f ms (%.1f million/s); "
                "the panel's share %.0f %%\n",
                model, modelRate / 1e6, 100 * (large - model) / large);
    all &= benchreport::bar("model alone 17-33 million frames/s (at least 17)", modelRate >= 17e6);

    DecodeRunner runner;
    const QList<DecodedFrame> frames5k = decodedTraffic(runner, 5000);
    DecodeRunner runner50k;
    const QList<DecodedFrame> frames50k = decodedTraffic(runner50k, 50000);
    const CsvTimes t5 = csvMs(runner, frames5k);
    const CsvTimes t50 = csvMs(runner50k, frames50k);
    std::printf("FrameCsv frames file: 5,000 frames %.1f ms, 50,000 frames %.1f ms (x%.1f)\n",
                t5.framesMs, t50.framesMs, t50.framesMs / t5.framesMs);
    std::printf("FrameCsv fields file: 5,000 frames (%lld rows) %.1f ms, 50,000 frames "
                "(%lld rows) %.1f ms (x%.1f)\n",
                qlonglong(t5.fieldsRows), t5.fieldsMs, qlonglong(t50.fieldsRows), t50.fieldsMs,
                t50.fieldsMs / t5.fieldsMs);
    all &= benchreport::bar("frames file: 10x the frames at most ~12x the time",
                            t50.framesMs <= 12 * t5.framesMs);
    all &= benchreport::bar("fields file: 10x the frames at most ~12x the time",
                            t50.fieldsMs <= 12 * t5.fieldsMs);
    all &= benchreport::bar("frames file of 5,000 rows with explanations under 100 ms",
                            t5.framesMs < 100);
    // The exit code lets a script see a missed bar.
    return all ? 0 : 1;
}
