#pragma once

#include "port/settings_service.h"
#include "support/listed_ports.h"
#include "support/test_support.h"
#include "port/utility.h"
#include "terminal/receive_find_bar.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_test_access.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>

#include <functional>

// Small pieces the pane's tests share: a port list for one test, the notes of a record, a
// pane made as the main window makes it, and the body of a log file.
namespace panetest {

using testsupport::ListedPorts;

// No serial ports at all.
class NoPorts : public ListedPorts
{
public:
    NoPorts() : ListedPorts(QStringList()) {}
};

inline QStringList noteTexts(const SessionRecorder &record)
{
    QStringList notes;
    for (const SessionEvent &event : record.events()) {
        if (event.kind == 2) // a note
            notes << event.text;
    }
    return notes;
}

template <typename T> T *child(QObject &o, const QString &name)
{
    T *found = o.findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

inline QTextBrowser *viewOf(SerialPortWidget &pane)
{
    return child<QTextBrowser>(pane, "textBrowser");
}

inline ReceiveFindBar *barOf(SerialPortWidget &pane)
{
    return child<ReceiveFindBar>(pane, "receiveFindBar");
}

inline QString viewText(SerialPortWidget &pane)
{
    return viewOf(pane)->toPlainText();
}

// A fresh pane as the main window makes it: built, then given its records.
struct ReadyPane
{
    NoPorts ports;
    SerialPortWidget pane;
    ReadyPane()
    {
        pane.applySettings(SettingsService::defaultPortSettings(QString()));
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
    }
};

// One piece of traffic as the pane queues it: data and raw bytes alike, stamped now.
inline rxData queuedPiece(const QByteArray &bytes, int direction = RxDirection,
                          const QString &peer = {})
{
    rxData piece;
    piece.time = QDateTime::currentDateTime();
    piece.dir = direction;
    piece.data = bytes;
    piece.raw = bytes;
    piece.peer = peer;
    return piece;
}

// The record of a network mode that opens on loopback without a peer: a TCP server or a
// UDP endpoint on a port that was free a moment ago.
inline Settings listening(Settings s, int mode)
{
    s.mode = mode;
    if (mode == TcpServerMode)
        s.targetPort = testsupport::freeLoopbackTcpPort();
    s.udpServerPort = s.udpLocalPort = testsupport::freeLoopbackUdpPort();
    return s;
}

// A format whose log is the received bytes and nothing else: no stamps, no hour marks,
// no line feeds of its own; written to `path`.
inline FormatSetting plainLogFormat(FormatSetting format, const QString &path)
{
    format.LogSaveFlag = true;
    format.LogFilePath = path;
    format.LogFileName = path;
    format.LogTimestampEnabled = false;
    format.NeedHourTimeStamp = false;
    format.LogAppend = false;
    format.LogPromptForName = false;
    format.DisplayMsgTime = false;
    format.RxAutoFeedLine = false;
    return format;
}

// What a log file holds after its header (which ends with the pane's " Baudrate: " line
// and a blank line).
inline QByteArray logBody(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    const qsizetype baud = all.indexOf("\n Baudrate: ");
    if (baud < 0)
        return {};
    const qsizetype end = all.indexOf("\n\n", baud);
    return end < 0 ? QByteArray() : all.mid(end + 2);
}

// The temporary folder of a LoggingPane, a base of its own so that it goes after the pane:
// the pane writes its log's last lines as it goes, and the log writer would create the
// folder again.
struct LogFolder
{
    testsupport::TempFolder folder;
};

// A pane whose log is the received text alone, in a temporary folder.
struct LoggingPane : LogFolder, ReadyPane
{
    QString logPath = folder.filePath("pane.log");
    explicit LoggingPane(int displayBufferSize = 10485760)
    {
        FormatSetting f = plainLogFormat(pane.formatSettings(), logPath);
        f.DisplayBufferSize = displayBufferSize;
        pane.applyFormatSetting(f);
    }
    // The log after a flush.
    QByteArray log()
    {
        pane.flushLog();
        return logBody(logPath);
    }
};

// Runs `tick` every `intervalMs` and keeps the largest gap between two runs, so a test
// or benchmark sees how long the event loop was held up.
class LoopProbe : public QObject
{
public:
    explicit LoopProbe(int intervalMs = 5) : m_intervalMs(intervalMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_worstNs = std::max(m_worstNs, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = -1;
        m_worstNs = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double worstGapMs() const { return double(m_worstNs) / 1e6; }

private:
    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_worstNs = 0;
};

} // namespace panetest
