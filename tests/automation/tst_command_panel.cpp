/*
 * Tests CommandPanel by feeding it a library with setLibrary() or a run with setRunState(), then
 * reading its widgets and, through QSignalSpy, the signals it emits. The panel reports clicks and
 * menu choices as signals; those about a command or a sequence carry its index in the library. A
 * new library replaces the buttons, and the replaced ones are deleted later, so the lookup helpers
 * flush pending deletions before they search. Tests that open menus or click with the mouse show
 * the panel first; the others work on a panel that was not shown and ask isHidden().
 */
#include "automation/command_panel.h"

#include "command_widgets_test_support.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace commandtests;

namespace {

const char *const kContext = "CommandPanel";

QString ui(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

// The buttons and labels that a rebuild left in an area (the replaced ones are gone).
template <typename T> QList<T *> shownIn(CommandPanel &panel, const char *area)
{
    // Replaced widgets are still children until their deferred deletion has run, and
    // findChildren() would return them too.
    flushDeletes();
    QList<T *> found;
    const auto all = panel.findChild<QScrollArea *>(area)->widget()->findChildren<T *>();
    for (T *widget : all) {
        // isVisible() would be false for every widget while the panel itself is not shown;
        // isHidden() tells whether this widget is hidden in its own right.
        if (!widget->isHidden())
            found << widget;
    }
    return found;
}

// The index counts within the group shown, not within the whole library. The flush matters because
// a replaced button may carry the same object name until it is deleted. The result is null when
// there is no such button.
QToolButton *commandButton(CommandPanel &panel, int i)
{
    flushDeletes();
    return panel.findChild<QToolButton *>(QStringLiteral("commandButton_%1").arg(i));
}

// Sequences are counted from zero in library order; the result is null when no button has that
// number.
QToolButton *runButton(CommandPanel &panel, int k)
{
    flushDeletes();
    return panel.findChild<QToolButton *>(QStringLiteral("sequenceRunButton_%1").arg(k));
}

// The steps wait 100, 101, 102 ms and so on, so no two steps of a sequence are equal.
Sequence sequenceOf(const QString &name, int steps)
{
    Sequence sequence{name, {}};
    for (int i = 0; i < steps; ++i) {
        SequenceStep wait = stepOf(SequenceStepKind::Wait);
        wait.ms = 100 + i;
        sequence.steps << wait;
    }
    return sequence;
}

// Right-clicks `anchor` at `at` and, once its menu is up, hands the menu to `use`
// (which may click an entry or close it).
void withMenu(QWidget *anchor, QPoint at, const std::function<void(QMenu *)> &use)
{
    // Set just before use() runs, so a menu that never opened is caught by the last line.
    bool seen = false;
    // The timer is started before the event is sent, because the menu is expected to be open while
    // sendEvent() runs: the callback then fires from the event loop behind the open menu. It
    // refers to locals of this function, which are still alive at that point.
    QTimer::singleShot(0, anchor, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        seen = true;
        use(menu);
        // If use() chose nothing, the menu is closed here so that sendEvent() can return.
        if (menu->isVisible())
            menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, anchor->mapToGlobal(at));
    QApplication::sendEvent(anchor, &event);
    QVERIFY(seen);
}

// Clicks the middle of the entry with the mouse instead of calling trigger(), so the menu's own
// handling runs: it closes after a choice and stays open when the entry is disabled.
void clickEntry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry %1").arg(text)));
}

QStringList entries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

class TestCommandPanel : public QObject
{
    Q_OBJECT

private slots:
    // Item positions in the panel's layout are 0 title, 1 group tabs, 2 command area, 3 sequence
    // title and 4 sequence area. In runLine(), item 5 is the row with the run label and the stop
    // button.
    void widgetsStandAsBuilt()
    {
        CommandPanel panel;
        QCOMPARE(panel.objectName(), QString("commandPanel"));
        auto *layout = qobject_cast<QVBoxLayout *>(panel.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(4, 4, 4, 4));
        QCOMPARE(layout->spacing(), 4);

        auto *title = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
        QVERIFY(title);
        QCOMPARE(title->text(), ui("Commands"));
        QCOMPARE(title->font().weight(), QFont::Bold);

        auto *tabs = qobject_cast<QTabBar *>(layout->itemAt(1)->widget());
        QVERIFY(tabs);
        QCOMPARE(tabs->objectName(), QString("commandGroupTabs"));
        QVERIFY(!tabs->expanding());
        QVERIFY(tabs->usesScrollButtons());
        QVERIFY(!tabs->drawBase());
        // The tabs and the buttons take no keyboard focus, so a click on them leaves it where the
        // user was typing.
        QCOMPARE(tabs->focusPolicy(), Qt::NoFocus);
        QCOMPARE(tabs->elideMode(), Qt::ElideRight);

        auto *commandArea = qobject_cast<QScrollArea *>(layout->itemAt(2)->widget());
        QVERIFY(commandArea);
        QCOMPARE(commandArea->objectName(), QString("commandArea"));
        // Together with the 2 for the sequence area, spare height is divided 3 to 2 in favour of
        // the commands.
        QCOMPARE(layout->stretch(2), 3);
        auto *sequenceTitle = qobject_cast<QLabel *>(layout->itemAt(3)->widget());
        QVERIFY(sequenceTitle);
        QCOMPARE(sequenceTitle->text(), ui("Sequences"));
        QCOMPARE(sequenceTitle->font().weight(), QFont::Bold);
        auto *sequenceArea = qobject_cast<QScrollArea *>(layout->itemAt(4)->widget());
        QVERIFY(sequenceArea);
        QCOMPARE(sequenceArea->objectName(), QString("sequenceArea"));
        QCOMPARE(layout->stretch(4), 2);
        // Both areas are set up alike: the content is resized with the area, and no horizontal
        // scroll bar appears.
        for (QScrollArea *area : {commandArea, sequenceArea}) {
            QVERIFY(area->widgetResizable());
            QCOMPARE(area->frameShape(), QFrame::NoFrame);
            QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            auto *inner = qobject_cast<QVBoxLayout *>(area->widget()->layout());
            QVERIFY(inner);
            QCOMPARE(inner->contentsMargins(), QMargins());
            QCOMPARE(inner->spacing(), 2);
        }

        auto *runLabel = panel.findChild<QLabel *>("sequenceRunLabel");
        QVERIFY(runLabel);
        QVERIFY(runLabel->wordWrap());
        // Plain text, because names of sequences appear in this label and may contain markup.
        QCOMPARE(runLabel->textFormat(), Qt::PlainText);
        auto *stop = panel.findChild<QPushButton *>("sequencePanelStopButton");
        QVERIFY(stop);
        QCOMPARE(stop->text(), ui("Stop"));
        QCOMPARE(stop->focusPolicy(), Qt::NoFocus);
        auto *edit = panel.findChild<QPushButton *>("commandLibraryEditButton");
        QVERIFY(edit);
        QCOMPARE(edit->text(), ui("Edit Library..."));
        QCOMPARE(edit->focusPolicy(), Qt::NoFocus);

        QToolButton *files = nullptr;
        for (QToolButton *button : panel.findChildren<QToolButton *>()) {
            if (button->text() == QString(QChar(0x22EF)))
                files = button;
        }
        QVERIFY(files);
        QCOMPARE(files->toolTip(), ui("Import or export a command file"));
        QCOMPARE(files->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(files->focusPolicy(), Qt::NoFocus);
        QVERIFY(files->menu());
        QCOMPARE(entries(files->menu()),
                 QStringList({ui("Import Command File..."), ui("Export Command File...")}));

        QSignalSpy imports(&panel, &CommandPanel::importRequested);
        QSignalSpy exports(&panel, &CommandPanel::exportRequested);
        QSignalSpy edits(&panel, &CommandPanel::editLibraryRequested);
        QSignalSpy stops(&panel, &CommandPanel::stopRequested);
        files->menu()->actions().at(0)->trigger();
        files->menu()->actions().at(1)->trigger();
        edit->click();
        // click() works on a hidden button too; with no run going, the stop button is hidden, as
        // emptyLibraryShowsBothHints() checks.
        stop->click();
        QCOMPARE(imports.count(), 1);
        QCOMPARE(exports.count(), 1);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.at(0).at(0).toInt(), 0);
        QCOMPARE(stops.count(), 1);
    }

    // Pins names, parameter types and order of the signals. Counting from methodOffset() leaves
    // out the inherited ones. A signal given a default argument would add a second, shorter
    // signature to this list.
    void signalsInDeclarationOrder()
    {
        const QMetaObject &meta = CommandPanel::staticMetaObject;
        QStringList signatures;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            if (meta.method(i).methodType() == QMetaMethod::Signal)
                signatures << QString::fromLatin1(meta.method(i).methodSignature());
        }
        QCOMPARE(
            signatures,
            QStringList({"sendRequested(int,int)", "copyToSendBoxRequested(int,int)",
                         "editCommandRequested(int,int)", "runRequested(int)",
                         "editSequenceRequested(int)", "stopRequested()",
                         "editLibraryRequested(int)", "importRequested()", "exportRequested()"}));
    }

    void emptyLibraryShowsBothHints()
    {
        CommandPanel panel;
        QVERIFY(panel.findChild<QTabBar *>("commandGroupTabs")->isHidden());
        QVERIFY(panel.findChild<QLabel *>("sequenceRunLabel")->isHidden());
        QVERIFY(panel.findChild<QPushButton *>("sequencePanelStopButton")->isHidden());
        // -1 stands for no group at all; once there is a group, the index starts at zero.
        QCOMPARE(panel.currentGroup(), -1);

        const auto commandLabels = shownIn<QLabel>(panel, "commandArea");
        QCOMPARE(commandLabels.size(), 1);
        QCOMPARE(commandLabels.at(0)->text(),
                 ui("No commands yet. Keep the commands you type every day here and send each "
                    "with one click."));
        QVERIFY(!commandLabels.at(0)->isEnabled());
        QVERIFY(commandLabels.at(0)->wordWrap());
        const auto sequenceLabels = shownIn<QLabel>(panel, "sequenceArea");
        QCOMPARE(sequenceLabels.size(), 1);
        QCOMPARE(sequenceLabels.at(0)->text(),
                 ui("No sequences yet. A sequence sends commands in order, waits and checks the "
                    "replies -- a test anyone can run."));
        QVERIFY(!sequenceLabels.at(0)->isEnabled());

        QSignalSpy edits(&panel, &CommandPanel::editLibraryRequested);
        const auto addCommands = shownIn<QPushButton>(panel, "commandArea");
        QCOMPARE(addCommands.size(), 1);
        QCOMPARE(addCommands.at(0)->text(), ui("Add Commands..."));
        QCOMPARE(addCommands.at(0)->focusPolicy(), Qt::NoFocus);
        addCommands.at(0)->click();
        const auto newSequence = shownIn<QPushButton>(panel, "sequenceArea");
        QCOMPARE(newSequence.size(), 1);
        QCOMPARE(newSequence.at(0)->text(), ui("New Sequence..."));
        newSequence.at(0)->click();
        QCOMPARE(edits.count(), 2);
        QCOMPARE(edits.at(0).at(0).toInt(), 0);
        // The two hint buttons send the same signal and differ only in the argument: 0 from the
        // command area, 1 from the sequence area.
        QCOMPARE(edits.at(1).at(0).toInt(), 1);
    }

    // The counts column holds the number of commands per group, and buttons the number expected
    // for the group shown first. With counts {2, 5} that is 2, as only the group of the current
    // tab has buttons.
    void groupTabs_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("tabsShown");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("hint");
        // A single group leaves nothing to choose, so the tab bar is filled but hidden.
        QTest::newRow("one group") << QList<int>{3} << QStringList{"G1"} << false << 3 << QString();
        QTest::newRow("two groups")
            << QList<int>{2, 5} << QStringList{"G1", "G2"} << true << 2 << QString();
        QTest::newRow("unnamed group without commands")
            << QList<int>{0, 1} << QStringList{"", "G2"} << true << 0
            << ui("This group has no commands.");
    }

    void groupTabs()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, names);
        QFETCH(bool, tabsShown);
        QFETCH(int, buttons);
        QFETCH(QString, hint);
        CommandLibrary library = groupsOf(counts);
        // Replaces the names that groupsOf() gave, so that a data row can have a group without a
        // name.
        for (int g = 0; g < names.size(); ++g)
            library.groups[g].name = names.at(g);
        CommandPanel panel;
        panel.setLibrary(library);
        auto *tabs = panel.findChild<QTabBar *>("commandGroupTabs");
        QCOMPARE(tabs->count(), names.size());
        for (int g = 0; g < names.size(); ++g)
            QCOMPARE(tabs->tabText(g), names.at(g).isEmpty() ? ui("(unnamed)") : names.at(g));
        QCOMPARE(!tabs->isHidden(), tabsShown);
        QCOMPARE(panel.currentGroup(), 0);
        QCOMPARE(shownIn<QToolButton>(panel, "commandArea").size(), buttons);
        const auto labels = shownIn<QLabel>(panel, "commandArea");
        if (hint.isEmpty()) {
            QVERIFY(labels.isEmpty());
        } else {
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.at(0)->text(), hint);
            const auto add = shownIn<QPushButton>(panel, "commandArea");
            QCOMPARE(add.size(), 1);
            QCOMPARE(add.at(0)->text(), ui("Add Commands..."));
        }
    }

    // The panel remembers the tab the user chose, not the one it last showed. Tab 3 is chosen;
    // with two groups the last one, 1, is shown; with five groups tab 3 is back. The fallback to 1
    // must therefore not overwrite the remembered 3, although it changes the current tab as well.
    void rememberedTabSurvivesNewLibraries()
    {
        CommandPanel panel;
        panel.setLibrary(groupsOf({1, 1, 1, 4}));
        auto *tabs = panel.findChild<QTabBar *>("commandGroupTabs");
        // setCurrentIndex() emits currentChanged as a click on the tab does, so this counts as the
        // user's choice.
        tabs->setCurrentIndex(3);
        QCOMPARE(panel.currentGroup(), 3);
        QCOMPARE(shownIn<QToolButton>(panel, "commandArea").size(), 4);

        panel.setLibrary(groupsOf({1, 2}));
        QCOMPARE(panel.currentGroup(), 1);
        // This is the first command of the second group: the texts count from one, the signals
        // from zero.
        QCOMPARE(commandButton(panel, 0)->text(), QString("c2.1"));

        panel.setLibrary(groupsOf({1, 1, 1, 1, 1}));
        QCOMPARE(panel.currentGroup(), 3);
        QCOMPARE(commandButton(panel, 0)->text(), QString("c4.1"));

        // A click on the shown group's buttons names the tab shown.
        QSignalSpy sends(&panel, &CommandPanel::sendRequested);
        commandButton(panel, 0)->click();
        QCOMPARE(sends.count(), 1);
        QCOMPARE(sends.at(0).at(0).toInt(), 3);
        QCOMPARE(sends.at(0).at(1).toInt(), 0);
    }

    // A tooltip is built from the note and a blank line, then the text, with a prefix for hex,
    // then a line for the shortcut. Parts that a command lacks are left out together with their
    // line breaks.
    void commandButtonsAndTooltips_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("tooltip");
        const QString ctrl1 = native("Ctrl+1");
        QTest::newRow("text") << command("Ping", "AT") << "Ping"
                              << "AT";
        // Without a name the command's text becomes the caption of the button.
        QTest::newRow("hex") << command("", "01 03", 1) << "01 03" << ui("Hex: %1").arg("01 03");
        QTest::newRow("note") << command("Ping", "AT", 0, {}, "Checks the modem") << "Ping"
                              << "Checks the modem\n\nAT";
        QTest::newRow("shortcut") << command("Ping", "AT", 0, "Ctrl+1") << "Ping"
                                  << QString("AT\n") + ui("Shortcut: %1").arg(ctrl1);
        QTest::newRow("all") << command("Read", "01 03", 1, "Ctrl+Shift+F2", "Holding registers")
                             << "Read"
                             << QString("Holding registers\n\n") + ui("Hex: %1").arg("01 03") +
                                    "\n" + ui("Shortcut: %1").arg(native("Ctrl+Shift+F2"));
        // Names and texts from command files show as typed: no markup, no mnemonic.
        QTest::newRow("markup and ampersand")
            << command("Tom & <b>Jerry</b>", "<i>x</i>", 0, {}, "<a href='x'>y</a>")
            << "Tom && <b>Jerry</b>"
            << "<a href='x'>y</a>\n\n<i>x</i>";
        // Rich text would join runs of blanks and drop the line break, so a text with markup needs
        // its blanks preserved as well as its brackets.
        QTest::newRow("blanks kept with markup") << command("x", "a  <b>\n  c") << "x"
                                                 << "a  <b>\n  c";
    }

    void commandButtonsAndTooltips()
    {
        QFETCH(Command, command);
        QFETCH(QString, buttonText);
        QFETCH(QString, tooltip);
        CommandLibrary library;
        // The command under test comes second, so its index is 1 and not the first one. The
        // function needs its namespace here, because the fetched variable of the same name hides
        // it.
        library.groups << CommandGroup{"G", {commandtests::command("First", "1"), command}};
        CommandPanel panel;
        panel.setLibrary(library);
        QToolButton *button = commandButton(panel, 1);
        QVERIFY(button);
        // A single & in a button text marks a mnemonic in Qt, so an & in the name is expected
        // doubled here.
        QCOMPARE(button->text(), buttonText);
        QCOMPARE(shownText(button->toolTip()), tooltip);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
        QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(button->contextMenuPolicy(), Qt::CustomContextMenu);

        // The greyed shortcut label right of the button, only with a shortcut.
        QList<QLabel *> labels = button->parentWidget()->findChildren<QLabel *>();
        // The button and its label share a row widget of their own, so searching the button's
        // parent finds no label of another command.
        if (command.shortcut.isEmpty()) {
            QVERIFY(labels.isEmpty());
        } else {
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.at(0)->text(), native(command.shortcut));
            QVERIFY(!labels.at(0)->isEnabled());
            auto *row = qobject_cast<QHBoxLayout *>(button->parentWidget()->layout());
            QCOMPARE(row->itemAt(0)->widget(), button);
            QCOMPARE(row->itemAt(1)->widget(), labels.at(0));
            QCOMPARE(row->stretch(0), 1);
            QCOMPARE(row->stretch(1), 0);
        }
    }

    // Tooltips list at most twelve steps: exactly twelve stand without a mark, and with thirteen a
    // line with an ellipsis takes the place of the last.
    void sequenceButtonsAndTooltips()
    {
        CommandLibrary library;
        library.sequences << sequenceOf("Boot", 0) << sequenceOf("Twelve", 12)
                          << sequenceOf("", 13);
        CommandPanel panel;
        panel.setLibrary(library);
        QCOMPARE(shownIn<QToolButton>(panel, "sequenceArea").size(), 3);
        QCOMPARE(runButton(panel, 0)->text(), QString::fromUtf8("\u25B6 Boot"));
        QCOMPARE(runButton(panel, 2)->text(),
                 QString::fromUtf8("\u25B6 ") + ui("Sequence %1").arg(3));

        const QString head = ui("Run on the focused port") + "\n\n";
        QCOMPARE(runButton(panel, 0)->toolTip(), head);
        QStringList twelve;
        // Also used for the third sequence: sequenceOf() gives its first twelve steps the same
        // times, 100 to 111 ms.
        for (int i = 0; i < 12; ++i)
            twelve << QString("%1. %2").arg(i + 1).arg(
                CommandLibraryText::stepSummary(library.sequences.at(1).steps.at(i)));
        QCOMPARE(runButton(panel, 1)->toolTip(), head + twelve.join('\n'));
        QCOMPARE(runButton(panel, 2)->toolTip(),
                 head + twelve.join('\n') + "\n" + QString(QChar(0x2026)));

        QSignalSpy runs(&panel, &CommandPanel::runRequested);
        runButton(panel, 2)->click();
        QCOMPARE(runs.count(), 1);
        QCOMPARE(runs.at(0).at(0).toInt(), 2);
    }

    // A name that is not empty in setRunState() turns the run display on: the label and the stop
    // button appear and the run buttons are disabled, while the command buttons stay enabled.
    void runLine()
    {
        CommandLibrary library = groupsOf({2});
        library.sequences << sequenceOf("Boot", 1) << sequenceOf("Check", 1);
        CommandPanel panel;
        panel.setLibrary(library);
        auto *label = panel.findChild<QLabel *>("sequenceRunLabel");
        auto *stop = panel.findChild<QPushButton *>("sequencePanelStopButton");

        // The name is filled in one pass with the title: its own "%" stays as typed.
        panel.setRunState("Boot %2 <b>", "COM3 (115200)");
        QCOMPARE(label->text(), ui("Running \"%1\" on %2").arg("Boot %2 <b>", "COM3 (115200)"));
        QVERIFY(label->text().contains("Boot %2 <b>"));
        QVERIFY(!label->isHidden());
        QVERIFY(!stop->isHidden());
        QVERIFY(!runButton(panel, 0)->isEnabled());
        QVERIFY(!runButton(panel, 1)->isEnabled());
        QVERIFY(commandButton(panel, 0)->isEnabled());
        auto *row = panel.layout()->itemAt(5)->layout();
        QVERIFY(row);
        QCOMPARE(row->itemAt(0)->widget(), label);
        QCOMPARE(row->itemAt(1)->widget(), stop);

        // A new library during the run keeps the new run buttons disabled.
        library.sequences << sequenceOf("Third", 1);
        // setLibrary() makes new run buttons, which have to take over the disabled state from the
        // panel and not start enabled.
        panel.setLibrary(library);
        QCOMPARE(shownIn<QToolButton>(panel, "sequenceArea").size(), 3);
        for (int k = 0; k < 3; ++k)
            QVERIFY(!runButton(panel, k)->isEnabled());
        QVERIFY(!label->isHidden());

        // The empty name alone ends the run display; the port title passed with it does not show.
        panel.setRunState(QString(), "COM3 (115200)");
        QVERIFY(label->text().isEmpty());
        QVERIFY(label->isHidden());
        QVERIFY(stop->isHidden());
        for (int k = 0; k < 3; ++k)
            QVERIFY(runButton(panel, k)->isEnabled());
    }

    // The panel has to be on screen, as the test compares global positions and opens real menus.
    void menusOpenAtTheButtonsLowerLeftCorner()
    {
        CommandLibrary library = groupsOf({1, 3});
        library.sequences << sequenceOf("Boot", 1) << sequenceOf("Check", 1);
        CommandPanel panel;
        panel.setLibrary(library);
        // Group 1 and command 2 are used below, so the two arguments of a signal differ and a swap
        // would be noticed.
        panel.findChild<QTabBar *>("commandGroupTabs")->setCurrentIndex(1);
        panel.move(40, 40);
        panel.resize(240, 480);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        QSignalSpy sends(&panel, &CommandPanel::sendRequested);
        QSignalSpy copies(&panel, &CommandPanel::copyToSendBoxRequested);
        QSignalSpy edits(&panel, &CommandPanel::editCommandRequested);
        QSignalSpy runs(&panel, &CommandPanel::runRequested);
        QSignalSpy sequenceEdits(&panel, &CommandPanel::editSequenceRequested);

        QToolButton *button = commandButton(panel, 2);
        // The right clicks land at different points, yet the menu is expected at this one corner.
        const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
        const QString send = ui("Send"), copy = ui("Copy to Send Box"), edit = ui("Edit...");
        withMenu(button, QPoint(button->width() - 3, 2), [&](QMenu *menu) {
            QCOMPARE(entries(menu), QStringList({send, copy, "-", edit}));
            QCOMPARE(menu->pos(), corner);
            clickEntry(menu, send);
        });
        withMenu(button, QPoint(3, button->height() - 2), [&](QMenu *menu) {
            QCOMPARE(menu->pos(), corner);
            clickEntry(menu, copy);
        });
        withMenu(button, QPoint(5, 5), [&](QMenu *menu) { clickEntry(menu, edit); });
        withMenu(button, QPoint(5, 5), [&](QMenu *) {}); // closed without a choice
        // Four menus were opened on the button and each signal came once, so the menu closed
        // without a choice sent nothing.
        QCOMPARE(sends.count(), 1);
        QCOMPARE(sends.at(0), QVariantList({1, 2}));
        QCOMPARE(copies.count(), 1);
        QCOMPARE(copies.at(0), QVariantList({1, 2}));
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.at(0), QVariantList({1, 2}));

        QToolButton *run = runButton(panel, 1);
        const QString runText = ui("Run");
        withMenu(run, QPoint(run->width() / 2, 1), [&](QMenu *menu) {
            QCOMPARE(entries(menu), QStringList({runText, edit}));
            QCOMPARE(menu->pos(), run->mapToGlobal(QPoint(0, run->height())));
            QVERIFY(menu->actions().at(0)->isEnabled());
            clickEntry(menu, runText);
        });
        withMenu(run, QPoint(2, 2), [&](QMenu *menu) { clickEntry(menu, edit); });
        QCOMPARE(runs.count(), 1);
        QCOMPARE(runs.at(0).at(0).toInt(), 1);
        QCOMPARE(sequenceEdits.count(), 1);
        QCOMPARE(sequenceEdits.at(0).at(0).toInt(), 1);

        // While a sequence runs, "Run" is disabled; "Edit..." and the commands stay.
        panel.setRunState("Boot", "COM1");
        // The button fetched before the run is still the one in the panel: setRunState() disables
        // the run buttons and does not rebuild them. Its menu has to open even now.
        QCOMPARE(run->isEnabled(), false);
        withMenu(run, QPoint(2, 2), [&](QMenu *menu) {
            QVERIFY(!menu->actions().at(0)->isEnabled());
            QVERIFY(menu->actions().at(1)->isEnabled());
            // The click on the disabled entry has no effect, so withMenu() has to close the menu,
            // and the run count is still 1 afterwards.
            clickEntry(menu, runText);
        });
        QCOMPARE(runs.count(), 1);
        withMenu(button, QPoint(2, 2), [&](QMenu *menu) {
            for (QAction *action : menu->actions())
                QVERIFY(action->isEnabled());
        });
    }

    // A handler that installs a new library from inside a click on one of the buttons that
    // the new library replaces: the clicked button must outlive its own event handling.
    void clickHandlersMayInstallANewLibrary()
    {
        // The first library has one group of 2 commands and one sequence, the second starts with a
        // group of 3 and has two sequences, so the button counts below tell which one is
        // installed.
        CommandLibrary first = groupsOf({2});
        first.sequences << sequenceOf("Boot", 1);
        CommandLibrary second = groupsOf({3, 1});
        second.sequences << sequenceOf("Other", 2) << sequenceOf("More", 1);
        CommandPanel panel;
        panel.setLibrary(first);
        panel.resize(240, 480);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        connect(&panel, &CommandPanel::sendRequested, &panel, [&] { panel.setLibrary(second); });
        connect(&panel, &CommandPanel::runRequested, &panel, [&] { panel.setLibrary(first); });
        connect(&panel, &CommandPanel::editSequenceRequested, &panel,
                [&] { panel.setLibrary(second); });

        // QPointer turns null when the widget is destroyed, which lets the test see whether the
        // old button still exists.
        QPointer<QToolButton> clicked = commandButton(panel, 1);
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(4, 4));
        // Right after the click the old button is still alive but hidden; only the flush deletes
        // it. Deleting it at once would destroy it in the middle of its own mouse handling.
        QVERIFY(clicked);
        QVERIFY(!clicked->isVisible());
        flushDeletes();
        QVERIFY(!clicked);
        QCOMPARE(shownIn<QToolButton>(panel, "commandArea").size(), 3);

        // The second library is installed now, so run button 1 exists. The run handler puts the
        // first one back, which leaves one sequence.
        QPointer<QToolButton> run = runButton(panel, 1);
        QTest::mouseClick(run, Qt::LeftButton, {}, QPoint(4, 4));
        flushDeletes();
        QVERIFY(!run);
        QCOMPARE(shownIn<QToolButton>(panel, "sequenceArea").size(), 1);

        QPointer<QToolButton> anchor = runButton(panel, 0);
        // The choice replaces the very button whose menu is open, so that button has to last until
        // the menu handling is done.
        withMenu(anchor, QPoint(3, 3), [&](QMenu *menu) { clickEntry(menu, ui("Edit...")); });
        flushDeletes();
        QVERIFY(!anchor);
        QCOMPARE(shownIn<QToolButton>(panel, "sequenceArea").size(), 2);

        // The "Add Commands..." hint button replaced from its own click.
        CommandPanel empty;
        connect(&empty, &CommandPanel::editLibraryRequested, &empty,
                [&] { empty.setLibrary(second); });
        empty.show();
        // value(0) gives null for an empty list, so the next line reports a missing button.
        QPointer<QPushButton> add = shownIn<QPushButton>(empty, "commandArea").value(0);
        QVERIFY(add);
        QTest::mouseClick(add, Qt::LeftButton);
        flushDeletes();
        QVERIFY(!add);
        QCOMPARE(shownIn<QToolButton>(empty, "commandArea").size(), 3);
    }
};

// As the Q_OBJECT class stands in this .cpp file, moc's output for it has to be included after the
// class.
PELORIN_TEST_MAIN(TestCommandPanel)
#include "tst_command_panel.moc"
