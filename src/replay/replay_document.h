#pragma once

#include "replay/replay_bookmarks.h"
#include "replay/replay_index.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QString>

#include <memory>

namespace ReplayFiles {
// Whether two paths name the same file: their canonical paths when both exist, else their
// cleaned absolute paths; letter case is ignored (the program's own files live on
// case-insensitive file systems too). Empty paths name nothing.
bool samePath(const QString &a, const QString &b);
} // namespace ReplayFiles

// One opened recording or session export: its path, the device the indexers read, the
// index they fill and the user's bookmarks. Keeps bookmarks by appending a snapshot line to
// the file or to a copy. A temporary document deletes its file when destroyed. Shows nothing:
// every failure is a returned text.
class ReplayDocument
{
    Q_DECLARE_TR_FUNCTIONS(ReplayDocument)

public:
    // Bytes a copy reads from the source at a time.
    static constexpr qint64 kCopyChunk = 1048576;

    ~ReplayDocument();
    ReplayDocument(const ReplayDocument &) = delete;
    ReplayDocument &operator=(const ReplayDocument &) = delete;

    static std::unique_ptr<ReplayDocument> open(const QString &path, bool temporary,
                                                QString *error);
    // Writes one bookmarks snapshot line, led by "\n" when the file ends mid-line.
    static bool appendSnapshot(QIODevice *device, bool endsWithNewline,
                               const QList<ReplayBookmark> &list);

    // A further read-only device on the file (for readers and searches), or null.
    std::unique_ptr<QIODevice> openDevice() const;
    // An indexer over the document's device and index; it resumes at the index's end.
    ReplayIndexer indexer(ReplayIndexerOptions options);
    // Takes the bookmarks the index found unless the user changed the list.
    void adoptIndexedBookmarks();
    QString title() const;

    const QString &path() const { return m_path; }
    bool temporary() const { return m_temporary; }
    const ReplayIndex &index() const { return m_index; }
    ReplayIndex &index() { return m_index; }
    const ReplayBookmarks &bookmarks() const { return m_bookmarks; }
    ReplayBookmarks &bookmarks() { return m_bookmarks; }

    // Appends the bookmarks to the document's own file; refuses a temporary document, the
    // file being recorded (recordingPath) and a read-only file.
    bool saveBookmarks(const QString &recordingPath, QString *error);
    // Writes the file with the bookmarks appended to destination; on failure the destination
    // is left as it was.
    bool saveCopy(const QString &destination, QString *error);

private:
    ReplayDocument() = default;

    QString m_path;
    bool m_temporary = false;
    std::unique_ptr<QIODevice> m_device;
    // Indexers borrow the device and the index; the document never moves (held by pointer).
    ReplayIndex m_index;
    ReplayBookmarks m_bookmarks;
};
