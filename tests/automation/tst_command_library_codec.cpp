/*
 * Checks that CommandLibraryCodec keeps a command library intact in an INI store and in share
 * files. The codec has two ways to read and write, through QSettings and by streaming the file
 * itself, and the QSettings way is the reference: most tests run both on the same input and
 * compare bytes or libraries. The switch for streaming, its size threshold and the hook before the
 * commit are static state of the codec, so whoever changes one sets it back before checking
 * results. Helpers build plain, awkward and random libraries, each in a temporary folder's store
 * where a file is needed.
 */
#include "automation/command_library_codec.h"

#include "support/limited_child.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>

#include <cerrno>

// Lets a whole library be a column of a test table, which addColumn and QFETCH pass through
// QVariant.
Q_DECLARE_METATYPE(CommandLibrary)

namespace {

// An INI file with the given content in its own temporary folder, with a QSettings open on it. The
// order of the members matters: the path comes from the folder and the settings from the path.
// Destruction runs the other way round, so QSettings can write its pending changes while the
// folder still exists.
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
    // The text holds a backslash and an r, two characters, not a carriage return. The store must
    // keep the escape as typed.
    Command withExtras = command(QStringLiteral("Reset"), 0, QStringLiteral("ATZ\\r"));
    withExtras.lineEnding = 3;
    withExtras.checksum = 5;
    withExtras.shortcut = QStringLiteral("Ctrl+R");
    // Comma and quotes are characters with a meaning in an INI value, so the note is only read
    // back right if it was quoted and escaped.
    withExtras.note = QStringLiteral("resets, \"hard\"");
    // The second command has no name, shortcut or note. An empty name still gets a key, while an
    // empty shortcut or note gets none, as the key list in keysAndTypes shows.
    lib.groups.append(
        {QStringLiteral("Modem"), {withExtras, command(QString(), 1, QStringLiteral("01 03"))}});
    lib.groups.append(CommandGroup{QStringLiteral("Empty"), {}});

    Sequence seq{QStringLiteral("Boot"), {}};
    SequenceStep send;
    send.command = command(QStringLiteral("Ping"), 0, QStringLiteral("AT"));
    send.command.note = QStringLiteral("n");
    // A send step uses its command alone, so this pattern must not reach the store. The label of
    // the wait step and the loop count of the expect step are junk of the same sort.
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
            // Starts from a default step and copies over just what its kind uses, so a field that
            // is not copied has the value a load gives for a missing key. The library came by
            // value, so the caller's own stays as it was. A new step kind or field needs a line
            // here as well as in the codec.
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

// Unnamed groups, each with the given number of default commands, and no sequences. The tests use
// it where only the size matters: groupsOf(3, 200) holds 600 commands.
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

// Texts that the INI writer escapes, quotes or re-encodes in some way.
QStringList awkwardTexts()
{
    // A control character followed by a hex digit is the delicate case: after an escape such as \0
    // or \x1, a plain 7 or f would be read as part of the number. The literal "\x01f" is itself
    // the one character U+001F, which is why U+0001 and the f after it are joined from parts. The
    // surrogate halves stand alone, at the end or on both sides of a line feed, where an encoder
    // that carries state from one character to the next would show a difference.
    return {QString(),
            QStringLiteral("a,b"),
            QStringLiteral(" lead"),
            QStringLiteral("trail "),
            QStringLiteral("x=y;z"),
            QStringLiteral("@at"),
            QStringLiteral("@@twice"),
            QStringLiteral("@String(x)"),
            QStringLiteral("nul") + QChar(0) + QStringLiteral("7x"),
            QStringLiteral("\x01f") + QChar(1) + QStringLiteral("f") + QChar(0x1F),
            QStringLiteral("del\x7F") + QChar(0x7F),
            QStringLiteral("tab\t\r\n\a\b\f\v \\ \"quoted\""),
            QStringLiteral("\"only quotes\""),
            QStringLiteral("%U0041 %41 [section] #hash"),
            QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
            QString(QChar(0xD83D)) + QStringLiteral("lone high"),
            QStringLiteral("lone low") + QChar(0xDE00),
            QStringLiteral("split") + QChar(0xD83D) + QChar(u'\n') + QChar(0xDE00),
            QStringLiteral("ends high") + QChar(0xD83D),
            QStringLiteral("   ")};
}

CommandLibrary awkwardLibrary()
{
    const QStringList texts = awkwardTexts();
    CommandLibrary lib;
    CommandGroup group{texts.value(1), {}};
    // The four text fields take the same list at different offsets. As i runs over the whole list,
    // each text turns up once as name, text, shortcut and note, and one command never has the same
    // entry in two fields.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Command c = command(texts[i], int(i % 2), texts[(i + 3) % texts.size()]);
        c.shortcut = texts[(i + 5) % texts.size()];
        c.note = texts[(i + 7) % texts.size()];
        // Runs through -1 to 4, and the checksum through -1 to 5. These are values a load accepts
        // unchanged.
        c.lineEnding = int(i % 6) - 1;
        c.checksum = int(i % 7) - 1;
        group.commands.append(c);
    }
    lib.groups.append(group);
    Sequence seq{texts.value(4), {}};
    // Gives 100 steps, 20 of each kind. All fields are filled whatever the kind, so the file is
    // right only if the writer picks the fields by kind.
    for (qsizetype i = 0; i < texts.size() * 5; ++i) {
        SequenceStep step;
        step.kind = SequenceStepKind(i % 5);
        step.command = command(texts[i % texts.size()], 0, texts[(i + 1) % texts.size()]);
        step.pattern = texts[(i + 2) % texts.size()];
        step.label = texts[(i + 4) % texts.size()];
        // The largest value is 99 * 997 = 98703 ms, well below the 3600000 ms at which a load cuts
        // the time off.
        step.ms = int(i * 997);
        step.match = AutoReplyMatch(i % 4);
        step.continueOnFail = i % 3 == 0;
        step.loopCount = int(i);
        seq.steps.append(step);
    }
    lib.sequences.append(seq);
    return lib;
}

// A library of random size and random texts drawn from the awkward characters.
CommandLibrary randomLibrary(QRandomGenerator &rng)
{
    // The digits 7, f and A can follow a control character here, and the two surrogates can form a
    // pair or stand alone, in orders that the fixed list of awkward texts does not have.
    static const QList<QChar> alphabet = {
        QChar(0),      QChar(1),      QChar(u'\t'),  QChar(u'\n'), QChar(u' '),  QChar(u'"'),
        QChar(u','),   QChar(u';'),   QChar(u'='),   QChar(u'@'),  QChar(u'\\'), QChar(u'%'),
        QChar(u'7'),   QChar(u'f'),   QChar(u'x'),   QChar(u'A'),  QChar(0x7F),  QChar(0xE9),
        QChar(0x20AC), QChar(0xD83D), QChar(0xDE00), QChar(0xFFFD)};
    auto text = [&] {
        QString t;
        // The bound itself is excluded, so a text has 0 to 7 characters and is sometimes empty.
        const int n = int(rng.bounded(8));
        for (int i = 0; i < n; ++i)
            t += alphabet[rng.bounded(int(alphabet.size()))];
        return t;
    };
    CommandLibrary lib;
    const int groups = int(rng.bounded(4));
    for (int g = 0; g < groups; ++g) {
        CommandGroup group{text(), {}};
        // Up to 12 commands, so that indexes with two digits occur. Keys with 10 and 2 come in a
        // different order as text than as numbers, and the streamed file must have them where
        // QSettings puts them.
        const int commands = int(rng.bounded(13));
        for (int c = 0; c < commands; ++c) {
            // Format 2 is a value that a load turns into 0, and the step times below can pass the
            // limit of 3600000. A library from here may therefore differ from what is loaded back,
            // so compare two loads with each other and not a load with the original.
            Command cmd = command(text(), int(rng.bounded(3)), text());
            cmd.shortcut = text();
            cmd.note = text();
            cmd.lineEnding = int(rng.bounded(6)) - 1;
            cmd.checksum = int(rng.bounded(7)) - 1;
            group.commands.append(cmd);
        }
        lib.groups.append(group);
    }
    const int sequences = int(rng.bounded(4));
    for (int s = 0; s < sequences; ++s) {
        Sequence seq{text(), {}};
        const int steps = int(rng.bounded(13));
        for (int k = 0; k < steps; ++k) {
            SequenceStep step;
            step.kind = SequenceStepKind(rng.bounded(5));
            step.command = command(text(), 0, text());
            step.pattern = text();
            step.label = text();
            step.ms = int(rng.bounded(4000000));
            step.match = AutoReplyMatch(rng.bounded(4));
            step.continueOnFail = rng.bounded(2) == 1;
            step.loopCount = int(rng.bounded(1000001));
            seq.steps.append(step);
        }
        lib.sequences.append(seq);
    }
    return lib;
}

// Saves into a store file holding `initial` (after `previous` was saved there) with the
// stream on or off, and returns the file's bytes.
QByteArray savedBytes(bool streaming, const QByteArray &initial, const CommandLibrary *previous,
                      const QString &prefix, const CommandLibrary &library)
{
    IniStore store(initial);
    // The switch holds for the whole process. It covers the save of the previous library too, so
    // both saves go the same way, and it is on again before the function returns.
    CommandLibraryCodec::setStreamingEnabled(streaming);
    if (previous)
        CommandLibraryCodec::save(store.settings, prefix, *previous);
    CommandLibraryCodec::save(store.settings, prefix, library);
    // QSettings may keep changes in memory. The sync brings them into the file before its bytes
    // are read.
    store.settings.sync();
    CommandLibraryCodec::setStreamingEnabled(true);
    return testsupport::TempFolder::readFile(store.path);
}

CommandLibrary loadedFrom(bool streaming, const QByteArray &ini, const QString &prefix,
                          bool *contains)
{
    // Works on a fresh store, so the result comes from the given bytes and not from values that an
    // earlier save left in memory. Both load and contains run with the switch as asked.
    IniStore store(ini);
    CommandLibraryCodec::setStreamingEnabled(streaming);
    const CommandLibrary lib = CommandLibraryCodec::load(store.settings, prefix);
    if (contains)
        *contains = CommandLibraryCodec::contains(store.settings, prefix);
    CommandLibraryCodec::setStreamingEnabled(true);
    return lib;
}

} // namespace

class TestCommandLibraryCodec : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysAndTypes_data();
    void keysAndTypes();
    void streamWritesAsSettings_data();
    void streamWritesAsSettings();
    void streamWritesRandomLibrariesAsSettings();
    void sizeChoosesTheWayNotTheBytes_data();
    void sizeChoosesTheWayNotTheBytes();
    void streamReadsAsSettings_data();
    void streamReadsAsSettings();
    void storeSeesEachSave();
    void roundTrip();
    void saveRemovesLeftovers();
    void loadClamps_data();
    void loadClamps();
    void contains();
    void readShareFile_data();
    void readShareFile();
    void writeShareFile();
    void writeShareFileKeepsOldFileOnFailure();
    void writeShareFileOnAFullDisk_data();
    void writeShareFileOnAFullDisk();
    void fullDiskBeforeTheStreamLosesNoKey();
};

// Every case below streams whatever the library's size, unless it sets its own threshold.
void TestCommandLibraryCodec::initTestCase()
{
    // The threshold is static and holds for the whole run. A test that needs another one has to
    // return it to 0.
    CommandLibraryCodec::setStreamingThreshold(0);
}

void TestCommandLibraryCodec::keysAndTypes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("streaming");
    QTest::newRow("per-user") << QStringLiteral("CommandLibrary/") << false;
    QTest::newRow("project") << QString() << false;
    QTest::newRow("per-user, streamed") << QStringLiteral("CommandLibrary/") << true;
    QTest::newRow("project, streamed") << QString() << true;
}

void TestCommandLibraryCodec::keysAndTypes()
{
    QFETCH(QString, prefix);
    QFETCH(bool, streaming);
    IniStore store({});
    CommandLibraryCodec::setStreamingEnabled(streaming);
    CommandLibraryCodec::save(store.settings, prefix, sampleLibrary());
    CommandLibraryCodec::setStreamingEnabled(true);

    // The keys show what is written at all: a step has its kind and the fields of that kind, so
    // the wait step has Ms but no Label. An empty group or sequence still has its name and a
    // count.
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
    // The order of the keys plays no part here, so both lists are sorted. The byte comparison in
    // streamWritesAsSettings covers the order.
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(store.settings.value(prefix + QStringLiteral("Commands/0/0/Text")).toString(),
             QStringLiteral("ATZ\\r"));
    // The types QSettings is handed decide how it writes the values; a streamed store is
    // read back from its file, where every value is text (checked byte for byte below).
    if (streaming)
        return;

    auto type = [&](const char *key) {
        return store.settings.value(prefix + QLatin1String(key)).typeId();
    };
    // The counts are stored as 64-bit numbers, the match as a plain int and not as its enum type,
    // and the flag as a bool. Another type could change the text in the file and so break the
    // match with the streamed form.
    QCOMPARE(type("Commands/Count"), QMetaType::LongLong);
    QCOMPARE(type("Commands/0/Count"), QMetaType::LongLong);
    QCOMPARE(type("Sequences/0/Count"), QMetaType::LongLong);
    QCOMPARE(type("Sequences/0/2/Match"), QMetaType::Int);
    QCOMPARE(type("Sequences/0/2/ContinueOnFail"), QMetaType::Bool);
    QCOMPARE(type("Commands/0/0/LineEnding"), QMetaType::Int);
}

void TestCommandLibraryCodec::streamWritesAsSettings_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<CommandLibrary>("previous");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<CommandLibrary>("library");

    const QString user = QStringLiteral("CommandLibrary/");
    // Foreign settings that a save must carry over: a list, a byte array with a zero byte, a size
    // and a quoted comma. Their sections lie before and after those of the library by name.
    const QByteArray others =
        "[General]\nx=1\nlist=a, b\n[MainWindow]\ngeometry=@ByteArray(ab\\0c)\n"
        "size=@Size(800 600)\n[Zeta]\nq=\"a,b\"\n";
    // Without a prefix the library has the two sections [Commands] and [Sequences]. With
    // "CommandLibrary/" both parts share the one section [CommandLibrary], as QSettings makes the
    // first part of a key the section.
    QTest::newRow("fresh file, project")
        << QByteArray() << CommandLibrary() << QString() << sampleLibrary();
    QTest::newRow("fresh file, per-user")
        << QByteArray() << CommandLibrary() << user << sampleLibrary();
    // Here the section is [A], and B becomes part of each key, as in B\Commands\Count.
    QTest::newRow("two-level prefix")
        << others << CommandLibrary() << QStringLiteral("A/B/") << sampleLibrary();
    QTest::newRow("among other settings") << others << CommandLibrary() << user << sampleLibrary();
    // An empty library is still written with its counts, and contains must find it afterwards.
    QTest::newRow("empty library") << others << CommandLibrary() << QString() << CommandLibrary();
    QTest::newRow("awkward texts") << others << CommandLibrary() << QString() << awkwardLibrary();
    QTest::newRow("awkward texts, per-user")
        << QByteArray() << CommandLibrary() << user << awkwardLibrary();
    QTest::newRow("replaces a larger library")
        << others << awkwardLibrary() << user << sampleLibrary();
    QTest::newRow("replaces a library of the other prefix")
        << QByteArray() << awkwardLibrary() << QString() << groupsOf(2, 3);
    // Hand-made stores: comments, spaces, CR LF and a continued line are rewritten as
    // QSettings rewrites them.
    QTest::newRow("hand-edited store")
        << QByteArray("; made by hand\r\n[General]\r\n a = 1 \r\nb=\"x;y\" ; note\r\n"
                      "c=one\\\r\ntwo\r\n[Commands]\r\n; old\r\nCount=3\r\n0\\Name=old\r\n")
        << CommandLibrary() << QString() << sampleLibrary();
    // The same library keys in other spellings. Keys under [General] have no section in their
    // name, %2F is a slash and %43 is the letter C, so these lines name Commands/0/Name,
    // Sequences/0/Name and Commands/1/Name. A writer that looks for the literal section names
    // would leave the stale entries behind. SequencesX merely starts with the same letters and is
    // a key of its own.
    QTest::newRow("library keys outside their sections")
        << QByteArray("[General]\nCommands\\0\\Name=stale\nCommands=5\nSequencesX=keep\n"
                      "[Sequences%2F0]\nName=stale\n[%43ommands]\n1\\Name=stale\n")
        << CommandLibrary() << QString() << sampleLibrary();
    // The foreign keys sort before, between and after Commands and Sequences within one section,
    // so the library's lines have to be merged in among them. CommandsZ tests that a match on the
    // start of the name is not enough.
    QTest::newRow("section shared with other keys")
        << QByteArray("[CommandLibrary]\nAaa=1\nCommandsZ=2\nDzz=3\nSequences=4\nZzz=5\n")
        << CommandLibrary() << user << sampleLibrary();
}

// The streamed file is the file QSettings writes, byte for byte, for every kind of store.
void TestCommandLibraryCodec::streamWritesAsSettings()
{
    QFETCH(QByteArray, initial);
    QFETCH(CommandLibrary, previous);
    QFETCH(QString, prefix);
    QFETCH(CommandLibrary, library);
    // An empty library in this column means that nothing was saved before, so the first save is
    // left out.
    const CommandLibrary *before = previous == CommandLibrary() ? nullptr : &previous;
    const QByteArray reference = savedBytes(false, initial, before, prefix, library);
    const QByteArray streamed = savedBytes(true, initial, before, prefix, library);
    QCOMPARE(streamed, reference);

    bool streamedContains = false;
    bool referenceContains = false;
    // Both ways read the streamed bytes. This checks the streaming reader on the writer's own
    // output and also that QSettings understands the file.
    const CommandLibrary back = loadedFrom(true, streamed, prefix, &streamedContains);
    QVERIFY(back == loadedFrom(false, streamed, prefix, &referenceContains));
    QVERIFY(streamedContains);
    QVERIFY(referenceContains);
}

void TestCommandLibraryCodec::streamWritesRandomLibrariesAsSettings()
{
    // The fixed seed gives the same 150 libraries in each run, so the round number in a failure
    // message is enough to find the case again.
    QRandomGenerator rng(2024);
    for (int round = 0; round < 150; ++round) {
        const CommandLibrary lib = randomLibrary(rng);
        const QString prefix = round % 2 ? QStringLiteral("CommandLibrary/") : QString();
        const QByteArray reference = savedBytes(false, {}, nullptr, prefix, lib);
        const QByteArray streamed = savedBytes(true, {}, nullptr, prefix, lib);
        QVERIFY2(streamed == reference, qPrintable(QStringLiteral("round %1").arg(round)));
        const CommandLibrary viaSettings = loadedFrom(false, streamed, prefix, nullptr);
        // Compares two loads, not the load with lib: unused fields are dropped and values out of
        // range are changed on the way.
        QVERIFY2(loadedFrom(true, streamed, prefix, nullptr) == viaSettings,
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

void TestCommandLibraryCodec::sizeChoosesTheWayNotTheBytes_data()
{
    QTest::addColumn<CommandLibrary>("previous");
    QTest::addColumn<CommandLibrary>("library");
    QTest::newRow("small") << CommandLibrary() << groupsOf(2, 3);
    QTest::newRow("large") << CommandLibrary() << groupsOf(3, 200);
    // The two saves go into one store object and take different ways, so the second must remove
    // what the first wrote in the other way.
    QTest::newRow("small replaces large") << groupsOf(3, 200) << groupsOf(1, 5);
    QTest::newRow("large replaces small") << awkwardLibrary() << groupsOf(2, 250);
}

// With the default threshold a small library goes through QSettings and a large one is
// streamed; the file is the reference either way, and the old library is gone.
void TestCommandLibraryCodec::sizeChoosesTheWayNotTheBytes()
{
    QFETCH(CommandLibrary, previous);
    QFETCH(CommandLibrary, library);
    const QByteArray initial = "[General]\nPortNumber=2\n[0]\nBaudRate=115200\n";
    const CommandLibrary *before = previous == CommandLibrary() ? nullptr : &previous;
    const QByteArray reference = savedBytes(false, initial, before, QString(), library);
    // Setting this value while the switch is on lets the size decide. The reference above was made
    // with the switch off, where the threshold plays no part.
    CommandLibraryCodec::setStreamingThreshold(256);
    const QByteArray saved = savedBytes(true, initial, before, QString(), library);
    // Set back before the checks: a failing QCOMPARE returns from the function at once, and the
    // tests after it would run with the wrong threshold.
    CommandLibraryCodec::setStreamingThreshold(0);
    QCOMPARE(saved, reference);
    QVERIFY(loadedFrom(false, saved, QString(), nullptr) == library);
}

void TestCommandLibraryCodec::streamReadsAsSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("prefix");
    const QString user = QStringLiteral("CommandLibrary/");
    // Declares two commands, so a row can fill the fields of command 0 and command 1. What a row
    // leaves out is read as the default.
    const QByteArray group = "[Commands]\nCount=1\n0\\Count=2\n";
    QTest::newRow("canonical") << group + "0\\0\\Name=a\n0\\1\\Name=\"b,c\"\n" << QString();
    // Without quotes the comma makes QSettings read a list of strings and not one string. The
    // quoted "b,c" in the row above stays a single value.
    QTest::newRow("list value") << group + "0\\0\\Name=a, b\n" << QString();
    QTest::newRow("variant value") << group + "0\\0\\Name=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                                   << QString();
    QTest::newRow("byte array value") << group + "0\\0\\Name=@ByteArray(xy)\n" << QString();
    QTest::newRow("string value with nul") << group + "0\\0\\Name=@String(a\\0b)\n" << QString();
    QTest::newRow("comment in the library") << group + "; note\n0\\0\\Name=a ; trailing\n"
                                            << QString();
    QTest::newRow("spaces around") << group + "0\\0\\Name = a \n" << QString();
    QTest::newRow("continued line") << group + "0\\0\\Name=a\\\nb\n" << QString();
    QTest::newRow("quotes spanning lines") << group + "0\\0\\Name=\"a\nb\"\n" << QString();
    // Octal \101 is 65, the letter A. The hex escape has four digits, so a reader that stops after
    // two gets a different text.
    QTest::newRow("octal and odd escapes")
        << group + "0\\0\\Name=\\101\\q\\x4142\n0\\1\\Text=a\\0\n"
        << QString();
    // C3 opens a two-byte character but a bracket follows, and FF occurs nowhere in UTF-8. The
    // streaming reader must replace such bytes just as QSettings does.
    QTest::newRow("invalid UTF-8") << group + "0\\0\\Name=\xC3(\xFF\n" << QString();
    QTest::newRow("CR LF") << QByteArray("[Commands]\r\nCount=1\r\n0\\Count=1\r\n0\\0\\Name=a\r\n")
                           << QString();
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + group + "0\\0\\Name=a\n" << QString();
    // The section is opened a second time and sets 0\Count again, now to 1. With the last line
    // winning, one command named "second" remains.
    QTest::newRow("later line wins")
        << group + "0\\0\\Name=first\n0\\0\\Name=second\n[Other]\nx=1\n[Commands]\n0\\Count=1\n"
        << QString();
    // %61 is the letter a, so the key is Name. Key names have to be decoded before they are
    // compared.
    QTest::newRow("escaped key names")
        << QByteArray("[Commands]\nCount=1\n0\\Count=1\n0\\0\\N%61me=escaped\n") << QString();
    QTest::newRow("key written in General")
        << QByteArray("[General]\nCommands\\Count=1\nCommands\\0\\Name=g\n") << QString();
    // QSettings looks keys up by their exact text, so 00/Name and +0/Name are not 0/Name. A reader
    // that turns the index into a number first would take these lines for group 0.
    QTest::newRow("leading zeros and signs")
        << group + "00\\Name=x\n+0\\Name=y\n0\\00\\Name=z\n0\\Name=kept\n"
        << QString();
    // Mixes missing, empty and badly written numbers with fields that do not belong to the kind of
    // the step. Step 3 has no kind at all, and step 5 has a negative one.
    QTest::newRow("steps of every kind")
        << QByteArray("[Sequences]\nCount=1\n0\\Count=6\n0\\0\\Kind=1\n0\\0\\Ms=5\n"
                      "0\\0\\Pattern=no\n0\\1\\Kind=2\n0\\1\\Match=2\n0\\1\\ContinueOnFail=yes\n"
                      "0\\1\\Ms=x\n0\\2\\Kind=3\n0\\2\\LoopCount=\n0\\2\\Label=\"a=b\"\n"
                      "0\\3\\CommandText=t\n0\\3\\CommandFormat=1\n0\\4\\Kind=04\n"
                      "0\\4\\Label=l\n0\\5\\Kind=-1\n0\\5\\CommandNote=@@n\n")
        << QString();
    QTest::newRow("per-user among others")
        << QByteArray("[General]\na=1\n[CommandLibrary]\nCommands\\Count=1\nCommands\\0\\Name=n\n"
                      "Other=1\nSequences\\Count=0\n[Zeta]\nz=1\n")
        << user;
    QTest::newRow("section name escaped")
        << QByteArray("[%43ommands]\nCount=1\n0\\Name=n\n") << QString();
    QTest::newRow("no library") << QByteArray("[General]\na=1\n") << QString();
    QTest::newRow("unclosed section") << QByteArray("[Commands\nCount=1\n") << QString();
}

// Whatever the file holds, a load and contains give what they give through QSettings.
void TestCommandLibraryCodec::streamReadsAsSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, prefix);
    bool streamedContains = false;
    bool referenceContains = false;
    // The table holds no expected library: what QSettings makes of the bytes is the rule, odd as
    // the input may be. The fixed results are in loadClamps.
    const CommandLibrary streamed = loadedFrom(true, ini, prefix, &streamedContains);
    const CommandLibrary reference = loadedFrom(false, ini, prefix, &referenceContains);
    QVERIFY(streamed == reference);
    QCOMPARE(streamedContains, referenceContains);
}

// Each save is what the store reads next, also when two libraries of the same size are
// saved within one millisecond, and also through another store object on the same file.
void TestCommandLibraryCodec::storeSeesEachSave()
{
    IniStore store({});
    // A second object on the same file, opened before the first save, so it has to notice each
    // change and cannot simply start from the finished file.
    QSettings other(store.path, QSettings::IniFormat);
    for (int round = 0; round < 20; ++round) {
        CommandLibrary lib = sampleLibrary();
        // The names are single letters from a to t, so the file has the same size after each
        // round. A check for changes by size and time alone could miss the new content.
        lib.groups[0].name = QString(QChar(u'a' + round));
        CommandLibraryCodec::save(store.settings, QString(), lib);
        QCOMPARE(CommandLibraryCodec::load(store.settings, QString()).groups[0].name,
                 lib.groups[0].name);
        QCOMPARE(store.settings.value(QStringLiteral("Commands/0/Name")).toString(),
                 lib.groups[0].name);
        other.sync();
        QCOMPARE(other.value(QStringLiteral("Commands/0/Name")).toString(), lib.groups[0].name);
    }
}

void TestCommandLibraryCodec::roundTrip()
{
    IniStore store({});
    const CommandLibrary lib = sampleLibrary();
    CommandLibraryCodec::save(store.settings, QStringLiteral("CommandLibrary/"), lib);
    store.settings.sync();
    // A new settings object after the sync, so the library goes through the file.
    QSettings reread(store.path, QSettings::IniFormat);
    const CommandLibrary back =
        CommandLibraryCodec::load(reread, QStringLiteral("CommandLibrary/"));
    QVERIFY(back != lib); // the unused fields are not kept
    QVERIFY(back == withUnusedFieldsCleared(lib));
    QCOMPARE(back.sequences[0].steps[1].label, QString());
    // Step 3 is the label, saved with 5 ms. The time means nothing for a label, so it has no key,
    // and the load gives the default of 1000.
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
    // The new command 0/0 has no shortcut, and an empty shortcut writes no key. The old Ctrl+R
    // would live on at this key if the save did not remove the former library first.
    QVERIFY(!store.settings.contains(QStringLiteral("Commands/0/0/Shortcut")));
    QVERIFY(!store.settings.contains(QStringLiteral("Sequences/0/Name")));
    // The count is written even when it is 0, so the store says that there are no sequences.
    QCOMPARE(store.settings.value(QStringLiteral("Sequences/Count")).toLongLong(), 0);
    QVERIFY(CommandLibraryCodec::load(store.settings, QString()) == small);
}

void TestCommandLibraryCodec::loadClamps_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<CommandLibrary>("expected");

    QTest::newRow("empty store") << QByteArray() << CommandLibrary();
    // A load takes at most 64 groups, 256 commands per group, 256 sequences and 1000 steps per
    // sequence. Entries that a count announces but the file does not hold become default ones, so
    // Count=100 alone gives 64 empty groups.
    QTest::newRow("100 groups") << QByteArray("[Commands]\nCount=100\n") << groupsOf(64, 0);
    QTest::newRow("2000000000 groups")
        << QByteArray("[Commands]\nCount=2000000000\n") << groupsOf(64, 0);
    // A count that does not fit into 64 bits is no number at all and is read as 0, not as the
    // maximum. Text and negative counts end at 0 as well.
    QTest::newRow("beyond 64 bits")
        << QByteArray("[Commands]\nCount=99999999999999999999\n") << CommandLibrary();
    QTest::newRow("negative groups") << QByteArray("[Commands]\nCount=-5\n") << CommandLibrary();
    QTest::newRow("text count") << QByteArray("[Commands]\nCount=many\n") << CommandLibrary();
    // The count decides, not the keys that are present: the text of command 0 is in the file, yet
    // the group stays empty.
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
        // An unknown kind falls back to a send step with its command. Line ending 7 is cut to 4
        // and checksum 9 to 5, while Ms=5 is ignored because a send step has no time.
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
        // Values below -1 become 0, so -3 and -2 both end there. LineEnding=-1 is valid and gives
        // the same as a missing key, as command 1 shows.
        lib.groups[0].commands[0].lineEnding = 0;
        lib.groups[0].commands[0].checksum = 0;
        lib.groups[0].commands[1].format = 1;
        // Format 2 is not known and becomes 0; it is not cut to the nearest valid value, which
        // would be 1.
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
        // Times are kept within 0 to 3600000 ms, which is one hour: -5 gives 0 and 99999999 gives
        // 3600000. A missing time gives 1000.
        wait.ms = 0;
        SequenceStep waitLong = wait;
        waitLong.ms = 3600000;
        SequenceStep waitDefault = wait;
        waitDefault.ms = 1000;
        SequenceStep expect;
        expect.kind = SequenceStepKind::Expect;
        // Match 4 lies past the last value and falls back to Text, while 3 is RegularExpression
        // and is kept.
        expect.match = AutoReplyMatch::Text;
        expect.pattern = QStringLiteral("OK");
        expect.continueOnFail = true;
        SequenceStep expectRegex = expect;
        expectRegex.match = AutoReplyMatch::RegularExpression;
        expectRegex.continueOnFail = false;
        SequenceStep repeat;
        repeat.kind = SequenceStepKind::Repeat;
        // Loop counts are kept within 0 to 1000000, so 2000000 is cut down and -1 gives 0. A
        // missing count gives 2.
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
    for (const bool streaming : {true, false}) {
        const CommandLibrary lib = loadedFrom(streaming, ini, QString(), nullptr);
        // The sizes are compared first since a failure then shows two numbers, where the last
        // check can only say that the libraries differ. The loops below also index the expected
        // library by the loaded one's size, which needs equal sizes.
        QCOMPARE(lib.groups.size(), expected.groups.size());
        QCOMPARE(lib.sequences.size(), expected.sequences.size());
        for (qsizetype g = 0; g < lib.groups.size(); ++g)
            QCOMPARE(lib.groups[g].commands.size(), expected.groups[g].commands.size());
        for (qsizetype s = 0; s < lib.sequences.size(); ++s)
            QCOMPARE(lib.sequences[s].steps.size(), expected.sequences[s].steps.size());
        QVERIFY(lib == expected);
    }
}

void TestCommandLibraryCodec::contains()
{
    IniStore empty({});
    QVERIFY(!CommandLibraryCodec::contains(empty.settings, QString()));
    // One of the two counts is enough, even if it is 0. The other prefix must not find it, so a
    // project's library is not taken for the per-user one.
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
    // Empty content means that readShareFile writes no file. The next row names the folder itself,
    // which counts as missing too because it is not a file.
    QTest::newRow("missing") << QStringLiteral("missing.vyncmd") << QByteArray()
                             << QStringLiteral("The file does not exist.");
    QTest::newRow("folder") << QStringLiteral(".") << QByteArray()
                            << QStringLiteral("The file does not exist.");
    // An unclosed section header is a format error of the INI reader.
    QTest::newRow("unreadable store")
        << QStringLiteral("broken.vyncmd") << QByteArray("[VynCmd\nFormat=1\n")
        << QStringLiteral("The file could not be read.");
    // The library part is valid, but the [VynCmd] section is what makes it a command file. In the
    // next row the marker counts by being there, and its value is not looked at.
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

    // A second import of the same file (the user trying again) gets the same answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Starts with a filled library to check both outcomes: a failed read must leave it as it
        // was, and a successful one must replace it and not add to it, so the old sequences are
        // gone.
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
}

void TestCommandLibraryCodec::writeShareFile()
{
    testsupport::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("lib.vyncmd"));
    // The old file has a foreign section and more commands than the new library. Writing a share
    // file replaces the whole file, so Old/Key goes too, unlike a save into a store, which keeps
    // the settings of others.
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
    // The parent in this path is a regular file, so no file can be created below it and the error
    // is the general one for writing.
    QVERIFY(!CommandLibraryCodec::writeShareFile(blocked + QStringLiteral("/out.vyncmd"),
                                                 sampleLibrary(), &error));
    QCOMPARE(error, QStringLiteral("The file could not be written."));

    // The write fails at the last moment: the old file stays byte for byte.
    CommandLibraryCodec::setBeforeCommitHook([](QSaveFile &file) { file.cancelWriting(); });
    // After cancelWriting() the commit of a QSaveFile fails and the target is left alone. The hook
    // sees the file after it was written, which makes this the latest point to fail.
    error.clear();
    const bool replaced = CommandLibraryCodec::writeShareFile(path, sampleLibrary(), &error);
    // The error pointer may be null. The call after this one repeats the same write with a string
    // to get the message.
    const bool created = CommandLibraryCodec::writeShareFile(
        folder.filePath(QStringLiteral("new.vyncmd")), sampleLibrary(), nullptr);
    QString createError;
    CommandLibraryCodec::writeShareFile(folder.filePath(QStringLiteral("new.vyncmd")),
                                        sampleLibrary(), &createError);
    // The hook is static, so it is removed before the checks; a check that fails returns at once
    // and would leave it in place for later tests.
    CommandLibraryCodec::setBeforeCommitHook({});
    QVERIFY(!replaced);
    // The message depends on whether there was a file to replace: this one for keep.vyncmd, and
    // "could not be written" for new.vyncmd, which must not exist afterwards.
    QCOMPARE(error, QStringLiteral("The existing file could not be replaced."));
    QCOMPARE(testsupport::TempFolder::readFile(path), old);
    QVERIFY(!created);
    QCOMPARE(createError, QStringLiteral("The file could not be written."));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("new.vyncmd"))));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"file.txt", "keep.vyncmd"}));
}

// The disk fills while the command file is written (a file-size limit in a child process).
// The settings API would rename its cut staging file and report success; the old file stays
// byte for byte, the reason is the system's, and nothing is left beside it.
void TestCommandLibraryCodec::writeShareFileOnAFullDisk_data()
{
    QTest::addColumn<int>("groups"); // of 20 commands each
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("written");
    // A default command takes five short lines, some 65 bytes. The 20 commands here come to about
    // 1.3 KB, over the limit of 1024 bytes, and the 400 in the next row to more than 25 KB, over
    // 16384. The last row has the same library with a limit of 16 MiB.
    QTest::newRow("small library, through the settings maps") << 1 << qint64(1024) << false;
    QTest::newRow("large library, streamed") << 20 << qint64(16384) << false;
    QTest::newRow("large library within the limit") << 20 << qint64(16 << 20) << true;
}

void TestCommandLibraryCodec::writeShareFileOnAFullDisk()
{
    QFETCH(int, groups);
    QFETCH(qint64, limit);
    QFETCH(bool, written);
    // With 256 the row with 20 commands goes through QSettings and those with 400 are streamed, so
    // both ways meet the limit.
    CommandLibraryCodec::setStreamingThreshold(256);
    testsupport::TempFolder folder;
    const QByteArray old("[VynCmd]\nFormat=1\nApplication=Pelorin\n\n[Commands]\nCount=0\n");
    const QString path = folder.writeFile(QStringLiteral("keep.vyncmd"), old);
    const CommandLibrary library = groupsOf(groups, 20);

    testsupport::ChildLimits limits;
    limits.fileSizeBytes = limit;
    // The limit holds for the child process, so this one can still write its files. The child can
    // hand back just bytes: first 1 or 0 for the result, then the text of the error.
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        QString error;
        const bool ok = CommandLibraryCodec::writeShareFile(path, library, &error);
        return QByteArray(ok ? "1" : "0") + error.toUtf8();
    });
    CommandLibraryCodec::setStreamingThreshold(0);
    QVERIFY(child.ok);
    if (written) {
        QCOMPARE(child.output, QByteArray("1"));
        CommandLibrary back;
        QString error;
        QVERIFY(CommandLibraryCodec::readShareFile(path, &back, &error));
        QVERIFY(back == withUnusedFieldsCleared(library));
    } else {
        // EFBIG is the system's error for a write past the file-size limit. The user must see this
        // reason and not a general message.
        QCOMPARE(QString::fromUtf8(child.output), QLatin1Char('0') + qt_error_string(EFBIG));
        QCOMPARE(testsupport::TempFolder::readFile(path), old);
    }
    // Hidden files are listed too, so a staging file that was left behind would show up here.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.vyncmd"});
}

// The store's own write before the stream comes back cut short without an error (a disk
// that fills: a file-size limit in a child process). Streaming the library from what is
// left would make the store forget every key past the cut; the save goes through the
// settings maps instead, and the store still holds every key it was given.
void TestCommandLibraryCodec::fullDiskBeforeTheStreamLosesNoKey()
{
    IniStore store("[General]\nfirst=1\n");
    testsupport::ChildLimits limits;
    // The keys below need about 68 bytes each, 6.8 KB in all, so the store's file is cut somewhere
    // in the middle of them.
    limits.fileSizeBytes = 4096;
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        // About 7 KB of the caller's keys, all waiting in the store.
        for (int i = 0; i < 100; ++i)
            store.settings.setValue(QStringLiteral("Other/key%1").arg(i, 3, 10, QLatin1Char('0')),
                                    QString(60, QLatin1Char('v')));
        // The threshold is 0 here, so this save would be streamed if the store's own write had
        // come through whole.
        CommandLibraryCodec::save(store.settings, QStringLiteral("CommandLibrary/"),
                                  sampleLibrary());
        // Counts the keys that still have their full value; each comparison adds 1 or 0. They are
        // read from the same store object inside the child, as its memory is where they must
        // survive when the file cannot hold them.
        int kept = 0;
        for (int i = 0; i < 100; ++i)
            kept +=
                store.settings.value(QStringLiteral("Other/key%1").arg(i, 3, 10, QLatin1Char('0')))
                    .toString() == QString(60, QLatin1Char('v'));
        const bool library =
            CommandLibraryCodec::load(store.settings, QStringLiteral("CommandLibrary/")) ==
            withUnusedFieldsCleared(sampleLibrary());
        return QByteArray::number(kept) + (library ? " library" : " no library");
    });
    QVERIFY(child.ok);
    // Both halves matter: all 100 foreign keys are still there, and the library can be loaded from
    // the store as well.
    QCOMPARE(child.output, QByteArray("100 library"));
}

// The test class is defined in this .cpp file, so its moc output is included after it.
PELORIN_TEST_MAIN(TestCommandLibraryCodec)
#include "tst_command_library_codec.moc"
