/*
 * Decides whether a release reply offers a newer version than the running one, and which address
 * to open for it. parseReply turns the JSON reply into a ReleaseInfo, verdict compares that with
 * the running version, and chooseAddress picks the link. The version checks all read their texts
 * through segments, so a change in where it stops also changes what counts as a pre-release.
 */
#include "app/update_check.h"

#include <QUrl>

namespace UpdateCheck {

QString platformName()
{
    return QStringLiteral("windows");
}

QList<qint64> segments(const QString &text, int *end)
{
    QList<qint64> numbers;
    const int length = int(text.size());
    int i = 0;
    while (i < length && !text.at(i).isDigit())
        ++i;
    if (i == length) {
        if (end)
            *end = length;
        return numbers;
    }
    // Digits are added only while the value is at most 999,999,999, so a run of ten digits
    // reaches at most 9,999,999,999: held in 64 bits it never overflows.
    qint64 value = 0;
    bool inNumber = false;
    for (; i < length; ++i) {
        const QChar c = text.at(i);
        if (c.isDigit()) {
            inNumber = true;
            if (value <= 999999999)
                value = value * 10 + c.digitValue();
        } else if (c == u'.' && inNumber) {
            // A dot ends a number only when digits came before it: "v1.2.3-rc1" gives 1, 2, 3 and
            // stops at the "-", while "1..2" gives 1 and stops at the second dot.
            numbers << value;
            value = 0;
            inNumber = false;
        } else {
            break;
        }
    }
    if (inNumber)
        numbers << value;
    if (end)
        *end = i;
    return numbers;
}

bool isPreRelease(const QString &text)
{
    int end = 0;
    if (segments(text, &end).isEmpty() || end >= text.size())
        return false;
    // The character at which the numbers stopped decides: "1.2.0-rc1" and "1.2b" are pre-releases,
    // "1.2.0+5" and "1.2 b" are not.
    const QChar c = text.at(end);
    const bool asciiLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return asciiLetter || c == u'-' || (c.unicode() > 0x7F && c.isLetter());
}

int compareVersions(const QString &a, const QString &b)
{
    const QList<qint64> sa = segments(a);
    const QList<qint64> sb = segments(b);
    const qsizetype count = qMax(sa.size(), sb.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing places count as 0, so "1.2" equals "1.2.0".
        const qint64 x = i < sa.size() ? sa.at(i) : 0;
        const qint64 y = i < sb.size() ? sb.at(i) : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    const bool preA = isPreRelease(a);
    const bool preB = isPreRelease(b);
    if (preA == preB)
        return 0;
    return preA ? -1 : 1;
}

ReleaseInfo parseReply(const QJsonObject &reply)
{
    ReleaseInfo info;
    if (!reply.value(QLatin1String("status")).toBool(false))
        return info;
    const QString version = reply.value(QLatin1String("version")).toString().trimmed();
    // Without a number in the version the result stays empty, addresses included, and verdict then
    // answers 2.
    if (segments(version).isEmpty())
        return info;
    info.version = version;
    info.notesUrl = reply.value(QLatin1String("notes_url")).toString();
    info.downloadUrl = reply.value(QLatin1String("download_url")).toString();
    return info;
}

int verdict(const ReleaseInfo &info, const QString &running)
{
    if (info.version.isEmpty() || segments(running).isEmpty())
        return 2;
    return compareVersions(info.version, running) > 0 ? 1 : 0;
}

bool isSafeWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString chooseAddress(const ReleaseInfo &info, const QString &downloadsPage)
{
    for (const QString &candidate : {info.notesUrl, info.downloadUrl}) {
        if (isSafeWebAddress(candidate))
            return candidate;
    }
    return downloadsPage;
}

} // namespace UpdateCheck
