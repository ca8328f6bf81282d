// The command panel and the library dialogs offscreen, on libraries at the limits and on a
// tenth of that content:
// - CommandPanel::setLibrary with a full group (256 commands) and 256 sequences;
// - the Sequences page's step table and check line on a 1000-step sequence;
// - the step editor over 64 x 256 library commands;
// - the library dialog built on a library at its limits (64 x 256 commands, 256 x 1000 steps).
// Bars: each within 200 ms; ten times the content at most ~12x the time.
// Medians of interleaved rounds; optional argument: the number of rounds (default 7).
#include "automation/command_library_dialog.h"
#include "automation/command_panel.h"
#include "port/settings_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Command commandOf(int g, int i)
{
    Command c;
    c.name = QStringLiteral("Read %1.%2").arg(g).arg(i);
    c.format = i % 3 == 0 ? 1 : 0;
    c.text = c.format == 1 ? QStringLiteral("01 03 00 %1 00 0A").arg(i % 100, 2, 10, QChar('0'))
                           : QStringLiteral("AT+CSQ=%1\\r\\n").arg(i);
    c.checksum = c.format == 1 ? 4 : -1;
    if (i % 16 == 0)
        c.shortcut = QStringLiteral("Ctrl+Shift+F%1").arg(i % 12 + 1);
    if (i % 5 == 0)
        c.note = QStringLiteral("Reads register block %1").arg(i);
    return c;
}

// A sequence that compiles: loops of Send, Expect and Wait under labels.
Sequence sequenceOf(int s, int steps)
{
    Sequence sequence{QStringLiteral("Test %1").arg(s), {}};
    for (int k = 0; k < steps; ++k) {
        SequenceStep step;
        switch (k % 5) {
        case 0:
            step.kind = SequenceStepKind::Label;
            step.label = QStringLiteral("loop%1").arg(k);
            break;
        case 1:
            step.kind = SequenceStepKind::Send;
            step.command = commandOf(s, k);
            break;
        case 2:
            step.kind = SequenceStepKind::Expect;
            step.match = AutoReplyMatch(k % 4);
            step.pattern = step.match == AutoReplyMatch::Hex ? QStringLiteral("01 03 ??")
                                                             : QStringLiteral("OK%1").arg(k);
            step.ms = 500;
            break;
        case 3:
            step.kind = SequenceStepKind::Wait;
            step.ms = 20;
            break;
        default:
            step.kind = SequenceStepKind::Repeat;
            step.label = QStringLiteral("loop%1").arg(k - 4);
            step.loopCount = 3;
            break;
        }
        sequence.steps << step;
    }
    return sequence;
}

CommandLibrary libraryOf(int groups, int commands, int sequences, int steps)
{
    CommandLibrary library;
    for (int g = 0; g < groups; ++g) {
        CommandGroup group{QStringLiteral("Group %1").arg(g), {}};
        for (int i = 0; i < commands; ++i)
            group.commands << commandOf(g, i);
        library.groups << group;
    }
    for (int s = 0; s < sequences; ++s)
        library.sequences << sequenceOf(s, steps);
    return library;
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

struct Case
{
    const char *name;
    std::function<double(bool full)> run; // one measurement on the full or the tenth
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 7;
    const FormatSetting format = SettingsService::defaultFormatSettings();

    // Panel: a full group and 256 sequences, against 26 commands and 26 sequences.
    const CommandLibrary panelFull = libraryOf(1, 256, 256, 20);
    const CommandLibrary panelTenth = libraryOf(1, 26, 26, 20);
    CommandPanel panel;
    panel.resize(260, 700);
    panel.show();

    // Steps: two 1000-step sequences shown in turn, against two of 100 steps.
    CommandLibrary stepsFull = libraryOf(1, 4, 0, 0);
    stepsFull.sequences << sequenceOf(0, 1000) << sequenceOf(1, 1000);
    CommandLibrary stepsTenth = libraryOf(1, 4, 0, 0);
    stepsTenth.sequences << sequenceOf(0, 100) << sequenceOf(1, 100);
    CommandLibraryDialog stepsDialogFull(stepsFull, format);
    CommandLibraryDialog stepsDialogTenth(stepsTenth, format);
    stepsDialogFull.editSequence(0);
    stepsDialogTenth.editSequence(0);

    // Step editor: 64 x 256 library commands, against 64 x 26.
    const CommandLibrary editorFull = libraryOf(64, 256, 0, 0);
    const CommandLibrary editorTenth = libraryOf(64, 26, 0, 0);

    // Library dialog at the limits, against a tenth of every count of content.
    const CommandLibrary dialogFull = libraryOf(64, 256, 256, 1000);
    const CommandLibrary dialogTenth = libraryOf(64, 26, 256, 100);

    int turnFull = 0, turnTenth = 0;
    const std::vector<Case> cases = {
        {"CommandPanel::setLibrary (256 commands, 256 sequences)",
         [&](bool full) {
             return timeMs([&] { panel.setLibrary(full ? panelFull : panelTenth); });
         }},
        {"Sequences page: step table and check of 1000 steps",
         [&](bool full) {
             CommandLibraryDialog &dialog = full ? stepsDialogFull : stepsDialogTenth;
             auto *list = dialog.findChild<QListWidget *>("sequenceList");
             const int row = ++(full ? turnFull : turnTenth) % 2;
             return timeMs([&] { list->setCurrentRow(row); });
         }},
        {"SequenceStepDialog over 64 x 256 library commands",
         [&](bool full) {
             return timeMs([&] {
                 SequenceStepDialog dialog(SequenceStep(), full ? editorFull : editorTenth, {},
                                           format);
             });
         }},
        {"CommandLibraryDialog built at the limits",
         [&](bool full) {
             return timeMs(
                 [&] { CommandLibraryDialog dialog(full ? dialogFull : dialogTenth, format); });
         }},
    };

    bool allMet = true;
    std::printf("Command panel and library dialogs offscreen, medians of %d interleaved rounds\n",
                rounds);
    for (const Case &c : cases) {
        c.run(true); // warmed up
        c.run(false);
        std::vector<double> full, tenth;
        for (int r = 0; r < rounds; ++r) {
            full.push_back(c.run(true));
            tenth.push_back(c.run(false));
        }
        const double fullMs = median(full);
        const double tenthMs = median(tenth);
        const double ratio = fullMs / tenthMs;
        const bool inTime = fullMs <= 200.0;
        const bool scales = ratio <= 12.0;
        allMet = allMet && inTime && scales;
        std::printf("  %s\n    full %8.2f ms (bar 200 ms) -> %s; a tenth %7.2f ms; ratio %.2fx "
                    "(bar ~12x) -> %s\n",
                    c.name, fullMs, inTime ? "met" : "MISSED", tenthMs, ratio,
                    scales ? "met" : "MISSED");
    }
    std::printf("all bars %s\n", allMet ? "met" : "NOT met");
    return 0;
}
