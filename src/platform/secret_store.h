#pragma once

#include <QString>

#include <memory>

// Where the program keeps a secret that must outlive the process (the account's refresh
// token): never in the settings store. Each secret has a name; a store holds one text per
// name. Reads and writes are synchronous and short; none of them asks the user anything.
class SecretStore
{
public:
    virtual ~SecretStore();

    // The secret stored under `name`; empty when there is none or it cannot be read.
    virtual QString read(const QString &name) = 0;
    // Stores `secret` under `name` (an empty one removes it); false when the store refused.
    virtual bool write(const QString &name, const QString &secret) = 0;
    virtual void remove(const QString &name) = 0;

    // The store for the per-user settings store at `settingsFile`: the desktop's Secret
    // Service when one answers with an unlocked default collection, else owner-only files
    // in the folder of `settingsFile`.
    static std::unique_ptr<SecretStore> forSettingsFile(const QString &settingsFile);
};

// The freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret. Items carry
// the settings file path as an attribute, so two settings stores never share a secret.
// It only uses an unlocked default collection, so it never raises an unlock prompt.
class SecretServiceStore : public SecretStore
{
public:
    explicit SecretServiceStore(const QString &settingsFile);
    // Whether a Secret Service answers on the session bus with an unlocked default
    // collection (asked once; a missing session bus answers false at once).
    bool available();

    QString read(const QString &name) override;
    bool write(const QString &name, const QString &secret) override;
    void remove(const QString &name) override;

private:
    QString m_settingsFile;
    int m_available = -1; // -1 not asked yet
};

// One file per secret beside the settings file ("<settings base name>.<name>"), created
// readable and writable by its owner only and replaced whole on every write.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(const QString &settingsFile);
    QString filePath(const QString &name) const;

    QString read(const QString &name) override;
    bool write(const QString &name, const QString &secret) override;
    void remove(const QString &name) override;

private:
    QString m_settingsFile;
};

// The Secret Service when it answers, else the files. Reading tries the service first and
// then the file; a write that the service takes removes the file copy, so a secret left
// in a file from a start without a keyring moves into the keyring at its next write.
class PreferredSecretStore : public SecretStore
{
public:
    PreferredSecretStore(std::unique_ptr<SecretServiceStore> service,
                         std::unique_ptr<FileSecretStore> file);

    QString read(const QString &name) override;
    bool write(const QString &name, const QString &secret) override;
    void remove(const QString &name) override;

private:
    std::unique_ptr<SecretServiceStore> m_service;
    std::unique_ptr<FileSecretStore> m_file;
};
