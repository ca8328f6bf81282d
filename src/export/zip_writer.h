#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class QIODevice;

// Writes a ZIP archive entry by entry to a device the caller opened: each local header
// and its data at once, the central directory and end record on finish(). Sequential
// writes only (never seeks), no ZIP64, extra fields, comments, data descriptors or
// encryption; the size limits keep every field within 32 bits. An entry is either handed
// over whole (addFile) or streamed in pieces (beginFile, appendData, endFile), which are
// deflated as they come, so a large entry is held only in its deflated form. Does not own,
// close or commit the device.
class ZipWriter
{
    Q_DECLARE_TR_FUNCTIONS(ZipWriter)

public:
    enum Method { Stored = 0, Deflate = 1 };

    struct CentralEntry
    {
        QByteArray nameBytes;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 dosTime = 0; // time in the low 16 bits, date in the high 16 bits
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 uncompressedSize = 0;
        quint32 localHeaderOffset = 0;
    };

    static constexpr qint64 kMaxEntrySize = 67108864; // 64 MiB
    static constexpr int kMaxEntries = 65535;
    static constexpr qint64 kMaxArchiveBeforeEnd = 1073741802; // 1 GiB less the end record
    static constexpr int kMaxNameBytes = 65535;                // name length is a 16-bit field
    static constexpr qint64 kStreamHoldBytes = 65536;

    explicit ZipWriter(QIODevice *device);
    ~ZipWriter();

    bool addFile(const QString &name, const QByteArray &data, const QDateTime &modified,
                 Method method);

    // A streamed, deflated entry. beginFile checks the name and the entry count; appendData
    // counts the bytes against the entry limit as they come; endFile checks the archive
    // limit and writes the local header and the data. Nothing reaches the device before
    // endFile. An entry that ends within its first kStreamHoldBytes is written by addFile's
    // rules (stored when deflating does not make it smaller); a longer one is deflated.
    // After a refusal or abandonFile the entry is gone and nothing of it was written.
    bool beginFile(const QString &name, const QDateTime &modified);
    bool appendData(QByteArrayView data);
    bool endFile();
    void abandonFile();
    bool fileOpen() const { return m_stream != nullptr; }

    bool finish();
    QString errorString() const { return m_errorString; }

    static bool isValidPath(const QString &name);
    static quint32 crc32(const QByteArray &data);
    static quint32 dosDateTime(const QDateTime &when);
    static QByteArray rawDeflate(const QByteArray &data, bool *ok);
    static QByteArray stripQCompressFraming(const QByteArray &compressed, qint64 expectedSize,
                                            bool *ok);

private:
    struct Stream;

    // The checks every new entry passes before anything is written.
    bool checkNewEntry(const QString &name, QByteArray *nameBytes);
    // addFile's rules for bytes at hand: the limits, then deflated when that is smaller.
    bool addWhole(const QString &name, CentralEntry entry, const QByteArray &data, Method method);
    // Writes the local header and the stored bytes and records the entry.
    bool writeEntry(const QString &name, CentralEntry entry, QByteArrayView stored);
    bool writeEntry(const QString &name, CentralEntry entry, const QList<QByteArrayView> &pieces);
    bool deflateMore(QByteArrayView data, bool last);
    bool dropStream(const QString &text);
    static quint32 crc32Update(quint32 crc, QByteArrayView data);
    // The raw deflate stream inside qCompress's output (its size field and zlib header and
    // check cut off), or an empty view and *ok false when the output is not of that form.
    static QByteArrayView deflatedPart(const QByteArray &compressed, qint64 expectedSize, bool *ok);
    bool write(QByteArrayView bytes);
    bool fail(const QString &text);

    QIODevice *m_device = nullptr;
    QList<CentralEntry> m_entries;
    QSet<QString> m_names;
    qint64 m_offset = 0;
    qint64 m_centralSize = 0;
    bool m_finished = false;
    QString m_errorString;
    std::unique_ptr<Stream> m_stream;
};
