// The plot panel in a real window on an X server (Xvfb), fed live and driven by xdotool as
// a person would: wheel zoom, a sideways scroll, a drag that pauses, measuring clicks and a
// hover. The test starts itself again under xvfb-run; PELORIN_PLOT_SCREENSHOT names a file
// for a picture of the screen at the end.
#include "plot/plot_panel.h"

#include "plot/plot_view.h"

#include "support/test_support.h"

#include <QScreen>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <unistd.h>

namespace {

const char *const kUnderXvfb = "PELORIN_PLOT_UNDER_XVFB";

// The pane stand-in: counts the wheel events its children leave alone.
class Host : public QWidget
{
public:
    int sidewaysWheels = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (event->angleDelta().x() != 0)
            ++sidewaysWheels;
        event->accept();
    }
};

bool xdotool(const QStringList &arguments)
{
    const testsupport::ProcessResult r =
        testsupport::runProgram(QStringLiteral("xdotool"), arguments, 10000);
    if (!r.finished || r.exitCode != 0)
        qWarning("xdotool %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), r.err.constData());
    return r.finished && r.exitCode == 0;
}

bool moveTo(QPoint global)
{
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

} // namespace

class TestPlotPanelLive : public QObject
{
    Q_OBJECT

private slots:
    void realWindowUnderTheMouse();
};

void TestPlotPanelLive::realWindowUnderTheMouse()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Host host;
    host.setWindowTitle(QStringLiteral("COM7"));
    auto *layout = new QVBoxLayout(&host);
    auto *splitter = new QSplitter(Qt::Vertical, &host);
    layout->addWidget(splitter);
    auto *panel = new PlotPanel;
    splitter->addWidget(panel);
    splitter->addWidget(new QTextEdit(QStringLiteral("receive view")));
    panel->setHomeWidget(&host);
    panel->setPortName(QStringLiteral("COM7"));
    PlotConfig config;
    config.visible = true;
    panel->setConfig(config);
    host.setGeometry(20, 20, 1200, 720);
    splitter->setSizes({560, 120});
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // A live feed: three named channels at 250 lines a second, one chunk every 20 ms.
    int line = 0;
    QTimer feed;
    connect(&feed, &QTimer::timeout, panel, [&] {
        QByteArray chunk;
        for (int k = 0; k < 5; ++k, ++line) {
            chunk += "temp:" + QByteArray::number(20 + 3 * std::sin(line / 40.0), 'f', 3) +
                     " hum:" + QByteArray::number(10 * std::cos(line / 90.0), 'f', 3) +
                     " ripple:" + QByteArray::number(((line * 37) % 50) / 10.0, 'f', 1) + "\r\n";
        }
        panel->ingest(chunk.left(chunk.size() / 2 + 3), QString()); // split mid-line
        panel->ingest(chunk.mid(chunk.size() / 2 + 3), QString());
    });
    feed.start(20);
    // More than the 1000-sample window, so the view follows the newest sample.
    QVERIFY(testsupport::waitUntil([&] { return panel->buffer().count() >= 1500; }, 60000));
    QCOMPARE(panel->buffer().channelCount(), 3);

    PlotView *view = panel->view();
    const QRect r = view->plotRect();
    const QPoint middle = view->mapToGlobal(r.center());

    // A notch towards the user zooms out, one away zooms back in.
    QVERIFY(moveTo(middle));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("5")}));
    QVERIFY(testsupport::waitUntil([&] { return panel->config().window == 1250; }));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("4")}));
    QVERIFY(testsupport::waitUntil([&] { return panel->config().window == 1000; }));

    // A sideways scroll is not the plot's: it reaches the pane.
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("6")}));
    QVERIFY(testsupport::waitUntil([&] { return host.sidewaysWheels >= 1; }));
    QCOMPARE(panel->config().window, 1000);

    // A drag pauses the live view and pans it with the pointer.
    auto *pause = panel->findChild<QToolButton *>(QStringLiteral("plotPauseButton"));
    QVERIFY(!pause->isChecked());
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QVERIFY(moveTo(middle + QPoint(40, 0)));
    QVERIFY(moveTo(middle + QPoint(120, 0)));
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QVERIFY(testsupport::waitUntil([&] { return pause->isChecked() && !view->dragging(); }));
    QVERIFY(view->paused());
    const double end = view->xRange().hi;
    QVERIFY(end < view->buffer()->total() - 1 - 100); // moved back by about 120 pixels
    QTest::qWait(300);
    QCOMPARE(view->xRange().hi, end); // frozen while the feed goes on

    // Measure: two clicks place A and B.
    auto *measure = panel->findChild<QToolButton *>(QStringLiteral("plotMeasureButton"));
    QVERIFY(moveTo(measure->mapToGlobal(measure->rect().center())));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(testsupport::waitUntil([&] { return view->measuring(); }));
    QVERIFY(moveTo(view->mapToGlobal(QPoint(r.left() + r.width() / 4, r.center().y()))));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(moveTo(view->mapToGlobal(QPoint(r.left() + r.width() * 3 / 5, r.center().y()))));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(testsupport::waitUntil([&] { return view->cursorASet() && view->cursorBSet(); }));
    QVERIFY(view->cursorB() > view->cursorA());

    // Hover for the read-out, then look at the screen.
    QVERIFY(moveTo(view->mapToGlobal(QPoint(r.left() + r.width() * 2 / 5, r.top() + 40))));
    QTest::qWait(400);
    const QByteArray shot = qgetenv("PELORIN_PLOT_SCREENSHOT");
    if (!shot.isEmpty()) {
        const QPixmap screen = host.screen()->grabWindow(0);
        QVERIFY(screen.save(QString::fromLocal8Bit(shot), "PNG"));
    }
    feed.stop();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(kUnderXvfb)) {
        // Start again on a private X server.
        setenv(kUnderXvfb, "1", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        QByteArrayList args{"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", argv[0]};
        for (int i = 1; i < argc; ++i)
            args << argv[i];
        std::vector<char *> raw;
        for (QByteArray &a : args)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        perror("xvfb-run");
        return 1;
    }
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    TestPlotPanelLive tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_plot_panel_live.moc"
