/*
 * Drives a plot panel from the outside: bytes go in through ingest, and the results are read back
 * from its buffer, view, configuration, status text and statistics table. A fixture owns the panel
 * together with a settable clock, which makes row times and rates exact, and it calls the refresh
 * tick by hand instead of waiting for a timer. Child widgets are looked up by object name, so
 * those names are part of what is tested. User actions are imitated through widget calls and
 * emitted signals. The default locale is process-wide state that some tests change, so it is
 * restored after each test.
 */
#include "plot/plot_panel.h"

#include "plot/plot_view.h"

#include "support/test_support.h"
#include "ui/one_line_combo_box.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSplitter>
#include <QTranslator>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Takes the configuration by value, so the caller's copy keeps its own visible flag. A
// default-constructed PlotConfig has the plot off, which is what nothingParsedWhilePlotIsOff
// relies on.
PlotConfig shown(PlotConfig c = {})
{
    c.visible = true;
    return c;
}

// A panel with the plot switched on and a clock the test sets.
struct Fixture
{
    // Read by the lambda handed to the panel. It is declared before the panel, so it outlives it
    // during destruction.
    double now = 0;
    PlotPanel panel;

    // With timeSource false the panel falls back to its own running clock, and setting now has no
    // effect on the stamps.
    explicit Fixture(const PlotConfig &config = shown(), bool timeSource = true)
    {
        panel.setConfig(config);
        // The lambda captures this, so the panel reads whatever now holds at the moment it asks,
        // and the fixture has to stay at one address.
        if (timeSource)
            panel.setTimeSource([this] { return now; });
        panel.resize(1000, 400);
    }

    // A missing child ends the whole run through qFatal, so callers can use the result without a
    // null check. The type has to match as well as the name, because findChild filters by both.
    template <typename T> T *child(const char *name)
    {
        T *w = panel.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QTableWidget *table() { return child<QTableWidget>("plotStatsTable"); }
    QString status() { return child<QLabel>("plotStatus")->text(); }
    // The clock is set before ingest because the rows are stamped while they are being taken in.
    // Without a peer argument the bytes belong to the stream of the null peer name.
    void feed(const QByteArray &bytes, double at, const QString &peer = {})
    {
        now = at;
        panel.ingest(bytes, peer);
    }
    // Runs the pacing until the statistics were refreshed once more.
    void refreshStats()
    {
        // The statistics follow every 8th tick, so 8 ticks in a row contain exactly one refresh,
        // wherever the count stood before.
        for (int i = 0; i < 8; ++i)
            panel.onRefreshTick();
    }
    QList<double> times() const
    {
        QList<double> t;
        const PlotBuffer &b = panel.buffer();
        // Rows are addressed by a running index that goes on counting when old rows drop out. The
        // oldest one held is total minus count: with 10 rows seen and 4 held, the loop visits 6 to
        // 9.
        for (qint64 i = b.total() - b.count(); i < b.total(); ++i)
            t << b.timeAt(i);
        return t;
    }
    // Gives the held rows oldest first, each as wide as the buffer's present channel count. A row
    // that had fewer values than that shows NaN in the remaining places, so comparing it with
    // QCOMPARE would fail on the NaN.
    QList<QList<double>> rows() const
    {
        QList<QList<double>> out;
        const PlotBuffer &b = panel.buffer();
        for (qint64 i = b.total() - b.count(); i < b.total(); ++i) {
            QList<double> row;
            for (int c = 0; c < b.channelCount(); ++c)
                row << b.value(c, i);
            out << row;
        }
        return out;
    }
    // Picks an entry of a combo box the way a click does.
    void choose(const char *box, int data)
    {
        auto *combo = child<QComboBox>(box);
        const int index = combo->findData(data);
        // QVERIFY returns from this helper alone. The failure is recorded, but the calling test
        // runs on with the old choice.
        QVERIFY(index >= 0);
        combo->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which Qt reserves for a choice made
        // by the user, so it is emitted here by hand.
        emit combo->activated(index);
    }
    QStringList cells(int row)
    {
        QStringList out;
        // A cell without an item reads as "?", which keeps it apart from the "-" the panel writes
        // for a channel without values.
        for (int c = 0; c < table()->columnCount(); ++c)
            out << (table()->item(row, c) ? table()->item(row, c)->text() : QStringLiteral("?"));
        return out;
    }
};

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    // Installed as an event filter on the watched widget. Returning false passes the event on, so
    // the widget still paints as usual while it is counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Compares with a tolerance of 1e-9, since times such as 12.3 - 0.4 are not exact in binary. NaN
// equals nothing, itself included, so two NaNs at the same place are matched explicitly.
bool sameDoubles(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i]))
            return false;
        if (!std::isnan(a[i]) && std::abs(a[i] - b[i]) > 1e-9)
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, which then runs once per row.
class TestPlotPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void timesOnATimeSource_data();
    void timesOnATimeSource();
    void ownClockStartsWithTheFirstRows();
    void onePartialLinePerPeer();
    void nothingParsedWhilePlotIsOff();
    void resetStreamKeepsTheSamples();
    void clearForgetsSamplesAndLearnedNames();
    void configChangesOnlyOnRealChange();
    void anotherFormEmptiesTheData();
    void axisChangeResetsTheWindow();
    void autoYOffKeepsTheShownRange();
    void backToLiveOnDoubleClickRequest();
    void expressionFeedback();
    void windowBoxEntries_data();
    void windowBoxEntries();
    void channelNamesByPrecedence();
    void emptyHintFollowsTheForm();
    void tickRepaintsOnlyAfterNewRows();

    void statisticsOfTheRowsInView();
    void statisticsCellsWrittenOnlyOnChange();
    void statisticsColumnsSizedOncePerRefresh();
    void openNameEditorIsNotOverwritten();
    void closingWithAnOpenNameEditor();
    void tickingChannelsHidesThem();
    void renamingChannels();
    void statusLine();
    void rates_data();
    void rates();
    void readableInANarrowPanel_data();
    void readableInANarrowPanel();
    void chosenTableWidthIsKept();
};

void TestPlotPanel::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Runs after each test function and data row, also when a check failed and returned early, so a
// German locale set by one test can't change the texts another one expects.
void TestPlotPanel::cleanup()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The last row of a chunk gets the arrival time and the earlier ones step back from it. The
// expected times fit a step of the gap since the previous row divided by the row count, at most
// 0.1 s. For 5 rows at 3.0 after 1.0 that is 2.0 / 5 = 0.4, cut to 0.1, so 2.6 to 3.0. For 2 rows
// at 1.2 after 1.0 it is 0.2 / 2 = 0.1, so 1.1 and 1.2.
void TestPlotPanel::timesOnATimeSource_data()
{
    QTest::addColumn<double>("before"); // time of an earlier one-row chunk, or -1 for none
    QTest::addColumn<double>("now");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<double>>("times");
    QTest::newRow("first chunk at 12.3 s")
        << -1.0 << 12.3 << 5 << QList<double>{11.9, 12.0, 12.1, 12.2, 12.3};
    QTest::newRow("5 rows at 3.0 s after 1.0 s")
        << 1.0 << 3.0 << 5 << QList<double>{1.0, 2.6, 2.7, 2.8, 2.9, 3.0};
    QTest::newRow("2 rows at 1.2 s after 1.0 s") << 1.0 << 1.2 << 2 << QList<double>{1.0, 1.1, 1.2};
    // Time may not run backwards in the buffer. A source that drops from 5.0 to 4.0 leaves no gap
    // to spread the rows over, so all three land on 5.0.
    QTest::newRow("a source going back gives the last time")
        << 5.0 << 4.0 << 3 << QList<double>{5.0, 5.0, 5.0, 5.0};
    QTest::newRow("first chunk at 0.2 s: never before 0")
        << -1.0 << 0.2 << 2 << QList<double>{0.1, 0.2};
}

void TestPlotPanel::timesOnATimeSource()
{
    QFETCH(double, before);
    QFETCH(double, now);
    QFETCH(int, rows);
    QFETCH(QList<double>, times);
    Fixture f;
    // The chunk under test follows the earlier row in the same panel, so the first entry of the
    // expected times is that earlier row.
    if (before >= 0)
        f.feed("7\n", before);
    f.feed(QByteArray("1\n").repeated(rows), now);
    QVERIFY2(sameDoubles(f.times(), times), qPrintable(QString::number(f.times().last())));
}

void TestPlotPanel::ownClockStartsWithTheFirstRows()
{
    Fixture f(shown(), false);
    QThread::msleep(30); // the panel's clock must not run from construction
    f.panel.ingest("1\n2\n3\n", {});
    const QList<double> t = f.times();
    QCOMPARE(t.size(), 3);
    // After the 30 ms pause, a clock running since construction would put the last row at 0.03 or
    // later, above the 0.02 limit.
    for (double v : t)
        QVERIFY2(v >= 0 && v < 0.02, qPrintable(QString::number(v)));
    QThread::msleep(60);
    f.panel.ingest("4\n", {});
    // The pause was 60 ms and the bound is 50 ms, which leaves room for timer granularity. There
    // is no upper bound, because a loaded machine may sleep longer.
    QVERIFY(f.times().last() >= 0.05);
}

// Three senders interleave, each with its line split in two. One shared remainder would join the
// pieces to "1,5,9,2" and give a single first row of four values. The null peer name counts as a
// stream of its own.
void TestPlotPanel::onePartialLinePerPeer()
{
    Fixture f;
    f.feed("1,", 0.1, QStringLiteral("a"));
    f.feed("5,", 0.1, QStringLiteral("b"));
    f.feed("9,", 0.1, QString());
    f.feed("2\n", 0.2, QStringLiteral("a"));
    f.feed("6\n", 0.3, QStringLiteral("b"));
    f.feed("10\n", 0.4, QString());
    const QList<QList<double>> rows = f.rows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), (QList<double>{1, 2}));
    QCOMPARE(rows.at(1), (QList<double>{5, 6}));
    QCOMPARE(rows.at(2), (QList<double>{9, 10}));
}

void TestPlotPanel::nothingParsedWhilePlotIsOff()
{
    Fixture f(PlotConfig{}, false);
    f.panel.ingest("1,2\n3,", {});
    f.panel.ingest("hello\n", {});
    // Neither the complete line "1,2" nor the unreadable "hello" leaves a trace: with the plot
    // off, bytes are dropped before parsing and so don't count as skipped either.
    QCOMPARE(f.panel.buffer().count(), 0);
    QCOMPARE(f.panel.skippedTotal(), 0);

    QThread::msleep(60);
    f.panel.setConfig(shown());
    f.panel.ingest("4\n", {});
    // No half line was kept from before, and the clock starts only now.
    QCOMPARE(f.rows(), (QList<QList<double>>{{4}}));
    QVERIFY(f.times().at(0) < 0.05);
}

// Resetting the stream drops the unfinished "3," but not the rows already stored. If the remainder
// survived, the next chunk would complete it to the row 3, 4.
void TestPlotPanel::resetStreamKeepsTheSamples()
{
    Fixture f;
    f.feed("1,2\n3,", 0.5);
    f.panel.resetStream();
    f.feed("4\n", 0.6);
    QCOMPARE(f.rows().size(), 2);
    QCOMPARE(f.rows().at(0), (QList<double>{1, 2}));
    QCOMPARE(f.rows().at(1).at(0), 4.0);
    // The buffer already has two channels, so a row with one value is filled up with NaN instead
    // of narrowing the earlier data.
    QVERIFY(std::isnan(f.rows().at(1).at(1)));
    QCOMPARE(f.times().at(0), 0.5); // stamps and counters go on
    QCOMPARE(f.times().at(1), 0.6);
}

void TestPlotPanel::clearForgetsSamplesAndLearnedNames()
{
    Fixture f;
    f.panel.view()->setMeasuring(true);
    f.panel.view()->setCursors(true, 1, true, 2);
    // One readable line and one unreadable line, so that both the learned names and the skip
    // counter have something to lose.
    f.feed("temp:1 hum:2\nbad\n", 3.0);
    QCOMPARE(f.panel.channelName(0), QStringLiteral("temp"));
    QCOMPARE(f.panel.skippedTotal(), 1);
    f.panel.clear();
    QCOMPARE(f.panel.buffer().count(), 0);
    QCOMPARE(f.panel.buffer().channelCount(), 0);
    // With the learned name gone the channel falls back to its numbered name, which counts from 1
    // while the index counts from 0.
    QCOMPARE(f.panel.channelName(0), QStringLiteral("CH1"));
    QCOMPARE(f.panel.skippedTotal(), 0);
    QVERIFY(!f.panel.view()->cursorASet());
    // Clearing takes the cursors away, since they mark positions in the data, but leaves the
    // measuring mode and the configuration as the user set them.
    QVERIFY(f.panel.view()->measuring());
    QCOMPARE(f.table()->rowCount(), 0);
    QVERIFY(f.panel.config().visible);
    // The clock restarts: the first rows after a clear start a new batch from 0.
    f.feed("5\n", 9.0);
    QCOMPARE(f.times(), QList<double>{9.0});
}

// A configuration set by the host is applied silently, while a change that starts in the view is
// reported. Reporting the host's own change back to it would invite a loop between the two.
void TestPlotPanel::configChangesOnlyOnRealChange()
{
    Fixture f;
    QSignalSpy spy(&f.panel, &PlotPanel::configChanged);
    PlotConfig c = f.panel.config();
    c.window = 5000;
    c.channelNames = {QStringLiteral("x")};
    f.panel.setConfig(c);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.panel.view()->window(), 5000);

    emit f.panel.view()->windowRequested(1250);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(f.panel.config().window, 1250);
    QCOMPARE(f.panel.view()->window(), 1250);
    emit f.panel.view()->windowRequested(1250); // the same request again
    QCOMPARE(spy.count(), 1);

    emit f.panel.view()->yRangeRequested(2, 4);
    // Switching automatic scaling off and storing both limits arrives as one signal, so a listener
    // doesn't see a half-updated range.
    QCOMPARE(spy.count(), 2);
    QVERIFY(!f.panel.config().autoScale);
    QCOMPARE(f.panel.config().yMin, 2.0);
    QCOMPARE(f.panel.config().yMax, 4.0);
    QVERIFY(!f.panel.view()->autoScale());
    QCOMPARE(f.panel.view()->yMax(), 4.0);
    QVERIFY(!f.child<QToolButton>("plotAutoScaleButton")->isChecked());
    // A request from the view changes its own fields in the stored configuration. The names set
    // earlier have to come through untouched.
    QCOMPARE(f.panel.config().channelNames, QStringList{QStringLiteral("x")});
}

void TestPlotPanel::anotherFormEmptiesTheData()
{
    Fixture f;
    f.feed("1,2,3\nnoise\n", 1.0);
    f.refreshStats();
    QCOMPARE(f.table()->rowCount(), 3);
    QSignalSpy spy(&f.panel, &PlotPanel::configChanged);

    f.choose("plotFormatBox", int(PlotFormat::Text)); // already chosen
    QCOMPARE(spy.count(), 0);
    // One row is held, since "noise" was skipped. Choosing the form that is already active must
    // not throw that row away.
    QCOMPARE(f.panel.buffer().count(), 1);

    f.choose("plotFormatBox", int(PlotFormat::JustFloat));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(f.panel.config().format, PlotFormat::JustFloat);
    QCOMPARE(f.panel.buffer().count(), 0);
    QCOMPARE(f.panel.buffer().channelCount(), 0);
    QCOMPARE(f.panel.skippedTotal(), 0);
    QCOMPARE(f.table()->rowCount(), 0);
    // The table and the status line are empty without a single tick, so a change of form refreshes
    // them at once.
    QVERIFY(f.status().startsWith(QStringLiteral("0 channel(s)")));

    // The new parsers read frames.
    QByteArray frame;
    for (float v : {1.5f, -2.0f}) {
        char b[4];
        // Copies the float in the byte order of the machine. The frames are little-endian, so this
        // builds valid input on a little-endian host.
        memcpy(b, &v, 4);
        frame.append(b, 4);
    }
    // The length is given explicitly because the bytes start with zeros, at which a plain C string
    // would end.
    const QByteArray tail("\x00\x00\x80\x7f", 4);
    // The leading tail gives the parser a known frame boundary. What follows is one frame of two
    // floats, closed by the second tail.
    f.feed(tail + frame + tail, 2.0);
    QCOMPARE(f.rows(), (QList<QList<double>>{{1.5, -2.0}}));
}

// The window is counted in samples on one axis and in milliseconds on the other, so a number can't
// be carried across. Changing the axis sets the default of the new one: 10000 is shown as "10 s",
// and 1000 as "1,000 samples".
void TestPlotPanel::axisChangeResetsTheWindow()
{
    Fixture f;
    f.feed("1\n2\n", 1.0);
    auto *windowBox = f.child<QComboBox>("plotWindowBox");
    f.choose("plotXAxisBox", int(PlotXAxis::Time));
    QCOMPARE(f.panel.config().xAxis, PlotXAxis::Time);
    QCOMPARE(f.panel.config().window, 10000);
    QCOMPARE(f.panel.view()->xAxis(), PlotXAxis::Time);
    QCOMPARE(windowBox->currentText(), QStringLiteral("10 s"));
    QCOMPARE(f.panel.buffer().count(), 2); // data stays

    f.choose("plotXAxisBox", int(PlotXAxis::Samples));
    QCOMPARE(f.panel.config().window, 1000);
    QCOMPARE(windowBox->currentText(), QStringLiteral("1,000 samples"));

    // The entry "All" carries the value 0, which stands for the whole buffer.
    f.choose("plotWindowBox", 0);
    QCOMPARE(f.panel.config().window, 0);
    QCOMPARE(f.panel.view()->window(), 0);
}

void TestPlotPanel::autoYOffKeepsTheShownRange()
{
    Fixture f;
    f.feed("0\n10\n20\n", 1.0);
    f.panel.view()->resize(600, 300);
    QImage image(f.panel.view()->size(), QImage::Format_RGB32);
    // Rendering into an image makes the view paint although the panel is not on screen. The values
    // run from 0 to 20, and a margin of 1 on both sides gives -1 to 21.
    f.panel.view()->render(&image); // the range on screen: -1 to 21
    const PlotYRange on = f.panel.view()->shownYRange();
    QCOMPARE(on.lower, -1.0);
    QCOMPARE(on.upper, 21.0);
    auto *autoY = f.child<QToolButton>("plotAutoScaleButton");
    QVERIFY(autoY->isChecked());
    autoY->click();
    QVERIFY(!f.panel.config().autoScale);
    // Switching automatic scaling off freezes the range that was last drawn, so the curve doesn't
    // jump at the click.
    QCOMPARE(f.panel.config().yMin, -1.0);
    QCOMPARE(f.panel.config().yMax, 21.0);
    autoY->click();
    QVERIFY(f.panel.config().autoScale);
    QCOMPARE(f.panel.config().yMin, -1.0); // the fixed range is remembered
}

// One reset request undoes two separate states, the pause from the drag and the fixed vertical
// range. The pause button has to follow the view even though nobody clicked it.
void TestPlotPanel::backToLiveOnDoubleClickRequest()
{
    Fixture f;
    f.feed("1\n", 1.0);
    auto *pause = f.child<QToolButton>("plotPauseButton");
    emit f.panel.view()->pauseRequested(true); // a drag
    QVERIFY(pause->isChecked());
    QVERIFY(f.panel.view()->paused());
    emit f.panel.view()->yRangeRequested(0, 5);
    emit f.panel.view()->resetRequested();
    QVERIFY(!pause->isChecked());
    QVERIFY(!f.panel.view()->paused());
    QVERIFY(f.panel.config().autoScale);
}

void TestPlotPanel::expressionFeedback()
{
    Fixture f;
    auto *edit = f.child<QLineEdit>("plotRegexEdit");
    // The panel is not shown in this test, so isVisible would be false for every child. isHidden
    // tells whether the field itself was hidden explicitly.
    QVERIFY(edit->isHidden());
    const QString groups = QStringLiteral("Each capture group is a channel; a named group names "
                                          "it. Without groups, every match in the line is a "
                                          "channel.");
    PlotConfig c = shown();
    c.format = PlotFormat::Regex;
    // The group is not closed, so the expression can't compile. It is still stored and shown as
    // typed, which lets the user go on editing it.
    c.regex = QStringLiteral("T=(");
    f.panel.setConfig(c);
    QVERIFY(!edit->isHidden());
    QCOMPARE(edit->text(), QStringLiteral("T=("));
    QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Text), QColor(0xd0, 0x30, 0x30));
    // Both colour groups are checked because a widget in a window without focus draws with the
    // inactive one, and the warning must remain visible there.
    QCOMPARE(edit->palette().color(QPalette::Inactive, QPalette::Text), QColor(0xd0, 0x30, 0x30));
    const QString error = QRegularExpression(c.regex).errorString();
    QVERIFY(!error.isEmpty());
    QCOMPARE(edit->toolTip(), QStringLiteral("Invalid expression: %1").arg(error));
    f.feed("T=1\n", 1.0);
    QCOMPARE(f.panel.buffer().count(), 0);
    // With an invalid expression no line can match, so the input counts as skipped instead of
    // creating a row.
    QCOMPARE(f.panel.skippedTotal(), 1);
    QCOMPARE(f.panel.view()->emptyHint(),
             QStringLiteral("Waiting for lines that match the expression."));

    // Typing mends it: the samples so far stay, the parsers take the new expression.
    QSignalSpy spy(&f.panel, &PlotPanel::configChanged);
    // setText emits textChanged but not textEdited or editingFinished, so the panel has to pick up
    // the new expression from the change of text itself.
    edit->setText(QStringLiteral("T=(?<T>[-\\d.]+)"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(f.panel.config().regex, QStringLiteral("T=(?<T>[-\\d.]+)"));
    QCOMPARE(edit->toolTip(), groups);
    QVERIFY(edit->palette().color(QPalette::Active, QPalette::Text) != QColor(0xd0, 0x30, 0x30));
    f.feed("T=21.5\n", 2.0);
    QCOMPARE(f.rows(), (QList<QList<double>>{{21.5}}));
    QCOMPARE(f.panel.channelName(0), QStringLiteral("T"));

    // An invalid expression is only flagged while the form is Regex.
    c.format = PlotFormat::Text;
    // c still holds the broken "T=(", so this shows that the form decides about the warning and
    // not just the expression.
    f.panel.setConfig(c);
    QCOMPARE(edit->toolTip(), groups);
    QVERIFY(edit->isHidden());
}

// A window missing from the fixed list is inserted in order of size, so 1250 lands between 1,000
// and 2,000, and 90000 goes after 50,000. "All" has the value 0 but still stays last. Times are
// given in milliseconds and shown in seconds, with two decimals when they are not whole: 2500
// becomes "2.50 s".
void TestPlotPanel::windowBoxEntries_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("window");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("selected");
    QTest::newRow("samples, a wheel window")
        << "en_US" << 0 << 1250 << QStringList{"100 samples",    "500 samples",    "1,000 samples",
                                               "1,250 samples",  "2,000 samples",  "5,000 samples",
                                               "10,000 samples", "50,000 samples", "All"}
        << "1,250 samples";
    QTest::newRow("samples, beyond the list: All stays last")
        << "en_US" << 0 << 90000
        << QStringList{"100 samples",    "500 samples",    "1,000 samples",
                       "2,000 samples",  "5,000 samples",  "10,000 samples",
                       "50,000 samples", "90,000 samples", "All"}
        << "90,000 samples";
    QTest::newRow("time, 2500 ms")
        << "en_US" << 1 << 2500
        << QStringList{"1 s", "2.50 s", "5 s", "10 s", "30 s", "60 s", "300 s", "All"} << "2.50 s";
    QTest::newRow("time, whole buffer")
        << "en_US" << 1 << 0 << QStringList{"1 s", "5 s", "10 s", "30 s", "60 s", "300 s", "All"}
        << "All";
    QTest::newRow("time, German notation")
        << "de_DE" << 1 << 2500
        << QStringList{"1 s", "2,50 s", "5 s", "10 s", "30 s", "60 s", "300 s", "All"} << "2,50 s";
    QTest::newRow("samples, German grouping")
        << "de_DE" << 0 << 1000
        << QStringList{"100 samples",   "500 samples",    "1.000 samples",  "2.000 samples",
                       "5.000 samples", "10.000 samples", "50.000 samples", "All"}
        << "1.000 samples";
}

void TestPlotPanel::windowBoxEntries()
{
    QFETCH(QString, locale);
    QFETCH(int, axis);
    QFETCH(int, window);
    QFETCH(QStringList, entries);
    QFETCH(QString, selected);
    // Set before the fixture is built, because the panel writes the entries of the box with the
    // default locale while it is being configured.
    QLocale::setDefault(QLocale(locale));
    PlotConfig c = shown();
    c.xAxis = PlotXAxis(axis);
    c.window = window;
    Fixture f(c);
    auto *box = f.child<QComboBox>("plotWindowBox");
    QStringList got;
    for (int i = 0; i < box->count(); ++i)
        got << box->itemText(i);
    QCOMPARE(got, entries);
    QCOMPARE(box->currentText(), selected);
    // The value behind the selected entry must be the exact window and not the nearest one from
    // the fixed list.
    QCOMPARE(box->currentData().toInt(), window);
}

void TestPlotPanel::channelNamesByPrecedence()
{
    Fixture f;
    f.feed("temp:21.5 hum:40\n", 1.0);
    // This line comes from a second peer and has three values, so it widens the data to three
    // channels without touching the two names learned before.
    f.feed("1,2,3\n", 1.0, QStringLiteral("other")); // positional: learns no names
    QCOMPARE(f.panel.channelName(0), QStringLiteral("temp"));
    QCOMPARE(f.panel.channelName(1), QStringLiteral("hum"));
    QCOMPARE(f.panel.channelName(2), QStringLiteral("CH3"));
    QCOMPARE(f.panel.view()->channelNames(),
             (QStringList{QStringLiteral("temp"), QStringLiteral("hum"), QStringLiteral("CH3")}));

    PlotConfig c = f.panel.config();
    // Names are looked up per channel: first the configured one, then the learned one, then the
    // number. An empty entry means no choice, so channel 1 stays "hum" while channel 0 becomes
    // "speed".
    c.channelNames = {QStringLiteral("speed"), QString(), QString(), QStringLiteral("extra")};
    f.panel.setConfig(c);
    QCOMPARE(f.panel.channelName(0), QStringLiteral("speed")); // the user's name wins
    QCOMPARE(f.panel.channelName(1), QStringLiteral("hum"));   // empty: the learned one
    QCOMPARE(f.panel.view()->channelNames().size(), 4);        // names beyond the data too
    QCOMPARE(f.panel.view()->channelNames().at(3), QStringLiteral("extra"));
    // No tick ran since setConfig, so the table takes over new names immediately.
    QCOMPARE(f.cells(0).at(0), QStringLiteral("speed"));
}

void TestPlotPanel::emptyHintFollowsTheForm()
{
    Fixture f;
    QVERIFY(f.panel.view()->emptyHint().startsWith(
        QStringLiteral("Waiting for samples. Print one line per sample, such as \"1.5,-0.2,3\"")));
    PlotConfig c = shown();
    c.format = PlotFormat::JustFloat;
    f.panel.setConfig(c);
    QCOMPARE(f.panel.view()->emptyHint(),
             QStringLiteral("Waiting for JustFloat frames: little-endian floats, one per channel, "
                            "then 00 00 80 7F."));
    // The expression is still empty here, which asks the user to enter one. Once an expression is
    // set, the hint speaks of waiting for matching lines instead, as expressionFeedback checks.
    c.format = PlotFormat::Regex;
    f.panel.setConfig(c);
    QCOMPARE(f.panel.view()->emptyHint(),
             QStringLiteral("Enter a regular expression above. Each capture group becomes a "
                            "channel."));
}

void TestPlotPanel::tickRepaintsOnlyAfterNewRows()
{
    Fixture f;
    auto *timer = f.child<QTimer>("plotRefreshTimer");
    QVERIFY(!timer->isActive());
    f.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.panel));
    QVERIFY(timer->isActive()); // runs while shown
    QCOMPARE(timer->interval(), 33);
    timer->stop(); // the test drives the ticks itself
    // Delivers the paints left over from showing the window before the counter is installed.
    // Otherwise they would be counted against the first tick.
    QCoreApplication::processEvents();
    PaintCounter counter;
    f.panel.view()->installEventFilter(&counter);

    f.panel.onRefreshTick();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    f.feed("1\n2\n", 1.0);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0); // ingest itself never repaints
    f.panel.onRefreshTick();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 1);
    f.panel.onRefreshTick();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 1);
    f.panel.view()->removeEventFilter(&counter);

    // The statistics follow every 8th tick (at once only when the channels change).
    f.feed("3\n", 2.0);
    // The first chunk created a channel, which refreshed the statistics at once, so they show 2
    // samples. The third row changes no channel and has to wait for its turn.
    QVERIFY(f.status().contains(QStringLiteral("2 samples held")));
    int ticks = 0;
    // Ticks until the refresh has just happened, which fixes the phase for the next check: from
    // here 7 ticks must change nothing and the 8th must. The limit of 20 ends the loop if no
    // refresh comes.
    while (!f.status().contains(QStringLiteral("3 samples held")) && ticks < 20) {
        f.panel.onRefreshTick();
        ++ticks;
    }
    QVERIFY(ticks >= 1 && ticks <= 8);
    f.feed("4\n", 3.0);
    for (int i = 0; i < 7; ++i) {
        f.panel.onRefreshTick();
        QVERIFY(f.status().contains(QStringLiteral("3 samples held")));
    }
    f.panel.onRefreshTick();
    QVERIFY(f.status().contains(QStringLiteral("4 samples held")));

    f.panel.hide();
    QVERIFY(!timer->isActive());
}

void TestPlotPanel::statisticsOfTheRowsInView()
{
    Fixture f;
    QCOMPARE(f.table()->rowCount(), 0);
    QCOMPARE(f.status(), QStringLiteral("0 channel(s) · 0 samples/s · 0 samples held"));
    QStringList headers;
    for (int c = 0; c < f.table()->columnCount(); ++c)
        headers << f.table()->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"Channel", "Last", "Mean", "Min", "Max", "P-P", "Std Dev"}));

    f.feed("2,nan,1234567\n4,nan,0.5\n", 1.0);
    QCOMPARE(f.table()->rowCount(), 3); // at once: the channels changed
    // Over 2 and 4 the mean is 3 and both values lie 1 away from it, so the deviation is 1. It
    // divides by the number of rows; dividing by one less would give 1.41421.
    QCOMPARE(f.cells(0), (QStringList{"CH1", "4", "3", "2", "4", "2", "1"}));
    // The channel holds nothing but NaN. NaN is left out of the statistics, and with no value
    // remaining the cells show a dash.
    QCOMPARE(f.cells(1), (QStringList{"CH2", "-", "-", "-", "-", "-", "-"}));
    QCOMPARE(f.cells(2).at(3), QStringLiteral("0.5"));
    // Numbers are written with six significant digits, so 1234567 is rounded and switches to the
    // exponent form.
    QCOMPARE(f.cells(2).at(4), QStringLiteral("1.23457e+06"));
    QTableWidgetItem *name = f.table()->item(0, 0);
    QCOMPARE(name->checkState(), Qt::Checked);
    QCOMPARE(name->foreground().color(), PlotView::channelColor(0));
    QCOMPARE(f.table()->item(1, 0)->foreground().color(), PlotView::channelColor(1));
    QVERIFY(name->flags() & Qt::ItemIsEditable);
    QVERIFY(name->flags() & Qt::ItemIsUserCheckable);
    // The name cell can be edited and ticked but not selected. The value cells are enabled and
    // nothing more, so they can't be edited.
    QVERIFY(!(name->flags() & Qt::ItemIsSelectable));
    QCOMPARE(f.table()->item(0, 1)->flags(), Qt::ItemIsEnabled);
    QCOMPARE(f.table()->item(0, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));

    // Only the rows in view count: a window of 2 samples over 2, 4, 10, 20.
    f.feed("10\n20\n", 2.0);
    PlotConfig c = f.panel.config();
    // The window is a span between first and last row, so 1 takes in two rows. Over 10 and 20 this
    // gives mean 15, peak to peak 10 and deviation 5.
    c.window = 1; // 10 and 20
    f.panel.setConfig(c);
    QCOMPARE(f.cells(0).mid(1), (QStringList{"20", "15", "10", "20", "10", "5"}));
    // Locale-free numbers.
    QLocale::setDefault(QLocale(QLocale::German));
    f.feed("0.25\n", 3.0);
    // The configuration is the same as before, but setting it brings the statistics up to date
    // without ticks. A number formatted with the German default locale would read "0,25".
    f.panel.setConfig(c);
    QCOMPARE(f.cells(0).at(1), QStringLiteral("0.25"));
}

void TestPlotPanel::statisticsCellsWrittenOnlyOnChange()
{
    Fixture f;
    f.feed("1,2\n3,4\n", 1.0);
    f.refreshStats();
    QStringList written;
    // Connected after the first refresh, so the initial filling of the table is not recorded.
    connect(f.table(), &QTableWidget::itemChanged, this, [&](QTableWidgetItem *item) {
        written << QStringLiteral("%1,%2").arg(item->row()).arg(item->column());
    });
    f.refreshStats();
    f.refreshStats();
    QCOMPARE(written, QStringList());

    // New values: only the cells whose text changes are written.
    f.feed("3,9\n", 2.0);
    f.refreshStats();
    // Channel 0: 1, 3, 3 has the same max 3 and the same last 3; channel 1: 2, 4, 9.
    QVERIFY(!written.contains(QStringLiteral("0,0")));
    QVERIFY(!written.contains(QStringLiteral("0,1")));
    QVERIFY(!written.contains(QStringLiteral("0,4")));
    // Row 1 is channel 1, whose last value goes from 4 to 9. In row 0 the mean moves from 2 to
    // 2.33333, so its cell must be written while the last value and the maximum stay.
    QVERIFY(written.contains(QStringLiteral("1,1")));
    QVERIFY(written.contains(QStringLiteral("0,2")));
}

// 32 channels whose numbers widen from row to row: a shown table sizes its columns to the
// widest cell once per refresh, not again for every cell written (which held the window for
// a tenth of a second under a fast 32-channel feed).
void TestPlotPanel::statisticsColumnsSizedOncePerRefresh()
{
    Fixture f;
    f.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.panel));
    const auto row = [](int scale) {
        QByteArray line;
        // Channel c carries scale times 10 to the power c % 12, so the 32 channels have between 1
        // and 12 digits and the widest cell is not in the first row.
        for (int c = 0; c < 32; ++c)
            line += (c ? "," : "") + QByteArray::number(double(scale) * std::pow(10.0, c % 12), 'f', 0);
        return line + '\n';
    };
    f.feed(row(1), 1.0);
    f.refreshStats();
    QCoreApplication::processEvents();
    QTableWidget *table = f.table();
    QHeaderView *header = table->horizontalHeader();
    QMap<int, int> resized;
    connect(header, &QHeaderView::sectionResized, this,
            [&resized](int section, int, int) { ++resized[section]; });
    // Both rows arrive in one chunk and add no channel, so they are covered by a single refresh.
    // In channel 0 the mean goes from 1 to (1 + 7 + 3) / 3 = 3.66667, which makes the column
    // wider.
    f.feed(row(7) + row(3), 2.0);
    f.refreshStats();
    QCoreApplication::processEvents();
    for (auto it = resized.cbegin(); it != resized.cend(); ++it)
        QVERIFY2(it.value() <= 1, qPrintable(QStringLiteral("column %1 sized %2 times")
                                                 .arg(it.key())
                                                 .arg(it.value())));
    // Without this check the loop above would also pass if no column had been resized at all.
    QVERIFY(!resized.isEmpty());
    // Each column still takes its widest cell.
    for (int c = 1; c < table->columnCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < table->rowCount(); ++r)
            widest = std::max(widest, table->fontMetrics().horizontalAdvance(table->item(r, c)->text()));
        QVERIFY(header->sectionSize(c) > widest);
    }
}

void TestPlotPanel::openNameEditorIsNotOverwritten()
{
    Fixture f;
    f.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.panel));
    f.feed("temp:1 hum:2\n", 1.0);
    QTableWidget *table = f.table();
    table->setCurrentCell(0, 0);
    // Opens the editor the table's delegate creates, which lives as a child of the viewport and
    // holds the typed text until it is committed.
    table->editItem(table->item(0, 0));
    QCoreApplication::processEvents();
    QLineEdit *editor = nullptr;
    for (QLineEdit *e : table->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible())
            editor = e;
    QVERIFY(editor);
    editor->setText(QStringLiteral("typed"));

    // Names change while the user types: the row being edited keeps its cell.
    PlotConfig c = f.panel.config();
    c.channelNames = {QStringLiteral("zzz"), QStringLiteral("yyy")};
    f.panel.setConfig(c);
    f.feed("temp:5 hum:6\n", 2.0);
    f.refreshStats();
    // The configuration already says "zzz" for this channel, yet the cell keeps its old text while
    // the editor is open. Row 1 has no editor and takes its new name.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("temp"));
    QCOMPARE(editor->text(), QStringLiteral("typed"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("yyy"));
    QCOMPARE(f.cells(0).at(1), QStringLiteral("5")); // the values go on

    // Committing the edit renames the channel.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits from the event loop
    // The committed text replaces the "zzz" that was set while the editor was open, so the last
    // one to act wins.
    QCOMPARE(f.panel.config().channelNames.at(0), QStringLiteral("typed"));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("typed"));
}

void TestPlotPanel::closingWithAnOpenNameEditor()
{
    // The editor commits while the panel's widgets close, after the panel's own members
    // are gone; that must not reach them.
    auto f = std::make_unique<Fixture>();
    f->panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f->panel));
    f->feed("temp:1\n", 1.0);
    QTableWidget *table = f->table();
    table->setCurrentCell(0, 0);
    table->editItem(table->item(0, 0));
    QCoreApplication::processEvents();
    QLineEdit *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor && editor->isVisible());
    editor->setText(QStringLiteral("renamed"));
    // Destroys the panel and with it the table and the editor, so both raw pointers are dangling
    // from here on. Nothing is compared afterwards: the test passes if the late commit does not
    // crash.
    f.reset();
    QCoreApplication::processEvents();
}

void TestPlotPanel::tickingChannelsHidesThem()
{
    Fixture f;
    f.feed("1,2,3\n", 1.0);
    QSignalSpy spy(&f.panel, &PlotPanel::configChanged);
    QTableWidget *table = f.table();
    // Changing the check state of the item raises the same itemChanged signal as a click on the
    // box, so the panel handles it as a user action.
    table->item(2, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(f.panel.config().hiddenChannels, QList<int>{2});
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    // Channel 2 was hidden first, but the list comes out in ascending order. A stable order lets
    // two configurations with the same hidden channels compare equal.
    QCOMPARE(f.panel.config().hiddenChannels, (QList<int>{0, 2}));
    QCOMPARE(f.panel.view()->hiddenChannels(), (QList<int>{0, 2}));
    table->item(2, 0)->setCheckState(Qt::Checked);
    QCOMPARE(f.panel.config().hiddenChannels, QList<int>{0});
    QCOMPARE(spy.count(), 3);
    QCOMPARE(table->item(0, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(table->item(2, 0)->checkState(), Qt::Checked);

    // A configuration from the host ticks the boxes without reporting a change.
    PlotConfig c = f.panel.config();
    c.hiddenChannels = {1};
    f.panel.setConfig(c);
    QCOMPARE(table->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(table->item(1, 0)->checkState(), Qt::Unchecked);
    // Setting the boxes also changes items. The panel must not take its own writes for ticks by
    // the user, or the count would rise above 3.
    QCOMPARE(spy.count(), 3);
}

void TestPlotPanel::renamingChannels()
{
    Fixture f;
    f.feed("temp:1 b:2\n", 1.0);
    QTableWidget *table = f.table();
    table->item(1, 0)->setText(QStringLiteral(" speed "));
    // The name is trimmed, and channel 0 gets an empty entry so that "speed" stays at index 1. The
    // cell itself is rewritten with the trimmed text.
    QCOMPARE(f.panel.config().channelNames, (QStringList{QString(), QStringLiteral("speed")}));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("speed"));
    QCOMPARE(f.panel.view()->channelName(1), QStringLiteral("speed"));
    table->item(1, 0)->setText(QString());
    // Removing the name leaves only empty entries, and these are dropped, so the list is as empty
    // as before the first rename.
    QCOMPARE(f.panel.config().channelNames, QStringList());
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("b")); // back to the learned name

    // Renaming to the current name stores nothing.
    QSignalSpy spy(&f.panel, &PlotPanel::configChanged);
    // After trimming this equals the learned name. Storing it would turn a learned name into a
    // configured one, which takes precedence over names learned later.
    table->item(0, 0)->setText(QStringLiteral("temp "));
    QCOMPARE(f.panel.config().channelNames, QStringList());
    QCOMPARE(spy.count(), 0);
}

void TestPlotPanel::statusLine()
{
    Fixture f;
    // Two numbers and three lines of text. The rate is still 0 because the clock has not moved
    // since the rows came in.
    f.feed("1\nhello\nworld\n2\nagain\n", 1.0);
    f.refreshStats();
    QCOMPARE(f.status(),
             QStringLiteral("1 channel(s) · 0 samples/s · 2 samples held · 3 other lines skipped"));
    f.child<QToolButton>("plotPauseButton")->click();
    QVERIFY(f.status().endsWith(QStringLiteral(" · paused")));
    f.child<QToolButton>("plotPauseButton")->click();
    QVERIFY(!f.status().contains(QStringLiteral("paused")));

    PlotConfig c = shown();
    c.format = PlotFormat::JustFloat;
    Fixture g(c);
    const QByteArray tail("\x00\x00\x80\x7f", 4);
    // A tail to sync, then three empty frames.
    g.feed(tail + tail + tail + tail, 1.0);
    g.refreshStats();
    QCOMPARE(g.status(),
             QStringLiteral("0 channel(s) · 0 samples/s · 0 samples held · 3 bad frames skipped"));
    QLocale::setDefault(QLocale(QLocale::German));
    for (int i = 0; i < 1500; ++i) // each 132 bytes without a tail: one skip
        g.feed(QByteArray(132, 'x'), 2.0);
    g.refreshStats();
    // 3 + 1500 = 1503, grouped the German way with a dot. Counters in the status line follow the
    // default locale at the time of writing, unlike the numbers in the table.
    QVERIFY2(g.status().contains(QStringLiteral("1.503 bad frames skipped")),
             qPrintable(g.status()));
}

// The rate is the row count divided by 100 s. Below 10 it is shown with one decimal, so 953 rows
// give 9.53 and "9.5", while exactly 10 and above are shown without.
void TestPlotPanel::rates_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("shown");
    // All rows arrive at 0 s; the rate is taken 100 s later.
    QTest::newRow("9.53 per second: one decimal") << 953 << "9.5 samples/s";
    QTest::newRow("250.4 per second: none") << 25040 << "250 samples/s";
    QTest::newRow("10 per second") << 1000 << "10 samples/s";
}

void TestPlotPanel::rates()
{
    QFETCH(int, rows);
    QFETCH(QString, shown);
    Fixture f;
    f.feed(QByteArray("1\n").repeated(rows), 0.0);
    f.now = 0.5;
    f.refreshStats();
    // The leading space is part of the check: without it "10 samples/s" would match too.
    QVERIFY(f.status().contains(QStringLiteral(" 0 samples/s"))); // not a second yet
    f.now = 100.0;
    f.refreshStats();
    // The separators on both sides pin down the whole number, so "9.5" can't be found inside a
    // longer one.
    QVERIFY2(f.status().contains(QStringLiteral(" · ") + shown + QStringLiteral(" · ")),
             qPrintable(f.status()));
    // Half a second has passed since the last calculation and no row has come in. A rate taken now
    // would drop to 0, so the old one has to be kept.
    f.now = 100.5; // within the next second the rate stays
    f.refreshStats();
    QVERIFY(f.status().contains(shown));
    f.panel.clear();
    QCOMPARE(f.panel.rate(), 0.0);
}

namespace {

// A panel as a port pane holds it: in the pane's monospace display font, with three
// channels of numbers as wide as the statistics get.
struct ShownPanel : Fixture
{
    explicit ShownPanel(int width)
    {
        panel.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 12));
        panel.resize(width, 320);
        panel.show();
        // A constructor can't use QVERIFY to stop the test, so a panel that does not appear ends
        // the run.
        if (!QTest::qWaitForWindowExposed(&panel))
            qFatal("panel not shown");
        // 60 rows at 20 per second. The sine and cosine give negative values with several
        // decimals, which fill the statistics columns with long texts.
        for (int i = 0; i < 60; ++i)
            feed(QByteArray::number(123.4567 * std::sin(i / 10.0)) + ',' +
                     QByteArray::number(-250.0 * std::cos(i / 7.0)) + ',' + QByteArray::number(i) +
                     '\n',
                 i * 0.05);
        refreshStats();
        // Lets pending layout and resize events take effect, so the sizes read by the tests are
        // final.
        QCoreApplication::processEvents();
    }
    // Relies on the table being a direct child of the splitter. With a container in between the
    // cast would give null.
    QSplitter *splitter() { return qobject_cast<QSplitter *>(table()->parentWidget()); }
};

} // namespace

// In English and in Chinese: the form, axis and window boxes draw a text wider than they
// are elided on one line, never cut at their edges; the statistics table shows all its
// columns as long as the plot keeps a third of the width, and the plot keeps that third
// in a narrower panel.
void TestPlotPanel::readableInANarrowPanel_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("allColumns");
    QTest::newRow("English, 1000 px") << false << 1000 << true;
    QTest::newRow("English, 900 px") << false << 900 << true;
    QTest::newRow("Chinese, 1000 px") << true << 1000 << true;
    QTest::newRow("Chinese, 900 px") << true << 900 << true;
    // At this width the columns and the plot's third don't both fit, so the row leaves out the
    // check for all columns and just requires the plot's share.
    QTest::newRow("Chinese, 760 px") << true << 760 << false;
}

void TestPlotPanel::readableInANarrowPanel()
{
    QFETCH(bool, chinese);
    QFETCH(int, width);
    QFETCH(bool, allColumns);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/pelorin_zh_CN.qm")));
    if (chinese)
        QCoreApplication::installTranslator(&translator);
    // Declared after the translator, so it runs first on the way out and the application lets go
    // of the translator before it is destroyed. It also runs when a check returns early.
    const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    // Built after the translator is installed, so that the texts set during construction are
    // already translated.
    ShownPanel f(width);
    // Confirms that the language really took effect; otherwise the Chinese rows would measure
    // English texts.
    QCOMPARE(f.table()->horizontalHeaderItem(6)->text(),
             chinese ? QString::fromUtf8("标准差") : QStringLiteral("Std Dev"));

    for (const char *name : {"plotFormatBox", "plotXAxisBox", "plotWindowBox"}) {
        auto *box = qobject_cast<OneLineComboBox *>(f.child<QComboBox>(name));
        QVERIFY(box);
        const QString face = box->shownText();
        // The face is either the full text or a shortened one ending in an ellipsis. A text merely
        // cut off at the edge is neither.
        QVERIFY(face == box->currentText() || face.endsWith(QChar(0x2026)));
        QStyleOptionComboBox option;
        option.initFrom(box);
        // Asks the style for the space left to the text once the frame and the arrow are taken
        // off, because that differs between styles.
        const QRect room = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, box);
        QVERIFY2(box->fontMetrics().horizontalAdvance(face) <= room.width(),
                 qPrintable(QLatin1String(name) + QLatin1String(": ") + face));
    }

    QTableWidget *table = f.table();
    const int columns = table->horizontalHeader()->length();
    QVERIFY(columns > 0);
    if (allColumns)
        QVERIFY2(table->viewport()->width() >= columns,
                 qPrintable(QStringLiteral("%1 px shown of %2 px of columns")
                                .arg(table->viewport()->width())
                                .arg(columns)));
    const QList<int> sizes = f.splitter()->sizes();
    // The first size belongs to the plot and the second to the table. The handle between them is
    // not part of the sum.
    QVERIFY(sizes.at(0) >= (sizes.at(0) + sizes.at(1)) / 3);
}

// Once the user has placed the handle between the plot and the table, the table keeps the
// width it was given.
void TestPlotPanel::chosenTableWidthIsKept()
{
    ShownPanel f(1000);
    QSplitter *splitter = f.splitter();
    const int total = splitter->sizes().at(0) + splitter->sizes().at(1);
    splitter->setSizes({total - 200, 200});
    // setSizes does not emit splitterMoved, which is how the panel learns that the user moved the
    // handle, so the drag is completed by hand.
    emit splitter->splitterMoved(total - 200, 1);
    f.panel.resize(1100, 320);
    // Wider numbers than before, together with the wider panel, give the table two reasons to
    // grow.
    f.feed("1e+06,-1e+06,123456789\n", 10.0);
    f.refreshStats();
    QCoreApplication::processEvents();
    // The panel grew by 100 px. A table that took all of it would reach 200 + 100 = 300, while a
    // small shift from the splitter's own layout is still accepted.
    QVERIFY(splitter->sizes().at(1) < 300);
}

// The class is declared in a source file, so the moc output for its Q_OBJECT has to be included
// here, after the class definition.
PELORIN_TEST_MAIN(TestPlotPanel)
#include "tst_plot_panel.moc"
