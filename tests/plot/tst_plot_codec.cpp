/*
 * Checks how PlotCodec stores a PlotConfig in QSettings under a prefix and reads it back. The load
 * cases start from INI text and expect the default configuration with only the readable, valid
 * settings changed. The save cases start from an empty store, sync it and look at the keys and
 * values through a second QSettings on the same path. The round trip joins both halves and needs
 * an equal configuration at the end.
 */
#include "plot/plot_codec.h"

#include "support/test_support.h"

#include <QSettings>

namespace {

// The stored form exactly as a hand-edited INI file would hold it.
struct IniStore
{
    // The initializers run in the order the members are declared: folder, then path, then
    // settings, each needing the one before it. Reordering the members would break this.
    // Destruction goes the other way, so settings can still flush its changes while the folder
    // exists.
    explicit IniStore(const QByteArray &text)
        : path(folder.writeFile(QStringLiteral("plot.ini"), text)),
          settings(path, QSettings::IniFormat)
    {}
    testsupport::TempFolder folder;
    QString path;
    QSettings settings;
};

// Eight names more than the 32 a load keeps.
QByteArray fortyNames()
{
    QByteArrayList names;
    for (int i = 0; i < 40; ++i)
        names.append("n" + QByteArray::number(i));
    return names.join(", ");
}

PlotConfig withNames(const QStringList &names)
{
    PlotConfig c;
    c.channelNames = names;
    return c;
}

// Gives n0, n1 and so on, the same names as fortyNames() writes, so a prefix of that list can be
// compared.
QStringList numberedNames(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    return names;
}

// The complete set of keys a save writes. A key added to the codec has to be added here too, or
// the save test fails.
const char *const kKeys[] = {"Visible",   "Format", "Regex", "XAxis",        "Window",
                             "AutoScale", "YMin",   "YMax",  "ChannelNames", "HiddenChannels"};

} // namespace

// Lets a PlotConfig travel through the test tables. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PlotConfig)

class TestPlotCodec : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void saveWritesEveryKeyUnderPrefix_data();
    void saveWritesEveryKeyUnderPrefix();
    void saveDropsTrailingEmptyNames();
    void roundTrip_data();
    void roundTrip();
};

void TestPlotCodec::load_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<PlotConfig>("expected");

    const PlotConfig d;
    // Copies the default for each row and changes the copy, so a row names only the fields it
    // expects to differ and no row affects another.
    auto with = [d](auto change) {
        PlotConfig c = d;
        change(c);
        return c;
    };

    QTest::newRow("empty store") << QByteArray() << d;
    QTest::newRow("other prefix only") << QByteArray("[Other]\nFormat=2\nWindow=5\n") << d;
    // A number that is no known format gives the default format instead of an invalid enum value.
    QTest::newRow("format 7") << QByteArray("[LastPlot]\nFormat=7\n") << d;
    QTest::newRow("format -1") << QByteArray("[LastPlot]\nFormat=-1\n") << d;
    QTest::newRow("format 1") << QByteArray("[LastPlot]\nFormat=1\n")
                              << with([](PlotConfig &c) { c.format = PlotFormat::JustFloat; });
    QTest::newRow("format 2") << QByteArray("[LastPlot]\nFormat=2\n")
                              << with([](PlotConfig &c) { c.format = PlotFormat::Regex; });
    QTest::newRow("xaxis 2") << QByteArray("[LastPlot]\nXAxis=2\n") << d;
    QTest::newRow("xaxis 1") << QByteArray("[LastPlot]\nXAxis=1\n")
                             << with([](PlotConfig &c) { c.xAxis = PlotXAxis::Time; });
    // Numbers out of range are moved to the nearest limit, 0 or 86400000, while text that is no
    // number gives the default.
    QTest::newRow("window -5") << QByteArray("[LastPlot]\nWindow=-5\n")
                               << with([](PlotConfig &c) { c.window = 0; });
    QTest::newRow("window 90000000") << QByteArray("[LastPlot]\nWindow=90000000\n")
                                     << with([](PlotConfig &c) { c.window = 86400000; });
    // Too large for a 32-bit int, yet it must end at the upper limit like any other large number
    // and not be treated as unreadable.
    QTest::newRow("window beyond int") << QByteArray("[LastPlot]\nWindow=99999999999\n")
                                       << with([](PlotConfig &c) { c.window = 86400000; });
    QTest::newRow("window text") << QByteArray("[LastPlot]\nWindow=abc\n") << d;
    QTest::newRow("visible and auto scale")
        << QByteArray("[LastPlot]\nVisible=true\nAutoScale=false\n") << with([](PlotConfig &c) {
               c.visible = true;
               c.autoScale = false;
           });
    QTest::newRow("unreadable bools")
        << QByteArray("[LastPlot]\nVisible=maybe\nAutoScale=x\n") << d;
    // The backslash is escaped twice, once for C++ and once for the INI format: four in this
    // source are two in the file and one in the loaded pattern.
    QTest::newRow("regex") << QByteArray("[LastPlot]\nRegex=\"T=(\\\\d+)\"\n")
                           << with([](PlotConfig &c) { c.regex = QStringLiteral("T=(\\d+)"); });
    // YMin and YMax are judged as a pair: both must be finite and the minimum must be below the
    // maximum, otherwise both keep their defaults. Equal limits fail this too.
    QTest::newRow("y 5 5") << QByteArray("[LastPlot]\nYMin=5\nYMax=5\n") << d;
    QTest::newRow("y inverted") << QByteArray("[LastPlot]\nYMin=7\nYMax=-3\n") << d;
    // The readable 10 is dropped along with the unreadable minimum.
    QTest::newRow("y abc 10") << QByteArray("[LastPlot]\nYMin=abc\nYMax=10\n") << d;
    QTest::newRow("y -3 7") << QByteArray("[LastPlot]\nYMin=-3\nYMax=7\n")
                            << with([](PlotConfig &c) {
                                   c.yMin = -3;
                                   c.yMax = 7;
                               });
    // A missing limit is not an unreadable one: the default minimum is paired with 0.5 and the
    // pair is accepted.
    QTest::newRow("y missing 0.5")
        << QByteArray("[LastPlot]\nYMax=0.5\n") << with([](PlotConfig &c) { c.yMax = 0.5; });
    QTest::newRow("y -inf 1") << QByteArray("[LastPlot]\nYMin=-inf\nYMax=0.5\n") << d;
    QTest::newRow("y nan") << QByteArray("[LastPlot]\nYMin=-2\nYMax=nan\n") << d;
    // An empty name between others stays, because the position in the list is the channel number
    // and b belongs to channel 2. Empty names at the end are dropped.
    QTest::newRow("names with gaps")
        << QByteArray("[LastPlot]\nChannelNames=a, , b, , \n")
        << withNames({QStringLiteral("a"), QString(), QStringLiteral("b")});
    // A name of one space is not empty, so it is kept even in last place.
    QTest::newRow("blank name kept") << QByteArray("[LastPlot]\nChannelNames=a, \" \"\n")
                                     << withNames({QStringLiteral("a"), QStringLiteral(" ")});
    QTest::newRow("40 names") << QByteArray("[LastPlot]\nChannelNames=" + fortyNames() + "\n")
                              << withNames(numberedNames(32));
    {
        // The 32nd entry is empty: cutting at 32 must not leave an empty last name.
        QByteArrayList names;
        // Names n0 to n30 take 31 entries and the empty one is the 32nd, so "late" falls past the
        // limit. Dropping empty names before the cut instead of after it would leave 32 entries,
        // the last one empty.
        for (int i = 0; i < 31; ++i)
            names.append("n" + QByteArray::number(i));
        names.append("");
        names.append("late");
        QTest::newRow("cut at an empty name")
            << QByteArray("[LastPlot]\nChannelNames=" + names.join(", ") + "\n")
            << withNames(numberedNames(31));
    }
    // The order of first mention is kept, not sorted. The second 3 is a duplicate, x is no number,
    // and 40 and -1 are no valid channels.
    QTest::newRow("hidden channels")
        << QByteArray("[LastPlot]\nHiddenChannels=3, x, 3, 40, -1, 1\n") << with([](PlotConfig &c) {
               c.hiddenChannels = {3, 1};
           });
    // Channels run from 0 to 31. The value 4294967296 is 2^32, beyond 32 bits, and 1.5 is not
    // whole; both are skipped.
    QTest::newRow("hidden edges") << QByteArray(
                                         "[LastPlot]\nHiddenChannels=31, 32, 0, 4294967296, 1.5\n")
                                  << with([](PlotConfig &c) {
                                         c.hiddenChannels = {31, 0};
                                     });
    // Without a comma QSettings returns a plain string and not a list, and that must still load as
    // a list of one.
    QTest::newRow("single hidden") << QByteArray("[LastPlot]\nHiddenChannels=7\n")
                                   << with([](PlotConfig &c) { c.hiddenChannels = {7}; });
}

void TestPlotCodec::load()
{
    QFETCH(QByteArray, ini);
    QFETCH(PlotConfig, expected);
    IniStore store(ini);
    const PlotConfig c = PlotCodec::load(store.settings, QStringLiteral("LastPlot"));
    // Field by field first, so that a failure names the field; the comparison of the whole objects
    // comes last.
    QCOMPARE(c.visible, expected.visible);
    QCOMPARE(c.format, expected.format);
    QCOMPARE(c.regex, expected.regex);
    QCOMPARE(c.xAxis, expected.xAxis);
    QCOMPARE(c.window, expected.window);
    QCOMPARE(c.autoScale, expected.autoScale);
    QCOMPARE(c.yMin, expected.yMin);
    QCOMPARE(c.yMax, expected.yMax);
    QCOMPARE(c.channelNames, expected.channelNames);
    QCOMPARE(c.hiddenChannels, expected.hiddenChannels);
    QVERIFY(c == expected);
}

void TestPlotCodec::saveWritesEveryKeyUnderPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("per-user") << QStringLiteral("LastPlot");
    QTest::newRow("project pane 2") << QStringLiteral("2/Plot");
    QTest::newRow("project pane 4") << QStringLiteral("4/Plot");
}

void TestPlotCodec::saveWritesEveryKeyUnderPrefix()
{
    QFETCH(QString, prefix);
    // The store starts empty, so each key found later was written by save().
    IniStore store({});
    PlotCodec::save(store.settings, prefix, PlotConfig());
    store.settings.sync();

    QStringList expected;
    for (const char *k : kKeys)
        expected.append(prefix + QLatin1Char('/') + QLatin1String(k));
    // Sorted on both sides, so the comparison does not depend on the order in which either list
    // was built.
    QStringList keys = store.settings.allKeys();
    keys.sort();
    expected.sort();
    // All ten, also the two empty lists, and nothing else.
    QCOMPARE(keys, expected);

    QSettings reread(store.path, QSettings::IniFormat);
    // 1000 is the default window. It is written out even though loading without the key would give
    // the same value.
    QCOMPARE(reread.value(prefix + QStringLiteral("/Window")).toInt(), 1000);
    QVERIFY(reread.contains(prefix + QStringLiteral("/HiddenChannels")));
}

void TestPlotCodec::saveDropsTrailingEmptyNames()
{
    IniStore store({});
    PlotConfig c;
    // Five entries become three: the two empty ones at the end go, the one between a and b stays.
    c.channelNames = {QStringLiteral("a"), QString(), QStringLiteral("b"), QString(), QString()};
    PlotCodec::save(store.settings, QStringLiteral("LastPlot"), c);
    store.settings.sync();

    QSettings reread(store.path, QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("LastPlot/ChannelNames")).toStringList(),
             QStringList({QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

void TestPlotCodec::roundTrip_data()
{
    QTest::addColumn<PlotConfig>("config");
    QTest::newRow("default") << PlotConfig();

    PlotConfig full;
    full.visible = true;
    full.format = PlotFormat::Regex;
    // Backslashes, commas, an equals sign and quotes all have a meaning in INI files and must
    // survive the escaping.
    full.regex = QStringLiteral("T=(?<T>[-\\d.]+).*H=(?<H>[-\\d.]+), \"quoted\"");
    full.xAxis = PlotXAxis::Time;
    full.window = 86400000;
    full.autoScale = false;
    full.yMin = -0.125;
    full.yMax = 1e6;
    // The comma inside "a, b" must not split the name in two, and the accented name must survive
    // the file's encoding.
    full.channelNames = {QStringLiteral("temp"), QString(), QStringLiteral("a, b"),
                         QStringLiteral("température")};
    // Out of order on purpose: the list has to come back in the same order.
    full.hiddenChannels = {5, 0, 31};
    QTest::newRow("every field") << full;

    // A list of one may come back from the file as a plain string, so both lists are tried with a
    // single entry. The window is at its lower limit, 0.
    PlotConfig single;
    single.format = PlotFormat::JustFloat;
    single.window = 0;
    single.channelNames = {QStringLiteral("only")};
    single.hiddenChannels = {2};
    QTest::newRow("one-entry lists") << single;
}

void TestPlotCodec::roundTrip()
{
    QFETCH(PlotConfig, config);
    IniStore store({});
    PlotCodec::save(store.settings, QStringLiteral("3/Plot"), config);
    store.settings.sync();

    QSettings reread(store.path, QSettings::IniFormat);
    const PlotConfig back = PlotCodec::load(reread, QStringLiteral("3/Plot"));
    // The lists and the pattern are the fields most exposed to INI quoting; checked first, they
    // show their contents on failure, where the last check reports only that something differs.
    QCOMPARE(back.channelNames, config.channelNames);
    QCOMPARE(back.hiddenChannels, config.hiddenChannels);
    QCOMPARE(back.regex, config.regex);
    QVERIFY(back == config);
}

PELORIN_TEST_MAIN(TestPlotCodec)
#include "tst_plot_codec.moc"
