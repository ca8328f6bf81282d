#pragma once

#include "bridge/bridge_types.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>

struct Settings;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

// Puts one port on a TCP port of this computer in a few answers: the TCP port, RFC 2217 or
// raw bytes (serving a remote port), whether other computers may connect and which
// addresses. It stores nothing and builds no bridge; the caller reads the answers.
class Rfc2217QuickShareDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        ShareViaRfc2217 = 0,
        LocalTcpServer = 1,
    };

    Rfc2217QuickShareDialog(const QString &portName, quint16 suggestedPort,
                            QWidget *parent = nullptr, Mode mode = ShareViaRfc2217);

    ProtocolMode protocol() const;
    int tcpPort() const;
    QStringList allowedPeers() const;
    // Whether the listener takes clients from other computers (off: this computer only).
    bool listenAllInterfaces() const;

private slots:
    void updateFieldVisibility();
    void updateExposureText();

private:
    Mode m_mode;
    QString m_portName;
    QRadioButton *m_rfc2217 = nullptr;
    QRadioButton *m_rawTcp = nullptr;
    QSpinBox *m_port = nullptr;
    QLabel *m_exposure = nullptr;
    QCheckBox *m_listenAll = nullptr;
    QCheckBox *m_restrict = nullptr;
    QLabel *m_hint = nullptr;
    QPlainTextEdit *m_addresses = nullptr;
};

// The first port from `start` upward that is not in `used`; `start` when none is free.
quint16 suggestRfc2217ListenPort(const QSet<quint16> &used, quint16 start);

// The bridge that serves pane `portIndex` on a built-in TCP listener at `tcpPort`.
BridgeConfig remoteSerialLocalServerConfig(int portIndex, quint16 tcpPort, ProtocolMode protocol,
                                           const QStringList &allowedPeers,
                                           bool listenAllInterfaces = false);

// A short label of a remote serial connection: "host:port" of an RFC 2217 client (an IPv6
// host in brackets), the remote port name of a live relay (else its share label), else "".
QString remoteSerialPortLabel(const Settings &settings);
