/*
 * Checks the table of decoded frames: what its cells show for each role, how it drops old rows,
 * how pairs and the highlight are signalled, and what is copied as text. Frames built by small
 * helpers are appended to a FrameTableModel and read back through the normal item model interface;
 * rows move as old ones are dropped, so lookups go by sequence number. Several tests attach Qt's
 * QAbstractItemModelTester, which watches the model's signals and indexes during each change. The
 * last test covers FrameBytes, which maps offsets in the decoded bytes to positions in the raw
 * ones, using frames from the real Modbus decoder.
 */
#include "decode/frame_bytes.h"
#include "decode/frame_table_model.h"
#include "decode/modbus_stream_decoder.h"

#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>

namespace {

// A fixed time with milliseconds, so that the expected cell text can be written out as
// 10:11:12.345.
const QDateTime kTime(QDate(2026, 12, 21), QTime(10, 11, 12, 345));

// The default raw bytes "ab" appear as 61 62 in the expected texts. Direction and peer keep their
// defaults, which show as RX and an empty cell.
DecodedFrame frame(qint64 seq, FrameStatus status = FrameStatus::Ok, QByteArray raw = "ab")
{
    DecodedFrame f;
    f.seq = seq;
    f.time = kTime;
    f.raw = raw;
    f.status = status;
    f.summary = QStringLiteral("frame %1").arg(seq);
    return f;
}

// Both ends are included, so frames(1, 5500) gives 5500 frames.
QList<DecodedFrame> frames(qint64 from, qint64 to)
{
    QList<DecodedFrame> list;
    for (qint64 s = from; s <= to; ++s)
        list << frame(s);
    return list;
}

} // namespace

class TestFrameTableModel : public QObject
{
    Q_OBJECT

private slots:
    void columnsAndCells()
    {
        FrameTableModel model;
        // It reports broken row signals or indexes as test failures, and must be attached before
        // the model is changed.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), 8);
        QStringList headers;
        for (int c = 0; c < 8; ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers,
                 (QStringList{"#", "Time", "Dir", "Peer", "Len", "Raw", "Summary", "Status"}));
        QVERIFY(!model.headerData(8, Qt::Horizontal).isValid());

        // 40 bytes are more than the 32 that the Raw cell shows before its ellipsis, but fewer
        // than the tool tip's limit, so the cell is cut and the tool tip is complete.
        DecodedFrame f = frame(7, FrameStatus::ChecksumError, QByteArray(40, char(0xAB)));
        f.direction = FrameDirection::Tx;
        f.peer = QStringLiteral("::FFFF:10.0.0.2:502");
        f.pairedSeq = 9;
        model.append({f});
        auto cell = [&](int column, int role = Qt::DisplayRole) {
            return model.data(model.index(0, column), role);
        };
        QCOMPARE(cell(0).toLongLong(), 7);
        QCOMPARE(cell(1).toString(), QStringLiteral("10:11:12.345"));
        QCOMPARE(cell(2).toString(), QStringLiteral("TX"));
        QCOMPARE(cell(3).toString(), QStringLiteral("10.0.0.2:502"));
        QCOMPARE(cell(3, Qt::ToolTipRole).toString(), f.peer);
        QCOMPARE(cell(4).toInt(), 40);
        const QString pair = QStringLiteral("AB");
        QCOMPARE(cell(5).toString(), QStringList(32, pair).join(' ') + QChar(0x2026));
        QCOMPARE(cell(5, Qt::ToolTipRole).toString(), QStringList(40, pair).join(' '));
        QCOMPARE(cell(6, Qt::ToolTipRole).toString(), QStringLiteral("frame 7"));
        QCOMPARE(cell(7).toString(), QStringLiteral("Checksum error"));
        QCOMPARE(cell(7, Qt::ForegroundRole).value<QBrush>().color(), QColor(211, 47, 47));
        QCOMPARE(cell(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(cell(4, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        QVERIFY(!cell(1, Qt::TextAlignmentRole).isValid());
        QVERIFY(!cell(0, Qt::BackgroundRole).isValid());
        // The custom roles give sequence number, status and paired number. They are asked of the
        // Peer column here to show that they do not depend on the column that displays the value.
        QCOMPARE(cell(3, Qt::UserRole + 1).toLongLong(), 7);
        QCOMPARE(cell(3, Qt::UserRole + 2).toInt(), int(FrameStatus::ChecksumError));
        QCOMPARE(cell(3, Qt::UserRole + 3).toLongLong(), 9);
        QVERIFY(!model.data(model.index(0, 0).sibling(1, 0)).isValid());

        // The highlight is set by sequence number, not by row, so it stays with its frame when
        // rows move. Row 1, appended below, must stay without a background.
        model.setHighlightedSeq(7);
        QCOMPARE(cell(2, Qt::BackgroundRole).value<QBrush>().color(), QColor(66, 133, 244, 64));
        QCOMPARE(cell(2, Qt::BackgroundRole).value<QBrush>().color().alpha(), 64);

        // The tool tip cuts too, at 256 bytes.
        model.append({frame(8, FrameStatus::Ok, QByteArray(300, char(0xCD)))});
        QCOMPARE(model.data(model.index(1, 5), Qt::ToolTipRole).toString(),
                 QStringList(256, QStringLiteral("CD")).join(' ') + QChar(0x2026));
        QVERIFY(!model.data(model.index(1, 5), Qt::BackgroundRole).isValid());
    }

    void statusTexts()
    {
        // A value outside the enumerators has to give an empty text.
        const QList<std::pair<FrameStatus, QString>> cases{
            {FrameStatus::Ok, "OK"},
            {FrameStatus::Exception, "Exception"},
            {FrameStatus::ChecksumError, "Checksum error"},
            {FrameStatus::Malformed, "Malformed"},
            {FrameStatus::Incomplete, "Incomplete"},
            {FrameStatus::Unrecognized, "Unrecognized"},
            {FrameStatus(9), QString()}};
        for (const auto &[status, text] : cases)
            QCOMPARE(FrameTableModel::statusText(status), text);
        FrameTableModel model;
        model.append({frame(1, FrameStatus::Exception), frame(2, FrameStatus::Unrecognized),
                      frame(3, FrameStatus::Ok)});
        QCOMPARE(model.data(model.index(0, 7), Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(239, 108, 0));
        QCOMPARE(model.data(model.index(1, 7), Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(128, 128, 128));
        // Only the Status column is coloured, and a good frame gets no colour there either, so the
        // view's own text colour applies.
        QVERIFY(!model.data(model.index(2, 7), Qt::ForegroundRole).isValid());
        QVERIFY(!model.data(model.index(0, 6), Qt::ForegroundRole).isValid());
    }

    void bounded()
    {
        FrameTableModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The default capacity of 5000 may be exceeded by a tenth, so 5500 rows stay. One more
        // trims back to 5000 in one go, which drops 501 rows and leaves 502 as the first. The
        // slack saves removing a row on every append.
        model.append(frames(1, 5500));
        QCOMPARE(model.rowCount(), 5500);
        QCOMPARE(model.droppedCount(), 0);
        model.append({frame(5501)});
        QCOMPARE(model.rowCount(), 5000);
        QCOMPARE(model.droppedCount(), 501);
        QCOMPARE(model.frameAt(0)->seq, 502);
        QCOMPARE(model.rowForSeq(501), -1);
        QCOMPARE(model.rowForSeq(502), 0);
        QCOMPARE(model.rowForSeq(5501), 4999);
        QVERIFY(!model.frameAt(5000));

        // The request is raised to the minimum of 100. The count of dropped rows goes on: 501 +
        // 4900 = 5401.
        model.setCapacity(50);
        QCOMPARE(model.capacity(), 100);
        QCOMPARE(model.rowCount(), 100); // at once, without slack
        QCOMPARE(model.droppedCount(), 5401);
        // The upper bound is 100000.
        model.setCapacity(200000);
        QCOMPARE(model.capacity(), 100000);

        // Clearing also resets the highlight and the dropped count, not just the rows.
        model.setHighlightedSeq(5500);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.droppedCount(), 0);
        QCOMPARE(model.highlightedSeq(), 0);
    }

    void pairsAndHighlight()
    {
        FrameTableModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCapacity(100);
        model.append(frames(1, 110));
        model.append({frame(111)}); // trims to 100: 12..111
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Each update names the request, the response and the latency. Frame 5 is gone, but its
        // response 20 still gets the number and the latency. The second pair changes both of its
        // rows, so there are 1 + 2 = 3 signals.
        model.applyPairs({PairUpdate{5, 20, 33}, PairUpdate{30, 31, 4}});
        QCOMPARE(changed.size(), 3); // the trimmed request of the first pair is skipped
        QCOMPARE(model.frameAt(model.rowForSeq(20))->pairedSeq, 5);
        QCOMPARE(model.frameAt(model.rowForSeq(20))->latencyMs, 33);
        QCOMPARE(model.frameAt(model.rowForSeq(30))->pairedSeq, 31);
        QCOMPARE(model.frameAt(model.rowForSeq(31))->pairedSeq, 30);

        changed.clear();
        model.setHighlightedSeq(20);
        QCOMPARE(changed.size(), 1);
        // Setting the same number again must not signal, as nothing needs repainting.
        model.setHighlightedSeq(20);
        QCOMPARE(changed.size(), 1);
        // Moving the highlight repaints two rows, first the old one and then the new one. The
        // range reaches column 7, so the whole row is redrawn.
        model.setHighlightedSeq(31);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), model.rowForSeq(20));
        QCOMPARE(changed.at(2).at(0).toModelIndex().row(), model.rowForSeq(31));
        QCOMPARE(changed.at(2).at(1).toModelIndex().column(), 7);
    }

    // The IPv6 prefix of a mapped IPv4 address is removed in any letter case, but only if a dotted
    // IPv4 address follows. The "abcd" example is a plain IPv6 address and must stay as it is.
    void peerText()
    {
        QCOMPARE(FrameTableModel::peerText(QStringLiteral("::ffff:192.168.1.5:502")),
                 QStringLiteral("192.168.1.5:502"));
        QCOMPARE(FrameTableModel::peerText(QStringLiteral("::FfFf:10.0.0.1")),
                 QStringLiteral("10.0.0.1"));
        QCOMPARE(FrameTableModel::peerText(QStringLiteral("::ffff:abcd")),
                 QStringLiteral("::ffff:abcd"));
        QCOMPARE(FrameTableModel::peerText(QStringLiteral("[::1]:502")),
                 QStringLiteral("[::1]:502"));
    }

    void rowsText()
    {
        FrameTableModel model;
        // Without any existing row the result is empty, with no header line either.
        QCOMPARE(model.rowsText({0}), QString());
        DecodedFrame a = frame(1);
        a.peer = QStringLiteral("a\tb");
        DecodedFrame b = frame(2, FrameStatus::Malformed, QByteArray(300, char(1)));
        // Tabs and line breaks inside a cell would break the copied table, so each such character
        // becomes one space; CR and LF together therefore give two.
        b.summary = QStringLiteral("two\r\nlines");
        b.direction = FrameDirection::Tx;
        DecodedFrame c = frame(3);
        model.append({a, b, c});
        // The rows come out in the order asked for, not sorted, and row 9, which does not exist,
        // is skipped.
        const QString text = model.rowsText({2, 0, 9, 1});
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The header, three rows and the empty part after the final line break.
        QCOMPARE(lines.size(), 5);
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        QCOMPARE(lines.at(0), QStringLiteral("#\tTime\tDir\tPeer\tLen\tRaw\tSummary\tStatus"));
        QCOMPARE(lines.at(1), QStringLiteral("3\t10:11:12.345\tRX\t\t2\t61 62\tframe 3\tOK"));
        QCOMPARE(lines.at(2), QStringLiteral("1\t10:11:12.345\tRX\ta b\t2\t61 62\tframe 1\tOK"));
        QVERIFY(lines.at(3).startsWith(QStringLiteral("2\t10:11:12.345\tTX\t\t300\t01 01")));
        QVERIFY(lines.at(3).endsWith(QStringLiteral("\ttwo  lines\tMalformed")));
        // Counting "01" works because the other cells of this line, the time included, do not
        // contain it.
        QCOMPARE(lines.at(3).count(QStringLiteral("01")), 300); // never cut
        QCOMPARE(model.rowsText({-1, 7}), QString());
    }

    // Offsets in decoded fields count decoded bytes, while the raw view shows what was on the
    // wire. For Modbus ASCII the two differ; for RTU and plain text they are the same.
    void frameBytes()
    {
        // Decoded by the Modbus decoder, as the panel sees them.
        ModbusStreamDecoder ascii(ModbusStreamDecoder::Variant::Ascii);
        DecodeOutput out;
        ascii.ingest(FrameDirection::Tx, QString(), ":010300000001FB\r\n", 0, kTime, &out);
        const DecodedFrame a = out.frames.first();
        QVERIFY(FrameBytes::countsDecodedBytes(a));
        // In ASCII form a colon comes first and each byte takes two characters, so decoded byte n
        // starts at 1 + 2n: byte 1 at 3 and byte 6 at 13.
        QCOMPARE(FrameBytes::wireSpan(a, 1, 1), std::make_pair(3, 2));
        QCOMPARE(FrameBytes::wireSpan(a, 6, 1), std::make_pair(13, 2)); // the LRC
        QCOMPARE(FrameBytes::wireSpan(a, 7, 5), std::make_pair(15, 2)); // cut to the raw bytes
        // Byte 8 would start at 17, which is the size of the raw text. A span that starts outside
        // or is empty gives (0, 0).
        QCOMPARE(FrameBytes::wireSpan(a, 8, 1), std::make_pair(0, 0));
        QCOMPARE(FrameBytes::wireSpan(a, -1, 1), std::make_pair(0, 0));
        QCOMPARE(FrameBytes::wireSpan(a, 1, 0), std::make_pair(0, 0));
        QCOMPARE(FrameBytes::fieldImage(a), QByteArray::fromHex("010300000001FB"));

        ModbusStreamDecoder rtu(ModbusStreamDecoder::Variant::Rtu);
        out = {};
        rtu.ingest(FrameDirection::Tx, QString(), QByteArray::fromHex("010300000001840A"), 0, kTime,
                   &out);
        const DecodedFrame r = out.frames.first();
        QVERIFY(!FrameBytes::countsDecodedBytes(r));
        QCOMPARE(FrameBytes::wireSpan(r, 1, 1), std::make_pair(1, 1));
        // Nine bytes are asked for from offset 6, but the frame has 8, so the span is cut to 2.
        QCOMPARE(FrameBytes::wireSpan(r, 6, 9), std::make_pair(6, 2));
        QCOMPARE(FrameBytes::fieldImage(r), r.raw);

        // Text that starts with ":" but is no Modbus frame maps one to one.
        DecodedFrame text = frame(1, FrameStatus::Ok, ":hello\r\n");
        QCOMPARE(FrameBytes::wireSpan(text, 1, 2), std::make_pair(1, 2));
        QCOMPARE(FrameBytes::fieldImage(text), text.raw);
    }
};

// As Q_OBJECT is used in a .cpp file, the moc output is included after the class.
PELORIN_TEST_MAIN(TestFrameTableModel)
#include "tst_frame_table_model.moc"
