/*
 * Stores, finds and clears secrets in the desktop keyring through libsecret's blocking calls. An
 * item is identified by two attributes, the settings file path and the secret's name, so the three
 * operations must pass the same pair with the same schema. Errors are logged here and reach the
 * caller only as an empty text or false. The operations do not check available() themselves; the
 * caller asks it first.
 */
#include "platform/secret_store.h"

#include "port/utility.h"

#include <QByteArray>

// GLib's D-Bus headers name a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace {

// The static object gives the calls one schema that outlives them. Its attribute names must match
// the "store" and "name" keys in the argument lists below.
const SecretSchema *schema()
{
    // The attribute list ends at the first entry without a name; the rest stays zero.
    static const SecretSchema s = {
        "com.kelvane.Pelorin.Secret",
        SECRET_SCHEMA_NONE,
        {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"name", SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Takes a GError, logs it and frees it.
void logError(const char *what, GError *error)
{
    // Callers pass their error unconditionally; null means that the call reported none.
    if (!error)
        return;
    qCDebug(lcCloud).noquote() << "Secret Service" << what << QString::fromUtf8(error->message);
    g_error_free(error);
}

} // namespace

SecretServiceStore::SecretServiceStore(const QString &settingsFile) : m_settingsFile(settingsFile)
{}

bool SecretServiceStore::available()
{
    if (m_available >= 0)
        return m_available == 1;
    // Set before asking, so every early return leaves a final "no". A keyring unlocked later is
    // not noticed by this object.
    m_available = 0;
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        logError("not reachable:", error);
        return false;
    }
    SecretCollection *collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (collection) {
        m_available = secret_collection_get_locked(collection) ? 0 : 1;
        if (m_available == 0)
            qCDebug(lcCloud) << "Secret Service: the default collection is locked";
        // Both objects are owned references; only the answer is kept.
        g_object_unref(collection);
    } else {
        logError("has no default collection:", error);
    }
    g_object_unref(service);
    return m_available == 1;
}

QString SecretServiceStore::read(const QString &name)
{
    // These arrays must stay alive through the call, which gets bare pointers into them. The
    // closing nullptr ends the attribute list.
    const QByteArray store = m_settingsFile.toUtf8();
    const QByteArray key = name.toUtf8();
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(
        schema(), nullptr, &error, "store", store.constData(), "name", key.constData(), nullptr);
    logError("lookup failed:", error);
    // Null without an error simply means that no item matched.
    if (!secret)
        return {};
    const QString text = QString::fromUtf8(secret);
    // Freed with libsecret's own function, which wipes the memory first, so the text has to be
    // copied before this.
    secret_password_free(secret);
    return text;
}

bool SecretServiceStore::write(const QString &name, const QString &secret)
{
    if (secret.isEmpty()) {
        remove(name);
        return true;
    }
    const QByteArray store = m_settingsFile.toUtf8();
    const QByteArray key = name.toUtf8();
    // The label is for people browsing the keyring; lookups go by the attributes alone.
    const QByteArray label = QStringLiteral("Pelorin %1 (%2)").arg(name, m_settingsFile).toUtf8();
    const QByteArray value = secret.toUtf8();
    GError *error = nullptr;
    // An item with the same attributes is replaced, so a name keeps a single secret.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr, &error,
        "store", store.constData(), "name", key.constData(), nullptr);
    logError("store failed:", error);
    return stored;
}

void SecretServiceStore::remove(const QString &name)
{
    const QByteArray store = m_settingsFile.toUtf8();
    const QByteArray key = name.toUtf8();
    GError *error = nullptr;
    // The result is ignored because false also means that nothing matched; only a real error is
    // logged.
    secret_password_clear_sync(schema(), nullptr, &error, "store", store.constData(), "name",
                               key.constData(), nullptr);
    logError("clear failed:", error);
}

