/*
 * Writes an auto-reply configuration to QSettings and reads it back, one numbered group of keys
 * per rule beside a few keys for the whole pane. save also clears the groups left over from a
 * longer list, and load goes by the stored count. Nothing read is taken as it stands where a
 * number has a range: load brings it into that range, so a settings file edited by hand still
 * gives a usable configuration.
 */
#include "automation/auto_reply_codec.h"

#include "port/utility.h"

#include <QSettings>

#include <limits>

namespace {

QString key(const QString &prefix, const char *name)
{
    return QStringLiteral("%1/%2").arg(prefix, QLatin1String(name));
}

QString ruleKey(const QString &prefix, qsizetype index, const char *name)
{
    // Rule 3 under prefix "A" gives "A/3/Name". All three parts go into one arg() call, so a "%2"
    // inside the prefix is not replaced.
    return QStringLiteral("%1/%2/%3").arg(prefix, QString::number(index), QLatin1String(name));
}

int readClamped(QSettings &settings, const QString &k, int fallback, int low, int high)
{
    // The comparison is done in 64 bits and narrowed to int afterwards: a stored delay of
    // 5000000000 becomes 600000 instead of wrapping round.
    return int(qBound(qint64(low), readIntegerSetting(settings, k, fallback), qint64(high)));
}

bool readBool(QSettings &settings, const QString &k, bool fallback)
{
    return settings.value(k, fallback).toBool();
}

} // namespace

void AutoReplyCodec::save(QSettings &settings, const QString &prefix, const AutoReplyConfig &config)
{
    // Groups beyond 256 are never read, so an absurd stored count cannot make this loop
    // run longer than that.
    const qint64 oldCount =
        qBound(qint64(0), readIntegerSetting(settings, key(prefix, "Count"), 0), qint64(kMaxRules));
    settings.setValue(key(prefix, "PlayDead"), config.playDead);
    settings.setValue(key(prefix, "ShowNotes"), config.showNotes);
    // This replaces the stored count, so the old one has to be read before it.
    settings.setValue(key(prefix, "Count"), QVariant::fromValue<qint64>(config.rules.size()));
    for (qsizetype i = 0; i < config.rules.size(); ++i) {
        const AutoReplyRule &r = config.rules[i];
        settings.setValue(ruleKey(prefix, i, "Enabled"), r.enabled);
        settings.setValue(ruleKey(prefix, i, "Name"), r.name);
        settings.setValue(ruleKey(prefix, i, "Match"), int(r.match));
        settings.setValue(ruleKey(prefix, i, "Pattern"), r.pattern);
        settings.setValue(ruleKey(prefix, i, "ReplyFormat"), r.replyFormat);
        settings.setValue(ruleKey(prefix, i, "Reply"), r.reply);
        settings.setValue(ruleKey(prefix, i, "DelayMs"), r.delayMs);
        settings.setValue(ruleKey(prefix, i, "Checksum"), r.checksum);
        settings.setValue(ruleKey(prefix, i, "MaxHits"), r.maxHits);
        settings.setValue(ruleKey(prefix, i, "EveryN"), r.everyN);
        settings.setValue(ruleKey(prefix, i, "DropPercent"), r.dropPercent);
    }
    // Going from five rules to three removes groups 3 and 4 with all their keys; otherwise they
    // would stay in the settings unread.
    for (qint64 i = config.rules.size(); i < oldCount; ++i)
        settings.remove(QStringLiteral("%1/%2").arg(prefix, QString::number(i)));
}

AutoReplyConfig AutoReplyCodec::load(QSettings &settings, const QString &prefix)
{
    AutoReplyConfig c;
    c.playDead = readBool(settings, key(prefix, "PlayDead"), false);
    c.showNotes = readBool(settings, key(prefix, "ShowNotes"), true);
    const int count = readClamped(settings, key(prefix, "Count"), 0, 0, kMaxRules);
    for (int i = 0; i < count; ++i) {
        AutoReplyRule r;
        r.enabled = readBool(settings, ruleKey(prefix, i, "Enabled"), true);
        r.name = settings.value(ruleKey(prefix, i, "Name")).toString();
        const qint64 match = readIntegerSetting(settings, ruleKey(prefix, i, "Match"), 0);
        // An unknown match kind falls back to Text rather than to the nearest kind: 9 becomes
        // Text, not the last kind.
        r.match = match >= 1 && match <= 3 ? AutoReplyMatch(match) : AutoReplyMatch::Text;
        r.pattern = settings.value(ruleKey(prefix, i, "Pattern")).toString();
        r.replyFormat = readIntegerSetting(settings, ruleKey(prefix, i, "ReplyFormat"), 0) == 1 ? 1 : 0;
        r.reply = settings.value(ruleKey(prefix, i, "Reply")).toString();
        r.delayMs = readClamped(settings, ruleKey(prefix, i, "DelayMs"), 0, 0, 600000);
        r.checksum = readClamped(settings, ruleKey(prefix, i, "Checksum"), 0, 0, 5);
        r.maxHits = readClamped(settings, ruleKey(prefix, i, "MaxHits"), 0, 0, 1000000);
        // The lowest value here is 1, not 0: 1 means that each match is answered.
        r.everyN = readClamped(settings, ruleKey(prefix, i, "EveryN"), 1, 1, 1000);
        r.dropPercent = readClamped(settings, ruleKey(prefix, i, "DropPercent"), 0, 0, 100);
        c.rules.append(r);
    }
    return c;
}
