#pragma once

#include "console/relay_target_dialog.h"
#include "port/port_settings.h"
#include "port/utility.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

class QComboBox;
class QIntValidator;
class QLineEdit;
class Ui_ConnectionSettingsWidget;

// Appends one entry per usable serial port to a port list: the name without a leading
// "cu.", with " (description)" when there is one, and as item data the six texts name,
// description, manufacturer, system location and the vendor and product ids (lower-case
// hex, empty for 0); "Default (COM2)" when no port is listed. Returns the ports listed.
int appendSerialPortEntries(QComboBox *box);
// The same entries for the given ports only, with no default entry.
void appendSerialPortEntries(QComboBox *box, const QList<SerialPortListing> &ports);
// The entry whose item data names exactly this port (first text of its list), or -1.
int findSerialPortEntry(const QComboBox *box, const QString &portName);
// Selects the entry of this very port and returns its index. A port the listing lacks (a
// pty link, a port of another driver) gets an entry of its own after the listed ones, so
// that the box shows the device in use and reading it back gives the same name; a box holds
// at most one such entry. An empty name changes nothing and returns -1.
int selectSerialPortEntry(QComboBox *box, const QString &portName);
// Whether the entry is one selectSerialPortEntry added for an unlisted port.
bool isUnlistedSerialPortEntry(const QComboBox *box, int index);

// The rules and fixed lists the connection editors share (the pane's form and the
// settings panel).
namespace connectionform {
// A decimal whole number that fits a signed 32-bit int; anything else reads as 0.
int readNumber(const QString &text);
// A decimal number below 65536; anything else reads as 0.
quint16 readPort16(const QString &text);
// A host that was read moves to the end of the history (most recent last); a blank host
// leaves the history alone.
void rememberHost(Settings &settings, const QString &host);
// The history plus the record's host when the history lacks it; the box shows the
// record's host, else the newest entry.
QStringList shownHosts(const Settings &settings);
void loadHostBox(QComboBox *box, const Settings &settings);
bool isStringList(const QVariant &data);
void addItems(QComboBox *box, const QList<std::pair<const char *, int>> &items);
// The rate box and the four framing boxes of one page.
struct FramingBoxes
{
    QComboBox *baudRate;
    QComboBox *dataBits;
    QComboBox *parity;
    QComboBox *stopBits;
    QComboBox *flowControl;
};
// The rate from the rate box's text (number rule), the framing values with their texts;
// a box without a selection gives 0 and an empty text.
void readFraming(const FramingBoxes &boxes, Settings *settings);
// The serial lists (rates with "Custom" last, data bits on 8, parity, stop bits, flow).
void fillSerialLists(const FramingBoxes &boxes);
void fillModeList(QComboBox *modeBox);
void fillBindLists(QComboBox *tcpServerBind, QComboBox *udpServerBind);
// The relay page's device and port texts: the chosen device's text, else "Invite code" for
// an invitation, else the device id; the port name, else the share's label.
void showRelayTarget(QLineEdit *device, QLineEdit *port, const Settings &settings,
                     const QString &deviceText);
} // namespace connectionform

// The compact connection editor every port pane embeds: a port list (the serial ports
// plus "TCP/UDP" and the two remote-serial entries), a mode list for the TCP and UDP
// modes and one page of parameters per kind of connection. The port list always holds the
// record's own device, listed or not. It keeps one Settings record that mirrors its
// controls: port and mode choices, serial values, host fields and the remote-port boxes
// reach the record at once, the other fields when the owner calls commit(). It opens no
// connection and stores nothing; the owner follows the user through
// connectionConfigChanged(), serialParamsEdited() and settingsEdited().
class ConnectionSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    // Runs the remote-port picker of a live relay over `parent`, preset with the device id,
    // port name and guest name of the record; returns 1 and fills `target` when the user
    // accepted a target, any other value when not. The built-in picker asks for the
    // privacy consent and runs the remote-port dialog; tests install their own.
    using RelayTargetPicker =
        std::function<int(QWidget *parent, const QString &cid, const QString &portName,
                          const QString &guestName, RelayTargetDialog::Target *target)>;
    // Installs the picker every connection form uses; an empty function restores the
    // built-in one. Returns the picker installed before.
    static RelayTargetPicker setRelayTargetPicker(RelayTargetPicker picker);
    // Runs the installed picker for the relay fields of `settings`; on an accepted target
    // copies it into the record and `deviceText` (the text a relay page shows for the
    // device) and returns true. Every form's Browse goes through here.
    static bool pickRelayTarget(QWidget *parent, Settings *settings, QString *deviceText);

    explicit ConnectionSettingsWidget(QWidget *parent = nullptr);
    ~ConnectionSettingsWidget() override;

    // A copy of the edited record as it stands; the pages are not read.
    Settings settings() const;
    // Reads the port choice and the visible page into the record.
    void commit();
    // Shows a record in the controls; emits nothing.
    void applySettings(const Settings &settings);
    // Refills the port list and keeps the chosen entry (a chosen device the listing lacks
    // keeps its own entry); emits nothing, record unchanged.
    void refreshPorts();
    // The device name of the chosen entry (its listed name, or the entry text up to "(").
    QString currentRealPortName() const;
    // Chooses the entry of exactly that device; a device the listing lacks gets an entry
    // of its own after the listed ones (replacing an earlier one of its kind). An empty
    // name leaves the choice. Emits nothing.
    void selectPortByName(const QString &name);
    bool isSerialSelected() const;
    bool isSerialPortSelection() const;
    // The mode the chosen entry stands for; for "TCP/UDP" the mode list's choice.
    connectionMode selectedNetworkMode() const;
    connectionMode connMode() const;
    // What a remote serial port reports it runs, shown on the RFC 2217 and relay pages.
    void setRemoteSerialSummary(const QString &text);
    // Shows the serial rows named by the ids in that order and hides the others.
    void applySerialFieldLayout(const QList<QString> &fieldIds);
    // "baudRate", "dataBits", "flowControl", "stopBits", "parity": the rows in form order.
    static QStringList serialFieldIds();
    // Loads the page of a network or remote mode from the record.
    void applyNetworkParams(connectionMode mode);

signals:
    // The user changed the kind of connection (mode or port entry).
    void connectionConfigChanged();
    // Any edit of the user.
    void settingsEdited();
    // The user changed baud rate, data bits, parity, stop bits or flow control.
    void serialParamsEdited();

private slots:
    void on_portBox_currentIndexChanged(int index);
    void on_modeBox_currentIndexChanged(int index);
    void on_baudRateBox_currentIndexChanged(int index);
    void on_baudRateBox_currentTextChanged(const QString &text);
    void on_dataBitsBox_currentIndexChanged(int index);
    void on_parityBox_currentIndexChanged(int index);
    void on_stopBitsBox_currentIndexChanged(int index);
    void on_flowControlBox_currentIndexChanged(int index);
    void on_tcpClientHostBox_currentTextChanged(const QString &text);
    void on_udpClientHostBox_currentTextChanged(const QString &text);
    void on_rfc2217UseRemoteBox_toggled(bool checked);
    void on_relayUseRemoteBox_toggled(bool checked);
    void on_relayBrowseButton_clicked();
    void onCustomBaudRateEntered();

private:
    void fillStaticItems();
    void updateConnModeUi();
    void adjustStackHeight();
    void equalizeLabelColumn();
    void reserveControlBleedRoom();
    void updateSelectedPortName();
    void checkCustomBaudRatePolicy(int index);
    void makeBaudRateEditable();
    void showPageOfMode(connectionMode mode);
    void framingBoxEdited(QComboBox *box, int index, int *value, QString *text);

    void applySerialParams();
    void readSerialParams();
    void applyTcpClientParams();
    void readTcpClientParams();
    void applyUdpClientParams();
    void readUdpClientParams();
    void applyTcpServerParams();
    void readTcpServerParams();
    void applyUdpServerParams();
    void readUdpServerParams();
    void applyRfc2217Params();
    void readRfc2217Params();
    void applyCloudRelayParams();
    void readCloudRelayParams();
    void updateRfc2217ParamsVisibility();
    void updateCloudRelayParamsVisibility();
    void browseRelayTargets();

    Ui_ConnectionSettingsWidget *ui;
    QIntValidator *m_customRateValidator = nullptr;
    Settings m_settings;
    // Shown on the relay page after Browse; applySettings leaves it.
    QString m_remoteDeviceText;
    QString m_remoteSummary;
};
