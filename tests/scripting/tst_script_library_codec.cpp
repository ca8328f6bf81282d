/*
 * Exercises the codec that keeps a script library in QSettings and single scripts in files. The
 * settings tests save and load under various prefixes, or write raw keys that break the limits and
 * check what load makes of them. The clamp tests place characters right at the name and source
 * limits, where a careless cut would split them. The file tests compare exact bytes, and check
 * that a failed read keeps the caller's script name and a failed write keeps the old file. Each
 * test works in a temporary folder of its own, so they share no state and may run alone.
 */
#include "scripting/script_library_codec.h"

#include "support/limited_child.h"
#include "support/test_support.h"

#include <QSettings>
#include <QtTest/QtTest>

#include <cerrno>

// Each slot ending in _data fills the table for the test of the same name, which then runs once
// per row.
class TestScriptLibraryCodec : public QObject
{
    Q_OBJECT

private slots:
    void saveAndLoad();
    void loadClamps_data();
    void loadClamps();
    void clampName_data();
    void clampName();
    void clampSource_data();
    void clampSource();
    void sourceSizeCheck();
    void readScriptFile_data();
    void readScriptFile();
    void writeScriptFile();
    void writeScriptFileOnAFullDisk_data();
    void writeScriptFileOnAFullDisk();
    void fileErrors();
};

namespace {

// Returns the same path for the same folder, which lets a second QSettings object open the store
// that the first one wrote.
QString iniPath(const testsupport::TempFolder &folder)
{
    return folder.filePath(QStringLiteral("store.ini"));
}

} // namespace

// Follows one settings store through a series of saves. The order matters: the five scripts must
// be stored before the two, since the test is about what the shorter save removes.
void TestScriptLibraryCodec::saveAndLoad()
{
    testsupport::TempFolder folder;
    QSettings settings(iniPath(folder), QSettings::IniFormat);
    // Gives s0 to s4 with the sources print(0) to print(4). Every source ends in a line break, so
    // the comparison also shows that line breaks survive the store.
    ScriptLibrary five;
    for (int i = 0; i < 5; ++i)
        five.scripts.append({QStringLiteral("s%1").arg(i), QStringLiteral("print(%1)\n").arg(i)});
    // Before the first save the store must report no library under the prefix; without this check,
    // a contains that is true for everything would pass the one after the save.
    QVERIFY(!ScriptLibraryCodec::contains(settings, QStringLiteral("ScriptLibrary/")));
    ScriptLibraryCodec::save(settings, QStringLiteral("ScriptLibrary/"), five);
    QVERIFY(ScriptLibraryCodec::contains(settings, QStringLiteral("ScriptLibrary/")));
    QCOMPARE(ScriptLibraryCodec::load(settings, QStringLiteral("ScriptLibrary/")), five);

    // A shorter library leaves no entries of the longer one behind.
    ScriptLibrary two;
    two.scripts = five.scripts.mid(0, 2);
    ScriptLibraryCodec::save(settings, QStringLiteral("ScriptLibrary/"), two);
    // Looks at the raw keys for indexes 2 to 4. Loading alone would not reveal leftovers, because
    // the stored count of 2 keeps load from reaching them.
    for (int i = 2; i < 5; ++i) {
        QVERIFY(!settings.contains(QStringLiteral("ScriptLibrary/Scripts/%1/Name").arg(i)));
        QVERIFY(!settings.contains(QStringLiteral("ScriptLibrary/Scripts/%1/Source").arg(i)));
    }
    QCOMPARE(settings.value(QStringLiteral("ScriptLibrary/Scripts/Count")).toInt(), 2);
    QCOMPARE(ScriptLibraryCodec::load(settings, QStringLiteral("ScriptLibrary/")), two);

    // The empty prefix of a project file gives a top-level group.
    ScriptLibraryCodec::save(settings, QString(), two);
    QVERIFY(settings.contains(QStringLiteral("Scripts/Count")));
    QCOMPARE(ScriptLibraryCodec::load(settings, QString()), two);
    // A prefix that was never saved loads as an empty library and is no error.
    QCOMPARE(ScriptLibraryCodec::load(settings, QStringLiteral("Other/")), ScriptLibrary());

    // The store survives being written and read back from disk.
    settings.sync();
    QSettings reread(iniPath(folder), QSettings::IniFormat);
    QCOMPARE(ScriptLibraryCodec::load(reread, QStringLiteral("ScriptLibrary/")), two);
}

// Each row holds raw keys as they might stand in a damaged or hand-edited store, with the names
// and sources that load should give for them.
void TestScriptLibraryCodec::loadClamps_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sources");

    // Claims and supplies 100 entries, n0 to n99, of which only the first 64 may come back. No
    // Source key is stored, so the row also shows that a missing source loads as an empty one.
    QVariantMap hundred;
    hundred[QStringLiteral("Scripts/Count")] = 100;
    QStringList hundredNames;
    for (int i = 0; i < 100; ++i) {
        hundred[QStringLiteral("Scripts/%1/Name").arg(i)] = QStringLiteral("n%1").arg(i);
        if (i < 64)
            hundredNames.append(QStringLiteral("n%1").arg(i));
    }
    QStringList hundredSources;
    for (int i = 0; i < 64; ++i)
        hundredSources.append(QString());
    QTest::newRow("count 100") << hundred << hundredNames << hundredSources;

    // A negative count means an empty library, even though an entry with index 0 exists.
    QVariantMap negative;
    negative[QStringLiteral("Scripts/Count")] = -5;
    negative[QStringLiteral("Scripts/0/Name")] = QStringLiteral("x");
    QTest::newRow("count -5") << negative << QStringList() << QStringList();

    // Index 1 has no keys and is skipped. The entry at index 2 has an empty name and becomes
    // "Script 3": the number is the stored index plus one, not the place in the loaded list, which
    // would give "Script 2". Both "\r\n" and a lone "\r" turn into "\n".
    QVariantMap gap;
    gap[QStringLiteral("Scripts/Count")] = 3;
    gap[QStringLiteral("Scripts/0/Name")] = QStringLiteral("first");
    gap[QStringLiteral("Scripts/0/Source")] = QStringLiteral("a\r\nb\rc\n");
    gap[QStringLiteral("Scripts/2/Name")] = QString();
    gap[QStringLiteral("Scripts/2/Source")] = QStringLiteral("x");
    QTest::newRow("missing index, empty name, line breaks")
        << gap << QStringList{QStringLiteral("first"), QStringLiteral("Script 3")}
        << QStringList{QStringLiteral("a\nb\nc\n"), QStringLiteral("x")};

    // The first name is 104 characters long: the blanks go first, then the remaining 100 are cut
    // to 80. The second consists of blanks only, so it counts as empty and gets the substitute
    // name for index 1, "Script 2".
    QVariantMap names;
    names[QStringLiteral("Scripts/Count")] = 2;
    names[QStringLiteral("Scripts/0/Name")] =
        QStringLiteral("  ") + QString(100, QLatin1Char('n')) + QStringLiteral("  ");
    names[QStringLiteral("Scripts/1/Name")] = QStringLiteral("   ");
    QTest::newRow("long and blank names")
        << names << QStringList{QString(80, QLatin1Char('n')), QStringLiteral("Script 2")}
        << QStringList{QString(), QString()};
}

// Writes the keys directly instead of through save, so that load meets the stored values just as
// the row gives them.
void TestScriptLibraryCodec::loadClamps()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, names);
    QFETCH(QStringList, sources);
    testsupport::TempFolder folder;
    QSettings settings(iniPath(folder), QSettings::IniFormat);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        settings.setValue(it.key(), it.value());
    const ScriptLibrary library = ScriptLibraryCodec::load(settings, QString());
    QStringList loadedNames, loadedSources;
    for (const Script &script : library.scripts) {
        loadedNames.append(script.name);
        loadedSources.append(script.source);
    }
    QCOMPARE(loadedNames, names);
    QCOMPARE(loadedSources, sources);
}

// The limit is 80 UTF-16 units, counted after the blanks at both ends are removed. The rows sit
// around that edge.
void TestScriptLibraryCodec::clampName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clamped");
    // One unit below the limit, so whatever follows lands on the cut. With " b" the text has 81
    // units; cutting at 80 leaves a blank at the end, and removing it gives 79. With the emoji it
    // also has 81, but unit 80 is the first half of the pair, so the whole pair goes.
    const QString a79(79, QLatin1Char('a'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units
    QTest::newRow("short, blanks around") << QStringLiteral("  ab  ") << QStringLiteral("ab");
    QTest::newRow("exactly 80") << QString(80, QLatin1Char('n')) << QString(80, QLatin1Char('n'));
    QTest::newRow("leading blanks do not count")
        << QStringLiteral("   ") + QString(100, QLatin1Char('n')) << QString(80, QLatin1Char('n'));
    // The cut leaves a blank at the end: it goes, as any trailing blank.
    QTest::newRow("blank at the cut") << a79 + QStringLiteral(" b") << a79;
    // Never between the halves of a surrogate pair.
    QTest::newRow("pair across the cut") << a79 + emoji << a79;
    // 78 letters and the two units of the pair make exactly 80, so the pair stays and only the "z"
    // is dropped.
    QTest::newRow("pair before the cut")
        << QString(78, QLatin1Char('a')) + emoji + QStringLiteral("z")
        << QString(78, QLatin1Char('a')) + emoji;
    // clampName itself returns an empty name here. The numbered substitute comes from load, as the
    // rows for loadClamps show.
    QTest::newRow("blanks only") << QStringLiteral(" \t ") << QString();
}

void TestScriptLibraryCodec::clampName()
{
    QFETCH(QString, name);
    QFETCH(QString, clamped);
    QCOMPARE(ScriptLibraryCodec::clampName(name), clamped);
    // A clamped name is its own clamp, so it keeps its form through every save and load.
    QCOMPARE(ScriptLibraryCodec::clampName(clamped), clamped);
    // Ends here for an empty name, because load would replace it with a numbered one and the
    // comparison below would fail.
    if (clamped.isEmpty())
        return;
    testsupport::TempFolder folder;
    QSettings settings(iniPath(folder), QSettings::IniFormat);
    ScriptLibrary library;
    library.scripts.append({name, QStringLiteral("return")});
    // The first round stores the raw name, the second the name that was loaded. Both must read
    // back as the clamped form, so repeated saves do not shorten it further. value(0) yields a
    // default script if the list came back empty, which fails the comparison without an invalid
    // access.
    for (int round = 0; round < 2; ++round) {
        ScriptLibraryCodec::save(settings, QString(), library);
        library = ScriptLibraryCodec::load(settings, QString());
        QCOMPARE(library.scripts.value(0).name, clamped);
    }
}

// The limit is 262144 bytes (256 * 1024) of UTF-8, not characters, so the rows put characters of
// several bytes around that edge.
void TestScriptLibraryCodec::clampSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("bytes");
    const QString euro = QString(QChar(0x20AC)); // three UTF-8 bytes
    QTest::newRow("exact") << QString(262144, QLatin1Char('a')) << 262144;
    // The euro sign would end at byte 262142 + 3 = 262145, one past the limit, so it goes as a
    // whole and 262142 bytes remain.
    QTest::newRow("3-byte char across the cut")
        << QString(262142, QLatin1Char('a')) + euro + QStringLiteral("bb") << 262142;
    // One letter fewer: the sign ends at 262141 + 3 = 262144 and just fits, and only "bb" is cut.
    QTest::newRow("boundary after byte 262143")
        << QString(262141, QLatin1Char('a')) + euro + QStringLiteral("bb") << 262144;
    // Only one byte is left for a character of four, so it is dropped and the result stays one
    // byte short of the limit.
    QTest::newRow("4-byte char across the cut")
        << QString(262143, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600") << 262143;
    QTest::newRow("short") << QStringLiteral("print(1)") << 8;
}

void TestScriptLibraryCodec::clampSource()
{
    QFETCH(QString, source);
    QFETCH(int, bytes);
    const QString clamped = ScriptLibraryCodec::clampSource(source);
    // The size shows where the cut fell, the prefix check that nothing before it changed, and the
    // search for the replacement character that no partial character was decoded.
    QCOMPARE(clamped.toUtf8().size(), bytes);
    QVERIFY(source.startsWith(clamped));
    QVERIFY(!clamped.contains(QChar::ReplacementCharacter));
}

// Unlike clampSource, this check refuses a source that is too large and leaves it uncut.
void TestScriptLibraryCodec::sourceSizeCheck()
{
    QString error;
    QVERIFY(ScriptLibraryCodec::checkSourceSize(QString(262144, QLatin1Char('a')), &error));
    QVERIFY(error.isEmpty());
    // 131073 characters of two bytes each make 262146 bytes. Counting characters would accept this
    // text, as it has only about half as many units as the limit.
    QVERIFY(!ScriptLibraryCodec::checkSourceSize(QString(131073, QChar(0x00E9)), &error));
    QCOMPARE(error, QStringLiteral("The script is larger than 256 KB."));
}

// The expected name is the file name up to its last dot, and the expected size is that of the
// source after the line breaks are converted.
void TestScriptLibraryCodec::readScriptFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sourceBytes");
    QTest::addColumn<QString>("error");
    const QString larger = QStringLiteral("%1 is larger than 256 KB, the most a script can be.");
    // The three bytes of the byte order mark do not count toward the limit, so a file of 262147
    // bytes is still accepted and gives a source of 262144.
    QTest::newRow("bom and limit")
        << "big.lua" << QByteArray("\xEF\xBB\xBF") + QByteArray(262144, 'x') << true << "big"
        << 262144 << "";
    // By its size alone this file could still be a full script with a byte order mark, so only its
    // content shows that it is one byte too long. The next row, with 262148 bytes, exceeds limit
    // and mark together and can be refused by size.
    QTest::newRow("one over") << "over.lua" << QByteArray(262145, 'x') << false << "" << 0
                              << larger.arg(QStringLiteral("over.lua"));
    QTest::newRow("refused before reading") << "huge.lua" << QByteArray(262148, 'x') << false << ""
                                            << 0 << larger.arg(QStringLiteral("huge.lua"));
    // Six bytes on disk become five, as "\r\n" shrinks to a single "\n" and the lone "\r" is
    // replaced one for one.
    QTest::newRow("two dots") << "my.test.lua" << QByteArray("a\r\nb\rc") << true << "my.test" << 5
                              << "";
    // Nothing stands before the last dot, so the script gets the fallback name "Imported".
    QTest::newRow("only suffix") << ".lua" << QByteArray("x") << true << "Imported" << 1 << "";
}

void TestScriptLibraryCodec::readScriptFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(int, sourceBytes);
    QFETCH(QString, error);
    testsupport::TempFolder folder;
    const QString path = folder.writeFile(fileName, bytes);
    QVERIFY(!path.isEmpty());
    // Filled beforehand, so that a failed read which touches the caller's name is noticed.
    Script script{QStringLiteral("keep"), QStringLiteral("keep")};
    QString message;
    QCOMPARE(ScriptLibraryCodec::readScriptFile(path, &script, &message), ok);
    if (!ok) {
        QCOMPARE(message, error);
        QCOMPARE(script.name, QStringLiteral("keep"));
        return;
    }
    QCOMPARE(script.name, name);
    QCOMPARE(script.source.toUtf8().size(), sourceBytes);
    QVERIFY(!script.source.contains(QLatin1Char('\r')));
}

// Line breaks are written as "\n" and the text as UTF-8 without a byte order mark, which the
// comparison of raw bytes proves. The script's own name is not stored in the file: reading it back
// gives "out", from the file name.
void TestScriptLibraryCodec::writeScriptFile()
{
    testsupport::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("out.lua"));
    QString error;
    const Script script{QStringLiteral("name"), QString::fromUtf8("a\r\nb\rc\xC3\xA9")};
    QVERIFY(ScriptLibraryCodec::writeScriptFile(path, script, &error));
    QCOMPARE(testsupport::TempFolder::readFile(path), QByteArray("a\nb\nc\xC3\xA9"));
    Script back;
    QVERIFY(ScriptLibraryCodec::readScriptFile(path, &back, &error));
    QCOMPARE(back.source, QString::fromUtf8("a\nb\nc\xC3\xA9"));
    QCOMPARE(back.name, QStringLiteral("out"));
}

// A disk that fills while a script is saved: a file-size limit in a child process, and
// /dev/full as the target. The old file stays byte for byte and the error gives the system's
// reason; without the limit the same write is whole.
void TestScriptLibraryCodec::writeScriptFileOnAFullDisk_data()
{
    // A limit of -1 sets no file-size limit, as the device itself refuses the data. The expected
    // reasons come from qt_error_string at run time, so they match the wording of the system the
    // test runs on.
    QTest::addColumn<QString>("target"); // empty: a file of the folder with older content
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("size limit, in the save-file's buffer")
        << QString() << qint64(1024) << qt_error_string(EFBIG);
    QTest::newRow("size limit, past the buffer")
        << QString() << qint64(20000) << qt_error_string(EFBIG);
    QTest::newRow("/dev/full") << QStringLiteral("/dev/full") << qint64(-1)
                               << qt_error_string(ENOSPC);
}

void TestScriptLibraryCodec::writeScriptFileOnAFullDisk()
{
    QFETCH(QString, target);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    testsupport::TempFolder folder;
    // Short content that differs clearly from the new script, so a truncated, mixed or replaced
    // file cannot pass for the old one.
    const QByteArray old("print('the older script')\n");
    const QString existing = folder.writeFile(QStringLiteral("keep.lua"), old);
    // In the device row the target stays /dev/full, and keep.lua is only a bystander that must
    // remain unchanged.
    if (target.isEmpty())
        target = existing;
    // Three times the limit: within the save-file's buffer, or past it.
    const Script script{QStringLiteral("big"),
                        QString(limit > 0 ? 3 * limit : 40000, QLatin1Char('x'))};

    // The limit applies to a whole process, hence the child. Device targets are written without
    // privileges, because a save that renames a new file over its target could, as root, replace
    // the device itself.
    testsupport::ChildLimits limits;
    limits.fileSizeBytes = limit;
    limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        QString error;
        // Variables set in the child do not reach the parent, so the result and the error travel
        // back as one byte string: "1" or "0", then the message.
        const bool ok = ScriptLibraryCodec::writeScriptFile(target, script, &error);
        return QByteArray(ok ? "1" : "0") + error.toUtf8();
    });
    QVERIFY(child.ok);
    // The leading "0" is the child's failed result. A size-limit row thus expects "0Cannot write
    // keep.lua: " and the system's reason.
    QCOMPARE(QString::fromUtf8(child.output),
             QStringLiteral("0Cannot write %1: %2").arg(QFileInfo(target).fileName(), reason));
    QCOMPARE(testsupport::TempFolder::readFile(existing), old);
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.lua"});
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());

    // Repeats the write in the test process, where the limit is not set, to show that the limit
    // alone made it fail. The sizes are 3072 and 60000 bytes, and they equal the character counts
    // because the text is plain ASCII.
    if (limit > 0) {
        QString error;
        QVERIFY2(ScriptLibraryCodec::writeScriptFile(target, script, &error), qPrintable(error));
        QCOMPARE(testsupport::TempFolder::readFile(target).size(), script.source.size());
    }
}

void TestScriptLibraryCodec::fileErrors()
{
    // A regular file where a folder is expected fails even for root.
    testsupport::TempFolder folder;
    const QString blocker = folder.writeFile(QStringLiteral("blocker"), "x");
    QString error;
    QVERIFY(!ScriptLibraryCodec::writeScriptFile(
        blocker + QStringLiteral("/a.lua"), {QStringLiteral("n"), QStringLiteral("s")}, &error));
    // Only the start is compared, as the reason after the colon is the system's and differs
    // between platforms.
    QVERIFY2(error.startsWith(QStringLiteral("Cannot write a.lua: ")), qPrintable(error));
    QCOMPARE(testsupport::TempFolder::readFile(blocker), QByteArray("x"));

    // A device has no size to check first and never ends: the read stops at the limit.
    Script device{QStringLiteral("keep"), QString()};
    QVERIFY(!ScriptLibraryCodec::readScriptFile(QStringLiteral("/dev/zero"), &device, &error));
    // The message names the last part of the path, "zero", and not the whole path. The script
    // passed in keeps its name, as after any refused read tested here.
    QCOMPARE(error, QStringLiteral("zero is larger than 256 KB, the most a script can be."));
    QCOMPARE(device.name, QStringLiteral("keep"));

    Script script{QStringLiteral("keep"), QString()};
    // A file that cannot be opened has a message of its own, "Cannot open", distinct from the one
    // for a script that is too large.
    QVERIFY(!ScriptLibraryCodec::readScriptFile(folder.filePath(QStringLiteral("missing.lua")),
                                                &script, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot open missing.lua: ")), qPrintable(error));
    QCOMPARE(script.name, QStringLiteral("keep"));
}

// The test class is defined in this source file, so its moc output is included after it.
PELORIN_TEST_MAIN(TestScriptLibraryCodec)
#include "tst_script_library_codec.moc"
