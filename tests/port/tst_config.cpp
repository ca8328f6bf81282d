#include "port/config.h"

#include "support/test_support.h"

#include <QSettings>

// The service address: environment first, then the per-user setting, then the built-in
// address; anything that would send tokens unencrypted off this computer is refused.
class TestConfig : public QObject
{
    Q_OBJECT

private:
    static void setStored(const QVariant &value)
    {
        QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
        if (value.isValid())
            settings.setValue(QStringLiteral("HostAddress"), value);
        else
            settings.remove(QStringLiteral("HostAddress"));
        settings.sync();
    }

private slots:
    void cleanup()
    {
        qunsetenv("VYN_HOST");
        setStored(QVariant());
    }

    void builtInAddressIsHttps()
    {
        const QUrl url(Config::builtInHostAddress());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
    }

    void source_data()
    {
        QTest::addColumn<QByteArray>("env");   // null: unset
        QTest::addColumn<QVariant>("stored");  // invalid: absent
        QTest::addColumn<QString>("expected"); // empty: the built-in address
        QTest::addColumn<bool>("warns");

        const QVariant none;
        QTest::newRow("nothing set") << QByteArray() << none << QString() << false;
        QTest::newRow("env trimmed") << QByteArray("  https://env.example:8443/api \n") << none
                                     << "https://env.example:8443/api" << false;
        QTest::newRow("env before setting")
            << QByteArray("https://env.example") << QVariant("https://set.example")
            << "https://env.example" << false;
        QTest::newRow("blank env: setting decides")
            << QByteArray(" \t ") << QVariant("https://set.example") << "https://set.example"
            << false;
        QTest::newRow("empty env: setting decides")
            << QByteArray("") << QVariant("wss://set.example") << "wss://set.example" << false;
        QTest::newRow("setting returned untrimmed")
            << QByteArray() << QVariant(" https://set.example ") << " https://set.example "
            << false;
        QTest::newRow("http to 127.0.0.1")
            << QByteArray("http://127.0.0.1:8080") << none << "http://127.0.0.1:8080" << false;
        QTest::newRow("http to 127.1.2.3")
            << QByteArray("http://127.1.2.3") << none << "http://127.1.2.3" << false;
        QTest::newRow("ws to ::1")
            << QByteArray("ws://[::1]:9000") << none << "ws://[::1]:9000" << false;
        QTest::newRow("http to localhost")
            << QByteArray() << QVariant("http://LocalHost:1") << "http://LocalHost:1" << false;
        QTest::newRow("upper-case scheme")
            << QByteArray("HTTPS://env.example") << none << "HTTPS://env.example" << false;
        QTest::newRow("http to a remote host refused")
            << QByteArray("http://example.org") << none << QString() << true;
        QTest::newRow("ws to a LAN host refused")
            << QByteArray("ws://192.168.1.10") << none << QString() << true;
        QTest::newRow("localhost lookalike refused")
            << QByteArray("http://localhost.example.org") << none << QString() << true;
        QTest::newRow("ftp refused")
            << QByteArray() << QVariant("ftp://example.org") << QString() << true;
        QTest::newRow("no scheme refused")
            << QByteArray("example.org") << none << QString() << true;
        QTest::newRow("garbage setting refused")
            << QByteArray() << QVariant("https://") << QString() << true;
        QTest::newRow("empty setting refused") << QByteArray() << QVariant("") << QString() << true;
        QTest::newRow("bad env refused even with a good setting")
            << QByteArray("http://evil.example") << QVariant("https://set.example") << QString()
            << true;
    }

    void source()
    {
        QFETCH(QByteArray, env);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        QFETCH(bool, warns);
        if (!env.isNull())
            qputenv("VYN_HOST", env);
        setStored(stored);
        if (expected.isEmpty())
            expected = Config::builtInHostAddress();
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Ignoring service address")));
        QCOMPARE(Config::dasHostAddress(), expected);
        // The setting itself is left as it was.
        QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
        QCOMPARE(settings.value(QStringLiteral("HostAddress")), stored);
    }

    // Nothing is cached: each call sees the current environment and setting.
    void readAfreshOnEveryCall()
    {
        setStored(QStringLiteral("https://one.example"));
        QCOMPARE(Config::dasHostAddress(), QStringLiteral("https://one.example"));
        setStored(QStringLiteral("https://two.example"));
        QCOMPARE(Config::dasHostAddress(), QStringLiteral("https://two.example"));
        qputenv("VYN_HOST", "https://three.example");
        QCOMPARE(Config::dasHostAddress(), QStringLiteral("https://three.example"));
        qunsetenv("VYN_HOST");
        QCOMPARE(Config::dasHostAddress(), QStringLiteral("https://two.example"));
    }

    // A rejected address may carry credentials; the warning must not show them.
    void warningHidesUserInfo()
    {
        qputenv("VYN_HOST", "http://user:secret@example.org/?token=abc");
        bool sawSecret = false;
        bool sawWarning = false;
        static bool *secretFlag;
        static bool *warningFlag;
        secretFlag = &sawSecret;
        warningFlag = &sawWarning;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (type == QtWarningMsg && qstrcmp(context.category, "vyn.cloud") == 0)
                    *warningFlag = true;
                if (message.contains(QLatin1String("secret")) ||
                    message.contains(QLatin1String("abc")))
                    *secretFlag = true;
            });
        const QString address = Config::dasHostAddress();
        qInstallMessageHandler(previous);
        QCOMPARE(address, Config::builtInHostAddress());
        QVERIFY(sawWarning);
        QVERIFY(!sawSecret);
    }
};

PELORIN_TEST_MAIN(TestConfig)
#include "tst_config.moc"
