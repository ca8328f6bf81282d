#include "port/settings_file.h"

#include "port/config.h"
#include "port/file_write.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace SettingsFile {

namespace {

bool failed(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

QString cutShort()
{
    return QCoreApplication::translate("SettingsFile",
                                       "The settings could not be written completely.");
}

// The bytes of a regular file, or false with the reason. Nothing else has any: a device
// such as /dev/full would never stop giving bytes.
bool readBytes(const QString &path, QByteArray *bytes, QString *reason)
{
    if (!QFileInfo(path).isFile())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(reason, file.errorString());
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(reason, file.errorString());
    return true;
}

// Whether the INI text the settings API wrote holds `keys` keys: a file it wrote whole
// ends with a line break (a value's own breaks are escaped) and has one line per key
// beside its section headers and the empty lines between sections (a key's '[' is
// escaped). A cut leaves the start of the text, so it lacks the last break or some keys.
bool textHoldsKeys(QByteArrayView text, qsizetype keys)
{
    if (text.isEmpty())
        return keys == 0;
    if (!text.endsWith('\n'))
        return false;
    qsizetype lines = 0;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = text.indexOf('\n', at);
        const QByteArrayView line = text.sliced(at, end - at);
        if (!line.isEmpty() && line != "\r" && !line.startsWith('['))
            ++lines;
        at = end + 1;
    }
    return lines == keys;
}

// Whether a write of the settings API may have been cut short just now. The API checks
// each of its writes but the last, which leaves its buffer at the commit; that one only a
// disk that fills or the file-size limit cuts short. So: the file reached the limit, or
// the disk takes no 64 KiB more.
bool mayBeCut(const QString &path, qint64 size)
{
#if defined(Q_OS_UNIX)
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        quint64(size) >= quint64(limit.rlim_cur))
        return true;
#endif
    QTemporaryFile probe(QFileInfo(path).absolutePath() + QStringLiteral("/.pelorin-XXXXXX"));
    return !probe.open() || !FileWrite::writeAll(probe, QByteArray(65536, '\0')) ||
           !FileWrite::flush(probe);
}

// Whether `bytes`, what the settings object just wrote to its file, hold all it holds. The
// keys are counted (a pass over every key) only where the write may have been cut short.
bool wholeText(const QSettings &settings, const QByteArray &bytes)
{
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        return false;
    if (!bytes.isEmpty() && !mayBeCut(settings.fileName(), bytes.size()))
        return true;
    return textHoldsKeys(bytes, settings.allKeys().size());
}

} // namespace

bool writtenWhole(const QSettings &settings)
{
    QByteArray bytes;
    return readBytes(settings.fileName(), &bytes, nullptr) && wholeText(settings, bytes);
}

namespace {

// The whole write; `held`, when given, is the content to start from instead of the file's.
bool writeWhole(const QString &path, const QSettings *held,
                const std::function<void(QSettings &)> &write, QString *reason)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/pelorin-write-XXXXXX"));
    if (!scratch.isValid())
        return failed(reason, scratch.errorString());

    // The current content first: keys the writer does not write stay in the file.
    QByteArray current;
    if (!held && !readBytes(path, &current, reason))
        return false;
    const QString draft = scratch.filePath(QStringLiteral("draft.ini"));
    if (!current.isEmpty()) {
        QFile copy(draft);
        QString why;
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return failed(reason, copy.errorString());
        if (!FileWrite::writeAll(copy, current, &why))
            return failed(reason, why);
    }

    QByteArray bytes;
    bool whole = false;
    {
        QSettings settings(draft, QSettings::IniFormat);
        if (held) {
            const QStringList heldKeys = held->allKeys();
            for (const QString &key : heldKeys)
                settings.setValue(key, held->value(key));
        }
        write(settings);
        settings.sync();
        if (settings.status() == QSettings::FormatError)
            return failed(reason,
                          QCoreApplication::translate("SettingsFile", "%1 is not a settings file.")
                              .arg(QDir::toNativeSeparators(path)));
        // An error the API did notice left the draft as it was before the write.
        if (!readBytes(draft, &bytes, reason))
            return false;
        whole = settings.status() == QSettings::NoError && wholeText(settings, bytes);
    }
    if (!whole) {
        const QString why = FileWrite::growthRefusal(draft);
        return failed(reason, why.isEmpty() ? cutShort() : why);
    }

    QDir().mkpath(QFileInfo(path).absolutePath());
    const QDateTime before = QFileInfo(path).lastModified();
    QString why;
    if (!FileWrite::writeFile(path, bytes, &why))
        return failed(reason, why);
    // The settings API takes a file of the size and time it read before for the same file,
    // and keeps what it read: a new file of the old size written within the same
    // millisecond would stay unseen by the settings objects of this process.
    const QFileInfo written(path);
    if (before.isValid() && written.isFile() && written.lastModified() <= before) {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(before.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return true;
}

} // namespace

bool writeIni(const QString &path, const std::function<void(QSettings &)> &write, QString *reason)
{
    return writeWhole(path, nullptr, write, reason);
}

QString storePath()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication))
        .fileName();
}

bool writeStore(const std::function<void(QSettings &)> &write, QString *reason)
{
    QSettings store(QString::fromLatin1(AppId::kOrganisation),
                    QString::fromLatin1(AppId::kApplication));
    // The user's own file alone: values of the system-wide files stay out of it.
    store.setFallbacksEnabled(false);
    store.sync();
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // There the store is the registry or a property list, not an INI file: written in
    // place, and only the settings API's status tells of a failure.
    write(store);
    store.sync();
    if (store.status() == QSettings::NoError)
        return true;
    return failed(reason, cutShort());
#else
    // A write of the settings API earlier in this run that a full disk cut short left the
    // file without keys the store still holds: those are what the store is written from.
    if (!writeWhole(store.fileName(), writtenWhole(store) ? nullptr : &store, write, reason))
        return false;
    // Every settings object of the process on the store reads the new file.
    store.sync();
    return true;
#endif
}

namespace {

FailureHandler &failureHandler()
{
    static FailureHandler handler;
    return handler;
}

bool sameFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

void setFailureHandler(FailureHandler handler)
{
    failureHandler() = std::move(handler);
}

bool update(QSettings &settings, const std::function<void(QSettings &)> &write, QString *reason)
{
    const QString group = settings.group();
    const auto inGroup = [&](QSettings &target) {
        if (!group.isEmpty())
            target.beginGroup(group);
        write(target);
        if (!group.isEmpty())
            target.endGroup();
    };
    QString why;
    bool written = false;
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    const bool iniFile = settings.format() == QSettings::IniFormat;
#else
    const bool iniFile =
        settings.format() == QSettings::IniFormat || settings.format() == QSettings::NativeFormat;
#endif
    if (!iniFile) {
        // The registry, a property list or a format of its own: only in place.
        write(settings);
        settings.sync();
        written = settings.status() == QSettings::NoError;
        if (!written)
            why = cutShort();
    } else {
        // Values set on the object itself (code should set none) reach its file first, the
        // settings API's way, so that the whole write starts from them.
        settings.sync();
        written = sameFile(settings.fileName(), storePath())
                      ? writeStore(inGroup, &why)
                      : writeIni(settings.fileName(), inGroup, &why);
        settings.sync();
    }
    if (written)
        return true;
    if (reason)
        *reason = why;
    else if (failureHandler())
        failureHandler()(settings.fileName(), why);
    else
        qWarning().noquote() << "Settings cannot be saved to" << settings.fileName() << ":" << why;
    return false;
}

bool setValue(QSettings &settings, const QString &key, const QVariant &value, QString *reason)
{
    return update(
        settings, [&](QSettings &s) { s.setValue(key, value); }, reason);
}

bool setStoreValue(const QString &key, const QVariant &value, QString *reason)
{
    QSettings store(QString::fromLatin1(AppId::kOrganisation),
                    QString::fromLatin1(AppId::kApplication));
    return setValue(store, key, value, reason);
}

QString storeProblem()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return QString();
#else
    const QString path = storePath();
    QFile file(path);
    if (file.exists()) {
        // Opened for appending and closed at once: nothing changes.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return file.errorString();
        file.close();
    }
    // The nearest folder that exists: the store's own, or where it would be made.
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (!QFileInfo(folder).isDir()) {
        // A file where a folder must be: the system names it, and nothing is made.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return file.errorString();
        file.close();
        file.remove();
        return QString();
    }
    // A whole write puts a new file beside the store and renames it.
    QTemporaryFile probe(folder + QStringLiteral("/.pelorin-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    return QString();
#endif
}

} // namespace SettingsFile
