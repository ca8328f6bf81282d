#pragma once

// Drives one FileTransferSession on a QSerialPort the way a port pane does: received
// bytes go to the session alone, each step's bytes are queued and written, one
// single-shot timer follows the step's time-out, and the session hears when the port
// has written everything. Used by the real-peer tests and the benchmark.
//
// The session's clock may run faster than real time (setTimeScale): its waits of
// seconds then pass in a fraction of that, so a test of a time-out stays short while the
// peer program keeps its own real-time waits.

#include "transfer/xfer_session.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <memory>

class XferPortDriver : public QObject
{
public:
    explicit XferPortDriver(const QString &portPath)
    {
        m_port.setPortName(portPath);
        m_clock.start();
        m_xferTimer.setSingleShot(true);
        m_xferTimer.setTimerType(Qt::PreciseTimer);
        m_cancelTimer.setSingleShot(true);
        QObject::connect(&m_port, &QSerialPort::readyRead, this, [this] { onReadyRead(); });
        QObject::connect(&m_port, &QSerialPort::bytesWritten, this, [this] { onWritten(); });
        QObject::connect(&m_xferTimer, &QTimer::timeout, this, [this] {
            if (m_session)
                drive(m_session->tick(now()));
        });
        m_cancelTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_cancelTimer, &QTimer::timeout, this, [this] { finish(); });
    }

    bool open(QString *error)
    {
        m_port.setBaudRate(115200);
        if (!m_port.open(QIODevice::ReadWrite)) {
            *error = m_port.errorString();
            return false;
        }
        return true;
    }
    void close() { m_port.close(); }

    // The session's milliseconds pass `scale` times as fast as real ones.
    void setTimeScale(int scale) { m_scale = qMax(1, scale); }
    // Cancels as soon as the first data block after `bytes` acknowledged bytes has been
    // handed to the port, so the cancel sequence follows that block on the line at once.
    void cancelBehindBlock(qint64 bytes) { m_cancelBehind = bytes; }

    bool startSend(const XferConfig &config, const QString &path, QString *error)
    {
        m_session = std::make_unique<FileTransferSession>(config, QString());
        auto source = std::make_unique<XferFileSource>();
        if (!source->open(path, error)) {
            m_session.reset();
            return false;
        }
        m_session->setMeta(source->meta());
        m_session->setSource(std::move(source));
        begin();
        return true;
    }

    // The free space the next receive's sink is told of (none set: the volume's own).
    void setFreeSpaceQuery(XferFileSink::FreeSpaceQuery query) { m_freeSpace = std::move(query); }

    void startReceive(const XferConfig &config, const QString &folder, const QString &saveAs)
    {
        m_session = std::make_unique<FileTransferSession>(config, QString());
        auto sink =
            std::make_unique<XferFileSink>(folder, saveAs, QDateTime::currentSecsSinceEpoch());
        if (m_freeSpace)
            sink->setFreeSpaceQuery(m_freeSpace);
        m_session->setSink(std::move(sink));
        XferFileMeta meta;
        meta.name = saveAs;
        m_session->setMeta(meta);
        begin();
    }

    void cancel()
    {
        if (!m_session || m_session->state() == FileTransferSession::Cancelling)
            return;
        m_out.clear();
        m_xferTimer.stop();
        const XferStep step = m_session->beginCancel(FileTransferSession::CancelCause::User, now());
        startScaled(m_cancelTimer, m_session->cancelBudgetMs());
        if (step.bytes.isEmpty()) {
            finish();
            return;
        }
        m_pending = true;
        m_port.write(step.bytes);
    }

    bool finished() const { return m_finished; }
    const XferEnd &result() const { return m_end; }
    QString summary() const { return m_summary; }
    QStringList notices() const { return m_notices; }
    XferProgress lastProgress() const { return m_progress; }
    QByteArray strayInput() const { return m_stray; }
    QString sinkError() const { return m_sinkError; }

private:
    qint64 now() const { return m_clock.elapsed() * m_scale; }
    void startScaled(QTimer &timer, int sessionMs)
    {
        timer.start((sessionMs + m_scale - 1) / m_scale);
    }

    void begin()
    {
        m_finished = false;
        m_started = m_session->startedText();
        drive(m_session->start(now()));
    }

    void drive(const XferStep &step)
    {
        if (!m_session)
            return;
        if (!step.bytes.isEmpty()) {
            m_out += step.bytes;
            m_pending = true;
        }
        if (step.timeoutMs >= 0)
            startScaled(m_xferTimer, step.timeoutMs);
        else
            m_xferTimer.stop();
        if (!m_out.isEmpty()) {
            m_port.write(m_out);
            m_out.clear();
        }
        if (m_session->state() == FileTransferSession::Cancelling) {
            m_xferTimer.stop();
            if (!m_cancelTimer.isActive())
                startScaled(m_cancelTimer, m_session->cancelBudgetMs());
            if (!m_pending && !m_session->awaitsCancelAnswer())
                finish();
        } else if (m_session->state() == FileTransferSession::Completed) {
            finish();
        } else {
            m_progress = m_session->progress();
            if (m_cancelBehind >= 0 && step.bytes.size() > 128 &&
                m_progress.bytesDone >= m_cancelBehind) {
                m_cancelBehind = -1;
                cancel();
            }
        }
    }

    void onReadyRead()
    {
        const QByteArray data = m_port.readAll();
        if (m_session)
            drive(m_session->ingest(data, now()));
        else
            m_stray += data;
    }

    void onWritten()
    {
        if (m_port.bytesToWrite() > 0 || !m_out.isEmpty() || !m_pending)
            return;
        m_pending = false;
        if (!m_session)
            return;
        if (m_session->state() == FileTransferSession::Cancelling) {
            if (!m_session->awaitsCancelAnswer())
                finish();
        } else
            drive(m_session->egressDrained(now()));
    }

    void finish()
    {
        if (!m_session)
            return;
        m_xferTimer.stop();
        m_cancelTimer.stop();
        m_out.clear();
        m_session->finishCancel();
        if (m_session->sink())
            m_sinkError = m_session->sink()->errorText();
        m_summary = m_session->summaryText(now());
        m_end = m_session->end(now());
        m_notices = m_session->takeNotices();
        m_progress = m_session->progress();
        m_session.reset();
        m_finished = true;
    }

    QSerialPort m_port;
    QElapsedTimer m_clock;
    QTimer m_xferTimer;
    QTimer m_cancelTimer;
    int m_scale = 1;
    qint64 m_cancelBehind = -1;
    std::unique_ptr<FileTransferSession> m_session;
    QByteArray m_out;
    bool m_pending = false;
    bool m_finished = false;
    QString m_started;
    QString m_summary;
    XferEnd m_end;
    QStringList m_notices;
    XferProgress m_progress;
    QByteArray m_stray;
    QString m_sinkError;
    XferFileSink::FreeSpaceQuery m_freeSpace;
};
