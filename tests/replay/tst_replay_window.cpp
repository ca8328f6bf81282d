/*
 * Drives a ReplayWindow from outside, through its public calls, its child widgets looked up by
 * object name, and simulated keys, and checks what the user would see or what gets stored.
 * Recordings are built as text in memory, written to a temporary folder and passed to openFile(),
 * after which the tests look at the title, banners, menus, timeline and port views. Most windows
 * get default-constructed services; the settings test passes hooks that record reads and writes in
 * memory. Times are microseconds since the epoch. The process time zone is shared state, so it is
 * set back to UTC before each test.
 */
#include "replay/replay_window.h"

#include "plot/plot_buffer.h"
#include "plot/plot_panel.h"
#include "port/settings_service.h"
#include "replay/replay_port_view.h"
#include "replay/replay_reader.h"
#include "replay/replay_timeline.h"
#include "replay_fixture.h"
#include "support/test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBrowser>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <ctime>

using namespace replayfixture;

namespace {

// Microseconds of a UTC date and time.
qint64 utcUs(int y, int mo, int d, int h, int mi, int s = 0)
{
    // The result is a whole number of seconds, so callers add microseconds themselves, as
    // timeFormats() does with 123456.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

// Ids count from 1 while the window's port indexes count from 0, so "p7" is view(6). With n = 0
// the list is empty.
QList<SessionExport::PortInfo> ports(int n)
{
    QList<SessionExport::PortInfo> list;
    for (int i = 1; i <= n; ++i)
        list << port(QStringLiteral("p%1").arg(i));
    return list;
}

// Builds a header line like header() from the fixture, but with a recording time zone of the
// caller's choice. The zone is written as given, even when empty or unknown, because the tests
// need such headers.
QByteArray headerIn(const QList<SessionExport::PortInfo> &list, const QString &zone)
{
    Vynlog::RecordingHeader h;
    h.ports = list;
    h.appVersion = QStringLiteral("1.0");
    h.timeZone = zone;
    h.startedAt = 1;
    return Vynlog::headerLine(h).toUtf8() + '\n';
}

// A recording of n ports with one received event on each, a second apart.
QByteArray recording(int n, qint64 t0 = 1700000000000000)
{
    // The default start is 2023-11-14 22:13:20 UTC. Port i gets its event at t0 + i seconds, so
    // recording(5) covers exactly four seconds, with the last event on p5.
    QByteArray content = header(ports(n));
    for (int i = 0; i < n; ++i)
        content += eventLine(t0 + i * 1000000LL, QStringLiteral("p%1").arg(i + 1), 0, "data\n");
    return content;
}

// Changing TZ alone is not enough: the C library may keep the zone it has already read until
// tzset() makes it look again. The change holds for the whole process, not just for the calling
// test.
void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

struct SettingsLog
{
    // Current value per key. Fill it before the window is constructed to play the part of settings
    // saved earlier.
    QHash<QString, QVariant> stored;
    // Keys in the order they were written, repeats included, so an empty list proves that nothing
    // was written at all.
    QStringList writes;
    ReplayServices services()
    {
        ReplayServices s;
        s.displayFormat.LogFont = QFont(QStringLiteral("Monospace"), 10);
        s.readSetting = [this](const QString &key, const QVariant &def) {
            return stored.value(key, def);
        };
        s.writeSetting = [this](const QString &key, const QVariant &value) {
            writes << key;
            stored.insert(key, value);
        };
        return s;
    }
};

// Searches depth first by exact text and compares an entry before entering its submenu. That is
// how "5x" is found below Speed when the search starts at the Playback menu. Gives null when
// nothing matches.
QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

// The title must include its ampersand, as in "&View", because QAction::text() keeps the mnemonic
// marker.
QMenu *topMenu(QMainWindow &w, const QString &title)
{
    for (QAction *a : w.menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

// Counts how often the window's filter sees a Space override on one watched object.
class CountingWindow : public ReplayWindow
{
public:
    using ReplayWindow::ReplayWindow;
    QObject *watchedObject = nullptr;
    int seen = 0;

    // Counts first and then hands the event to the real filter, so counting does not change what
    // the window does with it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == watchedObject && event->type() == QEvent::ShortcutOverride)
            ++seen;
        return ReplayWindow::eventFilter(watched, event);
    }
};

// Stands for a translation that dropped the %1 from the skip-gaps text. Other texts get a null
// string, which makes Qt fall back to the source text, so only this one label changes.
class NoPlaceholderTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QByteArray(context) == "ReplayWindow" &&
            QByteArray(source) == "Skip gaps longer than %1 s")
            return QStringLiteral("Skip long gaps");
        return {};
    }
    // A QTranslator without a loaded catalogue counts as empty. This one answers from code, so it
    // has to say otherwise.
    bool isEmpty() const override { return false; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row and reads its columns with
// QFETCH.
class TestReplayWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row. A failed check returns
    // from its test at once and can skip the setZone("UTC") at the end, so the reset here keeps
    // one failure from spoiling the tests after it.
    void init() { setZone("UTC"); }
    void construction();
    void menus_data();
    void menus();
    void skipGapsText_data();
    void skipGapsText();
    void settings();
    void spaceStaysWithControls();
    void spacePlaysOnceOpened();
    void bookmarkNamesShowWhole();
    void timeFormats_data();
    void timeFormats();
    void opening();
    void cancelAndErrors();
    void titleAndBanners();
    void timeZoneTip_data();
    void timeZoneTip();
    void portsAreMadeWhenShown();
    void nextPartNames_data();
    void nextPartNames();
    void damagedFiles_data();
    void damagedFiles();
    void panesFedThroughApply();
};

// Checks a window that has no services and no recording. The object names are what the other tests
// look widgets up by, so renaming one breaks more than this test.
void TestReplayWindow::construction()
{
    ReplayWindow w(ReplayServices{});
    QCOMPARE(w.objectName(), QStringLiteral("replayWindow"));
    QVERIFY(w.windowFlags().testFlag(Qt::Window));
    QCOMPARE(w.size(), QSize(1100, 720));
    const QStringList names{
        "replayTimeline",       "replayTimeLabel",    "replayOffsetLabel",  "replayEventLabel",
        "replayContinueBanner", "replayNoticeBanner", "replayPortSplitter", "replaySpeedBox",
        "replayIdleBox",        "replayIdleSpin",     "replayLoopButton",   "replayFindEdit",
        "replayFindHex",        "replayFindCase",     "replayBookmarkDock", "replayBookmarkTable"};
    for (const QString &name : names)
        QVERIFY2(w.findChild<QWidget *>(name), qPrintable(name));
    // The window is never shown here, so isVisible() would be false for every child.
    // isVisibleTo(&w) tells whether the banner would appear once the window does.
    QVERIFY(!w.findChild<QWidget *>("replayNoticeBanner")->isVisibleTo(&w));
    QVERIFY(!w.findChild<QWidget *>("replayContinueBanner")->isVisibleTo(&w));
    QVERIFY(w.findChild<QAction *>("replayLoopAction")->isCheckable());

    struct Button
    {
        const char *name;
        const char *tip;
    };
    for (const Button &b :
         {Button{"replayStartButton", "Go to Start"}, Button{"replayStepBackButton", "Step Back"},
          Button{"replayPlayButton", "Play"}, Button{"replayStepButton", "Step Forward"},
          Button{"replayFindPrevious", "Previous match"}, Button{"replayFindNext", "Next match"}}) {
        auto *button = w.findChild<QToolButton *>(b.name);
        // The check comes before the pointer is used: a missing button ends the test with its name
        // instead of crashing.
        QVERIFY2(button, b.name);
        QCOMPARE(button->toolTip(), QString::fromLatin1(b.tip));
        QVERIFY(button->autoRaise());
        QVERIFY(!button->icon().isNull());
    }
    QCOMPARE(w.findChild<QCheckBox *>("replayFindCase")->toolTip(), QStringLiteral("Match case"));
    QCOMPARE(w.findChild<QCheckBox *>("replayFindCase")->text(), QStringLiteral("Aa"));

    // Each entry carries its factor as item data. "Fastest" carries 0, which is why setSpeed(0)
    // selects it in the settings test.
    auto *speed = w.findChild<QComboBox *>("replaySpeedBox");
    QStringList labels;
    QList<double> data;
    for (int i = 0; i < speed->count(); ++i) {
        labels << speed->itemText(i);
        data << speed->itemData(i).toDouble();
    }
    QCOMPARE(labels, (QStringList{"0.25x", "0.5x", "1x", "2x", "5x", "10x", "100x", "Fastest"}));
    QCOMPARE(data, (QList<double>{0.25, 0.5, 1, 2, 5, 10, 100, 0}));
    auto *table = w.findChild<QTableWidget *>("replayBookmarkTable");
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Name"));
}

void TestReplayWindow::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QKeySequence>("keys");
    // The entry text doubles as the row name, so a failing row names its menu entry. An empty key
    // sequence is a check too: that entry must have no shortcut.
    const auto row = [](const char *menu, const char *entry, const QKeySequence &keys) {
        QTest::newRow(entry) << QString::fromLatin1(menu) << QString::fromLatin1(entry) << keys;
    };
    row("&File", "Open Recording...", {});
    row("&File", "Reload", QKeySequence(Qt::Key_F5));
    row("&File", "Save Bookmarks", QKeySequence(QStringLiteral("Ctrl+S")));
    row("&File", "Save a Copy...", {});
    row("&File", "Export Range...", {});
    row("&File", "Close", QKeySequence(QStringLiteral("Ctrl+W")));
    row("&View", "Ports", {});
    row("&View", "Arrange Vertically", {});
    row("&View", "Full Screen", QKeySequence(Qt::Key_F11));
    row("&Playback", "Play", QKeySequence(Qt::Key_Space));
    row("&Playback", "Step Forward", QKeySequence(Qt::Key_Period));
    row("&Playback", "Step Back", QKeySequence(Qt::Key_Comma));
    row("&Playback", "Go to Start", QKeySequence(Qt::Key_Home));
    row("&Playback", "Go to Time...", QKeySequence(QStringLiteral("Ctrl+G")));
    row("&Playback", "Speed", {});
    row("&Playback", "Skip Idle Gaps", {});
    row("&Playback", "Loop Between Bookmarks", {});
    row("&Playback", "Find in Recording", QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    row("&Bookmarks", "Add Bookmark", QKeySequence(Qt::Key_F9));
    row("&Bookmarks", "Next Bookmark", QKeySequence(Qt::Key_BracketRight));
    row("&Bookmarks", "Previous Bookmark", QKeySequence(Qt::Key_BracketLeft));
    row("&Bookmarks", "Show Bookmark List", {});
}

// Builds a new window per row and looks only at the direct entries of the top menu, so an entry
// that moved into a submenu counts as missing.
void TestReplayWindow::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(QKeySequence, keys);
    ReplayWindow w(ReplayServices{});
    QStringList titles;
    for (QAction *a : w.menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "&View", "&Playback", "&Bookmarks"}));
    QMenu *m = topMenu(w, menu);
    QVERIFY(m);
    QAction *a = nullptr;
    for (QAction *candidate : m->actions())
        if (candidate->text() == entry)
            a = candidate;
    QVERIFY2(a, qPrintable(entry));
    QCOMPARE(a->shortcut(), keys);
}

void TestReplayWindow::skipGapsText_data()
{
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("unit");
    // The source text "Skip gaps longer than %1 s" is cut at %1: the part before it goes on the
    // check box, the spin box takes the place of the number, and "s" follows in a label.
    QTest::newRow("split around the spin box") << false << "Skip gaps longer than"
                                               << "s";
    QTest::newRow("no place holder") << true << "Skip long gaps"
                                     << "";
}

// Checks that the row's text ends up around the spin box, including when a translation leaves no
// place for it.
void TestReplayWindow::skipGapsText()
{
    QFETCH(bool, translated);
    QFETCH(QString, box);
    QFETCH(QString, unit);
    NoPlaceholderTranslator translator;
    // The translator is installed only while the window is constructed, because the labels get
    // their text there. It is removed before the checks, so a failing one cannot leave it active
    // for later tests.
    if (translated)
        QCoreApplication::installTranslator(&translator);
    ReplayWindow w(ReplayServices{});
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(w.findChild<QCheckBox *>("replayIdleBox")->text(), box);
    auto *unitLabel = w.findChild<QLabel *>("replayIdleUnit");
    // A label that does not exist and one with empty text both count as no unit.
    QCOMPARE(unitLabel ? unitLabel->text() : QString(), unit);
}

// Follows each setting along its whole way: default, value read at construction, setter, control,
// and write to the store.
void TestReplayWindow::settings()
{
    {
        // Without hooks: the defaults, nothing stored anywhere.
        ReplayWindow w(ReplayServices{});
        QCOMPARE(w.speed(), 1.0);
        QVERIFY(w.findChild<QCheckBox *>("replayIdleBox")->isChecked());
        QCOMPARE(w.findChild<QSpinBox *>("replayIdleSpin")->value(), 5);
        QCOMPARE(w.findChild<QSplitter *>("replayPortSplitter")->orientation(), Qt::Horizontal);
        w.setSpeed(2);
        QCOMPARE(w.speed(), 2.0);
    }
    SettingsLog log;
    // The values all differ from the defaults checked above (1x, skipping on, 5 s, side by side),
    // so a setting that is not read shows up.
    log.stored = {{"Replay/Speed", 5.0},
                  {"Replay/SkipIdle", false},
                  {"Replay/IdleCapSeconds", 9},
                  {"Replay/PortsVertical", true}};
    ReplayWindow w(log.services());
    // Taking over stored values must not write them back. Setting the controls during construction
    // could easily trigger their change handlers, and this check catches that.
    QVERIFY2(log.writes.isEmpty(), qPrintable(log.writes.join(',')));
    QCOMPARE(w.speed(), 5.0);
    QVERIFY(!w.findChild<QCheckBox *>("replayIdleBox")->isChecked());
    QVERIFY(!w.findChild<QSpinBox *>("replayIdleSpin")->isEnabled());
    QCOMPARE(w.findChild<QSpinBox *>("replayIdleSpin")->value(), 9);
    QCOMPARE(w.findChild<QSplitter *>("replayPortSplitter")->orientation(), Qt::Vertical);
    QMenu *view = topMenu(w, "&View");
    QVERIFY(findAction(view, "Arrange Vertically")->isChecked());
    QMenu *playback = topMenu(w, "&Playback");
    QVERIFY(findAction(playback, "5x")->isChecked());
    QVERIFY(!findAction(playback, "Skip Idle Gaps")->isChecked());

    // A speed that is not offered selects 1x; every selection is stored.
    w.setSpeed(3);
    QCOMPARE(w.speed(), 1.0);
    QCOMPARE(log.stored.value("Replay/Speed").toDouble(), 1.0);
    QVERIFY(findAction(playback, "1x")->isChecked());
    QVERIFY(!findAction(playback, "5x")->isChecked());
    // Zero is on offer, as the data of "Fastest", so it does not fall back to 1x as 3 did.
    w.setSpeed(0);
    QCOMPARE(w.findChild<QComboBox *>("replaySpeedBox")->currentText(), QStringLiteral("Fastest"));

    // The cap is held to 1 to 60 seconds and the limited value is what gets stored: 0 becomes 1
    // and 500 becomes 60. Switching the skipping on also enables the spin box again.
    w.setIdleCap(true, 0);
    QCOMPARE(w.findChild<QSpinBox *>("replayIdleSpin")->value(), 1);
    QVERIFY(w.findChild<QSpinBox *>("replayIdleSpin")->isEnabled());
    QCOMPARE(log.stored.value("Replay/IdleCapSeconds").toInt(), 1);
    QCOMPARE(log.stored.value("Replay/SkipIdle").toBool(), true);
    w.setIdleCap(true, 500);
    QCOMPARE(log.stored.value("Replay/IdleCapSeconds").toInt(), 60);
    // The controls drive the same setter.
    w.findChild<QCheckBox *>("replayIdleBox")->setChecked(false);
    QCOMPARE(log.stored.value("Replay/SkipIdle").toBool(), false);
    findAction(view, "Arrange Vertically")->trigger();
    QCOMPARE(log.stored.value("Replay/PortsVertical").toBool(), false);
    QCOMPARE(w.findChild<QSplitter *>("replayPortSplitter")->orientation(), Qt::Horizontal);

    // The clock of the services is used when set, the window's own otherwise.
    ReplayServices clocked;
    clocked.clock = [] { return qint64(42); };
    QCOMPARE(ReplayWindow(clocked).nowUs(), 42);
    ReplayWindow own(ReplayServices{});
    const qint64 first = own.nowUs();
    // Two readings may fall within the same clock tick, so the check is repeated until time has
    // moved on.
    QTRY_VERIFY(own.nowUs() > first);

    // The store hooks: a missing key gives the caller's default; a write is read back.
    const auto read = ReplaySettings::storeReader();
    const auto write = ReplaySettings::storeWriter();
    // The odd 7.5 can only come from the caller, since it is not an offered speed. This needs a
    // store without "Replay/Speed"; the earlier windows leave it alone because they had no hooks
    // or wrote to the log.
    QCOMPARE(read("Replay/Speed", 7.5).toDouble(), 7.5);
    write("Replay/Speed", 2.0);
    QCOMPARE(read("Replay/Speed", 7.5).toDouble(), 2.0);
    ReplayServices stored;
    stored.readSetting = read;
    QCOMPARE(ReplayWindow(stored).speed(), 2.0);
}

// Space is the shortcut for Play, but a focused combo box, button or table needs it for itself. Qt
// asks the focused widget with a ShortcutOverride event first; accepting that event keeps the
// shortcut from firing. The test checks the filter directly, then how often it runs, then real key
// presses.
void TestReplayWindow::spaceStaysWithControls()
{
    CountingWindow w(ReplayServices{});
    w.keepSpaceFor(&w); // a second time: still filtered once
    auto *speed = w.findChild<QComboBox *>("replaySpeedBox");
    auto *button = w.findChild<QToolButton *>("replayStartButton");
    auto *table = w.findChild<QTableWidget *>("replayBookmarkTable");
    auto *find = w.findChild<QLineEdit *>("replayFindEdit");
    struct Case
    {
        QObject *target;
        Qt::KeyboardModifiers modifiers;
        bool kept;
    };
    // Kept only for plain Space on the speed box, a button and the table. Ctrl+Space passes
    // through, and the filter leaves the find box alone.
    for (const Case &c :
         {Case{speed, Qt::NoModifier, true}, Case{button, Qt::NoModifier, true},
          Case{table, Qt::NoModifier, true}, Case{speed, Qt::ControlModifier, false},
          Case{find, Qt::NoModifier, false}}) {
        w.watchedObject = c.target;
        w.seen = 0;
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Space, c.modifiers,
                           QStringLiteral(" "));
        // Events start out accepted. Clearing the flag makes the isAccepted() check below show
        // that the filter itself accepted the event.
        override.ignore();
        // The window's own filter runs first; a control it keeps Space for never sees it.
        const bool filtered = w.eventFilter(c.target, &override);
        QCOMPARE(filtered, c.kept);
        if (c.kept)
            QVERIFY(override.isAccepted());
        if (c.target != find) {
            // The direct call above has already raised the count, so it is reset and a new event
            // is sent the normal way. One hit means the filter is installed exactly once on this
            // control, despite the repeated keepSpaceFor().
            QKeyEvent again(QEvent::ShortcutOverride, Qt::Key_Space, c.modifiers);
            w.seen = 0;
            QCoreApplication::sendEvent(c.target, &again);
            QCOMPARE(w.seen, 1);
        }
    }

    // Through the real shortcut path: Space on the focused speed box does not play.
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QAction *play = w.findChild<QAction *>("replayPlayAction");
    QSignalSpy played(play, &QAction::triggered);
    speed->setFocus();
    QVERIFY(speed->hasFocus());
    // Sent to the native window rather than to a widget, so Qt itself routes the key to whatever
    // has the focus.
    QTest::keyClick(w.windowHandle(), Qt::Key_Space);
    QCOMPARE(played.size(), 0);
    // Space can open the combo box's list, and an open popup would take the next key press. It has
    // to be gone before the second half.
    speed->hidePopup();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // The timeline is not one of the controls that keep Space, so with the focus there the same
    // key must reach the Play action.
    w.findChild<QWidget *>("replayTimeline")->setFocusPolicy(Qt::StrongFocus);
    w.findChild<QWidget *>("replayTimeline")->setFocus();
    QTest::keyClick(w.windowHandle(), Qt::Key_Space);
    QCOMPARE(played.size(), 1);
}

// Right after a recording opens, the first port's view has the focus, so Space plays.
void TestReplayWindow::spacePlaysOnceOpened()
{
    testsupport::TempFolder dir;
    const QString path = dir.writeFile("two.vynlog", recording(2));
    ReplayWindow w(ReplayServices{});
    QString error;
    QVERIFY2(w.openFile(path, false, &error, true), qPrintable(error));
    QAction *play = w.findChild<QAction *>("replayPlayAction");
    QSignalSpy played(play, &QAction::triggered);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    // The key press below only means something if the focus came from opening the file, so its
    // owner is checked first and not set by the test.
    QCOMPARE(focus, static_cast<QWidget *>(w.view(0)->receiveView()));
    QTest::keyClick(w.windowHandle(), Qt::Key_Space);
    QCOMPARE(played.size(), 1);
}

// A bookmark's name stands on one line, whole, in the list beside the views.
void TestReplayWindow::bookmarkNamesShowWhole()
{
    testsupport::TempFolder dir;
    QByteArray content = recording(1);
    // Going up to 12 brings in two-digit names, and notes longer than the names make the two
    // columns compete for width.
    for (int i = 1; i <= 12; ++i) {
        ReplayBookmark b;
        b.id = QStringLiteral("b%1").arg(i);
        b.t = 1700000000000000 + i * 1000;
        b.name = QStringLiteral("Bookmark %1").arg(i);
        b.note = QStringLiteral("a note that is longer than the name");
        content += Vynlog::bookmarkLine(b).toUtf8() + '\n';
    }
    const QString path = dir.writeFile("marks.vynlog", content);
    ReplayWindow w(ReplayServices{});
    QString error;
    QVERIFY2(w.openFile(path, false, &error, true), qPrintable(error));
    w.show();
    // Column widths and item rectangles are only final once the table has been laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *table = w.findChild<QTableWidget *>("replayBookmarkTable");
    QCOMPARE(table->rowCount(), 12);
    QVERIFY(!table->wordWrap());
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *name = table->item(row, 2);
        QVERIFY(name);
        const int needed = metrics.horizontalAdvance(name->text());
        // The cell must be at least 6 pixels wider than the bare text, as the item is not drawn
        // right up to the cell's edges.
        QVERIFY2(table->visualItemRect(name).width() >= needed + 6,
                 qPrintable(QStringLiteral("%1: %2 < %3")
                                .arg(name->text())
                                .arg(table->visualItemRect(name).width())
                                .arg(needed)));
    }
}

void TestReplayWindow::timeFormats_data()
{
    QTest::addColumn<qint64>("span");
    QTest::addColumn<QString>("text");
    // Spans are cut to whole milliseconds, not rounded: 999 us gives .000 and 1000 us gives .001.
    // Hours run on past 24 instead of turning into days, so 90061001000 us is 90061.001 s, or
    // 25:01:01.001. A negative span shows as zero.
    QTest::newRow("999 us") << qint64(999) << "00:00:00.000";
    QTest::newRow("1000 us") << qint64(1000) << "00:00:00.001";
    QTest::newRow("one hour") << qint64(3600000000) << "01:00:00.000";
    QTest::newRow("100 hours") << qint64(360000000000) << "100:00:00.000";
    QTest::newRow("25:01:01.001") << qint64(90061001000) << "25:01:01.001";
    QTest::newRow("negative") << qint64(-5000000) << "00:00:00.000";
}

void TestReplayWindow::timeFormats()
{
    QFETCH(qint64, span);
    QFETCH(QString, text);
    ReplayWindow w(ReplayServices{});
    QCOMPARE(w.spanText(span), text);
    // Without a recording there are no dates to compare, so the answer is no.
    QVERIFY(!w.spansDays());

    // Local time: the same instant reads differently in another zone.
    const qint64 t = utcUs(2024, 1, 15, 23, 59, 30) + 123456;
    QCOMPARE(w.timeText(t, false), QStringLiteral("23:59:30.123"));
    QCOMPARE(w.timeText(t, true), QStringLiteral("2024-01-15 23:59:30.123"));
    // Berlin is an hour ahead of UTC in January, so 23:59:30 on the 15th becomes 00:59:30 on the
    // 16th. The window already exists, so the zone is looked up at each call and not kept from
    // construction.
    setZone("Europe/Berlin");
    QCOMPARE(w.timeText(t, true), QStringLiteral("2024-01-16 00:59:30.123"));
    setZone("UTC");

    // A recording from 23:59 to 00:01 runs over two dates.
    testsupport::TempFolder dir;
    // The result depends on the viewer's zone and not on the length: these two minutes cross
    // midnight in UTC, while in Berlin both events would fall on the 16th. That is why the zone is
    // set back above.
    const QByteArray content = header(ports(1)) +
                               eventLine(utcUs(2024, 1, 15, 23, 59), "p1", 0, "a") +
                               eventLine(utcUs(2024, 1, 16, 0, 1), "p1", 0, "b");
    ReplayWindow two(ReplayServices{});
    QVERIFY(two.openFile(dir.writeFile("days.vynlog", content), false, nullptr, true));
    QVERIFY(two.spansDays());
    ReplayWindow one(ReplayServices{});
    QVERIFY(one.openFile(dir.writeFile("day.vynlog", recording(2)), false, nullptr, true));
    QVERIFY(!one.spansDays());
}

// The last argument of openFile() is the quiet flag, which suppresses the progress dialog;
// cancelAndErrors() covers the other case. The test then follows what opening fills in: timeline
// range, bookmarks, status text and title.
void TestReplayWindow::opening()
{
    testsupport::TempFolder dir;
    QByteArray content = recording(5);
    ReplayBookmark b;
    b.id = "b1";
    b.t = 1700000001500000;
    b.name = "mark";
    content += Vynlog::bookmarkLine(b).toUtf8() + '\n';
    const QString path = dir.writeFile("five.vynlog", content);

    ReplayWindow w(ReplayServices{});
    bool sawDialog = false;
    // Fires as soon as events are processed, either inside openFile() if it does so, or in the
    // processEvents() call below. A dialog present at that moment would be noticed.
    QTimer::singleShot(0, &w, [&] { sawDialog = !w.findChildren<QProgressDialog *>().isEmpty(); });
    QString error;
    QVERIFY2(w.openFile(path, false, &error, true), qPrintable(error));
    QCoreApplication::processEvents();
    QVERIFY(!sawDialog);
    QCOMPARE(w.timeline()->startUs(), 1700000000000000);
    // Five events a second apart: the end is the time of the last event, 4 s after the start.
    QCOMPARE(w.timeline()->endUs(), 1700000004000000);
    QCOMPARE(w.document()->bookmarks().list().size(), 1);
    QCOMPARE(
        w.lastStatus(),
        QStringLiteral("Showing the first 4 of 5 ports; choose the others under View > Ports."));
    // Qt replaces [*] with the modified mark when it shows the title; windowTitle() returns the
    // text with the placeholder still in it.
    QCOMPARE(w.windowTitle(), QStringLiteral("five.vynlog[*] - Replay"));
    QVERIFY(!w.isWindowModified());

    // The timeline got the activity and the bookmarks: a marker is hit where the bookmark is.
    w.timeline()->resize(216, 48);
    const int x = w.timeline()->xOf(b.t);
    QCOMPARE(w.timeline()->bookmarkAt(QPoint(x, 3)), QStringLiteral("b1"));

    // A window takes one recording in its life. A second openFile() is refused with a message,
    // even for the same path.
    QVERIFY(!w.openFile(path, false, &error, true));
    QCOMPARE(error, QStringLiteral("This window already shows a recording."));

    // Four ports or fewer: no ports message.
    ReplayWindow four(ReplayServices{});
    QVERIFY(four.openFile(dir.writeFile("four.vynlog", recording(4)), false, nullptr, true));
    QVERIFY(four.lastStatus().isEmpty());
}

void TestReplayWindow::cancelAndErrors()
{
    testsupport::TempFolder dir;
    // Over one 4 MiB step, so the dialog gets a chance to be cancelled between steps.
    QByteArray content = header(ports(1));
    const QByteArray line = eventLine(1700000000000000, "p1", 0, QByteArray(3000, 'x'));
    while (content.size() < 9 * 1048576)
        content += line;
    const QString path = dir.writeFile("big.vynlog", content);

    ReplayWindow w(ReplayServices{});
    QString label;
    int minimum = -1;
    // openFile() does not return before the file is read, so the dialog can only be reached from a
    // timer that fires while openFile() processes events. If no dialog is found, the label stays
    // empty and the comparison below fails.
    QTimer::singleShot(0, &w, [&] {
        auto *dialog = w.findChild<QProgressDialog *>();
        if (!dialog)
            return;
        label = dialog->labelText();
        minimum = dialog->minimumDuration();
        dialog->cancel();
    });
    QString error;
    QVERIFY(!w.openFile(path, false, &error, false));
    QCOMPARE(label, QStringLiteral("Reading big.vynlog..."));
    QCOMPARE(minimum, 400);
    QCOMPARE(error, QStringLiteral("Reading big.vynlog was cancelled."));
    // No events are processed in between, so the dialog must already be destroyed when openFile()
    // returns, not merely hidden or scheduled for deletion.
    QVERIFY(w.findChildren<QProgressDialog *>().isEmpty());
    QVERIFY(!w.document());
    QCOMPARE(w.portCount(), 0);
    // The window stayed empty and can open the file now.
    QVERIFY2(w.openFile(path, false, &error, false), qPrintable(error));
    QVERIFY(w.findChildren<QProgressDialog *>().isEmpty());

    // A file that cannot be opened, and one whose reads fail.
    ReplayWindow missing(ReplayServices{});
    QVERIFY(!missing.openFile(dir.filePath("none.vynlog"), false, &error, true));
    QVERIFY(error.startsWith(QStringLiteral("Could not open ")));
    ReplayWindow unreadable(ReplayServices{});
    // Linux lets a process open this file, but reading from its start fails because address 0 is
    // not mapped. That gives a file that opens and then cannot be read, without special hardware
    // or permissions.
    QVERIFY(!unreadable.openFile(QStringLiteral("/proc/self/mem"), false, &error, false));
    QVERIFY(!error.isEmpty());
    QVERIFY(!unreadable.document());
    QVERIFY(unreadable.findChildren<QProgressDialog *>().isEmpty());
}

void TestReplayWindow::titleAndBanners()
{
    testsupport::TempFolder dir;
    // No header, three unreadable lines and a cut last line.
    const QByteArray content = eventLine(1700000000000000, "p1", 0, "a") + "not json\n" +
                               "{\"t\":\n" + "[1,2]\n" + eventLine(1700000001000000, "p1", 0, "b") +
                               "{\"t\":17000";
    ReplayWindow w(ReplayServices{});
    QVERIFY(w.openFile(dir.writeFile("bad.vynlog", content), false, nullptr, true));
    auto *banner = w.findChild<QLabel *>("replayNoticeBanner");
    QVERIFY(banner->isVisibleTo(&w));
    // Each notice takes a line of its own in a fixed order: missing header, unreadable lines, cut
    // ending.
    const QStringList lines = banner->text().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0),
             QStringLiteral(
                 "No header: port names and encodings are unknown, so data is shown in Hex."));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("3 line")), qPrintable(lines.at(1)));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("The recording ends mid-line")));

    w.setDisplayName("Session");
    QCOMPARE(w.windowTitle(), QStringLiteral("Session[*] - Replay"));
    QVERIFY(!w.isWindowModified());
    // document() gives only const access, so the cast lets the test add a bookmark behind the
    // window's back. The window is not told about it, hence the explicit refreshTitle() before the
    // modified flag is checked.
    const_cast<ReplayDocument *>(w.document())->bookmarks().add(1700000000500000, {}, "x", {});
    w.refreshTitle();
    QVERIFY(w.isWindowModified());

    // No header and no events: no notice at all.
    ReplayWindow empty(ReplayServices{});
    // An empty file still opens. The missing header is not mentioned, as there is no data whose
    // names or encoding could be in doubt.
    QVERIFY(empty.openFile(dir.writeFile("empty.vynlog", ""), false, nullptr, true));
    QVERIFY(!empty.findChild<QLabel *>("replayNoticeBanner")->isVisibleTo(&empty));
    QCOMPARE(empty.portCount(), 0);
}

void TestReplayWindow::timeZoneTip_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QByteArray>("viewer");
    QTest::addColumn<qint64>("firstT");
    QTest::addColumn<QString>("tip");
    // Noon in January and in July give the same zone two different offsets. The tip must use the
    // offset in force at the first event, not today's: Berlin is +01:00 in winter and +02:00 in
    // summer.
    const qint64 winter = utcUs(2024, 1, 15, 12, 0);
    const qint64 summer = utcUs(2024, 7, 15, 12, 0);
    QTest::newRow("Berlin in winter") << "Europe/Berlin" << QByteArray("America/New_York") << winter
                                      << "Recorded in Europe/Berlin (UTC+01:00)";
    QTest::newRow("Berlin in summer") << "Europe/Berlin" << QByteArray("UTC") << summer
                                      << "Recorded in Europe/Berlin (UTC+02:00)";
    QTest::newRow("west of UTC") << "America/New_York" << QByteArray("Europe/Berlin") << winter
                                 << "Recorded in America/New_York (UTC-05:00)";
    QTest::newRow("half hours") << "Asia/Kolkata" << QByteArray("UTC") << winter
                                << "Recorded in Asia/Kolkata (UTC+05:30)";
    QTest::newRow("UTC itself") << "UTC" << QByteArray("Europe/Berlin") << winter
                                << "Recorded in UTC (UTC+00:00)";
    // No tip when it would tell the viewer nothing new, nor when the recorded zone is missing or
    // unknown, as no offset can be given then.
    QTest::newRow("the viewer's zone")
        << "Europe/Berlin" << QByteArray("Europe/Berlin") << winter << "";
    QTest::newRow("unknown zone") << "Mars/Olympus_Mons" << QByteArray("UTC") << winter << "";
    QTest::newRow("no zone") << "" << QByteArray("UTC") << winter << "";
}

void TestReplayWindow::timeZoneTip()
{
    QFETCH(QString, recorded);
    QFETCH(QByteArray, viewer);
    QFETCH(qint64, firstT);
    QFETCH(QString, tip);
    // The viewer's zone has to be in place before the file is opened, since the tip compares it
    // with the recorded one.
    setZone(viewer);
    testsupport::TempFolder dir;
    const QByteArray content = headerIn(ports(1), recorded) + eventLine(firstT, "p1", 0, "a");
    ReplayWindow w(ReplayServices{});
    QVERIFY(w.openFile(dir.writeFile("zone.vynlog", content), false, nullptr, true));
    QCOMPARE(w.findChild<QLabel *>("replayTimeLabel")->toolTip(), tip);
    setZone("UTC");
}

// Panes cost far more than ports, so they are created only on demand. The test uses more ports
// than both limits, 4 panes at the start and 256 menu entries, and follows panes being added,
// hidden and shown again.
void TestReplayWindow::portsAreMadeWhenShown()
{
    testsupport::TempFolder dir;
    const int n = 3000;
    ReplayWindow w(ReplayServices{});
    QVERIFY(w.openFile(dir.writeFile("many.vynlog", recording(n)), false, nullptr, true));
    QCOMPARE(w.portCount(), n);
    auto *splitter = w.findChild<QSplitter *>("replayPortSplitter");
    QCOMPARE(splitter->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(w.view(i));
        QVERIFY(w.portShown(i));
    }
    // A null view means that the pane was never made, which is different from a hidden one.
    // Callers must check for it.
    QVERIFY(!w.view(4));
    QVERIFY(!w.portShown(4));
    QVERIFY(!w.view(n - 1));
    QCOMPARE(w.portsMenu()->actions().size(), 256);
    QCOMPARE(w.portsMenu()->actions().at(0)->text(),
             QStringLiteral("p1 · COM p1 · serial 115200 8N1"));
    QVERIFY(w.portsMenu()->actions().at(0)->isChecked());
    QVERIFY(!w.portsMenu()->actions().at(4)->isChecked());
    QVERIFY(w.findChild<QLabel *>("replayNoticeBanner")
                ->text()
                .contains(QStringLiteral(
                    "Only the first 256 of the 3000 ports in this file can be shown.")));

    // Checking a port under View > Ports makes its pane, in port order.
    w.portsMenu()->actions().at(9)->trigger();
    QVERIFY(w.view(9));
    QCOMPARE(splitter->count(), 5);
    // Port 6 is made after port 9 but must stand before it: the splitter then holds 0, 1, 2, 3, 6,
    // 9, so the two are at places 4 and 5.
    w.setPortShown(6, true);
    QCOMPARE(splitter->indexOf(w.view(6)), 4);
    QCOMPARE(splitter->indexOf(w.view(9)), 5);
    QCOMPARE(w.view(6)->objectName(), QStringLiteral("replayPortView_p7"));
    // Polled because the menu may catch up only when events run. The actions are fetched anew on
    // each try, so no pointer to a replaced one is kept.
    QTRY_VERIFY(w.portsMenu()->actions().at(9)->isChecked());
    // Hiding keeps the pane: its view stays non-null, and showing it again leaves the count at 6
    // instead of adding a second one.
    w.setPortShown(6, false);
    QVERIFY(!w.view(6)->isVisibleTo(&w));
    w.setPortShown(6, true);
    QCOMPARE(splitter->count(), 6);
    // Ports beyond the list can still be shown by code; out of range is ignored.
    w.setPortShown(n - 1, true);
    QVERIFY(w.view(n - 1));
    w.setPortShown(n, true);
    w.setPortShown(-1, true);
    // Runs while nearly all of the 3000 views are still null, so it must skip those. The final 7
    // panes are the first four plus ports 6, 9 and 2999; the two calls out of range added none.
    w.updatePortTitles();
    QCOMPARE(splitter->count(), 7);
}

void TestReplayWindow::nextPartNames_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("joined");
    // The next part must lie in the same folder as this one, so only a bare file name is joined.
    // Anything with a separator is refused, including a backslash, which Linux would allow within
    // a name. "." and ".." contain no separator and need their own rows.
    QTest::newRow("bare name") << "rec-2.vynlog" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent folder") << "../rec-2.vynlog" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("sub folder") << "sub/rec-2.vynlog" << false;
    QTest::newRow("backslash") << "..\\rec-2.vynlog" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
}

void TestReplayWindow::nextPartNames()
{
    QFETCH(QString, next);
    QFETCH(bool, joined);
    testsupport::TempFolder dir;
    const QString path = dir.writeFile(
        "rec-1.vynlog",
        recording(1) + Vynlog::endLine(1700000000000001, "split", next).toUtf8() + '\n');
    // Works on the names alone: rec-2.vynlog is never created, yet its path is returned. A refused
    // name gives an empty string.
    QCOMPARE(ReplayWindow::nextPartPath(path, next), joined ? dir.filePath(next) : QString());
    ReplayWindow w(ReplayServices{});
    QSignalSpy requested(&w, &ReplayWindow::openRequested);
    auto *open = w.findChild<QFrame *>("replayContinueBanner")->findChild<QPushButton *>();
    // click() works on a button in a hidden banner too, so this reaches the handler before there
    // is a document to ask for the next name.
    open->click(); // no document: nothing
    QVERIFY(requested.isEmpty());
    QVERIFY(w.openFile(path, false, nullptr, true));
    // The index keeps the name just as the file has it, even one that is refused. The refusal
    // shows only in the click, which then emits nothing.
    QCOMPARE(w.document()->index().endNext, next);
    open->click();
    // The window does not open the next part itself; it emits openRequested with the full path and
    // leaves the rest to the receiver.
    QCOMPARE(requested.size(), joined ? 1 : 0);
    if (joined)
        QCOMPARE(requested.at(0).at(0).toString(), dir.filePath(next));
}

void TestReplayWindow::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("quiet");
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(45);
    QByteArray noise(200000, Qt::Uninitialized);
    for (char &c : noise)
        c = char(rng.bounded(256));
    QByteArray cut = recording(3);
    // Without a header the ports come from the events alone, so 5000 different ids make a very
    // long port list out of small lines.
    QByteArray manyIds;
    for (int i = 0; i < 5000; ++i)
        manyIds += eventLine(1700000000000000 + i, QStringLiteral("x%1").arg(i), 0, "z");
    QTest::newRow("random bytes") << noise << false;
    QTest::newRow("random after a header") << QByteArray(header(ports(2)) + noise) << true;
    QTest::newRow("cut in the middle") << cut.left(cut.size() / 2) << true;
    QTest::newRow("thousands of ids") << manyIds << false;
    QTest::newRow("unknown zone") << QByteArray(headerIn(ports(2), "No/Where") +
                                                eventLine(1700000000000000, "p2", 0, "z"))
                                  << true;
    QTest::newRow("only line feeds") << QByteArray(100000, '\n') << true;
    // The rows mix both values of quiet, so damaged content is read with the progress dialog as
    // well as without it. This one holds 17 MiB without a single line feed, so the reader never
    // finds the end of a line.
    QTest::newRow("one long line") << QByteArray(17 * 1048576, 'a') << true;
}

void TestReplayWindow::damagedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, quiet);
    testsupport::TempFolder dir;
    ReplayWindow w(ReplayServices{});
    QString error;
    // Damage is no reason to refuse a file: openFile() must succeed for each row and show whatever
    // could be read.
    QVERIFY2(w.openFile(dir.writeFile("damaged.vynlog", content), false, &error, quiet),
             qPrintable(error));
    w.show();
    QCoreApplication::processEvents();
    QVERIFY(w.findChild<QSplitter *>("replayPortSplitter")->count() <= 4);
    // Views exist for exactly the first four ports, or fewer if the file has fewer, however many
    // ids the damaged content yields.
    for (int i = 0; i < w.portCount(); ++i)
        QCOMPARE(w.view(i) != nullptr, i < 4);
    // These two only have to return without crashing on such a port list; their result is not
    // checked.
    w.updatePortTitles();
    w.rebuildPortsMenu();
}

// Feeds the views by hand, with the test reading the events in place of playback, and then checks
// the text and plot they end up with.
void TestReplayWindow::panesFedThroughApply()
{
    // Five ports, activity over a minute, two bookmarks and a cut last line for the banner.
    testsupport::TempFolder dir;
    QList<SessionExport::PortInfo> list = ports(5);
    list[0].rxFormat = list[0].txFormat = "text";
    list[1].rxFormat = "text";
    QByteArray content = header(list);
    const qint64 t0 = utcUs(2024, 3, 1, 9, 30);
    // 240 events a quarter of a second apart, dealt out in turn, give each of the five ports 48.
    // Every seventh one, from i = 3, has direction 1 instead of 0.
    for (int i = 0; i < 240; ++i) {
        const qint64 t = t0 + qint64(i) * 250000;
        const int p = i % 5;
        // The second port sends two numbers separated by a comma, which gives its plot values to
        // draw; the others send readable text.
        const QByteArray data =
            p == 1 ? QByteArray::number(i % 17) + "," + QByteArray::number((i * 7) % 23) + "\n"
                   : "temp=" + QByteArray::number(20 + i % 9) + "\r\n";
        content += eventLine(t, QStringLiteral("p%1").arg(p + 1), i % 7 == 3 ? 1 : 0, data);
        if (i == 100)
            content += eventLine(t, "p1", 2, "door opened");
    }
    ReplayBookmark a{"b1", t0 + 20000000, {}, "warm-up done", {}};
    ReplayBookmark b{"b2", t0 + 45000000, "p2", "spike", {}};
    // The last line stops in the middle, without a line feed, which is what makes the notice
    // banner appear.
    content += Vynlog::bookmarksLine({a, b}, t0).toUtf8() + "\n{\"t\":1";
    ReplayServices services;
    services.displayFormat = SettingsService::defaultFormatSettings();
    ReplayWindow w(services);
    QVERIFY(w.openFile(dir.writeFile("bench-test.vynlog", content), false, nullptr, true));
    w.view(1)->setPlotVisible(true);
    // The reader gets a pointer to the index inside the window's document, so the window must
    // outlive it. Declaring it after w ensures that.
    ReplayReader reader(w.document()->openDevice(), &w.document()->index());
    ReplayEvent e;
    int applied = 0;
    // peek() leaves the event in place and pop() moves on, so pop() must run for events without a
    // view as well, or the loop would never end.
    while (reader.peek(&e)) {
        // The fifth port has no pane and its 48 events are passed over. That leaves 192 events and
        // the note, 193 in all, well above the 150 asked for below.
        if (ReplayPortView *v = w.view(e.port)) {
            v->apply(e);
            ++applied;
        }
        reader.pop();
    }
    // Called once per view after the whole feed, and before the text and plot are looked at.
    for (int i = 0; i < 4; ++i)
        w.view(i)->afterBatch();
    QVERIFY(applied > 150);
    QVERIFY(w.view(0)->receiveView()->toPlainText().contains("door opened"));
    QVERIFY(w.view(0)->receiveView()->toPlainText().contains("temp="));
    // The second port has the events i = 1, 6, 11 up to 236, 48 in all. Six of them (31, 66, 101,
    // 136, 171 and 206) leave the remainder 3 when divided by 7 and so are not received ones: 48 -
    // 6 = 42.
    QCOMPARE(w.view(1)->plot()->buffer().count(), 42); // its received events
    QVERIFY(w.findChild<QLabel *>("replayNoticeBanner")->isVisibleTo(&w));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(200);
    // Saves a picture of the filled window when the variable names a file. Unset, it changes
    // nothing; set to a path that cannot be written, it fails the test.
    const QByteArray shot = qgetenv("PELORIN_REPLAY_SCREENSHOT");
    if (!shot.isEmpty())
        QVERIFY(w.grab().save(QString::fromLocal8Bit(shot)));
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a source file
// and not in a header; without it the class's meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestReplayWindow)
#include "tst_replay_window.moc"
