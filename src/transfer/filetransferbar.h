#pragma once

#include <QWidget>

class FileTransferSession;
class QLabel;
class QProgressBar;
class QPushButton;

// The thin strip under a port pane that follows a running transfer and offers Cancel.
class FileTransferBar : public QWidget
{
    Q_OBJECT

public:
    explicit FileTransferBar(QWidget *parent = nullptr);

    // Shows the session's progress at `nowMs` on the pane's transfer clock; hides the
    // strip for null.
    void showSession(const FileTransferSession *session, qint64 nowMs);

    QString statusText() const;
    QString infoText() const;

signals:
    void cancelRequested();

private:
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_info = nullptr;
    QPushButton *m_cancel = nullptr;
};
