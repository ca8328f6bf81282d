// Memory of a pane whose far end stops reading: a TCP client pane to a loopback server
// that accepts and never reads, first with a 64 KiB text looped every 10 ms for a while,
// then with pieces of 1 MiB (each its own bytes, as a bridge's are) offered through the
// pane's write entry, as bridges and the console write. Prints what was taken, what waits,
// the sent count and the growth of the resident memory.
// Bars: the queue never holds more than 16 MiB; the loop stops with a message; the sent
// count is what left (taken less what waits); each run grows the memory by less than 64 MB.
// Arguments: --seconds=N, how long the loop runs at most (default 20); --mib=N, the MiB
// offered through the write entry (default 256).
#include "bench_report.h"

#include "port/settings_service.h"
#include "support/peak_memory.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>

using Access = SerialPortWidgetTestAccess;

namespace {

constexpr qint64 kLimit = 16 * 1024 * 1024;
constexpr qint64 kGrowthBarKiB = 64 * 1000;

// A TCP client pane connected to a server that accepts and then reads nothing (its socket
// takes 4 KiB and stops).
struct DeafServerPane
{
    panetest::NoPorts ports;
    SerialPortWidget pane;
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;

    bool connect()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        pane.applySettings(SettingsService::defaultPortSettings(QString()));
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.DisplaySendMsg = false;
        pane.applyFormatSetting(f);
        Settings s = pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = server.serverPort();
        pane.applySettings(s);
        pane.start();
        if (!server.waitForNewConnection(5000))
            return false;
        peer.reset(server.nextPendingConnection());
        peer->setParent(nullptr);
        peer->setReadBufferSize(4096);
        return testsupport::waitUntil([&] { return pane.portIsOpen(); });
    }
};

// The bytes of every write the pane took, as its listeners hear of them (the session
// record keeps only its budget's worth).
struct TakenBytes
{
    explicit TakenBytes(SerialPortWidget &pane)
    {
        QObject::connect(&pane, &SerialPortWidget::txTapped, &pane,
                         [this](const QByteArray &bytes) { total += bytes.size(); });
    }
    qint64 total = 0;
};

void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Figures
{
    qint64 taken = 0;
    qint64 waiting = 0;
    qint64 peakWaiting = 0;
    qint64 sent = 0;
    qint64 growthKiB = 0;
    QString message;
};

void print(const char *what, const Figures &f)
{
    std::printf("%s: taken %lld B, waiting %lld B (peak %lld B), Tx %lld B, memory +%lld KiB\n",
                what, f.taken, f.waiting, f.peakWaiting, f.sent, f.growthKiB);
    if (!f.message.isEmpty())
        std::printf("  message: %s\n", qPrintable(f.message));
}

Figures loopRun(int seconds, bool *stopped)
{
    Figures f;
    DeafServerPane rig;
    if (!rig.connect()) {
        std::printf("the TCP client pane did not connect\n");
        return f;
    }
    const TakenBytes taken(rig.pane);
    rig.pane.setSendText(QString(65536, QLatin1Char('L')), false);
    rig.pane.findChild<QSpinBox *>("sendIntervelSB")->setValue(10);
    auto *loop = rig.pane.findChild<QCheckBox *>("autoSendBox");
    auto *status = rig.pane.findChild<QStatusBar *>("statusbar");
    QObject::connect(status, &QStatusBar::messageChanged, status, [&](const QString &text) {
        if (text.startsWith(QLatin1String("Loop stopped")))
            f.message = text;
    });
    spinFor(200);
    const qint64 before = testsupport::residentKiB();
    testsupport::resetPeakResident();
    loop->click();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000 && loop->isChecked()) {
        spinFor(10);
        f.peakWaiting = std::max(f.peakWaiting, rig.pane.pendingBytes());
    }
    *stopped = !loop->isChecked();
    std::printf("loop %s after %.1f s\n", *stopped ? "stopped" : "still running",
                clock.elapsed() / 1000.0);
    f.taken = taken.total;
    f.waiting = rig.pane.pendingBytes();
    f.sent = rig.pane.sentByteCount();
    f.growthKiB = testsupport::peakResidentKiB() - before;
    return f;
}

Figures writeEntryRun(int mib)
{
    Figures f;
    DeafServerPane rig;
    if (!rig.connect()) {
        std::printf("the TCP client pane did not connect\n");
        return f;
    }
    BridgeSink &entry = rig.pane;
    spinFor(200);
    const qint64 before = testsupport::residentKiB();
    testsupport::resetPeakResident();
    int refused = 0;
    for (int i = 0; i < mib; ++i) {
        const QByteArray piece(1 << 20, char('a' + i % 26));
        const qint64 took = entry.writeBytes(piece, QString());
        if (took > 0)
            f.taken += took;
        else
            ++refused;
        f.peakWaiting = std::max(f.peakWaiting, entry.pendingBytes());
        QCoreApplication::processEvents();
    }
    spinFor(200);
    f.waiting = entry.pendingBytes();
    f.sent = rig.pane.sentByteCount();
    f.growthKiB = testsupport::peakResidentKiB() - before;
    f.message = rig.pane.findChild<QStatusBar *>("statusbar")->currentMessage();
    std::printf("write entry: %d pieces of 1 MiB offered, %d refused\n", mib, refused);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    double secondsOption = 20;
    double mibOption = 256;
    benchreport::parseArgs(argc, argv, "[--seconds=N] [--mib=N]",
                           {{"seconds", &secondsOption}, {"mib", &mibOption}});
    const int seconds = std::max(1, int(secondsOption));
    const int mib = std::max(1, int(mibOption));

    bool allMet = true;
    bool stopped = false;
    const Figures loop = loopRun(seconds, &stopped);
    print("send loop, 64 KiB every 10 ms", loop);
    allMet &= benchreport::bar("loop: queue never above 16 MiB", loop.peakWaiting <= kLimit);
    allMet &= benchreport::bar("loop stops with a message", stopped && !loop.message.isEmpty());
    allMet &= benchreport::bar("loop: Tx is what left", loop.sent == loop.taken - loop.waiting);
    allMet &= benchreport::bar("loop: memory growth under 64 MB", loop.growthKiB < kGrowthBarKiB);

    const Figures entry = writeEntryRun(mib);
    print("write entry", entry);
    allMet &=
        benchreport::bar("write entry: queue never above 16 MiB", entry.peakWaiting <= kLimit);
    allMet &=
        benchreport::bar("write entry: Tx is what left", entry.sent == entry.taken - entry.waiting);
    allMet &=
        benchreport::bar("write entry: memory growth under 64 MB", entry.growthKiB < kGrowthBarKiB);
    std::printf("%s\n", allMet ? "all bars met" : "some bars missed");
    return 0;
}
