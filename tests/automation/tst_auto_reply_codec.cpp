/*
 * Checks how the auto reply settings are written to and read back from a QSettings store. A case
 * builds its own INI file, either empty or from literal text, calls AutoReplyCodec::save or load
 * with a group prefix, and compares the outcome with a config built in memory. The save cases look
 * at the keys left in the store, while the table-driven load cases feed hand-written text, so that
 * missing, out-of-range and damaged values reach load without passing through save first.
 * AutoReplyConfig is declared as a meta type so that it can travel through the columns of the data
 * table.
 */
#include "automation/auto_reply_codec.h"

#include "support/test_support.h"

#include <QSettings>

Q_DECLARE_METATYPE(AutoReplyConfig)

namespace {

// Member order matters: members are initialised as declared, so the folder must come before the
// path written into it, and the path before the settings that open it. Destruction runs backwards,
// so QSettings writes its pending changes before the folder object goes.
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

// Varies the fields with the index so that neighbouring rules differ. Rule 3, for example, is
// disabled, uses match 3, format 1, a delay of 30 and everyN 4.
AutoReplyRule sampleRule(int i)
{
    AutoReplyRule r;
    r.enabled = i % 2 == 0;
    r.name = QStringLiteral("rule %1").arg(i);
    r.match = AutoReplyMatch(i % 4);
    r.pattern = QStringLiteral("P%1").arg(i);
    r.replyFormat = i % 2;
    r.reply = QStringLiteral("R%1").arg(i);
    r.delayMs = 10 * i;
    r.checksum = i % 6;
    r.maxHits = i;
    r.everyN = 1 + i;
    r.dropPercent = i;
    return r;
}

AutoReplyConfig rules(int n)
{
    AutoReplyConfig c;
    for (int i = 0; i < n; ++i)
        c.rules.append(sampleRule(i));
    return c;
}

} // namespace

class TestAutoReplyCodec : public QObject
{
    Q_OBJECT

private slots:
    void keysUnderPrefix();
    void roundTripAndShrink();
    void saveBoundsOldCount();
    void load_data();
    void load();
};

void TestAutoReplyCodec::keysUnderPrefix()
{
    IniStore store({});
    AutoReplyConfig c = rules(1);
    c.rules[0].delayMs = 999999; // save writes values as they are
    c.playDead = true;
    AutoReplyCodec::save(store.settings, QStringLiteral("3/AutoReply"), c);
    QStringList keys = store.settings.allKeys();
    keys.sort();
    QStringList expected{"3/AutoReply/PlayDead", "3/AutoReply/ShowNotes", "3/AutoReply/Count"};
    for (const char *k : {"Enabled", "Name", "Match", "Pattern", "ReplyFormat", "Reply", "DelayMs",
                          "Checksum", "MaxHits", "EveryN", "DropPercent"})
        expected.append(QStringLiteral("3/AutoReply/0/") + QLatin1String(k));
    // Both lists are sorted so that order does not count, but the comparison is exact: three keys
    // for the config and eleven for the rule, and one key more or less fails.
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(store.settings.value(QStringLiteral("3/AutoReply/Count")).typeId(),
             QMetaType::LongLong);
    QCOMPARE(store.settings.value(QStringLiteral("3/AutoReply/0/DelayMs")).toInt(), 999999);
}

void TestAutoReplyCodec::roundTripAndShrink()
{
    IniStore store({});
    AutoReplyCodec::save(store.settings, QStringLiteral("LastAutoReply"), rules(5));
    store.settings.sync();
    QSettings reread(store.path, QSettings::IniFormat);
    QVERIFY(AutoReplyCodec::load(reread, QStringLiteral("LastAutoReply")) == rules(5));

    AutoReplyCodec::save(store.settings, QStringLiteral("LastAutoReply"), rules(2));
    QCOMPARE(store.settings.value(QStringLiteral("LastAutoReply/Count")).toInt(), 2);
    // Groups 2 to 4 were filled by the five-rule save. Asking for the keys inside the group shows
    // that the whole group went, not just one known key.
    for (const char *group : {"LastAutoReply/2", "LastAutoReply/3", "LastAutoReply/4"}) {
        store.settings.beginGroup(QLatin1String(group));
        QVERIFY(store.settings.allKeys().isEmpty());
        store.settings.endGroup();
    }
    QVERIFY(AutoReplyCodec::load(store.settings, QStringLiteral("LastAutoReply")) == rules(2));
}

void TestAutoReplyCodec::saveBoundsOldCount()
{
    // A damaged count must not make the next save run two billion removals; groups beyond
    // 256 are never read, and the ones below it still go.
    IniStore store("[P]\nCount=2000000000\n3\\Name=stale\n");
    AutoReplyCodec::save(store.settings, QStringLiteral("P"), rules(1));
    QVERIFY(!store.settings.contains(QStringLiteral("P/3/Name")));
    QCOMPARE(AutoReplyCodec::load(store.settings, QStringLiteral("P")).rules.size(), 1);
}

void TestAutoReplyCodec::load_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<AutoReplyConfig>("expected");

    QTest::newRow("empty store") << QByteArray() << AutoReplyConfig();
    AutoReplyConfig flags;
    flags.playDead = true;
    flags.showNotes = false;
    QTest::newRow("flags") << QByteArray("[P]\nPlayDead=true\nShowNotes=false\n") << flags;

    // Rule 0 gets values that are too low or name no choice, and must read as a default rule with
    // a delay of 0. Rule 1 gets 700000, 9, 5000000, 5000 and 101, which come down to 600000, 5,
    // 1000000, 1000 and 100.
    AutoReplyConfig clamped;
    AutoReplyRule r;
    r.delayMs = 0;
    clamped.rules = {r, r};
    clamped.rules[1].delayMs = 600000;
    clamped.rules[1].checksum = 5;
    clamped.rules[1].maxHits = 1000000;
    clamped.rules[1].everyN = 1000;
    clamped.rules[1].dropPercent = 100;
    clamped.rules[1].match = AutoReplyMatch::RegularExpression;
    clamped.rules[1].replyFormat = 1;
    clamped.rules[1].enabled = false;
    QTest::newRow("clamps")
        << QByteArray("[P]\nCount=2\n0\\Match=7\n0\\ReplyFormat=2\n0\\EveryN=0\n0\\DelayMs=-5\n"
                      "0\\Checksum=-1\n0\\MaxHits=-3\n0\\DropPercent=-1\n"
                      "1\\DelayMs=700000\n1\\Checksum=9\n1\\MaxHits=5000000\n1\\EveryN=5000\n"
                      "1\\DropPercent=101\n1\\Match=3\n1\\ReplyFormat=1\n1\\Enabled=false\n")
        << clamped;

    // 300 is cut to 256, and since no group holds a key, the rules read as default ones.
    AutoReplyConfig many;
    many.rules = QList<AutoReplyRule>(256);
    QTest::newRow("count 300") << QByteArray("[P]\nCount=300\n") << many;
    QTest::newRow("negative count")
        << QByteArray("[P]\nCount=-1\n0\\Name=x\n") << AutoReplyConfig();
    // The backslashes shrink twice: the C++ literal puts \\r\\n into the file, and QSettings reads
    // that as \r\n, four characters of text rather than a line break.
    AutoReplyConfig named;
    named.rules = {AutoReplyRule()};
    named.rules[0].name = QStringLiteral("no enabled key");
    named.rules[0].pattern = QStringLiteral("OK");
    named.rules[0].reply = QStringLiteral("\\r\\n");
    QTest::newRow("missing enabled reads true")
        << QByteArray("[P]\nCount=1\n0\\Name=no enabled key\n0\\Pattern=OK\n0\\Reply=\\\\r\\\\n\n")
        << named;
}

void TestAutoReplyCodec::load()
{
    QFETCH(QByteArray, ini);
    QFETCH(AutoReplyConfig, expected);
    IniStore store(ini);
    const AutoReplyConfig c = AutoReplyCodec::load(store.settings, QStringLiteral("P"));
    // The sizes must agree first, since the loop uses the same index on both lists. The single
    // fields are compared before the whole rule so that a failure prints the two values.
    QCOMPARE(c.rules.size(), expected.rules.size());
    for (qsizetype i = 0; i < c.rules.size(); ++i) {
        QCOMPARE(int(c.rules[i].match), int(expected.rules[i].match));
        QCOMPARE(c.rules[i].delayMs, expected.rules[i].delayMs);
        QCOMPARE(c.rules[i].everyN, expected.rules[i].everyN);
        QCOMPARE(c.rules[i].reply, expected.rules[i].reply);
        QVERIFY(c.rules[i] == expected.rules[i]);
    }
    QCOMPARE(c.playDead, expected.playDead);
    QCOMPARE(c.showNotes, expected.showNotes);
}

PELORIN_TEST_MAIN(TestAutoReplyCodec)
#include "tst_auto_reply_codec.moc"
