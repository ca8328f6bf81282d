/*
 * Edits one connection record and one format record through a tabbed form. applySettings copies
 * both records in and updateDisplay shows them; commit reads the widgets back, so it has to run
 * before portSettings() and formatSettings() can return the user's edits in full. Some slots write
 * to the format record at once, among them those for line endings, colours and font. Simple format
 * fields go through a list of bindings, the connection page through ConnectionForm, which works on
 * the same settings member. A one-second timer keeps the time previews current while a page that
 * shows them is visible.
 */
#include "settings/settingspanel.h"

#include "port/settings_codec.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "settings/connection_form.h"
#include "settings/settingspanel_form.h"
#include "ui/prompts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHideEvent>
#include <QLoggingCategory>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>

#include <climits>

using namespace connectionform;

namespace {

// Spaces alone count as blank, so a field holding nothing else gets its default as an empty one
// does.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Milliseconds per unit of the interval box, largest first.
constexpr int kIntervalUnits[] = {3600000, 60000, 1000, 1};
constexpr int kIntervalBoxMax = 10000;

// The largest count of this unit the box offers: what the stored milliseconds can hold.
int intervalMaxFor(int unit)
{
    // For hours INT_MAX / 3600000 gives 596, so the box stops there; for minutes the quotient is
    // 35791 and the cap of 10000 applies. qMax keeps a unit of 0 from dividing.
    return qMin(kIntervalBoxMax, INT_MAX / qMax(unit, 1));
}

} // namespace

// The order matters: initialPara fills the lists and first values before the previews are
// connected, so filling does not refresh them, and the calls at the end bring everything derived
// from the widgets up to date once.
SettingsPanel::SettingsPanel(QWidget *parent) : QWidget(parent), ui(new Ui_SettingsPanel)
{
    ui->setupUi(this);
    applyMonospaceFamily(ui->Others);
    applyMonospaceFamily(ui->portSettings);
    setMinimumWidth(qMax(300, ui->Others->tabBar()->sizeHint().width()));
    connect(ui->Others, &QTabWidget::currentChanged, this, &SettingsPanel::onTabChanged);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // checkStateChanged exists from Qt 6.7 on. Earlier versions report a plain int, which the
    // other branch casts so that both end in the same slot.
    connect(ui->rxAutoFeedLine, &QCheckBox::checkStateChanged, this,
            &SettingsPanel::on_rxAutoFeedLine_checkStateChanged);
#else
    connect(ui->rxAutoFeedLine, &QCheckBox::stateChanged, this,
            [this](int state) { on_rxAutoFeedLine_checkStateChanged(Qt::CheckState(state)); });
#endif

    // Two passes: the widest label has to be known before any of the three can be given its width.
    int labelWidth = 0;
    for (QLabel *label : {ui->txLineEndingLb, ui->terminalEnterLb, ui->sendChecksumLb})
        labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QLabel *label : {ui->txLineEndingLb, ui->terminalEnterLb, ui->sendChecksumLb})
        label->setMinimumWidth(labelWidth);

    // The rotation size is bytes in 32 bits: the box offers what the record can hold.
    ui->sbRotateSize->setMaximum(SettingsCodec::kMaxSizeMb);

    initialPara();
    equalizeConnLabelColumn();
    setupBindings();

    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &SettingsPanel::onRefreshDisplay);
    for (QLineEdit *edit :
         {ui->rxTimeFormatLE, ui->txTimeFormatLE, ui->timestampFmtLE, ui->logFileNameLE})
        connect(edit, &QLineEdit::textChanged, this, &SettingsPanel::onRefreshDisplay);
    // Watching the text button of each pair is enough: in an exclusive pair it toggles whichever
    // of the two is chosen.
    connect(ui->asciiRadio, &QRadioButton::toggled, this,
            &SettingsPanel::updateEncodingEnabledState);
    connect(ui->asciiSendRaido, &QRadioButton::toggled, this,
            &SettingsPanel::updateEncodingEnabledState);

    updateEncodingEnabledState();
    onTabChanged(ui->Others->currentIndex());
    onRefreshDisplay();
    // The panel is not visible yet, so this leaves the timer stopped; showEvent starts it.
    updateRefreshTimerState();
}

SettingsPanel::~SettingsPanel()
{
    // The timer is a child object and outlives ui, which its slot reads through, so it is stopped
    // before ui goes.
    if (refreshTimer)
        refreshTimer->stop();
    delete ui;
}

// ---- lists ----

void SettingsPanel::initialPara()
{
    // The connection form comes first because the showMode call at the end needs it.
    setupConnectionForm();
    fillAutoFeedEnding();
    fillSendChecksumModes();
    fillWireEncodings();

    {
        // Blocked so that filling the list does not run the slot that changes the interval box's
        // range. The list is left without a selection until a record is shown.
        const QSignalBlocker blocker(ui->sendInterUnitCB);
        addItems(ui->sendInterUnitCB, {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}});
        ui->sendInterUnitCB->setCurrentIndex(-1);
    }

    settings = SettingsService::defaultPortSettings(QString());
    formatSetting = SettingsService::defaultFormatSettings();

    ui->sendIntervalSB->setValue(formatSetting.SendInterval);
    ui->logFileNameLE->setText(formatSetting.LogFilePath);
    ui->rxTimeFormatLE->setText(formatSetting.RxTimeFormat);
    ui->txTimeFormatLE->setText(formatSetting.TxTimeFormat);
    ui->timestampFmtLE->setText(formatSetting.LogFileTime);
    // The box and the record hold this size in different forms; the same conversion serves the
    // binding for this field.
    ui->displayBufferSizeSb->setValue(
        SettingsCodec::storedToDisplayBuffer(formatSetting.DisplayBufferSize));
    ui->sendTextColorLE->setText(SettingsCodec::colorToDisplayString(formatSetting.SendTextColor));
    ui->receiveTextColorLE->setText(
        SettingsCodec::colorToDisplayString(formatSetting.ReceiveTextColor));
    // The box and unit as they stand now count as shown: a commit before any load stores
    // the box as the user sees it.
    shownIntervalValue = ui->sendIntervalSB->value();
    shownIntervalUnit = -1;
    intervalShownExactly = true;

    connectionForm->showMode(settings.mode);
}

void SettingsPanel::fillAutoFeedEnding()
{
    // Not blocked: the slots store the first entries' values until a record is loaded.
    const QList<std::pair<const char *, int>> endings = {{"CR (\\r)", LineEndingCR},
                                                         {"LF (\\n)", LineEndingLF},
                                                         {"CR & LF (\\r\\n)", LineEndingCRLF},
                                                         {"LF & CR (\\n\\r)", LineEndingLFCR}};
    ui->cbRxLineEndingMode->clear();
    addItems(ui->cbRxLineEndingMode, endings);
    ui->cbTxLem->clear();
    // Only the transmit list has this entry. Its value is what makes the slot clear
    // TxAutoFeedLine.
    ui->cbTxLem->addItem(tr("None"), int(LineEndingNone));
    addItems(ui->cbTxLem, endings);
    ui->terminalEnterBox->clear();
    addItems(ui->terminalEnterBox, endings);
}

// The position in the list is the stored value, so CRC-32 is 5. Inserting a name in the middle
// would change the meaning of numbers that records already hold; a new one belongs at the end, in
// step with the code that computes the checksums.
void SettingsPanel::fillSendChecksumModes()
{
    const QSignalBlocker blocker(ui->sendChecksumBox);
    ui->sendChecksumBox->clear();
    const QStringList names = {tr("None"),  tr("Checksum-8 (SUM)"), tr("XOR (BCC)"),
                               tr("CRC-8"), tr("CRC-16/MODBUS"),    tr("CRC-32")};
    for (int i = 0; i < names.size(); ++i)
        ui->sendChecksumBox->addItem(names.at(i), i);
}

void SettingsPanel::fillWireEncodings()
{
    const QSignalBlocker b1(ui->receiveEncodingBox), b2(ui->sendEncodingBox);
    ui->receiveEncodingBox->clear();
    ui->sendEncodingBox->clear();
    for (const QString &name : WireTextCodecRegistry::supportedEncodings()) {
        // The name is both the label and the data, and selectEncoding searches the data.
        ui->receiveEncodingBox->addItem(name, name);
        ui->sendEncodingBox->addItem(name, name);
    }
}

void SettingsPanel::selectEncoding(QComboBox *box, const QString &name)
{
    const QSignalBlocker blocker(box);
    // A name that has no entry even after normalising shows the first entry, and the next commit
    // stores that one.
    const int index = box->findData(WireTextCodecRegistry::normalizeName(name));
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// An encoding applies to text alone, so hex mode greys out its box and label. The selection stays,
// and commit stores it even while the box is disabled.
void SettingsPanel::updateEncodingEnabledState()
{
    const bool rxText = ui->asciiRadio->isChecked();
    ui->receiveEncodingBox->setEnabled(rxText);
    ui->receiveEncodingLb->setEnabled(rxText);
    const bool txText = ui->asciiSendRaido->isChecked();
    ui->sendEncodingBox->setEnabled(txText);
    ui->sendEncodingLb->setEnabled(txText);
}

void SettingsPanel::equalizeConnLabelColumn()
{
    // findChildren searches at every depth, so labels on pages not currently shown are measured
    // too and the label column keeps one width across pages.
    const QList<QLabel *> labels = ui->portSettings->findChildren<QLabel *>();
    int width = 0;
    for (QLabel *label : labels)
        width = qMax(width, label->sizeHint().width());
    for (QLabel *label : labels) {
        label->setMinimumWidth(width);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// ---- bindings ----

void SettingsPanel::bind(QCheckBox *box, bool FormatSetting::*member)
{
    // A binding is a pair of functions: the first shows the member in the widget, the second
    // stores the widget in the member. The member pointer is resolved against formatSetting on
    // each call, so a record assigned later is picked up without binding again.
    bindings.append({[this, box, member] { box->setChecked(formatSetting.*member); },
                     [this, box, member] { formatSetting.*member = box->isChecked(); }});
}

void SettingsPanel::bind(QRadioButton *first, QRadioButton *second, bool FormatSetting::*member)
{
    // True selects the first button, false the second. The wanted button is checked rather than
    // the other one unchecked, because a checked button in an exclusive group cannot be switched
    // off by itself.
    bindings.append({[this, first, second, member] {
                         (formatSetting.*member ? first : second)->setChecked(true);
                     },
                     [this, first, member] { formatSetting.*member = first->isChecked(); }});
}

void SettingsPanel::bind(QSpinBox *box, int FormatSetting::*member)
{
    bindings.append({[this, box, member] { box->setValue(formatSetting.*member); },
                     [this, box, member] { formatSetting.*member = box->value(); }});
}

// For a box whose unit differs from the record's, such as megabytes against bytes. The conversion
// to the record comes first, the one to the widget second; both have the same type, so the
// compiler does not notice a swap.
void SettingsPanel::bind(QSpinBox *box, int FormatSetting::*member, int (*toStored)(int),
                         int (*toWidget)(int))
{
    bindings.append(
        {[this, box, member, toWidget] { box->setValue(toWidget(formatSetting.*member)); },
         [this, box, member, toStored] { formatSetting.*member = toStored(box->value()); }});
}

void SettingsPanel::bind(QLineEdit *edit, QString FormatSetting::*member)
{
    bindings.append({[this, edit, member] { edit->setText(formatSetting.*member); },
                     [this, edit, member] { formatSetting.*member = edit->text(); }});
}

void SettingsPanel::bind(QComboBox *box, int FormatSetting::*member)
{
    bindings.append({[this, box, member] {
                         // The value is looked up as item data first, then taken as a position if
                         // the list has one, else the first entry is shown. In the checksum list 4
                         // finds CRC-16/MODBUS, while 9 finds neither and shows None.
                         const int value = formatSetting.*member;
                         int index = box->findData(value);
                         if (index < 0)
                             index = value >= 0 && value < box->count() ? value : 0;
                         box->setCurrentIndex(index);
                     },
                     [this, box, member] {
                         // An entry without data stores its position, which the lookup above
                         // accepts in return.
                         const QVariant data = box->currentData();
                         formatSetting.*member =
                             data.isValid() ? data.toInt() : box->currentIndex();
                     }});
}

void SettingsPanel::bind(QTimeEdit *edit, QTime FormatSetting::*member)
{
    bindings.append({[this, edit, member] { edit->setTime(formatSetting.*member); },
                     [this, edit, member] { formatSetting.*member = edit->time(); }});
}

// A plain format field needs one line here to be both loaded and committed. Fields that need more
// than a copy are handled by hand in updateDisplay and commit: message formats, encodings, the two
// time formats, the send interval and the line endings. Fonts and colours are stored by their own
// slots.
void SettingsPanel::setupBindings()
{
    bind(ui->autoFeedIntervalSpinBox, &FormatSetting::AutoFeedInterval);
    bind(ui->displaySendBox, &FormatSetting::DisplaySendMsg);
    bind(ui->localEchoBox, &FormatSetting::LocalEcho);
    bind(ui->displayTimeBox, &FormatSetting::DisplayMsgTime);
    bind(ui->autoSendBox, &FormatSetting::AutoSend);
    bind(ui->commentSupportCB, &FormatSetting::SupportComment);
    bind(ui->formatSendCB, &FormatSetting::FormatSend);
    bind(ui->sendChecksumBox, &FormatSetting::SendChecksum);
    bind(ui->sendEscapesCB, &FormatSetting::SendEscapes);
    bind(ui->saveCheckBox, &FormatSetting::LogSaveFlag);
    bind(ui->logAppendRB, ui->logOverwriteRB, &FormatSetting::LogAppend);
    bind(ui->logPromptNameCB, &FormatSetting::LogPromptForName);
    bind(ui->logStartOnConnectCB, &FormatSetting::LogStartOnConnect);
    bind(ui->logFileNameLE, &FormatSetting::LogFilePath);
    bind(ui->timestampEachLineCB, &FormatSetting::LogTimestampEnabled);
    bind(ui->timestampFmtLE, &FormatSetting::LogFileTime);
    bind(ui->cbRotateAtSize, &FormatSetting::LogRotateAtSize);
    bind(ui->sbRotateSize, &FormatSetting::LogRotateSize, &SettingsCodec::rotateSizeMbToBytes,
         &SettingsCodec::rotateSizeBytesToMb);
    bind(ui->cbRotateAtTime, &FormatSetting::LogRotateAtTime);
    bind(ui->teRotateTime, &FormatSetting::LogRotateTime);
    bind(ui->needHourTimeStamp, &FormatSetting::NeedHourTimeStamp);
    bind(ui->displayBufferSizeSb, &FormatSetting::DisplayBufferSize,
         &SettingsCodec::displayBufferToStored, &SettingsCodec::storedToDisplayBuffer);
    bind(ui->formatDisplayColor, &FormatSetting::FormatDisplayColor);
    bind(ui->showControlLineLedsCB, &FormatSetting::ShowControlLineLeds);
}

void SettingsPanel::applyBindings()
{
    // as_const keeps the loop from detaching the list, which is implicitly shared.
    for (const FieldBinding &binding : std::as_const(bindings))
        binding.apply();
}

void SettingsPanel::readBindings()
{
    for (const FieldBinding &binding : std::as_const(bindings))
        binding.read();
}

// ---- the connection page ----

void SettingsPanel::setupConnectionForm()
{
    ConnectionForm::Parts parts = ConnectionForm::commonParts(*ui);
    parts.rfc2217EntryText = tr("Remote Serial (RFC 2217)");
    parts.relayEntryText = tr("Remote Serial (Live Relay)");
    // No entry while the serial record names no port: the record keeps its parameters
    // until the user picks one. A value no entry carries shows no selection.
    parts.entryWithoutDevice = -1;
    parts.clearUnknownFraming = true;
    // The form gets the address of the panel's record, so after an assignment to settings a call
    // to showRecord() is enough to show the new values.
    connectionForm = new ConnectionForm(parts, &settings, this);
    // Both signals lead to the same update, since the DTR and RTS boxes depend on the kind of
    // connection as well as on the flow control.
    connect(connectionForm, &ConnectionForm::kindChosen, this,
            &SettingsPanel::syncControlLinesUi);
    connect(connectionForm, &ConnectionForm::serialParamsEdited, this,
            &SettingsPanel::syncControlLinesUi);
    connect(connectionForm, &ConnectionForm::customRateOpened, this,
            [this] { qCDebug(lcSettings) << "Customer baud rate! " << settings.baudRate; });

    // The panel edits a remote serial port's own framing nowhere: the relay page keeps to
    // the target (RFC 2217 shows on the TCP client page). Its remote rows go once the page
    // first shows; until then they count in the page's height, which sizes the dialog.
    connect(connectionForm, &ConnectionForm::pageShown, this, [this] {
        // Hiding a row that is already hidden changes nothing, so this may run each time the relay
        // page shows.
        if (ui->connParamsStack->currentWidget() != ui->cloudRelayPage)
            return;
        for (QWidget *row : std::initializer_list<QWidget *>{
                 ui->relayUseRemoteBox, ui->relayBaudRateLb, ui->relayBaudRateBox,
                 ui->relayDataBitsLb, ui->relayDataBitsBox, ui->relayFlowTypeLb,
                 ui->relayFlowControlBox, ui->relayStopBitsLb, ui->relayStopBitsBox,
                 ui->relayParityLb, ui->relayParityBox})
            row->hide();
    });

    connectionForm->refreshPortList();
    connectionForm->fillLists();
}

bool SettingsPanel::isSerialPortSelection() const
{
    return connectionForm->isSerialSelected();
}

connectionMode SettingsPanel::selectedNetworkMode() const
{
    return connectionForm->selectedNetworkMode();
}

// DTR can be set for any serial port, RTS only while RTS/CTS flow control does not drive the line
// itself. A disabled box keeps its check mark, and commit still stores it.
void SettingsPanel::syncControlLinesUi()
{
    const bool serial = isSerialPortSelection();
    const bool rtsCts = ui->flowControlBox->currentData().toInt() == 1;
    ui->dtrCheckBox->setEnabled(serial);
    ui->rtsCheckBox->setEnabled(serial && !rtsCts);
    ui->rtsCheckBox->setToolTip(
        rtsCts ? tr("RTS is managed automatically by RTS/CTS flow control")
               : tr("Set the RTS output now, or apply it when the port opens"));
}

// ---- format pages ----

void SettingsPanel::on_autoFeedIntervalSpinBox_valueChanged(int value)
{
    // Stored at once, so formatSettings() has the new value before commit; the binding for this
    // box stores the same value again.
    formatSetting.AutoFeedInterval = value;
}

void SettingsPanel::on_rxAutoFeedLine_checkStateChanged(const Qt::CheckState &state)
{
    formatSetting.RxAutoFeedLine = state == Qt::Checked;
    // This sets the same check box again, but to the state it already has, which emits nothing, so
    // the slot does not call itself without end.
    refreshAutoFeedDisplay();
}

void SettingsPanel::on_cbRxLineEndingMode_currentIndexChanged(int)
{
    formatSetting.RxLineEndingMode = ui->cbRxLineEndingMode->currentData().toInt();
}

void SettingsPanel::on_cbTxLem_currentIndexChanged(int)
{
    // Mode and flag change together: CR stores LineEndingCR and sets TxAutoFeedLine, None stores
    // LineEndingNone and clears it. The flag is derived from the mode, so it has to be set second.
    formatSetting.TxLineEndingMode = ui->cbTxLem->currentData().toInt();
    formatSetting.TxAutoFeedLine = formatSetting.TxLineEndingMode != LineEndingNone;
}

void SettingsPanel::on_terminalEnterBox_currentIndexChanged(int index)
{
    // An emptied list reports index -1; the stored mode is kept then.
    if (index < 0)
        return;
    formatSetting.TerminalEnterMode = ui->terminalEnterBox->itemData(index).toInt();
}

void SettingsPanel::refreshAutoFeedDisplay()
{
    // Not blocked: a changed selection stores the newly selected entry through its slot.
    ui->rxAutoFeedLine->setChecked(formatSetting.RxAutoFeedLine);
    ui->cbRxLineEndingMode->setCurrentIndex(
        ui->cbRxLineEndingMode->findData(formatSetting.RxLineEndingMode));
    // A record with TxAutoFeedLine off shows None whatever its mode. If that changes the
    // selection, the slot stores LineEndingNone over the old mode.
    ui->cbTxLem->setCurrentIndex(ui->cbTxLem->findData(
        formatSetting.TxAutoFeedLine ? formatSetting.TxLineEndingMode : int(LineEndingNone)));
    // An unknown Enter mode shows as CR, and the slot stores CR when that changes the selection.
    int enter = ui->terminalEnterBox->findData(formatSetting.TerminalEnterMode);
    if (enter < 0)
        enter = ui->terminalEnterBox->findData(int(LineEndingCR));
    ui->terminalEnterBox->setCurrentIndex(enter);
}

void SettingsPanel::on_sendInterUnitCB_currentIndexChanged(int)
{
    updateSendIntervalRange();
}

// Changing the unit keeps the count and does not convert it: 5 s becomes 5 m. A count above the
// new maximum is cut by the spin box, so 5000 ms switched to hours becomes 596 h.
void SettingsPanel::updateSendIntervalRange()
{
    const int unit = SettingsCodec::sanitizeTimeUnit(ui->sendInterUnitCB->currentData().toInt());
    ui->sendIntervalSB->setMaximum(intervalMaxFor(unit));
}

void SettingsPanel::showSendInterval()
{
    // The stored unit when it holds the interval exactly within the box's range, else the
    // largest unit that does; with none the box shows the stored unit's truncated count and
    // an untouched box stores the interval back as it was.
    const int ms = formatSetting.SendInterval;
    const int stored = formatSetting.SendTimeUnit;
    // The unit must not be 0 here; updateDisplay sanitizes the stored one before calling. An
    // interval of 0 or less fits no unit, because the count has to be at least 1.
    auto fits = [ms](int unit) {
        return ms % unit == 0 && ms / unit >= 1 && ms / unit <= intervalMaxFor(unit);
    };
    int unit = stored;
    intervalShownExactly = true;
    if (!fits(unit)) {
        unit = 0;
        // The first match wins, and the units run from largest to smallest: 7200000 ms stored with
        // unit 1 exceeds the box in milliseconds and shows as 2 h; 90000 ms stored in minutes is
        // no whole count there and shows as 90 s.
        for (int candidate : kIntervalUnits) {
            if (fits(candidate)) {
                unit = candidate;
                break;
            }
        }
        // For example 90500 ms stored in minutes: neither hours, minutes nor seconds divide it,
        // and as milliseconds it exceeds 10000. It stays in minutes and is marked as not exact.
        if (unit == 0) {
            unit = stored;
            intervalShownExactly = false;
        }
    }
    int index = ui->sendInterUnitCB->findData(unit);
    {
        // Blocked because the range is set by the explicit call below, which is needed even when
        // the selection does not change.
        const QSignalBlocker blocker(ui->sendInterUnitCB);
        ui->sendInterUnitCB->setCurrentIndex(index >= 0 ? index : 0);
    }
    // The range has to be set before the value. With the hours limit of 596 still in place, a
    // value of 5000 ms would be cut to 596.
    updateSendIntervalRange();
    const int unitShown =
        SettingsCodec::sanitizeTimeUnit(ui->sendInterUnitCB->currentData().toInt());
    ui->sendIntervalSB->setValue(SettingsCodec::msToSpinValue(ms, unitShown));
    // Read back from the box, not from the computed count, as the box may have limited it. commit
    // compares against these two to tell whether the user changed anything.
    shownIntervalValue = ui->sendIntervalSB->value();
    shownIntervalUnit = unitShown;
}

void SettingsPanel::on_filePathButton_clicked()
{
    // The dialog opens at the name already typed, or at the default path if there is none.
    QString start = ui->logFileNameLE->text();
    if (isBlank(start))
        start = defaultLogFilePath();
    const QString chosen = Prompts::instance().saveFileName(
        this, tr("Select Log File"), start,
        QStringLiteral("Log files (*.log);;All files (*.*);;Text files (*.txt)"));
    if (chosen.isEmpty())
        return;
    QString path = chosen;
    // A name without a suffix gets one: "capture" becomes "capture.log", while "capture.txt" stays
    // as chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".log");
    formatSetting.LogFilePath = QFileInfo(path).filePath();
    ui->logFileNameLE->setText(formatSetting.LogFilePath);
    // Choosing a file also switches saving on.
    ui->saveCheckBox->setChecked(true);
}

void SettingsPanel::on_fontPB_clicked()
{
    bool ok = false;
    const QFont font = Prompts::instance().fontInput(nullptr, formatSetting.LogFont, &ok);
    if (!ok)
        return;
    // The record has to take the font here: the line edit holds just a description, which commit
    // does not read back. The two colour slots work the same way.
    formatSetting.LogFont = font;
    ui->fontLE->setText(SettingsCodec::fontToDisplayString(font));
}

void SettingsPanel::on_receiveTextColorPB_clicked()
{
    const QColor color = Prompts::instance().colorInput(nullptr, formatSetting.ReceiveTextColor);
    // An invalid colour means that none was chosen; the record and its text stay as they were.
    if (!color.isValid())
        return;
    formatSetting.ReceiveTextColor = color;
    ui->receiveTextColorLE->setText(SettingsCodec::colorToDisplayString(color));
}

void SettingsPanel::on_sendTextColorPB_clicked()
{
    const QColor color = Prompts::instance().colorInput(nullptr, formatSetting.SendTextColor);
    if (!color.isValid())
        return;
    formatSetting.SendTextColor = color;
    ui->sendTextColorLE->setText(SettingsCodec::colorToDisplayString(color));
}

// ---- previews, tabs and the refresh timer ----

void SettingsPanel::onRefreshDisplay()
{
    // One point in time serves all four previews, so they cannot disagree at the turn of a second.
    const QDateTime now = QDateTime::currentDateTime();
    ui->rxTimeFormatLB->setText(now.toString(ui->rxTimeFormatLE->text()));
    ui->txTimeFormatLB->setText(now.toString(ui->txTimeFormatLE->text()));
    ui->timestampLB->setText(get_current_time(ui->timestampFmtLE->text(), now));
    ui->logFileName->setText(decode_file_name(ui->logFileNameLE->text(), settings.name, now));
}

// Only these two pages show previews that change with the clock, so the timer rests on the others
// and while the panel is hidden.
bool SettingsPanel::shouldRunRefreshTimer() const
{
    QWidget *page = ui->Others->currentWidget();
    return isVisible() && (page == ui->receiveSettings || page == ui->logTab);
}

void SettingsPanel::updateRefreshTimerState()
{
    if (!refreshTimer)
        return;
    if (!shouldRunRefreshTimer()) {
        refreshTimer->stop();
        return;
    }
    // A running timer is not restarted, which would put off its next tick. The refresh that
    // follows spares the user up to a second of old previews.
    if (!refreshTimer->isActive())
        refreshTimer->start(1000);
    onRefreshDisplay();
}

// The tab widget sizes itself by its pages. Ignored takes the hidden ones out of that calculation,
// so the current page alone decides the size instead of the largest.
void SettingsPanel::onTabChanged(int index)
{
    for (int i = 0; i < ui->Others->count(); ++i) {
        QWidget *page = ui->Others->widget(i);
        if (i == index)
            page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        else
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        page->updateGeometry();
    }
    if (layout())
        layout()->invalidate();
    // The window grows by what the panel lacks: a panel 500 wide in a window of 650 makes the
    // window 650 + 700 - 500 = 850. Leaving the log page does not shrink it again.
    constexpr int kLogPageWidth = 700;
    if (ui->Others->widget(index) == ui->logTab && width() < kLogPageWidth) {
        QWidget *top = window();
        if (top == this)
            resize(kLogPageWidth, height());
        else
            top->resize(top->width() + kLogPageWidth - width(), top->height());
    }
    updateRefreshTimerState();
}

void SettingsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible when this event arrives, so the check inside can start
    // the timer.
    updateRefreshTimerState();
}

void SettingsPanel::hideEvent(QHideEvent *event)
{
    if (refreshTimer)
        refreshTimer->stop();
    QWidget::hideEvent(event);
}

int SettingsPanel::addExtraTab(QWidget *page, const QString &title)
{
    // The tab widget becomes the page's parent. The added title widens the tab bar, so the minimum
    // width is worked out again.
    const int index = ui->Others->addTab(page, title);
    updateMinimumWidthForTabBar();
    return index;
}

void SettingsPanel::updateMinimumWidthForTabBar()
{
    setMinimumWidth(qMax(300, ui->Others->tabBar()->sizeHint().width()));
}

// ---- loading, committing, defaults ----

Settings SettingsPanel::portSettings() const
{
    // A copy of the record; what stands in widgets that are read at commit is missing until then.
    return settings;
}

FormatSetting SettingsPanel::formatSettings() const
{
    return formatSetting;
}

// Reads the widgets, not the records, so it can run before commit, which does not call it. The
// name matters only while saving is on, and the limit is plain length: "ab" fails, "a.b" passes.
bool SettingsPanel::validate(QString *error) const
{
    if (!ui->saveCheckBox->isChecked())
        return true;
    if (ui->logFileNameLE->text().size() < 3) {
        if (error)
            *error = tr("Please input correct log file name!");
        return false;
    }
    return true;
}

void SettingsPanel::applySettings(const Settings &newSettings,
                                  const FormatSetting &newFormatSetting)
{
    // Both records are replaced before anything is shown, because slots that run during
    // updateDisplay write into formatSetting.
    settings = newSettings;
    formatSetting = newFormatSetting;
    updateDisplay();
}

void SettingsPanel::updateDisplay()
{
    // The connection page comes first: syncControlLinesUi at the end reads the selected kind and
    // flow control from it.
    connectionForm->showRecord();

    // Has to precede showSendInterval, which divides by this unit.
    formatSetting.SendTimeUnit = SettingsCodec::sanitizeTimeUnit(formatSetting.SendTimeUnit);
    applyBindings();

    (formatSetting.ReceiveMsgFormat == TextFormat ? ui->asciiRadio : ui->hexRadio)
        ->setChecked(true);
    (formatSetting.SendMsgFormat == TextFormat ? ui->asciiSendRaido : ui->hexSendRadio)
        ->setChecked(true);
    selectEncoding(ui->receiveEncodingBox, formatSetting.ReceiveEncoding);
    selectEncoding(ui->sendEncodingBox, formatSetting.SendEncoding);
    updateEncodingEnabledState();

    // A blank format shows its default, but the record stays blank until commit reads the widget.
    // The same goes for the log time format and log path below, whose bindings have already put
    // the blank text in place.
    ui->rxTimeFormatLE->setText(isBlank(formatSetting.RxTimeFormat)
                                    ? SettingsCodec::defaultRxTimeFormat()
                                    : formatSetting.RxTimeFormat);
    ui->txTimeFormatLE->setText(isBlank(formatSetting.TxTimeFormat)
                                    ? SettingsCodec::defaultTxTimeFormat()
                                    : formatSetting.TxTimeFormat);
    if (isBlank(formatSetting.LogFileTime))
        ui->timestampFmtLE->setText(SettingsCodec::defaultLogTimestampFmt());
    if (isBlank(formatSetting.LogFilePath))
        ui->logFileNameLE->setText(defaultLogFilePath());

    showSendInterval();
    refreshAutoFeedDisplay();

    ui->fontLE->setText(SettingsCodec::fontToDisplayString(formatSetting.LogFont));
    ui->receiveTextColorLE->setText(
        SettingsCodec::colorToDisplayString(formatSetting.ReceiveTextColor));
    ui->sendTextColorLE->setText(SettingsCodec::colorToDisplayString(formatSetting.SendTextColor));

    ui->dtrCheckBox->setChecked(settings.dtrOn);
    ui->rtsCheckBox->setChecked(settings.rtsOn);
    syncControlLinesUi();
}

void SettingsPanel::commit()
{
    // No entry is selected only while the serial record names no port: the record keeps
    // its parameters until the user picks an entry.
    const bool keepStoredPort = ui->portBox->currentIndex() < 0;
    if (!keepStoredPort) {
        connectionForm->readChoice();
        connectionForm->readPage();
    }

    formatSetting.ReceiveMsgFormat = ui->asciiRadio->isChecked() ? TextFormat : HexFormat;
    formatSetting.SendMsgFormat = ui->asciiSendRaido->isChecked() ? TextFormat : HexFormat;
    formatSetting.ReceiveEncoding =
        WireTextCodecRegistry::normalizeName(ui->receiveEncodingBox->currentData().toString());
    formatSetting.SendEncoding =
        WireTextCodecRegistry::normalizeName(ui->sendEncodingBox->currentData().toString());
    // Cleared fields are stored as their defaults, so a committed record has no blank time format.
    formatSetting.RxTimeFormat = isBlank(ui->rxTimeFormatLE->text())
                                     ? SettingsCodec::defaultRxTimeFormat()
                                     : ui->rxTimeFormatLE->text();
    formatSetting.TxTimeFormat = isBlank(ui->txTimeFormatLE->text())
                                     ? SettingsCodec::defaultTxTimeFormat()
                                     : ui->txTimeFormatLE->text();

    const int unit = SettingsCodec::sanitizeTimeUnit(ui->sendInterUnitCB->currentData().toInt());
    // With 90500 ms shown as 1 m, an untouched box leaves 90500 in the record; changing it to 2
    // stores two minutes and counts as exact from then on.
    const bool intervalTouched =
        ui->sendIntervalSB->value() != shownIntervalValue || unit != shownIntervalUnit;
    if (intervalShownExactly || intervalTouched) {
        formatSetting.SendTimeUnit = unit;
        formatSetting.SendInterval =
            SettingsCodec::sendIntervalToMs(ui->sendIntervalSB->value(), unit);
        intervalShownExactly = true;
    }
    // What stands in the box now is the base for the next commit's comparison.
    shownIntervalValue = ui->sendIntervalSB->value();
    shownIntervalUnit = unit;

    // Only this flag is read here. The line ending modes were stored by their slots when the
    // selection changed.
    formatSetting.RxAutoFeedLine = ui->rxAutoFeedLine->isChecked();
    refreshAutoFeedDisplay();

    settings.dtrOn = ui->dtrCheckBox->isChecked();
    settings.rtsOn = ui->rtsCheckBox->isChecked();

    readBindings();

    // These checks have to follow readBindings, which copies both texts from the widgets and would
    // bring a blank back.
    if (isBlank(formatSetting.LogFileTime))
        formatSetting.LogFileTime = SettingsCodec::defaultLogTimestampFmt();
    if (isBlank(formatSetting.LogFilePath))
        formatSetting.LogFilePath = defaultLogFilePath();
}

void SettingsPanel::restoreDefaults()
{
    // The current port is kept if it is still listed, otherwise the first listed port is taken.
    // With COM3 and COM7 listed, a record on COM7 keeps COM7; one on COM9 or in a network mode
    // gets COM3. With no port listed the name is empty.
    const QString wanted = settings.mode == SerialPortMode ? settings.name : QString();
    QString first;
    bool matched = false;
    for (int i = 0; i < ui->portBox->count(); ++i) {
        const QVariant data = ui->portBox->itemData(i);
        // Defaults name a listed port: the entry of an unlisted one does not count.
        if (!isStringList(data) || isUnlistedSerialPortEntry(ui->portBox, i))
            continue;
        // A port entry carries a string list with the port's name first. Entries with other data
        // were skipped above.
        const QStringList list = data.toStringList();
        if (list.isEmpty())
            continue;
        if (first.isEmpty())
            first = list.first();
        if (!wanted.isEmpty() && list.first() == wanted) {
            matched = true;
            break;
        }
    }
    connectionForm->clearRelayDeviceText();
    // The defaults go through the normal load path, so the widgets and both records change
    // together, and edits not yet committed are lost.
    applySettings(SettingsService::defaultPortSettings(matched ? wanted : first),
                  SettingsService::defaultFormatSettings());
}
