/*
 * Checks the remembered application state from its defaults through saving to loading, and the
 * choice of the display font that is part of it. The larger tests are tables: a _data function
 * fills rows, some of them holding small functions that read or change one member of SessionState,
 * and the function of the same name runs once per row. Tests that touch a store build an IniStore,
 * go through SettingsService::save or set raw keys, and usually reopen the file before loading.
 * The font helpers keep process-wide state, a family lister and caches, so init() resets both
 * before a test or row runs. Table functions run ahead of that reset, and a font looked up there
 * sees what the previous test left.
 */
#include "port/settings_service.h"

#include "support/test_support.h"

#include <QDir>
#include <QSettings>
#include <QWidget>

#include <functional>
#include <memory>

using StateGetter = std::function<QVariant(const SessionState &)>;
using StateSetter = std::function<void(SessionState &)>;
// Test tables handle their cells through the meta-type system. Declaring the two function types
// lets a row carry code: a getter that picks out one member, and a setter that changes it.
Q_DECLARE_METATYPE(StateGetter)
Q_DECLARE_METATYPE(StateSetter)

namespace {

// An INI store of its own in a fresh temporary folder (never the user's store).
struct IniStore
{
    // Must stay declared before settings, whose initializer asks it for the path. Members are
    // destroyed in reverse order, so the QSettings object, which writes pending values in its
    // destructor, is also gone before the folder is.
    testsupport::TempFolder folder;
    // Held by pointer because QSettings can be neither copied nor assigned; reopen() can then swap
    // in another object on the same path.
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>(
        folder.filePath(QStringLiteral("state.ini")), QSettings::IniFormat);
    // Writes pending values and opens the file afresh, as a later start of the program would.
    QSettings &reopen()
    {
        // The new object is built before the assignment below lets go of the old one, so pending
        // values are written here and not left to the old object's destructor.
        settings->sync();
        // The assignment destroys the previous QSettings. A reference taken earlier, from
        // *settings or from a previous reopen(), must not be used afterwards.
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("state.ini")),
                                               QSettings::IniFormat);
        return *settings;
    }
};

// Gives a value the type of another one, so that a comparison is about content and not about how
// the store represents it. With like holding the int 7, a stored text "7" becomes the int 7.
QVariant storedAs(const QVariant &stored, const QVariant &like)
{
    // A copy, because convert() changes the variant in place and the argument is const.
    QVariant v = stored;
    // Lists take their own path because toStringList() also accepts a single text: "AT" becomes a
    // list with the one element "AT".
    if (like.metaType() == QMetaType::fromType<QStringList>())
        return v.toStringList();
    // The result of convert() is not checked. A value that cannot be converted ends up as an empty
    // value of the target type, and the caller's comparison decides whether that matches.
    v.convert(like.metaType());
    return v;
}

} // namespace

// The defaults every new pane and the settings loader start from.
class TestSettingsService : public QObject
{
    Q_OBJECT

private slots:
    // One row per default: the member of each record that carries it, and the value.
    void defaultsAreTheDocumentedValues_data()
    {
        // Both columns are QVariant so that one table can hold numbers, texts, times, colours and
        // fonts. The cost is that the compiler does not check that the two cells of a row have
        // matching types.
        QTest::addColumn<QVariant>("actual");
        QTest::addColumn<QVariant>("expected");

        // The two ways to get a fresh state, the service call and plain construction, are both run
        // through the same rows below. A default changed in just one of them makes the rows with
        // the other prefix stand out.
        const SessionState st = SettingsService::defaults();
        const SessionState constructed;
        const Settings s = SettingsService::defaultPortSettings(QStringLiteral("COM3"));
        const FormatSetting f = SettingsService::defaultFormatSettings();
        // Built from the home folder of whoever runs the test, so the expectation holds on any
        // machine. The percent fields are part of the stored pattern and stay unexpanded here.
        const QString logPattern = QDir::homePath() + QStringLiteral("/vyn_%S-%Y%M%D.log");
        const QStringList loopbackList{QStringLiteral("127.0.0.1")};
        const QColor black(0, 0, 0);
        // Taking QVariant parameters lets the call sites pass plain values: each argument is
        // converted on the way in and then matches the column type, which operator<< requires.
        auto row = [](const char *name, const QVariant &actual, const QVariant &expected) {
            QTest::newRow(name) << actual << expected;
        };

        // Settings
        row("Settings.mode", s.mode, 0);
        row("Settings.name", s.name, QStringLiteral("COM3"));
        row("Settings.baudRate", s.baudRate, 9600);
        row("Settings.dataBits", s.dataBits, 8);
        row("Settings.dataBitsText", s.dataBitsText, QStringLiteral("8"));
        row("Settings.parity", s.parity, 0);
        row("Settings.parityText", s.parityText, QStringLiteral("None"));
        row("Settings.stopBits", s.stopBits, 1);
        row("Settings.stopBitsText", s.stopBitsText, QStringLiteral("1"));
        row("Settings.flowControl", s.flowControl, 0);
        row("Settings.flowControlText", s.flowControlText, QStringLiteral("None"));
        row("Settings.dtrOn", s.dtrOn, true);
        row("Settings.rtsOn", s.rtsOn, true);
        row("Settings.useRemoteSerialConfig", s.useRemoteSerialConfig, true);
        // The relay texts start empty. Passing QString() and not a null variant keeps the cell a
        // text, so the comparison is between two strings.
        row("Settings.relayCid", s.relayCid, QString());
        row("Settings.relayPortName", s.relayPortName, QString());
        row("Settings.relayPortKey", s.relayPortKey, QString());
        row("Settings.relaySessionId", s.relaySessionId, QString());
        row("Settings.relayInviteCode", s.relayInviteCode, QString());
        row("Settings.relayPasscode", s.relayPasscode, QString());
        row("Settings.relayShareLabel", s.relayShareLabel, QString());
        row("Settings.relayGuestName", s.relayGuestName, QString());
        row("Settings.targetPort", s.targetPort, 6000);
        row("Settings.targetHost", s.targetHost, QStringLiteral("127.0.0.1"));
        row("Settings.targetHosts", s.targetHosts, loopbackList);
        // The UDP ports are 16-bit unsigned members. The cast makes the cell an int like the
        // literal beside it.
        row("Settings.udpLocalPort", int(s.udpLocalPort), 60001);
        row("Settings.udpServerPort", int(s.udpServerPort), 60000);
        // The expectation is the bare number because the number itself goes into the store under
        // LastTcpServerBind. A different enumerator value would change the meaning of files
        // already written.
        row("Settings.tcpServerBind", int(s.tcpServerBind), 4); // QHostAddress::Any

        // FormatSetting
        row("Format.ReceiveMsgFormat", f.ReceiveMsgFormat, 2);
        row("Format.SendMsgFormat", f.SendMsgFormat, 2);
        row("Format.ReceiveEncoding", f.ReceiveEncoding, QStringLiteral("UTF-8"));
        row("Format.SendEncoding", f.SendEncoding, QStringLiteral("UTF-8"));
        row("Format.SplitterLeft", f.SplitterLeft, 10000);
        row("Format.SplitterRight", f.SplitterRight, 50000);
        row("Format.RxAutoFeedLine", f.RxAutoFeedLine, false);
        row("Format.RxLineEndingMode", f.RxLineEndingMode, 0);
        row("Format.AutoFeedInterval", f.AutoFeedInterval, 20);
        row("Format.LineByLine", f.LineByLine, false);
        row("Format.DisplaySendMsg", f.DisplaySendMsg, false);
        row("Format.DisplayMsgTime", f.DisplayMsgTime, false);
        row("Format.RxTimeFormat", f.RxTimeFormat, QStringLiteral("[Rx][hh:mm:ss.zzz] "));
        row("Format.TxTimeFormat", f.TxTimeFormat, QStringLiteral("[Tx][hh:mm:ss.zzz] "));
        row("Format.AutoSend", f.AutoSend, false);
        row("Format.SendInterval", f.SendInterval, 1000);
        row("Format.SendTimeUnit", f.SendTimeUnit, 1);
        row("Format.SupportComment", f.SupportComment, false);
        row("Format.FormatSend", f.FormatSend, false);
        row("Format.SendChecksum", f.SendChecksum, 0);
        row("Format.SendEscapes", f.SendEscapes, false);
        row("Format.TxAutoFeedLine", f.TxAutoFeedLine, false);
        row("Format.TxLineEndingMode", f.TxLineEndingMode, 0);
        row("Format.TerminalEnterMode", f.TerminalEnterMode, 1);
        row("Format.LocalEcho", f.LocalEcho, false);
        row("Format.LogSaveFlag", f.LogSaveFlag, false);
        row("Format.LogAppend", f.LogAppend, true);
        row("Format.LogPromptForName", f.LogPromptForName, false);
        row("Format.LogStartOnConnect", f.LogStartOnConnect, false);
        row("Format.LogFilePath", f.LogFilePath, logPattern);
        row("Format.LogFileTime", f.LogFileTime, QStringLiteral("[%h:%m:%s.%z] "));
        row("Format.LogTimestampEnabled", f.LogTimestampEnabled, false);
        // This is the four-letter text "NULL", not a null string. load gives the same text
        // whatever the saved state held, which keyTable and fullStateRoundTrip check.
        row("Format.LogFileName", f.LogFileName, QStringLiteral("NULL"));
        row("Format.LogRotateAtSize", f.LogRotateAtSize, true);
        // 104857600 is 100 * 1024 * 1024, which still fits an int.
        row("Format.LogRotateSize", f.LogRotateSize, 104857600);
        row("Format.LogRotateAtTime", f.LogRotateAtTime, false);
        // Midnight is a valid time and differs from QTime(), which is null, so a member left unset
        // would fail this row.
        row("Format.LogRotateTime", f.LogRotateTime, QTime(0, 0, 0, 0));
        row("Format.NeedHourTimeStamp", f.NeedHourTimeStamp, true);
        // 10485760 is 10 * 1024 * 1024. The same number is the read default of
        // LastDisplayBufferSize in keyTable_data.
        row("Format.DisplayBufferSize", f.DisplayBufferSize, 10485760);
        // The family depends on the fonts of the machine, so the expected font is computed and not
        // spelled out. An empty family name asks for the default monospace family, and 12 is the
        // default size.
        row("Format.LogFont", f.LogFont, resolveDisplayFont(QString(), 12));
        row("Format.FormatDisplayColor", f.FormatDisplayColor, false);
        row("Format.SendTextColor", f.SendTextColor, black);
        row("Format.ReceiveTextColor", f.ReceiveTextColor, black);
        row("Format.ShowControlLineLeds", f.ShowControlLineLeds, true);

        // SessionState, as defaults() returns it and as a plain value is constructed
        for (const auto &[prefix, v] :
             {std::pair{"defaults().", &st}, std::pair{"SessionState().", &constructed}}) {
            // The prefix keeps the row names distinct, for example "defaults().parity" and
            // "SessionState().parity", so a failure tells which way of making the state is off.
            // The pointer from qPrintable() lives until the end of the statement, which is long
            // enough because newRow() copies the name.
            auto srow = [&](const char *member, const QVariant &actual, const QVariant &expected) {
                QTest::newRow(qPrintable(QString::fromLatin1(prefix) + QLatin1String(member)))
                    << actual << expected;
            };
            srow("connMode", v->connMode, 0);
            srow("portName", v->portName, QString());
            srow("baudRate", v->baudRate, 9600);
            srow("dataBits", v->dataBits, 8);
            srow("stopBits", v->stopBits, 1);
            srow("parity", v->parity, 0);
            srow("flowControl", v->flowControl, 0);
            srow("dtrOn", v->dtrOn, true);
            srow("rtsOn", v->rtsOn, true);
            srow("targetHost", v->targetHost, QStringLiteral("127.0.0.1"));
            srow("targetHosts", v->targetHosts, loopbackList);
            srow("targetPort", v->targetPort, 6000);
            srow("udpLocalPort", int(v->udpLocalPort), 60001);
            srow("udpServerPort", int(v->udpServerPort), 60000);
            // The store's additions for pane 1: what a new pane has.
            srow("tcpServerBind", v->tcpServerBind, 4); // QHostAddress::Any
            srow("useRemoteSerialConfig", v->useRemoteSerialConfig, true);
            srow("relayCid", v->relayCid, QString());
            srow("relayPortName", v->relayPortName, QString());
            srow("relayPortKey", v->relayPortKey, QString());
            srow("relayShareLabel", v->relayShareLabel, QString());
            srow("relayGuestName", v->relayGuestName, QString());
            srow("receiveMsgFormat", v->receiveMsgFormat, 2);
            srow("sendMsgFormat", v->sendMsgFormat, 2);
            srow("receiveEncoding", v->receiveEncoding, QStringLiteral("UTF-8"));
            srow("sendEncoding", v->sendEncoding, QStringLiteral("UTF-8"));
            srow("sendChecksum", v->sendChecksum, 0);
            srow("sendEscapes", v->sendEscapes, false);
            srow("rxAutoFeedLine", v->rxAutoFeedLine, false);
            srow("rxLineEndingMode", v->rxLineEndingMode, 0);
            srow("txAutoFeedLine", v->txAutoFeedLine, false);
            srow("txLineEndingMode", v->txLineEndingMode, 0);
            srow("terminalEnterMode", v->terminalEnterMode, 1);
            srow("autoFeedInterval", v->autoFeedInterval, 20);
            srow("splitterLeft", v->splitterLeft, 10000);
            srow("splitterRight", v->splitterRight, 50000);
            srow("quickConnection", v->quickConnection, true);
            srow("quickReceive", v->quickReceive, true);
            srow("quickSend", v->quickSend, true);
            srow("layoutTabs", v->layoutTabs, false);
            srow("quickGroupOrder", v->quickGroupOrder, QStringList());
            // Only emptiness matters for the two field maps, so their size is compared. An empty
            // map means that no quick-settings group has an order or hidden fields of its own.
            srow("quickFieldOrder", int(v->quickFieldOrder.size()), 0);
            srow("quickHiddenFields", int(v->quickHiddenFields.size()), 0);
            srow("displaySendMsg", v->displaySendMsg, false);
            srow("localEcho", v->localEcho, false);
            srow("displayMsgTime", v->displayMsgTime, false);
            srow("rxTimeFormat", v->rxTimeFormat, QStringLiteral("[Rx][hh:mm:ss.zzz] "));
            srow("txTimeFormat", v->txTimeFormat, QStringLiteral("[Tx][hh:mm:ss.zzz] "));
            srow("logSaveFlag", v->logSaveFlag, false);
            srow("logAppend", v->logAppend, true);
            srow("logPromptForName", v->logPromptForName, false);
            srow("logStartOnConnect", v->logStartOnConnect, false);
            srow("logFilePath", v->logFilePath, logPattern);
            srow("legacyLogFileName", v->legacyLogFileName, QStringLiteral("vyn_"));
            srow("logTimestampEnabled", v->logTimestampEnabled, false);
            srow("logTimestamp", v->logTimestamp, QStringLiteral("[%h:%m:%s.%z] "));
            srow("logFileName", v->logFileName, QStringLiteral("NULL"));
            srow("logRotateAtSize", v->logRotateAtSize, true);
            srow("logRotateSize", v->logRotateSize, 104857600);
            srow("logRotateAtTime", v->logRotateAtTime, false);
            srow("logRotateTime", v->logRotateTime, QTime(0, 0, 0, 0));
            srow("needHourTimeStamp", v->needHourTimeStamp, true);
            srow("displayBufferSize", v->displayBufferSize, 10485760);
            srow("font", v->font, resolveDisplayFont(QString(), 12));
            srow("formatDisplayColor", v->formatDisplayColor, false);
            srow("sendTextColor", v->sendTextColor, black);
            srow("receiveTextColor", v->receiveTextColor, black);
            srow("showControlLineLeds", v->showControlLineLeds, true);
            srow("recentFiles", v->recentFiles, QStringList());
            srow("lastFile", v->lastFile, QString());
            srow("lastLogFile", v->lastLogFile, QString());
            srow("lastDirectory", v->lastDirectory, QString());
            srow("sendList", v->sendList, QStringList());
            // Of these three, save writes only lastConnectionOpen. The other two are read by load
            // but left alone by save, as the last rows of keyTable_data state.
            srow("restoreLastConnection", v->restoreLastConnection, true);
            srow("lastConnectionOpen", v->lastConnectionOpen, false);
            srow("autoReconnect", v->autoReconnect, false);
        }
    }

    void defaultsAreTheDocumentedValues()
    {
        QFETCH(QVariant, actual);
        QFETCH(QVariant, expected);
        // Compares two variants, so a failure message shows the values while the row name tells
        // which record and member they came from.
        QCOMPARE(actual, expected);
    }

    // An empty port name is accepted as it is: no substitute name appears, and the remaining
    // fields do not depend on the name.
    void defaultPortSettingsOfEmptyNameKeepsTheOtherDefaults()
    {
        const Settings s = SettingsService::defaultPortSettings(QString());
        QVERIFY(s.name.isEmpty());
        QCOMPARE(s.baudRate, 9600);
        QCOMPARE(s.dataBits, 8);
        QCOMPARE(s.parity, 0);
        QCOMPARE(s.stopBits, 1);
        QCOMPARE(s.flowControl, 0);
        QVERIFY(s.dtrOn && s.rtsOn);
        QCOMPARE(s.targetHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(s.targetPort, 6000);
        // The casts give both sides the member's 16-bit type, so QCOMPARE compares like with like.
        QCOMPARE(s.udpLocalPort, quint16(60001));
        QCOMPARE(s.udpServerPort, quint16(60000));
    }

    // The display font is a fixed-pitch font at 12 points of an installed family.
    void defaultFontIsAnInstalledMonospaceFamily()
    {
        // init() has just removed any substitute lister, so this runs against the fonts of the
        // machine. The family name therefore cannot be written down and is compared with the
        // helper's answer.
        const QFont font = SettingsService::defaults().font;
        QCOMPARE(font.pointSize(), 12);
        QCOMPARE(font.weight(), QFont::Normal);
        QVERIFY(!font.italic());
        QVERIFY(font.fixedPitch());
        QCOMPARE(font.family(), defaultMonospaceFamily());
        QVERIFY(!font.family().isEmpty());
    }

    // Both records travel in variants (queued signals and settings sync carry them).
    void recordsTravelInVariants()
    {
        // A fresh record has direction 0 and a null time, so code that receives one can tell that
        // no time was set.
        rxData piece;
        QCOMPARE(piece.dir, 0);
        QVERIFY(piece.time.isNull());
        piece.dir = TxDirection;
        // The length is given because the first byte is zero. Without it the constructor would
        // stop there and the array would be empty, and the test could not show that binary data
        // survives.
        piece.data = QByteArray("\x00\xff", 2);
        piece.peer = QStringLiteral("127.0.0.1:6000");
        // value<rxData>() gives a default-constructed record if the variant holds something else.
        // The filled data and peer therefore show that the type was recognised and its content
        // kept.
        const QVariant v = QVariant::fromValue(piece);
        QCOMPARE(v.value<rxData>().data, piece.data);
        QCOMPARE(v.value<rxData>().peer, piece.peer);

        SessionState state;
        state.sendList = {QStringLiteral("AT")};
        QCOMPARE(QVariant::fromValue(state).value<SessionState>().sendList, state.sendList);
    }
    // The framework calls this before each test function and, for tables, before each row. A test
    // can therefore install a lister without putting the old one back.
    void init()
    {
        setFontFamilyLister(FontFamilyLister());
        // Installing a lister does not by itself discard a family that was already chosen, as
        // monospaceFamilyChoice shows. Without this call an answer from the previous test could
        // leak into the next one.
        resetDisplayFontCaches();
    }

    // Each remembered key: its member, the value load gives when the key is missing, a
    // changed value, the text save writes for it, and what load makes of it again.
    void keyTable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<StateGetter>("get");
        QTest::addColumn<QVariant>("readDefault");
        // The setter changes a state in memory, whereas the stored column says what must then be
        // found in the file. The two differ where save rewrites a value, as with encodings and
        // colours.
        QTest::addColumn<StateSetter>("change");
        QTest::addColumn<QVariant>("stored"); // invalid: save never writes the key
        QTest::addColumn<QVariant>("reloaded");

        // The parameter types matter: the lambdas passed in become std::function objects here, and
        // these match the column types. The key also serves as the row name, so a key can appear
        // in one row only.
        auto row = [](const char *key, StateGetter get, QVariant readDefault, StateSetter change,
                      QVariant stored, QVariant reloaded) {
            QTest::newRow(key) << QString::fromLatin1(key) << get << readDefault << change << stored
                               << reloaded;
        };
        // Static because the lambdas made by SET capture nothing, yet name these lists, and
        // because they run after this function has returned. SET(recentFiles, two) expands to a
        // lambda that reads two at the time of the test.
        static const QStringList hosts{QStringLiteral("127.0.0.1")};
        static const QStringList two{QStringLiteral("a"), QStringLiteral("b")};
// fromValue() keeps the exact type of the member. That is why the UDP port rows give quint16
// values for what load returns, while the stored column holds a plain int.
#define M(member) [](const SessionState &s) { return QVariant::fromValue(s.member); }
// The value is pasted into the lambda's body and evaluated when the row runs. Commas inside
// parentheses, as in QColor(0x12, 0xAB, 0x34), do not split the macro argument.
#define SET(member, value) [](SessionState &s) { s.member = value; }
        row("RecentFiles", M(recentFiles), QStringList(), SET(recentFiles, two), two, two);
        row("LastFile", M(lastFile), QString(), SET(lastFile, "p.vyn"), "p.vyn", "p.vyn");
        row("LastLogFile", M(lastLogFile), QString(), SET(lastLogFile, "l.log"), "l.log", "l.log");
        // Changed to the value it already has, so this row shows only that the key is written and
        // read. Another mode goes through the store in serialKeysSurviveOtherModes.
        row("LastConnMode", M(connMode), 0, SET(connMode, 0), 0, 0);
        row("LastPortName", M(portName), QString(), SET(portName, "ttyUSB0"), "ttyUSB0", "ttyUSB0");
        // This row and the others for line parameters rely on the default state being in serial
        // mode, connMode 0. In another mode save leaves these keys out, and the check that the key
        // exists would fail.
        row("LastBaudrate", M(baudRate), 9600, SET(baudRate, 115200), 115200, 115200);
        row("LastDatabits", M(dataBits), 8, SET(dataBits, 7), 7, 7);
        row("LastStopbits", M(stopBits), 1, SET(stopBits, 2), 2, 2);
        row("LastParity", M(parity), 0, SET(parity, 2), 2, 2);
        row("LastFlowControl", M(flowControl), 0, SET(flowControl, 1), 1, 1);
        row("LastDtrOn", M(dtrOn), true, SET(dtrOn, false), false, false);
        row("LastRtsOn", M(rtsOn), true, SET(rtsOn, false), false, false);
        row("LastTargetHost", M(targetHost), "127.0.0.1", SET(targetHost, "10.0.0.2"), "10.0.0.2",
            "10.0.0.2");
        row("LastTargetHosts", M(targetHosts), hosts, SET(targetHosts, two), two, two);
        row("LastTargetPort", M(targetPort), 6000, SET(targetPort, 502), 502, 502);
        // The file gets a plain number while load returns the 16-bit member type, hence 7 in one
        // column and quint16(7) in the next.
        row("LastUdpLocalPort", M(udpLocalPort), quint16(60001), SET(udpLocalPort, 7), 7,
            quint16(7));
        row("LastUdpServerPort", M(udpServerPort), quint16(60000), SET(udpServerPort, 8), 8,
            quint16(8));
        row("LastSendMessageFormat", M(sendMsgFormat), 2, SET(sendMsgFormat, 1), 1, 1);
        row("LastSendChecksum", M(sendChecksum), 0, SET(sendChecksum, 4), 4, 4);
        row("LastSendEscapes", M(sendEscapes), false, SET(sendEscapes, true), true, true);
        row("LastAutoFeedInterval", M(autoFeedInterval), 20, SET(autoFeedInterval, 55), 55, 55);
        row("LastSplitterLeft", M(splitterLeft), 10000, SET(splitterLeft, 3), 3, 3);
        row("LastSplitterRight", M(splitterRight), 50000, SET(splitterRight, 4), 4, 4);
        row("QuickSettings/Connection", M(quickConnection), true, SET(quickConnection, false),
            false, false);
        row("QuickSettings/Receive", M(quickReceive), true, SET(quickReceive, false), false, false);
        row("QuickSettings/Send", M(quickSend), true, SET(quickSend, false), false, false);
        row("LastLayoutTabs", M(layoutTabs), false, SET(layoutTabs, true), true, true);
        row("QuickSettings/GroupOrder", M(quickGroupOrder), QStringList(),
            SET(quickGroupOrder, two), two, two);
        row("LastRxAutoFeedLine", M(rxAutoFeedLine), false, SET(rxAutoFeedLine, true), true, true);
        row("LastRxLineEndingMode", M(rxLineEndingMode), 0, SET(rxLineEndingMode, 3), 3, 3);
        row("LastDisplaySendMsg", M(displaySendMsg), false, SET(displaySendMsg, true), true, true);
        row("LastLocalEcho", M(localEcho), false, SET(localEcho, true), true, true);
        row("LastDisplaySendTime", M(displayMsgTime), false, SET(displayMsgTime, true), true, true);
        row("LastDisplayRxTimeFormat", M(rxTimeFormat), "[Rx][hh:mm:ss.zzz] ",
            SET(rxTimeFormat, "hh "), "hh ", "hh ");
        row("LastDisplayTxTimeFormat", M(txTimeFormat), "[Tx][hh:mm:ss.zzz] ",
            SET(txTimeFormat, "mm "), "mm ", "mm ");
        row("LastReceiveMessageFormat", M(receiveMsgFormat), 2, SET(receiveMsgFormat, 1), 1, 1);
        row("LastTxAutoFeedLine", M(txAutoFeedLine), false, SET(txAutoFeedLine, true), true, true);
        row("LastTxLineEndingMode", M(txLineEndingMode), 0, SET(txLineEndingMode, 4), 4, 4);
        row("LastTerminalEnterMode", M(terminalEnterMode), 1, SET(terminalEnterMode, 3), 3, 3);
        // The member may hold an alias, but save writes the canonical name: "cp936" is stored as
        // "GBK", and load then returns "GBK" and not the alias.
        row("LastReceiveEncoding", M(receiveEncoding), "UTF-8", SET(receiveEncoding, "cp936"),
            "GBK", "GBK");
        row("LastSendEncoding", M(sendEncoding), "UTF-8", SET(sendEncoding, "latin1"), "ISO-8859-1",
            "ISO-8859-1");
        row("LastDisplayBufferSize", M(displayBufferSize), 10485760,
            SET(displayBufferSize, 2097152), 2097152, 2097152);
        // The font is one member stored under separate keys for size and family, so this row needs
        // lambdas of its own that touch the size alone. The family key is covered in
        // fontFamilyIsStoredUpToItsFirstComma.
        row(
            "LastDisplayFontSize",
            [](const SessionState &s) { return QVariant(s.font.pointSize()); }, 12,
            [](SessionState &s) { s.font.setPointSize(15); }, 15, 15);
        row("LastFormatDisplayColor", M(formatDisplayColor), false, SET(formatDisplayColor, true),
            true, true);
        // Colours are stored as a lower-case "#rrggbb" text: the parts 0x12, 0xAB and 0x34 give
        // "#12ab34". Reading that text gives the same opaque colour back.
        row("LastSendTextColor", M(sendTextColor), QColor(0, 0, 0),
            SET(sendTextColor, QColor(0x12, 0xAB, 0x34)), "#12ab34", QColor(0x12, 0xAB, 0x34));
        row("LastReceiveTextColor", M(receiveTextColor), QColor(0, 0, 0),
            SET(receiveTextColor, QColor(0xFF, 0, 0)), "#ff0000", QColor(0xFF, 0, 0));
        row("LastShowControlLineLeds", M(showControlLineLeds), true,
            SET(showControlLineLeds, false), false, false);
        row("LastDirectory", M(lastDirectory), QString(), SET(lastDirectory, "/srv"), "/srv",
            "/srv");
        row("LastLogSaveFlag", M(logSaveFlag), false, SET(logSaveFlag, true), true, true);
        row("LastLogAppend", M(logAppend), true, SET(logAppend, false), false, false);
        row("LastLogPromptForName", M(logPromptForName), false, SET(logPromptForName, true), true,
            true);
        row("LastLogStartOnConnect", M(logStartOnConnect), false, SET(logStartOnConnect, true),
            true, true);
        // The default path lies under the home folder, so it is computed rather than written as a
        // literal.
        row("LastLogFilePath", M(logFilePath), defaultLogFilePath(), SET(logFilePath, "/l/%S.log"),
            "/l/%S.log", "/l/%S.log");
        row("LastLogTimestampEnabled", M(logTimestampEnabled), false,
            SET(logTimestampEnabled, true), true, true);
        row("LastLogTimestamp", M(logTimestamp), "[%h:%m:%s.%z] ", SET(logTimestamp, "%h "), "%h ",
            "%h ");
        row("LastLogRotateAtSize", M(logRotateAtSize), true, SET(logRotateAtSize, false), false,
            false);
        row("LastLogRotateSize", M(logRotateSize), 104857600, SET(logRotateSize, 1048576), 1048576,
            1048576);
        row("LastLogRotateAtTime", M(logRotateAtTime), false, SET(logRotateAtTime, true), true,
            true);
        // The row compares times, not texts: storedAs converts whatever the file holds to QTime,
        // so the textual form in the file is left open.
        row("LastLogRotateTime", M(logRotateTime), QTime(0, 0), SET(logRotateTime, QTime(8, 30)),
            QTime(8, 30), QTime(8, 30));
        row("LastNeedHourTimeStamp", M(needHourTimeStamp), true, SET(needHourTimeStamp, false),
            false, false);
        row("SendList", M(sendList), QStringList(), SET(sendList, two), two, two);
        row("LastConnectionOpen", M(lastConnectionOpen), false, SET(lastConnectionOpen, true), true,
            true);
        // Pane 1's connection fields no sync carries; absent, each reads as a new pane has it.
        row("LastTcpServerBind", M(tcpServerBind), int(QHostAddress::Any),
            SET(tcpServerBind, int(QHostAddress::LocalHost)), int(QHostAddress::LocalHost),
            int(QHostAddress::LocalHost));
        row("LastUseRemoteSerialConfig", M(useRemoteSerialConfig), true,
            SET(useRemoteSerialConfig, false), false, false);
        row("LastRelayCid", M(relayCid), QString(), SET(relayCid, "cid-42"), "cid-42", "cid-42");
        row("LastRelayPortName", M(relayPortName), QString(), SET(relayPortName, "COM3"), "COM3",
            "COM3");
        row("LastRelayPortKey", M(relayPortKey), QString(), SET(relayPortKey, "p2"), "p2", "p2");
        row("LastRelayShareLabel", M(relayShareLabel), QString(), SET(relayShareLabel, "bench"),
            "bench", "bench");
        row("LastRelayGuestName", M(relayGuestName), QString(), SET(relayGuestName, "Ann"), "Ann",
            "Ann");
        // Read by load, written by other code or by nothing.
        row("LastLogFileName", M(legacyLogFileName), "vyn_", SET(legacyLogFileName, "x_"),
            QVariant(), "x_");
        // An empty variant in the stored column tells keyTable to expect no such key after save.
        // The test then plants the value itself to check that load reads it.
        row("OpenLastConnection", M(restoreLastConnection), true, SET(restoreLastConnection, false),
            QVariant(), false);
        row("AutoReconnect", M(autoReconnect), false, SET(autoReconnect, true), QVariant(), true);
#undef M
#undef SET
    }

    // Takes one key through three stages: an empty store must give the read default, save must
    // write the changed value in its expected form, and load must turn that form into the reloaded
    // value.
    void keyTable()
    {
        QFETCH(QString, key);
        QFETCH(StateGetter, get);
        QFETCH(QVariant, readDefault);
        QFETCH(StateSetter, change);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, reloaded);

        // A new store per row keeps keys written for one row out of the "missing key" check of the
        // next.
        IniStore store;
        // The store is still empty here. The default is first given the type of the reloaded
        // value, since that is the type the getter yields.
        QCOMPARE(get(SettingsService::load(*store.settings)), storedAs(readDefault, reloaded));

        // Starts from the defaults and changes one member, so a wrong result points at this key
        // and not at an interaction with another.
        SessionState state = SettingsService::defaults();
        change(state);
        SettingsService::save(*store.settings, state);
        // The reference is used to the end of the function, so there must be no second reopen()
        // after this line.
        QSettings &file = store.reopen();
        if (!stored.isValid()) {
            // The store began empty, so finding the key here could only mean that save had written
            // it.
            QVERIFY(!file.contains(key));
            // Set by other code: load reads it.
            file.setValue(key, storedAs(reloaded, stored.isValid() ? stored : reloaded));
        } else {
            // Checked on its own because value() on a missing key gives an empty variant, which
            // for a stored false or 0 could convert to the expected value.
            QVERIFY(file.contains(key));
            QCOMPARE(storedAs(file.value(key), stored), stored);
        }
        const SessionState loaded = SettingsService::load(file);
        QCOMPARE(get(loaded), reloaded);
        // Holds for every row: the name of the log file in use is not remembered, whichever key
        // was changed.
        QCOMPARE(loaded.logFileName, QStringLiteral("NULL"));
    }

    // A full state survives save and load: every member of the table at once.
    void fullStateRoundTrip()
    {
        // Unlike keyTable, this compares the grouped settings as whole maps and the font as a
        // whole, including its family.
        IniStore store;
        SessionState state;
        state.connMode = 0;
        state.baudRate = 57600;
        state.quickFieldOrder.insert(QStringLiteral("receive"), {QStringLiteral("rxFormat")});
        // The empty list is needed for the comparison below. load enters a group in both maps as
        // soon as one of its keys is there, so with an order alone the loaded state would have a
        // "receive" entry here that the saved one lacked.
        state.quickHiddenFields.insert(QStringLiteral("receive"), {});
        // A value that load must not bring back: a path in use during one run has to read as
        // "NULL" in the next.
        state.logFileName = QStringLiteral("/somewhere/in-use.log");
        SettingsService::save(*store.settings, state);
        const SessionState loaded = SettingsService::load(store.reopen());
        QCOMPARE(loaded.baudRate, 57600);
        QCOMPARE(loaded.quickFieldOrder, state.quickFieldOrder);
        QCOMPARE(loaded.quickHiddenFields, state.quickHiddenFields);
        QCOMPARE(loaded.font, state.font);
        QCOMPARE(loaded.logFileName, QStringLiteral("NULL"));
    }

    // The serial keys are written only in serial mode, so the last serial session's line
    // parameters survive a session in another mode.
    void serialKeysSurviveOtherModes()
    {
        IniStore store;
        // Left in the default mode, which is the serial one, so this save writes the line
        // parameters. The values differ from the defaults, so falling back to a default would be
        // noticed.
        SessionState serial;
        serial.baudRate = 115200;
        serial.dataBits = 7;
        serial.stopBits = 2;
        serial.parity = 3;
        serial.flowControl = 2;
        SettingsService::save(*store.settings, serial);

        // All five line parameters differ from the ones saved before, for example 300 against
        // 115200. If this save wrote any of them, the comparison at the end would fail.
        SessionState tcp;
        tcp.connMode = TcpClientMode;
        tcp.baudRate = 300;
        tcp.dataBits = 5;
        tcp.stopBits = 3;
        tcp.parity = 5;
        tcp.flowControl = 1;
        SettingsService::save(store.reopen(), tcp);

        const SessionState loaded = SettingsService::load(store.reopen());
        // The mode itself is written in any case, so the store ends up with the new mode beside
        // the older serial parameters.
        QCOMPARE(loaded.connMode, int(TcpClientMode));
        QCOMPARE(loaded.baudRate, 115200);
        QCOMPARE(loaded.dataBits, 7);
        QCOMPARE(loaded.stopBits, 2);
        QCOMPARE(loaded.parity, 3);
        QCOMPARE(loaded.flowControl, 2);
    }

    void storedValuesConvert_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<StateGetter>("get");
        QTest::addColumn<QVariant>("loaded");
        // Packs family and size into one text such as "Menlo/12", so a single cell can check both.
        auto font = [](const SessionState &s) {
            return QVariant(s.font.family() + QLatin1Char('/') +
                            QString::number(s.font.pointSize()));
        };
        // A number too large for 16 bits is cut down, not replaced by the default: 70000 - 65536 =
        // 4464.
        QTest::newRow("UDP port keeps 16 bits")
            << "LastUdpLocalPort" << QVariant(70000)
            << StateGetter([](const SessionState &s) { return QVariant(int(s.udpLocalPort)); })
            << QVariant(4464);
        QTest::newRow("UDP server port keeps 16 bits")
            << "LastUdpServerPort" << QVariant(65536 + 502)
            << StateGetter([](const SessionState &s) { return QVariant(int(s.udpServerPort)); })
            << QVariant(502);
        // A number key whose value is no number (or none an int holds) reads its default:
        // a baud rate of 0 would be no baud rate at all.
        const auto number = [](int SessionState::*member) {
            // The member pointer is captured by value because the getter runs after this function
            // has returned. It accepts int members only, so the UDP port rows write out their own
            // getters.
            return StateGetter([member](const SessionState &s) { return QVariant(s.*member); });
        };
        QTest::newRow("baud rate that is no number")
            << "LastBaudrate" << QVariant("fast") << number(&SessionState::baudRate)
            << QVariant(9600);
        // The text is a proper number, but 99999999999 is above the int limit of 2147483647, so
        // the default is used instead of a wrapped value.
        QTest::newRow("baud rate beyond an int")
            << "LastBaudrate" << QVariant("99999999999") << number(&SessionState::baudRate)
            << QVariant(9600);
        QTest::newRow("data bits") << "LastDatabits" << QVariant("eight")
                                   << number(&SessionState::dataBits) << QVariant(8);
        QTest::newRow("target port") << "LastTargetPort" << QVariant("port")
                                     << number(&SessionState::targetPort) << QVariant(6000);
        QTest::newRow("receive format") << "LastReceiveMessageFormat" << QVariant("hex")
                                        << number(&SessionState::receiveMsgFormat) << QVariant(2);
        // Leading digits are not enough: "10MB" is rejected as a whole and does not become 10.
        QTest::newRow("display buffer")
            << "LastDisplayBufferSize" << QVariant("10MB")
            << number(&SessionState::displayBufferSize) << QVariant(10485760);
        // Exponent notation does not count as an integer, so "1e8" gives the default 104857600 and
        // not 100000000.
        QTest::newRow("rotation size")
            << "LastLogRotateSize" << QVariant("1e8") << number(&SessionState::logRotateSize)
            << QVariant(104857600);
        QTest::newRow("bind address that is no number")
            << "LastTcpServerBind" << QVariant("localhost") << number(&SessionState::tcpServerBind)
            << QVariant(int(QHostAddress::Any));
        QTest::newRow("UDP port that is no number")
            << "LastUdpLocalPort" << QVariant("abc")
            << StateGetter([](const SessionState &s) { return QVariant(int(s.udpLocalPort)); })
            << QVariant(60001);
        // A negative number is treated like no number. Cutting it to 16 bits, as is done with
        // 70000, would have given 65535.
        QTest::newRow("negative UDP server port")
            << "LastUdpServerPort" << QVariant("-1")
            << StateGetter([](const SessionState &s) { return QVariant(int(s.udpServerPort)); })
            << QVariant(60000);
        // A key that should hold a list but holds one text is read as a list with that text, so a
        // hand-written entry is not lost.
        QTest::newRow("list key holding one text")
            << "SendList" << QVariant("AT")
            << StateGetter([](const SessionState &s) { return QVariant(s.sendList); })
            << QVariant(QStringList{QStringLiteral("AT")});
        // Makes sure that an empty list comes back with no elements, not with a single empty text.
        QTest::newRow("empty list")
            << "RecentFiles" << QVariant(QStringList())
            << StateGetter([](const SessionState &s) { return QVariant(s.recentFiles); })
            << QVariant(QStringList());
        // Aliases are resolved on reading as well as on saving, so a file written by other means
        // also gives the canonical name.
        QTest::newRow("alias encoding")
            << "LastReceiveEncoding" << QVariant("windows-936")
            << StateGetter([](const SessionState &s) { return QVariant(s.receiveEncoding); })
            << QVariant("GBK");
        QTest::newRow("unknown encoding")
            << "LastSendEncoding" << QVariant("klingon")
            << StateGetter([](const SessionState &s) { return QVariant(s.sendEncoding); })
            << QVariant("UTF-8");
        // Colours have no fallback, unlike the number keys: an unreadable name yields an invalid
        // QColor and not the default black. Code that uses the colour has to reckon with that.
        QTest::newRow("no colour name gives an invalid colour")
            << "LastSendTextColor" << QVariant("not a colour")
            << StateGetter(
                   [](const SessionState &s) { return QVariant(s.sendTextColor.isValid()); })
            << QVariant(false);
        // The expected family is worked out while the table is filled, before init() runs for
        // these rows. It matches because the test before this one installs no lister; a test
        // placed in between that did so could change the expectation.
        QTest::newRow("font size 0 gives 12")
            << "LastDisplayFontSize" << QVariant(0) << StateGetter(font)
            << QVariant(defaultMonospaceFamily() + QStringLiteral("/12"));
        QTest::newRow("family not installed gives the default family")
            << "LastDisplayFontFamily" << QVariant("No Such Family 123") << StateGetter(font)
            << QVariant(defaultMonospaceFamily() + QStringLiteral("/12"));
    }

    void storedValuesConvert()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(StateGetter, get);
        QFETCH(QVariant, loaded);
        IniStore store;
        // Writes the raw value directly, so the rows can hold content that save would not produce,
        // such as words under a number key.
        store.settings->setValue(key, stored);
        QCOMPARE(get(SettingsService::load(store.reopen())), loaded);
    }

    void encodingsAreSavedByTheirCanonicalName()
    {
        IniStore store;
        SessionState state;
        state.receiveEncoding = QStringLiteral("utf8");
        // An unknown name is not kept for later: save replaces it with UTF-8, and the text that
        // was in the member is gone from the store.
        state.sendEncoding = QStringLiteral("no such encoding");
        SettingsService::save(*store.settings, state);
        QSettings &file = store.reopen();
        QCOMPARE(file.value("LastReceiveEncoding").toString(), QStringLiteral("UTF-8"));
        QCOMPARE(file.value("LastSendEncoding").toString(), QStringLiteral("UTF-8"));
    }

    void fontFamilyIsStoredUpToItsFirstComma()
    {
        IniStore store;
        SessionState state;
        state.font = QFont(QStringLiteral("Mono One"), 10);
        // family() returns the first entry of the families list, so the comma has to be inside
        // that entry. The second entry shows that save does not write the whole list.
        state.font.setFamilies({QStringLiteral("Mono One, Two"), QStringLiteral("Other")});
        // Guards the setup: if the comma were lost here, the check below would pass without
        // testing the cut.
        QVERIFY(state.font.family().contains(QLatin1Char(',')));
        SettingsService::save(*store.settings, state);
        QCOMPARE(store.reopen().value("LastDisplayFontFamily").toString(),
                 QStringLiteral("Mono One"));

        // load replaces a family that is not installed, and "Mono One" is made up. Listing it as
        // installed lets the stored name through, and the reset drops answers cached under the
        // previous lister.
        setFontFamilyLister([] { return QStringList{QStringLiteral("Mono One")}; });
        resetDisplayFontCaches();
        const SessionState loaded = SettingsService::load(*store.settings);
        QCOMPARE(loaded.font.family(), QStringLiteral("Mono One"));
        QCOMPARE(loaded.font.pointSize(), 10);
    }

    // A group's field order and hidden fields live under two keys, Order and Hidden. save writes
    // both if the group is in at least one of the maps, and load fills both maps if at least one
    // of the keys exists.
    void quickSettingsFields()
    {
        const QString conn = QStringLiteral("connection");
        const QString send = QStringLiteral("send");
        const QStringList hidden{QStringLiteral("txLoop")};

        // Hidden fields of "send" without an order: both keys written, Order empty.
        IniStore store;
        // Planted before saving, for a group that the saved state does not mention.
        store.settings->setValue("QuickSettings/Fields/connection/Order",
                                 QStringList{QStringLiteral("kept")});
        SessionState state;
        state.quickHiddenFields.insert(send, hidden);
        SettingsService::save(*store.settings, state);
        QSettings &file = store.reopen();
        // An absent key would also read as an empty list, so its existence is checked separately
        // from its value.
        QVERIFY(file.contains("QuickSettings/Fields/send/Order"));
        QCOMPARE(file.value("QuickSettings/Fields/send/Order").toStringList(), QStringList());
        QCOMPARE(file.value("QuickSettings/Fields/send/Hidden").toStringList(), hidden);
        QVERIFY(!file.contains("QuickSettings/Fields/receive/Order"));
        QVERIFY(!file.contains("QuickSettings/Fields/controlLines/Hidden"));
        // A group in neither map writes nothing: the earlier key stays.
        QCOMPARE(file.value("QuickSettings/Fields/connection/Order").toStringList(),
                 QStringList{QStringLiteral("kept")});

        const SessionState loaded = SettingsService::load(file);
        // "connection" appears because of its planted key and "send" because save wrote it. The
        // names are expected in ascending order.
        QCOMPARE(loaded.quickFieldOrder.keys(), (QStringList{conn, send}));
        QCOMPARE(loaded.quickHiddenFields.keys(), (QStringList{conn, send}));
        QCOMPARE(loaded.quickFieldOrder.value(send), QStringList());
        QCOMPARE(loaded.quickHiddenFields.value(send), hidden);
        // "connection" has no Hidden key, yet it has an entry with an empty list, so both maps
        // list the same groups.
        QCOMPARE(loaded.quickHiddenFields.value(conn), QStringList());

        // Only the Order key of "receive": an empty hidden list, no other groups.
        IniStore only;
        only.settings->setValue("QuickSettings/Fields/receive/Order",
                                QStringList{QStringLiteral("rxFormat")});
        const SessionState receive = SettingsService::load(only.reopen());
        QCOMPARE(receive.quickFieldOrder.keys(), QStringList{QStringLiteral("receive")});
        QCOMPARE(receive.quickHiddenFields.keys(), QStringList{QStringLiteral("receive")});
        QCOMPARE(receive.quickHiddenFields.value(QStringLiteral("receive")), QStringList());
    }

    // save adds and overwrites; it never removes a key.
    void saveRemovesNothing()
    {
        IniStore store;
        // Each planted value differs from the default: OpenLastConnection defaults to true,
        // AutoReconnect to false and the log name to "vyn_". If save wrote the default state over
        // these keys, the checks below would notice.
        store.settings->setValue("OpenLastConnection", false);
        store.settings->setValue("AutoReconnect", true);
        store.settings->setValue("LastLogFileName", "older_");
        // A key that the settings code does not know, standing for what other code may keep in the
        // same store.
        store.settings->setValue("SomethingElse/Key", 5);
        SettingsService::save(*store.settings, SessionState());
        QSettings &file = store.reopen();
        QCOMPARE(file.value("OpenLastConnection").toBool(), false);
        QCOMPARE(file.value("AutoReconnect").toBool(), true);
        QCOMPARE(file.value("LastLogFileName").toString(), QStringLiteral("older_"));
        QCOMPARE(file.value("SomethingElse/Key").toInt(), 5);
    }

    void emptyStoreLoadsTheDefaults()
    {
        IniStore store;
        const SessionState loaded = SettingsService::load(*store.settings);
        const SessionState defaults = SettingsService::defaults();
        QCOMPARE(loaded.font, resolveDisplayFont(QString(), 12));
        QCOMPARE(loaded.targetHosts, defaults.targetHosts);
        QCOMPARE(loaded.logFilePath, defaults.logFilePath);
        QCOMPARE(loaded.quickFieldOrder.size(), 0);
        // Loading must not write: merely reading an empty store leaves it empty, so defaults do
        // not turn into stored values.
        QVERIFY(store.settings->allKeys().isEmpty());
    }

    void fontFamilyAvailableAsksOncePerFoldedName()
    {
        int asked = 0;
        // Counts the lookups. The lister refers to a local variable, so it must not be called once
        // this function has returned; the next init() replaces it.
        setFontFamilyLister([&] {
            ++asked;
            return QStringList{QStringLiteral("DejaVu Sans Mono")};
        });
        // Empty and blank names are answered without consulting the lister, which the count of 0
        // confirms.
        QVERIFY(!fontFamilyAvailable(QString()));
        QVERIFY(!fontFamilyAvailable(QStringLiteral(" \t ")));
        QCOMPARE(asked, 0);
        // The three spellings differ only in case and share one cached answer, so the lister is
        // asked once for all of them.
        QVERIFY(fontFamilyAvailable(QStringLiteral("dejavu sans mono")));
        QVERIFY(fontFamilyAvailable(QStringLiteral("DejaVu Sans Mono")));
        QVERIFY(fontFamilyAvailable(QStringLiteral("DEJAVU SANS MONO")));
        QCOMPARE(asked, 1);
        // Not trimmed: the name is looked up as given.
        QVERIFY(!fontFamilyAvailable(QStringLiteral(" DejaVu Sans Mono")));
        QVERIFY(!fontFamilyAvailable(QStringLiteral("Missing")));
        QVERIFY(!fontFamilyAvailable(QStringLiteral("missing")));
        // One call for the three spellings, one for the name with the leading space, which is a
        // different key, and one for "Missing" and "missing" together. Negative answers are
        // therefore cached too.
        QCOMPARE(asked, 3);
    }

    void monospaceFamilyChoice_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected"); // empty: the system's fixed-pitch family
        // The result has the spelling of the built-in candidate, not of the installed list:
        // "consolas" is installed and "Consolas" is returned. It also wins over "Courier New",
        // although that comes first in the list.
        QTest::newRow("first candidate") << QStringList{"Courier New", "consolas"} << "Consolas";
        QTest::newRow("order of candidates, not of the list")
            << QStringList{"Noto Sans Mono", "Liberation Mono", "Arial"} << "Liberation Mono";
        QTest::newRow("last candidate") << QStringList{"Courier New"} << "Courier New";
        // The real expectation depends on the platform, so the table leaves it empty and the test
        // fills it in.
        QTest::newRow("none installed") << QStringList{"Arial"} << QString();
    }

    void monospaceFamilyChoice()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        if (expected.isEmpty())
            expected = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        // No cache reset is needed here, because init() has cleared the caches just before this
        // row.
        setFontFamilyLister([&] { return installed; });
        QCOMPARE(::defaultMonospaceFamily(), expected);
        // Chosen once: a candidate installed later does not change it.
        setFontFamilyLister([] { return QStringList{QStringLiteral("Consolas")}; });
        // The second lister offers the first candidate, yet the earlier choice stays. The rows
        // that expect something other than "Consolas" are the ones that prove it; a new choice
        // needs resetDisplayFontCaches().
        QCOMPARE(::defaultMonospaceFamily(), expected);
    }

    void displayFontRules_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("expectedFamily");
        QTest::addColumn<int>("expectedSize");
        QTest::newRow("installed") << "Liberation Mono" << 9 << "Liberation Mono" << 9;
        // The requested spelling is kept when the family is installed in another case, unlike the
        // default choice, which uses the candidate's own spelling.
        QTest::newRow("other case is installed")
            << "liberation mono" << 9 << "liberation mono" << 9;
        // A missing family is replaced but the requested size stays: "Nope" at 14 gives Menlo at
        // 14.
        QTest::newRow("missing family") << "Nope" << 14 << "Menlo" << 14;
        QTest::newRow("empty family") << "" << 12 << "Menlo" << 12;
        QTest::newRow("size 0") << "Liberation Mono" << 0 << "Liberation Mono" << 12;
        QTest::newRow("negative size") << "Liberation Mono" << -3 << "Liberation Mono" << 12;
        // The lower limit: 1 is kept, while 0 and negative sizes become 12.
        QTest::newRow("size 1") << "Liberation Mono" << 1 << "Liberation Mono" << 1;
    }

    void displayFontRules()
    {
        QFETCH(QString, family);
        QFETCH(int, size);
        QFETCH(QString, expectedFamily);
        QFETCH(int, expectedSize);
        // Both families are installed and are candidates, so the rows that expect Menlo also show
        // that it ranks ahead of Liberation Mono.
        setFontFamilyLister([] {
            return QStringList{QStringLiteral("Liberation Mono"), QStringLiteral("Menlo")};
        });
        const QFont font = ::resolveDisplayFont(family, size);
        QCOMPARE(font.family(), expectedFamily);
        QCOMPARE(font.pointSize(), expectedSize);
        QCOMPARE(font.weight(), QFont::Normal);
        QVERIFY(!font.italic());
        QVERIFY(font.fixedPitch());
        // The hint tells Qt's font matching to look for another monospace font should the family
        // not be found when drawing.
        QCOMPARE(font.styleHint(), QFont::Monospace);
        QCOMPARE(font.styleStrategy(), QFont::PreferDefault);
    }

    void applyMonospaceFamilyKeepsSizeAndWeight()
    {
        setFontFamilyLister([] { return QStringList{QStringLiteral("Monaco")}; });
        QWidget widget;
        // Size, weight and slant all differ from what resolveDisplayFont gives (12, normal,
        // upright). If the helper replaced the whole font and not just the family, the checks
        // below would fail.
        QFont font(QStringLiteral("Serif"), 17, QFont::DemiBold);
        font.setItalic(true);
        widget.setFont(font);
        applyMonospaceFamily(&widget);
        QCOMPARE(widget.font().family(), QStringLiteral("Monaco"));
        QCOMPARE(widget.font().pointSize(), 17);
        QCOMPARE(widget.font().weight(), QFont::DemiBold);
        QVERIFY(widget.font().italic());
        QCOMPARE(widget.font().styleHint(), QFont::Monospace);
        // A null widget must be accepted without effect; the test passes if the call returns.
        applyMonospaceFamily(nullptr);
    }
};

// The tests create a QWidget and query fonts, so the main function made here has to provide a
// QApplication, unlike the headless test, which runs on a QCoreApplication.
PELORIN_TEST_MAIN(TestSettingsService)
#include "tst_settings_service.moc"
