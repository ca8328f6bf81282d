/*
 * Drives a Modbus TCP to RTU gateway and the queue that shares one RTU line between clients, using
 * small text scripts as test rows. A data slot fills rows of "STEP => EXPECTED" strings; the slot
 * it feeds parses each step, runs it on one object that lives for the whole row, turns the result
 * into text and compares it. State therefore carries from step to step, and the order of the steps
 * in a row matters. Time comes from the numbers in the steps, so no row waits on a real clock. Two
 * further tests call the static helpers for headers, checksums and line silence directly.
 */
#include "bridge/bridge_modbus.h"

#include "script_step.h"
#include "support/test_support.h"

namespace {

QByteArray hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

// An empty result becomes "-", so a script can tell "no answer" from bytes. Upper case is needed
// because the expected texts are compared as strings.
QString hexOf(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(bytes.toHex()).toUpper();
}

QString counters(const ModbusGateway &g)
{
    return QStringLiteral("crc %1 unmatched %2 timeout %3 pending %4")
        .arg(g.crcErrors())
        .arg(g.unmatchedResponses())
        .arg(g.timedOutTransactions())
        .arg(g.pending().size());
}

// A request "read one holding register at `address`" of unit 0x11 under `tid`.
QByteArray readRequest(quint16 tid, quint16 address)
{
    // The template holds a zero transaction id, protocol id 0, length 6, unit 0x11 and function
    // 03. The length counts unit, function, two address bytes and two count bytes, so it must
    // change if the appended part does. For id 2 and address 2 the result is
    // 000200000006110300020001.
    QByteArray r = hex(QStringLiteral("0000000000061103"));
    r[0] = char(tid >> 8);
    r[1] = char(tid & 0xFF);
    r.append(char(address >> 8));
    r.append(char(address & 0xFF));
    r.append(hex(QStringLiteral("0001")));
    return r;
}

QString transactionText(const ModbusRtuLine::Transaction &t)
{
    return QStringLiteral("%1:%2").arg(t.peer).arg(t.transactionId);
}

} // namespace

// Q_OBJECT stands in a .cpp here, so the generated .moc has to be included at the end of the file,
// after the class.
class TestBridgeModbus : public QObject
{
    Q_OBJECT

private slots:
    // Steps, each "STEP => EXPECTED":
    //   new MS               a gateway with that transaction time-out; gives the time-out held
    //   max N                setMaxPendingTransactions; gives the bound held
    //   tcp HEX @T           tcpToRtu; the RTU frames joined by "|" ("-" for none)
    //   flood N @T           N read requests with ids 1..N; the number of RTU frames
    //   rtu HEX @T           rtuToTcp; the Modbus TCP answer ("-" for none)
    //   for TID HEX @T       rtuToTcpFor; the answer
    //   tick T / next T      tick (gives the counters) / nextTimeoutMs
    //   count                the counters and the pending count
    //   buffered             bytes waiting for the rest of a request
    void gateway_data()
    {
        QTest::addColumn<QStringList>("script");
        // Transaction 1, protocol 0, length 6, then unit 0x11 reading three registers from 0x006B.
        // It carries no time, so rows append their own " @T" or extra bytes first.
        const QString read = QStringLiteral("tcp 000100000006"
                                            "1103006B0003");
        // The answer's length field is 9: unit, function, byte count and six data bytes. The two
        // CRC bytes are dropped on the TCP side, and the pairing takes the request off the pending
        // list.
        QTest::newRow("unit 0x11 read and its answer") << QStringList{
            read + " @0 => 1103006B00037687", "count => crc 0 unmatched 0 timeout 0 pending 1",
            "rtu 110306AE415652434049AD @5 => 000100000009110306AE4156524340",
            "count => crc 0 unmatched 0 timeout 0 pending 0"};
        // The first piece ends one byte short of the length field, so nothing can be decided yet
        // and all five bytes wait.
        QTest::newRow("a request in two pieces")
            << QStringList{"tcp 0001000000 @0 => -", "buffered => 5",
                           "tcp 061103006B0003 @1 => 1103006B00037687", "buffered => 0"};
        QTest::newRow("two requests in one chunk, in order")
            << QStringList{"tcp 000100000006"
                           "1103006B0003"
                           "000200000006"
                           "1103000A0001 @0 => "
                           "1103006B00037687|1103000A0001A698",
                           "count => crc 0 unmatched 0 timeout 0 pending 2"};
        QTest::newRow("protocol id 1 empties the buffer, the next request works")
            << QStringList{"tcp 000100010006"
                           "1103006B0003 @0 => -",
                           "buffered => 0", read + " @1 => 1103006B00037687"};
        // The tail is the start of a second request with protocol id 1. It is thrown away, but the
        // frame already decoded from the same chunk is still returned.
        QTest::newRow("garbage after a whole request keeps the request")
            << QStringList{read + "00010001000611 @0 => 1103006B00037687", "buffered => 0"};
        // Lengths 1 and 255 lie just outside the range and clear the buffer. 254 (0x00FE) is still
        // legal, so its six header bytes and the one byte after them wait for the rest: 7.
        QTest::newRow("length outside 2..254 is garbage")
            << QStringList{"tcp 000100000001 11 @0 => -", "buffered => 0",
                           "tcp 0001000000FF 11 @0 => -", "buffered => 0",
                           "tcp 0001000000FE 11 @0 => -", "buffered => 7"};
        // The answer has a valid CRC but comes from unit 0x12. It must not use up the request to
        // unit 0x11, which stays pending.
        QTest::newRow("an answer of another unit is unmatched")
            << QStringList{read + " @0 => 1103006B00037687", "rtu 12030200003D87 @1 => -",
                           "count => crc 0 unmatched 1 timeout 0 pending 1"};
        QTest::newRow("a 3-byte answer and a bad CRC are CRC errors") << QStringList{
            read + " @0 => 1103006B00037687", "rtu 110306 @1 => -",
            "rtu 110306AE415652434049AE @1 => -", "count => crc 2 unmatched 0 timeout 0 pending 1"};
        QTest::newRow("an answer with nothing pending is unmatched") << QStringList{
            "rtu 110302002AF858 @0 => -", "count => crc 0 unmatched 1 timeout 0 pending 0"};
        // The deadline is 1000 + 2000 = 3000, so 500 ms are left at 2500. A request expires only
        // once the deadline has passed: it survives the tick at 3000 and goes at 3001. With
        // nothing pending the next time-out is -1.
        QTest::newRow("time-out 2000 from a request at 1000")
            << QStringList{"new 2000 => 2000",
                           read + " @1000 => 1103006B00037687",
                           "next 2500 => 500",
                           "tick 3000 => crc 0 unmatched 0 timeout 0 pending 1",
                           "tick 3001 => crc 0 unmatched 0 timeout 1 pending 0",
                           "next 3001 => -1"};
        // All 33 requests still give an RTU frame; only the bookkeeping is bounded, at 32 by
        // default. The request pushed out, id 1, is counted as a time-out.
        QTest::newRow("the 33rd pending request pushes out the oldest")
            << QStringList{"flood 33 @0 => 33", "count => crc 0 unmatched 0 timeout 1 pending 32",
                           // Unit 0x11's answer now pairs with id 2, the oldest left.
                           "rtu 110302002AF858 @1 => 000200000005110302002A"};
        QTest::newRow("a lower bound pushes out sooner") << QStringList{
            "max 0 => 1", "flood 2 @0 => 2", "count => crc 0 unmatched 0 timeout 1 pending 1"};
        QTest::newRow("time-outs clamp to 1..600000")
            << QStringList{"new 0 => 1", "new 1000000 => 600000", "new -5 => 1"};
        // RTU answers carry no transaction id, so the gateway pairs by unit and arrival order: the
        // first answer gets id 1, the same bytes again get id 2.
        QTest::newRow("the oldest request of the unit gets the answer")
            << QStringList{"flood 2 @0 => 2", "rtu 110302002AF858 @1 => 000100000005110302002A",
                           "rtu 110302002AF858 @2 => 000200000005110302002A"};
        // Naming the transaction skips the oldest-first rule: id 2 is answered while id 1 still
        // waits. The three unmatched answers are id 2 again once it is gone, id 7 which was never
        // sent, and id 1 answered by unit 0x12. The last step fails on its CRC alone, and ids 1
        // and 3 stay pending.
        QTest::newRow("an answer for a named transaction")
            << QStringList{"flood 3 @0 => 3",
                           "for 2 110302002AF858 @1 => 000200000005110302002A",
                           "count => crc 0 unmatched 0 timeout 0 pending 2",
                           "for 2 110302002AF858 @1 => -",
                           "for 7 110302002AF858 @1 => -",
                           "for 1 12030200003D87 @1 => -",
                           "for 1 110302002AF859 @1 => -",
                           "count => crc 1 unmatched 3 timeout 0 pending 2"};
        // Function 0x83 is 0x03 with the high bit set, followed by the exception code. It pairs
        // like a normal answer, with length 3.
        QTest::newRow("an exception answer") << QStringList{
            read + " @0 => 1103006B00037687", "rtu 118302C134 @1 => 000100000003118302"};
    }

    void gateway()
    {
        QFETCH(QStringList, script);
        ModbusGateway g;
        for (const QString &step : std::as_const(script)) {
            bridgetest::ScriptStep parsed;
            QVERIFY2(bridgetest::parseScriptStep(step, &parsed), qPrintable(step));
            const QString &command = parsed.command;
            const QStringList &w = parsed.words;
            const qint64 at = parsed.at;
            // Joining without a separator lets a row split its hex into words, as in "000100000001
            // 11". Steps that take a number have a single word, which passes through unchanged.
            const QString arg = w.join(QString());
            QString got;
            if (command == QLatin1String("new")) {
                // This replaces the whole gateway, so pending requests and counters from earlier
                // steps in the row are gone.
                g = ModbusGateway(arg.toInt());
                got = QString::number(g.transactionTimeoutMs());
                // The setter has to clamp exactly as the constructor does, so every "new" step
                // checks both.
                ModbusGateway set;
                set.setTransactionTimeoutMs(arg.toInt());
                QCOMPARE(set.transactionTimeoutMs(), g.transactionTimeoutMs());
            } else if (command == QLatin1String("max")) {
                g.setMaxPendingTransactions(arg.toInt());
                got = QString::number(g.maxPendingTransactions());
            } else if (command == QLatin1String("tcp")) {
                QStringList frames;
                for (const QByteArray &f : g.tcpToRtu(hex(arg), at))
                    frames << hexOf(f);
                got = frames.isEmpty() ? QStringLiteral("-") : frames.join(QLatin1Char('|'));
            } else if (command == QLatin1String("flood")) {
                int frames = 0;
                // Ids start at 1 and rise with arrival, so rows can name the oldest request by its
                // number.
                for (int i = 1; i <= arg.toInt(); ++i)
                    frames += int(g.tcpToRtu(readRequest(quint16(i), quint16(i)), at).size());
                got = QString::number(frames);
            } else if (command == QLatin1String("rtu")) {
                got = hexOf(g.rtuToTcp(hex(arg), at));
            } else if (command == QLatin1String("for")) {
                got = hexOf(
                    g.rtuToTcpFor(quint16(w.at(0).toUInt()), hex(w.mid(1).join(QString())), at));
            } else if (command == QLatin1String("tick")) {
                // For "tick" and "next" the time is the step's argument, not its "@" time.
                g.tick(arg.toLongLong());
                got = counters(g);
            } else if (command == QLatin1String("next")) {
                got = QString::number(g.nextTimeoutMs(arg.toLongLong()));
            } else if (command == QLatin1String("count")) {
                got = counters(g);
            } else if (command == QLatin1String("buffered")) {
                got = QString::number(g.bufferedBytes());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            QCOMPARE(got, parsed.expected);
        }
    }

    // Known answers from outside: the MBAP header and the CRC low byte first.
    void staticSteps()
    {
        // The length field is 5: four PDU bytes plus the unit id, which is itself the header's
        // last byte.
        QCOMPARE(ModbusGateway::buildMbap(0x1234, 0x11, hex(QStringLiteral("0302002A"))),
                 hex(QStringLiteral("12340000000511"
                                    "0302002A")));
        QCOMPARE(ModbusGateway::appendCrc(hex(QStringLiteral("010300000001"))),
                 hex(QStringLiteral("010300000001840A")));
        QVERIFY(ModbusGateway::crcValid(hex(QStringLiteral("010300000001840A"))));
        QVERIFY(!ModbusGateway::crcValid(hex(QStringLiteral("010300000001840B"))));
        QVERIFY(!ModbusGateway::crcValid(hex(QStringLiteral("01FF40"))));
        // Leaves one pending request, two buffered bytes and one CRC error (two bytes are too
        // short for a frame). Reset must clear the first two but keep the error count.
        ModbusGateway g;
        g.tcpToRtu(readRequest(1, 1), 0);
        g.tcpToRtu(hex(QStringLiteral("0001")), 0);
        g.rtuToTcp(hex(QStringLiteral("0102")), 0);
        g.reset();
        QCOMPARE(g.pending().size(), 0);
        QCOMPARE(g.bufferedBytes(), 0);
        QCOMPARE(g.crcErrors(), 1);
    }

    void silentInterval_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("micros");
        // 38.5 bit times up to 19200 baud, then a fixed 1750 us.
        QTest::newRow("1200") << 1200 << qint64(32084);
        // Fractions round up, so the wait is never too short: 38.5 * 1000000 / 9600 is 4010.4,
        // which gives 4011.
        QTest::newRow("9600") << 9600 << qint64(4011);
        QTest::newRow("19200") << 19200 << qint64(2006);
        // The first rate above the limit: the bit-time rule would still give about 2006 us here,
        // so this row pins where the fixed value takes over.
        QTest::newRow("19201") << 19201 << qint64(1750);
        QTest::newRow("115200") << 115200 << qint64(1750);
        // Rate 0 cannot be divided by, so it has to take the fixed interval.
        QTest::newRow("unknown") << 0 << qint64(1750);
    }

    void silentInterval()
    {
        QFETCH(int, baud);
        QFETCH(qint64, micros);
        QCOMPARE(ModbusRtuLine::silentIntervalUs(baud), micros);
        ModbusRtuLine line;
        line.setBaudRate(baud);
        QCOMPARE(line.silentIntervalUs(), micros);
    }

    // Steps, each "STEP => EXPECTED":
    //   baud N / timeout MS / max N     settings (give "ok")
    //   add PEER TID UNIT @T            enqueue (gives the number waiting)
    //   device @T                       bytes from the device now (gives "ok")
    //   take @T                         takeNext: "PEER:TID" or "-"
    //   unwanted PEER                   from now on takeNext skips that client's requests
    //   answer HEX                      completes: "yes" or "no"
    //   finish / forget PEER            (give the number waiting)
    //   next @T                         nextTimeoutMs
    //   flight                          the transaction on the line, "-" for none
    //   dropped                         requests pushed out by a full line
    void line_data()
    {
        QTest::addColumn<QStringList>("script");
        // The second take gives "-" because one transaction holds the line until it is finished.
        // The 2001 is the default time-out of 2000 ms plus the one millisecond by which it must be
        // exceeded.
        QTest::newRow("one on the line, in arrival order") << QStringList{
            "baud 19200 => ok", "add X 1 17 @0 => 1", "add Y 1 17 @0 => 2", "add X 2 17 @0 => 3",
            "next @0 => 0", "take @0 => X:1", "take @0 => -", "flight => X:1", "next @0 => 2001",
            "answer 110302002AF858 => yes", "finish => 2",
            // The device's last byte at 5: 2006 us rounds up to 3 ms, plus
            // the millisecond the byte may have come late in.
            "device @5 => ok", "next @5 => 4", "take @8 => -", "take @9 => Y:1", "finish => 1",
            "device @9 => ok", "take @13 => X:2"};
        QTest::newRow("the first request goes at once")
            << QStringList{"add X 1 17 @0 => 1", "next @0 => 0", "take @0 => X:1"};
        // 1750 us rounds up to 2 ms, plus 1 ms for a late byte: silent from 10, free at 13.
        QTest::newRow("a faster line waits 1.75 ms")
            << QStringList{"baud 115200 => ok", "add X 1 1 @0 => 1", "device @10 => ok",
                           "next @10 => 3",     "take @12 => -",     "take @13 => X:1"};
        // 32084 us rounds up to 33 ms, plus 1 ms, so the line is free at 34.
        QTest::newRow("a slow line waits longer")
            << QStringList{"baud 1200 => ok", "add X 1 1 @0 => 1", "device @0 => ok",
                           "next @0 => 34",   "take @33 => -",     "take @34 => X:1"};
        // X:1 went out at 0 and is given up at 101, past its 100 ms. Y:1 arrived at 50 and has
        // waited only 51 ms, so it is still good to send.
        QTest::newRow("the transaction on the line expires, the next goes") << QStringList{
            "timeout 100 => ok", "add X 1 17 @0 => 1", "add Y 1 17 @50 => 2", "take @0 => X:1",
            "next @0 => 101",    "take @100 => -",     "take @101 => Y:1"};
        // At 150 the transaction on the line has expired, and so has Y:1, which has waited since
        // 0. Z:1 arrived at 60 and has waited 90 ms, so it goes. Y:1 no longer counts as waiting
        // either, hence the 0 after "finish".
        QTest::newRow("expired waiting requests never go")
            << QStringList{"timeout 100 => ok",   "add X 1 17 @0 => 1", "add Y 1 17 @0 => 2",
                           "add Z 1 17 @60 => 3", "take @0 => X:1",     "take @150 => Z:1",
                           "finish => 0",         "take @200 => -",     "next @200 => -1"};
        QTest::newRow("a full line pushes out the oldest waiting")
            << QStringList{"max 2 => ok",       "add X 1 1 @0 => 1", "add X 2 1 @0 => 2",
                           "add X 3 1 @0 => 2", "dropped => 1",      "take @0 => X:2"};
        QTest::newRow("unwanted requests are skipped")
            << QStringList{"add X 1 1 @0 => 1", "add Y 1 1 @0 => 2", "unwanted X => ok",
                           "take @0 => Y:1", "flight => Y:1"};
        // Unit 17 is 0x11. The refused answers are, in order: nothing on the line yet, another
        // unit, a wrong CRC and a frame too short to hold one.
        QTest::newRow("only the unit asked completes") << QStringList{
            "answer 110302002AF858 => no", "add X 1 17 @0 => 1",          "take @0 => X:1",
            "answer 12030200003D87 => no", "answer 110302002AF859 => no", "answer 1103 => no",
            "answer 110302002AF858 => yes"};
        // X:1 is already with the device, so it keeps the line although its client left; sending
        // Y:1 now would put two requests on the line. Only X:2 is removed.
        QTest::newRow("a client that leaves loses its waiting requests only")
            << QStringList{"add X 1 17 @0 => 1", "add X 2 17 @0 => 2", "add Y 1 17 @0 => 3",
                           "take @0 => X:1",     "forget X => 1",      "flight => X:1",
                           "take @1 => -",       "finish => 1",        "take @5 => Y:1"};
    }

    void line()
    {
        QFETCH(QStringList, script);
        ModbusRtuLine line;
        // Rows without a "baud" step run at this rate, where the silence is 2006 us.
        line.setBaudRate(19200);
        QString unwanted;
        for (const QString &step : std::as_const(script)) {
            bridgetest::ScriptStep parsed;
            QVERIFY2(bridgetest::parseScriptStep(step, &parsed), qPrintable(step));
            const QString &command = parsed.command;
            const QStringList &w = parsed.words;
            const qint64 at = parsed.at;
            // Steps that only change a setting or note an event leave this text as it is.
            QString got = QStringLiteral("ok");
            if (command == QLatin1String("baud")) {
                line.setBaudRate(w.at(0).toInt());
            } else if (command == QLatin1String("timeout")) {
                line.setTransactionTimeoutMs(w.at(0).toInt());
            } else if (command == QLatin1String("max")) {
                line.setMaxWaiting(w.at(0).toInt());
            } else if (command == QLatin1String("add")) {
                ModbusRtuLine::Transaction t;
                t.peer = w.at(0);
                t.transactionId = quint16(w.at(1).toUInt());
                t.unitId = quint8(w.at(2).toUInt());
                // Only a placeholder: answers are matched through unitId, so these rows need no
                // real frame here.
                t.rtu = t.peer.toLatin1();
                // The age of a waiting request is counted from this time, which is what lets it
                // expire before it is ever sent.
                t.arrivedAtMs = at;
                line.enqueue(t);
                got = QString::number(line.waiting());
            } else if (command == QLatin1String("device")) {
                line.noteDeviceBytes(at);
            } else if (command == QLatin1String("take")) {
                ModbusRtuLine::Transaction t;
                // Captures by reference, so a take step uses the client named by the latest
                // "unwanted" step.
                const auto wanted = [&](const ModbusRtuLine::Transaction &x) {
                    return x.peer != unwanted;
                };
                got = line.takeNext(at, &t, wanted) ? transactionText(t) : QStringLiteral("-");
            } else if (command == QLatin1String("unwanted")) {
                unwanted = w.at(0);
            } else if (command == QLatin1String("answer")) {
                got = line.completes(hex(w.at(0))) ? QStringLiteral("yes") : QStringLiteral("no");
            } else if (command == QLatin1String("finish")) {
                // Frees the line for the next take; the number reported is what still waits,
                // without the one just finished.
                line.finishInFlight();
                got = QString::number(line.waiting());
            } else if (command == QLatin1String("forget")) {
                line.forgetPeer(w.at(0));
                got = QString::number(line.waiting());
            } else if (command == QLatin1String("next")) {
                got = QString::number(line.nextTimeoutMs(at));
            } else if (command == QLatin1String("flight")) {
                got = line.inFlight() ? transactionText(*line.inFlight()) : QStringLiteral("-");
            } else if (command == QLatin1String("dropped")) {
                got = QString::number(line.droppedRequests());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            QCOMPARE(got, parsed.expected);
        }
    }
};

PELORIN_TEST_MAIN(TestBridgeModbus)
#include "tst_bridge_modbus.moc"
