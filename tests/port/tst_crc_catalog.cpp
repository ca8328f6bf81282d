/*
 * Holds CrcCatalog to three kinds of outside evidence: published parameter sets with their check
 * values, literals written out here, and the answers of Python's crccheck package. QTest runs a
 * slot's `_data` function first and then the slot once per row, so values pass between the two
 * through columns matched by name and type. The `paramsOf` overloads bring catalogue rows and
 * published sets into one form, which lets the same data go through the built-in routine and the
 * generic one. The crccheck comparisons send all inputs to one Python run and pair answers with
 * inputs by line position. The random tests use fixed seeds, and the slots share only constants,
 * so their order does not matter.
 */
#include "port/crc_catalog.h"

#include "support/crc_checks.h"
#include "support/test_support.h"

#include <QRandomGenerator>

#include <utility>

using Params = CrcCatalog::CustomParameters;
// QTest keeps the cells of its data tables by metatype, and `Params` is a column type below. The
// macro specialises a Qt template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(CrcCatalog::CustomParameters)

namespace {

using testsupport::crcCheck;

const QByteArray kCheckInput(testsupport::kCrcCheckInput);

// The initialiser is positional: poly, init and xorout are neighbours of the same kind, so
// swapping two of them would still compile and show up only as wrong CRCs.
Params paramsOf(const CrcCatalog::Definition &d)
{
    return Params{d.width, d.poly, d.init, d.xorout, d.reflectIn, d.reflectOut};
}

Params paramsOf(const testsupport::CrcCheck &c)
{
    return Params{c.width, c.poly, c.init, c.xorout, c.reflectIn, c.reflectOut};
}

// The rows' algorithms under their current published names, in catalogue order.
const char *const kPublishedNames[] = {
    "CRC-4/G-704",   "CRC-5/G-704", "CRC-5/USB",       "CRC-6/G-704",     "CRC-8/SMBUS",
    "CRC-16/MODBUS", "CRC-16/USB",  "CRC-32/ISO-HDLC", "CRC-16/IBM-3740",
};

} // namespace

// Check values are those of the published CRC catalogue for the nine digits "123456789".
class TestCrcCatalog : public QObject
{
    Q_OBJECT

private slots:
    // The id is the index into three parallel lists (`kPublishedNames`, `names`, `empty`) and also
    // the enum value the test casts it to. A new row must go to the same place in each.
    void catalogueRowGivesPublishedCheck_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Params>("published");
        QTest::addColumn<quint64>("check");
        QTest::addColumn<quint64>("empty");

        // The names the catalogue itself shows, which may differ from the published ones: row 4 is
        // "CRC-8" here and "CRC-8/SMBUS" there, and row 8, "Custom", is checked as
        // CRC-16/IBM-3740.
        const char *const names[] = {"CRC-4/ITU",  "CRC-5/ITU", "CRC-5/USB",
                                     "CRC-6/ITU",  "CRC-8",     "CRC-16/MODBUS",
                                     "CRC-16/USB", "CRC-32",    "Custom"};
        // Results for empty input, init XOR xorout: CRC-16/MODBUS gives 0xFFFF ^ 0x0000 = 0xFFFF,
        // while CRC-16/USB gives 0xFFFF ^ 0xFFFF = 0.
        const quint64 empty[] = {0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0xFFFF};
        for (int id = 0; id < 9; ++id) {
            const testsupport::CrcCheck &c = crcCheck(kPublishedNames[id]);
            QTest::newRow(c.name) << id << QString::fromLatin1(names[id]) << paramsOf(c) << c.check
                                  << empty[id];
        }
    }

    void catalogueRowGivesPublishedCheck()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(Params, published);
        QFETCH(quint64, check);
        QFETCH(quint64, empty);
        const auto algorithm = static_cast<CrcCatalog::Algorithm>(id);
        const int width = published.width;

        // Checked for null before use, since the comparisons below dereference it and QVERIFY
        // leaves the slot on failure.
        const CrcCatalog::Definition *row = CrcCatalog::definition(algorithm);
        QVERIFY(row);
        QCOMPARE(int(row->algorithm), id);
        QCOMPARE(row->name, name);
        QCOMPARE(row->width, width);
        QCOMPARE(row->poly, published.poly);
        QCOMPARE(row->init, published.init);
        QCOMPARE(row->xorout, published.xorout);
        QCOMPARE(row->reflectIn, published.reflectIn);
        QCOMPARE(row->reflectOut, published.reflectOut);
        // Compares addresses, not contents: `definition` has to hand out the element of the shared
        // list itself, not a copy of it.
        QCOMPARE(&CrcCatalog::definitions().at(id), row);

        QCOMPARE(CrcCatalog::calculate(algorithm, kCheckInput), check);
        // The generic routine, fed with the row's own parameters, must agree with the built-in
        // one, so a row's table entry and its calculation cannot drift apart.
        QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, paramsOf(*row)), check);
        QCOMPARE(CrcCatalog::calculate(algorithm, QByteArrayView()), empty);
        // Ties the literal from the data table to the row: with no bytes the register is still at
        // init, and only xorout is applied.
        QCOMPARE(empty, (row->init ^ row->xorout) & CrcCatalog::maskForWidth(width));
    }

    void catalogueListsNineRowsInOrder()
    {
        const auto &rows = CrcCatalog::definitions();
        QCOMPARE(rows.size(), 9);
        // A row's position equals its algorithm id; the tests here that index the list by id rely
        // on it.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(int(rows.at(i).algorithm), i);
        // A second call returns the same list object, so pointers to rows taken through different
        // calls can be compared.
        QCOMPARE(&CrcCatalog::definitions(), &rows);
    }

    // A default-constructed parameter set and the "Custom" row state the same values in two
    // places; changing one without the other fails here.
    void customDefaultsAreTheCustomRow()
    {
        const Params defaults;
        const CrcCatalog::Definition *row = CrcCatalog::definition(CrcCatalog::Custom);
        QVERIFY(row);
        QCOMPARE(defaults.width, row->width);
        QCOMPARE(defaults.poly, row->poly);
        QCOMPARE(defaults.init, row->init);
        QCOMPARE(defaults.xorout, row->xorout);
        QCOMPARE(defaults.reflectIn, row->reflectIn);
        QCOMPARE(defaults.reflectOut, row->reflectOut);
    }

    void idsOutsideTheCatalogue_data()
    {
        QTest::addColumn<int>("id");
        // Valid ids run from 0 to 8, so 9 is the first one past the end. The negative rows need a
        // lower bound check as well.
        QTest::newRow("9") << 9;
        QTest::newRow("-1") << -1;
        QTest::newRow("INT_MIN") << std::numeric_limits<int>::min();
        QTest::newRow("INT_MAX") << std::numeric_limits<int>::max();
    }

    void idsOutsideTheCatalogue()
    {
        QFETCH(int, id);
        const auto algorithm = static_cast<CrcCatalog::Algorithm>(id);
        QVERIFY(!CrcCatalog::definition(algorithm));
        // An unknown id gives 0, which a valid calculation can give too (CRC-16/USB over no
        // bytes), so only the null from `definition` tells the two apart.
        QCOMPARE(CrcCatalog::calculate(algorithm, kCheckInput), quint64(0));
    }

    void maskForWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<quint64>("mask");
        QTest::newRow("0") << 0 << quint64(0);
        QTest::newRow("-3") << -3 << quint64(0);
        QTest::newRow("1") << 1 << quint64(0x1);
        QTest::newRow("7") << 7 << quint64(0x7F);
        QTest::newRow("16") << 16 << quint64(0xFFFF);
        QTest::newRow("63") << 63 << quint64(0x7FFFFFFFFFFFFFFF);
        // A mask built as (1 << width) - 1 works up to 63, e.g. 0x7F for 7, but shifting a 64-bit
        // value by 64 is undefined in C++. Width 64 and above therefore need their own case, as do
        // widths of 0 and below.
        QTest::newRow("64") << 64 << ~quint64(0);
        QTest::newRow("100") << 100 << ~quint64(0);
    }

    void maskForWidth()
    {
        QFETCH(int, width);
        QFETCH(quint64, mask);
        QCOMPARE(CrcCatalog::maskForWidth(width), mask);
    }

    // Parameter sets of the published catalogue beyond the built-in rows, covering the
    // narrow (1 to 7 bits) path, an input-normal/output-reflected set and 64 bits.
    void customGivesPublishedCheck_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<quint64>("check");
        // Width 1, polynomial 1: the parity of "123456789" (33 one bits).
        QTest::newRow("parity") << Params{1, 0x1, 0x0, 0x0, false, false} << quint64(0x1);
        for (const char *name :
             {"CRC-2/GSM", "CRC-3/GSM", "CRC-3/ROHC", "CRC-4/INTERLAKEN", "CRC-5/EPC-C1G2",
              "CRC-6/GSM", "CRC-6/CDMA2000-A", "CRC-7/MMC", "CRC-7/ROHC", "CRC-12/UMTS",
              "CRC-12/DECT", "CRC-16/XMODEM", "CRC-16/KERMIT", "CRC-24/OPENPGP", "CRC-64/ECMA-182",
              "CRC-64/XZ"}) {
            const testsupport::CrcCheck &c = crcCheck(name);
            QTest::newRow(name) << paramsOf(c) << c.check;
        }
    }

    void customGivesPublishedCheck()
    {
        QFETCH(Params, params);
        QFETCH(quint64, check);
        QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, params), check);
    }

    // With reflected input the register starts from init as given. The published
    // CRC-16/RIELLO (init 0xB2AA) and CRC-16/TMS37157 (init 0x89EC) list init unreflected,
    // so this calculator matches their checks only with the bit-reversed init.
    void reflectedInputStartsFromInitUnchanged_data()
    {
        QTest::addColumn<quint64>("publishedInit");
        QTest::addColumn<quint64>("reversedInit");
        QTest::addColumn<quint64>("check");
        // The second value is the published init read backwards over 16 bits: 0xB2AA is 1011 0010
        // 1010 1010, reversed 0101 0101 0100 1101, which is 0x554D.
        const std::pair<const char *, quint64> rows[] = {{"CRC-16/RIELLO", 0x554D},
                                                         {"CRC-16/TMS37157", 0x3791}};
        for (const auto &[name, reversed] : rows)
            QTest::newRow(name) << crcCheck(name).init << reversed << crcCheck(name).check;
    }

    void reflectedInputStartsFromInitUnchanged()
    {
        QFETCH(quint64, publishedInit);
        QFETCH(quint64, reversedInit);
        QFETCH(quint64, check);
        // Both published sets share everything but init: width 16, polynomial 0x1021, no final
        // XOR, both directions reflected. Only the starting value differs between the two calls.
        const Params asGiven{16, 0x1021, publishedInit, 0, true, true};
        const Params reversed{16, 0x1021, reversedInit, 0, true, true};
        QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, reversed), check);
        // The mismatch is required: if the calculator began to reverse init itself, this line
        // would fail along with the one above, and existing custom parameters would give other
        // results.
        QVERIFY(CrcCatalog::calculateCustom(kCheckInput, asGiven) != check);
        // Symmetric initial values read the same both ways (CRC-16/KERMIT, CRC-16/X-25).
        for (const char *symmetric : {"CRC-16/KERMIT", "CRC-16/IBM-SDLC"}) {
            const testsupport::CrcCheck &c = crcCheck(symmetric);
            QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, paramsOf(c)), c.check);
        }
    }

    // Such widths leave no bits for a result, so the answer is 0 even though init and xorout are
    // both 0xFFFF.
    void widthBelowOneGivesZero_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("INT_MIN") << std::numeric_limits<int>::min();
    }

    void widthBelowOneGivesZero()
    {
        QFETCH(int, width);
        for (const bool refIn : {false, true}) {
            // The output flag is the opposite of the input flag, so the two passes cover both
            // mixed combinations.
            const Params p{width, 0x1021, 0xFFFF, 0xFFFF, refIn, !refIn};
            QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, p), quint64(0));
        }
    }

    // Widths beyond 64 compute as 64 bits (no undefined shifts; the sanitizers watch).
    void widthBeyond64ComputesAs64()
    {
        for (const bool refIn : {false, true}) {
            Params wide{100, 0x42F0E1EBA9EA3693, ~quint64(0), ~quint64(0), refIn, refIn};
            // A copy in which only the width changes, so a difference can come from nothing else.
            Params w64 = wide;
            w64.width = 64;
            QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, wide),
                     CrcCatalog::calculateCustom(kCheckInput, w64));
        }
    }

    // Bits of init, poly and xorout above the width take no part.
    void parametersAreMaskedToTheWidth()
    {
        const testsupport::CrcCheck &umts = crcCheck("CRC-12/UMTS");
        const Params clean = paramsOf(umts);
        // Cut to 12 bits these are the published values again: 0xF80F & 0xFFF = 0x80F, and 0xF000
        // & 0xFFF = 0.
        const Params dirty{12, 0xF80F, 0xF000, 0xF000, false, true};
        QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, dirty), umts.check);
        QCOMPARE(CrcCatalog::calculateCustom(kCheckInput, clean), umts.check);
    }

    // Every row, through its built-in routine and through the generic one, against Debian's
    // python3-crccheck on random data of random lengths (fixed seed, so a failure repeats).
    void rowsMatchCrccheckOnRandomInput()
    {
        // The rows' algorithms under crccheck's names, in catalogue order.
        QStringList reference;
        for (const char *name : kPublishedNames)
            reference.append(QLatin1String(crcCheck(name).crccheck));
        const auto &rows = CrcCatalog::definitions();
        // Answers are paired with rows by index further down, so the list of reference names must
        // be as long as the catalogue and in its order.
        QCOMPARE(rows.size(), reference.size());
        QRandomGenerator rng(20261221);
        // Edge cases that random data may miss go first: no bytes, and one byte with every bit
        // set.
        QList<QByteArray> inputs{QByteArray(), QByteArray(1, '\xFF'), kCheckInput};
        for (int round = 0; round < 200; ++round) {
            // The upper bound is exclusive, so lengths run from 0 to 299. The bytes start
            // uninitialised and are all filled by the loop below.
            QByteArray data(int(rng.bounded(0, 300)), Qt::Uninitialized);
            for (char &c : data)
                c = char(rng.bounded(256));
            inputs.append(data);
        }
        // One hex line per input, with an empty line for empty input. The script therefore drops
        // only the last piece after the split: "\nff\n" splits into "", "ff" and "", and the first
        // two are data.
        QByteArray lines;
        for (const QByteArray &data : inputs)
            lines += data.toHex() + '\n';
        const QString script = QStringLiteral(R"(
import sys
import crccheck.crc as c
names = sys.argv[1].split(",")
for line in sys.stdin.read().split("\n")[:-1]:
    data = bytes.fromhex(line)
    print(" ".join(str(getattr(c, n).calc(data)) for n in names))
)");
        const auto r = testsupport::runSystemPython(
            {QStringLiteral("-c"), script, reference.join(QLatin1Char(','))}, 60000, lines);
        // A Python without the crccheck module exits with an error, so the test fails with
        // Python's message instead of passing unchecked.
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        // Skipping empty parts loses no answer, as each printed line holds one number per
        // algorithm, also for empty input; only the piece after the last newline goes.
        const QStringList answers =
            QString::fromLatin1(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(answers.size(), inputs.size());
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            const QStringList expected = answers.at(i).split(QLatin1Char(' '));
            QCOMPARE(expected.size(), rows.size());
            for (qsizetype k = 0; k < rows.size(); ++k) {
                const quint64 want = expected.at(k).toULongLong();
                const quint64 row = CrcCatalog::calculate(rows.at(k).algorithm, inputs.at(i));
                const quint64 generic =
                    CrcCatalog::calculateCustom(inputs.at(i), paramsOf(rows.at(k)));
                QVERIFY2(
                    row == want && generic == want,
                    qPrintable(QStringLiteral("%1 on %2 bytes: row %3, generic %4, crccheck %5")
                                   .arg(rows.at(k).name)
                                   .arg(inputs.at(i).size())
                                   .arg(row, 0, 16)
                                   .arg(generic, 0, 16)
                                   .arg(want, 0, 16)));
            }
        }
    }

    // The generic routine on random parameters of every width against crccheck's generic
    // one. crccheck takes the initial value as written for the unreflected register (the
    // published catalogue's way); this calculator starts a reflected-input register from
    // init as given, so for reflected input crccheck gets the bit-reversed init.
    void customMatchesCrccheckOnRandomParameters()
    {
        QRandomGenerator rng(4242);
        // Keeps what was sent, in sending order, so that answer i can be compared with our own
        // result for case i.
        struct Case
        {
            Params params;
            QByteArray data;
        };
        QList<Case> cases;
        QByteArray lines;
        for (int round = 0; round < 300; ++round) {
            // The first 64 rounds take widths 1 to 64 once each, so no width depends on chance;
            // the other 236 draw from the same range, 65 being exclusive.
            const int width = round < 64 ? round + 1 : int(rng.bounded(1, 65));
            const quint64 mask = CrcCatalog::maskForWidth(width);
            // Masked to the width because the script reverses init as a string of binary digits,
            // which has the right length only if init fits. The braces also fix the order of the
            // random draws from left to right, which keeps the sequence repeatable.
            const Params p{width,
                           rng.generate64() & mask,
                           rng.generate64() & mask,
                           rng.generate64() & mask,
                           rng.bounded(2) == 1,
                           rng.bounded(2) == 1};
            QByteArray data(int(rng.bounded(0, 64)), Qt::Uninitialized);
            for (char &c : data)
                c = char(rng.bounded(256));
            cases.append({p, data});
            // Seven fields separated by single spaces, numbers in decimal. The data comes last,
            // and when it is empty the line ends in a space, so Python's split(" ") still yields a
            // seventh, empty field.
            lines += QByteArray::number(p.width) + ' ' + QByteArray::number(p.poly) + ' ' +
                     QByteArray::number(p.init) + ' ' + QByteArray::number(p.xorout) + ' ' +
                     QByteArray::number(int(p.reflectIn)) + ' ' +
                     QByteArray::number(int(p.reflectOut)) + ' ' + data.toHex() + '\n';
        }
        // The reversal pads init with zeros to the width first: width 4 and init 1 give "0001",
        // reversed "1000", so crccheck gets 8. Without the padding, 1 would stay 1.
        const QString script = QStringLiteral(R"(
import sys
import crccheck.crc as c
for line in sys.stdin.read().split("\n")[:-1]:
    f = line.split(" ")
    w, poly, init, xorout, refin, refout = (int(x) for x in f[:6])
    if refin:
        init = int(format(init, "0%db" % w)[::-1], 2)
    crc = c.Crc(w, poly, init, bool(refin), bool(refout), xorout)
    print(crc.calc(bytes.fromhex(f[6])))
)");
        const auto r = testsupport::runSystemPython({QStringLiteral("-c"), script}, 60000, lines);
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        const QStringList answers =
            QString::fromLatin1(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(answers.size(), cases.size());
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Params &p = cases.at(i).params;
            const quint64 ours = CrcCatalog::calculateCustom(cases.at(i).data, p);
            const quint64 want = answers.at(i).toULongLong();
            QVERIFY2(ours == want,
                     qPrintable(QStringLiteral("width %1 poly %2 init %3 xorout %4 refin %5 refout "
                                               "%6 on %7 bytes: %8 against %9")
                                    .arg(p.width)
                                    .arg(p.poly, 0, 16)
                                    .arg(p.init, 0, 16)
                                    .arg(p.xorout, 0, 16)
                                    .arg(p.reflectIn)
                                    .arg(p.reflectOut)
                                    .arg(cases.at(i).data.size())
                                    .arg(ours, 0, 16)
                                    .arg(want, 0, 16)));
        }
    }

    // Results never carry bits above the width, whatever the parameters.
    void resultsStayWithinTheWidth()
    {
        QRandomGenerator rng(7);
        for (int round = 0; round < 500; ++round) {
            const int width = int(rng.bounded(1, 65));
            // Left unmasked here, unlike in the crccheck comparison, so that below width 64
            // surplus bits are likely in poly, init and xorout and would show if they leaked into
            // the result.
            const Params p{width,
                           rng.generate64(),
                           rng.generate64(),
                           rng.generate64(),
                           rng.bounded(2) == 1,
                           rng.bounded(2) == 1};
            QByteArray data(int(rng.bounded(0, 40)), Qt::Uninitialized);
            for (char &c : data)
                c = char(rng.bounded(256));
            const quint64 result = CrcCatalog::calculateCustom(data, p);
            // For width 5 the mask is 0x1F, so any result above 31 fails. At width 64 the inverted
            // mask is 0 and the check holds for every result.
            QVERIFY2((result & ~CrcCatalog::maskForWidth(width)) == 0,
                     qPrintable(QString::number(width)));
        }
    }
};

// The test class is declared in a .cpp file, so moc's output has to be included here, after the
// class; QTest finds the slots through the meta-object defined there.
PELORIN_TEST_MAIN(TestCrcCatalog)
#include "tst_crc_catalog.moc"
