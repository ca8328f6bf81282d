#include "platform/secret_store.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "support/limited_child.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <cerrno>

namespace {

// The warnings of this process, as they were written.
QStringList &warnings()
{
    static QStringList texts;
    return texts;
}

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings().append(text);
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser;

} // namespace

class TestSecretStore : public QObject
{
    Q_OBJECT

private:
    testsupport::TempFolder m_folder;
    QString m_settingsFile;
    std::unique_ptr<QProcess> m_bus; // dbus-run-session with gnome-keyring inside
    testsupport::TempFolder m_keyringHome;
    QProcessEnvironment m_busEnvironment;

    // secret-tool (or dbus-send) on the private bus: a peer that reads the keyring as any
    // program would.
    testsupport::ProcessResult secretTool(const QStringList &arguments,
                                          const QString &program = QStringLiteral("secret-tool"))
    {
        QProcess tool;
        tool.setProcessEnvironment(m_busEnvironment);
        tool.start(program, arguments);
        testsupport::ProcessResult result;
        result.started = tool.waitForStarted();
        result.finished = tool.waitForFinished(15000);
        result.exitCode = tool.exitCode();
        result.out = tool.readAllStandardOutput();
        result.err = tool.readAllStandardError();
        return result;
    }
    QByteArray lookup(const QString &settingsFile, const QString &name)
    {
        return secretTool({"lookup", "store", settingsFile, "name", name}).out;
    }

    bool startPrivateBus(QString *error)
    {
        QDir(m_keyringHome.path()).mkpath("run");
        QFile::setPermissions(m_keyringHome.filePath("run"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_keyringHome.path());
        env.insert("XDG_DATA_HOME", m_keyringHome.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_keyringHome.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_keyringHome.filePath("run"));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        m_bus = std::make_unique<QProcess>();
        m_bus->setProcessEnvironment(env);
        // The keyring is made and unlocked with a password on its standard input; the
        // shell then prints the bus address and waits until this test closes its input.
        m_bus->start(QStringLiteral("dbus-run-session"),
                     {"--", "bash", "-c",
                      "printf 'test password' | gnome-keyring-daemon --unlock "
                      "--components=secrets >/dev/null || exit 3; "
                      "echo \"$DBUS_SESSION_BUS_ADDRESS\"; read -r _"});
        const std::optional<QByteArray> line = testsupport::waitForPeerLine(m_bus.get(), error);
        if (!line)
            return false;
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(*line));
        m_busEnvironment = env;
        qputenv("DBUS_SESSION_BUS_ADDRESS", *line);
        return true;
    }

private slots:
    void initTestCase()
    {
        // No session bus until the test starts its own: nothing may reach a real keyring.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        m_settingsFile = m_folder.filePath("config/KELVANE/Pelorin.conf");
    }

    void cleanupTestCase()
    {
        if (m_bus) {
            m_bus->closeWriteChannel();
            if (!m_bus->waitForFinished(10000))
                m_bus->kill();
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }

    // One owner-only file per secret beside the settings file, replaced whole.
    void fileStore()
    {
        FileSecretStore store(m_settingsFile);
        const QString path = store.filePath("account-refresh-token");
        QCOMPARE(path, m_folder.filePath("config/KELVANE/Pelorin.account-refresh-token"));
        QCOMPARE(store.read("account-refresh-token"), QString());
        QVERIFY(store.write("account-refresh-token", "r\u00e9fresh/+=="));
        QCOMPARE(QFile::permissions(path), kOwnerOnly);
        QCOMPARE(store.read("account-refresh-token"), QString("r\u00e9fresh/+=="));
        // A file left readable by others is narrowed by the next write.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QVERIFY(store.write("account-refresh-token", "second"));
        QCOMPARE(QFile::permissions(path), kOwnerOnly);
        QCOMPARE(store.read("account-refresh-token"), QString("second"));
        QVERIFY(store.write("account-refresh-token", ""));
        QVERIFY(!QFile::exists(path));
        QVERIFY(store.write("other", "x"));
        store.remove("other");
        QVERIFY(!QFile::exists(store.filePath("other")));
    }

    // A disk that fills while a secret is replaced (a file-size limit in a child process):
    // the old secret stays byte for byte, the write fails, and the warning gives the
    // system's reason. Never a cut secret in its place.
    void fileStoreOnAFullDisk_data()
    {
        QTest::addColumn<int>("size"); // of the new secret
        QTest::newRow("in the save-file's buffer") << 200;
        QTest::newRow("past the buffer") << 40000;
    }
    void fileStoreOnAFullDisk()
    {
        QFETCH(int, size);
        FileSecretStore store(m_settingsFile);
        QVERIFY(store.write("full-disk", "the old secret"));
        const QString path = store.filePath("full-disk");
        const QByteArray before = testsupport::TempFolder::readFile(path);
        const QDir folder(QFileInfo(path).absolutePath());
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = 64;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            qInstallMessageHandler(keepWarning);
            const bool ok = store.write("full-disk", QString(size, QLatin1Char('s')));
            return QByteArray(ok ? "1" : "0") + warnings().join('\n').toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(child.output.left(1), QByteArray("0"));
        const QString warning = QString::fromUtf8(child.output.mid(1));
        QVERIFY2(warning.startsWith(QStringLiteral("Cannot write ") + path) &&
                     warning.endsWith(qt_error_string(EFBIG)),
                 qPrintable(warning));
        QCOMPARE(testsupport::TempFolder::readFile(path), before);
        QCOMPARE(QFile::permissions(path), kOwnerOnly);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), files);
        store.remove("full-disk");
    }

    // Without a session bus the Secret Service does not answer and the files serve.
    void withoutABusTheFilesServe()
    {
        SecretServiceStore service(m_settingsFile);
        QVERIFY(!service.available());
        const auto store = SecretStore::forSettingsFile(m_settingsFile);
        QVERIFY(store->write("t", "in a file"));
        QCOMPARE(FileSecretStore(m_settingsFile).read("t"), QString("in a file"));
        QCOMPARE(store->read("t"), QString("in a file"));
        store->remove("t");
        QCOMPARE(store->read("t"), QString());
    }

    // gnome-keyring on a private bus: the secret goes into the keyring, where another
    // program finds it, and no file holds it.
    void secretService()
    {
        FileSecretStore file(m_settingsFile);
        QVERIFY(file.write("moving", "left in a file")); // from a start without a keyring
        QString error;
        QVERIFY2(startPrivateBus(&error), qPrintable(error));
        SecretServiceStore service(m_settingsFile);
        QVERIFY(service.available());
        const auto store = SecretStore::forSettingsFile(m_settingsFile);

        QVERIFY(store->write("t", "s3cr\u00e9t"));
        QCOMPARE(lookup(m_settingsFile, "t"), QString("s3cr\u00e9t").toUtf8());
        QVERIFY(!QFile::exists(file.filePath("t")));
        QCOMPARE(store->read("t"), QString("s3cr\u00e9t"));
        // Another settings store has secrets of its own.
        QCOMPARE(SecretServiceStore(m_settingsFile + ".other").read("t"), QString());

        // The file copy is read until the next write moves it into the keyring.
        QCOMPARE(store->read("moving"), QString("left in a file"));
        QVERIFY(store->write("moving", "moved"));
        QVERIFY(!QFile::exists(file.filePath("moving")));
        QCOMPARE(lookup(m_settingsFile, "moving"), QByteArray("moved"));

        store->remove("t");
        QCOMPARE(secretTool({"lookup", "store", m_settingsFile, "name", "t"}).exitCode, 1);
        QCOMPARE(store->read("t"), QString());
    }

    // The account's refresh token in the keyring: not in the settings, not in a file.
    void accountTokenInTheKeyring()
    {
        QVERIFY(m_bus);
        testsupport::isolateSettings();
        PrivacyConsent::grant();
        QSettings settings;
        const QString settingsFile = settings.fileName();
        AccountSession session(SecretStore::forSettingsFile(settingsFile));
        session.setRememberSession(true);
        session.applyLoginResponse({{"user", QJsonObject{{"email", "a@x.org"}}},
                                    {"access_token", "at"},
                                    {"refresh_token", "rt-in-the-keyring"}});
        QCOMPARE(lookup(settingsFile, AccountSession::refreshTokenSecretName()),
                 QByteArray("rt-in-the-keyring"));
        settings.sync();
        QVERIFY(!testsupport::TempFolder::readFile(settingsFile).contains("rt-in-the-keyring"));
        QVERIFY(!QFile::exists(
            FileSecretStore(settingsFile).filePath(AccountSession::refreshTokenSecretName())));
        AccountSession later(SecretStore::forSettingsFile(settingsFile));
        QCOMPARE(later.refreshToken(), QString("rt-in-the-keyring"));
        session.setRememberSession(false);
        QCOMPARE(secretTool({"lookup", "store", settingsFile, "name",
                             AccountSession::refreshTokenSecretName()})
                     .exitCode,
                 1);
        session.clear();
    }

    // A locked keyring would ask for its password: it is not used, the files serve, and
    // nothing waits for a prompt.
    void lockedKeyringIsNotUsed()
    {
        QVERIFY(m_bus);
        const testsupport::ProcessResult alias =
            secretTool({"--session", "--dest=org.freedesktop.secrets", "--print-reply",
                        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                        "string:default"},
                       "dbus-send");
        const QByteArray path = QRegularExpression("object path \"([^\"]+)\"")
                                    .match(QString::fromUtf8(alias.out))
                                    .captured(1)
                                    .toUtf8();
        QVERIFY2(path.startsWith("/org/freedesktop/secrets/collection/"), alias.out.constData());
        const testsupport::ProcessResult locked =
            secretTool({"--session", "--dest=org.freedesktop.secrets", "--print-reply",
                        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                        "array:objpath:" + QString::fromUtf8(path)},
                       "dbus-send");
        QVERIFY2(locked.exitCode == 0, locked.err.constData());
        SecretServiceStore service(m_settingsFile);
        QVERIFY(!service.available());
        const auto store = SecretStore::forSettingsFile(m_settingsFile);
        QVERIFY(store->write("after-lock", "file"));
        QCOMPARE(FileSecretStore(m_settingsFile).read("after-lock"), QString("file"));
    }
};

PELORIN_TEST_MAIN(TestSecretStore)

#include "tst_secret_store.moc"
