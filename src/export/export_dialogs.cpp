/*
 * Lets the user choose how selected bytes, a recorded session or a diagnostic pack are exported,
 * and keeps those choices and the last used folder in QSettings. Each dialog builds its widgets,
 * fills them from the stored settings through its own setter, and afterwards treats the widgets as
 * the only copy of the choices, which its getter reads back. Settings are written only on accept,
 * so Cancel leaves them as they were. No export file is written here: the selection dialog hands
 * out finished bytes through fileContents(), while the other two hand out just their options. Two
 * free functions supply and record the folder.
 */
#include "export/export_dialogs.h"

#include "port/settings_file.h"
#include "port/utility.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ExportDialogs {

namespace {
const QString kLastDirectoryKey = QStringLiteral("Export/LastDirectory");
}

// Tries the remembered folder, then Documents, then the home folder, and takes the first that
// exists as a directory. The home folder is returned without a check, so there is always an
// answer.
QString lastDirectory()
{
    // A key that was never written reads as an empty string and falls through. A remembered folder
    // that is gone right now, such as an unplugged drive, is passed over but not erased, so it is
    // used again once it is back.
    const QString remembered = QSettings().value(kLastDirectoryKey).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    // Many Linux homes have no Documents folder; a save dialog opened on a missing folder
    // falls back somewhere arbitrary, so the home folder stands in for it.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The empty test comes first because writableLocation() returns an empty string when the
    // location cannot be determined.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Expects the path of a file, not of a folder: the last component is cut off, so
// "/data/logs/dump.bin" stores "/data/logs". A relative path is resolved against the current
// working directory before it is stored.
void rememberDirectory(const QString &filePath)
{
    QSettings settings;
    SettingsFile::setValue(settings, kLastDirectoryKey,
                           QFileInfo(filePath).absoluteDir().absolutePath());
}

} // namespace ExportDialogs

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDateTime>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// These keys are shared by loadCArrayOptions() and saveCArrayOptions(). Renaming one makes the
// value a user has already stored fall back to its default.
const QString kCArrayNameKey = QStringLiteral("Export/CArrayName");
const QString kCArrayBytesPerLineKey = QStringLiteral("Export/CArrayBytesPerLine");
const QString kCArrayLengthKey = QStringLiteral("Export/CArrayLength");
const QString kCArrayStdintKey = QStringLiteral("Export/CArrayStdint");
const QString kCArrayStaticKey = QStringLiteral("Export/CArrayStatic");
} // namespace

// Keeps its own copies of the bytes and the comment; the source label is needed only for the
// summary line. The stored options go in before the change signals are connected, and one
// refresh() at the end then brings the preview and the enabled states into line.
SelectionSaveDialog::SelectionSaveDialog(const QByteArray &bytes, const QString &comment,
                                         const QString &sourceLabel, QWidget *parent)
    : QDialog(parent), m_bytes(bytes), m_comment(comment)
{
    setWindowTitle(tr("Save Selection"));

    formatCombo = new QComboBox(this);
    // The format travels as item data, so format() and setFormat() depend on neither the row order
    // nor the translated text.
    formatCombo->addItem(tr("C source (.c, .h)"), int(CSource));
    formatCombo->addItem(tr("Hex dump (.txt)"), int(HexDump));
    formatCombo->addItem(tr("Binary (.bin)"), int(Binary));
    arrayNameEdit = new QLineEdit(this);
    arrayNameNote = new QLabel(this);
    bytesPerLineSpin = new QSpinBox(this);
    // The same limits, 1 to 32, are applied again in loadCArrayOptions() and refresh(); change all
    // three together.
    bytesPerLineSpin->setRange(1, 32);
    lengthCombo = new QComboBox(this);
    // The data values 0, 1 and 2 are the lengthStyle numbers that get stored. loadCArrayOptions()
    // accepts just this range, so a new row needs a wider check there.
    lengthCombo->addItem(tr("#define NAME_LEN"), 0);
    lengthCombo->addItem(tr("sizeof comment"), 1);
    lengthCombo->addItem(tr("None"), 2);
    stdintBox = new QCheckBox(tr("Include <stdint.h>"), this);
    staticBox = new QCheckBox(QStringLiteral("static"), this);

    previewEdit = new QPlainTextEdit(this);
    previewEdit->setReadOnly(true);
    previewEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    previewEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    previewEdit->setMinimumSize(520, 220);

    auto *summaryLabel =
        new QLabel(tr("%n byte(s) from %1", nullptr, int(m_bytes.size())).arg(sourceLabel), this);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));

    auto *form = new QFormLayout;
    form->addRow(tr("Format:"), formatCombo);
    form->addRow(tr("Array name:"), arrayNameEdit);
    form->addRow(QString(), arrayNameNote);
    form->addRow(tr("Bytes per line:"), bytesPerLineSpin);
    form->addRow(tr("Length:"), lengthCombo);
    form->addRow(QString(), stdintBox);
    form->addRow(QString(), staticBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    // Only the label changes. The button keeps its accept role, so a click still arrives through
    // accepted().
    buttons->button(QDialogButtonBox::Save)->setText(tr("Save..."));
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectionSaveDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SelectionSaveDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("Preview"), this));
    layout->addWidget(previewEdit, 1);
    layout->addWidget(summaryLabel);
    layout->addWidget(buttons);

    formatCombo->setObjectName(QStringLiteral("formatCombo"));
    arrayNameEdit->setObjectName(QStringLiteral("arrayNameEdit"));
    arrayNameNote->setObjectName(QStringLiteral("arrayNameNote"));
    bytesPerLineSpin->setObjectName(QStringLiteral("bytesPerLineSpin"));
    lengthCombo->setObjectName(QStringLiteral("lengthCombo"));
    stdintBox->setObjectName(QStringLiteral("stdintBox"));
    staticBox->setObjectName(QStringLiteral("staticBox"));
    previewEdit->setObjectName(QStringLiteral("previewEdit"));

    // Done before the connections below; otherwise each restored field that changes would rebuild
    // the preview once.
    setCArrayOptions(loadCArrayOptions());

    connect(formatCombo, &QComboBox::currentIndexChanged, this, &SelectionSaveDialog::refresh);
    connect(lengthCombo, &QComboBox::currentIndexChanged, this, &SelectionSaveDialog::refresh);
    connect(arrayNameEdit, &QLineEdit::textChanged, this, &SelectionSaveDialog::refresh);
    connect(bytesPerLineSpin, &QSpinBox::valueChanged, this, &SelectionSaveDialog::refresh);
    connect(stdintBox, &QCheckBox::toggled, this, &SelectionSaveDialog::refresh);
    connect(staticBox, &QCheckBox::toggled, this, &SelectionSaveDialog::refresh);
    refresh();
}

SelectionSaveDialog::Format SelectionSaveDialog::format() const
{
    return Format(formatCombo->currentData().toInt());
}

// Selects by item data. If the row really changes, the combo's signal runs refresh(), so callers
// need not do so. A value without a row gives index -1 and leaves nothing selected.
void SelectionSaveDialog::setFormat(Format format)
{
    formatCombo->setCurrentIndex(formatCombo->findData(int(format)));
}

SessionExport::CArrayOptions SelectionSaveDialog::cArrayOptions() const
{
    SessionExport::CArrayOptions options;
    // The name goes out exactly as typed, even when the note beside the field shows a different
    // identifier.
    options.name = arrayNameEdit->text();
    options.bytesPerLine = bytesPerLineSpin->value();
    options.lengthStyle = lengthCombo->currentData().toInt();
    options.includeStdint = stdintBox->isChecked();
    options.isStatic = staticBox->isChecked();
    return options;
}

void SelectionSaveDialog::setCArrayOptions(const SessionExport::CArrayOptions &options)
{
    arrayNameEdit->setText(options.name);
    bytesPerLineSpin->setValue(options.bytesPerLine);
    // findData() returns -1 for an unknown length style; the first row is taken then, so the combo
    // never ends up without a selection.
    const int row = lengthCombo->findData(options.lengthStyle);
    lengthCombo->setCurrentIndex(row >= 0 ? row : 0);
    stdintBox->setChecked(options.includeStdint);
    staticBox->setChecked(options.isStatic);
}

// Takes a plain int, and whatever is neither C source nor a hex dump gets "bin".
QString SelectionSaveDialog::suffixFor(int format)
{
    switch (format) {
    case CSource:
        return QStringLiteral("c");
    case HexDump:
        return QStringLiteral("txt");
    default:
        return QStringLiteral("bin");
    }
}

QString SelectionSaveDialog::filterFor(int format)
{
    QString first;
    switch (format) {
    case CSource:
        first = tr("C source (*.c *.h)");
        break;
    case HexDump:
        first = tr("Text files (*.txt)");
        break;
    case Binary:
        first = tr("Binary files (*.bin)");
        break;
    default:
        break;
    }
    // The format's own filter goes in front of the catch-all one: a hex dump gives "Text files
    // (*.txt);;All files (*)". Qt expects ";;" between filters.
    return first + QStringLiteral(";;") + tr("All files (*)");
}

QString SelectionSaveDialog::fileSuffix() const
{
    return suffixFor(format());
}

QString SelectionSaveDialog::fileFilter() const
{
    return filterFor(format());
}

// Serves both the saved file and the preview, so the two share one layout. The comment becomes a
// first line starting with "# "; an empty comment adds no line at all.
QString SelectionSaveDialog::hexDumpText(const QByteArray &bytes, bool withComment) const
{
    QString text;
    if (withComment && !m_comment.isEmpty())
        text = QStringLiteral("# ") + m_comment + QLatin1Char('\n');
    return text + SessionExport::toHexDump(bytes, 0);
}

// Works from all of m_bytes and not from the preview, which is cut short. The two text formats are
// encoded as UTF-8; binary returns the selection unchanged and without the comment.
QByteArray SelectionSaveDialog::fileContents() const
{
    switch (format()) {
    case CSource:
        return SessionExport::toCArray(m_bytes, cArrayOptions(), m_comment, -1).toUtf8();
    case HexDump:
        return hexDumpText(m_bytes, true).toUtf8();
    default:
        return m_bytes;
    }
}

QString SelectionSaveDialog::previewText() const
{
    return previewEdit->toPlainText();
}

// A freshly constructed CArrayOptions supplies the default for each key that is missing, so the
// defaults are kept in one place, the struct.
SessionExport::CArrayOptions SelectionSaveDialog::loadCArrayOptions()
{
    QSettings settings;
    SessionExport::CArrayOptions options;
    options.name = settings.value(kCArrayNameKey, options.name).toString();
    // The settings can hold anything, so the number is forced into the spin box's range: 100
    // becomes 32, and a text that is no number reads as 0 and becomes 1.
    options.bytesPerLine =
        std::clamp(settings.value(kCArrayBytesPerLineKey, options.bytesPerLine).toInt(), 1, 32);
    const int length = settings.value(kCArrayLengthKey, options.lengthStyle).toInt();
    // Unlike the line width, an unknown style is not moved to the nearest limit but replaced by 0:
    // a stored 7 gives 0, not 2.
    options.lengthStyle = length >= 0 && length <= 2 ? length : 0;
    options.includeStdint = settings.value(kCArrayStdintKey, options.includeStdint).toBool();
    options.isStatic = settings.value(kCArrayStaticKey, options.isStatic).toBool();
    return options;
}

void SelectionSaveDialog::saveCArrayOptions(const SessionExport::CArrayOptions &options)
{
    QSettings settings;
    // All five keys are written inside one update() callback, through the store it passes in.
    SettingsFile::update(settings, [&](QSettings &store) {
        store.setValue(kCArrayNameKey, options.name);
        store.setValue(kCArrayBytesPerLineKey, options.bytesPerLine);
        store.setValue(kCArrayLengthKey, options.lengthStyle);
        store.setValue(kCArrayStdintKey, options.includeStdint);
        store.setValue(kCArrayStaticKey, options.isStatic);
    });
}

// The array options are stored only when C source is the chosen format. With the other formats
// their fields are disabled, and edits made before switching away are dropped.
void SelectionSaveDialog::accept()
{
    if (format() == CSource)
        saveCArrayOptions(cArrayOptions());
    QDialog::accept();
}

// Recomputes everything that depends on the inputs: enabled states, the name note and the preview.
// It runs on every edit, so it formats only a leading part of the bytes, however large the
// selection is.
void SelectionSaveDialog::refresh()
{
    const bool cSource = format() == CSource;
    for (QWidget *control :
         {static_cast<QWidget *>(arrayNameEdit), static_cast<QWidget *>(arrayNameNote),
          static_cast<QWidget *>(bytesPerLineSpin), static_cast<QWidget *>(lengthCombo),
          static_cast<QWidget *>(stdintBox), static_cast<QWidget *>(staticBox)})
        control->setEnabled(cSource);

    const QString typed = arrayNameEdit->text();
    const QString identifier = SessionExport::cIdentifier(typed);
    // The note stays empty while the typed name is already usable as it is, and otherwise shows
    // the identifier that cIdentifier() makes of it.
    arrayNameNote->setText(identifier == typed ? QString() : tr("Written as: %1").arg(identifier));

    QString text;
    switch (format()) {
    case HexDump:
        text = hexDumpText(m_bytes.left(kPreviewBytes), true);
        break;
    case Binary:
        // Raw bytes cannot be shown as text, so a binary export is previewed as a hex dump. The
        // comment is left out because the binary file will not contain it either.
        text = hexDumpText(m_bytes.left(kPreviewBytes), false);
        break;
    case CSource: {
        const SessionExport::CArrayOptions options = cArrayOptions();
        // The cut follows the line width, so wide lines get more bytes: at 8 per line it is 8 *
        // kPreviewLines bytes, at 16 twice that. The clamp keeps the factor at 1 or more.
        const int limit = std::clamp(options.bytesPerLine, 1, 32) * kPreviewLines;
        // The array gets only the cut bytes, so the size of the whole selection is passed along
        // separately.
        text = SessionExport::toCArray(m_bytes.left(limit), options, m_comment, m_bytes.size());
        break;
    }
    default:
        break;
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    // Lines around the data can still push the text over the limit. The excess is dropped and
    // "..." marks the cut, so the preview has at most kPreviewLines + 1 lines.
    if (lines.size() > kPreviewLines) {
        lines = lines.mid(0, kPreviewLines);
        lines << QStringLiteral("...");
    }
    previewEdit->setPlainText(lines.join(QLatin1Char('\n')));
}

namespace {
const QString kSessionFormatKey = QStringLiteral("Export/SessionFormat");
const QString kSessionScopeKey = QStringLiteral("Export/SessionScope");

// Uses binary units with two decimals in the user's locale: 1536 bytes reads "1.50 KiB" where the
// decimal sign is a point.
QString byteSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}
} // namespace

// The context decides what can be chosen at all: all ports needs at least two of them, and the
// Clear option needs a Clear mark. The stored settings are applied after that, since setOptions()
// looks at whether the all-ports button is enabled.
SessionExportDialog::SessionExportDialog(const Context &context, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Export Session"));

    scopeFocusedRadio = new QRadioButton(tr("Focused port (%1)").arg(context.portLabel), this);
    scopeFocusedRadio->setObjectName("scopeFocusedRadio");
    scopeAllRadio = new QRadioButton(tr("All ports (%n)", nullptr, context.portCount), this);
    scopeAllRadio->setObjectName("scopeAllRadio");
    scopeAllRadio->setEnabled(context.portCount >= 2);
    auto *scopeBox = new QVBoxLayout;
    scopeBox->addWidget(scopeFocusedRadio);
    scopeBox->addWidget(scopeAllRadio);

    sessionFormatCombo = new QComboBox(this);
    sessionFormatCombo->setObjectName("sessionFormatCombo");
    sessionFormatCombo->addItem(tr("CSV (Excel)"), int(Csv));
    sessionFormatCombo->addItem(tr("JSON Lines (for scripts and replay)"), int(JsonLines));
    sessionFormatCombo->addItem(tr("Text"), int(Text));

    textColumnCombo = new QComboBox(this);
    textColumnCombo->setObjectName("textColumnCombo");
    textColumnCombo->addItem(tr("Escaped ASCII"), 0);
    textColumnCombo->addItem(tr("Decode with the port's encoding"), 1);

    dataAsCombo = new QComboBox(this);
    dataAsCombo->setObjectName("dataAsCombo");
    // The row order matters here: setOptions() picks row 0 for hex and row 1 for text by position,
    // while options() reads the bool stored as item data.
    dataAsCombo->addItem(tr("Hex"), true);
    dataAsCombo->addItem(tr("Text"), false);

    afterClearBox = new QCheckBox(tr("Only data after the last Clear"), this);
    afterClearBox->setObjectName("afterClearBox");
    afterClearBox->setEnabled(context.hasClearMark);

    recordOverviewLabel = new QLabel(overviewText(context), this);
    recordOverviewLabel->setObjectName("recordOverviewLabel");
    recordOverviewLabel->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Ports:"), scopeBox);
    form->addRow(tr("Format:"), sessionFormatCombo);
    form->addRow(tr("Text column:"), textColumnCombo);
    form->addRow(tr("Data as:"), dataAsCombo);
    form->addRow(QString(), afterClearBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(tr("Export..."));
    connect(buttons, &QDialogButtonBox::accepted, this, &SessionExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SessionExportDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(recordOverviewLabel);
    column->addWidget(buttons);

    QSettings settings;
    Options start;
    bool isNumber = false;
    const int format = settings.value(kSessionFormatKey, 0).toInt(&isNumber);
    // A text that is no number, or a number outside 0 to 2, falls back to CSV. A further format
    // needs a higher upper limit here, or it would be forgotten at the next opening.
    start.format = (isNumber && format >= 0 && format <= 2) ? Format(format) : Csv;
    // A stored choice of all ports is honoured only when this session has more than one port. The
    // fields not set here keep the defaults of Options, as they are never stored.
    start.scopeAll =
        (settings.value(kSessionScopeKey, 0).toInt() == 1 && context.portCount > 1) ? 1 : 0;
    setOptions(start);

    connect(sessionFormatCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SessionExportDialog::refresh);
    refresh();
}

// Builds the sentence about what the recorder holds. The note on dropped data is added
// independently of the record count, so it can also follow "holds no records yet".
QString SessionExportDialog::overviewText(const Context &context)
{
    QString text;
    const SessionRecorder::Stats &stats = context.stats;
    if (stats.retainedEvents != 0) {
        // The plural form of tr() takes an int, so a larger count is capped instead of wrapping:
        // 3,000,000,000 records are shown as 2147483647.
        const int count = int(std::min<qint64>(stats.retainedEvents, 2147483647));
        // The recorder's time is in microseconds and Qt wants milliseconds, hence the division:
        // 5,000,000 becomes 5,000, five seconds after the epoch. The result is shown in local
        // time.
        const QString since = QDateTime::fromMSecsSinceEpoch(stats.firstUs / 1000)
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // One multi-argument arg(): a label holding "%2" stays as typed.
        text = tr("%1 holds %n record(s) (%2) since %3.", nullptr, count)
                   .arg(context.portLabel, byteSize(stats.retainedBytes), since);
    } else {
        text = tr("%1 holds no records yet.").arg(context.portLabel);
    }
    if (stats.droppedEvents > 0)
        text +=
            QLatin1Char(' ') + tr("Older data was dropped: VYN keeps the most recent %1 per port.")
                                   .arg(byteSize(context.capacityBytes));
    return text;
}

SessionExportDialog::Options SessionExportDialog::options() const
{
    Options o;
    o.scopeAll = scopeAllRadio->isChecked() ? 1 : 0;
    o.format = Format(sessionFormatCombo->currentData().toInt());
    o.textColumn = textColumnCombo->currentData().toInt();
    o.hexData = dataAsCombo->currentData().toBool();
    // setOptions() can tick this box while it is disabled, so a tick counts only if the box is
    // enabled, that is, if there is a Clear mark.
    o.afterClear = afterClearBox->isEnabled() && afterClearBox->isChecked();
    return o;
}

// A request for all ports falls back to the focused port when that button is disabled. Checking
// one radio button unchecks the other, as both share a parent.
void SessionExportDialog::setOptions(const Options &options)
{
    if (options.scopeAll == 1 && scopeAllRadio->isEnabled())
        scopeAllRadio->setChecked(true);
    else
        scopeFocusedRadio->setChecked(true);
    sessionFormatCombo->setCurrentIndex(sessionFormatCombo->findData(int(options.format)));
    textColumnCombo->setCurrentIndex(textColumnCombo->findData(int(options.textColumn)));
    dataAsCombo->setCurrentIndex(options.hexData ? 0 : 1);
    afterClearBox->setChecked(options.afterClear);
    // Called explicitly because the combo sends no signal when its index stays the same, and the
    // constructor gets here before the signal is connected.
    refresh();
}

QString SessionExportDialog::suffixFor(Format format)
{
    switch (format) {
    case Csv:
        return QStringLiteral("csv");
    case JsonLines:
        return QStringLiteral("jsonl");
    default:
        return QStringLiteral("txt");
    }
}

// Only the format and the scope are remembered. The text column, the data style and the Clear
// option start from their defaults in each new dialog.
void SessionExportDialog::accept()
{
    const Options o = options();
    QSettings settings;
    SettingsFile::update(settings, [&](QSettings &store) {
        store.setValue(kSessionFormatKey, int(o.format));
        store.setValue(kSessionScopeKey, o.scopeAll);
    });
    QDialog::accept();
}

// Enables only the choice that matters for the format: the text column for CSV, hex or text for
// Text, and neither for JSON Lines.
void SessionExportDialog::refresh()
{
    const int format = sessionFormatCombo->currentData().toInt();
    // Without a selected row the data reads as 0, which could pass for a real format, so the index
    // is checked as well.
    const bool hasFormat = sessionFormatCombo->currentIndex() >= 0;
    textColumnCombo->setEnabled(hasFormat && format == Csv);
    dataAsCombo->setEnabled(hasFormat && format == Text);
}

namespace {
const QString kPackOptionsKey = QStringLiteral("Export/PackOptions");
// Every remembered box checked; the send history (8) is never stored.
constexpr int kPackOptionsDefault = 55;
// These values end up in users' settings as one number, so an existing bit must keep its meaning.
// The default 55 is 1 + 2 + 4 + 16 + 32, and a stored 20 means library and sequences only.
constexpr int kPackTrafficBit = 1;
constexpr int kPackProjectBit = 2;
constexpr int kPackLibraryBit = 4;
constexpr int kPackSequencesBit = 16;
constexpr int kPackBridgeCapturesBit = 32;
} // namespace

DiagnosticPackDialog::DiagnosticPackDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Export Diagnostic Pack"));

    auto *intro = new QLabel(tr("Collects what support needs to understand a problem into one "
                                ".zip file. Nothing is uploaded: you decide who gets the file."),
                             this);
    intro->setWordWrap(true);

    // Creates a checkbox owned by the dialog and gives it an object name under which it can be
    // found.
    const auto box = [this](const QString &name, const QString &text) {
        auto *b = new QCheckBox(text, this);
        b->setObjectName(name);
        return b;
    };
    packTrafficBox = box(QStringLiteral("packTrafficBox"),
                         tr("Data sent and received this session (includes everything you sent)"));
    packProjectBox = box(QStringLiteral("packProjectBox"),
                         tr("Project settings (.vyn; paths under your home folder become ~, share "
                            "and guest names are left out)"));
    packLibraryBox = box(QStringLiteral("packLibraryBox"),
                         tr("Command library, sequences, auto reply rules and frame templates"));
    packSendHistoryBox = box(QStringLiteral("packSendHistoryBox"),
                             tr("Send history (may contain passwords you typed)"));
    packSequencesBox = box(QStringLiteral("packSequencesBox"), tr("Sequence reports"));
    packBridgeCapturesBox =
        box(QStringLiteral("packBridgeCapturesBox"), tr("Bridge captures (last 1 MB each)"));

    auto *always = new QLabel(
        tr("Always included: app version, system, serial port list, Live Sync status"), this);
    always->setObjectName(QStringLiteral("packAlwaysLabel"));
    always->setWordWrap(true);
    // Disabled only to show it greyed out, since there is nothing to choose here.
    always->setEnabled(false);

    auto *never = new QLabel(tr("Never included: your account (id, e-mail, name and sign-in "
                                "tokens), the machine ID (CID), MAC addresses, your user name "
                                "and your computer's name."),
                             this);
    never->setObjectName(QStringLiteral("packNeverLabel"));
    never->setWordWrap(true);
    never->setFrameShape(QFrame::Box);
    never->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #C0392B; padding: 4px; }"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(tr("Save..."));
    connect(buttons, &QDialogButtonBox::accepted, this, &DiagnosticPackDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DiagnosticPackDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->addWidget(intro);
    for (QCheckBox *b : {packTrafficBox, packProjectBox, packLibraryBox, packSendHistoryBox,
                         packSequencesBox, packBridgeCapturesBox})
        column->addWidget(b);
    column->addWidget(always);
    column->addWidget(never);
    column->addWidget(buttons);

    // A stored text that is no number counts as nothing stored.
    QSettings stored;
    const int bits = int(readIntegerSetting(stored, kPackOptionsKey, kPackOptionsDefault));
    DiagnosticPack::Options start;
    start.traffic = bits & kPackTrafficBit;
    start.project = bits & kPackProjectBit;
    start.library = bits & kPackLibraryBit;
    // Starts unchecked at every opening, whatever the stored number contains, so including typed
    // passwords takes a fresh decision each time.
    start.sendHistory = false;
    start.sequences = bits & kPackSequencesBit;
    start.bridgeCaptures = bits & kPackBridgeCapturesBit;
    setOptions(start);
}

DiagnosticPack::Options DiagnosticPackDialog::options() const
{
    DiagnosticPack::Options o;
    o.traffic = packTrafficBox->isChecked();
    o.project = packProjectBox->isChecked();
    o.library = packLibraryBox->isChecked();
    o.sendHistory = packSendHistoryBox->isChecked();
    o.sequences = packSequencesBox->isChecked();
    o.bridgeCaptures = packBridgeCapturesBox->isChecked();
    return o;
}

void DiagnosticPackDialog::setOptions(const DiagnosticPack::Options &options)
{
    packTrafficBox->setChecked(options.traffic);
    packProjectBox->setChecked(options.project);
    packLibraryBox->setChecked(options.library);
    packSendHistoryBox->setChecked(options.sendHistory);
    packSequencesBox->setChecked(options.sequences);
    packBridgeCapturesBox->setChecked(options.bridgeCaptures);
}

// Packs the boxes into one number: traffic and sequences alone give 1 | 16 = 17. The send history
// is left out of it but still appears in options(), so it applies to this export and is not
// remembered.
void DiagnosticPackDialog::accept()
{
    const DiagnosticPack::Options o = options();
    const int bits = (o.traffic ? kPackTrafficBit : 0) | (o.project ? kPackProjectBit : 0) |
                     (o.library ? kPackLibraryBit : 0) | (o.sequences ? kPackSequencesBit : 0) |
                     (o.bridgeCaptures ? kPackBridgeCapturesBit : 0);
    QSettings settings;
    SettingsFile::setValue(settings, kPackOptionsKey, bits);
    QDialog::accept();
}
