#include "export/zip_writer.h"

#include "port/file_write.h"

#include <QIODevice>
#include <QLoggingCategory>
#include <QtEndian>

#include <zlib.h>

#include <array>

namespace {

void putU16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[n] = c;
        }
        return t;
    }();
    return table;
}

constexpr quint32 kLocalSignature = 0x04034B50;
constexpr quint32 kCentralSignature = 0x02014B50;
constexpr quint32 kEndSignature = 0x06054B50;
constexpr quint16 kVersion = 20;
// "Version made by": a Unix host (3 in the high byte), version 2.0. Info-ZIP's unzip
// converts every name of an archive made on an MS-DOS host from a DOS code page, whatever
// the UTF-8 flag says, so "café.txt" would unpack as "caf+?.txt"; names from a Unix host
// it takes as they are.
constexpr quint16 kVersionMadeBy = (3 << 8) | kVersion;
// External attributes of a Unix host: the mode in the high 16 bits, here a regular file
// with rw-r--r-- (what zip tools on Unix write for such a file).
constexpr quint32 kExternalAttributes = quint32(0100644) << 16;
constexpr quint16 kUtf8Flag = 0x0800;
constexpr int kLocalHeaderSize = 30;
constexpr int kCentralHeaderSize = 46;

} // namespace

// The open streamed entry: its record so far, the first bytes while they may still be
// stored, then the deflate stream and its output.
struct ZipWriter::Stream
{
    ~Stream()
    {
        if (deflating)
            deflateEnd(&z);
    }

    QString name;
    CentralEntry entry;
    quint32 crc = 0;
    qint64 given = 0;
    QByteArray held;
    bool deflating = false;
    z_stream z{};
    // The deflated bytes in blocks of kBlock: a growing single buffer would be copied on
    // every reallocation, holding the deflated entry twice for a moment.
    QList<QByteArray> blocks;
};

ZipWriter::ZipWriter(QIODevice *device) : m_device(device) {}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::fail(const QString &text)
{
    m_errorString = text;
    return false;
}

bool ZipWriter::write(QByteArrayView bytes)
{
    if (!m_device || !m_device->isWritable())
        return fail(tr("The output is not open for writing."));
    QString reason;
    if (!FileWrite::writeAll(*m_device, bytes, &reason))
        return fail(tr("Could not write the archive: %1").arg(reason));
    m_offset += bytes.size();
    return true;
}

bool ZipWriter::isValidPath(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

quint32 ZipWriter::crc32(const QByteArray &data)
{
    return crc32Update(0, data);
}

// Continues a CRC-32 over more bytes: crc32Update(crc32Update(0, a), b) is the CRC of a + b.
quint32 ZipWriter::crc32Update(quint32 crc, QByteArrayView data)
{
    const auto &table = crcTable();
    quint32 c = crc ^ 0xFFFFFFFFu;
    for (const char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

quint32 ZipWriter::dosDateTime(const QDateTime &when)
{
    QDateTime local = when.toLocalTime();
    QDate date = local.date();
    QTime time = local.time();
    if (!date.isValid() || date.year() < 1980) {
        date = QDate(1980, 1, 1);
        time = QTime(0, 0, 0);
    } else if (date.year() >= 2108) {
        date = QDate(2107, 12, 31);
        time = QTime(23, 59, 58);
    }
    if (!time.isValid())
        time = QTime(0, 0, 0);
    return (quint32(date.year() - 1980) << 25) | (quint32(date.month()) << 21) |
           (quint32(date.day()) << 16) | (quint32(time.hour()) << 11) |
           (quint32(time.minute()) << 5) | quint32(time.second() / 2);
}

QByteArrayView ZipWriter::deflatedPart(const QByteArray &compressed, qint64 expectedSize, bool *ok)
{
    *ok = false;
    if (compressed.size() <= 11)
        return {};
    const auto *p = reinterpret_cast<const uchar *>(compressed.constData());
    if (qint64(qFromBigEndian<quint32>(p)) != expectedSize)
        return {};
    const quint8 cmf = p[4];
    const quint8 flg = p[5];
    if (cmf != 0x78 || ((cmf * 256 + flg) % 31) != 0 || (flg & 0x20))
        return {};
    *ok = true;
    return QByteArrayView(compressed).sliced(6, compressed.size() - 10);
}

QByteArray ZipWriter::stripQCompressFraming(const QByteArray &compressed, qint64 expectedSize,
                                            bool *ok)
{
    return deflatedPart(compressed, expectedSize, ok).toByteArray();
}

QByteArray ZipWriter::rawDeflate(const QByteArray &data, bool *ok)
{
    if (data.isEmpty()) {
        *ok = false;
        return {};
    }
    return stripQCompressFraming(qCompress(data, 6), data.size(), ok);
}

bool ZipWriter::checkNewEntry(const QString &name, QByteArray *nameBytes)
{
    if (m_finished)
        return fail(tr("The archive is already finished."));
    if (m_stream)
        return fail(tr("The entry %1 is still being written.").arg(m_stream->name));
    *nameBytes = name.toUtf8();
    // The headers hold the name length in 16 bits: a longer name would corrupt the archive.
    // A name that UTF-8 cannot carry (an unpaired surrogate) would be stored as another
    // name, so two different names could end up as one in the archive.
    if (!isValidPath(name) || nameBytes->size() > kMaxNameBytes ||
        QString::fromUtf8(*nameBytes) != name)
        return fail(tr("Invalid entry name: %1").arg(name));
    if (m_names.contains(name))
        return fail(tr("Duplicate entry name: %1").arg(name));
    return true;
}

bool ZipWriter::addFile(const QString &name, const QByteArray &data, const QDateTime &modified,
                        Method method)
{
    QByteArray nameBytes;
    if (!checkNewEntry(name, &nameBytes))
        return false;
    CentralEntry entry;
    entry.nameBytes = nameBytes;
    entry.dosTime = dosDateTime(modified);
    return addWhole(name, entry, data, method);
}

bool ZipWriter::addWhole(const QString &name, CentralEntry entry, const QByteArray &data,
                         Method method)
{
    if (data.size() > kMaxEntrySize)
        return fail(tr("The entry %1 is too large.").arg(name));
    if (m_entries.size() >= kMaxEntries)
        return fail(tr("The archive has too many entries."));
    entry.crc = crc32(data);
    entry.uncompressedSize = quint32(data.size());
    // The deflated bytes are written from within qCompress's output: a large entry is held
    // once as the caller's bytes and once deflated, never copied again.
    QByteArray compressed;
    QByteArrayView stored = data;
    if (method == Deflate && !data.isEmpty()) {
        compressed = qCompress(data, 6);
        bool ok = false;
        const QByteArrayView deflated = deflatedPart(compressed, data.size(), &ok);
        if (!ok) {
            qWarning("ZipWriter: unexpected qCompress output for %s; storing",
                     name.toLocal8Bit().constData());
        } else if (deflated.size() < data.size()) {
            stored = deflated;
            entry.method = 8;
        }
    }
    return writeEntry(name, entry, stored);
}

bool ZipWriter::writeEntry(const QString &name, CentralEntry entry, QByteArrayView stored)
{
    return writeEntry(name, entry, QList<QByteArrayView>{stored});
}

bool ZipWriter::writeEntry(const QString &name, CentralEntry entry,
                           const QList<QByteArrayView> &pieces)
{
    qint64 storedSize = 0;
    for (const QByteArrayView piece : pieces)
        storedSize += piece.size();
    for (const char b : std::as_const(entry.nameBytes)) {
        if (quint8(b) >= 0x80) {
            entry.flags = kUtf8Flag;
            break;
        }
    }
    entry.compressedSize = quint32(storedSize);

    const qint64 nameLen = entry.nameBytes.size();
    if (m_offset + kLocalHeaderSize + nameLen + storedSize + m_centralSize + kCentralHeaderSize +
            nameLen >
        kMaxArchiveBeforeEnd)
        return fail(tr("The archive would be too large."));

    entry.localHeaderOffset = quint32(m_offset);
    QByteArray header;
    header.reserve(kLocalHeaderSize + nameLen);
    putU32(header, kLocalSignature);
    putU16(header, kVersion);
    putU16(header, entry.flags);
    putU16(header, entry.method);
    putU16(header, quint16(entry.dosTime & 0xFFFF));
    putU16(header, quint16(entry.dosTime >> 16));
    putU32(header, entry.crc);
    putU32(header, entry.compressedSize);
    putU32(header, entry.uncompressedSize);
    putU16(header, quint16(nameLen));
    putU16(header, 0);
    header.append(entry.nameBytes);
    if (!write(header))
        return false;
    for (const QByteArrayView piece : pieces) {
        if (!piece.isEmpty() && !write(piece))
            return false;
    }

    m_entries.append(entry);
    m_names.insert(name);
    m_centralSize += kCentralHeaderSize + nameLen;
    return true;
}

bool ZipWriter::beginFile(const QString &name, const QDateTime &modified)
{
    QByteArray nameBytes;
    if (!checkNewEntry(name, &nameBytes))
        return false;
    if (m_entries.size() >= kMaxEntries)
        return fail(tr("The archive has too many entries."));
    m_stream = std::make_unique<Stream>();
    m_stream->name = name;
    m_stream->entry.nameBytes = nameBytes;
    m_stream->entry.dosTime = dosDateTime(modified);
    return true;
}

bool ZipWriter::appendData(QByteArrayView data)
{
    if (!m_stream)
        return fail(tr("No entry is being written."));
    Stream &s = *m_stream;
    if (s.given + data.size() > kMaxEntrySize)
        return dropStream(tr("The entry %1 is too large.").arg(s.name));
    s.given += data.size();
    s.crc = crc32Update(s.crc, data);
    if (s.deflating)
        return deflateMore(data, false);
    s.held.append(data.data(), data.size());
    if (s.held.size() <= kStreamHoldBytes)
        return true;
    // Too long to keep for the stored-or-deflated choice: from here on it is deflated as it
    // comes (text and JSON always shrink) and the raw bytes are let go. Level 6 and a
    // 32 KiB window, as qCompress uses, without the zlib framing.
    if (deflateInit2(&s.z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return dropStream(tr("Could not compress the entry %1.").arg(s.name));
    s.deflating = true;
    const QByteArray first = std::exchange(s.held, QByteArray());
    return deflateMore(first, false);
}

bool ZipWriter::deflateMore(QByteArrayView data, bool last)
{
    Stream &s = *m_stream;
    constexpr qsizetype kBlock = 262144;
    s.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.z.avail_in = uInt(data.size());
    int rc = Z_OK;
    do {
        if (s.blocks.isEmpty() || s.blocks.last().size() == kBlock) {
            s.blocks.append(QByteArray());
            s.blocks.last().reserve(kBlock);
        }
        QByteArray &block = s.blocks.last();
        const qsizetype before = block.size();
        block.resize(kBlock);
        s.z.next_out = reinterpret_cast<Bytef *>(block.data() + before);
        s.z.avail_out = uInt(kBlock - before);
        rc = deflate(&s.z, last ? Z_FINISH : Z_NO_FLUSH);
        const qsizetype produced = kBlock - before - qsizetype(s.z.avail_out);
        block.resize(before + produced);
        if (rc == Z_STREAM_ERROR)
            return dropStream(tr("Could not compress the entry %1.").arg(s.name));
    } while (s.z.avail_out == 0 || (last && rc != Z_STREAM_END));
    return true;
}

bool ZipWriter::dropStream(const QString &text)
{
    m_stream.reset();
    return fail(text);
}

bool ZipWriter::endFile()
{
    if (!m_stream)
        return fail(tr("No entry is being written."));
    if (m_stream->deflating && !deflateMore({}, true))
        return false;
    const std::unique_ptr<Stream> s = std::move(m_stream);
    if (!s->deflating)
        return addWhole(s->name, s->entry, s->held, Deflate);
    CentralEntry entry = s->entry;
    entry.method = 8;
    entry.crc = s->crc;
    entry.uncompressedSize = quint32(s->given);
    QList<QByteArrayView> pieces;
    for (const QByteArray &block : std::as_const(s->blocks))
        pieces.append(block);
    return writeEntry(s->name, entry, pieces);
}

void ZipWriter::abandonFile()
{
    m_stream.reset();
}

bool ZipWriter::finish()
{
    if (m_finished)
        return fail(tr("The archive is already finished."));
    if (m_stream)
        return fail(tr("The entry %1 is still being written.").arg(m_stream->name));
    m_finished = true;
    const qint64 cdOffset = m_offset;

    QByteArray directory;
    directory.reserve(int(m_centralSize));
    for (const CentralEntry &e : std::as_const(m_entries)) {
        putU32(directory, kCentralSignature);
        putU16(directory, kVersionMadeBy);
        putU16(directory, kVersion);
        putU16(directory, e.flags);
        putU16(directory, e.method);
        putU16(directory, quint16(e.dosTime & 0xFFFF));
        putU16(directory, quint16(e.dosTime >> 16));
        putU32(directory, e.crc);
        putU32(directory, e.compressedSize);
        putU32(directory, e.uncompressedSize);
        putU16(directory, quint16(e.nameBytes.size()));
        putU16(directory, 0); // extra field
        putU16(directory, 0); // comment
        putU16(directory, 0); // disk number start
        putU16(directory, 0); // internal attributes
        putU32(directory, kExternalAttributes);
        putU32(directory, e.localHeaderOffset);
        directory.append(e.nameBytes);
    }

    QByteArray end;
    putU32(end, kEndSignature);
    putU16(end, 0);
    putU16(end, 0);
    putU16(end, quint16(m_entries.size()));
    putU16(end, quint16(m_entries.size()));
    putU32(end, quint32(directory.size()));
    putU32(end, quint32(cdOffset));
    putU16(end, 0);

    if (!directory.isEmpty() && !write(directory))
        return false;
    return write(end);
}
