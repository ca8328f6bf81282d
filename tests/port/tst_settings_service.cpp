#include "port/settings_service.h"

#include "support/test_support.h"

#include <QDir>

// The defaults every new pane and the settings loader start from.
class TestSettingsService : public QObject
{
    Q_OBJECT

private slots:
    // One row per default: the member of each record that carries it, and the value.
    void defaultsAreTheDocumentedValues_data()
    {
        QTest::addColumn<QVariant>("actual");
        QTest::addColumn<QVariant>("expected");

        const SessionState st = SettingsService::defaults();
        const SessionState constructed;
        const Settings s = SettingsService::defaultPortSettings(QStringLiteral("COM3"));
        const FormatSetting f = SettingsService::defaultFormatSettings();
        const QString logPattern = QDir::homePath() + QStringLiteral("/vyn_%S-%Y%M%D.log");
        const QStringList loopbackList{QStringLiteral("127.0.0.1")};
        const QColor black(0, 0, 0);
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
        row("Settings.udpLocalPort", int(s.udpLocalPort), 60001);
        row("Settings.udpServerPort", int(s.udpServerPort), 60000);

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
        row("Format.LogFileName", f.LogFileName, QStringLiteral("NULL"));
        row("Format.LogRotateAtSize", f.LogRotateAtSize, true);
        row("Format.LogRotateSize", f.LogRotateSize, 104857600);
        row("Format.LogRotateAtTime", f.LogRotateAtTime, false);
        row("Format.LogRotateTime", f.LogRotateTime, QTime(0, 0, 0, 0));
        row("Format.NeedHourTimeStamp", f.NeedHourTimeStamp, true);
        row("Format.DisplayBufferSize", f.DisplayBufferSize, 10485760);
        row("Format.LogFont", f.LogFont, resolveDisplayFont(QString(), 12));
        row("Format.FormatDisplayColor", f.FormatDisplayColor, false);
        row("Format.SendTextColor", f.SendTextColor, black);
        row("Format.ReceiveTextColor", f.ReceiveTextColor, black);
        row("Format.ShowControlLineLeds", f.ShowControlLineLeds, true);

        // SessionState, as defaults() returns it and as a plain value is constructed
        for (const auto &[prefix, v] :
             {std::pair{"defaults().", &st}, std::pair{"SessionState().", &constructed}}) {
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
            srow("restoreLastConnection", v->restoreLastConnection, true);
            srow("lastConnectionOpen", v->lastConnectionOpen, false);
            srow("autoReconnect", v->autoReconnect, false);
        }
    }

    void defaultsAreTheDocumentedValues()
    {
        QFETCH(QVariant, actual);
        QFETCH(QVariant, expected);
        QCOMPARE(actual, expected);
    }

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
        QCOMPARE(s.udpLocalPort, quint16(60001));
        QCOMPARE(s.udpServerPort, quint16(60000));
    }

    // The display font is a fixed-pitch font at 12 points of an installed family.
    void defaultFontIsAnInstalledMonospaceFamily()
    {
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
        rxData piece;
        QCOMPARE(piece.dir, 0);
        QVERIFY(piece.time.isNull());
        piece.dir = TxDirection;
        piece.data = QByteArray("\x00\xff", 2);
        piece.peer = QStringLiteral("127.0.0.1:6000");
        const QVariant v = QVariant::fromValue(piece);
        QCOMPARE(v.value<rxData>().data, piece.data);
        QCOMPARE(v.value<rxData>().peer, piece.peer);

        SessionState state;
        state.sendList = {QStringLiteral("AT")};
        QCOMPARE(QVariant::fromValue(state).value<SessionState>().sendList, state.sendList);
    }
};

PELORIN_TEST_MAIN(TestSettingsService)
#include "tst_settings_service.moc"
