/*
 * Checks the name a computer goes by: the default built from an id and a system type, the name the
 * user sets, and the saved guest name. The tests write straight into the settings store and read
 * back through DeviceIdentity, or the other way round, so both sides must use the same
 * organization and application names. cleanup removes the three keys after each row, which lets a
 * row start without a name left by another.
 */
#include "cloud/device_identity.h"

#include "support/test_support.h"

#include <QSettings>
#include <QSysInfo>

namespace {

// Makes a new object for each use. QSettings objects of one process that open the same store see
// each other's changes at once, so a write through one temporary is visible to the next call.
// QSettings cannot be copied; returning it by value works because the object is built directly in
// the caller.
QSettings settings()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

const QString kExample = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");
const QString kDot = QStringLiteral(" \u00B7 ");

} // namespace

class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        QSettings s = settings();
        s.remove("DeviceName");
        s.remove("ValueD");
        s.remove("RelayGuestName");
    }

    void defaultName_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("osType");
        QTest::addColumn<QString>("name");
        // The suffix is the last four characters of the id in upper case.
        QTest::newRow("windows") << kExample << "windows"
                                 << "Windows" + kDot + "89AB";
        QTest::newRow("osx") << kExample << "osx"
                             << "macOS" + kDot + "89AB";
        QTest::newRow("macos") << kExample << "macos"
                               << "macOS" + kDot + "89AB";
        QTest::newRow("ubuntu") << kExample << "ubuntu"
                                << "Linux" + kDot + "89AB";
        QTest::newRow("no type") << kExample << ""
                                 << "Computer" + kDot + "89AB";
        QTest::newRow("type trimmed, any case") << kExample << " WinDows "
                                                << "Windows" + kDot + "89AB";
        // An id of fewer than four characters is used whole.
        QTest::newRow("short id") << "ab"
                                  << "windows"
                                  << "Windows" + kDot + "AB";
        QTest::newRow("id of four") << "abcd"
                                    << "windows"
                                    << "Windows" + kDot + "ABCD";
        QTest::newRow("id trimmed") << "  abcdef \n"
                                    << "debian"
                                    << "Linux" + kDot + "CDEF";
        // Without an id the separator goes too, leaving the bare system name.
        QTest::newRow("empty id") << ""
                                  << "windows"
                                  << "Windows";
        QTest::newRow("blank id") << "   "
                                  << ""
                                  << "Computer";
    }
    void defaultName()
    {
        QFETCH(QString, cid);
        QFETCH(QString, osType);
        QFETCH(QString, name);
        QCOMPARE(DeviceIdentity::defaultName(cid, osType), name);
    }

    // The stored name: trimmed, cut to 64 characters and trimmed again; blank removes it
    // and the default name (of "ValueD" and this system) applies.
    void setName_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QVariant>("stored"); // invalid: the key is removed
        // 63 + 1 + 6 = 70 characters. The cut at 64 keeps the 63 letters and the blank, and the
        // second trim takes the blank away.
        const QString seventy = QString(63, 'x') + ' ' + QString(6, 'y');
        QTest::newRow("plain") << "Lab bench" << QVariant("Lab bench");
        QTest::newRow("trimmed") << "  Lab  " << QVariant("Lab");
        QTest::newRow("70 characters") << QString(70, 'n') << QVariant(QString(64, 'n'));
        QTest::newRow("cut at a blank, trimmed again") << seventy << QVariant(QString(63, 'x'));
        QTest::newRow("blanks") << " \t " << QVariant();
        QTest::newRow("empty") << "" << QVariant();
    }
    void setName()
    {
        QFETCH(QString, given);
        QFETCH(QVariant, stored);
        settings().setValue("ValueD", kExample);
        // An older name is in place first, so that the blank rows prove a removal. Reading a
        // removed key gives an invalid QVariant, which differs from a stored empty string.
        settings().setValue("DeviceName", "old");
        DeviceIdentity::setName(given);
        QCOMPARE(settings().value("DeviceName"), stored);
        const QString expected =
            stored.isValid() ? stored.toString()
                             : DeviceIdentity::defaultName(kExample, QSysInfo::productType());
        QCOMPARE(DeviceIdentity::name(), expected);
    }

    // A name stored by hand is read through the same limit.
    void nameReadCapped()
    {
        // The trim comes before the cut: cutting first would leave 64 - 3 = 61 letters.
        settings().setValue("DeviceName", "   " + QString(80, 'z'));
        QCOMPARE(DeviceIdentity::name(), QString(64, 'z'));
        // A stored name of blanks counts as none, so the default name made from "ValueD" applies.
        settings().setValue("DeviceName", "   ");
        settings().setValue("ValueD", "0");
        QCOMPARE(DeviceIdentity::name(), DeviceIdentity::defaultName("0", QSysInfo::productType()));
    }

    void savedGuestName()
    {
        QCOMPARE(DeviceIdentity::savedGuestName(), QString());
        settings().setValue("RelayGuestName", "  Bob \n");
        QCOMPARE(DeviceIdentity::savedGuestName(), QString("Bob"));
    }
};

PELORIN_TEST_MAIN(TestDeviceIdentity)

#include "tst_device_identity.moc"
