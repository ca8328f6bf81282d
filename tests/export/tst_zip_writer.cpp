/*
 * Checks ZipWriter from three sides: exact header bytes read back from memory, limits and refusals
 * judged by error text and bytes written, and finished archives opened by unzip, zipinfo and
 * Python. Entries go in whole through addFile, or in pieces through beginFile, appendData and
 * endFile; finish then adds the central directory and the end record. The tests build their own
 * writer and device and share little more than the timestamp kWhen and the locale set at the
 * start. Offsets are worked out by hand from the fixed sizes: 30 bytes for a local header, 46 for
 * a central one and 22 for the end record, plus names and data.
 */
#include "export/zip_writer.h"
#include "support/discard_device.h"
#include "support/limited_child.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <cerrno>

namespace {

using testsupport::DiscardDevice;

// A device that fails once it has taken `limit` bytes.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so a test can hand the device straight to a writer, which refuses an output
    // that is not open for writing.
    explicit FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    // QIODevice declares this pure virtual, so it has to exist; -1 reports that there is nothing
    // to read from a write-only device.
    qint64 readData(char *, qint64) override { return -1; }
    // Takes a block whole or not at all: one that would cross the limit is refused with -1 and the
    // error text that the writer is expected to pass on. A total of exactly m_limit bytes is still
    // accepted.
    qint64 writeData(const char *, qint64 len) override
    {
        if (m_taken + len > m_limit) {
            setErrorString(QStringLiteral("disk full"));
            return -1;
        }
        m_taken += len;
        return len;
    }

private:
    qint64 m_limit;
    // Counts accepted bytes alone, so a refused block does not use up the room that is left.
    qint64 m_taken = 0;
};

// Reads a little-endian field at a byte offset, which need not be aligned. There is no bounds
// check: the caller must know that two bytes exist at that offset.
quint16 u16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 u32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// The seconds are even on purpose of the format: DOS time counts in steps of two seconds, so 30 is
// kept exactly and readers can be expected to show 13:45:30.
const QDateTime kWhen(QDate(2024, 5, 17), QTime(13, 45, 30));

} // namespace

// Qt Test runs the private slots as tests; one named with the suffix _data supplies the rows for
// the slot of the same name, which then runs once per row. A failed QVERIFY or QCOMPARE leaves the
// current slot, so the lines after it may rely on what was checked before.
class TestZipWriter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots, so the locale is in place before the first
    // external program starts.
    void initTestCase()
    {
        // zipinfo prints names in the locale's encoding.
        qputenv("LC_ALL", "C.UTF-8");
    }

    void emptyArchiveIsTheEndRecord()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        QVERIFY(zip.finish());
        // With no entries the archive is the four signature bytes and 18 zero bytes: disk numbers,
        // entry counts, directory size, directory offset and comment length are all 0, 22 bytes in
        // total.
        const QByteArray expected = QByteArray::fromHex("504b0506") + QByteArray(18, '\0');
        QCOMPARE(buffer.data(), expected);
    }

    // Walks one stored entry field by field. The local header fills bytes 0 to 29, the name 30 to
    // 34, the data 35 to 37, the central header with its name 38 to 88, and the end record 89 to
    // 110, which gives 111 bytes.
    void storedEntryLayout()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        QVERIFY(zip.addFile(QStringLiteral("a.txt"), "abc", kWhen, ZipWriter::Stored));
        QVERIFY(zip.finish());
        const QByteArray b = buffer.data();
        QCOMPARE(b.size(), 30 + 5 + 3 + 46 + 5 + 22);
        QCOMPARE(u32(b, 0), 0x04034B50u);
        QCOMPARE(u16(b, 4), quint16(20));
        // Flags of 0 also mean that no data descriptor follows the data, so the CRC and sizes
        // checked below must already be right in the local header.
        QCOMPARE(u16(b, 6), quint16(0));
        QCOMPARE(u16(b, 8), quint16(0));
        // 13:45:30 packs as 13 << 11 | 45 << 5 | 30 / 2 = 28079 = 0x6DAF. The date packs as (2024
        // - 1980) << 9 | 5 << 5 | 17 = 22705 = 0x58B1.
        QCOMPARE(u16(b, 10), quint16(0x6DAF));
        QCOMPARE(u16(b, 12), quint16(0x58B1));
        QCOMPARE(u32(b, 14), 0x352441C2u);
        // Compressed size first, then the original size; they are equal because a stored entry is
        // copied unchanged.
        QCOMPARE(u32(b, 18), 3u);
        QCOMPARE(u32(b, 22), 3u);
        QCOMPARE(u16(b, 26), quint16(5));
        // The extra field is empty, so the data begins right after the name. The Python script
        // further down depends on this when it seeks to the compressed bytes.
        QCOMPARE(u16(b, 28), quint16(0));
        QCOMPARE(b.mid(30, 8), QByteArray("a.txtabc"));
        const int cd = 38;
        QCOMPARE(u32(b, cd), 0x02014B50u);
        // Made by a Unix host (3) with version 2.0: Info-ZIP then takes the names as they
        // are instead of converting them from a DOS code page.
        QCOMPARE(u16(b, cd + 4), quint16(0x0314));
        // The version needed to extract, written as ten times 2.0, matches the one in the local
        // header.
        QCOMPARE(u16(b, cd + 6), quint16(20));
        QCOMPARE(u32(b, cd + 16), 0x352441C2u);
        QCOMPARE(u16(b, cd + 36), quint16(0));
        // The file mode sits in the upper 16 bits of the external attributes. The cast comes
        // before the shift because 0100644 << 16 is 2175008768, which does not fit a signed 32-bit
        // int.
        QCOMPARE(u32(b, cd + 38), quint32(0100644) << 16); // a regular file, rw-r--r--
        // Offset of the entry's local header: 0, as it is the first thing in the archive.
        QCOMPARE(u32(b, cd + 42), 0u);
        // The central header and its name take 46 + 5 = 51 bytes, so the end record starts at 38 +
        // 51 = 89. The same 51 is the directory size and 38 the directory offset checked below.
        const int end = cd + 51;
        QCOMPARE(u32(b, end), 0x06054B50u);
        // The number of entries on this disk and the number in the whole archive, which agree
        // because the archive is a single volume.
        QCOMPARE(u16(b, end + 8), quint16(1));
        QCOMPARE(u16(b, end + 10), quint16(1));
        QCOMPARE(u32(b, end + 12), 51u);
        QCOMPARE(u32(b, end + 16), 38u);
    }

    // Method 8 is deflate and 0 is stored. Deflate is requested for the three rows, but short data
    // grows: "abc" needs 3 + 3 * 8 + 7 = 34 bits with the fixed codes, thus 5 bytes, and an empty
    // stream still takes 2.
    void deflateOnlyWhenSmaller_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("method");
        QTest::newRow("1000 equal bytes") << QByteArray(1000, 'x') << 8;
        QTest::newRow("abc") << QByteArray("abc") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void deflateOnlyWhenSmaller()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, method);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        QVERIFY(zip.addFile(QStringLiteral("d"), data, kWhen, ZipWriter::Deflate));
        // Read without calling finish: addFile has already written the local header and the data,
        // and the fields looked at here are in that header.
        const QByteArray b = buffer.data();
        QCOMPARE(int(u16(b, 8)), method);
        // The CRC-32 of no bytes is 0, so the empty row is held to that constant instead of to the
        // writer's own crc32.
        QCOMPARE(u32(b, 14), data.isEmpty() ? 0u : ZipWriter::crc32(data));
        QCOMPARE(u32(b, 22), quint32(data.size()));
        // Deflate has to win strictly; data that was stored must show the same size in both
        // fields.
        if (method == 8)
            QVERIFY(u32(b, 18) < quint32(data.size()));
        else
            QCOMPARE(u32(b, 18), quint32(data.size()));
    }

    // Bit 11 of the flags, 0x0800, declares the name to be UTF-8. A plain ASCII name reads the
    // same in either encoding and is expected to leave the bit clear.
    void utf8Flag_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flags");
        QTest::newRow("ascii") << QStringLiteral("dir/file.json") << 0;
        QTest::newRow("e-acute") << QStringLiteral("caf\u00e9.txt") << 0x0800;
    }
    void utf8Flag()
    {
        QFETCH(QString, name);
        QFETCH(int, flags);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        QVERIFY(zip.addFile(name, "x", kWhen, ZipWriter::Stored));
        // Taken before finish, this is the offset where the central directory will begin. The
        // flags are at 6 in a local header but at 8 in a central one, which has an extra version
        // field in front, and both copies must agree.
        const int localSize = int(buffer.data().size());
        QVERIFY(zip.finish());
        const QByteArray b = buffer.data();
        QCOMPARE(int(u16(b, 6)), flags);
        QCOMPARE(int(u16(b, localSize + 8)), flags);
    }

    // Names must be relative, use forward slashes and have no empty, "." or ".." segment, so that
    // extraction stays below the target folder. "a/" fails because its last segment is empty.
    // Backslash and colon have a special meaning in Windows paths, and tab and DEL (0x7F) are
    // control characters.
    void isValidPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("dir/file.json") << true;
        QTest::newRow("unicode") << QStringLiteral("donn\u00e9es/\u00e9.txt") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
        QTest::newRow("colon") << QStringLiteral("c:x") << false;
        QTest::newRow("tab") << QStringLiteral("a\tb") << false;
        QTest::newRow("del") << QStringLiteral("a\x7f") << false;
        QTest::newRow("double slash") << QStringLiteral("a//b") << false;
        QTest::newRow("trailing slash") << QStringLiteral("a/") << false;
        QTest::newRow("dot") << QStringLiteral("./a") << false;
        QTest::newRow("dot dot") << QStringLiteral("a/../b") << false;
        QTest::newRow("lone dot dot") << QStringLiteral("..") << false;
    }
    // Asks the static check and addFile the same question, so that the two cannot drift apart. For
    // a refused name the buffer must still be empty, which shows the check comes before the header
    // is written.
    void isValidPath()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(ZipWriter::isValidPath(name), valid);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        QCOMPARE(zip.addFile(name, "x", kWhen, ZipWriter::Stored), valid);
        if (!valid) {
            QCOMPARE(zip.errorString(), QStringLiteral("Invalid entry name: %1").arg(name));
            QCOMPARE(buffer.data().size(), 0);
        }
    }

    // One writer goes through the refusals in turn and stays usable after each until it is
    // finished. The buffer size is compared at the end of a run of refusals, so a stray byte from
    // one of them would show.
    void refusalsWriteNothing()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        QVERIFY(zip.addFile(QStringLiteral("x"), "1", kWhen, ZipWriter::Stored));
        const qint64 before = buffer.data().size();
        QVERIFY(!zip.addFile(QStringLiteral("x"), "2", kWhen, ZipWriter::Stored));
        QCOMPARE(zip.errorString(), QStringLiteral("Duplicate entry name: x"));
        // A name longer than the 16-bit length field would corrupt the headers.
        QVERIFY(!zip.addFile(QString(65536, QLatin1Char('n')), "2", kWhen, ZipWriter::Stored));
        // The letter n is one byte in UTF-8, so 65536 characters are one byte more than a 16-bit
        // length can hold and 65535 are exactly its maximum.
        QVERIFY(zip.errorString().startsWith(QStringLiteral("Invalid entry name: nnn")));
        QVERIFY(zip.addFile(QString(65535, QLatin1Char('n')), "2", kWhen, ZipWriter::Stored));
        // Names UTF-8 cannot carry would be written as something else, possibly as one name.
        for (const char16_t unit : {u'\xd800', u'\xdc00'}) {
            // 0xD800 is a high surrogate and 0xDC00 a low one, each without its partner. Encoding
            // would put the same replacement character in place of either, so two different names
            // could end up equal in the archive.
            const QString broken = QStringLiteral("a") + QChar(unit);
            QVERIFY(!zip.addFile(broken, "2", kWhen, ZipWriter::Stored));
            QCOMPARE(zip.errorString(), QStringLiteral("Invalid entry name: %1").arg(broken));
        }
        // The counterpart to the broken names: this emoji is a complete surrogate pair in UTF-16
        // and has a proper four-byte UTF-8 form.
        QVERIFY(zip.addFile(QStringLiteral("a\U0001F600"), "2", kWhen, ZipWriter::Stored));
        // New baseline after the accepted entries; the size and order checks that follow must
        // leave the buffer at this length.
        const qint64 afterLong = buffer.data().size();
        QVERIFY(afterLong > before);
        QByteArray big(ZipWriter::kMaxEntrySize + 1, 'z');
        QVERIFY(!zip.addFile(QStringLiteral("big"), big, kWhen, ZipWriter::Stored));
        QCOMPARE(zip.errorString(), QStringLiteral("The entry big is too large."));
        // The checks run in order: the name, then duplicates, then the size.
        QVERIFY(!zip.addFile(QStringLiteral("../big"), big, kWhen, ZipWriter::Stored));
        QCOMPARE(zip.errorString(), QStringLiteral("Invalid entry name: ../big"));
        QVERIFY(!zip.addFile(QStringLiteral("x"), big, kWhen, ZipWriter::Stored));
        QCOMPARE(zip.errorString(), QStringLiteral("Duplicate entry name: x"));
        QCOMPARE(buffer.data().size(), afterLong);
        // Cut to exactly the limit, the data is accepted under the name refused above, so a
        // refusal must not reserve the name.
        big.chop(1);
        QVERIFY(zip.addFile(QStringLiteral("big"), big, kWhen, ZipWriter::Stored));
        QVERIFY(zip.finish());
        // finish works once. From then on a second finish and further entries are refused with the
        // same message, since bytes after the end record would spoil the archive.
        QVERIFY(!zip.finish());
        QCOMPARE(zip.errorString(), QStringLiteral("The archive is already finished."));
        const qint64 finished = buffer.data().size();
        QVERIFY(!zip.addFile(QStringLiteral("y"), "1", kWhen, ZipWriter::Stored));
        QCOMPARE(zip.errorString(), QStringLiteral("The archive is already finished."));
        QCOMPARE(buffer.data().size(), finished);
    }

    // The entries are empty and named by their index, so neither the size limit nor the duplicate
    // check can get in before the entry count does. After the refusal the archive must still be
    // able to finish.
    void tooManyEntries()
    {
        DiscardDevice device;
        ZipWriter zip(&device);
        for (int i = 0; i < ZipWriter::kMaxEntries; ++i)
            QVERIFY(zip.addFile(QString::number(i), {}, kWhen, ZipWriter::Stored));
        const qint64 written = device.written;
        QVERIFY(!zip.addFile(QStringLiteral("one more"), {}, kWhen, ZipWriter::Stored));
        QCOMPARE(zip.errorString(), QStringLiteral("The archive has too many entries."));
        QCOMPARE(device.written, written);
        QVERIFY(zip.finish());
    }

    // The archive limit: exactly 1073741802 bytes before the end record is accepted,
    // one more is refused, so every offset fits its 32-bit field.
    void archiveSizeBoundary_data()
    {
        QTest::addColumn<int>("extra");
        QTest::newRow("at the limit") << 0;
        QTest::newRow("one byte over") << 1;
    }
    // Fills the archive with entries of the largest size, then adds one that uses up the rest
    // exactly or goes one byte over. With an entry limit of 64 MiB, 15 entries of 67108864 + 82
    // bytes make 1006634190, and 1073741802 - 1006634190 - 82 leaves 67107530 bytes for the last
    // one.
    void archiveSizeBoundary()
    {
        QFETCH(int, extra);
        DiscardDevice device;
        ZipWriter zip(&device);
        const QByteArray chunk(ZipWriter::kMaxEntrySize, '\0');
        const int nameLen = 3; // "e00"
        // The cost of an entry includes its central header, although that is written later by
        // finish. The limit counts both parts, so the sum must as well. The name length of 3 holds
        // for up to 100 entries, e00 to e99.
        const qint64 perEntry = 30 + nameLen + chunk.size() + 46 + nameLen;
        int i = 0;
        qint64 total = 0; // local parts written plus the central directory to come
        const qint64 overhead = 30 + nameLen + 46 + nameLen;
        // Stops once the room is below the entry limit, not merely equal to it. The last entry may
        // be one byte longer than the room, and that byte must not trip the entry limit and bring
        // up a different error.
        while (ZipWriter::kMaxArchiveBeforeEnd - total - overhead > ZipWriter::kMaxEntrySize - 1) {
            QVERIFY(zip.addFile(QStringLiteral("e%1").arg(i++, 2, 10, QLatin1Char('0')), chunk,
                                kWhen, ZipWriter::Stored));
            total += perEntry;
        }
        const qint64 room = ZipWriter::kMaxArchiveBeforeEnd - total - overhead;
        QVERIFY(room > 0 && room < ZipWriter::kMaxEntrySize);
        const QByteArray last(room + extra, '\0');
        const qint64 before = device.written;
        const bool ok = zip.addFile(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')), last,
                                    kWhen, ZipWriter::Stored);
        QCOMPARE(ok, extra == 0);
        if (!ok) {
            QCOMPARE(zip.errorString(), QStringLiteral("The archive would be too large."));
            QCOMPARE(device.written, before);
        } else {
            QVERIFY(zip.finish());
            // The end record's 22 bytes are not part of the limit; with them the largest archive
            // is 1073741824 bytes, exactly 1 GiB.
            QCOMPARE(device.written, ZipWriter::kMaxArchiveBeforeEnd + 22);
        }
    }

    // The date is in the upper 16 bits and the time in the lower. Years count from 1980 in seven
    // bits, so the range is clamped: earlier and invalid dates become 0x0021, which is 0 << 9 | 1
    // << 5 | 1 or 1980-01-01 at midnight, and later ones become 2107-12-31 23:59:58, with 127 for
    // the year and 29 for the seconds.
    void dosDateTime_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("1975") << QDateTime(QDate(1975, 6, 1), QTime(12, 0)) << 0x00210000u;
        QTest::newRow("2024-05-17") << kWhen << ((0x58B1u << 16) | 0x6DAFu);
        QTest::newRow("invalid") << QDateTime() << 0x00210000u;
        QTest::newRow("2200") << QDateTime(QDate(2200, 1, 1), QTime(0, 0))
                              << ((quint32(127) << 25) | (12u << 21) | (31u << 16) | (23u << 11) |
                                  (59u << 5) | 29u);
    }
    void dosDateTime()
    {
        QFETCH(QDateTime, when);
        QFETCH(quint32, expected);
        QCOMPARE(ZipWriter::dosDateTime(when), expected);
    }

    // qCompress output is a four-byte big-endian length, a two-byte zlib header, the raw deflate
    // stream and a four-byte Adler-32 checksum. ZIP wants the raw stream alone, and the bad rows
    // damage one part of the framing at a time.
    void qCompressFraming_data()
    {
        QTest::addColumn<QByteArray>("compressed");
        QTest::addColumn<qint64>("expectedSize");
        QTest::addColumn<bool>("ok");
        const QByteArray data(500, 'q');
        const QByteArray good = qCompress(data, 6);
        QTest::newRow("good") << good << qint64(data.size()) << true;
        // The length in front says 500, so an expected size of 499 must be refused.
        QTest::newRow("wrong size") << good << qint64(499) << false;
        // Eleven bytes leave a single one for the stream after ten bytes of framing, while even an
        // empty deflate stream takes two.
        QTest::newRow("short") << good.left(11) << qint64(data.size()) << false;
        QByteArray badCmf = good;
        // The low four bits of this byte name the method. 0x78 has 8, deflate; 0x79 has 9.
        badCmf[4] = char(0x79);
        QTest::newRow("bad CMF") << badCmf << qint64(data.size()) << false;
        QByteArray badCheck = good;
        // The two header bytes, read as one big-endian number, must be a multiple of 31. Flipping
        // the lowest bit moves the number by one, so the check can no longer hold.
        badCheck[5] = char(quint8(badCheck[5]) ^ 0x01);
        QTest::newRow("bad FCHECK") << badCheck << qint64(data.size()) << false;
        QByteArray dict = good;
        // 0x78 0xBB has the preset-dictionary bit and a valid check (0x78BB % 31 == 0).
        dict[5] = char(0xBB);
        QTest::newRow("preset dictionary") << dict << qint64(data.size()) << false;
    }
    void qCompressFraming()
    {
        QFETCH(QByteArray, compressed);
        QFETCH(qint64, expectedSize);
        QFETCH(bool, ok);
        // Starts as the opposite of the expected value, so the test also fails if the function
        // leaves the flag untouched.
        bool got = !ok;
        // On success six bytes are gone from the front (length and zlib header) and four from the
        // back (checksum), which is what the mid call below cuts out. On failure the result must
        // be empty.
        const QByteArray raw = ZipWriter::stripQCompressFraming(compressed, expectedSize, &got);
        QCOMPARE(got, ok);
        if (ok)
            QCOMPARE(raw, compressed.mid(6, compressed.size() - 10));
        else
            QVERIFY(raw.isEmpty());
    }

    void deviceFailures()
    {
        {
            // Never opened, so the writer has to notice on the first entry.
            QBuffer closed;
            ZipWriter zip(&closed);
            QVERIFY(!zip.addFile(QStringLiteral("a"), "x", kWhen, ZipWriter::Stored));
            QCOMPARE(zip.errorString(), QStringLiteral("The output is not open for writing."));
        }
        {
            QByteArray bytes;
            QBuffer readOnly(&bytes);
            // Open, but not for writing. Here finish is the first call, so it needs the same check
            // as addFile.
            readOnly.open(QIODevice::ReadOnly);
            ZipWriter zip(&readOnly);
            QVERIFY(!zip.finish());
            QCOMPARE(zip.errorString(), QStringLiteral("The output is not open for writing."));
        }
        {
            // Header and name take 35 of the 40 bytes and the 100 data bytes cannot follow. The
            // device refuses with its own text, which must appear after the writer's prefix.
            FailingDevice device(40);
            ZipWriter zip(&device);
            QVERIFY(!zip.addFile(QStringLiteral("a.txt"), QByteArray(100, 'x'), kWhen,
                                 ZipWriter::Stored));
            QCOMPARE(zip.errorString(), QStringLiteral("Could not write the archive: disk full"));
        }
        {
            // Linux's /dev/full fails writes with ENOSPC. Unbuffered matters: with QFile's buffer
            // the write would seem to succeed and the error would come up at the flush, after
            // addFile had returned.
            QFile full(QStringLiteral("/dev/full"));
            QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            ZipWriter zip(&full);
            QVERIFY(!zip.addFile(QStringLiteral("a.txt"), "abc", kWhen, ZipWriter::Stored));
            QCOMPARE(zip.errorString(),
                     QStringLiteral("Could not write the archive: ") + qt_error_string(ENOSPC));
        }
        {
            // A file at a size limit (in a child process) takes part of the entry and sets
            // no error; the message still gives the system's reason.
            testsupport::TempFolder folder;
            const QString path = folder.filePath(QStringLiteral("limited.zip"));
            testsupport::ChildLimits limits;
            // Header and name take 35 of the 64 bytes, which leaves room for 29 of the 100 data
            // bytes, so the file ends up with part of the entry.
            limits.fileSizeBytes = 64;
            // The limit applies in a child process, so the test's own files are not affected. The
            // lambda reports through the bytes it returns, because the checking macros leave with
            // a plain return and record failures in their own process.
            const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                    return QByteArray("not opened");
                ZipWriter zip(&file);
                const bool ok = zip.addFile(QStringLiteral("a.txt"), QByteArray(100, 'x'), kWhen,
                                            ZipWriter::Stored);
                // The first character is the result of addFile and the error text follows, so one
                // comparison in the parent covers both.
                return QByteArray(ok ? "1" : "0") + zip.errorString().toUtf8();
            });
            QVERIFY(child.ok);
            QCOMPARE(QString::fromUtf8(child.output),
                     QStringLiteral("0Could not write the archive: ") + qt_error_string(EFBIG));
        }
    }

    // The archive as real readers see it: unzip, zipinfo and Python's zipfile.
    void realReadersAcceptTheArchive()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("t.zip"));
        // Each line is 48 bytes (the \\r\\n is four visible characters, then a real newline), so
        // the text is 96000 bytes and, being repetitive, compresses well.
        QByteArray text;
        for (int i = 0; i < 2000; ++i)
            text += "2024-05-17 13:45:30.123  COM3  RX  -  hello\\r\\n\n";
        const QString cjk = QStringLiteral("\u65e5\u5fd7/\u6587\u4ef6.txt");
        const QString french = QStringLiteral("donn\u00e9es/\u00e9.txt");
        {
            // The block ends before the readers start: the file is closed and flushed when it goes
            // out of scope, and an archive still partly in the buffer would look damaged to them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            ZipWriter zip(&file);
            QVERIFY(zip.addFile(QStringLiteral("stored.txt"), "abc", kWhen, ZipWriter::Stored));
            QVERIFY(zip.addFile(QStringLiteral("deflated.txt"), text, kWhen, ZipWriter::Deflate));
            QVERIFY(zip.addFile(QStringLiteral("empty.txt"), {}, kWhen, ZipWriter::Deflate));
            QVERIFY(zip.addFile(french, "fr", kWhen, ZipWriter::Stored));
            QVERIFY(zip.addFile(cjk, "zh", kWhen, ZipWriter::Stored));
            // The first piece of 96000 bytes already passes 64 KiB, so this entry is deflated as
            // it comes. In total it holds 480000 bytes.
            QVERIFY(zip.beginFile(QStringLiteral("streamed/large.txt"), kWhen));
            for (int i = 0; i < 5; ++i)
                QVERIFY(zip.appendData(text));
            QVERIFY(zip.endFile());
            QVERIFY(zip.finish());
        }
        // With -t unzip decompresses the entries and checks their CRCs without writing files.
        auto test = testsupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
        QVERIFY2(test.exitCode == 0, test.out.constData());
        QVERIFY(test.out.contains("No errors detected"));

        // In the order the entries were added, which the central directory and so both listings
        // must keep.
        const QStringList expectedNames{QStringLiteral("stored.txt"),
                                        QStringLiteral("deflated.txt"),
                                        QStringLiteral("empty.txt"),
                                        french,
                                        cjk,
                                        QStringLiteral("streamed/large.txt")};
        auto list =
            testsupport::runProgram(QStringLiteral("zipinfo"), {QStringLiteral("-1"), path});
        QCOMPARE(list.exitCode, 0);
        QCOMPARE(QString::fromUtf8(list.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 expectedNames);
        // unzip -l: the names in the last column, after the date and time.
        auto unzipList =
            testsupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-l"), path});
        QCOMPARE(unzipList.exitCode, 0);
        QStringList listed;
        // Matches size, date, time and name. The title, ruler and total lines have no date in that
        // place and drop out, so the names can be compared as a list.
        static const QRegularExpression row(
            QStringLiteral("^\\s*\\d+\\s+\\d{4}-\\d{2}-\\d{2}\\s+\\d{2}:\\d{2}\\s+(.+)$"));
        for (const QString &line : QString::fromUtf8(unzipList.out).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = row.match(line);
            if (m.hasMatch())
                listed << m.captured(1);
        }
        QCOMPARE(listed, expectedNames);
        // Extracted, every file has its own name and bytes.
        const QString out = folder.filePath(QStringLiteral("out"));
        auto extract = testsupport::runProgram(
            QStringLiteral("unzip"), {QStringLiteral("-q"), path, QStringLiteral("-d"), out});
        QVERIFY2(extract.exitCode == 0, (extract.out + extract.err).constData());
        QCOMPARE(testsupport::TempFolder::readFile(QDir(out).filePath(french)), QByteArray("fr"));
        QCOMPARE(testsupport::TempFolder::readFile(QDir(out).filePath(cjk)), QByteArray("zh"));
        QCOMPARE(
            testsupport::TempFolder::readFile(QDir(out).filePath(QStringLiteral("stored.txt"))),
            QByteArray("abc"));
        // Mode 0644 from the external attributes: the owner may read and write, others may read.
        // The group bits are not in the mask and so are not compared.
        QCOMPARE(QFileInfo(QDir(out).filePath(QStringLiteral("stored.txt"))).permissions() &
                     (QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther),
                 QFile::ReadUser | QFile::WriteUser | QFile::ReadOther);

        auto verbose =
            testsupport::runProgram(QStringLiteral("zipinfo"), {QStringLiteral("-v"), path});
        QCOMPARE(verbose.exitCode, 0);
        const QString v = QString::fromUtf8(verbose.out);
        // zipinfo decodes the "made by" field 0x0314 here: 3 is Unix and 0x14 is 20, version 2.0.
        // The padding is part of zipinfo's output and has to match exactly.
        QVERIFY(v.contains(QStringLiteral("file system or operating system of origin:      Unix")));
        QVERIFY(v.contains(QStringLiteral("version of encoding software:                   2.0")));
        QVERIFY(v.contains(
            QStringLiteral("Unix file attributes (100644 octal):            -rw-r--r--")));
        QVERIFY(v.contains(QStringLiteral("deflated")));
        QVERIFY(v.contains(QStringLiteral("2024 May 17 13:45:30")));
        QVERIFY(!v.contains(QStringLiteral("error"), Qt::CaseInsensitive));

        // Prints what zipfile finds in the central directory as JSON. For deflated entries it also
        // goes to the local header itself, skips 30 bytes and the UTF-8 name, and inflates from
        // there; -15 selects a raw stream without zlib framing. That checks the offset, the name
        // length and the compressed size independently of zipfile's own reading.
        const QString script = QStringLiteral(R"(
import json, sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
out = {"bad": z.testzip(), "entries": []}
for i in z.infolist():
    raw = None
    if i.compress_type == zipfile.ZIP_DEFLATED:
        with open(sys.argv[1], "rb") as f:
            f.seek(i.header_offset + 30 + len(i.orig_filename.encode("utf-8")))
            raw = len(zlib.decompress(f.read(i.compress_size), -15))
    out["entries"].append({"name": i.filename, "type": i.compress_type, "size": i.file_size,
        "csize": i.compress_size, "crc": i.CRC, "utf8": bool(i.flag_bits & 0x800),
        "date": list(i.date_time), "inflated": raw, "system": i.create_system,
        "mode": i.external_attr >> 16})
print(json.dumps(out))
)");
        auto py = testsupport::runSystemPython({QStringLiteral("-c"), script, path});
        QVERIFY2(py.exitCode == 0, py.err.constData());
        const QJsonObject result = QJsonDocument::fromJson(py.out).object();
        // testzip gives None, JSON null, when the CRCs hold. If the key were missing the value
        // would be undefined, which isNull does not accept, so empty output cannot pass.
        QVERIFY(result.value(QStringLiteral("bad")).isNull());
        const QJsonArray entries = result.value(QStringLiteral("entries")).toArray();
        QCOMPARE(entries.size(), 6);
        const QJsonObject deflated = entries.at(1).toObject();
        QCOMPARE(deflated.value(QStringLiteral("type")).toInt(), 8);
        QCOMPARE(deflated.value(QStringLiteral("size")).toInt(), text.size());
        QCOMPARE(deflated.value(QStringLiteral("inflated")).toInt(), text.size());
        QVERIFY(deflated.value(QStringLiteral("csize")).toInt() < text.size());
        // Read as a double because a CRC can exceed a signed 32-bit int, and toInt would then
        // return its default. A double holds 32-bit integers exactly.
        QCOMPARE(qint64(deflated.value(QStringLiteral("crc")).toDouble()),
                 qint64(ZipWriter::crc32(text)));
        const QJsonObject stored = entries.at(0).toObject();
        QCOMPARE(stored.value(QStringLiteral("type")).toInt(), 0);
        QCOMPARE(qint64(stored.value(QStringLiteral("crc")).toDouble()), qint64(0x352441C2));
        QCOMPARE(stored.value(QStringLiteral("utf8")).toBool(), false);
        QCOMPARE(stored.value(QStringLiteral("system")).toInt(), 3);
        QCOMPARE(stored.value(QStringLiteral("mode")).toInt(), 0100644);
        // The extra parentheses keep the commas in the braces from being taken as further macro
        // arguments.
        QCOMPARE(stored.value(QStringLiteral("date")).toArray(),
                 (QJsonArray{2024, 5, 17, 13, 45, 30}));
        const QJsonObject empty = entries.at(2).toObject();
        // Stored, though Deflate was requested, because an empty entry cannot get smaller.
        QCOMPARE(empty.value(QStringLiteral("type")).toInt(), 0);
        QCOMPARE(empty.value(QStringLiteral("size")).toInt(), 0);
        QCOMPARE(entries.at(3).toObject().value(QStringLiteral("name")).toString(), french);
        QCOMPARE(entries.at(3).toObject().value(QStringLiteral("utf8")).toBool(), true);
        QCOMPARE(entries.at(4).toObject().value(QStringLiteral("name")).toString(), cjk);
        const QJsonObject streamed = entries.at(5).toObject();
        QCOMPARE(streamed.value(QStringLiteral("type")).toInt(), 8);
        QCOMPARE(streamed.value(QStringLiteral("inflated")).toInt(), 5 * text.size());
        QCOMPARE(qint64(streamed.value(QStringLiteral("crc")).toDouble()),
                 qint64(ZipWriter::crc32(text.repeated(5))));
    }

    // A streamed entry that ends within its first 64 KiB is written exactly as addFile
    // writes it; a longer one is deflated as it comes. Each is fed whole and in pieces.
    void streamedEntries_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("sameAsAddFile");
        // A fixed seed gives the same bytes on each run. fillRange works in 32-bit words, hence
        // the size divided by four; 1 << 20 is a multiple of four, so no byte is left
        // uninitialized.
        QByteArray random(1 << 20, Qt::Uninitialized);
        QRandomGenerator gen(7);
        gen.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QByteArray text;
        // The running size makes the lines differ, so this is not merely one line repeated.
        while (text.size() < 3 * 65536)
            text += "2024-05-17 13:45:30.123  COM3  RX  -  48 65 6C 6C 6F 0D 0A\n" +
                    QByteArray::number(text.size()) + '\n';
        const QByteArray at(65536, 'h');
        for (const int piece : {0, 7, 65536}) {
            // A piece size of 0 stands for the whole data in one call.
            const QByteArray tag =
                piece ? "in " + QByteArray::number(piece) + "-byte pieces" : QByteArray("whole");
            // Adds the piece size to the row name, as in "empty, in 7-byte pieces", so that the
            // rows of the three rounds have different names.
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::newRow((QByteArray(what) + ", " + tag).constData());
            };
            row("empty") << QByteArray() << piece << true;
            row("abc stays stored") << QByteArray("abc") << piece << true;
            row("1000 equal bytes") << QByteArray(1000, 'x') << piece << true;
            row("exactly 64 KiB") << at << piece << true;
            // One byte past the 64 KiB is where streaming parts from addFile, so the two rows at
            // 65536 and 65537 bytes pin the boundary.
            row("64 KiB and one byte") << at + 'h' << piece << false;
            row("text of 192 KiB") << text << piece << false;
            // Random data does not shrink, and addFile would store it. A long streamed entry is
            // expected to keep method 8 all the same.
            row("1 MiB random stays deflated") << random << piece << false;
        }
    }
    void streamedEntries()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, piece);
        QFETCH(bool, sameAsAddFile);
        QBuffer streamed;
        streamed.open(QIODevice::WriteOnly);
        {
            ZipWriter zip(&streamed);
            QVERIFY(zip.addFile(QStringLiteral("before.txt"), "b", kWhen, ZipWriter::Stored));
            QVERIFY(zip.beginFile(QStringLiteral("dir/s.txt"), kWhen));
            QVERIFY(zip.fileOpen());
            const qint64 headerEnd = streamed.data().size();
            // Whole data means a step of its full size, and at least 1 so that the step is never
            // zero. For empty data the loop does not run and endFile directly follows beginFile.
            const int step = piece ? piece : int(qMax<qsizetype>(1, data.size()));
            for (qsizetype at = 0; at < data.size(); at += step)
                QVERIFY(zip.appendData(
                    QByteArrayView(data).sliced(at, qMin<qsizetype>(step, data.size() - at))));
            // Nothing of the entry reaches the device before it ends.
            QCOMPARE(streamed.data().size(), headerEnd);
            QVERIFY(zip.endFile());
            QVERIFY(!zip.fileOpen());
            QVERIFY(zip.addFile(QStringLiteral("after.txt"), "a", kWhen, ZipWriter::Stored));
            QVERIFY(zip.finish());
        }
        const QByteArray b = streamed.data();
        const int local = 30 + 10 + 1; // before.txt and its byte
        QCOMPARE(u32(b, local), 0x04034B50u);
        // The CRC and size stand in the local header itself, not behind the data. That works
        // because the entry reaches the device when it ends and both are known.
        QCOMPARE(u32(b, local + 14), data.isEmpty() ? 0u : ZipWriter::crc32(data));
        QCOMPARE(u32(b, local + 22), quint32(data.size()));
        QCOMPARE(u16(b, local + 10), quint16(0x6DAF));
        // Builds the same archive through addFile and compares it byte for byte, central directory
        // included. The neighbouring entries show that the offsets around the streamed one agree
        // too.
        if (sameAsAddFile) {
            QBuffer whole;
            whole.open(QIODevice::WriteOnly);
            ZipWriter zip(&whole);
            QVERIFY(zip.addFile(QStringLiteral("before.txt"), "b", kWhen, ZipWriter::Stored));
            QVERIFY(zip.addFile(QStringLiteral("dir/s.txt"), data, kWhen, ZipWriter::Deflate));
            QVERIFY(zip.addFile(QStringLiteral("after.txt"), "a", kWhen, ZipWriter::Stored));
            QVERIFY(zip.finish());
            QCOMPARE(b, whole.data());
            return;
        }
        QCOMPARE(u16(b, local + 8), quint16(8));
        const quint32 csize = u32(b, local + 18);
        // The deflated bytes start after the 30-byte header and the nine characters of dir/s.txt.
        const QByteArray raw = b.mid(local + 30 + 9, csize);
        // zlib reads the raw deflate stream back to the bytes given.
        auto inflate = testsupport::runSystemPython(
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zlib; d = zlib.decompressobj(-15); "
                            "o = d.decompress(sys.stdin.buffer.read()); "
                            "sys.stdout.buffer.write(o if d.eof and not d.unused_data else b'')")},
            30000, raw);
        // The script exits normally even for an incomplete stream or one with bytes left over, but
        // then prints nothing. The comparison with data, longer than 64 KiB in these rows, is what
        // catches it.
        QCOMPARE(inflate.exitCode, 0);
        QVERIFY(inflate.out == data);
        // The next entry starts right after the deflated bytes.
        QCOMPARE(u32(b, local + 30 + 9 + int(csize)), 0x04034B50u);
    }

    // Follows one writer through the states of a streamed entry: none open, open, abandoned, ended
    // and archive finished. beginFile must apply the same name checks as addFile, and with the
    // same messages.
    void streamedEntryRefusals()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ZipWriter zip(&buffer);
        QVERIFY(!zip.appendData("x"));
        QCOMPARE(zip.errorString(), QStringLiteral("No entry is being written."));
        QVERIFY(!zip.endFile());
        QCOMPARE(zip.errorString(), QStringLiteral("No entry is being written."));
        QVERIFY(!zip.beginFile(QStringLiteral("../x"), kWhen));
        QCOMPARE(zip.errorString(), QStringLiteral("Invalid entry name: ../x"));
        QVERIFY(zip.addFile(QStringLiteral("taken"), "1", kWhen, ZipWriter::Stored));
        QVERIFY(!zip.beginFile(QStringLiteral("taken"), kWhen));
        QCOMPARE(zip.errorString(), QStringLiteral("Duplicate entry name: taken"));
        // Baseline with the entry "taken" alone in the archive; abandoning an open entry must
        // bring the device back to this size.
        const qint64 written = buffer.data().size();

        // While an entry is open nothing else may be written.
        QVERIFY(zip.beginFile(QStringLiteral("open"), kWhen));
        QVERIFY(zip.appendData("partial"));
        QVERIFY(!zip.addFile(QStringLiteral("other"), "1", kWhen, ZipWriter::Stored));
        QCOMPARE(zip.errorString(), QStringLiteral("The entry open is still being written."));
        QVERIFY(!zip.beginFile(QStringLiteral("other"), kWhen));
        // A refused finish must not mark the archive as finished, since the finish further down
        // has to succeed.
        QVERIFY(!zip.finish());
        QCOMPARE(zip.errorString(), QStringLiteral("The entry open is still being written."));
        // Abandoned, the entry leaves no trace and its name stays free.
        zip.abandonFile();
        QCOMPARE(buffer.data().size(), written);
        QVERIFY(zip.beginFile(QStringLiteral("open"), kWhen));
        QVERIFY(zip.appendData("whole"));
        QVERIFY(zip.endFile());
        // Now that the entry has ended properly its name is taken, unlike after abandonFile.
        QVERIFY(!zip.beginFile(QStringLiteral("open"), kWhen));
        QCOMPARE(zip.errorString(), QStringLiteral("Duplicate entry name: open"));
        QVERIFY(zip.finish());
        QVERIFY(!zip.beginFile(QStringLiteral("late"), kWhen));
        QCOMPARE(zip.errorString(), QStringLiteral("The archive is already finished."));
    }

    // 64 MiB is counted on the bytes given, as they come: the piece that goes over fails,
    // the entry is dropped and nothing of it is written.
    void streamedEntrySizeLimit_data()
    {
        QTest::addColumn<qint64>("extra");
        QTest::newRow("exactly 64 MiB") << qint64(0);
        QTest::newRow("one byte more") << qint64(1);
    }
    void streamedEntrySizeLimit()
    {
        QFETCH(qint64, extra);
        DiscardDevice device;
        ZipWriter zip(&device);
        QVERIFY(zip.beginFile(QStringLiteral("big"), kWhen));
        const QByteArray piece(1 << 20, 'z');
        // 64 pieces of 1 MiB come to exactly 67108864 bytes, so the limit is reached but not
        // passed in this loop.
        for (int i = 0; i < 64; ++i)
            QVERIFY(zip.appendData(piece));
        if (extra) {
            QVERIFY(!zip.appendData(QByteArray(int(extra), 'z')));
            QCOMPARE(zip.errorString(), QStringLiteral("The entry big is too large."));
            // The failed appendData has closed the entry by itself, so endFile finds none open and
            // no abandonFile call is needed. The name can be used again at once.
            QVERIFY(!zip.fileOpen());
            QVERIFY(!zip.endFile());
            QCOMPARE(device.written, 0);
            QVERIFY(zip.beginFile(QStringLiteral("big"), kWhen));
            zip.abandonFile();
        } else {
            QVERIFY(zip.endFile());
            // Equal bytes deflate at roughly 1000 to 1, so 64 MiB shrink to some 65 KB. The upper
            // bound shows that the limit counts the input and not what is written.
            QVERIFY(device.written > 0 && device.written < (1 << 20));
        }
        QVERIFY(zip.finish());
    }

    // The archive limit is checked when the streamed entry ends, on its deflated size.
    void streamedEntryArchiveLimit_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::newRow("fits") << true;
        QTest::newRow("one byte too many") << false;
    }
    // Measures the deflated size with a separate writer, fills the archive so that exactly this
    // much room or one byte less remains, then streams the same data. It relies on equal input
    // deflating to an equal size in both writers.
    void streamedEntryArchiveLimit()
    {
        QFETCH(bool, fits);
        DiscardDevice device;
        ZipWriter zip(&device);
        const QByteArray chunk(ZipWriter::kMaxEntrySize, '\0');
        // Random bytes deflate to a few bytes more than themselves; measure how many.
        QByteArray random(200000, Qt::Uninitialized);
        QRandomGenerator gen(11);
        gen.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        qint64 deflatedSize = 0;
        {
            DiscardDevice probe;
            ZipWriter measure(&probe);
            QVERIFY(measure.beginFile(QStringLiteral("r"), kWhen));
            QVERIFY(measure.appendData(random));
            QVERIFY(measure.endFile());
            // Read before finish, the count covers the local header, the one-byte name and the
            // deflated data, so taking off 31 leaves the data alone.
            deflatedSize = probe.written - 30 - 1;
        }
        // Local and central parts together, 78 bytes more than the deflated data.
        const qint64 streamedPart = 30 + 1 + deflatedSize + 46 + 1;
        qint64 total = 0;
        int i = 0;
        const qint64 perEntry = 30 + 3 + chunk.size() + 46 + 3;
        // Keeps the streamed entry's room free and adds full-size entries while another one fits.
        // What remains afterwards is less than one such entry, so the filler below, even with its
        // extra byte, stays within the entry limit.
        while (ZipWriter::kMaxArchiveBeforeEnd - total - streamedPart - perEntry >= 0) {
            QVERIFY(zip.addFile(QStringLiteral("e%1").arg(i++, 2, 10, QLatin1Char('0')), chunk,
                                kWhen, ZipWriter::Stored));
            total += perEntry;
        }
        // One stored filler leaves exactly the room the streamed entry needs (or a byte less).
        const qint64 filler =
            ZipWriter::kMaxArchiveBeforeEnd - total - streamedPart - (30 + 3 + 46 + 3);
        QVERIFY(filler >= 1 && filler <= ZipWriter::kMaxEntrySize);
        // The name f00 has three bytes, as the filler's calculation assumes, and cannot collide
        // with the e names.
        QVERIFY(zip.addFile(QStringLiteral("f%1").arg(0, 2, 10, QLatin1Char('0')),
                            chunk.left(filler + (fits ? 0 : 1)), kWhen, ZipWriter::Stored));
        const qint64 before = device.written;
        QVERIFY(zip.beginFile(QStringLiteral("r"), kWhen));
        QVERIFY(zip.appendData(random));
        // Beginning and appending succeed in both rows; the deflated size is final when the entry
        // ends, so the refusal comes here.
        QCOMPARE(zip.endFile(), fits);
        if (fits) {
            QVERIFY(zip.finish());
            QCOMPARE(device.written, ZipWriter::kMaxArchiveBeforeEnd + 22);
        } else {
            QCOMPARE(zip.errorString(), QStringLiteral("The archive would be too large."));
            QCOMPARE(device.written, before);
            // That finish succeeds shows the refused entry was dropped, as an entry still open
            // would block it.
            QVERIFY(zip.finish());
        }
    }

    void unzipReportsAnEmptyArchive()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("empty.zip"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            ZipWriter zip(&file);
            QVERIFY(zip.finish());
        }
        auto test = testsupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
        // unzip ends with status 1, its code for a warning, so the 22-byte archive is recognized
        // as a ZIP file without entries and not rejected as damaged.
        QCOMPARE(test.exitCode, 1);
        // Both output streams are searched, so it does not matter on which one the message
        // appears.
        QVERIFY((test.out + test.err).contains("zipfile is empty"));
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so moc's output is included at the end,
// after the class it refers to. Without it the meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestZipWriter)
#include "tst_zip_writer.moc"
