/*
 * Checks how a flat map of project keys is sorted into classes, filtered for a diagnostic pack and
 * written out as INI text. One data table pins the class of single keys, a second runs a sample
 * map through the filter under the four combinations of two options, and the last test follows
 * that map from filter to renderer and back through QSettings. The sample map is built afresh on
 * each call, so the tests share no state and can run in any order.
 */
#include "export/diagnostic_pack.h"
#include "support/test_support.h"

#include <QSettings>

using DiagnosticPack::ProjectKeyClass;

// Lets the type be stored in a QVariant, which is how the expected column of the classify table
// carries it. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(DiagnosticPack::ProjectKeyClass)

namespace {

using VariantMap = QMap<QString, QVariant>;

// A work space as the project file writer lays it out, one key of each kind.
VariantMap workSpace()
{
    // Of these 28 keys, 8 are expected in no output: Version, Width, Color, Mystery, the script
    // and the three Relay keys. A key added here must also go into the expected list of filter()
    // if it is to survive. The two paths of pane 2 spell the same home folder differently, in
    // letter case and in slashes.
    return VariantMap{
        {"PortNumber", 2},
        {"LayoutMode", true},
        {"Version", "6.6.8"},
        {"QuickSettings/Fields/receive/Order", QStringList{"a", "b"}},
        {"QuickSettings/Fields/receive/Width", 80},
        {"Bridge/Count", 1},
        {"Bridge/1/Name", "bench bridge"},
        {"Bridge/1/ListenAllInterfaces", false},
        {"Bridge/1/LogFilePath", "C:/Users/Tester/captures/b1.log"},
        {"Bridge/1/Color", "red"},
        {"Commands/Count", 1},
        {"Commands/1/Name", "ping"},
        {"Sequences/1/Name", "boot"},
        {"FrameTemplates/1/Name", "frame"},
        {"Scripts/1/Source", "print('x')"},
        {"1/PortName", "COM3"},
        {"1/ReceiveMsgForamt", 2},
        {"1/Decode/Kind", 1},
        {"1/Decode/Template", "frame"},
        {"1/Plot/Regex", "v=(\\d+)"},
        {"1/AutoReply/Rules/1/Pattern", "AT"},
        {"1/SendList", QStringList{"password123", "AT"}},
        {"1/RelayCid", "cid-1"},
        {"1/RelayShareLabel", "my share"},
        {"1/RelayGuestName", "guest"},
        {"1/Mystery", 7},
        {"2/LogFilePath", "C:/Users/Tester/logs/com3.log"},
        {"2/LogFileName", "c:\\users\\tester\\logs\\%S.log"},
    };
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a partner named _data runs once for
// each row of that partner's table.
class TestDiagnosticPackProject : public QObject
{
    Q_OBJECT

private slots:
    // The rules in order, first one that applies wins.
    void classify_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<ProjectKeyClass>("expected");
        // Tells a drop that a rule asks for from a drop because no rule names the key.
        // Scripts/1/Source and Version both end as Drop, but only the first counts as recognised.
        QTest::addColumn<bool>("recognised");
        const auto K = ProjectKeyClass::Keep;
        const auto L = ProjectKeyClass::Library;
        const auto S = ProjectKeyClass::SendHistory;
        const auto H = ProjectKeyClass::HomePath;
        const auto D = ProjectKeyClass::Drop;
        QTest::newRow("1 top level") << "ColumnNumber" << K << true;
        QTest::newRow("2 quick settings") << "QuickSettings/Fields/receive/Order" << K << true;
        QTest::newRow("2 quick settings group") << "QuickSettings/GroupOrder" << K << true;
        QTest::newRow("2 quick settings, unknown field")
            << "QuickSettings/Fields/receive/Width" << D << false;
        QTest::newRow("3 bridge count") << "Bridge/Count" << K << true;
        // The path rule has to come ahead of the general bridge field rule, or the path would be
        // kept with the home folder still in it.
        QTest::newRow("4 bridge capture path") << "Bridge/1/LogFilePath" << H << true;
        QTest::newRow("5 bridge field") << "Bridge/12/FramingDelimiterHex" << K << true;
        QTest::newRow("5 bridge listener on all interfaces")
            << "Bridge/1/ListenAllInterfaces" << K << true;
        QTest::newRow("6 bridge field not listed") << "Bridge/1/Color" << D << false;
        // A listed name does not help at the wrong depth: Bridge/1/Name survives the filter, while
        // Bridge/1/Sub/Name is dropped as unrecognised.
        QTest::newRow("bridge with two parts after the number")
            << "Bridge/1/Sub/Name" << D << false;
        QTest::newRow("7 commands") << "Commands/3/Text" << L << true;
        QTest::newRow("7 sequences") << "Sequences/1/Steps/2/Kind" << L << true;
        QTest::newRow("7 frame templates") << "FrameTemplates/1/Fields/1/Name" << L << true;
        QTest::newRow("8 scripts") << "Scripts/1/Source" << D << true;
        QTest::newRow("9 unknown top level") << "Version" << D << false;
        QTest::newRow("9 project name") << "ProjectName" << D << false;
        QTest::newRow("10 pane field") << "3/ReceiveMsgForamt" << K << true;
        QTest::newRow("10 plot field") << "1/Plot/Regex" << K << true;
        QTest::newRow("10 decode field") << "1/Decode/Kind" << K << true;
        // Shares the Decode group with Kind in the row above but gets another class, so the group
        // prefix alone cannot decide.
        QTest::newRow("11 decode template") << "1/Decode/Template" << L << true;
        QTest::newRow("11 auto reply") << "1/AutoReply/Rules/1/Pattern" << L << true;
        QTest::newRow("12 send history") << "1/SendList" << S << true;
        QTest::newRow("13 log path") << "2/LogFilePath" << H << true;
        QTest::newRow("13 log name") << "2/LogFileName" << H << true;
        QTest::newRow("14 relay identity") << "1/RelayCid" << D << true;
        QTest::newRow("14 share label") << "1/RelayShareLabel" << D << true;
        QTest::newRow("14 guest name") << "1/RelayGuestName" << D << true;
        QTest::newRow("15 unknown pane field") << "1/Mystery" << D << false;
        // Keys a project file holds beside the listed ones (a server's bind address, the
        // host a client dials) go like any field no rule names.
        QTest::newRow("15 server bind") << "1/TcpServerBind" << D << false;
        QTest::newRow("15 target host") << "1/TargetHost" << D << false;
    }
    void classify()
    {
        QFETCH(QString, key);
        QFETCH(ProjectKeyClass, expected);
        QFETCH(bool, recognised);
        // Starts as the opposite of the expected answer, so the comparison below fails if the call
        // never writes to the flag.
        bool known = !recognised;
        QCOMPARE(DiagnosticPack::classifyProjectKey(key, &known), expected);
        QCOMPARE(known, recognised);
        // The flag is optional: a null pointer must be accepted and must not change the class.
        QCOMPARE(DiagnosticPack::classifyProjectKey(key, nullptr), expected);
    }

    void filter_data()
    {
        QTest::addColumn<bool>("library");
        QTest::addColumn<bool>("sendHistory");
        QTest::newRow("defaults") << true << false;
        QTest::newRow("no library") << false << false;
        QTest::newRow("with send history") << true << true;
        QTest::newRow("send history only") << false << true;
    }
    void filter()
    {
        QFETCH(bool, library);
        QFETCH(bool, sendHistory);
        DiagnosticPack::Options options;
        options.library = library;
        options.sendHistory = sendHistory;
        const VariantMap input = workSpace();
        const VariantMap before = input;
        const VariantMap out =
            DiagnosticPack::filterProject(input, {QStringLiteral("C:/Users/Tester")}, options);
        QCOMPARE(input, before);

        // The 13 keys that stay whatever the options say. The library option adds 6 and send
        // history adds 1, each on its own, so the four rows expect 19, 13, 20 and 14 keys.
        QStringList expected{"1/Decode/Kind",
                             "1/Plot/Regex",
                             "1/PortName",
                             "1/ReceiveMsgForamt",
                             "2/LogFileName",
                             "2/LogFilePath",
                             "Bridge/1/ListenAllInterfaces",
                             "Bridge/1/LogFilePath",
                             "Bridge/1/Name",
                             "Bridge/Count",
                             "LayoutMode",
                             "PortNumber",
                             "QuickSettings/Fields/receive/Order"};
        if (library)
            expected << "1/AutoReply/Rules/1/Pattern"
                     << "1/Decode/Template"
                     << "Commands/1/Name"
                     << "Commands/Count"
                     << "FrameTemplates/1/Name"
                     << "Sequences/1/Name";
        if (sendHistory)
            expected << "1/SendList";
        // QMap returns its keys in ascending order, so the list needs the same order before the
        // two can be compared.
        expected.sort();
        QCOMPARE(out.keys(), expected);
        QCOMPARE(out.value("2/LogFilePath"), QVariant(QStringLiteral("~/logs/com3.log")));
        QCOMPARE(out.value("2/LogFileName"), QVariant(QStringLiteral("~\\logs\\%S.log")));
        QCOMPARE(out.value("Bridge/1/LogFilePath"), QVariant(QStringLiteral("~/captures/b1.log")));
        QCOMPARE(out.value("1/PortName"), input.value("1/PortName"));
        QCOMPARE(out.value("QuickSettings/Fields/receive/Order"),
                 input.value("QuickSettings/Fields/receive/Order"));
        if (sendHistory)
            QCOMPARE(out.value("1/SendList"), input.value("1/SendList"));
    }

    // A path value that is no text becomes an empty text.
    void homePathValueNotText()
    {
        const VariantMap out = DiagnosticPack::filterProject(
            {{"1/LogFilePath", QVariantMap{{"a", 1}}}}, {QStringLiteral("/home/tester")}, {});
        // The type is checked first because a QVariantMap also gives an empty text from
        // toString(), so the next line alone would pass on an unconverted value.
        QCOMPARE(out.value("1/LogFilePath").typeId(), QMetaType::QString);
        QCOMPARE(out.value("1/LogFilePath").toString(), QString());
    }

    // Read back with the settings API, the rendered file holds the filtered map.
    void renderIniReadsBack()
    {
        const VariantMap filtered = DiagnosticPack::filterProject(
            workSpace(), {QStringLiteral("C:/Users/Tester")}, DiagnosticPack::Options{});
        const QByteArray ini = DiagnosticPack::renderIni(filtered);
        QVERIFY(ini.contains("[Bridge]"));
        QVERIFY(ini.contains("[1]"));
        testsupport::TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("back.vyn"), ini);
        QSettings back(path, QSettings::IniFormat);
        // The loop below looks up filtered keys only, so the equal count is what catches an extra
        // key in the file.
        QCOMPARE(back.allKeys().size(), filtered.size());
        for (auto it = filtered.constBegin(); it != filtered.constEnd(); ++it) {
            const QVariant value = back.value(it.key());
            // INI text does not keep value types: the number 2 comes back as the text 2. Values
            // are therefore compared as text, and lists as string lists, since toString() gives
            // nothing useful for a list of several entries.
            if (it.value().typeId() == QMetaType::QStringList)
                QCOMPARE(value.toStringList(), it.value().toStringList());
            else
                QCOMPARE(value.toString(), it.value().toString());
        }
        // An empty map gives no bytes at all, not even a section header.
        QVERIFY(DiagnosticPack::renderIni({}).isEmpty());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output is included below, after
// the full definition it depends on.
PELORIN_TEST_MAIN(TestDiagnosticPackProject)
#include "tst_diagnostic_pack_project.moc"
