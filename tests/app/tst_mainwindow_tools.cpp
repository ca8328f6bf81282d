/*
 * Drives a real main window through its menu actions and checks the results in the settings store,
 * the palette, rendered pixels and child widgets. It covers the appearance and language choices,
 * the checksum calculator with its insert-frame button, and the character charts. Palette, style
 * and stored settings outlive a single window, so they are reset around each test; tests that need
 * a stored value write it before building the window. Results that depend on the event loop, such
 * as deferred deletion, are polled instead of being checked at once.
 */
#include "app/mainwindow.h"

#include "app/appearance.h"
#include "app/asciicode.h"
#include "app/mainwindow_fixture.h"
#include "app/toolbox.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "ui/text_colours.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

using mainwindowtest::action;
using mainwindowtest::store;
using testsupport::FakePrompts;

namespace {

// Collects the names of all checked appearance actions in a fixed order, not just the first.
// Comparing the result with a one-element list therefore fails both when no action is marked and
// when two are.
QStringList checkedAppearance(const MainWindow &w)
{
    QStringList out;
    for (const char *name : {"acAppearanceSystem", "acAppearanceLight", "acAppearanceDark"}) {
        if (action(w, name)->isChecked())
            out << QString::fromLatin1(name);
    }
    return out;
}

// Looks only at direct children, so a chart counts only while the window itself is its parent. A
// closed chart is still counted until it has been deleted.
QList<AsciiCode *> openCharts(const MainWindow &w)
{
    return w.findChildren<AsciiCode *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// Qt Test runs each private slot as a test, pairing it with the slot of the same name ending in
// _data; init() and cleanup() run around every data row, so rows cannot influence one another.
class TestMainWindowTools : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        mainwindowtest::beginTest();
        Appearance::resetForTests();
        // A fixed style keeps the pixel checks in darkEverywhere() independent of the desktop's
        // native style.
        QApplication::setStyle(QStringLiteral("Fusion"));
        // A default-constructed palette drops whatever palette an earlier test set on the
        // application.
        QApplication::setPalette(QPalette());
    }

    void cleanup()
    {
        mainwindowtest::endTest();
        Appearance::resetForTests();
        QApplication::setPalette(QPalette());
    }

    void appearanceMarksFromTheStore_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("missing") << QVariant() << "acAppearanceSystem";
        QTest::newRow("0") << QVariant(0) << "acAppearanceSystem";
        QTest::newRow("1") << QVariant(1) << "acAppearanceLight";
        QTest::newRow("2") << QVariant(2) << "acAppearanceDark";
        // A number outside 0 to 2 must fall back to the system entry, just like a missing key.
        QTest::newRow("7") << QVariant(7) << "acAppearanceSystem";
    }

    void appearanceMarksFromTheStore()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, checked);
        // An invalid QVariant stands for a key that is absent, so nothing is written for that row.
        // The write comes before the constructor because the marks are checked as soon as the
        // window exists.
        if (stored.isValid())
            store().setValue(QStringLiteral("Appearance"), stored);
        MainWindow w;
        QCOMPARE(checkedAppearance(w), QStringList{checked});
    }

    // Each action stores its mode and applies it at once; the group keeps one mark.
    void appearanceActions()
    {
        MainWindow w;
        action(w, "acAppearanceDark")->trigger();
        QCOMPARE(store().value(QStringLiteral("Appearance")).toInt(), 2);
        QCOMPARE(checkedAppearance(w), QStringList{"acAppearanceDark"});
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x2D2D2D));
        // The application palette is compared directly above, but the window's own palette is
        // polled, since it may only follow once events are processed.
        QTRY_VERIFY(TextColours::isDark(w.palette()));
        action(w, "acAppearanceLight")->trigger();
        QCOMPARE(store().value(QStringLiteral("Appearance")).toInt(), 1);
        QCOMPARE(checkedAppearance(w), QStringList{"acAppearanceLight"});
        QVERIFY(!TextColours::isDark(QApplication::palette()));
        // Going back to dark first gives the system entry something to undo; straight from light,
        // the palette check below would pass even if the action did nothing.
        action(w, "acAppearanceDark")->trigger();
        action(w, "acAppearanceSystem")->trigger();
        QCOMPARE(store().value(QStringLiteral("Appearance")).toInt(), 0);
        QCOMPARE(checkedAppearance(w), QStringList{"acAppearanceSystem"});
        QVERIFY(!TextColours::isDark(QApplication::palette()));
        QCOMPARE(Appearance::requestedColorScheme(), Appearance::ColorScheme::Unknown);
    }

    // Dark chosen while the window is shown is dark everywhere: the tool bar, the box of an
    // unchecked menu entry stands out from the menu, and a message box made afterwards.
    void darkEverywhere()
    {
        MainWindow w;
        w.resize(1100, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Starting from light makes the next trigger a real change on a visible window, whatever
        // the system's own scheme is. Events are processed after each switch so that pending
        // palette updates arrive before anything is grabbed.
        action(w, "acAppearanceLight")->trigger();
        QCoreApplication::processEvents();
        action(w, "acAppearanceDark")->trigger();
        QTRY_VERIFY(TextColours::isDark(w.palette()));
        QCoreApplication::processEvents();

        // The tool bar: its background, beside the last button, is the dark window colour.
        auto *bar = w.findChild<QToolBar *>(QStringLiteral("toolBar"));
        const QImage barImage = bar->grab().toImage();
        const QColor barBackground = barImage.pixelColor(bar->width() / 2, 2);
        QVERIFY2(barBackground.lightness() < 128, qPrintable(barBackground.name()));

        // A menu: the box of an unchecked entry differs visibly from the menu around it.
        auto *menu = w.findChild<QMenu *>(QStringLiteral("menuView"));
        QAction *vertical = action(w, "acViewVertical");
        // The entry must be checkable and unchecked, as the check below is about the empty box and
        // not about a tick mark.
        QVERIFY(vertical->isCheckable() && !vertical->isChecked());
        // The menu is never popped up, so it has to be polished and sized by hand before its image
        // and the entry's geometry can be used.
        menu->ensurePolished();
        menu->adjustSize();
        const QImage menuImage = menu->grab().toImage();
        const QRect entry = menu->actionGeometry(vertical);
        // The background is sampled near the right end of the same entry, away from the box on the
        // left.
        const QColor menuBackground = menuImage.pixelColor(entry.right() - 3, entry.center().y());
        QVERIFY2(menuBackground.lightness() < 128, qPrintable(menuBackground.name()));
        // Contrast ratios start at 1, for two equal colours. The loops scan the entry's leftmost
        // 24 pixel columns over its full height and keep the highest ratio, so a box drawn in the
        // menu's own colour leaves 1 and fails the 1.8 limit.
        double strongest = 1;
        for (int x = entry.left(); x < entry.left() + 24; ++x)
            for (int y = entry.top(); y <= entry.bottom(); ++y)
                strongest = qMax(strongest, TextColours::contrastRatio(menuImage.pixelColor(x, y),
                                                                       menuBackground));
        QVERIFY2(strongest >= 1.8, qPrintable(QString::number(strongest)));

        // A message box as the program opens one, after the switch.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pelorin"),
                        QStringLiteral("The remote peer refused."), QMessageBox::Ok);
        // The box is not shown either; polishing and sizing it gives the grab its final style and
        // layout.
        box.ensurePolished();
        box.adjustSize();
        const QImage boxImage = box.grab().toImage();
        // Three pixels in from the top right corner lies clear of the icon and the text.
        const QColor boxBackground = boxImage.pixelColor(boxImage.width() - 3, 3);
        QVERIFY2(boxBackground.lightness() < 128, qPrintable(boxBackground.name()));
        QVERIFY(TextColours::isDark(box.palette()));
    }

    // The language actions store their value and show the untranslated notice without
    // parent or title; nothing reloads and each toggles only its own mark.
    void languageActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::newRow("Chinese") << "actionChinese" << 1;
        QTest::newRow("English") << "actionEnglish" << 2;
    }

    void languageActions()
    {
        QFETCH(QString, name);
        QFETCH(int, value);
        // Records the notice raised by trigger(), so its kind, icon, title and text can be
        // compared afterwards.
        FakePrompts prompts;
        MainWindow w;
        QAction *triggered = action(w, qPrintable(name));
        QAction *other =
            action(w, name == QLatin1String("actionChinese") ? "actionEnglish" : "actionChinese");
        // In an exclusive group, checking one action would clear the other; without a group each
        // mark moves alone.
        QVERIFY(!triggered->actionGroup());
        QVERIFY(!other->actionGroup());
        // The starting marks depend on the system locale because no language is stored, so they
        // are saved instead of assumed. On an English system actionEnglish starts checked:
        // triggering it stores 2 and yet clears its mark.
        const bool otherBefore = other->isChecked();
        const bool before = triggered->isChecked();
        const QString menuText = action(w, "acFileExit")->text();
        triggered->trigger();
        QCOMPARE(store().value(QStringLiteral("ValueL")).toInt(), value);
        QCOMPARE(prompts.calls().size(), 1);
        const FakePrompts::Call &call = prompts.calls().at(0);
        QCOMPARE(call.kind, FakePrompts::Kind::Message);
        QCOMPARE(call.icon, QMessageBox::Information);
        QCOMPARE(call.title, QString());
        QCOMPARE(call.text,
                 QStringLiteral("The changes will take effect when the program is restarted."));
        QCOMPARE(triggered->isChecked(), !before);
        QCOMPARE(other->isChecked(), otherBefore);
        QCOMPARE(action(w, "acFileExit")->text(), menuText);
    }

    void languageMarksAndTag_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("chinese");
        // With nothing stored the system locale decides, and only the exact name zh_CN selects
        // Chinese; zh_TW, for example, expects English.
        const bool systemIsZhCn = QLocale::system().name() == QLatin1String("zh_CN");
        QTest::newRow("missing") << QVariant() << systemIsZhCn;
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("2") << QVariant(2) << false;
        QTest::newRow("3") << QVariant(3) << false;
    }

    void languageMarksAndTag()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, chinese);
        if (stored.isValid())
            store().setValue(QStringLiteral("ValueL"), stored);
        MainWindow w;
        QCOMPARE(action(w, "actionChinese")->isChecked(), chinese);
        QCOMPARE(action(w, "actionEnglish")->isChecked(), !chinese);
        QCOMPARE(w.uiLanguageTag(), chinese ? QStringLiteral("zh") : QStringLiteral("en"));
    }

    // One calculator per window, a fresh one (start values) after it was closed.
    void oneToolBoxPerWindow()
    {
        MainWindow w;
        QVERIFY(!w.toolBox());
        action(w, "acToolCalc")->trigger();
        // The QPointer becomes null when the tool box is destroyed, which lets the test see the
        // deletion without touching a dangling pointer.
        QPointer<ToolBox> first = w.toolBox();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->parentWidget(), &w);
        // This text is a marker: if the closed calculator were reused, it would still be in the
        // input at the end.
        first->findChild<QPlainTextEdit *>(QStringLiteral("inputCrc"))->setPlainText("01");
        action(w, "acToolCalc")->trigger();
        QCOMPARE(w.toolBox(), first.data());
        QCOMPARE(w.findChildren<ToolBox *>().size(), 1);
        first->close();
        // Polling runs the event loop, which a deferred deletion needs before it can happen.
        QTRY_VERIFY(!first);
        QVERIFY(!w.toolBox());
        action(w, "acToolCalc")->trigger();
        QVERIFY(w.toolBox());
        QVERIFY(w.toolBox()
                    ->findChild<QPlainTextEdit *>(QStringLiteral("inputCrc"))
                    ->toPlainText()
                    .isEmpty());
    }

    // The frame goes into the focused pane's send box in hex; a pane that appends its own
    // checksum gets the note in its status bar for 6000 ms.
    void insertFrame_data()
    {
        QTest::addColumn<int>("checksum");
        QTest::addColumn<bool>("note");
        QTest::newRow("no checksum") << 0 << false;
        QTest::newRow("appends a checksum") << 1 << true;
    }

    void insertFrame()
    {
        QFETCH(int, checksum);
        QFETCH(bool, note);
        MainWindow w;
        w.show();
        // value(0) yields null when there is no pane, so the next line fails the test cleanly
        // instead of reading out of range.
        SerialPortWidget *pane = w.livePortWidgets().value(0);
        QVERIFY(pane);
        // The pane's current settings are copied, changed in one field and applied whole, so the
        // rest of its format stays as it was.
        FormatSetting format = pane->formatSettings();
        format.SendChecksum = checksum;
        pane->applyFormatSetting(format);
        action(w, "acToolCalc")->trigger();
        ToolBox *box = w.toolBox();
        // With ASCII input the text 123456789 means the nine bytes 31 to 39, not hex digits.
        box->findChild<QRadioButton *>(QStringLiteral("rbAscii"))->setChecked(true);
        auto *combo = box->findChild<QComboBox *>(QStringLiteral("cbName"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("CRC-16/MODBUS")));
        box->findChild<QPlainTextEdit *>(QStringLiteral("inputCrc"))->setPlainText("123456789");
        box->findChild<QPushButton *>(QStringLiteral("btnInsertFrame"))->click();
        auto *sendBox = pane->findChild<QPlainTextEdit *>(QStringLiteral("textEdit"));
        QVERIFY(sendBox);
        // The CRC-16/MODBUS of 123456789 is 0x4B37. It goes on the wire low byte first, so the
        // nine data bytes are followed by 37 4B.
        QCOMPARE(sendBox->toPlainText(), QStringLiteral("31 32 33 34 35 36 37 38 39 37 4B"));
        // The inserted text is a list of hex bytes, so the pane has to be in hex mode for it to be
        // sent as those bytes.
        QVERIFY(pane->findChild<QRadioButton *>(QStringLiteral("hexSendRadio"))->isChecked());
        auto *bar = pane->findChild<QStatusBar *>(QStringLiteral("statusbar"));
        const QString expected = note ? QStringLiteral("Note: this port appends a checksum on "
                                                       "send; the inserted frame already "
                                                       "includes its CRC.")
                                      : QString();
        // currentMessage() is empty when no temporary message is showing, which is what the row
        // without a checksum expects. The note is temporary too, so it is read right after the
        // click.
        QCOMPARE(bar->currentMessage(), expected);
    }

    // Every trigger opens one more chart; closing one leaves the others.
    void asciiCharts()
    {
        MainWindow w;
        action(w, "acToolsAscii")->trigger();
        action(w, "acToolsAscii")->trigger();
        QList<AsciiCode *> charts = openCharts(w);
        QCOMPARE(charts.size(), 2);
        QVERIFY(charts.at(0)->isVisible() && charts.at(1)->isVisible());
        QVERIFY(!charts.at(0)->isModal());
        // Only this guarded pointer may be used for the chart after the click. The list above
        // keeps its raw pointer to the deleted chart, which is why openCharts() is called afresh
        // below.
        QPointer<AsciiCode> closed = charts.at(0);
        closed->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!closed);
        QCOMPARE(openCharts(w).size(), 1);
        QVERIFY(openCharts(w).at(0)->isVisible());
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file and not in a header.
PELORIN_TEST_MAIN(TestMainWindowTools)
#include "tst_mainwindow_tools.moc"
