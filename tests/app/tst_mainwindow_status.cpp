#include "app/mainwindow.h"

#include "app/appearance.h"
#include "app/log_capture.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "bridge/bridge_manager.h"
#include "replay/session_recording.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "support/drawn_ink.h"
#include "support/fake_prompts.h"
#include "support/listed_ports.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "ui/status_label.h"
#include "ui/text_colours.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cerrno>

using Access = MainWindowTestAccess;

namespace {

QPalette paletteWithWindow(const QColor &window)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    return p;
}

QColor shownColour(const QLabel *label)
{
    return label->palette().color(QPalette::Active, QPalette::WindowText);
}

} // namespace

class TestMainWindowStatus : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    void formatTrafficBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("just below 1 MiB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1 GiB") << qint64(1) * 1024 * 1024 * 1024 << "1.0 GB";
        QTest::newRow("5 TiB stays in GB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120.0 GB";
    }

    void formatTrafficBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(::formatTrafficBytes(bytes), text);
    }

    // The status bar's labels in their order, with the Live Sync label's name and text.
    void statusBarWidgets()
    {
        MainWindow w;
        w.resize(1200, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const Access::Labels l = Access::labels(w);
        // The notice's place takes no room while it has nothing to say.
        QVERIFY(l.notice->isHidden());
        w.showStatusNotice(QStringLiteral("a notice"), MainWindow::NoticeInfo, 0);
        QTRY_VERIFY(l.notice->isVisible());
        const QList<QLabel *> order{l.paneStatus, l.paneTraffic, l.notice,
                                    l.logFile,    l.liveSync,    l.account};
        for (int i = 0; i + 1 < order.size(); ++i) {
            QVERIFY(order[i]->isVisible());
            QVERIFY2(order[i]->x() < order[i + 1]->x(), qPrintable(QString::number(i)));
        }
        QCOMPARE(l.liveSync->objectName(), QStringLiteral("liveSyncLabel"));
        QCOMPARE(l.liveSync->text(), QStringLiteral("Live Sync"));
        QCOMPARE(l.notice->textFormat(), Qt::PlainText);
        QCOMPARE(l.notice->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        w.clearStatusNotice();
        QVERIFY(l.notice->isHidden());
        QCOMPARE(l.paneStatus->maximumWidth(), 500);
        QCOMPARE(l.paneTraffic->maximumWidth(), 400);
        QCOMPARE(l.logFile->maximumWidth(), 500);
        QVERIFY(!l.logFile->openExternalLinks());
        for (QLabel *label : order)
            QCOMPARE(label->indent(), 3);
        QCOMPARE(l.account->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(l.liveSync->cursor().shape(), Qt::PointingHandCursor);
    }

    // In a narrow window the labels that may shrink are drawn elided, never cut off
    // mid-letter, and each keeps its whole text and its link.
    void narrowWindowElidesLabels_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1600;
        QTest::newRow("1000 px") << 1000;
        QTest::newRow("smallest") << 300;
    }

    void narrowWindowElidesLabels()
    {
        QFETCH(int, width);
        testsupport::TempFolder folder;
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        FormatSetting f = pane->formatSettings();
        f.LogSaveFlag = true;
        f.LogFileName = folder.path() + QStringLiteral("/a-rather-long-log-file-name.log");
        pane->applyFormatSetting(f);
        w.updateStatusBar();
        w.resize(width, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        const Access::Labels l = Access::labels(w);
        QVERIFY(l.logFile->text().contains(QStringLiteral("a-rather-long-log-file-name.log")));
        for (QLabel *plain : {l.paneStatus, l.paneTraffic, l.logFile, l.account}) {
            auto *label = qobject_cast<StatusLabel *>(plain);
            QVERIFY(label);
            const QString whole = label == l.logFile
                                      ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                      : label->text();
            const QString shown = label->shownText();
            const int room = label->contentsRect().width() - label->indent();
            const int needed = label->fontMetrics().horizontalAdvance(whole);
            if (needed <= room) {
                QCOMPARE(shown, whole);
            } else {
                QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
                QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= room);
            }
        }
        // The window was narrowed below what the labels need: at least one is elided.
        if (width < 1000) {
            bool elided = false;
            for (QLabel *plain : {l.paneStatus, l.paneTraffic, l.logFile, l.account})
                elided |= qobject_cast<StatusLabel *>(plain)->shownText().endsWith(QChar(0x2026));
            QVERIFY(elided);
        }
    }

    // A notice is seen in a window of common width even when the pane's connection text,
    // its counters and its log name are long: those give up room while it shows and take
    // it back after.
    void noticeHasRoomBesideLongLabels_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1000 px") << 1000;
        QTest::newRow("1280 px") << 1280;
    }

    void noticeHasRoomBesideLongLabels()
    {
        QFETCH(int, width);
        testsupport::TempFolder folder;
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        const testsupport::ListedPorts listed({pty.portA()});
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings settings = SettingsService::defaultPortSettings(pty.portA());
        settings.baudRate = 115200;
        pane->applySettings(settings);
        FormatSetting f = pane->formatSettings();
        f.LogSaveFlag = true;
        f.LogFileName = folder.path() + QStringLiteral("/a-rather-long-log-file-name-too.log");
        pane->applyFormatSetting(f);
        w.resize(width, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(pane->start());
        w.updateStatusBar();
        QCoreApplication::processEvents();
        const Access::Labels l = Access::labels(w);
        // The pane names its connection at its next display tick; the bar mirrors it.
        QTRY_VERIFY((w.updateStatusBar(), !l.paneStatus->text().isEmpty()));
        QVERIFY(!l.paneTraffic->text().isEmpty());
        const QString text = QStringLiteral(
            "Loop stopped. The send queue is full: 16777216 bytes still wait to be written.");
        w.showStatusNotice(text, MainWindow::NoticeWarning, 0);
        QTRY_VERIFY(l.notice->width() >= width / 4);
        QVERIFY(l.notice->text().startsWith(QStringLiteral("Loop stopped.")));
        const QList<QLabel *> shrunk{l.paneStatus, l.paneTraffic, l.logFile};
        QList<int> during;
        for (QLabel *label : shrunk)
            during.append(label->maximumWidth());
        w.clearStatusNotice();
        QCoreApplication::processEvents();
        // They take the notice's room back: up to their caps, or, in a bar too short for
        // all of them, each to its share of it.
        const QList<int> caps{500, 400, 500};
        int before = 0;
        int after = 0;
        for (int i = 0; i < shrunk.size(); ++i) {
            before += during[i];
            after += shrunk[i]->maximumWidth();
            QVERIFY(shrunk[i]->maximumWidth() <= caps[i]);
        }
        QVERIFY2(after > before, qPrintable(QStringLiteral("%1 then %2").arg(before).arg(after)));
    }

    // A short notice in a bar with a little less room than every text wants (a pane's
    // refused RTS beside a by-id name, at 1280 px): the counters and the notice stay whole, only the long
    // connection text gives way, and no room is left blank after the notice.
    void shortNoticeLeavesCountersWhole()
    {
        testsupport::TempFolder folder;
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        // A device under a name as long as a by-id one.
        const QString name = folder.path() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_") +
                             QString(30, QLatin1Char('A')) + QStringLiteral("-if00-port0");
        QVERIFY(QFile::link(pty.portA(), name));
        const testsupport::ListedPorts listed({name});
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        pane->applySettings(SettingsService::defaultPortSettings(name));
        w.resize(1280, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(pane->start());
        const Access::Labels l = Access::labels(w);
        QTRY_VERIFY((w.updateStatusBar(), l.paneStatus->text().contains(name)));
        auto *status = qobject_cast<StatusLabel *>(l.paneStatus);
        auto *traffic = qobject_cast<StatusLabel *>(l.paneTraffic);
        const QString text = QStringLiteral("Failed to set RTS: Inappropriate ioctl for device");
        const int noticeText = l.notice->fontMetrics().horizontalAdvance(text);
        // 100 px short of what the texts want up to their caps, whatever the fonts here.
        int wanted = noticeText + 2 * 15 + std::min(status->sizeHint().width(), 500);
        const QList<QWidget *> others{traffic, l.account, l.logFile,
                                      w.findChild<QWidget *>(QStringLiteral("liveSyncLabel"))};
        for (QWidget *other : others)
            wanted += other && other->isVisible() ? other->sizeHint().width() : 0;
        w.resize(wanted - 100, 600);
        QTRY_COMPARE(w.width(), wanted - 100);
        w.showStatusNotice(text, MainWindow::NoticeInfo, 0);
        QTRY_COMPARE(l.notice->text(), text);
        QTRY_COMPARE(traffic->shownText(), traffic->text());
        QVERIFY(status->shownText().endsWith(QChar(0x2026)));
        QTRY_VERIFY2(l.notice->width() < noticeText + 2 * 15 + 60,
                 qPrintable(QStringLiteral("%1 px for a text of %2 px")
                                .arg(l.notice->width())
                                .arg(noticeText)));
    }

    // Time by kind and timeout, read from the notice timer.
    void noticeTimes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("interval");
        QTest::newRow("info default") << 0 << -1 << true << 5000;
        QTest::newRow("warning default") << 1 << -1 << true << 15000;
        QTest::newRow("error default") << 2 << -1 << true << 15000;
        QTest::newRow("any negative is default") << 0 << -7 << true << 5000;
        QTest::newRow("given time") << 1 << 1234 << true << 1234;
        QTest::newRow("0 stays") << 2 << 0 << false << 0;
    }

    void noticeTimes()
    {
        QFETCH(int, kind);
        QFETCH(int, timeout);
        QFETCH(bool, running);
        QFETCH(int, interval);
        MainWindow w;
        QTimer *timer = Access::timers(w).notice;
        // A running timer from an earlier notice is stopped by a notice that stays.
        w.showStatusNotice(QStringLiteral("before"), MainWindow::NoticeInfo, 3000);
        QVERIFY(timer->isActive());
        const int id =
            w.showStatusNotice(QStringLiteral("hello"), MainWindow::NoticeKind(kind), timeout);
        QCOMPARE(id, 2);
        QCOMPARE(timer->isActive(), running);
        QVERIFY(timer->isSingleShot());
        if (running)
            QCOMPARE(timer->interval(), interval);
        QCOMPARE(Access::noticeText(w), QStringLiteral("hello"));
        // The timer's end clears the notice (run here at once).
        if (running) {
            timer->start(1);
            QTRY_VERIFY(Access::noticeText(w).isEmpty());
            QVERIFY(Access::labels(w).notice->text().isEmpty());
            QVERIFY(Access::labels(w).notice->toolTip().isEmpty());
        }
    }

    void dismissAndClear()
    {
        MainWindow w;
        const int first = w.showStatusNotice(QStringLiteral("first"));
        const int second = w.showStatusNotice(QStringLiteral("second"));
        QCOMPARE(second, first + 1);
        w.dismissStatusNotice(first);
        QCOMPARE(Access::noticeText(w), QStringLiteral("second"));
        w.dismissStatusNotice(0);
        QCOMPARE(Access::noticeText(w), QStringLiteral("second"));
        w.dismissStatusNotice(second);
        QVERIFY(Access::noticeText(w).isEmpty());
        QVERIFY(!Access::timers(w).notice->isActive());
        // Clearing keeps the serial: the next id goes on.
        QCOMPARE(w.presentNotice(QStringLiteral("third"), MainWindow::NoticeInfo, 0), second + 1);
        w.clearStatusNotice();
        w.dismissStatusNotice(0); // nothing shown, nothing to do
        QCOMPARE(w.showStatusNotice(QStringLiteral("fourth")), second + 2);
        // A presentation alone is not recorded.
        QStringList texts;
        for (const MainWindow::StatusNotice &n : w.noticeHistory())
            texts << n.text;
        QCOMPARE(texts, QStringList({"first", "second", "fourth"}));
    }

    void history()
    {
        MainWindow w;
        for (int i = 0; i < 101; ++i)
            w.showStatusNotice(QStringLiteral("n%1").arg(i), MainWindow::NoticeWarning, -1,
                               QStringLiteral("d%1").arg(i));
        w.recordStatusNotice(QStringLiteral("quiet"), MainWindow::NoticeError);
        const QList<MainWindow::StatusNotice> &h = w.noticeHistory();
        QCOMPARE(h.size(), 100);
        QCOMPARE(h.first().text, QStringLiteral("n2"));
        QCOMPARE(h.first().detail, QStringLiteral("d2"));
        QCOMPARE(h.first().kind, MainWindow::NoticeWarning);
        QCOMPARE(h.last().text, QStringLiteral("quiet"));
        QVERIFY(h.last().detail.isEmpty());
        QVERIFY(h.last().at.isValid());
        // Recording shows nothing.
        QCOMPARE(Access::noticeText(w), QStringLiteral("n100"));
    }

    // Before the status bar exists a notice goes to the history only, with id 0.
    void beforeTheStatusBar()
    {
        MainWindow w;
        QLabel *label = Access::noticeLabel(w);
        Access::noticeLabel(w) = nullptr;
        const int id = w.showStatusNotice(QStringLiteral("early"), MainWindow::NoticeError);
        Access::noticeLabel(w) = label;
        QCOMPARE(id, 0);
        QCOMPARE(w.noticeHistory().size(), 1);
        QVERIFY(Access::noticeText(w).isEmpty());
        QVERIFY(!Access::timers(w).notice->isActive());
    }

    // The tool tip carries text and detail as plain text, whatever they look like.
    void toolTip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("plain");
        QTest::newRow("text only") << "Saved."
                                   << ""
                                   << "Saved.";
        QTest::newRow("two lines") << "Sync failed"
                                   << "timeout"
                                   << "Sync failed\ntimeout";
        QTest::newRow("markup from a peer") << "<b>peer</b> said"
                                            << "<img src=x onerror=1>&amp;"
                                            << "<b>peer</b> said\n<img src=x onerror=1>&amp;";
    }

    void toolTip()
    {
        QFETCH(QString, text);
        QFETCH(QString, detail);
        QFETCH(QString, plain);
        MainWindow w;
        w.showStatusNotice(text, MainWindow::NoticeInfo, -1, detail);
        const QString tip = Access::labels(w).notice->toolTip();
        QCOMPARE(tip, Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal));
        // Rendered as rich text, the tip shows exactly the words given.
        QTextDocument doc;
        doc.setHtml(tip);
        QCOMPARE(doc.toPlainText(), plain);
    }

    // Accents by kind and status-bar lightness; info resets the colour.
    void accents_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("warning");
        QTest::addColumn<QColor>("error");
        QTest::newRow("light") << QColor(240, 240, 240) << false << QColor("#b26a00")
                               << QColor("#d32f2f");
        QTest::newRow("lightness 128 is light")
            << QColor(128, 128, 128) << false << QColor("#b26a00") << QColor("#d32f2f");
        QTest::newRow("lightness 127 is dark")
            << QColor(127, 127, 127) << true << QColor("#f0a020") << QColor("#ef5350");
        QTest::newRow("dark") << QColor(30, 30, 30) << true << QColor("#f0a020")
                              << QColor("#ef5350");
    }

    void accents()
    {
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        QFETCH(QColor, warning);
        QFETCH(QColor, error);
        MainWindow w;
        w.statusBar()->setPalette(paletteWithWindow(window));
        QCOMPARE(w.statusBarIsDark(), dark);
        QVERIFY(!w.statusBarAccent(MainWindow::NoticeInfo).isValid());
        QCOMPARE(w.statusBarAccent(MainWindow::NoticeWarning), warning);
        QCOMPARE(w.statusBarAccent(MainWindow::NoticeError), error);

        QLabel *label = Access::labels(w).notice;
        w.showStatusNotice(QStringLiteral("bad"), MainWindow::NoticeError);
        QCOMPARE(shownColour(label), error);
        w.showStatusNotice(QStringLiteral("careful"), MainWindow::NoticeWarning);
        QCOMPARE(shownColour(label), warning);
        w.showStatusNotice(QStringLiteral("fine"), MainWindow::NoticeInfo);
        QCOMPARE(shownColour(label), QPalette().color(QPalette::Active, QPalette::WindowText));
    }

    // A palette change of the window gives the shown notice the accent of the new status
    // bar; with no notice shown the label keeps the default palette.
    void paletteChangeReaccents()
    {
        MainWindow w;
        QLabel *label = Access::labels(w).notice;
        w.showStatusNotice(QStringLiteral("bad"), MainWindow::NoticeError, 0);
        QCOMPARE(shownColour(label), QColor("#d32f2f"));
        w.setPalette(paletteWithWindow(QColor(20, 20, 20)));
        QVERIFY(w.statusBarIsDark());
        QTRY_COMPARE(shownColour(label), QColor("#ef5350"));
        w.setPalette(paletteWithWindow(QColor(240, 240, 240)));
        QTRY_COMPARE(shownColour(label), QColor("#d32f2f"));
        w.clearStatusNotice();
        w.setPalette(paletteWithWindow(QColor(20, 20, 20)));
        QTest::qWait(20);
        QCOMPARE(shownColour(label), QPalette().color(QPalette::Active, QPalette::WindowText));
    }

    // A long notice is cut at the right within the label and regains text when it widens.
    void elision()
    {
        MainWindow w;
        w.resize(700, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel *label = Access::labels(w).notice;
        QString text;
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        text = text.trimmed();
        w.showStatusNotice(text, MainWindow::NoticeInfo, 0);
        const auto expected = [&] {
            const int width = qMax(0, label->contentsRect().width() - 2 * label->indent());
            return QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, width);
        };
        const QString narrow = label->text();
        QVERIFY(narrow.endsWith(QChar(0x2026)));
        QCOMPARE(narrow, expected());
        w.resize(1250, 400);
        QVERIFY(testsupport::waitUntil([&] { return label->text().size() > narrow.size(); }));
        QCOMPARE(label->text(), expected());
        QCOMPARE(label->toolTip(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    }

    // On the dark bar the connection text reads at 4.5:1 (allowing for the smoothing of
    // glyph edges) whether it has room or is drawn elided beside a notice, and the label's
    // text keeps its colour tags.
    void connectionTextReadsOnTheDarkBar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("notice");
        const QString open =
            QStringLiteral("<font color = green> ttyP0 OPENED, 115200, 8, NONE, 1, OFF </font>");
        const QString closed = QStringLiteral("<font color = red> ttyP0 CLOSED </font>");
        QTest::newRow("green with room") << open << false;
        QTest::newRow("green elided") << open << true;
        QTest::newRow("red with room") << closed << false;
    }

    void connectionTextReadsOnTheDarkBar()
    {
        QFETCH(QString, text);
        QFETCH(bool, notice);
        MainWindow w;
        w.setPalette(Appearance::darkPalette());
        w.resize(800, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *label = qobject_cast<StatusLabel *>(Access::labels(w).paneStatus);
        QVERIFY(label);
        label->setText(text);
        if (notice)
            w.showStatusNotice(QStringLiteral("A notice that takes the room of the bar"),
                               MainWindow::NoticeInfo, 0);
        QCoreApplication::processEvents();
        QCOMPARE(label->shownText().endsWith(QChar(0x2026)), notice);
        QCOMPARE(label->text(), text);
        const QColor background = w.statusBar()->palette().color(QPalette::Window);
        QVERIFY(w.statusBarIsDark());
        const QColor drawn = testsupport::strongestInk(*label, background);
        QVERIFY2(TextColours::contrastRatio(drawn, background) >= 4.4,
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(drawn.name(), background.name())
                                .arg(TextColours::contrastRatio(drawn, background), 0, 'f', 2)));
    }

    // Left releases inside the account and Live Sync labels are consumed; others pass.
    void labelClicks_data()
    {
        QTest::addColumn<bool>("liveSync");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("consumed");
        QTest::newRow("account left inside") << false << int(Qt::LeftButton) << true << true;
        QTest::newRow("account right") << false << int(Qt::RightButton) << true << false;
        QTest::newRow("account outside") << false << int(Qt::LeftButton) << false << false;
        QTest::newRow("live sync left inside") << true << int(Qt::LeftButton) << true << true;
        QTest::newRow("live sync outside") << true << int(Qt::LeftButton) << false << false;
    }

    void labelClicks()
    {
        QFETCH(bool, liveSync);
        QFETCH(int, button);
        QFETCH(bool, inside);
        QFETCH(bool, consumed);
        // The menus a click opens close at once without a choice.
        testsupport::FakePrompts prompts;
        MainWindow w;
        w.resize(1000, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel *label = liveSync ? Access::labels(w).liveSync : Access::labels(w).account;
        const QPointF at = inside ? QPointF(2, 2) : QPointF(label->width() + 5, 2);
        QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at),
                            Qt::MouseButton(button), Qt::NoButton, Qt::NoModifier);
        QCOMPARE(Access::filter(w, label, &release), consumed);
    }

    // The mirror copies pane 1's texts, run state and log file.
    void mirror_data()
    {
        QTest::addColumn<bool>("logging");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tip");
        QTest::newRow("not logging") << false << "/tmp/x/a.log"
                                     << "  " << false;
        QTest::newRow("logging") << true << "/tmp/x/a.log"
                                 << "<a href=\"current-log\">a.log</a>" << true;
        QTest::newRow("name escaped") << true << "/tmp/x/<b>&.log"
                                      << "<a href=\"current-log\">&lt;b&gt;&amp;.log</a>" << true;
        QTest::newRow("unresolved NULL") << true << "NULL"
                                         << "  " << false;
        QTest::newRow("unresolved short") << true << "ab"
                                          << "  " << false;
    }

    void mirror()
    {
        QFETCH(bool, logging);
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(bool, tip);
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        FormatSetting f = pane->formatSettings();
        f.LogSaveFlag = logging;
        f.LogFileName = file;
        pane->applyFormatSetting(f);
        Access::monitorState(w) = 0; // the mirror takes pane 1's run state (stopped)
        w.updateStatusBar();
        const Access::Labels l = Access::labels(w);
        QCOMPARE(w.runState(), 2);
        QCOMPARE(l.paneStatus->text(), pane->statusText());
        QCOMPARE(l.paneTraffic->text(), pane->trafficText());
        QCOMPARE(l.logFile->text(), text);
        QCOMPARE(l.logFile->toolTip(), tip ? QFileInfo(file).absoluteFilePath() : QString());
    }

    // With one pane its own bar is hidden: what the pane says reaches the window's bar, as
    // long as the pane would have kept it.
    void paneMessagesReachTheWindow_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("keptMs");
        QTest::newRow("save failed") << "save failed" << "Saving FAILED" << 2000;
        QTest::newRow("saved") << "saved" << "File saved" << 2000;
        QTest::newRow("bridge") << "bridge" << "Bridge 1: TCP port 5020 unavailable" << 8000;
        QTest::newRow("checksum note")
            << "crc insert"
            << "Note: this port appends a checksum on send; the inserted frame already "
               "includes its CRC."
            << 6000;
        QTest::newRow("remove the last pane") << "remove" << "Port Number = 1" << 2000;
    }

    void paneMessagesReachTheWindow()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, text);
        QFETCH(int, keptMs);
        testsupport::TempFolder folder;
        MainWindow w;
        w.resize(1250, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SerialPortWidget *pane = w.livePortWidgets().first();
        QVERIFY(!pane->findChild<QStatusBar *>(QStringLiteral("statusbar"))->isVisibleTo(pane));
        QVERIFY(w.statusBar()->isVisibleTo(&w));
        QElapsedTimer since;
        since.start();
        if (outcome == "save failed") {
            QFile blocker(folder.filePath("plain"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            QVERIFY(!w.saveFile(folder.filePath("plain/p.vyn"), false));
            // The pane's bar keeps its words; the window shows the newer error notice that
            // gives the system's reason, for an error notice's time.
            QCOMPARE(pane->findChild<QStatusBar *>(QStringLiteral("statusbar"))->currentMessage(),
                     text);
            QCOMPARE(Access::noticeText(w),
                     QStringLiteral("Could not save %1: %2")
                         .arg(QDir::toNativeSeparators(folder.filePath("plain/p.vyn")),
                              qt_error_string(ENOTDIR)));
            QCOMPARE(Access::noticeKind(w), MainWindow::NoticeError);
            return;
        } else if (outcome == "saved") {
            QVERIFY(w.saveFile(folder.filePath("p.vyn"), false));
        } else if (outcome == "bridge") {
            emit Access::bridgeManager(w)->message(text);
        } else if (outcome == "crc insert") {
            FormatSetting f = pane->formatSettings();
            f.SendChecksum = 1;
            pane->applyFormatSetting(f);
            w.insertFrameIntoFocusedPort(QStringLiteral("01 03 00 00 00 01"));
        } else {
            // Remove is disabled with one pane; called all the same it refuses in words.
            QVERIFY(QMetaObject::invokeMethod(&w, "on_acEditRemove_triggered"));
        }
        QLabel *notice = Access::labels(w).notice;
        QVERIFY(notice->isVisibleTo(&w));
        QCOMPARE(Access::noticeText(w), text);
        // As much of it as the bar has room for, the rest cut with an ellipsis.
        const QString shown = notice->text();
        QVERIFY2(shown == text || (shown.endsWith(QChar(0x2026)) && shown.size() > 20 &&
                                   text.startsWith(shown.chopped(1))),
                 qPrintable(shown));
        // Still there shortly before the pane's time is up, gone once it is. The bar's timer
        // is a coarse one: it may fire up to 5 % early.
        const int earliest = keptMs * 95 / 100 - 50;
        QTest::qWait(qMax(0, earliest - 300 - int(since.elapsed())));
        if (since.elapsed() < earliest - 100) {
            QCOMPARE(Access::noticeText(w), text);
            QVERIFY(!notice->text().isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(notice->text().isEmpty(), 2000);
        QVERIFY(since.elapsed() >= earliest);
    }

    // A pane message gone leaves a newer notice of someone else's on screen; with two panes
    // pane 1 shows its messages in its own bar and the window's bar stays as it is.
    void paneMessageMirrorLimits()
    {
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        pane->showMessage(QStringLiteral("from the pane"), 0);
        QCOMPARE(Access::noticeText(w), QStringLiteral("from the pane"));
        w.showStatusNotice(QStringLiteral("newer"), MainWindow::NoticeWarning, 0);
        pane->showMessage(QString(), 0);
        QCOMPARE(Access::noticeText(w), QStringLiteral("newer"));
        w.clearStatusNotice();
        mainwindowtest::addPane(w);
        pane->showMessage(QStringLiteral("pane 1 of two"), 0);
        QVERIFY(Access::noticeText(w).isEmpty());
        QCOMPARE(pane->findChild<QStatusBar *>(QStringLiteral("statusbar"))->currentMessage(),
                 QStringLiteral("pane 1 of two"));
    }

    // At the width of a first start a long connection text gives way before the counters
    // and the account name beside it, and the empty notice area takes no room from them.
    void longConnectionTextGivesWay()
    {
        const testsupport::ListedPorts ports;
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.name = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        pane->applySettings(s);
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const Access::Labels l = Access::labels(w);
        QTRY_VERIFY((Access::tick(w), l.paneStatus->text().contains(s.name)));
        QVERIFY(l.notice->isHidden());
        const auto shown = [](QLabel *label) {
            return qobject_cast<StatusLabel *>(label)->shownText();
        };
        QTRY_COMPARE(shown(l.paneTraffic), l.paneTraffic->text());
        QCOMPARE(shown(l.account), l.account->text());
        QVERIFY2(shown(l.paneStatus).endsWith(QChar(0x2026)), qPrintable(shown(l.paneStatus)));
        QVERIFY(l.paneStatus->geometry().right() < l.paneTraffic->x());
    }

    // A name of a megabyte reaches the bar's label only as far as a bar can show it: the
    // label lays out a bounded text, while the pane and the bar still answer with the whole.
    void hugeNameIsHeldBounded()
    {
        const testsupport::ListedPorts ports;
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.name = QString(1 << 20, QLatin1Char('n'));
        pane->applySettings(s);
        const Access::Labels l = Access::labels(w);
        QTRY_VERIFY((Access::tick(w), pane->statusText().contains(s.name)));
        auto *status = qobject_cast<StatusLabel *>(l.paneStatus);
        QCOMPARE(status->wholeText(), pane->statusText());
        QVERIFY(status->text().size() <= StatusLabel::kHeldLength);
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.minimumSizeHint().width() < 1000);
    }

    // Starting a recording leaves the window's width as it was, whatever the status texts;
    // a long notice ends in an ellipsis with room before the counters and after it.
    void recordingKeepsTheWindow()
    {
        testsupport::TempFolder folder;
        MainWindow w;
        w.resize(1016, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.name = QStringLiteral("/tmp/a-rather-long-device-name-for-the-status-text-of-pane-1");
        pane->applySettings(s);
        Access::tick(w);
        const QSize before = w.size();
        // With room enough, the counters and the account label are shown whole.
        {
            const Access::Labels l = Access::labels(w);
            for (QLabel *label : {l.paneTraffic, l.account, l.liveSync})
                QVERIFY2(label->width() >= label->sizeHint().width(),
                         qPrintable(label->text()));
        }
        qint64 now = 1700000000000000LL;
        w.sessionRecording()->setClock([&] { return now; });
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("session.vynlog"));
        QString error;
        QVERIFY2(w.startRecordingTo(o, &error), qPrintable(error));
        now += 3723LL * 1000000; // 01:02:03
        w.updateRecordingStatus();
        QWidget *rec = w.recordingButton();
        QTRY_VERIFY(rec->isVisible());
        QVERIFY(w.recordingButton()->text().startsWith(QStringLiteral("● REC 01:02:03")));
        QTest::qWait(50);
        QCOMPARE(w.size(), before);

        QString text = QStringLiteral("Recording saved: ");
        for (int i = 0; i < 12; ++i)
            text += folder.filePath(QStringLiteral("part%1/").arg(i));
        w.showStatusNotice(text, MainWindow::NoticeInfo, 0);
        QCOMPARE(w.size(), before);
        const Access::Labels l = Access::labels(w);
        QVERIFY(l.notice->text().endsWith(QChar(0x2026)));
        const QFontMetrics metrics(l.notice->font());
        const int textLeft = l.notice->x() + l.notice->contentsRect().left() + l.notice->indent();
        const int textRight = textLeft + metrics.horizontalAdvance(l.notice->text());
        QVERIFY2(textLeft >= l.paneTraffic->geometry().right() + 8,
                 qPrintable(QStringLiteral("%1 %2").arg(textLeft).arg(
                     l.paneTraffic->geometry().right())));
        QVERIFY(textRight <= rec->mapTo(w.statusBar(), QPoint(0, 0)).x() - 8);
        w.stopRecording();
    }

    // A transport error of pane 1 becomes one error notice for 5000 ms.
    void transportErrorNotice()
    {
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.name = QStringLiteral("/tmp/no-such-pelorin-port");
        pane->applySettings(s);
        LogCapture log(true);
        QVERIFY(!pane->start(QStringLiteral("/tmp/no-such-pelorin-port")));
        QVERIFY(pane->transportErrorWaiting());
        const QString error = pane->lastTransportError();
        QVERIFY(!error.isEmpty());
        const int before = int(w.noticeHistory().size());
        Access::tick(w);
        QCOMPARE(w.noticeHistory().size(), before + 1);
        QCOMPARE(w.noticeHistory().last().text, error);
        QCOMPARE(w.noticeHistory().last().kind, MainWindow::NoticeError);
        QCOMPARE(Access::noticeKind(w), MainWindow::NoticeError);
        QCOMPARE(Access::timers(w).notice->interval(), 5000);
        QVERIFY(!pane->transportErrorWaiting());
        QVERIFY(!log.texts(QtDebugMsg).filter(QStringLiteral("updateStatusBar: ")).isEmpty());
        Access::tick(w);
        QCOMPARE(w.noticeHistory().size(), before + 1);
    }
};

PELORIN_TEST_MAIN(TestMainWindowStatus)
#include "tst_mainwindow_status.moc"
