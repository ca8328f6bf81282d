#pragma once

#include "port/port_settings.h"
#include "transfer/xfer_xmodem.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Collects what a transfer needs before it starts: protocol, block size, the file to send
// or the folder to receive into, the name for receives without one and the receive size
// limit. Remembers the last choices in the per-user settings and warns about protocol
// limits. Used once: built, executed, read, destroyed.
class FileTransferDialog : public QDialog
{
    Q_OBJECT

public:
    FileTransferDialog(XferDirection direction, const Settings &settings,
                       const QStringList &clients, const QString &peer, QWidget *parent = nullptr);

    XferConfig config() const;
    QString path() const;
    // The "Save as" name, trimmed; "received.bin" when empty.
    QString saveAsName() const;
    QString protocolHint() const;
    void refreshEnabledState();
    void browse();
    // The "Keep this window open afterwards" box; nothing else reads it.
    bool keepOpenAfterwards() const;
    // The client row's choice while the row is shown (a TCP server), else empty.
    QString peer() const;

    // The connection summary of the first line for these settings.
    static QString connectionSummary(const Settings &settings);
    // The folder a direction starts in: its stored key, else the Downloads folder.
    static QString storedFolder(XferDirection direction);

private:
    void storeAndAccept();
    XferProtocol protocol() const;
    bool flowOk() const;

    XferDirection m_direction;
    Settings m_settings;
    QComboBox *m_protocol = nullptr;
    QComboBox *m_blockSize = nullptr;
    QComboBox *m_client = nullptr;
    QLabel *m_clientLabel = nullptr;
    QLineEdit *m_path = nullptr;
    QLineEdit *m_saveAs = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_saveAsLabel = nullptr;
    QLabel *m_blockSizeLabel = nullptr;
    QCheckBox *m_keepOpen = nullptr;
    QSpinBox *m_sizeCap = nullptr;
    QLabel *m_sizeCapLabel = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
