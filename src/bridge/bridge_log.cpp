#include "bridge/bridge_log.h"

#include "port/config.h"
#include "port/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const char kHeaderStart[] = "# Pelorin ";
const char kHeaderEnd[] = " bridge capture";
// The header line is short; a first line longer than this is no header.
constexpr qint64 kHeaderProbeBytes = 512;

char16_t *putTwoDigits(char16_t *p, int value)
{
    *p++ = char16_t(u'0' + value / 10);
    *p++ = char16_t(u'0' + value % 10);
    return p;
}

char16_t *putLatin1(char16_t *p, const char *text)
{
    while (*text)
        *p++ = char16_t(uchar(*text++));
    return p;
}

char16_t *putHexByte(char16_t *p, uchar b)
{
    *p++ = char16_t(kHexDigits[b >> 4]);
    *p++ = char16_t(kHexDigits[b & 0x0F]);
    return p;
}

// Whether `path` names something (a broken symbolic link counts: opening it would
// create a file wherever it points).
bool pathExists(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// A regular file whose first line is a capture header; an empty file is accepted only
// when `emptyIsFine`.
bool isCaptureFile(const QString &path, bool emptyIsFine)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (info.size() == 0)
        return emptyIsFine;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return BridgeLog::isHeaderLine(file.readLine(kHeaderProbeBytes));
}

} // namespace

// ---- BridgeLog ----

QString BridgeLog::formatHeader(const QString &linkName, const QString &endA, const QString &endB,
                                const QDateTime &started)
{
    return QStringLiteral("# Pelorin %1 bridge capture\n# Link:    %2\n# End A:   %3\n"
                          "# End B:   %4\n# Started: %5\n"
                          "# Columns: time  direction  peer  data\n")
        .arg(Config::appVersion(), linkName.isEmpty() ? QStringLiteral("(unnamed)") : linkName,
             endA, endB, started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// Written straight into the reserved text: a frame line is made for every frame a
// bridge forwards, so it must cost little more than copying the bytes.
QString BridgeLog::formatLine(const QDateTime &when, Direction direction, const QString &peer,
                              const QByteArray &bytes, bool hex)
{
    QTime time = when.time();
    if (!time.isValid())
        time = QTime(0, 0);
    const qsizetype n = bytes.size();
    const qsizetype peerLength = peer.isEmpty() ? 1 : peer.size();
    // Text data needs at most four characters per byte ("\x1B").
    const qsizetype dataMax = hex ? 3 * n : 4 * n;
    QString out(12 + 2 + 4 + 2 + peerLength + 2 + dataMax, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    p = putTwoDigits(p, time.hour());
    *p++ = u':';
    p = putTwoDigits(p, time.minute());
    *p++ = u':';
    p = putTwoDigits(p, time.second());
    *p++ = u'.';
    const int ms = time.msec();
    *p++ = char16_t(u'0' + ms / 100);
    p = putTwoDigits(p, ms % 100);
    p = putLatin1(p, direction == Direction::AToB ? "  A->B  " : "  B->A  ");
    if (peer.isEmpty()) {
        *p++ = u'-';
    } else {
        std::copy(peer.utf16(), peer.utf16() + peer.size(), p);
        p += peer.size();
    }
    *p++ = u' ';
    *p++ = u' ';
    const uchar *b = reinterpret_cast<const uchar *>(bytes.constData());
    if (hex) {
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0)
                *p++ = u' ';
            p = putHexByte(p, b[i]);
        }
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const uchar c = b[i];
            if (c == 0x0D) {
                p = putLatin1(p, "\\r");
            } else if (c == 0x0A) {
                p = putLatin1(p, "\\n");
            } else if (c == 0x09) {
                p = putLatin1(p, "\\t");
            } else if (c < 0x20 || c == 0x7F) {
                p = putLatin1(p, "\\x");
                p = putHexByte(p, c);
            } else {
                // Latin-1: 0x80 to 0xFF become two-byte UTF-8 sequences in the file.
                *p++ = char16_t(c);
            }
        }
    }
    out.truncate(p - reinterpret_cast<const char16_t *>(out.constData()));
    return out;
}

bool BridgeLog::isHeaderLine(const QByteArray &firstLine)
{
    QByteArrayView line(firstLine);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype start = qstrlen(kHeaderStart);
    const qsizetype end = qstrlen(kHeaderEnd);
    return line.size() >= start + end && line.startsWith(kHeaderStart) && line.endsWith(kHeaderEnd);
}

// ---- BridgeLogWriter ----

BridgeLogWriter::BridgeLogWriter() = default;

BridgeLogWriter::~BridgeLogWriter()
{
    close(nullptr);
}

bool BridgeLogWriter::isOpen() const
{
    return m_file && m_file->isOpen();
}

void BridgeLogWriter::setHeaderFields(const QString &linkName, const QString &endA,
                                      const QString &endB)
{
    m_linkName = linkName;
    m_endA = endA;
    m_endB = endB;
}

void BridgeLogWriter::configure(bool enabled, const QString &path, bool hex, qint64 rotateBytes)
{
    const qint64 r = qMax(rotateBytes, kMinRotateBytes);
    const bool off = !enabled || path.isEmpty();
    if (path == m_path && !off) {
        // Re-applying the same settings never interrupts a capture.
        m_enabled = true;
        m_hex = hex;
        m_rotateBytes = r;
    } else if (off) {
        close(nullptr);
        m_enabled = false;
        m_path = path;
        m_hex = hex;
    } else {
        // Pending lines go to the old file before the new one takes over.
        close(nullptr);
        m_enabled = true;
        m_path = path;
        m_hex = hex;
        m_rotateBytes = r;
    }
}

void BridgeLogWriter::append(BridgeLog::Direction direction, const QString &peer,
                             const QByteArray &bytes, const QDateTime &when)
{
    if (!m_enabled || bytes.isEmpty())
        return;
    m_pending += BridgeLog::formatLine(when, direction, peer, bytes, m_hex);
    m_pending += QLatin1Char('\n');
    ++m_pendingLines;
}

bool BridgeLogWriter::flush(QString *error)
{
    if (!m_enabled || m_pending.isEmpty())
        return true;
    if (!rotateIfNeeded(error) || !openFile(error))
        return false;
    return writePending(error);
}

bool BridgeLogWriter::close(QString *error)
{
    // Lines not yet flushed are written first, opening the file when no flush has yet.
    bool ok = true;
    if (m_enabled && !m_pending.isEmpty())
        ok = flush(error);
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_pending.clear();
    m_pendingLines = 0;
    return ok;
}

bool BridgeLogWriter::fail(const QString &reason, QString *error)
{
    m_enabled = false;
    m_pending.clear();
    m_pendingLines = 0;
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    if (error)
        *error = reason;
    return false;
}

bool BridgeLogWriter::rotateIfNeeded(QString *error)
{
    if (!isOpen() || m_file->size() < m_rotateBytes)
        return true;
    // Rotation deletes the older file: only a capture of ours may be replaced.
    const QString older = m_path + QStringLiteral(".1");
    if (pathExists(QFileInfo(older)) && !isCaptureFile(older, false))
        return fail(tr("%1 is not a bridge capture file").arg(older), error);
    m_file->close();
    m_file.reset();
    // Failures here are not reported: the next open appends to whatever is at the path
    // (and checks it first).
    QFile::remove(older);
    QFile::rename(m_path, older);
    return true;
}

bool BridgeLogWriter::openFile(QString *error)
{
    if (isOpen())
        return true;
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return fail(tr("Cannot create the log folder %1").arg(folder), error);
    bool fresh = true;
    // A header cut short by a full disk would make the file no capture of ours.
    const FileWrite::AppendMark before(m_path);
    if (pathExists(info)) {
        // The path comes from settings or a project: append only to a capture of ours.
        if (!isCaptureFile(m_path, true))
            return fail(tr("%1 is not a bridge capture file").arg(m_path), error);
        fresh = info.size() == 0;
    }
    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text |
                    QIODevice::Unbuffered))
        return fail(tr("Cannot open %1: %2").arg(m_path, file->errorString()), error);
    m_file = std::move(file);
    if (fresh) {
        const QByteArray header =
            BridgeLog::formatHeader(m_linkName, m_endA, m_endB, QDateTime::currentDateTime())
                .toUtf8();
        QString reason;
        if (!FileWrite::appendWhole(*m_file, header, &reason)) {
            before.takeBack();
            return fail(tr("Cannot write %1: %2").arg(m_path, reason), error);
        }
    }
    return true;
}

bool BridgeLogWriter::writePending(QString *error)
{
    const QByteArray bytes = m_pending.toUtf8();
    QString reason;
    // A line cut short stays out of the file: what the disk could not take is taken back.
    if (!FileWrite::appendWhole(*m_file, bytes, &reason))
        return fail(tr("Cannot write %1: %2").arg(m_path, reason), error);
    m_pending.clear();
    m_pendingLines = 0;
    return true;
}
