#include "export/zip_writer.h"

#include <QIODevice>
#include <QLoggingCategory>
#include <QtEndian>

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
    if (m_device->write(bytes.data(), bytes.size()) != bytes.size())
        return fail(tr("Could not write the archive: %1").arg(m_device->errorString()));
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
    const auto &table = crcTable();
    quint32 c = 0xFFFFFFFFu;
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

bool ZipWriter::addFile(const QString &name, const QByteArray &data, const QDateTime &modified,
                        Method method)
{
    if (m_finished)
        return fail(tr("The archive is already finished."));
    const QByteArray nameBytes = name.toUtf8();
    // The headers hold the name length in 16 bits: a longer name would corrupt the archive.
    // A name that UTF-8 cannot carry (an unpaired surrogate) would be stored as another
    // name, so two different names could end up as one in the archive.
    if (!isValidPath(name) || nameBytes.size() > kMaxNameBytes ||
        QString::fromUtf8(nameBytes) != name)
        return fail(tr("Invalid entry name: %1").arg(name));
    if (m_names.contains(name))
        return fail(tr("Duplicate entry name: %1").arg(name));
    if (data.size() > kMaxEntrySize)
        return fail(tr("The entry %1 is too large.").arg(name));
    if (m_entries.size() >= kMaxEntries)
        return fail(tr("The archive has too many entries."));

    CentralEntry entry;
    entry.nameBytes = nameBytes;
    for (const char b : nameBytes) {
        if (quint8(b) >= 0x80) {
            entry.flags = kUtf8Flag;
            break;
        }
    }
    entry.dosTime = dosDateTime(modified);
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
    entry.compressedSize = quint32(stored.size());

    const qint64 nameLen = nameBytes.size();
    if (m_offset + kLocalHeaderSize + nameLen + stored.size() + m_centralSize + kCentralHeaderSize +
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
    header.append(nameBytes);
    if (!write(header) || !write(stored))
        return false;

    m_entries.append(entry);
    m_names.insert(name);
    m_centralSize += kCentralHeaderSize + nameLen;
    return true;
}

bool ZipWriter::finish()
{
    if (m_finished)
        return fail(tr("The archive is already finished."));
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
