#pragma once

#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_link.h"
#include "bridge/bridge_types.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

class BridgeManager;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;

// Amounts of the bridge dialogs: "%1 B" below 1024 (negative values too), else KB or MB
// with one decimal.
QString formatBridgeBytes(qint64 n);

// The entries of a one-per-line address list: split at line feeds, each trimmed, empty ones
// dropped, in order.
QStringList bridgeLineEntries(const QString &text);

// The two-minute traffic graph of one bridge: A to B above the middle line, B to A below,
// seconds with dropped data overlaid in red. It only paints the samples it is given.
class BridgeSparkline : public QWidget
{
    Q_OBJECT

public:
    explicit BridgeSparkline(QWidget *parent = nullptr);

    void setSamples(const QList<BridgeLink::Sample> &samples);
    const QList<BridgeLink::Sample> &samples() const { return m_samples; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<BridgeLink::Sample> m_samples;
};

// The form in which one bridge is created or changed: endpoints and access, protocol,
// framing, flow control and fan-out, and the capture file, on three scrolling tabs. Fields
// it does not show pass through from the configuration it was opened with. It validates
// nothing against other bridges; that is the manager's.
class BridgeEditDialog : public QDialog
{
    Q_OBJECT

public:
    BridgeEditDialog(const QList<QString> &portNames, const BridgeConfig &config,
                     QWidget *parent = nullptr);

    BridgeConfig config() const;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void updateFieldVisibility();

private:
    void buildUi(const QList<QString> &portNames);
    void applyConfig(const BridgeConfig &config);
    void sizeToContents();
    void updateListenWarning();
    void browseCaptureFile();

    BridgeConfig m_original;
    bool m_shownOnce = false;

    QTabWidget *m_tabs = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QFormLayout *m_endpointsForm = nullptr;
    QFormLayout *m_accessForm = nullptr;
    QFormLayout *m_protocolForm = nullptr;
    QFormLayout *m_framingForm = nullptr;
    QFormLayout *m_flowForm = nullptr;

    QLineEdit *m_name = nullptr;
    QComboBox *m_endA = nullptr;
    QComboBox *m_direction = nullptr;
    QComboBox *m_endB = nullptr;
    QSpinBox *m_listenPort = nullptr;
    QCheckBox *m_enabled = nullptr;
    QCheckBox *m_autoOpen = nullptr;
    QCheckBox *m_showForwarded = nullptr;

    QPlainTextEdit *m_allowedPeers = nullptr;
    QCheckBox *m_listenAll = nullptr;
    QLabel *m_listenWarning = nullptr;

    QComboBox *m_protocol = nullptr;
    QSpinBox *m_modbusTimeout = nullptr;
    QLabel *m_protocolHint = nullptr;

    QComboBox *m_framingMode = nullptr;
    QSpinBox *m_idleGap = nullptr;
    QLineEdit *m_delimiter = nullptr;
    QSpinBox *m_fixedLength = nullptr;
    QSpinBox *m_maxBytes = nullptr;
    QSpinBox *m_maxHold = nullptr;

    QSpinBox *m_bufferLimit = nullptr;
    QComboBox *m_overflow = nullptr;
    QComboBox *m_fanout = nullptr;
    QSpinBox *m_answerTimeout = nullptr;
    QLabel *m_arbiterHint = nullptr;
    QComboBox *m_udpTarget = nullptr;
    QCheckBox *m_floodGuard = nullptr;

    QCheckBox *m_logEnabled = nullptr;
    QLineEdit *m_logFile = nullptr;
    QPushButton *m_browse = nullptr;
    QComboBox *m_logFormat = nullptr;
    QSpinBox *m_logRotate = nullptr;
};

// The list of every bridge with its live state, figures and traffic graph, and the
// commands that create, edit, delete and resume bridges. It owns no bridge state: rows are
// read from the manager and its links, and every change goes through the manager.
class BridgeDialog : public QDialog
{
    Q_OBJECT

public:
    BridgeDialog(BridgeManager *manager, const QList<QString> &portNames,
                 QWidget *parent = nullptr);

    int selectedRow() const;
    BridgeConfig suggestedConfig() const;

private slots:
    void refreshList();
    void refreshStats();
    void onAdd();
    void onEdit();
    void onRemove();
    void onResume();
    void onSelectionChanged();

private:
    BridgeManager *m_manager = nullptr;
    QList<QString> m_portNames;
    QTreeWidget *m_list = nullptr;
    QLabel *m_stats = nullptr;
    BridgeSparkline *m_sparkline = nullptr;
    QLabel *m_arbiterLine = nullptr;
    QLabel *m_throttleNote = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_resume = nullptr;
    QTimer *m_timer = nullptr;
};
