/*
 * Turns a StandinState into five JSON documents and back, and moves them between memory and one
 * folder. save walks kFiles, takes each object from toJson and commits that file before it starts
 * the next; load walks the same list and lets fromJson fill one scratch state, which reaches the
 * caller after every file that exists has passed. The file name picks the branch in both
 * converters, so a field added on one side needs its counterpart on the other. The store itself
 * holds just the folder path. save does not create the folder, so prepare has to run first when it
 * may be missing.
 */
#include "standin_store.h"

#include "standin_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace standin {

namespace {

// Drives both load and save, so a name listed here is read and written. toJson and fromJson treat
// a name they do not test for as the settings file; a new entry therefore needs its own branch in
// both.
const QStringList kFiles{QStringLiteral("accounts.json"), QStringLiteral("tokens.json"),
                         QStringLiteral("sync.json"), QStringLiteral("shares.json"),
                         QStringLiteral("settings.json")};
// Mode 0600 on Unix. prepare adds the execute bit for the folder, which a directory needs before
// its files can be reached.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Reads a whole number, giving the fallback when wholeNumber yields no value. toJson writes some
// figures as decimal texts and others as JSON numbers, and both kinds are read back through here,
// so wholeNumber has to accept both.
qint64 number(const QJsonObject &object, const char *key, qint64 fallback = 0)
{
    return wholeNumber(object.value(QLatin1String(key))).value_or(fallback);
}

// A missing member or one that is not a string comes back as an empty string, not as an error. A
// caller that needs the value has to test for that, as fromJson does with an account's email.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// The member names here have to match those in shareFromJson. A name changed on one side alone
// makes that field read as its fallback after a restart, with no error.
QJsonObject shareToJson(const Share &share)
{
    QJsonArray guests;
    for (const QString &name : share.webGuests)
        guests.append(name);
    return {{QStringLiteral("id"), share.id},
            {QStringLiteral("code"), share.code},
            {QStringLiteral("account"), share.accountId},
            {QStringLiteral("cid"), share.cid},
            {QStringLiteral("device_name"), share.deviceName},
            {QStringLiteral("session_id"), share.sessionId},
            {QStringLiteral("port_key"), share.portKey},
            {QStringLiteral("port_name"), share.portName},
            {QStringLiteral("label"), share.label},
            {QStringLiteral("passcode_hash"), share.passcodeHash},
            {QStringLiteral("created_at"), share.createdAt},
            {QStringLiteral("expires_at"), share.expiresAt},
            {QStringLiteral("web"), share.web},
            {QStringLiteral("relay"), share.relay},
            {QStringLiteral("wrong_passcodes"), share.wrongPasscodes},
            {QStringLiteral("web_guests"), guests}};
}

// Accepts whatever it is given: a missing member becomes empty text, zero or the default named
// beside it, so this cannot fail.
Share shareFromJson(const QJsonObject &json)
{
    Share share;
    share.id = text(json, "id");
    share.code = text(json, "code");
    share.accountId = number(json, "account");
    share.cid = text(json, "cid");
    share.deviceName = text(json, "device_name");
    share.sessionId = text(json, "session_id");
    share.portKey = text(json, "port_key");
    share.portName = text(json, "port_name");
    share.label = text(json, "label");
    share.passcodeHash = text(json, "passcode_hash");
    share.createdAt = number(json, "created_at");
    share.expiresAt = number(json, "expires_at");
    share.web = text(json, "web");
    // Without the member a share counts as relayed, the same default as in the Share struct.
    share.relay = json.value(QStringLiteral("relay")).toBool(true);
    share.wrongPasscodes = int(number(json, "wrong_passcodes"));
    for (const QJsonValue &name : json.value(QStringLiteral("web_guests")).toArray())
        share.webGuests.append(name.toString());
    return share;
}

} // namespace

StandinStore::StandinStore(const QString &folder) : m_folder(folder) {}

// Leaves a folder that already exists as it is, permissions included. Missing parent folders are
// made too, but the owner-only mode is set on the last one alone. error is written on failure only
// and must point to a string.
bool StandinStore::prepare(QString *error)
{
    QDir dir(m_folder);
    if (dir.exists())
        return true;
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("Cannot make the data folder %1").arg(m_folder);
        return false;
    }
    QFile::setPermissions(m_folder, kOwnerOnly | QFileDevice::ExeOwner);
    return true;
}

// Builds the whole content of one file from the state, without touching the disk. Map keys are not
// written for accounts, devices, sync items and shares, as fromJson rebuilds them from the
// records' own fields.
QJsonObject StandinStore::toJson(const StandinState &state, const QString &file)
{
    // fromJson refuses a file unless both members match, so a change to either value has to be
    // made there as well, or the files written here cannot be loaded again.
    QJsonObject json{{QStringLiteral("format"), QStringLiteral("pelorin-cloud-standin")},
                     {QStringLiteral("version"), 1}};
    if (file == QLatin1String("accounts.json")) {
        QJsonArray accounts;
        // The map key is dropped and the account returns under its own id, so key and id must
        // agree. The same holds for each device and its cid.
        for (const Account &account : state.accounts) {
            QJsonArray devices;
            for (const Device &device : account.devices)
                devices.append(QJsonObject{{QStringLiteral("cid"), device.cid},
                                           {QStringLiteral("name"), device.name},
                                           {QStringLiteral("client_version"), device.clientVersion},
                                           {QStringLiteral("bound_at"), device.boundAt}});
            // Months stay as object keys, giving for example "2024-05": {"up": "1024", "down":
            // "0"}.
            QJsonObject traffic;
            for (auto it = account.traffic.begin(); it != account.traffic.end(); ++it)
                // Texts keep 64-bit figures exact beyond what a JSON number holds.
                traffic.insert(it.key(),
                               QJsonObject{{QStringLiteral("up"), QString::number(it->up)},
                                           {QStringLiteral("down"), QString::number(it->down)}});
            accounts.append(QJsonObject{
                {QStringLiteral("id"), account.id},
                {QStringLiteral("email"), account.email},
                {QStringLiteral("username"), account.username},
                {QStringLiteral("password_hash"), account.passwordHash},
                {QStringLiteral("confirmed"), account.confirmed},
                {QStringLiteral("created_at"), account.createdAt},
                {QStringLiteral("devices"), devices},
                {QStringLiteral("traffic"), traffic},
                {QStringLiteral("up_free_limit"), QString::number(account.upFreeLimit)},
                {QStringLiteral("down_free_limit"), QString::number(account.downFreeLimit)},
                {QStringLiteral("purchased_bytes"), QString::number(account.purchasedBytes)},
                {QStringLiteral("enforced"), account.quotaEnforced}});
        }
        json.insert(QStringLiteral("accounts"), accounts);
        json.insert(QStringLiteral("next_account_id"), state.nextAccountId);
    } else if (file == QLatin1String("tokens.json")) {
        QJsonArray tokens;
        for (const TokenPair &pair : state.tokens)
            tokens.append(QJsonObject{
                {QStringLiteral("access_sha256"), QString::fromLatin1(pair.accessHash)},
                {QStringLiteral("refresh_sha256"), QString::fromLatin1(pair.refreshHash)},
                {QStringLiteral("account"), pair.accountId},
                {QStringLiteral("cid"), pair.cid},
                {QStringLiteral("access_expires_at"), pair.accessExpiresAt},
                {QStringLiteral("refresh_expires_at"), pair.refreshExpiresAt}});
        json.insert(QStringLiteral("tokens"), tokens);
    } else if (file == QLatin1String("sync.json")) {
        QJsonArray items;
        // Flattens the nested map into one array, with the account id repeated in each item. An
        // account without items leaves no trace here, and its entry in the map is absent after
        // loading.
        for (auto account = state.sync.begin(); account != state.sync.end(); ++account) {
            for (const SyncItem &item : *account)
                items.append(QJsonObject{{QStringLiteral("account"), account.key()},
                                         {QStringLiteral("namespace"), item.ns},
                                         {QStringLiteral("item_key"), item.key},
                                         {QStringLiteral("revision"), item.revision},
                                         {QStringLiteral("payload"), item.payload},
                                         {QStringLiteral("updated_at"), item.updatedAt}});
        }
        json.insert(QStringLiteral("items"), items);
    } else if (file == QLatin1String("shares.json")) {
        QJsonArray shares;
        for (const Share &share : state.shares)
            shares.append(shareToJson(share));
        QJsonArray revoked;
        // The array keeps the list's order and fromJson appends in that order, so the newest entry
        // is still last after a restart.
        for (const RevokedShare &entry : state.revoked)
            revoked.append(QJsonObject{{QStringLiteral("id"), entry.id},
                                       {QStringLiteral("account"), entry.accountId},
                                       {QStringLiteral("cid"), entry.cid},
                                       {QStringLiteral("port_key"), entry.portKey},
                                       {QStringLiteral("port_name"), entry.portName},
                                       {QStringLiteral("reason"), entry.reason},
                                       {QStringLiteral("revoked_at"), entry.revokedAt}});
        json.insert(QStringLiteral("shares"), shares);
        json.insert(QStringLiteral("revoked"), revoked);
    } else {
        // Indexed by the enumerator's value, so the order must follow RefreshMode: Omit is 1 and
        // gives "omit". A new enumerator without a text here would read past the end of the array,
        // and fromJson needs the same text to recognise it.
        static const char *modes[] = {"rotate", "omit", "null"};
        json.insert(QStringLiteral("hold_new_accounts"), state.holdNewAccounts);
        json.insert(QStringLiteral("access_lifetime"), state.accessLifetimeSeconds);
        json.insert(QStringLiteral("refresh_mode"),
                    QLatin1String(modes[static_cast<int>(state.refreshMode)]));
        json.insert(QStringLiteral("release"), state.release);
    }
    return json;
}

// Adds to what state already holds, so one state can gather all the files in turn. When it returns
// false, records read before the bad one may already be in state; load therefore passes a scratch
// object. A missing array reads as empty and is no error.
bool StandinStore::fromJson(const QString &file, const QJsonObject &json, StandinState *state)
{
    // A version that is not a number reads as 0 and fails here like any other mismatch.
    if (json.value(QStringLiteral("format")).toString() != QLatin1String("pelorin-cloud-standin") ||
        json.value(QStringLiteral("version")).toInt() != 1)
        return false;
    if (file == QLatin1String("accounts.json")) {
        for (const QJsonValue &value : json.value(QStringLiteral("accounts")).toArray()) {
            const QJsonObject object = value.toObject();
            Account account;
            account.id = number(object, "id");
            account.email = text(object, "email");
            account.username = text(object, "username");
            account.passwordHash = text(object, "password_hash");
            account.confirmed = object.value(QStringLiteral("confirmed")).toBool();
            account.createdAt = number(object, "created_at");
            for (const QJsonValue &d : object.value(QStringLiteral("devices")).toArray()) {
                const QJsonObject device = d.toObject();
                account.devices.insert(text(device, "cid"),
                                       {text(device, "cid"), text(device, "name"),
                                        text(device, "client_version"),
                                        number(device, "bound_at")});
            }
            const QJsonObject traffic = object.value(QStringLiteral("traffic")).toObject();
            for (auto it = traffic.begin(); it != traffic.end(); ++it)
                account.traffic.insert(
                    it.key(), {number(it->toObject(), "up"), number(it->toObject(), "down")});
            // The fallback is the value the new Account starts with, so a file without the member
            // gives the limit of 1 << 30 = 1073741824 bytes.
            account.upFreeLimit = number(object, "up_free_limit", account.upFreeLimit);
            account.downFreeLimit = number(object, "down_free_limit", account.downFreeLimit);
            account.purchasedBytes = number(object, "purchased_bytes");
            account.quotaEnforced = object.value(QStringLiteral("enforced")).toBool();
            // One account without a positive id or an email rejects the whole file. An array
            // element that is not an object is caught here too, since it reads as an empty object
            // with id 0.
            if (account.id <= 0 || account.email.isEmpty())
                return false;
            // Of two accounts with the same id, the later one in the file wins.
            state->accounts.insert(account.id, account);
        }
        // Keeps the value already in state when the member is missing, which is 1001 for a fresh
        // StandinState.
        state->nextAccountId = number(json, "next_account_id", state->nextAccountId);
    } else if (file == QLatin1String("tokens.json")) {
        for (const QJsonValue &value : json.value(QStringLiteral("tokens")).toArray()) {
            const QJsonObject object = value.toObject();
            TokenPair pair;
            pair.accessHash = text(object, "access_sha256").toLatin1();
            pair.refreshHash = text(object, "refresh_sha256").toLatin1();
            pair.accountId = number(object, "account");
            pair.cid = text(object, "cid");
            pair.accessExpiresAt = number(object, "access_expires_at");
            pair.refreshExpiresAt = number(object, "refresh_expires_at");
            state->tokens.append(pair);
        }
    } else if (file == QLatin1String("sync.json")) {
        for (const QJsonValue &value : json.value(QStringLiteral("items")).toArray()) {
            const QJsonObject object = value.toObject();
            SyncItem item;
            item.ns = text(object, "namespace");
            item.key = text(object, "item_key");
            item.revision = number(object, "revision");
            item.payload = object.value(QStringLiteral("payload")).toObject();
            item.updatedAt = number(object, "updated_at");
            // Rebuilds the map key from the item's own fields: namespace "ui" and key "theme" give
            // "ui/theme". The first item of an account creates its inner map. Code that looks
            // items up has to join the parts in the same way.
            state->sync[number(object, "account")].insert(item.ns + QLatin1Char('/') + item.key,
                                                          item);
        }
    } else if (file == QLatin1String("shares.json")) {
        for (const QJsonValue &value : json.value(QStringLiteral("shares")).toArray()) {
            const Share share = shareFromJson(value.toObject());
            state->shares.insert(share.id, share);
        }
        for (const QJsonValue &value : json.value(QStringLiteral("revoked")).toArray()) {
            const QJsonObject object = value.toObject();
            RevokedShare entry;
            entry.id = text(object, "id");
            entry.accountId = number(object, "account");
            entry.cid = text(object, "cid");
            entry.portKey = text(object, "port_key");
            entry.portName = text(object, "port_name");
            entry.reason = text(object, "reason");
            entry.revokedAt = number(object, "revoked_at");
            state->revoked.append(entry);
        }
    } else {
        // Missing settings fall back to held accounts off, 3600 seconds of access lifetime, Rotate
        // and an empty release object.
        state->holdNewAccounts = json.value(QStringLiteral("hold_new_accounts")).toBool();
        state->accessLifetimeSeconds =
            int(number(json, "access_lifetime", kDefaultAccessLifetimeSeconds));
        const QString mode = text(json, "refresh_mode");
        // Any text other than "omit" or "null", an empty one included, means Rotate.
        state->refreshMode = mode == QLatin1String("omit")   ? RefreshMode::Omit
                             : mode == QLatin1String("null") ? RefreshMode::Null
                                                             : RefreshMode::Rotate;
        state->release = json.value(QStringLiteral("release")).toObject();
    }
    return true;
}

bool StandinStore::load(StandinState *state, QString *error) const
{
    // Everything is gathered here and copied out at the end, so a failure in a later file leaves
    // the caller's state exactly as it was.
    StandinState loaded;
    for (const QString &name : kFiles) {
        QFile file(QDir(m_folder).filePath(name));
        // The parts a skipped file would have filled keep their StandinState defaults, so an empty
        // folder loads with success.
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        // Text that does not parse gives a null document, which is no object, so broken JSON ends
        // here along with a wrong format, version or account. A file of zero bytes is refused too,
        // unlike a missing one.
        if (!document.isObject() || !fromJson(name, document.object(), &loaded)) {
            *error = QStringLiteral("%1 is not a state file of this stand-in").arg(file.fileName());
            return false;
        }
    }
    *state = loaded;
    return true;
}

// Each file is replaced in one step, but the five are not replaced together. If shares.json fails,
// accounts.json, tokens.json and sync.json already hold the new state while shares.json and
// settings.json keep the old one. A later save that succeeds brings them back in line.
bool StandinStore::save(const StandinState &state, QString *error) const
{
    for (const QString &name : kFiles) {
        const QString path = QDir(m_folder).filePath(name);
        // Writes go to a temporary file that takes the real name on commit. Leaving early without
        // commit drops it and keeps the previous content.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
        // The temporary file is owner-only before anything is written into it.
        file.setPermissions(kOwnerOnly);
        file.write(QJsonDocument(toJson(state, name)).toJson(QJsonDocument::Indented));
        // QSaveFile remembers a failed write and makes commit return false, so this one test
        // covers the write above as well.
        if (!file.commit()) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
        // Applies the mode once more to the final path, now that commit has put the new content
        // there.
        QFile::setPermissions(path, kOwnerOnly);
    }
    return true;
}

} // namespace standin
