// The Scripts window's two costs that grow with what the user has: highlighting a script and
// writing output lines.
// (1) Lua sources of 26 KB and 256 KB, with long strings and long comments, set into a shown
//     ScriptEditor until highlighted; then "--[[" typed at the top. The sources' own long
//     brackets have levels 1 and 2, so no "]]" closes the new comment: every line after it
//     is coloured again.
//     Bars: 10x the source takes at most ~12x the time; at least 1 MB/s.
// (2) 80-character lines written to the output view below its 5000-paragraph cap and at the
//     cap (every line then drops the oldest). Bars: a line at the cap costs at most ~1.2x a
//     line below it; at least 5,000 lines/s.
// Medians of interleaved rounds (--rounds=N, default 5), wall clock on the
// offscreen platform, events handled after every step as the program's loop would.
#include "scripting/script_editor.h"
#include "scripting/script_window.h"

#include "bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A script of about `bytes` bytes: code, strings, numbers, line comments, long strings
// and long comments over several lines.
QString luaSource(int bytes, quint32 seed)
{
    QRandomGenerator rng(seed);
    QString out;
    int n = 0;
    while (out.size() < bytes) {
        switch (rng.bounded(6)) {
        case 0:
            out += QStringLiteral("local value%1 = tryExpectRegex(\"\\\\+CSQ: (\\\\d+)\", 1000)\n")
                       .arg(n);
            break;
        case 1:
            out += QStringLiteral("-- check %1: the reply holds OK, else count a failure\n").arg(n);
            break;
        case 2:
            out +=
                QStringLiteral("local text%1 = [=[\n  a long string with 'quotes' and -- dashes\n"
                               "  over three lines %1\n]=]\n")
                    .arg(n);
            break;
        case 3:
            out += QStringLiteral("--[==[ a long comment %1\n  with ]=] inside that does not end "
                                  "it\n]==]\n")
                       .arg(n);
            break;
        case 4:
            out += QStringLiteral("if passed > %1 and failed == 0x1F then print(string.format("
                                  "'%%d', 3.14e2)) end\n")
                       .arg(n);
            break;
        default:
            out += QStringLiteral("for i = 1, %1 do sendLine(\"AT+GMR\", \"\\r\") end\n").arg(n);
            break;
        }
        ++n;
    }
    return out;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

double setMs(ScriptEditor &editor, const QString &source)
{
    editor.clear();
    settle();
    QElapsedTimer t;
    t.start();
    editor.setPlainText(source);
    settle();
    return double(t.nsecsElapsed()) / 1e6;
}

double typeMs(ScriptEditor &editor)
{
    editor.moveCursor(QTextCursor::Start);
    QElapsedTimer t;
    t.start();
    for (const QChar c : QStringLiteral("--[[")) {
        QKeyEvent press(QEvent::KeyPress, c == u'-' ? Qt::Key_Minus : Qt::Key_BracketLeft,
                        Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&editor, &press);
        settle();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

double plainSetMs(QPlainTextEdit &edit, const QString &source)
{
    edit.clear();
    settle();
    QElapsedTimer t;
    t.start();
    edit.setPlainText(source);
    settle();
    return double(t.nsecsElapsed()) / 1e6;
}

QPlainTextEdit *output(ScriptWindow &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("scriptOutput"));
}

// Microseconds per line for `count` lines written after `before` lines.
double lineMicros(ScriptWindow &window, int before, int count, const QString &line)
{
    output(window)->clear();
    for (int i = 0; i < before; ++i)
        window.appendNote(line, false);
    settle();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        window.appendNote(line, i % 2 == 0);
        if (i % 50 == 0)
            settle();
    }
    settle();
    return double(t.nsecsElapsed()) / 1e3 / count;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using benchreport::verdict;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double roundsOption = 5;
    benchreport::parseArgs(argc, argv, "[--rounds=N (default 5)]", {{"rounds", &roundsOption}});
    const int rounds = std::max(1, int(roundsOption));
    bool allMet = true;

    const QString small = luaSource(26 * 1024, 1);
    const QString large = luaSource(256 * 1024, 2);
    ScriptEditor editor;
    editor.resize(900, 600);
    editor.show();
    QPlainTextEdit plain;
    plain.setFont(editor.font());
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(900, 600);
    plain.show();

    std::vector<double> setSmall, setLarge, typeSmall, typeLarge, plainSmall, plainLarge;
    // The new comment must reach the last line: the whole script was coloured again.
    bool allCommented = true;
    const auto commented = [&] {
        allCommented = allCommented &&
                       editor.document()->lastBlock().userState() == LuaHighlighter::kLongComment;
    };
    for (int r = 0; r < rounds; ++r) {
        setSmall.push_back(setMs(editor, small));
        typeSmall.push_back(typeMs(editor));
        commented();
        setLarge.push_back(setMs(editor, large));
        typeLarge.push_back(typeMs(editor));
        commented();
        plainSmall.push_back(plainSetMs(plain, small));
        plainLarge.push_back(plainSetMs(plain, large));
    }
    const double smallBytes = double(small.toUtf8().size());
    const double largeBytes = double(large.toUtf8().size());
    const auto report = [&](const char *what, double ms, double bytes) {
        const double rate = bytes / 1e6 / (ms / 1e3);
        allMet = allMet && rate >= 1.0;
        std::printf("%-34s %8.2f ms  %6.2f MB/s (bar 1 MB/s): %s\n", what, ms, rate,
                    verdict(rate >= 1.0));
    };
    std::printf("sources: %.0f and %.0f bytes, %d and %d lines\n", smallBytes, largeBytes,
                int(small.count(u'\n')), int(large.count(u'\n')));
    report("set and highlight, 26 KB", median(setSmall), smallBytes);
    report("set and highlight, 256 KB", median(setLarge), largeBytes);
    report("type \"--[[\" at the top, 26 KB", median(typeSmall), smallBytes);
    report("type \"--[[\" at the top, 256 KB", median(typeLarge), largeBytes);
    std::printf("after typing, the last line is inside the comment: %s\n",
                allCommented ? "yes" : "NO");
    const double setGrowth = median(setLarge) / median(setSmall);
    const double typeGrowth = median(typeLarge) / median(typeSmall);
    std::printf("set: 10x the source %.1fx the time (bar ~12x): %s\n", setGrowth,
                verdict(setGrowth <= 12.0));
    std::printf("type: 10x the source %.1fx the time (bar ~12x): %s\n", typeGrowth,
                verdict(typeGrowth <= 12.0));
    std::printf("plain editor without highlighting: %.2f / %.2f ms (no bar)\n", median(plainSmall),
                median(plainLarge));

    ScriptWindow window;
    window.resize(960, 640);
    window.show();
    const QString line(80, u'x');
    std::vector<double> below, atCap;
    for (int r = 0; r < rounds; ++r) {
        below.push_back(lineMicros(window, 1000, 3000, line));
        atCap.push_back(lineMicros(window, ScriptWindow::kMaxOutputParagraphs, 3000, line));
    }
    const double b = median(below), c = median(atCap);
    std::printf("output line below the cap: %7.2f us (%.0f lines/s)\n", b, 1e6 / b);
    std::printf("output line at the cap:    %7.2f us (%.0f lines/s, bar 5000): %s\n", c, 1e6 / c,
                verdict(1e6 / c >= 5000));
    std::printf("at the cap against below it: %.2fx (bar ~1.2x): %s\n", c / b,
                verdict(c / b <= 1.2));
    allMet = allMet && allCommented && setGrowth <= 12.0 && typeGrowth <= 12.0 && 1e6 / c >= 5000 &&
             c / b <= 1.2;
    benchreport::bar("all of the above", allMet);
    return 0;
}
