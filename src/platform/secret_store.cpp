/*
 * Keeps named secrets in files beside the settings file and joins that store to the desktop
 * keyring behind one interface. The joined store asks available() before it calls the keyring, and
 * turns to the file when a read comes back empty or a write is refused. The file copy is deleted
 * only after the keyring has accepted the new secret.
 */
#include "platform/secret_store.h"

#include "port/file_write.h"
#include "port/utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SecretStore::~SecretStore() = default;

std::unique_ptr<SecretStore> SecretStore::forSettingsFile(const QString &settingsFile)
{
    return std::make_unique<PreferredSecretStore>(
        std::make_unique<SecretServiceStore>(settingsFile),
        std::make_unique<FileSecretStore>(settingsFile));
}

FileSecretStore::FileSecretStore(const QString &settingsFile) : m_settingsFile(settingsFile) {}

QString FileSecretStore::filePath(const QString &name) const
{
    // Only the last suffix is dropped: settings at /home/u/app.v2.conf and the name "token" give
    // /home/u/app.v2.token.
    const QFileInfo info(m_settingsFile);
    return info.absoluteDir().filePath(info.completeBaseName() + QLatin1Char('.') + name);
}

QString FileSecretStore::read(const QString &name)
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool FileSecretStore::write(const QString &name, const QString &secret)
{
    if (secret.isEmpty()) {
        remove(name);
        return true;
    }
    const QString path = filePath(name);
    // mkpath also succeeds when the folder already exists; without it, a write before the folder
    // is created would fail.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written whole: a new secret cut short by a full disk would replace the old one with
    // neither.
    FileWrite::Target file(path);
    QString reason;
    if (!file.open(&reason)) {
        qCWarning(lcCloud).noquote() << "Cannot write" << path << reason;
        return false;
    }
    // Narrow the new file before a byte of the secret is in it (a device at the path is
    // written as it is and keeps its own permissions).
    if (!file.inPlace())
        file.device().setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The short circuit keeps commit from running after an incomplete write.
    if (!FileWrite::writeAll(file.device(), secret.toUtf8(), &reason) || !file.commit(&reason)) {
        qCWarning(lcCloud).noquote() << "Cannot write" << path << reason;
        return false;
    }
    return true;
}

void FileSecretStore::remove(const QString &name)
{
    QFile::remove(filePath(name));
}


PreferredSecretStore::PreferredSecretStore(std::unique_ptr<SecretServiceStore> service,
                                           std::unique_ptr<FileSecretStore> file)
    : m_service(std::move(service)), m_file(std::move(file))
{}

QString PreferredSecretStore::read(const QString &name)
{
    if (m_service->available()) {
        const QString secret = m_service->read(name);
        // Empty means either no item or a failed lookup, and both go on to the file.
        if (!secret.isEmpty())
            return secret;
    }
    return m_file->read(name);
}

bool PreferredSecretStore::write(const QString &name, const QString &secret)
{
    if (m_service->available() && m_service->write(name, secret)) {
        // An empty secret gets here too: the keyring's write removes its item and returns true,
        // then the file copy goes.
        m_file->remove(name);
        return true;
    }
    return m_file->write(name, secret);
}

void PreferredSecretStore::remove(const QString &name)
{
    if (m_service->available())
        m_service->remove(name);
    // Removed whether or not the keyring was asked, because read would otherwise fall through to
    // this copy and bring the secret back.
    m_file->remove(name);
}

