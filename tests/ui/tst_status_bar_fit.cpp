#include "ui/status_bar_fit.h"

#include "support/test_support.h"
#include "ui/status_label.h"

#include <QHelpEvent>
#include <QStatusBar>
#include <QToolTip>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {

// A bar laid out as the pane's: the connection text by stretch 1, the counters (at most
// 400 px) and the log name as permanent labels by stretch 2 and 1, each able to give way
// to a few characters.
struct PaneBar
{
    QStatusBar bar;
    StatusLabel *connection = new StatusLabel(&bar);
    StatusLabel *traffic = new StatusLabel(&bar);
    StatusLabel *log = new StatusLabel(&bar);
    StatusBarFit *fit = nullptr;

    PaneBar()
    {
        bar.setSizeGripEnabled(false);
        const int least = StatusLabel::fewCharactersWidth(bar.fontMetrics());
        for (StatusLabel *label : {connection, traffic, log})
            label->setLeastWidth(least);
        bar.addWidget(connection, 1);
        bar.addPermanentWidget(traffic, 2);
        bar.addPermanentWidget(log, 1);
        fit = new StatusBarFit(&bar, {connection, traffic, log},
                               {StatusBarFit::kNoCap, 400, StatusBarFit::kNoCap});
    }
};

} // namespace

class TestStatusBarFit : public QObject
{
    Q_OBJECT

private slots:
    // Texts that want less than an even share of the room keep it all; the longer ones share
    // the rest, never below their least width.
    void shares_data()
    {
        QTest::addColumn<QList<int>>("wanted");
        QTest::addColumn<QList<int>>("least");
        QTest::addColumn<int>("room");
        QTest::addColumn<QList<int>>("given");
        QTest::newRow("room for all")
            << QList<int>{100, 50, 30} << QList<int>{20, 20, 20} << 200 << QList<int>{100, 50, 30};
        QTest::newRow("the long one gives way")
            << QList<int>{400, 60, 90} << QList<int>{40, 40, 40} << 300 << QList<int>{150, 60, 90};
        QTest::newRow("two long ones share") << QList<int>{400, 300, 60} << QList<int>{40, 40, 40}
                                             << 400 << QList<int>{170, 170, 60};
        QTest::newRow("never below the least")
            << QList<int>{400, 400} << QList<int>{100, 100} << 100 << QList<int>{100, 100};
        QTest::newRow("no room") << QList<int>{80} << QList<int>{30} << -5 << QList<int>{30};
    }

    void shares()
    {
        QFETCH(QList<int>, wanted);
        QFETCH(QList<int>, least);
        QFETCH(int, room);
        QFETCH(QList<int>, given);
        QCOMPARE(StatusBarFit::shares(wanted, least, room), given);
    }

    // In a bar short of room the long connection text is drawn elided while the counters
    // and the account name beside it stay whole; given room again, every label is whole and
    // held only by its cap.
    void longTextGivesWay()
    {
        QStatusBar bar;
        bar.setSizeGripEnabled(false);
        auto *connection = new StatusLabel(&bar);
        auto *traffic = new StatusLabel(&bar);
        auto *account = new StatusLabel(&bar);
        const int least = bar.fontMetrics().horizontalAdvance(QStringLiteral("Tx: 0 B"));
        for (StatusLabel *label : {connection, traffic, account}) {
            label->setIndent(3);
            label->setLeastWidth(least);
        }
        bar.addWidget(connection);
        bar.addWidget(traffic);
        bar.addPermanentWidget(account);
        new StatusBarFit(&bar, {connection, traffic, account}, {500, 400, StatusBarFit::kNoCap});
        connection->setStatusText(
            QStringLiteral("<font color = green> /dev/serial/by-id/usb-%1 OPENED, 115200, 8, "
                           "NONE, 1, OFF </font>")
                .arg(QString(60, QLatin1Char('A'))));
        traffic->setStatusText(QStringLiteral("Rx: 10,360 Bytes  ·  Tx: 0 Bytes"));
        account->setStatusText(QStringLiteral("Not signed in"));
        // Room for the short two and as much again for the long one.
        bar.resize(2 * traffic->sizeHint().width() + account->sizeHint().width() + 40, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_VERIFY(connection->shownText().endsWith(QChar(0x2026)));
        QTRY_COMPARE(traffic->shownText(), traffic->text());
        QCOMPARE(account->shownText(), account->text());
        QVERIFY(connection->width() >= least);
        QVERIFY(connection->geometry().right() < traffic->x());
        QVERIFY(traffic->geometry().right() < account->x());
        QVERIFY(account->geometry().right() < bar.width());

        bar.resize(3000, 30);
        QTRY_COMPARE(connection->maximumWidth(), 500);
        QCOMPARE(traffic->maximumWidth(), 400);
        QCOMPARE(account->maximumWidth(), StatusBarFit::kNoCap);
        QTRY_COMPARE(connection->width(), 500); // its cap: the text wants more
        QCOMPARE(traffic->shownText(), traffic->text());
        // A message in the first labels' place keeps its room: the others hold to their
        // texts instead of stretching over it.
        traffic->setStatusText(QStringLiteral("Rx: 0"));
        bar.removeWidget(account);
        bar.addPermanentWidget(account, 1);
        account->show();
        const QString message = QStringLiteral("Failed to set RTS: Inappropriate ioctl for device");
        bar.showMessage(message);
        QTRY_VERIFY(connection->isHidden());
        QVERIFY(account->isVisible());
        QTRY_VERIFY(traffic->x() >= bar.fontMetrics().horizontalAdvance(message));
        bar.clearMessage();
        QTRY_COMPARE(account->maximumWidth(), StatusBarFit::kNoCap);
        QTRY_VERIFY(account->x() + account->width() >= bar.width() - 30);

        // A label whose text needs less than its least width asks only for its text's room.
        account->setStatusText(QStringLiteral(" "));
        QVERIFY(account->leastWidth() < least);
        QTRY_VERIFY(account->minimumSizeHint().width() < least); // and is held to no more
        QVERIFY(account->sizeHint().width() < least);
    }

    // A window whose bar had room for every text may be made narrow again: the holds that
    // keep the texts whole in a wide bar never become the window's least width.
    void wideBarLetsTheWindowShrink()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new QStatusBar(&window);
        bar->setSizeGripEnabled(false);
        layout->addWidget(bar);
        auto *connection = new StatusLabel(bar);
        auto *traffic = new StatusLabel(bar);
        const int least = StatusLabel::fewCharactersWidth(bar->fontMetrics());
        for (StatusLabel *label : {connection, traffic})
            label->setLeastWidth(least);
        bar->addWidget(connection, 1);
        bar->addPermanentWidget(traffic, 2);
        new StatusBarFit(bar, {connection, traffic}, {StatusBarFit::kNoCap, 400});
        connection->setStatusText(QStringLiteral("/tmp/pty/gpsB OPENED, 9600, 8, NONE, 1, OFF"));
        traffic->setStatusText(QStringLiteral("Rx: 1,211 Bytes  ·  Tx: 0 Bytes"));
        const int texts = connection->sizeHint().width() + traffic->sizeHint().width();
        window.resize(texts + 300, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(connection->shownText(), connection->text());
        QCoreApplication::processEvents();
        const int windowLeast = window.minimumSizeHint().width();
        QVERIFY2(windowLeast < texts / 2,
                 qPrintable(QStringLiteral("least %1 px, texts %2 px").arg(windowLeast).arg(texts)));
        window.resize(windowLeast, 60);
        QTRY_COMPARE(window.width(), windowLeast);
        QTRY_VERIFY(connection->shownText().endsWith(QChar(0x2026)));
        QVERIFY(traffic->geometry().right() < bar->width());
    }

    // A message in a bar too narrow for it and the counters shares the room as a text of its
    // own: the short counters stay whole, the message is drawn elided before them, and its
    // tool tip holds the whole of it. Cleared, the connection text is back.
    void messageGivesWayElided()
    {
        PaneBar pane;
        QStatusBar &bar = pane.bar;
        StatusLabel *connection = pane.connection;
        StatusLabel *traffic = pane.traffic;
        StatusBarFit *fit = pane.fit;
        connection->setStatusText(QStringLiteral("/tmp/pty/gpsB OPENED, 9600, 8, NONE, 1, OFF"));
        traffic->setStatusText(QStringLiteral("Rx: 1,211 Bytes  ·  Tx: 0 Bytes"));
        const QString message = QStringLiteral(
            "Failed to set RTS: Inappropriate ioctl for device /dev/serial/by-id/usb-FTDI_FT232R");
        bar.resize(traffic->sizeHint().width() * 3, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.showMessage(message);
        QTRY_VERIFY(connection->isHidden());
        QTRY_COMPARE(traffic->shownText(), traffic->text());
        const QString shown = fit->shownMessage();
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() > 4, qPrintable(shown));
        QVERIFY(6 + bar.fontMetrics().horizontalAdvance(shown) <= traffic->x() - 2);
        // Painting the bar draws the message (and neither crashes nor leaves it blank).
        const QImage drawn = bar.grab().toImage();
        const QColor ink = bar.palette().color(QPalette::WindowText);
        bool inked = false;
        for (int x = 6; x < traffic->x() - 2 && !inked; ++x)
            for (int y = 0; y < drawn.height() && !inked; ++y)
                inked = drawn.pixelColor(x, y) == ink;
        QVERIFY(inked);
        QHelpEvent tip(QEvent::ToolTip, QPoint(10, bar.height() / 2), bar.mapToGlobal(QPoint(10, 15)));
        QCoreApplication::sendEvent(&bar, &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), message);
        QToolTip::hideText();

        bar.resize(3000, 30);
        QTRY_COMPARE(fit->shownMessage(), message);
        bar.clearMessage();
        QTRY_VERIFY(connection->isVisible());
        QCOMPARE(fit->shownMessage(), QString());
    }

    // Laid out as the pane's bar (the connection text by stretch 1, the counters and the
    // log name as permanent labels by stretch 2 and 1) in a bar with room for every text:
    // the stretch factors share out only the room left over the texts, and no text is cut.
    void stretchSharesOnlyWhatIsLeft()
    {
        PaneBar pane;
        QStatusBar &bar = pane.bar;
        StatusLabel *connection = pane.connection;
        StatusLabel *traffic = pane.traffic;
        StatusLabel *log = pane.log;
        connection->setStatusText(QStringLiteral(
            "<font color = green> /tmp/pty/gpsB OPENED, 9600, 8, NONE, 1, OFF </font>"));
        traffic->setStatusText(QStringLiteral("Rx: 1,400 Bytes  ·  Tx: 0 Bytes"));
        const int texts =
            connection->sizeHint().width() + traffic->sizeHint().width() + log->sizeHint().width();
        bar.resize(texts * 3 / 2, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_VERIFY(connection->width() >= connection->sizeHint().width());
        QCOMPARE(connection->shownText(),
                 QTextDocumentFragment::fromHtml(connection->text()).toPlainText());
        QCOMPARE(traffic->shownText(), traffic->text());
        QVERIFY(traffic->width() <= 400);
        QVERIFY(connection->geometry().right() < traffic->x());
    }
};

PELORIN_TEST_MAIN(TestStatusBarFit)
#include "tst_status_bar_fit.moc"
