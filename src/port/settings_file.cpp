#include "port/settings_file.h"

#include "port/config.h"
#include "port/file_write.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>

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

// Whether the text the settings API wrote holds the keys it was meant to: its lines all end
// with a line break (a value's own breaks are escaped), and read back afresh it gives the
// same keys. A file cut at a line end loses keys; one cut inside a line lacks the break.
bool holdsKeys(const QString &path, const QByteArray &bytes, const QStringList &keys)
{
    if (bytes.isEmpty())
        return keys.isEmpty();
    if (!bytes.endsWith('\n'))
        return false;
    // A path no settings object of this process has seen: the API's cache of a file it
    // wrote would answer with what it meant to write, not with what the file holds.
    QSettings back(path, QSettings::IniFormat);
    return back.status() == QSettings::NoError && back.allKeys() == keys;
}

} // namespace

bool writeIni(const QString &path, const std::function<void(QSettings &)> &write, QString *reason)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/pelorin-settings-XXXXXX"));
    if (!scratch.isValid())
        return failed(reason, scratch.errorString());

    // The file's current content first: keys the writer does not write stay in the file.
    QByteArray current;
    if (!readBytes(path, &current, reason))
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

    QStringList keys;
    {
        QSettings settings(draft, QSettings::IniFormat);
        write(settings);
        settings.sync();
        if (settings.status() == QSettings::FormatError)
            return failed(reason,
                          QCoreApplication::translate("SettingsFile", "%1 is not a settings file.")
                              .arg(QDir::toNativeSeparators(path)));
        keys = settings.allKeys();
    }

    // Read back under a new name, then checked.
    const QString written = scratch.filePath(QStringLiteral("written.ini"));
    QByteArray bytes;
    if (QFileInfo::exists(draft) && !QFile::rename(draft, written))
        return failed(reason, cutShort());
    if (!readBytes(written, &bytes, reason))
        return false;
    if (!holdsKeys(written, bytes, keys)) {
        const QString why = FileWrite::growthRefusal(written);
        return failed(reason, why.isEmpty() ? cutShort() : why);
    }

    QDir().mkpath(QFileInfo(path).absolutePath());
    FileWrite::Target target(path);
    QString why;
    if (!target.open(&why) || !FileWrite::writeAll(target.device(), bytes, &why) ||
        !target.commit(&why))
        return failed(reason, why);
    return true;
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
    return writeIni(store.fileName(), write, reason);
#endif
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
