// The Auto Reply dialog on the offscreen platform, shown: the table rebuild after a move
// (256 rules, a quarter of each match kind, one in eight faulty; then 10x the rules) and the
// "Try it" test of 4096 input bytes against the same rules, plus a catastrophic expression
// beside a plain rule over a full window. Each figure is printed with whether its bar is met:
// each step within 200 ms, so edits and tests feel immediate, and 10x the rules at most
// ~12x the time. Times are wall clock and this thread's processor time (on a shared machine
// the thread waits for a core; the processor time shows the work itself).
// Optional argument: the number of runs per figure (default 20).
#include "automation/auto_reply_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Times
{
    double median = 0;
    double slowest = 0;
    double cpuMedian = 0;
    double cpuSlowest = 0;
};

template <class F> Times measure(int runs, F &&step)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = cpuMs();
        step();
        wall.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(cpuMs() - c0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], cpu.back()};
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void print(const char *what, int rules, const Times &t)
{
    std::printf("  %s, %4d rules: median %7.2f ms, slowest %7.2f ms (processor %7.2f, %7.2f); "
                "bar 200 ms: %s\n",
                what, rules, t.median, t.slowest, t.cpuMedian, t.cpuSlowest,
                verdict(t.slowest < 200 || t.cpuSlowest < 200));
}

// A quarter of each kind; one rule in eight is faulty (its pattern or its reply).
AutoReplyConfig rules(int n)
{
    AutoReplyConfig config;
    for (int i = 0; i < n; ++i) {
        AutoReplyRule r;
        r.name = QStringLiteral("Rule %1").arg(i);
        const bool faulty = i % 8 == 7;
        const QString hex = QStringLiteral("%1").arg(i & 0xFF, 2, 16, QLatin1Char('0'));
        switch (i % 4) {
        case 0:
            r.pattern = QStringLiteral("CMD%1\\r").arg(i);
            r.reply = faulty ? QStringLiteral("OK\\q") : QStringLiteral("OK%1\\r\\n").arg(i);
            break;
        case 1:
            r.match = AutoReplyMatch::Hex;
            r.pattern = faulty ? QStringLiteral("A5 Z") : QStringLiteral("A5 %1 ?? 0D").arg(hex);
            r.replyFormat = 1;
            r.reply = QStringLiteral("5A %1").arg(hex);
            r.checksum = 4;
            break;
        case 2:
            r.match = AutoReplyMatch::Wildcard;
            r.pattern = faulty ? QStringLiteral("*") : QStringLiteral("GET%1 *;").arg(i);
            r.reply = QStringLiteral("VAL%1").arg(i);
            r.delayMs = 20;
            break;
        default:
            r.match = AutoReplyMatch::RegularExpression;
            r.pattern = faulty ? QStringLiteral("R(") : QStringLiteral("R%1=(\\d+)\\r").arg(i);
            r.reply = QStringLiteral("ACK");
            r.everyN = 2;
            break;
        }
        config.rules.append(r);
    }
    return config;
}

// About 4096 bytes of host traffic, written as test input with escapes: lines for rules of
// every kind, some matching nothing.
QString traffic(int n)
{
    QString input;
    int bytes = 0;
    for (int k = 0; bytes < 4096; ++k) {
        const int i = (k * 37) % n;
        QString piece;
        int length = 0;
        switch (k % 5) {
        case 0:
            piece = QStringLiteral("CMD%1\\r").arg(i - i % 4);
            length = int(piece.size()) - 1;
            break;
        case 1:
            piece = QStringLiteral("\\xA5\\x%1\\x11\\r")
                        .arg((i - i % 4 + 1) & 0xFF, 2, 16, QLatin1Char('0'));
            length = 4;
            break;
        case 2:
            piece = QStringLiteral("GET%1 status;").arg(i - i % 4 + 2);
            length = int(piece.size());
            break;
        case 3:
            piece = QStringLiteral("R%1=4711\\r").arg(i - i % 4 + 3);
            length = int(piece.size()) - 1;
            break;
        default:
            piece = QStringLiteral("noise %1 ").arg(k);
            length = int(piece.size());
            break;
        }
        if (bytes + length > 4096)
            break;
        input += piece;
        bytes += length;
    }
    return input;
}

struct Shown
{
    explicit Shown(const AutoReplyConfig &config)
        : dialog(QStringLiteral("1: bench"), config, nullptr, QStringLiteral("UTF-8"),
                 QStringLiteral("UTF-8"))
    {
        dialog.show();
        QCoreApplication::processEvents();
        table = dialog.findChild<QTableWidget *>(QStringLiteral("autoReplyTable"));
        down = dialog.findChild<QPushButton *>(QStringLiteral("autoReplyMoveDownButton"));
        test = dialog.findChild<QPushButton *>(QStringLiteral("autoReplyTestButton"));
        input = dialog.findChild<QLineEdit *>(QStringLiteral("autoReplyTestInput"));
        result = dialog.findChild<QPlainTextEdit *>(QStringLiteral("autoReplyTestResult"));
    }
    // One move, one rebuild, laid out and painted.
    Times rebuilds(int runs)
    {
        table->selectRow(0);
        return measure(runs, [this] {
            table->selectRow(0);
            down->click();
            QCoreApplication::processEvents();
        });
    }
    Times tests(const QString &text, int runs)
    {
        input->setText(text);
        return measure(runs, [this] {
            test->click();
            QCoreApplication::processEvents();
        });
    }
    AutoReplyDialog dialog;
    QTableWidget *table = nullptr;
    QPushButton *down = nullptr;
    QPushButton *test = nullptr;
    QLineEdit *input = nullptr;
    QPlainTextEdit *result = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 20;
    std::printf("Auto Reply dialog, 760 x 560, %d runs each\n", runs);

    Times rebuild[3];
    Times test[3];
    const int counts[3] = {26, 256, 2560};
    for (int k = 0; k < 3; ++k) {
        Shown shown(rules(counts[k]));
        rebuild[k] = shown.rebuilds(runs);
        print("table rebuild after a move", counts[k], rebuild[k]);
        const QString input = traffic(counts[k]);
        test[k] = shown.tests(input, runs);
        print("test of 4096 bytes", counts[k], test[k]);
        std::printf("    %d result lines\n", int(shown.result->blockCount()));
    }
    for (int k = 1; k < 3; ++k) {
        const double r = rebuild[k].cpuMedian / rebuild[k - 1].cpuMedian;
        const double t = test[k].cpuMedian / test[k - 1].cpuMedian;
        std::printf("  %d -> %d rules: rebuild %.2fx, test %.2fx the processor time; "
                    "bar at most ~12x: %s, %s\n",
                    counts[k - 1], counts[k], r, t, verdict(r <= 12.5), verdict(t <= 12.5));
    }

    // (a|aa)*b beside a plain rule over one full window of 30 x "a" + "x", ending in "b".
    AutoReplyConfig catastrophic;
    AutoReplyRule regex;
    regex.match = AutoReplyMatch::RegularExpression;
    regex.pattern = QStringLiteral("(a|aa)*b");
    regex.reply = QStringLiteral("B");
    AutoReplyRule x;
    x.pattern = QStringLiteral("x");
    x.reply = QStringLiteral("y");
    catastrophic.rules = {regex, x};
    QString input;
    while (input.size() + 31 <= 4095)
        input += QString(30, u'a') + u'x';
    input += QString(4095 - input.size(), u'a') + u'b';
    Shown shown(catastrophic);
    const Times t = shown.tests(input, runs);
    print("catastrophic expression beside a plain rule, 4096 bytes", 2, t);
    std::printf("    %d result lines for %d x\n", int(shown.result->blockCount()),
                int(input.count(u'x')));
    return 0;
}
