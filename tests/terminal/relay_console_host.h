#pragma once

#include "../cloud_standin/standin_fixture.h"
#include "../console/console_intervals.h"
#include "cloud/account_session.h"
#include "console/cloud_console_service.h"
#include "platform/secret_store.h"
#include "serialportwidget_fixture.h"
#include "serialportwidget_lines_rig.h"

#include <QTemporaryDir>

#include <memory>

namespace relaytest {

// The host computer as the program runs it, in this process: a serial pane on pty A of a
// socat pair (listed as the only port), served by a live console of its own, signed in at
// the stand-in with its own device id and account session, Live Relay and port control
// allowed, its timers quick. With `withSeam` the pane's lines go to a recording seam
// (a pty has no modem lines): what the guest asked of the host's port shows there.
class ConsoleHost
{
public:
    QString cid = QStringLiteral("7c000000-0000-4000-8000-0000000000aa");
    testsupport::PtyPair pty;
    QTemporaryDir dir;
    std::unique_ptr<AccountSession> account;
    std::unique_ptr<panetest::ListedPorts> listed;
    std::unique_ptr<SerialPortWidget> pane;
    std::unique_ptr<CloudConsoleService> service;
    linetest::LineSeam *seam = nullptr;

    bool start(const QString &baseAddress, const QString &email, const QString &password,
               bool withSeam = false)
    {
        account = std::make_unique<AccountSession>(
            std::make_unique<FileSecretStore>(dir.filePath("host.ini")));
        standintest::Client http(baseAddress);
        account->applyLoginResponse(
            http.post("/api/v3/account/login", {{"email", email},
                                                {"password", password},
                                                {"cid", cid},
                                                {"device_name", "Host"},
                                                {"client_version", "6.6.8"}})
                .json);
        QString error;
        if (!account->isSignedIn() || !pty.start(&error))
            return false;
        listed = std::make_unique<panetest::ListedPorts>(QStringList{pty.portA()});
        pane = std::make_unique<SerialPortWidget>();
        if (withSeam)
            seam = linetest::installLineSeam(*pane);
        pane->applySettings(SettingsService::defaultPortSettings(pty.portA()));
        pane->applyFormatSetting(SettingsService::defaultFormatSettings());
        if (!pane->start())
            return false;

        service = std::make_unique<CloudConsoleService>();
        service->setAccountSession(account.get());
        service->setCid(cid);
        service->setIntervals(consoletest::quickIntervals());
        SerialPortWidget *served = pane.get();
        service->setPortListProvider([served] { return QList<ConsolePort *>{served}; });
        service->attachPort(served);
        service->setAllowPortControl(true);
        service->setAllowRemoteRelay(true);
        service->setEnabled(true);
        return true;
    }

    QString portName() const { return pane->consoleSnapshot().value("display_name").toString(); }
};

// Starts a guest pane aimed at the host until it pairs: the host's ports reach the service
// with its first snapshot, and a start before that is refused and stops the pane.
inline bool openWhenListed(SerialPortWidget &pane, const std::function<void()> &beforeStart = {})
{
    return QTest::qWaitFor(
        [&] {
            if (beforeStart)
                beforeStart();
            pane.start();
            return QTest::qWaitFor(
                       [&] {
                           return pane.portIsOpen() ||
                                  SerialPortWidgetTestAccess::runState(pane) == 2;
                       },
                       10000) &&
                   pane.portIsOpen();
        },
        30000);
}

} // namespace relaytest
