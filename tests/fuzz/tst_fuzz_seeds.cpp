/*
 * Replays stored fuzz inputs as ordinary Qt Test rows, so a broken rule shows up without a fuzzing
 * build. The data function turns each file in a harness's corpus folder into a row of harness name
 * and path; the test function reads the file back, looks the name up in a table of checks and runs
 * that check. A check answers with the first broken rule in words, and an empty answer passes the
 * row. The set-up runs before both, and all rows share one process, including the signed-in
 * account the console check keeps.
 */
#include "fuzz/file_readers_check.h"
#include "fuzz/peer_readers_check.h"
#include "fuzz/service_readers_check.h"

#include "app/privacy_consent.h"
#include "support/test_support.h"

#include <QDir>
#include <QTest>

#include <functional>

// The fuzz harnesses' seed inputs hold their rules in every run of the suite: each seed of
// tests/fuzz/corpus/<harness> goes through the check its harness runs.
class TestFuzzSeeds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to be set before anything connects to the session bus, as a connection already made
        // would not notice the change.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // Without consent no request is made: the console reads and answers all the same.
        PrivacyConsent::withdraw();
    }

    void seeds_data()
    {
        QTest::addColumn<QString>("harness");
        QTest::addColumn<QString>("path");
        // With the variable unset the root becomes "/tests/fuzz/corpus/", so the first harness
        // normally finds no seeds and fails there.
        const QString root =
            qEnvironmentVariable("PELORIN_SOURCE_DIR") + QStringLiteral("/tests/fuzz/corpus/");
        // Each name is both a corpus folder and a key of the table in seeds(), so a new harness
        // needs an entry in both.
        for (const char *harness :
             {"rfc2217_client", "rfc2217_server", "modbus_stream", "plot_parser", "wire_text",
              "project_file", "command_file", "frame_template", "script_library", "replay_reader",
              "console_message", "relay_message", "sync_settings"}) {
            const QDir dir(root + QLatin1String(harness));
            const QStringList seeds = dir.entryList(QDir::Files, QDir::Name);
            // A harness without seeds would start from nothing and its row would be missing.
            QVERIFY2(!seeds.isEmpty(), harness);
            for (const QString &seed : seeds)
                QTest::addRow("%s/%s", harness, qPrintable(seed))
                    << QString::fromLatin1(harness) << dir.filePath(seed);
        }
    }

    void seeds()
    {
        QFETCH(QString, harness);
        QFETCH(QString, path);
        static const QHash<QString, std::function<QString(const QByteArray &)>> checks{
            {"rfc2217_client", peerfuzz::rfc2217ClientViolation},
            {"rfc2217_server", peerfuzz::rfc2217ServerViolation},
            {"modbus_stream", peerfuzz::modbusStreamViolation},
            {"plot_parser", peerfuzz::plotParserViolation},
            {"wire_text", peerfuzz::wireTextViolation},
            {"project_file", filefuzz::projectFileViolation},
            {"command_file", filefuzz::commandFileViolation},
            {"frame_template", filefuzz::frameTemplateViolation},
            {"script_library", filefuzz::scriptLibraryViolation},
            {"replay_reader", filefuzz::replayReaderViolation},
            {"console_message", servicefuzz::consoleMessageViolation},
            {"relay_message", servicefuzz::relayMessageViolation},
            {"sync_settings", servicefuzz::syncSettingsViolation},
        };
        const QByteArray bytes = testsupport::TempFolder::readFile(path);
        // A zero-length file fails its row, so the empty input cannot be kept as a seed.
        QVERIFY(!bytes.isEmpty());
        // A name absent from the table yields an empty std::function, and calling that throws
        // std::bad_function_call.
        const QString broken = checks.value(harness)(bytes);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
};

PELORIN_TEST_MAIN(TestFuzzSeeds)
#include "tst_fuzz_seeds.moc"
