#include "port/settings_file.h"

#include "support/limited_child.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <memory>
#include <sys/resource.h>

namespace {

// An INI file of another program's keys that a write must keep.
const QByteArray kOldFile = "[General]\nforeign=kept\n\n[Group]\nvalue=7\n";

// The keys the writer adds: about 3 KiB of INI text.
void writeNewKeys(QSettings &settings)
{
    for (int i = 0; i < 60; ++i)
        settings.setValue(QStringLiteral("New/key%1").arg(i, 2, 10, QLatin1Char('0')),
                          QString(40, QLatin1Char('a' + i % 26)));
}

QByteArray result(bool ok, const QString &reason)
{
    return QByteArray(ok ? "1" : "0") + reason.toUtf8();
}

// Lets other users into a folder of the test (temporary folders are their owner's alone).
bool openToOthers(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
}

} // namespace

// Whole INI writes through the settings API, and the check of the per-user store, against
// real files: a file-size limit and a path through a file in a child process.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // The file holds its old bytes or the whole new content, never a part.
    void wholeOrUntouched_data()
    {
        QTest::addColumn<qint64>("limit"); // -1: none; -2: just after a line of the whole file
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no limit") << qint64(-1) << true << QString();
        // The settings API keeps its short write to itself and reports success.
        QTest::newRow("cut inside a line") << qint64(1024) << false << qt_error_string(EFBIG);
        // Cut where a line ends: the text looks whole, but keys are missing.
        QTest::newRow("cut at a line end") << qint64(-2) << false << qt_error_string(EFBIG);
    }

    void wholeOrUntouched()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, written);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("p.vyn"), kOldFile);

        // The whole new file, written once without a limit beside it.
        const QString model = folder.writeFile(QStringLiteral("model.vyn"), kOldFile);
        {
            QSettings settings(model, QSettings::IniFormat);
            writeNewKeys(settings);
        }
        const QByteArray whole = testsupport::TempFolder::readFile(model);
        QVERIFY(whole.size() > 2000);
        if (limit == -2) {
            limit = whole.indexOf('\n', whole.size() / 2) + 1;
            QVERIFY(limit > 0);
        } else if (limit > 0) {
            QVERIFY(whole.at(limit - 1) != '\n');
        }

        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString why;
            const bool ok = SettingsFile::writeIni(path, writeNewKeys, &why);
            return result(ok, why);
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output), QString::fromUtf8(result(written, reason)));
        QCOMPARE(testsupport::TempFolder::readFile(path), written ? whole : kOldFile);
        if (written) {
            QSettings back(path, QSettings::IniFormat);
            QCOMPARE(back.value(QStringLiteral("foreign")).toString(), QStringLiteral("kept"));
            QCOMPARE(back.value(QStringLiteral("New/key59")).toString(), QString(40, 'h'));
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("model.vyn"), QStringLiteral("p.vyn")}));
    }

    // Targets the system refuses: the reason is the system's, and nothing is left behind.
    void refusedTargets_data()
    {
        QTest::addColumn<QString>("target"); // %1: the test's folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder is a file") << "%1/plain/p.vyn" << qt_error_string(ENOTDIR);
        // Written in place, never replaced by a regular file; the child is no root.
        QTest::newRow("full device") << "/dev/full" << qt_error_string(ENOSPC);
    }

    void refusedTargets()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        folder.writeFile(QStringLiteral("plain"), "x");
        target.replace(QLatin1String("%1"), folder.path());
        testsupport::ChildLimits limits;
        limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString why;
            const bool ok = SettingsFile::writeIni(target, writeNewKeys, &why);
            return result(ok, why);
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output), QString::fromUtf8(result(false, reason)));
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath(QStringLiteral("plain"))),
                 QByteArray("x"));
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    }

    // A write of the settings API that the disk cut short earlier in the run (a file-size
    // limit, lifted again) left the store's file without keys the store still holds: the
    // next whole write puts them all back.
    void storeWrittenFromWhatItHolds()
    {
        testsupport::TempFolder folder;
        const QString base = folder.filePath(QStringLiteral("user"));
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = 4096;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base);
            const QString key = QStringLiteral("Group/key%1");
            {
                QSettings store(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
                for (int i = 0; i < 100; ++i)
                    store.setValue(key.arg(i, 3, 10, QLatin1Char('0')),
                                   QString(60, QLatin1Char('v')));
                store.sync();
            }
            const qint64 cut = QFileInfo(SettingsFile::storePath()).size();
            rlimit lifted{};
            getrlimit(RLIMIT_FSIZE, &lifted);
            lifted.rlim_cur = lifted.rlim_max;
            setrlimit(RLIMIT_FSIZE, &lifted);
            QString why;
            const bool ok = SettingsFile::writeStore(
                [](QSettings &s) { s.setValue(QStringLiteral("added"), 1); }, &why);
            return QByteArray::number(cut) + ' ' + (ok ? "1" : "0") + why.toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(child.output, QByteArray("4096 1"));
        QSettings back(base + QStringLiteral("/KELVANE/Pelorin.conf"), QSettings::IniFormat);
        QCOMPARE(back.allKeys().size(), 101);
        QCOMPARE(back.value(QStringLiteral("Group/key099")).toString(), QString(60, 'v'));
    }

    // A change made through update() on a settings object reaches its file whole or not at
    // all, for the per-user store and for any other settings file, also once the object
    // goes (the settings API syncs then); and the other settings objects on the file see it
    // at once. The object's open group holds the keys.
    void updateWholeOrUntouched_data()
    {
        QTest::addColumn<bool>("store");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason");
        for (const bool store : {false, true}) {
            const char *file = store ? "store" : "other file";
            QTest::addRow("%s, no limit", file) << store << qint64(-1) << QString();
            QTest::addRow("%s, cut", file) << store << qint64(2048) << qt_error_string(EFBIG);
        }
    }

    void updateWholeOrUntouched()
    {
        QFETCH(bool, store);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        const QString base = folder.filePath(QStringLiteral("user"));
        const QString path = folder.writeFile(store ? QStringLiteral("user/KELVANE/Pelorin.conf")
                                                    : QStringLiteral("p.vyn"),
                                              kOldFile);
        QVERIFY(!path.isEmpty());

        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base);
            const QSettings watcher(path, QSettings::IniFormat);
            QString why;
            bool ok = false;
            QByteArray held;
            {
                std::unique_ptr<QSettings> settings =
                    store ? std::make_unique<QSettings>(QStringLiteral("KELVANE"),
                                                        QStringLiteral("Pelorin"))
                          : std::make_unique<QSettings>(path, QSettings::IniFormat);
                settings->beginGroup(QStringLiteral("New"));
                ok = SettingsFile::update(
                    *settings,
                    [](QSettings &s) {
                        for (int i = 0; i < 60; ++i)
                            s.setValue(QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0')),
                                       QString(40, QLatin1Char('a' + i % 26)));
                    },
                    &why);
                held = settings->value(QStringLiteral("key59")).toString().toUtf8();
            }
            const QByteArray seen = watcher.value(QStringLiteral("New/key59")).toString().toUtf8();
            return result(ok, why) + '|' + held + '|' + seen;
        });
        QVERIFY(child.ok);
        const QByteArray value = limit < 0 ? QByteArray(40, 'h') : QByteArray();
        QCOMPARE(QString::fromUtf8(child.output),
                 QString::fromUtf8(result(limit < 0, reason) + '|' + value + '|' + value));
        if (limit >= 0) {
            QCOMPARE(testsupport::TempFolder::readFile(path), kOldFile);
        } else {
            QSettings back(path, QSettings::IniFormat);
            QCOMPARE(back.value(QStringLiteral("foreign")).toString(), QStringLiteral("kept"));
            QCOMPARE(back.value(QStringLiteral("New/key59")).toString(), QString(40, 'h'));
        }
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});
    }

    // A program killed at any moment of its store writes leaves the store it had before the
    // write or the one after it, whole: a child writes two stores of different sizes in
    // turn until it is killed, after a time that differs from kill to kill.
    void killedWhileWritingTheStore()
    {
        testsupport::TempFolder folder;
        const QString base = folder.filePath(QStringLiteral("user"));
        const QString path = base + QStringLiteral("/KELVANE/Pelorin.conf");
        const auto fill = [](QSettings &s, int round) {
            const int keys = round % 2 ? 150 : 90;
            s.remove(QStringLiteral("Round"));
            s.setValue(QStringLiteral("Round/count"), keys);
            for (int i = 0; i < keys; ++i)
                s.setValue(QStringLiteral("Round/key%1").arg(i, 3, 10, QLatin1Char('0')),
                           QString(50, QLatin1Char('a' + round % 2)));
        };
        for (int kill = 0; kill < 8; ++kill) {
            const testsupport::ChildResult child = testsupport::runInChild(
                {},
                [&] {
                    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base);
                    // The scratch copies a kill leaves stay in the test's folder.
                    QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
                    qputenv("TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))));
                    for (int round = 0;; ++round)
                        SettingsFile::writeStore([&](QSettings &s) { fill(s, round); }, nullptr);
                    return QByteArray();
                },
                40 + 37 * kill);
            QVERIFY(!child.ok);
            if (!QFileInfo::exists(path))
                continue; // killed before the first write was whole
            QSettings back(path, QSettings::IniFormat);
            QCOMPARE(back.status(), QSettings::NoError);
            const int keys = back.value(QStringLiteral("Round/count")).toInt();
            QVERIFY2(keys == 90 || keys == 150, qPrintable(QString::number(keys)));
            back.beginGroup(QStringLiteral("Round"));
            QCOMPARE(back.allKeys().size(), keys + 1);
            const QString value =
                back.value(QStringLiteral("key%1").arg(keys - 1, 3, 10, QLatin1Char('0')))
                    .toString();
            QCOMPARE(value, QString(50, QLatin1Char(keys == 150 ? 'b' : 'a')));
        }
    }

    // Why the per-user store cannot be written, found before anything is written, as an
    // ordinary user (root may write where others may not).
    void storeProblem_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("writable store") << "store" << QString();
        QTest::newRow("no store yet") << "none" << QString();
        QTest::newRow("folder is a file") << "file" << qt_error_string(ENOTDIR);
        QTest::newRow("folder not writable") << "locked" << qt_error_string(EACCES);
        QTest::newRow("store read-only") << "readonly" << qt_error_string(EACCES);
    }

    void storeProblem()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        testsupport::TempFolder folder;
        QVERIFY(openToOthers(folder.path()));
        const QString base = folder.filePath(QStringLiteral("user"));
        const QString organisation = base + QStringLiteral("/KELVANE");
        const QString store = organisation + QStringLiteral("/Pelorin.conf");
        QVERIFY(QDir().mkpath(base));
        QVERIFY(openToOthers(base));
        if (setup == QLatin1String("file")) {
            QVERIFY(!folder.writeFile(QStringLiteral("user/KELVANE"), "x").isEmpty());
        } else if (setup != QLatin1String("none")) {
            QVERIFY(QDir().mkpath(organisation));
            QVERIFY(!folder.writeFile(QStringLiteral("user/KELVANE/Pelorin.conf"), "[General]\n")
                         .isEmpty());
            const QFileDevice::Permissions everyone =
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;
            QVERIFY(
                QFile::setPermissions(store, setup == QLatin1String("readonly")
                                                 ? QFileDevice::ReadOwner | QFileDevice::ReadOther
                                                 : everyone | QFileDevice::WriteOther));
            if (setup == QLatin1String("locked"))
                QVERIFY(QFile::setPermissions(organisation,
                                              QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
            else
                QVERIFY(openToOthers(organisation));
        }
        const auto listing = [&] {
            return QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) +
                   QDir(organisation)
                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList before = listing();

        testsupport::ChildLimits limits;
        limits.unprivileged = true;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base);
            return SettingsFile::storeProblem().toUtf8();
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output), reason);
        QCOMPARE(listing(), before);
    }
};

PELORIN_TEST_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
