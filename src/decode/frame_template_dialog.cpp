// The template editor's window, its template list and commands, the framing and checksum
// form, the transfer between form and template, and OK. The fields table and the test area
// are in frame_template_dialog_fields.cpp.
#include "decode/frame_template_dialog.h"

#include "decode/frame_template_dialog_widgets.h"
#include "decode/frame_template_text.h"
#include "port/crc_catalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using frametemplatedialog::fillEndians;
using frametemplatedialog::selectData;
using frametemplatedialog::spinBox;

namespace {

// The checksum choice carries a ChecksumKind and a CrcCatalog::Algorithm per entry.
constexpr int kKindRole = Qt::UserRole;
// All CRC entries share ChecksumKind::Crc, so the algorithm under this second role is what tells
// them apart.
constexpr int kAlgorithmRole = Qt::UserRole + 1;

QToolButton *toolButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    return button;
}

// One row of a group as a widget of its own, so that it shows and hides as a whole: the items
// side by side (a null item is 16 pixels of space), then a stretch unless the last item should
// take the spare width.
QWidget *rowOf(QWidget *parent, const QString &name, const QList<QWidget *> &items,
               bool lastStretches = false)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    // Without its own margins the row lines up with the other contents of the group box.
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *item : items) {
        if (item)
            layout->addWidget(item, lastStretches && item == items.last() ? 1 : 0);
        else
            layout->addSpacing(16);
    }
    if (!lastStretches)
        layout->addStretch();
    return row;
}

// Returns the same pointer with its own type, so a widget can be created, named and assigned in
// one expression.
template <typename Widget> Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An unsigned 64-bit hex number, digits only after an optional "0x" of either case.
bool parseHexNumber(const QString &text, quint64 *value)
{
    // The result goes into a local first, so *value keeps its old content on every failing path.
    // "0x1F" loses its prefix, then gives 1 and 1 * 16 + 15 = 31.
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    // Blank text and a bare "0x" are refused here rather than read as zero.
    if (digits.isEmpty())
        return false;
    quint64 v = 0;
    for (const QChar c : std::as_const(digits)) {
        // The digits are compared as plain ASCII ranges, so a sign, an inner space or a digit of
        // another script leaves d at -1 and fails.
        const char16_t u = c.unicode();
        int d = -1;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (u >= u'a' && u <= u'f')
            d = 10 + (u - u'a');
        else if (u >= u'A' && u <= u'F')
            d = 10 + (u - u'A');
        // The next shift drops the top four bits, so they must still be zero. Sixteen F digits
        // pass, because v is exactly the limit after fifteen; a seventeenth is refused. Leading
        // zeros do not count towards this.
        if (d < 0 || v > (~quint64(0) >> 4))
            return false;
        v = (v << 4) | quint64(d);
    }
    *value = v;
    return true;
}

// Without a prefix, in a form that parseHexNumber reads back to the same value; zero becomes "0",
// not an empty text.
QString hexNumber(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

} // namespace

FrameTemplateDialog::FrameTemplateDialog(const QList<FrameTemplate> &templates, QWidget *parent)
    : QDialog(parent), m_templates(templates)
{
    // m_origins runs parallel to m_templates by index. Each insertion, removal or swap in one list
    // has to be made in the other, or renames() pairs the wrong names.
    for (const FrameTemplate &t : templates)
        m_origins.append(t.name);
    // This copy stays as it is while m_origins loses entries, which is how removed() can find the
    // deleted templates.
    m_openingNames = m_origins;
    buildUi();
    refreshList();
    // An empty list has no row to select and so emits no row change; the form must be cleared and
    // disabled directly. Otherwise selecting row 0 loads the first template through
    // onTemplateSelected.
    if (m_templates.isEmpty())
        loadTemplate(-1);
    else
        selectRow(0);
}

FrameTemplateDialog::~FrameTemplateDialog() = default;

// Creates and connects the widgets but puts no template into them; the constructor does that
// afterwards, when every widget the load touches exists.
void FrameTemplateDialog::buildUi()
{
    setObjectName(QStringLiteral("frameTemplateDialog"));
    setWindowTitle(tr("Frame Templates"));
    resize(1080, 760);

    auto *layout = new QVBoxLayout(this);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    // Neither the list nor the form can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);

    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(tr("Templates"), left));
    m_list = new QListWidget(left);
    m_list->setObjectName(QStringLiteral("frameTemplateList"));
    leftLayout->addWidget(m_list, 1);
    auto *commands = new QHBoxLayout;
    commands->setSpacing(2);
    QToolButton *add = toolButton(QStringLiteral("+"), tr("Add a template"), left);
    QToolButton *duplicate =
        toolButton(QStringLiteral("\u2750"), tr("Duplicate the template"), left);
    QToolButton *remove = toolButton(QStringLiteral("\u2212"), tr("Remove the template"), left);
    QToolButton *up = toolButton(QStringLiteral("\u2191"), tr("Move up"), left);
    QToolButton *down = toolButton(QStringLiteral("\u2193"), tr("Move down"), left);
    add->setObjectName(QStringLiteral("frameTemplateAdd"));
    duplicate->setObjectName(QStringLiteral("frameTemplateDuplicate"));
    remove->setObjectName(QStringLiteral("frameTemplateRemove"));
    up->setObjectName(QStringLiteral("frameTemplateUp"));
    down->setObjectName(QStringLiteral("frameTemplateDown"));
    for (QToolButton *b : {add, duplicate, remove, up, down})
        commands->addWidget(b);
    commands->addStretch();
    leftLayout->addLayout(commands);
    connect(add, &QToolButton::clicked, this, &FrameTemplateDialog::addTemplate);
    connect(duplicate, &QToolButton::clicked, this, &FrameTemplateDialog::duplicateTemplate);
    connect(remove, &QToolButton::clicked, this, &FrameTemplateDialog::removeTemplate);
    // The lambda drops the button's checked flag and supplies the direction, -1 towards the top of
    // the list and +1 towards the end.
    connect(up, &QToolButton::clicked, this, [this] { moveTemplate(-1); });
    connect(down, &QToolButton::clicked, this, [this] { moveTemplate(+1); });
    // This signal also comes from row changes made in code, so methods that rearrange the list set
    // m_loading to keep onTemplateSelected out.
    connect(m_list, &QListWidget::currentRowChanged, this,
            &FrameTemplateDialog::onTemplateSelected);

    // Must be created before the group builders below run, since the framing and checksum boxes
    // take it as their parent.
    m_form = new QWidget(splitter);
    m_form->setObjectName(QStringLiteral("frameTemplateForm"));
    auto *formLayout = new QVBoxLayout(m_form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name"), m_form));
    m_name = new QLineEdit(m_form);
    m_name->setObjectName(QStringLiteral("frameTemplateName"));
    nameRow->addWidget(m_name, 1);
    formLayout->addLayout(nameRow);
    formLayout->addWidget(buildFramingGroup());
    formLayout->addWidget(buildChecksumGroup());
    formLayout->addWidget(buildFieldsGroup(), 1);
    // textEdited reports the user's typing but not setText, so loading a template does not count
    // as a rename.
    connect(m_name, &QLineEdit::textEdited, this, &FrameTemplateDialog::onNameEdited);

    splitter->addWidget(left);
    splitter->addWidget(m_form);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 4);
    layout->addWidget(splitter, 3);

    layout->addWidget(buildTestGroup(), 1);

    auto *bottom = new QHBoxLayout;
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("frameTemplateError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    // Template names come from project files: never read them as markup.
    m_error->setTextFormat(Qt::PlainText);
    bottom->addWidget(m_error, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("frameTemplateButtons"));
    // buttons() returns the abstract base class, while the default state belongs to QPushButton,
    // hence the cast. showEvent clears the state again after the box has had its turn.
    for (QAbstractButton *b : buttons->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(b)) {
            push->setAutoDefault(false);
            push->setDefault(false);
        }
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &FrameTemplateDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FrameTemplateDialog::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
}

void FrameTemplateDialog::showEvent(QShowEvent *event)
{
    // The base class runs first, so that the loop below has the last word on the default state.
    QDialog::showEvent(event);
    // A button box makes its first accept button the default when it is shown; Return in a
    // text box must never close the editor.
    const QList<QPushButton *> pushButtons = findChildren<QPushButton *>();
    // Covers the push buttons of the whole dialog, not just OK and Cancel, as an auto-default
    // button can take Return as well. Tool buttons have no such state.
    for (QPushButton *b : pushButtons) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

QWidget *FrameTemplateDialog::buildFramingGroup()
{
    auto *group = new QGroupBox(tr("Framing"), m_form);
    auto *grid = new QGridLayout(group);

    m_mode = new QComboBox(group);
    m_mode->setObjectName(QStringLiteral("frameTemplateMode"));
    // Each entry carries its enum value as data, and the form is loaded and read through that
    // data. The order of the entries can change without changing what a template means.
    m_mode->addItem(tr("Header + length"), int(FramingKind::HeaderLength));
    m_mode->addItem(tr("Header + fixed length"), int(FramingKind::HeaderFixed));
    m_mode->addItem(tr("Delimiter"), int(FramingKind::Delimiter));
    m_mode->addItem(tr("Idle gap"), int(FramingKind::IdleGap));
    m_header = new QLineEdit(group);
    m_header->setObjectName(QStringLiteral("frameTemplateHeader"));
    m_header->setPlaceholderText(tr("AA 55"));
    m_header->setToolTip(tr("The bytes every frame starts with, in hex"));
    m_trailer = new QLineEdit(group);
    m_trailer->setObjectName(QStringLiteral("frameTemplateTrailer"));
    m_trailer->setPlaceholderText(tr("none"));
    m_trailer->setToolTip(tr("Bytes every frame ends with, in hex (optional)"));
    grid->addWidget(new QLabel(tr("Mode"), group), 0, 0);
    grid->addWidget(m_mode, 0, 1);
    grid->addWidget(new QLabel(tr("Header (hex)"), group), 0, 2);
    grid->addWidget(m_header, 0, 3);
    grid->addWidget(new QLabel(tr("Trailer (hex)"), group), 0, 4);
    grid->addWidget(m_trailer, 0, 5);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);

    const auto label = [group](const QString &text) { return new QLabel(text, group); };
    // 4095 is the last byte index of a 4096-byte frame, the largest size the fixed length and
    // largest frame boxes accept. A spin box clamps what is set on it, so an outlying value is
    // replaced at the next store.
    m_lengthOffset = named(spinBox(0, 4095, group), "frameTemplateLengthOffset");
    m_lengthWidth = named(new QComboBox(group), "frameTemplateLengthWidth");
    for (int w : {1, 2, 4})
        m_lengthWidth->addItem(QString::number(w), w);
    m_lengthEndian = named(new QComboBox(group), "frameTemplateLengthEndian");
    fillEndians(m_lengthEndian);
    m_lengthScope = named(new QComboBox(group), "frameTemplateLengthScope");
    m_lengthScope->addItem(tr("the whole frame"), int(LengthScope::WholeFrame));
    m_lengthScope->addItem(tr("the bytes after it"), int(LengthScope::AfterField));
    m_lengthScope->addItem(tr("the bytes after it, up to the checksum"),
                           int(LengthScope::AfterFieldToChecksum));
    m_lengthAdjust = named(spinBox(-64, 64, group), "frameTemplateLengthAdjust");
    m_lengthAdjust->setToolTip(
        tr("Added to the length field, for protocols that count one more or one less"));
    m_lengthRow = rowOf(group, QStringLiteral("frameTemplateLengthRow"),
                        {label(tr("Length at byte")), m_lengthOffset, label(tr("width")),
                         m_lengthWidth, m_lengthEndian, label(tr("counts")), m_lengthScope,
                         label(tr("adjust")), m_lengthAdjust});
    // The span of -1 runs to the right edge of the grid. Each mode's row has a grid row to itself,
    // and hidden ones take up no height.
    grid->addWidget(m_lengthRow, 1, 0, 1, -1);

    m_fixedLength = named(spinBox(1, 4096, group), "frameTemplateFixedLength");
    m_fixedRow = rowOf(group, QStringLiteral("frameTemplateFixedRow"),
                       {label(tr("Frame length")), m_fixedLength, label(tr("bytes"))});
    grid->addWidget(m_fixedRow, 2, 0, 1, -1);

    m_delimiter = named(new QLineEdit(group), "frameTemplateDelimiter");
    m_delimiter->setPlaceholderText(tr("0D 0A"));
    // The final true gives the spare width to the text box, where the other rows end in a stretch.
    m_delimiterRow = rowOf(group, QStringLiteral("frameTemplateDelimiterRow"),
                           {label(tr("Delimiter (hex)")), m_delimiter}, true);
    grid->addWidget(m_delimiterRow, 3, 0, 1, -1);

    m_idleGap = named(spinBox(1, 60000, group), "frameTemplateIdleGap");
    m_idleRow = rowOf(group, QStringLiteral("frameTemplateIdleRow"),
                      {label(tr("Idle gap")), m_idleGap, label(tr("ms"))});
    grid->addWidget(m_idleRow, 4, 0, 1, -1);

    m_maxFrame = named(spinBox(4, 4096, group), "frameTemplateMaxFrame");
    m_frameTimeout = named(spinBox(5, 10000, group), "frameTemplateFrameTimeout");
    m_frameTimeout->setToolTip(
        tr("A frame still incomplete after this much silence is shown as Incomplete"));
    // The null item separates the two limits. This row applies to every mode, so no member is kept
    // for hiding it.
    grid->addWidget(rowOf(group, QStringLiteral("frameTemplateLimitsRow"),
                          {label(tr("Largest frame")), m_maxFrame, label(tr("bytes")), nullptr,
                           label(tr("Frame timeout")), m_frameTimeout, label(tr("ms"))}),
                    5, 0, 1, -1);

    // Connected last on purpose: adding the first mode entry already changes the current index,
    // and updateFramingRows would then use rows that are still null.
    connect(m_mode, &QComboBox::currentIndexChanged, this, &FrameTemplateDialog::updateFramingRows);
    return group;
}

QWidget *FrameTemplateDialog::buildChecksumGroup()
{
    auto *group = new QGroupBox(tr("Checksum"), m_form);
    auto *layout = new QVBoxLayout(group);

    auto *first = new QHBoxLayout;
    m_checksum = new QComboBox(group);
    m_checksum->setObjectName(QStringLiteral("frameTemplateChecksum"));
    // addItem can attach data under one role only, so the entry is added bare and both values are
    // then set on the last index.
    const auto addEntry = [this](const QString &text, ChecksumKind kind,
                                 CrcCatalog::Algorithm algorithm) {
        m_checksum->addItem(text);
        const int i = m_checksum->count() - 1;
        m_checksum->setItemData(i, int(kind), kKindRole);
        m_checksum->setItemData(i, int(algorithm), kAlgorithmRole);
    };
    // The non-CRC entries carry the default algorithm; collecting ignores it for them.
    addEntry(tr("None"), ChecksumKind::None, CrcCatalog::Crc16Modbus);
    addEntry(tr("SUM8"), ChecksumKind::Sum8, CrcCatalog::Crc16Modbus);
    addEntry(tr("XOR8"), ChecksumKind::Xor8, CrcCatalog::Crc16Modbus);
    addEntry(tr("SUM16"), ChecksumKind::Sum16, CrcCatalog::Crc16Modbus);
    // The list follows the catalog, so a new definition there appears here without further work.
    // Custom takes a translated text in place of its catalog name.
    for (const CrcCatalog::Definition &d : CrcCatalog::definitions())
        addEntry(d.algorithm == CrcCatalog::Custom ? tr("Custom CRC") : d.name, ChecksumKind::Crc,
                 d.algorithm);
    m_checksumStartLabel = new QLabel(tr("over bytes from"), group);
    m_checksumStart = spinBox(0, 4095, group);
    m_checksumStart->setObjectName(QStringLiteral("frameTemplateChecksumStart"));
    m_checksumOrderLabel = new QLabel(tr("to the checksum, stored"), group);
    m_checksumOrder = new QComboBox(group);
    m_checksumOrder->setObjectName(QStringLiteral("frameTemplateChecksumOrder"));
    fillEndians(m_checksumOrder);
    first->addWidget(m_checksum);
    first->addWidget(m_checksumStartLabel);
    first->addWidget(m_checksumStart);
    first->addWidget(m_checksumOrderLabel);
    first->addWidget(m_checksumOrder);
    first->addStretch();
    layout->addLayout(first);

    const auto label = [group](const QString &text) { return new QLabel(text, group); };
    // The upper limit of 64 bits matches what parseHexNumber can hold for the polynomial, initial
    // value and final XOR.
    m_crcWidth = named(spinBox(1, 64, group), "frameTemplateCrcWidth");
    m_crcPoly = named(new QLineEdit(group), "frameTemplateCrcPoly");
    m_crcInit = named(new QLineEdit(group), "frameTemplateCrcInit");
    m_crcXorOut = named(new QLineEdit(group), "frameTemplateCrcXorOut");
    m_reflectIn = named(new QCheckBox(tr("Reflect in"), group), "frameTemplateReflectIn");
    m_reflectOut = named(new QCheckBox(tr("Reflect out"), group), "frameTemplateReflectOut");
    m_customRow =
        rowOf(group, QStringLiteral("frameTemplateCustomCrcRow"),
              {label(tr("Width")), m_crcWidth, label(tr("Poly")), m_crcPoly, label(tr("Init")),
               m_crcInit, label(tr("XorOut")), m_crcXorOut, m_reflectIn, m_reflectOut});
    layout->addWidget(m_customRow);

    // As with the mode box, connected after filling, because updateChecksumRows needs the labels
    // and the custom row to exist.
    connect(m_checksum, &QComboBox::currentIndexChanged, this,
            &FrameTemplateDialog::updateChecksumRows);
    return group;
}

// Brings the list widget in line with m_templates by adjusting the number of items and rewriting
// their texts, instead of clearing it. The current row is kept by position, not by template, so
// callers that move things select the row themselves.
void FrameTemplateDialog::refreshList()
{
    // The earlier value is restored at the end rather than false, since removeTemplate and
    // moveTemplate call this with the flag already set and still need it afterwards.
    const bool wasLoading = m_loading;
    m_loading = true;
    const int row = m_list->currentRow();
    // takeItem hands ownership to the caller, so the item has to be deleted here.
    while (m_list->count() > m_templates.size())
        delete m_list->takeItem(m_list->count() - 1);
    while (m_list->count() < m_templates.size())
        m_list->addItem(QString());
    for (int i = 0; i < m_templates.size(); ++i)
        m_list->item(i)->setText(m_templates.at(i).name);
    if (row >= 0 && row < m_list->count())
        m_list->setCurrentRow(row);
    m_loading = wasLoading;
}

// Goes through the list widget, so a real change of row runs onTemplateSelected, which stores the
// open form and loads the new template. If the row is already current, no signal comes and the
// form stays untouched.
void FrameTemplateDialog::selectRow(int row)
{
    m_list->setCurrentRow(row);
}

// Both callers store the form first, so the name being edited takes part, trimmed, in the search
// for a free one.
QList<QString> FrameTemplateDialog::workingNames() const
{
    QList<QString> names;
    names.reserve(m_templates.size());
    for (const FrameTemplate &t : m_templates)
        names.append(t.name);
    return names;
}

// On entry m_current still means the template in the form, while row is the one the user wants.
// The form is stored under the old index before loadTemplate moves m_current on.
void FrameTemplateDialog::onTemplateSelected(int row)
{
    if (m_loading)
        return;
    QString error;
    if (!storeCurrent(&error)) {
        // The user stays on the template whose form holds the problem.
        showError(error);
        // Putting the old row back emits the same signal again; the flag makes that nested call
        // return at once, so the unsaved form text is not overwritten.
        const bool wasLoading = m_loading;
        m_loading = true;
        m_list->setCurrentRow(m_current);
        m_loading = wasLoading;
        return;
    }
    showError(QString());
    loadTemplate(row);
}

// Writes the text straight into the working list so that the list widget follows each keystroke.
// Spaces at the ends stay until collectForm trims them.
void FrameTemplateDialog::onNameEdited(const QString &text)
{
    if (m_loading || m_current < 0)
        return;
    m_templates[m_current].name = text;
    refreshList();
}

// Makes the template at index the current one and copies it into the form without storing what the
// form held; callers do that first if it matters. An index of -1 or past the end disables the form
// and fills it with default values.
void FrameTemplateDialog::loadTemplate(int index)
{
    if (index >= m_templates.size())
        index = -1;
    m_current = index;
    m_form->setEnabled(index >= 0);
    const FrameTemplate t = index >= 0 ? m_templates.at(index) : FrameTemplate();

    const bool wasLoading = m_loading;
    m_loading = true;
    m_name->setText(t.name);
    selectData(m_mode, int(t.framing));
    m_header->setText(FrameTemplateText::formatHex(t.header));
    m_trailer->setText(FrameTemplateText::formatHex(t.trailer));
    m_lengthOffset->setValue(t.length.offset);
    selectData(m_lengthWidth, t.length.width);
    selectData(m_lengthEndian, int(t.length.endian));
    selectData(m_lengthScope, int(t.length.scope));
    m_lengthAdjust->setValue(t.length.adjust);
    m_fixedLength->setValue(t.fixedLength);
    m_delimiter->setText(FrameTemplateText::formatHex(t.delimiter));
    m_idleGap->setValue(t.idleGapMs);
    m_maxFrame->setValue(t.maxFrameBytes);
    m_frameTimeout->setValue(t.frameTimeoutMs);

    // Entry 0, None, remains the choice if nothing matches. The algorithm counts for CRC entries
    // alone: a Sum8 template stops at index 1 whatever its crc value, while the CRC entries begin
    // at index 4 and need both values to match.
    int entry = 0;
    for (int i = 0; i < m_checksum->count(); ++i) {
        const auto kind = ChecksumKind(m_checksum->itemData(i, kKindRole).toInt());
        const auto algorithm =
            CrcCatalog::Algorithm(m_checksum->itemData(i, kAlgorithmRole).toInt());
        if (kind == t.checksum.kind && (kind != ChecksumKind::Crc || algorithm == t.checksum.crc)) {
            entry = i;
            break;
        }
    }
    m_checksum->setCurrentIndex(entry);
    m_checksumStart->setValue(t.checksum.start);
    selectData(m_checksumOrder, int(t.checksum.order));
    m_crcWidth->setValue(t.checksum.custom.width);
    m_crcPoly->setText(hexNumber(t.checksum.custom.poly));
    m_crcInit->setText(hexNumber(t.checksum.custom.init));
    m_crcXorOut->setText(hexNumber(t.checksum.custom.xorout));
    m_reflectIn->setChecked(t.checksum.custom.reflectIn);
    m_reflectOut->setChecked(t.checksum.custom.reflectOut);

    // Rows of the previous template are dropped first, as appendFieldRow adds to what is there.
    m_fields->setRowCount(0);
    for (const FieldSpec &f : t.fields)
        appendFieldRow(f);
    m_loading = wasLoading;
    // Called explicitly because a combo box set to the index it already has emits no signal. Both
    // methods merely read the boxes and set visibility or enabled state, so a second run changes
    // nothing.
    updateFramingRows();
    updateChecksumRows();
}

// Writes the form back to the current template, all or nothing. With no current template there is
// nothing to store, which counts as success.
bool FrameTemplateDialog::storeCurrent(QString *error)
{
    if (m_current < 0)
        return true;
    // Starting from the stored template keeps values that collectForm leaves alone, and a failed
    // collection spoils the copy instead of the list entry.
    FrameTemplate copy = m_templates.at(m_current);
    if (!collectForm(&copy, error))
        return false;
    m_templates[m_current] = copy;
    return true;
}

// Reads the whole form even after a problem and reports the first message. On failure *t may be
// partly overwritten, so pass a copy, as storeCurrent does.
bool FrameTemplateDialog::collectForm(FrameTemplate *t, QString *error) const
{
    QStringList messages;
    const auto readHex = [&messages](const QLineEdit *box, const QString &label,
                                     QByteArray *bytes) {
        QString message;
        if (!FrameTemplateText::parseHex(box->text(), bytes, &message))
            messages.append(tr("%1: %2").arg(label, message));
    };
    const auto readNumber = [&messages](const QLineEdit *box, const QString &label,
                                        quint64 *value) {
        if (!parseHexNumber(box->text(), value))
            messages.append(tr("%1: not a hex number").arg(label));
    };

    t->name = m_name->text().trimmed();
    t->framing = FramingKind(m_mode->currentData().toInt());
    // Boxes in hidden or disabled rows are read as well, so a delimiter or custom CRC outlasts a
    // switch to another mode and back. Their text must therefore parse too.
    readHex(m_header, tr("Header"), &t->header);
    readHex(m_trailer, tr("Trailer"), &t->trailer);
    t->length.offset = m_lengthOffset->value();
    t->length.width = m_lengthWidth->currentData().toInt();
    t->length.endian = Endian(m_lengthEndian->currentData().toInt());
    t->length.scope = LengthScope(m_lengthScope->currentData().toInt());
    t->length.adjust = m_lengthAdjust->value();
    t->fixedLength = m_fixedLength->value();
    readHex(m_delimiter, tr("Delimiter"), &t->delimiter);
    t->idleGapMs = m_idleGap->value();
    t->maxFrameBytes = m_maxFrame->value();
    t->frameTimeoutMs = m_frameTimeout->value();
    t->checksum.kind = ChecksumKind(m_checksum->currentData(kKindRole).toInt());
    // For other kinds the entry's algorithm is a mere filler, so the template keeps the CRC it had
    // before.
    if (t->checksum.kind == ChecksumKind::Crc)
        t->checksum.crc = CrcCatalog::Algorithm(m_checksum->currentData(kAlgorithmRole).toInt());
    t->checksum.start = m_checksumStart->value();
    t->checksum.order = Endian(m_checksumOrder->currentData().toInt());
    t->checksum.custom.width = m_crcWidth->value();
    readNumber(m_crcPoly, tr("Poly"), &t->checksum.custom.poly);
    readNumber(m_crcInit, tr("Init"), &t->checksum.custom.init);
    readNumber(m_crcXorOut, tr("XorOut"), &t->checksum.custom.xorout);
    t->checksum.custom.reflectIn = m_reflectIn->isChecked();
    t->checksum.custom.reflectOut = m_reflectOut->isChecked();
    readFieldRows(&t->fields, &messages);

    // value(0) yields an empty string for an empty list, so success also clears the caller's text.
    if (error)
        *error = messages.value(0);
    return messages.isEmpty();
}

// Shows the one row that belongs to the chosen mode and hides the other three.
void FrameTemplateDialog::updateFramingRows()
{
    const auto mode = FramingKind(m_mode->currentData().toInt());
    m_lengthRow->setVisible(mode == FramingKind::HeaderLength);
    m_fixedRow->setVisible(mode == FramingKind::HeaderFixed);
    m_delimiterRow->setVisible(mode == FramingKind::Delimiter);
    m_idleRow->setVisible(mode == FramingKind::IdleGap);
    // Disabling the box leaves its text in place, and collectForm still stores it.
    m_trailer->setEnabled(mode != FramingKind::Delimiter);
}

void FrameTemplateDialog::updateChecksumRows()
{
    const auto kind = ChecksumKind(m_checksum->currentData(kKindRole).toInt());
    const auto algorithm = CrcCatalog::Algorithm(m_checksum->currentData(kAlgorithmRole).toInt());
    const bool hasStart = kind != ChecksumKind::None;
    // SUM8 and XOR8 give a single byte, for which byte order means nothing. Each CRC entry gets
    // the choice, whatever its width.
    const bool hasOrder = kind == ChecksumKind::Sum16 || kind == ChecksumKind::Crc;
    m_checksumStartLabel->setEnabled(hasStart);
    m_checksumStart->setEnabled(hasStart);
    m_checksumOrderLabel->setEnabled(hasOrder);
    m_checksumOrder->setEnabled(hasOrder);
    m_customRow->setVisible(kind == ChecksumKind::Crc && algorithm == CrcCatalog::Custom);
}

void FrameTemplateDialog::addTemplate()
{
    QString error;
    // Storing comes before any change to the list: if the form holds an error, nothing is added
    // and the user's text remains on screen.
    if (!storeCurrent(&error)) {
        showError(error);
        return;
    }
    FrameTemplate t;
    t.name = FrameTemplateText::uniqueName(tr("Template"), workingNames());
    t.header = QByteArray::fromHex("AA55");
    m_templates.append(t);
    // The empty origin keeps a new template out of renames().
    m_origins.append(QString());
    // The list widget needs its new item before that row can be selected.
    refreshList();
    selectRow(int(m_templates.size()) - 1);
}

void FrameTemplateDialog::duplicateTemplate()
{
    if (m_current < 0)
        return;
    QString error;
    if (!storeCurrent(&error)) {
        showError(error);
        return;
    }
    FrameTemplate copy = m_templates.at(m_current);
    copy.name = FrameTemplateText::uniqueName(copy.name, workingNames());
    // Inserting behind the original leaves m_current valid, which matters because selectRow stores
    // the form under that index once more. With m_current at 2 the copy lands at 3 and 2 is still
    // the original.
    const int at = m_current + 1;
    m_templates.insert(at, copy);
    m_origins.insert(at, QString());
    refreshList();
    selectRow(at);
}

// Does not store the form first, so a template can be removed even while its text is in error.
void FrameTemplateDialog::removeTemplate()
{
    if (m_current < 0)
        return;
    const int old = m_current;
    m_templates.removeAt(old);
    m_origins.removeAt(old);
    const bool wasLoading = m_loading;
    // Taking the item changes the current row. Without the flag, onTemplateSelected would store
    // the removed template's form over a neighbour that has moved into its index.
    m_loading = true;
    m_current = -1;
    delete m_list->takeItem(old);
    refreshList();
    // The following template moves up into the freed row, and the last row falls back by one. Of
    // three templates, removing row 2 gives min(2, 1) = 1; removing the sole template gives min(0,
    // -1) = -1, which disables the form.
    const int next = qMin(old, int(m_templates.size()) - 1);
    m_list->setCurrentRow(next);
    m_loading = wasLoading;
    showError(QString());
    // The row change was silenced above, so the form is loaded by hand.
    loadTemplate(next);
}

void FrameTemplateDialog::moveTemplate(int delta)
{
    if (m_current < 0)
        return;
    const int to = m_current + delta;
    // Moving the first template up or the last one down does nothing.
    if (to < 0 || to >= m_templates.size())
        return;
    QString error;
    // The form is stored under the old index before the swap, so that unsaved edits travel with
    // their template.
    if (!storeCurrent(&error)) {
        showError(error);
        return;
    }
    m_templates.swapItemsAt(m_current, to);
    m_origins.swapItemsAt(m_current, to);
    // The form already shows the moved template, so the index is all that needs to follow and
    // nothing is reloaded.
    m_current = to;
    const bool wasLoading = m_loading;
    m_loading = true;
    refreshList();
    m_list->setCurrentRow(to);
    m_loading = wasLoading;
}

void FrameTemplateDialog::showError(const QString &text)
{
    m_error->setText(text);
}

// Stores the form, then checks the templates from top to bottom and stops at the first problem,
// leaving the dialog open on that template.
void FrameTemplateDialog::accept()
{
    QString error;
    if (!storeCurrent(&error)) {
        showError(error);
        return;
    }
    QList<QString> earlier;
    for (int i = 0; i < m_templates.size(); ++i) {
        const FrameTemplate &t = m_templates.at(i);
        QString message;
        if (t.validate(&message)) {
            // Names are compared exactly, case included, with those of the rows above. For A, B, A
            // it is the third row that gets reported.
            if (!earlier.contains(t.name)) {
                earlier.append(t.name);
                continue;
            }
            message = tr("Another template is already called \"%1\".").arg(t.name);
        }
        // Copied out before selectRow, which can write to m_templates through storeCurrent while t
        // still refers into that list.
        const QString name = t.name.isEmpty() ? tr("(unnamed)") : t.name;
        selectRow(i);
        // Has to follow selectRow, since onTemplateSelected clears the error label. Passing both
        // texts in one arg call keeps a "%2" inside a template name from being replaced.
        showError(tr("%1: %2").arg(name, message));
        return;
    }
    QDialog::accept();
}

// The pairs describe one simultaneous change: if A and B trade names, the result holds both A -> B
// and B -> A. Applying them one after another to the same value would undo the first.
QHash<QString, QString> FrameTemplateDialog::renames() const
{
    QHash<QString, QString> pairs;
    for (int i = 0; i < m_templates.size(); ++i) {
        const QString &origin = m_origins.at(i);
        if (!origin.isEmpty() && origin != m_templates.at(i).name)
            pairs.insert(origin, m_templates.at(i).name);
    }
    return pairs;
}

// Looks for the opening names among the surviving origins, not the present names, so a renamed
// template is not listed. One deleted and then added again under the same name is, as its new
// origin is empty.
QStringList FrameTemplateDialog::removed() const
{
    QStringList names;
    for (const QString &name : m_openingNames) {
        if (!m_origins.contains(name))
            names.append(name);
    }
    return names;
}
