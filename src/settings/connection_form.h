#pragma once

#include "console/relay_target_dialog.h"
#include "port/port_settings.h"
#include "port/utility.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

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

namespace connectionform {
bool isStringList(const QVariant &data);
void addItems(QComboBox *box, const QList<std::pair<const char *, int>> &items);
// Copies the rate and the four framing values with their texts.
void copyFraming(const Settings &from, Settings *to);
} // namespace connectionform

// Fills and reads the controls of one connection form over the owner's Settings record:
// the port list (the serial ports, "TCP/UDP" and the two remote-serial entries), the mode
// list of the TCP and UDP modes and one page of parameters per kind of connection. It
// follows the user's choice of entry, mode and serial values into the record at once and
// reads the other fields when the owner asks. The connection settings widget of every pane
// and the settings panel's Port page both go through it; their looks and their own extra
// controls stay theirs. It opens no connection and stores nothing.
class ConnectionForm : public QObject
{
    Q_OBJECT

public:
    // See ConnectionSettingsWidget::RelayTargetPicker.
    using RelayTargetPicker =
        std::function<int(QWidget *parent, const QString &cid, const QString &portName,
                          const QString &guestName, RelayTargetDialog::Target *target)>;

    struct FramingBoxes
    {
        QComboBox *baudRate = nullptr;
        QComboBox *dataBits = nullptr;
        QComboBox *parity = nullptr;
        QComboBox *stopBits = nullptr;
        QComboBox *flowControl = nullptr;
    };
    // The rows of a page that reaches a remote serial port, where the form has them:
    // "Keep the remote port's own config", the framing rows shown while it is off, and the
    // "Remote now" row shown while it is on and the remote port said what it runs.
    struct RemoteRows
    {
        QCheckBox *useRemote = nullptr;
        FramingBoxes framing;
        QList<QWidget *> framingRows;
        QLabel *nowLabel = nullptr;
        QLabel *nowValue = nullptr;
    };
    // The controls of one form. Without an RFC 2217 page the TCP client page serves that
    // mode too (host and port only).
    struct Parts
    {
        QComboBox *portBox = nullptr;
        QWidget *modeLabel = nullptr;
        QComboBox *modeBox = nullptr;
        QStackedWidget *stack = nullptr;
        QWidget *serialPage = nullptr;
        QWidget *tcpClientPage = nullptr;
        QWidget *tcpServerPage = nullptr;
        QWidget *udpServerPage = nullptr;
        QWidget *udpClientPage = nullptr;
        QWidget *rfc2217Page = nullptr;
        QWidget *relayPage = nullptr;
        FramingBoxes serial;
        QComboBox *tcpClientHost = nullptr;
        QLineEdit *tcpClientPort = nullptr;
        QComboBox *udpClientHost = nullptr;
        QLineEdit *udpClientPort = nullptr;
        QLineEdit *udpClientLocalPort = nullptr;
        QComboBox *tcpServerBind = nullptr;
        QLineEdit *tcpServerPort = nullptr;
        QComboBox *udpServerBind = nullptr;
        QLineEdit *udpServerPort = nullptr;
        QComboBox *rfc2217Host = nullptr;
        QLineEdit *rfc2217Port = nullptr;
        RemoteRows rfc2217Remote;
        QLineEdit *relayDevice = nullptr;
        QLineEdit *relayPort = nullptr;
        QPushButton *relayBrowse = nullptr;
        RemoteRows relayRemote;
        // The texts of the two remote-serial entries, translated by the owner.
        QString rfc2217EntryText;
        QString relayEntryText;
        // The entry a serial record without a device shows (0 the first, -1 none).
        int entryWithoutDevice = 0;
        // A framing value no entry carries: no selection (true), or the box stays (false).
        bool clearUnknownFraming = false;
    };

    // The controls both connection forms name alike (a form generated from either form
    // file); the remote pages, the entry texts and the two choices stay the owner's.
    template <class Form>
    static Parts commonParts(const Form &form)
    {
        Parts parts;
        parts.portBox = form.portBox;
        parts.modeLabel = form.modeModeLb;
        parts.modeBox = form.modeBox;
        parts.stack = form.connParamsStack;
        parts.serialPage = form.serialPage;
        parts.tcpClientPage = form.tcpClientPage;
        parts.tcpServerPage = form.tcpServerPage;
        parts.udpServerPage = form.udpServerPage;
        parts.udpClientPage = form.udpClientPage;
        parts.relayPage = form.cloudRelayPage;
        parts.serial = {form.baudRateBox, form.dataBitsBox, form.parityBox, form.stopBitsBox,
                        form.flowControlBox};
        parts.tcpClientHost = form.tcpClientHostBox;
        parts.tcpClientPort = form.tcpClientPortBox;
        parts.udpClientHost = form.udpClientHostBox;
        parts.udpClientPort = form.udpClientPortBox;
        parts.udpClientLocalPort = form.udpClientLocalPortBox;
        parts.tcpServerBind = form.tcpServerBindBox;
        parts.tcpServerPort = form.tcpServerPortBox;
        parts.udpServerBind = form.udpServerBindBox;
        parts.udpServerPort = form.udpServerPortBox;
        parts.relayDevice = form.relayDeviceBox;
        parts.relayPort = form.relayPortBox;
        parts.relayBrowse = form.relayBrowseButton;
        return parts;
    }

    // `record` is the owner's and outlives the form; `owner` parents the form and the
    // remote-port picker.
    ConnectionForm(const Parts &parts, Settings *record, QWidget *owner);

    // Installs the picker every connection form uses; an empty function restores the
    // built-in one (RelayTargetDialog::pick). Returns the picker installed before.
    static RelayTargetPicker setRelayTargetPicker(RelayTargetPicker picker);
    // Runs the installed picker for the relay fields of `settings`; on an accepted target
    // copies it into the record and `deviceText` and returns true.
    static bool pickRelayTarget(QWidget *parent, Settings *settings, QString *deviceText);

    // The fixed lists: serial values (rates with "Custom" last), modes, bind addresses and
    // the remote pages' copies. Emits nothing.
    void fillLists();
    // Refills the port list and keeps the chosen entry (a chosen device the listing lacks
    // keeps its own entry). Emits nothing; the record is unchanged.
    void refreshPortList();
    // Shows the record: its entry, the mode row, the page and its fields. Emits nothing.
    void showRecord();
    // The mode row and the page for a mode.
    void showMode(int mode);
    // Loads the page of a network or remote mode from the record.
    void showNetworkPage(connectionMode mode);
    // The device name of the chosen entry into the record.
    void readChoice();
    // The chosen entry's page into the record, with the mode it stands for.
    void readPage();
    // Chooses the entry of exactly that device (see selectSerialPortEntry). Emits nothing.
    void selectPort(const QString &name);
    // What a remote serial port reports it runs, shown on the remote pages.
    void setRemoteSummary(const QString &text);
    // Forgets the device text a Browse left on the relay page.
    void clearRelayDeviceText() { m_relayDeviceText.clear(); }

    bool isSerialSelected() const;
    // The mode the chosen entry stands for; for "TCP/UDP" the mode list's choice.
    connectionMode selectedNetworkMode() const;
    // The device name of the chosen entry (its listed name, or the entry text up to "(").
    QString currentPortName() const;

signals:
    // The user chose another entry or mode.
    void kindChosen();
    // Any edit of the user the form follows.
    void edited();
    // The user changed baud rate, data bits, parity, stop bits or flow control.
    void serialParamsEdited();
    // The user chose "Custom": the rate field opens with the rate in use.
    void customRateOpened();
    // Another page or other rows of a page show.
    void pageShown();

private:
    void chooseEntry(int index);
    void chooseMode(int index);
    void rateChosen(int index);
    void rateTyped(const QString &text);
    void framingChosen(QComboBox *box, int index, int *value, QString *text);
    void customRateEntered();
    void useRemoteToggled(RemoteRows *rows, bool checked);
    void browseRelayTargets();
    void openCustomRate(int index);
    void makeRateEditable();
    void showSerialPage();
    void showRemotePage(const RemoteRows &rows);
    void showRemoteRows(const RemoteRows &rows);
    void showTcpClientPage();
    void showUdpClientPage();
    void showTcpServerPage();
    void showUdpServerPage();
    void showRfc2217Page();
    void showRelayPage();
    void readRfc2217Page();
    void readRelayPage();
    QWidget *pageOf(int mode) const;

    Parts m_parts;
    Settings *m_record;
    QWidget *m_owner;
    QIntValidator *m_customRateValidator = nullptr;
    // Shown on the relay page after Browse; showRecord leaves it.
    QString m_relayDeviceText;
    QString m_remoteSummary;
};
