#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_peer_rig.h"
#include "app/mainwindow_test_access.h"
#include "bridge/bridge_link.h"
#include "bridge/bridge_manager.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "export/diagnostic_pack.h"
#include "export/export_dialogs.h"
#include "port/config.h"
#include "support/fake_prompts.h"
#include "support/file_size_limit.h"
#include "support/limited_child.h"
#include "support/sequence_steps.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "../cloud/cloud_fixture.h"
#include "../export/zipfile_check.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <memory>

using mainwindowtest::action;
using mainwindowtest::store;
using testsupport::FakePrompts;
using Access = MainWindowTestAccess;

namespace {

// Values planted into every source the pack reads; none may reach the archive.
const QString kEmail = QStringLiteral("ann.planted@example.org");
const QString kPassword = QStringLiteral("correct horse");
const QString kAccountName = QStringLiteral("AnnPlanted77");
const QString kLogin = QStringLiteral("plantuser");
const QString kHost = QStringLiteral("planthost-lab");
const QString kHomeName = QStringLiteral("planthome");
const QString kPasscode = QStringLiteral("PassCode-4711");
const QString kInvite = QStringLiteral("INVITE-9QX7-ZZ31");
const QString kGuestCode = QStringLiteral("GUESTSHARE-5521");
const QString kCid = QStringLiteral("7e4f9a10-2b3c-4d5e-8f90-a1b2c3d4e5f6");
const QString kMac = QStringLiteral("02:1A:2B:3C:4D:5E");

QByteArray hexOf(const QByteArray &bytes, bool spaced)
{
    return spaced ? bytes.toHex(' ').toUpper() : bytes.toHex().toUpper();
}

// Every way a planted value still shows: as itself (names in any ASCII case), JSON-escaped,
// and as upper-case hex of its bytes, compact and spaced.
QStringList survivors(const QByteArray &text, const QStringList &values)
{
    QStringList found;
    const QByteArray lowered = text.toLower();
    for (const QString &value : values) {
        const QByteArray v = value.toUtf8();
        const QByteArray escaped =
            QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(2).chopped(2);
        for (const QByteArray &form : {v, escaped})
            if (lowered.contains(form.toLower()))
                found << value + QStringLiteral(" as text");
        for (bool spaced : {false, true})
            if (text.contains(hexOf(v, spaced)))
                found << value + QStringLiteral(" as hex");
    }
    return found;
}

QJsonDocument readJson(const QString &path)
{
    return QJsonDocument::fromJson(testsupport::TempFolder::readFile(path));
}

// A capture file as the bridge capture log begins one, then `body`.
QByteArray captureFile(const QByteArray &body)
{
    return QByteArray("# Pelorin 6.6.8 bridge capture\n# Link:    a\n# End A:   b\n"
                      "# End B:   c\n# Started: d\n# Format:  hex\n") +
           body;
}

// The pack's computer: the planted home, login and host names and interfaces.
void plantComputer(MainWindow &w, const QString &home)
{
    MainWindow::DiagnosticPackSeams &seams = w.diagnosticPackSeams();
    seams.homePath = [home] { return home; };
    seams.loginName = [] { return kLogin; };
    seams.hostName = [] { return kHost; };
    seams.interfaces = [] {
        return QList<MainWindow::DiagnosticInterface>{{true, "00:00:00:00:00:00"}, {false, kMac}};
    };
}

} // namespace

class TestMainWindowExportPack : public QObject
{
    Q_OBJECT

private:
    cloudtest::Service m_service;

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        QVERIFY(m_service.start());
        QVERIFY(m_service.createAccount(kEmail, kPassword, kAccountName));
    }

    void init()
    {
        mainwindowtest::beginTest();
        cloudtest::setConsent(true);
        QSettings s = store();
        s.setValue("ValueD", kCid);
        s.sync();
    }

    void cleanup()
    {
        AccountSession::instance()->clear();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        mainwindowtest::endTest();
    }

    // A live window: a serial pane on a pty and a TCP pane on a loopback server, both fed,
    // two sequence runs, a running bridge with a capture, an account signed in at the
    // stand-in, and the planted values everywhere. The archive passes unzip, zipinfo,
    // Python's zipfile and jq, and no planted value survives.
    void packOfALiveWindow()
    {
        testsupport::TempFolder folder;
        const QString home = QDir(folder.path()).filePath(kHomeName);
        QVERIFY(QDir().mkpath(home + "/caps"));
        testsupport::PtyPair pty;
        QString ptyError;
        QVERIFY2(pty.start(&ptyError), qPrintable(ptyError));
        const QString ptyPath = pty.portA();
        setSerialPortLister([ptyPath] {
            SerialPortListing listed(ptyPath, ptyPath, "USB serial of " + kAccountName, kEmail);
            listed.setVendorIdentifier(0x0403);
            listed.setProductIdentifier(0x6001);
            return QList<SerialPortListing>{listed, SerialPortListing("ttyNone")};
        });
        {
            QSettings s = store();
            s.setValue("LastPortName", home + "/dev/ttyPlanted");
            s.setValue("LastDisplayFontFamily", kEmail);
            s.setValue("Appearance", 2);
            s.sync();
        }
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, testsupport::freeLoopbackTcpPort()));

        FakePrompts prompts;
        MainWindow w;
        plantComputer(w, home);
        w.diagnosticPackSeams().guestSecrets = [] { return QStringList{kGuestCode}; };
        int projectWrites = 0;
        QString projectPath;
        // Collection runs before the target (or its save-file) exists.
        QStringList targetsSeenWhileCollecting;
        w.diagnosticPackSeams().writeProject = [&](const QString &path) {
            ++projectWrites;
            projectPath = path;
            targetsSeenWhileCollecting =
                QDir(folder.path()).entryList({"pack.zip*"}, QDir::Files | QDir::Hidden);
            QSettings project(path, QSettings::IniFormat);
            project.setValue("PortNumber", 2);
            project.setValue("1/PortName", ptyPath);
            project.setValue("1/LogFilePath", home + "/logs/port1.log");
            project.setValue("1/SendList", QStringList{"login " + kPasscode});
            project.setValue("2/TargetHost", "127.0.0.1");
            project.setValue("2/RelayPasscode", kPasscode);
        };
        w.resize(1000, 700);
        w.show();
        mainwindowtest::addPane(w);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        QCOMPARE(panes.size(), 2);
        Settings serial = mainwindowtest::namedSerial(panes[0], ptyPath);
        serial.relayInviteCode = kInvite;
        panes[0]->applySettings(serial);
        Settings tcp = panes[1]->settings();
        tcp.mode = TcpClientMode;
        tcp.targetHost = "127.0.0.1";
        tcp.targetPort = server.serverPort();
        tcp.relayPasscode = kPasscode;
        panes[1]->applySettings(tcp);
        Access::tick(w);
        action(w, "acMonStart")->trigger();
        QVERIFY(panes[0]->portIsOpen());
        QVERIFY(server.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        QVERIFY(testsupport::waitUntil([&] { return panes[1]->portIsOpen(); }, 5000));
        QSerialPort peer(pty.portB());
        QVERIFY(peer.open(QIODevice::ReadWrite));

        // The bridge forwards what the serial pane receives to the TCP peer and captures it.
        BridgeConfig bridge;
        bridge.name = "Lab of " + kHost;
        bridge.portA = 0;
        bridge.portB = 1;
        bridge.logEnabled = true;
        bridge.logHex = true;
        bridge.logFilePath = home + "/caps/bridge.log";
        QString reason;
        QVERIFY2(w.bridgeManager()->addLink(bridge, &reason), qPrintable(reason));
        QVERIFY(testsupport::waitUntil([&] { return panes[0]->bridgeActive(); }, 5000));

        const QByteArray planted = QString("user %1 token-from %2 home %3 pass %4\n")
                                       .arg(kLogin, kEmail, home, kPasscode)
                                       .toUtf8();
        peer.write(planted);
        QVERIFY(peer.waitForBytesWritten(3000));
        QByteArray forwarded;
        QVERIFY(testsupport::waitUntil(
            [&] {
                forwarded += client->readAll();
                return forwarded.contains(planted);
            },
            5000));
        client->write("reply from " + kHost.toUtf8() + "\n");
        client->flush();
        QVERIFY(testsupport::waitUntil([&] { return panes[1]->receivedByteCount() >= 10; }, 5000));
        // The capture is written by the link's flush timer.
        QVERIFY(testsupport::waitUntil(
            [&] { return testsupport::TempFolder::readFile(bridge.logFilePath).count('\n') >= 7; },
            10000));
        panes[1]->noteSession("note about " + kAccountName + " in " + home);

        // Two runs of a sequence whose name holds the host name.
        Sequence sequence;
        sequence.name = "Probe " + kHost;
        sequence.steps = {sequencetest::sendStep("probe " + kInvite + "\r\n")};
        for (int run = 0; run < 2; ++run) {
            QString error;
            QVERIFY2(panes[0]->startSequence(sequence, &error), qPrintable(error));
            QVERIFY(testsupport::waitUntil([&] { return !panes[0]->sequenceRunning(); }, 5000));
        }
        QCOMPARE(panes[0]->sequenceReportLog().runs.size(), 2);

        QVERIFY(cloudtest::signInProcessSession(kEmail, kPassword, kCid));
        QVERIFY(AccountSession::instance()->isSignedIn());
        const QString accessToken = AccountSession::instance()->accessToken();
        const QString refreshToken = AccountSession::instance()->refreshToken();
        QVERIFY(accessToken.size() >= 8 && refreshToken.size() >= 8);
        {
            QSettings s = store();
            s.setValue("AccountRefreshToken", refreshToken);
            s.sync();
        }
        // The held tokens, the guest code, the device id and the MAC reach the records too.
        client->write(("token " + accessToken + " refresh " + refreshToken + "\n").toUtf8());
        client->flush();
        QVERIFY(testsupport::waitUntil(
            [&] { return panes[1]->receivedByteCount() >= 10 + accessToken.size(); }, 5000));
        panes[0]->noteSession(
            QString("guest %1 cid %2 mac %3 dashed 02-1A-2B-3C-4D-5E").arg(kGuestCode, kCid, kMac));
        const qint64 retained0 = panes[0]->sessionRecorder().stats().retainedEvents;

        DiagnosticPack::Options options;
        options.sendHistory = true;
        options.trafficLimitPerPort = 16; // forced to 0: every record goes in
        const QString path = folder.filePath("pack.zip");
        QString error;
        QVERIFY2(w.exportDiagnosticPackTo(path, options, &error), qPrintable(error));
        QCOMPARE(projectWrites, 1);
        QCOMPARE(targetsSeenWhileCollecting, QStringList());
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(projectPath));
        QVERIFY(!QFileInfo::exists(QFileInfo(projectPath).absolutePath()));

        const auto unzipTest = testsupport::runProgram("unzip", {"-t", path});
        QVERIFY2(unzipTest.exitCode == 0, unzipTest.out.constData());
        QVERIFY(unzipTest.out.contains("No errors detected"));
        const auto list = testsupport::runProgram("zipinfo", {"-1", path});
        QCOMPARE(list.exitCode, 0);
        const QStringList names = QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(names.first(), QStringLiteral("README.txt"));
        QCOMPARE(names.last(), QStringLiteral("manifest.json"));
        QStringList wanted{"app/environment.json", "app/preferences.json", "app/serial-ports.json",
                           "app/live-sync.json",   "project/project.vyn",  "bridges/bridges.json"};
        QStringList portDirs;
        for (const QString &name : names)
            if (name.startsWith("ports/") && name.endsWith("/port.json"))
                portDirs << name.chopped(int(strlen("/port.json")));
        QCOMPARE(portDirs.size(), 2);
        QVERIFY(portDirs[0].startsWith("ports/01-") && portDirs[1].startsWith("ports/02-"));
        for (const char *file :
             {"/session.jsonl", "/session.txt", "/sequences.txt", "/sequences.json"})
            wanted << portDirs[0] + QLatin1String(file);
        wanted << portDirs[1] + "/session.jsonl" << portDirs[1] + "/session.txt";
        for (const QString &entry : wanted)
            QVERIFY2(names.contains(entry), qPrintable(entry));
        QVERIFY(!names.contains(portDirs[1] + "/sequences.txt"));
        QStringList captures;
        for (const QString &name : names)
            if (name.startsWith("bridges/") && name.endsWith(".log"))
                captures << name;
        QCOMPARE(captures.size(), 1);
        QVERIFY(captures[0].startsWith("bridges/01-"));

        QByteArray pyError;
        const QJsonObject checked = packtest::zipfileCheck(path, &pyError);
        QVERIFY2(!checked.isEmpty(), pyError.constData());
        QVERIFY(checked.value("bad").isNull());
        QCOMPARE(checked.value("mismatch").toArray(), QJsonArray());
        QCOMPARE(checked.value("listed").toInt(), names.size() - 1);

        const QString out = folder.filePath("out");
        const auto extract = testsupport::runProgram("unzip", {"-q", path, "-d", out});
        QVERIFY2(extract.exitCode == 0, extract.err.constData());
        const QStringList secrets{kEmail,
                                  kAccountName,
                                  kLogin,
                                  kHost,
                                  home,
                                  kPasscode,
                                  kInvite,
                                  kGuestCode,
                                  kCid,
                                  accessToken,
                                  refreshToken,
                                  "021A2B3C4D5E",
                                  "02-1A-2B-3C-4D-5E",
                                  kMac};
        for (const QString &name : names) {
            const QString file = QDir(out).filePath(name);
            const QByteArray bytes = testsupport::TempFolder::readFile(file);
            QStringList left = survivors(bytes, secrets);
            if (name.endsWith(".json") || name.endsWith(".jsonl")) {
                const auto jq = testsupport::runProgram("jq", {"empty", file}, 60000);
                QVERIFY2(jq.exitCode == 0, qPrintable(name + ": " + jq.err));
                if (name.endsWith(".jsonl")) {
                    for (const QByteArray &line : bytes.split('\n')) {
                        if (line.isEmpty())
                            continue;
                        const auto one = testsupport::runProgram("jq", {"-e", "type"}, 30000, line);
                        QVERIFY2(one.exitCode == 0, line.constData());
                    }
                }
            }
            QVERIFY2(left.isEmpty(), qPrintable(name + ": " + left.join(", ")));
        }

        // What the entries say about the window.
        const QJsonObject env = readJson(QDir(out).filePath("app/environment.json")).object();
        QCOMPARE(env.value("appVersion").toString(), QStringLiteral("6.6.8"));
        QCOMPARE(env.value("appBuild").toString(), QStringLiteral("0930"));
        QCOMPARE(env.value("channel").toString(), QStringLiteral("direct"));
        QCOMPARE(env.value("appearance").toString(), QStringLiteral("dark"));
        QVERIFY(env.value("signedIn").toBool());
        QCOMPARE(env.value("portCount").toInt(), 2);
        QCOMPARE(env.value("layout").toString(), QStringLiteral("grid"));
        QVERIFY(env.value("uptimeSeconds").toDouble() >= 0);
        const QJsonObject manifest = readJson(QDir(out).filePath("manifest.json")).object();
        QCOMPARE(manifest.value("options").toObject().value("trafficLimitPerPort").toDouble(), 0.0);
        QCOMPARE(manifest.value("truncation").toObject(), QJsonObject());
        QVERIFY(
            manifest.value("createdAt").toString().startsWith(env.value("createdAt").toString()));

        // Every record of pane 1 went in, whatever limit the caller asked for.
        const QByteArray jsonl =
            testsupport::TempFolder::readFile(QDir(out).filePath(portDirs[0] + "/session.jsonl"));
        QCOMPARE(jsonl.count('\n'), int(retained0) + 1);

        const QJsonObject port1 = readJson(QDir(out).filePath(portDirs[0] + "/port.json")).object();
        QVERIFY(port1.value("open").toBool());
        QVERIFY(port1.value("bridged").toBool());
        QCOMPARE(qint64(port1.value("rxBytes").toDouble()),
                 qint64(panes[0]->consoleSnapshot().value("rx_bytes").toDouble()));
        QVERIFY(port1.value("rxBytes").toDouble() >= planted.size());

        const QJsonArray ports = readJson(QDir(out).filePath("app/serial-ports.json")).array();
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports[0].toObject().value("vid").toString(), QStringLiteral("0403"));
        QCOMPARE(ports[0].toObject().value("pid").toString(), QStringLiteral("6001"));
        QVERIFY(ports[1].toObject().value("vid").isNull());
        QVERIFY(ports[1].toObject().value("pid").isNull());

        QStringList peers;
        for (const QJsonValue &row : readJson(QDir(out).filePath("app/live-sync.json")).array())
            peers << row.toObject().value("peer").toString();
        QCOMPARE(peers, (QStringList{"rfc2217", "console", "relay", "share"}));

        const QJsonArray bridges = readJson(QDir(out).filePath("bridges/bridges.json")).array();
        QCOMPARE(bridges.size(), 1);
        const QJsonObject b = bridges[0].toObject();
        QCOMPARE(b.value("config").toObject().value("logFilePath").toString(),
                 QStringLiteral("~/caps/bridge.log"));
        QCOMPARE(b.value("statsAToB").toObject().value("forwardedBytes").toDouble(),
                 double(w.bridgeManager()->linkAt(0)->statsAToB().forwardedBytes));
        QVERIFY(b.value("statsAToB").toObject().value("forwardedBytes").toDouble() >=
                planted.size());
        QCOMPARE(b.value("capture").toString(), captures[0]);
        const QByteArray capture =
            testsupport::TempFolder::readFile(QDir(out).filePath(captures[0]));
        QVERIFY(capture.startsWith("# Pelorin "));
        QVERIFY(capture.contains(" bridge capture"));

        // The project read back as settings: the planted paths under the home became "~".
        QSettings project(QDir(out).filePath("project/project.vyn"), QSettings::IniFormat);
        QCOMPARE(project.value("PortNumber").toInt(), 2);
        QCOMPARE(project.value("1/LogFilePath").toString(), QStringLiteral("~/logs/port1.log"));
        QVERIFY(project.contains("1/SendList"));
        QVERIFY(!project.contains("2/RelayPasscode"));

        const QByteArray sequences =
            testsupport::TempFolder::readFile(QDir(out).filePath(portDirs[0] + "/sequences.json"));
        QCOMPARE(QJsonDocument::fromJson(sequences).array().size(), 2);
    }

    // A home folder named after a short login (too short for the name to be looked for as
    // hex): traffic naming files under it, as typed and in either case, reaches
    // session.jsonl's hex and session.txt's spaced hex. Python's zipfile reads every entry
    // of the pack, and the home shows in none of them in any form: as text in any case,
    // JSON-escaped, or as upper-case hex, compact and spaced, of the path as given, lower-
    // and upper-cased.
    void homeFolderHiddenInEveryForm()
    {
        testsupport::TempFolder folder;
        const QString login = QStringLiteral("tess");
        const QString home = QDir(folder.path()).filePath(login);
        QVERIFY(QDir().mkpath(home));
        struct Environment
        {
            QList<QPair<QByteArray, QByteArray>> saved;
            void set(const char *name, const QString &value)
            {
                saved.append({name, qgetenv(name)});
                qputenv(name, QFile::encodeName(value));
            }
            ~Environment()
            {
                for (const auto &[name, value] : std::as_const(saved)) {
                    if (value.isNull())
                        qunsetenv(name.constData());
                    else
                        qputenv(name.constData(), value);
                }
            }
        } environment;
        environment.set("HOME", home);
        environment.set("USER", login);
        QCOMPARE(QDir::homePath(), home);

        testsupport::PtyPair pty;
        QString ptyError;
        QVERIFY2(pty.start(&ptyError), qPrintable(ptyError));
        const QString ptyPath = pty.portA();
        setSerialPortLister(
            [ptyPath] { return QList<SerialPortListing>{SerialPortListing(ptyPath, ptyPath)}; });
        FakePrompts prompts;
        MainWindow w;
        w.diagnosticPackSeams().hostName = [] { return kHost; };
        w.diagnosticPackSeams().interfaces = [] {
            return QList<MainWindow::DiagnosticInterface>{};
        };
        w.diagnosticPackSeams().writeProject = [](const QString &path) {
            QSettings(path, QSettings::IniFormat).setValue("PortNumber", 1);
        };
        SerialPortWidget *pane = w.livePortWidgets().at(0);
        pane->applySettings(mainwindowtest::namedSerial(pane, ptyPath));
        Access::tick(w);
        action(w, "acMonStart")->trigger();
        QVERIFY(pane->portIsOpen());
        QSerialPort peer(pty.portB());
        QVERIFY(peer.open(QIODevice::ReadWrite));
        // A device that names files under the home folder, with a control byte now and
        // then, as firmware loaders print their paths.
        const QByteArray traffic = QString("load %1/fw/boot.bin\x01\nLOAD %2/FW\x02\n"
                                           "load %3/fw/app.bin\n")
                                       .arg(home, home.toUpper(), home.toLower())
                                       .toUtf8();
        peer.write(traffic);
        QVERIFY(peer.waitForBytesWritten(3000));
        QVERIFY(testsupport::waitUntil([&] { return pane->receivedByteCount() >= traffic.size(); },
                                       5000));
        pane->noteSession("log kept in " + home + "/logs");

        const QString path = folder.filePath("pack.zip");
        QString error;
        QVERIFY2(w.exportDiagnosticPackTo(path, DiagnosticPack::Options(), &error),
                 qPrintable(error));

        // Every entry as Python's zipfile reads it, searched for every form of the home.
        const QString script = QStringLiteral(R"(
import json, sys, zipfile
home = sys.argv[2]
texts, binary = set(), set()
for form in (home, home.lower(), home.upper()):
    raw = form.encode()
    texts.add(raw.lower())
    texts.add(json.dumps(form)[1:-1].encode().lower())
    binary.add(raw.hex().upper().encode())
    binary.add(raw.hex(" ").upper().encode())
found, entries, hexed = [], 0, 0
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        data = z.read(info)
        entries += 1
        lowered = data.lower()
        for t in texts:
            if t in lowered:
                found.append("%s: text %s" % (info.filename, t.decode()))
        for b in binary:
            if b in data:
                found.append("%s: hex %s" % (info.filename, b.decode()))
        if info.filename.endswith("/session.txt") and b"2F 66 77 2F 62 6F 6F 74" in data:
            hexed += 1
print(json.dumps({"entries": entries, "found": found, "hexed": hexed}))
)");
        const auto py = testsupport::runSystemPython({"-c", script, path, home});
        QVERIFY2(py.exitCode == 0, py.err.constData());
        const QJsonObject result = QJsonDocument::fromJson(py.out).object();
        QVERIFY(result.value("entries").toInt() >= 8);
        // The traffic reached the pack as hex (what follows the home is kept).
        QCOMPARE(result.value("hexed").toInt(), 1);
        QStringList found;
        for (const QJsonValue &v : result.value("found").toArray())
            found << v.toString();
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // The identifiers: the five stored keys in order (empty ones skipped, duplicates once,
    // a stored id 0 none), every interface that is not loopback and has an address that
    // is not all zeros in its bare, dashed and colon forms, then what the program holds.
    void diagnosticSecrets()
    {
        {
            QSettings s = store();
            s.setValue("ValueD", "cid-1234-5678");
            s.setValue("AccountUserId", "0");
            s.setValue("AccountEmail", "");
            s.setValue("AccountUsername", "cid-1234-5678");
            s.setValue("AccountRefreshToken", "scrambled-refresh");
            s.sync();
        }
        FakePrompts prompts;
        MainWindow w;
        w.diagnosticPackSeams().interfaces = [] {
            return QList<MainWindow::DiagnosticInterface>{
                {true, "AA:BB:CC:DD:EE:FF"},  {false, ""},
                {false, "00:00:00:00:00:00"}, {false, "0a:1b:2c:3d:4e:5f"},
                {false, "01-02-03-04-05-06"}, {false, "0A:1B:2C:3D:4E:5F"}};
        };
        QCOMPARE(w.diagnosticSecrets(),
                 (QStringList{"cid-1234-5678", "scrambled-refresh", "0A1B2C3D4E5F",
                              "0A-1B-2C-3D-4E-5F", "0A:1B:2C:3D:4E:5F", "010203040506",
                              "01-02-03-04-05-06", "01:02:03:04:05:06"}));

        // A stored user id counts; the pane's relay codes and the guest secrets follow.
        QSettings s = store();
        s.setValue("AccountUserId", "4242");
        s.sync();
        Settings pane = w.livePortWidgets()[0]->settings();
        pane.relayInviteCode = "INV-1";
        pane.relayPasscode = "cid-1234-5678";
        w.livePortWidgets()[0]->applySettings(pane);
        w.diagnosticPackSeams().interfaces = [] {
            return QList<MainWindow::DiagnosticInterface>{};
        };
        w.diagnosticPackSeams().guestSecrets = [] {
            return QStringList{"guest-token", "", "INV-1"};
        };
        QCOMPARE(w.diagnosticSecrets(), (QStringList{"cid-1234-5678", "4242", "scrambled-refresh",
                                                     "INV-1", "guest-token"}));

        // A signed-in session adds its e-mail, user name, tokens and id.
        QVERIFY(cloudtest::signInProcessSession(kEmail, kPassword, "cid-1234-5678"));
        const AccountSession *account = AccountSession::instance();
        const QStringList held = w.diagnosticSecrets();
        for (const QString &value : {account->email(), account->username(), account->accessToken(),
                                     account->refreshToken(), QString::number(account->userId())})
            QVERIFY2(held.contains(value), qPrintable(value));
        QVERIFY(account->userId() != 0);
    }

    // Bridges: the settings object's 14 keys, the counters of a linked bridge and empty
    // ones without a link, and the capture rules.
    void bridgeSnapshots_data()
    {
        QTest::addColumn<QByteArray>("file"); // the capture file's bytes; "none": no file
        QTest::addColumn<bool>("emptyPath");
        QTest::addColumn<bool>("logEnabled");
        QTest::addColumn<bool>("captures"); // the bridgeCaptures option
        QTest::addColumn<int>("tailBytes"); // -1: the whole file
        QTest::addColumn<bool>("unreadable");
        const QByteArray big = captureFile(QByteArray(3 * 1048576, 'x') + "end");
        QTest::newRow("3 MiB: the last 1 MiB") << big << false << true << true << 1048576 << false;
        QTest::newRow("100 bytes: all")
            << captureFile(QByteArray(20, 'y')) << false << true << true << -1 << false;
        QTest::newRow("missing file") << QByteArray("none") << false << true << true << 0 << true;
        QTest::newRow("empty path") << QByteArray() << true << true << true << 0 << false;
        QTest::newRow("not a capture file") << QByteArray("-----BEGIN PRIVATE KEY-----\nMIIE\n")
                                            << false << true << true << 0 << true;
        QTest::newRow("logging off") << big << false << false << true << 0 << false;
        QTest::newRow("captures left out") << big << false << true << false << 0 << false;
    }

    void bridgeSnapshots()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, emptyPath);
        QFETCH(bool, logEnabled);
        QFETCH(bool, captures);
        QFETCH(int, tailBytes);
        QFETCH(bool, unreadable);
        testsupport::TempFolder folder;
        const QString home = folder.path();
        QString path = emptyPath ? QString() : folder.filePath("cap.log");
        if (!emptyPath && file != "none")
            QVERIFY(!folder.writeFile("cap.log", file).isEmpty());

        FakePrompts prompts;
        MainWindow w;
        plantComputer(w, home);
        mainwindowtest::addPane(w);
        // The window's manager bridges pane 1 and 2 (linked); a manager that never saw the
        // panes holds the same bridges without links.
        BridgeConfig config;
        config.name = "B";
        config.portA = 0;
        config.portB = 1;
        config.enabled = false;
        config.useBuiltinListener = false;
        config.listenPort = 4001;
        config.listenAllInterfaces = true;
        config.allowedPeers = {"127.0.0.1", "10.0.0.0/8"};
        config.logEnabled = logEnabled;
        config.logHex = false;
        config.logFilePath = path;
        QString reason;
        QVERIFY2(w.bridgeManager()->addLink(config, &reason), qPrintable(reason));
        QVERIFY(w.bridgeManager()->linkAt(0));

        DiagnosticPack::Options options;
        options.bridgeCaptures = captures;
        const DiagnosticPack::Input input = w.collectDiagnosticInput(options);
        QCOMPARE(input.bridges.size(), 1);
        const DiagnosticPack::BridgeSnapshot &b = input.bridges[0];
        QCOMPARE(b.name, QStringLiteral("B"));
        QCOMPARE(b.captureUnreadable, unreadable);
        if (tailBytes < 0)
            QCOMPARE(b.captureTail, file);
        else if (tailBytes == 0)
            QVERIFY(b.captureTail.isEmpty());
        else
            QCOMPARE(b.captureTail, file.right(tailBytes));

        QStringList keys = b.config.keys();
        QCOMPARE(keys, (QStringList{"allowedPeers", "direction", "enabled", "fanout",
                                    "listenAllInterfaces", "listenPort", "logEnabled",
                                    "logFilePath", "logHex", "portA", "portB", "protocol",
                                    "udpTarget", "useBuiltinListener"}));
        QCOMPARE(b.config.value("portB").toInt(), 1);
        QCOMPARE(b.config.value("listenPort").toInt(), 4001);
        QCOMPARE(b.config.value("listenAllInterfaces").toBool(), true);
        QCOMPARE(b.config.value("allowedPeers").toArray(), (QJsonArray{"127.0.0.1", "10.0.0.0/8"}));
        QCOMPARE(b.config.value("logFilePath").toString(), emptyPath ? QString() : "~/cap.log");
        QCOMPARE(b.config.value("direction").toInt(), int(config.direction));
        QCOMPARE(b.config.value("fanout").toInt(), int(config.fanoutMode));
        QCOMPARE(b.config.value("udpTarget").toInt(), int(config.udpTargetMode));
        QCOMPARE(b.config.value("protocol").toInt(), int(config.protocol));
        QCOMPARE(b.statsAToB.keys(),
                 (QStringList{"droppedBytes", "droppedFrames", "forwardedBytes", "forwardedFrames",
                              "lastError", "queuePeakBytes", "queuedBytes", "throttleEngagedMs",
                              "truncatedFrames", "writeFailures"}));
        QCOMPARE(b.statsBToA.keys().size(), 10);
        QVERIFY(b.statsAToB.value("lastError").isString());

        // Without a link the counters are empty objects; without a manager no bridges.
        BridgeManager unlinked;
        QCOMPARE(unlinked.setConfigs({config}), 0);
        QVERIFY(!unlinked.linkAt(0));
        BridgeManager *own = Access::bridgeManager(w);
        Access::bridgeManager(w) = &unlinked;
        const DiagnosticPack::Input noLink = w.collectDiagnosticInput(options);
        Access::bridgeManager(w) = nullptr;
        const DiagnosticPack::Input noManager = w.collectDiagnosticInput(options);
        Access::bridgeManager(w) = own;
        QCOMPARE(noLink.bridges.size(), 1);
        QCOMPARE(noLink.bridges[0].statsAToB, QJsonObject());
        QCOMPARE(noLink.bridges[0].statsBToA, QJsonObject());
        QCOMPARE(noLink.bridges[0].config, b.config);
        QCOMPARE(noManager.bridges.size(), 0);
    }

    // The Input's other fields as the window gathers them.
    void collection_data()
    {
        QTest::addColumn<QVariant>("appearance");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << QVariant() << "system";
        QTest::newRow("1") << QVariant(1) << "light";
        QTest::newRow("2") << QVariant(2) << "dark";
        QTest::newRow("3") << QVariant(3) << "system";
        QTest::newRow("text") << QVariant("dark") << "system";
    }

    void collection()
    {
        QFETCH(QVariant, appearance);
        QFETCH(QString, shown);
        testsupport::TempFolder folder;
        const QString home = QDir(folder.path()).filePath(kHomeName);
        {
            QSettings s = store();
            if (appearance.isValid())
                s.setValue("Appearance", appearance);
            s.setValue("LastPortName", "COM9");
            s.sync();
        }
        setSerialPortLister([] {
            SerialPortListing vendorOnly("ttyV", "/dev/ttyV", "d", "m");
            vendorOnly.setVendorIdentifier(0x1A86);
            return QList<SerialPortListing>{vendorOnly, SerialPortListing("ttyN")};
        });
        FakePrompts prompts;
        MainWindow w;
        plantComputer(w, home);
        QStringList written;
        w.diagnosticPackSeams().writeProject = [&](const QString &path) {
            written << path;
            QSettings project(path, QSettings::IniFormat);
            project.setValue("PortNumber", 1);
            project.setValue("Bridge/Count", 0);
        };
        mainwindowtest::addPane(w);
        SerialPortWidget *second = w.livePortWidgets()[1];
        AutoReplyConfig rules;
        rules.rules = {AutoReplyRule(), AutoReplyRule()};
        second->setAutoReplyConfig(rules);
        second->noteSession("one note");

        // The live services share something, so the Live Sync rows are not all off.
        w.onlineSeams().liveServices = [] {
            LiveServiceInfo info;
            info.present = true;
            info.consoleOn = true;
            info.watched = true;
            info.relayAllowed = true;
            info.relaySessions = 1;
            return info;
        };

        // A token that runs out within 30 s is not signed in.
        AccountSession::instance()->applyLoginResponse(
            {{"access_token", "short-lived-token"}, {"expires_in", 20}});

        DiagnosticPack::Options options;
        options.sequences = false;
        std::function<QVariant(const QString &)> reader;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        {
            const DiagnosticPack::Input input = w.collectDiagnosticInput(options);
            QVERIFY(input.createdAt >= before);
            QCOMPARE(input.environment.createdAt, input.createdAt);
            QCOMPARE(input.appVersion, Config::appVersion());
            QCOMPARE(input.homeFolders, QList<QString>{home});
            QCOMPARE(input.userNames, (QList<QString>{kHomeName, kLogin}));
            QCOMPARE(input.hostNames, QList<QString>{kHost});
            QVERIFY(input.identifiers.contains(kCid));
            QVERIFY(input.identifiers.contains("short-lived-token"));
            QCOMPARE(input.environment.appearance, shown);
            QVERIFY(!input.environment.signedIn);
            QCOMPARE(input.environment.portCount, 2);
            QCOMPARE(input.environment.uiLanguage, w.uiLanguageTag());
            QCOMPARE(input.environment.screens, int(QGuiApplication::screens().size()));
            QCOMPARE(input.environment.appBuild, Config::buildTag());
            QCOMPARE(written.size(), 1);
            QCOMPARE(QFileInfo(written[0]).fileName(), QStringLiteral("project.vyn"));
            QVERIFY(!QFileInfo::exists(QFileInfo(written[0]).absolutePath()));
            QCOMPARE(input.projectValues.value("PortNumber").toInt(), 1);
            QCOMPARE(input.projectValues.keys(), (QList<QString>{"Bridge/Count", "PortNumber"}));

            QCOMPARE(input.serialPorts.size(), 2);
            QCOMPARE(input.serialPorts[0].vid, 0x1A86);
            QCOMPARE(input.serialPorts[0].pid, -1);
            QCOMPARE(input.serialPorts[0].systemLocation, QStringLiteral("/dev/ttyV"));
            QCOMPARE(input.serialPorts[1].vid, -1);

            const QList<LiveSyncState> rows = w.liveSyncStates();
            QCOMPARE(input.liveSync.size(), rows.size());
            const QStringList peers{"rfc2217", "console", "relay", "share"};
            const QStringList levels{"off", "armed", "in-use", "attention"};
            QStringList shownLevels;
            for (const DiagnosticPack::LiveSyncEntry &entry : input.liveSync)
                shownLevels << entry.level;
            QVERIFY2(shownLevels.contains("in-use"), qPrintable(shownLevels.join(',')));
            for (int i = 0; i < rows.size(); ++i) {
                QCOMPARE(input.liveSync[i].peer, peers.value(rows[i].kind, "share"));
                QCOMPARE(input.liveSync[i].level, levels.value(std::min(int(rows[i].level), 3)));
                QCOMPARE(input.liveSync[i].count, rows[i].sharedCount);
                QCOMPARE(input.liveSync[i].inUse, rows[i].inUseCount);
            }

            QCOMPARE(input.ports.size(), 2);
            QCOMPARE(input.ports[1].index, 1);
            QCOMPARE(input.ports[1].info.id, QStringLiteral("p2"));
            QCOMPARE(input.ports[1].autoReplyRules, 2);
            QVERIFY(!input.ports[1].open);
            QCOMPARE(input.ports[1].events.size(), 1);
            QCOMPARE(input.ports[1].capacityBytes, second->sessionRecorder().capacity());
            QVERIFY(input.ports[1].sequenceRuns.isEmpty());
            reader = input.readPreference;
        }
        // The reader's store outlives the Input.
        QCOMPARE(reader("LastPortName").toString(), QStringLiteral("COM9"));
        QVERIFY(!reader("NoSuchKey").isValid());

        // Without the project nothing is written.
        options.project = false;
        QVERIFY(w.collectDiagnosticInput(options).projectValues.isEmpty());
        QCOMPARE(written.size(), 1);
        QCOMPARE(w.projectKeysForTest(), (QStringList{"Bridge/Count", "PortNumber"}));
        QCOMPARE(QFileInfo(written.last()).fileName(), QStringLiteral("keys.vyn"));
    }

    // The snapshot's folder is made in the user's runtime folder when there is one (in
    // memory on Linux, so no disk flush holds the event loop), else elsewhere; it holds
    // the same keys either way and is gone once the keys are read.
    void projectSnapshotFolder_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("no runtime folder") << false;
    }
    void projectSnapshotFolder()
    {
        QFETCH(bool, runtimeFolder);
        testsupport::TempFolder runtime;
        const QString missing = runtime.filePath("missing");
        const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
        const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder ? runtime.path() : missing));
        FakePrompts prompts;
        MainWindow w;
        mainwindowtest::addPane(w);
        QString written;
        w.diagnosticPackSeams().writeProject = [&](const QString &path) {
            written = path;
            w.writeSettingFile(path, false);
        };
        const QStringList keys = w.projectKeysForTest();
        if (had)
            qputenv("XDG_RUNTIME_DIR", old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(keys.contains("PortNumber") && keys.contains("1/BaudRate"));
        QCOMPARE(QFileInfo(written).fileName(), QStringLiteral("keys.vyn"));
        const QString folder = QFileInfo(written).absolutePath();
        QCOMPARE(QFileInfo(folder).absolutePath() == QFileInfo(runtime.path()).absoluteFilePath(),
                 runtimeFolder);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QDir(runtime.path()).isEmpty());
    }

    // Without a seam the window's own project writer makes the snapshot: the work space's
    // keys, even when no project file was ever opened or saved, and the pack's project.vyn.
    void projectSnapshotOfTheWorkSpace()
    {
        testsupport::TempFolder folder;
        FakePrompts prompts;
        MainWindow w;
        plantComputer(w, folder.path());
        mainwindowtest::addPane(w);
        const QStringList keys = w.projectKeysForTest();
        QVERIFY2(keys.contains("PortNumber"), qPrintable(keys.join(',')));
        QVERIFY(keys.contains("0/BaudRate") && keys.contains("1/BaudRate"));
        const DiagnosticPack::Input input = w.collectDiagnosticInput(DiagnosticPack::Options());
        QCOMPARE(input.projectValues.keys(), QList<QString>(keys.cbegin(), keys.cend()));
        QCOMPARE(input.projectValues.value("PortNumber").toInt(), 2);

        const QString path = folder.filePath("pack.zip");
        QString error;
        QVERIFY2(w.exportDiagnosticPackTo(path, DiagnosticPack::Options(), &error),
                 qPrintable(error));
        const QString out = folder.filePath("out");
        QCOMPARE(testsupport::runProgram("unzip", {"-q", path, "-d", out}).exitCode, 0);
        QSettings project(QDir(out).filePath("project/project.vyn"), QSettings::IniFormat);
        QCOMPARE(project.value("PortNumber").toInt(), 2);
        QVERIFY(project.contains("1/BaudRate"));
    }

    // The Help command through the prompts: Cancel in either dialog, the name, caption and
    // filter, the remembered folder, the "Saved" box with Show in Folder, Cancel in the
    // progress dialog and a failure box.
    void interactiveCommand_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("pack dialog cancelled") << "dialog cancel";
        QTest::newRow("file dialog cancelled") << "file cancel";
        QTest::newRow("saved, ok") << "ok";
        QTest::newRow("saved, show in folder") << "show";
        QTest::newRow("cancel while writing") << "progress cancel";
        QTest::newRow("path through a file") << "fail";
    }

    void interactiveCommand()
    {
        QFETCH(QString, scene);
        testsupport::TempFolder folder;
        QDir(folder.path()).mkdir("start");
        const QString start = folder.filePath("start");
        ExportDialogs::rememberDirectory(start + "/x");
        const QString chosenDir = folder.filePath("chosen");
        QDir().mkdir(chosenDir);
        QString target = chosenDir + "/pack.zip";
        if (scene == "fail") {
            QVERIFY(!folder.writeFile("plain", "x").isEmpty());
            target = folder.filePath("plain") + "/pack.zip";
        }
        const QByteArray old = "an older file of the same name";
        if (scene == "progress cancel")
            QVERIFY(!folder.writeFile("chosen/pack.zip", old).isEmpty());

        FakePrompts prompts;
        MainWindow w;
        plantComputer(w, folder.path());
        w.livePortWidgets()[0]->noteSession("a note");
        QList<QUrl> shown;
        w.diagnosticPackSeams().showInFolder = [&](const QUrl &url) { shown << url; };

        bool sawDialog = false;
        prompts.answerDialog([&](QDialog *d) {
            auto *dialog = qobject_cast<DiagnosticPackDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            sawDialog = dialog->parentWidget() == &w;
            if (scene == "dialog cancel") {
                dialog->reject();
            } else {
                dialog->findChild<QCheckBox *>("packProjectBox")->setChecked(false);
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
            }
            return dialog->result();
        });
        if (scene != "dialog cancel")
            prompts.answerFile(FakePrompts::Kind::SaveFile, scene == "file cancel" ? "" : target);
        QString boxText;
        QStringList boxButtons;
        if (scene == "ok" || scene == "show") {
            prompts.answerDialog([&](QDialog *d) {
                auto *box = qobject_cast<QMessageBox *>(d);
                if (!box)
                    return int(QDialog::Rejected);
                boxText = box->text();
                for (QAbstractButton *b : box->buttons())
                    boxButtons << b->text() + "/" + QString::number(int(box->buttonRole(b)));
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == (scene == "show" ? "Show in Folder" : "OK"))
                        b->click();
                return box->result();
            });
        }
        if (scene == "fail")
            prompts.answerButton(QMessageBox::Ok);
        QString progressSeen;
        if (scene == "progress cancel") {
            QTimer::singleShot(0, &w, [&] {
                auto *progress = w.findChild<QProgressDialog *>();
                if (!progress)
                    return;
                progressSeen = QStringLiteral("%1|%2|%3")
                                   .arg(progress->labelText())
                                   .arg(int(progress->windowModality()))
                                   .arg(progress->minimumDuration());
                progress->cancel();
            });
        }

        action(w, "acHelpDiagnosticPack")->trigger();
        QTest::qWait(0);

        const QList<FakePrompts::Call> calls = prompts.calls();
        QVERIFY(sawDialog);
        QCOMPARE(calls[0].kind, FakePrompts::Kind::Dialog);
        QCOMPARE(calls[0].title, QStringLiteral("Export Diagnostic Pack"));
        QCOMPARE(prompts.pending(), 0);
        if (scene == "dialog cancel") {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(store().value("Export/LastDirectory").toString(), start);
            QVERIFY(QDir(chosenDir).isEmpty());
            QVERIFY(!store().contains("Export/PackOptions"));
            return;
        }
        QCOMPARE(store().value("Export/PackOptions").toInt(), 55 - 2);
        const FakePrompts::Call &save = calls[1];
        QCOMPARE(save.kind, FakePrompts::Kind::SaveFile);
        QCOMPARE(save.title, QStringLiteral("Export Diagnostic Pack"));
        QCOMPARE(save.filter, QStringLiteral("Zip archives (*.zip)"));
        QVERIFY2(
            QRegularExpression("^" + QRegularExpression::escape(start) +
                               "/VYN-diagnostic-20[0-9]{6}-[0-2][0-9][0-5][0-9][0-5][0-9]\\.zip$")
                .match(save.text)
                .hasMatch(),
            qPrintable(save.text));
        if (scene == "file cancel") {
            QCOMPARE(calls.size(), 2);
            QCOMPARE(store().value("Export/LastDirectory").toString(), start);
            QVERIFY(QDir(chosenDir).isEmpty());
            return;
        }
        QCOMPARE(store().value("Export/LastDirectory").toString(),
                 QFileInfo(target).absolutePath());
        QVERIFY(!w.findChild<QProgressDialog *>() ||
                !w.findChild<QProgressDialog *>()->isVisible());
        if (scene == "progress cancel") {
            QCOMPARE(
                progressSeen,
                QStringLiteral("Collecting diagnostic data...|%1|300").arg(int(Qt::WindowModal)));
            QCOMPARE(calls.size(), 2);
            QCOMPARE(testsupport::TempFolder::readFile(target), old);
            QCOMPARE(QDir(chosenDir).entryList(QDir::Files | QDir::Hidden),
                     QStringList{"pack.zip"});
            return;
        }
        if (scene == "fail") {
            QCOMPARE(calls.size(), 3);
            QCOMPARE(calls[2].kind, FakePrompts::Kind::Message);
            QCOMPARE(calls[2].icon, QMessageBox::Warning);
            QCOMPARE(calls[2].title, QStringLiteral("Export Diagnostic Pack"));
            QVERIFY2(calls[2].text.startsWith("Could not save " + QDir::toNativeSeparators(target) +
                                              ": "),
                     qPrintable(calls[2].text));
            QVERIFY(calls[2].text.size() > QString("Could not save " + target + ": ").size());
            return;
        }
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[2].title, QStringLiteral("Export Diagnostic Pack"));
        const qint64 size = QFileInfo(target).size();
        QVERIFY(size > 0);
        QCOMPARE(boxText,
                 QStringLiteral("Saved %1 (%2).")
                     .arg(QDir::toNativeSeparators(target),
                          QLocale().formattedDataSize(size, 2, QLocale::DataSizeIecFormat)));
        QVERIFY(boxText.contains(QRegularExpression(" \\([0-9.]+ (KiB|bytes|B)\\)\\.$")));
        QCOMPARE(boxButtons.size(), 2);
        QVERIFY(boxButtons.contains("Show in Folder/" + QString::number(QMessageBox::ActionRole)));
        QVERIFY(boxButtons.contains("OK/" + QString::number(QMessageBox::AcceptRole)));
        if (scene == "show")
            QCOMPARE(shown, QList<QUrl>{QUrl::fromLocalFile(chosenDir)});
        else
            QVERIFY(shown.isEmpty());
        const auto listed = testsupport::runProgram("zipinfo", {"-1", target});
        QVERIFY(!listed.out.contains("project/project.vyn"));
        QVERIFY(listed.out.contains("manifest.json"));
    }

    // Failures of the write leave an existing target as it was: a cancel after the first
    // entry, a path through a regular file, a write past the file-size limit and a commit
    // onto a folder.
    void failuresKeepTheTarget_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("open fails") << "open";
        QTest::newRow("write fails") << "limit";
        QTest::newRow("commit fails") << "commit";
    }

    void failuresKeepTheTarget()
    {
        QFETCH(QString, scene);
        testsupport::TempFolder folder;
        FakePrompts prompts;
        MainWindow w;
        plantComputer(w, folder.path());
        // Notes of random-looking letters hardly deflate, so a pack of them crosses the
        // limit while it is written.
        SerialPortWidget *pane = w.livePortWidgets()[0];
        if (scene == "limit") {
            quint32 seed = 12345;
            for (int n = 0; n < 4000; ++n) {
                QString text;
                for (int i = 0; i < 500; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    text += QChar('a' + int((seed >> 16) % 26));
                }
                pane->noteSession(text);
            }
        }
        pane->noteSession("before");
        const QByteArray old = "the pack written yesterday";
        QString path = folder.writeFile("pack.zip", old);
        if (scene == "open")
            path = path + "/inner.zip";
        if (scene == "commit") {
            QVERIFY(QDir(folder.path()).mkpath("target.zip/kept"));
            path = folder.filePath("target.zip");
        }
        int calls = 0;
        const auto progress = [&](int, int) {
            ++calls;
            return scene != "cancel";
        };
        QString error;
        bool ok = false;
        if (scene == "limit") {
            testsupport::FileSizeLimit limit(200000);
            QVERIFY(limit.ok());
            ok = w.writeDiagnosticPack(path, DiagnosticPack::Options(), &error, progress);
        } else {
            ok = w.writeDiagnosticPack(path, DiagnosticPack::Options(), &error, progress);
        }
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        if (scene == "cancel") {
            QCOMPARE(error, QStringLiteral("cancelled"));
            QCOMPARE(calls, 1);
        }
        if (scene == "commit") {
            QVERIFY(QFileInfo(path + "/kept").isDir());
        } else {
            QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("pack.zip")), old);
        }
        // No temporary file is left beside the target.
        QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{"pack.zip"});
    }

    // A disk that fills as the archive's last bytes are written (a file-size limit in a
    // child process, just below the pack's size) or a full device: the pack fails with the
    // system's reason and the file that was there keeps every byte. The archive's end sits
    // in the file's buffer until the commit.
    void fullDiskSaysWhy_data()
    {
        QTest::addColumn<QString>("target"); // empty: the existing file
        QTest::addColumn<QString>("reason");
        QTest::newRow("limit at the archive's end") << QString() << qt_error_string(EFBIG);
        QTest::newRow("full device") << QStringLiteral("/dev/full") << qt_error_string(ENOSPC);
    }

    void fullDiskSaysWhy()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        FakePrompts prompts;
        MainWindow w;
        plantComputer(w, folder.path());
        w.livePortWidgets()[0]->noteSession("before");
        const QByteArray old = "the pack written yesterday";
        const QString existing = folder.writeFile("pack.zip", old);
        QString error;
        const QString measured = folder.filePath("measure.zip");
        QVERIFY2(w.exportDiagnosticPackTo(measured, DiagnosticPack::Options(), &error),
                 qPrintable(error));
        const qint64 size = QFileInfo(measured).size();
        QVERIFY(QFile::remove(measured));

        testsupport::ChildLimits limits;
        if (target.isEmpty()) {
            target = existing;
            limits.fileSizeBytes = size - 200;
        } else {
            limits.unprivileged = true;
        }
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString why;
            const bool ok = w.exportDiagnosticPackTo(target, DiagnosticPack::Options(), &why);
            return QByteArray(ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(child.ok);
        const QString got = QString::fromUtf8(child.output);
        // Cut in the archive writer's write, or in the flush before the commit.
        QVERIFY2(got == QLatin1Char('0') + reason ||
                     got == QStringLiteral("0Could not write the archive: ") + reason,
                 qPrintable(got));
        QCOMPARE(testsupport::TempFolder::readFile(existing), old);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"pack.zip"});
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    }
};

PELORIN_TEST_MAIN(TestMainWindowExportPack)
#include "tst_mainwindow_export_pack.moc"
