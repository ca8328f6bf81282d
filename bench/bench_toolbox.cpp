// The CRC calculator's recompute, which runs on every keystroke: read the input box, parse
// its hex text, CRC-16/MODBUS, the result and wire-byte texts. Measured through the
// window's Calculate button on 64 KiB and 1 MiB of hex text. Bars: at least 20 MB/s of hex
// text, and ten times the input costing at most about twelve times the time.
#include "app/toolbox.h"

#include "bench_report.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString hexText(qsizetype textSize)
{
    QString text;
    text.reserve(textSize);
    QRandomGenerator rng(7);
    static const char digits[] = "0123456789ABCDEF";
    while (text.size() + 3 <= textSize) {
        const quint32 b = rng.bounded(256);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 15]);
        text += QLatin1Char(' ');
    }
    while (text.size() < textSize)
        text += QLatin1Char(' ');
    return text;
}

// The median time of one recompute in seconds.
double recomputeSeconds(ToolBox &box, qsizetype textSize, int runs)
{
    box.findChild<QPlainTextEdit *>(QStringLiteral("inputCrc"))->setPlainText(hexText(textSize));
    QPushButton *calculate = box.findChild<QPushButton *>(QStringLiteral("calculateCRC"));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        calculate->click();
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ToolBox box;
    auto *names = box.findChild<QComboBox *>(QStringLiteral("cbName"));
    names->setCurrentIndex(names->findText(QStringLiteral("CRC-16/MODBUS")));

    const qsizetype small = 64 * 1024;
    const qsizetype large = 1024 * 1024;
    const double tSmall = recomputeSeconds(box, small, 41);
    const double tLarge = recomputeSeconds(box, large, 11);
    const double rateSmall = double(small) / tSmall / 1e6;
    const double rateLarge = double(large) / tLarge / 1e6;
    const double scale = tLarge / tSmall;
    std::printf("recompute 64 KiB hex text: %.3f ms, %.1f MB/s\n", tSmall * 1e3, rateSmall);
    std::printf("recompute 1 MiB hex text: %.3f ms, %.1f MB/s\n", tLarge * 1e3, rateLarge);
    std::printf("16x the input: %.1fx the time (linear would be 16x)\n", scale);
    // The 10x bar, read at 16x: at most 12/10 of linear growth.
    benchreport::bar("at least 20 MB/s", std::min(rateSmall, rateLarge) >= 20.0);
    benchreport::bar("growth at most 1.2x linear", scale <= 16.0 * 1.2);
    return 0;
}
