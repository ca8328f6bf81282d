/*
 * Checks the terminal pane from its generated forms up to its behaviour with real sockets. The
 * first slots build the two forms on bare hosts and compare names, properties and tree order
 * against tables. The later ones create a SerialPortWidget, directly or inside ReadyPane, and
 * drive it through child widgets found by name, through its setters, or through Access, which
 * reaches its timers, runners, controller and run state. Several emit the controller's signals by
 * hand, so the pane's own connections run without a device. Results are read from the form, the
 * settings records, the session notes and signal spies.
 */
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "automation/sequence_runner.h"
#include "port/connection_controller.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "scripting/script_runner.h"
#include "settings/connectionsettingswidget.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include "ui_connectionsettingswidget.h"
#include "ui_serialportwidget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTcpServer>
#include <QTreeWidget>
#include <QUdpSocket>

using Access = SerialPortWidgetTestAccess;
using panetest::child;
using panetest::NoPorts;
using panetest::noteTexts;
using panetest::ReadyPane;

namespace {

// A sequence with one 100-second wait: once started it is still running when the test looks, and
// it ends early only if something stops it. Other tests borrow its step, as a tail that does not
// finish or with a changed time.
Sequence waitingSequence(const QString &name)
{
    Sequence sequence;
    sequence.name = name;
    SequenceStep wait;
    wait.kind = SequenceStepKind::Wait;
    wait.ms = 100000;
    sequence.steps << wait;
    return sequence;
}

} // namespace

// The bare numbers follow the tables below. Run state 0 is running, 1 paused and 2 stopped. Mode 0
// is serial, 1 TCP server, 2 TCP client, 5 UDP client, 7 RFC 2217 client and 8 live relay. Tests
// set the run state through Access to skip a real open, so they must also bring about whatever
// else a running pane would have.
class TestSerialPortWidget : public QObject
{
    Q_OBJECT

private slots:
    // ---- the two generated forms, as the forms alone build them ----

    void formTrees_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // Without the last two arguments a row checks only that the object exists and has exactly
        // this class.
        auto row = [](const char *form, const char *object, const char *cls,
                      const char *property = "", const QVariant &value = {}) {
            // The tag joins form, object and property, so the rows of one object stay apart in a
            // failure report, as in "pane asciiRadio text" and "pane asciiRadio checked".
            QTest::addRow("%s %s %s", form, object, property)
                << QString(form) << QString(object) << QString(cls) << QString(property) << value;
        };
        const char *p = "pane";
        row(p, "SerialPortWidget", "QMainWindow", "windowTitle", "MainWindow");
        row(p, "SerialPortWidget", "QMainWindow", "size", QSize(577, 763));
        // Not every name in this column is a Qt property. pointSize, hpolicy, vpolicy, vstretch,
        // leftMargin and header are resolved by hand in formTrees(); any other name goes to
        // QObject::property(). A new pseudo name needs a branch there, or its row fails as
        // invalid.
        row(p, "SerialPortWidget", "QMainWindow", "pointSize", 11);
        row(p, "centralwidget", "QWidget");
        row(p, "gridLayout_2", "QGridLayout", "leftMargin", 6);
        // Enum values are stored as int, because formTrees() turns the actual value into a number
        // when the expected one is an int.
        row(p, "splitter", "QSplitter", "orientation", int(Qt::Horizontal));
        row(p, "splitter", "QSplitter", "handleWidth", 4);
        row(p, "splitter", "QSplitter", "frameShape", int(QFrame::NoFrame));
        row(p, "splitter", "QSplitter", "lineWidth", 1);
        row(p, "splitter", "QSplitter", "layoutDirection", int(Qt::LeftToRight));
        row(p, "layoutWidget", "QWidget");
        row(p, "settingLayout", "QVBoxLayout", "contentsMargins", QVariant::fromValue(QMargins()));
        row(p, "portSettingGroup", "QGroupBox", "title", "Connection Settings");
        row(p, "gridLayout", "QGridLayout");
        row(p, "connectionWidget", "ConnectionSettingsWidget");
        // This is the header text of the bare form. The pane's constructor replaces it with
        // "Connections", which freshPane() checks.
        row(p, "clientTw", "QTreeWidget", "header", "1");
        row(p, "receiveGroup", "QGroupBox", "title", "Receive Settings");
        row(p, "verticalLayout", "QVBoxLayout");
        row(p, "asciiRadio", "QRadioButton", "text", "Text");
        row(p, "asciiRadio", "QRadioButton", "minimumWidth", 60);
        row(p, "asciiRadio", "QRadioButton", "checked", true);
        row(p, "hexRadio", "QRadioButton", "text", "Hex");
        row(p, "hexRadio", "QRadioButton", "checked", false);
        row(p, "receiveEncodingBox", "QComboBox", "toolTip",
            "Character encoding used to read the bytes arriving from the device. Log files are "
            "always written as UTF-8.");
        row(p, "rxAutoFeedLine", "QCheckBox", "text", "Auto FL");
        row(p, "sbAutoFlInterval", "QSpinBox", "minimum", 1);
        row(p, "sbAutoFlInterval", "QSpinBox", "maximum", 1000000);
        row(p, "sbAutoFlInterval", "QSpinBox", "value", 30);
        // The form's limit of 110 is the upper bound for both interval boxes; the pane later fixes
        // them to one common width that may be smaller, see formAdjustments().
        row(p, "sbAutoFlInterval", "QSpinBox", "maximumWidth", 110);
        row(p, "rxIntervalUnitLb", "QLabel", "text", "ms");
        row(p, "displayTimeBox", "QCheckBox", "text", "Display Time");
        row(p, "displayTimeBox", "QCheckBox", "minimumWidth", 75);
        row(p, "label_4", "QLabel", "text", "");
        row(p, "sendGroup", "QGroupBox", "title", "Send Settings");
        row(p, "verticalLayout_2", "QVBoxLayout");
        row(p, "asciiSendRaido", "QRadioButton", "text", "Text");
        row(p, "asciiSendRaido", "QRadioButton", "minimumWidth", 60);
        row(p, "asciiSendRaido", "QRadioButton", "checked", true);
        row(p, "hexSendRadio", "QRadioButton", "text", "Hex");
        row(p, "sendEncodingBox", "QComboBox", "toolTip",
            "Character encoding used for the bytes sent to the device. Log files are always "
            "written as UTF-8.");
        row(p, "autoSendBox", "QCheckBox", "text", "Loop");
        row(p, "sendIntervelSB", "QSpinBox", "minimum", 10);
        row(p, "sendIntervelSB", "QSpinBox", "maximum", 1000000000);
        row(p, "sendIntervelSB", "QSpinBox", "singleStep", 100);
        row(p, "sendIntervelSB", "QSpinBox", "value", 1000);
        row(p, "sendIntervelSB", "QSpinBox", "maximumWidth", 110);
        row(p, "label_7", "QLabel", "text", "ms");
        row(p, "txLineEndingLb", "QLabel", "text", "Append Line Ending");
        row(p, "cbTxLem", "QComboBox", "hpolicy", int(QSizePolicy::Expanding));
        row(p, "cbTxLem", "QComboBox", "vpolicy", int(QSizePolicy::Fixed));
        row(p, "terminalEnterLb", "QLabel", "text", "Enter Sends");
        row(p, "terminalEnterBox", "QComboBox", "toolTip",
            "Bytes sent when Enter is pressed in the receive terminal");
        row(p, "terminalEnterBox", "QComboBox", "hpolicy", int(QSizePolicy::Expanding));
        row(p, "sendChecksumLb", "QLabel", "text", "Append Checksum");
        row(p, "sendChecksumBox", "QComboBox", "toolTip",
            "Checksum appended automatically after each sent frame");
        row(p, "sendChecksumBox", "QComboBox", "hpolicy", int(QSizePolicy::Expanding));
        row(p, "displaySendBox", "QCheckBox", "text", "Display Send");
        row(p, "label_2", "QLabel", "text", "");
        row(p, "localEchoBox", "QCheckBox", "text", "Local Echo");
        row(p, "localEchoBox", "QCheckBox", "toolTip",
            "Show keys typed into the receive terminal as they are sent. For devices that do not "
            "echo back; leave off when the device echoes, or every character appears twice.");
        row(p, "localEchoFiller", "QLabel", "text", "");
        row(p, "cbLinebyLine", "QCheckBox", "text", "Line by Line");
        row(p, "label_3", "QLabel", "text", "");
        row(p, "splitter_data", "QSplitter", "orientation", int(Qt::Vertical));
        row(p, "splitter_data", "QSplitter", "hpolicy", int(QSizePolicy::Expanding));
        row(p, "splitter_data", "QSplitter", "vpolicy", int(QSizePolicy::Expanding));
        row(p, "textBrowser", "QTextBrowser", "pointSize", 12);
        row(p, "textBrowser", "QTextBrowser", "vstretch", 5);
        row(p, "sendLayoutWidget", "QWidget");
        row(p, "horizontalLayout", "QHBoxLayout", "contentsMargins",
            QVariant::fromValue(QMargins()));
        row(p, "horizontalLayout", "QHBoxLayout", "sizeConstraint",
            int(QLayout::SetDefaultConstraint));
        row(p, "textEdit", "QPlainTextEdit", "pointSize", 12);
        row(p, "textEdit", "QPlainTextEdit", "vstretch", 1);
        row(p, "textEdit", "QPlainTextEdit", "maximumHeight", 10000);
        row(p, "sendButton", "QPushButton", "text", "Send");
        row(p, "sendButton", "QPushButton", "toolTip", "Ctrl + Enter");
        // The expected value is a QKeySequence, not a string, so the comparison is between key
        // sequences and does not depend on how a platform spells them.
        row(p, "sendButton", "QPushButton", "shortcut", QKeySequence("Ctrl+Return"));
        row(p, "sendButton", "QPushButton", "hpolicy", int(QSizePolicy::Minimum));
        row(p, "sendButton", "QPushButton", "vpolicy", int(QSizePolicy::Fixed));
        row(p, "sendBox", "OneLineComboBox");
        row(p, "statusbar", "QStatusBar");

        const char *c = "connection";
        // Combined flags as one number, 0x2 | 0x80 = 130, since the label's alignment property is
        // also compared as an int.
        const QVariant right = int(Qt::AlignRight | Qt::AlignVCenter);
        row(c, "ConnectionSettingsWidget", "QWidget", "size", QSize(320, 200));
        row(c, "rootLayout", "QGridLayout", "contentsMargins", QVariant::fromValue(QMargins()));
        row(c, "portLb", "QLabel", "text", "Port");
        row(c, "portLb", "QLabel", "alignment", right);
        row(c, "portBox", "QComboBox", "hpolicy", int(QSizePolicy::Expanding));
        row(c, "portBox", "QComboBox", "vpolicy", int(QSizePolicy::Fixed));
        row(c, "modeModeLb", "QLabel", "text", "Mode");
        row(c, "modeModeLb", "QLabel", "alignment", right);
        row(c, "modeBox", "QComboBox", "hpolicy", int(QSizePolicy::Expanding));
        row(c, "connParamsStack", "QStackedWidget", "currentIndex", 0);
        // The seven pages share the same three layout rules, so a page added to the stack belongs
        // in this list, as well as in the page order of formOrder().
        for (const char *layout :
             {"serialFormLayout", "tcpClientFormLayout", "rfc2217FormLayout", "relayFormLayout",
              "tcpServerFormLayout", "udpServerFormLayout", "udpClientFormLayout"}) {
            row(c, layout, "QFormLayout", "labelAlignment", right);
            row(c, layout, "QFormLayout", "fieldGrowthPolicy",
                int(QFormLayout::AllNonFixedFieldsGrow));
            row(c, layout, "QFormLayout", "contentsMargins", QVariant::fromValue(QMargins()));
        }
        const QList<std::pair<const char *, const char *>> labels = {
            {"baudRateLb", "Baudrate"},
            {"dataBitsLb", "Data Bits"},
            {"flowTypeLb", "Flow Type"},
            {"stopBitsLb", "Stop Bits"},
            {"parityLb", "Parity"},
            {"tcpClientHostLb", "Host"},
            {"tcpClientPortLb", "Port"},
            {"rfc2217HostLb", "Host"},
            {"rfc2217PortLb", "Port"},
            {"rfc2217BaudRateLb", "Remote baudrate"},
            {"rfc2217DataBitsLb", "Remote data bits"},
            {"rfc2217FlowTypeLb", "Remote flow control"},
            {"rfc2217StopBitsLb", "Remote stop bits"},
            {"rfc2217ParityLb", "Remote parity"},
            {"rfc2217RemoteNowLb", "Remote now"},
            {"relayDeviceLb", "Device"},
            {"relayPortLb", "Remote port"},
            {"relayBaudRateLb", "Remote baudrate"},
            {"relayDataBitsLb", "Remote data bits"},
            {"relayFlowTypeLb", "Remote flow control"},
            {"relayStopBitsLb", "Remote stop bits"},
            {"relayParityLb", "Remote parity"},
            {"relayRemoteNowLb", "Remote now"},
            {"tcpServerBindLb", "Bind"},
            {"tcpServerPortLb", "Port"},
            {"udpServerBindLb", "Bind"},
            {"udpServerPortLb", "Port"},
            {"udpClientHostLb", "Dest Host"},
            {"udpClientPortLb", "Dest Port"},
            {"udpClientLocalPortLb", "Local Port"}};
        for (const auto &[name, text] : labels)
            row(c, name, "QLabel", "text", text);
        // Hosts and baud rates can be typed in; the boxes in the next loop accept only entries
        // from their lists.
        for (const char *name : {"baudRateBox", "tcpClientHostBox", "rfc2217HostBox",
                                 "rfc2217BaudRateBox", "relayBaudRateBox", "udpClientHostBox"})
            row(c, name, "QComboBox", "editable", true);
        for (const char *name : {"dataBitsBox", "flowControlBox", "stopBitsBox", "parityBox",
                                 "tcpServerBindBox", "udpServerBindBox"})
            row(c, name, "QComboBox", "editable", false);
        for (const char *name :
             {"baudRateBox", "dataBitsBox", "flowControlBox", "stopBitsBox", "parityBox",
              "tcpClientHostBox", "tcpServerBindBox", "udpServerBindBox", "udpClientHostBox"})
            row(c, name, "QComboBox", "hpolicy", int(QSizePolicy::Expanding));
        // The port fields are line edits that the bare form leaves empty, so a number seen in a
        // pane comes from its settings and not from the form.
        for (const char *name : {"tcpClientPortBox", "rfc2217PortBox", "tcpServerPortBox",
                                 "udpServerPortBox", "udpClientPortBox", "udpClientLocalPortBox"})
            row(c, name, "QLineEdit", "text", "");
        const char *keep = "Keep the remote port's own config";
        const char *keepTip =
            "Send no parameters. Clear this only to take over the remote port's baud rate and "
            "framing.";
        const char *nowTip =
            "What the remote port reports it is running. It stays under its own configuration.";
        for (const char *name : {"rfc2217UseRemoteBox", "relayUseRemoteBox"}) {
            row(c, name, "QCheckBox", "text", keep);
            row(c, name, "QCheckBox", "toolTip", keepTip);
            // Unchecked is only the state the form starts in. It says nothing about what a pane
            // shows once settings are applied.
            row(c, name, "QCheckBox", "checked", false);
        }
        for (const char *name : {"rfc2217RemoteNowLb", "relayRemoteNowLb"})
            row(c, name, "QLabel", "toolTip", nowTip);
        for (const char *name : {"rfc2217RemoteNowValue", "relayRemoteNowValue"}) {
            row(c, name, "QLabel", "text", "");
            // One short line; a wrapping label here made Qt 6.4's form layout overrun.
            row(c, name, "QLabel", "wordWrap", false);
            row(c, name, "QLabel", "textInteractionFlags", int(Qt::TextSelectableByMouse));
        }
        // The device and port fields of the relay page cannot be typed into. Their placeholders
        // tell the user to choose, which is what the Browse button is for.
        row(c, "relayDeviceBox", "QLineEdit", "readOnly", true);
        row(c, "relayDeviceBox", "QLineEdit", "placeholderText", "Choose a remote computer...");
        row(c, "relayPortBox", "QLineEdit", "readOnly", true);
        row(c, "relayPortBox", "QLineEdit", "placeholderText", "Choose a serial port...");
        row(c, "relayBrowseButton", "QPushButton", "text", "Browse...");
        row(c, "relayBrowseButton", "QPushButton", "toolTip",
            "List the devices bound to your account and the ports they are willing to share.");
    }

    void formTrees()
    {
        QFETCH(QString, form);
        QFETCH(QString, object);
        QFETCH(QString, className);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        // The pane's form creates a real ConnectionSettingsWidget, not a plain placeholder, so the
        // port fixture has to stand before setupUi() runs.
        const NoPorts ports;
        QMainWindow paneHost;
        Ui_SerialPortWidget paneForm;
        QWidget connectionHost;
        Ui_ConnectionSettingsWidget connectionForm;
        QObject *root = nullptr;
        // Only the form that the row names is set up. Both hosts live on the stack and own the
        // widgets placed in them, so nothing outlives the row.
        if (form == u"pane") {
            paneForm.setupUi(&paneHost);
            root = &paneHost;
        } else {
            connectionForm.setupUi(&connectionHost);
            root = &connectionHost;
        }
        // findChild() searches below an object and does not return the object itself, so rows
        // about the form's root need the name comparison first.
        QObject *found = root->objectName() == object ? root : root->findChild<QObject *>(object);
        QVERIFY2(found, qPrintable(object));
        // className() gives the most derived class, so a promoted widget that falls back to its
        // base class fails here, for example a QComboBox in place of OneLineComboBox.
        QCOMPARE(QString(found->metaObject()->className()), className);
        if (property.isEmpty())
            return;
        // This is null when the row names a layout. Such rows may use only leftMargin or a real
        // property; the font and size policy branches dereference the widget.
        auto *widget = qobject_cast<QWidget *>(found);
        QVariant actual;
        if (property == u"pointSize")
            actual = widget->font().pointSize();
        else if (property == u"hpolicy")
            actual = int(widget->sizePolicy().horizontalPolicy());
        else if (property == u"vpolicy")
            actual = int(widget->sizePolicy().verticalPolicy());
        else if (property == u"vstretch")
            actual = widget->sizePolicy().verticalStretch();
        else if (property == u"leftMargin")
            actual = qobject_cast<QLayout *>(found)->contentsMargins().left();
        else if (property == u"header")
            actual = qobject_cast<QTreeWidget *>(found)->headerItem()->text(0);
        else
            actual = found->property(qPrintable(property));
        // property() returns an invalid variant for an unknown name, so a misspelt or removed
        // property is reported by name instead of as an odd value mismatch.
        QVERIFY2(actual.isValid(), qPrintable(property));
        // The conversion applies only when the table holds an int and the types differ, as with
        // Qt::Horizontal against 1. Strings, booleans and sizes must match in type as they stand.
        if (actual.metaType() != value.metaType() && value.metaType().id() == QMetaType::Int)
            actual = actual.toInt(); // enumerations and flags compare as numbers
        QCOMPARE(actual, value);
    }

    // The order in the trees, which the other parts of the pane rely on.
    void formOrder()
    {
        const NoPorts ports;
        QMainWindow paneHost;
        Ui_SerialPortWidget paneForm;
        paneForm.setupUi(&paneHost);
        // A layout item is a widget, a nested layout or a spacer. Nested layouts appear by name
        // and are not entered, so each level of the tree needs its own comparison.
        auto itemNames = [](QLayout *layout) {
            QStringList names;
            for (int i = 0; i < layout->count(); ++i) {
                QLayoutItem *item = layout->itemAt(i);
                if (item->widget())
                    names << item->widget()->objectName();
                else if (item->layout())
                    names << item->layout()->objectName();
                else
                    names << "spacer";
            }
            return names;
        };
        QCOMPARE(
            itemNames(paneForm.settingLayout),
            QStringList({"portSettingGroup", "clientTw", "receiveGroup", "sendGroup", "spacer"}));
        QCOMPARE(paneForm.verticalSpacer->sizeHint(), QSize(20, 29));
        // The expanding spacer at the end of the column takes up spare height, so the groups above
        // it are not stretched.
        QCOMPARE(paneForm.verticalSpacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(itemNames(paneForm.verticalLayout),
                 QStringList({"horizontalLayout_2", "horizontalLayout_4", "horizontalLayout_9"}));
        QCOMPARE(itemNames(paneForm.horizontalLayout_2),
                 QStringList({"asciiRadio", "hexRadio", "receiveEncodingBox"}));
        QCOMPARE(itemNames(paneForm.verticalLayout_2),
                 QStringList({"horizontalLayout_5", "horizontalLayout_3", "horizontalLayout_6",
                              "terminalEnterLayout", "sendChecksumLayout", "horizontalLayout_8",
                              "localEchoLayout", "horizontalLayout_7"}));
        QCOMPARE(itemNames(paneForm.horizontalLayout_3),
                 QStringList({"autoSendBox", "sendIntervelSB", "label_7"}));
        QCOMPARE(itemNames(paneForm.horizontalLayout), QStringList({"textEdit", "sendButton"}));
        QStringList data;
        for (int i = 0; i < paneForm.splitter_data->count(); ++i)
            data << paneForm.splitter_data->widget(i)->objectName();
        QCOMPARE(data, QStringList({"textBrowser", "sendLayoutWidget", "sendBox"}));
        // Index 0 is the settings column and index 1 the data side. Callers of
        // updateSplitterSizes() rely on this order: sharesARow() passes {0, 100} to close the
        // settings.
        QCOMPARE(paneForm.splitter->widget(0), paneForm.layoutWidget);
        QCOMPARE(paneForm.splitter->widget(1), paneForm.splitter_data);
        QCOMPARE(paneHost.centralWidget(), paneForm.centralwidget);
        QCOMPARE(paneHost.statusBar(), paneForm.statusbar);
        int row, column, rowSpan, columnSpan;
        // getItemPosition() answers through four out parameters. Packing column and row into a
        // QPoint lets one comparison check both.
        paneForm.gridLayout->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QPoint(column, row), QPoint(0, 0));
        // The form's own combo boxes start empty.
        for (QComboBox *box : paneHost.findChildren<QComboBox *>()) {
            // Boxes inside the connection widget are left out, because that widget is a live
            // object with contents of its own. Its bare form is checked separately below.
            if (!paneForm.connectionWidget->isAncestorOf(box))
                QVERIFY2(box->count() == 0, qPrintable(box->objectName()));
        }

        QWidget connectionHost;
        Ui_ConnectionSettingsWidget connectionForm;
        connectionForm.setupUi(&connectionHost);
        // The page order is not the numbering of the modes. RFC 2217 is mode 7 but page 2, and TCP
        // server is mode 1 but page 4, so code that picks a page has to translate the mode.
        QStringList pages;
        for (int i = 0; i < connectionForm.connParamsStack->count(); ++i)
            pages << connectionForm.connParamsStack->widget(i)->objectName();
        QCOMPARE(pages, QStringList({"serialPage", "tcpClientPage", "rfc2217Page", "cloudRelayPage",
                                     "tcpServerPage", "udpServerPage", "udpClientPage"}));
        QCOMPARE(connectionForm.connParamsStack->currentWidget(), connectionForm.serialPage);
        for (QComboBox *box : connectionHost.findChildren<QComboBox *>())
            QVERIFY2(box->count() == 0, qPrintable(box->objectName()));
        QStringList serialRows;
        // Reading the field side of each row gives the order in which a user meets the serial
        // parameters. A row without a field widget would crash here rather than compare.
        for (int r = 0; r < connectionForm.serialFormLayout->rowCount(); ++r)
            serialRows << connectionForm.serialFormLayout->itemAt(r, QFormLayout::FieldRole)
                              ->widget()
                              ->objectName();
        QCOMPARE(serialRows, QStringList({"baudRateBox", "dataBitsBox", "flowControlBox",
                                          "stopBitsBox", "parityBox"}));
        // The check boxes of the remote pages span both columns.
        QFormLayout::ItemRole role;
        int formRow;
        connectionForm.relayFormLayout->getWidgetPosition(connectionForm.relayBrowseButton,
                                                          &formRow, &role);
        QCOMPARE(role, QFormLayout::SpanningRole);
        // Rows count from zero, so the button stands in the third one.
        QCOMPARE(formRow, 2);
        connectionForm.rfc2217FormLayout->getWidgetPosition(connectionForm.rfc2217UseRemoteBox,
                                                            &formRow, &role);
        QCOMPARE(role, QFormLayout::SpanningRole);
        QCOMPARE(formRow, 2);
    }

    // setupUi() names its host only if the host has no name yet. A name given beforehand survives,
    // while a pane built without one ends up with the form's name, as the last check shows.
    void setupUiKeepsAnExistingName()
    {
        const NoPorts ports;
        QMainWindow paneHost;
        paneHost.setObjectName("pane3");
        Ui_SerialPortWidget paneForm;
        paneForm.setupUi(&paneHost);
        QCOMPARE(paneHost.objectName(), QString("pane3"));
        QWidget connectionHost;
        connectionHost.setObjectName("form3");
        Ui_ConnectionSettingsWidget connectionForm;
        connectionForm.setupUi(&connectionHost);
        QCOMPARE(connectionHost.objectName(), QString("form3"));
        SerialPortWidget pane;
        QCOMPARE(pane.objectName(), QString("SerialPortWidget"));
    }

    // ---- a pane as its constructor leaves it ----

    void freshPane()
    {
        // The fixture comes first here and in the other slots that build a pane directly, so it is
        // in place when the constructor runs and is destroyed after the pane.
        const NoPorts ports;
        SerialPortWidget pane;
        QCOMPARE(pane.runState(), 2);
        QCOMPARE(pane.settings().mode, 0);
        // 8 * 1024 * 1024 bytes, so 8 MiB.
        QCOMPARE(pane.sessionRecorder().capacity(), qint64(8388608));
        // Empty and null are different states here: with no ports the signature is empty but must
        // not be null, so the two checks belong together.
        QVERIFY(Access::portListSignature(pane).isEmpty());
        QVERIFY(!Access::portListSignature(pane).isNull());
        auto *clients = child<QTreeWidget>(pane, "clientTw");
        // isHidden() reports the widget's own hide flag. isVisible() would be false for every
        // child here, since the pane itself was not shown.
        QVERIFY(clients->isHidden());
        QCOMPARE(clients->headerItem()->text(0), QString("Connections"));
        QCOMPARE(clients->columnCount(), 1);
        QVERIFY(pane.settings().name.isEmpty()); // no serial port on this "computer"
        const Settings defaults = SettingsService::defaultPortSettings(QString());
        QCOMPARE(pane.settings().baudRate, defaults.baudRate);
        QCOMPARE(pane.settings().targetHosts, defaults.targetHosts);
        QCOMPARE(pane.formatSettings().SendInterval, 1000);
        QCOMPARE(pane.formatSettings().ReceiveEncoding, QString("UTF-8"));
        QVERIFY(!pane.transferActive());
        QCOMPARE(pane.fileTransfer(), nullptr);
        QVERIFY(pane.sessionRecorder().events().empty());
        QCOMPARE(pane.eventSource(), &pane);

        // The port interfaces the pane is reached through.
        ConsolePort *console = &pane;
        // The plain assignments compile only while each interface derives from the next. The casts
        // back prove that both bridge ends lead to this very pane and not to a helper object.
        RelayPort *relay = console;
        BridgeSink *sink = relay;
        BridgeSource *source = relay;
        QCOMPARE(dynamic_cast<SerialPortWidget *>(sink), &pane);
        QCOMPARE(dynamic_cast<SerialPortWidget *>(source), &pane);
        QVERIFY(sink->hasRecipients()); // the interface's own answer
        QCOMPARE(relay->settings().baudRate, pane.settings().baudRate);
    }

    void timersAtBirth()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        const Access::Timers t = Access::timers(pane);
        // Made lazily by RFC 2217 and the first file transfer.
        QCOMPARE(t.negotiation, nullptr);
        QCOMPARE(t.transferStep, nullptr);
        QCOMPARE(t.transferCancel, nullptr);
        // Only direct children count, so timers that belong to child widgets or to the runners'
        // own objects do not disturb the number. A new timer owned by the pane has to be added to
        // this count and to the table below.
        const QList<QTimer *> own =
            pane.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(own.size(), 8);
        struct Expected
        {
            QTimer *timer;
            bool active;
            int interval;
            bool singleShot;
        };
        // The display tick sleeps while nothing waits to be shown (a pane is born with an
        // empty queue); a queued piece starts it.
        const QList<Expected> expected = {
            {t.send, false, 1000, false},      {t.save, false, 5000, false},
            {t.display, false, 20, false},     {t.portList, true, 1000, false},
            {t.reconnect, false, 2000, false}, {t.controlLinePoll, true, 200, false},
            {t.breakHold, false, -1, true},    {t.breakIndication, false, -1, true}};
        for (const Expected &e : expected) {
            QVERIFY(own.contains(e.timer));
            QCOMPARE(e.timer->isActive(), e.active);
            if (e.interval >= 0)
                QCOMPARE(e.timer->interval(), e.interval);
            QCOMPARE(e.timer->isSingleShot(), e.singleShot);
        }
        // Qt's default coarse timer may be off by 5 percent, which is 50 ms on the default
        // interval of 1000 ms. The precise type keeps repeated sends closer to the chosen time.
        QCOMPARE(t.send->timerType(), Qt::PreciseTimer);
    }

    void signalsInOrder()
    {
        // The list follows the order of declaration in the class, so adding, moving or changing a
        // signal means changing it here at the same place.
        const QStringList expected = {"transferProgressed()",
                                      "transferEnded(bool,QString)",
                                      "transferFinished(XferEnd)",
                                      "transferStateChanged()",
                                      "settingsChanged()",
                                      "consoleTraffic(QString,bool,QString)",
                                      "rxTapped(QByteArray,QString)",
                                      "rfc2217Answered(qulonglong,Rfc2217Codec::Event)",
                                      "txTapped(QByteArray,QString)",
                                      "peerLost(QString)",
                                      "peerArrived(QString)",
                                      "bridgeCloseRequested()",
                                      "autoReplyEditRequested()",
                                      "plotVisibilityChanged(bool)",
                                      "frameTemplatesEditRequested()",
                                      "sendHistoryArchiveExportRequested()",
                                      "sendHistoryArchiveChanged()",
                                      "sequenceStateChanged()",
                                      "scriptStateChanged()",
                                      "sessionExportRequested()",
                                      "statusMessageChanged(QString)"};
        const QMetaObject &meta = SerialPortWidget::staticMetaObject;
        QStringList found;
        // Starting at methodOffset() skips everything inherited from the base classes, so only the
        // pane's own signals are compared.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            if (meta.method(i).methodType() == QMetaMethod::Signal)
                found << QString::fromLatin1(meta.method(i).methodSignature());
        }
        QCOMPARE(found, expected);
        // The live console connects by this text.
        QVERIFY(meta.indexOfSignal("consoleTraffic(QString,bool,QString)") >= 0);
    }

    void formAdjustments()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        auto w = [&](const char *name) { return child<QWidget>(pane, name); };
        QCOMPARE(child<QTextBrowser>(pane, "textBrowser")->font().family(),
                 defaultMonospaceFamily());
        QCOMPARE(pane.font().family(), defaultMonospaceFamily());
        QCOMPARE(pane.font().pointSize(), 11);
        // Every widget of the form inherits both, down to the connection form's pages.
        for (const char *name : {"receiveEncodingBox", "sendBox", "sendButton", "baudRateBox"}) {
            const QFont font = w(name)->font();
            // The last name, baudRateBox, lives inside the connection form, so this shows that the
            // font reaches through the nested widget too.
            QVERIFY2(font.family() == defaultMonospaceFamily() && font.pointSize() == 11, name);
        }
        QCOMPARE(child<QLayout>(pane, "settingLayout")->alignment(), Qt::AlignTop);
        for (const char *name : {"portSettingGroup", "connectionWidget"}) {
            QCOMPARE(w(name)->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
            QCOMPARE(w(name)->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        }
        // The three labels get the width of the widest, so the boxes beside them start on one
        // line. A longer text in any of them moves all three.
        const int label = std::max({w("sendChecksumLb")->sizeHint().width(),
                                    w("terminalEnterLb")->sizeHint().width(),
                                    w("txLineEndingLb")->sizeHint().width()});
        for (const char *name : {"sendChecksumLb", "terminalEnterLb", "txLineEndingLb"})
            QCOMPARE(w(name)->minimumWidth(), label);
        QCOMPARE(w("autoSendBox")->minimumWidth(), w("rxAutoFeedLine")->minimumWidth());
        QCOMPARE(w("autoSendBox")->minimumWidth(),
                 std::max(w("autoSendBox")->sizeHint().width(),
                          w("rxAutoFeedLine")->sizeHint().width()));
        // Both interval boxes: the larger hint, never wider than 110.
        const int spin = std::min(std::max(w("sendIntervelSB")->sizeHint().width(),
                                           w("sbAutoFlInterval")->sizeHint().width()),
                                  110);
        for (const char *name : {"sendIntervelSB", "sbAutoFlInterval"}) {
            QCOMPARE(w(name)->minimumWidth(), spin);
            QCOMPARE(w(name)->maximumWidth(), spin);
        }
        // The encoding boxes stay 12 characters wide whatever their entries.
        for (const char *name : {"receiveEncodingBox", "sendEncodingBox"}) {
            auto *box = child<QComboBox>(pane, name);
            QCOMPARE(box->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
            QCOMPARE(box->minimumContentsLength(), 12);
            // The box is emptied so that the two hints differ only by the entries added here:
            // first one letter, then 80 wide ones. An unchanged hint means that the width comes
            // from the 12-character minimum and not from the contents.
            box->clear();
            box->addItem("A");
            const int hint = box->sizeHint().width();
            QVERIFY(hint >= 12 * box->fontMetrics().horizontalAdvance(QLatin1Char('X')));
            box->addItem(QString(80, QLatin1Char('W')));
            QCOMPARE(box->sizeHint().width(), hint);
        }
        // Keyboard selection is checked apart from mouse selection because a read-only text
        // browser does not necessarily allow both.
        const auto flags = child<QTextBrowser>(pane, "textBrowser")->textInteractionFlags();
        QVERIFY(flags & Qt::TextSelectableByKeyboard);
        QVERIFY(flags & Qt::TextSelectableByMouse);
    }

    void statusBar()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        pane.show();
        // The x positions compared below mean something only after the window has been shown and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        auto *bar = child<QStatusBar>(pane, "statusbar");
        // Index 0 is the connection text, 1 the counters and 2 the log name. The x comparisons
        // below tie this search order to the order on screen.
        const QList<QLabel *> labels =
            bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(labels.size(), 3);
        for (QLabel *label : labels)
            QCOMPARE(label->indent(), 3);
        QCOMPARE(labels.at(1)->maximumWidth(), 400);
        QVERIFY(!labels.at(0)->isHidden());
        // Connection text, traffic counters, log name, from left to right.
        QVERIFY(labels.at(1)->x() > labels.at(0)->x());
        QVERIFY(labels.at(2)->x() > labels.at(1)->x());

        pane.showMessage("stays", 0);
        // A timeout of 0 keeps a message until it is replaced. The wait spans several times the 20
        // ms display interval, so periodic work that overwrites the text would show up.
        QTest::qWait(150);
        QCOMPARE(bar->currentMessage(), QString("stays"));
        // The message takes the connection text's place; the counters and the log name stay.
        QVERIFY(labels.at(0)->isHidden());
        QVERIFY(!labels.at(1)->isHidden());
        QVERIFY(!labels.at(2)->isHidden());

        // The counters and the log name leave the message its room (it is drawn left of
        // them), and take their stretch back after it.
        const QString refused = QStringLiteral("Failed to set RTS: Inappropriate ioctl for device");
        pane.showMessage(refused, 0);
        // The layout gives way only after events are processed, so the position is polled. The
        // counters have to start at or beyond the width of the message, otherwise they would cover
        // its end.
        QTRY_VERIFY2(labels.at(1)->x() >= bar->fontMetrics().horizontalAdvance(refused),
                     qPrintable(QString::number(labels.at(1)->x())));
        pane.showMessage("brief", 60);
        QCOMPARE(bar->currentMessage(), QString("brief"));
        // The time allowed is far longer than the 60 ms of the message, so a slow machine does not
        // fail the test. Once the bar is empty all three labels must be back.
        QVERIFY(testsupport::waitUntil([&] { return bar->currentMessage().isEmpty(); }, 2000));
        for (QLabel *label : labels)
            QVERIFY(!label->isHidden());

        // The controller's status texts go to the same bar.
        emit Access::controller(pane)->statusMessage("from the controller", 0);
        QCOMPARE(bar->currentMessage(), QString("from the controller"));

        pane.setStatusBarVisible(false);
        QVERIFY(bar->isHidden());
        pane.setStatusBarVisible(true);
        QVERIFY(!bar->isHidden());
    }

    // A pane shares a 1280 px row with another, Quick Settings shown or closed, whatever its
    // send history, its device's name or an open find bar hold: none widens it past half the
    // row. Side by side the receive view keeps the larger part of the pane.
    void sharesARow_data()
    {
        QTest::addColumn<bool>("quickSettings");
        QTest::addColumn<QString>("content");
        // Two states times five contents gives ten rows. The content strings are more than tags:
        // sharesARow() decides by their beginnings "80" and "150" what to put into the pane, so
        // the texts must change together.
        for (const bool shown : {true, false})
            for (const char *content : {"nothing", "80-character history entry",
                                        "150-character device name", "find bar", "all"})
                QTest::addRow("%s, %s", shown ? "shown" : "closed", content)
                    << shown << QString::fromLatin1(content);
    }

    void sharesARow()
    {
        QFETCH(bool, quickSettings);
        QFETCH(QString, content);
        // Half a 1280 px row less the row's handle and the window's margins.
        constexpr int kHalfRow = 620;
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // "all" switches on every branch below at once, because widths that fit one by one might
        // not fit together.
        const bool all = content == QLatin1String("all");
        if (all || content.startsWith(QLatin1String("80")))
            pane.setSendHistory({QString(80, QLatin1Char('W')) + QStringLiteral(" and more"),
                                 QStringLiteral("two\nlines")});
        if (all || content.startsWith(QLatin1String("150"))) {
            Settings s = pane.settings();
            // The prefix has 22 characters, and 22 + 128 gives the 150 of the row's name.
            s.name = QStringLiteral("/dev/serial/by-id/usb-") + QString(128, QLatin1Char('A'));
            pane.applySettings(s);
            Access::serialRefresh(pane);
            // Makes sure the long name really reached the status text. Without this the width
            // checks could pass with the name not shown at all.
            QVERIFY2(pane.statusText().contains(s.name), qPrintable(pane.statusText()));
        }
        // The numbers are shares and not pixels: 10000 to 50000 is one part to five, and {0, 100}
        // gives the settings column nothing.
        pane.updateSplitterSizes(quickSettings ? QList<int>{10000, 50000} : QList<int>{0, 100});
        pane.resize(kHalfRow, 700);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        if (all || content == QLatin1String("find bar")) {
            // The find bar opens on a key press in the receive view, so the view needs the focus
            // before Ctrl+F is sent.
            child<QWidget>(pane, "textBrowser")->setFocus();
            QTest::keyClick(child<QWidget>(pane, "textBrowser"), Qt::Key_F, Qt::ControlModifier);
            QTRY_VERIFY(child<QWidget>(pane, "receiveFindBar")->isVisible());
        }
        QCoreApplication::processEvents();
        // The minimum hint is what another pane in the row would have to respect. It is checked
        // besides the width, since a window can be as wide as asked for while its contents want
        // more.
        QVERIFY2(pane.minimumSizeHint().width() <= kHalfRow,
                 qPrintable(QString::number(pane.minimumSizeHint().width())));
        QTRY_COMPARE(pane.width(), kHalfRow);
        const int view = child<QWidget>(pane, "textBrowser")->width();
        const int column = child<QWidget>(pane, "layoutWidget")->width();
        // The view must beat the settings column and also fill more than 310 of the 620 pixels, so
        // a narrow view beside an even narrower column still fails.
        QVERIFY2(view > column && view > kHalfRow / 2,
                 qPrintable(QStringLiteral("view %1, settings %2").arg(view).arg(column)));
        // Whatever did not fit is drawn shortened, never cut off at the pane's edge.
        for (const char *name : {"sendBox", "receiveFindBar", "statusbar"}) {
            QWidget *widget = child<QWidget>(pane, name);
            if (!widget->isVisible())
                continue;
            // The widget's rectangle is moved into the pane's coordinates first; its own always
            // starts at 0, 0 and would fit anywhere.
            const QRect inside = widget->rect().translated(widget->mapTo(&pane, QPoint()));
            QVERIFY2(pane.rect().contains(inside), name);
        }
    }

    // ---- settings form ----

    void lists_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QVariantList>("data");
        QTest::newRow("append line ending")
            << "cbTxLem"
            << QStringList{"None", "CR (\\r)", "LF (\\n)", "CR & LF (\\r\\n)", "LF & CR (\\n\\r)"}
            << QVariantList{0, 1, 2, 3, 4};
        // The Enter list has no "None", so its values start at 1 and an index is one less than its
        // value: index 3 holds 4. Code has to go by the item data and not by the index.
        QTest::newRow("enter sends")
            << "terminalEnterBox"
            << QStringList{"CR (\\r)", "LF (\\n)", "CR & LF (\\r\\n)", "LF & CR (\\n\\r)"}
            << QVariantList{1, 2, 3, 4};
        QTest::newRow("checksum") << "sendChecksumBox"
                                  << QStringList{"None",  "Checksum-8 (SUM)", "XOR (BCC)",
                                                 "CRC-8", "CRC-16/MODBUS",    "CRC-32"}
                                  << QVariantList{0, 1, 2, 3, 4, 5};
        QStringList names;
        QVariantList nameData;
        // The names are taken from the registry, so an encoding added there needs no change here.
        // Text and data of an entry are the same name.
        for (const QString &name : WireTextCodecRegistry::supportedEncodings()) {
            names << name;
            nameData << name;
        }
        QTest::newRow("receive encodings") << "receiveEncodingBox" << names << nameData;
        QTest::newRow("send encodings") << "sendEncodingBox" << names << nameData;
    }

    void lists()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, texts);
        QFETCH(QVariantList, data);
        ReadyPane ready;
        auto *combo = child<QComboBox>(ready.pane, box);
        QStringList gotTexts;
        QVariantList gotData;
        // Texts and data are gathered in full and compared as lists, so a missing, extra or moved
        // entry fails as well as a wrong one.
        for (int i = 0; i < combo->count(); ++i) {
            gotTexts << combo->itemText(i);
            gotData << combo->itemData(i);
        }
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotData, data);
    }

    void recordsToFormAndBack()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // The spy is in place before the first record is applied, so a change signal from filling
        // the form is counted.
        QSignalSpy dirty(&pane, &SerialPortWidget::settingsChanged);
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.ReceiveMsgFormat = HexFormat;
        f.SendMsgFormat = HexFormat;
        f.DisplaySendMsg = true;
        f.LocalEcho = true;
        f.DisplayMsgTime = true;
        f.AutoSend = true;
        f.SendChecksum = ChecksumCrc16Modbus;
        f.TerminalEnterMode = LineEndingLF;
        f.SendInterval = 2500;
        f.RxAutoFeedLine = true;
        f.AutoFeedInterval = 77;
        f.TxAutoFeedLine = true;
        f.TxLineEndingMode = LineEndingCRLF;
        f.LineByLine = true;
        f.ReceiveEncoding = "GBK";
        f.SendEncoding = "Shift-JIS";
        f.LogFont = resolveDisplayFont(QString(), 15);
        pane.applyFormatSetting(f);

        auto checked = [&](const char *name) {
            return child<QAbstractButton>(pane, name)->isChecked();
        };
        QVERIFY(checked("hexRadio"));
        QVERIFY(checked("hexSendRadio"));
        QVERIFY(checked("displaySendBox"));
        QVERIFY(checked("localEchoBox"));
        QVERIFY(checked("displayTimeBox"));
        QVERIFY(checked("autoSendBox"));
        QVERIFY(checked("rxAutoFeedLine"));
        QVERIFY(!checked("cbLinebyLine")); // the box is never set from the record
        // Compared by item data: 4 is CRC-16/MODBUS, and the next two lines expect 2 for LF and 3
        // for CR & LF, the same numbers as in lists_data().
        QCOMPARE(child<QComboBox>(pane, "sendChecksumBox")->currentData().toInt(), 4);
        QCOMPARE(child<QComboBox>(pane, "terminalEnterBox")->currentData().toInt(), 2);
        QCOMPARE(child<QComboBox>(pane, "cbTxLem")->currentData().toInt(), 3);
        QCOMPARE(child<QSpinBox>(pane, "sendIntervelSB")->value(), 2500);
        QCOMPARE(child<QSpinBox>(pane, "sbAutoFlInterval")->value(), 77);
        // The record's interval has to reach the timer too, not just the box, or automatic sending
        // would keep the old pace.
        QCOMPARE(Access::timers(pane).send->interval(), 2500);
        // The box carries the registry's normalized name, while the auto reply engine below keeps
        // the name exactly as the record had it.
        QCOMPARE(child<QComboBox>(pane, "receiveEncodingBox")->currentData().toString(),
                 WireTextCodecRegistry::normalizeName("GBK"));
        QCOMPARE(child<QComboBox>(pane, "sendEncodingBox")->currentData().toString(),
                 WireTextCodecRegistry::normalizeName("Shift-JIS"));
        // Encodings apply to text only.
        QVERIFY(!child<QWidget>(pane, "receiveEncodingBox")->isEnabled());
        QVERIFY(!child<QWidget>(pane, "sendEncodingBox")->isEnabled());
        QCOMPARE(child<QTextBrowser>(pane, "textBrowser")->font().pointSize(), 15);
        QCOMPARE(Access::autoReplyRunner(pane)->engine().receiveEncoding(), QString("GBK"));
        QCOMPARE(Access::autoReplyRunner(pane)->engine().sendEncoding(), QString("Shift-JIS"));

        Settings s = SettingsService::defaultPortSettings(QString());
        s.mode = TcpClientMode;
        s.targetHost = "192.0.2.7";
        s.targetPort = 4001;
        pane.applySettings(s);
        pane.updateDisplay();
        QCOMPARE(dirty.size(), 0); // the pane's own writes are silent
        QCOMPARE(pane.settings().targetHost, QString("192.0.2.7"));

        // The form read back.
        child<QAbstractButton>(pane, "cbLinebyLine")->click();
        // The click alone updates the record. The three boxes below are read after an explicit
        // updateSettings().
        QVERIFY(pane.formatSettings().LineByLine);
        child<QComboBox>(pane, "sendChecksumBox")->setCurrentIndex(1);
        child<QComboBox>(pane, "terminalEnterBox")->setCurrentIndex(3);
        child<QComboBox>(pane, "cbTxLem")->setCurrentIndex(0);
        pane.updateSettings();
        // Index 1 of the checksum box is value 1, index 3 of the Enter box is value 4 because that
        // list starts at 1, and index 0 of the line ending box is "None".
        QCOMPARE(pane.formatSettings().SendChecksum, 1);
        QCOMPARE(pane.formatSettings().TerminalEnterMode, 4);
        QCOMPARE(pane.formatSettings().TxLineEndingMode, 0);
        // The flag is derived from the line ending: choosing "None" clears it although the applied
        // record had set it.
        QVERIFY(!pane.formatSettings().TxAutoFeedLine);
        QCOMPARE(pane.settings().mode, TcpClientMode);
        QCOMPARE(pane.settings().targetPort, 4001);
        // A host that was in use joins the list of known hosts when the form is read.
        QVERIFY(pane.settings().targetHosts.contains("192.0.2.7"));
    }

    void checksumAndEnterFallbacks()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        FormatSetting f = pane.formatSettings();
        // Moves the Enter box away from its first entry, so that the fallback to CR further down
        // is a real change of selection and its signal reaches the record.
        f.TerminalEnterMode = LineEndingLFCR;
        pane.applyFormatSetting(f);
        QCOMPARE(child<QComboBox>(pane, "terminalEnterBox")->currentText(),
                 QString("LF & CR (\\n\\r)"));

        f.SendChecksum = 7;
        f.TerminalEnterMode = LineEndingNone; // the Enter list has no "None"
        // The expected warning has to be announced before the call that prints it. QTest also
        // fails the slot if the message does not come, so the text is part of the check.
        QTest::ignoreMessage(QtWarningMsg, "updateDisplay: SendChecksum mode not found: 7");
        pane.applyFormatSetting(f);
        QCOMPARE(child<QComboBox>(pane, "sendChecksumBox")->currentText(), QString("None"));
        // Showing "None" for an unknown checksum leaves the record at 7. Only updateSettings()
        // below writes the shown 0 into it, so merely displaying a record does not alter this
        // field.
        QCOMPARE(pane.formatSettings().SendChecksum, 7); // until the form is read
        QCOMPARE(child<QComboBox>(pane, "terminalEnterBox")->currentText(), QString("CR (\\r)"));
        QCOMPARE(pane.formatSettings().TerminalEnterMode, 1); // the selection changed
        pane.updateSettings();
        QCOMPARE(pane.formatSettings().SendChecksum, 0);

        // An encoding the list lacks shows the first entry; the record keeps its name.
        f = pane.formatSettings();
        f.ReceiveEncoding = "no-such-encoding";
        pane.applyFormatSetting(f);
        QCOMPARE(child<QComboBox>(pane, "receiveEncodingBox")->currentIndex(), 0);
        QCOMPARE(pane.formatSettings().ReceiveEncoding, QString("no-such-encoding"));
    }

    void autoFeedFallback()
    {
        ReadyPane ready;
        FormatSetting f = ready.pane.formatSettings();
        // The list ends at value 4, so 9 has no entry. The box falls back to "None" with a
        // warning, and the value shown then replaces the one in the record.
        f.TxAutoFeedLine = true;
        f.TxLineEndingMode = 9;
        QTest::ignoreMessage(QtWarningMsg,
                             "refreshAutoFeedDisplay: Tx LineEndingMode not found: 9");
        ready.pane.applyFormatSetting(f);
        QCOMPARE(child<QComboBox>(ready.pane, "cbTxLem")->currentData().toInt(), 0);
        // The display tick reads the box back.
        QVERIFY(testsupport::waitUntil(
            [&] { return ready.pane.formatSettings().TxLineEndingMode == 0; }));
        // The flag has to follow the mode: with the line ending back at 0 nothing is appended any
        // more.
        QVERIFY(!ready.pane.formatSettings().TxAutoFeedLine);
    }

    // One user edit of each tracked control marks the settings changed exactly once.
    void dirtyTracking_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("action"); // 0 click, 1 next entry, 2 step up
        // hexRadio and hexSendRadio start unchecked, so a click changes them. It also unchecks the
        // partner button, and still only one change may be reported.
        for (const char *name : {"hexRadio", "hexSendRadio", "rxAutoFeedLine", "displaySendBox",
                                 "displayTimeBox", "autoSendBox", "cbLinebyLine", "localEchoBox"})
            QTest::newRow(name) << QString(name) << 0;
        for (const char *name : {"sendChecksumBox", "cbTxLem", "terminalEnterBox",
                                 "receiveEncodingBox", "sendEncodingBox"})
            QTest::newRow(name) << QString(name) << 1;
        for (const char *name : {"sendIntervelSB", "sbAutoFlInterval"})
            QTest::newRow(name) << QString(name) << 2;
        // The connection form is a widget of its own, so this row shows that its edits reach the
        // pane's signal too.
        QTest::newRow("connection form") << "portBox" << 1;
    }

    void dirtyTracking()
    {
        QFETCH(QString, object);
        QFETCH(int, action);
        ReadyPane ready;
        QSignalSpy dirty(&ready.pane, &SerialPortWidget::settingsChanged);
        if (action == 0) {
            child<QAbstractButton>(ready.pane, object)->click();
        } else if (action == 1) {
            auto *box = child<QComboBox>(ready.pane, object);
            // Moves on one entry and wraps from the last to the first. The list needs at least two
            // entries, since with one the selection would stay and no signal would come.
            box->setCurrentIndex((box->currentIndex() + 1) % box->count());
        } else {
            child<QSpinBox>(ready.pane, object)->stepUp();
        }
        QCOMPARE(dirty.size(), 1);
        // 60 ms is three display intervals of 20 ms.
        QTest::qWait(60); // a few display ticks copy the form back: still silent
        QCOMPARE(dirty.size(), 1);
    }

    void encodingChoice()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // Kept only as an address, to tell whether the decoder was replaced. It is not
        // dereferenced.
        const void *before = Access::rxLogDecoder(pane);
        auto *box = child<QComboBox>(pane, "receiveEncodingBox");
        box->setCurrentIndex(box->findData(WireTextCodecRegistry::normalizeName("GBK")));
        QCOMPARE(pane.formatSettings().ReceiveEncoding,
                 WireTextCodecRegistry::normalizeName("GBK"));
        QVERIFY(Access::rxLogDecoder(pane) != before);
        // In Hex the bytes are shown as numbers and no encoding applies, so the box is disabled
        // until Text is chosen again.
        child<QAbstractButton>(pane, "hexRadio")->click();
        QVERIFY(!box->isEnabled());
        child<QAbstractButton>(pane, "asciiRadio")->click();
        QVERIFY(box->isEnabled());
    }

    // A change of encodings draws what is queued with the old ones first.
    void formatChangeDrainsFirst()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // No events are processed between this line and the checks, so the display timer cannot
        // empty the queue in the meantime: whatever drains it is applyFormatSetting() itself.
        Access::displayQueue(pane).append(panetest::queuedPiece("caf\xC3\xA9"));
        const void *decoder = Access::rxLogDecoder(pane);

        FormatSetting f = pane.formatSettings();
        // Any field other than the encodings will do. The record differs, yet queue and decoder
        // must stay, because replacing a decoder drops a partly received character.
        f.DisplaySendMsg = !f.DisplaySendMsg; // encodings unchanged: nothing drained
        pane.applyFormatSetting(f);
        QCOMPARE(Access::displayQueue(pane).size(), 1);
        QCOMPARE(Access::rxLogDecoder(pane), decoder);

        // With the new decoder the bytes C3 A9 would turn into one Chinese character, so the piece
        // has to be drawn before the change.
        f.ReceiveEncoding = "GBK";
        pane.applyFormatSetting(f);
        QVERIFY(Access::displayQueue(pane).isEmpty());
        QVERIFY(Access::rxLogDecoder(pane) != decoder);
        // Drawn as UTF-8, the encoding it came in.
        QVERIFY(child<QTextBrowser>(pane, "textBrowser")->toPlainText().contains(u"café"));
    }

    void sendInterval()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        QTimer *send = Access::timers(pane).send;
        send->start();
        // After the wait about 940 of the 1000 ms are left. A restart by updateSettings() would
        // bring the remaining time back up to 1000, above `left`.
        QTest::qWait(60);
        const int left = send->remainingTime();
        pane.updateSettings(); // unchanged interval: the timer runs on untouched
        QVERIFY(send->remainingTime() <= left);
        // A value the box shows but the record has not seen yet.
        auto *box = child<QSpinBox>(pane, "sendIntervelSB");
        {
            // With its signals blocked the box changes without the pane hearing of it, so only the
            // explicit updateSettings() can pick up the 3300.
            const QSignalBlocker blocker(box);
            box->setValue(3300);
        }
        pane.updateSettings();
        QCOMPARE(pane.formatSettings().SendInterval, 3300);
        QCOMPARE(send->interval(), 3300);
        // A new interval must not stop automatic sending that is under way.
        QVERIFY(send->isActive());
        box->setValue(4400); // the box's own slot takes it at once
        QCOMPARE(pane.formatSettings().SendInterval, 4400);
        QCOMPARE(send->interval(), 4400);
    }

    void applySettingsDisarmsTheReconnect()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // Sets up a pane that waits to reconnect after a loss. Applying settings clears both
        // marks, even when they are the same settings, so a pending retry cannot act on a
        // connection the user has just set up anew.
        Access::timers(pane).reconnect->start();
        Access::setLostFlag(pane, true);
        pane.applySettings(pane.settings());
        QVERIFY(!Access::timers(pane).reconnect->isActive());
        QVERIFY(!Access::lostFlag(pane));
    }

    void copySerialLineParams()
    {
        Settings from = networkish();
        Settings to;
        // These two fields and dtrOn differ from the source, so a copy that took in more than the
        // line parameters would show at the end.
        to.targetHost = "keep";
        to.mode = 5;
        SerialPortWidget::copySerialLineParams(from, &to);
        QCOMPARE(to.baudRate, 57600);
        QCOMPARE(to.dataBits, 7);
        QCOMPARE(to.dataBitsText, QString("7"));
        QCOMPARE(to.parity, 3);
        QCOMPARE(to.parityText, QString("Odd"));
        QCOMPARE(to.stopBits, 2);
        QCOMPARE(to.stopBitsText, QString("2"));
        QCOMPARE(to.flowControl, 2);
        QCOMPARE(to.flowControlText, QString("XON/XOFF"));
        QCOMPARE(to.targetHost, QString("keep"));
        QCOMPARE(to.mode, 5);
        // The source has dtrOn set, so false here means that the state of the control line is left
        // alone.
        QVERIFY(!to.dtrOn);
    }

    // ---- the session record entries ----

    void sessionRecordEntries()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        pane.noteSession(QString(600, QLatin1Char('n')));
        // The note of 600 characters is cut to 512, so one long note cannot take up much of the
        // record.
        QCOMPARE(noteTexts(pane.sessionRecorder()).last().size(), 512);
        // Twenty more notes, so that the small capacity set below has something to evict.
        for (int i = 0; i < 20; ++i)
            pane.noteSession(QString(100, QLatin1Char('x')));
        const size_t held = pane.sessionRecorder().events().size();
        pane.setSessionRecordCapacity(1000); // evicts at once
        QCOMPARE(pane.sessionRecorder().capacity(), qint64(1000));
        QVERIFY(pane.sessionRecorder().events().size() < held);
        // Each event is charged 140 bytes on top of its contents. At a capacity of 1000 no more
        // than seven events can remain, however short, since 8 * 140 = 1120.
        QVERIFY(pane.sessionRecorder().stats().retainedBytes +
                    140 * pane.sessionRecorder().stats().retainedEvents <=
                1000);
    }

    // ---- handlers wired at construction ----

    void lossesInOrder_data()
    {
        // 0 is a lost serial port, 1 a dropped TCP client and 2 an ended relay. lossesInOrder()
        // emits the matching controller signal.
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("note");
        QTest::newRow("serial port lost") << 0 << "Serial port lost";
        QTest::newRow("TCP client disconnected") << 1 << "Connection lost";
        QTest::newRow("relay ended") << 2 << "Live Relay ended (as shown in the UI): peer gone";
    }

    // A loss is noted before anything handles it; then the runs end: sequence, then script,
    // each with the reason "the connection was lost".
    void lossesInOrder()
    {
        QFETCH(int, signal);
        QFETCH(QString, note);
        const NoPorts ports;
        SerialPortWidget pane;
        SequenceRunner *sequence = Access::sequenceRunner(pane);
        ScriptRunner *script = Access::scriptRunner(pane);
        QString error;
        // Both runs wait for a long time by themselves, so when they finish below it is the loss
        // that ended them.
        QVERIFY2(sequence->start(waitingSequence("S"), pane.formatSettings(), &error),
                 qPrintable(error));
        int line = 0;
        QVERIFY2(script->start(Script{"sc", "sleep(100000)"}, ScriptPortInfo(), &error, &line),
                 qPrintable(error));
        // Each handler records whether the note was already there when the run ended, so
        // "sequence:1" proves two things at once: which run ended first, and that the note came
        // before it.
        QStringList order;
        connect(sequence, &SequenceRunner::finished, this, [&] {
            order << QString("sequence:%1").arg(noteTexts(pane.sessionRecorder()).contains(note));
        });
        connect(script, &ScriptRunner::finished, this, [&] {
            order << QString("script:%1").arg(noteTexts(pane.sessionRecorder()).contains(note));
        });
        ConnectionController *c = Access::controller(pane);
        Access::runState(pane) = 0; // a connection is lost while the pane runs
        if (signal == 0)
            emit c->serialPortLost();
        else if (signal == 1)
            emit c->tcpClientDisconnected();
        else
            emit c->cloudRelayEnded("peer gone");
        // Compared right after the emit without waiting, so the handlers have to run synchronously
        // inside it.
        QCOMPARE(order, QStringList({"sequence:1", "script:1"}));
        QCOMPARE(sequence->engine().state(), SequenceState::Stopped);
        QCOMPARE(sequence->engine().reason(), QString("the connection was lost"));
        QVERIFY(!script->isRunning());
        QCOMPARE(script->engine()->finishReason(), QString("the connection was lost"));
        // A relay's end also stops the pane, which notes the close after the loss.
        const QStringList notes = noteTexts(pane.sessionRecorder());
        // value(0) gives an empty string for an empty list, so a missing note fails the comparison
        // instead of going out of range. It also shows that starting the two runs left no note
        // ahead of the loss.
        QCOMPARE(notes.value(0), note);
        QCOMPARE(notes.size(), signal == 2 ? 2 : 1);
        if (signal == 2)
            QVERIFY2(notes.at(1).startsWith("Closed "), qPrintable(notes.at(1)));
    }

    // Received chunks reach auto reply, then sequences, then scripts.
    void rxTappedOrder()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        QStringList order;
        AutoReplyRunner *autoReply = Access::autoReplyRunner(pane);
        AutoReplyConfig config;
        config.playDead = true; // matches stay silent, and say so at once
        AutoReplyRule rule;
        rule.pattern = "A";
        rule.reply = "B";
        config.rules << rule;
        autoReply->setConfig(config);
        connect(autoReply, &AutoReplyRunner::silent, this, [&] { order << "autoReply"; });

        Sequence sequence;
        sequence.name = "E";
        SequenceStep expect;
        expect.kind = SequenceStepKind::Expect;
        expect.pattern = "A";
        expect.ms = 5000;
        // The long wait after the Expect step keeps the sequence busy, so exactly one step
        // finishes here. The script is built alike: a print after its match, then a long sleep.
        sequence.steps << expect << waitingSequence("").steps.first();
        QString error;
        QVERIFY(Access::sequenceRunner(pane)->start(sequence, pane.formatSettings(), &error));
        connect(Access::sequenceRunner(pane), &SequenceRunner::stepFinished, this,
                [&] { order << "sequence"; });
        int line = 0;
        QVERIFY2(Access::scriptRunner(pane)->start(
                     Script{"s", "expect(\"A\", 5000)\nprint(\"got\")\nsleep(100000)"},
                     ScriptPortInfo(), &error, &line),
                 qPrintable(error));
        connect(Access::scriptRunner(pane), &ScriptRunner::output, this,
                [&] { order << "script"; });
        QTest::qWait(30); // the script reaches its wait

        // Emitting the pane's own signal stands in for a received chunk and reaches the three
        // listeners in the order in which they were connected.
        emit pane.rxTapped("A", QString());
        // The script's output may come later than the other two, so the test waits for all three
        // entries before it compares the order.
        QVERIFY(testsupport::waitUntil([&] { return order.size() == 3; }, 2000));
        QCOMPARE(order, QStringList({"autoReply", "sequence", "script"}));
    }

    void peerSignalsAreForwarded()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        QSignalSpy lost(&pane, &SerialPortWidget::peerLost);
        QSignalSpy arrived(&pane, &SerialPortWidget::peerArrived);
        // The address has to arrive unchanged, because a listener knows the peer only by this
        // text.
        emit Access::controller(pane)->peerArrived("127.0.0.1:5000");
        emit Access::controller(pane)->peerLost("127.0.0.1:5000");
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(0).toString(), QString("127.0.0.1:5000"));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.at(0).at(0).toString(), QString("127.0.0.1:5000"));
    }

    // A failed TCP client attempt is retried by the reconnect timer, and only then.
    void reconnectKick_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("autoReconnect");
        QTest::addColumn<int>("runState");
        QTest::addColumn<bool>("timerRunning");
        QTest::addColumn<bool>("kicked");
        // Only modes 2 and 7 are retried, and only with auto-reconnect on and the pane not
        // stopped. Paused still counts as connected, since pausing affects the view and not the
        // connection.
        QTest::newRow("TCP client") << 2 << true << 0 << false << true;
        QTest::newRow("RFC 2217 client") << 7 << true << 0 << false << true;
        QTest::newRow("paused") << 2 << true << 1 << false << true;
        QTest::newRow("auto-reconnect off") << 2 << false << 0 << false << false;
        QTest::newRow("stopped") << 2 << true << 2 << false << false;
        QTest::newRow("serial") << 0 << true << 0 << false << false;
        QTest::newRow("TCP server") << 1 << true << 0 << false << false;
        QTest::newRow("UDP client") << 5 << true << 0 << false << false;
        QTest::newRow("live relay") << 8 << true << 0 << false << false;
        QTest::newRow("timer already running") << 2 << true << 0 << true << true;
    }

    void reconnectKick()
    {
        QFETCH(int, mode);
        QFETCH(bool, autoReconnect);
        QFETCH(int, runState);
        QFETCH(bool, timerRunning);
        QFETCH(bool, kicked);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Settings s = pane.settings();
        s.mode = mode;
        // The order matters: applying settings stops the reconnect timer, so this comes before the
        // timer is started, and the run state is set last so that no setter disturbs it.
        pane.applySettings(s);
        pane.setAutoReconnect(autoReconnect);
        QCOMPARE(Access::controller(pane)->autoReconnect, autoReconnect);
        Access::runState(pane) = runState;
        QTimer *reconnect = Access::timers(pane).reconnect;
        if (timerRunning) {
            reconnect->start();
            // Lets about 80 of the 2000 ms pass, so that a restart would be visible as a longer
            // remaining time than `left`.
            QTest::qWait(80);
        }
        const int left = reconnect->remainingTime();
        emit Access::controller(pane)->errorOccurred("TCP connect FAILED: test");
        QCOMPARE(reconnect->isActive(), kicked);
        if (timerRunning)
            QVERIFY(reconnect->remainingTime() <= left); // not restarted
        // Switching auto-reconnect off disarms it.
        pane.setAutoReconnect(false);
        QVERIFY(!reconnect->isActive());
    }

    // The note of a transport error names the error when the transport knows its name.
    void errorNotes()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        ConnectionController *c = Access::controller(pane);
        QCOMPARE(Access::transportErrorName(pane), QString()); // "NoError"

        // Serial: a device that does not exist.
        Settings s = pane.settings();
        // The open fails within the call, so name and note can be checked on the next lines
        // without waiting.
        c->openSerial(s, "/nonexistent/ttyX", "ttyX", false);
        QCOMPARE(Access::transportErrorName(pane), QString("DeviceNotFoundError"));
        QCOMPARE(noteTexts(pane.sessionRecorder()).last(), QString("Error: DeviceNotFoundError"));

        // UDP: no error name, so the message as shown.
        QUdpSocket taken;
        // Port 0 lets the system pick a free one. The socket stays bound for the rest of the test,
        // so the pane's attempt on the same port must fail.
        QVERIFY(taken.bind(QHostAddress::AnyIPv4, 0));
        s.mode = UdpServerMode;
        pane.applySettings(s);
        c->bindUdp(taken.localPort(), UdpServerMode);
        const QString udpNote = noteTexts(pane.sessionRecorder()).last();
        QVERIFY2(udpNote.startsWith("Error (as shown in the UI): UDP bind to port "),
                 qPrintable(udpNote));

        // TCP client without a kept error: the message as shown.
        s.mode = TcpClientMode;
        // The error name is looked up for the current mode: after the serial failure above, TCP
        // client mode has no name to give, so the note falls back to the message.
        pane.applySettings(s);
        QCOMPARE(Access::transportErrorName(pane), QString());
        // A message that looks like a placeholder has to come through literally. Building the note
        // by repeated arg() calls could replace the %1 in it.
        emit c->errorOccurred("%1 and more");
        QCOMPARE(noteTexts(pane.sessionRecorder()).last(),
                 QString("Error (as shown in the UI): %1 and more"));
    }

    void stepKindNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Send";
        QTest::newRow("1") << 1 << "Wait";
        QTest::newRow("2") << 2 << "Expect";
        QTest::newRow("3") << 3 << "Loop";
        QTest::newRow("4") << 4 << "Label";
        // Numbers outside the known kinds give an empty name, on both sides of the range.
        QTest::newRow("5") << 5 << "";
        QTest::newRow("-1") << -1 << "";
    }

    void stepKindNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QCOMPARE(SerialPortWidget::stepKindName(kind), name);
    }

    void ruleLabels_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("label");
        QTest::newRow("named") << 0 << "\"Ping\"";
        // Without a name the label counts from one, so index 1 is "rule 2". The same sum serves
        // indexes that match no rule, -1 giving "rule 0" and 2 giving "rule 3", so a stale index
        // still yields a label and not an access out of range.
        QTest::newRow("empty name") << 1 << "rule 2";
        QTest::newRow("-1") << -1 << "rule 0";
        QTest::newRow("past the last rule") << 2 << "rule 3";
    }

    void ruleLabels()
    {
        QFETCH(int, rule);
        QFETCH(QString, label);
        const NoPorts ports;
        SerialPortWidget pane;
        AutoReplyConfig config;
        AutoReplyRule named;
        named.name = "Ping";
        named.pattern = "p";
        AutoReplyRule unnamed;
        unnamed.pattern = "q";
        config.rules << named << unnamed;
        Access::autoReplyRunner(pane)->setConfig(config);
        QCOMPARE(Access::autoReplyRuleLabel(pane, rule), label);
    }

    // A run is reported whatever the view does; its start line only while not paused.
    void startLines_data()
    {
        QTest::addColumn<int>("runState");
        QTest::addColumn<bool>("shown");
        QTest::newRow("stopped") << 2 << true;
        QTest::newRow("running") << 0 << true;
        QTest::newRow("paused") << 1 << false;
    }

    void startLines()
    {
        QFETCH(int, runState);
        QFETCH(bool, shown);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::runState(pane) = runState;
        // After the two insertions the steps are a wait of 0 ms, an Expect for "OK" and the
        // 100-second wait, which makes the three steps named in the start line.
        Sequence sequence = waitingSequence("Boot check");
        SequenceStep wait = sequence.steps.first();
        wait.ms = 0;
        SequenceStep expect;
        expect.kind = SequenceStepKind::Expect;
        expect.pattern = "OK";
        sequence.steps.prepend(wait);
        sequence.steps.insert(1, expect);
        QString error;
        QVERIFY(Access::sequenceRunner(pane)->start(sequence, pane.formatSettings(), &error));
        int line = 0;
        QVERIFY(Access::scriptRunner(pane)->start(Script{"Probe", "sleep(100000)"},
                                                  ScriptPortInfo(), &error, &line));
        // Read right after the two starts, so the lines must be written while start() runs.
        const QString view = child<QTextBrowser>(pane, "textBrowser")->toPlainText();
        QCOMPARE(view.contains("-- Sequence \"Boot check\" started, 3 step(s) --"), shown);
        QCOMPARE(view.contains("-- Script \"Probe\" started --"), shown);

        // A reference to the live log, not a copy: the wait below sees steps that are added while
        // the sequence runs.
        const QList<SequenceRunRecord> &runs = pane.sequenceReportLog().runs;
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().name, QString("Boot check"));
        QCOMPARE(runs.first().stepCount, 3);
        QVERIFY(testsupport::waitUntil([&] { return runs.first().steps.size() >= 2; }));
        QCOMPARE(runs.first().steps.at(0).kindName, QString("Wait"));
        QVERIFY(!runs.first().steps.at(0).expect);
        QCOMPARE(runs.first().steps.at(1).kindName, QString("Expect"));
        QVERIFY(runs.first().steps.at(1).expect);
    }

    void activityLineLooks()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        Access::appendTransferLine(pane, "XMODEM send");
        auto *view = child<QTextBrowser>(pane, "textBrowser");
        QVERIFY(view->toPlainText().contains("-- XMODEM send --"));
        const int at = view->toPlainText().indexOf("XMODEM");
        QTextCursor cursor(view->document());
        // charFormat() describes the character before the cursor, so one position further on gives
        // the format of the "X".
        cursor.setPosition(at + 1);
        QCOMPARE(cursor.charFormat().foreground().color(), QColor(46, 134, 193));
        QVERIFY(pane.displaySpans().entries().empty()); // a program line maps to no bytes
    }

    void quickSettingsCopy()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        QCOMPARE(pane.quickSettingsGroups(), QuickSettingsGroups());
        QuickSettingsGroups groups;
        // Two fields are moved off their defaults, so the comparison at the end cannot pass with a
        // setter that does nothing.
        groups.showSend = false;
        groups.groupOrder = {"send"};
        pane.setQuickSettingsGroups(groups);
        QCOMPARE(pane.quickSettingsGroups(), groups);
    }

    // What the main window does right after construction stays silent, and nothing
    // marks the pane changed later on its own.
    void builtQuietly()
    {
        const NoPorts ports;
        SerialPortWidget pane;
        QSignalSpy dirty(&pane, &SerialPortWidget::settingsChanged);
        pane.setPortIndex(3);
        pane.applySettings(SettingsService::defaultPortSettings(QString()));
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        pane.setQuickSettingsGroups(QuickSettingsGroups());
        // Longer than the 1000 ms of the port list timer, so at least one refresh falls into the
        // wait.
        QTest::qWait(1200); // display and port-list ticks
        QCOMPARE(dirty.size(), 0);
        QCOMPARE(pane.portIndex(), 3);
    }

    // ---- against a real peer ----

    // A mode 2 pane whose controller dials a loopback port nobody listens on: the note
    // names the socket error (the controller keeps it for the pane), and the reconnect
    // timer takes over.
    void refusedTcpClient()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        const quint16 port = testsupport::freeLoopbackTcpPort();
        Settings s = pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = "127.0.0.1";
        s.targetPort = port;
        pane.applySettings(s);
        pane.setAutoReconnect(true);
        // Set by hand because the controller is dialed directly below, past the pane's own start.
        // In a stopped pane the failure would not start the reconnect timer.
        Access::runState(pane) = 0;
        Access::controller(pane)->connectTcpClient("127.0.0.1", port);
        // The refusal arrives through the event loop, so the note is polled. By the time it is
        // there the timer must be armed as well.
        QVERIFY(testsupport::waitUntil([&] {
            return noteTexts(pane.sessionRecorder()).contains("Error: ConnectionRefusedError");
        }));
        QVERIFY(Access::timers(pane).reconnect->isActive());
        QCOMPARE(Access::timers(pane).reconnect->interval(), 2000);
        QCOMPARE(child<QStatusBar>(pane, "statusbar")->currentMessage(),
                 QString("TCP connect FAILED: Connection refused"));
    }

    // A pane destroyed with a socket still connecting, and with runs going, goes quietly.
    void teardownWithWorkInFlight()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Held by pointer so that the pane can be destroyed at a chosen moment, in the middle of
        // the test, while the server still lives.
        auto pane = std::make_unique<ReadyPane>();
        Access::controller(pane->pane)->connectTcpClient("127.0.0.1", server.serverPort());
        QString error;
        QVERIFY(Access::sequenceRunner(pane->pane)
                    ->start(waitingSequence("S"), pane->pane.formatSettings(), &error));
        // Waits until the connection has reached the server, so that the pane goes while its
        // socket is really in use. The sequence is still in its long wait at that point.
        QVERIFY(testsupport::waitUntil([&] { return server.hasPendingConnections(); }));
        pane.reset();
        // Gives the event loop a moment after the pane is gone, so that an event or timer still
        // aimed at it would surface inside this test.
        QTest::qWait(20);
    }

private:
    // Line parameters unlike the usual 115200 8N1, so that each copied field can be told from a
    // default. mode and dtrOn are set as well, as bait: copySerialLineParams() must leave both
    // behind.
    static Settings networkish()
    {
        Settings s;
        s.baudRate = 57600;
        s.dataBits = 7;
        s.dataBitsText = "7";
        s.parity = 3;
        s.parityText = "Odd";
        s.stopBits = 2;
        s.stopBitsText = "2";
        s.flowControl = 2;
        s.flowControlText = "XON/XOFF";
        s.dtrOn = true;
        s.mode = 2;
        return s;
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidget)
#include "tst_serialportwidget.moc"
