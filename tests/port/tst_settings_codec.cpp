/*
 * Checks the conversions between settings as shown in the user interface and as stored: time
 * units, MiB sizes, timestamp formats, and font and colour texts. Numeric cases are tables: Qt
 * Test runs each slot once per row of the slot with the same name plus "_data", and the columns
 * are fetched by name. Most rows sit at the edges of a 32-bit int, where a conversion must clamp
 * or truncate.
 */
#include "port/settings_codec.h"

#include "support/test_support.h"

#include <limits>

namespace {
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
} // namespace

class TestSettingsCodec : public QObject
{
    Q_OBJECT

private slots:
    // Each value is used in both directions, as a count of units for toMs and as milliseconds for
    // toSpin, so the two results are not inverses of each other.
    void timeUnits_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("sanitized");
        QTest::addColumn<int>("toMs");
        QTest::addColumn<int>("toSpin");

        QTest::newRow("unit 0") << 5 << 0 << 1 << 5 << 5;
        QTest::newRow("unit -5") << 5 << -5 << 1 << 5 << 5;
        QTest::newRow("seconds") << 3 << 1000 << 1000 << 3000 << 0;
        // 90000 * 60000 is 5,400,000,000, past INT_MAX, so toMs clamps; 90000 / 60000 is 1.5, so
        // toSpin is 1.
        QTest::newRow("minutes, truncated") << 90000 << 60000 << 60000 << kIntMax << 1;
        QTest::newRow("negative truncates toward zero") << -1500 << 1000 << 1000 << -1500000 << -1;
        QTest::newRow("hours") << 2 << 3600000 << 3600000 << 7200000 << 0;
        // 596 h is the largest whole number of hours that fits 32-bit milliseconds.
        QTest::newRow("597 h clamps") << 597 << 3600000 << 3600000 << kIntMax << 0;
        QTest::newRow("596 h fits") << 596 << 3600000 << 3600000 << 2145600000 << 0;
        QTest::newRow("INT_MIN ms") << kIntMin << 1 << 1 << kIntMin << kIntMin;
    }

    void timeUnits()
    {
        QFETCH(int, value);
        QFETCH(int, unit);
        QFETCH(int, sanitized);
        QFETCH(int, toMs);
        QFETCH(int, toSpin);
        QCOMPARE(SettingsCodec::sanitizeTimeUnit(unit), sanitized);
        // The raw unit goes in, not the sanitized one: the conversions must cope with 0 and
        // negative units themselves, or msToSpinValue would divide by zero.
        QCOMPARE(SettingsCodec::sendIntervalToMs(value, unit), toMs);
        QCOMPARE(SettingsCodec::msToSpinValue(value, unit), toSpin);
    }

    // Rotation size and display buffer share one conversion; both are stored as 32-bit
    // byte counts, so 2048 MiB and more clamp to 2047 MiB instead of wrapping negative.
    void sizes_data()
    {
        QTest::addColumn<int>("mb");
        QTest::addColumn<int>("bytes");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("10") << 10 << 10485760;
        QTest::newRow("100") << 100 << 104857600;
        QTest::newRow("2047") << 2047 << 2146435072;
        // 2048 * 1048576 is 2147483648, one more than INT_MAX, so 2047 MiB is the largest whole
        // size that fits.
        QTest::newRow("2048 clamps") << 2048 << 2146435072;
        QTest::newRow("4096 clamps") << 4096 << 2146435072;
        QTest::newRow("INT_MAX clamps") << kIntMax << 2146435072;
        QTest::newRow("negative clamps to 0") << -1 << 0;
        QTest::newRow("INT_MIN clamps to 0") << kIntMin << 0;
    }

    void sizes()
    {
        QFETCH(int, mb);
        QFETCH(int, bytes);
        QCOMPARE(SettingsCodec::rotateSizeMbToBytes(mb), bytes);
        QCOMPARE(SettingsCodec::displayBufferToStored(mb), bytes);
        QCOMPARE(SettingsCodec::kMaxSizeMb, 2047);
    }

    void bytesToMb_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("mb");
        QTest::newRow("100 MiB") << 104857600 << 100;
        QTest::newRow("one short of 1 MiB") << 1048575 << 0;
        QTest::newRow("10 MiB") << 10485760 << 10;
        QTest::newRow("INT_MAX") << kIntMax << 2047;
        // Division gives -1 where rounding down would give -2. Unlike the way to bytes, this
        // direction does not clamp negatives to 0.
        QTest::newRow("negative truncates toward zero") << -1048577 << -1;
    }

    void bytesToMb()
    {
        QFETCH(int, bytes);
        QFETCH(int, mb);
        QCOMPARE(SettingsCodec::rotateSizeBytesToMb(bytes), mb);
        QCOMPARE(SettingsCodec::storedToDisplayBuffer(bytes), mb);
    }

    void defaultFormatsEndInABlank()
    {
        QCOMPARE(SettingsCodec::defaultRxTimeFormat(), QStringLiteral("[Rx][hh:mm:ss.zzz] "));
        QCOMPARE(SettingsCodec::defaultTxTimeFormat(), QStringLiteral("[Tx][hh:mm:ss.zzz] "));
        QCOMPARE(SettingsCodec::defaultLogTimestampFmt(), QStringLiteral("[%h:%m:%s.%z] "));
    }

    void fontAndColourTexts()
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
        // The family is read back from the font, and 400 is the normal weight on Qt 6's scale.
        QCOMPARE(SettingsCodec::fontToDisplayString(font),
                 font.family() + QStringLiteral(", 12, 400"));
        font.setWeight(QFont::Bold);
        QVERIFY(SettingsCodec::fontToDisplayString(font).endsWith(QLatin1String(", 12, 700")));

        // An invalid colour still yields a usable text, black.
        QCOMPARE(SettingsCodec::colorToDisplayString(QColor()), QStringLiteral("#000000"));
        // 0x0c shows that each channel keeps its leading zero and that the digits are upper case.
        QCOMPARE(SettingsCodec::colorToDisplayString(QColor(0xab, 0x0c, 0xef)),
                 QStringLiteral("#AB0CEF"));
        // Alpha is not part of the text.
        QCOMPARE(SettingsCodec::colorToDisplayString(QColor(1, 2, 3, 4)),
                 QStringLiteral("#010203"));
    }
};

PELORIN_TEST_MAIN(TestSettingsCodec)
#include "tst_settings_codec.moc"
