#pragma once

class QSettings;

#include "port/port_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <functional>

class QSerialPortInfo;

// Logging categories of the program. Each is enabled from the info level, so
// debug lines stay off unless logging rules switch them on.
const QLoggingCategory &lcApp();
const QLoggingCategory &lcCore();
const QLoggingCategory &lcTerminal();
const QLoggingCategory &lcSettings();
const QLoggingCategory &lcCloud();

// Small stateless helpers of the port layer: hex text, connection modes, log-file
// names and time placeholders, the serial port list and display names.

// Bytes from hex text, read in pairs of characters. A blank where a pair would begin
// is skipped (no other separator is); a character that is no hex digit counts as 0; a
// lone last character is dropped. "01 0A ff" gives 01 0A FF, "1 2" gives 10.
QByteArray GetHexValue(const QString &text);
// Value 0..15 of one hex digit; 0 for any other character.
char ConvertHexChar(char c);
// Value 0 to 15 of one hex digit, -1 for any other character (the strict form that
// pattern and escape parsers need to tell a digit from garbage).
int hexDigitValue(QChar c);
// An integer setting; the fallback when the key is absent or its value is not a number.
qint64 readIntegerSetting(QSettings &settings, const QString &key, qint64 fallback);
// The same read at 64 bits, with `unparsed` for a present value that is no number.
qint64 readIntegerSetting(QSettings &settings, const QString &key, qint64 fallback,
                          qint64 unparsed);

// The mode for v when 0 <= v <= 8, else SerialPortMode.
connectionMode connectionModeFromInt(int v);
// The listening address of a TCP server for a stored value: LocalHost (2), LocalHostIPv6
// (3), Any (4) or AnyIPv4 (6); every other value is Any.
QHostAddress::SpecialAddress tcpServerBindFromInt(int value);
// The newest host of a target host history: hosts are appended as they are used, so the
// last entry that is not blank; empty when the history holds none.
QString newestTargetHost(const QStringList &history);
// TCP client and RFC 2217 client both run over a TCP client socket.
bool connectionModeIsTcpClient(connectionMode m);
// RFC 2217 client and live relay drive a serial port on another machine.
bool connectionModeIsRemoteSerial(connectionMode m);
// UDP server, UDP client and UDP group send and receive datagrams.
bool connectionModeIsUdp(connectionMode m);

// "NULL": the log file name of a pane that has chosen none yet.
QString unresolvedLogFileName();
// True when the trimmed name is longer than 2 characters and is not exactly "NULL".
bool logFileNameResolved(const QString &name);
// The user's home folder joined with "vyn_%S-%Y%M%D.log".
QString defaultLogFilePath();

// Expands the time placeholders %Y %y %M %D (the date of `now`) and %h %m %s %z %e
// (of `time`), in this order, case-sensitive, with no escape.
QString decode_timestamp(const QDateTime &time, const QString &pattern, const QDateTime &now);
// The same with the current local date.
QString decode_timestamp(const QDateTime &time, const QString &pattern);
// The placeholders expanded with `now` for both the date and the time.
QString get_current_time(const QString &pattern, const QDateTime &now);
QString get_current_time(const QString &pattern);
// Replaces every "%S" by the port name, made safe as a file name (a TCP server's
// "::0:6000" or a label like "TCP/UDP" must not add folders or drive colons), then
// expands the time placeholders with `now`.
QString decode_file_name(const QString &pattern, const QString &portName, const QDateTime &now);
QString decode_file_name(const QString &pattern, const QString &portName);

// The text before the first "(" of a port-list entry, trimmed; an entry without "("
// comes back unchanged.
QString embracedString(const QString &entry);
// The file name of the path without folders and without a leading "Session_".
QString strippedName(const QString &path);
// The bytes as UTF-8 text, or as upper-case hex pairs each followed by a blank.
QString decodeByteArray(const QByteArray &bytes, bool asText);
// Characters from the last "(" to the end, the "(" included; length + 1 without "(".
int getBraceLengt(const QString &name);
// A friendly port name cut to 100 characters plus "...", keeping its bracketed tail
// (which carries the port name) whole.
QString trimFriendName(const QString &name);

// One serial port as the system lists it, with the accessors of QSerialPortInfo.
// QSerialPortInfo cannot be built from values, so the port list goes through this
// record and tests can list ports the system does not report (pseudo-terminals).
class SerialPortListing
{
public:
    SerialPortListing() = default;
    explicit SerialPortListing(const QSerialPortInfo &info);
    // A port with the given name; the system location defaults to the name.
    explicit SerialPortListing(const QString &portName, const QString &systemLocation = {},
                               const QString &description = {}, const QString &manufacturer = {});

    QString portName() const { return m_portName; }
    QString systemLocation() const { return m_systemLocation; }
    QString description() const { return m_description; }
    QString manufacturer() const { return m_manufacturer; }
    QString serialNumber() const { return m_serialNumber; }
    bool hasVendorIdentifier() const { return m_hasVendorIdentifier; }
    quint16 vendorIdentifier() const { return m_vendorIdentifier; }
    bool hasProductIdentifier() const { return m_hasProductIdentifier; }
    quint16 productIdentifier() const { return m_productIdentifier; }

    void setSerialNumber(const QString &serialNumber) { m_serialNumber = serialNumber; }
    void setVendorIdentifier(quint16 id);
    void setProductIdentifier(quint16 id);

private:
    QString m_portName;
    QString m_systemLocation;
    QString m_description;
    QString m_manufacturer;
    QString m_serialNumber;
    bool m_hasVendorIdentifier = false;
    quint16 m_vendorIdentifier = 0;
    bool m_hasProductIdentifier = false;
    quint16 m_productIdentifier = 0;
};

using SerialPortLister = std::function<QList<SerialPortListing>()>;

// The ports QSerialPortInfo::availablePorts() reports, in its order.
QList<SerialPortListing> systemSerialPorts();
// Keeps the last system listing while the device folder is unchanged. Asking the system
// for every tty costs 10-16 ms, and the window and every pane look at the list several
// times a second; a device that comes or goes changes the folder's stamp, so the next look
// lists anew, and a listing older than the maximum age is taken again whatever the stamp.
class SerialPortListingCache
{
public:
    explicit SerialPortListingCache(qint64 maxAgeMs = 2000) : m_maxAgeMs(maxAgeMs) {}

    // True when the stored listing may answer a look at nowMs with the folder at stamp.
    bool isFresh(qint64 nowMs, const QByteArray &stamp) const
    {
        return m_valid && stamp == m_stamp && nowMs >= m_takenAtMs &&
               nowMs - m_takenAtMs < m_maxAgeMs;
    }
    void store(QList<SerialPortListing> ports, qint64 nowMs, const QByteArray &stamp)
    {
        m_ports = std::move(ports);
        m_takenAtMs = nowMs;
        m_stamp = stamp;
        m_valid = true;
    }
    const QList<SerialPortListing> &ports() const { return m_ports; }

private:
    QList<SerialPortListing> m_ports;
    QByteArray m_stamp;
    qint64 m_takenAtMs = 0;
    qint64 m_maxAgeMs;
    bool m_valid = false;
};

// The modification and change times, to the nanosecond, of each folder in turn: a node
// made or removed in a folder changes both. A folder that cannot be read adds an empty
// part; empty when none can be read.
QByteArray folderStamp(const QStringList &folders);
// systemSerialPorts() through one program-wide SerialPortListingCache, stamped with the
// folders /dev and /run/udev/data, and renewed at least every 10 s.
QList<SerialPortListing> cachedSystemSerialPorts();
// Replaces the lister behind listUsableSerialPorts(); an empty function restores
// cachedSystemSerialPorts(). Returns the lister that was installed before.
SerialPortLister setSerialPortLister(SerialPortLister lister);

// True for every name; the one place to filter the port list.
bool isUsableSerialPortName(const QString &name);
// Every listed port whose name isUsableSerialPortName accepts, in listing order.
QList<SerialPortListing> listUsableSerialPorts();
// False for an empty name; else whether a usable port has exactly this name.
bool serialPortExists(const QString &name);

// A byte count in words: "1 byte", "%1 bytes", "%1 KB", "%1 MB" (context "QuotaText").
class QuotaText
{
public:
    QuotaText() = delete;
    static QString formatBytes(qint64 bytes);
};
