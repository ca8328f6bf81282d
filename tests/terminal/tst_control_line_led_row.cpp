/*
 * Drives a ControlLineLedRow against a stepped clock and checks its grid, its activity flashes and
 * the takeover of the TX lamp during a break. The flash tests go through timeline, which records
 * one lamp as a string of 0 and 1, a character per millisecond, and edges, which shortens that
 * string to its changes. The break test steps the same kind of clock by hand. In both, the clock
 * gets a note() after a flash or the start of a break, before time moves on.
 */
#include "terminal/control_line_led_row.h"

#include "lamp_clock.h"
#include "terminal/hled.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

namespace {

// The point is x = column, y = row, so RX in the first column and second row is QPoint(0, 1). A
// cell the grid does not hold gives QPoint(-1, -1), because getItemPosition leaves r and c
// untouched for the index -1.
QPoint gridPlace(ControlLineLedRow &row, QWidget *cell)
{
    auto *grid = qobject_cast<QGridLayout *>(row.layout());
    int r = -1, c = -1, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(cell), &r, &c, &rs, &cs);
    return {c, r};
}

// The lamp's level at every millisecond from 0 to `until`, with `flash` called at the
// given times.
QString timeline(ControlLineLedRow &row, bool tx, const QList<int> &flashes, int until)
{
    TimerStepper clock({tx ? row.txTimer() : row.rxTimer()});
    HLed *led = tx ? row.txLed : row.rxLed;
    // One character per millisecond, until + 1 in all, so the index of a character is its time.
    QString levels;
    for (int t = 0; t <= until; ++t) {
        // Time moves first, so a timer due at t runs before a flash at t, and the sample at the
        // end of the loop sees both. A flash at 5 reads as lit from index 5 on.
        clock.advanceTo(t);
        if (flashes.contains(t)) {
            tx ? row.flashTx() : row.flashRx();
            clock.note();
        }
        levels += led->isOn() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return levels;
}

// Where a level string changes: "on@0 off@80 …".
QStringList edges(const QString &levels)
{
    QStringList out;
    // Starting from dark makes a lamp lit at 0 count as a change: "110" gives on@0 and off@2,
    // while "000" gives nothing. A lamp still lit at the end gets no off entry.
    QChar last = QLatin1Char('0');
    for (int t = 0; t < levels.size(); ++t) {
        if (levels.at(t) != last)
            out << QStringLiteral("%1@%2")
                       .arg(levels.at(t) == QLatin1Char('1') ? "on" : "off")
                       .arg(t);
        last = levels.at(t);
    }
    return out;
}

} // namespace

class TestControlLineLedRow : public QObject
{
    Q_OBJECT

private slots:
    void layout()
    {
        ControlLineLedRow row;
        QCOMPARE(row.objectName(), QString("controlLineLedsRow"));
        auto *grid = qobject_cast<QGridLayout *>(row.layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins());
        QCOMPARE(grid->horizontalSpacing(), 16);
        QCOMPARE(grid->verticalSpacing(), 2);
        // Column 4 lies right of the four columns the cells use, so it can take up spare width
        // there.
        QCOMPARE(grid->columnStretch(4), 1);

        struct Cell
        {
            QWidget *cell;
            HLed *led;
            const char *cellName;
            const char *ledName;
            const char *caption;
            QPoint place; // column, row
        };
        const Cell cells[] = {
            {row.txCell, row.txLed, "txLedCell", "txActivityLed", "TX", {0, 0}},
            {row.rxCell, row.rxLed, "rxLedCell", "rxActivityLed", "RX", {0, 1}},
            {row.rtsCell, row.rtsLed, "rtsLedCell", "rtsLed", "RTS", {1, 0}},
            {row.ctsCell, row.ctsLed, "ctsLedCell", "ctsLed", "CTS", {1, 1}},
            {row.dtrCell, row.dtrLed, "dtrLedCell", "dtrLed", "DTR", {2, 0}},
            {row.dsrCell, row.dsrLed, "dsrLedCell", "dsrLed", "DSR", {2, 1}},
            {row.dcdCell, row.dcdLed, "dcdLedCell", "dcdLed", "DCD", {3, 0}},
            {row.riCell, row.riLed, "riLedCell", "riLed", "RI", {3, 1}},
        };
        for (const Cell &c : cells) {
            QCOMPARE(c.cell->objectName(), QString(c.cellName));
            QCOMPARE(c.led->objectName(), QString(c.ledName));
            QCOMPARE(c.led->parentWidget(), c.cell);
            QCOMPARE(gridPlace(row, c.cell), c.place);
            auto *h = qobject_cast<QHBoxLayout *>(c.cell->layout());
            QVERIFY(h);
            QCOMPARE(h->contentsMargins(), QMargins());
            QCOMPARE(h->spacing(), 4);
            QCOMPARE(h->itemAt(0)->widget(), c.led);
            auto *label = qobject_cast<QLabel *>(h->itemAt(1)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), QString(c.caption));
            QCOMPARE(c.led->minimumSize(), QSize(14, 14));
            QCOMPARE(c.led->maximumSize(), QSize(14, 14));
            QVERIFY(!c.led->isOn());
        }
        QCOMPARE(row.txCaption->text(), QString("TX"));
        const QFontMetrics metrics(row.txCaption->font());
        // The caption changes to BRK during a break, so it reserves the wider of the two texts and
        // the cells beside it do not shift.
        QCOMPARE(row.txCaption->minimumWidth(),
                 qMax(metrics.horizontalAdvance("BRK"), metrics.horizontalAdvance("TX")));

        QCOMPARE(row.rxCell->toolTip(), QString("Lights while data is being sent or received"));
        for (QWidget *cell : {row.ctsCell, row.dsrCell, row.dcdCell, row.riCell})
            QCOMPARE(cell->toolTip(),
                     QString("Live control-line levels while the port is open. Some USB serial "
                             "adapters do not report the input lines."));
    }

    void seatRxCell()
    {
        ControlLineLedRow row;
        // False puts RX at column 1, row 0, the place the layout test expects for RTS. Asking
        // twice must change nothing.
        row.seatRxCell(false);
        QCOMPARE(gridPlace(row, row.rxCell), QPoint(1, 0));
        row.seatRxCell(false);
        QCOMPARE(gridPlace(row, row.rxCell), QPoint(1, 0));
        row.seatRxCell(true);
        QCOMPARE(gridPlace(row, row.rxCell), QPoint(0, 1));
        QCOMPARE(gridPlace(row, row.rtsCell), QPoint(1, 0)); // the others stay
        // Still eight items after the moves: moving the cell neither loses it nor leaves a second
        // item for it.
        QCOMPARE(row.layout()->count(), 8);
    }

    // 80 ms on, 70 ms off: a single piece flashes once, traffic every 10 ms blinks.
    void flashes_data()
    {
        QTest::addColumn<bool>("tx");
        QTest::addColumn<QList<int>>("flashes");
        QTest::addColumn<int>("until");
        QTest::addColumn<QStringList>("expected");
        QList<int> every10;
        for (int t = 0; t <= 400; t += 10)
            every10 << t;
        // The cycle is 80 + 70 = 150 ms. The last piece comes at 400, in the gap from 380 to 450,
        // and still gets its flash at 450; the run ends at 500, before that flash would go out at
        // 530.
        const QStringList blinking{"on@0",   "off@80",  "on@150", "off@230",
                                   "on@300", "off@380", "on@450"};
        QTest::newRow("TX one piece")
            << true << QList<int>{5} << 300 << QStringList{"on@5", "off@85"};
        QTest::newRow("RX one piece")
            << false << QList<int>{5} << 300 << QStringList{"on@5", "off@85"};
        QTest::newRow("TX every 10 ms") << true << every10 << 500 << blinking;
        QTest::newRow("RX every 10 ms") << false << every10 << 500 << blinking;
        // A second piece during the flash gives one more flash after the dark gap.
        QTest::newRow("two pieces") << false << QList<int>{0, 40} << 400
                                    << QStringList{"on@0", "off@80", "on@150", "off@230"};
        // A piece during the dark gap waits for it.
        QTest::newRow("piece in the gap") << false << QList<int>{0, 10, 100} << 400
                                          << QStringList{"on@0", "off@80", "on@150", "off@230"};
    }
    // Waiting pieces are not counted. With pieces at 0, 10 and 100 the last two both wait, yet one
    // flash at 150 serves them and nothing follows 230.
    void flashes()
    {
        QFETCH(bool, tx);
        QFETCH(QList<int>, flashes);
        QFETCH(int, until);
        QFETCH(QStringList, expected);
        ControlLineLedRow row;
        QCOMPARE(edges(timeline(row, tx, flashes, until)), expected);
    }

    // BRK takes the TX lamp: orange, lit, its own caption; traffic leaves it alone.
    void breakIndication()
    {
        ControlLineLedRow row;
        TimerStepper clock({row.txTimer()});
        row.flashTx();
        clock.note();
        clock.advanceTo(20);
        row.flashTx(); // pending
        row.beginBreakIndication();
        clock.note();
        QVERIFY(row.breakHold());
        // The break must stop the running flash and drop the one waiting since 20; a timer left
        // running would turn the lamp off at 80.
        QVERIFY(!row.txTimer()->isActive());
        QCOMPARE(row.txLed->color(), QColor(240, 160, 32));
        QVERIFY(row.txLed->isOn());
        QCOMPARE(row.txCaption->text(), QString("BRK"));
        QCOMPARE(row.txCaption->styleSheet(), QString("color:#f0a020"));
        // Samples 10 ms apart over more than six flash cycles: a dark gap of 70 ms could not slip
        // between them.
        for (int t = 30; t < 1000; t += 10) {
            clock.advanceTo(t);
            row.flashTx();
            clock.note();
            QVERIFY(row.txLed->isOn());
            QCOMPARE(row.txLed->color(), QColor(240, 160, 32));
        }
        // Ending a break takes two steps: this one clears breakHold but leaves the caption, and
        // endBreakIndication brings back the colour, the caption and a dark lamp. Flashes asked
        // for during the break are not made up for.
        row.releaseBreakHold();
        QVERIFY(!row.breakHold());
        QCOMPARE(row.txCaption->text(), QString("BRK")); // the caption is the pane's to end
        row.endBreakIndication();
        QCOMPARE(row.txLed->color(), QColor(Qt::green));
        QVERIFY(!row.txLed->isOn());
        QCOMPARE(row.txCaption->text(), QString("TX"));
        QCOMPARE(row.txCaption->styleSheet(), QString());
        clock.advanceTo(1000);
        row.flashTx();
        QVERIFY(row.txLed->isOn());
    }

    void colours()
    {
        QCOMPARE(ControlLineLedRow::takenOverColor(), QColor(240, 160, 32));
        QCOMPARE(ControlLineLedRow::neutralColor(), QColor(144, 144, 144));
    }
};

QTEST_MAIN(TestControlLineLedRow)
#include "tst_control_line_led_row.moc"
