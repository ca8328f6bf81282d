/*
 * Shows the state of a transfer as text, a progress bar and a Cancel button. The strip starts
 * hidden, and each showSession() call fills it anew from the session passed in, without keeping
 * the pointer. Cancel only emits a signal; ending the transfer is up to the receiver.
 */
#include "transfer/filetransferbar.h"

#include "transfer/xfer_session.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

FileTransferBar::FileTransferBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fileTransferBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(8);
    m_status = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(12);
    m_progress->setMinimumWidth(120);
    m_info = new QLabel(this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress, 1);
    layout->addWidget(m_info);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &FileTransferBar::cancelRequested);
    hide();
}

void FileTransferBar::showSession(const FileTransferSession *session, qint64 nowMs)
{
    if (!session) {
        hide();
        return;
    }
    const XferProgress p = session->progress();
    const QString name = p.name.isEmpty() ? tr("(unnamed)") : p.name;
    const QString protocol = FileTransferSession::protocolLabel(session->config().protocol);
    QString status = session->config().direction == XferDirection::Send
                         ? tr("Sending %1 (%2)").arg(name, protocol)
                         : tr("Receiving %1 (%2)").arg(name, protocol);
    if (!session->peer().isEmpty())
        status += tr(" -> %1").arg(session->peer());
    m_status->setText(status);

    const QLocale locale;
    QString info;
    // The range is set on each call because the bar may come from the busy form of an earlier one.
    if (p.bytesTotal > 0) {
        m_progress->setRange(0, 100);
        // Multiplying first keeps the percentage in whole numbers: 512 of 2048 bytes gives 25. A
        // count beyond the total stays at 100.
        m_progress->setValue(int(qMin<qint64>(100, p.bytesDone * 100 / p.bytesTotal)));
        info = tr("%1 / %2 bytes").arg(locale.toString(p.bytesDone), locale.toString(p.bytesTotal));
    } else {
        // Without a total there is no percentage; equal ends make the bar show mere activity.
        m_progress->setRange(0, 0); // busy
        info = tr("%1 bytes").arg(locale.toString(p.bytesDone));
    }
    const double rate = session->bytesPerSecond(nowMs);
    if (rate > 0)
        info += tr("  %1 KB/s").arg(locale.toString(rate / 1024.0, 'f', 1));
    const qint64 left = session->secondsRemaining(nowMs);
    // Zero seconds is shown, while a negative value leaves this part out.
    if (left >= 0)
        info += tr("  %1s left").arg(left);
    if (p.retries > 0)
        info += tr("  %1 retries").arg(p.retries);
    m_info->setText(info);
    // The strip can also show a session that is not running, which leaves nothing to cancel.
    m_cancel->setEnabled(session->state() == FileTransferSession::Running);
    show();
}

QString FileTransferBar::statusText() const
{
    return m_status->text();
}

QString FileTransferBar::infoText() const
{
    return m_info->text();
}
