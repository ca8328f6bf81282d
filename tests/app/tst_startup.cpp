#include "app/startup.h"

#include "app/log_capture.h"
#include "app/mainwindow.h"
#include "decode/modbus_decoder.h"
#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSerialPort>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>

#include <cerrno>
#include <functional>
#include <vector>

using testsupport::FakePrompts;

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

void clearStore()
{
    QSettings s = store();
    s.clear();
    s.sync();
    QFile::remove(s.fileName());
}

void seedStore()
{
    clearStore();
    store().setValue(QStringLiteral("CONFIG_FILE_PATH"), QStringLiteral("/tmp/pelorin-config"));
    // The privacy question was asked at an earlier start.
    store().setValue(QStringLiteral("PrivacyConsentAsked"), 1);
}

MainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<MainWindow *>(w))
            return window;
    return nullptr;
}

// Runs start-up with the given arguments; `onRunning` is called once the event loop runs
// with the main window (when there is one) and must end the loop, by default by closing
// the window as a user would.
int run(const QStringList &arguments, std::function<void(MainWindow *)> onRunning = {})
{
    std::vector<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QObject context;
    QTimer::singleShot(0, &context, [onRunning] {
        MainWindow *window = mainWindow();
        if (onRunning)
            onRunning(window);
        else if (window)
            window->close();
    });
    return startUp(int(arguments.size()), argv.data());
}

QDialogButtonBox *buttons(QDialog *dialog)
{
    return dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        setSerialPortLister([] { return QList<SerialPortListing>(); });
    }
    void cleanup() { setSerialPortLister({}); }

    // Cancelling the first-run question ends start-up at once with 0: no window, and the
    // store holds nothing at all (not even a file).
    void firstRunCancelled_data()
    {
        QTest::addColumn<bool>("choseFolderFirst");
        QTest::newRow("cancel") << false;
        QTest::newRow("folder chosen, then cancel") << true;
    }

    void firstRunCancelled()
    {
        QFETCH(bool, choseFolderFirst);
        clearStore();
        testsupport::TempFolder folder;
        FakePrompts prompts;
        // Answered in the order asked: the dialog, then its folder chooser.
        prompts.answerDialog([&](QDialog *dialog) {
            if (choseFolderFirst)
                dialog->findChild<QAbstractButton *>(QStringLiteral("config_file_path_tb"))
                    ->click();
            buttons(dialog)->button(QDialogButtonBox::Cancel)->click();
            return dialog->result();
        });
        if (choseFolderFirst)
            prompts.answerFile(FakePrompts::Kind::Directory, folder.filePath("chosen"));
        bool windowSeen = false;
        const int code = run({"pelorin", "COM7"}, [&](MainWindow *w) {
            windowSeen = w;
            if (w)
                w->close();
        });
        QCOMPARE(code, 0);
        QVERIFY(!windowSeen);
        QVERIFY(!mainWindow());
        QCOMPARE(prompts.pending(), 0);
        const FakePrompts::Call dialogCall = prompts.calls().first();
        QCOMPARE(dialogCall.kind, FakePrompts::Kind::Dialog);
        QCOMPARE(dialogCall.title, QStringLiteral("Pelorin"));
        QVERIFY(store().allKeys().isEmpty());
        QVERIFY(!QFileInfo::exists(store().fileName()));
        QVERIFY(!QFileInfo::exists(folder.filePath("chosen")));
    }

    // OK stores the folder shown (the application-data location's "Config" by default, or
    // one typed in) and creates it; start-up goes on to the window.
    void firstRunAccepted_data()
    {
        QTest::addColumn<bool>("typeFolder");
        QTest::newRow("default folder") << false;
        QTest::newRow("typed folder") << true;
    }

    void firstRunAccepted()
    {
        QFETCH(bool, typeFolder);
        clearStore();
        testsupport::TempFolder folder;
        const QString typed = folder.filePath("a/b");
        // The default folder derives from HOME: a home of this test's own, so runs elsewhere
        // on the machine neither make nor delete it under this one.
        testsupport::TempHome home;
        const QString fallback =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Config";
        QVERIFY2(fallback.startsWith(home.path() + '/'), qPrintable(fallback));
        QVERIFY(!QFileInfo::exists(fallback));
        QString shown;
        FakePrompts prompts;
        prompts.answerDialog([&](QDialog *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("config_file_path_le"));
            shown = edit->text();
            if (typeFolder)
                edit->setText(typed);
            buttons(dialog)->button(QDialogButtonBox::Ok)->click();
            return dialog->result();
        });
        bool windowSeen = false;
        const int code = run({"pelorin"}, [&](MainWindow *w) {
            windowSeen = w;
            if (w)
                w->close();
        });
        QCOMPARE(code, 0);
        QVERIFY(windowSeen);
        QCOMPARE(shown, fallback);
        const QString expected = typeFolder ? typed : fallback;
        QCOMPARE(store().value(QStringLiteral("CONFIG_FILE_PATH")).toString(), expected);
        QVERIFY(QFileInfo(expected).isDir());

        // Stored: the next start asks nothing.
        FakePrompts again;
        QCOMPARE(run({"pelorin"}), 0);
        QVERIFY(again.calls().isEmpty());
    }

    // A settings folder that is a regular file keeps nothing: one warning, before the
    // folder question, names the store and the system's reason. The run goes on; its close,
    // which cannot keep anything either, says nothing more.
    void unwritableStoreIsReported()
    {
        clearStore();
        const QString path = store().fileName();
        const QString organisation = QFileInfo(path).absolutePath();
        QVERIFY(QDir(organisation).removeRecursively());
        {
            QFile blocker(organisation);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const auto restore = qScopeGuard([&] {
            QFile::remove(organisation);
            QDir().mkpath(organisation);
        });
        testsupport::TempFolder folder;
        FakePrompts prompts;
        prompts.answerButton(QMessageBox::Ok);
        prompts.answerDialog([&](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("config_file_path_le"))
                ->setText(folder.filePath("chosen"));
            buttons(dialog)->button(QDialogButtonBox::Ok)->click();
            return dialog->result();
        });
        bool windowSeen = false;
        const int code = run({"pelorin"}, [&](MainWindow *w) {
            windowSeen = w;
            if (w)
                w->close();
        });
        QCOMPARE(code, 0);
        QVERIFY(windowSeen);
        QCOMPARE(prompts.pending(), 0);
        QCOMPARE(prompts.calls().size(), 2);
        const FakePrompts::Call warning = prompts.calls().at(0);
        QCOMPARE(warning.kind, FakePrompts::Kind::Message);
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.title, QStringLiteral("Pelorin"));
        QCOMPARE(warning.text, QStringLiteral("Settings cannot be saved to %1: %2")
                                   .arg(QDir::toNativeSeparators(path), qt_error_string(ENOTDIR)));
        QCOMPARE(prompts.calls().at(1).kind, FakePrompts::Kind::Dialog);
        QVERIFY(QFileInfo(organisation).isFile());
    }

    // The remembered size as far as the primary screen's available area has room for it;
    // the position only strictly inside that area, and then moved up and left until the
    // frame fits; a stored size of any magnitude costs no more than the screen.
    void geometry_data()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const int w = available.width();
        const int h = available.height();
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<QVariant>("position");
        QTest::addColumn<bool>("placed");   // the stored position is taken
        QTest::addColumn<bool>("sizeKept"); // the stored size is kept exactly
        QTest::addColumn<bool>("atStored"); // the frame stands at the stored position
        const QSize fits(w - 300, h - 250);
        const QSize defaults(1000, 800);
        const bool defaultsFit = defaults.width() + 200 + 20 <= w && defaults.height() + 200 + 60 <= h;
        QTest::newRow("defaults") << QVariant() << QVariant() << true << defaultsFit
                                  << defaultsFit;
        QTest::newRow("inside") << QVariant(fits) << QVariant(QPoint(150, 120)) << true << true
                                << true;
        QTest::newRow("x = 0") << QVariant(fits) << QVariant(QPoint(0, 120)) << false << true
                               << false;
        QTest::newRow("y = 0") << QVariant(fits) << QVariant(QPoint(150, 0)) << false << true
                               << false;
        QTest::newRow("x = width - 1: moved left until it fits")
            << QVariant(fits) << QVariant(QPoint(w - 1, 120)) << true << true << false;
        QTest::newRow("y = height - 1: moved up until it fits")
            << QVariant(fits) << QVariant(QPoint(150, h - 1)) << true << true << false;
        QTest::newRow("x = width") << QVariant(fits) << QVariant(QPoint(w, 120)) << false << true
                                   << false;
        QTest::newRow("y = height") << QVariant(fits) << QVariant(QPoint(150, h)) << false
                                    << true << false;
        QTest::newRow("negative") << QVariant(fits) << QVariant(QPoint(-5, 120)) << false << true
                                  << false;
        QTest::newRow("30000 x 30000") << QVariant(QSize(30000, 30000))
                                       << QVariant(QPoint(150, 120)) << true << false << false;
        QTest::newRow("wider than the screen")
            << QVariant(QSize(w + 400, fits.height())) << QVariant(QPoint(150, 120)) << true
            << false << false;
    }

    void geometry()
    {
        QFETCH(QVariant, size);
        QFETCH(QVariant, position);
        QFETCH(bool, placed);
        QFETCH(bool, sizeKept);
        QFETCH(bool, atStored);
        seedStore();
        if (size.isValid())
            store().setValue(QStringLiteral("LAST_WINDOW_SIZE"), size);
        if (position.isValid())
            store().setValue(QStringLiteral("LAST_WINDOW_POSITION"), position);
        const QSize storedSize = size.isValid() ? size.toSize() : QSize(1000, 800);
        const QPoint stored = position.isValid() ? position.toPoint() : QPoint(200, 200);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QRect got;
        QSize gotSize;
        QCOMPARE(run({"pelorin"},
                     [&](MainWindow *w) {
                         // Once the start's own placing from the event loop has run.
                         QTest::qWait(300);
                         got = w->frameGeometry();
                         gotSize = w->size();
                         w->close();
                     }),
                 0);
        QVERIFY2(got.width() <= available.width() && got.height() <= available.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
        if (sizeKept)
            QCOMPARE(gotSize, storedSize);
        if (placed)
            QVERIFY2(available.contains(got),
                     qPrintable(QStringLiteral("%1,%2").arg(got.x()).arg(got.y())));
        if (atStored)
            QCOMPARE(got.topLeft(), stored);
        else if (!placed)
            QVERIFY(got.topLeft() != stored);
    }

    // The stored language at start: Chinese gives the program's and Qt's Chinese texts,
    // English the natural plural forms of the program's texts.
    void languageAtStart_data()
    {
        QTest::addColumn<int>("valueL");
        QTest::addColumn<QString>("fileMenu");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        QTest::newRow("Chinese") << 1 << u"文件(&F)"_qs << u"取消"_qs << u"1 个寄存器"_qs
                                 << u"2 个寄存器"_qs;
        QTest::newRow("English") << 2 << "&File"
                                 << "Cancel"
                                 << "1 register"
                                 << "2 registers";
    }

    void languageAtStart()
    {
        QFETCH(int, valueL);
        QFETCH(QString, fileMenu);
        QFETCH(QString, cancel);
        QFETCH(QString, one);
        QFETCH(QString, two);
        seedStore();
        store().setValue(QStringLiteral("ValueL"), valueL);
        QString gotMenu, gotCancel, gotOne, gotTwo;
        // A Modbus read-holding-registers reply carrying one and two registers.
        const QByteArray oneRegister = QByteArray::fromHex("0302000A");
        const QByteArray twoRegisters = QByteArray::fromHex("0304000A000B");
        QCOMPARE(run({"pelorin"},
                     [&](MainWindow *w) {
                         gotMenu = w->findChild<QMenu *>(QStringLiteral("fileMenu"))->title();
                         QDialogButtonBox box(QDialogButtonBox::Cancel);
                         gotCancel = box.button(QDialogButtonBox::Cancel)->text();
                         gotOne = ModbusDecoder::summary(
                             ModbusDecoder::describe(1, oneRegister, true), oneRegister);
                         gotTwo = ModbusDecoder::summary(
                             ModbusDecoder::describe(1, twoRegisters, true), twoRegisters);
                         w->close();
                     }),
                 0);
        QCOMPARE(gotMenu, fileMenu);
        QCOMPARE(gotCancel, cancel);
        QVERIFY2(gotOne.contains(one), qPrintable(gotOne));
        QVERIFY2(gotTwo.contains(two), qPrintable(gotTwo));
        // Start-up removes its translators when it returns.
        QCOMPARE(QCoreApplication::translate("MainWindow", "&File"), QStringLiteral("&File"));
    }

    // "--screenshot OUT": the 1280 x 800 window grabbed 1500 ms after start, saved in the
    // format its suffix names; the user's geometry stays as it was.
    void screenshot_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("png") << "shot.png" << 0;
        QTest::newRow("jpg") << "shot.jpg" << 0;
        QTest::newRow("unknown suffix") << "shot.xyz" << 1;
        QTest::newRow("missing folder") << "none/shot.png" << 1;
    }

    void screenshot()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        seedStore();
        store().setValue(QStringLiteral("LAST_WINDOW_SIZE"), QSize(1000, 900));
        store().setValue(QStringLiteral("LAST_WINDOW_POSITION"), QPoint(150, 120));
        testsupport::TempFolder folder;
        const QString path = folder.filePath(name);
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        QSize shownSize;
        QPoint shownPosition;
        const int got = run({"pelorin", "--screenshot", path}, [&](MainWindow *w) {
            shownSize = w->size();
            shownPosition = w->pos();
        });
        QVERIFY(clock.elapsed() >= 1400);
        QCOMPARE(got, code);
        QCOMPARE(shownSize, QSize(1280, 800));
        QCOMPARE(shownPosition, QPoint(80, 80));
        QCOMPARE(
            log.texts(QtInfoMsg),
            QStringList{
                QStringLiteral("screenshot \"%1\" %2").arg(path, code == 0 ? "saved" : "FAILED")});
        if (code == 0)
            QCOMPARE(QImage(path).size(), QSize(1280, 800));
        else
            QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(store().value(QStringLiteral("LAST_WINDOW_SIZE")).toSize(), QSize(1000, 900));
        QCOMPARE(store().value(QStringLiteral("LAST_WINDOW_POSITION")).toPoint(), QPoint(150, 120));
    }

    // A picture that a full disk (a file-size limit) cuts short never replaces the older
    // one, and the log says why.
    void screenshotOnAFullDisk()
    {
        seedStore();
        MainWindow w;
        w.resize(1280, 800);
        testsupport::TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("shot.png"), "an older picture");
        // In this process: a child made by fork() can hang on a lock that a thread of the
        // earlier start-ups held at the fork.
        LogCapture log;
        {
            testsupport::FileSizeLimit limit(1024);
            QVERIFY(limit.ok());
            w.grabScreenshot(path);
        }
        QCOMPARE(log.texts(QtWarningMsg) + log.texts(QtInfoMsg),
                 (QStringList{QStringLiteral("screenshot \"%1\" not written: %2")
                                  .arg(path, qt_error_string(EFBIG)),
                              QStringLiteral("screenshot \"%1\" FAILED").arg(path)}));
        QCOMPARE(testsupport::TempFolder::readFile(path), QByteArray("an older picture"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("shot.png")});
    }

    void unknownSceneOrDialog_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("warning");
        QTest::newRow("scene") << QStringList{"pelorin", "--screenshot-scene", "Plot", "o.png"}
                               << "--screenshot-scene: unknown scene \"Plot\"";
        QTest::newRow("dialog") << QStringList{"pelorin", "--screenshot-dialog", "nope", "o.png",
                                               "800x600"}
                                << "--screenshot-dialog: unknown dialog \"nope\"";
    }

    void unknownSceneOrDialog()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, warning);
        seedStore();
        LogCapture log;
        QCOMPARE(run(args, [](MainWindow *) {}), 2);
        QVERIFY2(log.contains(QtWarningMsg, warning),
                 qPrintable(log.texts(QtWarningMsg).join('\n')));
        QVERIFY(!store().contains(QStringLiteral("LAST_WINDOW_SIZE")));
    }

    // A port name goes to pane 1 as a serial port, even when pane 1 remembered a TCP
    // client, and is the port remembered at close; a port that cannot open is not reported.
    void portNameFromTheCommandLine_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("pty") << true;
        QTest::newRow("no such port") << false;
    }

    void portNameFromTheCommandLine()
    {
        QFETCH(bool, real);
        seedStore();
        store().setValue(QStringLiteral("LastConnMode"), 2);
        store().setValue(QStringLiteral("LastTargetHost"), QStringLiteral("127.0.0.1"));
        store().setValue(QStringLiteral("LastTargetPort"), testsupport::freeLoopbackTcpPort());
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        const QString port = real ? pty.portB() : QStringLiteral("/tmp/pelorin-no-such-port");
        FakePrompts prompts;
        Settings seen;
        bool open = false;
        QString opened;
        QCOMPARE(run({"pelorin", port},
                     [&](MainWindow *w) {
                         SerialPortWidget *pane = w->livePortWidgets().first();
                         seen = pane->settings();
                         open = pane->portIsOpen();
                         opened = pane->serialPort()->portName();
                         w->close();
                     }),
                 0);
        QCOMPARE(seen.mode, 0);
        QCOMPARE(seen.name, port);
        QCOMPARE(open, real);
        if (real)
            QCOMPARE(opened, port);
        QVERIFY(prompts.calls().isEmpty());
        QCOMPARE(store().value(QStringLiteral("LastConnMode")).toInt(), 0);
        QCOMPARE(store().value(QStringLiteral("LastPortName")).toString(), port);
        QCOMPARE(store().value(QStringLiteral("LastConnectionOpen")).toBool(), real);
    }

    // "pelorin PTY" with a store seeded as the flood tool seeds it: nothing is asked, pane
    // 1 opens the pty (which no port list names) and shows what its peer writes.
    void portFromTheCommandLineShowsThePeersBytes()
    {
        seedStore();
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        FakePrompts prompts;
        bool opened = false;
        QString shown;
        qint64 recorded = 0;
        const QByteArray line = "hello from the peer\r\n";
        QCOMPARE(run({"pelorin", pty.portB()},
                     [&](MainWindow *w) {
                         SerialPortWidget *pane = w->livePortWidgets().first();
                         opened = pane->portIsOpen();
                         QFile peer(pty.portA());
                         if (opened && peer.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                             for (int i = 0; i < 5; ++i)
                                 peer.write(line);
                         }
                         auto *view = pane->findChild<QTextEdit *>(QStringLiteral("textBrowser"));
                         testsupport::waitUntil(
                             [&] { return view && view->toPlainText().count("hello") == 5; }, 5000);
                         shown = view ? view->toPlainText() : QString();
                         for (const SessionEvent &e : pane->sessionRecorder().events())
                             if (e.kind == 0) // received
                                 recorded += e.data.size();
                         w->close();
                     }),
                 0);
        QVERIFY(prompts.calls().isEmpty());
        QVERIFY(opened);
        QCOMPARE(shown.count(QStringLiteral("hello from the peer")), 5);
        QCOMPARE(recorded, qint64(5 * line.size()));
    }
};

PELORIN_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
