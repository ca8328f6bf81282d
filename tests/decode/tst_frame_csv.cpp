/*
 * Checks the CSV text that FrameCsv builds from decoded frames and how that text reaches the disk.
 * The tests go from single cells, tokens and file names to whole tables of frames and fields, then
 * to writes that fail. Small helpers build the frames and fields, and lambdas stand in for a
 * decoder's explanation of a frame. rows() strips the byte order mark and splits the output, so
 * whole rows can be compared. The full-disk test writes in a child process and lets the parent
 * inspect the folder afterwards.
 */
#include "decode/frame_csv.h"

#include "decode/frame_bytes.h"

#include "support/limited_child.h"
#include "support/test_support.h"

#include <QTest>

#include <cerrno>

namespace {

// The 25 ms part shows the padding in the tables, .025, while the file names stop at seconds.
const QDateTime kTime(QDate(2024, 5, 1), QTime(14, 3, 7, 25));

// Direction and status keep their defaults, which the expected rows show as RX and OK.
DecodedFrame frame(qint64 seq, QByteArray raw = QByteArray::fromHex("0103000A0001"))
{
    DecodedFrame f;
    f.seq = seq;
    f.time = kTime;
    f.raw = raw;
    f.summary = QStringLiteral("Read holding registers");
    return f;
}

// An empty value makes a heading, an offset of -1 means no place in the frame, and level is the
// nesting depth.
DecodedField field(const QString &name, const QString &value, int offset, int length, int level = 0)
{
    DecodedField f;
    f.name = name;
    f.value = value;
    f.offset = offset;
    f.length = length;
    f.level = level;
    return f;
}

// The rows of a file without its byte order mark, each still ending with CR LF.
QStringList rows(const QByteArray &file)
{
    // The three bytes of the mark are dropped without a look, so tests check for them separately.
    // Splitting at CR LF alone keeps a single line feed inside a quoted cell from ending a row.
    const QString text = QString::fromUtf8(file.mid(3));
    QStringList out;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype end = text.indexOf(QStringLiteral("\r\n"), from);
        // A last row without its line end gets a visible marker, so that it fails the comparison
        // instead of passing as complete.
        if (end < 0) {
            out << text.mid(from) + QStringLiteral("<no CR LF>");
            break;
        }
        out << text.mid(from, end - from);
        from = end + 2;
    }
    return out;
}

} // namespace

class TestFrameCsv : public QObject
{
    Q_OBJECT

private slots:
    // The value column picks the function: true goes to escapeValue, which takes no guard
    // argument, and false to escape with the guard given.
    void cells_data()
    {
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("guard");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        // Plain cells, with and without the formula guard.
        QTest::newRow("empty") << false << true << ""
                               << "";
        QTest::newRow("plain") << false << true << "abc"
                               << "abc";
        // With the guard on, text that starts like a formula gets a leading apostrophe, so a
        // spreadsheet reads it as text.
        QTest::newRow("formula") << false << true << "=SUM(A1:A2)"
                                 << "'=SUM(A1:A2)";
        QTest::newRow("at peer") << false << true << "@host:502"
                                 << "'@host:502";
        QTest::newRow("plus") << false << true << "+1"
                              << "'+1";
        QTest::newRow("minus") << false << true << "-1"
                               << "'-1";
        // A leading tab is guarded like a formula sign, and the cell stays without quotes.
        QTest::newRow("tab") << false << true << "\tx"
                             << "'\tx";
        // Both rules apply to a leading carriage return: the apostrophe goes in first, then the
        // quotes enclose the whole cell.
        QTest::newRow("cr") << false << true << "\rx"
                            << "\"'\rx\"";
        QTest::newRow("no guard") << false << false << "=1"
                                  << "=1";
        QTest::newRow("comma") << false << true << "a,b"
                               << "\"a,b\"";
        // Quotes inside a cell are doubled and the cell is enclosed, so say "hi" grows by four
        // quotes in all.
        QTest::newRow("quote") << false << true << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << false << true << "a\nb"
                                   << "\"a\nb\"";
        // Blanks at either end force quotes. The rows down to the em space show that Unicode
        // blanks count as well as the ASCII one.
        QTest::newRow("leading blank") << false << true << " a"
                                       << "\" a\"";
        QTest::newRow("trailing blank") << false << true << "a "
                                        << "\"a \"";
        QTest::newRow("no-break space") << false << true << "a\u00A0"
                                        << "\"a\u00A0\"";
        QTest::newRow("next line") << false << true << "\u0085a"
                                   << "\"\u0085a\"";
        QTest::newRow("em space") << false << true << "\u2003a"
                                  << "\"\u2003a\"";
        // Field values: plain numbers with an optional unit stay bare.
        QTest::newRow("-40") << true << true << "-40"
                             << "-40";
        QTest::newRow("-40 dB") << true << true << "-40 dB"
                                << "-40 dB";
        QTest::newRow("-12.5 mV") << true << true << "-12.5 mV"
                                  << "-12.5 mV";
        QTest::newRow("exponent") << true << true << "1.5e-3"
                                  << "1.5e-3";
        // A minus sign escapes the guard only in front of a number.
        QTest::newRow("-x") << true << true << "-x"
                            << "'-x";
        // A leading plus is guarded even before a plain number, unlike the minus.
        QTest::newRow("+5") << true << true << "+5"
                            << "'+5";
        // The number is fine but what follows is no plain unit, so the whole cell is guarded. The
        // call with parentheses below is treated the same way.
        QTest::newRow("unit with formula") << true << true << "-1 =A1"
                                           << "'-1 =A1";
        QTest::newRow("unit with call") << true << true << "-1 f(x)"
                                        << "'-1 f(x)";
        // A list of numbers needs no apostrophe, but its comma still forces quotes.
        QTest::newRow("3, 4") << true << true << "3, 4"
                              << "\"3, 4\"";
        QTest::newRow("value blank") << true << true << " 7"
                                     << "\" 7\"";
        QTest::newRow("value formula") << true << true << "=1+1"
                                       << "'=1+1";
    }
    void cells()
    {
        QFETCH(bool, value);
        QFETCH(bool, guard);
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(value ? FrameCsv::escapeValue(text) : FrameCsv::escape(text, guard), cell);
    }

    void tokens()
    {
        QCOMPARE(FrameCsv::directionToken(FrameDirection::Tx), QStringLiteral("TX"));
        QCOMPARE(FrameCsv::directionToken(FrameDirection::Rx), QStringLiteral("RX"));
        const QStringList expected{"OK",        "EXCEPTION",  "CHECKSUM_ERROR",
                                   "MALFORMED", "INCOMPLETE", "UNRECOGNIZED"};
        // The cast from 0 to 5 ties each token to the numeric order of FrameStatus as well as to
        // its name, so reordering the enumerators fails here.
        for (int s = 0; s < 6; ++s)
            QCOMPARE(FrameCsv::statusToken(FrameStatus(s)), expected.at(s));
        // A number past the last status gives an empty token instead of borrowing another one.
        QCOMPARE(FrameCsv::statusToken(FrameStatus(6)), QString());
    }

    void defaultFileName_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("name");
        // Outer blanks are trimmed before characters are replaced; otherwise the name would start
        // with two more underscores.
        QTest::newRow("device path") << "  /dev/ttyUSB0 "
                                     << "_dev_ttyUSB0-frames-20240501-140307.csv";
        QTest::newRow("empty") << ""
                               << "port-frames-20240501-140307.csv";
        // Nothing is left after trimming, so the fallback word port is used as for an empty name.
        QTest::newRow("blanks only") << "   "
                                     << "port-frames-20240501-140307.csv";
        // Each reserved character, the space and the tab become one underscore, so the ten
        // replaced here give ten underscores.
        QTest::newRow("reserved") << "a\\b:c*d?e\"f<g>h|i j\tk"
                                  << "a_b_c_d_e_f_g_h_i_j_k-frames-20240501-140307.csv";
        QTest::newRow("windows port") << "COM3"
                                      << "COM3-frames-20240501-140307.csv";
    }
    void defaultFileName()
    {
        QFETCH(QString, port);
        QFETCH(QString, name);
        QCOMPARE(FrameCsv::defaultFileName(port, kTime), name);
    }

    void framesFile()
    {
        DecodedFrame request = frame(7);
        request.direction = FrameDirection::Tx;
        request.peer = QStringLiteral("@peer");
        request.summary = QStringLiteral("=SUM(A1:A2)");
        // The request holds the latency too, but its row leaves that cell empty; the 12 appears in
        // the response's row alone.
        request.pairedSeq = 8;
        request.latencyMs = 12;
        DecodedFrame response = frame(8, QByteArray::fromHex("010302002A"));
        response.summary = QStringLiteral("Reply, 1 register");
        response.pairedSeq = 7;
        response.latencyMs = 12;
        response.status = FrameStatus::Exception;
        DecodedFrame alone = frame(9, QByteArray());
        // No status has the number 9, so the Status cell of this row must come out empty.
        alone.status = FrameStatus(9);

        const FrameCsv::Explain explain = [](const DecodedFrame &f) -> QList<DecodedField> {
            // Data has an offset but no value, and Note has a value but no offset, so neither may
            // appear in the Fields cell.
            if (f.seq == 9) // no field with both an offset and a value
                return {field("Data", QString(), 0, 0), field("Note", "x", -1, 0)};
            // The heading PDU has no value and is left out, and the nesting does not show: the
            // cell reads Function=3; Count=-40 dB.
            return {field("PDU", QString(), 1, 5), field("Function", "3", 1, 1, 1),
                    field("Count", "-40 dB", 2, 1, 1)};
        };
        const QByteArray file =
            FrameCsv::frames({request, response, alone}, explain, QStringLiteral("Modbus RTU"));
        QVERIFY(file.startsWith("\xEF\xBB\xBF"));
        QVERIFY(file.endsWith("\r\n"));
        const QStringList lines = rows(file);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QStringLiteral("Seq,Time,Direction,Peer,Protocol,Status,Length,Raw,"
                                             "Summary,Paired,Latency (ms),Fields"));
        // The peer and the summary both begin like formulas and are guarded, while -40 dB stands
        // inside a longer cell and needs nothing.
        QCOMPARE(lines.at(1), QStringLiteral("7,2024-05-01 14:03:07.025,TX,'@peer,Modbus RTU,OK,6,"
                                             "01 03 00 0A 00 01,'=SUM(A1:A2),8,,"
                                             "Function=3; Count=-40 dB"));
        QCOMPARE(lines.at(2), QStringLiteral("8,2024-05-01 14:03:07.025,RX,,Modbus RTU,EXCEPTION,"
                                             "5,01 03 02 00 2A,\"Reply, 1 register\",7,12,"
                                             "Function=3; Count=-40 dB"));
        // An empty frame has length 0 and an empty Raw cell, and an unpaired one leaves Paired and
        // Latency empty instead of printing 0.
        QCOMPARE(lines.at(3),
                 QStringLiteral("9,2024-05-01 14:03:07.025,RX,,Modbus RTU,,0,,Read holding "
                                "registers,,,"));

        // Without an explanation the Fields cells stay empty; a negative latency is left out.
        response.latencyMs = -1;
        // The protocol name comes from the caller and passes through the same guard as the other
        // text.
        const QStringList bare = rows(FrameCsv::frames({response}, {}, QStringLiteral("=x")));
        QCOMPARE(bare.at(1), QStringLiteral("8,2024-05-01 14:03:07.025,RX,,'=x,EXCEPTION,5,"
                                            "01 03 02 00 2A,\"Reply, 1 register\",7,,"));
    }

    void fieldsFile()
    {
        // The frame has five bytes, which decides the Raw cells: offset 3 with length 2 gives 01
        // 02, while offset 4 with length 3 would end at 7, past the image.
        DecodedFrame f = frame(3, QByteArray::fromHex("0103020102"));
        f.status = FrameStatus::ChecksumError;
        const FrameCsv::Explain explain = [](const DecodedFrame &) -> QList<DecodedField> {
            return {field("Early", "1", 0, 1, 1),        // before any group: own name
                    field("PDU", QString(), 1, 4),       // heading: sets the group only
                    field("Function", "3", 1, 1, 1),     // PDU / Function
                    field("Say \"x\"", "-x", 2, 1, 2),   // deeper levels nest the same way
                    field("Beyond", "9", 4, 3, 1),       // past the image: no Raw
                    field("Note", "kept out", -1, 0, 1), // no offset: no row
                    field("CRC", "0x1234", 3, 2)};       // level 0 with a value
        };
        const QByteArray file = FrameCsv::fields({f}, explain);
        QVERIFY(file.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = rows(file);
        const QString lead = QStringLiteral("3,2024-05-01 14:03:07.025,RX,CHECKSUM_ERROR,");
        // Of seven fields, five give rows: the heading and the note without an offset do not. CRC
        // at level 0 leaves the PDU group, so its name has no prefix.
        QCOMPARE(lines, (QStringList{"Seq,Time,Direction,Status,Field,Value,Offset,Length,Raw",
                                     lead + "Early,1,0,1,01", lead + "PDU / Function,3,1,1,03",
                                     lead + "\"PDU / Say \"\"x\"\"\",'-x,2,1,02",
                                     lead + "PDU / Beyond,9,4,3,", lead + "CRC,0x1234,3,2,01 02"}));
        // The group starts empty for every frame.
        const FrameCsv::Explain nested = [](const DecodedFrame &g) -> QList<DecodedField> {
            // The first frame ends on an open heading. If the group carried over, the second
            // frame's field would be named Group / Inner.
            if (g.seq == 1)
                return {field("Group", QString(), 0, 1)};
            return {field("Inner", "5", 0, 1, 1)};
        };
        const QStringList two = rows(FrameCsv::fields({frame(1), frame(2)}, nested));
        QCOMPARE(two.size(), 2);
        // The comma in front of Inner matters: with a leftover group the name would follow a slash
        // and a blank instead.
        QVERIFY2(two.at(1).contains(",Inner,5,"), qPrintable(two.at(1)));

        // Without an explanation: the header alone.
        QCOMPARE(FrameCsv::fields({f}, {}),
                 QByteArray("\xEF\xBB\xBFSeq,Time,Direction,Status,Field,Value,Offset,Length,"
                            "Raw\r\n"));
    }

    void asciiFieldBytesComeFromTheImage()
    {
        // Modbus ASCII fields index the decoded bytes, not the characters on the wire.
        DecodedFrame f = frame(1, QByteArray(":010300000001FB\r\n"));
        // Marks the frame as decoded Modbus before the image is taken. Byte 1 of the raw text is
        // the character 0, or 30h; byte 1 of the image is 03.
        f.modbus.valid = true;
        const QByteArray image = FrameBytes::fieldImage(f);
        const FrameCsv::Explain explain = [](const DecodedFrame &) -> QList<DecodedField> {
            return {field("Function", "3", 1, 1)};
        };
        const QStringList lines = rows(FrameCsv::fields({f}, explain));
        QCOMPARE(image.mid(1, 1), QByteArray::fromHex("03"));
        // Section -1 takes the last cell of the row, which is Raw.
        QCOMPARE(lines.at(1).section(QLatin1Char(','), -1), QStringLiteral("03"));
    }

    void writeFileKeepsTheOldFileOnFailure()
    {
        testsupport::TempFolder dir;
        const QString target = dir.filePath(QStringLiteral("frames.csv"));
        // The error pointer may be null when the caller does not want the reason.
        QVERIFY(FrameCsv::writeFile(target, "old", nullptr));
        QString error;
        // The folder named missing does not exist, so the write must fail and give a reason
        // instead of creating it.
        QVERIFY(!FrameCsv::writeFile(dir.filePath(QStringLiteral("missing/x.csv")), "new", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(FrameCsv::writeFile(target, "new", &error));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }

    // A disk that fills while the CSV is written: a file-size limit in a child process, and
    // /dev/full as the target. The old file stays byte for byte and the error is the
    // system's reason.
    void writeFileOnAFullDisk_data()
    {
        QTest::addColumn<QString>("target"); // empty: a file of the folder with older content
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason");
        // The limit of 1024 makes the test write 3072 bytes, and the limit of 20000 makes it write
        // 60000. Both expect EFBIG, the system's error for a file that grows past its size limit.
        QTest::newRow("size limit, in the save-file's buffer")
            << QString() << qint64(1024) << qt_error_string(EFBIG);
        QTest::newRow("size limit, past the buffer")
            << QString() << qint64(20000) << qt_error_string(EFBIG);
        // Writes to /dev/full fail with ENOSPC. A limit of -1 makes the test write a fixed 40000
        // bytes.
        QTest::newRow("/dev/full")
            << QStringLiteral("/dev/full") << qint64(-1) << qt_error_string(ENOSPC);
    }
    void writeFileOnAFullDisk()
    {
        QFETCH(QString, target);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        testsupport::TempFolder dir;
        const QByteArray old("seq,time\n1,old\n");
        // The old file is created for the /dev/full case too, where it must simply stay as it was.
        const QString existing = dir.writeFile(QStringLiteral("frames.csv"), old);
        if (target.isEmpty())
            target = existing;
        // Three times the limit: within the save-file's buffer, or past it.
        const QByteArray bytes(limit > 0 ? 3 * limit : 40000, 'c');
        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        // A privileged process could put a regular file in place of the device node, so this case
        // runs without privileges; the last check of the test looks for such a file.
        limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
        // The lambda runs in the child, so changes to its variables do not reach the parent. The
        // result comes back as bytes: 1 or 0 for success, followed by the error text.
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            QString error;
            const bool ok = FrameCsv::writeFile(target, bytes, &error);
            return QByteArray(ok ? "1" : "0") + error.toUtf8();
        });
        QVERIFY(child.ok);
        // One comparison covers both the failure flag and the exact reason, so added wording
        // around the system's message would fail.
        QCOMPARE(QString::fromUtf8(child.output), QLatin1Char('0') + reason);
        QCOMPARE(testsupport::TempFolder::readFile(existing), old);
        // Hidden files are listed as well, so a temporary file left behind by the failed write
        // would show up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"frames.csv"});
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    }
};

// The guiless main creates a core application, so these tests need no display.
QTEST_GUILESS_MAIN(TestFrameCsv)
#include "tst_frame_csv.moc"
