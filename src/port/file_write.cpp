#include "port/file_write.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace FileWrite {

namespace {

// Whether a device's error text says nothing: empty, or the text every device starts with
// ("Unknown error", in the language in use).
bool namesNoCause(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("Unknown error") ||
           text == QFile().errorString();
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
    if (file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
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

Target::Target(const QString &path)
{
    const QFileInfo info(path);
    m_direct = info.exists() && !info.isFile() && !info.isDir();
    if (m_direct)
        m_file = std::make_unique<QFile>(path);
    else
        m_file = std::make_unique<QSaveFile>(path);
}

Target::~Target()
{
    cancel();
}

bool Target::open(QString *reason)
{
    if (m_file->open(QIODevice::WriteOnly))
        return true;
    if (reason)
        *reason = m_file->errorString();
    return false;
}

bool Target::commit(QString *reason)
{
    if (!m_direct)
        return FileWrite::commit(static_cast<QSaveFile &>(*m_file), reason);
    const bool flushed = flush(*m_file, reason);
    m_file->close();
    return flushed;
}

void Target::cancel()
{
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
