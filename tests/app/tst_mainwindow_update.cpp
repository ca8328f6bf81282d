#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "app/opened_urls.h"
#include "cloud/network_services.h"
#include "port/config.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "../cloud/cloud_fixture.h"

#include <QAction>
#include <QDesktopServices>
#include <QHostAddress>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

using mainwindowtest::action;
using mainwindowtest::store;
using testsupport::FakePrompts;
using Access = MainWindowTestAccess;
using BodyKind = standin::CloudStandin::BodyKind;

namespace {

const QString kReleasePath = QStringLiteral("/api/v3/releases/latest");

// What a message box run through the prompts seam showed.
struct Box
{
    QString title;
    QString text;
    QString informative;
    QString detail;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
    QString defaultButton;
};

// Answers the next dialog, records it as a box and clicks the button with that text (none:
// closes it).
void answerBox(FakePrompts &prompts, Box *seen, const QString &click = QString())
{
    prompts.answerDialog([seen, click](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return int(QDialog::Rejected);
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->informative = box->informativeText();
        seen->detail = box->detailedText();
        seen->icon = box->icon();
        seen->format = box->textFormat();
        for (QAbstractButton *b : box->buttons())
            seen->buttons << b->text();
        seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == click) {
                b->click();
                return box->result();
            }
        }
        return int(QDialog::Rejected);
    });
}

} // namespace

class TestMainWindowUpdate : public QObject
{
    Q_OBJECT

private:
    cloudtest::Service m_service;

    // Waits until the window has handled the check's answer (the Help action comes back).
    bool waitForAnswer(MainWindow &w, int requestsBefore)
    {
        return QTest::qWaitFor(
            [&] {
                return m_service.requestsSince(0).size() > requestsBefore &&
                       action(w, "acHelpCheckUpdate")->isEnabled();
            },
            15000);
    }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        QVERIFY(m_service.start());
    }

    void init()
    {
        mainwindowtest::beginTest();
        m_service.standin.clearReplyOverrides();
        m_service.standin.service().setReleaseAnswer({});
        NetworkServices::instance()->setTransferTimeout(10000);
    }

    void cleanup()
    {
        mainwindowtest::endTest();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
    }

    // A check the user starts always ends in a box; the address "Open" takes is the notes
    // page, else the download page, else the maker's downloads page, and only https.
    void interactive_data()
    {
        QTest::addColumn<QJsonObject>("release");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");
        const QString page = Config::downloadsAddress();
        const QString latest =
            QStringLiteral("You are running the latest version (%1).").arg(Config::appVersion());
        const QString newer = QStringLiteral("Version 6.6.9 is available. You are running %1.")
                                  .arg(Config::appVersion());
        QTest::newRow("same version") << QJsonObject{} << "Check for Updates" << latest << "";
        QTest::newRow("https notes")
            << QJsonObject{{"version", "6.6.9"},
                           {"notes_url", "https://notes.example/6.6.9"},
                           {"download_url", "https://dl.example/"}}
            << "Check for Updates" << newer << "https://notes.example/6.6.9";
        QTest::newRow("only download") << QJsonObject{{"version", " 6.6.9 "},
                                                      {"notes_url", ""},
                                                      {"download_url", "https://dl.example/"}}
                                       << "Check for Updates" << newer << "https://dl.example/";
        QTest::newRow("neither") << QJsonObject{{"version", "6.6.9"},
                                                {"notes_url", ""},
                                                {"download_url", ""}}
                                 << "Check for Updates" << newer << page;
        QTest::newRow("file address") << QJsonObject{{"version", "6.6.9"},
                                                     {"notes_url", "file:///usr/bin/xterm"},
                                                     {"download_url", "file:///tmp/x.desktop"}}
                                      << "Check for Updates" << newer << page;
        QTest::newRow("http address") << QJsonObject{{"version", "6.6.9"},
                                                     {"notes_url", "http://notes.example/"},
                                                     {"download_url", "https://dl.example/"}}
                                      << "Check for Updates" << newer << "https://dl.example/";
        QTest::newRow("status false")
            << QJsonObject{{"status", false}, {"version", "6.6.9"}} << "Check for Updates"
            << "The server did not report a version for this platform. Please try again later."
            << "";
        QTest::newRow("markup version")
            << QJsonObject{{"version", "7<b>x</b>"}, {"notes_url", "https://n.example/"}}
            << "Check for Updates"
            << QStringLiteral("Version 7<b>x</b> is available. You are running %1.")
                   .arg(Config::appVersion())
            << "https://n.example/";
    }

    void interactive()
    {
        QFETCH(QJsonObject, release);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, opened);
        m_service.standin.service().setReleaseAnswer(release);
        FakePrompts prompts;
        OpenedUrls urls;
        Box box;
        answerBox(prompts, &box, QStringLiteral("Open"));
        MainWindow w;
        const int before = int(m_service.requestsSince(0).size());
        action(w, "acHelpCheckUpdate")->trigger();
        QVERIFY(!action(w, "acHelpCheckUpdate")->isEnabled());
        QCOMPARE(Access::noticeText(w), QStringLiteral("Checking for updates..."));
        QCOMPARE(Access::timers(w).notice->interval(), 15000);
        QCOMPARE(w.noticeHistory().last().text, QStringLiteral("Checking for updates..."));
        QVERIFY(waitForAnswer(w, before));
        QTRY_COMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.format, Qt::PlainText);
        // The check's own notice is gone once its answer came.
        QCOMPARE(Access::noticeText(w), QString());
        const bool isNewer = text.startsWith(QLatin1String("Version"));
        if (isNewer) {
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.informative, QStringLiteral("Open the download page?"));
            QCOMPARE(box.buttons, (QStringList{"Open", "Later"}));
            QCOMPARE(box.defaultButton, QStringLiteral("Open"));
        }
        QCOMPARE(urls.urls, opened.isEmpty() ? QStringList() : QStringList{opened});
        const QList<standin::LogEntry> sent = m_service.requestsSince(0).mid(before);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).path, kReleasePath);
        QCOMPARE(sent.at(0).query, QStringLiteral("platform=windows"));
    }

    // "Later" (or closing the box) opens nothing.
    void later()
    {
        m_service.standin.service().setReleaseAnswer(
            {{"version", "6.6.9"}, {"notes_url", "https://n.example/"}});
        FakePrompts prompts;
        OpenedUrls urls;
        Box box;
        answerBox(prompts, &box, QStringLiteral("Later"));
        MainWindow w;
        const int before = int(m_service.requestsSince(0).size());
        w.checkForUpdates(true);
        QVERIFY(waitForAnswer(w, before));
        QTRY_VERIFY(!box.text.isEmpty());
        QVERIFY(urls.urls.isEmpty());
    }

    // Failures of a check the user started end in a warning with the friendly message and
    // the technical detail.
    void interactiveFailure_data()
    {
        QTest::addColumn<int>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delay");
        QTest::newRow("not JSON") << int(BodyKind::Garbage) << 200 << 0;
        QTest::newRow("HTTP 500") << int(BodyKind::Html) << 500 << 0;
        QTest::newRow("stalled") << int(BodyKind::Route) << 0 << 4000;
    }

    void interactiveFailure()
    {
        QFETCH(int, body);
        QFETCH(int, status);
        QFETCH(int, delay);
        if (delay > 0)
            NetworkServices::instance()->setTransferTimeout(1000);
        m_service.overrideNext(kReleasePath, BodyKind(body), status, {}, delay);
        FakePrompts prompts;
        OpenedUrls urls;
        Box box;
        answerBox(prompts, &box);
        MainWindow w;
        QStringList errors;
        connect(NetworkServices::instance(), &NetworkServices::networkError, &w,
                [&errors](const QString &domain) { errors << domain; });
        w.checkForUpdates(true);
        QTRY_COMPARE_WITH_TIMEOUT(errors, QStringList{"release"}, 15000);
        QTRY_COMPARE(box.title, QStringLiteral("Check for Updates"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(!box.text.isEmpty());
        QVERIFY(!box.detail.isEmpty());
        // OK, and the box's own button that shows the detail.
        QVERIFY2(box.buttons.contains(QStringLiteral("OK")), qPrintable(box.buttons.join(u',')));
        QCOMPARE(box.buttons.size(), 2);
        QVERIFY(action(w, "acHelpCheckUpdate")->isEnabled());
        QCOMPARE(Access::noticeText(w), QString());
        QVERIFY(urls.urls.isEmpty());
    }

    // The silent check speaks only of a newer version, through a notice; on a fresh store
    // without consent it still goes out.
    void silent_data()
    {
        QTest::addColumn<QJsonObject>("release");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("detail");
        QTest::newRow("same version") << QJsonObject{} << -1 << ""
                                      << "";
        QTest::newRow("newer") << QJsonObject{{"version", "6.6.9"},
                                              {"notes_url", "https://n.example/6.6.9"}}
                               << -1 << "Version 6.6.9 is available (Help > Check for Updates...)"
                               << "https://n.example/6.6.9";
        QTest::newRow("newer, file address")
            << QJsonObject{{"version", "6.6.9"}, {"notes_url", "file:///usr/bin/xterm"}} << -1
            << "Version 6.6.9 is available (Help > Check for Updates...)"
            << Config::downloadsAddress();
        QTest::newRow("status false") << QJsonObject{{"status", false}} << -1 << ""
                                      << "";
        QTest::newRow("HTTP 500") << QJsonObject{} << int(BodyKind::Html) << ""
                                  << "";
    }

    void silent()
    {
        QFETCH(QJsonObject, release);
        QFETCH(int, failure);
        QFETCH(QString, notice);
        QFETCH(QString, detail);
        m_service.standin.service().setReleaseAnswer(release);
        if (failure >= 0)
            m_service.overrideNext(kReleasePath, BodyKind(failure), 500);
        QVERIFY(!store().contains(QStringLiteral("PrivacyConsentVersion")));
        FakePrompts prompts;
        OpenedUrls urls;
        MainWindow w;
        int replies = 0;
        connect(NetworkServices::instance(), &NetworkServices::releaseResponse, &w,
                [&replies] { ++replies; });
        connect(NetworkServices::instance(), &NetworkServices::networkError, &w,
                [&replies] { ++replies; });
        const int historyBefore = int(w.noticeHistory().size());
        const int before = int(m_service.requestsSince(0).size());
        // The background step 30 s after start.
        w.backgroudInitialize();
        QVERIFY(!Access::timers(w).background->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(replies, 1, 15000);
        QCoreApplication::processEvents();
        const QList<standin::LogEntry> sent = m_service.requestsSince(0).mid(before);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).path, kReleasePath);
        QVERIFY(prompts.calls().isEmpty());
        QVERIFY(urls.urls.isEmpty());
        QVERIFY(action(w, "acHelpCheckUpdate")->isEnabled());
        QCOMPARE(Access::noticeText(w), notice);
        if (notice.isEmpty()) {
            QCOMPARE(int(w.noticeHistory().size()), historyBefore);
        } else {
            QCOMPARE(Access::timers(w).notice->interval(), 30000);
            QCOMPARE(w.noticeHistory().last().text, notice);
            QCOMPARE(w.noticeHistory().last().detail, detail);
        }
    }

    // The check's notice is cleared by the answer only while it is still the one shown.
    void newerNoticeStays()
    {
        FakePrompts prompts;
        Box box;
        answerBox(prompts, &box);
        m_service.overrideNext(kReleasePath, BodyKind::Route, 0, {}, 500);
        MainWindow w;
        const int before = int(m_service.requestsSince(0).size());
        w.checkForUpdates(true);
        w.showStatusNotice(QStringLiteral("Another notice"));
        QVERIFY(waitForAnswer(w, before));
        QTRY_VERIFY(!box.text.isEmpty());
        QCOMPARE(Access::noticeText(w), QStringLiteral("Another notice"));
    }

    // finishUpdateCheck tells whether the check was the user's and resets the state.
    void finishUpdateCheck()
    {
        MainWindow w;
        QVERIFY(!w.finishUpdateCheck());
        action(w, "acHelpCheckUpdate")->setEnabled(false);
        QVERIFY(!w.finishUpdateCheck());
        QVERIFY(action(w, "acHelpCheckUpdate")->isEnabled());
        w.checkForUpdates(true);
        QVERIFY(w.finishUpdateCheck());
        QVERIFY(!w.finishUpdateCheck());
        QCOMPARE(Access::noticeText(w), QString());
    }
};

PELORIN_TEST_MAIN(TestMainWindowUpdate)
#include "tst_mainwindow_update.moc"
