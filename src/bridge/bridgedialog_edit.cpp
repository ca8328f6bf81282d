// The bridge edit form: building its three tabs, reading a configuration into it and back,
// the rows each choice shows, and keeping the window sized to the current tab.

#include "bridge/bridgedialog.h"

#include "ui/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Stands in for the available screen height when a widget reports no screen; sizeToContents then
// caps the window at 85% of it, which is 612 pixels.
constexpr int kNoScreenHeight = 720;

// Finds the item by its stored data, so the order and the translated texts of the items do not
// matter. A value that no item carries leaves the selection as it was, which on a freshly filled
// combo box is the first item.
void selectByData(QComboBox *combo, const QVariant &data)
{
    const int index = combo->findData(data);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// The range also limits what applyConfig can show: QSpinBox moves a value outside it to the
// nearest bound, so a stored 0 in a box that starts at 1 appears as 1, and config() returns 1.
QSpinBox *spinBox(QWidget *parent, const char *name, int minimum, int maximum,
                  const QString &suffix = QString())
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, maximum);
    box->setSuffix(suffix);
    return box;
}

QComboBox *comboBox(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    return combo;
}

// Word wrap makes the label's height depend on its width, which is one reason why sizeToContents
// measures again after resizing the window.
QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A page of the tab widget: its content in a frameless scroll area that never scrolls
// sideways; the page's box layout has no margins and ends with a stretch.
QVBoxLayout *addScrollingTab(QTabWidget *tabs, const QString &title)
{
    auto *scroll = new QScrollArea(tabs);
    // The page follows the width of the viewport, so wrapped labels break at the visible edge.
    // Without this, wide content could be cut off with no horizontal scroll bar to reach it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget(scroll);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(page);
    tabs->addTab(scroll, title);
    return layout;
}

// Leaves out the areas the desktop reserves, such as a taskbar. It is read anew on each call, so
// the cap in sizeToContents follows the dialog to another screen.
int availableHeight(const QWidget *widget)
{
    const QScreen *screen = widget->screen();
    return screen ? screen->availableGeometry().height() : kNoScreenHeight;
}

} // namespace

// Order and duplicates are kept and the entries are not checked as addresses; the text " a\n  \nb
// " gives the two entries a and b. config() and updateListenWarning both use this, so the warning
// judges the same list that will be stored.
QStringList bridgeLineEntries(const QString &text)
{
    QStringList entries;
    for (const QString &part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        // SkipEmptyParts drops only lines of zero length; a line of spaces becomes empty after
        // trimming and needs this second test.
        if (!entry.isEmpty())
            entries.append(entry);
    }
    return entries;
}

// The widgets must exist before applyConfig fills them, and filling them already triggers the
// slots connected in buildUi. The last call is still needed, because a configuration that matches
// the initial selections changes no index and so emits no signal. m_original keeps the whole
// configuration for the fields the form does not show.
BridgeEditDialog::BridgeEditDialog(const QList<QString> &portNames, const BridgeConfig &config,
                                   QWidget *parent)
    : QDialog(parent), m_original(config)
{
    setWindowTitle(tr("Bridge"));
    buildUi(portNames);
    applyConfig(config);
    updateFieldVisibility();
}

// Creates every widget and connects the signals last; no configuration is read here. The combo
// boxes carry the integer form of each setting as item data, which applyConfig looks up and
// config() converts back.
void BridgeEditDialog::buildUi(const QList<QString> &portNames)
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));

    // Connection: endpoints and access.
    QVBoxLayout *connection = addScrollingTab(m_tabs, tr("Connection"));
    // Created without a parent: adding the group box to the page's layout further down hands it to
    // the page, which then owns it.
    auto *endpoints = new QGroupBox(tr("Endpoints"));
    m_endpointsForm = new QFormLayout(endpoints);
    m_name = new QLineEdit(endpoints);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(tr("e.g. Meter gateway"));
    m_endA = comboBox(endpoints, "endA");
    m_endB = comboBox(endpoints, "endB");
    // Both lists are filled in the same order without item data, because portA and portB are
    // positions in portNames. Sorting or filtering one of them would make the stored numbers point
    // at other ports.
    for (const QString &name : portNames) {
        m_endA->addItem(name);
        m_endB->addItem(name);
    }
    m_direction = comboBox(endpoints, "direction");
    m_direction->addItem(tr("A → B"), 0);
    m_direction->addItem(tr("B → A"), 1);
    m_direction->addItem(tr("A ⇄ B (both ways)"), 2);
    // Port 0 is excluded here, and the upper bound lets config() narrow the value to quint16
    // without loss.
    m_listenPort = spinBox(endpoints, "listenPort", 1, 65535);
    m_enabled = new QCheckBox(tr("Enabled"), endpoints);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    m_autoOpen = new QCheckBox(tr("Open both ends automatically"), endpoints);
    m_autoOpen->setObjectName(QStringLiteral("autoOpen"));
    m_showForwarded = new QCheckBox(tr("Show forwarded data in the views"), endpoints);
    m_showForwarded->setObjectName(QStringLiteral("showForwarded"));
    m_endpointsForm->addRow(tr("Name"), m_name);
    m_endpointsForm->addRow(tr("End A"), m_endA);
    m_endpointsForm->addRow(tr("Direction"), m_direction);
    m_endpointsForm->addRow(tr("End B"), m_endB);
    m_endpointsForm->addRow(tr("Listen on TCP port"), m_listenPort);
    m_endpointsForm->addRow(m_enabled);
    m_endpointsForm->addRow(m_autoOpen);
    m_endpointsForm->addRow(m_showForwarded);
    connection->addWidget(endpoints);

    auto *access = new QGroupBox(tr("Access"));
    m_accessForm = new QFormLayout(access);
    m_allowedPeers = new QPlainTextEdit(access);
    m_allowedPeers->setObjectName(QStringLiteral("allowedPeers"));
    m_allowedPeers->setPlaceholderText(tr("One address or subnet per line, e.g.\n192.168.1.10\n"
                                          "192.168.1.0/24\n\nLeave empty to allow any address."));
    {
        // Tall enough for every line of the hint, its last line ("Leave empty ...") included.
        const int lines = int(m_allowedPeers->placeholderText().count(QLatin1Char('\n'))) + 1;
        // Counting the line breaks in the translated hint lets a translation with more lines get a
        // taller box. The English text has four breaks, so room is made for five lines, plus the
        // document margin and the frame at top and bottom.
        const int height = QFontMetrics(m_allowedPeers->font()).lineSpacing() * lines +
                           2 * int(m_allowedPeers->document()->documentMargin()) +
                           2 * m_allowedPeers->frameWidth() + 2;
        m_allowedPeers->setFixedHeight(height);
    }
    // The built-in listener takes only this computer's clients unless the user says so.
    m_listenAll = new QCheckBox(tr("Accept clients from other computers"), access);
    m_listenAll->setObjectName(QStringLiteral("listenAllInterfaces"));
    // Starts out as an ordinary row; updateListenWarning decides whether it shows, and applyConfig
    // calls that before the dialog is first seen.
    m_listenWarning =
        wrappedLabel(tr("Any computer that can reach this one can use this port."), access);
    m_listenWarning->setObjectName(QStringLiteral("listenWarning"));
    m_listenWarning->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_accessForm->addRow(tr("Allowed clients"), m_allowedPeers);
    m_accessForm->addRow(m_listenAll);
    m_accessForm->addRow(m_listenWarning);
    m_accessForm->addRow(
        wrappedLabel(tr("A TCP server endpoint puts read and write access to a physical device "
                        "on the network. Bind it to 127.0.0.1 unless remote machines really "
                        "need it."),
                     access));
    connection->addWidget(access);
    connection->addStretch(1);

    // Protocol: protocol, framing, flow control.
    QVBoxLayout *protocolPage = addScrollingTab(m_tabs, tr("Protocol"));
    auto *protocol = new QGroupBox(tr("Protocol"));
    m_protocolForm = new QFormLayout(protocol);
    // The items stand in reading order and their numbers do not: the third item carries 3 and the
    // fourth 2. Code must therefore go through the item data, since the index would select the
    // wrong mode.
    m_protocol = comboBox(protocol, "protocolMode");
    m_protocol->addItem(tr("Transparent (pass bytes through)"), 0);
    m_protocol->addItem(tr("RFC 2217 server (remote client sets the serial parameters)"), 1);
    m_protocol->addItem(tr("RFC 2217 client (set a remote device server's serial parameters)"), 3);
    m_protocol->addItem(tr("Modbus TCP to Modbus RTU gateway"), 2);
    m_modbusTimeout = spinBox(protocol, "modbusTimeout", 1, 600000, tr(" ms"));
    m_modbusTimeout->setToolTip(
        tr("How long a transaction id is held for its answer. Set it below the master's own "
           "timeout, or the gateway keeps state for requests the master has already given up "
           "on."));
    // Empty at first; updateFieldVisibility supplies the text and hides the row while there is
    // nothing to say.
    m_protocolHint = wrappedLabel(QString(), protocol);
    m_protocolHint->setObjectName(QStringLiteral("protocolHint"));
    m_protocolForm->addRow(tr("Mode"), m_protocol);
    m_protocolForm->addRow(tr("Transaction timeout"), m_modbusTimeout);
    m_protocolForm->addRow(m_protocolHint);
    protocolPage->addWidget(protocol);

    auto *framing = new QGroupBox(tr("Framing"));
    m_framingForm = new QFormLayout(framing);
    // These numbers go through framingModeFromInt; updateFieldVisibility then shows the idle gap,
    // delimiter or length row that belongs to the mode. The maximum size and hold time rows stay
    // visible in every mode.
    m_framingMode = comboBox(framing, "framingMode");
    m_framingMode->addItem(tr("Forward immediately (lowest latency)"), 0);
    m_framingMode->addItem(tr("Cut on idle gap (Modbus RTU)"), 1);
    m_framingMode->addItem(tr("Cut on delimiter"), 2);
    m_framingMode->addItem(tr("Fixed length"), 3);
    m_idleGap = spinBox(framing, "idleGap", 1, 60000, tr(" ms"));
    m_delimiter = new QLineEdit(framing);
    m_delimiter->setObjectName(QStringLiteral("delimiter"));
    m_delimiter->setPlaceholderText(tr("Hex, e.g. 0D0A"));
    m_fixedLength = spinBox(framing, "fixedLength", 1, 65535);
    m_maxBytes = spinBox(framing, "maxBytes", 1, 1048576, tr(" bytes"));
    m_maxHold = spinBox(framing, "maxHold", 1, 60000, tr(" ms"));
    m_maxHold->setToolTip(tr("Data that never completes a frame is released after this long."));
    m_framingForm->addRow(tr("Mode"), m_framingMode);
    m_framingForm->addRow(tr("Idle gap"), m_idleGap);
    m_framingForm->addRow(tr("Delimiter"), m_delimiter);
    m_framingForm->addRow(tr("Frame length"), m_fixedLength);
    m_framingForm->addRow(tr("Max frame size"), m_maxBytes);
    m_framingForm->addRow(tr("Max hold time"), m_maxHold);
    protocolPage->addWidget(framing);

    auto *flow = new QGroupBox(tr("Flow control"));
    m_flowForm = new QFormLayout(flow);
    m_bufferLimit = spinBox(flow, "bufferLimit", 1, 1048576, tr(" KB"));
    m_overflow = comboBox(flow, "overflowPolicy");
    // The recommended choice comes first although its stored number is 2, so an unknown stored
    // policy, which selectByData ignores, leaves this item selected.
    m_overflow->addItem(tr("Slow the sender down (recommended)"), 2);
    m_overflow->addItem(tr("Drop the oldest data"), 0);
    m_overflow->addItem(tr("Drop the newest data"), 1);
    m_overflow->addItem(tr("Stop the bridge and tell me"), 3);
    m_fanout = comboBox(flow, "fanoutMode");
    m_fanout->setToolTip(
        tr("With several clients sharing one serial port their frames interleave on the wire "
           "and the device receives garbage. \"Take turns\" avoids that: each request goes out "
           "on its own and the answer comes back only to the client that asked."));
    m_fanout->addItem(tr("One client at a time (recommended)"), 1);
    m_fanout->addItem(tr("Take turns, one request at a time"), 2);
    m_fanout->addItem(tr("All clients share the port"), 0);
    // Only shown while clients take turns, but config() reads it in every mode, so a value set
    // earlier survives a change of mode.
    m_answerTimeout = spinBox(flow, "answerTimeout", 1, 600000, tr(" ms"));
    m_answerTimeout->setToolTip(
        tr("How long a client owns the device after its request goes out. Too short hands the "
           "bus away mid-answer; too long lets one silent device stall every other client."));
    m_arbiterHint = wrappedLabel(tr("Taking turns needs a framing mode that marks where a request "
                                    "ends; with \"Forward immediately\" there is nothing to take "
                                    "turns with."),
                                 flow);
    m_arbiterHint->setObjectName(QStringLiteral("arbiterHint"));
    m_udpTarget = comboBox(flow, "udpTarget");
    m_udpTarget->addItem(tr("Reply to the last sender"), 0);
    m_udpTarget->addItem(tr("Fixed destination"), 1);
    m_udpTarget->addItem(tr("All known peers"), 2);
    m_floodGuard = new QCheckBox(tr("Stop automatically if a cable loop is detected"), flow);
    m_floodGuard->setObjectName(QStringLiteral("floodGuard"));
    m_flowForm->addRow(tr("Buffer limit"), m_bufferLimit);
    m_flowForm->addRow(tr("When the buffer fills"), m_overflow);
    m_flowForm->addRow(tr("TCP server clients"), m_fanout);
    m_flowForm->addRow(tr("Answer timeout"), m_answerTimeout);
    m_flowForm->addRow(m_arbiterHint);
    m_flowForm->addRow(tr("UDP target"), m_udpTarget);
    m_flowForm->addRow(m_floodGuard);
    protocolPage->addWidget(flow);
    protocolPage->addStretch(1);

    // Capture.
    QVBoxLayout *capturePage = addScrollingTab(m_tabs, tr("Capture"));
    // This form has no parent yet, and neither do the widgets put into it. addLayout below
    // attaches it to the page's layout, which gives the page ownership of all of them.
    auto *captureForm = new QFormLayout;
    m_logEnabled = new QCheckBox(tr("Record both directions to one file"));
    m_logEnabled->setObjectName(QStringLiteral("logEnabled"));
    m_logEnabled->setToolTip(
        tr("One time-ordered file with each frame marked A->B or B->A, so a capture reads as a "
           "protocol trace instead of two logs someone has to interleave by hand."));
    m_logFile = new QLineEdit;
    m_logFile->setObjectName(QStringLiteral("logFile"));
    m_browse = new QPushButton(tr("Browse..."));
    m_browse->setObjectName(QStringLiteral("browse"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_logFile, 1);
    fileRow->addWidget(m_browse);
    m_logFormat = comboBox(nullptr, "logFormat");
    // The data is a bool, so applyConfig can look up logHex directly and config() reads it back
    // with toBool().
    m_logFormat->addItem(tr("Hex"), true);
    m_logFormat->addItem(tr("Text (control bytes escaped)"), false);
    m_logRotate = spinBox(nullptr, "logRotate", 1, 4096, tr(" MB"));
    m_logRotate->setToolTip(tr("The previous capture is kept as .1 and older ones are discarded, "
                               "so an unattended gateway cannot fill its disk."));
    captureForm->addRow(m_logEnabled);
    captureForm->addRow(tr("File"), fileRow);
    captureForm->addRow(tr("Format"), m_logFormat);
    captureForm->addRow(tr("Start a new file at"), m_logRotate);
    capturePage->addLayout(captureForm);
    capturePage->addStretch(1);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_buttons);

    // The connections come after all widgets exist. Adding the first item to an empty combo box
    // already emits currentIndexChanged, and updateFieldVisibility reads widgets from the Protocol
    // and Capture tabs, some of which would not have been created yet.
    connect(m_browse, &QPushButton::clicked, this, &BridgeEditDialog::browseCaptureFile);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_framingMode, &QComboBox::currentIndexChanged, this,
            &BridgeEditDialog::updateFieldVisibility);
    connect(m_protocol, &QComboBox::currentIndexChanged, this,
            &BridgeEditDialog::updateFieldVisibility);
    connect(m_fanout, &QComboBox::currentIndexChanged, this,
            &BridgeEditDialog::updateFieldVisibility);
    connect(m_logEnabled, &QCheckBox::toggled, this, &BridgeEditDialog::updateFieldVisibility);
    // Both inputs of the warning are connected, so it changes as soon as the box is ticked or the
    // first address is typed.
    connect(m_listenAll, &QCheckBox::toggled, this, &BridgeEditDialog::updateListenWarning);
    connect(m_allowedPeers, &QPlainTextEdit::textChanged, this,
            &BridgeEditDialog::updateListenWarning);
}

// Fills the widgets from the configuration, bringing values the form cannot show into range. The
// connected slots run while this is in progress and may see a mix of old and new values; the calls
// at the end of this method and of the constructor settle the visible rows.
void BridgeEditDialog::applyConfig(const BridgeConfig &config)
{
    m_name->setText(config.name);
    // A stored port that is no longer in the list falls back to the nearest end: with three ports,
    // 7 becomes 2 and -1 becomes 0. The inner max keeps the upper bound at 0 for an empty list,
    // since std::clamp must not get an upper bound below the lower one.
    m_endA->setCurrentIndex(std::clamp(config.portA, 0, std::max(0, m_endA->count() - 1)));
    m_endB->setCurrentIndex(std::clamp(config.portB, 0, std::max(0, m_endB->count() - 1)));
    // With the built-in listener a TCP port takes the place of end B. These three rows depend only
    // on the configuration, which no widget can change in this respect, so they are set once here
    // and not in updateFieldVisibility.
    m_endpointsForm->setRowVisible(m_listenPort, config.useBuiltinListener);
    m_endpointsForm->setRowVisible(m_endB, !config.useBuiltinListener);
    m_accessForm->setRowVisible(m_listenAll, config.useBuiltinListener);
    // The spin box cannot hold 0, so an unset port is shown as 2217, and config() returns that
    // number unless the user changes it.
    m_listenPort->setValue(config.listenPort == 0 ? 2217 : config.listenPort);

    selectByData(m_direction, int(config.direction));
    selectByData(m_framingMode, int(config.framing.mode));
    selectByData(m_overflow, int(config.flow.overflowPolicy));
    selectByData(m_fanout, int(config.fanoutMode));
    selectByData(m_udpTarget, int(config.udpTargetMode));
    selectByData(m_protocol, int(config.protocol));
    selectByData(m_logFormat, config.logHex);

    m_enabled->setChecked(config.enabled);
    m_autoOpen->setChecked(config.autoOpenPeer);
    m_showForwarded->setChecked(config.showForwardedInDisplay);
    m_floodGuard->setChecked(config.flow.floodGuardEnabled);
    m_logEnabled->setChecked(config.logEnabled);
    m_listenAll->setChecked(config.listenAllInterfaces);

    m_idleGap->setValue(config.framing.idleGapMs);
    m_fixedLength->setValue(config.framing.fixedLength);
    m_maxBytes->setValue(config.framing.maxBytes);
    m_maxHold->setValue(config.framing.maxHoldMs);
    m_answerTimeout->setValue(config.arbiterResponseTimeoutMs);
    m_modbusTimeout->setValue(config.modbusTransactionTimeoutMs);

    // Shown as upper-case hex pairs, so the bytes 13 and 10 appear as 0D0A, the form that config()
    // reads back.
    m_delimiter->setText(QString::fromLatin1(config.framing.delimiter.toHex().toUpper()));
    const qint64 limit = config.flow.queueLimitBytes;
    // Bytes become whole kilobytes, rounded down but at least 1: 5000 bytes show as 4 KB and are
    // returned as 4096. The minimum is taken in 64 bits, before the cast to int, so a huge limit
    // cannot overflow.
    m_bufferLimit->setValue(limit < 2048 ? 1 : int(std::min<qint64>(limit / 1024, 1048576)));
    m_allowedPeers->setPlainText(config.allowedPeers.join(QLatin1Char('\n')));
    m_logFile->setText(config.logFilePath);
    // Rounded down to whole megabytes within the range of the box: 1572864 bytes show as 1 MB, and
    // so does 0.
    m_logRotate->setValue(int(std::clamp<qint64>(config.logRotateBytes / 1048576, 1, 4096)));
    updateListenWarning();
}

// Starts from a copy of the original, so settings without a widget pass through unchanged. The
// dialog's own state is not touched, and the method can be called more than once.
BridgeConfig BridgeEditDialog::config() const
{
    BridgeConfig c = m_original;
    c.name = m_name->text().trimmed();
    c.portA = m_endA->currentIndex();
    if (!m_original.useBuiltinListener)
        c.portB = m_endB->currentIndex();
    c.listenPort = quint16(m_listenPort->value());
    c.listenAllInterfaces = m_listenAll->isChecked();
    c.direction = bridgeDirectionFromInt(m_direction->currentData().toInt());
    c.enabled = m_enabled->isChecked();
    c.autoOpenPeer = m_autoOpen->isChecked();
    c.showForwardedInDisplay = m_showForwarded->isChecked();

    c.framing.mode = framingModeFromInt(m_framingMode->currentData().toInt());
    c.framing.idleGapMs = m_idleGap->value();
    const QByteArray delimiter = QByteArray::fromHex(m_delimiter->text().toLatin1());
    // fromHex skips what is not a hexadecimal digit; a text without digits keeps the old one.
    if (!delimiter.isEmpty())
        c.framing.delimiter = delimiter;
    c.framing.fixedLength = m_fixedLength->value();
    c.framing.maxBytes = m_maxBytes->value();
    c.framing.maxHoldMs = m_maxHold->value();
    // Applied after the last framing field is set, so that it works on the complete group of new
    // values and not on a mix with the old ones.
    c.framing = c.framing.sanitized();

    // Widened before the arithmetic: the largest setting is 1073741824 bytes, which fits 32 bits,
    // but three times that, as needed for the high watermark, does not.
    const qint64 bytes = qint64(m_bufferLimit->value()) * 1024;
    c.flow.queueLimitBytes = bytes;
    // The watermarks are derived from the limit and have no fields of their own. A limit of 64 KB,
    // 65536 bytes, gives 49152 for the high mark and 16384 for the low one.
    c.flow.highWatermark = bytes * 3 / 4;
    c.flow.lowWatermark = bytes / 4;
    c.flow.overflowPolicy = overflowPolicyFromInt(m_overflow->currentData().toInt());
    c.flow.floodGuardEnabled = m_floodGuard->isChecked();
    c.flow = c.flow.sanitized();

    c.fanoutMode = fanoutModeFromInt(m_fanout->currentData().toInt());
    c.udpTargetMode = udpTargetModeFromInt(m_udpTarget->currentData().toInt());
    c.protocol = protocolModeFromInt(m_protocol->currentData().toInt());
    c.arbiterResponseTimeoutMs = m_answerTimeout->value();
    c.modbusTransactionTimeoutMs = m_modbusTimeout->value();

    c.allowedPeers = bridgeLineEntries(m_allowedPeers->toPlainText());
    c.logFilePath = m_logFile->text().trimmed();
    // Recording needs a file, so a ticked box with a blank path is returned as off. The path has
    // to be trimmed before this test, or a path of spaces would count as a file.
    c.logEnabled = m_logEnabled->isChecked() && !c.logFilePath.isEmpty();
    c.logHex = m_logFormat->currentData().toBool();
    // Multiplied in 64 bits, because the largest setting, 4096 MB, is 4294967296 bytes.
    c.logRotateBytes = qint64(m_logRotate->value()) * 1048576;
    return c;
}

// Recomputes all dependent rows from the current selections, whichever widget sent the signal, so
// it can be called at any time after buildUi. Hidden rows keep their values.
void BridgeEditDialog::updateFieldVisibility()
{
    const BridgeFramingMode framing = framingModeFromInt(m_framingMode->currentData().toInt());
    m_framingForm->setRowVisible(m_idleGap, framing == BridgeFramingMode::IdleGap);
    m_framingForm->setRowVisible(m_delimiter, framing == BridgeFramingMode::Delimiter);
    m_framingForm->setRowVisible(m_fixedLength, framing == BridgeFramingMode::FixedLength);

    const FanoutMode fanout = fanoutModeFromInt(m_fanout->currentData().toInt());
    m_flowForm->setRowVisible(m_answerTimeout, fanout == FanoutMode::TakeTurns);
    // Taking turns relies on knowing where a request ends, so the hint shows only when both
    // choices clash and goes away as soon as either one changes.
    m_flowForm->setRowVisible(m_arbiterHint, fanout == FanoutMode::TakeTurns &&
                                                 framing == BridgeFramingMode::Immediate);

    const ProtocolMode protocol = protocolModeFromInt(m_protocol->currentData().toInt());
    m_protocolForm->setRowVisible(m_modbusTimeout, protocol == ProtocolMode::ModbusGateway);
    QString hint;
    // One hint at most is shown. For the Modbus gateway it depends on the framing too: with any
    // mode other than immediate forwarding no branch applies, the text stays empty and the row is
    // hidden.
    if (framing == BridgeFramingMode::Immediate && protocol == ProtocolMode::ModbusGateway)
        hint = tr("Modbus RTU has no length field, so the serial side needs \"Cut on idle gap\" "
                  "framing for a reply to be recognised as one frame.");
    else if (protocol == ProtocolMode::Rfc2217Server)
        hint = tr("The network end speaks Telnet. Point a client at it with rfc2217://host:port, "
                  "or a virtual COM driver that supports RFC 2217.");
    else if (protocol == ProtocolMode::Rfc2217Client)
        hint = tr("The network end must be a TCP client pointed at a device server that speaks "
                  "RFC 2217 (Moxa NPort, ser2net, another Pelorin). The other end's serial "
                  "parameters are sent to the remote port when the link connects and whenever "
                  "they change.");
    m_protocolHint->setText(hint);
    m_protocolForm->setRowVisible(m_protocolHint, !hint.isEmpty());

    // The capture fields are greyed out and not hidden, so the path and format stay readable while
    // recording is off.
    const bool capture = m_logEnabled->isChecked();
    m_logFile->setEnabled(capture);
    m_browse->setEnabled(capture);
    m_logFormat->setEnabled(capture);
    m_logRotate->setEnabled(capture);

    // Rows that have just appeared may need more height. Before the first show this is skipped,
    // and showEvent does the first sizing once the dialog is on a screen.
    if (m_shownOnce)
        sizeToContents();
}

// Warns only when three things hold together: the bridge uses the built-in listener, clients from
// other computers are accepted, and the list of allowed clients has no entry. A list with only
// blank lines counts as empty.
void BridgeEditDialog::updateListenWarning()
{
    const bool exposed = m_original.useBuiltinListener && m_listenAll->isChecked() &&
                         bridgeLineEntries(m_allowedPeers->toPlainText()).isEmpty();
    m_accessForm->setRowVisible(m_listenWarning, exposed);
}

void BridgeEditDialog::browseCaptureFile()
{
    const QString path = Prompts::instance().saveFileName(
        this, tr("Capture file"), m_logFile->text(), tr("Log files (*.log *.txt);;All files (*)"));
    // An empty result means no file was chosen, so the path already in the field stays.
    if (!path.isEmpty())
        m_logFile->setText(path);
}

// Sizes the window on its first show only, so a later show, for example after hiding, keeps the
// size the user gave it.
void BridgeEditDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // This limit is the full available height, while sizeToContents stops at 85% of it. On 1000
    // pixels the dialog grows by itself up to 850, and the user can drag it further.
    setMaximumHeight(availableHeight(this));
    sizeToContents();
    // Connected here and not in buildUi, so tab changes before the first show do not resize a
    // window that has no final geometry yet.
    connect(m_tabs, &QTabWidget::currentChanged, this, &BridgeEditDialog::sizeToContents);
}

// Grows the window until the current tab fits without scrolling, up to the cap. It never shrinks
// the window, so switching between tabs or hiding rows does not make it jump back and forth.
void BridgeEditDialog::sizeToContents()
{
    auto *scroll = qobject_cast<QScrollArea *>(m_tabs->currentWidget());
    QWidget *page = scroll ? scroll->widget() : nullptr;
    if (!page || !page->layout())
        return;
    // Rows may have been shown or hidden just before this call; without activating the layout, the
    // size hint could still describe the old set of rows.
    page->layout()->activate();

    const int cap = int(availableHeight(this) * 0.85);
    QLayout *dialogLayout = layout();
    const QMargins margins = dialogLayout->contentsMargins();
    // An estimate of the height around the page: margins, tab bar, buttons and spacing. The loop
    // below corrects it against the real viewport.
    const int chrome = margins.top() + margins.bottom() + m_tabs->tabBar()->sizeHint().height() +
                       m_buttons->sizeHint().height() + dialogLayout->spacing() + 28;
    const QSize hint = page->sizeHint();
    // The cap applies to the wanted height, not to the present one. With 120 around the page, a
    // page of 500 and a cap of 850, a window 400 high becomes 620; a page of 900 stops at 850 and
    // scrolls; a window already dragged to 900 stays there.
    resize(std::max({width(), hint.width() + 28, 480}),
           std::max({height(), 320, std::min(chrome + hint.height(), cap)}));

    // Each pass compares the page with the viewport it really got. If 40 pixels are missing but
    // only 25 remain below the cap, the window grows by 25 and the next pass ends for lack of
    // room. The fixed number of passes ends the loop even if the hint keeps changing with the
    // layout.
    for (int i = 0; i < 3; ++i) {
        // Gives the viewport its new geometry at once; otherwise the height read next would still
        // be the one from before the resize.
        dialogLayout->activate();
        const int missing = page->sizeHint().height() - scroll->viewport()->height();
        const int room = cap - height();
        if (missing <= 0 || room <= 0)
            break;
        resize(width(), height() + std::min(missing, room));
    }
}
