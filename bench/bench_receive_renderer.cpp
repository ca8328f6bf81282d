// The receive renderer under a flood, in a shown 800 x 600 view (offscreen platform):
// 64 MiB of mixed traffic (UTF-8 text lines, one piece in four shown as hex, sent pieces
// among them, stamps on) rendered in ticks of 262144 bytes made of 4096-byte pieces, with
// trimToBudget once per tick and a budget of 10485760 characters. A baseline inserts the
// same texts into a second view of the same size with one cursor insertion per piece and
// trims as much at the same ticks. Prints mean, median and worst tick times (trim ticks
// apart), checks the budget and the span index after every tick, and the ratio to the
// baseline. Bars: mean tick below 10 ms, renderer at most 1.5x the baseline. Then one line of
// 100000 characters in one piece, with a blank every 40 characters and without any: the
// second at most 3x the first.
// Usage: bench_receive_renderer [--tick-bytes=N] (the bytes per tick, default 262144).
#include "bench_report.h"
#include "port/settings_service.h"
#include "terminal/receive_renderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr qint64 kTotalBytes = 64LL << 20;
constexpr int kPieceBytes = 4096;
constexpr int kBudget = 10485760;

struct TickStats
{
    std::vector<double> plain;
    std::vector<double> trim;

    void add(double ms, bool trimmed) { (trimmed ? trim : plain).push_back(ms); }
};

void printStats(const char *label, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("  %-22s none\n", label);
        return;
    }
    std::sort(v.begin(), v.end());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::printf("  %-22s %4zu ticks  mean %7.2f ms  median %7.2f ms  worst %7.2f ms\n", label,
                v.size(), mean, v[v.size() / 2], v.back());
}

double meanOf(const TickStats &s)
{
    const double sum = std::accumulate(s.plain.begin(), s.plain.end(), 0.0) +
                       std::accumulate(s.trim.begin(), s.trim.end(), 0.0);
    return sum / double(s.plain.size() + s.trim.size());
}

// An endless line-oriented text stream with UTF-8 characters, cut anywhere.
QByteArray textStream(qint64 size)
{
    QByteArray out;
    out.reserve(size + 128);
    int n = 0;
    while (out.size() < size) {
        out += QStringLiteral("seq=%1 temp=25.3℃ 温度正常 status OK ✓ ok\r\n").arg(n++).toUtf8();
    }
    out.truncate(size);
    return out;
}

QTextBrowser *makeView()
{
    auto *view = new QTextBrowser;
    view->resize(800, 600);
    view->show();
    return view;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double tickArg = 262144;
    benchreport::parseArgs(argc, argv, "[--tick-bytes=N (default 262144, at least 4096)]",
                           {{"tick-bytes", &tickArg}});
    const int tickBytes = std::max(kPieceBytes, int(tickArg));

    FormatSetting format = SettingsService::defaultFormatSettings();
    format.DisplayMsgTime = true;
    format.DisplayBufferSize = kBudget;
    format.FormatDisplayColor = true;
    format.ReceiveTextColor = QColor(20, 20, 160);
    format.SendTextColor = QColor(160, 20, 20);

    std::unique_ptr<QTextBrowser> view(makeView());
    std::unique_ptr<QTextBrowser> baseline(makeView());
    baseline->document()->setUndoRedoEnabled(false);
    ReceiveRenderer renderer(view.get(), &format);
    QCoreApplication::processEvents();

    const QByteArray stream = textStream(kTotalBytes);
    const QByteArray sentPiece = "AT+READ=1,2,3\r\n";
    QDateTime time(QDate(2026, 3, 5), QTime(10, 0));

    TickStats rendererTicks;
    TickStats baselineTicks;
    bool budgetHeld = true;
    qint64 pieceNo = 0;
    qint64 maxSpanBytes = 0;
    for (qint64 tickStart = 0; tickStart < stream.size(); tickStart += tickBytes) {
        const qint64 tickEnd = std::min<qint64>(stream.size(), tickStart + tickBytes);
        std::vector<rxData> pieces;
        for (qint64 pos = tickStart; pos < tickEnd; pos += kPieceBytes) {
            rxData d;
            d.time = time = time.addMSecs(1);
            d.dir = RxDirection;
            d.data = stream.mid(pos, std::min<qint64>(kPieceBytes, tickEnd - pos));
            d.raw = d.data;
            pieces.push_back(d);
            if (++pieceNo % 16 == 0) {
                rxData s = d;
                s.dir = TxDirection;
                s.data = s.raw = sentPiece;
                pieces.push_back(s);
            }
        }

        // The renderer's tick: every fourth received piece shown as hex.
        std::vector<std::pair<QString, QColor>> texts;
        texts.reserve(pieces.size());
        QElapsedTimer timer;
        timer.start();
        qint64 n = 0;
        for (const rxData &d : pieces) {
            format.ReceiveMsgFormat =
                (d.dir == RxDirection && ++n % 4 == 0) ? HexFormat : TextFormat;
            texts.emplace_back(renderer.render(d), d.dir == TxDirection ? format.SendTextColor
                                                                        : format.ReceiveTextColor);
        }
        const int before = view->document()->characterCount();
        const bool trimmed = renderer.trimToBudget();
        const int removed = before - view->document()->characterCount();
        rendererTicks.add(double(timer.nsecsElapsed()) / 1e6, trimmed);
        if (view->document()->characterCount() > kBudget)
            budgetHeld = false;
        const auto &entries = renderer.spanIndex().entries();
        const qint64 lastSpan = entries.empty() ? 0 : entries.back().span.bytes.size();
        maxSpanBytes = std::max(maxSpanBytes, renderer.spanIndex().byteCount());
        if (renderer.spanIndex().byteCount() > ReceiveRenderer::kSpanByteBudget + lastSpan)
            budgetHeld = false;

        // The baseline's tick: the same texts, one cursor insertion per piece.
        timer.restart();
        QTextDocument *doc = baseline->document();
        for (const auto &[text, colour] : texts) {
            if (text.isEmpty())
                continue;
            QTextCursor cursor(doc);
            cursor.movePosition(QTextCursor::End);
            QTextCharFormat cf;
            cf.setForeground(colour);
            cursor.insertText(text, cf);
            QScrollBar *bar = baseline->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
        if (removed > 0) {
            QTextCursor cursor(doc);
            cursor.setPosition(0);
            cursor.setPosition(std::min(removed, doc->characterCount() - 1),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        baselineTicks.add(double(timer.nsecsElapsed()) / 1e6, removed > 0);
        QCoreApplication::processEvents();
    }

    std::printf("Receive renderer, %lld MiB in ticks of %d bytes (%d-byte pieces), budget %d\n",
                (long long)(kTotalBytes >> 20), tickBytes, kPieceBytes, kBudget);
    std::printf("renderer:\n");
    printStats("ticks without trim", rendererTicks.plain);
    printStats("ticks with trim", rendererTicks.trim);
    std::printf("baseline (plain cursor inserts):\n");
    printStats("ticks without trim", baselineTicks.plain);
    printStats("ticks with trim", baselineTicks.trim);
    const double mean = meanOf(rendererTicks);
    const double ratio = mean / meanOf(baselineTicks);
    std::printf("mean tick %.2f ms (bar 10 ms) -> %s\n", mean, benchreport::verdict(mean < 10));
    std::printf("renderer / baseline %.2fx (bar 1.5x) -> %s\n", ratio,
                benchreport::verdict(ratio <= 1.5));
    std::printf("view within budget and span index within 4 MiB plus one span after every "
                "tick: %s (largest index %.2f MiB)\n",
                benchreport::verdict(budgetHeld), double(maxSpanBytes) / 1048576.0);

    // One long line in one piece (a sent echo, a device that sends no line feed), drawn and
    // laid out in a fresh view: without a blank it costs about what it costs with one
    // every 40 characters.
    const auto drawOnce = [&](const QByteArray &line) {
        std::unique_ptr<QTextBrowser> fresh(makeView());
        FormatSetting plain = SettingsService::defaultFormatSettings();
        ReceiveRenderer lineRenderer(fresh.get(), &plain);
        QCoreApplication::processEvents();
        rxData d;
        d.time = time;
        d.dir = RxDirection;
        d.data = d.raw = line;
        QElapsedTimer timer;
        timer.start();
        lineRenderer.render(d);
        QCoreApplication::processEvents();
        fresh->viewport()->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    QByteArray blanks(100000, 'w');
    for (int i = 39; i < blanks.size(); i += 40)
        blanks[i] = ' ';
    const double withBlanks = drawOnce(blanks);
    const double withoutBlanks = drawOnce(QByteArray(100000, 'w'));
    std::printf("a 100000-character line: %.1f ms with blanks, %.1f ms without -> %.2fx "
                "(bar 3x) -> %s\n",
                withBlanks, withoutBlanks, withoutBlanks / withBlanks,
                benchreport::verdict(withoutBlanks <= 3 * withBlanks));
    return 0;
}
