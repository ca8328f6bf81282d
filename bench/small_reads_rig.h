#pragma once

// Panes fed as boards feed them: each on its own socat pty pair, a writer process writing one
// line at a time to every far end at a steady rate, so that each line arrives as a read of
// its own. What the benchmarks of small reads share: the writer, the panes (default display
// options, a plain log each) and the figures of the span index. Header only.
#include "port/settings_service.h"
#include "support/listed_ports.h"
#include "support/peak_memory.h"
#include "support/test_support.h"
#include "terminal/display_span_index.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/span_index_room.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace smallreads {

// Writes lines of `length` bytes (a counter, letters, a line feed) to every device named, one
// write a line, `rate` lines a second to each, until a line on its input; then prints
// "written N" (lines to each device) and keeps the devices open until a second line, so that
// nothing is lost while the reader still reads. Late writes catch up at once.
inline const char *const kLineWriter = R"(
import os, sys, time, select
rate, length = float(sys.argv[1]), int(sys.argv[2])
fds = [os.open(p, os.O_WRONLY | os.O_NOCTTY) for p in sys.argv[3:]]
letters = b'abcdefghijklmnopqrstuvwxyz' * 40
start = time.monotonic()
n = 0
while True:
    wait = start + n / rate - time.monotonic()
    if wait > 0:
        if select.select([sys.stdin], [], [], wait)[0]:
            break
        continue
    head = b'%08d ' % n if length > 10 else b''
    line = (head + letters)[:length - 1] + b'\n'
    for fd in fds:
        os.write(fd, line)
    n += 1
sys.stdin.readline()
print('written', n, flush=True)
sys.stdin.readline()
)";

// The event loop's worst gap: a 10 ms timer that keeps the longest time between its runs,
// and apart the longest of the gaps over which `marked` (asked at each run, when given)
// says something happened, such as a view trimmed.
class GapProbe
{
public:
    explicit GapProbe(std::function<bool()> marked = {}) : m_marked(std::move(marked))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstNs = std::max(m_worstNs, now - m_lastNs);
            if (m_marked && m_marked())
                m_worstMarkedNs = std::max(m_worstMarkedNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The worst gap since start() or the last call, in ms.
    double takeWorstMs() { return double(std::exchange(m_worstNs, 0)) / 1e6; }
    // The worst of the marked gaps since start() or the last call, in ms.
    double takeWorstMarkedMs() { return double(std::exchange(m_worstMarkedNs, 0)) / 1e6; }

private:
    std::function<bool()> m_marked;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
    qint64 m_worstMarkedNs = 0;
};

// The span index's holding: the room its arrays keep, beside its count of bytes.
struct IndexFigures
{
    qint64 entries = 0;
    qint64 count = 0;
    qint64 room = 0;
};

inline IndexFigures indexFigures(const DisplaySpanIndex &index)
{
    IndexFigures figures;
    figures.entries = qint64(index.entries().size());
    figures.count = index.byteCount();
    figures.room = spanIndexRoom(index);
    return figures;
}

// One pane on its own pty pair, with a plain log in `folder`, and what its taps received.
// The pty pair first (start()), then, once the port listing names it, the pane (makePane()).
struct FedPane
{
    testsupport::PtyPair pty;
    std::unique_ptr<SerialPortWidget> pane;
    QString logPath;
    qint64 tapped = 0;

    void makePane(const QString &folder, int index)
    {
        pane = std::make_unique<SerialPortWidget>();
        pane->applySettings(SettingsService::defaultPortSettings(pty.portA()));
        logPath = QStringLiteral("%1/pane%2.log").arg(folder).arg(index);
        pane->applyFormatSetting(
            panetest::plainLogFormat(SettingsService::defaultFormatSettings(), logPath));
        QObject::connect(pane.get(), &SerialPortWidget::rxTapped, pane.get(),
                         [this](const QByteArray &bytes) { tapped += bytes.size(); });
    }

    QTextDocument *document() const
    {
        return pane->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->document();
    }

    // Whether the record, the log and the taps hold all `bytes` the writer sent.
    bool complete(qint64 bytes) const
    {
        return pane->sessionRecorder().stats().totalRxBytes == bytes &&
               pane->receivedByteCount() == bytes && tapped == bytes &&
               panetest::logBody(logPath).size() == bytes;
    }
};

// Makes `count` pty pairs, lists their near ends, then the panes over them; empty on failure.
inline std::vector<std::unique_ptr<FedPane>> makePanes(int count, const QString &folder,
                                                       std::unique_ptr<testsupport::ListedPorts> *ports)
{
    std::vector<std::unique_ptr<FedPane>> panes;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        auto fed = std::make_unique<FedPane>();
        QString error;
        if (!fed->pty.start(&error)) {
            std::printf("a pty pair could not start: %s\n", qPrintable(error));
            return {};
        }
        names << fed->pty.portA();
        panes.push_back(std::move(fed));
    }
    *ports = std::make_unique<testsupport::ListedPorts>(names);
    for (int i = 0; i < count; ++i)
        panes[size_t(i)]->makePane(folder, i);
    return panes;
}

// The writer over the far ends of `panes`.
inline std::unique_ptr<QProcess> startWriter(const std::vector<std::unique_ptr<FedPane>> &panes,
                                             double rate, int length)
{
    QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(kLineWriter),
                          QString::number(rate), QString::number(length)};
    for (const auto &fed : panes)
        arguments << fed->pty.portB();
    auto writer = testsupport::startSystemPython(arguments);
    writer->waitForStarted(5000);
    return writer;
}

// Stops the writer's lines; the count of lines it wrote to each device, -1 when unknown.
inline qint64 stopWriter(QProcess &writer)
{
    writer.write("stop\n");
    QString error;
    const auto line = testsupport::waitForPeerLine(&writer, &error, 10000);
    if (!line || !line->startsWith("written "))
        return -1;
    return line->mid(8).toLongLong();
}

inline void releaseWriter(QProcess &writer)
{
    writer.write("go\n");
    writer.waitForFinished(10000);
}

} // namespace smallreads
