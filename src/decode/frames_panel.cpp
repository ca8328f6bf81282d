/*
 * Shows the frames a DecodeRunner decodes: a table of frames, a tree with the fields of the
 * current one, and a strip with its bytes in hex. The runner's signals drive the content: new
 * frames are appended, pairings update them, and a new generation empties the panel and rebuilds
 * the decoder box. Picking a decoder emits choiceChanged and leaves the table as it is. The
 * table's current row is the shared state, which the details, the byte highlight and the jump to
 * the paired frame read through currentFrame, while copying rows and the CSV export go by the
 * selection.
 */
#include "decode/frames_panel.h"

#include "decode/decode_runner.h"
#include "decode/frame_bytes.h"
#include "decode/frame_csv.h"
#include "decode/frame_table_model.h"
#include "ui/prompts.h"
#include "ui/status_label.h"
#include "ui/wrapping_row_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QShortcut>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Kind and name sit on the entries of the decoder box, offset and length on column 0 of the field
// tree's items.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;
constexpr int kOffsetRole = Qt::UserRole + 3;
constexpr int kLengthRole = Qt::UserRole + 4;
// In pixels: a panel 819 wide puts the details below the table, one 820 wide beside it.
constexpr int kSideBySideWidth = 820;
// A field with 16 children starts expanded, one with 17 collapsed.
constexpr int kMaxExpandedChildren = 16;

const QColor kHighlight(66, 133, 244, 96);
const QColor kErrorField(211, 47, 47);

QString modbusName(DecoderKind kind)
{
    switch (kind) {
    case DecoderKind::ModbusRtu:
        return QStringLiteral("Modbus RTU");
    case DecoderKind::ModbusAscii:
        return QStringLiteral("Modbus ASCII");
    case DecoderKind::ModbusTcp:
        return QStringLiteral("Modbus TCP");
    default:
        return QString();
    }
}

// A tool tip that shows its text as typed: device and template texts may look like markup.
QString plainToolTip(const QString &text)
{
    // Qt shows a tool tip as rich text when it looks like markup; the conversion escapes it. Empty
    // text stays empty, so no blank tip pops up.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace

// The widgets have to exist before the runner's signals are connected and before the refresh
// calls, as all of those use them. The runner is used at once and must not be null.
FramesPanel::FramesPanel(DecodeRunner *runner, QWidget *parent)
    : QWidget(parent), m_runner(runner), m_model(new FrameTableModel(this))
{
    setObjectName(QStringLiteral("framesPanel"));
    registerDecodeMetaTypes();
    buildUi();
    connect(m_runner, &DecodeRunner::framesDecoded, this, &FramesPanel::onFramesDecoded);
    connect(m_runner, &DecodeRunner::framesPaired, this, &FramesPanel::onFramesPaired);
    connect(m_runner, &DecodeRunner::generationChanged, this, &FramesPanel::onGenerationChanged);
    // Both texts depend on the hold: the banner on a missing or invalid template, the status on
    // having no decoder.
    connect(m_runner, &DecodeRunner::holdChanged, this, [this] {
        updateBanner();
        updateStatus();
    });
    // The signals report changes alone, so the state the runner already has is read once here.
    refreshChoice();
    updateBanner();
    updateStatus();
}

// May stay unset: exportCsv then suggests a file name from an empty port name.
void FramesPanel::setPortNameProbe(std::function<QString()> probe)
{
    m_portNameProbe = std::move(probe);
}

// Asked each time the table menu is built; unset counts as a hex view.
void FramesPanel::setReceiveHexProbe(std::function<bool()> probe)
{
    m_receiveHexProbe = std::move(probe);
}

void FramesPanel::buildUi()
{
    auto *decoderLabel = new QLabel(tr("Decoder"), this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("framesDecoderCombo"));
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    decoderLabel->setBuddy(m_combo);
    // activated comes from the user's picking alone, unlike currentIndexChanged, so an index set
    // by refreshChoice does not come back as a choice.
    connect(m_combo, &QComboBox::activated, this, &FramesPanel::onComboActivated);

    m_templatesButton = new QToolButton(this);
    m_templatesButton->setText(tr("Templates..."));
    m_templatesButton->setToolTip(tr("Describe your own protocol's frames and fields"));
    connect(m_templatesButton, &QToolButton::clicked, this, &FramesPanel::templatesEditRequested);

    m_clearButton = new QToolButton(this);
    m_clearButton->setText(tr("Clear"));
    m_clearButton->setToolTip(tr("Empty the frame table"));
    connect(m_clearButton, &QToolButton::clicked, this, &FramesPanel::clearFrames);

    m_exportButton = new QToolButton(this);
    m_exportButton->setText(tr("Export"));
    m_exportButton->setPopupMode(QToolButton::InstantPopup);
    auto *exportMenu = new QMenu(m_exportButton);
    exportMenu->addAction(tr("Export Frames (CSV)..."), this, &FramesPanel::exportFramesCsv);
    exportMenu->addAction(tr("Export Fields (CSV)..."), this, &FramesPanel::exportFieldsCsv);
    exportMenu->addSeparator();
    exportMenu->addAction(copyRowsText(), this, &FramesPanel::copySelectedRows);
    m_exportButton->setMenu(exportMenu);

    m_autoScroll = new QCheckBox(tr("Auto-scroll"), this);
    m_autoScroll->setChecked(true);

    m_status = new StatusLabel(this);
    m_status->setObjectName(QStringLiteral("framesStatus"));
    m_status->setTextFormat(Qt::PlainText);
    // Drawn elided where the row is short of room rather than widening the panel, and with
    // it the pane, by the whole text.
    m_status->setLeastWidth(StatusLabel::fewCharactersWidth(m_status->fontMetrics()));

    m_closeButton = new QToolButton(this);
    m_closeButton->setText(QStringLiteral("\u2715"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(tr("Hide the Protocol Decode panel"));
    connect(m_closeButton, &QToolButton::clicked, this, &FramesPanel::closeRequested);

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("framesBanner"));
    m_banner->setWordWrap(true);
    m_banner->setTextFormat(Qt::RichText);
    m_banner->setStyleSheet(QStringLiteral("#framesBanner { background: #f0a020; color: #1a1a1a; "
                                           "border-radius: 3px; padding: 3px 6px; }"));
    m_banner->hide();

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("framesTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(true);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &FramesPanel::showTableMenu);
    const QFontMetrics tableMetrics(m_table->font());
    m_table->verticalHeader()->hide();
    // Fixed rows of one height save the view from measuring contents, however many frames there
    // are.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(tableMetrics.height() + 6);
    QHeaderView *header = m_table->horizontalHeader();
    header->setHighlightSections(false);
    // Widths come from sample texts in the table's font, not from the rows, which are not there
    // yet; 16 pixels are added for the margins.
    const auto widthOf = [&](const QString &sample) {
        return tableMetrics.horizontalAdvance(sample) + 16;
    };
    m_table->setColumnWidth(FrameTableModel::Seq, widthOf(QStringLiteral("000000")));
    m_table->setColumnWidth(FrameTableModel::Time, widthOf(QStringLiteral("00:00:00.000")));
    m_table->setColumnWidth(FrameTableModel::Direction, widthOf(QStringLiteral("Dir ")));
    m_table->setColumnWidth(FrameTableModel::Peer,
                            widthOf(QStringLiteral("000.000.000.000:00000")));
    m_table->setColumnWidth(FrameTableModel::Length, widthOf(QStringLiteral("00000")));
    m_table->setColumnWidth(FrameTableModel::Raw, widthOf(QStringLiteral("00 ").repeated(5)));
    m_table->setColumnWidth(FrameTableModel::Status,
                            widthOf(FrameTableModel::statusText(FrameStatus::ChecksumError)));
    header->setSectionResizeMode(FrameTableModel::Summary, QHeaderView::Stretch);
    // The raw bytes read best at the end of the row: #, Time, Dir, Peer, Len, Summary,
    // Status, Raw.
    header->moveSection(FrameTableModel::Raw, FrameTableModel::ColumnCount - 1);
    m_table->setColumnHidden(FrameTableModel::Peer, true);
    // selectionModel() belongs to the model set above; a later setModel would replace it and lose
    // this connection.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FramesPanel::showFrameDetails);
    connect(m_table, &QTableView::doubleClicked, this, &FramesPanel::goToPairedFrame);
    auto *copyShortcut = new QShortcut(QKeySequence::Copy, m_table);
    // Acts while the table itself has the focus, so the copy key in the hex strip still copies the
    // strip's own selection.
    copyShortcut->setContext(Qt::WidgetShortcut);
    connect(copyShortcut, &QShortcut::activated, this, &FramesPanel::copySelectedRows);

    m_fieldTree = new QTreeWidget(this);
    m_fieldTree->setObjectName(QStringLiteral("framesFieldTree"));
    m_fieldTree->setColumnCount(4);
    m_fieldTree->setHeaderLabels({tr("Field"), tr("Value"), tr("Raw"), tr("Offset")});
    m_fieldTree->setRootIsDecorated(true);
    m_fieldTree->setUniformRowHeights(true);
    QHeaderView *treeHeader = m_fieldTree->header();
    treeHeader->setStretchLastSection(false);
    // A field's name, value and offset are read whole; the raw bytes, also in the strip
    // below, take the room that is left.
    treeHeader->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    treeHeader->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    treeHeader->setSectionResizeMode(2, QHeaderView::Stretch);
    treeHeader->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    treeHeader->setMinimumSectionSize(
        QFontMetrics(m_fieldTree->font()).horizontalAdvance(QStringLiteral("00 00")) + 16);
    connect(m_fieldTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { highlightField(current); });

    m_hexStrip = new QPlainTextEdit(this);
    m_hexStrip->setObjectName(QStringLiteral("framesHexStrip"));
    m_hexStrip->setReadOnly(true);
    m_hexStrip->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_hexStrip->setFixedHeight(QFontMetrics(m_hexStrip->font()).lineSpacing() * 2 + 12);
    m_hexStrip->setToolTip(tr("The selected frame; the selected field's bytes are highlighted"));
    // Empty until a frame is chosen: it says what it will show.
    m_hexStrip->setPlaceholderText(m_hexStrip->toolTip());

    // One line while it has room; in a narrow pane (panes side by side beside Quick
    // Settings) the row takes more lines, its widgets in their order, rather than making
    // the pane wider than its row gives it.
    auto *top = new WrappingRowLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    top->addWidget(decoderLabel);
    top->addWidget(m_combo);
    top->addBreak();
    top->addWidget(m_templatesButton);
    top->addBreak();
    top->addSpacing(8);
    top->addWidget(m_clearButton);
    top->addWidget(m_exportButton);
    top->addBreak();
    top->addSpacing(8);
    top->addWidget(m_autoScroll);
    top->addBreak();
    top->addStretch();
    top->addWidget(m_status);
    top->addWidget(m_closeButton);

    auto *details = new QWidget(this);
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(4);
    detailsLayout->addWidget(m_fieldTree, 1);
    detailsLayout->addWidget(m_hexStrip, 0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_table);
    m_splitter->addWidget(details);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(m_banner);
    layout->addWidget(m_splitter, 1);

    // One scroll per burst: however many batches arrive within 50 ms.
    m_autoScrollTimer = new QTimer(this);
    m_autoScrollTimer->setObjectName(QStringLiteral("framesAutoScrollTimer"));
    m_autoScrollTimer->setSingleShot(true);
    m_autoScrollTimer->setInterval(50);
    connect(m_autoScrollTimer, &QTimer::timeout, m_table, &QTableView::scrollToBottom);
}

void FramesPanel::refreshChoice()
{
    // Clearing and refilling moves the current index; blocked, that stays unnoticed by listeners
    // of the box.
    const QSignalBlocker blocker(m_combo);
    m_combo->clear();
    // The entries go in as whole items, a run at a time: added one by one, each row and
    // each role set restarts the box's layout timers (milliseconds for 256 templates in
    // every pane of a project being read).
    auto *model = qobject_cast<QStandardItemModel *>(m_combo->model());
    QList<QStandardItem *> run;
    const auto add = [&](const QString &text, DecoderKind kind, const QString &name) {
        if (!model) {
            m_combo->addItem(text);
            const int index = m_combo->count() - 1;
            m_combo->setItemData(index, int(kind), kKindRole);
            m_combo->setItemData(index, name, kNameRole);
            return;
        }
        auto *item = new QStandardItem(text);
        item->setData(int(kind), kKindRole);
        item->setData(name, kNameRole);
        run.append(item);
    };
    // Hands the collected items to the model, which owns them from then on. Items still in run
    // when the function ends would leak, so each group of add calls is followed by a flush.
    const auto flush = [&] {
        if (model && !run.isEmpty())
            model->invisibleRootItem()->appendRows(run);
        run.clear();
    };
    add(tr("Off"), DecoderKind::None, QString());
    for (DecoderKind kind :
         {DecoderKind::ModbusRtu, DecoderKind::ModbusAscii, DecoderKind::ModbusTcp})
        add(modbusName(kind), kind, QString());
    // The four fixed entries have to be in the box before count() is asked for the separator's
    // place, index 4.
    flush();
    const QList<FrameTemplate> &templates = m_runner->templates();
    if (!templates.isEmpty())
        m_combo->insertSeparator(m_combo->count());
    bool chosenExists = false;
    const DecoderChoice &choice = m_runner->choice();
    for (const FrameTemplate &t : templates) {
        add(t.name, DecoderKind::Template, t.name);
        chosenExists = chosenExists || t.name == choice.templateName;
    }
    // A chosen template that is gone still gets an entry, so the box can show the choice. The name
    // role holds the bare name, without "(missing)", and the search below finds it.
    if (choice.kind == DecoderKind::Template && !chosenExists)
        add(tr("%1 (missing)").arg(choice.templateName), DecoderKind::Template,
            choice.templateName);
    flush();
    for (int i = 0; i < m_combo->count(); ++i) {
        const QVariant kind = m_combo->itemData(i, kKindRole);
        // The separator carries no kind, and an invalid variant would read as 0 through toInt.
        if (!kind.isValid() || kind.toInt() != int(choice.kind))
            continue;
        if (choice.kind == DecoderKind::Template &&
            m_combo->itemData(i, kNameRole).toString() != choice.templateName)
            continue;
        m_combo->setCurrentIndex(i);
        break;
    }
}

void FramesPanel::onComboActivated(int index)
{
    const QVariant kindData = m_combo->itemData(index, kKindRole);
    if (!kindData.isValid())
        return;
    const DecoderChoice current = m_runner->choice();
    // Starts as a copy, so whatever else the choice carries stays. The template name is emptied
    // for the other kinds, which keeps an old name from making two equal choices differ.
    DecoderChoice next = current;
    next.kind = DecoderKind(kindData.toInt());
    next.templateName = next.kind == DecoderKind::Template
                            ? m_combo->itemData(index, kNameRole).toString()
                            : QString();
    if (next != current)
        emit choiceChanged(next);
}

QString FramesPanel::protocolName() const
{
    const DecoderChoice &choice = m_runner->choice();
    if (choice.kind == DecoderKind::Template)
        return choice.templateName;
    return modbusName(choice.kind);
}

// Returns a copy, so the frame stays usable when the model drops or clears rows. Empty without a
// current row or when the model has no frame for it.
std::optional<DecodedFrame> FramesPanel::currentFrame() const
{
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    if (const DecodedFrame *f = m_model->frameAt(current.row()))
        return *f;
    return std::nullopt;
}

void FramesPanel::onFramesDecoded(const QList<DecodedFrame> &frames)
{
    bool revealPeer = false;
    // Scanned until a peer has been seen once; emptyTable starts the search again.
    if (!m_peerColumnShown) {
        for (const DecodedFrame &f : frames) {
            if (!f.peer.isEmpty()) {
                revealPeer = true;
                break;
            }
        }
    }
    m_model->append(frames);
    // After the append, so the width is measured with the new rows in the table.
    if (revealPeer) {
        m_peerColumnShown = true;
        m_table->setColumnHidden(FrameTableModel::Peer, false);
        m_table->resizeColumnToContents(FrameTableModel::Peer);
    }
    m_statusNote.clear();
    updateStatus();
    // A running timer is left alone. Restarting it with each batch would put the scroll off for as
    // long as batches come less than 50 ms apart.
    if (m_autoScroll->isChecked() && !m_autoScrollTimer->isActive())
        m_autoScrollTimer->start();
}

void FramesPanel::onFramesPaired(const QList<PairUpdate> &pairs)
{
    // Applied first, so the frame read next already has its new pairing.
    m_model->applyPairs(pairs);
    const std::optional<DecodedFrame> current = currentFrame();
    if (!current)
        return;
    for (const PairUpdate &p : pairs) {
        // The details need rebuilding when the current frame is either side of a pair; one rebuild
        // covers all updates, hence the return.
        if (p.requestSeq == current->seq || p.responseSeq == current->seq) {
            showFrameDetails();
            return;
        }
    }
}

// Shared by clearing and by a change of decoder. The status text is left to the caller, and the
// note is wiped here, so a caller with a note sets it afterwards.
void FramesPanel::emptyTable()
{
    m_model->clear();
    m_fieldTree->clear();
    m_hexStrip->clear();
    m_peerColumnShown = false;
    m_table->setColumnHidden(FrameTableModel::Peer, true);
    m_statusNote.clear();
}

void FramesPanel::onGenerationChanged()
{
    // Counted before the table is emptied: the note appears when there were frames to lose, not on
    // a change with an empty table.
    const int rows = m_model->rowCount();
    emptyTable();
    updateStatus();
    refreshChoice();
    if (rows > 0) {
        m_statusNote = tr("Decoder changed; frames cleared");
        updateStatus();
    }
}

void FramesPanel::clearFrames()
{
    emptyTable();
    updateStatus();
}

void FramesPanel::updateStatus()
{
    QString text;
    // The hint needs both an absent decoder and an empty table; frames still listed keep their
    // count.
    if (m_runner->hold() == DecodeRunner::Hold::NoDecoder && m_model->rowCount() == 0) {
        text = tr("Choose a decoder to start");
    } else {
        text = tr("%n frame(s)", nullptr, m_model->rowCount());
        if (m_model->droppedCount() > 0)
            text = tr("%1 (%2 older dropped)").arg(text).arg(m_model->droppedCount());
    }
    if (!m_statusNote.isEmpty())
        text = m_statusNote + QStringLiteral(" \u00B7 ") + text;
    m_status->setStatusText(text);
}

void FramesPanel::updateBanner()
{
    QString text;
    switch (m_runner->hold()) {
    case DecodeRunner::Hold::TemplateMissing:
        text = tr("The frame template \"%1\" no longer exists. Choose another decoder.")
                   .arg(m_runner->choice().templateName);
        break;
    case DecodeRunner::Hold::TemplateInvalid:
        // Both texts go in with one arg call, so a "%2" in a template name is not taken for a
        // place to fill.
        text = tr("The frame template \"%1\" cannot decode: %2 Fix it in Frame Templates.")
                   .arg(m_runner->choice().templateName, m_runner->holdText());
        break;
    default:
        break;
    }
    // Template names and their messages are the user's text: shown as typed, never as markup.
    m_banner->setText(text.toHtmlEscaped());
    m_banner->setVisible(!text.isEmpty());
}

void FramesPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const Qt::Orientation wanted = width() < kSideBySideWidth ? Qt::Vertical : Qt::Horizontal;
    if (m_splitter->orientation() != wanted)
        m_splitter->setOrientation(wanted);
}

// ---- frame details and table commands ----

void FramesPanel::showFrameDetails()
{
    m_fieldTree->clear();
    m_hexStrip->clear();
    const std::optional<DecodedFrame> frame = currentFrame();
    if (!frame) {
        m_model->setHighlightedSeq(0);
        return;
    }
    // 0 stands for no partner, so an unpaired frame takes the highlight off the former one.
    m_model->setHighlightedSeq(frame->pairedSeq);
    addFieldItems(m_fieldTree, m_runner->explain(*frame), FrameBytes::fieldImage(*frame));
    if (frame->pairedSeq != 0) {
        auto *paired = new QTreeWidgetItem(m_fieldTree);
        paired->setText(0, tr("Paired with"));
        // A negative latency is left out: "#12" alone, otherwise "#12 · 35 ms".
        paired->setText(1,
                        frame->latencyMs < 0
                            ? QStringLiteral("#%1").arg(frame->pairedSeq)
                            : tr("#%1 \u00B7 %2 ms").arg(frame->pairedSeq).arg(frame->latencyMs));
        // The row stands for no bytes of the frame, so it gets no real offset and a length of 0.
        paired->setData(0, kOffsetRole, -1);
        paired->setData(0, kLengthRole, 0);
    }
    // Done after all items are in: the child count decides, and it is final only now.
    for (int i = 0; i < m_fieldTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = m_fieldTree->topLevelItem(i);
        top->setExpanded(top->childCount() <= kMaxExpandedChildren);
    }
    // highlightField counts on three characters per byte in this text, two digits and a blank.
    m_hexStrip->setPlainText(decodeHexText(frame->raw));
}

// Builds two levels whatever the depth: a field of level 1 or more goes below the last top-level
// one, and a deep field with none before it becomes top-level itself.
void FramesPanel::addFieldItems(QTreeWidget *tree, const QList<DecodedField> &fields,
                                const QByteArray &image)
{
    QTreeWidgetItem *lastTop = nullptr;
    for (const DecodedField &field : fields) {
        QTreeWidgetItem *item = nullptr;
        if (field.level > 0 && lastTop) {
            item = new QTreeWidgetItem(lastTop);
        } else {
            item = new QTreeWidgetItem(tree);
            lastTop = item;
        }
        item->setText(0, field.name);
        item->setText(1, field.value);
        item->setToolTip(1, plainToolTip(field.value));
        // sliced needs a range inside the image. The sum is made in 64 bits so that large values
        // cannot overflow: with 11 bytes, offset 7 and length 4 just fit, length 5 leaves the raw
        // and offset columns empty.
        if (!field.value.isEmpty() && field.offset >= 0 && field.length >= 0 &&
            qint64(field.offset) + field.length <= image.size()) {
            item->setText(2,
                          decodeHexText(QByteArrayView(image).sliced(field.offset, field.length)));
            item->setText(3, QString::number(field.offset));
        }
        item->setData(0, kOffsetRole, field.offset);
        item->setData(0, kLengthRole, field.length);
        if (field.error) {
            for (int c = 0; c < 4; ++c)
                item->setForeground(c, kErrorField);
        }
    }
}

void FramesPanel::highlightField(QTreeWidgetItem *item)
{
    // An empty list takes the old highlight away, which is what a null item or a missing frame
    // leads to.
    QList<QTextEdit::ExtraSelection> selections;
    const std::optional<DecodedFrame> frame = currentFrame();
    if (item && frame) {
        // A field's offset counts in the image from fieldImage; wireSpan turns it into a place in
        // the raw bytes that the strip shows.
        const auto [first, count] = FrameBytes::wireSpan(*frame, item->data(0, kOffsetRole).toInt(),
                                                         item->data(0, kLengthRole).toInt());
        if (count >= 1) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(m_hexStrip->document());
            // Three characters per byte, minus the last blank: first 2 and count 3 select
            // positions 6 to 14, eight characters such as "07 01 01".
            selection.cursor.setPosition(3 * first);
            selection.cursor.setPosition(3 * (first + count) - 1, QTextCursor::KeepAnchor);
            selection.format.setBackground(kHighlight);
            selections << selection;
            // A second cursor without a selection scrolls the field into sight, so the strip's own
            // selection does not cover the highlight.
            QTextCursor visible(m_hexStrip->document());
            visible.setPosition(3 * first);
            m_hexStrip->setTextCursor(visible);
            m_hexStrip->ensureCursorVisible();
        }
    }
    m_hexStrip->setExtraSelections(selections);
}

void FramesPanel::goToPairedFrame()
{
    const std::optional<DecodedFrame> frame = currentFrame();
    if (!frame || frame->pairedSeq == 0)
        return;
    // The partner may have been dropped as an older row or cleared; there is then no row to go to.
    const int row = m_model->rowForSeq(frame->pairedSeq);
    if (row < 0)
        return;
    // selectRow also makes the row current, which fills the details through currentRowChanged.
    m_table->selectRow(row);
    m_table->scrollTo(m_model->index(row, 0));
}

// The caller disposes of the menu; the parent would otherwise keep it until it goes itself.
QMenu *FramesPanel::createTableMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    const std::optional<DecodedFrame> frame = currentFrame();

    QAction *paired =
        menu->addAction(tr("Go to Paired Frame"), this, &FramesPanel::goToPairedFrame);
    paired->setEnabled(frame && frame->pairedSeq != 0 && m_model->rowForSeq(frame->pairedSeq) >= 0);

    QAction *find = menu->addAction(tr("Find Bytes in Receive View"));
    const bool hexView = !m_receiveHexProbe || m_receiveHexProbe();
    find->setEnabled(frame.has_value() && hexView);
    find->setToolTip(hexView ? tr("Jump to the last place these bytes appear in the receive view")
                             : tr("Switch the receive view to Hex to find frames in it"));
    // Taken when the menu is built, so Find and Copy Hex act on the frame that was current then,
    // even if the current row changes while the menu is open.
    const QString hex = frame ? decodeHexText(frame->raw) : QString();
    connect(find, &QAction::triggered, this, [this, hex] { emit findInReceiveRequested(hex); });

    QAction *copyHex = menu->addAction(tr("Copy Hex"));
    copyHex->setEnabled(frame.has_value());
    connect(copyHex, &QAction::triggered, this, [hex] { QApplication::clipboard()->setText(hex); });

    QAction *copyRows = menu->addAction(copyRowsText(), this, &FramesPanel::copySelectedRows);
    copyRows->setEnabled(m_table->selectionModel()->hasSelection());
    return menu;
}

void FramesPanel::showTableMenu(const QPoint &pos)
{
    QMenu *menu = createTableMenu(this);
    // exec returns once the menu has closed, so deleting it after is in time; the position comes
    // in viewport coordinates.
    menu->exec(m_table->viewport()->mapToGlobal(pos));
    delete menu;
}

QString FramesPanel::copyRowsText()
{
    // Menus draw what follows the tab in the shortcut column. It is text alone: the key is handled
    // by the table's QShortcut.
    return tr("Copy Selected Rows") + QLatin1Char('\t') +
           QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText);
}

QString FramesPanel::selectedRowsText() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows(0))
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return m_model->rowsText(rows);
}

void FramesPanel::copySelectedRows()
{
    const QString text = selectedRowsText();
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
    emit rowsCopied(text);
}

// ---- CSV export ----

QList<DecodedFrame> FramesPanel::exportFrames() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows(0))
        rows << index.row();
    QList<DecodedFrame> frames;
    // One selected row is taken as the frame being looked at, not as a choice: with 0 or 1
    // selected all rows are exported, with 3 those three.
    if (rows.size() < 2) {
        rows.clear();
        for (int row = 0; row < m_model->rowCount(); ++row)
            rows << row;
    } else {
        std::sort(rows.begin(), rows.end());
    }
    frames.reserve(rows.size());
    for (const int row : rows) {
        if (const DecodedFrame *f = m_model->frameAt(row))
            frames << *f;
    }
    return frames;
}

void FramesPanel::exportFramesCsv()
{
    exportCsv(false);
}

void FramesPanel::exportFieldsCsv()
{
    exportCsv(true);
}

void FramesPanel::exportCsv(bool fields)
{
    // The frames are copied before the file dialog opens, so those arriving meanwhile do not
    // change what is written.
    const QList<DecodedFrame> frames = exportFrames();
    if (frames.isEmpty()) {
        Prompts::instance().information(this, tr("Export"), tr("There are no frames to export."));
        return;
    }
    const QString portName = m_portNameProbe ? m_portNameProbe() : QString();
    const QString suggested = FrameCsv::defaultFileName(portName, QDateTime::currentDateTime());
    const QString path =
        Prompts::instance().saveFileName(this, fields ? tr("Export Fields") : tr("Export Frames"),
                                         suggested, tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    const FrameCsv::Explain explain = [this](const DecodedFrame &f) {
        return m_runner->explain(f);
    };
    const QByteArray bytes = fields ? FrameCsv::fields(frames, explain)
                                    : FrameCsv::frames(frames, explain, protocolName());
    // Written through a save file: a failed write or commit leaves the old file as it was.
    QString error;
    if (!FrameCsv::writeFile(path, bytes, &error))
        Prompts::instance().warning(
            this, tr("Export"),
            tr("%1 could not be written: %2").arg(QDir::toNativeSeparators(path), error));
}
