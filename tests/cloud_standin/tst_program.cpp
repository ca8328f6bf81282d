#include "standin_fixture.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>

using namespace standintest;

// The program pelorin-cloud-standin: its address rule, how it ends, its data folder, and
// the README's curl and jq example run as it stands.
class TestProgram : public QObject
{
    Q_OBJECT

private:
    // A started program and the facts it printed.
    struct Running
    {
        // Held by pointer because a QProcess cannot be copied or moved, while Running is returned
        // by value. Destroying a QProcess kills a program that still runs, so a test that fails
        // halfway leaves none behind.
        std::unique_ptr<QProcess> process;
        QString base;
        QString key;
        // Collects standard output over the whole run: start() puts in the lines it has read,
        // stop() adds the rest. The end of it is what shows an orderly stop.
        QByteArray out;
        QString error; // how it failed to start, in its own words
    };

    // Does not fail by itself when the program does not come up. It returns with an empty base or
    // key and the reason in error, so callers check one of those before they use the rest.
    static Running
    start(const QStringList &arguments,
          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        Running running;
        running.process = std::make_unique<QProcess>();
        running.process->setProcessEnvironment(environment);
        running.process->start(PELORIN_CLOUD_STANDIN, arguments);
        // Its first two lines: the base address, then the control key.
        for (QString *fact : {&running.base, &running.key}) {
            // Without a first line there is no use in waiting for a second, and leaving the loop
            // also keeps the error of the first failure.
            const std::optional<QByteArray> line =
                testsupport::waitForPeerLine(running.process.get(), &running.error);
            if (!line)
                break;
            running.out += *line + '\n';
            *fact = QString::fromUtf8(line->mid(line->indexOf('=') + 1));
        }
        return running;
    }

    // Sends the signal and asks for an orderly end: within 10 s, with exit code 0 and "stopped" as
    // the last line. It waits before it reads, so the farewell line is in the output by then.
    static bool stop(Running &running, int signal = SIGTERM)
    {
        ::kill(running.process->processId(), signal);
        if (!running.process->waitForFinished(10000))
            return false;
        running.out += running.process->readAllStandardOutput();
        // A program that dies of the signal is reported as CrashExit, so NormalExit shows that it
        // handled the signal and left by its own way out.
        return running.process->exitStatus() == QProcess::NormalExit &&
               running.process->exitCode() == 0 && running.out.endsWith("stopped\n");
    }

    // Hidden and system entries are asked for too, since entryList() leaves dot files out by
    // default and a stray one must be noticed. The names come sorted, which the comparison with
    // the fixed list of files relies on.
    static QStringList everything(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }

private slots:
    // Qt Test calls a slot named like a test plus "_data" first, and then runs the test once for
    // each row. The column names must match the names in QFETCH.
    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("any address") << QStringList{"--address", "0.0.0.0"} << "refusing";
        QTest::newRow("private address") << QStringList{"--address", "192.168.1.10"} << "refusing";
        QTest::newRow("any IPv6") << QStringList{"--address", "::"} << "refusing";
        QTest::newRow("host name") << QStringList{"--address", "localhost"} << "refusing";
        QTest::newRow("port out of range") << QStringList{"--port", "70000"} << "--port";
        QTest::newRow("no lifetime") << QStringList{"--lifetime", "0"} << "--lifetime";
    }

    void refusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const testsupport::ProcessResult result =
            testsupport::runProgram(PELORIN_CLOUD_STANDIN, arguments, 10000);
        QVERIFY(result.finished);
        // Exit code 2 stands for bad arguments. A data folder that cannot be read ends with 1
        // further down, so scripts can tell the two apart.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        // The refusal has to come before the program announces an address; otherwise a caller
        // waiting for that line would take it for started.
        QVERIFY(!result.out.contains("base_address="));
    }

    void ends_data()
    {
        QTest::addColumn<int>("signal"); // 0: by its lifetime
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("lifetime") << 0;
    }

    void ends()
    {
        QFETCH(int, signal);
        // The signal rows get a lifetime of 600, far beyond the waits of the test, so that it
        // cannot be the lifetime that ends the program there.
        const QString lifetime = signal == 0 ? "1" : "600";
        Running running = start({"--lifetime", lifetime});
        QVERIFY2(running.base.startsWith("http://127.0.0.1:"), qPrintable(running.error));
        QElapsedTimer timer;
        timer.start();
        // stop() cannot be used in this row, as it would send a signal. The same signs of an
        // orderly end are checked by hand.
        if (signal == 0) {
            QVERIFY(running.process->waitForFinished(10000));
            running.out += running.process->readAllStandardOutput();
            QCOMPARE(running.process->exitCode(), 0);
            QVERIFY(running.out.endsWith("stopped\n"));
            // The timer started once the address had been read, so this bounds how late a lifetime
            // of 1 may take effect, with room for a slow machine.
            QVERIFY(timer.elapsed() < 5000);
        } else {
            QVERIFY(stop(running, signal));
        }
    }

    // With --data the state lives in the data folder alone: HOME and the XDG folders stay
    // empty, the files are the owner's only, and a restart carries on where it stopped.
    void stateKeptAcrossRestart()
    {
        testsupport::TempFolder folder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QStringList homes;
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = folder.filePath(QString::fromLatin1(name).toLower());
            QVERIFY(QDir().mkpath(path));
            // Owner-only, because the XDG rules ask for that mode on XDG_RUNTIME_DIR and a library
            // may complain about a wider one. The other folders simply get the same.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
            environment.insert(name, path);
            homes.append(path);
        }
        // Only the path is formed here. The folder does not exist yet, so the program has to
        // create it.
        const QString data = folder.filePath("data");

        Running first = start({"--data", data}, environment);
        QVERIFY2(!first.key.isEmpty(), qPrintable(first.error));
        Client client(first.base);
        // The control route makes the account; without the key it refuses.
        const QJsonObject account{
            {"email", "ann@example.org"}, {"username", "Ann"}, {"password", "correct horse"}};
        // The same body is sent twice, first without the key and then with it, so the header is
        // the only difference between the 401 and the success.
        QCOMPARE(client.post("/_standin/accounts", account).status, 401);
        QCOMPARE(client
                     .request("POST", "/_standin/accounts", account, {},
                              {{QByteArray("X-Standin-Key"), first.key.toUtf8()}})
                     .json.value("ok"),
                 QJsonValue(true));
        // The login names the computer as well as the account. The snapshot and the share below
        // use the same cid, so they depend on this call.
        const Reply login = client.post("/api/v3/account/login", {{"email", "ann@example.org"},
                                                                  {"password", "correct horse"},
                                                                  {"cid", "pc-1"},
                                                                  {"device_name", "Bench"}});
        const QString token = login.json.value("access_token").toString();
        const QString refresh = login.json.value("refresh_token").toString();
        QVERIFY(!token.isEmpty());
        // Base revision 0 stands for an item that does not exist yet. The write makes revision 1,
        // which is looked up again after the restart.
        QCOMPARE(client
                     .request("PUT", "/api/v3/sync/items/settings.session/default",
                              {{"base_revision", 0}, {"payload", QJsonObject{{"n", 1}}}}, token)
                     .status,
                 200);
        // Has to come before the share: a share is refused unless its session is live and has
        // reported the port.
        client.post("/api/v3/console/ports/snapshot",
                    {{"cid", "pc-1"}, {"session_id", "run1"}, {"ports", World::serialPorts()}},
                    token);
        // Sixteen letters and digits: text that no timestamp, id, salt or hash holds by chance,
        // so finding it in the files can only mean the passcode was stored in the clear.
        static constexpr char kPasscode[] = "pQ7rZk3WmX9tLv2N";
        const Reply share = client.post("/api/v3/relay/shares",
                                        {{"cid", "pc-1"},
                                         {"session_id", "run1"},
                                         {"port_key", "ser-0"},
                                         {"ttl_seconds", 3600},
                                         {"web", "view"},
                                         {"relay", true},
                                         {"passcode", kPasscode}},
                                        token);
        QCOMPARE(share.status, 200);
        // The program is stopped before its files are read, so what is checked is the state it
        // left at its end and not one in the middle of a write.
        QVERIFY(stop(first));

        // The files: owner-only, and neither the password nor a token in them.
        const QStringList files = everything(data);
        // An exact list, so a leftover temporary or lock file would fail as surely as a missing
        // one.
        QCOMPARE(files, (QStringList{"accounts.json", "settings.json", "shares.json", "sync.json",
                                     "tokens.json"}));
        QByteArray contents;
        for (const QString &file : files) {
            const QFile::Permissions permissions = QFile::permissions(QDir(data).filePath(file));
            // Masks out the read and write bits of group and others and expects none of them set;
            // the owner's bits are left out of the comparison.
            QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther),
                     QFile::Permissions());
            // All files are joined into one text, so the searches below cover a secret wherever it
            // was put.
            contents += testsupport::TempFolder::readFile(QDir(data).filePath(file));
        }
        QVERIFY(!contents.contains("correct horse"));
        QVERIFY(!contents.contains(token.toUtf8()));
        QVERIFY(!contents.contains(refresh.toUtf8()));
        QVERIFY(!contents.contains(kPasscode));

        // The restarted program prints its address and key anew, and the client below is built
        // from the new address, since the port need not be the same as before.
        Running second = start({"--data", data}, environment);
        QVERIFY2(!second.key.isEmpty(), qPrintable(second.error));
        Client again(second.base);
        // The access token of the first run still opens the account, although the files were just
        // shown not to hold it as plain text.
        const Reply me = again.get("/api/v3/account/me", token);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json.value("user").toObject().value("email"), QJsonValue("ann@example.org"));
        const Reply items = again.get("/api/v3/sync/items?namespace=settings.session", token);
        QCOMPARE(items.json.value("items").toArray().at(0).toObject().value("revision").toInt(), 1);
        const Reply shares = again.get("/api/v3/relay/shares", token);
        QCOMPARE(shares.json.value("shares").toArray().at(0).toObject().value("code"),
                 share.json.value("code"));
        // Kept, though not in the clear: the share still asks for its passcode.
        QCOMPARE(shares.json.value("shares").toArray().at(0).toObject().value("passcode_required"),
                 QJsonValue(true));
        QCOMPARE(again.post("/api/v3/account/token/refresh", {{"refresh_token", refresh}}).status,
                 200);
        QVERIFY(stop(second));
        // Checked after both runs have ended, so that files written at start, during use or on the
        // way out are all covered.
        for (const QString &home : homes)
            QVERIFY2(everything(home).isEmpty(),
                     qPrintable(home + ": " + everything(home).join(' ')));
    }

    void unreadableDataFolderIsNotOverwritten()
    {
        testsupport::TempFolder folder;
        // Cut-off JSON under one of the program's own file names. Treating it as an empty state
        // would lose the accounts at the next save.
        folder.writeFile("accounts.json", "{ not json");
        const testsupport::ProcessResult result =
            testsupport::runProgram(PELORIN_CLOUD_STANDIN, {"--data", folder.path()}, 10000);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("not a state file"), result.err.constData());
        // The file is compared byte for byte, as the error message alone would not prove that
        // nothing was written.
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("accounts.json")),
                 QByteArray("{ not json"));
    }

    // The README's example, run as a user would, with curl and jq.
    void readmeExampleRuns()
    {
        const QString readme =
            qEnvironmentVariable("PELORIN_SOURCE_DIR") + "/tools/cloud-standin/README.md";
        const QString text = QString::fromUtf8(testsupport::TempFolder::readFile(readme));
        const int marker = text.indexOf("tst_program.cpp runs this block");
        QVERIFY2(marker > 0, qPrintable(readme));
        // 6 is the length of the opening fence with its line end. If the fence is missing,
        // indexOf() gives -1 and begin becomes 5, which the check for more than 6 catches.
        const int begin = text.indexOf("```sh\n", marker) + 6;
        // Finds the line end in front of the closing fence, so the fence stays out of the script.
        // The line end that is cut off with it is added again below.
        const int end = text.indexOf("\n```", begin);
        QVERIFY(begin > 6 && end > begin);
        // Makes bash stop at the first failing command, at an unset variable, and at a failure
        // inside a pipe. Without pipefail a failed curl would be hidden by a jq that succeeds
        // after it.
        const QString script = "set -euo pipefail\n" + text.mid(begin, end - begin) + "\n";

        QProcess bash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("STANDIN", PELORIN_CLOUD_STANDIN);
        // The example's `mktemp -d` folder lands in a folder of the test's own, which goes
        // with it.
        testsupport::TempFolder scratch;
        environment.insert("TMPDIR", scratch.path());
        bash.setProcessEnvironment(environment);
        bash.start("bash", {"-c", script});
        QVERIFY(bash.waitForFinished(60000));
        const QString out = QString::fromUtf8(bash.readAllStandardOutput());
        const QString err = QString::fromUtf8(bash.readAllStandardError());
        // Both outputs go into the failure message, since set -e stops the script without saying
        // which command failed.
        QVERIFY2(bash.exitCode() == 0, qPrintable(out + err));
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        // Checked before the lines are read by index: a failed QCOMPARE leaves the test, so a
        // shorter output cannot lead past the end of the list.
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QString("A registration code was sent to ann@example.org."));
        QCOMPARE(lines[1], QString("ann@example.org"));
        QCOMPARE(lines[2], QString("1000000000"));
        QCOMPARE(lines[3], QString("send_text"));
        // The rest of the id differs from run to run, so only the prefix is compared.
        QVERIFY(lines[4].startsWith("cmd_"));
        QCOMPARE(lines[5], QString("COM3"));
        QCOMPARE(lines[6], QString("502"));
        // The first 23 characters, the length of "GET /api/v3/relay/join/", are compared with
        // fixed text. What follows is the share code, which is new in each run, so it is taken
        // from the line itself.
        QCOMPARE(lines[7], QString("GET /api/v3/relay/join/") + lines[7].mid(23));
        QCOMPARE(lines[8], QString("POST /api/v3/account/login"));
    }
};

PELORIN_TEST_MAIN(TestProgram)
#include "tst_program.moc"
