#include "relay_guest_fixture.h"

#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/relay_target_dialog.h"
#include "settings/connectionsettingswidget.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

using relaytest::kHostCid;

Q_DECLARE_METATYPE(QJsonObject)

// The remote-port dialog offscreen, against the stand-in (the account's host computer
// reports its ports, guest shares of them are checked by code) and against replies handed
// to it directly where a reply the stand-in does not give matters.
class TestRelayTargetDialog : public QObject
{
    Q_OBJECT

    relaytest::Rig m_rig;

    // Plain pointers to controls the dialog owns, so a Form must not be used after its dialog is
    // gone. A member stays null when formOf finds no match for it.
    struct Form
    {
        QLineEdit *code = nullptr;
        QLineEdit *guestName = nullptr;
        QLineEdit *passcode = nullptr;
        QLabel *codeStatus = nullptr;
        QLabel *hint = nullptr;
        QLabel *status = nullptr;
        QTreeWidget *tree = nullptr;
        QPushButton *ok = nullptr;
        QPushButton *refresh = nullptr;
    };

    // The controls in the order the form lays them out.
    static Form formOf(RelayTargetDialog &dialog)
    {
        Form f;
        // The controls are found by type and position: group 0 holds the invite fields and group 1
        // the device tree. Adding or moving a line edit, label or group box in the dialog shifts
        // these indexes and can silently bind a member to the wrong control.
        const auto groups = dialog.findChildren<QGroupBox *>();
        const auto edits = groups.at(0)->findChildren<QLineEdit *>();
        f.code = edits.at(0);
        f.guestName = edits.at(1);
        f.passcode = edits.at(2);
        const auto inviteLabels = groups.at(0)->findChildren<QLabel *>();
        for (QLabel *label : inviteLabels) {
            // The status label is told from the field captions by its word wrap. If a second
            // wrapping label joined this group, the last one found would win.
            if (label->wordWrap())
                f.codeStatus = label;
        }
        const auto deviceLabels = groups.at(1)->findChildren<QLabel *>();
        f.hint = deviceLabels.at(0);
        f.status = deviceLabels.at(1);
        f.tree = groups.at(1)->findChild<QTreeWidget *>();
        const auto box = dialog.findChild<QDialogButtonBox *>();
        f.ok = box->button(QDialogButtonBox::Ok);
        // Refresh is not a standard button here, so it is recognised by its reset role and not by
        // its text, which keeps the look-up independent of the wording.
        for (QAbstractButton *b : box->buttons()) {
            if (box->buttonRole(b) == QDialogButtonBox::ResetRole)
                f.refresh = qobject_cast<QPushButton *>(b);
        }
        return f;
    }

    static QJsonObject port(const QString &key, const QString &name, bool relay, bool open)
    {
        return {
            {"port_key", key}, {"display_name", name}, {"relay_capable", relay}, {"is_open", open}};
    }

    // The session id is derived from the computer's id, so "cid-bench" gets "s-cid-bench". The
    // connection form test relies on that value.
    static QJsonObject device(const QString &cid, const QString &name, bool online,
                              const QJsonArray &ports, bool pending = false)
    {
        return {{"cid", cid},       {"name", name},
                {"online", online}, {"session_id", "s-" + cid},
                {"ports", ports},   {"snapshot_pending", pending}};
    }

    // Two computers: Bench online with COM3 (relay) and a TCP port without relays, and
    // an offline Lab with COM1.
    static QJsonObject twoComputers()
    {
        // Both computers use the port key "ser-0", so a key alone does not identify a port; the
        // computer's id has to go with it. Lab's name is left empty in the reply to exercise the
        // fallback to the id.
        return {{"type", "relay"},
                {"status", true},
                {"devices",
                 QJsonArray{device("cid-bench", "Bench", true,
                                   {port("ser-0", "COM3", true, true),
                                    port("tcp-1", "TCP Client 127.0.0.1:502", false, false)}),
                            device("cid-lab", "", false, {port("ser-0", "COM1", true, false)})}}};
    }

    // Emits the signal that a service reply would arrive by, so every live dialog listening to the
    // shared object gets it. Callers check the widgets on the next line, which relies on the
    // dialog handling the signal before emit returns.
    static void hand(const QJsonObject &reply)
    {
        emit NetworkServices::instance()->relayResponse(reply);
    }

    // Matches the id stored on the port row itself, not on its parent, plus the text of the first
    // column. A port without relays carries an empty id, so it is not found under its computer's
    // id. The null result for no match lets the call double as a wait condition.
    static QTreeWidgetItem *portItem(QTreeWidget *tree, const QString &cid, const QString &name)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *d = tree->topLevelItem(i);
            for (int j = 0; j < d->childCount(); ++j) {
                if (d->child(j)->data(0, RelayTargetDialog::CidRole).toString() == cid &&
                    d->child(j)->text(0) == name)
                    return d->child(j);
            }
        }
        return nullptr;
    }

    // Counts the look-ups recorded after a mark. Take the mark before building the dialog if the
    // look-up made by its construction is to be counted.
    int targetLookups(qint64 since) const
    {
        return int(m_rig.requests(since, "GET", "/api/v3/relay/targets").size());
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QJsonObject>();
        // When this fails, Qt Test runs none of the test functions, so the others can assume a
        // started rig.
        QVERIFY(m_rig.start());
    }

    void init()
    {
        // Runs before each data row as well as each plain test. Removing the stored name means a
        // name found later was written by that test, which the guest name tests depend on.
        QSettings("KELVANE", "Pelorin").remove("RelayGuestName");
        m_rig.cloud->standin.service().setSnapshotPending(kHostCid, false);
        m_rig.reportHostPorts();
    }

    void cleanup()
    {
        // Withdrawn consent and a cleared session belong to the whole process, so both are put
        // back here even after a test that failed halfway.
        cloudtest::setConsent(true);
        if (!AccountSession::instance()->isSignedIn())
            QVERIFY(cloudtest::signInProcessSession(relaytest::kEmail, relaytest::kPassword,
                                                    relaytest::kGuestCid));
        // Replies are broadcast on a shared object, so one still under way from this test could
        // otherwise fill the dialog of the next test.
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        m_rig.cloud->standin.clearReplyOverrides();
    }

    void formAsBuilt()
    {
        // The name has to be stored before the dialog exists, because the field is already filled
        // when construction ends.
        QSettings("KELVANE", "Pelorin").setValue("RelayGuestName", "Cy");
        RelayTargetDialog dialog;
        const Form f = formOf(dialog);
        QCOMPARE(dialog.windowTitle(), QString("Select a Remote Serial Port"));
        QCOMPARE(f.code->placeholderText(), QString("XXXX-XXXX-XXXX or the invite link"));
        QCOMPARE(f.guestName->text(), QString("Cy")); // the remembered guest name
        QCOMPARE(f.passcode->echoMode(), QLineEdit::Password);
        // The dialog is not shown in this test, so isVisible() would be false for every control.
        // isHidden() tells whether the row itself was hidden.
        QVERIFY(f.passcode->isHidden());
        QVERIFY(!f.ok->isEnabled());
        QCOMPARE(f.tree->headerItem()->text(0), QString("Device / Port"));
        QCOMPARE(f.tree->headerItem()->text(1), QString("Status"));
        // An empty prefill keeps the remembered name; a non-empty one replaces it.
        dialog.prefillGuestName(QString());
        QCOMPARE(f.guestName->text(), QString("Cy"));
        dialog.prefillGuestName("Dee");
        QCOMPARE(f.guestName->text(), QString("Dee"));
    }

    // The tree from the service's own reply: the host computer as the stand-in lists it.
    void ownDevicesFromTheService()
    {
        RelayTargetDialog dialog;
        const Form f = formOf(dialog);
        // Nothing is handed in: building the dialog while signed in is enough to send the look-up,
        // and the wait runs the event loop until its reply has filled the tree.
        QVERIFY(QTest::qWaitFor([&] { return portItem(f.tree, kHostCid, "COM3"); }, 10000));
        QTreeWidgetItem *com3 = portItem(f.tree, kHostCid, "COM3");
        QCOMPARE(com3->parent()->text(0), relaytest::kHostName);
        QCOMPARE(com3->parent()->text(1), QString("Online"));
        QCOMPARE(com3->text(1), QString("Open"));
        QCOMPARE(com3->data(0, RelayTargetDialog::SessionIdRole).toString(),
                 relaytest::kHostSession);
        f.tree->setCurrentItem(com3);
        QVERIFY(f.ok->isEnabled());
        const RelayTargetDialog::Target t = dialog.target();
        // Kind 0 means a port taken from the tree and kind 1 an invite code. For a port, the
        // target combines the row's own data with the name of its parent row.
        QCOMPARE(t.kind, 0);
        QCOMPARE(t.cid, kHostCid);
        QCOMPARE(t.portKey, QString("ser-0"));
        QCOMPARE(t.portName, QString("COM3"));
        QCOMPARE(t.deviceName, relaytest::kHostName);
        QCOMPARE(t.sessionId, relaytest::kHostSession);
        QVERIFY(f.refresh->isEnabled());
        // The text shown during the look-up is gone once a list with reported ports has arrived.
        QCOMPARE(f.status->text(), QString());
    }

    void treeRows_data()
    {
        // The cid column is the id expected on the port row, which is empty for a port that cannot
        // be relayed.
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("selectable");

        QTest::newRow("relay port, open") << "cid-bench"
                                          << "COM3"
                                          << "Open" << true;
        // Being offline or closed does not block a choice: COM1 is both, yet it stays selectable.
        QTest::newRow("relay port of an offline computer") << "cid-lab"
                                                           << "COM1"
                                                           << "Closed" << true;
        // The missing relay ability decides the text before the open state does. This port is also
        // reported as not open, yet it does not read "Closed".
        QTest::newRow("port without relays") << ""
                                             << "TCP Client 127.0.0.1:502"
                                             << "Relay not allowed there" << false;
    }

    void treeRows()
    {
        QFETCH(QString, cid);
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(bool, selectable);
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        hand(twoComputers());
        QCOMPARE(f.tree->topLevelItemCount(), 2);
        QCOMPARE(f.tree->topLevelItem(1)->text(0), QString("cid-lab")); // nameless: its id
        QCOMPARE(f.tree->topLevelItem(1)->text(1), QString("Offline"));
        QVERIFY(!(f.tree->topLevelItem(0)->flags() & Qt::ItemIsSelectable));
        QTreeWidgetItem *item = nullptr;
        // Searches by name under both computers, since portItem cannot find the row without an id
        // under its computer.
        for (QTreeWidgetItem *d : {f.tree->topLevelItem(0), f.tree->topLevelItem(1)}) {
            for (int j = 0; j < d->childCount(); ++j) {
                if (d->child(j)->text(0) == name)
                    item = d->child(j);
            }
        }
        QVERIFY(item);
        QCOMPARE(item->text(1), status);
        QCOMPARE(bool(item->flags() & Qt::ItemIsSelectable), selectable);
        QCOMPARE(item->data(0, RelayTargetDialog::CidRole).toString(), cid);
        // Code can make a row current without the user being able to select it, so OK has to
        // follow what the row offers and not merely the presence of a current row.
        f.tree->setCurrentItem(item);
        QCOMPARE(f.ok->isEnabled(), selectable);
    }

    void devicesWithoutPorts_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("child"); // empty: no child row
        // The placeholder depends on both flags: an online computer shows one of two texts, while
        // the offline one gets no child at all.
        QTest::newRow("asking") << true << true << "Asking for the port list…";
        QTest::newRow("nothing reported") << true << false << "No ports reported yet";
        QTest::newRow("offline") << false << false << "";
    }

    void devicesWithoutPorts()
    {
        QFETCH(bool, online);
        QFETCH(bool, pending);
        QFETCH(QString, child);
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        hand({{"devices", QJsonArray{device("cid-x", "X", online, {}, pending)}}});
        QTreeWidgetItem *d = f.tree->topLevelItem(0);
        QCOMPARE(d->childCount(), child.isEmpty() ? 0 : 1);
        if (!child.isEmpty()) {
            QCOMPARE(d->child(0)->text(0), child);
            // The placeholder sits where a port would, so it must not be selectable or it could be
            // taken for a target.
            QVERIFY(!(d->child(0)->flags() & Qt::ItemIsSelectable));
        }
    }

    void noDevices()
    {
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        hand({{"devices", QJsonArray()}});
        QCOMPARE(f.status->text(), QString("No devices are bound to this account yet."));
        // A reply without a device list is someone else's.
        hand(twoComputers());
        hand({{"relay_id", "rl_x"}});
        // The two computers handed in just before are still listed, so the unrelated reply neither
        // cleared nor refilled the tree.
        QCOMPARE(f.tree->topLevelItemCount(), 2);
    }

    // A refill keeps the chosen port and the collapsed computers; the preset is taken once
    // and never while a code is typed.
    void refillKeepsSelectionAndPresetOnce()
    {
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        // No rows exist yet, so the dialog has to hold on to this wish until the first list
        // arrives. It names the port by its display name, not by its key.
        dialog.setCurrent("cid-lab", "COM1");
        hand(twoComputers());
        QCOMPARE(f.tree->currentItem(), portItem(f.tree, "cid-lab", "COM1"));
        QCOMPARE(dialog.target().cid, QString("cid-lab"));

        // The user picks another port and collapses the offline computer.
        f.tree->setCurrentItem(portItem(f.tree, "cid-bench", "COM3"));
        f.tree->topLevelItem(1)->setExpanded(false);
        hand(twoComputers());
        // The row is looked up again after the refill instead of being kept from before, because a
        // refill may replace the items.
        QCOMPARE(f.tree->currentItem(), portItem(f.tree, "cid-bench", "COM3"));
        QVERIFY(f.tree->topLevelItem(0)->isExpanded());
        QVERIFY(!f.tree->topLevelItem(1)->isExpanded());

        // The chosen port leaves: the preset, already taken, is not chosen again.
        QJsonObject without = twoComputers();
        // Only Bench is removed. Lab's COM1, the original preset, is still there, so a preset that
        // had not been used up would be chosen again and show itself here.
        without["devices"] =
            QJsonArray{device("cid-lab", "", false, {port("ser-0", "COM1", true, false)})};
        hand(without);
        // Qt may move the current row to a neighbour when rows go away. That is accepted as long
        // as the row carries no port key, because such a row is no target.
        QVERIFY(!f.tree->currentItem() ||
                f.tree->currentItem()->data(0, RelayTargetDialog::PortKeyRole).isNull());
        QVERIFY(!f.ok->isEnabled());
    }

    void presetNeverWhileACodeIsTyped()
    {
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        dialog.setCurrent("cid-bench", "COM3");
        // Four characters are not a complete code, but any text in the field is enough to hold the
        // preset back.
        f.code->setText("ABCD");
        hand(twoComputers());
        QVERIFY(!f.tree->currentItem());
        QVERIFY(!f.ok->isEnabled());
    }

    void presetNotAvailable()
    {
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        // Bench is in the list but has no COM9, so the computer matches and the port does not. The
        // message names the port the project used.
        dialog.setCurrent("cid-bench", "COM9");
        hand(twoComputers());
        QCOMPARE(f.status->text(),
                 QString("The port this project used (COM9) is not available right now."));
        // Refresh takes the preset afresh.
        f.refresh->click();
        // The text and the disabled button are checked before the event loop runs, so they come
        // from the click itself and not from a reply.
        QCOMPARE(f.status->text(), QString("Looking for your devices…"));
        QVERIFY(!f.refresh->isEnabled());
    }

    // While a computer has not reported its ports the dialog asks again every 2000 ms,
    // for 45000 ms at most; Refresh starts a new window.
    void retriesWhileThePortsArePending()
    {
        // The retry window is measured on this fake clock, while the delay between look-ups runs
        // on real timers. Moving the variable ends the window without waiting 45 seconds.
        qint64 now = 1000;
        m_rig.cloud->standin.service().setSnapshotPending(kHostCid, true);
        const qint64 since = m_rig.cloud->mark();
        RelayTargetDialog dialog;
        dialog.setClock([&now] { return now; });
        const Form f = formOf(dialog);
        // Three look-ups are the first one and two retries. At 2000 ms apart they need about four
        // seconds, well within the 15 allowed.
        QVERIFY(QTest::qWaitFor([&] { return targetLookups(since) >= 3; }, 15000));
        QCOMPARE(f.status->text(), QString("Waiting for the device to report its ports…"));
        QCOMPARE(f.tree->topLevelItem(0)->child(0)->text(0), QString("Asking for the port list…"));

        // Moves the clock from 1000 to 46000, the end of a 45000 ms window that began at 1000. The
        // dialog notices at its next step, so the text has to be waited for.
        now += RelayTargetDialog::kRetryWindowMs;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return f.status->text() ==
                       "The device has not reported its ports. Press Refresh to ask again.";
            },
            15000));
        const int asked = targetLookups(since);
        // Waits 3500 ms, longer than one retry delay, so a retry still scheduled would raise the
        // count.
        QTest::qWait(RelayTargetDialog::kRetryDelayMs + 1500);
        QCOMPARE(targetLookups(since), asked);

        // A new window; the ports arrive and the asking stops.
        f.refresh->click();
        // One look-up leaves at once. The exact count can be caught because the next retry is a
        // full delay away.
        QVERIFY(QTest::qWaitFor([&] { return targetLookups(since) == asked + 1; }, 10000));
        // The clock still stands at 46000, so this text returns only if Refresh restarted the
        // window from there instead of continuing the expired one.
        QVERIFY(QTest::qWaitFor(
            [&] { return f.status->text() == "Waiting for the device to report its ports…"; },
            10000));
        // Nothing is clicked from here on: the next scheduled retry has to fetch the ports by
        // itself.
        m_rig.cloud->standin.service().setSnapshotPending(kHostCid, false);
        QVERIFY(QTest::qWaitFor([&] { return portItem(f.tree, kHostCid, "COM3"); }, 15000));
        QCOMPARE(f.status->text(), QString());
        const int settled = targetLookups(since);
        // The same wait of more than one delay, now showing that a complete list ends the retries.
        QTest::qWait(RelayTargetDialog::kRetryDelayMs + 1500);
        QCOMPARE(targetLookups(since), settled);
    }

    void lookupFailure()
    {
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        // The first argument says whose request failed. For "relay" the message is shown with the
        // detail in brackets, and Refresh becomes usable so the user can try again.
        emit NetworkServices::instance()->networkError("relay", "No connection", "timed out");
        QCOMPARE(f.status->text(), QString("No connection (timed out)"));
        QVERIFY(f.refresh->isEnabled());
        // Another connector's request or another route says nothing here.
        emit NetworkServices::instance()->networkError("relayop:1234", "Other", "");
        emit NetworkServices::instance()->networkError("account", "Other", "");
        QCOMPARE(f.status->text(), QString("No connection (timed out)"));
    }

    // The service refuses the look-up (through the stand-in's replaced answer): the dialog
    // stops looking, says why and offers Refresh, which then lists the devices. A refusal
    // that comes while no look-up waits (a pane's relay given back) changes nothing.
    void lookupRefused_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with a reason")
            << QJsonObject{{"type", "relay"},
                           {"status", false},
                           {"code", "unauthorized"},
                           {"description", "Sign in again to see your devices."}}
            << "Sign in again to see your devices.";
        // Without a description the dialog falls back to a fixed sentence; the code "forbidden" is
        // not shown to the user.
        QTest::newRow("without one")
            << QJsonObject{{"type", "relay"}, {"status", false}, {"code", "forbidden"}}
            << "Your devices could not be listed.";
    }
    void lookupRefused()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, shown);
        // The replacement must be in place before the dialog is built, because construction sends
        // the look-up. With a count of 1 it is used up by that request, so the later Refresh gets
        // the ordinary list.
        QVERIFY(m_rig.cloud
                    ->post("/_standin/replies",
                           {{"method", "GET"},
                            {"path", "/api/v3/relay/targets"},
                            {"status", 401},
                            {"body", "json"},
                            {"json", reply},
                            {"count", 1}},
                           true)
                    .value("ok")
                    .toBool());
        RelayTargetDialog dialog;
        const Form f = formOf(dialog);
        // No event loop has run since construction, so the refusal cannot have arrived yet and the
        // waiting state can be checked.
        QCOMPARE(f.status->text(), QString("Looking for your devices…"));
        QVERIFY(!f.refresh->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return f.status->text() == shown; }, 10000));
        QVERIFY(f.refresh->isEnabled());
        QCOMPARE(f.tree->topLevelItemCount(), 0);

        QTest::mouseClick(f.refresh, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return portItem(f.tree, kHostCid, "COM3"); }, 10000));
        QCOMPARE(f.status->text(), QString());
        hand({{"type", "relay"}, {"status", false}, {"description", "Not your relay."}});
        QCOMPARE(f.status->text(), QString());
        QVERIFY(portItem(f.tree, kHostCid, "COM3"));
    }

    void signedOut()
    {
        // The session is cleared before construction because the dialog decides there whether to
        // look for devices. cleanup signs in again.
        AccountSession::instance()->clear();
        RelayTargetDialog dialog;
        const Form f = formOf(dialog);
        QCOMPARE(f.hint->text(), QString("Sign in to see your own devices."));
        QVERIFY(!f.tree->isEnabled());
        QVERIFY(!f.refresh->isEnabled());
        QCOMPARE(f.status->text(), QString());
        // Joining by code still works.
        f.code->setText("ABCD-EFGH-JKMN");
        // The answer carries the code without hyphens. It has to match the field's text in that
        // form, or the dialog ignores it.
        emit NetworkServices::instance()->relayPeekResponse(
            {{"status", true}, {"port_name", "COM3"}, {"online", true}}, "ABCDEFGHJKMN");
        QVERIFY(f.ok->isEnabled());
        QCOMPARE(dialog.target().kind, 1);
    }

    // Check answers as the dialog shows them; they are handed in for a code in the field.
    void codeCheckAnswers_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("passcodeRow");
        QTest::addColumn<bool>("okEnabled");

        // A complete, favourable answer. The rows below change one or two fields of a copy, so a
        // different outcome can be traced to those fields.
        const QJsonObject base{{"status", true},
                               {"label", "Lab rig"},
                               {"port_name", "COM3"},
                               {"online", true},
                               {"busy", false}};
        QTest::newRow("ready") << base << "Lab rig — ready." << false << true;
        QJsonObject busy = base;
        busy["busy"] = true;
        QTest::newRow("busy, still selectable")
            << busy << "Lab rig — someone is already connected to that port." << false << true;
        QJsonObject offline = base;
        offline["online"] = false;
        // Busy is set together with offline to show which one wins: the text speaks only of the
        // offline host.
        offline["busy"] = true;
        QTest::newRow("offline, still selectable")
            << offline << "Lab rig — the host is offline right now." << false << true;
        QJsonObject nameless = base;
        nameless.remove("label");
        QTest::newRow("no label: the port name") << nameless << "COM3 — ready." << false << true;
        QJsonObject passcode = base;
        passcode["passcode_required"] = true;
        // The text already says ready, but OK stays off until a passcode has been typed.
        QTest::newRow("passcode required") << passcode << "Lab rig — ready." << true << false;
        // Refusals get their text from the code field, and neither of them leaves anything to
        // confirm.
        QTest::newRow("refused") << QJsonObject{{"status", false}, {"code", "share_not_found"}}
                                 << "That code is not valid or has expired." << false << false;
        QTest::newRow("rate limited") << QJsonObject{{"status", false}, {"code", "rate_limited"}}
                                      << "Too many tries. Wait a minute." << false << false;
    }

    void codeCheckAnswers()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, shown);
        QFETCH(bool, passcodeRow);
        QFETCH(bool, okEnabled);
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        // Spaces, hyphens and lower case are dropped for comparison, so " abcd-efgh-jkmn " is
        // matched as "ABCDEFGHJKMN". No event loop runs after this, so the dialog's own delayed
        // check does not interfere with the answers emitted here.
        f.code->setText(" abcd-efgh-jkmn ");
        // An answer for another code changes nothing.
        emit NetworkServices::instance()->relayPeekResponse(reply, "ZZZZZZZZZZZZ");
        QCOMPARE(f.codeStatus->text(), QString());
        emit NetworkServices::instance()->relayPeekResponse(reply, "ABCDEFGHJKMN");
        QCOMPARE(f.codeStatus->text(), shown);
        QCOMPARE(!f.passcode->isHidden(), passcodeRow);
        QCOMPARE(f.ok->isEnabled(), okEnabled);
        if (passcodeRow) {
            // Typing the passcode is enough to enable OK; no second answer from the service is
            // needed.
            f.passcode->setText("4711");
            QVERIFY(f.ok->isEnabled());
        }
        // The refused rows end here, since without a confirmed invite there is no target to read.
        if (!f.ok->isEnabled())
            return;
        const RelayTargetDialog::Target t = dialog.target();
        QCOMPARE(t.kind, 1);
        QCOMPARE(t.code, QString("abcd-efgh-jkmn")); // trimmed, as typed
        QCOMPARE(t.portName, QString("COM3"));
        // The label falls back to the port name, in the target as well as in the status text.
        QCOMPARE(t.label, reply.contains("label") ? QString("Lab rig") : QString("COM3"));
        QCOMPARE(t.passcode, passcodeRow ? QString("4711") : QString());
        // Typing on forgets the confirmed invite.
        f.code->setText("abcd-efgh-jkmp");
        QVERIFY(!f.ok->isEnabled());
        QVERIFY(f.passcode->isHidden());
        // The passcode belonged to the earlier invite, so it must not stay in the hidden field and
        // go along with another code.
        QCOMPARE(f.passcode->text(), QString());
        QCOMPARE(f.codeStatus->text(), QString());
    }

    void typedCodeIsCheckedOnceAtTheService()
    {
        const QString code = m_rig.shareHostPort();
        const qint64 since = m_rig.cloud->mark();
        RelayTargetDialog dialog;
        const Form f = formOf(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        f.code->setFocus();
        // Mixes case and adds hyphens: a code such as ABCDEFGHJKMN is typed as "abcd-EFGH-JKMN".
        const QString typed = code.left(4).toLower() + "-" + code.mid(4, 4) + "-" + code.mid(8);
        QTest::keyClicks(f.code, typed);
        QVERIFY(QTest::qWaitFor([&] { return f.codeStatus->text() == "COM3 — ready."; }, 10000));
        const auto peeks = m_rig.requests(since, "GET", "/api/v3/relay/join/");
        // The code goes in key by key, yet one request leaves, and its path holds the code in its
        // original form without hyphens.
        QCOMPARE(peeks.size(), 1);
        QCOMPARE(peeks.first().path, "/api/v3/relay/join/" + code);
        QVERIFY(f.ok->isEnabled());

        // A code picked over a port wins: typing clears the tree's choice.
        f.tree->setCurrentItem(portItem(f.tree, kHostCid, "COM3"));
        // The invite is still confirmed in the field, but the port picked later takes over as the
        // target.
        QCOMPARE(dialog.target().kind, 0);
        QTest::keyClick(f.code, Qt::Key_Backspace);
        QVERIFY(!f.tree->currentItem());

        // Text that is no code is never sent, and clears the status.
        const qint64 later = m_rig.cloud->mark();
        f.code->clear();
        QTest::keyClicks(f.code, "not-a-code");
        // Waits past the delay before a check, with half a second to spare, so a request would
        // have been recorded by now.
        QTest::qWait(RelayTargetDialog::kPeekDelayMs + 500);
        QVERIFY(m_rig.requests(later, "GET", "/api/v3/relay/join/").isEmpty());
        QCOMPARE(f.codeStatus->text(), QString());
    }

    void failedCodeCheckShowsTheMessage()
    {
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        f.code->setText("ABCD-EFGH-JKMN");
        // A failed check is tagged with the code it was for, so a late failure of an earlier code
        // does not disturb the present one.
        emit NetworkServices::instance()->networkError("relaypeek:ZZZZZZZZZZZZ", "Old", "");
        QCOMPARE(f.codeStatus->text(), QString());
        emit NetworkServices::instance()->networkError("relaypeek:ABCDEFGHJKMN", "Offline", "x");
        // Only the message is shown here; the detail "x" is left out, unlike after a failed device
        // look-up.
        QCOMPARE(f.codeStatus->text(), QString("Offline"));
    }

    void onlyOkRemembersTheGuestName_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ok") << "ok"
                            << "Cy";
        // A double-click accepts the dialog just as OK does, but only the OK button writes the
        // name. Stored is empty where the key should be missing, since init removed it.
        QTest::newRow("double-click") << "double-click"
                                      << "";
        QTest::newRow("cancel") << "cancel"
                                << "";
    }

    void onlyOkRemembersTheGuestName()
    {
        QFETCH(QString, how);
        QFETCH(QString, stored);
        RelayTargetDialog dialog;
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        const Form f = formOf(dialog);
        f.guestName->setText("  Cy ");
        // The list is there for the double-click row, which needs a device to click on. The invite
        // confirmed below is the target in all three cases.
        hand(twoComputers());
        f.code->setText("ABCDEFGHJKMN");
        emit NetworkServices::instance()->relayPeekResponse(
            {{"status", true}, {"port_name", "COM3"}, {"online", true}}, "ABCDEFGHJKMN");
        // The target holds the trimmed name, so "  Cy " becomes "Cy", and the stored value is
        // expected in the same form.
        QCOMPARE(dialog.target().guestName, QString("Cy"));
        if (how == "ok") {
            f.ok->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else if (how == "double-click") {
            // On a device row, which cannot be chosen: the invite stays the target.
            emit f.tree->itemDoubleClicked(f.tree->topLevelItem(0), 0);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.target().kind, 1);
        } else {
            dialog.reject();
        }
        QCOMPARE(QSettings("KELVANE", "Pelorin").value("RelayGuestName").toString(), stored);
    }

    void withoutConsentNothingIsShown()
    {
        cloudtest::setConsent(false);
        testsupport::FakePrompts prompts;
        // The answer has to be set up before exec(), which asks for consent and does not return
        // until that is settled.
        prompts.answerDialog(QDialog::Rejected); // the consent question
        RelayTargetDialog dialog;
        QCOMPARE(dialog.exec(), 0);
        // Exactly one prompt with a title other than the dialog's shows that only the question
        // appeared and the refusal ended exec() with 0.
        QCOMPARE(prompts.calls().size(), 1);
        QVERIFY(prompts.calls().first().title != dialog.windowTitle());
        QVERIFY(!dialog.isVisible());
    }

    // The connection forms' Browse runs this dialog, preset from the record.
    void connectionFormRunsTheDialog()
    {
        testsupport::FakePrompts prompts;
        QString presetGuest;
        prompts.answerDialog([&](QDialog *shown) {
            auto *dialog = qobject_cast<RelayTargetDialog *>(shown);
            // Any other dialog is turned down, so an unexpected question makes the pick fail
            // instead of being accepted by mistake.
            if (!dialog)
                return 0;
            presetGuest = formOf(*dialog).guestName->text();
            hand(twoComputers());
            // Nothing here selects a row. The target can be complete only if the preset from the
            // record found COM3 on Bench in the list just handed in.
            return dialog->target().isComplete() ? int(QDialog::Accepted) : 0;
        });
        Settings settings;
        settings.mode = LiveRelayMode;
        settings.relayCid = "cid-bench";
        settings.relayPortName = "COM3";
        settings.relayGuestName = "Dee";
        QString deviceText;
        QVERIFY(ConnectionForm::pickRelayTarget(nullptr, &settings, &deviceText));
        QCOMPARE(presetGuest, QString("Dee"));
        // The record started with only the computer's id and the port's name. The key and the
        // session id are taken from the reply and written back into it.
        QCOMPARE(settings.relayPortKey, QString("ser-0"));
        QCOMPARE(settings.relaySessionId, QString("s-cid-bench"));
        QCOMPARE(deviceText, QString("Bench"));
    }
};

// The class is declared in a source file and uses Q_OBJECT, so its moc output has to be included
// after the class definition, or the program would not link.
PELORIN_TEST_MAIN(TestRelayTargetDialog)
#include "tst_relay_target_dialog.moc"
