/*
 * Opens a recording for replay and stores the user's bookmarks as a text line at the end of the
 * file or of a copy. open() sets up the read device, indexer() fills the index from it, and
 * adoptIndexedBookmarks() carries the bookmarks found there into the editable list.
 * saveBookmarks() appends to the original in place, while saveCopy() streams the content to a
 * target that is committed at the very end. Both clear the dirty flag on success alone, so a
 * failed save leaves the edits marked as unsaved.
 */
#include "replay/replay_document.h"

#include "port/file_write.h"
#include "replay/vynlog_format.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

bool ReplayFiles::samePath(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Qt returns an empty canonical path for a file that does not exist, so a missing file on
    // either side leads to the plain path comparison below.
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca.compare(cb, Qt::CaseInsensitive) == 0;
    const QString pa = QDir::cleanPath(QFileInfo(a).absoluteFilePath());
    const QString pb = QDir::cleanPath(QFileInfo(b).absoluteFilePath());
    return pa.compare(pb, Qt::CaseInsensitive) == 0;
}

ReplayDocument::~ReplayDocument()
{
    // The device goes first so that the file is closed before it is removed.
    m_device.reset();
    if (m_temporary && !m_path.isEmpty())
        QFile::remove(m_path);
}

std::unique_ptr<ReplayDocument> ReplayDocument::open(const QString &path, bool temporary,
                                                     QString *error)
{
    std::unique_ptr<ReplayDocument> doc(new ReplayDocument);
    doc->m_path = path;
    // From here the destructor would delete a temporary file on any early return, which is why the
    // failure branch has to clear this flag.
    doc->m_temporary = temporary;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        setError(error, tr("Could not open %1: %2").arg(native(path), file->errorString()));
        // A temporary file that cannot be opened stays on disk for the user to look at.
        doc->m_temporary = false;
        return nullptr;
    }
    doc->m_device = std::move(file);
    return doc;
}

namespace {

QByteArray snapshotLine(bool endsWithNewline, const QList<ReplayBookmark> &list)
{
    QByteArray bytes;
    // A recording cut off mid-line gets its line closed first; otherwise the snapshot would be
    // glued to the broken line.
    if (!endsWithNewline)
        bytes += '\n';
    // Milliseconds scaled to microseconds, the unit used for times in replay.
    const qint64 savedAt = QDateTime::currentMSecsSinceEpoch() * 1000;
    bytes += Vynlog::bookmarksLine(list, savedAt).toUtf8();
    bytes += '\n';
    return bytes;
}

} // namespace

bool ReplayDocument::appendSnapshot(QIODevice *device, bool endsWithNewline,
                                    const QList<ReplayBookmark> &list)
{
    // A short write is given the rest once more, so the device's error names the cause.
    return device && FileWrite::writeAll(*device, snapshotLine(endsWithNewline, list));
}

// Opens a separate handle, so a reader's seeks do not disturb the position of the device the
// indexer uses.
std::unique_ptr<QIODevice> ReplayDocument::openDevice() const
{
    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

ReplayIndexer ReplayDocument::indexer(ReplayIndexerOptions options)
{
    return ReplayIndexer(m_device.get(), &m_index, options);
}

// May be called repeatedly as indexing goes on: reset() leaves the list clean, so the next call
// adopts again, until a user's edit sets the dirty flag.
void ReplayDocument::adoptIndexedBookmarks()
{
    if (!m_bookmarks.dirty())
        m_bookmarks.reset(m_index.bookmarks);
}

QString ReplayDocument::title() const
{
    return QFileInfo(m_path).fileName();
}

bool ReplayDocument::saveBookmarks(const QString &recordingPath, QString *error)
{
    if (m_temporary) {
        setError(error, tr("This replay is not saved to a file yet; save a copy to keep your "
                           "bookmarks."));
        return false;
    }
    // An empty recordingPath matches nothing, so this check passes when no recording is named.
    if (ReplayFiles::samePath(m_path, recordingPath)) {
        setError(error,
                 tr("This file is still being recorded; save a copy to keep your bookmarks."));
        return false;
    }
    if (!QFileInfo(m_path).isWritable()) {
        setError(error,
                 tr("%1 is read-only; save a copy to keep your bookmarks.").arg(native(m_path)));
        return false;
    }
    QFile file(m_path);
    const auto fail = [&](const QString &reason) {
        setError(error, tr("Could not save the bookmarks to %1: %2").arg(native(m_path), reason));
        return false;
    };
    // Unbuffered: an append the disk could not take is taken back whole, and no buffered
    // rest of it reaches the file later.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return fail(file.errorString());
    // An empty file counts as ending in a newline, so the snapshot does not start with a blank
    // line.
    bool endsWithNewline = true;
    if (file.size() > 0) {
        char last = 0;
        if (!file.seek(file.size() - 1) || !file.getChar(&last))
            return fail(file.errorString());
        endsWithNewline = last == '\n';
    }
    // ReadWrite does not append by itself, so the position is set to the end explicitly.
    if (!file.seek(file.size()))
        return fail(file.errorString());
    // A snapshot cut short would stay in the recording for good as a line no reader takes.
    QString reason;
    // The complete list is written at each save; a snapshot from an earlier save stays in the file
    // above it.
    if (!FileWrite::appendWhole(file, snapshotLine(endsWithNewline, m_bookmarks.list()), &reason))
        return fail(reason);
    file.close();
    m_bookmarks.clearDirty();
    return true;
}

bool ReplayDocument::saveCopy(const QString &destination, QString *error)
{
    const auto failWith = [&](const QString &reason) {
        setError(error, tr("Could not save %1: %2").arg(native(destination), reason));
        return false;
    };
    QFile source(m_path);
    if (!source.open(QIODevice::ReadOnly))
        return failWith(source.errorString());
    // Written whole: a copy that a full disk cuts short leaves an older file at the
    // destination as it was.
    FileWrite::Target out(destination);
    QString reason;
    if (!out.open(&reason))
        return failWith(reason);
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    // Starts as a newline so that an empty source gets no blank line before the snapshot.
    char last = '\n';
    for (;;) {
        // A source of 2621440 bytes typically arrives as 1048576, 1048576 and 524288 bytes, then 0
        // for the end; a negative count is an error.
        const qint64 n = source.read(buffer.data(), kCopyChunk);
        if (n < 0)
            return failWith(source.errorString());
        if (n == 0)
            break;
        if (!FileWrite::writeAll(out.device(), QByteArrayView(buffer.constData(), n), &reason))
            return failWith(reason);
        // Indexed by n because a short chunk leaves older bytes in the rest of the buffer.
        last = buffer.at(n - 1);
    }
    // A read of 0 bytes does not prove the end was reached, so both conditions are checked before
    // the snapshot is added.
    if (source.error() != QFileDevice::NoError || !source.atEnd())
        return failWith(source.errorString());
    source.close();
    if (!appendSnapshot(&out.device(), last == '\n', m_bookmarks.list()))
        return failWith(out.device().errorString());
    if (!out.commit(&reason))
        return failWith(reason);
    // The document still points at its source file; having the bookmarks in the copy counts as
    // saved.
    m_bookmarks.clearDirty();
    return true;
}
