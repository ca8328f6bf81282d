/*
 * Drives a plot panel through its public calls, menu entries and pop-out button, and checks the
 * CSV and PNG files it writes and where it sits when floating or docked. The export tests feed
 * bytes through Feeder, which sets the panel's clock before each chunk, then read the written file
 * back and compare it byte by byte, by row or as pixels. Tests that go through the menu put
 * FakePrompts in place of the dialogs and count its calls, so an unexpected message box fails them
 * too. The docking tests use Home, which puts the panel between two labels, so its place in the
 * splitter is index 1.
 */
#include "plot/plot_panel.h"

#include "plot/plot_view.h"

#include "support/fake_prompts.h"
#include "support/limited_child.h"
#include "support/test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <memory>

using testsupport::FakePrompts;

namespace {

// With no names given, the header takes its channel names from the data, as the "=SUM(A1)" row
// shows.
PlotConfig shown(QStringList names = {})
{
    PlotConfig c;
    c.visible = true;
    c.channelNames = names;
    return c;
}

// Feeds chunks at the times given.
struct Feeder
{
    double now = 0;
    PlotPanel &panel;
    explicit Feeder(PlotPanel &p) : panel(p)
    {
        // The lambda holds this feeder's address, so a Feeder must not be copied or moved and must
        // exist whenever the panel asks for the time.
        panel.setTimeSource([this] { return now; });
    }
    void operator()(const QByteArray &bytes, double at)
    {
        // Set before ingest, because the panel reads the clock through the lambda while it takes
        // the chunk in. The other way round, samples would carry the previous chunk's time.
        now = at;
        panel.ingest(bytes, {});
    }
};

QByteArray readAll(const QString &path)
{
    return testsupport::TempFolder::readFile(path);
}

// Splits at LF and drops the one empty piece that a final line end leaves: "a\nb\n" splits into
// three pieces and returns two. A blank line before the end still counts, so size checks would
// notice it.
QList<QByteArray> lines(const QByteArray &csv)
{
    QList<QByteArray> out = csv.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Finds an entry of the export button's menu by its exact text, dots included. Returns null when
// the button, its menu or the entry is absent.
QAction *menuEntry(PlotPanel &panel, const QString &text)
{
    auto *button = panel.findChild<QToolButton *>(QStringLiteral("plotExportButton"));
    if (!button || !button->menu())
        return nullptr;
    for (QAction *a : button->menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// A pane-like home: a vertical splitter of a label, the panel and another label.
struct Home
{
    QWidget widget;
    QSplitter *splitter = nullptr;
    PlotPanel *panel = nullptr;

    Home()
    {
        auto *layout = new QVBoxLayout(&widget);
        splitter = new QSplitter(Qt::Vertical, &widget);
        layout->addWidget(splitter);
        splitter->addWidget(new QLabel(QStringLiteral("above")));
        // Made without a parent; addWidget hands it to the splitter, which owns it while it is
        // docked.
        panel = new PlotPanel;
        splitter->addWidget(panel);
        splitter->addWidget(new QLabel(QStringLiteral("below")));
        panel->setHomeWidget(&widget);
        widget.resize(900, 900);
        widget.show();
        // QVERIFY would only leave this constructor and not the test that called it, so a window
        // that fails to appear gives a warning.
        if (!QTest::qWaitForWindowExposed(&widget))
            qWarning("home not exposed");
        // The layout's margins and the splitter handles take some of the 900 pixels, so the real
        // sizes differ a little from these. Tests compare with what sizes() returns, not with
        // these numbers.
        splitter->setSizes({150, 600, 150});
        QCoreApplication::processEvents();
    }
    QToolButton *popOut() const
    {
        return panel->findChild<QToolButton *>(QStringLiteral("plotPopOutButton"));
    }
};

} // namespace

// QTest runs the private slots in the order declared, and a slot ending in _data supplies the rows
// for the slot of the same name. Each test builds its own panel, so the default locale is the
// state that carries over between them.
class TestPlotPanelExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void csvHeaderOnly();
    void csvLayout();
    void csvStartsAtTheOldestHeldSample();
    void csvGuardsNamesFromTheDevice_data();
    void csvGuardsNamesFromTheDevice();
    void csvReadBySystemPython();
    void csvOpenFailureKeepsTheTarget();
    void exportsOnAFullDisk_data();
    void exportsOnAFullDisk();
    void csvThroughTheMenu();

    void pngEqualsTheViewOnScreen();
    void pngFailure();

    void popOutSizeAndTitle_data();
    void popOutSizeAndTitle();
    void closingTheWindowDocksAtTheOldPlace();
    void changedSplitterGetsAClampedIndex();
    void destroyedSplitterLeavesAChildOfHome();
    void repeatedRequestsOnlySetTheButton();
};

void TestPlotPanelExport::initTestCase()
{
    // Sets a known starting locale whatever the machine uses. csvLayout switches to German for its
    // export and returns to this one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestPlotPanelExport::csvHeaderOnly()
{
    testsupport::TempFolder dir;
    PlotPanel panel;
    const QString path = dir.filePath(QStringLiteral("empty.csv"));
    QString error;
    QVERIFY(panel.exportCsv(path, &error));
    // The file starts with the three-byte UTF-8 mark. The \xBF escape ends where it does because
    // "s" is no hex digit; a first column name beginning with a to f would need the literal split
    // in two.
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFsample,time_s\n"));

    panel.setConfig(shown());
    Feeder feed(panel);
    feed("1,2\n", 1.0);
    panel.clear(); // channels go with the samples
    QVERIFY(panel.exportCsv(path, &error));
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBFsample,time_s\n"));
}

void TestPlotPanelExport::csvLayout()
{
    testsupport::TempFolder dir;
    PlotPanel panel;
    panel.setConfig(shown({QStringLiteral("temp"), QStringLiteral("a\"b")}));
    Feeder feed(panel);
    // Five filler rows, indexes 0 to 4 at 0.00 to 0.20 s, so that the rows of interest start at
    // index 5.
    for (int i = 0; i < 5; ++i)
        feed("0,0\n", 0.05 * i);
    feed("21.5,nan\n", 0.25); // index 5
    feed("0.1,1.5e12\n", 1.0);
    feed("inf,-inf\n", 2.0);
    feed("-0.000012345678912,123456789012345\n", 3.0);
    // German writes a decimal comma. If the export followed the locale, 21.5 would become "21,5"
    // and read as two fields.
    QLocale::setDefault(QLocale(QLocale::German)); // the file ignores the locale
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    QString error;
    QVERIFY2(panel.exportCsv(path, &error), qPrintable(error));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QByteArray csv = readAll(path);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!csv.contains('\r')); // the platform's line end: LF here
    const QList<QByteArray> l = lines(csv.mid(3));
    // The header, five filler rows and four rows with special values.
    QCOMPARE(l.size(), 10);
    // Channel names are quoted and an inner quote is doubled, so a"b becomes "a""b". The two fixed
    // column names stay bare.
    QCOMPARE(l.at(0), QByteArray("sample,time_s,\"temp\",\"a\"\"b\""));
    QCOMPARE(l.at(1), QByteArray("0,0.000000,0,0"));
    // NaN is written as an empty field, so the row ends in a comma. Infinities keep their text, as
    // index 7 shows.
    QCOMPARE(l.at(6), QByteArray("5,0.250000,21.5,"));
    QCOMPARE(l.at(7), QByteArray("6,1.000000,0.1,1.5e+12"));
    QCOMPARE(l.at(8), QByteArray("7,2.000000,inf,-inf"));
    // Values carry ten significant digits with trailing zeros dropped: 123456789012345 rounds to
    // 1.234567890e+14 and is written 1.23456789e+14.
    QCOMPARE(l.at(9), QByteArray("8,3.000000,-1.234567891e-05,1.23456789e+14"));
}

void TestPlotPanelExport::csvStartsAtTheOldestHeldSample()
{
    testsupport::TempFolder dir;
    PlotPanel panel;
    panel.setConfig(shown());
    Feeder feed(panel);
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i)
        chunk += QByteArray::number(i) + '\n';
    for (int k = 0; k < 150; ++k)
        feed(chunk, k);
    // total() counts samples that have already been dropped as well: 150 chunks of 1000 lines make
    // 150000, while the export below has 100000 rows.
    QCOMPARE(panel.buffer().total(), 150000);
    const QString path = dir.filePath(QStringLiteral("ring.csv"));
    QString error;
    QVERIFY(panel.exportCsv(path, &error));
    const QList<QByteArray> l = lines(readAll(path));
    QCOMPARE(l.size(), 1 + 100000);
    QVERIFY(l.at(1).startsWith("50000,"));
    QVERIFY(l.at(1).endsWith(",0"));
    QVERIFY(l.last().startsWith("149999,149.000000,999"));
}

void TestPlotPanelExport::csvGuardsNamesFromTheDevice_data()
{
    QTest::addColumn<QByteArray>("data");     // device lines
    QTest::addColumn<QStringList>("names");   // user names
    QTest::addColumn<QByteArray>("header");   // what follows "sample,time_s,"
    QTest::addColumn<QByteArray>("firstRow"); // what follows the index and time
    // A name that starts like a spreadsheet formula gets an apostrophe in front, inside the
    // quotes, so that it is taken as text.
    QTest::newRow("a formula learned from the device")
        << QByteArray("=SUM(A1):5\n") << QStringList() << QByteArray("\"'=SUM(A1)\"")
        << QByteArray("5");
    // Only names are guarded. An apostrophe before -5 would turn a measured number into text. The
    // value +7 is parsed and written again as 7.
    QTest::newRow("plus, minus, at: names only; numbers stay bare")
        << QByteArray("+x:-5 -y:+7 @z:-0.5\n") << QStringList()
        << QByteArray("\"'+x\",\"'-y\",\"'@z\"") << QByteArray("-5,7,-0.5");
    // The guard looks at the first character alone: a leading tab or CR gets the apostrophe, while
    // "a=b" stays as it is.
    QTest::newRow("tab and CR in user names")
        << QByteArray("1,2,3\n")
        << QStringList{QStringLiteral("\tsum"), QStringLiteral("\rcr"), QStringLiteral("a=b")}
        << QByteArray("\"'\tsum\",\"'\rcr\",\"a=b\"") << QByteArray("1,2,3");
    // Guarding and quoting combine: ="x" becomes '="x" with the apostrophe, then its two quotes
    // are doubled and the whole is enclosed in quotes.
    QTest::newRow("a guarded name with quotes")
        << QByteArray("1\n") << QStringList{QStringLiteral("=\"x\"")}
        << QByteArray("\"'=\"\"x\"\"\"") << QByteArray("1");
}

void TestPlotPanelExport::csvGuardsNamesFromTheDevice()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, firstRow);
    testsupport::TempFolder dir;
    PlotPanel panel;
    panel.setConfig(shown(names));
    Feeder feed(panel);
    feed(data, 1.0);
    const QString path = dir.filePath(QStringLiteral("guard.csv"));
    QString error;
    QVERIFY(panel.exportCsv(path, &error));
    const QByteArray csv = readAll(path).mid(3);
    QVERIFY2(csv.startsWith("sample,time_s," + header + '\n'), csv.constData());
    // The line end in front ties the match to the start of a row, so "0,1.000000" cannot match
    // inside a longer index such as 10.
    QVERIFY(csv.contains("\n0,1.000000," + firstRow + '\n'));
}

void TestPlotPanelExport::csvReadBySystemPython()
{
    testsupport::TempFolder dir;
    PlotPanel panel;
    // The empty first entry leaves that channel its name from the device, the second replaces "b",
    // and the third channel lies past the list and stays "c".
    panel.setConfig(shown({QString(), QStringLiteral("say \"hi\", twice")}));
    Feeder feed(panel);
    feed("=HYPERLINK(1):2.5 b:1 c:7\n", 0.5);
    // Only b is present. It still lands in the second column although that column has a user name,
    // and the two absent channels are exported as empty fields.
    feed("b:3\n", 0.75);
    const QString path = dir.filePath(QStringLiteral("py.csv"));
    QString error;
    QVERIFY(panel.exportCsv(path, &error));
    // utf-8-sig takes the leading mark off, which would otherwise stick to "sample". The
    // newline='' argument leaves line ends to the csv module.
    const QString script =
        QStringLiteral("import csv, json, sys\n"
                       "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                       "    print(json.dumps(list(csv.reader(f))))\n");
    const testsupport::ProcessResult r =
        testsupport::runSystemPython({QStringLiteral("-c"), script, path});
    QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    // Output that is not JSON parses to an empty array, so it fails here before any row is read.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).toArray().toVariantList(),
             (QVariantList{"sample", "time_s", "'=HYPERLINK(1)", "say \"hi\", twice", "c"}));
    QCOMPARE(rows.at(1).toArray().toVariantList(),
             (QVariantList{"0", "0.500000", "2.5", "1", "7"}));
    QCOMPARE(rows.at(2).toArray().toVariantList(), (QVariantList{"1", "0.750000", "", "3", ""}));
}

void TestPlotPanelExport::csvOpenFailureKeepsTheTarget()
{
    testsupport::TempFolder dir;
    const QString file = dir.writeFile(QStringLiteral("plain.txt"), "keep me");
    PlotPanel panel;
    QString error;
    // A plain file used as a folder makes the open fail for any user, root included, which a
    // folder without write permission would not.
    QVERIFY(!panel.exportCsv(file + QStringLiteral("/out.csv"), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(file), QByteArray("keep me"));
    // Callers may pass no error string; a failure then shows in the return value alone.
    QVERIFY(!panel.exportCsv(file + QStringLiteral("/out.csv"), nullptr));
}

// A disk that fills during an export: a file-size limit in a child process, and /dev/full
// as the target. An earlier export stays byte for byte and the error gives the system's
// reason; without the limit the same export goes through.
void TestPlotPanelExport::exportsOnAFullDisk_data()
{
    QTest::addColumn<bool>("image");     // else CSV
    QTest::addColumn<int>("lines");      // of samples fed
    QTest::addColumn<QString>("target"); // empty: a file of the folder with older content
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    const QString full = QStringLiteral("/dev/full");
    // A hundred rows come to several kilobytes, well past the 1024-byte limit but few enough to
    // wait in a write buffer. The failure may then appear only when the buffer is flushed, and
    // must still be reported.
    QTest::newRow("CSV in the save-file's buffer")
        << false << 100 << QString() << qint64(1024) << qt_error_string(EFBIG);
    QTest::newRow("CSV past the buffer")
        << false << 30000 << QString() << qint64(64 * 1024) << qt_error_string(EFBIG);
    // Writes to /dev/full fail with ENOSPC, so no size limit is set. The -1 also skips the repeat
    // without a limit, which could not succeed on this target.
    QTest::newRow("CSV to /dev/full")
        << false << 30000 << full << qint64(-1) << qt_error_string(ENOSPC);
    QTest::newRow("PNG") << true << 300 << QString() << qint64(1024) << qt_error_string(EFBIG);
    QTest::newRow("PNG to /dev/full")
        << true << 300 << full << qint64(-1) << qt_error_string(ENOSPC);
}

void TestPlotPanelExport::exportsOnAFullDisk()
{
    QFETCH(bool, image);
    // Hides the helper lines() inside this function.
    QFETCH(int, lines);
    QFETCH(QString, target);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    testsupport::TempFolder dir;
    const QByteArray before("an earlier export\n");
    const QString existing = dir.writeFile(QStringLiteral("earlier.out"), before);
    if (target.isEmpty())
        target = existing;
    PlotPanel panel;
    panel.setConfig(shown());
    Feeder feed(panel);
    QByteArray chunk;
    for (int i = 0; i < lines; ++i)
        chunk += "1.25,2.5,3.75,4.125,5.0625,6.03125,7.015625,8.0078125\n";
    feed(chunk, 1);
    panel.resize(800, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    testsupport::ChildLimits limits;
    limits.fileSizeBytes = limit;
    // A privileged process could create a file in /dev and rename it over the device. The isFile
    // check further down makes sure /dev/full is still no regular file.
    limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
    // Shared by the child and the later repeat, so both run the very same export and differ only
    // in the limit.
    const auto write = [&](QString *error) {
        return image ? panel.saveImage(target, error) : panel.exportCsv(target, error);
    };
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        QString error;
        const bool ok = write(&error);
        // Packs both results into one byte array, the success flag as the first character and the
        // error text after it, so that one comparison covers them.
        return QByteArray(ok ? "1" : "0") + error.toUtf8();
    });
    QVERIFY(child.ok);
    // The error holds the system's reason alone. The path is added by the menu's message box, as
    // csvThroughTheMenu checks.
    QCOMPARE(QString::fromUtf8(child.output), QLatin1Char('0') + reason);
    QCOMPARE(readAll(existing), before);
    // Hidden files are listed too, so a temporary file left by the failed export would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("earlier.out")});
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());

    if (limit > 0) {
        QString error;
        QVERIFY2(write(&error), qPrintable(error));
        // A file larger than the limit proves that the limit was really what stopped the child.
        QVERIFY(readAll(target).size() > limit);
    }
}

void TestPlotPanelExport::csvThroughTheMenu()
{
    testsupport::TempFolder dir;
    FakePrompts prompts;
    PlotPanel panel;
    panel.setConfig(shown());
    Feeder feed(panel);
    feed("1,2\n", 0.5);
    QAction *entry = menuEntry(panel, QStringLiteral("Export CSV..."));
    QVERIFY(entry);

    // Cancelled: nothing happens.
    entry->trigger();
    // No answer was queued, so the prompt counts as cancelled. The single call shows that no
    // message followed it.
    QCOMPARE(prompts.calls().size(), 1);
    const FakePrompts::Call ask = prompts.calls().at(0);
    QCOMPARE(ask.kind, FakePrompts::Kind::SaveFile);
    QCOMPARE(ask.title, QStringLiteral("Export Plot Data"));
    QCOMPARE(ask.filter, QStringLiteral("CSV files (*.csv)"));
    QCOMPARE(QFileInfo(ask.text).absolutePath(), QDir::homePath());
    QVERIFY(QRegularExpression(QStringLiteral("^plot-\\d{8}-\\d{6}\\.csv$"))
                .match(QFileInfo(ask.text).fileName())
                .hasMatch());

    const QString good = dir.filePath(QStringLiteral("ok.csv"));
    prompts.answerFile(FakePrompts::Kind::SaveFile, good);
    entry->trigger();
    QCOMPARE(prompts.calls().size(), 2); // success shows nothing
    QVERIFY(readAll(good).contains("0,0.500000,1,2"));

    const QString file = dir.writeFile(QStringLiteral("plain.txt"), "x");
    const QString bad = file + QStringLiteral("/out.csv");
    prompts.answerFile(FakePrompts::Kind::SaveFile, bad);
    entry->trigger();
    // Two calls from before, then the file prompt and the warning, which is therefore at index 3.
    QCOMPARE(prompts.calls().size(), 4);
    const FakePrompts::Call box = prompts.calls().at(3);
    QCOMPARE(box.kind, FakePrompts::Kind::Message);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Export Plot Data"));
    QVERIFY2(box.text.startsWith(
                 QStringLiteral("Could not write %1: ").arg(QDir::toNativeSeparators(bad))),
             qPrintable(box.text));
    QVERIFY(box.text.size() > QStringLiteral("Could not write %1: ").arg(bad).size());
}

void TestPlotPanelExport::pngEqualsTheViewOnScreen()
{
    testsupport::TempFolder dir;
    FakePrompts prompts;
    PlotPanel panel;
    panel.setConfig(shown());
    Feeder feed(panel);
    for (int i = 0; i < 300; ++i)
        feed(QByteArray::number(std::sin(i / 20.0)) + ',' + QByteArray::number(i % 17) + '\n',
             i * 0.01);
    panel.resize(1000, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // With the refresh timer stopped, the view cannot change between the saved image and the grab
    // it is compared with.
    panel.findChild<QTimer *>(QStringLiteral("plotRefreshTimer"))->stop();

    const QString path = dir.filePath(QStringLiteral("plot.png"));
    prompts.answerFile(FakePrompts::Kind::SaveFile, path);
    menuEntry(panel, QStringLiteral("Save Image..."))->trigger();
    QCOMPARE(prompts.calls().size(), 1);
    QCOMPARE(prompts.calls().at(0).title, QStringLiteral("Save Plot Image"));
    QCOMPARE(prompts.calls().at(0).filter, QStringLiteral("PNG images (*.png)"));
    QVERIFY(QFileInfo(prompts.calls().at(0).text).fileName().endsWith(QStringLiteral(".png")));

    QImage saved;
    QVERIFY(saved.load(path, "PNG"));
    const QImage onScreen = panel.view()->grab().toImage();
    // A grab is measured in device pixels and size() in logical ones, so this test relies on a
    // device pixel ratio of 1.
    QCOMPARE(saved.size(), panel.view()->size());
    // QImage comparison takes the pixel format into account, and the loaded PNG and the grab may
    // differ in it, so both are converted first.
    QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32),
             onScreen.convertToFormat(QImage::Format_ARGB32));
}

void TestPlotPanelExport::pngFailure()
{
    testsupport::TempFolder dir;
    FakePrompts prompts;
    PlotPanel panel;
    // The folder "missing" is never created, so the file cannot be opened.
    const QString bad = dir.filePath(QStringLiteral("missing/plot.png"));
    prompts.answerFile(FakePrompts::Kind::SaveFile, bad);
    menuEntry(panel, QStringLiteral("Save Image..."))->trigger();
    QCOMPARE(prompts.calls().size(), 2);
    QCOMPARE(prompts.calls().at(1).kind, FakePrompts::Kind::Message);
    QCOMPARE(prompts.calls().at(1).title, QStringLiteral("Save Plot Image"));
    // The system's reason follows the path.
    const QString text = prompts.calls().at(1).text;
    const QString lead = QStringLiteral("Could not write %1: ").arg(QDir::toNativeSeparators(bad));
    QVERIFY2(text.startsWith(lead) && text.size() > lead.size(), qPrintable(text));
}

void TestPlotPanelExport::popOutSizeAndTitle_data()
{
    QTest::addColumn<QSize>("before");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("small: at least 760 x 440")
        << QSize(500, 300) << "COM3" << QSize(760, 440) << "Plot - COM3";
    QTest::newRow("large: kept") << QSize(900, 500) << "" << QSize(900, 500) << "Plot";
    // Width and height are raised separately: 1000 is above 760 and stays, 200 is below 440 and
    // grows.
    QTest::newRow("wide but low") << QSize(1000, 200) << "/dev/ttyUSB0" << QSize(1000, 440)
                                  << "Plot - /dev/ttyUSB0";
}

void TestPlotPanelExport::popOutSizeAndTitle()
{
    QFETCH(QSize, before);
    QFETCH(QString, port);
    QFETCH(QSize, window);
    QFETCH(QString, title);
    QWidget home;
    home.resize(1200, 800);
    // Owned by home, which deletes it at the end of the test, floating or not.
    auto *panel = new PlotPanel(&home);
    panel->setHomeWidget(&home);
    panel->setPortName(port);
    panel->resize(before);
    home.show();
    QVERIFY(!panel->poppedOut());
    panel->setPoppedOut(true);
    QVERIFY(panel->poppedOut());
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->parentWidget(), &home); // the window goes away with its pane
    QCOMPARE(panel->size(), window);
    QCOMPARE(panel->windowTitle(), title);
    QVERIFY(panel->findChild<QToolButton *>(QStringLiteral("plotPopOutButton"))->isChecked());
}

void TestPlotPanelExport::closingTheWindowDocksAtTheOldPlace()
{
    Home home;
    const QList<int> sizes = home.splitter->sizes();
    home.popOut()->click();
    QVERIFY(home.panel->isWindow());
    QCOMPARE(home.splitter->count(), 2);
    // Changes the remaining sizes while the panel floats, so the comparison at the end shows that
    // the old ones were restored and not merely left alone.
    home.splitter->setSizes({300, 300});

    QVERIFY(!home.panel->close()); // the window's close button: refused, docked instead
    QVERIFY(!home.panel->isWindow());
    QVERIFY(home.panel->isVisible());
    // Lets pending layout work finish, so that sizes() returns the settled values.
    QCoreApplication::processEvents();
    QCOMPARE(home.panel->parentWidget(), home.splitter);
    QCOMPARE(home.splitter->indexOf(home.panel), 1);
    QCOMPARE(home.splitter->sizes(), sizes);
    QVERIFY(!home.popOut()->isChecked());
}

void TestPlotPanelExport::changedSplitterGetsAClampedIndex()
{
    Home home;
    home.popOut()->click();
    // The two labels go while the panel floats; a new one comes.
    delete home.splitter->widget(1);
    // Deleted from the back. With index 0 gone first, the other label would move to 0 and
    // widget(1) would find nothing.
    delete home.splitter->widget(0);
    home.splitter->addWidget(new QLabel(QStringLiteral("new")));
    home.splitter->setSizes({777});
    home.panel->setPoppedOut(false);
    QCOMPARE(home.splitter->indexOf(home.panel), 1); // index 1 limited to the count 1
    QCOMPARE(home.splitter->count(), 2);
    QVERIFY(!home.popOut()->isChecked());

    // A splitter that grew: the old index.
    home.popOut()->click();
    home.splitter->insertWidget(0, new QLabel(QStringLiteral("a")));
    // The splitter now holds b, a, new. Docking at the remembered index 1 gives b, panel, a, new,
    // so the index counts and not the former neighbour.
    home.splitter->insertWidget(0, new QLabel(QStringLiteral("b")));
    home.panel->setPoppedOut(false);
    QCOMPARE(home.splitter->indexOf(home.panel), 1);
    QCOMPARE(home.splitter->count(), 4);
}

void TestPlotPanelExport::destroyedSplitterLeavesAChildOfHome()
{
    Home home;
    home.popOut()->click();
    // The floating panel is no longer the splitter's child and survives this. home.splitter
    // dangles from here on and must not be used in the rest of the test.
    delete home.splitter;
    home.panel->setPoppedOut(false);
    QVERIFY(!home.panel->isWindow());
    QCOMPARE(home.panel->parentWidget(), &home.widget);
    QVERIFY(home.panel->isVisible());
    QVERIFY(!home.popOut()->isChecked());
}

void TestPlotPanelExport::repeatedRequestsOnlySetTheButton()
{
    Home home;
    home.panel->setPoppedOut(false); // docked already
    QCOMPARE(home.panel->parentWidget(), home.splitter);
    QVERIFY(!home.popOut()->isChecked());
    home.panel->setPoppedOut(true);
    const QSize size = home.panel->size();
    // A size the panel would not pick itself, so a second pop-out that applied its own size again
    // would be noticed.
    home.panel->resize(size + QSize(50, 50));
    home.panel->setPoppedOut(true); // again: nothing moves
    QVERIFY(home.panel->isWindow());
    QCOMPARE(home.panel->size(), size + QSize(50, 50));
    QVERIFY(home.popOut()->isChecked());
    // Unchecking the button by hand docks.
    home.popOut()->click();
    QVERIFY(!home.panel->isWindow());
}

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
PELORIN_TEST_MAIN(TestPlotPanelExport)
#include "tst_plot_panel_export.moc"
