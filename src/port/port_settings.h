#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHostAddress>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTime>

// The value records every port feature shares: how a pane connects (Settings), how it
// shows, sends and logs (FormatSetting), the remembered application state
// (SessionState) and one queued piece of traffic (rxData). Plain values: copied freely,
// no identity, no I/O. The records hold the enumerations below as plain ints.

// Kind of connection. 3 is not used by any mode.
enum connectionMode : int {
    SerialPortMode = 0,
    TcpServerMode = 1,
    TcpClientMode = 2,
    UnusedMode = 3,
    UdpServerMode = 4,
    UdpClientMode = 5,
    UdpGroupMode = 6,
    Rfc2217ClientMode = 7,
    LiveRelayMode = 8,
};

// How data is shown or read. Readers of the pane treat anything but TextFormat as hex;
// the view and log text show nothing for a value other than these two.
enum msgFormat : int {
    HexFormat = 1,
    TextFormat = 2,
};

// Direction of a piece of traffic. A default-constructed rxData holds 0.
enum RXorTx : int {
    RxDirection = 1,
    TxDirection = 2,
};

// Line ending appended to sends, searched in the receive view, and sent by the
// terminal Enter key (which offers no entry for LineEndingNone).
enum _tagLineEndingMode : int {
    LineEndingNone = 0,
    LineEndingCR = 1,   // 0x0D
    LineEndingLF = 2,   // 0x0A
    LineEndingCRLF = 3, // 0x0D 0x0A
    LineEndingLFCR = 4, // 0x0A 0x0D
};

// Checksum appended to each sent frame.
enum SendChecksumMode : int {
    ChecksumNone = 0,
    ChecksumSum8 = 1,
    ChecksumXor = 2,
    ChecksumCrc8 = 3,
    ChecksumCrc16Modbus = 4,
    ChecksumCrc32 = 5,
};

// The serial-line members carry QSerialPort's own values and go to the port unchanged:
// data bits 5..8; parity 0 none, 2 even, 3 odd, 4 space, 5 mark; stop bits 1 one,
// 3 one and a half, 2 two; flow control 0 none, 1 RTS/CTS, 2 XON/XOFF.

// One pane's connection parameters. Default-constructed it is all zero; the defaults a
// new pane starts from come from SettingsService::defaultPortSettings().
struct Settings
{
    int mode = 0; // connectionMode
    // Serial port name; in TCP server mode the pane writes the listening address here.
    QString name;
    int baudRate = 0;
    int dataBits = 0;
    QString dataBitsText;
    int parity = 0;
    QString parityText;
    int stopBits = 0;
    QString stopBitsText;
    int flowControl = 0;
    QString flowControlText;
    bool dtrOn = false;
    bool rtsOn = false;
    // RFC 2217 client: keep the remote port's own line parameters and send none.
    bool useRemoteSerialConfig = false;
    QString relayCid;
    QString relayPortName;
    QString relayPortKey;
    // The next three are kept in memory only and never reach any store.
    QString relaySessionId;
    QString relayInviteCode;
    QString relayPasscode;
    QString relayShareLabel;
    QString relayGuestName;
    // Remote port of TCP client, RFC 2217 client and UDP sends; listening port of a TCP server.
    int targetPort = 0;
    QString targetHost;
    QStringList targetHosts;
    quint16 udpLocalPort = 0;  // bound in UDP client and UDP group modes
    quint16 udpServerPort = 0; // bound in UDP server mode
    // Address a TCP server listens on: Any, AnyIPv4, LocalHost or LocalHostIPv6. Any by
    // default, so a record from before the choice existed behaves as it always did. A
    // stored number becomes this member only through tcpServerBindFromInt, which takes
    // every other value as Any (a plain cast of another number is no valid enumerator).
    QHostAddress::SpecialAddress tcpServerBind = QHostAddress::Any;
};

// One pane's receive, send, display and log options. Default-constructed it is all
// zero; the defaults come from SettingsService::defaultFormatSettings().
struct FormatSetting
{
    int ReceiveMsgFormat = 0; // msgFormat
    int SendMsgFormat = 0;    // msgFormat
    QString ReceiveEncoding;
    QString SendEncoding;
    // Splitter sections, ten times their width in pixels, applied as a proportion.
    int SplitterLeft = 0;
    int SplitterRight = 0;
    bool RxAutoFeedLine = false;
    int RxLineEndingMode = 0; // _tagLineEndingMode
    int AutoFeedInterval = 0; // ms
    bool LineByLine = false;
    bool DisplaySendMsg = false;
    bool DisplayMsgTime = false;
    QString RxTimeFormat; // QDateTime format
    QString TxTimeFormat;
    bool AutoSend = false;
    int SendInterval = 0; // ms
    int SendTimeUnit = 0; // ms per unit shown in the settings panel: 1, 1000, 60000, 3600000
    bool SupportComment = false;
    bool FormatSend = false;
    int SendChecksum = 0; // SendChecksumMode
    bool SendEscapes = false;
    bool TxAutoFeedLine = false;
    int TxLineEndingMode = 0;  // _tagLineEndingMode
    int TerminalEnterMode = 0; // _tagLineEndingMode
    bool LocalEcho = false;
    bool LogSaveFlag = false;
    bool LogAppend = false;
    bool LogPromptForName = false;
    bool LogStartOnConnect = false;
    QString LogFilePath; // pattern with the %-fields of decode_file_name
    QString LogFileTime; // pattern written before each log line
    bool LogTimestampEnabled = false;
    QString LogFileName; // "NULL" while no file is chosen
    bool LogRotateAtSize = false;
    int LogRotateSize = 0; // bytes
    bool LogRotateAtTime = false;
    QTime LogRotateTime;
    bool NeedHourTimeStamp = false;
    int DisplayBufferSize = 0; // bytes
    QFont LogFont;
    bool FormatDisplayColor = false;
    QColor SendTextColor;
    QColor ReceiveTextColor;
    bool ShowControlLineLeds = false;
};

// Defined in port/utility.cpp and port/settings_service.cpp; declared here as well
// because SessionState's defaults use them.
QString defaultLogFilePath();
QFont resolveDisplayFont(const QString &family, int pointSize);

// The remembered application state: the first pane's connection and format options and
// a few window-wide items. A default-constructed value holds the defaults.
// Needs a QGuiApplication (the default font looks at the installed fonts).
struct SessionState
{
    int connMode = 0;
    QString portName;
    int baudRate = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int flowControl = 0;
    bool dtrOn = true;
    bool rtsOn = true;
    QString targetHost = QStringLiteral("127.0.0.1");
    QStringList targetHosts = {QStringLiteral("127.0.0.1")};
    int targetPort = 6000;
    quint16 udpLocalPort = 60001;
    quint16 udpServerPort = 60000;
    // Pane 1's TCP server bind address, as the number of a QHostAddress::SpecialAddress
    // that the store keeps; the pane takes it through tcpServerBindFromInt.
    int tcpServerBind = QHostAddress::Any;
    // RFC 2217 client: keep the remote port's own line parameters and send none.
    bool useRemoteSerialConfig = true;
    // The live relay's target as the user chose it. Its session id, invite code and
    // passcode are never remembered: a guest target asks for a new code when it reopens.
    QString relayCid;
    QString relayPortName;
    QString relayPortKey;
    QString relayShareLabel;
    QString relayGuestName;
    int receiveMsgFormat = TextFormat;
    int sendMsgFormat = TextFormat;
    QString receiveEncoding = QStringLiteral("UTF-8");
    QString sendEncoding = QStringLiteral("UTF-8");
    int sendChecksum = ChecksumNone;
    bool sendEscapes = false;
    bool rxAutoFeedLine = false;
    int rxLineEndingMode = LineEndingNone;
    bool txAutoFeedLine = false;
    int txLineEndingMode = LineEndingNone;
    int terminalEnterMode = LineEndingCR;
    int autoFeedInterval = 20;
    int splitterLeft = 10000;
    int splitterRight = 50000;
    bool quickConnection = true;
    bool quickReceive = true;
    bool quickSend = true;
    bool layoutTabs = false;
    QStringList quickGroupOrder; // empty: the default order
    QMap<QString, QStringList> quickFieldOrder;
    QMap<QString, QStringList> quickHiddenFields;
    bool displaySendMsg = false;
    bool localEcho = false;
    bool displayMsgTime = false;
    QString rxTimeFormat = QStringLiteral("[Rx][hh:mm:ss.zzz] ");
    QString txTimeFormat = QStringLiteral("[Tx][hh:mm:ss.zzz] ");
    bool logSaveFlag = false;
    bool logAppend = true;
    bool logPromptForName = false;
    bool logStartOnConnect = false;
    QString logFilePath = defaultLogFilePath();
    QString legacyLogFileName = QStringLiteral("vyn_"); // older key, only ever read
    bool logTimestampEnabled = false;
    QString logTimestamp = QStringLiteral("[%h:%m:%s.%z] ");
    QString logFileName = QStringLiteral("NULL");
    bool logRotateAtSize = true;
    int logRotateSize = 104857600; // 100 MiB
    bool logRotateAtTime = false;
    QTime logRotateTime = QTime(0, 0, 0, 0);
    bool needHourTimeStamp = true;
    int displayBufferSize = 10485760; // 10 MiB
    QFont font = resolveDisplayFont(QString(), 12);
    bool formatDisplayColor = false;
    QColor sendTextColor = QColor(0, 0, 0);
    QColor receiveTextColor = QColor(0, 0, 0);
    bool showControlLineLeds = true;
    QStringList recentFiles;
    QString lastFile;
    QString lastLogFile;
    QString lastDirectory;
    QStringList sendList;
    bool restoreLastConnection = true;
    bool lastConnectionOpen = false;
    bool autoReconnect = false;
};

// One piece of traffic waiting in a pane's display queue.
struct rxData
{
    QDateTime time; // local time at which the piece was queued
    int dir = 0;    // RXorTx
    // Bytes to show: for received data in a text view, after the terminal escape filter.
    QByteArray data;
    bool flag = false; // a local echo of keys typed into the receive terminal
    QByteArray raw;    // bytes as they crossed the connection; empty for a local echo
    QString peer;      // peer key of a TCP server client or UDP peer; empty otherwise
};

Q_DECLARE_METATYPE(rxData)
Q_DECLARE_METATYPE(SessionState)
