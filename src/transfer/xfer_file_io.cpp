/*
 * Reads the file being sent and stores the one being received. The source hands out blocks by
 * offset and remembers the size and time seen at opening, so a later change shows. The sink runs
 * open, then write for each piece, then commit or discard. Until commit or discard renames it,
 * received data sits only in a temporary file beside its destination. A sink method that fails on
 * the disk returns false and leaves the reason in the error text, which the session adds to its
 * own message.
 */
#include "transfer/xfer_file_io.h"

#include "port/file_write.h"
#include "transfer/xfer_safe_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Device times outside this window are treated as unknown: earlier than this, or more than
// kFutureMtimeSecs past the session's clock.
constexpr qint64 kEarliestMtime = 946684800;   // 2000-01-01 00:00:00 UTC
constexpr qint64 kFutureMtimeSecs = 315360000; // ten years
constexpr int kMaxNumbered = 9999;

QString couldNotWrite(const QString &path, const QString &reason)
{
    return QCoreApplication::translate("XferFileSink", "Could not write %1: %2").arg(path, reason);
}

// exists() follows links and reports false for a broken one, so the link itself is tested too.
// Without that a dangling link would look like a free name.
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// --- source ----------------------------------------------------------------------------

XferFileSource::~XferFileSource()
{
    close();
}

// A source can be opened again: the earlier file is closed and the error flag cleared. Size and
// modification time are recorded here once and are what stillIntact() compares against.
bool XferFileSource::open(const QString &path, QString *error)
{
    if (m_file.isOpen())
        m_file.close();
    m_error = false;
    m_path = path;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QCoreApplication::translate("XferFileSource", "Could not open %1: %2")
                         .arg(QFileInfo(path).fileName(), m_file.errorString());
        return false;
    }
    const QFileInfo info(path);
    m_size = info.size();
    m_modified = info.lastModified();
    return true;
}

XferFileMeta XferFileSource::meta() const
{
    XferFileMeta meta;
    meta.name = QFileInfo(m_path).fileName();
    meta.size = m_size;
    meta.mtime = m_modified.isValid() ? m_modified.toSecsSinceEpoch() : 0;
    return meta;
}

// An empty read counts as an error only before the recorded end. With a size of 1000, read(896,
// 128) returns 104 bytes and read(1000, 128) returns none without an error. The flag stays set
// until open() or close().
QByteArray XferFileSource::read(qint64 offset, qint32 length)
{
    if (!m_file.isOpen() || !m_file.seek(offset)) {
        m_error = true;
        return {};
    }
    QByteArray data = m_file.read(length);
    if (data.isEmpty() && offset < m_size)
        m_error = true;
    return data;
}

// Looks the path up afresh instead of asking the open handle, so a file replaced under the same
// name is noticed as well.
bool XferFileSource::stillIntact() const
{
    const QFileInfo info(m_path);
    return info.exists() && info.size() == m_size && info.lastModified() == m_modified;
}

void XferFileSource::close()
{
    if (m_file.isOpen())
        m_file.close();
    m_error = false;
}

// --- sink ------------------------------------------------------------------------------

XferFileSink::XferFileSink(const QString &folder, const QString &fallbackName, qint64 nowSecs)
    : m_folder(folder), m_fallbackName(fallbackName), m_nowSecs(nowSecs)
{}

// An open file here means neither commit nor discard finished with it, so what arrived is kept
// rather than deleted.
XferFileSink::~XferFileSink()
{
    if (m_file.isOpen() && !m_committed)
        discard(true);
}

qint64 XferFileSink::storageFreeSpace(const QString &folder)
{
    const QStorageInfo info(folder);
    if (!info.isValid() || !info.isReady())
        return -1;
    return info.bytesAvailable();
}

// A size below 1 (unknown or empty) passes unchecked, and so does a volume whose free space is
// reported as negative.
bool XferFileSink::checkFreeSpace(qint64 needed)
{
    if (needed < 1 || !m_freeSpace)
        return true;
    const qint64 available = m_freeSpace(m_folder);
    if (available < 0)
        return true;
    // The same as available >= needed + 1 MiB for whole bytes: a file of 1000 bytes needs 1049576
    // free.
    if (available > needed + 1048575)
        return true;
    const QStorageInfo info(m_folder);
    const QString volume = info.isValid() ? info.displayName() : m_folder;
    m_errorText =
        QCoreApplication::translate(
            "XferFileSink", "%1 has %2 MB free but the file needs %3 MB. Choose another location.")
            .arg(volume)
            .arg(available / 1048576)
            .arg(needed / 1048576);
    return false;
}

// Steps run from cheap to lasting: the name, the folder, the space, and only then the temporary
// file. A refusal for lack of space therefore leaves no file behind, though a missing folder may
// already have been created.
bool XferFileSink::open(const XferFileMeta &meta)
{
    if (m_file.isOpen())
        return false;
    const QString requested = meta.name.isEmpty() ? m_fallbackName : meta.name;
    m_safeName = xferSafeFileName(requested, m_nowSecs);
    // Stays empty when the name was usable as it came; the session reports a changed name only
    // when this is set.
    m_deviceName = m_safeName != requested ? requested : QString();
    if (!QFileInfo(m_folder).isDir() && !QDir().mkpath(m_folder)) {
        m_errorText = QCoreApplication::translate("XferFileSink", "The folder %1 does not exist.")
                          .arg(m_folder);
        return false;
    }
    if (!checkFreeSpace(meta.size))
        return false;
    if (!createPartFile())
        return false;
    m_committed = false;
    m_bytesWritten = 0;
    m_mtime = meta.mtime;
    // A time of 0 means none is applied at commit. A missing time arrives as 0 and falls below the
    // lower bound.
    if (m_mtime > m_nowSecs + kFutureMtimeSecs || m_mtime < kEarliestMtime)
        m_mtime = 0;
    return true;
}

// The first numbered name whose final file and temporary file are both free, with the
// temporary file created exclusively: an existing file or link of that name is never
// opened, truncated or followed, so another name is used instead.
bool XferFileSink::createPartFile()
{
    const QDir dir(m_folder);
    for (int n = 0; n <= kMaxNumbered; ++n) {
        // The final and temporary names share one number: if "a.bin" is taken, the next pair is "a
        // (1).bin" and ".a (1).bin.part".
        const QString name = xferNumberedName(m_safeName, n);
        const QString finalPath = dir.filePath(name);
        const QString partPath = dir.filePath(QStringLiteral(".%1.part").arg(name));
        if (occupied(finalPath) || occupied(partPath))
            continue;
        m_file.setFileName(partPath);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_finalPath = finalPath;
            m_partPath = partPath;
            m_nameTaken = n > 0;
            return true;
        }
        if (occupied(partPath))
            continue; // taken between the look and the creation
        // The name is still free, so the cause is something else, such as missing permission, and
        // trying further numbers would not help.
        m_errorText = QCoreApplication::translate("XferFileSink", "Could not create %1: %2")
                          .arg(partPath, m_file.errorString());
        return false;
    }
    m_errorText = QCoreApplication::translate("XferFileSink", "Could not create %1: %2")
                      .arg(dir.filePath(QStringLiteral(".%1.part").arg(m_safeName)),
                           QStringLiteral("no free name"));
    return false;
}

bool XferFileSink::write(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        return false;
    // A short write is asked for the rest once more, so the reason is the system's.
    QString reason;
    if (!FileWrite::writeAll(m_file, bytes, &reason)) {
        m_errorText = couldNotWrite(m_partPath, reason);
        return false;
    }
    m_bytesWritten += bytes.size();
    return true;
}

bool XferFileSink::renameToFree(const QString &name, QString *moved)
{
    const QDir dir(m_folder);
    for (int n = 0; n <= kMaxNumbered; ++n) {
        const QString target = dir.filePath(xferNumberedName(name, n));
        if (occupied(target))
            continue;
        // QFile::rename never replaces an existing file (on Linux it renames with
        // RENAME_NOREPLACE), so a name taken meanwhile makes it fail and we move on.
        if (QFile::rename(m_partPath, target)) {
            *moved = target;
            return true;
        }
        // The target is still free, so the rename failed for a reason another number would not
        // cure.
        if (!occupied(target))
            return false;
    }
    return false;
}

// A negative size means the length is unknown and everything written stays. On failure the
// temporary file remains, and discard() can still be called to keep or remove it.
bool XferFileSink::commit(qint64 size)
{
    if (!m_file.isOpen())
        return false;
    QString reason;
    if (!FileWrite::flush(m_file, &reason)) {
        m_errorText = couldNotWrite(m_partPath, reason);
        return false;
    }
    // Block protocols pad the last block. A file of 1000 bytes sent in 128-byte blocks arrives as
    // 1024 and is cut back to 1000; a shorter file is never extended.
    if (size >= 0 && m_bytesWritten > size) {
        if (!m_file.resize(size)) {
            m_errorText = couldNotWrite(m_partPath, m_file.errorString());
            return false;
        }
        m_bytesWritten = size;
    }
    // The file must be closed before the rename, because Windows refuses to rename one that is
    // held open like this.
    m_file.close();
    const QString wanted = QFileInfo(m_finalPath).fileName();
    QString moved;
    if (!renameToFree(QFileInfo(m_finalPath).fileName(), &moved)) {
        m_keptPath = m_partPath;
        m_errorText = QCoreApplication::translate(
                          "XferFileSink", "The file was received but could not be renamed to %1.")
                          .arg(m_finalPath);
        return false;
    }
    // The name was free at opening but has been taken since. Numbering starts again from the
    // chosen name, so "a (1).bin" becomes "a (1) (1).bin".
    if (QFileInfo(moved).fileName() != wanted)
        m_nameTaken = true;
    m_finalPath = moved;
    if (m_mtime > 0) {
        // Set after the last write, which would otherwise update the time again. Failure here is
        // ignored: the contents are already in place.
        QFile final(m_finalPath);
        if (final.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            final.setFileTime(QDateTime::fromSecsSinceEpoch(m_mtime),
                              QFileDevice::FileModificationTime);
    }
    m_committed = true;
    return true;
}

// Also works after a failed commit, when the file is closed but the temporary one still exists.
// After a successful commit it does nothing, so the finished file cannot be removed through it.
void XferFileSink::discard(bool keep)
{
    if (m_committed)
        return;
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
    if (m_partPath.isEmpty() || !QFileInfo::exists(m_partPath))
        return;
    if (!keep) {
        QFile::remove(m_partPath);
        return;
    }
    QString moved;
    // "a.bin" is kept as "a.bin.partial", or "a.bin (1).partial" if that is taken. If no rename
    // succeeds, the kept path is the temporary file itself.
    const QString name = QFileInfo(m_finalPath).fileName() + QStringLiteral(".partial");
    m_keptPath = renameToFree(name, &moved) ? moved : m_partPath;
}
