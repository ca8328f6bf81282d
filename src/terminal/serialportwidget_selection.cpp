// Selections in the receive view: the bytes behind them, copying and saving them, and the
// receive view's context menu.
#include "terminal/serialportwidget.h"

#include "terminal/receive_find_bar.h"
#include "terminal/receive_renderer.h"
#include "terminal/selection_actions.h"

#include "ui_serialportwidget.h"

#include <QAction>
#include <QMenu>
#include <QTextBrowser>

SelectionResult SerialPortWidget::selectedBytes() const
{
    return m_renderer->selectedBytes();
}

// This hands out a reference, not a copy, so a caller must not keep it beyond the renderer's life.
const DisplaySpanIndex &SerialPortWidget::displaySpans() const
{
    return m_renderer->spanIndex();
}

bool SerialPortWidget::copySelectionAs(SelectionFormat format)
{
    // The last branch catches every format not named before it, so a new SelectionFormat value
    // needs its own case here or it is copied as a C array.
    const auto actionFormat = format == SelectionFormat::HexDump    ? SelectionActions::HexDump
                              : format == SelectionFormat::HexBytes ? SelectionActions::HexBytes
                                                                    : SelectionActions::CArray;
    QString message;
    int durationMs = 0;
    const bool copied = SelectionActions::copy(selectedBytes(), actionFormat, sessionPortLabel(),
                                               &message, &durationMs);
    // Shown for success and failure alike; the return value tells the caller which it was.
    showMessage(message, durationMs);
    return copied;
}

void SerialPortWidget::saveSelectionAs()
{
    QString message;
    int durationMs = 0;
    SelectionActions::save(this, selectedBytes(), sessionPortLabel(), &message, &durationMs);
    // An empty message leaves the status bar as it is.
    if (!message.isEmpty())
        showMessage(message, durationMs);
}

// Builds on the browser's standard menu, and the caller owns the result and must delete it. The
// added entries belong to the menu and go with it.
QMenu *SerialPortWidget::createReceiveContextMenu()
{
    QMenu *menu = ui->textBrowser->createStandardContextMenu();
    menu->addSeparator();
    // Read once while the menu is built: the copy and save entries keep this state for as long as
    // the menu exists.
    const bool selected = ui->textBrowser->textCursor().hasSelection();

    QMenu *copyMenu = menu->addMenu(tr("Copy Selection As"));
    // A submenu is enabled and found through its action, so the name and the state are set there
    // and not on the menu.
    copyMenu->menuAction()->setObjectName(QStringLiteral("receiveCopySelectionAs"));
    copyMenu->menuAction()->setEnabled(selected);
    connect(copyMenu->addAction(tr("C Array")), &QAction::triggered, this,
            [this] { copySelectionAs(SelectionFormat::CArray); });
    connect(copyMenu->addAction(tr("Hex Dump")), &QAction::triggered, this,
            [this] { copySelectionAs(SelectionFormat::HexDump); });
    connect(copyMenu->addAction(tr("Hex Bytes")), &QAction::triggered, this,
            [this] { copySelectionAs(SelectionFormat::HexBytes); });

    QAction *save = menu->addAction(tr("Save Selection As..."));
    save->setObjectName(QStringLiteral("receiveSaveSelection"));
    save->setEnabled(selected);
    connect(save, &QAction::triggered, this, &SerialPortWidget::saveSelectionAs);

    // Stays enabled without a selection, unlike the two entries above.
    QAction *exportSession = menu->addAction(tr("Export Session..."));
    exportSession->setObjectName(QStringLiteral("receiveExportSession"));
    connect(exportSession, &QAction::triggered, this, &SerialPortWidget::sessionExportRequested);

    menu->addSeparator();

    QAction *find = menu->addAction(tr("Find..."));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, m_findBar, &ReceiveFindBar::open);

    QAction *autoReply = menu->addAction(tr("Auto Reply..."));
    connect(autoReply, &QAction::triggered, this, &SerialPortWidget::autoReplyEditRequested);

    QAction *plot = menu->addAction(tr("Plot"));
    plot->setCheckable(true);
    // Set before toggled is connected, so showing the current state neither calls showPlot nor
    // reports a settings change. Only a later toggle does.
    plot->setChecked(plotConfig().visible);
    connect(plot, &QAction::toggled, this, [this](bool checked) {
        showPlot(checked);
        if (!m_formUpdateGuard)
            emit settingsChanged();
    });

    QAction *decode = menu->addAction(tr("Protocol Decode"));
    decode->setCheckable(true);
    decode->setChecked(decoderChoice().panelVisible);
    connect(decode, &QAction::toggled, this, [this](bool checked) {
        // The whole choice is read, changed in one field and written back, so the other decoder
        // settings survive the toggle.
        DecoderChoice choice = decoderChoice();
        choice.panelVisible = checked;
        setDecoderChoice(choice);
        if (!m_formUpdateGuard)
            emit settingsChanged();
    });
    return menu;
}

void SerialPortWidget::onReceiveContextMenuRequested(const QPoint &pos)
{
    QMenu *menu = createReceiveContextMenu();
    // exec blocks until the menu closes, and the chosen entry's slot runs before it returns, so
    // the menu can be deleted right after. The position is taken as relative to the viewport, not
    // to the browser's frame.
    menu->exec(ui->textBrowser->viewport()->mapToGlobal(pos));
    delete menu;
}
