#include "port/crc_bits.h"

#include "support/crc_checks.h"
#include "support/test_support.h"

#include <iterator>

using testsupport::CrcCheck;

// The one bit-by-bit routine over every published parameter set the tests know. The start
// register is the caller's: from init bit-reversed for a reflected register, as the
// published catalogue has it, every set gives its check value. A register carried from one
// piece of the data into the next gives the CRC of the whole, which the table-driven Modbus
// check builds on.
class TestCrcBits : public QObject
{
    Q_OBJECT

private slots:
    void publishedSets_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < int(std::size(testsupport::kCrcChecks)); ++row)
            QTest::newRow(testsupport::kCrcChecks[row].name) << row;
    }

    void publishedSets()
    {
        QFETCH(int, row);
        const CrcCheck &c = testsupport::kCrcChecks[row];
        const CrcBits::Model model{c.width, c.poly, c.xorout, c.reflectIn, c.reflectOut};
        const quint64 start = c.reflectIn ? CrcBits::reflect(c.init, c.width) : c.init;
        const QByteArray digits(testsupport::kCrcCheckInput);
        QCOMPARE(CrcBits::compute(model, start, digits), c.check);
        // No bytes: the initial register in output order, XORed with xorout.
        const quint64 init = c.reflectOut ? CrcBits::reflect(c.init, c.width) : c.init;
        QCOMPARE(CrcBits::compute(model, start, QByteArrayView()),
                 (init ^ c.xorout) & CrcBits::mask(c.width));
        const auto *bytes = reinterpret_cast<const uchar *>(digits.constData());
        for (int cut = 0; cut <= digits.size(); ++cut) {
            const quint64 head = CrcBits::update(model, start, bytes, cut);
            const quint64 whole = CrcBits::update(model, head, bytes + cut, digits.size() - cut);
            QCOMPARE(CrcBits::finish(model, whole), c.check);
        }
    }
};

PELORIN_TEST_MAIN(TestCrcBits)
#include "tst_crc_bits.moc"
