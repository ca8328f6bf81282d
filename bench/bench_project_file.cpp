// The project file of a full work space: 16 panes with send histories at their cap, the
// command library at its limits (64 groups of 256 commands, 256 sequences), 256 frame
// templates and a 1 MiB script library. Times writing it (without and with the progress
// window) and reading it back, against writing and reading the same keys through one bare
// QSettings in the same run, and the same at a tenth of the content.
// Bars: each project time at most 2x the bare one; 10x the content at most ~12x the time.
// Run it with QT_QPA_PLATFORM=offscreen or under xvfb-run. Optional argument: rounds (5).
#include "app/mainwindow.h"
#include "port/utility.h"
#include "scripting/script_library_codec.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/send_history_policy.h"
#include "terminal/serialportwidget.h"

#include "bench_report.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

#include <cstdio>
#include <vector>

namespace {

// Scales every part of the content: 1.0 is the limits named above.
struct Content
{
    double share;
    int histories() const { return int(1000 * share); }
    int groups() const { return qMax(1, int(64 * share)); }
    int sequences() const { return qMax(1, int(256 * share)); }
    int templates() const { return qMax(1, int(256 * share)); }
    int scriptBytes() const { return int(1048576 * share); }
};

CommandLibrary library(const Content &c)
{
    CommandLibrary lib;
    for (int g = 0; g < c.groups(); ++g) {
        CommandGroup group;
        group.name = QStringLiteral("Group %1").arg(g);
        for (int i = 0; i < CommandLibrary::kMaxCommands; ++i) {
            Command command;
            command.name = QStringLiteral("cmd %1").arg(i);
            command.text = QStringLiteral("AT+X=%1").arg(i);
            group.commands << command;
        }
        lib.groups << group;
    }
    for (int s = 0; s < c.sequences(); ++s) {
        Sequence sequence;
        sequence.name = QStringLiteral("Seq %1").arg(s);
        for (int k = 0; k < 4; ++k) {
            SequenceStep step;
            step.command.text = QStringLiteral("AT%1").arg(k);
            sequence.steps << step;
        }
        lib.sequences << sequence;
    }
    return lib;
}

QList<FrameTemplate> frameTemplates(const Content &c)
{
    QList<FrameTemplate> list;
    for (int i = 0; i < c.templates(); ++i) {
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

ScriptLibrary scripts(const Content &c)
{
    ScriptLibrary lib;
    const int perScript = ScriptLibraryCodec::kMaxSourceBytes - 16;
    for (int left = c.scriptBytes(), i = 0; left > 0; left -= perScript, ++i)
        lib.scripts.append({QStringLiteral("Script %1").arg(i),
                            QStringLiteral("-- %1\n").arg(i) +
                                QString(qMin(left, perScript) - 8, QLatin1Char('x'))});
    return lib;
}

void fill(MainWindow &w, const Content &c)
{
    testsupport::FakePrompts prompts;
    while (w.livePortWidgets().size() < 16) {
        prompts.answerDialog([](QDialog *d) {
            d->findChild<QPushButton *>(QStringLiteral("pbOK"))->click();
            return d->result();
        });
        w.findChild<QAction *>(QStringLiteral("acEditAdd"))->trigger();
    }
    for (SerialPortWidget *pane : w.livePortWidgets()) {
        QStringList history;
        for (int i = 0; i < c.histories(); ++i)
            history << QStringLiteral("send %1 %2").arg(pane->portIndex()).arg(i);
        pane->setSendHistory(history);
    }
    w.setCommandLibrary(library(c), false);
    w.setFrameTemplates(frameTemplates(c), false, {});
    w.setScriptLibrary(scripts(c), false);
}

// The same keys through one bare store: every value of the written file copied into a new
// file (a write) and every value read (a read).
double bareWrite(const QString &from, const QString &to)
{
    QSettings source(from, QSettings::IniFormat);
    const QStringList keys = source.allKeys();
    QList<QVariant> values;
    for (const QString &k : keys)
        values << source.value(k);
    QFile::remove(to);
    QElapsedTimer t;
    t.start();
    QSettings target(to, QSettings::IniFormat);
    for (int i = 0; i < keys.size(); ++i)
        target.setValue(keys.at(i), values.at(i));
    target.sync();
    return double(t.nsecsElapsed()) / 1e6;
}

double bareRead(const QString &path)
{
    QElapsedTimer t;
    t.start();
    QSettings source(path, QSettings::IniFormat);
    qsizetype n = 0;
    for (const QString &k : source.allKeys())
        n += source.value(k).toString().size();
    volatile qsizetype keep = n;
    (void)keep;
    return double(t.nsecsElapsed()) / 1e6;
}

struct Figures
{
    double write = 0, writeShown = 0, read = 0, bareWrite = 0, bareRead = 0;
};

// What the event loop of a running program has done by the time the user saves: without
// it the first progress step would run the whole backlog of building the panes.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Figures measure(const Content &content, int rounds, const QString &folder)
{
    MainWindow w;
    fill(w, content);
    std::vector<double> write, shown, read, bw, br;
    for (int r = 0; r < rounds; ++r) {
        const QString a = folder + QStringLiteral("/a.vyn");
        const QString b = folder + QStringLiteral("/b.vyn");
        QFile::remove(a);
        settle();
        QElapsedTimer t;
        t.start();
        w.writeSettingFile(a, false);
        write.push_back(double(t.nsecsElapsed()) / 1e6);
        QFile::remove(a);
        settle();
        t.restart();
        w.writeSettingFile(a, true);
        shown.push_back(double(t.nsecsElapsed()) / 1e6);
        bw.push_back(bareWrite(a, b));
        br.push_back(bareRead(a));
        MainWindow reader;
        settle();
        t.restart();
        reader.readProjectForTest(a);
        read.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return {benchreport::medianOf(write), benchreport::medianOf(shown), benchreport::medianOf(read),
            benchreport::medianOf(bw), benchreport::medianOf(br)};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    setSerialPortLister([] { return QList<SerialPortListing>(); });
    {
        QSettings s(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
        s.setValue(QStringLiteral("PrivacyConsentAsked"), 1);
        s.setValue(QStringLiteral("OpenLastConnection"), false);
    }
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    testsupport::TempFolder folder;

    const Figures full = measure({1.0}, rounds, folder.path());
    const Figures tenth = measure({0.1}, rounds, folder.path());
    const qint64 size = QFileInfo(folder.filePath(QStringLiteral("a.vyn"))).size();
    std::printf("project of a tenth: %lld bytes on disk\n", qlonglong(size));
    for (const auto &[name, f] : {std::pair{"full", full}, std::pair{"tenth", tenth}})
        std::printf("%-5s write %.1f ms, with progress %.1f ms, read %.1f ms; bare write %.1f "
                    "ms, bare read %.1f ms\n",
                    name, f.write, f.writeShown, f.read, f.bareWrite, f.bareRead);
    bool all = true;
    all &= benchreport::bar("write <= 2x bare write", full.write <= 2 * full.bareWrite);
    all &= benchreport::bar("write with progress <= 2x bare write",
                            full.writeShown <= 2 * full.bareWrite);
    all &= benchreport::bar("read <= 2x bare read", full.read <= 2 * full.bareRead);
    std::printf("10x content: write %.1fx, read %.1fx\n", full.write / tenth.write,
                full.read / tenth.read);
    all &= benchreport::bar("10x content write <= ~12x", full.write <= 12 * tenth.write);
    all &= benchreport::bar("10x content read <= ~12x", full.read <= 12 * tenth.read);
    return all ? 0 : 1;
}
