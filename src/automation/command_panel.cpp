/*
 * Builds the tabs, buttons and menus for a library of commands and sequences, and turns clicks on
 * them into signals that carry indices. setLibrary stores the data and then runs the rebuild
 * methods, which discard the old rows and create new ones; a change of tab rebuilds only the
 * command rows. setRunState keeps the running name, which later sequence rebuilds and the sequence
 * menu read to decide whether Run is enabled. Because the button handlers capture plain indices, a
 * change of m_library must be followed by a rebuild, or a click would name the wrong entry.
 */
#include "automation/command_panel.h"

#include "automation/command_widget_text.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// The most steps a run button's tool tip lists: 12 steps appear in full, while 15 give 12 lines
// and an ellipsis.
constexpr int kTooltipSteps = 12;

// A frameless scroll area without a horizontal bar, whose resizable inner widget holds a
// tight vertical layout for the rows or buttons.
QScrollArea *scrollHost(QWidget *panel, QWidget **inner, QVBoxLayout **layout)
{
    auto *area = new QScrollArea(panel);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    *inner = new QWidget;
    *layout = new QVBoxLayout(*inner);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(2);
    // The area takes ownership of the inner widget, which had no parent until now. The layout is
    // already in place, because a layout added to the inner widget after this call would not show
    // by itself.
    area->setWidget(*inner);
    return area;
}

// A flat, full-width text button that takes no focus; a right click arrives as
// customContextMenuRequested.
QToolButton *panelButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(CommandWidgetText::buttonText(text));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Expanding lets the button fill its row; by default a tool button stays as wide as its text.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click must not pull the keyboard focus away from the place the user is typing in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    return button;
}

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Starting from the label's own font keeps its family and size, so only the weight changes.
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

// Takes every item out of the layout. Widgets are hidden and deleted only once control is
// back in the event loop: the button whose click led here may still be inside its own
// mouse handler.
void emptyLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Until its delayed deletion the old widget is still a child of the inner widget.
            // Hiding it at once keeps it from being drawn over the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller, so it is freed here. The item is separate from
        // its widget, and a stretch has an item but no widget.
        delete item;
    }
}

// The hint of an empty list with its button, then a stretch.
void addHint(QWidget *inner, QVBoxLayout *layout, const QString &hint, QPushButton *button)
{
    auto *label = new QLabel(hint, inner);
    label->setWordWrap(true);
    // Disabling only greys the text, so it reads as a hint.
    label->setEnabled(false);
    layout->addWidget(label);
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
    layout->addStretch(1);
}

// Opens a run button's menu from a right click while the button is disabled (a sequence
// runs): a disabled widget does not turn the click into customContextMenuRequested, but its
// event filters still see the context menu event, and "Edit..." must stay reachable.
class DisabledContextMenu : public QObject
{
public:
    DisabledContextMenu(QWidget *button, std::function<void()> open)
        : QObject(button), m_button(button), m_open(std::move(open))
    {
        // The button is also this object's parent, so the filter and the callback it holds go away
        // together with the button they refer to.
        button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An enabled button is left alone because it reports the right click through
        // customContextMenuRequested; reacting here as well would open the menu twice.
        if (watched == m_button && event->type() == QEvent::ContextMenu && !m_button->isEnabled()) {
            m_open();
            // Consumes the event, so it does not travel on to the parent widget.
            return true;
        }
        return false;
    }

private:
    QWidget *m_button;
    std::function<void()> m_open;
};

} // namespace

// Creates the fixed widgets once; the tab contents and the rows come from the rebuild methods.
// Those use m_tabs, the two layouts and the inner widgets, so they can run only at the end.
CommandPanel::CommandPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("commandPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    layout->addWidget(boldLabel(tr("Commands"), this), 0);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("commandGroupTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setElideMode(Qt::ElideRight);
    layout->addWidget(m_tabs, 0);

    QScrollArea *commandArea = scrollHost(this, &m_commandInner, &m_commandLayout);
    commandArea->setObjectName(QStringLiteral("commandArea"));
    // The stretch factors 3 and 2 share the height between the two lists: of 500 spare pixels,
    // about 300 go to the commands and 200 to the sequences.
    layout->addWidget(commandArea, 3);

    layout->addWidget(boldLabel(tr("Sequences"), this), 0);

    QScrollArea *sequenceArea = scrollHost(this, &m_sequenceInner, &m_sequenceLayout);
    sequenceArea->setObjectName(QStringLiteral("sequenceArea"));
    layout->addWidget(sequenceArea, 2);

    auto *runRow = new QHBoxLayout;
    runRow->setSpacing(4);
    m_runLabel = new QLabel(this);
    m_runLabel->setObjectName(QStringLiteral("sequenceRunLabel"));
    m_runLabel->setWordWrap(true);
    // The text contains a sequence name, which must show as typed and not as markup.
    m_runLabel->setTextFormat(Qt::PlainText);
    runRow->addWidget(m_runLabel, 1);
    m_stopButton = new QPushButton(tr("Stop"), this);
    m_stopButton->setObjectName(QStringLiteral("sequencePanelStopButton"));
    m_stopButton->setFocusPolicy(Qt::NoFocus);
    runRow->addWidget(m_stopButton, 0);
    layout->addLayout(runRow);

    auto *lastRow = new QHBoxLayout;
    lastRow->setSpacing(4);
    auto *editButton = new QPushButton(tr("Edit Library..."), this);
    editButton->setObjectName(QStringLiteral("commandLibraryEditButton"));
    editButton->setFocusPolicy(Qt::NoFocus);
    lastRow->addWidget(editButton, 1);
    auto *fileButton = new QToolButton(this);
    fileButton->setText(QString(QChar(0x22EF)));
    fileButton->setToolTip(tr("Import or export a command file"));
    fileButton->setFocusPolicy(Qt::NoFocus);
    // The button has no action of its own, so a plain click opens the menu without a delay.
    fileButton->setPopupMode(QToolButton::InstantPopup);
    auto *fileMenu = new QMenu(fileButton);
    QAction *importAction = fileMenu->addAction(tr("Import Command File..."));
    QAction *exportAction = fileMenu->addAction(tr("Export Command File..."));
    fileButton->setMenu(fileMenu);
    lastRow->addWidget(fileButton, 0);
    layout->addLayout(lastRow);

    // Remembers the user's choice and shows that group's commands. An index of -1, reported when
    // no tab is left, does not overwrite the remembered group. rebuildGroupTabs blocks this
    // signal, so its own tab changes do not count as a choice.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            m_rememberedGroup = index;
        rebuildCommands();
    });
    connect(m_stopButton, &QPushButton::clicked, this, &CommandPanel::stopRequested);
    // The command hint's button also sends page 0, while the one for a new sequence sends page 1.
    connect(editButton, &QPushButton::clicked, this, [this] { emit editLibraryRequested(0); });
    connect(importAction, &QAction::triggered, this, &CommandPanel::importRequested);
    connect(exportAction, &QAction::triggered, this, &CommandPanel::exportRequested);

    // Puts the panel into its idle state and fills both lists from the default library, so it is
    // complete before the first setLibrary call.
    setRunState(QString(), QString());
    rebuildGroupTabs();
    rebuildSequences();
}

void CommandPanel::setLibrary(const CommandLibrary &library)
{
    // The copy has to be replaced first, since both rebuilds read m_library. The signals' indices
    // refer to this copy until the next call.
    m_library = library;
    rebuildGroupTabs();
    rebuildSequences();
}

void CommandPanel::setRunState(const QString &sequenceName, const QString &portTitle)
{
    // Kept beyond this call so that run buttons created during a run start out disabled. An empty
    // name is the only sign that nothing runs, so the caller must pass some text for every run.
    m_runningName = sequenceName;
    const bool running = !sequenceName.isEmpty();
    if (running)
        m_runLabel->setText(tr("Running \"%1\" on %2").arg(sequenceName, portTitle));
    else
        m_runLabel->clear();
    m_runLabel->setVisible(running);
    m_stopButton->setVisible(running);
    // Only sequences are locked during a run; the command buttons stay usable.
    for (QToolButton *button : std::as_const(m_runButtons))
        button->setEnabled(!running);
}

int CommandPanel::currentGroup() const
{
    return m_tabs->currentIndex();
}

void CommandPanel::rebuildGroupTabs()
{
    {
        // Removing and adding tabs changes the current index several times. Unblocked, each change
        // would overwrite m_rememberedGroup and rebuild the rows from a half-filled tab bar.
        const QSignalBlocker blocker(m_tabs);
        while (m_tabs->count() > 0)
            m_tabs->removeTab(m_tabs->count() - 1);
        for (const CommandGroup &group : std::as_const(m_library.groups)) {
            const QString name = group.name.isEmpty() ? tr("(unnamed)") : group.name;
            m_tabs->addTab(CommandWidgetText::buttonText(name));
        }
        const int groups = int(m_library.groups.size());
        // A single group needs no tab bar, but its hidden tab still supplies the current index.
        // With m_rememberedGroup at 3 and two groups, the index below becomes 1 while the 3 is
        // kept.
        m_tabs->setVisible(groups >= 2);
        // Only the shown tab is limited: the remembered choice comes back with a later
        // library that has that many groups again.
        if (groups > 0)
            m_tabs->setCurrentIndex(qBound(0, m_rememberedGroup, groups - 1));
    }
    // The blocked signal did not trigger this, so the rows are rebuilt explicitly, once the tabs
    // are final.
    rebuildCommands();
}

void CommandPanel::rebuildCommands()
{
    emptyLayout(m_commandLayout);
    const int g = m_tabs->currentIndex();
    // Index -1 (no tabs) and a group without commands both fall through to the hint below.
    if (g >= 0 && g < m_library.groups.size() && !m_library.groups.at(g).commands.isEmpty()) {
        const QList<Command> &commands = m_library.groups.at(g).commands;
        for (int i = 0; i < commands.size(); ++i) {
            const Command &command = commands.at(i);
            auto *row = new QWidget(m_commandInner);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(4);

            QToolButton *button = panelButton(CommandLibraryText::commandTitle(command), row);
            button->setObjectName(QStringLiteral("commandButton_%1").arg(i));
            // The tool tip reads from top to bottom: the note and a blank line if there is a note,
            // the text to send, then the shortcut if there is one. A note "Reset" with the text
            // "ATZ" gives "Reset", an empty line and "ATZ".
            QString tip = command.format == 1 ? tr("Hex: %1").arg(command.text) : command.text;
            if (!command.note.isEmpty())
                tip = command.note + QLatin1String("\n\n") + tip;
            const QString shortcut = CommandWidgetText::nativeShortcut(command.shortcut);
            if (!command.shortcut.isEmpty())
                tip += QLatin1Char('\n') + tr("Shortcut: %1").arg(shortcut);
            // Applied to the finished tip, because the note and the text could both contain
            // something Qt takes for markup.
            button->setToolTip(CommandWidgetText::literal(tip));
            // Group and command are captured as indices, not as references into m_library, which
            // setLibrary replaces. They stay right because a new tab or library replaces these
            // buttons too.
            connect(button, &QToolButton::clicked, this,
                    [this, g, i] { emit sendRequested(g, i); });
            connect(button, &QWidget::customContextMenuRequested, this,
                    [this, g, i, button] { showCommandMenu(g, i, button); });
            rowLayout->addWidget(button, 1);
            if (!command.shortcut.isEmpty()) {
                auto *shortcutLabel = new QLabel(shortcut, row);
                shortcutLabel->setTextFormat(Qt::PlainText);
                shortcutLabel->setEnabled(false);
                rowLayout->addWidget(shortcutLabel, 0);
            }
            m_commandLayout->addWidget(row);
        }
        // Takes up the spare height, so a few rows stay together at the top.
        m_commandLayout->addStretch(1);
        return;
    }
    // Tells an empty library from an empty group, since the user may have commands under another
    // tab.
    const QString hint = m_library.groups.isEmpty()
                             ? tr("No commands yet. Keep the commands you type every day here "
                                  "and send each with one click.")
                             : tr("This group has no commands.");
    auto *add = new QPushButton(tr("Add Commands..."), m_commandInner);
    connect(add, &QPushButton::clicked, this, [this] { emit editLibraryRequested(0); });
    addHint(m_commandInner, m_commandLayout, hint, add);
}

void CommandPanel::rebuildSequences()
{
    emptyLayout(m_sequenceLayout);
    // The list holds plain pointers to the buttons just scheduled for deletion. If they stayed, a
    // later setRunState would touch deleted widgets.
    m_runButtons.clear();
    if (m_library.sequences.isEmpty()) {
        auto *add = new QPushButton(tr("New Sequence..."), m_sequenceInner);
        connect(add, &QPushButton::clicked, this, [this] { emit editLibraryRequested(1); });
        addHint(m_sequenceInner, m_sequenceLayout,
                tr("No sequences yet. A sequence sends commands in order, waits and checks the "
                   "replies -- a test anyone can run."),
                add);
        return;
    }
    for (int k = 0; k < m_library.sequences.size(); ++k) {
        const Sequence &sequence = m_library.sequences.at(k);
        // An unnamed sequence is shown by its position counted from one, so k = 2 gives "Sequence
        // 3".
        const QString shown =
            sequence.name.isEmpty() ? tr("Sequence %1").arg(k + 1) : sequence.name;
        QToolButton *button =
            panelButton(QString(QChar(0x25B6)) + QLatin1Char(' ') + shown, m_sequenceInner);
        button->setObjectName(QStringLiteral("sequenceRunButton_%1").arg(k));
        QStringList lines;
        const int listed = int(qMin<qsizetype>(sequence.steps.size(), kTooltipSteps));
        // Number and summary go into one arg call, which replaces both in a single pass, so a "%1"
        // inside a summary stays as it is.
        for (int i = 0; i < listed; ++i)
            lines << QStringLiteral("%1. %2").arg(
                QString::number(i + 1), CommandLibraryText::stepSummary(sequence.steps.at(i)));
        if (sequence.steps.size() > kTooltipSteps)
            lines << QString(QChar(0x2026));
        button->setToolTip(CommandWidgetText::literal(
            tr("Run on the focused port") + QLatin1String("\n\n") + lines.join(QLatin1Char('\n'))));
        connect(button, &QToolButton::clicked, this, [this, k] { emit runRequested(k); });
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, k, button] { showSequenceMenu(k, button); });
        // Covers the right click while the button is disabled. It needs no pointer here because
        // the button owns it.
        new DisabledContextMenu(button, [this, k, button] { showSequenceMenu(k, button); });
        // The library can be replaced during a run, and the new buttons must then start out
        // disabled.
        button->setEnabled(m_runningName.isEmpty());
        m_runButtons << button;
        m_sequenceLayout->addWidget(button, 0);
    }
    m_sequenceLayout->addStretch(1);
}

void CommandPanel::showCommandMenu(int group, int command, QWidget *anchor)
{
    QMenu menu(this);
    QAction *send = menu.addAction(tr("Send"));
    QAction *copy = menu.addAction(tr("Copy to Send Box"));
    menu.addSeparator();
    QAction *edit = menu.addAction(tr("Edit..."));
    // At the button's lower left corner, wherever inside it the click was. The signal
    // leaves only after the menu's own event loop has ended, so a handler that installs a
    // new library never has the anchor deleted inside that loop.
    QAction *chosen = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    // A menu closed without a choice returns null, which equals none of the actions, so no signal
    // leaves.
    if (chosen == send)
        emit sendRequested(group, command);
    else if (chosen == copy)
        emit copyToSendBoxRequested(group, command);
    else if (chosen == edit)
        emit editCommandRequested(group, command);
}

void CommandPanel::showSequenceMenu(int sequence, QWidget *anchor)
{
    QMenu menu(this);
    QAction *run = menu.addAction(tr("Run"));
    // This menu can also open during a run, through DisabledContextMenu; then only editing is
    // offered.
    run->setEnabled(m_runningName.isEmpty());
    QAction *edit = menu.addAction(tr("Edit..."));
    QAction *chosen = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    if (chosen == run)
        emit runRequested(sequence);
    else if (chosen == edit)
        emit editSequenceRequested(sequence);
}
