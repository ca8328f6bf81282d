/*
 * Helpers that turn stored or typed values into checked ones, expand log file name patterns,
 * shorten names for display and list the serial ports. Integers from a settings file pass through
 * range checks here, so an unknown number becomes a usable default. A log pattern has its port
 * name filled in first and its date and time codes after that. Port queries go through one
 * replaceable lister; with none installed they use a process-wide cache that is renewed when the
 * watched device folders change or the listing grows old.
 */
#include "port/utility.h"

#include <QSettings>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QElapsedTimer>
#include <QSerialPortInfo>

#include <algorithm>

#include <sys/stat.h>

// The QtInfoMsg threshold keeps debug output off in these categories unless a logging rule enables
// it. The macro defines a function per category, and the plain accessors below forward to them.
Q_LOGGING_CATEGORY(lcAppCategory, "vyn.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCoreCategory, "vyn.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTerminalCategory, "vyn.terminal", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettingsCategory, "vyn.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCloudCategory, "vyn.cloud", QtInfoMsg)

const QLoggingCategory &lcApp()
{
    return lcAppCategory();
}
const QLoggingCategory &lcCore()
{
    return lcCoreCategory();
}
const QLoggingCategory &lcTerminal()
{
    return lcTerminalCategory();
}
const QLoggingCategory &lcSettings()
{
    return lcSettingsCategory();
}
const QLoggingCategory &lcCloud()
{
    return lcCloudCategory();
}

// Anything that is no hex digit gives 0, the same as '0', so a caller cannot detect bad input from
// the result; hexDigitValue returns -1 for that.
char ConvertHexChar(char c)
{
    if (c >= '0' && c <= '9')
        return char(c - '0');
    if (c >= 'A' && c <= 'F')
        return char(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return char(c - 'a' + 10);
    return 0;
}

namespace {

// A UTF-16 unit as a hex nibble; units above U+00FF are no digit at all (a plain
// narrowing would turn U+0141 into 'A').
char nibbleOf(QChar ch)
{
    return ch.unicode() > 0xFF ? char(0) : ConvertHexChar(char(ch.unicode()));
}

} // namespace

// Reads two characters per byte and skips spaces only where a pair would start. "41 0D" gives the
// bytes 0x41 0x0D, "41 4" gives just 0x41, and "G1" gives 0x01 because a character that is no
// digit counts as 0.
QByteArray GetHexValue(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break; // a lone last character is dropped
        bytes.append(char((nibbleOf(text.at(i)) << 4) | nibbleOf(text.at(i + 1))));
        i += 2;
    }
    return bytes;
}

// The test takes SerialPortMode and LiveRelayMode as the lowest and highest values of the enum. A
// mode added outside these bounds would be read back as serial until the bounds are moved.
connectionMode connectionModeFromInt(int v)
{
    if (v < SerialPortMode || v > LiveRelayMode)
        return SerialPortMode;
    return static_cast<connectionMode>(v);
}

// Only the listed addresses survive; every other number, including one that names another special
// address, becomes Any. The switch has to come before the cast, so that no arbitrary integer turns
// into an enum value.
QHostAddress::SpecialAddress tcpServerBindFromInt(int value)
{
    switch (value) {
    case QHostAddress::LocalHost:
    case QHostAddress::LocalHostIPv6:
    case QHostAddress::AnyIPv4:
        return QHostAddress::SpecialAddress(value);
    default:
        return QHostAddress::Any;
    }
}

// Walks from the back, so the history is taken as oldest first. Blank entries are skipped, and the
// entry found is returned with its surrounding spaces intact; an empty text means there was no
// host.
QString newestTargetHost(const QStringList &history)
{
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return *it;
    return QString();
}

bool connectionModeIsTcpClient(connectionMode m)
{
    return m == TcpClientMode || m == Rfc2217ClientMode;
}

// This group overlaps the TCP client one: Rfc2217ClientMode belongs to both, so the two tests are
// not alternatives.
bool connectionModeIsRemoteSerial(connectionMode m)
{
    return m == Rfc2217ClientMode || m == LiveRelayMode;
}

bool connectionModeIsUdp(connectionMode m)
{
    return m == UdpServerMode || m == UdpClientMode || m == UdpGroupMode;
}

QString unresolvedLogFileName()
{
    return QStringLiteral("NULL");
}

// A name needs at least three characters after trimming and must differ from the "NULL" marker,
// which is compared with its case.
bool logFileNameResolved(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.size() > 2 && trimmed != unresolvedLogFileName();
}

QString defaultLogFilePath()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("vyn_%S-%Y%M%D.log"));
}

// The date codes take their value from `now` and the clock codes from `time`, so the two may come
// from different moments. Case matters: %M is the month and %m the minute. For 5 March 2024,
// "%Y%M%D" becomes "20240305"; %z and %e both give the milliseconds.
QString decode_timestamp(const QDateTime &time, const QString &pattern, const QDateTime &now)
{
    // Each replacement also searches what an earlier one inserted; the order is fixed.
    const QDate date = now.date();
    const QTime clock = time.time();
    QString out = pattern;
    out.replace(QLatin1String("%Y"), date.toString(QStringLiteral("yyyy")));
    out.replace(QLatin1String("%y"), date.toString(QStringLiteral("yy")));
    out.replace(QLatin1String("%M"), date.toString(QStringLiteral("MM")));
    out.replace(QLatin1String("%D"), date.toString(QStringLiteral("dd")));
    out.replace(QLatin1String("%h"), clock.toString(QStringLiteral("hh")));
    out.replace(QLatin1String("%m"), clock.toString(QStringLiteral("mm")));
    out.replace(QLatin1String("%s"), clock.toString(QStringLiteral("ss")));
    out.replace(QLatin1String("%z"), clock.toString(QStringLiteral("zzz")));
    out.replace(QLatin1String("%e"), clock.toString(QStringLiteral("zzz")));
    return out;
}

QString decode_timestamp(const QDateTime &time, const QString &pattern)
{
    return decode_timestamp(time, pattern, QDateTime::currentDateTime());
}

QString get_current_time(const QString &pattern, const QDateTime &now)
{
    return decode_timestamp(now, pattern, now);
}

QString get_current_time(const QString &pattern)
{
    return get_current_time(pattern, QDateTime::currentDateTime());
}

namespace {

// A port name as one file-name component: no folder separators, no drive colon and
// none of the other characters Windows refuses in file names.
QString fileNameSafe(const QString &portName)
{
    QString out = portName;
    for (QChar &ch : out) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == '/' || u == '\\' || u == ':' || u == '*' || u == '?' || u == '"' ||
            u == '<' || u == '>' || u == '|')
            ch = QLatin1Char('_');
    }
    return out;
}

} // namespace

QString decode_file_name(const QString &pattern, const QString &portName, const QDateTime &now)
{
    // Only the port name is made safe, not the whole pattern, so folder separators in the pattern
    // keep working. "/tmp/%S.log" with the port "/dev/ttyS0" becomes "/tmp/_dev_ttyS0.log".
    QString expanded = pattern;
    expanded.replace(QLatin1String("%S"), fileNameSafe(portName));
    return get_current_time(expanded, now);
}

QString decode_file_name(const QString &pattern, const QString &portName)
{
    return decode_file_name(pattern, portName, QDateTime::currentDateTime());
}

// Returns what stands before the first bracket, not what is inside it: "ttyS0 (Adapter)" gives
// "ttyS0". Without a bracket the entry comes back untrimmed.
QString embracedString(const QString &entry)
{
    const qsizetype open = entry.indexOf(QLatin1Char('('));
    if (open < 0)
        return entry;
    return entry.left(open).trimmed();
}

QString strippedName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // The 8 below is the length of "Session_" and must change with it.
    if (name.startsWith(QLatin1String("Session_")))
        return name.mid(8);
    return name;
}

QString decodeByteArray(const QByteArray &bytes, bool asText)
{
    if (asText)
        return QString::fromUtf8(bytes);
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        // A plain char may be signed; without this cast a byte from 0x80 up could give a negative
        // index into the digits. The bytes 0x1F 0xA0 come out as "1F A0 ", with a trailing space.
        const auto b = static_cast<unsigned char>(byte);
        out.append(QLatin1Char(digits[b >> 4]));
        out.append(QLatin1Char(digits[b & 0x0F]));
        out.append(QLatin1Char(' '));
    }
    qCDebug(lcCore) << "decodeReadData <<" << out;
    return out;
}

// Counts from the last "(" to the end, bracket included: 6 for "Adapter (COM3)". Without a bracket
// the result is one more than the name's length, which trimFriendName uses as its sign that there
// is none.
int getBraceLengt(const QString &name)
{
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return int(name.size()) + 1;
    return int(name.size() - open);
}

QString trimFriendName(const QString &name)
{
    constexpr int kMaxLength = 100;
    if (name.size() <= kMaxLength)
        return name;
    const QString ellipsis = QStringLiteral("...");
    const int tail = getBraceLengt(name);
    // Without a bracket, or with a bracketed tail that leaves no head, keep the head (no
    // bracket) or the end of the tail (where the port name stands).
    if (tail > name.size())
        return name.left(kMaxLength) + ellipsis;
    if (tail >= kMaxLength)
        return ellipsis + name.right(kMaxLength);
    // Cuts the middle and keeps the bracketed tail whole. A name of 120 characters with a tail of
    // 6 keeps its first 94, so the result is 103 long with the dots.
    return name.left(kMaxLength - tail) + ellipsis + name.right(tail);
}

SerialPortListing::SerialPortListing(const QSerialPortInfo &info)
    : m_portName(info.portName()), m_systemLocation(info.systemLocation()),
      m_description(info.description()), m_manufacturer(info.manufacturer()),
      m_serialNumber(info.serialNumber()), m_hasVendorIdentifier(info.hasVendorIdentifier()),
      m_vendorIdentifier(info.vendorIdentifier()),
      m_hasProductIdentifier(info.hasProductIdentifier()),
      m_productIdentifier(info.productIdentifier())
{}

// An empty location falls back to the port name.
SerialPortListing::SerialPortListing(const QString &portName, const QString &systemLocation,
                                     const QString &description, const QString &manufacturer)
    : m_portName(portName), m_systemLocation(systemLocation.isEmpty() ? portName : systemLocation),
      m_description(description), m_manufacturer(manufacturer)
{}

void SerialPortListing::setVendorIdentifier(quint16 id)
{
    m_hasVendorIdentifier = true;
    m_vendorIdentifier = id;
}

void SerialPortListing::setProductIdentifier(quint16 id)
{
    m_hasProductIdentifier = true;
    m_productIdentifier = id;
}

QList<SerialPortListing> systemSerialPorts()
{
    QList<SerialPortListing> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    ports.reserve(infos.size());
    for (const QSerialPortInfo &info : infos)
        ports.append(SerialPortListing(info));
    return ports;
}

// Joins each folder's modification and status change times, to the nanosecond, into a text that is
// only compared for equality. A folder that cannot be read adds just its ";", so its appearing
// later changes the stamp. If none can be read the result is empty, which tells the caller that
// changes cannot be seen.
QByteArray folderStamp(const QStringList &folders)
{
    QByteArray stamp;
    bool any = false;
    for (const QString &folder : folders) {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0) {
            any = true;
            stamp += QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                     QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '/' +
                     QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' +
                     QByteArray::number(qint64(st.st_ctim.tv_nsec));
        }
        stamp += ';';
    }
    return any ? stamp : QByteArray();
}

QList<SerialPortListing> cachedSystemSerialPorts()
{
    // A device node comes and goes under /dev; udev records what it learnt of the device
    // (its description, maker, serial number) under /run/udev/data, often a moment after
    // the node appeared. Either change makes the next look list anew. The age limit is
    // only a safety net for a change neither folder shows: one listing costs 10-16 ms,
    // and renewed every 2 s it was most of what sixteen idle panes cost.
    static SerialPortListingCache cache(10000);
    static const QStringList folders = {QStringLiteral("/dev"), QStringLiteral("/run/udev/data")};
    // Started once, on the first call, and used only for the age of the listing, so `now` counts
    // milliseconds since then.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    const qint64 now = clock.elapsed();
    // Taken before the ports are listed. A device that arrives during the listing then changes the
    // folders after this stamp, and the next call lists again; a stamp taken afterwards could hide
    // it.
    const QByteArray stamp = folderStamp(folders);
    // Without a stamp there is nothing to tell a change by: list every time.
    if (stamp.isEmpty() || !cache.isFresh(now, stamp))
        cache.store(systemSerialPorts(), now, stamp);
    return cache.ports();
}

namespace {

SerialPortLister &installedLister()
{
    static SerialPortLister lister;
    return lister;
}

} // namespace

// Hands back the lister it replaces so the caller can restore it later. Installing an empty one
// returns to the cached system listing.
SerialPortLister setSerialPortLister(SerialPortLister lister)
{
    SerialPortLister previous = std::move(installedLister());
    installedLister() = std::move(lister);
    return previous;
}

bool isUsableSerialPortName(const QString &name)
{
    return true;
}

QList<SerialPortListing> listUsableSerialPorts()
{
    const SerialPortLister &lister = installedLister();
    const QList<SerialPortListing> all = lister ? lister() : cachedSystemSerialPorts();
    QList<SerialPortListing> usable;
    usable.reserve(all.size());
    for (const SerialPortListing &port : all) {
        if (isUsableSerialPortName(port.portName()))
            usable.append(port);
    }
    return usable;
}

// Compares the exact port name, case included, not the system location, and asks the current
// lister on each call.
bool serialPortExists(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QList<SerialPortListing> ports = listUsableSerialPorts();
    return std::any_of(ports.cbegin(), ports.cend(),
                       [&](const SerialPortListing &port) { return port.portName() == name; });
}

QString QuotaText::formatBytes(qint64 bytes)
{
    if (bytes < 1024) {
        if (bytes == 1)
            return QCoreApplication::translate("QuotaText", "1 byte");
        return QCoreApplication::translate("QuotaText", "%1 bytes").arg(bytes);
    }
    // Kilobytes are rounded to the nearest whole number by adding half a unit: 1535 bytes give 1
    // KB and 1536 give 2 KB. Megabytes keep one decimal in the user's locale.
    if (bytes < 1048576)
        return QCoreApplication::translate("QuotaText", "%1 KB").arg((bytes + 512) / 1024);
    return QCoreApplication::translate("QuotaText", "%1 MB")
        .arg(QLocale().toString(double(bytes) / 1048576.0, 'f', 1));
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return int(u - '0');
    if (u >= 'a' && u <= 'f')
        return int(u - 'a' + 10);
    if (u >= 'A' && u <= 'F')
        return int(u - 'A' + 10);
    return -1;
}

qint64 readIntegerSetting(QSettings &settings, const QString &key, qint64 fallback)
{
    return readIntegerSetting(settings, key, fallback, fallback);
}

// Separates two failures: an absent key gives `fallback`, a stored value that is no integer gives
// `unparsed`. Text is converted, so a stored "12" reads as 12. The shorter overload uses one value
// for both cases.
qint64 readIntegerSetting(QSettings &settings, const QString &key, qint64 fallback, qint64 unparsed)
{
    const QVariant v = settings.value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : unparsed;
}
