/*
 * Checks the test helpers against the real things they wrap: socat's pseudo-terminals, Python
 * peers, the kernel's ports and the files behind QSettings. The data slots supply rows of peer
 * script or address, and the slot of the same name runs once per row. Peers and ports are made
 * inside the test that uses them, so the tests pass no state to one another; only the isolated
 * settings, set up in main() before the test object exists, hold for the whole run. Waiting goes
 * through the event loop, with raw descriptors opened non-blocking and polled from the predicate.
 */
#include "support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QUdpSocket>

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
        // Naming organisation and application here bypasses the names set on the application, so
        // this checks the redirected path itself.
        QSettings named(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
        QVERIFY(named.fileName().startsWith(testsupport::isolatedSettingsPath()));
    }

    void ptyPairCarriesBytesBothWays()
    {
        testsupport::PtyPair pair;
        QString error;
        QVERIFY2(pair.start(&error), qPrintable(error));
        // O_NONBLOCK makes read() return at once when nothing has arrived, so the predicates below
        // cannot hang past their time-out. O_NOCTTY keeps the pty from becoming the test's
        // controlling terminal.
        const int a =
            ::open(QFile::encodeName(pair.portA()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const int b =
            ::open(QFile::encodeName(pair.portB()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(a >= 0 && b >= 0);
        // The explicit length keeps the NUL and the 0xFF after it; without it the array would end
        // after the four letters.
        const QByteArray ping("ping\x00\xff", 6);
        for (const auto &[from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            QCOMPARE(::write(from, ping.constData(), ping.size()), ssize_t(ping.size()));
            QByteArray got;
            // A read may bring only part of the six bytes, so the pieces add up in got. The
            // comparison afterwards also catches surplus bytes, which >= lets through.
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

    // A program on a pty loses nothing to its own flushes: what its peer wrote before an
    // input flush is still read, what it wrote before an output flush still arrives.
    void programsOnAPtyKeepEveryByte_data()
    {
        QTest::addColumn<QString>("flush");
        // The flush column is a Python statement that goes into the script twice, before the read
        // and after the last write.
        QTest::addColumn<QByteArray>("expected"); // at port A, after the ready mark "R"
        QTest::newRow("input flush by tcflush")
            << "termios.tcflush(0, termios.TCIFLUSH)" << QByteArray("pending|done");
        QTest::newRow("input flush by ioctl")
            << "fcntl.ioctl(0, termios.TCFLSH, termios.TCIFLUSH)" << QByteArray("pending|done");
        // Descriptors 0 and 1 are the same terminal, so flushing both queues through 0 also covers
        // what was written to 1.
        QTest::newRow("both queues, after draining")
            << "termios.tcdrain(1); termios.tcflush(0, termios.TCIOFLUSH)"
            << QByteArray("pending|done");
    }
    void programsOnAPtyKeepEveryByte()
    {
        QFETCH(QString, flush);
        QFETCH(QByteArray, expected);
        testsupport::PtyPair pair;
        QString error;
        QVERIFY2(pair.start(&error), qPrintable(error));
        const int a =
            ::open(QFile::encodeName(pair.portA()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(a >= 0);
        // The peer says it is ready, gets "pending" in its input queue, flushes, reads what
        // is there, writes it back with "|done" and flushes again before it exits.
        const QString script =
            QStringLiteral("import fcntl, os, select, sys, termios, time\n"
                           "os.write(1, b'R')\n"
                           "time.sleep(0.5)\n"
                           "%1\n"
                           "got = os.read(0, 64) if select.select([0], [], [], 2)[0] else b''\n"
                           "os.write(1, got + b'|done')\n"
                           "%1\n")
                .arg(flush);
        // Declared before the peer and so destroyed after it: the working directory outlasts the
        // program running in it.
        testsupport::TempFolder folder;
        auto peer = testsupport::startOnPty(testsupport::systemPython(), {"-c", script},
                                            pair.portB(), folder.path());
        QByteArray got;
        auto readA = [&] {
            char buf[64];
            const ssize_t n = ::read(a, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
        };
        // The mark comes just before the peer's half-second sleep. Writing as soon as it is seen
        // puts "pending" in the input queue ahead of the first flush; a later write would miss
        // that flush and prove nothing.
        QVERIFY(testsupport::waitUntil([&] {
            readA();
            return got.startsWith('R');
        }));
        QCOMPARE(::write(a, "pending", 7), ssize_t(7));
        QVERIFY(testsupport::waitUntil([&] {
            readA();
            return peer->state() == QProcess::NotRunning;
        }));
        // The peer's last bytes may still be on their way through socat when its exit is noticed,
        // hence a short wait and one more read.
        QTest::qWait(50);
        readA();
        QVERIFY2(peer->exitCode() == 0, peer->readAllStandardError().constData());
        // mid(1) drops the ready mark: "Rpending|done" becomes "pending|done". Had the input flush
        // deleted the word, select() would give up after 2 seconds and only "|done" would follow
        // the mark.
        QCOMPARE(got.mid(1), expected);
        ::close(a);
    }

    // A free port takes a server on either loopback, and lies below the ephemeral ports that
    // the clients of the tests running beside this one take theirs from.
    void freePortsAreBindable_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<QString>("address");
        QTest::newRow("tcp 127.0.0.1") << true << "127.0.0.1";
        QTest::newRow("tcp ::1") << true << "::1";
        QTest::newRow("udp 127.0.0.1") << false << "127.0.0.1";
        QTest::newRow("udp ::1") << false << "::1";
    }

    void freePortsAreBindable()
    {
        QFETCH(bool, tcp);
        QFETCH(QString, address);
        const QHostAddress host(address);
        if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            QTcpServer probe;
            // Port 0 leaves the choice to the kernel, so a failure here is down to the address and
            // not to a port in use.
            if (!probe.listen(host, 0))
                QSKIP("This machine has no IPv6 loopback");
        }
        int ephemeralLow = 32768;
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (range.open(QIODevice::ReadOnly))
            ephemeralLow = range.readAll().simplified().split(' ').value(0).toInt();
        // The ports are drawn at random, so one good draw would say little.
        for (int round = 0; round < 20; ++round) {
            const quint16 port =
                tcp ? testsupport::freeLoopbackTcpPort() : testsupport::freeLoopbackUdpPort();
            QVERIFY(port != 0);
            // Mirrors the helper's own condition. With a lower end of 32768 there are 22768 ports
            // to choose from and the check applies; with 10500 there are only 500, the helper
            // takes the kernel's pick, and that may be an ephemeral port.
            if (ephemeralLow - 10000 >= 1000)
                QVERIFY2(port < ephemeralLow, QByteArray::number(port).constData());
            if (tcp) {
                QTcpServer server;
                QVERIFY2(server.listen(host, port), qPrintable(server.errorString()));
            } else {
                QUdpSocket socket;
                QVERIFY2(socket.bind(host, port, QAbstractSocket::DontShareAddress),
                         qPrintable(socket.errorString()));
            }
        }
    }

    // A peer that cannot start stops its test at once in its own words; one that speaks is
    // heard. The waits are long, so a helper that sat out its time-out would show.
    void peerFirstLine_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("line"); // empty: no line expected
        QTest::addColumn<QStringList>("errorHas");
        // Python buffers output to a pipe, so the flush is needed for the line to arrive while the
        // peer sleeps on.
        QTest::newRow("speaks") << QStringLiteral("import time; print('ready', flush=True); "
                                                  "time.sleep(60)")
                                << 60000 << QByteArray("ready") << QStringList();
        QTest::newRow("line ends in CR LF")
            << QStringLiteral("import sys; sys.stdout.write('ready\\r\\n')") << 60000
            << QByteArray("ready") << QStringList();
        QTest::newRow("missing module")
            << QStringLiteral("import pelorin_no_such_module") << 60000 << QByteArray()
            << QStringList{QStringLiteral("exited with code 1"),
                           QStringLiteral("No module named 'pelorin_no_such_module'")};
        // Without a line end canReadLine() stays false, so the wait ends with the process and the
        // fragment does not count as a line.
        QTest::newRow("half a line, then gone")
            << QStringLiteral("import sys; sys.stdout.write('rea'); sys.exit(3)") << 60000
            << QByteArray()
            << QStringList{QStringLiteral("exited with code 3"),
                           QStringLiteral("nothing on standard error")};
        // The one row that must run into its time-out, hence the short one. It still has to leave
        // Python time to start and write its standard error.
        QTest::newRow("silent") << QStringLiteral(
                                       "import sys, time; sys.stderr.write('still thinking\\n'); "
                                       "sys.stderr.flush(); time.sleep(60)")
                                << 300 << QByteArray()
                                << QStringList{QStringLiteral("printed no line within 300 ms"),
                                               QStringLiteral("still running"),
                                               QStringLiteral("still thinking")};
    }

    void peerFirstLine()
    {
        QFETCH(QString, script);
        QFETCH(int, timeoutMs);
        QFETCH(QByteArray, line);
        QFETCH(QStringList, errorHas);
        std::unique_ptr<QProcess> peer =
            testsupport::startSystemPython({QStringLiteral("-c"), script});
        // A failed check returns from the function early, and the guard still stops a peer that
        // would sleep for a minute. Declared after the peer, it runs before the process object is
        // destroyed.
        auto stop = qScopeGuard([&] {
            peer->kill();
            peer->waitForFinished(3000);
        });
        QString error;
        const std::optional<QByteArray> got =
            testsupport::waitForPeerLine(peer.get(), &error, timeoutMs);
        QCOMPARE(got.has_value(), !line.isEmpty());
        if (got) {
            QCOMPARE(*got, line);
            QVERIFY(error.isEmpty());
            return;
        }
        // The fragments are looked for one by one, since the message also holds the program's path
        // and a traceback that vary between machines.
        for (const QString &words : errorHas)
            QVERIFY2(error.contains(words), qPrintable(error));
    }

    void systemPythonHasPeerLibraries()
    {
        const auto result = testsupport::runSystemPython(
            {QStringLiteral("-c"), QStringLiteral("import serial, pymodbus; print('ok')")});
        // Standard error is the failure message, so a missing module is named in the test log.
        QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
        QCOMPARE(result.out.trimmed(), QByteArray("ok"));
    }
};

PELORIN_TEST_MAIN(TestSupport)
#include "tst_test_support.moc"
