#include "support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTcpServer>

#include <fcntl.h>
#include <unistd.h>

// The fixtures the other tests lean on: if these fail, every peer test is suspect.
class TestSupport : public QObject
{
    Q_OBJECT

private slots:
    void settingsAreIsolated()
    {
        QSettings settings;
        QVERIFY(settings.fileName().startsWith(testsupport::isolatedSettingsPath()));
        QSettings named(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
        QVERIFY(named.fileName().startsWith(testsupport::isolatedSettingsPath()));
    }

    void ptyPairCarriesBytesBothWays()
    {
        testsupport::PtyPair pair;
        QString error;
        QVERIFY2(pair.start(&error), qPrintable(error));
        const int a = ::open(QFile::encodeName(pair.portA()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const int b = ::open(QFile::encodeName(pair.portB()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(a >= 0 && b >= 0);
        const QByteArray ping("ping\x00\xff", 6);
        for (const auto &[from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            QCOMPARE(::write(from, ping.constData(), ping.size()), ssize_t(ping.size()));
            QByteArray got;
            QVERIFY(testsupport::waitUntil([&] {
                char buf[64];
                const ssize_t n = ::read(to, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
                return got.size() >= ping.size();
            }));
            QCOMPARE(got, ping);
        }
        ::close(a);
        ::close(b);
        pair.stop();
        QVERIFY(!pair.isRunning());
    }

    void freePortsAreBindable()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QVERIFY(port != 0);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QVERIFY(testsupport::freeLoopbackUdpPort() != 0);
    }

    void systemPythonHasPeerLibraries()
    {
        const auto result = testsupport::runSystemPython(
            {QStringLiteral("-c"), QStringLiteral("import serial, pymodbus; print('ok')")});
        QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
        QCOMPARE(result.out.trimmed(), QByteArray("ok"));
    }
};

PELORIN_TEST_MAIN(TestSupport)
#include "tst_test_support.moc"
