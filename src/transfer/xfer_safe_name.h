#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Names of received files. The name comes from the device, so it is reduced to one
// plain file name that cannot leave the destination folder, hide characters from the
// user or hit a reserved device name.

// The longest safe name in UTF-8 bytes. It leaves room for what is added later
// (a leading '.', " (n)", ".part", ".partial") within the 255-byte name limit.
inline constexpr int kXferSafeNameMaxBytes = 200;

// The longest start of `utf8` (valid UTF-8) that has at most maxBytes bytes and ends
// on a character boundary.
QByteArray xferUtf8Prefix(const QByteArray &utf8, qsizetype maxBytes);

// A safe file name for `name`: never a path, ".", ".." or empty; no control or
// Unicode format characters; no reserved device name; at most
// kXferSafeNameMaxBytes UTF-8 bytes. An empty result becomes "received_<time>.bin"
// with `nowSecs` (seconds since the epoch) as UTC "yyyyMMdd-hhmmss".
QString xferSafeFileName(const QString &name, qint64 nowSecs);

// `folder`/`name` when neither a file nor a link (even a broken one) is there;
// otherwise the first free "base (n).suffix" for n = 1 .. 9999, then "base (<ms>)".
QString xferUniquePath(const QString &folder, const QString &name);

// Nth candidate of xferUniquePath (0: the name itself), without looking at the disk.
QString xferNumberedName(const QString &name, int n);

// The name with control characters, format characters and separators other than the
// blank shown as \xHH, \uHHHH or \UHHHHHHHH, so a notice shows what the device sent.
QString xferEscapedName(const QString &name);
