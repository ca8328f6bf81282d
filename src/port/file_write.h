#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <memory>

class QIODevice;
class QSaveFile;

// Checked writes for every writer of a user file, and the one place that finds the
// system's reason of a failed write. A file that reaches the end of the disk or the
// file-size limit in the middle of a write takes part of the bytes and reports no error
// ("Unknown error"); asked once more for the rest it fails with the real cause ("No space
// left on device", "File too large"). QSaveFile::commit renames a file whose buffered tail
// never reached the disk as if it were whole; commit() here flushes first and does not.
// No state; nothing is retried beyond the one question that brings out the reason.
namespace FileWrite {

// Writes all of `bytes`, giving a short write the rest once more. On failure `reason`
// (when given) receives failureReason(device).
bool writeAll(QIODevice &device, QByteArrayView bytes, QString *reason = nullptr);

// Hands a file's write-behind buffer to the system, with the same second try.
bool flush(QFileDevice &file, QString *reason = nullptr);

// Flushes the save-file, then commits it. On any failure its writing is cancelled, so an
// existing file at its target stays as it was, and `reason` receives why.
bool commit(QSaveFile &file, QString *reason = nullptr);

// The reason of the device's last failure: its own error text when that names a cause,
// else the system's text for `systemError` (an errno value) when it is set, else the
// device's text as it stands.
QString failureReason(const QIODevice &device, int systemError = 0);

// Why the file at `path` cannot grow: appends up to 64 KiB of zeros and gives the system's
// reason of the refusal, or an empty text when the file took them all. For a scratch copy
// that code hiding its own short writes (the settings API) left incomplete; the file is
// spoilt by the call.
QString growthRefusal(const QString &path);

// Where a file ended before an append, to take back an append that failed: the file is
// cut back to that end, or removed again when the append made it, so a full disk leaves
// no cut line in it. Made before the append; only a regular file is taken back, a device
// (/dev/full) is left alone.
class AppendMark
{
public:
    explicit AppendMark(const QString &path);
    // True when the file ends where it ended (or is gone again) afterwards.
    bool takeBack() const;

private:
    QString m_path;
    qint64 m_end = -1; // -1: there was no file
    bool m_regular = true;
};

// Appends all of `bytes` to an open file and hands them to the system; a failure takes the
// append back (AppendMark) and gives the reason. For an unbuffered device: a buffered one
// would keep the rest to write it later, after the cut.
bool appendWhole(QFileDevice &file, QByteArrayView bytes, QString *reason = nullptr);

// A user file written whole: through a save-file, so the target changes only when every
// byte reached the disk. A target that exists and is no regular file (a device such as
// /dev/null) is written as it is instead: a save-file would put a regular file in its place.
// A target whose name leaves no room for the save-file's temporary name beside it (a name
// of 249 bytes or more: the system refuses the longer one) is written to a new file of a
// short name in its folder, which then takes the target's place in one rename.
class Target
{
public:
    explicit Target(const QString &path);
    ~Target();
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    // Opens for writing; false with the reason.
    bool open(QString *reason = nullptr);
    // The open device to write to.
    QFileDevice &device() const { return *m_file; }
    // Whether the target itself is written (a device), not a new file that replaces it.
    bool inPlace() const { return m_direct; }
    // Flushes and commits (a device written as it is: flushes and closes). On failure the
    // save-file's writing is cancelled and `reason` receives why.
    bool commit(QString *reason = nullptr);
    // Drops what was written; the target stays as it was. Also done by the destructor of a
    // target that was not committed.
    void cancel();

private:
    bool openShortNamed(QString *reason);

    std::unique_ptr<QFileDevice> m_file;
    bool m_direct = false;
    QString m_path;      // the file to replace, through any links
    QString m_temporary; // the short-named new file, when the name is too long for a save-file
};

// Writes `bytes` as the whole of the file at `path` through a Target: the file is replaced
// only when every byte reached the disk. False with the reason otherwise.
bool writeFile(const QString &path, QByteArrayView bytes, QString *reason = nullptr);

} // namespace FileWrite
