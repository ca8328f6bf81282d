/*
 * Builds the widget tree of the settings panel in code and gives it its texts. setupUi creates the
 * tab widget and its pages from top to bottom, using small helpers that give widgets and layouts
 * their object names, and hands the finished pages to their containers, which take ownership. It
 * then calls retranslateUi, which finds tabs by page pointer and checksum entries by index, so
 * both must exist by then. Signals are connected last, by object name, so the starting values set
 * during construction run none of those slots.
 */
#include "settings/settingspanel_form.h"

#include <QCoreApplication>
#include <QFont>
#include <QMetaObject>
#include <QTime>

namespace {

// Used both for a label's own text and for the label column of a form layout, so the two agree.
// Vertical centring keeps a label level with a field that is taller than its text.
constexpr Qt::Alignment kLabelAlignment = Qt::AlignRight | Qt::AlignVCenter;

// Creates one widget and names it. The name is more than a debugging aid: connectSlotsByName at
// the end of setupUi matches slots against it. With a null parent the widget has no owner until a
// tab widget or stack takes it in, which is how the pages are made.
template <typename T> T *make(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The alignment is set on the label itself because some of these labels sit in plain grids on the
// Log and Display pages, where no form layout aligns a label column for them.
QLabel *rightLabel(QWidget *parent, const char *name)
{
    QLabel *label = make<QLabel>(parent, name);
    label->setAlignment(kLabelAlignment);
    return label;
}

// Lets a widget take spare width while its height stays at the size hint. It matters most in the
// horizontal box rows: cbTxLem has no spacer beside it and fills its row, while sendChecksumBox
// shares the spare width with the spacer that follows it.
void expanding(QWidget *widget)
{
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Installs a form layout on one page of the connection stack. Passing the page to the constructor
// makes the layout the page's own, so the page must not have a layout already.
QFormLayout *formOf(QWidget *page, const char *name)
{
    auto *form = new QFormLayout(page);
    form->setObjectName(QString::fromLatin1(name));
    // Zero margins keep the rows of a stacked page flush with the port and mode rows above the
    // stack. With the style's default margins they would be indented against that header form.
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(kLabelAlignment);
    // Fields fill the column unless their horizontal policy is Fixed. That is why flowControlBox
    // and the relay combo boxes widen with the others although they are never passed to
    // expanding().
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// Creates a layout with no parent. It has no owner until addLayout or addRow puts it into another
// layout, so each one made here must be added somewhere. Its widgets can go in before that because
// make already gave them the right parent.
template <typename L> L *layoutNamed(const char *name)
{
    auto *layout = new L;
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

// Takes up the spare width of a row so that the controls before it stay packed to the left. The
// receiving layout owns and deletes the item, so each place needs a new one.
QSpacerItem *hSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Added as the last item of a page, it takes the spare height and keeps the controls at the top
// instead of letting them spread over a tall page. The Port page has none; there the stacked
// widget receives the height.
QSpacerItem *vSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

// Call this once, on a host that has no layout yet: the first layout is installed on the host, and
// Qt refuses a second one. The members are plain pointers to objects owned through Qt's parent
// chain, so they become invalid when the host is destroyed.
void Ui_SettingsPanel::setupUi(QWidget *host)
{
    // A name the caller has already given the host is kept.
    if (host->objectName().isEmpty())
        host->setObjectName(QStringLiteral("SettingsPanel"));
    host->resize(800, 600);
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    host->setMinimumSize(0, 0);
    verticalLayout = new QVBoxLayout(host);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    Others = make<QTabWidget>(host, "Others");
    // Titles are neither shortened nor scrolled, so the tab bar needs room for all of them at
    // once. Longer translations or additional tabs therefore raise the width the panel needs.
    Others->setElideMode(Qt::ElideNone);
    Others->setUsesScrollButtons(false);
    Others->setBaseSize(1000, 0);
    // Starting from the current font and changing only the point size keeps the family and the
    // other attributes. Child widgets inherit the size, so pages without a font of their own show
    // 11 point text too.
    QFont tabFont = Others->font();
    tabFont.setPointSize(11);
    Others->setFont(tabFont);
    Others->setFocusPolicy(Qt::WheelFocus);
    verticalLayout->addWidget(Others);

    // ---- Port ----
    portSettings = make<QWidget>(nullptr, "portSettings");
    // The Port page sets its own size of 12 points, which takes precedence over the 11 points it
    // would otherwise inherit from the tab widget once it is added there.
    QFont portFont = portSettings->font();
    portFont.setPointSize(12);
    portSettings->setFont(portFont);
    verticalLayout_9 = new QVBoxLayout(portSettings);
    verticalLayout_9->setObjectName(QStringLiteral("verticalLayout_9"));
    // Port and mode sit in a form of their own above the stack, so they stay visible whichever
    // parameter page is current. Its alignment and growth policy repeat those of formOf; only the
    // margins are left alone, because it is nested in the page's layout.
    connHeaderLayout = layoutNamed<QFormLayout>("connHeaderLayout");
    connHeaderLayout->setLabelAlignment(kLabelAlignment);
    connHeaderLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    label = rightLabel(portSettings, "label");
    portBox = make<QComboBox>(portSettings, "portBox");
    expanding(portBox);
    // An explicit minimum replaces the combo box's own minimum hint in the layout. A long port
    // description therefore does not force the panel wide; the box may shrink to 30 pixels.
    portBox->setMinimumSize(30, 10);
    connHeaderLayout->addRow(label, portBox);
    modeModeLb = rightLabel(portSettings, "modeModeLb");
    modeBox = make<QComboBox>(portSettings, "modeBox");
    expanding(modeBox);
    connHeaderLayout->addRow(modeModeLb, modeBox);
    verticalLayout_9->addLayout(connHeaderLayout);
    // The pages are indexed in the order they are added: 0 serial, 1 TCP client, 2 cloud relay, 3
    // TCP server, 4 UDP server, 5 UDP client. Inserting a page in between shifts the later
    // indexes, so code that selects a page by number must be changed with it.
    connParamsStack = make<QStackedWidget>(portSettings, "connParamsStack");
    verticalLayout_9->addWidget(connParamsStack);

    serialPage = make<QWidget>(nullptr, "serialPage");
    serialFormLayout = formOf(serialPage, "serialFormLayout");
    baudRateModeLb = rightLabel(serialPage, "baudRateModeLb");
    baudRateBox = make<QComboBox>(serialPage, "baudRateBox");
    // Editable, so a rate that is not in the list can be typed. Code that reads this box has to
    // use its text, since typed text need not match an entry.
    baudRateBox->setEditable(true);
    expanding(baudRateBox);
    serialFormLayout->addRow(baudRateModeLb, baudRateBox);
    dataBitsIpLb = rightLabel(serialPage, "dataBitsIpLb");
    dataBitsBox = make<QComboBox>(serialPage, "dataBitsBox");
    expanding(dataBitsBox);
    serialFormLayout->addRow(dataBitsIpLb, dataBitsBox);
    flowTypeLb = rightLabel(serialPage, "flowTypeLb");
    flowControlBox = make<QComboBox>(serialPage, "flowControlBox");
    serialFormLayout->addRow(flowTypeLb, flowControlBox);
    stopBitsLb = rightLabel(serialPage, "stopBitsLb");
    stopBitsBox = make<QComboBox>(serialPage, "stopBitsBox");
    expanding(stopBitsBox);
    serialFormLayout->addRow(stopBitsLb, stopBitsBox);
    parityPortLb = rightLabel(serialPage, "parityPortLb");
    parityBox = make<QComboBox>(serialPage, "parityBox");
    expanding(parityBox);
    serialFormLayout->addRow(parityPortLb, parityBox);
    controlLinesLb = rightLabel(serialPage, "controlLinesLb");
    controlLinesRowLayout = layoutNamed<QHBoxLayout>("controlLinesRowLayout");
    dtrCheckBox = make<QCheckBox>(serialPage, "dtrCheckBox");
    // Both output lines start ticked. This happens before signals are connected by name, so it
    // only sets the state of the box.
    dtrCheckBox->setChecked(true);
    rtsCheckBox = make<QCheckBox>(serialPage, "rtsCheckBox");
    rtsCheckBox->setChecked(true);
    controlLinesRowLayout->addWidget(dtrCheckBox);
    controlLinesRowLayout->addWidget(rtsCheckBox);
    controlLinesRowLayout->addItem(hSpacer());
    // The row layout is placed as the field of the form row, which keeps both check boxes under
    // one label. addRow also gives the layout its owner.
    serialFormLayout->addRow(controlLinesLb, controlLinesRowLayout);
    connParamsStack->addWidget(serialPage);

    tcpClientPage = make<QWidget>(nullptr, "tcpClientPage");
    tcpClientFormLayout = formOf(tcpClientPage, "tcpClientFormLayout");
    tcpClientHostLb = rightLabel(tcpClientPage, "tcpClientHostLb");
    tcpClientHostBox = make<QComboBox>(tcpClientPage, "tcpClientHostBox");
    // The destination host can be typed as well as picked. The bind boxes of the two server pages
    // are not editable, so there the choice is limited to their entries.
    tcpClientHostBox->setEditable(true);
    expanding(tcpClientHostBox);
    tcpClientFormLayout->addRow(tcpClientHostLb, tcpClientHostBox);
    tcpClientPortLb = rightLabel(tcpClientPage, "tcpClientPortLb");
    tcpClientPortBox = make<QLineEdit>(tcpClientPage, "tcpClientPortBox");
    tcpClientFormLayout->addRow(tcpClientPortLb, tcpClientPortBox);
    connParamsStack->addWidget(tcpClientPage);

    cloudRelayPage = make<QWidget>(nullptr, "cloudRelayPage");
    relayFormLayout = formOf(cloudRelayPage, "relayFormLayout");
    // The labels on this page are made without rightLabel and keep QLabel's default text
    // alignment. The form's label alignment still places them at the right of their column.
    relayDeviceLb = make<QLabel>(cloudRelayPage, "relayDeviceLb");
    relayDeviceBox = make<QLineEdit>(cloudRelayPage, "relayDeviceBox");
    // Device and port are display fields here: the user cannot type into them, so their content
    // has to be set from code. Their placeholder texts show while they are empty.
    relayDeviceBox->setReadOnly(true);
    relayFormLayout->addRow(relayDeviceLb, relayDeviceBox);
    relayPortLb = make<QLabel>(cloudRelayPage, "relayPortLb");
    relayPortBox = make<QLineEdit>(cloudRelayPage, "relayPortBox");
    relayPortBox->setReadOnly(true);
    relayFormLayout->addRow(relayPortLb, relayPortBox);
    relayBrowseButton = make<QPushButton>(cloudRelayPage, "relayBrowseButton");
    // addRow with a single widget makes it span the label and field columns. The check box below
    // uses the same form.
    relayFormLayout->addRow(relayBrowseButton);
    relayUseRemoteBox = make<QCheckBox>(cloudRelayPage, "relayUseRemoteBox");
    relayFormLayout->addRow(relayUseRemoteBox);
    relayBaudRateLb = make<QLabel>(cloudRelayPage, "relayBaudRateLb");
    relayBaudRateBox = make<QComboBox>(cloudRelayPage, "relayBaudRateBox");
    relayBaudRateBox->setEditable(true);
    relayFormLayout->addRow(relayBaudRateLb, relayBaudRateBox);
    relayDataBitsLb = make<QLabel>(cloudRelayPage, "relayDataBitsLb");
    relayDataBitsBox = make<QComboBox>(cloudRelayPage, "relayDataBitsBox");
    relayFormLayout->addRow(relayDataBitsLb, relayDataBitsBox);
    relayFlowTypeLb = make<QLabel>(cloudRelayPage, "relayFlowTypeLb");
    relayFlowControlBox = make<QComboBox>(cloudRelayPage, "relayFlowControlBox");
    relayFormLayout->addRow(relayFlowTypeLb, relayFlowControlBox);
    relayStopBitsLb = make<QLabel>(cloudRelayPage, "relayStopBitsLb");
    relayStopBitsBox = make<QComboBox>(cloudRelayPage, "relayStopBitsBox");
    relayFormLayout->addRow(relayStopBitsLb, relayStopBitsBox);
    relayParityLb = make<QLabel>(cloudRelayPage, "relayParityLb");
    relayParityBox = make<QComboBox>(cloudRelayPage, "relayParityBox");
    relayFormLayout->addRow(relayParityLb, relayParityBox);
    connParamsStack->addWidget(cloudRelayPage);

    tcpServerPage = make<QWidget>(nullptr, "tcpServerPage");
    tcpServerFormLayout = formOf(tcpServerPage, "tcpServerFormLayout");
    tcpServerBindLb = rightLabel(tcpServerPage, "tcpServerBindLb");
    tcpServerBindBox = make<QComboBox>(tcpServerPage, "tcpServerBindBox");
    expanding(tcpServerBindBox);
    tcpServerFormLayout->addRow(tcpServerBindLb, tcpServerBindBox);
    tcpServerPortLb = rightLabel(tcpServerPage, "tcpServerPortLb");
    tcpServerPortBox = make<QLineEdit>(tcpServerPage, "tcpServerPortBox");
    tcpServerFormLayout->addRow(tcpServerPortLb, tcpServerPortBox);
    connParamsStack->addWidget(tcpServerPage);

    udpServerPage = make<QWidget>(nullptr, "udpServerPage");
    udpServerFormLayout = formOf(udpServerPage, "udpServerFormLayout");
    udpServerBindLb = rightLabel(udpServerPage, "udpServerBindLb");
    udpServerBindBox = make<QComboBox>(udpServerPage, "udpServerBindBox");
    expanding(udpServerBindBox);
    udpServerFormLayout->addRow(udpServerBindLb, udpServerBindBox);
    udpServerPortLb = rightLabel(udpServerPage, "udpServerPortLb");
    udpServerPortBox = make<QLineEdit>(udpServerPage, "udpServerPortBox");
    udpServerFormLayout->addRow(udpServerPortLb, udpServerPortBox);
    connParamsStack->addWidget(udpServerPage);

    udpClientPage = make<QWidget>(nullptr, "udpClientPage");
    udpClientFormLayout = formOf(udpClientPage, "udpClientFormLayout");
    udpClientHostLb = rightLabel(udpClientPage, "udpClientHostLb");
    udpClientHostBox = make<QComboBox>(udpClientPage, "udpClientHostBox");
    udpClientHostBox->setEditable(true);
    expanding(udpClientHostBox);
    udpClientFormLayout->addRow(udpClientHostLb, udpClientHostBox);
    udpClientPortLb = rightLabel(udpClientPage, "udpClientPortLb");
    udpClientPortBox = make<QLineEdit>(udpClientPage, "udpClientPortBox");
    udpClientFormLayout->addRow(udpClientPortLb, udpClientPortBox);
    // The UDP client has two port fields: the one above is the destination port, this one the
    // local port. They must not be swapped when the page is read or filled.
    udpClientLocalPortLb = rightLabel(udpClientPage, "udpClientLocalPortLb");
    udpClientLocalPortBox = make<QLineEdit>(udpClientPage, "udpClientLocalPortBox");
    udpClientFormLayout->addRow(udpClientLocalPortLb, udpClientLocalPortBox);
    connParamsStack->addWidget(udpClientPage);
    // The page is added with an empty title, which retranslateUi fills in later. Adding it also
    // gives the page a parent, and so makes its widgets descendants of the host.
    Others->addTab(portSettings, QString());

    // ---- Receive ----
    receiveSettings = make<QWidget>(nullptr, "receiveSettings");
    verticalLayout_2 = new QVBoxLayout(receiveSettings);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    // Radio buttons exclude each other by parent widget, not by layout. asciiRadio and hexRadio
    // are the only two whose parent is receiveSettings; another pair on this page would need its
    // own group or container, or it would join this one.
    horizontalLayout_2 = layoutNamed<QHBoxLayout>("horizontalLayout_2");
    asciiRadio = make<QRadioButton>(receiveSettings, "asciiRadio");
    asciiRadio->setMinimumWidth(60);
    asciiRadio->setChecked(true);
    hexRadio = make<QRadioButton>(receiveSettings, "hexRadio");
    receiveEncodingLb = make<QLabel>(receiveSettings, "receiveEncodingLb");
    receiveEncodingBox = make<QComboBox>(receiveSettings, "receiveEncodingBox");
    horizontalLayout_2->addWidget(asciiRadio);
    horizontalLayout_2->addWidget(hexRadio);
    horizontalLayout_2->addWidget(receiveEncodingLb);
    horizontalLayout_2->addWidget(receiveEncodingBox);
    horizontalLayout_2->addItem(hSpacer());
    verticalLayout_2->addLayout(horizontalLayout_2);
    autoFeedLayout = layoutNamed<QGridLayout>("autoFeedLayout");
    rxAutoFeedLine = make<QCheckBox>(receiveSettings, "rxAutoFeedLine");
    // The check box spans all four columns, so its long text does not widen the first column that
    // the two labels below share.
    autoFeedLayout->addWidget(rxAutoFeedLine, 0, 0, 1, 4);
    autoFeedIntervalLb = make<QLabel>(receiveSettings, "autoFeedIntervalLb");
    autoFeedIntervalSpinBox = make<QSpinBox>(receiveSettings, "autoFeedIntervalSpinBox");
    // The label next to the box gives the unit as milliseconds, so the interval runs from 10 ms to
    // 1,000,000 ms, which is 1000 seconds. The range also raises the box's initial 0 to 10 before
    // 20 is set.
    autoFeedIntervalSpinBox->setRange(10, 1000000);
    autoFeedIntervalSpinBox->setValue(20);
    autoFeedIntervalLabel = make<QLabel>(receiveSettings, "autoFeedIntervalLabel");
    autoFeedLayout->addWidget(autoFeedIntervalLb, 1, 0);
    autoFeedLayout->addWidget(autoFeedIntervalSpinBox, 1, 1);
    autoFeedLayout->addWidget(autoFeedIntervalLabel, 1, 2);
    rxLineModeLb = make<QLabel>(receiveSettings, "rxLineModeLb");
    cbRxLineEndingMode = make<QComboBox>(receiveSettings, "cbRxLineEndingMode");
    autoFeedLayout->addWidget(rxLineModeLb, 2, 0);
    autoFeedLayout->addWidget(cbRxLineEndingMode, 2, 1);
    // Column 3 holds no widget of its own; it takes the spare width so that label, field and unit
    // stay together on the left.
    autoFeedLayout->setColumnStretch(3, 1);
    verticalLayout_2->addLayout(autoFeedLayout);
    horizontalLayout_12 = layoutNamed<QHBoxLayout>("horizontalLayout_12");
    horizontalLayout_12->addItem(hSpacer());
    verticalLayout_2->addLayout(horizontalLayout_12);
    line = make<QFrame>(receiveSettings, "line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    verticalLayout_2->addWidget(line);
    displayTimeBox = make<QCheckBox>(receiveSettings, "displayTimeBox");
    displayTimeBox->setMinimumWidth(75);
    verticalLayout_2->addWidget(displayTimeBox);
    timeFormatLayout = layoutNamed<QGridLayout>("timeFormatLayout");
    rxTimeFormatLabel = make<QLabel>(receiveSettings, "rxTimeFormatLabel");
    rxTimeFormatLE = make<QLineEdit>(receiveSettings, "rxTimeFormatLE");
    rxTimeFormatLB = make<QLabel>(receiveSettings, "rxTimeFormatLB");
    txTimeFormatLabel = make<QLabel>(receiveSettings, "txTimeFormatLabel");
    txTimeFormatLE = make<QLineEdit>(receiveSettings, "txTimeFormatLE");
    txTimeFormatLB = make<QLabel>(receiveSettings, "txTimeFormatLB");
    timeFormatLayout->addWidget(rxTimeFormatLabel, 0, 0);
    timeFormatLayout->addWidget(rxTimeFormatLE, 0, 1);
    timeFormatLayout->addWidget(rxTimeFormatLB, 0, 2);
    timeFormatLayout->addWidget(txTimeFormatLabel, 1, 0);
    timeFormatLayout->addWidget(txTimeFormatLE, 1, 1);
    timeFormatLayout->addWidget(txTimeFormatLB, 1, 2);
    // Edit and preview share the width 3 to 2, while the label column has no stretch and keeps to
    // its content. If 500 pixels are left for the two, the edit gets about 300 and the preview
    // about 200, unless a minimum width prevents it.
    timeFormatLayout->setColumnStretch(1, 3);
    timeFormatLayout->setColumnStretch(2, 2);
    verticalLayout_2->addLayout(timeFormatLayout);
    verticalLayout_2->addItem(vSpacer());
    Others->addTab(receiveSettings, QString());

    // ---- Send ----
    sendSettingsTab = make<QWidget>(nullptr, "sendSettingsTab");
    verticalLayout_3 = new QVBoxLayout(sendSettingsTab);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    horizontalLayout_3 = layoutNamed<QHBoxLayout>("horizontalLayout_3");
    // This pair is exclusive through its parent sendSettingsTab and so is independent of the
    // receive pair on the previous page. Sending can be set to hex while receiving shows text.
    asciiSendRaido = make<QRadioButton>(sendSettingsTab, "asciiSendRaido");
    asciiSendRaido->setMinimumWidth(60);
    asciiSendRaido->setChecked(true);
    hexSendRadio = make<QRadioButton>(sendSettingsTab, "hexSendRadio");
    sendEncodingLb = make<QLabel>(sendSettingsTab, "sendEncodingLb");
    sendEncodingBox = make<QComboBox>(sendSettingsTab, "sendEncodingBox");
    horizontalLayout_3->addWidget(asciiSendRaido);
    horizontalLayout_3->addWidget(hexSendRadio);
    horizontalLayout_3->addWidget(sendEncodingLb);
    horizontalLayout_3->addWidget(sendEncodingBox);
    horizontalLayout_3->addItem(hSpacer());
    verticalLayout_3->addLayout(horizontalLayout_3);
    horizontalLayout_4 = layoutNamed<QHBoxLayout>("horizontalLayout_4");
    autoSendBox = make<QCheckBox>(sendSettingsTab, "autoSendBox");
    sendIntervalSB = make<QSpinBox>(sendSettingsTab, "sendIntervalSB");
    // The range must come before the value. A new QSpinBox covers 0 to 99 and setValue clamps to
    // the current range, so with the two lines swapped 3000 would end up as 99.
    sendIntervalSB->setRange(1, 10000);
    sendIntervalSB->setValue(3000);
    sendIntervalSB->setMinimumWidth(60);
    sendInterUnitCB = make<QComboBox>(sendSettingsTab, "sendInterUnitCB");
    horizontalLayout_4->addWidget(autoSendBox);
    horizontalLayout_4->addWidget(sendIntervalSB);
    horizontalLayout_4->addWidget(sendInterUnitCB);
    horizontalLayout_4->addItem(hSpacer());
    verticalLayout_3->addLayout(horizontalLayout_4);
    horizontalLayout_15 = layoutNamed<QHBoxLayout>("horizontalLayout_15");
    txLineEndingLb = make<QLabel>(sendSettingsTab, "txLineEndingLb");
    cbTxLem = make<QComboBox>(sendSettingsTab, "cbTxLem");
    expanding(cbTxLem);
    horizontalLayout_15->addWidget(txLineEndingLb);
    horizontalLayout_15->addWidget(cbTxLem);
    verticalLayout_3->addLayout(horizontalLayout_15);
    terminalEnterLayout = layoutNamed<QHBoxLayout>("terminalEnterLayout");
    terminalEnterLb = make<QLabel>(sendSettingsTab, "terminalEnterLb");
    terminalEnterBox = make<QComboBox>(sendSettingsTab, "terminalEnterBox");
    expanding(terminalEnterBox);
    terminalEnterLayout->addWidget(terminalEnterLb);
    terminalEnterLayout->addWidget(terminalEnterBox);
    verticalLayout_3->addLayout(terminalEnterLayout);
    // Makes a row with one check box at its left and stores both pointers through the given member
    // addresses. sendSettingsTab and verticalLayout_3 must already be set, because the lambda
    // reads them through this when it is called.
    auto checkRow = [this](QHBoxLayout **row, const char *rowName, QCheckBox **box,
                           const char *boxName) {
        *row = layoutNamed<QHBoxLayout>(rowName);
        *box = make<QCheckBox>(sendSettingsTab, boxName);
        (*row)->addWidget(*box);
        (*row)->addItem(hSpacer());
        // Rows appear on the page in the order of the calls, since each call appends to the page's
        // layout at once.
        verticalLayout_3->addLayout(*row);
    };
    checkRow(&horizontalLayout_6, "horizontalLayout_6", &displaySendBox, "displaySendBox");
    checkRow(&localEchoLayout, "localEchoLayout", &localEchoBox, "localEchoBox");
    checkRow(&horizontalLayout_16, "horizontalLayout_16", &commentSupportCB, "commentSupportCB");
    checkRow(&horizontalLayout_17, "horizontalLayout_17", &formatSendCB, "formatSendCB");
    sendChecksumLayout = layoutNamed<QHBoxLayout>("sendChecksumLayout");
    sendChecksumLb = make<QLabel>(sendSettingsTab, "sendChecksumLb");
    sendChecksumBox = make<QComboBox>(sendSettingsTab, "sendChecksumBox");
    expanding(sendChecksumBox);
    // Six blank entries, indexes 0 to 5, which retranslateUi names by index. Creating them here
    // and only renaming them there means that a repeated retranslation neither duplicates entries
    // nor loses the selection. A new checksum needs both this count and a new setItemText line;
    // setItemText on an index that does not exist does nothing.
    for (int i = 0; i < 6; ++i)
        sendChecksumBox->addItem(QString());
    sendChecksumLayout->addWidget(sendChecksumLb);
    sendChecksumLayout->addWidget(sendChecksumBox);
    sendChecksumLayout->addItem(hSpacer());
    verticalLayout_3->addLayout(sendChecksumLayout);
    // Added after the checksum row so that it appears below it, although it is built by the same
    // helper as the rows above.
    checkRow(&sendEscapesLayout, "sendEscapesLayout", &sendEscapesCB, "sendEscapesCB");
    verticalLayout_3->addItem(vSpacer());
    Others->addTab(sendSettingsTab, QString());

    // ---- Log ----
    logTab = make<QWidget>(nullptr, "logTab");
    verticalLayout_7 = new QVBoxLayout(logTab);
    verticalLayout_7->setObjectName(QStringLiteral("verticalLayout_7"));
    saveCheckBox = make<QCheckBox>(logTab, "saveCheckBox");
    verticalLayout_7->addWidget(saveCheckBox);
    gridLayout_2 = layoutNamed<QGridLayout>("gridLayout_2");
    lbFileName_2 = rightLabel(logTab, "lbFileName_2");
    logFileNameLE = make<QLineEdit>(logTab, "logFileNameLE");
    logFileNameLE->setMinimumWidth(100);
    filePathButton = make<QPushButton>(logTab, "filePathButton");
    gridLayout_2->addWidget(lbFileName_2, 0, 0);
    gridLayout_2->addWidget(logFileNameLE, 0, 1);
    gridLayout_2->addWidget(filePathButton, 0, 2);
    verticalLayout_7->addLayout(gridLayout_2);
    horizontalLayout_9 = layoutNamed<QHBoxLayout>("horizontalLayout_9");
    lbFileName = make<QLabel>(logTab, "lbFileName");
    // One policy object serves both lbFileName and timestampLB. Fixed holds the labels at the
    // width of their text; the stretch of 1 is what the row layout counts for them when other
    // items in the row have a stretch.
    QSizePolicy fixedH(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fixedH.setHorizontalStretch(1);
    lbFileName->setSizePolicy(fixedH);
    logFileName = make<QLabel>(logTab, "logFileName");
    horizontalLayout_9->addWidget(lbFileName);
    horizontalLayout_9->addWidget(logFileName);
    verticalLayout_7->addLayout(horizontalLayout_9);
    groupBox = make<QGroupBox>(logTab, "groupBox");
    // The group box gets its own layout, and the controls in it are made with groupBox as parent.
    // That parent is also what makes the append and overwrite buttons an exclusive pair.
    verticalLayout_4 = new QVBoxLayout(groupBox);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    horizontalLayout_8 = layoutNamed<QHBoxLayout>("horizontalLayout_8");
    logAppendRB = make<QRadioButton>(groupBox, "logAppendRB");
    logAppendRB->setChecked(true);
    logOverwriteRB = make<QRadioButton>(groupBox, "logOverwriteRB");
    horizontalLayout_8->addWidget(logAppendRB);
    horizontalLayout_8->addWidget(logOverwriteRB);
    horizontalLayout_8->addItem(hSpacer());
    verticalLayout_4->addLayout(horizontalLayout_8);
    logPromptNameCB = make<QCheckBox>(groupBox, "logPromptNameCB");
    verticalLayout_4->addWidget(logPromptNameCB);
    logStartOnConnectCB = make<QCheckBox>(groupBox, "logStartOnConnectCB");
    verticalLayout_4->addWidget(logStartOnConnectCB);
    horizontalLayout_10 = layoutNamed<QHBoxLayout>("horizontalLayout_10");
    timestampEachLineCB = make<QCheckBox>(groupBox, "timestampEachLineCB");
    timestampFmtLE = make<QLineEdit>(groupBox, "timestampFmtLE");
    expanding(timestampFmtLE);
    timestampLB = make<QLabel>(groupBox, "timestampLB");
    timestampLB->setSizePolicy(fixedH);
    horizontalLayout_10->addWidget(timestampEachLineCB);
    // The stretch of 8 stands against 1 from the label's size policy and 0 for the spacer. As the
    // label cannot grow past its text, the format field receives nearly all the spare width.
    horizontalLayout_10->addWidget(timestampFmtLE, 8);
    horizontalLayout_10->addWidget(timestampLB);
    horizontalLayout_10->addItem(hSpacer());
    verticalLayout_4->addLayout(horizontalLayout_10);
    needHourTimeStamp = make<QCheckBox>(groupBox, "needHourTimeStamp");
    verticalLayout_4->addWidget(needHourTimeStamp);
    horizontalLayout = layoutNamed<QHBoxLayout>("horizontalLayout");
    cbRotateAtTime = make<QCheckBox>(groupBox, "cbRotateAtTime");
    teRotateTime = make<QTimeEdit>(groupBox, "teRotateTime");
    teRotateTime->setTime(QTime(16, 0));
    label_7 = make<QLabel>(groupBox, "label_7");
    horizontalLayout->addWidget(cbRotateAtTime);
    horizontalLayout->addWidget(teRotateTime);
    horizontalLayout->addWidget(label_7);
    horizontalLayout->addItem(hSpacer());
    verticalLayout_4->addLayout(horizontalLayout);
    horizontalLayout_5 = layoutNamed<QHBoxLayout>("horizontalLayout_5");
    cbRotateAtSize = make<QCheckBox>(groupBox, "cbRotateAtSize");
    sbRotateSize = make<QSpinBox>(groupBox, "sbRotateSize");
    // The range has to precede the value here too: with the default maximum of 99 the initial 100
    // would be cut to 99. The unit is megabytes according to label_6.
    sbRotateSize->setRange(1, 9999);
    sbRotateSize->setValue(100);
    sbRotateSize->setMinimumWidth(30);
    sbRotateSize->setMaximumWidth(200);
    label_6 = make<QLabel>(groupBox, "label_6");
    horizontalLayout_5->addWidget(cbRotateAtSize);
    // Only the spin box has a stretch in this row, so it takes the spare width first, up to its
    // maximum of 200 pixels. The spacer at the end absorbs the rest.
    horizontalLayout_5->addWidget(sbRotateSize, 3);
    horizontalLayout_5->addWidget(label_6);
    horizontalLayout_5->addItem(hSpacer());
    verticalLayout_4->addLayout(horizontalLayout_5);
    verticalLayout_7->addWidget(groupBox);
    horizontalLayout_11 = layoutNamed<QHBoxLayout>("horizontalLayout_11");
    label_8 = make<QLabel>(logTab, "label_8");
    // The three lines wrap rather than being cut at a narrow panel's edge.
    label_8->setWordWrap(true);
    // The legend can use the width of the page, sharing it with the spacer on its left, and can
    // grow in height when its lines wrap.
    label_8->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalLayout_11->addItem(hSpacer());
    horizontalLayout_11->addWidget(label_8);
    verticalLayout_7->addLayout(horizontalLayout_11);
    verticalLayout_7->addItem(vSpacer());
    Others->addTab(logTab, QString());

    // ---- Display ----
    widget = make<QWidget>(nullptr, "widget");
    verticalLayout_5 = new QVBoxLayout(widget);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    // One grid for all the rows keeps the columns aligned: label, field, then unit or button. A
    // new row must use the next free row number, because two widgets placed in one cell would
    // overlap.
    gridLayout_3 = layoutNamed<QGridLayout>("gridLayout_3");
    label_15 = rightLabel(widget, "label_15");
    displayBufferSizeSb = make<QSpinBox>(widget, "displayBufferSizeSb");
    // The smallest buffer is 1 MB, so a size of zero cannot be entered; the largest is 1024 MB.
    displayBufferSizeSb->setRange(1, 1024);
    displayBufferSizeSb->setValue(1);
    label_16 = make<QLabel>(widget, "label_16");
    gridLayout_3->addWidget(label_15, 0, 0);
    gridLayout_3->addWidget(displayBufferSizeSb, 0, 1);
    gridLayout_3->addWidget(label_16, 0, 2);
    label_11 = rightLabel(widget, "label_11");
    fontLE = make<QLineEdit>(widget, "fontLE");
    // The font is shown here but chosen through the button beside it, so the field cannot hold a
    // typed description that matches no font. The two colour fields below work the same way with
    // their own buttons.
    fontLE->setReadOnly(true);
    fontPB = make<QPushButton>(widget, "fontPB");
    gridLayout_3->addWidget(label_11, 1, 0);
    gridLayout_3->addWidget(fontLE, 1, 1);
    gridLayout_3->addWidget(fontPB, 1, 2);
    formatDisplayColor = make<QCheckBox>(widget, "formatDisplayColor");
    // Spans the label and field columns only, leaving the button column of this row empty.
    gridLayout_3->addWidget(formatDisplayColor, 2, 0, 1, 2);
    label_13 = rightLabel(widget, "label_13");
    receiveTextColorLE = make<QLineEdit>(widget, "receiveTextColorLE");
    receiveTextColorLE->setReadOnly(true);
    receiveTextColorPB = make<QPushButton>(widget, "receiveTextColorPB");
    gridLayout_3->addWidget(label_13, 3, 0);
    gridLayout_3->addWidget(receiveTextColorLE, 3, 1);
    gridLayout_3->addWidget(receiveTextColorPB, 3, 2);
    label_14 = rightLabel(widget, "label_14");
    sendTextColorLE = make<QLineEdit>(widget, "sendTextColorLE");
    sendTextColorLE->setReadOnly(true);
    sendTextColorPB = make<QPushButton>(widget, "sendTextColorPB");
    gridLayout_3->addWidget(label_14, 4, 0);
    gridLayout_3->addWidget(sendTextColorLE, 4, 1);
    gridLayout_3->addWidget(sendTextColorPB, 4, 2);
    verticalLayout_5->addLayout(gridLayout_3);
    showControlLineLedsCB = make<QCheckBox>(widget, "showControlLineLedsCB");
    showControlLineLedsCB->setChecked(true);
    verticalLayout_5->addWidget(showControlLineLedsCB);
    verticalLayout_5->addItem(vSpacer());
    Others->addTab(widget, QString());

    // Must follow the last addTab and the filling of sendChecksumBox. Before that, indexOf would
    // return -1 for a page not yet added, and its title would be dropped without an error.
    retranslateUi(host);
    Others->setCurrentIndex(0);
    connParamsStack->setCurrentIndex(0);
    // The box has no entries at this point, so -1, meaning no selection, is the only index it can
    // hold.
    sendInterUnitCB->setCurrentIndex(-1);
    // Connects the host's slots named on_<object name>_<signal> to the matching child: fontPB and
    // clicked lead to on_fontPB_clicked. It searches the descendants of the host, so the pages
    // must already be in their containers. Renaming an object in its make call without renaming
    // the slot breaks the connection; the code still compiles and Qt only prints a warning at run
    // time.
    QMetaObject::connectSlotsByName(host);
}

// Sets texts, titles and tooltips but leaves values and selections alone, so it can run again
// after a language change. The context "SettingsPanel" and the exact source text form the lookup
// key: changing either one, even a trailing space as in "Port ", loses the existing translation
// until the catalogues are updated.
void Ui_SettingsPanel::retranslateUi(QWidget *host)
{
    host->setWindowTitle(QCoreApplication::translate("SettingsPanel", "Dialog"));
    // The tab is looked up by its page rather than by a fixed number, so reordering tabs or adding
    // others does not put a title on the wrong one.
    Others->setTabText(Others->indexOf(portSettings),
                       QCoreApplication::translate("SettingsPanel", "Port "));
    Others->setTabText(Others->indexOf(receiveSettings),
                       QCoreApplication::translate("SettingsPanel", "Receive"));
    Others->setTabText(Others->indexOf(sendSettingsTab),
                       QCoreApplication::translate("SettingsPanel", "Send"));
    Others->setTabText(Others->indexOf(logTab),
                       QCoreApplication::translate("SettingsPanel", "Log"));
    Others->setTabText(Others->indexOf(widget),
                       QCoreApplication::translate("SettingsPanel", "Display"));

    // The third argument tells this "Port" from the network one used on the TCP and UDP server
    // pages and the TCP client page. Translators can then use different words for a serial port
    // and a port number. It is part of the lookup key as well.
    label->setText(QCoreApplication::translate("SettingsPanel", "Port", "serial"));
    modeModeLb->setText(QCoreApplication::translate("SettingsPanel", "Mode"));
    baudRateModeLb->setText(QCoreApplication::translate("SettingsPanel", "Baudrate"));
    dataBitsIpLb->setText(QCoreApplication::translate("SettingsPanel", "Data Bits"));
    flowTypeLb->setText(QCoreApplication::translate("SettingsPanel", "Flow Type"));
    stopBitsLb->setText(QCoreApplication::translate("SettingsPanel", "Stop Bits"));
    parityPortLb->setText(QCoreApplication::translate("SettingsPanel", "Parity"));
    controlLinesLb->setText(QCoreApplication::translate("SettingsPanel", "Control Lines"));
    dtrCheckBox->setText(QCoreApplication::translate("SettingsPanel", "DTR"));
    dtrCheckBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel", "Set the DTR output now, or apply it when the port opens"));
    rtsCheckBox->setText(QCoreApplication::translate("SettingsPanel", "RTS"));
    rtsCheckBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel", "Set the RTS output now, or apply it when the port opens"));
    tcpClientHostLb->setText(QCoreApplication::translate("SettingsPanel", "Host"));
    tcpClientPortLb->setText(QCoreApplication::translate("SettingsPanel", "Port", "network"));
    relayDeviceLb->setText(QCoreApplication::translate("SettingsPanel", "Device"));
    relayDeviceBox->setPlaceholderText(
        QCoreApplication::translate("SettingsPanel", "Choose a remote computer..."));
    relayPortLb->setText(QCoreApplication::translate("SettingsPanel", "Remote port"));
    relayPortBox->setPlaceholderText(
        QCoreApplication::translate("SettingsPanel", "Choose a serial port..."));
    relayBrowseButton->setText(QCoreApplication::translate("SettingsPanel", "Browse..."));
    relayBrowseButton->setToolTip(QCoreApplication::translate(
        "SettingsPanel",
        "List the devices bound to your account and the ports they are willing to share."));
    relayUseRemoteBox->setText(
        QCoreApplication::translate("SettingsPanel", "Keep the remote port's own config"));
    relayUseRemoteBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel", "Send no parameters. Clear this only to take over the "
                         "remote port's baud rate and framing."));
    relayBaudRateLb->setText(QCoreApplication::translate("SettingsPanel", "Remote baudrate"));
    relayDataBitsLb->setText(QCoreApplication::translate("SettingsPanel", "Remote data bits"));
    relayFlowTypeLb->setText(QCoreApplication::translate("SettingsPanel", "Remote flow control"));
    relayStopBitsLb->setText(QCoreApplication::translate("SettingsPanel", "Remote stop bits"));
    relayParityLb->setText(QCoreApplication::translate("SettingsPanel", "Remote parity"));
    tcpServerBindLb->setText(QCoreApplication::translate("SettingsPanel", "Bind"));
    tcpServerPortLb->setText(QCoreApplication::translate("SettingsPanel", "Port", "network"));
    udpServerBindLb->setText(QCoreApplication::translate("SettingsPanel", "Bind"));
    udpServerPortLb->setText(QCoreApplication::translate("SettingsPanel", "Port", "network"));
    udpClientHostLb->setText(QCoreApplication::translate("SettingsPanel", "Dest Host"));
    udpClientPortLb->setText(QCoreApplication::translate("SettingsPanel", "Dest Port"));
    udpClientLocalPortLb->setText(QCoreApplication::translate("SettingsPanel", "Local Port"));

    asciiRadio->setText(QCoreApplication::translate("SettingsPanel", "Text"));
    hexRadio->setText(QCoreApplication::translate("SettingsPanel", "Hex"));
    receiveEncodingLb->setText(QCoreApplication::translate("SettingsPanel", "Encoding:"));
    receiveEncodingBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel", "Character encoding used to read the bytes arriving from "
                         "the device. Log files are always written as UTF-8."));
    rxAutoFeedLine->setText(QCoreApplication::translate("SettingsPanel", "Auto feed ending"));
    autoFeedIntervalLb->setText(QCoreApplication::translate("SettingsPanel", "Minimal Interval:"));
    autoFeedIntervalLabel->setText(QCoreApplication::translate("SettingsPanel", "ms"));
    rxLineModeLb->setText(QCoreApplication::translate("SettingsPanel", "Line Mode:"));
    displayTimeBox->setText(QCoreApplication::translate("SettingsPanel", "Display Time"));
    rxTimeFormatLabel->setText(QCoreApplication::translate("SettingsPanel", "Rx Time Format: "));
    // A sample of what the time format yields. Calling retranslateUi again writes this sample over
    // whatever preview the label shows at that moment; the same holds for txTimeFormatLB and
    // logFileName.
    rxTimeFormatLB->setText(QCoreApplication::translate("SettingsPanel", "[22:55:59.987] "));
    txTimeFormatLabel->setText(QCoreApplication::translate("SettingsPanel", "Tx Time Format: "));
    txTimeFormatLB->setText(QCoreApplication::translate("SettingsPanel", "[22:55:59.987] "));

    asciiSendRaido->setText(QCoreApplication::translate("SettingsPanel", "Text"));
    hexSendRadio->setText(QCoreApplication::translate("SettingsPanel", "Hex"));
    sendEncodingLb->setText(QCoreApplication::translate("SettingsPanel", "Encoding:"));
    sendEncodingBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel", "Character encoding used for the bytes sent to the device. "
                         "Log files are always written as UTF-8."));
    autoSendBox->setText(QCoreApplication::translate("SettingsPanel", "Loop "));
    txLineEndingLb->setText(QCoreApplication::translate("SettingsPanel", "Append Line Ending"));
    terminalEnterLb->setText(QCoreApplication::translate("SettingsPanel", "Enter Sends"));
    terminalEnterBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel", "Bytes sent when Enter is pressed in the receive terminal"));
    displaySendBox->setText(QCoreApplication::translate("SettingsPanel", "Display Send"));
    localEchoBox->setText(QCoreApplication::translate("SettingsPanel", "Local Echo"));
    localEchoBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel",
        "Show keys typed into the receive terminal as they are sent. For devices that do "
        "not echo back; leave off when the device echoes, or every character appears "
        "twice."));
    commentSupportCB->setText(QCoreApplication::translate("SettingsPanel", "Comment Support"));
    commentSupportCB->setToolTip(QString());
    formatSendCB->setText(QCoreApplication::translate("SettingsPanel", "Format Send"));
    sendChecksumLb->setText(QCoreApplication::translate("SettingsPanel", "Append Checksum"));
    // The number is the position created in setupUi, so these lines fix which checksum stands at
    // which index. Changing the order here changes what an index means to the code that uses it.
    sendChecksumBox->setItemText(0, QCoreApplication::translate("SettingsPanel", "None"));
    sendChecksumBox->setItemText(1,
                                 QCoreApplication::translate("SettingsPanel", "Checksum-8 (SUM)"));
    sendChecksumBox->setItemText(2, QCoreApplication::translate("SettingsPanel", "XOR (BCC)"));
    sendChecksumBox->setItemText(3, QCoreApplication::translate("SettingsPanel", "CRC-8"));
    sendChecksumBox->setItemText(4, QCoreApplication::translate("SettingsPanel", "CRC-16/MODBUS"));
    sendChecksumBox->setItemText(5, QCoreApplication::translate("SettingsPanel", "CRC-32"));
    sendChecksumBox->setToolTip(QCoreApplication::translate(
        "SettingsPanel", "Checksum appended automatically after each sent frame"));
    sendEscapesCB->setText(
        QCoreApplication::translate("SettingsPanel", "Escape Sequences (\\n \\r \\xHH)"));
    sendEscapesCB->setToolTip(QCoreApplication::translate(
        "SettingsPanel",
        "Text mode only. \\n \\r \\t \\0 \\a \\b \\f \\v \\e stand for the control "
        "characters, \\xHH for any byte, \\\\ for a backslash. An unknown escape refuses "
        "the frame instead of guessing."));

    saveCheckBox->setText(QCoreApplication::translate("SettingsPanel", "Save Log Message"));
    lbFileName_2->setText(QCoreApplication::translate("SettingsPanel", "Log file name "));
    filePathButton->setText(QCoreApplication::translate("SettingsPanel", "..."));
    lbFileName->setText(QCoreApplication::translate("SettingsPanel", "Log file name result: "));
    logFileName->setText(QCoreApplication::translate("SettingsPanel", "Log File Name"));
    groupBox->setTitle(QCoreApplication::translate("SettingsPanel", "Log Behavior"));
    logAppendRB->setText(QCoreApplication::translate("SettingsPanel", "Append to file"));
    logOverwriteRB->setText(QCoreApplication::translate("SettingsPanel", "Overwrite file"));
    logPromptNameCB->setText(QCoreApplication::translate("SettingsPanel", "Prompt for filename"));
    logStartOnConnectCB->setText(
        QCoreApplication::translate("SettingsPanel", "Start log upon connect"));
    timestampEachLineCB->setText(
        QCoreApplication::translate("SettingsPanel", "Timestamp each line"));
    timestampLB->setText(QCoreApplication::translate("SettingsPanel", "Timestamp"));
    needHourTimeStamp->setText(
        QCoreApplication::translate("SettingsPanel", "Timestamp line each hour"));
    cbRotateAtTime->setText(
        QCoreApplication::translate("SettingsPanel", "Start new log at rotate time"));
    label_7->setText(
        QCoreApplication::translate("SettingsPanel", "(must use %D in log file name)"));
    cbRotateAtSize->setText(
        QCoreApplication::translate("SettingsPanel", "Start new log at rotate size"));
    label_6->setText(QCoreApplication::translate("SettingsPanel", "MB"));
    // Upper and lower case differ in meaning: %M is the month but %m the minute, and %S is the
    // session name but %s the seconds. The two line breaks in the text make the three lines of the
    // legend. The adjacent literals join into one source string, so an edit to any piece changes
    // the translation key of the whole.
    label_8->setText(QCoreApplication::translate(
        "SettingsPanel", "%S - session name; \n%Y - four-digit year; %y - two-digit year; %M - "
                         "two-digit month; %D - two-digit day of the month;\n%h - two-digit "
                         "hour; %m - two-digit minute; %s - two-digit seconds; %z - "
                         "three-digit milliseconds "));

    label_15->setText(QCoreApplication::translate("SettingsPanel", " Display Buffer Size "));
    label_16->setText(QCoreApplication::translate("SettingsPanel", "MB"));
    label_11->setText(QCoreApplication::translate("SettingsPanel", "Font "));
    fontPB->setText(QCoreApplication::translate("SettingsPanel", "Font..."));
    formatDisplayColor->setText(
        QCoreApplication::translate("SettingsPanel", "Format Display Color"));
    label_13->setText(QCoreApplication::translate("SettingsPanel", "Receive Text Color "));
    receiveTextColorPB->setText(QCoreApplication::translate("SettingsPanel", "Color..."));
    label_14->setText(QCoreApplication::translate("SettingsPanel", "Send Text Color "));
    sendTextColorPB->setText(QCoreApplication::translate("SettingsPanel", "Color..."));
    showControlLineLedsCB->setText(
        QCoreApplication::translate("SettingsPanel", "Show TX/RX and control line indicators"));
    showControlLineLedsCB->setToolTip(QCoreApplication::translate(
        "SettingsPanel",
        "Show the TX/RX activity and RTS/CTS/DTR/DSR/DCD/RI control-line lights in the "
        "connection settings group; the control lines appear for serial connections only"));
}
