#pragma once

#include "transfer/xfer_file_io.h"
#include "transfer/xfer_xmodem.h"

#include <QString>
#include <QStringList>

#include <memory>

// One file transfer on one port pane: owns the codec and the file source or sink,
// turns the codec's steps into a session state with a cancel cause, and produces the
// rate, the remaining time, the pane's texts and the XferEnd record. No I/O and no
// timer: the pane passes the time, writes the returned bytes and reports them written.
class FileTransferSession
{
public:
    enum class CancelCause : int {
        User = 0,
        Device = 1,
        Protocol = 2,
        ConnectionClosed = 3,
        ConnectionLost = 4,
    };

    enum State : int {
        Idle = 0,
        Running = 1,
        Cancelling = 2,
        Completed = 3,
        Ended = 4,
    };

    FileTransferSession(const XferConfig &config, const QString &peer);
    ~FileTransferSession();
    FileTransferSession(const FileTransferSession &) = delete;
    FileTransferSession &operator=(const FileTransferSession &) = delete;

    void setSource(std::unique_ptr<XferFileSource> source);
    void setSink(std::unique_ptr<XferFileSink> sink);
    // The file as the owner describes it before start.
    void setMeta(const XferFileMeta &meta) { m_meta = meta; }
    const XferFileMeta &meta() const { return m_meta; }

    XferStep start(qint64 now);
    XferStep ingest(const QByteArray &bytes, qint64 now);
    XferStep tick(qint64 now);
    XferStep egressDrained(qint64 now);
    XferStep beginCancel(CancelCause cause, qint64 now);
    void finishCancel();
    // While cancelling a send: the device has not yet been given a second chance to see
    // the cancel sequence. The owner keeps the session until then or until the cancel
    // time runs out, and passes what the device sends to ingest.
    bool awaitsCancelAnswer() const;

    bool ownsPeer(const QString &peer) const;
    qint32 cancelBudgetMs() const;
    XferProgress progress() const;
    double bytesPerSecond(qint64 now) const;
    qint64 secondsRemaining(qint64 now) const;
    // Whole seconds left at the rate so far; -1 when unknown.
    static qint64 remainingSeconds(qint64 done, qint64 total, qint64 elapsedMs);
    static QString protocolLabel(XferProtocol protocol);
    QString startedText() const;
    QString summaryText(qint64 now) const;
    QString cancelledText() const;
    XferEnd end(qint64 now) const;
    QStringList takeNotices();
    void noteSinkOutcome(bool completed);

    const XferConfig &config() const { return m_config; }
    QString peer() const { return m_peer; }
    int state() const { return m_state; }
    CancelCause cause() const { return m_cause; }
    XferError error() const { return m_error; }
    QString errorText() const { return m_errorText; }
    QString keptPath() const { return m_keptPath; }
    const XmodemCodec &codec() const { return m_codec; }
    XferFileSink *sink() const { return m_sink.get(); }

private:
    XferStep classify(XferStep step, qint64 now);
    XferStep answerDuringCancel(const QByteArray &bytes);
    qint64 elapsedMs(qint64 now) const;

    XferConfig m_config;
    QString m_peer;
    int m_state = Idle;
    CancelCause m_cause = CancelCause::User;
    XmodemCodec m_codec;
    std::unique_ptr<XferFileSource> m_source;
    std::unique_ptr<XferFileSink> m_sink;
    XferFileMeta m_meta;
    XferError m_error = XferError::None;
    QString m_errorText;
    QStringList m_notices;
    qint64 m_startedAt = 0;
    qint64 m_endedAt = 0;
    qint64 m_finalBytes = 0;
    QString m_keptPath;
    bool m_cancelAnswerDue = false;
};
