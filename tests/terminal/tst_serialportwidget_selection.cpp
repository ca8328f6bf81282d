// The pane's receive column: its assembly, the find bar at the drain and the clear, the
// badges, the context menu, and copying and saving a selection of real traffic.
#include "serialportwidget_fixture.h"

#include "decode/decode_runner.h"
#include "export/export_dialogs.h"
#include "export/session_exporter.h"
#include "support/fake_prompts.h"
#include "terminal/receive_find_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

using namespace panetest;
using Access = SerialPortWidgetTestAccess;
using testsupport::FakePrompts;

namespace {

// Reads the temporary message on show at the moment of the call, which is an empty string when
// there is none, so call it right after the action under test.
QString statusOf(SerialPortWidget &pane)
{
    return child<QStatusBar>(pane, "statusbar")->currentMessage();
}

// Selects on a cursor over the document and then hands it to the view. The view keeps its own copy
// of a cursor, so without setTextCursor the selection would exist only in the local object.
void selectAll(SerialPortWidget &pane)
{
    QTextBrowser *view = viewOf(pane);
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    view->setTextCursor(cursor);
}

// Puts one piece straight into the display queue and drains it, so a test needs no port traffic to
// fill the view. Tests that want something left in the queue call enqueue and displayPortBuffer
// themselves.
void show(SerialPortWidget &pane, const QByteArray &bytes, int direction = RxDirection)
{
    Access::enqueue(pane, queuedPiece(bytes, direction));
    Access::displayPortBuffer(pane);
}

// A left-button release at the middle of `widget`.
void releaseOn(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF at = QRectF(widget->rect()).center();
    // The fifth argument is the set of buttons still held after the event. It is NoButton because
    // the released one no longer counts. No press is sent first, so what is tested is the reaction
    // to the release alone.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers synchronously and takes no ownership, so the event can live on the stack
    // and its effect can be checked as soon as this returns.
    QApplication::sendEvent(widget, &release);
}

QByteArray pattern(int size)
{
    // Whole text lines with UTF-8 characters (a character cut at the very end would be
    // held back, not shown), so reads cut characters and lines anywhere.
    const QByteArray line = QByteArray("line \xe4\xb8\xad\xe6\x96\x87 ");
    QByteArray out;
    for (int n = 0; out.size() < size; ++n)
        out += line + QByteArray::number(n) + (n % 3 ? "\r\n" : "\n");
    return out;
}

} // namespace

// Each slot builds its own pane, so widget state does not pass from one test to the next. The
// settings store and the clipboard are shared by the whole process: init() clears the first, and
// tests that read the second fill it themselves. The class is defined in a .cpp file, so its moc
// output has to be included below it.
class TestSerialPortWidgetSelection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and before every data row, so settings stored
    // by one run cannot change the defaults the next pane starts with.
    void init() { QSettings().clear(); }

    // Finds the widgets by object name and checks how they are nested, ordered and initially
    // shown. Renaming or reordering a widget in the pane has to be matched here.
    void assembly()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        auto *receivePane = child<QWidget>(pane, "receivePane");
        auto *data = child<QSplitter>(pane, "splitter_data");
        QCOMPARE(receivePane->parentWidget(), data);
        // The plot panel sits above the receive pane.
        QCOMPARE(data->indexOf(receivePane), 1);
        QCOMPARE(data->widget(0)->metaObject()->className(), "PlotPanel");
        QCOMPARE(receivePane->sizePolicy().verticalStretch(), 5);
        QCOMPARE(child<QWidget>(pane, "sendLayoutWidget")->sizePolicy().verticalStretch(), 1);
        auto *layout = qobject_cast<QVBoxLayout *>(receivePane->layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(layout->spacing(), 4);
        const QStringList order{"bridgeBadgeBar", "autoReplyBadge", "sequenceBar", "fileTransferBar",
                                "receiveFindBar", "receiveSplitter"};
        QCOMPARE(layout->count(), order.size());
        for (int i = 0; i < layout->count(); ++i) {
            QCOMPARE(layout->itemAt(i)->widget()->objectName(), order[i]);
            // Only the last entry, the splitter, has a stretch of 1. It takes all the spare
            // height, while the bars above it keep the height they ask for.
            QCOMPARE(layout->stretch(i), i == layout->count() - 1 ? 1 : 0);
        }
        auto *splitter = child<QSplitter>(pane, "receiveSplitter");
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        // With collapsing off, dragging the handle cannot shrink the receive view to nothing.
        QVERIFY(!splitter->childrenCollapsible());
        QCOMPARE(splitter->widget(0), viewOf(pane));
        QCOMPARE(viewOf(pane)->contextMenuPolicy(), Qt::CustomContextMenu);

        auto *badge = child<QWidget>(pane, "bridgeBadgeBar");
        // isHidden() reads the widget's own flag. isVisible() would also be false just because a
        // parent window is not shown, and so would prove nothing here.
        QVERIFY(badge->isHidden());
        QVERIFY(badge->testAttribute(Qt::WA_StyledBackground));
        QCOMPARE(badge->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(badge->layout()->contentsMargins(), QMargins(6, 2, 4, 2));
        QCOMPARE(badge->layout()->spacing(), 4);
        auto *close = child<QToolButton>(pane, "bridgeBadgeCloseButton");
        QCOMPARE(close->text(), QStringLiteral("\u2715"));
        QCOMPARE(close->toolTip(), QStringLiteral("Stop bridging this port"));
        QVERIFY(close->autoRaise() && close->isHidden());
        QVERIFY(child<QLabel>(pane, "bridgeBadgeLabel"));
        auto *autoReply = child<QLabel>(pane, "autoReplyBadge");
        QVERIFY(autoReply->isHidden());
        QCOMPARE(autoReply->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(barOf(pane)->isHidden());

        QSignalSpy closeRequests(&pane, &SerialPortWidget::bridgeCloseRequested);
        // click() works on a hidden button as long as it is enabled, so the signal can be checked
        // without opening the badge first.
        close->click();
        QCOMPARE(closeRequests.count(), 1);
    }

    // The decode runner hears received data before the runners connected after it.
    void decodeRunnerHearsTheTaps()
    {
        ReadyPane ready;
        DecodeRunner *runner = Access::decodeRunner(ready.pane);
        QVERIFY(runner);
        // Being a child of the pane, the runner is deleted together with it.
        QCOMPARE(runner->parent(), &ready.pane);
        // Disconnecting succeeds only for a connection that was made.
        QVERIFY(QObject::disconnect(&ready.pane, &SerialPortWidget::rxTapped, runner,
                                    &DecodeRunner::ingestRx));
        // Both checks remove the connection they prove. They stand last because the runner hears
        // no taps of this pane afterwards.
        QVERIFY(QObject::disconnect(&ready.pane, &SerialPortWidget::txTapped, runner,
                                    &DecodeRunner::ingestTx));
    }

    void findBarFollowsTheDrainAndTheClear()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        FormatSetting f = pane.formatSettings();
        f.DisplayMsgTime = false;
        pane.applyFormatSetting(f);
        show(pane, "alpha key\n");
        ReceiveFindBar *bar = barOf(pane);
        bar->findText("key", false);
        QCOMPARE(bar->matches().size(), 1);
        // A drain that empties the queue refreshes at once.
        show(pane, "beta key\n");
        QCOMPARE(bar->matches().size(), 2);
        // A drain stopped at its budget leaves the refresh to the timer.
        Access::enqueue(pane, queuedPiece("gamma key\n"));
        // Two pieces are queued so that one can be left over: the drain below has a budget of 1,
        // draws gamma and stops with delta still waiting.
        Access::enqueue(pane, queuedPiece("delta key\n"));
        Access::displayPortBuffer(pane, 1);
        // Still the two matches from alpha and beta, although gamma is already in the view: the
        // bar has not searched again yet.
        QCOMPARE(bar->matches().size(), 2);
        auto *timer = bar->findChild<QTimer *>();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 250);
        // The timer can fire only while events are processed, so the new count is waited for. It
        // is 3 and not 4 because delta has not been drawn.
        QVERIFY(testsupport::waitUntil([&] { return bar->matches().size() == 3; }));
        QVERIFY(!timer->isActive());
        // The clear empties the matches at once.
        Access::displayPortBuffer(pane);
        // The drain just before this puts delta into the view, so nothing is left in the queue
        // that could appear after the clear.
        pane.clear();
        QVERIFY(bar->matches().isEmpty());
        QCOMPARE(child<QLabel>(pane, "receiveFindStatusLabel")->text(), QStringLiteral("0/0"));
    }

    void findInReceiveView()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        show(pane, "first 4142\n");
        Access::enqueue(pane, queuedPiece("second 4142\n"));
        // The queue is drained first, so the newest occurrence is found.
        Access::findInReceiveView(pane, "4142");
        ReceiveFindBar *bar = barOf(pane);
        QVERIFY(!bar->isHidden());
        // Matches are counted from 0 in document order, so index 1 is the "4142" in the second
        // line. Had the search run before the drain, there would be one match, at index 0.
        QCOMPARE(bar->currentIndex(), 1);
        QCOMPARE(bar->matches().size(), 2);
        // A failed search still leaves the bar open with the text filled in, so the user can see
        // what was looked for and change it.
        Access::findInReceiveView(pane, "gone");
        QCOMPARE(statusOf(pane), QStringLiteral("Those bytes are no longer in the receive view."));
        QVERIFY(!bar->isHidden());
        QCOMPARE(child<QLineEdit>(pane, "receiveFindEdit")->text(), QStringLiteral("gone"));
    }

    // A found match is on screen when the search is done, whether the search opened the
    // bar (which takes room from the view) or found it open; the view followed the end
    // before it.
    void findInReceiveViewShowsTheMatch_data()
    {
        QTest::addColumn<bool>("barOpen");
        QTest::newRow("search opens the bar") << false;
        QTest::newRow("bar already open") << true;
    }

    void findInReceiveViewShowsTheMatch()
    {
        QFETCH(bool, barOpen);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        FormatSetting f = pane.formatSettings();
        f.DisplayMsgTime = false;
        pane.applyFormatSetting(f);
        // The test compares positions on screen, so the pane needs a real size and an exposed
        // window. Before that the view's layout and scroll range mean little.
        pane.resize(1000, 800);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QByteArray lines;
        for (int i = 0; i < 150; ++i)
            lines +=
                QByteArray("line ") + QByteArray::number(i).rightJustified(5, '0') + " payload\n";
        show(pane, lines);
        ReceiveFindBar *bar = barOf(pane);
        if (barOpen)
            bar->open();
        QTextBrowser *view = viewOf(pane);
        QScrollBar *scroll = view->verticalScrollBar();
        // The view follows the newest line.
        QVERIFY(testsupport::waitUntil([&] { return scroll->maximum() > 0; }));
        scroll->setValue(scroll->maximum());
        // Lets whatever reacts to the scrolling run now, so that it cannot move the view in the
        // middle of the search.
        QCoreApplication::processEvents();

        Access::findInReceiveView(pane, QStringLiteral("line 00005 payload"));
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("line 00005 payload"));
        // What the view does once the bar's room is taken and its layout is committed.
        QTest::qWait(100);
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("line 00005 payload"));
        // cursorRect() is in viewport coordinates, hence the comparison with the viewport's
        // rectangle and not the view's, which also takes in the frame and the scroll bars.
        const QRect match = view->cursorRect(view->textCursor());
        QVERIFY2(view->viewport()->rect().contains(match),
                 qPrintable(QStringLiteral("match at y %1, scroll bar %2/%3")
                                .arg(match.y())
                                .arg(scroll->value())
                                .arg(scroll->maximum())));
        // The view has left the end. If it still followed new data, it would have jumped back to
        // the maximum during the wait.
        QVERIFY(scroll->value() < scroll->maximum());
    }

    void contextMenu()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        show(pane, "abc\n");
        // The same menu is built without and then with a selection. The first round relies on a
        // fresh pane having nothing selected.
        for (const bool selected : {false, true}) {
            if (selected)
                selectAll(pane);
            // The caller owns the returned menu, so it is deleted at the end of each round.
            std::unique_ptr<QMenu> menu(pane.createReceiveContextMenu());
            const QList<QAction *> actions = menu->actions();
            // After the standard entries and a separator, in order.
            int at = -1;
            // Finds the first of the pane's own entries by object name, since the number of
            // standard entries before it is not fixed here. If it is missing, `at` stays -1 and
            // the check below fails; requiring more than 0 also makes `at - 1` a valid index.
            for (int i = 0; i < actions.size(); ++i)
                if (actions[i]->objectName() == "receiveCopySelectionAs")
                    at = i;
            QVERIFY(at > 0);
            QVERIFY(actions[at - 1]->isSeparator());
            QStringList texts;
            for (int i = at; i < actions.size(); ++i)
                texts << (actions[i]->isSeparator() ? QStringLiteral("-") : actions[i]->text());
            QCOMPARE(texts,
                     (QStringList{"Copy Selection As", "Save Selection As...", "Export Session...",
                                  "-", "Find...", "Auto Reply...", "Plot", "Protocol Decode"}));
            // From here entries are addressed relative to `at`: 0 copy, 1 save, 2 export, 3 the
            // separator, 4 find, 5 auto reply, 6 plot, 7 protocol decode. Only copy and save
            // depend on the selection. A new entry in the menu shifts these offsets.
            QCOMPARE(actions[at]->isEnabled(), selected);
            QCOMPARE(actions[at + 1]->objectName(), QStringLiteral("receiveSaveSelection"));
            QCOMPARE(actions[at + 1]->isEnabled(), selected);
            QCOMPARE(actions[at + 2]->objectName(), QStringLiteral("receiveExportSession"));
            for (int i = at + 2; i < actions.size(); ++i)
                QVERIFY(actions[i]->isEnabled());
            QCOMPARE(actions[at + 4]->shortcut(), QKeySequence(QKeySequence::Find));
            QStringList copyItems;
            for (QAction *a : actions[at]->menu()->actions())
                copyItems << a->text();
            QCOMPARE(copyItems, (QStringList{"C Array", "Hex Dump", "Hex Bytes"}));
            QVERIFY(actions[at + 6]->isCheckable() && !actions[at + 6]->isChecked());
            QVERIFY(actions[at + 7]->isCheckable() && !actions[at + 7]->isChecked());
        }

        // The entries' effects.
        std::unique_ptr<QMenu> menu(pane.createReceiveContextMenu());
        // Looks an entry up by its exact visible text. The cast on the null return gives both
        // return statements the same type, which the lambda needs to deduce its result.
        auto entry = [&](const QString &text) {
            for (QAction *a : menu->actions())
                if (a->text() == text)
                    return a;
            return static_cast<QAction *>(nullptr);
        };
        QSignalSpy exports(&pane, &SerialPortWidget::sessionExportRequested);
        QSignalSpy autoReply(&pane, &SerialPortWidget::autoReplyEditRequested);
        QSignalSpy changed(&pane, &SerialPortWidget::settingsChanged);
        entry("Export Session...")->trigger();
        entry("Auto Reply...")->trigger();
        QCOMPARE(exports.count(), 1);
        QCOMPARE(autoReply.count(), 1);
        entry("Plot")->trigger();
        entry("Protocol Decode")->trigger();
        // One change for each of the two toggles, so neither entry reports twice.
        QCOMPARE(changed.count(), 2);
        // While the pane fills its own controls a toggle is no edit of the user.
        Access::formUpdateGuard(pane) = true;
        // These second toggles uncheck both entries again, yet the count stays at 2. The guard is
        // lowered right after them, since while it is up real edits would go unreported too.
        entry("Plot")->trigger();
        entry("Protocol Decode")->trigger();
        Access::formUpdateGuard(pane) = false;
        QCOMPARE(changed.count(), 2);
        entry("Find...")->trigger();
        QVERIFY(!barOf(pane)->isHidden());

        // Copying from the menu: the status bar tells the outcome.
        selectAll(pane);
        // A new menu is built because the entries' enabled state is set when the menu is created,
        // from the selection at that time.
        std::unique_ptr<QMenu> withSelection(pane.createReceiveContextMenu());
        for (QAction *a : withSelection->actions())
            if (a->objectName() == "receiveCopySelectionAs")
                a->menu()->actions().at(2)->trigger();
        // Item 2 of the submenu is "Hex Bytes". "abc\n" gives 61 62 63 and 0A for the line end, so
        // Select All covers the line end as well, which makes the 4 bytes reported below.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("61 62 63 0A"));
        QCOMPARE(statusOf(pane), QStringLiteral("Copied 4 byte(s) as hex."));
    }

    // The format travels as a plain int and is cast to the enum in the test, so that values with
    // no enumerator can be tried. Both 7 and -1 are expected to give the C array, like 0.
    void copyFormats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("kind");
        QTest::newRow("hex bytes") << 2 << "hex";
        QTest::newRow("hex dump") << 1 << "dump";
        QTest::newRow("C array") << 0 << "c";
        QTest::newRow("any other value") << 7 << "c";
        QTest::newRow("negative") << -1 << "c";
    }
    void copyFormats()
    {
        QFETCH(int, format);
        QFETCH(QString, kind);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        show(pane, "AB");
        // Nothing selected: refused, shown anyway.
        QVERIFY(!pane.copySelectionAs(SerialPortWidget::SelectionFormat(format)));
        QCOMPARE(statusOf(pane),
                 QStringLiteral("The selection contains no received or sent data."));
        selectAll(pane);
        QVERIFY(pane.copySelectionAs(SerialPortWidget::SelectionFormat(format)));
        const QString clip = QGuiApplication::clipboard()->text();
        if (kind == "hex")
            QCOMPARE(clip, QStringLiteral("41 42"));
        else if (kind == "dump")
            QCOMPARE(clip, SessionExport::toHexDump("AB", 0));
        else
            QVERIFY2(clip.contains("0x41, 0x42"), qPrintable(clip));
        // The C array also carries the port's label, so the copied text tells which port the bytes
        // came from.
        if (kind == "c")
            QVERIFY(clip.contains(pane.sessionPortLabel()));
    }

    // More than the view keeps byte-exact, then text near the top selected: the text is
    // still shown but its bytes are gone. Copying and saving refuse and say so, in the
    // status bar, without a dialog.
    void olderThanTheBytesHeld()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        const QByteArray piece = pattern(4096);
        const qint64 budget = ReceiveRenderer::kSpanByteBudget;
        // Shows a quarter more than the byte budget, so the oldest bytes are sure to have been
        // dropped. The step is piece.size() and not 4096, because pattern() rounds up to a whole
        // line.
        for (qint64 shown = 0; shown < budget + budget / 4; shown += piece.size())
            show(pane, piece);
        QTextBrowser *view = viewOf(pane);
        QTextCursor top(view->document());
        top.setPosition(0);
        // KeepAnchor leaves the anchor at 0 while the position moves to 40, which selects the
        // first 40 characters, the oldest text in the view.
        top.setPosition(40, QTextCursor::KeepAnchor);
        view->setTextCursor(top);
        QVERIFY(!view->textCursor().selectedText().isEmpty());
        const QString refusal = QStringLiteral(
            "The selection contains no received or sent data. Part of the selection is older "
            "than VYN keeps byte-exact and was left out.");
        FakePrompts prompts;
        // A known text is put on the clipboard first, so the check after the refused copy shows
        // that it was left untouched.
        QGuiApplication::clipboard()->setText("before");
        QVERIFY(!pane.copySelectionAs(SerialPortWidget::SelectionFormat::HexBytes));
        QCOMPARE(statusOf(pane), refusal);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        pane.saveSelectionAs();
        QCOMPARE(statusOf(pane), refusal);
        QVERIFY(prompts.calls().isEmpty());
        // The newest text still maps to its bytes.
        QTextCursor bottom(view->document());
        bottom.movePosition(QTextCursor::End);
        // Selects backwards from the end over 20 characters. They belong to the last piece shown,
        // well within the budget.
        bottom.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 20);
        view->setTextCursor(bottom);
        QVERIFY(pane.copySelectionAs(SerialPortWidget::SelectionFormat::HexBytes));
    }

    void badges()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        auto *badge = child<QWidget>(pane, "bridgeBadgeBar");
        auto *close = child<QToolButton>(pane, "bridgeBadgeCloseButton");
        // The badge is shown directly instead of by starting a bridge, since only its reaction to
        // clicks matters here.
        badge->show();
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // A left click shows the close button, a second one hides it; other buttons not.
        releaseOn(badge);
        QVERIFY(!close->isHidden());
        // The close button is visible at this point, so a right click that wrongly toggled it
        // would hide it and be noticed.
        releaseOn(badge, Qt::RightButton);
        QVERIFY(!close->isHidden());
        releaseOn(badge);
        QVERIFY(close->isHidden());
        QSignalSpy edit(&pane, &SerialPortWidget::autoReplyEditRequested);
        auto *autoReply = child<QLabel>(pane, "autoReplyBadge");
        autoReply->show();
        releaseOn(autoReply);
        QCOMPARE(edit.count(), 1);
        releaseOn(autoReply, Qt::RightButton);
        QCOMPARE(edit.count(), 1);
    }

    // Bytes a peer writes on a real serial line, shown as text and as hex: Select All
    // saved as binary are those bytes.
    void savedSelectionIsWhatThePeerSent_data()
    {
        QTest::addColumn<int>("viewFormat");
        QTest::newRow("text") << int(TextFormat);
        QTest::newRow("hex") << int(HexFormat);
    }
    // The pane opens one end of a pseudo-terminal pair and a plain QSerialPort writes into the
    // other. The bytes pass through the port, the queue, the view, the selection and the saved
    // file, and are then compared with what was sent.
    void savedSelectionIsWhatThePeerSent()
    {
        QFETCH(int, viewFormat);
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        ListedPorts ports({pty.portA()});
        SerialPortWidget pane;
        pane.applySettings(SettingsService::defaultPortSettings(pty.portA()));
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.ReceiveMsgFormat = viewFormat;
        pane.applyFormatSetting(f);
        QVERIFY(pane.start());

        QSerialPort device(pty.portB());
        QVERIFY(device.open(QIODevice::ReadWrite));
        // The hex view gets less data because each byte takes at least two characters there, so
        // the same amount would make a far larger document to draw.
        const QByteArray sent = pattern(viewFormat == HexFormat ? 60000 : 200000);
        // The line's buffer cuts the reads inside characters and line ends.
        device.write(sent);
        // Arrival is waited for before the queue is. The queue can be empty for a moment between
        // two reads, so an empty queue means that everything is drawn only once all bytes are in.
        // Both ends run in this thread, and the waiting also lets the device send what it has
        // buffered.
        QVERIFY(
            testsupport::waitUntil([&] { return pane.receivedByteCount() == sent.size(); }, 20000));
        // Drawn by the display ticks: a drain to empty would leave out what it cannot draw
        // in time.
        QVERIFY(
            testsupport::waitUntil([&] { return Access::displayQueue(pane).isEmpty(); }, 20000));
        // Bytes the pane received but did not draw would be missing from the selection. Checking
        // here separates that case from a fault in saving.
        QCOMPARE(pane.unshownByteCount(), 0);
        selectAll(pane);

        testsupport::TempFolder folder;
        const QString target = folder.filePath("all.bin");
        FakePrompts prompts;
        // Saving asks twice: first for the format in a dialog, then for the file name. Both
        // answers are set up in advance because saveSelectionAs() runs through them before it
        // returns.
        prompts.answerDialog([](QDialog *dialog) {
            static_cast<SelectionSaveDialog *>(dialog)->setFormat(SelectionSaveDialog::Binary);
            dialog->accept();
            return int(QDialog::Accepted);
        });
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        pane.saveSelectionAs();
        QCOMPARE(statusOf(pane), "Saved " + QDir::toNativeSeparators(target) + ".");
        // cmp exits with 0 only if both files have the same length and content. Otherwise its
        // output, which names the first difference, becomes the failure message.
        const testsupport::ProcessResult cmp =
            testsupport::runProgram("cmp", {target, folder.writeFile("sent.bin", sent)});
        QVERIFY2(cmp.exitCode == 0, (cmp.out + cmp.err).constData());
        // Closes the port while the other end and the pseudo-terminal pair still exist, before the
        // locals are destroyed.
        pane.stop();
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetSelection)
#include "tst_serialportwidget_selection.moc"
