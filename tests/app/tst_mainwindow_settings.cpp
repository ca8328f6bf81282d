/*
 * Drives the main window's settings paths through the real dialogs and checks what reaches the
 * panes, the open ports, the project file and the per-user store. A test queues a callback on
 * FakePrompts before it triggers the action or call that opens a dialog; the callback then edits
 * the widgets inside the running dialog and clicks a button. What the callback learns comes back
 * through captured variables, and the checks on the panes follow once the dialog has closed. Tests
 * that need a serial line use pty pairs made by socat, and several of them skip when no pair can
 * be started.
 */
#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_peer_rig.h"
#include "app/mainwindow_test_access.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "settings/multiportsettingdlg.h"
#include "settings/newconnection.h"
#include "settings/quicksettingseditor.h"
#include "settings/settingspanel.h"
#include "support/fake_prompts.h"
#include "support/limited_child.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_lines_rig.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

using testsupport::FakePrompts;
using Access = MainWindowTestAccess;

namespace {

// A missing action ends the whole run through qFatal, so callers use the result without a null
// check.
QAction *action(const MainWindow &w, const char *name)
{
    QAction *a = mainwindowtest::action(w, name);
    if (!a)
        qFatal("no action %s", name);
    return a;
}

// findChild searches the whole subtree and returns one match, and the settings panels share widget
// names. Pass the panel itself, such as d->panels[2], to reach that panel's "sendChecksumBox";
// passing the dialog could find another panel's box.
template <typename T> T *in(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

void pick(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    // findText gives -1 for an absent entry, and setCurrentIndex(-1) would quietly clear the
    // selection, so the run stops here instead.
    if (index < 0)
        qFatal("no entry %s", qPrintable(text));
    box->setCurrentIndex(index);
}

// Selects by the entry's stored data, not by its position or label: pickData(box, 4) picks the
// entry whose data equals 4, wherever it stands in the list.
void pickData(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    if (index < 0)
        qFatal("no entry with that data");
    box->setCurrentIndex(index);
}

// Runs the settings dialog with `edit` working on it as the user would, then `finish`
// ("pbOK" or "pbCancel") clicked.
bool runSettings(MainWindow &w, FakePrompts &prompts,
                 const std::function<void(MultiPortSettingDlg *)> &edit, const char *finish)
{
    // The callback is only queued here and runs later, inside execSettingsDialog below. For a
    // dialog of another type it returns -1, which is neither Accepted (1) nor Rejected (0).
    prompts.answerDialog([edit, finish](QDialog *dialog) {
        auto *settings = qobject_cast<MultiPortSettingDlg *>(dialog);
        if (!settings)
            return -1;
        edit(settings);
        // click() runs directly connected slots before it returns, so the result read next is the
        // one this button has set.
        in<QPushButton>(dialog, finish)->click();
        return dialog->result();
    });
    return w.execSettingsDialog();
}

// Asks the system for the device's line settings instead of trusting the pane's record.
// simplified() folds line breaks and runs of spaces, so a search such as "speed 19200 baud" does
// not depend on how stty wraps its output.
QString sttyOf(const QString &device)
{
    const auto result = testsupport::runProgram("stty", {"-F", device, "-a"}, 5000);
    return QString::fromLocal8Bit(result.out).simplified();
}

QString viewText(SerialPortWidget *pane)
{
    return pane->findChild<QTextEdit *>(QStringLiteral("textBrowser"))->toPlainText();
}

using Pairs = mainwindowtest::ListedPtyPairs;

// Opens a serial pane on a pty end and waits for it to run.
bool openOn(SerialPortWidget *pane, const QString &device)
{
    // Starts from the pane's current settings, so fields not set here keep their values.
    Settings s = pane->settings();
    s.mode = SerialPortMode;
    s.name = device;
    // A known starting rate that tests rely on: refusedLiveApply expects to find 9600 again after
    // a failed change to 115200.
    s.baudRate = 9600;
    pane->applySettings(s);
    return pane->start();
}

// Unbuffered, so the bytes go to the device during write() and not at close. A short write and an
// error (-1) both differ from the size and give false.
bool writeTo(const QString &device, const QByteArray &bytes)
{
    QFile file(device);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    return file.write(bytes) == bytes.size();
}

} // namespace

class TestMainWindowSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function, and around each data row of a
    // data-driven one, so rows do not share a fixture state.
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    void toolsSettingRunsTheDialog()
    {
        MainWindow w;
        FakePrompts prompts;
        prompts.answerDialog([](QDialog *dialog) {
            auto *settings = qobject_cast<MultiPortSettingDlg *>(dialog);
            // Tools > Setting gives the dialog a parent widget, while the Add command's dialog has
            // none (see addRunsTheOnePanelDialog). A wrong type or a missing parent yields -1.
            return settings && dialog->parentWidget() ? int(QDialog::Rejected) : -1;
        });
        action(w, "acToolsSetting")->trigger();
        // No answer left over means the dialog really ran; without this check a trigger that did
        // nothing would go unnoticed here.
        QCOMPARE(prompts.pending(), 0);
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).title, QString("Settings"));
    }

    // Cancel after Apply: nothing reaches a pane, the layout or the store.
    void cancelAfterApplyChangesNothing()
    {
        MainWindow w;
        mainwindowtest::addPane(w);
        // Clears the flag after the pane was added, so that the check at the end speaks of the
        // dialog alone.
        w.setWindowModified(false);
        const QuickSettingsGroups layout = w.livePortWidgets()[0]->quickSettingsGroups();
        const FormatSetting before = w.livePortWidgets()[1]->formatSettings();
        FakePrompts prompts;
        const bool ok = runSettings(
            w, prompts,
            [before](MultiPortSettingDlg *d) {
                // toggle() inverts whatever the box holds, so the edit is a real change whatever
                // the default for local echo is.
                in<QCheckBox>(d->panels[1], "localEchoBox")->toggle();
                QTreeWidget *tree = d->quickSettingsPage()->findChild<QTreeWidget *>();
                tree->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
                in<QPushButton>(d, "pbApply")->click();
                // Apply commits inside the dialog only.
                QVERIFY(d->panels[1]->formatSettings().LocalEcho != before.LocalEcho);
            },
            "pbCancel");
        QVERIFY(!ok);
        QCOMPARE(w.livePortWidgets()[1]->formatSettings().LocalEcho, before.LocalEcho);
        QCOMPARE(w.livePortWidgets()[0]->quickSettingsGroups(), layout);
        QVERIFY(!w.isWindowModified());
        // The key stands for the per-user settings as a whole: its absence shows that they were
        // not written.
        QVERIFY(!mainwindowtest::store().contains("OpenLastConnection"));
    }

    // Four panes: tab k goes to pane k; each pane's form is read before its panel loads.
    void okAppliesEveryPaneInOrder()
    {
        MainWindow w;
        // Grows the window from however many panes it starts with, so the test does not depend on
        // that number.
        while (w.livePortWidgets().size() < 4)
            mainwindowtest::addPane(w);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        // An edit in pane 3's own form that its records do not hold yet.
        pickData(in<QComboBox>(panes[2], "sendChecksumBox"), 4);
        // The box already shows 4 while the record still holds 0. This gap is what lets
        // sawFormEdit tell a form that was read before the dialog loaded from one that was not.
        QCOMPARE(panes[2]->formatSettings().SendChecksum, 0);
        w.setWindowModified(false);
        FakePrompts prompts;
        bool sawFormEdit = false;
        const bool ok = runSettings(
            w, prompts,
            [&sawFormEdit](MultiPortSettingDlg *d) {
                auto *tabs = d->findChild<QTabWidget *>("tabWidget");
                // Four connection tabs and the Quick Settings tab at index 4.
                QCOMPARE(tabs->count(), 5);
                sawFormEdit =
                    in<QComboBox>(d->panels[2], "sendChecksumBox")->currentData().toInt() == 4;
                for (int k = 0; k < 4; ++k) {
                    QCOMPARE(tabs->tabText(k), QString("Connection %1").arg(k + 1));
                    // Each tab gets its own value, 1 to 4, so panes that were swapped or skipped
                    // would show up afterwards. Panel 2 changes from the 4 read above to 3, which
                    // is why sawFormEdit is taken before this loop.
                    pickData(in<QComboBox>(d->panels[k], "sendChecksumBox"), k + 1);
                }
                QCOMPARE(tabs->tabText(4), QString("Quick Settings"));
                QTreeWidget *tree = d->quickSettingsPage()->findChild<QTreeWidget *>();
                tree->topLevelItem(1)->setCheckState(0, Qt::Unchecked); // receive
            },
            "pbOK");
        QVERIFY(ok);
        QVERIFY(sawFormEdit);
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(panes[k]->formatSettings().SendChecksum, k + 1);
            // The layout is edited once in the dialog but must reach all four panes, and the
            // session's quickReceive as well.
            QVERIFY(!panes[k]->quickSettingsGroups().showReceive);
        }
        QVERIFY(w.isWindowModified());
        QVERIFY(!Access::session(w).quickReceive);
        // Without Restore Defaults the per-user settings are not written.
        QVERIFY(!mainwindowtest::store().contains("OpenLastConnection"));
    }

    // Starts from two open ports and a state set by hand, accepts the restored defaults, then
    // checks the panes, the window's actions, the store and the project file in turn.
    void restoreDefaults()
    {
        Pairs pairs;
        if (!pairs.start(2))
            QSKIP("socat pairs unavailable");
        MainWindow w;
        mainwindowtest::addPane(w);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        QVERIFY(openOn(panes[0], pairs[0].portA()));
        QVERIFY(openOn(panes[1], pairs[1].portA()));
        // The panes were started directly and not through the window, so the window's own run
        // state is set to match them.
        Access::monitorState(w) = MainWindow::kRunning;
        Access::session(w).autoReconnect = true;
        Access::session(w).restoreLastConnection = false;
        action(w, "acAutoReconnect")->setChecked(true);
        // Switched off beforehand so that finding it checked after the dialog proves that it was
        // restored.
        action(w, "acViewQuickSettings")->setChecked(false);
        // An open project with a value of its own: the defaults do not reach its file
        // until the user saves it.
        FormatSetting own = panes[0]->formatSettings();
        own.SendChecksum = 5;
        panes[0]->applyFormatSetting(own);
        testsupport::TempFolder folder;
        const QString project = folder.filePath(QStringLiteral("open.vyn"));
        QVERIFY(w.saveFile(project, false));
        const QByteArray saved = testsupport::TempFolder::readFile(project);
        // Confirms that the 5 is in the file under the first pane's "0/" prefix. Without it, the
        // later comparison of bytes could pass on a file that never held a value of its own.
        QCOMPARE(QSettings(project, QSettings::IniFormat).value("0/SendChecksum").toInt(), 5);
        FakePrompts prompts;
        const bool ok = runSettings(
            w, prompts,
            [&prompts](MultiPortSettingDlg *d) {
                // The click on the next line asks for confirmation before it returns, so the
                // answer must be queued first. This is a second prompt, nested inside the callback
                // of the settings dialog.
                prompts.answerButton(QMessageBox::RestoreDefaults);
                in<QPushButton>(d, "pbRestoreDefaults")->click();
                QVERIFY(d->defaultsRestored());
            },
            "pbOK");
        QVERIFY(ok);
        for (SerialPortWidget *pane : panes) {
            QCOMPARE(pane->runState(), int(MainWindow::kStopped));
            QVERIFY(!pane->portIsOpen());
            QCOMPARE(pane->autoReconnect(), SettingsService::defaults().autoReconnect);
            // The first pane held 5 and is back at 0, while the file saved earlier still has the
            // 5.
            QCOMPARE(pane->formatSettings().SendChecksum, 0);
        }
        QCOMPARE(w.runState(), int(MainWindow::kStopped));
        QVERIFY(action(w, "acViewQuickSettings")->isChecked());
        QCOMPARE(action(w, "acAutoReconnect")->isChecked(),
                 SettingsService::defaults().autoReconnect);
        QSettings store = mainwindowtest::store();
        QCOMPARE(store.value("OpenLastConnection").toBool(),
                 SettingsService::defaults().restoreLastConnection);
        QCOMPARE(store.value("AutoReconnect").toBool(), SettingsService::defaults().autoReconnect);
        QVERIFY(store.contains("LastConnectionOpen"));
        // Compared byte for byte with the copy read before the dialog. The project also stays the
        // current file and the window is marked modified, since panes and file now differ.
        QCOMPARE(testsupport::TempFolder::readFile(project), saved);
        QCOMPARE(w.currentFile(), project);
        QVERIFY(w.isWindowModified());
    }

    // DTR or RTS switched at pane 1's lamp, or by an RFC 2217 client (pyserial) on the
    // pane's quick share, stays switched: the dialog shows it, its OK leaves the line low,
    // and the project keeps it.
    void switchedLineStaysSwitched_data()
    {
        // Two lines by two ways of switching them make four rows. The line name is also the prefix
        // of the calls that the seam records.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("byClient");
        QTest::newRow("DTR at the lamp") << "DTR" << false;
        QTest::newRow("RTS at the lamp") << "RTS" << false;
        QTest::newRow("DTR by an RFC 2217 client") << "DTR" << true;
        QTest::newRow("RTS by an RFC 2217 client") << "RTS" << true;
    }
    void switchedLineStaysSwitched()
    {
        QFETCH(QString, line);
        QFETCH(bool, byClient);
        const bool dtr = line == "DTR";
        // Reads the level of the line under test, so the checks below serve both DTR and RTS.
        const auto level = [dtr](const Settings &s) { return dtr ? s.dtrOn : s.rtsOn; };
        mainwindowtest::PeerRig rig;
        QVERIFY(rig.start());
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        // Installed before the rig opens the port, so it is in place when the line calls start.
        linetest::LineSeam *seam = linetest::installLineSeam(*pane);
        QSerialPort peer(rig.pair.portB());
        QVERIFY(rig.open(w, pane, &peer));
        // The line has to be high at the start, or finding it low later would prove nothing.
        QVERIFY(level(pane->settings()));

        FakePrompts prompts;
        std::unique_ptr<QProcess> client;
        if (byClient) {
            const quint16 port = testsupport::freeLoopbackTcpPort();
            // The quick share asks for its TCP port in a dialog, so the answer is queued before
            // the share is started.
            prompts.answerDialog([port](QDialog *dialog) {
                in<QSpinBox>(dialog, "tcpPort")->setValue(port);
                dialog->accept();
                return dialog->result();
            });
            w.startRfc2217QuickShare();
            // pyserial raises both lines as it opens, then drops the one of this row.
            client = testsupport::startSystemPython(
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, serial\n"
                                "s = serial.serial_for_url('rfc2217://127.0.0.1:%1"
                                "?ign_set_control', timeout=5)\n"
                                "s.%2 = False\n"
                                "print('set', flush=True)\n"
                                "sys.stdin.readline()\n"
                                "s.close()\n")
                     .arg(port)
                     .arg(dtr ? "dtr" : "rts")});
            QString error;
            const std::optional<QByteArray> said =
                testsupport::waitForPeerLine(client.get(), &error, 20000);
            QVERIFY2(said && *said == "set", qPrintable(error));
            // "set" says that the client has issued its request, not that the pane has handled it,
            // so the pane's record is polled.
            QVERIFY(testsupport::waitUntil([&] { return !level(pane->settings()); }, 10000));
        } else {
            ControlLineLedRow *row = SerialPortWidgetTestAccess::ledRow(*pane);
            // A click is handled within the call, so this branch checks the level at once and
            // needs no wait.
            linetest::click(dtr ? row->dtrLed : row->rtsLed);
            QVERIFY(!level(pane->settings()));
        }
        // Calls are recorded as the line name and its level, for example "DTR 0". Filtering by
        // name skips calls for the other line, and the last one left must be the drop.
        QCOMPARE(seam->calls.filter(line).last(), line + " 0");
        // From here on the list holds just what the dialog and the save cause, so a single "DTR 1"
        // in it means the line was raised again.
        seam->calls.clear();

        // Starts as true, the failing value, so a callback that never ran cannot pass for an
        // unchecked box.
        bool checked = true;
        QVERIFY(runSettings(
            w, prompts,
            [&](MultiPortSettingDlg *d) {
                checked = in<QCheckBox>(d->panels[0], dtr ? "dtrCheckBox" : "rtsCheckBox")
                              ->isChecked();
            },
            "pbOK"));
        QVERIFY(!checked);
        QVERIFY(!level(pane->settings()));
        QVERIFY2(!seam->calls.contains(line + " 1"), qPrintable(seam->calls.join(", ")));

        testsupport::TempFolder folder;
        const QString project = folder.filePath(QStringLiteral("lines.vyn"));
        QVERIFY(w.saveFile(project, false));
        QSettings saved(project, QSettings::IniFormat);
        QCOMPARE(saved.value(dtr ? "0/DtrOn" : "0/RtsOn").toBool(), false);
        // The other line is still on in the file, which shows that the switch touched one line and
        // not both.
        QCOMPARE(saved.value(dtr ? "0/RtsOn" : "0/DtrOn").toBool(), true);
        QVERIFY(!seam->calls.contains(line + " 1"));
        if (client) {
            // The newline ends the script's readline, after which it closes its port and exits.
            client->write("\n");
            QVERIFY(client->waitForFinished(10000));
        }
    }

    // Restore Defaults on a disk that takes no whole store (a file-size limit below its
    // size): the store stays as it was, whole, and a warning gives the system's reason.
    void restoreDefaultsOnAFullDisk()
    {
        {
            // The inner block ends the life of this QSettings, which writes its changes to disk
            // before the file is read below. 100 values of 60 characters make 6000 characters
            // before any key names, well over the limit of 4096 bytes set later.
            QSettings filler = mainwindowtest::store();
            for (int i = 0; i < 100; ++i)
                filler.setValue(QStringLiteral("Filler/key%1").arg(i),
                                QString(60, QLatin1Char('f')));
        }
        // The flag is static and outlives any one window, so it is reset in case an earlier test
        // left it set.
        MainWindow::setSettingsWarningShown(false);
        MainWindow w;
        const QString path = mainwindowtest::store().fileName();
        const QByteArray before = testsupport::TempFolder::readFile(path);
        QVERIFY(before.size() > 6000);
        FakePrompts prompts;
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = 4096;
        // The limit is given to the child alone, and its findings come back as bytes, so the
        // lambda packs them into one text.
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            const bool ok = runSettings(
                w, prompts,
                [&prompts](MultiPortSettingDlg *d) {
                    prompts.answerButton(QMessageBox::RestoreDefaults);
                    in<QPushButton>(d, "pbRestoreDefaults")->click();
                },
                "pbOK");
            // The settings API would write what was left to it when the event loop is idle.
            QTest::qWait(100);
            // The result comes first and the warnings follow, joined by "|". A second warning
            // would add another part and fail the comparison below, so exactly one is accepted.
            QStringList texts{ok ? QStringLiteral("ok") : QStringLiteral("refused")};
            for (const FakePrompts::Call &call : prompts.calls())
                if (call.kind == FakePrompts::Kind::Message && call.icon == QMessageBox::Warning)
                    texts << call.text;
            return texts.join(QLatin1Char('|')).toUtf8();
        });
        QVERIFY(child.ok);
        // EFBIG is the system's error for a write past the file-size limit, so its text is the
        // expected reason. The dialog still reports "ok" although the store could not be written.
        QCOMPARE(QString::fromUtf8(child.output),
                 QStringLiteral("ok|Settings cannot be saved to %1: %2")
                     .arg(QDir::toNativeSeparators(path), qt_error_string(EFBIG)));
        QCOMPARE(testsupport::TempFolder::readFile(path), before);
    }

    // OK with 19200 keeps the pane open and the line follows; another pty reopens it there.
    void serialPaneFollowsTheDialog()
    {
        Pairs pairs;
        if (!pairs.start(2))
            QSKIP("socat pairs unavailable");
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets()[0];
        QVERIFY(openOn(pane, pairs[0].portA()));
        FakePrompts prompts;
        QVERIFY(runSettings(
            w, prompts,
            [](MultiPortSettingDlg *d) {
                pick(in<QComboBox>(d->panels[0], "baudRateBox"), "19200");
            },
            "pbOK"));
        QVERIFY(pane->portIsOpen());
        QCOMPARE(pane->settings().baudRate, 19200);
        // The pane's record alone would not show that the open port took the new speed, so the
        // device is asked too.
        QVERIFY2(sttyOf(pairs[0].portA()).contains("speed 19200 baud"),
                 qPrintable(sttyOf(pairs[0].portA())));

        const QString second = pairs[1].portA();
        QVERIFY(runSettings(
            w, prompts,
            [second](MultiPortSettingDlg *d) {
                auto *ports = in<QComboBox>(d->panels[0], "portBox");
                for (int i = 0; i < ports->count(); ++i)
                    if (ports->itemData(i).toStringList().value(0) == second)
                        ports->setCurrentIndex(i);
            },
            "pbOK"));
        QCOMPARE(pane->settings().name, second);
        QVERIFY(pane->portIsOpen());
        // Bytes sent from the far end of the second pair can appear in the view only if the pane
        // now reads that pair.
        QVERIFY(writeTo(pairs[1].portB(), "over-there"));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(pane).contains("over-there"), 5000);
    }

    // Changes a running pane from a serial port to a TCP client through the dialog. The test never
    // calls start() again: OK alone has to make the connection.
    void paneMovesToATcpServer()
    {
        Pairs pairs;
        if (!pairs.start(1))
            QSKIP("socat pair unavailable");
        QTcpServer server;
        const quint16 port = testsupport::freeLoopbackTcpPort();
        // Listening starts before the dialog, so the server is ready when OK makes the pane
        // connect.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets()[0];
        QVERIFY(openOn(pane, pairs[0].portA()));
        FakePrompts prompts;
        QVERIFY(runSettings(
            w, prompts,
            [port](MultiPortSettingDlg *d) {
                SettingsPanel *panel = d->panels[0];
                pick(in<QComboBox>(panel, "portBox"), "TCP/UDP");
                pick(in<QComboBox>(panel, "modeBox"), "TCP Client");
                in<QComboBox>(panel, "tcpClientHostBox")->setEditText("127.0.0.1");
                in<QLineEdit>(panel, "tcpClientPortBox")->setText(QString::number(port));
            },
            "pbOK"));
        QCOMPARE(pane->settings().mode, int(TcpClientMode));
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *peer = server.nextPendingConnection();
        QVERIFY(peer);
        peer->write("from-server");
        peer->flush();
        // Waits with the event loop running, since the pane needs it to receive and show the text.
        QTRY_VERIFY_WITH_TIMEOUT(viewText(pane).contains("from-server"), 5000);
        QCOMPARE(pane->runState(), int(MainWindow::kRunning));
    }

    // The dialog's bind choice is where a server listens: LocalHost refuses 127.0.0.2.
    void tcpServerBoundToLocalHost()
    {
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets()[0];
        const quint16 port = testsupport::freeLoopbackTcpPort();
        FakePrompts prompts;
        QVERIFY(runSettings(
            w, prompts,
            [port](MultiPortSettingDlg *d) {
                SettingsPanel *panel = d->panels[0];
                pick(in<QComboBox>(panel, "portBox"), "TCP/UDP");
                pick(in<QComboBox>(panel, "modeBox"), "TCP Server");
                pick(in<QComboBox>(panel, "tcpServerBindBox"), "LocalHost");
                in<QLineEdit>(panel, "tcpServerPortBox")->setText(QString::number(port));
            },
            "pbOK"));
        QCOMPARE(int(pane->settings().tcpServerBind), int(QHostAddress::LocalHost));
        // This pane was not running when the dialog closed, so it is started here, unlike the
        // panes opened before their dialog in the neighbouring tests.
        QVERIFY(pane->start());
        QTcpSocket refused;
        refused.connectToHost(QHostAddress("127.0.0.2"), port);
        QVERIFY(!refused.waitForConnected(3000));
        QTcpSocket accepted;
        accepted.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(accepted.waitForConnected(5000));
    }

    // A pane whose new parameters its port refuses keeps the old ones, tells why for
    // 5000 ms, and still takes its new format.
    void refusedLiveApply()
    {
        Pairs pairs;
        if (!pairs.start(1))
            QSKIP("socat pair unavailable");
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets()[0];
        QVERIFY(openOn(pane, pairs[0].portA()));
        // Attached before the dialog because the message is temporary: the spy keeps each text
        // even after the status bar has cleared it.
        QSignalSpy messages(pane->findChild<QStatusBar *>(QStringLiteral("statusbar")),
                            &QStatusBar::messageChanged);
        FakePrompts prompts;
        QVERIFY(runSettings(
            w, prompts,
            [&pairs](MultiPortSettingDlg *d) {
                SettingsPanel *panel = d->panels[0];
                pick(in<QComboBox>(panel, "baudRateBox"), "115200");
                pickData(in<QComboBox>(panel, "sendChecksumBox"), 2);
                // The line's other end goes away while the dialog is open: the port can
                // no longer take new parameters.
                pairs[0].stop();
            },
            "pbOK"));
        // The record stays at 9600, the rate openOn set, and not the 115200 chosen in the dialog,
        // so it still describes the open port.
        QCOMPARE(pane->settings().baudRate, 9600);
        QStringList shown;
        for (const QList<QVariant> &message : messages)
            shown << message.at(0).toString();
        // Other messages, including the empty text sent on clearing, may surround the wanted one,
        // so any match will do. On failure the whole list is printed.
        QVERIFY2(std::any_of(shown.cbegin(), shown.cend(),
                             [](const QString &text) {
                                 return text.startsWith("The port keeps its previous settings");
                             }),
                 qPrintable(shown.join(" | ")));
        QCOMPARE(pane->formatSettings().SendChecksum, 2);
        QVERIFY(pane->portIsOpen());
    }

    // Runs Add twice: a rejected dialog must leave the single pane alone, and an accepted one must
    // add a second pane with the values entered.
    void addRunsTheOnePanelDialog()
    {
        MainWindow w;
        FakePrompts prompts;
        bool seen = false;
        prompts.answerDialog([&seen](QDialog *dialog) {
            seen = qobject_cast<MultiPortSettingDlg *>(dialog) && !dialog->parentWidget();
            return int(QDialog::Rejected);
        });
        action(w, "acEditAdd")->trigger();
        QCOMPARE(w.livePortWidgets().size(), 1);
        QVERIFY(seen);

        prompts.answerDialog([](QDialog *dialog) {
            auto *d = qobject_cast<MultiPortSettingDlg *>(dialog);
            // Add describes one new connection, so the dialog must have its first panel, no second
            // one and no Quick Settings page.
            if (!d || dialog->parentWidget() || !d->panels[0] || d->panels[1] ||
                d->quickSettingsPage())
                return -1;
            SettingsPanel *panel = d->panels[0];
            pick(in<QComboBox>(panel, "portBox"), "TCP/UDP");
            pick(in<QComboBox>(panel, "modeBox"), "UDP Server");
            in<QLineEdit>(panel, "udpServerPortBox")->setText("40123");
            pickData(in<QComboBox>(panel, "sendChecksumBox"), 5);
            in<QPushButton>(dialog, "pbOK")->click();
            return dialog->result();
        });
        action(w, "acEditAdd")->trigger();
        QCOMPARE(w.livePortWidgets().size(), 2);
        SerialPortWidget *added = w.livePortWidgets()[1];
        QCOMPARE(added->settings().mode, int(UdpServerMode));
        // The port typed as text arrives as a number, and the checksum choice goes through the
        // format settings, so both records of the new pane are covered.
        QCOMPARE(int(added->settings().udpServerPort), 40123);
        QCOMPARE(added->formatSettings().SendChecksum, 5);
    }

    // "kind" is matched against the data of the combo box entries. The bridge command is expected
    // for kind 2 when accepted; the cancelled row shows that choosing it is not enough.
    void newConnection_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("bridges");
        QTest::newRow("serial") << 0 << true << false;
        QTest::newRow("tcp") << 1 << true << false;
        QTest::newRow("bridge") << 2 << true << true;
        QTest::newRow("bridge, cancelled") << 2 << false << false;
    }

    void newConnection()
    {
        QFETCH(int, kind);
        QFETCH(bool, accepted);
        QFETCH(bool, bridges);
        MainWindow w;
        // Watches the bridge action itself, so the test sees whether New Connection hands over to
        // that command without looking at what the command does.
        QSignalSpy bridgeCommand(action(w, "acToolsBridge"), &QAction::triggered);
        FakePrompts prompts;
        prompts.answerDialog([kind, accepted](QDialog *dialog) {
            auto *d = qobject_cast<NewConnection *>(dialog);
            if (!d)
                return -1;
            auto *combo = d->findChild<QComboBox *>("comboBox");
            combo->setCurrentIndex(combo->findData(kind));
            return accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        action(w, "actionNew_Connection")->trigger();
        QCOMPARE(prompts.pending(), 0);
        QCOMPARE(bridgeCommand.count(), bridges ? 1 : 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output is included after it, where
// the full definition is visible.
PELORIN_TEST_MAIN(TestMainWindowSettings)
#include "tst_mainwindow_settings.moc"
