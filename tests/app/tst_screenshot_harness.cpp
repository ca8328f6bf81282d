// The picture runs of the command line: the demonstration data and the harness's small
// rules headless, then the built program on its own X display, each run with its own
// settings store, against loopback peers that log what they are asked.
#include "app/screenshot_demo.h"

#include "decode/frame_splitter.h"
#include "decode/modbus_decoder.h"
#include "port/port_settings.h"
#include "program_run.h"
#include "support/desktop_session.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <QScopeGuard>
#include <QTcpSocket>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using testsupport::DesktopSession;

namespace {

// Null until main has started the display. It points at an object on main's stack, which outlives
// the tests, so nothing here deletes it.
DesktopSession *g_desktop = nullptr;

QString peerScript()
{
    // An unset variable gives an empty string, so the path would begin at /tests and the peer
    // script would not be found there.
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") +
           QStringLiteral("/tests/app/screenshot_peers.py");
}

// A peer started on a free loopback port; its request log is read once the run is over.
struct LoggingPeer
{
    quint16 port = 0;
    std::unique_ptr<QProcess> process;

    // Must succeed before log() is used, since it creates the process. After a failure the process
    // object is still there, which lets the caller ask it for the reason. The exact log comparison
    // in trafficScenes needs the "ready" line to be consumed here and the probe to leave no entry.
    bool start(const QString &role, QString *error)
    {
        port = testsupport::freeLoopbackTcpPort();
        process = testsupport::startSystemPython({peerScript(), role, QString::number(port)});
        const auto ready = testsupport::waitForPeerLine(process.get(), error);
        if (!ready)
            return false;
        // "ready" comes just before the listen call.
        return testsupport::waitUntil(
            [&] {
                // A fresh socket for each attempt keeps a refused connection from affecting the
                // next one. Its destructor closes the connection without having sent anything. One
                // attempt waits up to 200 ms, all of them together about 10 seconds.
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(200);
            },
            10000);
    }

    // Drains what the peer has printed so far, so a second call returns just the newer lines. Call
    // it after the program has ended, when no more requests can follow.
    QStringList log()
    {
        // The result is ignored on purpose: false means that nothing new came within 200 ms, and
        // output that is already buffered is still read below.
        process->waitForReadyRead(200);
        const QString text = QString::fromLatin1(process->readAllStandardOutput());
        QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.trimmed();
        return lines;
    }

    // Also runs when a failed check returns early from a test, so no peer is left behind. The
    // pointer is null if start() was never called. Waiting after the kill lets QProcess see the
    // end before it is destroyed.
    ~LoggingPeer()
    {
        if (process) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

// The store's lines for a pane 1 that was open as a TCP client when the program last ended.
QByteArray rememberedTcpClient(quint16 port)
{
    // Mode 2 is the TCP client. The text is appended to kSeedCommon, which ends in a newline, so
    // the first key starts on its own line. Without LastConnectionOpen=true the pane would not
    // count as open when the program last ended.
    return QStringLiteral("LastConnMode=2\nLastTargetHost=127.0.0.1\nLastTargetPort=%1\n"
                          "LastConnectionOpen=true\n")
        .arg(port)
        .toUtf8();
}

// Parts of a store every run must leave as they are: the identity, the send-history archive.
const QByteArray kSeedCommon = "ValueD=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\n"
                               "SendHistoryArchive=archived one, archived two\n";

} // namespace

// The first tests call the screenshotdemo functions directly. The later ones share one pattern:
// seed a store, read it back, start the program, wait for its end, check exit code, output and
// picture, then compare the store with the earlier copy. Each data function fills the table for
// the test of the same name.
class TestScreenshotHarness : public QObject
{
    Q_OBJECT

private slots:
    // A failure in initTestCase makes Qt Test skip every test function, so a program that was not
    // built gives one clear failure instead of many failed starts.
    void initTestCase() { QVERIFY(QFileInfo::exists(QStringLiteral(PELORIN_PROGRAM))); }

    // The sensor template reads both frames of the sample with their checksums.
    void templateDecodesTheSample_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }
    void templateDecodesTheSample()
    {
        QFETCH(bool, chinese);
        const FrameTemplate t = screenshotdemo::frameTemplate(chinese);
        QString error;
        // Checked before the splitter is built, so a bad template is reported with its own reason
        // and not as a wrong number of pieces.
        QVERIFY2(t.validate(&error), qPrintable(error));
        FrameSplitter splitter(t);
        const QByteArray bytes = QByteArray::fromHex(screenshotdemo::frameSample().toLatin1());
        // Two frames of 11 bytes are 22 bytes: 44 hex digits and 21 separators make 65 characters.
        // The length is checked on the text because fromHex skips characters that are not hex
        // digits and would hide a stray one.
        QCOMPARE(screenshotdemo::frameSample().size(), 65);
        QList<FrameSplitter::Piece> pieces = splitter.ingest(bytes, 0, QDateTime());
        // The count below covers both calls, so a piece that comes out only at the flush is
        // counted too, and an unexpected remainder would make it differ from 2.
        pieces += splitter.flush();
        QCOMPARE(pieces.size(), 2);
        const QStringList expected[] = {
            {chinese ? QString::fromUtf8("读数 (1)") : QStringLiteral("Reading (1)"),
             QString::fromUtf8("25.8 °C"), QStringLiteral("10")},
            {chinese ? QString::fromUtf8("校准 (2)") : QStringLiteral("Calibration (2)"),
             QString::fromUtf8("10.0 °C"), QStringLiteral("1")}};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(pieces.at(i).bytes.size(), 11);
            QVERIFY(FrameInterpreter::checkChecksum(t, pieces.at(i).bytes, nullptr, nullptr));
            const QList<DecodedField> fields = FrameInterpreter::explain(t, pieces.at(i).bytes);
            QStringList values;
            // Keeps the top-level fields that start at offsets 3 to 6. Nested details and fields
            // elsewhere in the frame are left out, which leaves the three values listed for each
            // frame.
            for (const DecodedField &field : fields)
                if (field.level == 0 && field.offset >= 3 && field.offset <= 6)
                    values.append(field.value);
            QCOMPARE(values, expected[i]);
        }
    }

    // The four requests are valid RTU requests in their stated order.
    void modbusRequestsAreValid()
    {
        const QStringList requests = screenshotdemo::modbusRequests();
        QCOMPARE(requests.size(), 4);
        // Modbus function 3 reads holding registers and 6 writes a single one. The order matches
        // the read, write, read, read that trafficScenes expects in the peer's log.
        const int functions[] = {3, 6, 3, 3};
        for (int i = 0; i < 4; ++i) {
            const QByteArray frame = QByteArray::fromHex(requests.at(i).toLatin1());
            QVERIFY2(ModbusDecoder::rtuCrcValid(frame), qPrintable(requests.at(i)));
            // Byte 0 is the unit address and byte 1 the function. The cast to quint8 matters
            // because char may be signed, and a value from 0x80 up would otherwise compare as
            // negative.
            QCOMPARE(int(quint8(frame.at(1))), functions[i]);
            // Both functions have requests of 8 bytes: address, function, two 16-bit words and a
            // 16-bit CRC, so 1 + 1 + 4 + 2.
            QCOMPARE(ModbusDecoder::rtuRequestLength(frame), 8);
        }
        // The request loop's library: one group, the requests in order, named by their start.
        const CommandLibrary loop = screenshotdemo::requestLibrary();
        QCOMPARE(loop.groups.size(), 1);
        QCOMPARE(loop.groups.at(0).name, QStringLiteral("Modbus"));
        QCOMPARE(loop.groups.at(0).commands.size(), 4);
        // Index 1 is the write request, and its name is the first two bytes of its text: unit 01,
        // function 06.
        QCOMPARE(loop.groups.at(0).commands.at(1).name, QStringLiteral("01 06"));
        QCOMPARE(loop.groups.at(0).commands.at(1).format, 1);
        QVERIFY(loop.sequences.isEmpty());
    }

    // Only exactly "zh" gives the Chinese names; the texts typed as escapes keep their
    // backslashes as characters.
    void demoLanguageAndTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh") << QStringLiteral("zh") << true;
        QTest::newRow("ZH") << QStringLiteral("ZH") << false;
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void demoLanguageAndTexts()
    {
        QFETCH(QString, language);
        QFETCH(bool, chinese);
        QCOMPARE(screenshotdemo::chineseNames(language), chinese);
        const CommandLibrary library =
            screenshotdemo::commandLibrary(screenshotdemo::chineseNames(language));
        QCOMPARE(library.groups.at(0).name,
                 chinese ? QString::fromUtf8("模组") : QStringLiteral("Modem"));
        QCOMPARE(library.groups.at(0).commands.at(1).shortcut, QStringLiteral("Ctrl+2"));
        QCOMPARE(library.sequences.size(), 2);
        QCOMPARE(library.sequences.at(0).steps.size(), 5);
        QCOMPARE(library.sequences.at(0).steps.at(4).match, AutoReplyMatch::RegularExpression);
        // The first step of the sequence repeats the text of the second command in the group, so
        // changing one of them in the demonstration data means changing the other.
        QCOMPARE(library.sequences.at(0).steps.at(0).command, library.groups.at(0).commands.at(1));
        const AutoReplyConfig config = screenshotdemo::autoReplyConfig(chinese);
        QCOMPARE(config.rules.size(), 3);
        // These sizes count characters before escapes are turned into bytes: a backslash followed
        // by a letter counts as two. Storing the converted bytes would make the texts shorter and
        // fail here.
        QCOMPARE(config.rules.at(0).reply.size(), 20);
        QCOMPARE(config.rules.at(2).reply.size(), 6);
        QCOMPARE(config.rules.at(1).checksum, 4);
        QCOMPARE(screenshotdemo::autoReplyTestInput().size(), 11);
        // The anchors make the whole text match: lower-case hex digits in groups of 8, 4, 4, 4 and
        // 12, with nothing before or after.
        QVERIFY(
            QRegularExpression(
                QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                .match(screenshotdemo::placeholderDeviceId())
                .hasMatch());
    }

    void plotDelay_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("ms");
        // An empty argument gives the default of 13 seconds, while text that is not a number gives
        // 0. The two cases must stay apart, as the plot scene takes its picture at once for 0.
        QTest::newRow("empty") << QString() << 13000;
        QTest::newRow("2500") << QStringLiteral("2500") << 2500;
        QTest::newRow("abc") << QStringLiteral("abc") << 0;
        // 4294967296 is 2 to the power of 32, too large for a 32-bit int, and counts as unreadable
        // just like "abc".
        QTest::newRow("beyond int") << QStringLiteral("4294967296") << 0;
        QTest::newRow("negative: at once") << QStringLiteral("-5") << 0;
    }
    void plotDelay()
    {
        QFETCH(QString, extra);
        QFETCH(int, ms);
        QCOMPARE(screenshotdemo::plotDelayMs(extra), ms);
    }

    void selectionStart_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("start");
        // "[Rx]" takes indexes 0 to 3 and "[12:00:00]" 4 to 13, so the last bracket is at 13 and
        // the result is 14, the space before the data.
        QTest::newRow("after the last bracket") << QStringLiteral("[Rx][12:00:00] 01 03") << 14;
        QTest::newRow("no bracket") << QStringLiteral("01 03 06") << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void selectionStart()
    {
        QFETCH(QString, line);
        QFETCH(int, start);
        QCOMPARE(screenshotdemo::selectionStart(line), start);
    }

    // Only an open TCP or UDP client to a loopback host may carry a picture run's sends.
    void maySendThrough_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("tcp client 127.0.0.1") << int(TcpClientMode) << "127.0.0.1" << true << true;
        QTest::newRow("tcp client 127.3.4.5") << int(TcpClientMode) << "127.3.4.5" << true << true;
        QTest::newRow("tcp client ::1") << int(TcpClientMode) << "::1" << true << true;
        QTest::newRow("tcp client localhost") << int(TcpClientMode) << "localhost" << true << true;
        QTest::newRow("udp client loopback") << int(UdpClientMode) << "127.0.0.1" << true << true;
        QTest::newRow("closed") << int(TcpClientMode) << "127.0.0.1" << false << false;
        QTest::newRow("tcp client elsewhere") << int(TcpClientMode) << "10.0.0.7" << true << false;
        QTest::newRow("tcp client by name") << int(TcpClientMode) << "device.lan" << true << false;
        // This row and the ones after it keep a loopback host and an open connection, so the mode
        // alone has to cause the refusal. A host left over in the settings of a serial pane must
        // not let sends through.
        QTest::newRow("serial") << int(SerialPortMode) << "127.0.0.1" << true << false;
        QTest::newRow("tcp server") << int(TcpServerMode) << "127.0.0.1" << true << false;
        QTest::newRow("rfc 2217") << int(Rfc2217ClientMode) << "127.0.0.1" << true << false;
        QTest::newRow("udp group") << int(UdpGroupMode) << "127.0.0.1" << true << false;
    }
    void maySendThrough()
    {
        QFETCH(int, mode);
        QFETCH(QString, host);
        QFETCH(bool, open);
        QFETCH(bool, allowed);
        Settings settings;
        settings.mode = mode;
        settings.targetHost = host;
        QCOMPARE(screenshotdemo::maySendThrough(settings, open), allowed);
    }

    // Runs without traffic: exit code, log line, the picture's size, and a store left
    // byte for byte as it was.
    void pictureRuns_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("logLine");
        // A size that is not valid means that the picture's size is not compared. QSize() and
        // QSize(-1, -1) are the same value. Rows that expect a failure use it too, since they have
        // no picture to measure.
        QTest::addColumn<QSize>("pictureSize");
        const QSize window(1280, 800);
        QTest::newRow("plain screenshot") << QStringList{"--screenshot", "OUT/a.png"} << 0
                                          << "screenshot \"OUT/a.png\" saved" << window;
        // Scene names are case-sensitive: "plot" is accepted further down. A wrong name ends with
        // 2, a picture that could not be saved with 1.
        QTest::newRow("Plot is unknown")
            << QStringList{"--screenshot-scene", "Plot", "OUT/a.png"} << 2
            << "--screenshot-scene: unknown scene \"Plot\"" << QSize();
        QTest::newRow("unknown dialog")
            << QStringList{"--screenshot-dialog", "about", "OUT/a.png"} << 2
            << "--screenshot-dialog: unknown dialog \"about\"" << QSize();
        QTest::newRow("help menu, size ignored")
            << QStringList{"--screenshot-dialog", "help-menu", "OUT/h.png", "300x200"} << 0
            << "screenshot \"OUT/h.png\" saved" << window;
        QTest::newRow("sign-in resized")
            << QStringList{"--screenshot-dialog", "sign-in", "OUT/s.png", "800x600"} << 0
            << "screenshot \"OUT/s.png\" saved" << QSize(800, 600);
        QTest::newRow("register, one side negative")
            << QStringList{"--screenshot-dialog", "register", "OUT/r.png", "800x-1"} << 0
            << "screenshot \"OUT/r.png\" saved" << QSize(-1, -1);
        // The arguments after the file are positional, language first and then the scene's extra
        // value. The empty string holds the language's place; without it 2500 would be taken as
        // the language.
        QTest::newRow("plot after 2500 ms")
            << QStringList{"--screenshot-scene", "plot", "OUT/p.png", "", "2500"} << 0
            << "screenshot \"OUT/p.png\" saved" << window;
        QTest::newRow("plot abc at once")
            << QStringList{"--screenshot-scene", "plot", "OUT/p.png", "zh", "abc"} << 0
            << "screenshot \"OUT/p.png\" saved" << window;
        QTest::newRow("frame template")
            << QStringList{"--screenshot-scene", "frame-template", "OUT/f.png"} << 0
            << "screenshot \"OUT/f.png\" saved" << QSize(-1, -1);
        QTest::newRow("auto reply")
            << QStringList{"--screenshot-scene", "auto-reply", "OUT/ar.png", "zh"} << 0
            << "screenshot \"OUT/ar.png\" saved" << QSize(-1, -1);
        QTest::newRow("diagnostic pack")
            << QStringList{"--screenshot-scene", "diagnostic-pack", "OUT/d.png"} << 0
            << "screenshot \"OUT/d.png\" saved" << QSize(-1, -1);
        QTest::newRow("no image format") << QStringList{"--screenshot", "OUT/a.nothing"} << 1
                                         << "screenshot \"OUT/a.nothing\" FAILED" << QSize();
        QTest::newRow("missing folder") << QStringList{"--screenshot", "OUT/none/a.png"} << 1
                                        << "screenshot \"OUT/none/a.png\" FAILED" << QSize();
    }
    void pictureRuns()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, logLine);
        QFETCH(QSize, pictureSize);
        ProgramRun run(g_desktop);
        run.seed(kSeedCommon);
        // Read after seeding and before the start, so anything the program writes to its store,
        // even at start-up, shows in the comparison at the end.
        const QByteArray before = testsupport::TempFolder::readFile(run.configFile());
        const QString out = run.home.path();
        // Rows are built before the run's home folder exists, so they carry OUT in its place. The
        // fetched values are copies, and changing them leaves the table alone.
        for (QString &argument : arguments)
            argument.replace(QLatin1String("OUT"), out);
        logLine.replace(QLatin1String("OUT"), out);
        QVERIFY(run.start(arguments));
        const int code = run.finish(30000);
        const QString output = run.output();
        QVERIFY2(code == exitCode, qPrintable(QStringLiteral("exit %1\n%2").arg(code).arg(output)));
        QVERIFY2(output.contains(logLine), qPrintable(output));
        QString picture;
        // Each row has exactly one argument inside the run's folder, the picture file. A row with
        // a second such path would make this pick the last one.
        for (const QString &argument : arguments)
            if (argument.startsWith(out))
                picture = argument;
        if (exitCode == 0) {
            const QImage image(picture);
            QVERIFY2(!image.isNull(), qPrintable(picture));
            if (pictureSize.isValid())
                QCOMPARE(image.size(), pictureSize);
            keepPicture(QTest::currentDataTag(), picture);
        } else {
            // A failed run must not leave a partial or empty file under the picture's name.
            QVERIFY(!QFileInfo::exists(picture));
        }
        QCOMPARE(testsupport::TempFolder::readFile(run.configFile()), before);
    }

    // The traffic scenes against a loopback peer remembered as pane 1's open TCP client:
    // the peer's log shows the requests in their order.
    void trafficScenes_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("expected");
        const QStringList one = {"read 0 3", "write 3 1", "read 3 5", "read 16 2"};
        QStringList ten, twelve;
        // The peer should see the four requests in a loop. Indexes 0 to 9 go into the first list:
        // two full rounds, then the first two requests again. Indexes 10 and 11 are the last two
        // of round three, and joining the lists gives three full rounds.
        for (int i = 0; i < 12; ++i)
            (i < 10 ? ten : twelve).append(one.at(i % 4));
        twelve = ten + twelve;
        QTest::newRow("decode") << "decode"
                                << "modbus" << ten;
        QTest::newRow("copy-selection") << "copy-selection"
                                        << "modbus" << twelve;
        QTest::newRow("command-panel") << "command-panel"
                                       << "at" << QStringList{"AT", "AT+VER?", "AT+CSQ"};
    }
    void trafficScenes()
    {
        QFETCH(QString, scene);
        QFETCH(QString, peer);
        QFETCH(QStringList, expected);
        // The peer has to listen before the program starts, because its port goes into the seeded
        // store. It is declared before the run so that it is destroyed after it.
        LoggingPeer logging;
        QString error;
        QVERIFY2(logging.start(peer, &error),
                 qPrintable(error + testsupport::peerFailure(logging.process.get())));
        ProgramRun run(g_desktop);
        run.seed(kSeedCommon + rememberedTcpClient(logging.port));
        const QByteArray before = testsupport::TempFolder::readFile(run.configFile());
        const QString picture = run.home.filePath(scene + QStringLiteral(".png"));
        QVERIFY(run.start({QStringLiteral("--screenshot-scene"), scene, picture}));
        const int code = run.finish(30000);
        const QString output = run.output();
        QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1\n%2").arg(code).arg(output)));
        // A picture that is missing or unreadable loads as a null image of size 0 x 0, so this
        // comparison catches that case as well.
        QCOMPARE(QImage(picture).size(), QSize(1280, 800));
        const QStringList log = logging.log();
        QVERIFY2(log == expected, qPrintable(log.join(QLatin1String(" | "))));
        keepPicture(QTest::currentDataTag(), picture);
        QCOMPARE(testsupport::TempFolder::readFile(run.configFile()), before);
    }

    // The recording scene writes a recording that the replay scene then plays in its own
    // window; neither leaves a trace in the store (the replay window's speed included).
    void recordingThenReplay()
    {
        // The recording and both pictures lie in this run's home, so the object stays in scope
        // while the second program, which has its own store, reads the recording.
        ProgramRun run(g_desktop);
        run.seed(kSeedCommon);
        const QByteArray before = testsupport::TempFolder::readFile(run.configFile());
        const QString recording = run.home.filePath(QStringLiteral("demo.vynlog"));
        const QString first = run.home.filePath(QStringLiteral("recording.png"));
        // The fifth argument depends on the scene: here it names the file to write, for the replay
        // scene the file to play. The empty string before it holds the language's place.
        QVERIFY(run.start({QStringLiteral("--screenshot-scene"), QStringLiteral("recording"), first,
                           QString(), recording}));
        QCOMPARE(run.finish(30000), 0);
        QCOMPARE(QImage(first).size(), QSize(1280, 800));
        QVERIFY(testsupport::TempFolder::readFile(recording).startsWith("{"));
        keepPicture("recording", first);

        ProgramRun replay(g_desktop);
        replay.seed(kSeedCommon);
        const QByteArray replayBefore = testsupport::TempFolder::readFile(replay.configFile());
        const QString second = run.home.filePath(QStringLiteral("replay.png"));
        QVERIFY(replay.start({QStringLiteral("--screenshot-scene"), QStringLiteral("replay"),
                              second, QString(), recording}));
        QCOMPARE(replay.finish(30000), 0);
        QCOMPARE(QImage(second).size(), QSize(1280, 800));
        keepPicture("replay", second);
        QCOMPARE(testsupport::TempFolder::readFile(run.configFile()), before);
        QCOMPARE(testsupport::TempFolder::readFile(replay.configFile()), replayBefore);
    }

    // A recording that cannot be opened: the scene says why and ends with 3.
    void replayOfAMissingFile()
    {
        ProgramRun run(g_desktop);
        run.seed(kSeedCommon);
        const QString missing = run.home.filePath(QStringLiteral("none.vynlog"));
        QVERIFY(run.start({QStringLiteral("--screenshot-scene"), QStringLiteral("replay"),
                           run.home.filePath(QStringLiteral("r.png")), QString(), missing}));
        // Exit code 3 keeps an unreadable recording apart from an unknown scene (2) and a picture
        // that could not be saved (1).
        QCOMPARE(run.finish(30000), 3);
        // The expected text stops after the path, without a closing quote, because the reason that
        // follows it is not checked.
        QVERIFY(run.output().contains(
            QStringLiteral("--screenshot-scene: replay \"Could not open %1").arg(missing)));
        QVERIFY(!QFileInfo::exists(run.home.filePath(QStringLiteral("r.png"))));
    }

    // Pane 1 remembered open on a serial port (one end of a pty pair, standing for a
    // device): the scenes that send reopen nothing, send nothing to the device, and still
    // take their picture.
    void deviceGetsNothing_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("decode") << "decode";
        QTest::newRow("command-panel") << "command-panel";
    }
    void deviceGetsNothing()
    {
        QFETCH(QString, scene);
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        // The device's end, read without blocking once the run is over (the pair is raw).
        const int device =
            ::open(QFile::encodeName(pty.portA()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        QVERIFY(device >= 0);
        // Declared after the pair, so the descriptor is closed before the pair goes away, also
        // when a check returns early.
        const auto closeDevice = qScopeGuard([device] { ::close(device); });
        ProgramRun run(g_desktop);
        // Mode 0 is the serial port. The program gets end B, while the test listens on end A.
        run.seed(kSeedCommon + QStringLiteral("LastConnMode=0\nLastPortName=%1\n"
                                              "LastConnectionOpen=true\n")
                                   .arg(pty.portB())
                                   .toUtf8());
        const QByteArray before = testsupport::TempFolder::readFile(run.configFile());
        const QString picture = run.home.filePath(QStringLiteral("device.png"));
        QVERIFY(run.start({QStringLiteral("--screenshot-scene"), scene, picture}));
        QCOMPARE(run.finish(30000), 0);
        // Shows that the scene reached its sending step and declined. Without this, a silent
        // device could also mean that nothing was tried.
        QVERIFY(run.output().contains(QStringLiteral("--screenshot-scene: not sent")));
        QVERIFY(QFileInfo::exists(picture));
        char buffer[256];
        // With no bytes waiting, a non-blocking read gives -1 and sets errno to EAGAIN. Even one
        // sent byte would give a positive count. Nothing that could change errno belongs between
        // these two checks.
        QCOMPARE(::read(device, buffer, sizeof buffer), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        QCOMPARE(testsupport::TempFolder::readFile(run.configFile()), before);
    }

private:
    // Copies a picture to the temporary folder for people to look at after the run's own folder is
    // gone. The tag "plot after 2500 ms" becomes pelorin-harness-plot-after-2500-ms.png. Tags must
    // differ across all tests, or a later picture replaces an earlier one. A copy that fails does
    // not fail the test.
    static void keepPicture(const char *tag, const QString &path)
    {
        const QString kept = QDir::temp().filePath(
            QStringLiteral("pelorin-harness-%1.png").arg(QString::fromUtf8(tag).replace(' ', '-')));
        // QFile::copy refuses to overwrite, so without this the picture of an earlier run would
        // stay in place.
        QFile::remove(kept);
        if (QFile::copy(path, kept))
            std::printf("picture kept: %s\n", qPrintable(kept));
    }
};

// The display comes first; the programs started by the test connect to it.
int main(int argc, char **argv)
{
    // Declared first and therefore destroyed last, after the test object and the application.
    DesktopSession desktop;
    QString error;
    if (!desktop.start(1920, 1080, &error, false)) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(error));
        return 1;
    }
    g_desktop = &desktop;
    // This process shows nothing itself; only the programs it starts use the display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestScreenshotHarness tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_screenshot_harness.moc"
