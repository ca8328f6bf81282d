/*
 * Checks how a command line is turned into one action, and how a width-by-height text is turned
 * into a size. Each data function fills a table that Qt Test feeds row by row to the test of the
 * same name. Expected actions are built by a small helper and compared member by member with what
 * the parser returns. The parser takes the argument list and, separately, the raw first argument,
 * and one test makes the two differ to show which is used.
 */
#include "app/command_line.h"

#include "support/test_support.h"

using Kind = CommandLineAction::Kind;
// QTest::addColumn and QFETCH carry the type through the meta-type system, which needs this
// declaration, at global scope and before the first use.
Q_DECLARE_METATYPE(CommandLineAction)

namespace {

// The name comes before the output path, so rows without a name pass {} first. The default size
// equals a default-constructed QSize, the value expected when no size is given.
CommandLineAction make(Kind kind, const QString &name, const QString &out = {},
                       const QString &language = {}, const QString &extra = {},
                       QSize size = QSize(-1, -1))
{
    CommandLineAction a;
    a.kind = kind;
    a.name = name;
    a.outputPath = out;
    a.language = language;
    a.extra = extra;
    a.size = size;
    return a;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // One table for every option: which wins, what is absent without its arguments, and
    // what becomes a port name.
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CommandLineAction>("expected");
        const QString p = QStringLiteral("pelorin");
        QTest::newRow("nothing") << QStringList{p} << CommandLineAction();
        QTest::newRow("port") << QStringList{p, "/dev/ttyUSB0"}
                              << make(Kind::PortName, "/dev/ttyUSB0");
        QTest::newRow("port, more after it")
            << QStringList{p, "COM3", "x"} << make(Kind::PortName, "COM3");
        QTest::newRow("screenshot")
            << QStringList{p, "--screenshot", "a.png"} << make(Kind::Screenshot, {}, "a.png");
        // With no path after it the option does not count, and the text falls through to the port
        // name.
        QTest::newRow("screenshot alone is a port name")
            << QStringList{p, "--screenshot"} << make(Kind::PortName, "--screenshot");
        QTest::newRow("options are case-sensitive")
            << QStringList{p, "--Screenshot", "a.png"} << make(Kind::PortName, "--Screenshot");
        // Options are found beyond the first argument too, and then win over a port name.
        QTest::newRow("screenshot after a port argument")
            << QStringList{p, "COM1", "--screenshot", "a.png"}
            << make(Kind::Screenshot, {}, "a.png");
        QTest::newRow("scene with two arguments")
            << QStringList{p, "--screenshot-scene", "plot", "o.png"}
            << make(Kind::Scene, "plot", "o.png");
        QTest::newRow("scene with language and extra")
            << QStringList{p, "--screenshot-scene", "plot", "o.png", "zh", "2500"}
            << make(Kind::Scene, "plot", "o.png", "zh", "2500");
        QTest::newRow("scene lacking its output is absent")
            << QStringList{p, "--screenshot-scene", "plot"}
            << make(Kind::PortName, "--screenshot-scene");
        QTest::newRow("scene lacking output, screenshot applies")
            << QStringList{p, "--screenshot", "s.png", "--screenshot-scene", "plot"}
            << make(Kind::Screenshot, {}, "s.png");
        QTest::newRow("dialog") << QStringList{p, "--screenshot-dialog", "sign-in", "d.png"}
                                << make(Kind::Dialog, "sign-in", "d.png");
        QTest::newRow("dialog with size")
            << QStringList{p, "--screenshot-dialog", "sign-in", "d.png", "800x600"}
            << make(Kind::Dialog, "sign-in", "d.png", {}, {}, QSize(800, 600));
        QTest::newRow("dialog beats screenshot")
            << QStringList{p, "--screenshot", "s.png", "--screenshot-dialog", "help-menu", "d.png"}
            << make(Kind::Dialog, "help-menu", "d.png");
        // The two arguments after the scene's output are taken by position, even when they look
        // like an option: "--screenshot" becomes the language and "s.png" the extra.
        QTest::newRow("scene beats dialog and screenshot")
            << QStringList{p,       "--screenshot-dialog", "help-menu",
                           "d.png", "--screenshot-scene",  "decode",
                           "o.png", "--screenshot",        "s.png"}
            << make(Kind::Scene, "decode", "o.png", "--screenshot", "s.png");
    }

    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLineAction, expected);
        // value(1) gives an empty string when only the program name is present, as in the
        // "nothing" row, where at(1) would be out of range.
        const CommandLineAction got = parseCommandLine(args, args.value(1));
        // Cast to int so that a failure prints both values.
        QCOMPARE(int(got.kind), int(expected.kind));
        QCOMPARE(got.name, expected.name);
        QCOMPARE(got.outputPath, expected.outputPath);
        QCOMPARE(got.language, expected.language);
        QCOMPARE(got.extra, expected.extra);
        QCOMPARE(got.size, expected.size);
    }

    // The port name is the raw first argument decoded as UTF-8, not the list's entry.
    void portNameIsTheRawFirstArgument()
    {
        // The bytes c3 a4 are one character in UTF-8. The hex escape ends at the "t", which is no
        // hex digit.
        const QString raw = QString::fromUtf8("/tmp/p\xc3\xa4ty/ttyB");
        const CommandLineAction got =
            parseCommandLine({QStringLiteral("pelorin"), QStringLiteral("mangled")}, raw);
        QCOMPARE(int(got.kind), int(Kind::PortName));
        QCOMPARE(got.name, raw);
    }

    void size_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << "800x600" << QSize(800, 600);
        QTest::newRow("800") << "800" << QSize(-1, -1);
        QTest::newRow("800x600x1") << "800x600x1" << QSize(-1, -1);
        // One "x" is enough for a result: a side that is missing or no number counts as 0. Without
        // exactly one "x" the size is (-1, -1).
        QTest::newRow("x600") << "x600" << QSize(0, 600);
        QTest::newRow("800x") << "800x" << QSize(800, 0);
        QTest::newRow("empty") << "" << QSize(-1, -1);
        QTest::newRow("no number") << "abcx600" << QSize(0, 600);
        // 99999999999 exceeds the int maximum of 2147483647, so the width becomes 0 while the
        // height 5 is kept.
        QTest::newRow("out of int range") << "99999999999x5" << QSize(0, 5);
        QTest::newRow("capital X is no separator") << "800X600" << QSize(-1, -1);
        // The sign is kept, so a caller can receive a negative width.
        QTest::newRow("negative") << "-5x7" << QSize(-5, 7);
    }

    void size()
    {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        QCOMPARE(parseScreenshotSize(text), size);
    }
};

PELORIN_TEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
