#include "port/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace FileWrite {

namespace {

// Whether a device's error text says nothing: empty, or the text every device starts with
// ("Unknown error", in the language in use).
bool namesNoCause(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("Unknown error") ||
           text == QFile().errorString();
}

// The file a path names, through symbolic links: a save-file replaces that one.
QString linkTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// Whether the save-file's temporary name beside the file (its name and seven bytes more)
// is longer than the folder's file system allows: its commit would fail.
bool tooLongForSaveFile(const QString &path)
{
#if defined(Q_OS_UNIX)
    const QFileInfo info(path);
    long longest = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = 255;
    return QFile::encodeName(info.fileName()).size() + 7 > longest;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace

QString failureReason(const QIODevice &device, int systemError)
{
    const QString own = device.errorString();
    if (!namesNoCause(own) || systemError == 0)
        return own;
    return qt_error_string(systemError);
}

bool writeAll(QIODevice &device, QByteArrayView bytes, QString *reason)
{
    qsizetype done = 0;
    int refusals = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = device.write(bytes.data() + done, bytes.size() - done);
        const int systemError = errno;
        // A short write comes back here with the rest, which then fails with the cause (or
        // is refused a second time in a row).
        if (n < 0 || (n == 0 && ++refusals == 2)) {
            if (reason)
                *reason = failureReason(device, systemError);
            return false;
        }
        if (n > 0)
            refusals = 0;
        done += qsizetype(n);
    }
    return true;
}

bool flush(QFileDevice &file, QString *reason)
{
    int systemError = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        errno = 0;
        if (file.flush())
            return true;
        systemError = errno;
        // The first failure after a short write leaves the rest in the buffer without a
        // cause; the second names it.
        if (!namesNoCause(file.errorString()))
            break;
    }
    if (reason)
        *reason = failureReason(file, systemError);
    return false;
}

bool commit(QSaveFile &file, QString *reason)
{
    if (!flush(file, reason)) {
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (file.commit())
        return true;
    // A rename the system refused leaves "Unknown error" on the file; errno names it.
    if (reason)
        *reason = failureReason(file, errno);
    return false;
}

QString growthRefusal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    QString reason;
    if (writeAll(file, QByteArray(65536, '\0'), &reason))
        return QString();
    return reason;
}

AppendMark::AppendMark(const QString &path) : m_path(path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        m_regular = info.isFile();
        m_end = info.size();
    }
}

bool AppendMark::takeBack() const
{
    if (!m_regular)
        return false;
    if (m_end < 0)
        return QFile::remove(m_path) || !QFileInfo::exists(m_path);
    return QFile::resize(m_path, m_end);
}

bool appendWhole(QFileDevice &file, QByteArrayView bytes, QString *reason)
{
    const AppendMark mark(file.fileName());
    if (writeAll(file, bytes, reason) && flush(file, reason))
        return true;
    mark.takeBack();
    return false;
}

Target::Target(const QString &path)
{
    const QFileInfo info(path);
    m_direct = info.exists() && !info.isFile() && !info.isDir();
    if (m_direct) {
        m_file = std::make_unique<QFile>(path);
    } else if (const QString target = linkTarget(path); tooLongForSaveFile(target)) {
        m_path = target;
        m_file = std::make_unique<QFile>();
    } else {
        m_file = std::make_unique<QSaveFile>(path);
    }
}

Target::~Target()
{
    cancel();
}

bool Target::open(QString *reason)
{
    if (!m_path.isEmpty())
        return openShortNamed(reason);
    if (m_file->open(QIODevice::WriteOnly))
        return true;
    if (reason)
        *reason = m_file->errorString();
    return false;
}

bool Target::openShortNamed(QString *reason)
{
    auto &file = static_cast<QFile &>(*m_file);
    const QFileInfo target(m_path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            QStringLiteral(".pelorin-%1.new")
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        file.setFileName(target.absoluteDir().filePath(name));
        // Made new, never an existing file opened: the name is taken again when it is there.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_temporary = file.fileName();
            // As a save-file does: the new file has the permissions of the one it replaces.
            if (target.exists())
                file.setPermissions(QFile::permissions(m_path));
            return true;
        }
        if (!QFileInfo::exists(file.fileName()))
            break;
    }
    if (reason)
        *reason = file.errorString();
    return false;
}

bool Target::commit(QString *reason)
{
    if (!m_temporary.isEmpty()) {
        auto &file = static_cast<QFile &>(*m_file);
        bool done = flush(file, reason);
#if defined(Q_OS_UNIX)
        // On the disk before it takes the old file's place, as a save-file does; a file
        // system that cannot sync (EINVAL) has nothing more to write.
        if (done && ::fsync(file.handle()) != 0 && errno != EINVAL) {
            done = false;
            if (reason)
                *reason = qt_error_string(errno);
        }
#endif
        file.close();
        // One rename replaces the old file with the whole new one.
        if (done && std::rename(QFile::encodeName(m_temporary).constData(),
                                QFile::encodeName(m_path).constData()) != 0) {
            done = false;
            if (reason)
                *reason = qt_error_string(errno);
        }
        if (!done)
            QFile::remove(m_temporary);
        m_temporary.clear();
        return done;
    }
    if (!m_direct)
        return FileWrite::commit(static_cast<QSaveFile &>(*m_file), reason);
    const bool flushed = flush(*m_file, reason);
    m_file->close();
    return flushed;
}

void Target::cancel()
{
    if (!m_temporary.isEmpty()) {
        m_file->close();
        QFile::remove(m_temporary);
        m_temporary.clear();
        return;
    }
    if (!m_file->isOpen())
        return;
    if (m_direct)
        m_file->close();
    else
        static_cast<QSaveFile &>(*m_file).cancelWriting();
}

bool writeFile(const QString &path, QByteArrayView bytes, QString *reason)
{
    Target file(path);
    return file.open(reason) && writeAll(file.device(), bytes, reason) && file.commit(reason);
}

} // namespace FileWrite
