/*
 * Checks how a cid is put together, how it is validated and where its last group comes from.
 * Tables of fixed values go through assembleCid and validateCid; the later tests point the machine
 * identifier at small files in a temporary folder and compare get_machine_guid and generateCid
 * with what those files hold. The list of identifier files is shared by the whole process, so
 * initTestCase keeps the list found at the start and cleanup puts it back after each row.
 */
#include "cloud/cid_generator.h"
#include "cloud/getsysinfo.h"
#include "platform/machine_guid.h"

#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

namespace {

// The example of the id's description: digit values 153, check byte 99.
const QString kExample = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");
// Compared word for word, since ignoreMessage given a plain string matches the whole text. An
// announced message that does not come fails the test, so the announcements also check that the
// warning is given.
const char kFallbackWarning[] =
    "get_machine_guid: OS machine GUID unavailable, using a random fallback";

// Counts from 0, so the id's group 5 is index 4. An index past the end gives an empty string,
// which fails a comparison instead of stopping the program.
QString group(const QString &cid, int index)
{
    return cid.split(QLatin1Char('-')).value(index);
}

} // namespace

class TestCidGenerator : public QObject
{
    Q_OBJECT

private:
    testsupport::TempFolder m_folder;
    QStringList m_systemFiles;

    void useMachineIdFiles(const QStringList &files) { platform::setMachineIdFiles(files); }

private slots:
    // setMachineIdFiles hands back the list it replaces; the empty list passed here only serves to
    // fetch it and stays in force until the first cleanup.
    void initTestCase() { m_systemFiles = platform::setMachineIdFiles({}); }
    void cleanup() { platform::setMachineIdFiles(m_systemFiles); }

    void assembleCid_data()
    {
        QTest::addColumn<quint32>("time");
        QTest::addColumn<quint16>("random");
        QTest::addColumn<quint64>("hash");
        QTest::addColumn<QString>("cid");
        // By groups the digit values are 48 + 28 + 1 + 10 + 66 = 153 = 0x99; the check byte itself
        // is left out of the sum.
        QTest::newRow("example") << quint32(0x5f3a1c20) << quint16(0x1b2e)
                                 << quint64(0x0123456789ab) << kExample;
        // The upper 16 bits, 0xfedc, must drop out of the sum as well as the text: their digit
        // values, 54, would turn 0x99 into 0xcf.
        QTest::newRow("bits above 48 of the hash are not used")
            << quint32(0x5f3a1c20) << quint16(0x1b2e) << quint64(0xfedc0123456789abULL) << kExample;
        // 8 + 4 + 1 + 10 + 0 = 23 = 0x17; every field zero-padded.
        QTest::newRow("zero padded")
            << quint32(8) << quint16(4) << quint64(0) << "00000008-0004-0001-a017-000000000000";
        // 24 digits of value 15, "0001" and "a0": 24 * 15 + 1 + 10 = 371 = 0x173 → 0x73.
        QTest::newRow("sum beyond 255")
            << quint32(0xffffffff) << quint16(0xffff) << quint64(0xffffffffffffULL)
            << "ffffffff-ffff-0001-a073-ffffffffffff";
    }
    void assembleCid()
    {
        QFETCH(quint32, time);
        QFETCH(quint16, random);
        QFETCH(quint64, hash);
        QFETCH(QString, cid);
        // The leading :: reaches the free function, which this slot of the same name would hide.
        // The arguments 1 and 0xa0 give the fixed "0001" and "a0".
        QCOMPARE(::assembleCid(time, random, 1, 0xa0, hash), cid);
        QVERIFY(::validateCid(cid));
    }

    void validateCid_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<bool>("valid");
        QTest::newRow("example") << kExample << true;
        QTest::newRow("upper case") << kExample.toUpper() << true;
        QTest::newRow("another check byte") << "5f3a1c20-1b2e-0001-a098-0123456789ab" << false;
        QTest::newRow("check byte in upper case") << "5f3a1c20-1b2e-0001-A099-0123456789AB" << true;
        QTest::newRow("braces") << "{" + kExample + "}" << false;
        QTest::newRow("missing dash") << "5f3a1c20-1b2e-0001-a0990123456789ab" << false;
        // Shaped like the example, but the digit values are 48 + 28 + 5 + 8 + 66 = 155 = 0x9b, not
        // 0x99.
        QTest::newRow("a random UUID") << "5f3a1c20-1b2e-4001-8099-0123456789ab" << false;
        QTest::newRow("not hex") << "5f3a1c2g-1b2e-0001-a099-0123456789ab" << false;
        QTest::newRow("short last group") << "5f3a1c20-1b2e-0001-a099-0123456789a" << false;
        QTest::newRow("empty") << "" << false;
        // The check byte is all that is checked: another marker with its right sum passes.
        QTest::newRow("other marker, right sum") << "5f3a1c20-1b2e-0001-b09a-0123456789ab" << true;
    }
    void validateCid()
    {
        QFETCH(QString, cid);
        QFETCH(bool, valid);
        QCOMPARE(::validateCid(cid), valid);
    }

    // The machine identifier: the systemd file, else D-Bus's, trimmed; none gives a new
    // random UUID at each call, with a warning.
    void machineGuid_data()
    {
        QTest::addColumn<QStringList>("contents"); // one file each; "-" for a missing file
        QTest::addColumn<QString>("guid");         // empty: the random fallback
        QTest::newRow("systemd file") << QStringList{"0123abcd\n", "ffff\n"} << "0123abcd";
        QTest::newRow("D-Bus file when systemd's is missing")
            << QStringList{"-", "ffff\n"} << "ffff";
        QTest::newRow("D-Bus file when systemd's is blank") << QStringList{" \n", "ffff"} << "ffff";
        QTest::newRow("blanks trimmed") << QStringList{"  abc \t\n"} << "abc";
        QTest::newRow("none") << QStringList{"-", "-"} << "";
        QTest::newRow("only blank files") << QStringList{"\n", ""} << "";
    }
    void machineGuid()
    {
        QFETCH(QStringList, contents);
        QFETCH(QString, guid);
        QStringList files;
        for (int i = 0; i < contents.size(); ++i) {
            // The rows share one folder, so the row's tag and the index keep the names apart. A
            // "-" entry relies on this: its path must not have been written by an earlier row. As
            // the tag becomes a file name, it should hold no slash.
            const QString name = QStringLiteral("%1-%2").arg(QTest::currentDataTag()).arg(i);
            files << (contents[i] == QLatin1String("-")
                          ? m_folder.filePath(name)
                          : m_folder.writeFile(name, contents[i].toUtf8()));
        }
        useMachineIdFiles(files);
        if (!guid.isEmpty()) {
            QCOMPARE(get_machine_guid(), guid);
            return;
        }
        QTest::ignoreMessage(QtWarningMsg, kFallbackWarning);
        const QString first = get_machine_guid();
        // One announcement covers one message, so the second call needs its own.
        QTest::ignoreMessage(QtWarningMsg, kFallbackWarning);
        const QString second = get_machine_guid();
        QVERIFY(!QUuid(first).isNull());
        QVERIFY(!first.startsWith('{'));
        QVERIFY(first != second);
    }

    // Ids made on one computer: the time in group 1, the fixed groups, a right check byte,
    // and a group 5 that is the salted hash of the machine identifier, the same every time.
    void generatedIdsShareTheMachineHash()
    {
        useMachineIdFiles({m_folder.writeFile("machine-id", "4c4c4544004d3510\n")});
        // The clock is read around both calls, so a second that ticks over between them does no
        // harm.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QString first = generateCid();
        const QString second = generateCid();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        for (const QString &cid : {first, second}) {
            QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-0001-a0[0-9a-f]{2}-[0-9a-f]{12}$")
                         .match(cid)
                         .hasMatch(),
                     qPrintable(cid));
            QVERIFY(::validateCid(cid));
            const qint64 time = group(cid, 0).toLongLong(nullptr, 16);
            QVERIFY(time >= before && time <= after);
        }
        // The hash restated: SHA-256 of the identifier followed by the 12-character salt.
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray("4c4c4544004d3510") + "Kelvane-CID1", QCryptographicHash::Sha256);
        QCOMPARE(group(first, 4), QString::fromLatin1(digest.left(6).toHex()));
        QCOMPARE(group(second, 4), group(first, 4));

        // A change in the last digit alone has to reach group 5, and the new file list must take
        // effect although ids were already made from the old one.
        useMachineIdFiles({m_folder.writeFile("other-id", "4c4c4544004d3511")});
        QVERIFY(group(generateCid(), 4) != group(first, 4));
    }

    void withoutMachineIdTheHashIsRandom()
    {
        useMachineIdFiles({m_folder.filePath("missing")});
        QTest::ignoreMessage(QtWarningMsg, kFallbackWarning);
        const QString first = generateCid();
        QTest::ignoreMessage(QtWarningMsg, kFallbackWarning);
        const QString second = generateCid();
        QVERIFY(::validateCid(first));
        QVERIFY(group(first, 4) != group(second, 4));
    }
};

PELORIN_TEST_MAIN(TestCidGenerator)

#include "tst_cid_generator.moc"
