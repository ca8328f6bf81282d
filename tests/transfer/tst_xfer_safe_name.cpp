/*
 * Checks how a file name offered by a device becomes one that can be saved and shown.
 * xferSafeFileName reduces it to a single bounded name, xferUniquePath finds a free path for a
 * name in a folder, and xferEscapedName makes hidden characters visible without changing the rest.
 * Tables pin the exact results, while the fuzz test only asks whether safeNameViolation finds a
 * broken rule. The tests share no state; uniquePath works in a temporary folder of its own.
 */
#include "transfer/xfer_safe_name.h"

#include "support/test_support.h"
#include "xfer_fuzz_checks.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

namespace {

QString u(const char32_t *text)
{
    return QString::fromUcs4(text);
}

// A QVERIFY that fails here leaves only this helper: the failure is recorded, but the calling test
// runs on.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestXferSafeName : public QObject
{
    Q_OBJECT

private slots:
    void safeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        // The name used when nothing usable is left. Its digits are the time safeName() passes in,
        // 1700000000 seconds, written in UTC, so the rows do not depend on the machine's time
        // zone.
        const QString fallback = QStringLiteral("received_20231114-221320.bin");
        QTest::newRow("relative path") << "../etc/passwd"
                                       << "passwd";
        QTest::newRow("absolute path") << "/etc/shadow"
                                       << "shadow";
        // Backslashes separate folders too, so a:b.txt is left, and the name then ends at the
        // colon.
        QTest::newRow("drive, folder, stream") << "C:\\temp\\a:b.txt"
                                               << "a";
        QTest::newRow("mixed separators") << "a\\b/c.txt"
                                          << "c.txt";
        QTest::newRow("ends in a separator") << "folder/" << fallback;
        QTest::newRow("dot") << "." << fallback;
        QTest::newRow("dot dot") << ".." << fallback;
        QTest::newRow("dots and blanks") << ". . .. " << fallback;
        QTest::newRow("only wildcards") << "?*" << fallback;
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("trailing dots and blanks") << "report. . ."
                                                  << "report";
        QTest::newRow("forbidden characters") << "a<b>c|d\"e?f*g"
                                              << "abcdefg";
        QTest::newRow("hidden name stays") << ".profile"
                                           << ".profile";
        QTest::newRow("non-ASCII stays")
            << u(U"\u00e9vian \u6587\u4ef6.txt") << u(U"\u00e9vian \u6587\u4ef6.txt");
        // Windows reserves these device names whatever their case or suffix, so the match is made
        // on the part before the first dot, and an underscore in front breaks it.
        QTest::newRow("reserved con.txt") << "con.txt"
                                          << "_con.txt";
        QTest::newRow("reserved LPT9") << "LPT9"
                                       << "_LPT9";
        QTest::newRow("reserved COM0") << "COM0.log"
                                       << "_COM0.log";
        QTest::newRow("reserved LPT0") << "lpt0"
                                       << "_lpt0";
        QTest::newRow("reserved superscript") << u(U"com\u00b9.txt") << u(U"_com\u00b9.txt");
        QTest::newRow("reserved LPT superscript 3") << u(U"LPT\u00b3") << u(U"_LPT\u00b3");
        QTest::newRow("reserved CONIN$") << "conin$"
                                         << "_conin$";
        QTest::newRow("reserved CONOUT$") << "CONOUT$.x"
                                          << "_CONOUT$.x";
        QTest::newRow("reserved with blank before dot") << "CON .txt"
                                                        << "_CON .txt";
        QTest::newRow("reserved with dots") << "nul..txt"
                                            << "_nul..txt";
        QTest::newRow("reserved two suffixes") << "AUX.tar.gz"
                                               << "_AUX.tar.gz";
        // The mark must not take the name past the limit (it did by one byte).
        QTest::newRow("reserved at the length limit")
            << "CON." + QString(250, 'a') << "_CON." + QString(195, 'a');
        // The input is exactly 200 bytes. The mark makes it 201, the cut drops the b, and the dot
        // now at the end goes too: 1 + 4 + 194 = 199 bytes are left.
        QTest::newRow("reserved at the limit, cut after a dot") << "CON." + QString(194, 'a') + ".b"
                                                                << "_CON." + QString(194, 'a');
        QTest::newRow("not reserved") << "console.txt"
                                      << "console.txt";
        QTest::newRow("not reserved COM10") << "COM10"
                                            << "COM10";
        QTest::newRow("C0 controls") << u(U"a\u001b[31mb\u0007") << "a[31mb";
        // The length is given because a plain literal would end at the NUL.
        QTest::newRow("embedded NUL")
            << QString(reinterpret_cast<const QChar *>(u"na\u0000me"), 5) << "name";
        QTest::newRow("DEL and C1") << u(U"x\u007fy\u0085z\u009b") << "xyz";
        QTest::newRow("bidi override") << u(U"\u202egnp.exe") << "gnp.exe";
        QTest::newRow("bidi isolates") << u(U"a\u2066b\u2069c") << "abc";
        QTest::newRow("zero width") << u(U"a\u200bb\u200dc\ufeffd") << "abcd";
        QTest::newRow("line separator") << u(U"a\u2028b\u2029c") << "abc";
        QTest::newRow("tag characters") << u(U"x\U000E0041\U000E007Fy") << "xy";
        QTest::newRow("300 ASCII") << QString(300, 'a') << QString(200, 'a');
        // The limit of 200 counts UTF-8 bytes, not characters, so at two bytes each only 100 fit.
        QTest::newRow("200 two-byte") << QString(200, QChar(0xe9)) << QString(100, QChar(0xe9));
        // One byte for x and 99 times 2 make 199; a further character would end at 201, so it is
        // dropped whole.
        QTest::newRow("odd cut inside two-byte") << (QString("x") + QString(150, QChar(0xe9)))
                                                 << (QString("x") + QString(99, QChar(0xe9)));
        QTest::newRow("four-byte characters") << (QString("a") + u(U"\U0001F600").repeated(60))
                                              << (QString("a") + u(U"\U0001F600").repeated(49));
        // The cut at 200 bytes keeps the dot, which is then removed as a trailing one, so trimming
        // has to follow the cut.
        QTest::newRow("cut leaves a dot")
            << (QString(199, 'a') + QStringLiteral(".bbb")) << QString(199, 'a');
        QTest::newRow("cut leaves a blank")
            << (QString(199, 'a') + QStringLiteral(" bbb")) << QString(199, 'a');
    }
    void safeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(xferSafeFileName(name, 1700000000), safe);
    }

    // Whatever the device sends, the result is one plain, visible, bounded name.
    void safeNameFuzz()
    {
        // The fixed seed gives the same names on each run, so a failure can be repeated.
        QRandomGenerator gen(77);
        // Characters that the rules treat specially: separators, controls, lone surrogates, and
        // letters that can form a reserved name. Random points alone would seldom hit them.
        const char32_t interesting[] = {'/',     '\\',   '.',    ' ',    ':',    0,
                                        0x1b,    0x202e, 0x200b, 0xd800, 0xdfff, 0xe9,
                                        0x1f600, 'C',    'O',    'N',    '1'};
        for (int i = 0; i < 20000; ++i) {
            QList<char32_t> points;
            const int n = int(gen.bounded(300));
            for (int k = 0; k < n; ++k)
                points << (gen.bounded(2) ? interesting[gen.bounded(int(std::size(interesting)))]
                                          : char32_t(gen.bounded(0x30000)));
            QString name;
            // A point below 0x10000 goes in as one raw UTF-16 unit, so the lone surrogates reach
            // the name as they are; a higher one needs a pair.
            for (char32_t c : points) {
                if (c < 0x10000)
                    name.append(QChar(char16_t(c)));
                else
                    name.append(QString::fromUcs4(&c, 1));
            }
            const QString broken = xfertest::safeNameViolation(name);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
        }
    }

    void uniquePath()
    {
        testsupport::TempFolder folder;
        const QDir dir(folder.path());
        touch(dir.filePath("a.txt"));
        touch(dir.filePath("a (1).txt"));
        QCOMPARE(xferUniquePath(dir.path(), "a.txt"), dir.filePath("a (2).txt"));
        // The number goes before the last suffix only, so the file keeps its .gz ending.
        touch(dir.filePath("archive.tar.gz"));
        QCOMPARE(xferUniquePath(dir.path(), "archive.tar.gz"), dir.filePath("archive.tar (1).gz"));
        touch(dir.filePath("README"));
        QCOMPARE(xferUniquePath(dir.path(), "README"), dir.filePath("README (1)"));
        QCOMPARE(xferUniquePath(dir.path(), "free.bin"), dir.filePath("free.bin"));
        // A broken link is taken too: writing through it would create its target.
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("link.bin")));
        QCOMPARE(xferUniquePath(dir.path(), "link.bin"), dir.filePath("link (1).bin"));
    }

    void escapedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "a b.txt"
                               << "a b.txt";
        // The escape has two, four or eight hex digits, whichever first fits the code point.
        QTest::newRow("escape") << u(U"a\u001bb") << "a\\x1Bb";
        QTest::newRow("bidi") << u(U"\u202eabc") << "\\u202Eabc";
        QTest::newRow("no-break space") << u(U"a\u00a0b") << "a\\xA0b";
        QTest::newRow("tag") << u(U"x\U000E0041") << "x\\U000E0041";
        // Escaping does not shorten: the folder part stays, where xferSafeFileName would leave
        // only x.
        QTest::newRow("path kept visible") << "../x"
                                           << "../x";
    }
    void escapedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(xferEscapedName(name), shown);
    }
};

PELORIN_TEST_MAIN(TestXferSafeName)
#include "tst_xfer_safe_name.moc"
