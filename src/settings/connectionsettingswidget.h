#pragma once

#include "console/relay_target_dialog.h"
#include "port/port_settings.h"
#include "settings/connection_form.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class Ui_ConnectionSettingsWidget;

// The compact connection editor every port pane embeds: a port list (the serial ports
// plus "TCP/UDP" and the two remote-serial entries), a mode list for the TCP and UDP
// modes and one page of parameters per kind of connection. The port list always holds the
// record's own device, listed or not. It keeps one Settings record that mirrors its
// controls: port and mode choices, serial values, host fields and the remote-port boxes
// reach the record at once, the other fields when the owner calls commit(). It opens no
// connection and stores nothing; the owner follows the user through
// connectionConfigChanged(), serialParamsEdited() and settingsEdited(). The controls are
// filled and read by a ConnectionForm, as the settings panel's are; the widget adds its
// looks (label column, page height, serial rows in a chosen order) and the live host fields.
class ConnectionSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    // Runs the remote-port picker of a live relay over `parent`, preset with the device id,
    // port name and guest name of the record; returns 1 and fills `target` when the user
    // accepted a target, any other value when not. The built-in picker asks for the
    // privacy consent and runs the remote-port dialog; tests install their own.
    using RelayTargetPicker = ConnectionForm::RelayTargetPicker;
    // Installs the picker every connection form uses; an empty function restores the
    // built-in one. Returns the picker installed before.
    static RelayTargetPicker setRelayTargetPicker(RelayTargetPicker picker);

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
    void on_tcpClientHostBox_currentTextChanged(const QString &text);
    void on_udpClientHostBox_currentTextChanged(const QString &text);

private:
    void adjustStackSize();
    void equalizeLabelColumn();
    void reserveControlBleedRoom();

    Ui_ConnectionSettingsWidget *ui;
    Settings m_settings;
    // Fills and reads the controls over m_settings.
    ConnectionForm *m_form = nullptr;
};
