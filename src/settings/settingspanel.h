#pragma once

#include "port/port_settings.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class ConnectionForm;
class QCheckBox;
class QComboBox;
class QHideEvent;
class QLineEdit;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class QTimeEdit;
class QTimer;
class Ui_SettingsPanel;

// The editor of one pane's connection (Settings) and receive, send, log and display
// options (FormatSetting) in the settings dialog: five pages of a tab widget over the
// panel's own copies of the two records. The owner loads the records with applySettings,
// checks the panel with validate, stores the controls with commit and takes the copies
// back with portSettings() and formatSettings(). The panel emits no signals; it opens no
// connection and writes no store.
class SettingsPanel : public QWidget
{
    Q_OBJECT

public:
    // One bound control: apply shows its FormatSetting field, read stores the control.
    struct FieldBinding
    {
        std::function<void()> apply;
        std::function<void()> read;
    };

    explicit SettingsPanel(QWidget *parent = nullptr);
    ~SettingsPanel() override;

    // Copies both records (every field) and shows them.
    void applySettings(const Settings &settings, const FormatSetting &formatSetting);
    // Stores the controls into the copies.
    void commit();
    // The built-in defaults, keeping the chosen serial port while it is listed.
    void restoreDefaults();
    // Copies of the records as last loaded or committed; no control is read.
    Settings portSettings() const;
    FormatSetting formatSettings() const;
    // False while logging is on with a log file name under 3 characters; `error` (may be
    // null) then receives the reason. Changes nothing.
    bool validate(QString *error) const;
    // Adds a page after the panel's own tabs (the tab widget owns it); returns its index.
    int addExtraTab(QWidget *page, const QString &title);

    // The port entry stands for a serial port.
    bool isSerialPortSelection() const;
    // The mode of a network or remote entry; under "TCP/UDP" the mode list's choice.
    connectionMode selectedNetworkMode() const;
    // Whether the previews refresh now (shown on the Receive or Log page).
    bool shouldRunRefreshTimer() const;
    QTimer *refreshTimerForTest() const { return refreshTimer; }
    const QList<FieldBinding> &fieldBindings() const { return bindings; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_filePathButton_clicked();
    void on_fontPB_clicked();
    void on_receiveTextColorPB_clicked();
    void on_sendTextColorPB_clicked();
    void on_autoFeedIntervalSpinBox_valueChanged(int value);
    void onRefreshDisplay();
    void on_cbRxLineEndingMode_currentIndexChanged(int index);
    void on_cbTxLem_currentIndexChanged(int index);
    void on_terminalEnterBox_currentIndexChanged(int index);
    void onTabChanged(int index);
    void on_sendInterUnitCB_currentIndexChanged(int index);

private:
    // Connected by the constructor: to checkStateChanged where the check box has it, to
    // stateChanged on Qt before 6.7.
    void on_rxAutoFeedLine_checkStateChanged(const Qt::CheckState &state);
    void initialPara();
    void fillAutoFeedEnding();
    void fillSendChecksumModes();
    void fillWireEncodings();
    void selectEncoding(QComboBox *box, const QString &name);
    void updateEncodingEnabledState();
    void equalizeConnLabelColumn();
    void setupBindings();
    void bind(QCheckBox *box, bool FormatSetting::*member);
    void bind(QRadioButton *first, QRadioButton *second, bool FormatSetting::*member);
    void bind(QSpinBox *box, int FormatSetting::*member);
    void bind(QSpinBox *box, int FormatSetting::*member, int (*toStored)(int),
              int (*toWidget)(int));
    void bind(QLineEdit *edit, QString FormatSetting::*member);
    void bind(QComboBox *box, int FormatSetting::*member);
    void bind(QTimeEdit *edit, QTime FormatSetting::*member);
    void applyBindings();
    void readBindings();

    void setupConnectionForm();
    void syncControlLinesUi();
    void updateDisplay();
    void refreshAutoFeedDisplay();
    void showSendInterval();
    void updateSendIntervalRange();
    void updateRefreshTimerState();
    void updateMinimumWidthForTabBar();

    Ui_SettingsPanel *ui = nullptr;
    QTimer *refreshTimer = nullptr;
    Settings settings;
    // Fills and reads the Port page over `settings`.
    ConnectionForm *connectionForm = nullptr;
    FormatSetting formatSetting;
    QList<FieldBinding> bindings;
    // The interval box as updateDisplay left it: an untouched box and unit store the
    // interval back unchanged, also when no unit shows it exactly.
    int shownIntervalValue = 0;
    int shownIntervalUnit = 0;
    bool intervalShownExactly = true;
};
