#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The parsed reply of the release request: an empty version means nothing usable came.
struct ReleaseInfo
{
    QString version;
    QString notesUrl;
    QString downloadUrl;
};

// The update check's version logic, free of state and of the network.
namespace UpdateCheck {

// The platform the release request names.
QString platformName();
// "status" true and a "version" with at least one number, else an empty result.
ReleaseInfo parseReply(const QJsonObject &reply);
// 1 when a is newer, -1 when b is, 0 when equal; a pre-release is older than its release.
int compareVersions(const QString &a, const QString &b);
// 0 not newer, 1 newer available, 2 unknown (no usable version on either side).
int verdict(const ReleaseInfo &info, const QString &running);
// The dot-separated numbers at the start of a version (leading non-digits skipped) and,
// through end, where reading stopped. Exposed for the tests.
QList<qint64> segments(const QString &text, int *end = nullptr);
bool isPreRelease(const QString &text);
// The address "Open" and the notice use: the first of the notes and download addresses
// that is an absolute https address with a host, else the downloads page.
QString chooseAddress(const ReleaseInfo &info, const QString &downloadsPage);
bool isSafeWebAddress(const QString &address);

} // namespace UpdateCheck
