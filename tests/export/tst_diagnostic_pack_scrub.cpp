/*
 * Data-driven Qt tests that give a Scrubber lists of identifiers, user names, host names and home
 * folders and compare what comes out with literal text. The tests build up: first the derived
 * pattern lists, then plain text, then home folders alone, then JSON. The last two feed text to a
 * Scrubber::Stream in pieces and hold it to the rules of the one-call forms. A Scrubber adds up
 * its replacements over calls, so the tests build a fresh one for each row or run and check the
 * count along with the text.
 */
#include "export/diagnostic_pack.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSysInfo>

using DiagnosticPack::Scrubber;

namespace {

using Bytes = QList<QByteArray>;

// Non-ASCII literals must go through here where one side of a comparison is built by hand: the
// bytes of the literal are read as UTF-8, so an O with diaeresis arrives as one character and not
// as two.
QString bs(const char *text)
{
    return QString::fromUtf8(text);
}

// The member names of a JSON document, depth first, so a test can tell that scrubbing left
// them alone.
void collectKeys(const QJsonValue &v, QStringList &keys)
{
    if (v.isObject()) {
        // The object is held in a local because begin() and end() have to come from the same
        // object. Two separate toObject() calls would give iterators into two temporaries.
        const QJsonObject o = v.toObject();
        // QJsonObject iterates in key order, not in the order of the text. An object written as t,
        // 42, n therefore yields 42, n, t, and expected lists have to be sorted that way.
        for (auto it = o.begin(); it != o.end(); ++it) {
            keys << it.key();
            collectKeys(it.value(), keys);
        }
    } else if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            collectKeys(e, keys);
    }
}

} // namespace

// Each test slot has a partner ending in _data that fills its table, except the last one. Qt Test
// runs the slot once for each row, so a failure is reported with the row's name and the other rows
// still run.
class TestDiagnosticPackScrub : public QObject
{
    Q_OBJECT

private slots:
    // The patterns each list gives, in the order they are tried.
    void listPatterns_data()
    {
        // Three input lists are followed by the three pattern lists expected from them. The values
        // streamed into a row must keep this column order and these exact types, since QFETCH
        // looks them up by name and type.
        QTest::addColumn<QStringList>("identifiers");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<Bytes>("idPatterns");
        QTest::addColumn<Bytes>("userPatterns");
        QTest::addColumn<Bytes>("hostPatterns");
        // The value has 17 characters with dashes and 12 without, so both spellings are long
        // enough to search for. Each comes as given and in lower case; the upper-case form equals
        // the given one and is not listed twice.
        QTest::newRow("MAC with dashes: four patterns")
            << QStringList{"00-1A-2B-3C-4D-5E"} << QStringList() << QStringList()
            << Bytes{"00-1A-2B-3C-4D-5E", "00-1a-2b-3c-4d-5e", "001A2B3C4D5E", "001a2b3c4d5e"}
            << Bytes() << Bytes();
        // One character short of the limit: 7 characters give no pattern at all, while apply_data
        // shows a value of 8 being found anywhere in the text.
        QTest::newRow("7 characters add nothing") << QStringList{"abcdefg"} << QStringList()
                                                  << QStringList() << Bytes() << Bytes() << Bytes();
        // The length limit holds for each spelling by itself. Without its dashes ab-cd-efg shrinks
        // from 9 to 7 characters, so that spelling is dropped while the dashed one stays.
        QTest::newRow("9 characters with two dashes: only the dashed forms")
            << QStringList{"ab-cd-efg"} << QStringList() << QStringList()
            << Bytes{"ab-cd-efg", "AB-CD-EFG"} << Bytes() << Bytes();
        // Lengths run 22, 20 and 9. Within one length and spelling the order is as given, then
        // upper case, then lower case. The third input, token1234, is already there as the
        // lower-case form of the first and adds nothing.
        QTest::newRow("longest first, no repeats")
            << QStringList{"Token1234", "DEVICE-ID-000123456789", "token1234"} << QStringList()
            << QStringList()
            << Bytes{"DEVICE-ID-000123456789",
                     "device-id-000123456789",
                     "DEVICEID000123456789",
                     "deviceid000123456789",
                     "Token1234",
                     "TOKEN1234",
                     "token1234"}
            << Bytes() << Bytes();
        // Tester and tester fold into one pattern. Lower-casing here covers letters beyond ASCII
        // too, so the capital O with diaeresis becomes the small one, stored as UTF-8 bytes.
        QTest::newRow("user names: lower case, common and short ones left to the exact rule")
            << QStringList()
            << QStringList{"Tester", "admin", "Public", "ab", "tester", "J\u00d6rg"}
            << QStringList() << Bytes() << Bytes{"tester", QString::fromUtf8("j\u00f6rg").toUtf8()}
            << Bytes();
        // The full name has to be tried before its first label. Otherwise lab-pc7 would match
        // first and leave .corp.example standing in the text.
        QTest::newRow("host and its first label, longest first")
            << QStringList() << QStringList() << QStringList{"Lab-PC7.corp.example"} << Bytes()
            << Bytes() << Bytes{"lab-pc7.corp.example", "lab-pc7"};
        // None of these gives a host pattern: they are everyday words, a name of hex digits only
        // that could turn up in ordinary data, or a name of two letters. The last two come from
        // QSysInfo at run time, so they differ with the machine that runs the test.
        QTest::newRow("common, hex-only and system hosts")
            << QStringList() << QStringList() << QStringList{"localhost",
                                                             "ubuntu",
                                                             "cafe01",
                                                             "windows",
                                                             "ab",
                                                             QSysInfo::productType(),
                                                             QSysInfo::kernelType()}
            << Bytes() << Bytes() << Bytes();
    }
    void listPatterns()
    {
        QFETCH(QStringList, identifiers);
        QFETCH(QStringList, users);
        QFETCH(QStringList, hosts);
        QFETCH(Bytes, idPatterns);
        QFETCH(Bytes, userPatterns);
        QFETCH(Bytes, hostPatterns);
        // The home folders are left out here, as they have no pattern list to compare.
        Scrubber s(identifiers, users, hosts);
        QCOMPARE(s.identifiers(), idPatterns);
        QCOMPARE(s.userNames(), userPatterns);
        QCOMPARE(s.hostNames(), hostPatterns);
    }

    // Plain text. Rows marked "now" differ from the list rules alone: every value also goes
    // by its exact value (from 8 characters anywhere, shorter ones as whole words).
    void apply_data()
    {
        // Four input lists, the text, the text expected back and the number of replacements
        // expected from a single pass.
        QTest::addColumn<QStringList>("identifiers");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QStringList>("homes");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        const QStringList none;
        const QStringList mac{"00-1A-2B-3C-4D-5E"};
        const QStringList tester{"tester"};
        const QStringList lab{"Lab-PC7.corp.example"};

        QTest::newRow("nothing to find")
            << mac << tester << lab << QStringList{"/home/tester"} << "plain text, 9600 8N1"
            << "plain text, 9600 8N1" << 0;
        // The text holds the spelling without dashes although only the dashed one was given. At 12
        // characters it is matched inside a longer token, and the letters around it stay.
        QTest::newRow("identifier inside a longer token")
            << mac << none << none << none << "id=xx001A2B3C4D5Eyy;"
            << "id=xx[redacted]yy;" << 1;
        QTest::newRow("identifier twice, lower case with dashes")
            << mac << none << none << none << "00-1a-2b-3c-4d-5e and 00-1A-2B-3C-4D-5E"
            << "[redacted] and [redacted]" << 2;
        // The shorter value is the start of the longer one. Tried first, it would take 8 of the 12
        // characters and leave <[redacted]ijkl>.
        QTest::newRow("longest first")
            << QStringList{"abcdefgh", "abcdefghijkl"} << none << none << none << "<abcdefghijkl>"
            << "<[redacted]>" << 1;
        // Twenty letters hold two matches of 8, which use up 16 and leave 4. The search resumes
        // behind each replacement and does not step forward one letter at a time, which would find
        // overlapping matches.
        QTest::newRow("search goes on after the inserted text")
            << QStringList{"aaaaaaaa"} << none << none << none << QString(20, QLatin1Char('a'))
            << "[redacted][redacted]aaaa" << 2;
        // A later pattern can start inside what an earlier one inserted.
        QTest::newRow("a pattern that reaches into an inserted text")
            << QStringList{"aaaaaaaa"} << none << QStringList{"d]bbbbbbbb"} << none
            << "aaaaaaaabbbbbbbb"
            << "[redacte[redacted]" << 2;
        QTest::newRow("user in a Windows path")
            << none << tester << none << none << "C:\\Users\\Tester\\file"
            << "C:\\Users\\[redacted]\\file" << 1;
        QTest::newRow("user at the end of a path")
            << none << tester << none << none << "/home/tester"
            << "/home/[redacted]" << 1;
        QTest::newRow("user folder at the start")
            << none << tester << none << none << "tester/notes"
            << "[redacted]/notes" << 1;
        QTest::newRow("user after a backslash at the end")
            << none << tester << none << none << "x \\tester"
            << "x \\[redacted]" << 1;
        // Dots that follow the name are kept and do not stop the match, so a name that ends a
        // sentence is still found.
        QTest::newRow("user before dots")
            << none << tester << none << none << "/tester. and /tester.."
            << "/[redacted]. and /[redacted].." << 2;
        // The letter s and the dash both carry the word on, so testers and tester-x are other
        // folders and stay whole.
        QTest::newRow("a longer folder name stays")
            << none << tester << none << none << "/home/testers /tester-x"
            << "/home/testers /tester-x" << 0;
        QTest::newRow("now: user as a file name")
            << none << tester << none << none << "/tmp/tester.log"
            << "/tmp/[redacted].log" << 1;
        QTest::newRow("now: user in a sentence")
            << none << tester << none << none << "Tester says hi"
            << "[redacted] says hi" << 1;
        // These names have no pattern of their own, as listPatterns shows, and go by the exact
        // rule alone. Public, admin and the lone ab make 3; abc and about only contain ab and
        // stay.
        QTest::newRow("now: common and short user names as words")
            << none << QStringList{"admin", "Public", "ab"} << none << none
            << "C:\\Users\\Public\\x, admin panel, abc ab about"
            << "C:\\Users\\[redacted]\\x, [redacted] panel, abc [redacted] about" << 3;
        // With 7 characters the first label counts only as a whole word, which is why mylab-pc7
        // stays. The full name followed by :80 is one replacement, not one for each part, so the
        // total is 2.
        QTest::newRow("host and its first label")
            << none << none << lab << none << "host Lab-PC7 up, lab-pc7.corp.example:80, mylab-pc7"
            << "host [redacted] up, [redacted]:80, mylab-pc7" << 2;
        // In cafe0123 the name is followed by more digits, so it is no whole word and stays.
        QTest::newRow("now: common and hex-only hosts")
            << none << none << QStringList{"localhost", "cafe01"} << none
            << "127.0.0.1 localhost; node cafe01; cafe0123"
            << "127.0.0.1 [redacted]; node [redacted]; cafe0123" << 2;
        // The pattern is the lower-cased name, and the search folds only ASCII letters. J and RG
        // may have either case, but the middle letter must be the small one, so the first of the
        // three paths stays.
        QTest::newRow("non-ASCII capitals only in lower case")
            << none << QStringList{bs("J\u00d6rg")} << none << none
            << bs("/home/J\u00d6RG/x /home/j\u00f6rg/x /home/J\u00f6RG/x")
            << bs("/home/J\u00d6RG/x /home/[redacted]/x /home/[redacted]/x") << 2;
        // Of the four places where 42 occurs, the one inside 1425 and the one after x are parts of
        // longer words and stay.
        QTest::newRow("now: short identifier as a whole word")
            << QStringList{"42"} << none << none << none << "id 42, 1425, x42, 42"
            << "id [redacted], 1425, x42, [redacted]" << 2;
        // The 12 bytes of the value give 24 hex digits, found both run together and split by
        // spaces. The same digits in lower case are left as they are.
        QTest::newRow("now: values from 8 characters also as upper-case hex")
            << QStringList{"tok_9f8e7d6c"} << none << none << none
            << "746F6B5F3966386537643663 | 74 6F 6B 5F 39 66 38 65 37 64 36 63 | "
               "746f6b5f3966386537643663"
            << "[redacted] | [redacted] | 746f6b5f3966386537643663" << 2;
        // From 8 characters a host name is also found inside a longer word, so benchhost7x loses
        // its first 10 letters and keeps the x. The hex form is that of the name as it was given.
        QTest::newRow("now: a long host name in any case, as hex too")
            << none << none << QStringList{"BenchHost7"} << none
            << "BENCHHOST7 benchhost7x 42656E6368486F737437"
            << "[redacted] [redacted]x [redacted]" << 3;
        // The home has to go before the user name. Were Tester replaced first, the path would read
        // C:\Users\[redacted] and no longer match the home. The second path shows that slashes and
        // other letter case match as well.
        QTest::newRow("home folder first, then the rules")
            << none << tester << none << QStringList{"C:\\Users\\Tester"}
            << "C:\\Users\\Tester\\log.txt c:/users/tester/x"
            << "~\\log.txt ~/x" << 2;
        // A path may arrive already escaped, with each backslash doubled. The home is matched in
        // that form too, and the separators behind it stay doubled.
        QTest::newRow("home written with doubled backslashes")
            << none << none << none << QStringList{"C:\\Users\\Tester"}
            << "Path=C:\\\\Users\\\\Tester\\\\x"
            << "Path=~\\\\x" << 1;
        // The X before the drive letter keeps the home from matching, but the user rule still
        // finds Tester between two separators. Testers is neither the home nor the user, so the
        // count is 1.
        QTest::newRow("a home after a letter stays, its user does not")
            << none << tester << none << QStringList{"C:\\Users\\Tester"}
            << "XC:\\Users\\Tester\\x C:\\Users\\Testers\\x"
            << "XC:\\Users\\[redacted]\\x C:\\Users\\Testers\\x" << 1;
        // Traffic that names a file under the home: its hex as the path is given and in
        // either case, compact and spaced; lower-case hex is not what the pack writes.
        QTest::newRow("now: the home folder as upper-case hex")
            << none << none << none << QStringList{"/home/Tess"}
            << "2F686F6D652F546573732F6677 | 2F 68 6F 6D 65 2F 74 65 73 73 2F | "
               "2F484F4D452F54455353 | 2f686f6d652f54657373"
            << "[redacted]2F6677 | [redacted] 2F | [redacted] | 2f686f6d652f54657373" << 3;
        // The home has 5 characters, so its hex stays, while the same home as text is still
        // replaced. That leaves one replacement.
        QTest::newRow("a home under 8 characters has no hex form")
            << none << none << none << QStringList{"/u/ab"} << "2F752F6162 /u/ab/x"
            << "2F752F6162 ~/x" << 1;
        // If the shorter home were tried first, the first path would become ~/work/x and still
        // show the folder name.
        QTest::newRow("longer home first")
            << none << none << none << QStringList{"/home/tester", "/home/tester/work"}
            << "/home/tester/work/x /home/tester/y"
            << "~/x ~/y" << 2;
    }
    void apply()
    {
        QFETCH(QStringList, identifiers);
        QFETCH(QStringList, users);
        QFETCH(QStringList, hosts);
        QFETCH(QStringList, homes);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(int, count);
        Scrubber s(identifiers, users, hosts, homes);
        // The first call takes UTF-8 bytes and the second, applyToName, takes a QString; both must
        // give the same text. They share one Scrubber, so the count doubles from one check to the
        // next.
        QCOMPARE(QString::fromUtf8(s.apply(input.toUtf8())), expected);
        QCOMPARE(s.replacements(), count);
        QCOMPARE(s.applyToName(input), expected);
        QCOMPARE(s.replacements(), 2 * count);
    }

    // The home folder rule alone, without a Scrubber or any user name, which is why Testers and a
    // path after a letter come back whole here.
    void redactHome_data()
    {
        QTest::addColumn<QStringList>("homes");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QStringList win{"C:\\Users\\Tester"};
        QTest::newRow("backslashes") << win << "C:\\Users\\Tester\\log.txt"
                                     << "~\\log.txt";
        QTest::newRow("slashes, lower case") << win << "c:/users/tester/x"
                                             << "~/x";
        QTest::newRow("the home itself") << win << "C:\\Users\\Tester"
                                         << "~";
        QTest::newRow("a longer folder") << win << "C:\\Users\\Testers\\x"
                                         << "C:\\Users\\Testers\\x";
        QTest::newRow("after a letter") << win << "XC:\\Users\\Tester\\x"
                                        << "XC:\\Users\\Tester\\x";
        // Slashes at the end of a home are dropped before the search. Kept, they would have to be
        // in the text as well, and /home/tester/a has only one.
        QTest::newRow("home with a trailing slash")
            << QStringList{"/home/tester//"} << "/home/tester/a"
            << "~/a";
        // An empty home or a bare / names no folder to hide, so the text has to come back as it
        // went in. Taken literally, / would match at the start of each absolute path.
        QTest::newRow("empty home") << QStringList{""} << "/home/tester/a"
                                    << "/home/tester/a";
        QTest::newRow("home /") << QStringList{"/"} << "/home/tester/a"
                                << "/home/tester/a";
        QTest::newRow("empty text") << win << ""
                                    << "";
        QTest::newRow("longer home first")
            << QStringList{"/home/tester", "/home/tester/work"} << "/home/tester/work/x"
            << "~/x";
        // The plus sign and the parentheses must stand for themselves. Read as an expression, a+b
        // would also fit aab, the folder in the second path, which has to stay.
        QTest::newRow("expression characters in the home")
            << QStringList{"/home/a+b (x)"} << "/home/a+b (x)/f /home/aab (x)/f"
            << "~/f /home/aab (x)/f";
    }
    void redactHome()
    {
        QFETCH(QStringList, homes);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(DiagnosticPack::redactHome(input, homes), expected);
        // The overload for one home must agree with the list form, so rows with a single home run
        // through both.
        if (homes.size() == 1)
            QCOMPARE(DiagnosticPack::redactHome(input, homes.first()), expected);
    }

    // JSON text is scrubbed inside string values only, so it keeps parsing with its keys.
    void applyJson_data()
    {
        QTest::addColumn<QStringList>("identifiers");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QStringList>("homes");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QStringList none;
        // The id is also the first 8 digits of the number. Replacing it there would put brackets
        // in the middle of a number and the line would no longer parse.
        QTest::newRow("an id inside a number stays")
            << QStringList{"17170123"} << none << none
            << QByteArray(R"({"label":"id 17170123","t":1717012345678123})")
            << QByteArray(R"({"label":"id [redacted]","t":1717012345678123})");
        QTest::newRow("a short id as a number stays")
            << QStringList{"42"} << none << none
            << QByteArray(R"({"inUse": 42, "name": "port 42"})")
            << QByteArray(R"({"inUse": 42, "name": "port [redacted]"})");
        // The same name stands as a member name on two levels and as a value. Only the two array
        // strings change, so a reader can still look members up by name.
        QTest::newRow("member names stay")
            << none << QStringList{"tester"} << none
            << QByteArray(R"({"tester": {"tester": ["tester", "/home/tester/x"]}})")
            << QByteArray(R"({"tester": {"tester": ["[redacted]", "/home/[redacted]/x"]}})");
        // The raw literal shows the bytes as they stand in the JSON, with each backslash doubled.
        // The result keeps that escaping and decodes to ~\log.txt.
        QTest::newRow("escaped home")
            << none << QStringList{"tester"} << QStringList{"C:\\Users\\Tester"}
            << QByteArray(R"({"path": "C:\\Users\\Tester\\log.txt"})")
            << QByteArray(R"({"path": "~\\log.txt"})");
        QTest::newRow("escaped user in a path")
            << none << QStringList{"tester"} << none
            << QByteArray(R"({"path": "D:\\Tester\\log.txt"})")
            << QByteArray(R"({"path": "D:\\[redacted]\\log.txt"})");
        // In the raw bytes the letter n of the escape stands right before Tester, and n is a word
        // character. Only when the escape is read as a line feed does the name begin a word and
        // get found.
        QTest::newRow("a word after an escaped line feed")
            << none << QStringList{"tester"} << none << QByteArray(R"(["line\nTester"])")
            << QByteArray(R"(["line\n[redacted]"])");
        // The quote inside the value is written with a backslash in JSON, so the raw text differs
        // from the value. The match has to cover the backslash as well, or the string would end
        // early.
        QTest::newRow("escaped value")
            << QStringList{"ab\"cdefgh"} << none << none << QByteArray("[\"x ab\\\"cdefgh y\"]")
            << QByteArray(R"(["x [redacted] y"])");
        // The value ends in a backslash, which JSON writes as two, followed here by a plain n.
        // Taking only one of the two would leave \n behind and turn the rest into a line feed.
        QTest::newRow("a match never takes half an escape")
            << QStringList{"abcdefgh\\"} << none << none << QByteArray(R"(["abcdefgh\\n"])")
            << QByteArray(R"(["[redacted]n"])");
        // Two documents, one on each line. The first line keeps the id as a number and loses it in
        // the string; the second holds the 16 hex digits of its 8 characters.
        QTest::newRow("JSON Lines")
            << QStringList{"17170123"} << QStringList{"tester"} << none
            << QByteArray("{\"t\":17170123,\"text\":\"tester/17170123\"}\n"
                          "{\"t\":17170124,\"hex\":\"3137313730313233\"}\n")
            << QByteArray("{\"t\":17170123,\"text\":\"[redacted]/[redacted]\"}\n"
                          "{\"t\":17170124,\"hex\":\"[redacted]\"}\n");
    }
    void applyJson()
    {
        QFETCH(QStringList, identifiers);
        QFETCH(QStringList, users);
        QFETCH(QStringList, homes);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        Scrubber s(identifiers, users, {}, homes);
        const QByteArray out = s.applyJson(input);
        QCOMPARE(out, expected);
        // The input may hold several documents, so each line is parsed alone. The piece behind the
        // last line feed is empty, and an empty document would count as a parse error.
        for (const QByteArray &line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        }
    }

    // Cut into pieces of any size, a stream gives what the whole text gives.
    void streamEqualsWhole_data()
    {
        QTest::addColumn<bool>("json");
        QTest::addColumn<quint32>("seed");
        // Fixed seeds give the same text and the same cuts on each run, so a failing row can be
        // repeated.
        for (const quint32 seed : {1u, 2u, 3u}) {
            QTest::newRow(qPrintable(QStringLiteral("text %1").arg(seed))) << false << seed;
            QTest::newRow(qPrintable(QStringLiteral("JSON Lines %1").arg(seed))) << true << seed;
        }
    }
    void streamEqualsWhole()
    {
        QFETCH(bool, json);
        QFETCH(quint32, seed);
        QRandomGenerator gen(seed);
        const QStringList ids{"00-1A-2B-3C-4D-5E", "tok_9f8e7d6c5b4a", "42"};
        const QStringList users{"bob"};
        const QStringList hosts{"bench-host7.lab.example"};
        const QStringList homes{"/home/bob"};
        // Whole values, the same in other case, parts of values and single separators. Put
        // together at random they form matches across their joins, and the brackets meet the
        // inserted text. The long hex piece covers only the first 12 of the token's 16 characters.
        const QList<QByteArray> pieces{"00-1a-2b-3c-4d-5e",
                                       "001A2B3C4D5E",
                                       "tok_9f8e7d6c5b4a",
                                       "42",
                                       " 42 ",
                                       "/home/bob/",
                                       "/home/BOB",
                                       "bob",
                                       " Bob ",
                                       "bench-host7",
                                       "Bench-Host7.lab.example",
                                       "benchhost",
                                       "746F6B5F3966386537643663",
                                       "74 6F 6B 5F 39 66",
                                       "[",
                                       "]",
                                       "~",
                                       "/",
                                       "\\",
                                       ".",
                                       "-",
                                       " ",
                                       "\n",
                                       "ab",
                                       "x",
                                       "0D0A",
                                       "2024-05-17 13:45:30.123"};
        QByteArray text;
        // At least 400000 bytes, so even with the largest piece limit of 200000 the stream is fed
        // in three or more pieces.
        while (text.size() < 400000) {
            if (json) {
                QByteArray value;
                // The upper bound is excluded, so a value joins 1 to 11 pieces.
                const int n = gen.bounded(1, 12);
                for (int i = 0; i < n; ++i)
                    value += pieces.at(gen.bounded(int(pieces.size())));
                if (gen.bounded(50) == 0)
                    value += QByteArray(gen.bounded(3000), 'z'); // quiet stretches allow cuts
                // Writing the value as a one-element array makes Qt do the escaping; mid(2) then
                // drops the leading [" and chopped(2) the trailing "]. A single backslash becomes
                // ["\\"] and leaves \\. The member name 42 and the number 42 are there to show
                // that both survive.
                text += "{\"t\":" + QByteArray::number(gen.bounded(1000000)) + ",\"42\":\"" +
                        QJsonDocument(QJsonArray{QString::fromUtf8(value)})
                            .toJson(QJsonDocument::Compact)
                            .mid(2)
                            .chopped(2) +
                        "\",\"n\":42}\n";
            } else {
                text += pieces.at(gen.bounded(int(pieces.size())));
            }
            if (!json && gen.bounded(50) == 0)
                text += QByteArray(gen.bounded(3000), 'z');
        }
        Scrubber whole(ids, users, hosts, homes);
        const QByteArray expected = json ? whole.applyJson(text) : whole.apply(text);
        // Guards the comparison itself: two outputs in which nothing was replaced would be equal
        // as well.
        QVERIFY(whole.replacements() > 1000);
        for (const int maxPiece : {1, 97, 4096, 65536, 200000}) {
            Scrubber streamed(ids, users, hosts, homes);
            Scrubber::Stream stream(streamed, json);
            QByteArray out;
            qsizetype at = 0;
            while (at < text.size()) {
                // The upper bound of bounded() is excluded, so a limit of 1 would ask for an empty
                // range and is handled apart. The last piece is clipped to what is left.
                const qsizetype n =
                    qMin<qsizetype>(text.size() - at, maxPiece == 1 ? 1 : gen.bounded(1, maxPiece));
                // feed() gives back only what can no longer change and may return nothing. Its
                // results have to be joined in order.
                out += stream.feed(QByteArrayView(text).sliced(at, n));
                at += n;
            }
            // The held-back tail comes out here, so neither size, content nor count can be
            // compared before this call.
            out += stream.finish();
            QCOMPARE(out.size(), expected.size());
            QVERIFY2(out == expected, qPrintable(QStringLiteral("pieces up to %1").arg(maxPiece)));
            // A value split between two pieces must be counted once, not twice and not missed, so
            // the count is compared along with the text.
            QCOMPARE(streamed.replacements(), whole.replacements());
        }
        if (json) {
            for (const QByteArray &line : expected.split('\n')) {
                if (line.isEmpty())
                    continue;
                const QJsonDocument doc = QJsonDocument::fromJson(line);
                QVERIFY2(doc.isObject(), line.constData());
                QStringList keys;
                collectKeys(doc.object(), keys);
                // Sorted by name, as the object iterates. The member 42 equals one of the
                // identifiers and still has to be there.
                QCOMPARE(keys, (QStringList{"42", "n", "t"}));
            }
        }
    }

    // A stream made of nothing but a value, over and over, finds no quiet place to cut; past
    // 1 MiB it cuts anyway and still leaves no value behind.
    void denseStreamLeavesNothing()
    {
        const QByteArray token("tok_9f8e7d6c5b4a");
        QByteArray text;
        // Token and filler make a unit of 20 bytes. The loop ends after 157287 units, at 3145740
        // bytes, so the text always ends with a whole unit.
        while (text.size() < 3 * (1 << 20))
            text += token + " 42 ";
        Scrubber s({QString::fromLatin1(token), QStringLiteral("42")}, {}, {});
        Scrubber::Stream stream(s, false);
        QByteArray out;
        qsizetype fedBeforeOutput = -1;
        // Pieces of 65536 bytes are no multiple of the 20-byte unit, so the borders between them
        // fall inside values.
        for (qsizetype at = 0; at < text.size(); at += 65536) {
            out += stream.feed(
                QByteArrayView(text).sliced(at, qMin<qsizetype>(65536, text.size() - at)));
            // Remembers how much had been fed when the first output appeared, which bounds how
            // much the stream holds in memory.
            if (fedBeforeOutput < 0 && !out.isEmpty())
                fedBeforeOutput = at + 65536;
        }
        // Held back no longer than about 1 MiB.
        QVERIFY(fedBeforeOutput > 0 && fedBeforeOutput <= (1 << 20) + 65536);
        out += stream.finish();
        QVERIFY(!out.contains(token));
        QVERIFY(!out.contains(" 42 "));
        // Two replacements for each unit, with 4 as the length of the filler. For 157287 units
        // that makes 314574, so no value was lost or counted twice at a forced cut.
        QCOMPARE(s.replacements(), 2 * (text.size() / (token.size() + 4)));
    }
};

// The class uses Q_OBJECT inside a .cpp, so its generated moc code has to be included at the end,
// after the class is complete.
PELORIN_TEST_MAIN(TestDiagnosticPackScrub)
#include "tst_diagnostic_pack_scrub.moc"
