/*
 * Runs Qt Test cases on a SerialPortWidget pane: the arithmetic that sizes its splitters, the
 * frames panel and plot panel it hosts, and live Modbus traffic over TCP and over a
 * pseudo-terminal. Panel tests emit the panels' signals by hand and then read the pane's state, or
 * set a choice on the pane and read the panel. In the live tests bytes go from the send button to
 * a Python server and back, and decoded requests and replies appear as alternating rows in the
 * frame table. Those tests wait for the server's ready line before the pane connects, and send the
 * next request only once both rows of the last one are there.
 */
#include "decode/decode_runner.h"
#include "decode/decode_choice_helpers.h"
#include "decode/modbus_stream_helpers.h"
#include "decode/frame_table_model.h"
#include "decode/frames_panel.h"
#include "plot/plot_panel.h"
#include "serialportwidget_fixture.h"
#include "support/fake_prompts.h"

#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

using panetest::child;
using panetest::ReadyPane;
using testsupport::FakePrompts;
using Access = SerialPortWidgetTestAccess;

namespace {

FramesPanel *panelOf(SerialPortWidget &pane)
{
    return child<FramesPanel>(pane, "framesPanel");
}

// A pane without a plot panel aborts the whole run through qFatal, so callers may use the returned
// pointer without a null check.
PlotPanel *plotOf(SerialPortWidget &pane)
{
    auto *plot = pane.findChild<PlotPanel *>();
    if (!plot)
        qFatal("no plot panel");
    return plot;
}

// Empty when the status bar shows no temporary message, which is how a test tells that nothing was
// reported.
QString statusMessage(SerialPortWidget &pane)
{
    return child<QStatusBar>(pane, "statusbar")->currentMessage();
}

// A shown pane, so its splitters have real sizes.
struct ShownPane : ReadyPane
{
    ShownPane()
    {
        pane.resize(1000, 800);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
    }
};

// Needs PELORIN_SOURCE_DIR to hold the root of the source tree. When it is unset the path starts
// at /tests, Python finds no script there, and the live tests stop at their wait for the ready
// line.
QString modbusPeerScript()
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") +
           QStringLiteral("/tests/decode/modbus_live_peer.py");
}

// Parses a CSV file with Python's csv module and returns its rows joined by '|', one
// line per row, so the test reads what a spreadsheet would.
QStringList csvRows(const QString &path)
{
    // The utf-8-sig codec drops a leading byte order mark, so the first header cell compares equal
    // to plain "Seq". Cells holding a line break would spread over several entries, because the
    // output is split at newlines afterwards.
    const testsupport::ProcessResult result = testsupport::runSystemPython(
        {QStringLiteral("-c"),
         QStringLiteral("import csv,sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                        "    for row in csv.reader(f):\n"
                        "        print('|'.join(row))\n"),
         path});
    // A Python failure comes back as a single row carrying the error text, so the caller's
    // comparison fails and a compared header row shows the reason.
    if (result.exitCode != 0)
        return {QStringLiteral("python failed: ") + QString::fromUtf8(result.err)};
    return QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test that needs a pane builds its own, so tests share no state and can run
// singly or in any order.
class TestSerialPortWidgetDecode : public QObject
{
    Q_OBJECT

private slots:
    // ---- splitter arithmetic ----
    void framesSplitSizes_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("sizes");
        // Heights up to 500 give the fixed pair 250, 250, even for a height of 0 before any
        // layout. Above that the height is halved and the odd pixel goes to the second part: 801
        // becomes 400 and 401.
        QTest::newRow("300") << 300 << QList<int>{250, 250};
        QTest::newRow("0") << 0 << QList<int>{250, 250};
        QTest::newRow("500") << 500 << QList<int>{250, 250};
        QTest::newRow("801") << 801 << QList<int>{400, 401};
        QTest::newRow("1200") << 1200 << QList<int>{600, 600};
    }
    void framesSplitSizes()
    {
        QFETCH(int, height);
        QFETCH(QList<int>, sizes);
        QCOMPARE(SerialPortWidget::framesSplitSizes(height), sizes);
    }

    void plotSplitSizes_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("expected");
        // The plot gets 45 % of the total and the others share the rest in their old proportions,
        // rounded down. The total here is 800, so the plot gets 360 and 440 remains: 600/800 of it
        // is 330, 150/800 is 82.5 cut to 82, and 50/800 is 27.5 cut to 27. The results add up to
        // 799, so callers can't count on an exact sum.
        QTest::newRow("hidden plot")
            << QList<int>{0, 600, 150, 50} << 0 << QList<int>{360, 330, 82, 27};
        QTest::newRow("30 % kept")
            << QList<int>{240, 400, 100, 60} << 0 << QList<int>{240, 400, 100, 60};
        QTest::newRow("a quarter kept")
            << QList<int>{200, 400, 150, 50} << 0 << QList<int>{200, 400, 150, 50};
        // The quarter is an integer division: 799 / 4 is 199, so a plot of 199 still counts as
        // large enough and all sizes stay as they are.
        QTest::newRow("799, 199 is a quarter")
            << QList<int>{199, 400, 150, 50} << 0 << QList<int>{199, 400, 150, 50};
        // The total is 798 and its quarter 199, so 198 is too small and the sizes are worked out
        // anew. The plot gets 359 (45 % of 798, cut), and the remaining 439 is shared over the
        // others' 600: 400 x 439 / 600 gives 292, then 109 and 36.
        QTest::newRow("just below a quarter")
            << QList<int>{198, 400, 150, 50} << 0 << QList<int>{359, 292, 109, 36};
        // The index says which entry is the plot, so the others keep their places around it: 360
        // goes to the middle, and 440 is split 600 to 200 into 330 and 110.
        QTest::newRow("plot in the middle")
            << QList<int>{600, 0, 200} << 1 << QList<int>{330, 360, 110};
        // With a total of 0 there is nothing to share out and no valid divisor, so the sizes must
        // come back unchanged.
        QTest::newRow("all zero") << QList<int>{0, 0, 0} << 0 << QList<int>{0, 0, 0};
        // An index of -1 means the plot is not in the splitter, and the list comes back as it was.
        QTest::newRow("no plot") << QList<int>{0, 600} << -1 << QList<int>{0, 600};
        // 64-bit products: 2e9 x 1.155e9 does not fit 32 bits.
        QTest::newRow("tall") << QList<int>{0, 2000000000, 100000000} << 0
                              << QList<int>{945000000, 1100000000, 55000000};
    }
    void plotSplitSizes()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, index);
        QFETCH(QList<int>, expected);
        QCOMPARE(SerialPortWidget::plotSplitSizes(sizes, index), expected);
    }

    void updateSplitterSizes_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<bool>("fallback"); // 10000, 50000 used instead
        QTest::addColumn<bool>("open");
        // Fewer than two sizes, or a second size below 100, are replaced by the usual pair. The
        // limit is exact: 99 falls back and 100 is used as given.
        QTest::newRow("empty") << QList<int>{} << true << true;
        QTest::newRow("one size") << QList<int>{20000} << true << true;
        QTest::newRow("second 50") << QList<int>{30000, 50} << true << true;
        QTest::newRow("second 99") << QList<int>{30000, 99} << true << true;
        QTest::newRow("second 100") << QList<int>{30000, 100} << false << true;
        QTest::newRow("half") << QList<int>{30000, 30000} << false << true;
        // A first size of 0 with a valid second one is a deliberate collapse and not a broken
        // setting, so it is kept and the handle is locked.
        QTest::newRow("collapsed") << QList<int>{0, 50000} << false << false;
    }
    void updateSplitterSizes()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(bool, fallback);
        QFETCH(bool, open);
        // This second pane of the same size gives the pixel widths that 10000 and 50000 lead to.
        // Comparing with it avoids fixed pixel numbers, which would depend on the style's handle
        // width and the children's minimum sizes.
        ShownPane defaults;
        defaults.pane.updateSplitterSizes({10000, 50000});
        const QList<int> usual = child<QSplitter>(defaults.pane, "splitter")->sizes();

        ShownPane p;
        auto *splitter = child<QSplitter>(p.pane, "splitter");
        p.pane.updateSplitterSizes(sizes);
        // Handle 1 is the one between the two children; QSplitter keeps handle 0 hidden at its
        // leading edge.
        QSplitterHandle *handle = splitter->handle(1);
        QCOMPARE(handle->isEnabled(), open);
        QCOMPARE(handle->cursor().shape(), open ? Qt::SplitHCursor : Qt::ArrowCursor);
        const QList<int> now = splitter->sizes();
        // The stored sizes act as proportions, not pixels. The usual pair gives the left side
        // about a sixth, so both accepted rows, with a left share of one half or more, must come
        // out wider than that.
        if (!open)
            QCOMPARE(now.at(0), 0);
        else if (fallback)
            QCOMPARE(now, usual);
        else
            QVERIFY2(now.at(0) > usual.at(0),
                     qPrintable(QStringLiteral("%1 %2").arg(now.at(0)).arg(usual.at(0))));
        // Reopened by a later call with a width.
        p.pane.updateSplitterSizes({10000, 50000});
        QVERIFY(handle->isEnabled());
    }

    void splitterDragStoresTenfold_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        // A splitter 100 px wide or less leaves the stored sizes alone. Above that the position
        // and the rest of the width are stored times ten: 600 wide at 120 gives 1200 and (600 -
        // 120) x 10 = 4800.
        QTest::newRow("narrow") << 90 << 30 << 10000 << 50000;
        QTest::newRow("100 px") << 100 << 30 << 10000 << 50000;
        QTest::newRow("wide") << 600 << 120 << 1200 << 4800;
    }
    void splitterDragStoresTenfold()
    {
        QFETCH(int, width);
        QFETCH(int, pos);
        QFETCH(int, left);
        QFETCH(int, right);
        ReadyPane p;
        FormatSetting f = p.pane.formatSettings();
        f.SplitterLeft = 10000;
        f.SplitterRight = 50000;
        p.pane.applyFormatSetting(f);
        auto *splitter = child<QSplitter>(p.pane, "splitter");
        splitter->resize(width, 400);
        QSignalSpy changed(&p.pane, &SerialPortWidget::settingsChanged);
        // The signal is emitted by hand, so no handle really moves and the stored values come from
        // the position passed here and the splitter's width.
        emit splitter->splitterMoved(pos, 1);
        QCOMPARE(p.pane.formatSettings().SplitterLeft, left);
        QCOMPARE(p.pane.formatSettings().SplitterRight, right);
        // A drag updates the stored format but does not announce a settings change.
        QCOMPARE(changed.count(), 0);
    }

    // ---- frames panel ----
    void framesPanelPlacement()
    {
        ReadyPane p;
        auto *receiveSplitter = child<QSplitter>(p.pane, "receiveSplitter");
        FramesPanel *panel = panelOf(p.pane);
        QCOMPARE(receiveSplitter->orientation(), Qt::Vertical);
        QCOMPARE(receiveSplitter->count(), 2);
        QCOMPARE(receiveSplitter->widget(0), p.pane.findChild<QWidget *>("textBrowser"));
        QCOMPARE(receiveSplitter->widget(1), panel);
        QVERIFY(!receiveSplitter->childrenCollapsible());
        QVERIFY(panel->isHidden());
        QVERIFY(!p.pane.framesPanelVisible());
    }

    void firstVisibleChoiceSplitsOnce()
    {
        ShownPane p;
        auto *receiveSplitter = child<QSplitter>(p.pane, "receiveSplitter");
        FramesPanel *panel = panelOf(p.pane);
        // Hidden first: no sizing yet.
        p.pane.setDecoderChoice(choice(DecoderKind::ModbusRtu, false));
        QVERIFY(panel->isHidden());
        QCOMPARE(p.pane.decoderChoice(), choice(DecoderKind::ModbusRtu, false));
        p.pane.setDecoderChoice(choice(DecoderKind::ModbusRtu, true));
        QVERIFY(!panel->isHidden());
        QVERIFY(p.pane.framesPanelVisible());
        QApplication::processEvents();
        QList<int> sizes = receiveSplitter->sizes();
        // An odd height can't be halved evenly, so a difference of one pixel is accepted.
        QVERIFY2(qAbs(sizes.at(0) - sizes.at(1)) <= 1,
                 qPrintable(QStringLiteral("%1 %2").arg(sizes.at(0)).arg(sizes.at(1))));
        // The user's sizes stay through hiding and showing.
        const int total = sizes.at(0) + sizes.at(1);
        receiveSplitter->setSizes({total / 4, total - total / 4});
        QApplication::processEvents();
        // The sizes are read back because QSplitter may adjust what setSizes asks for to the
        // children's minimum heights. The later comparison must use what was really applied.
        const QList<int> users = receiveSplitter->sizes();
        p.pane.setFramesPanelVisible(false);
        QVERIFY(panel->isHidden());
        // Hiding the panel leaves the decoder kind in place, so showing it again goes on with the
        // same decoder.
        QCOMPARE(p.pane.decoderChoice().kind, DecoderKind::ModbusRtu);
        p.pane.setFramesPanelVisible(true);
        QApplication::processEvents();
        QCOMPARE(receiveSplitter->sizes(), users);
    }

    void templatesFollowRenames()
    {
        ReadyPane p;
        FramesPanel *panel = panelOf(p.pane);
        p.pane.setFrameTemplates({lineTemplate("T1"), lineTemplate("T3")}, {});
        p.pane.setDecoderChoice(choice(DecoderKind::Template, true, "T1"));
        auto *combo = child<QComboBox>(*panel, "framesDecoderCombo");
        QCOMPARE(combo->currentText(), QStringLiteral("T1"));
        // The second argument pairs old names with new ones. The chosen T1 is no longer in the
        // list, and this pair alone moves the choice to T2.
        p.pane.setFrameTemplates({lineTemplate("T2"), lineTemplate("T3")},
                                 {{QStringLiteral("T1"), QStringLiteral("T2")}});
        QCOMPARE(p.pane.decoderChoice(), choice(DecoderKind::Template, true, "T2"));
        QCOMPARE(combo->currentText(), QStringLiteral("T2"));
        QCOMPARE(combo->findText(QStringLiteral("T1")), -1);
        // Without the rename the choice is kept and shows as missing.
        p.pane.setFrameTemplates({lineTemplate("T4")}, {});
        QCOMPARE(combo->currentText(), QStringLiteral("T2 (missing)"));
    }

    void panelRequestsReachThePane()
    {
        ReadyPane p;
        FramesPanel *panel = panelOf(p.pane);
        QSignalSpy changed(&p.pane, &SerialPortWidget::settingsChanged);
        QSignalSpy edit(&p.pane, &SerialPortWidget::frameTemplatesEditRequested);

        // A choice made in the panel takes the full way round: the pane stores it, shows the
        // panel, announces one settings change, and the combo box shows the new decoder.
        emit panel->choiceChanged(choice(DecoderKind::ModbusTcp, true));
        QCOMPARE(p.pane.decoderChoice(), choice(DecoderKind::ModbusTcp, true));
        QVERIFY(!panel->isHidden());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(child<QComboBox>(*panel, "framesDecoderCombo")->currentText(),
                 QStringLiteral("Modbus TCP"));

        emit panel->closeRequested();
        QVERIFY(panel->isHidden());
        // Closing clears only the visible flag; the decoder kind survives, and the close counts as
        // a second settings change.
        QCOMPARE(p.pane.decoderChoice(), choice(DecoderKind::ModbusTcp, false));
        QCOMPARE(changed.count(), 2);

        emit panel->templatesEditRequested();
        QCOMPARE(edit.count(), 1);
    }

    void probesAndClear()
    {
        ReadyPane p;
        FakePrompts prompts;
        Settings s = p.pane.settings();
        s.name = QStringLiteral("/dev/ttyACM7");
        p.pane.applySettings(s);
        FramesPanel *panel = panelOf(p.pane);
        p.pane.setDecoderChoice(choice(DecoderKind::ModbusRtu, true));
        auto *runner = p.pane.findChild<DecodeRunner *>();
        QVERIFY(runner);
        // The pane's received bytes reach the runner and the table.
        emit p.pane.rxTapped(QByteArray::fromHex("010300000001840A"), QString());
        // An RTU frame ends with silence on the line. Flushing completes the frame at once, so the
        // test need not wait for the runner's timer.
        runner->flush();
        QCOMPARE(panel->model()->rowCount(), 1);

        // The port-name probe names the export.
        panel->exportFramesCsv();
        QCOMPARE(prompts.calls().size(), 1);
        // The slashes of /dev/ttyACM7 become underscores, since they would otherwise act as folder
        // separators in the suggested file name.
        QVERIFY2(prompts.calls().at(0).text.startsWith(QStringLiteral("_dev_ttyACM7-frames-")),
                 qPrintable(prompts.calls().at(0).text));

        // The hex probe follows the receive format.
        child<QTableView>(*panel, "framesTable")->setCurrentIndex(panel->model()->index(0, 0));
        for (const int format : {int(TextFormat), int(HexFormat)}) {
            FormatSetting f = p.pane.formatSettings();
            f.ReceiveMsgFormat = format;
            p.pane.applyFormatSetting(f);
            // The menu is built again for each format, so its second action reflects the format in
            // force at that moment. It has no parent, so the unique_ptr must delete it.
            std::unique_ptr<QMenu> menu(panel->createTableMenu(nullptr));
            QCOMPARE(menu->actions().at(1)->isEnabled(), format == HexFormat);
        }

        // Clearing the pane empties the table.
        p.pane.clear();
        QCOMPARE(panel->model()->rowCount(), 0);
    }

    void findInReceiveView()
    {
        ReadyPane p;
        FormatSetting f = p.pane.formatSettings();
        f.ReceiveMsgFormat = HexFormat;
        p.pane.applyFormatSetting(f);
        FramesPanel *panel = panelOf(p.pane);
        // Puts a piece straight into the display queue without rendering it, so the search can
        // only succeed if the request empties the queue first.
        Access::displayQueue(p.pane) << panetest::queuedPiece(QByteArray::fromHex("0103AA55"));
        // Pending display data is rendered before the search.
        emit panel->findInReceiveRequested(QStringLiteral("AA 55"));
        QVERIFY(Access::displayQueue(p.pane).isEmpty());
        QVERIFY(panetest::viewText(p.pane).contains(QStringLiteral("AA 55")));
        QVERIFY(statusMessage(p.pane).isEmpty());
        auto *findBar = p.pane.findChild<QWidget *>("receiveFindBar");
        QVERIFY(findBar && !findBar->isHidden());

        emit panel->findInReceiveRequested(QStringLiteral("DE AD"));
        QCOMPARE(statusMessage(p.pane),
                 QStringLiteral("Those bytes are no longer in the receive view."));
    }

    // ---- plot panel ----
    void plotShowAndHide()
    {
        ShownPane p;
        Settings s = p.pane.settings();
        s.name = QStringLiteral("COM9");
        p.pane.applySettings(s);
        PlotPanel *plot = plotOf(p.pane);
        auto *data = child<QSplitter>(p.pane, "splitter_data");
        // The plot sits first in the data splitter even while hidden, so index 0 is also its place
        // when it is docked again.
        QCOMPARE(data->indexOf(plot), 0);
        QVERIFY(plot->isHidden());
        QVERIFY(!p.pane.plotVisible());
        QSignalSpy visibility(&p.pane, &SerialPortWidget::plotVisibilityChanged);

        PlotConfig config = p.pane.plotConfig();
        config.visible = true;
        p.pane.setPlotConfig(config);
        QVERIFY(!plot->isHidden());
        QVERIFY(p.pane.plotVisible());
        QCOMPARE(plot->portName(), QStringLiteral("COM9"));
        // Setting the visible flag must emit the visibility signal once, even though the
        // configuration also shows the panel and resizes the splitter.
        QCOMPARE(visibility.count(), 1);
        QCOMPARE(visibility.at(0).at(0).toBool(), true);
        QApplication::processEvents();
        const QList<int> sizes = data->sizes();
        int total = 0;
        for (int v : sizes)
            total += v;
        // The bound is 40 %, below the 45 % that plotSplitSizes computes, because the splitter may
        // shift the sizes to respect its children's minimum heights.
        QVERIFY2(sizes.at(0) >= total * 40 / 100,
                 qPrintable(QStringLiteral("%1 of %2").arg(sizes.at(0)).arg(total)));

        // Popped out, then hidden by a configuration: docked and hidden.
        plot->setPoppedOut(true);
        QVERIFY(plot->poppedOut());
        config.visible = false;
        p.pane.setPlotConfig(config);
        QVERIFY(!plot->poppedOut());
        QVERIFY(plot->isHidden());
        QCOMPARE(data->indexOf(plot), 0);
        QCOMPARE(visibility.count(), 2);
        QCOMPARE(visibility.at(1).at(0).toBool(), false);
        // The same configuration again changes nothing.
        p.pane.setPlotConfig(config);
        QCOMPARE(visibility.count(), 2);
        p.pane.showPlot(false);
        QCOMPARE(visibility.count(), 2);

        // The plot hears the pane's received bytes; its close request hides it.
        p.pane.showPlot(true);
        // The spy is created after showPlot(true), so the single settings change counted below
        // belongs to the close request alone.
        QSignalSpy changed(&p.pane, &SerialPortWidget::settingsChanged);
        emit plot->closeRequested();
        QVERIFY(plot->isHidden());
        QVERIFY(!p.pane.plotVisible());
        QCOMPARE(changed.count(), 1);
    }

    // ---- real peers ----
    void modbusTcpPeer()
    {
        testsupport::TempFolder dir;
        FakePrompts prompts;
        const quint16 port = testsupport::freeLoopbackTcpPort();
        std::unique_ptr<QProcess> server =
            testsupport::startSystemPython({modbusPeerScript(), QStringLiteral("server"),
                                            QStringLiteral("tcp"), QString::number(port)});
        // Runs on every way out, including the early return of a failed QVERIFY. It is declared
        // after the process pointer and so runs before that is destroyed, while the process can
        // still be killed and waited for.
        auto stopServer = qScopeGuard([&] {
            server->kill();
            server->waitForFinished(3000);
        });
        QString why;
        const std::optional<QByteArray> ready = testsupport::waitForPeerLine(server.get(), &why);
        QVERIFY2(ready, qPrintable(why));

        ReadyPane p;
        Settings s = p.pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = port;
        p.pane.applySettings(s);
        p.pane.setDecoderChoice(choice(DecoderKind::ModbusTcp, true));
        // The server listens a moment after it says so.
        QVERIFY(testsupport::waitUntil(
            [&] {
                // The open state is checked before each new attempt, so a connection that came up
                // between two polls is not started again.
                if (p.pane.portIsOpen())
                    return true;
                p.pane.start();
                return p.pane.portIsOpen();
            },
            10000));
        FramesPanel *panel = panelOf(p.pane);
        FrameTableModel *model = panel->model();
        // Each request starts with its own transaction number (1, 2, 3), then protocol 0, a length
        // of 6 and unit 1. The function code, address and count follow: 23 28 is 9000 and 00 0C is
        // 12.
        const QStringList requests{
            QStringLiteral("00 01 00 00 00 06 01 03 00 00 00 0A"), // 10 holding registers
            QStringLiteral("00 02 00 00 00 06 01 01 00 03 00 0C"), // 12 coils from 3
            QStringLiteral("00 03 00 00 00 06 01 03 23 28 00 02"), // refused: address 9000
        };
        auto *send = child<QPushButton>(p.pane, "sendButton");
        for (int i = 0; i < requests.size(); ++i) {
            p.pane.setSendText(requests.at(i), true);
            send->click();
            // Waiting for 2 x (i + 1) rows, so 2, 4 and 6, lets one exchange finish before the
            // next begins. This keeps request and reply on neighbouring rows, which the checks
            // below rely on.
            QVERIFY2(
                testsupport::waitUntil([&] { return model->rowCount() == 2 * (i + 1); }, 10000),
                qPrintable(QStringLiteral("%1 rows").arg(model->rowCount())));
        }
        // Steps over pairs: even rows are requests and the row after each is its reply, linked by
        // sequence number in both directions. Row 4 is the third request, the refused one; only
        // its reply is an exception, while the request itself stays Ok.
        for (int row = 0; row < model->rowCount(); row += 2) {
            const DecodedFrame request = *model->frameAt(row);
            const DecodedFrame reply = *model->frameAt(row + 1);
            QCOMPARE(request.direction, FrameDirection::Tx);
            QCOMPARE(reply.direction, FrameDirection::Rx);
            QCOMPARE(request.pairedSeq, reply.seq);
            QCOMPARE(reply.pairedSeq, request.seq);
            QCOMPARE(request.status, FrameStatus::Ok);
            QCOMPARE(reply.status, row == 4 ? FrameStatus::Exception : FrameStatus::Ok);
        }

        const QString framesPath = dir.filePath("frames.csv");
        // The file answer must be queued before the export, which asks for a path as soon as it is
        // called.
        prompts.answerFile(FakePrompts::Kind::SaveFile, framesPath);
        panel->exportFramesCsv();
        const QStringList frames = csvRows(framesPath);
        // One header row and six frames. Table row n is therefore at index n + 1: the first reply
        // is frames.at(2) and the exception reply is frames.at(6).
        QCOMPARE(frames.size(), 7);
        QCOMPARE(frames.at(0), QStringLiteral("Seq|Time|Direction|Peer|Protocol|Status|Length|"
                                              "Raw|Summary|Paired|Latency (ms)|Fields"));
        QStringList reply = frames.at(2).split('|');
        QCOMPARE(reply.size(), 12);
        QCOMPARE(reply.at(2), QStringLiteral("RX"));
        QCOMPARE(reply.at(4), QStringLiteral("Modbus TCP"));
        QCOMPARE(reply.at(5), QStringLiteral("OK"));
        // The length is that of the whole frame: a 7-byte header with the unit, the function code
        // and byte count, and ten registers of two bytes.
        QCOMPARE(reply.at(6), QStringLiteral("29")); // 7 + 2 + 20
        // The Paired column of the reply holds the Seq value of its request.
        QCOMPARE(reply.at(9), frames.at(1).section('|', 0, 0));
        QVERIFY(!reply.at(10).isEmpty());                  // latency on the reply
        QVERIFY(frames.at(1).split('|').at(10).isEmpty()); // not on the request
        QCOMPARE(frames.at(6).split('|').at(5), QStringLiteral("EXCEPTION"));

        const QString fieldsPath = dir.filePath("fields.csv");
        prompts.answerFile(FakePrompts::Kind::SaveFile, fieldsPath);
        panel->exportFieldsCsv();
        const QStringList fields = csvRows(fieldsPath);
        QCOMPARE(fields.at(0),
                 QStringLiteral("Seq|Time|Direction|Status|Field|Value|Offset|Length|Raw"));
        // The ten registers of the first reply, 0 to 9 as the server holds them.
        int registers = 0;
        // Counts only lines with the first reply's sequence number whose field name contains " /
        // ", which leaves out the header row, the other frames and that reply's other fields.
        for (const QString &line : fields) {
            const QStringList cells = line.split('|');
            if (cells.at(0) == reply.at(0) && cells.at(4).contains(QStringLiteral(" / ")))
                ++registers;
        }
        QCOMPARE(registers, 10);

        // PELORIN_DECODE_SCREENSHOT=file.png saves the pane with its panel and the first
        // reply's fields, for a look under Xvfb.
        const QString shot = qEnvironmentVariable("PELORIN_DECODE_SCREENSHOT");
        if (!shot.isEmpty()) {
            p.pane.resize(1200, 800);
            p.pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(&p.pane));
            // Row 1 is the first reply; selecting it brings its fields into the picture, and the
            // wait after it lets the pane repaint before it is grabbed.
            child<QTableView>(*panel, "framesTable")->setCurrentIndex(model->index(1, 0));
            QTest::qWait(300);
            QVERIFY(p.pane.grab().save(shot));
        }
        p.pane.stop();
    }

    void modbusRtuPeerOnPty()
    {
        // Two connected pseudo-terminal ends stand in for a serial cable: the server opens one and
        // the pane the other. The pair is declared first, so it outlives both the pane and the
        // server process.
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        std::unique_ptr<QProcess> server = testsupport::startSystemPython(
            {modbusPeerScript(), QStringLiteral("server"), QStringLiteral("rtu"), pty.portA()});
        auto stopServer = qScopeGuard([&] {
            server->kill();
            server->waitForFinished(3000);
        });
        QString why;
        QVERIFY2(testsupport::waitForPeerLine(server.get(), &why), qPrintable(why));

        panetest::ListedPorts ports({pty.portB()});
        // A plain widget is used here, so the port settings and the receive format are applied by
        // hand before start().
        SerialPortWidget pane;
        Settings s = SettingsService::defaultPortSettings(pty.portB());
        s.baudRate = 115200;
        pane.applySettings(s);
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        pane.setDecoderChoice(choice(DecoderKind::ModbusRtu, true));
        QVERIFY(pane.start());
        FrameTableModel *model = panelOf(pane)->model();
        // Each request gets its checksum from withCrc and is then turned into text for the send
        // field. 00 14 is 20 and 04 D2 is 1234.
        const QStringList requests{
            decodeHexText(withCrc(hexBytes("01030000000A"))), // 10 holding registers
            decodeHexText(withCrc(hexBytes("010400140004"))), // 4 input registers from 20
            decodeHexText(withCrc(hexBytes("0106000504D2"))), // register 5 = 1234
        };
        auto *send = child<QPushButton>(pane, "sendButton");
        for (int i = 0; i < requests.size(); ++i) {
            pane.setSendText(requests.at(i), true);
            send->click();
            // The reply ends with silence on the line, which the runner's timer notices.
            QVERIFY2(
                testsupport::waitUntil([&] { return model->rowCount() == 2 * (i + 1); }, 10000),
                qPrintable(QStringLiteral("%1 rows").arg(model->rowCount())));
        }
        for (int row = 0; row < model->rowCount(); ++row) {
            const DecodedFrame *f = model->frameAt(row);
            QVERIFY2(f->status == FrameStatus::Ok,
                     qPrintable(QStringLiteral("row %1: %2").arg(row).arg(f->summary)));
            // A successful write of a single register is answered with an echo of the request, so
            // the last two rows hold the same bytes and only direction and pairing tell them
            // apart.
            QCOMPARE(f->direction, row % 2 == 0 ? FrameDirection::Tx : FrameDirection::Rx);
            if (row % 2 == 1)
                QCOMPARE(f->pairedSeq, model->frameAt(row - 1)->seq);
        }
        pane.stop();
    }
};

// Creates the QApplication that the widgets need and runs the class. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSerialPortWidgetDecode)
#include "tst_serialportwidget_decode.moc"
