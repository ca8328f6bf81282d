#include "automation/command_library_codec.h"

#include "support/test_support.h"

#include <QSaveFile>
#include <QSettings>

Q_DECLARE_METATYPE(CommandLibrary)

namespace {

struct IniStore
{
    explicit IniStore(const QByteArray &text)
        : path(folder.writeFile(QStringLiteral("store.ini"), text)),
          settings(path, QSettings::IniFormat)
    {}
    testsupport::TempFolder folder;
    QString path;
    QSettings settings;
};

Command command(const QString &name, int format, const QString &text)
{
    Command c;
    c.name = name;
    c.format = format;
    c.text = text;
    return c;
}

// One of everything, with junk in the fields a step's kind does not use.
CommandLibrary sampleLibrary()
{
    CommandLibrary lib;
    Command withExtras = command(QStringLiteral("Reset"), 0, QStringLiteral("ATZ\\r"));
    withExtras.lineEnding = 3;
    withExtras.checksum = 5;
    withExtras.shortcut = QStringLiteral("Ctrl+R");
    withExtras.note = QStringLiteral("resets, \"hard\"");
    lib.groups.append(
        {QStringLiteral("Modem"), {withExtras, command(QString(), 1, QStringLiteral("01 03"))}});
    lib.groups.append(CommandGroup{QStringLiteral("Empty"), {}});

    Sequence seq{QStringLiteral("Boot"), {}};
    SequenceStep send;
    send.command = command(QStringLiteral("Ping"), 0, QStringLiteral("AT"));
    send.command.note = QStringLiteral("n");
    send.pattern = QStringLiteral("unused");
    seq.steps.append(send);
    SequenceStep wait;
    wait.kind = SequenceStepKind::Wait;
    wait.ms = 250;
    wait.label = QStringLiteral("unused");
    seq.steps.append(wait);
    SequenceStep expect;
    expect.kind = SequenceStepKind::Expect;
    expect.ms = 0;
    expect.match = AutoReplyMatch::RegularExpression;
    expect.pattern = QStringLiteral("OK\\r\\n|ERROR");
    expect.continueOnFail = true;
    expect.loopCount = 99;
    seq.steps.append(expect);
    SequenceStep label;
    label.kind = SequenceStepKind::Label;
    label.label = QStringLiteral("top");
    label.ms = 5;
    seq.steps.append(label);
    SequenceStep repeat;
    repeat.kind = SequenceStepKind::Repeat;
    repeat.label = QStringLiteral("top");
    repeat.loopCount = 0;
    seq.steps.append(repeat);
    lib.sequences.append(seq);
    lib.sequences.append(Sequence{QStringLiteral("None"), {}});
    return lib;
}

// What a load gives back: unused fields at their defaults.
CommandLibrary withUnusedFieldsCleared(CommandLibrary lib)
{
    for (Sequence &seq : lib.sequences) {
        for (SequenceStep &s : seq.steps) {
            SequenceStep clean;
            clean.kind = s.kind;
            switch (s.kind) {
            case SequenceStepKind::Send:
                clean.command = s.command;
                break;
            case SequenceStepKind::Wait:
                clean.ms = s.ms;
                break;
            case SequenceStepKind::Expect:
                clean.ms = s.ms;
                clean.match = s.match;
                clean.pattern = s.pattern;
                clean.continueOnFail = s.continueOnFail;
                break;
            case SequenceStepKind::Repeat:
                clean.label = s.label;
                clean.loopCount = s.loopCount;
                break;
            case SequenceStepKind::Label:
                clean.label = s.label;
                break;
            }
            s = clean;
        }
    }
    return lib;
}

CommandLibrary groupsOf(int groups, int commands)
{
    CommandLibrary lib;
    for (int g = 0; g < groups; ++g)
        lib.groups.append(CommandGroup{QString(), QList<Command>(commands)});
    return lib;
}

CommandLibrary oneStep(const SequenceStep &s)
{
    CommandLibrary lib;
    lib.sequences.append(Sequence{QString(), {s}});
    return lib;
}

} // namespace

class TestCommandLibraryCodec : public QObject
{
    Q_OBJECT

private slots:
    void keysAndTypes_data();
    void keysAndTypes();
    void roundTrip();
    void saveRemovesLeftovers();
    void loadClamps_data();
    void loadClamps();
    void contains();
    void readShareFile_data();
    void readShareFile();
    void writeShareFile();
    void writeShareFileKeepsOldFileOnFailure();
};

void TestCommandLibraryCodec::keysAndTypes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("per-user") << QStringLiteral("CommandLibrary/");
    QTest::newRow("project") << QString();
}

void TestCommandLibraryCodec::keysAndTypes()
{
    QFETCH(QString, prefix);
    IniStore store({});
    CommandLibraryCodec::save(store.settings, prefix, sampleLibrary());

    QStringList expected{
        "Commands/Count",
        "Commands/0/Name",
        "Commands/0/Count",
        "Commands/0/0/Name",
        "Commands/0/0/Format",
        "Commands/0/0/Text",
        "Commands/0/0/LineEnding",
        "Commands/0/0/Checksum",
        "Commands/0/0/Shortcut",
        "Commands/0/0/Note",
        "Commands/0/1/Name",
        "Commands/0/1/Format",
        "Commands/0/1/Text",
        "Commands/0/1/LineEnding",
        "Commands/0/1/Checksum",
        "Commands/1/Name",
        "Commands/1/Count",
        "Sequences/Count",
        "Sequences/0/Name",
        "Sequences/0/Count",
        "Sequences/0/0/Kind",
        "Sequences/0/0/CommandName",
        "Sequences/0/0/CommandFormat",
        "Sequences/0/0/CommandText",
        "Sequences/0/0/CommandLineEnding",
        "Sequences/0/0/CommandChecksum",
        "Sequences/0/0/CommandNote",
        "Sequences/0/1/Kind",
        "Sequences/0/1/Ms",
        "Sequences/0/2/Kind",
        "Sequences/0/2/Ms",
        "Sequences/0/2/Match",
        "Sequences/0/2/Pattern",
        "Sequences/0/2/ContinueOnFail",
        "Sequences/0/3/Kind",
        "Sequences/0/3/Label",
        "Sequences/0/4/Kind",
        "Sequences/0/4/Label",
        "Sequences/0/4/LoopCount",
        "Sequences/1/Name",
        "Sequences/1/Count",
    };
    for (QString &k : expected)
        k.prepend(prefix);
    QStringList keys = store.settings.allKeys();
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);

    auto type = [&](const char *key) {
        return store.settings.value(prefix + QLatin1String(key)).typeId();
    };
    QCOMPARE(type("Commands/Count"), QMetaType::LongLong);
    QCOMPARE(type("Commands/0/Count"), QMetaType::LongLong);
    QCOMPARE(type("Sequences/0/Count"), QMetaType::LongLong);
    QCOMPARE(type("Sequences/0/2/Match"), QMetaType::Int);
    QCOMPARE(type("Sequences/0/2/ContinueOnFail"), QMetaType::Bool);
    QCOMPARE(type("Commands/0/0/LineEnding"), QMetaType::Int);
    QCOMPARE(store.settings.value(prefix + QStringLiteral("Commands/0/0/Text")).toString(),
             QStringLiteral("ATZ\\r"));
}

void TestCommandLibraryCodec::roundTrip()
{
    IniStore store({});
    const CommandLibrary lib = sampleLibrary();
    CommandLibraryCodec::save(store.settings, QStringLiteral("CommandLibrary/"), lib);
    store.settings.sync();
    QSettings reread(store.path, QSettings::IniFormat);
    const CommandLibrary back =
        CommandLibraryCodec::load(reread, QStringLiteral("CommandLibrary/"));
    QVERIFY(back != lib); // the unused fields are not kept
    QVERIFY(back == withUnusedFieldsCleared(lib));
    QCOMPARE(back.sequences[0].steps[1].label, QString());
    QCOMPARE(back.sequences[0].steps[3].ms, 1000);
}

void TestCommandLibraryCodec::saveRemovesLeftovers()
{
    IniStore store({});
    CommandLibraryCodec::save(store.settings, QString(), sampleLibrary());
    CommandLibrary small;
    small.groups.append(
        {QStringLiteral("Only"), {command(QStringLiteral("a"), 0, QStringLiteral("b"))}});
    CommandLibraryCodec::save(store.settings, QString(), small);
    QVERIFY(!store.settings.contains(QStringLiteral("Commands/1/Name")));
    QVERIFY(!store.settings.contains(QStringLiteral("Commands/0/0/Shortcut")));
    QVERIFY(!store.settings.contains(QStringLiteral("Sequences/0/Name")));
    QCOMPARE(store.settings.value(QStringLiteral("Sequences/Count")).toLongLong(), 0);
    QVERIFY(CommandLibraryCodec::load(store.settings, QString()) == small);
}

void TestCommandLibraryCodec::loadClamps_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<CommandLibrary>("expected");

    QTest::newRow("empty store") << QByteArray() << CommandLibrary();
    QTest::newRow("100 groups") << QByteArray("[Commands]\nCount=100\n") << groupsOf(64, 0);
    QTest::newRow("2000000000 groups")
        << QByteArray("[Commands]\nCount=2000000000\n") << groupsOf(64, 0);
    QTest::newRow("beyond 64 bits")
        << QByteArray("[Commands]\nCount=99999999999999999999\n") << CommandLibrary();
    QTest::newRow("negative groups") << QByteArray("[Commands]\nCount=-5\n") << CommandLibrary();
    QTest::newRow("text count") << QByteArray("[Commands]\nCount=many\n") << CommandLibrary();
    QTest::newRow("negative commands")
        << QByteArray("[Commands]\nCount=1\n0\\Count=-5\n0\\0\\Text=x\n") << groupsOf(1, 0);
    QTest::newRow("300 commands") << QByteArray("[Commands]\nCount=1\n0\\Count=300\n")
                                  << groupsOf(1, 256);
    {
        CommandLibrary lib;
        for (int s = 0; s < 256; ++s)
            lib.sequences.append(Sequence{});
        lib.sequences[0].steps = QList<SequenceStep>(1000);
        QTest::newRow("sequences and steps")
            << QByteArray("[Sequences]\nCount=1000\n0\\Count=5000\n") << lib;
    }
    {
        SequenceStep s;
        s.command.text = QStringLiteral("sent");
        s.command.lineEnding = 4;
        s.command.checksum = 5;
        QTest::newRow("kind 9 reads a send step")
            << QByteArray("[Sequences]\nCount=1\n0\\Count=1\n0\\0\\Kind=9\n0\\0\\CommandText=sent\n"
                          "0\\0\\CommandLineEnding=7\n0\\0\\CommandChecksum=9\n0\\0\\Ms=5\n")
            << oneStep(s);
    }
    {
        CommandLibrary lib = groupsOf(1, 5);
        lib.groups[0].commands[0].lineEnding = 0;
        lib.groups[0].commands[0].checksum = 0;
        lib.groups[0].commands[1].format = 1;
        lib.groups[0].commands[2].format = 0;
        lib.groups[0].commands[3].lineEnding = 2;
        lib.groups[0].commands[4].name = QStringLiteral("n");
        lib.groups[0].commands[4].shortcut = QStringLiteral("F5");
        QTest::newRow("command fields")
            << QByteArray("[Commands]\nCount=1\n0\\Count=5\n0\\0\\LineEnding=-3\n"
                          "0\\0\\Checksum=-2\n0\\1\\Format=1\n0\\1\\LineEnding=-1\n"
                          "0\\2\\Format=2\n0\\3\\LineEnding=2\n0\\4\\Name=n\n0\\4\\Shortcut=F5\n")
            << lib;
    }
    {
        SequenceStep wait;
        wait.kind = SequenceStepKind::Wait;
        wait.ms = 0;
        SequenceStep waitLong = wait;
        waitLong.ms = 3600000;
        SequenceStep waitDefault = wait;
        waitDefault.ms = 1000;
        SequenceStep expect;
        expect.kind = SequenceStepKind::Expect;
        expect.match = AutoReplyMatch::Text;
        expect.pattern = QStringLiteral("OK");
        expect.continueOnFail = true;
        SequenceStep expectRegex = expect;
        expectRegex.match = AutoReplyMatch::RegularExpression;
        expectRegex.continueOnFail = false;
        SequenceStep repeat;
        repeat.kind = SequenceStepKind::Repeat;
        repeat.loopCount = 1000000;
        SequenceStep repeatDefault = repeat;
        repeatDefault.loopCount = 2;
        SequenceStep repeatNegative = repeat;
        repeatNegative.loopCount = 0;
        CommandLibrary lib;
        lib.sequences.append(Sequence{QStringLiteral("s"),
                                      {wait, waitLong, waitDefault, expect, expectRegex, repeat,
                                       repeatDefault, repeatNegative}});
        QTest::newRow("step fields")
            << QByteArray(
                   "[Sequences]\nCount=1\n0\\Name=s\n0\\Count=8\n"
                   "0\\0\\Kind=1\n0\\0\\Ms=-5\n"
                   "0\\1\\Kind=1\n0\\1\\Ms=99999999\n"
                   "0\\2\\Kind=1\n"
                   "0\\3\\Kind=2\n0\\3\\Match=4\n0\\3\\Pattern=OK\n0\\3\\ContinueOnFail=true\n"
                   "0\\4\\Kind=2\n0\\4\\Match=3\n0\\4\\Pattern=OK\n"
                   "0\\5\\Kind=3\n0\\5\\LoopCount=2000000\n"
                   "0\\6\\Kind=3\n"
                   "0\\7\\Kind=3\n0\\7\\LoopCount=-1\n")
            << lib;
    }
}

void TestCommandLibraryCodec::loadClamps()
{
    QFETCH(QByteArray, ini);
    QFETCH(CommandLibrary, expected);
    IniStore store(ini);
    const CommandLibrary lib = CommandLibraryCodec::load(store.settings, QString());
    QCOMPARE(lib.groups.size(), expected.groups.size());
    QCOMPARE(lib.sequences.size(), expected.sequences.size());
    for (qsizetype g = 0; g < lib.groups.size(); ++g)
        QCOMPARE(lib.groups[g].commands.size(), expected.groups[g].commands.size());
    for (qsizetype s = 0; s < lib.sequences.size(); ++s)
        QCOMPARE(lib.sequences[s].steps.size(), expected.sequences[s].steps.size());
    QVERIFY(lib == expected);
}

void TestCommandLibraryCodec::contains()
{
    IniStore empty({});
    QVERIFY(!CommandLibraryCodec::contains(empty.settings, QString()));
    IniStore project("[1]\nPortName=COM1\n[Sequences]\nCount=0\n");
    QVERIFY(CommandLibraryCodec::contains(project.settings, QString()));
    QVERIFY(!CommandLibraryCodec::contains(project.settings, QStringLiteral("CommandLibrary/")));
    IniStore user("[CommandLibrary]\nCommands\\Count=1\n");
    QVERIFY(CommandLibraryCodec::contains(user.settings, QStringLiteral("CommandLibrary/")));
}

void TestCommandLibraryCodec::readShareFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QStringLiteral("missing.vyncmd") << QByteArray()
                             << QStringLiteral("The file does not exist.");
    QTest::newRow("folder") << QStringLiteral(".") << QByteArray()
                            << QStringLiteral("The file does not exist.");
    // An unclosed section header is a format error of the INI reader.
    QTest::newRow("unreadable store")
        << QStringLiteral("broken.vyncmd") << QByteArray("[VynCmd\nFormat=1\n")
        << QStringLiteral("The file could not be read.");
    QTest::newRow("library without marker")
        << QStringLiteral("plain.vyncmd")
        << QByteArray("[Commands]\nCount=1\n0\\Name=G\n0\\Count=0\n")
        << QStringLiteral("This is not a VYN command file.");
    QTest::newRow("marker of any value")
        << QStringLiteral("ok.vyncmd")
        << QByteArray("[VynCmd]\nFormat=banana\n[Commands]\nCount=1\n0\\Name=G\n") << QString();
}

void TestCommandLibraryCodec::readShareFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    testsupport::TempFolder folder;
    if (!content.isEmpty())
        folder.writeFile(name, content);

    CommandLibrary lib = sampleLibrary();
    QString message;
    const bool ok = CommandLibraryCodec::readShareFile(folder.filePath(name), &lib, &message);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(message, error);
    if (ok) {
        QCOMPARE(lib.groups.size(), 1);
        QCOMPARE(lib.groups[0].name, QStringLiteral("G"));
        QVERIFY(lib.sequences.isEmpty());
    } else {
        QVERIFY(lib == sampleLibrary());
    }
}

void TestCommandLibraryCodec::writeShareFile()
{
    testsupport::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("lib.vyncmd"));
    folder.writeFile(QStringLiteral("lib.vyncmd"),
                     "[Old]\nKey=1\n[Commands]\nCount=9\n8\\Name=stale\n");

    QString error;
    QVERIFY(CommandLibraryCodec::writeShareFile(path, sampleLibrary(), &error));
    QVERIFY(error.isEmpty());
    QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("VynCmd/Format")).toInt(), 1);
    QCOMPARE(ini.value(QStringLiteral("VynCmd/Application")).toString(), QStringLiteral("Pelorin"));
    QVERIFY(!ini.contains(QStringLiteral("Old/Key")));
    QVERIFY(!ini.contains(QStringLiteral("Commands/8/Name")));
    // Nothing but the file itself is left in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lib.vyncmd"});

    CommandLibrary back;
    QVERIFY(CommandLibraryCodec::readShareFile(path, &back, &error));
    QVERIFY(back == withUnusedFieldsCleared(sampleLibrary()));
}

void TestCommandLibraryCodec::writeShareFileKeepsOldFileOnFailure()
{
    testsupport::TempFolder folder;
    const QByteArray old("[VynCmd]\nFormat=1\n[Commands]\nCount=0\n");
    const QString path = folder.writeFile(QStringLiteral("keep.vyncmd"), old);

    // A folder in the path that is a regular file: nothing can be written there.
    const QString blocked = folder.writeFile(QStringLiteral("file.txt"), "x");
    QString error;
    QVERIFY(!CommandLibraryCodec::writeShareFile(blocked + QStringLiteral("/out.vyncmd"),
                                                 sampleLibrary(), &error));
    QCOMPARE(error, QStringLiteral("The file could not be written."));

    // The write fails at the last moment: the old file stays byte for byte.
    CommandLibraryCodec::setBeforeCommitHook([](QSaveFile &file) { file.cancelWriting(); });
    error.clear();
    const bool replaced = CommandLibraryCodec::writeShareFile(path, sampleLibrary(), &error);
    const bool created = CommandLibraryCodec::writeShareFile(
        folder.filePath(QStringLiteral("new.vyncmd")), sampleLibrary(), nullptr);
    QString createError;
    CommandLibraryCodec::writeShareFile(folder.filePath(QStringLiteral("new.vyncmd")),
                                        sampleLibrary(), &createError);
    CommandLibraryCodec::setBeforeCommitHook({});
    QVERIFY(!replaced);
    QCOMPARE(error, QStringLiteral("The existing file could not be replaced."));
    QCOMPARE(testsupport::TempFolder::readFile(path), old);
    QVERIFY(!created);
    QCOMPARE(createError, QStringLiteral("The file could not be written."));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("new.vyncmd"))));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"file.txt", "keep.vyncmd"}));
}

PELORIN_TEST_MAIN(TestCommandLibraryCodec)
#include "tst_command_library_codec.moc"
