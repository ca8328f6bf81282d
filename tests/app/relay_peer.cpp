// The other computer of a relay test, as a process of its own: the program's main window
// with a settings store and device id of its own, signed in at the stand-in in VYN_HOST.
// It reads one command a line on standard input and prints one JSON object a line for
// what happened (the command's answer, relays and shares starting and ending), so a test
// drives it as a person drives the program and kills it as a crash would.
//
//   relay_peer FOLDER CID EMAIL PASSWORD [PTY]   (PTY: the one serial port listed)
//   host RELAY         the first pane opened on PTY, Live Console on, Live Relay allowed
//                      when RELAY=1
//   share PASSCODE     shares that pane with relay access ("-": no passcode)
//   disconnect         ends the guest's relay, keeps the share (the share dialog's button)
//   revoke             ends the share (the share dialog's Stop Sharing)
//   later SECONDS      the service's clock runs that far ahead; the expiry sweep runs
//   refresh            the share list is asked for again (as the share dialog does)
//   signout, consoleoff, withdraw   Sign Out, Live Console off, the online features
//                      turned off in the privacy dialog
//   guest CID PORT     a mode 8 pane to that computer's port, started
//   quit
#include "app/mainwindow.h"
#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QJsonObject &event)
{
    std::printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

bool signIn(const QString &email, const QString &password, const QString &cid)
{
    QJsonObject reply;
    bool answered = false;
    QObject context;
    QObject::connect(NetworkServices::instance(), &NetworkServices::accountResponse, &context,
                     [&](const QJsonObject &r) {
                         reply = r;
                         answered = true;
                     });
    NetworkServices::instance()->loginAccount(email, password, cid, QStringLiteral("Peer"),
                                              QStringLiteral("6.6.8"));
    if (!testsupport::waitUntil([&] { return answered; }, 15000))
        return false;
    AccountSession::instance()->applyLoginResponse(reply);
    return AccountSession::instance()->isSignedIn();
}

QAction *action(MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(QString::fromLatin1(name));
}

class Peer : public QObject
{
public:
    Peer(MainWindow &w, const QString &pty) : m_w(w), m_service(w.cloudConsoleService()), m_pty(pty)
    {
        m_service->setClock([this] { return QDateTime::currentMSecsSinceEpoch() + m_aheadMs; });
        connect(m_service, &CloudConsoleService::relayEngaged, this,
                [](const QString &port, const QString &guest) {
                    say({{"event", "relayEngaged"}, {"port", port}, {"guest", guest}});
                });
        connect(m_service, &CloudConsoleService::relayEnded, this,
                [](const QString &port, const QString &reason) {
                    say({{"event", "relayEnded"}, {"port", port}, {"reason", reason}});
                });
        connect(m_service, &CloudConsoleService::shareCreated, this, [this](const GuestShare &s) {
            m_shareId = s.shareId;
            say({{"event", "shareCreated"}, {"code", s.code}, {"shareId", s.shareId}});
        });
        connect(m_service, &CloudConsoleService::shareFailed, this, [](const QString &message) {
            say({{"event", "shareFailed"}, {"message", message}});
        });
        connect(m_service, &CloudConsoleService::shareChanged, this, [](const GuestShare &s) {
            say({{"event", "shareChanged"}, {"shareId", s.shareId}, {"guest", s.guestName}});
        });
        connect(m_service, &CloudConsoleService::shareEnded, this,
                [](const QString &id, const QString &reason) {
                    say({{"event", "shareEnded"}, {"shareId", id}, {"reason", reason}});
                });
    }

    void run(const QStringList &words)
    {
        const QString command = words.value(0);
        if (command == "host")
            host(words.value(1) == "1");
        else if (command == "share")
            m_service->createShare(m_w.focusedPortWidget(), 3600,
                                   words.value(1) == "-" ? QString() : words.value(1),
                                   QStringLiteral("Lab rig"), QStringLiteral("none"), true);
        else if (command == "disconnect")
            for (const QString &port : m_service->relayPortKeys())
                m_service->stopRelayOn(port, QStringLiteral("Disconnected by the owner."));
        else if (command == "revoke")
            m_service->revokeShare(m_shareId, QStringLiteral("You stopped sharing."));
        else if (command == "later") {
            m_aheadMs += words.value(1).toLongLong() * 1000;
            m_service->onShareSweepTick();
        } else if (command == "refresh")
            m_service->refreshShares();
        else if (command == "signout")
            action(m_w, "acAccountSignOut")->trigger();
        else if (command == "consoleoff" && m_service->isEnabled())
            action(m_w, "acCloudConsole")->trigger();
        else if (command == "withdraw") {
            // As the privacy dialog's withdrawal does it.
            emit PrivacyConsentEvents::instance()->withdrawing();
            PrivacyConsent::withdraw();
        } else if (command == "guest")
            guest(words.value(1), words.value(2));
        else if (command == "quit")
            QCoreApplication::quit();
        say({{"event", "done"},
             {"command", command},
             {"shares", int(m_service->shares().size())},
             {"relays", m_service->relayPortKeys().join(',')}});
    }

private:
    void host(bool allowRelay)
    {
        SerialPortWidget *pane = m_w.focusedPortWidget();
        Settings s = pane->settings();
        s.mode = SerialPortMode;
        s.name = m_pty;
        pane->applySettings(s);
        const bool open = !m_pty.isEmpty() && pane->start() && pane->settings().name == m_pty;
        if (!m_service->isEnabled())
            action(m_w, "acCloudConsole")->trigger();
        if (allowRelay != m_service->allowRemoteRelay())
            action(m_w, "acCloudConsoleAllowRelay")->trigger();
        const bool ready =
            testsupport::waitUntil([this] { return m_service->consoleSocket()->isReady(); }, 15000);
        say({{"event", "host"},
             {"open", open},
             {"ready", ready},
             {"cid", m_service->cid()},
             {"port", pane->consoleSnapshot().value("display_name").toString()}});
    }

    void guest(const QString &cid, const QString &portName)
    {
        SerialPortWidget *pane = m_w.focusedPortWidget();
        Settings s = pane->settings();
        s.mode = LiveRelayMode;
        s.relayCid = cid;
        s.relayPortName = portName;
        s.relayPortKey.clear();
        pane->applySettings(s);
        pane->start();
        const bool open = testsupport::waitUntil([pane] { return pane->portIsOpen(); }, 20000);
        say({{"event", "guest"}, {"open", open}});
    }

    MainWindow &m_w;
    CloudConsoleService *m_service;
    QString m_pty;
    qint64 m_aheadMs = 0;
    QString m_shareId;
};

} // namespace

int main(int argc, char **argv)
{
    // No secret of the peer reaches the desktop's keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KELVANE"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelorin"));
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: relay_peer FOLDER CID EMAIL PASSWORD [PTY]\n");
        return 2;
    }
    const QString folder = args.at(1);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder + "/user");
        QSettings::setPath(format, QSettings::SystemScope, folder + "/system");
    }
    {
        QSettings store;
        store.setValue(QStringLiteral("CONFIG_FILE_PATH"), folder);
        store.setValue(QStringLiteral("PrivacyConsentAsked"), 1);
        store.setValue(QStringLiteral("ValueD"), args.at(2));
    }
    PrivacyConsent::grant();
    // Only the test's pty is listed (never a port of the machine), before the window is
    // made: its panes fill their port lists then.
    const QString pty = args.value(5);
    setSerialPortLister([pty] {
        return pty.isEmpty() ? QList<SerialPortListing>()
                             : QList<SerialPortListing>{SerialPortListing(pty)};
    });
    // A question nobody answers is cancelled, as FakePrompts does with an empty queue.
    testsupport::FakePrompts prompts;
    if (!signIn(args.at(3), args.at(4), args.at(2))) {
        say({{"event", "signIn"}, {"ok", false}});
        return 1;
    }
    MainWindow w;
    Peer peer(w, pty);
    say({{"event", "signIn"}, {"ok", true}});

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test went away: so does the peer.
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                peer.run(line.split(' ', Qt::SkipEmptyParts));
        }
    });
    return app.exec();
}
