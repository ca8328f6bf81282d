#pragma once

#include "app/mainwindow.h"
#include "app/mainwindow_test_access.h"
#include "terminal/serialportwidget.h"
#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QLabel>

#include <memory>
#include <vector>

// What the main window's tests share: the isolated per-user store and the window's actions.
namespace mainwindowtest {

inline QSettings store()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

// Every test starts from an empty store holding only the chosen configuration folder and
// the privacy question already asked at an earlier start (so no dialog opens at first show).
inline void resetStore()
{
    QSettings s = store();
    s.clear();
    // A folder of this test process: window tests run in parallel and write their libraries
    // there, so a shared folder let one test read another's command library.
    s.setValue(QStringLiteral("CONFIG_FILE_PATH"), testsupport::isolatedSettingsPath());
    s.setValue(QStringLiteral("PrivacyConsentAsked"), 1);
    s.sync();
}

// Each test begins with that store and no serial ports unless it lists some, and ends with
// the system's lister back.
inline void beginTest()
{
    resetStore();
    setSerialPortLister([] { return QList<SerialPortListing>(); });
}

inline void endTest()
{
    setSerialPortLister({});
}

// The notice the window's status bar holds for a person to read: empty while the bar or
// its notice label is hidden (with more than one pane), whatever text it holds then.
inline QString noticeShown(MainWindow &w)
{
    QLabel *label = MainWindowTestAccess::labels(w).notice;
    if (!label || !w.statusBar()->isVisibleTo(&w) || !label->isVisibleTo(&w))
        return QString();
    return MainWindowTestAccess::noticeText(w);
}

inline QAction *action(const MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(QString::fromLatin1(name));
}

// Add as the user gives it: the one-panel connection dialog is answered with OK as it
// stands. The answer is queued on the installed prompts, or on a fake made for the call.
inline void addPane(MainWindow &w)
{
    const auto clickOk = [](QDialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("pbOK"))->click();
        return dialog->result();
    };
    if (auto *fake = dynamic_cast<testsupport::FakePrompts *>(&Prompts::instance())) {
        fake->answerDialog(clickOk);
        action(w, "acEditAdd")->trigger();
        return;
    }
    testsupport::FakePrompts prompts;
    prompts.answerDialog(clickOk);
    action(w, "acEditAdd")->trigger();
}

// Socat pairs listed as the machine's serial ports (the pane side, end A, of each).
struct ListedPtyPairs
{
    std::vector<std::unique_ptr<testsupport::PtyPair>> pairs;
    bool start(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto pair = std::make_unique<testsupport::PtyPair>();
            QString error;
            if (!pair->start(&error)) {
                qWarning() << error;
                return false;
            }
            pairs.push_back(std::move(pair));
        }
        setSerialPortLister([this] {
            QList<SerialPortListing> listed;
            for (const auto &p : pairs)
                listed << SerialPortListing(p->portA());
            return listed;
        });
        return true;
    }
    testsupport::PtyPair &operator[](int i) { return *pairs[size_t(i)]; }
};

// Panes on socat pairs listed as the serial ports, opened through Start, each fed by its
// peer (a QSerialPort on end B) until the pane counted the bytes.
struct FedPanes
{
    explicit FedPanes(int n) : count(n), paired(pairs.start(n)) {}
    int count;
    ListedPtyPairs pairs;
    // The pairs are listed before the window is made: its panes fill their port lists then.
    bool paired;
    MainWindow w;
    std::vector<std::unique_ptr<QSerialPort>> peers;

    bool start()
    {
        if (!paired)
            return false;
        w.resize(1000, 700);
        w.show();
        while (w.livePortWidgets().size() < count)
            addPane(w);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        for (int i = 0; i < count; ++i) {
            Settings s = panes[i]->settings();
            s.mode = SerialPortMode;
            s.name = pairs[i].portA();
            panes[i]->applySettings(s);
        }
        MainWindowTestAccess::tick(w);
        testsupport::FakePrompts prompts;
        action(w, "acMonStart")->trigger();
        for (int i = 0; i < count; ++i) {
            if (!panes[i]->portIsOpen()) {
                qWarning() << "pane" << i << "did not open";
                return false;
            }
            auto peer = std::make_unique<QSerialPort>(pairs[i].portB());
            if (!peer->open(QIODevice::ReadWrite))
                return false;
            peers.push_back(std::move(peer));
        }
        return true;
    }

    bool feed(int i, const QByteArray &bytes)
    {
        SerialPortWidget *pane = w.livePortWidgets()[i];
        const qint64 before = pane->receivedByteCount();
        peers[size_t(i)]->write(bytes);
        if (!peers[size_t(i)]->waitForBytesWritten(5000))
            return false;
        return testsupport::waitUntil(
            [&] { return pane->receivedByteCount() >= before + bytes.size(); }, 30000);
    }
};

} // namespace mainwindowtest
