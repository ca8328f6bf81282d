// The main window with big libraries: the time to rebuild the command shortcuts with 16 panes
// for 100 and 1000 commands (half of them with a shortcut), the time of one script command
// lookup over 100 and 1000 commands, and the time to build and show the window with 1000
// commands, 256 frame templates and 100 scripts stored against an empty store (each start
// from a fresh settings store, the two alternating). Bars: 10x the commands at most 12x the
// time, for both; the stored-library start-up median at most 2x the empty one's.
// Run it with QT_QPA_PLATFORM=offscreen or under xvfb-run. Optional argument: the number of
// rounds (default 5).
#include "app/mainwindow.h"
#include "automation/command_library_codec.h"
#include "decode/frame_template_codec.h"
#include "port/utility.h"
#include "scripting/script_library_codec.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include "bench_report.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QSettings store()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

void freshStore()
{
    QSettings s = store();
    s.clear();
    s.setValue(QStringLiteral("CONFIG_FILE_PATH"), QStringLiteral("/tmp/pelorin-config"));
    s.setValue(QStringLiteral("OpenLastConnection"), false);
    // A store of an earlier run: the device id is there, so start-up writes nothing.
    s.setValue(QStringLiteral("ValueD"), QStringLiteral("bench-device"));
    s.sync();
}

// The i-th of 720 distinct key sequences: one of 15 modifier sets with one of 48 keys.
QString shortcutFor(int i)
{
    static const int keys[] = {
        Qt::Key_A,  Qt::Key_B,  Qt::Key_C,  Qt::Key_D,   Qt::Key_E,   Qt::Key_F,  Qt::Key_G,
        Qt::Key_H,  Qt::Key_I,  Qt::Key_J,  Qt::Key_K,   Qt::Key_L,   Qt::Key_M,  Qt::Key_N,
        Qt::Key_O,  Qt::Key_P,  Qt::Key_Q,  Qt::Key_R,   Qt::Key_S,   Qt::Key_T,  Qt::Key_U,
        Qt::Key_V,  Qt::Key_W,  Qt::Key_X,  Qt::Key_Y,   Qt::Key_Z,   Qt::Key_0,  Qt::Key_1,
        Qt::Key_2,  Qt::Key_3,  Qt::Key_4,  Qt::Key_5,   Qt::Key_6,   Qt::Key_7,  Qt::Key_8,
        Qt::Key_9,  Qt::Key_F1, Qt::Key_F2, Qt::Key_F3,  Qt::Key_F4,  Qt::Key_F5, Qt::Key_F6,
        Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12};
    const int mods = (i / 48) % 15 + 1;
    int modifiers = 0;
    if (mods & 1)
        modifiers |= Qt::CTRL;
    if (mods & 2)
        modifiers |= Qt::ALT;
    if (mods & 4)
        modifiers |= Qt::SHIFT;
    if (mods & 8)
        modifiers |= Qt::META;
    return QKeySequence(modifiers | keys[i % 48]).toString(QKeySequence::PortableText);
}

// Groups of 10 commands; every other command has a shortcut.
CommandLibrary commands(int count)
{
    CommandLibrary library;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0)
            library.groups.append({QStringLiteral("Group %1").arg(i / 10), {}});
        Command c;
        c.name = QStringLiteral("Command %1").arg(i);
        c.text = QStringLiteral("AT+CMD%1").arg(i);
        if (i % 2 == 0)
            c.shortcut = shortcutFor(i / 2);
        library.groups.last().commands.append(c);
    }
    return library;
}

QList<FrameTemplate> templates(int count)
{
    QList<FrameTemplate> list;
    for (int i = 0; i < count; ++i) {
        FrameTemplate t;
        t.name = QStringLiteral("Template %1").arg(i);
        t.header = QByteArray::fromHex("AA55");
        FieldSpec field;
        field.name = QStringLiteral("value");
        field.offset = 2;
        t.fields << field;
        list << t;
    }
    return list;
}

ScriptLibrary scripts(int count)
{
    ScriptLibrary library;
    for (int i = 0; i < count; ++i)
        library.scripts.append(
            {QStringLiteral("Script %1").arg(i),
             QStringLiteral("-- script %1\nsend(\"AT\\r\")\nwait(100)\n").arg(i)});
    return library;
}

// Milliseconds from building the window to its first shown frame.
double startUpMs()
{
    QElapsedTimer t;
    t.start();
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    QTest::qWaitForWindowExposed(&w);
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    setSerialPortLister([] { return QList<SerialPortListing>(); });
    double roundsOption = 5;
    benchreport::parseArgs(argc, argv, "[--rounds=N]", {{"rounds", &roundsOption}});
    const int rounds = std::max(1, int(roundsOption));
    std::printf("platform %s; %d rounds\n", qPrintable(QGuiApplication::platformName()), rounds);

    bool met = true;
    {
        freshStore();
        MainWindow w;
        w.show();
        // Add asks for each new pane's connection: accepted as the dialog opens.
        testsupport::FakePrompts prompts;
        while (w.livePortWidgets().size() < 16) {
            prompts.answerDialog(int(QDialog::Accepted));
            w.findChild<QAction *>(QStringLiteral("acEditAdd"))->trigger();
        }

        std::printf("16 panes\n");
        double shortcutMs[2] = {0, 0};
        double lookupUs[2] = {0, 0};
        const int sizes[2] = {100, 1000};
        for (int k = 0; k < 2; ++k) {
            const int n = sizes[k];
            w.setCommandLibrary(commands(n), false);
            std::vector<double> ms;
            for (int r = 0; r < rounds; ++r) {
                QElapsedTimer t;
                t.start();
                w.rebuildCommandShortcuts();
                ms.push_back(t.nsecsElapsed() / 1e6);
            }
            shortcutMs[k] = medianOf(ms);

            // Lookups spread over the library: whole names and qualified ones.
            std::vector<double> us;
            for (int r = 0; r < rounds; ++r) {
                const int lookups = 2000;
                QElapsedTimer t;
                t.start();
                for (int i = 0; i < lookups; ++i) {
                    const int index = (i * 7919) % n;
                    const QString name =
                        i % 2 ? QStringLiteral("Command %1").arg(index)
                              : QStringLiteral("Group %1/Command %2").arg(index / 10).arg(index);
                    Command found;
                    QString error;
                    if (!w.findLibraryCommand(name, &found, &error)) {
                        std::printf("lookup of %s failed: %s\n", qPrintable(name),
                                    qPrintable(error));
                        return 1;
                    }
                }
                us.push_back(t.nsecsElapsed() / 1e3 / lookups);
            }
            lookupUs[k] = medianOf(us);
            std::printf("%4d commands: shortcut rebuild %.3f ms, one lookup %.2f us\n", n,
                        shortcutMs[k], lookupUs[k]);
        }
        const double shortcutRatio = shortcutMs[1] / shortcutMs[0];
        const double lookupRatio = lookupUs[1] / lookupUs[0];
        std::printf("1000/100: shortcuts %.1fx, lookup %.1fx\n", shortcutRatio, lookupRatio);
        met = benchreport::bar("shortcut rebuild: 10x commands <= 12x time", shortcutRatio <= 12) &&
              met;
        met =
            benchreport::bar("command lookup: 10x commands <= 12x time", lookupRatio <= 12) && met;
    }

    // Start-up: the first window of a process pays for fonts and styles once; one warm-up.
    freshStore();
    startUpMs();
    std::vector<double> empty, stored;
    for (int r = 0; r < rounds; ++r) {
        freshStore();
        empty.push_back(startUpMs());
        freshStore();
        {
            QSettings s = store();
            CommandLibraryCodec::save(s, QStringLiteral("CommandLibrary/"), commands(1000));
            FrameTemplateCodec::save(s, QStringLiteral("FrameTemplateLibrary/"), templates(256));
            ScriptLibraryCodec::save(s, QStringLiteral("ScriptLibrary/"), scripts(100));
            s.sync();
        }
        stored.push_back(startUpMs());
    }
    const double emptyMs = medianOf(empty);
    const double storedMs = medianOf(stored);
    std::printf("start-up: empty store %.1f ms, 1000 commands + 256 templates + 100 scripts "
                "%.1f ms (%.2fx)\n",
                emptyMs, storedMs, storedMs / emptyMs);
    met = benchreport::bar("start-up with the stored libraries <= 2x the empty start-up",
                           storedMs <= 2 * emptyMs) &&
          met;
    freshStore();
    return met ? 0 : 1;
}
