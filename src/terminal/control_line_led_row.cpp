/*
 * Builds a two-row grid of captioned lamps and blinks the TX and RX ones with one single-shot
 * timer each. A traffic call either lights the lamp and starts its timer or, while the timer runs,
 * leaves a pending flag that the timeout turns into one more flash. A Break takes over the TX lamp
 * through m_breakHold, which shuts out TX flashes until it is ended or released. The other six
 * lamps are only created here, turned off, and reached through the public pointers.
 */
#include "terminal/control_line_led_row.h"

#include "terminal/hled.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <algorithm>

ControlLineLedRow::ControlLineLedRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("controlLineLedsRow"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(2);

    // Only this cell hands back its label, because the Break indication changes the caption later.
    txCell = makeCell(QStringLiteral("txLedCell"), QStringLiteral("txActivityLed"), tr("TX"),
                      &txLed, &txCaption);
    rxCell =
        makeCell(QStringLiteral("rxLedCell"), QStringLiteral("rxActivityLed"), tr("RX"), &rxLed);
    rtsCell = makeCell(QStringLiteral("rtsLedCell"), QStringLiteral("rtsLed"), tr("RTS"), &rtsLed);
    ctsCell = makeCell(QStringLiteral("ctsLedCell"), QStringLiteral("ctsLed"), tr("CTS"), &ctsLed);
    dtrCell = makeCell(QStringLiteral("dtrLedCell"), QStringLiteral("dtrLed"), tr("DTR"), &dtrLed);
    dsrCell = makeCell(QStringLiteral("dsrLedCell"), QStringLiteral("dsrLed"), tr("DSR"), &dsrLed);
    dcdCell = makeCell(QStringLiteral("dcdLedCell"), QStringLiteral("dcdLed"), tr("DCD"), &dcdLed);
    riCell = makeCell(QStringLiteral("riLedCell"), QStringLiteral("riLed"), tr("RI"), &riLed);

    // Each column pairs two lamps, the first in row 0 and the second in row 1, such as RTS over
    // CTS.
    m_grid->addWidget(txCell, 0, 0);
    m_grid->addWidget(rxCell, 1, 0);
    m_grid->addWidget(rtsCell, 0, 1);
    m_grid->addWidget(ctsCell, 1, 1);
    m_grid->addWidget(dtrCell, 0, 2);
    m_grid->addWidget(dsrCell, 1, 2);
    m_grid->addWidget(dcdCell, 0, 3);
    m_grid->addWidget(riCell, 1, 3);
    // Column 4 holds no cell and takes the spare width, so the lamps stay packed in the first
    // columns.
    m_grid->setColumnStretch(4, 1);

    // The caption keeps its width when it turns to "BRK", so the row does not move.
    const QFontMetrics metrics(txCaption->font());
    txCaption->setMinimumWidth(std::max(metrics.horizontalAdvance(QStringLiteral("BRK")),
                                        metrics.horizontalAdvance(QStringLiteral("TX"))));

    const QString rxTip = tr("Lights while data is being sent or received");
    rxCell->setToolTip(rxTip);
    const QString inputTip = tr("Live control-line levels while the port is open. Some USB "
                                "serial adapters do not report the input lines.");
    for (QWidget *cell : {ctsCell, dsrCell, dcdCell, riCell})
        cell->setToolTip(inputTip);

    m_txTimer = new QTimer(this);
    m_txTimer->setObjectName(QStringLiteral("txFlashTimer"));
    m_txTimer->setSingleShot(true);
    connect(m_txTimer, &QTimer::timeout, this, [this] {
        // During a hold the lamp is lit for the Break; flashTimeout would take that for the end of
        // a flash and turn it off.
        if (m_breakHold) {
            m_txPending = false;
            return;
        }
        flashTimeout(txLed, m_txTimer, &m_txPending);
    });
    m_rxTimer = new QTimer(this);
    m_rxTimer->setObjectName(QStringLiteral("rxFlashTimer"));
    m_rxTimer->setSingleShot(true);
    connect(m_rxTimer, &QTimer::timeout, this,
            [this] { flashTimeout(rxLed, m_rxTimer, &m_rxPending); });
}

// Returns a new cell owned by the row through Qt's parent chain and passes its lamp out through
// led, which must not be null. label may be null when the caller needs no access to the caption.
QWidget *ControlLineLedRow::makeCell(const QString &cellName, const QString &ledName,
                                     const QString &caption, HLed **led, QLabel **label)
{
    auto *cell = new QWidget(this);
    cell->setObjectName(cellName);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    *led = new HLed(cell);
    (*led)->setObjectName(ledName);
    (*led)->setFixedSize(14, 14);
    (*led)->turnOff();
    auto *text = new QLabel(caption, cell);
    layout->addWidget(*led);
    layout->addWidget(text);
    if (label)
        *label = text;
    return cell;
}

void ControlLineLedRow::flashTx()
{
    // A Break shown on the lamp is not blinked over.
    if (m_breakHold)
        return;
    flash(txLed, m_txTimer, &m_txPending);
}

void ControlLineLedRow::flashRx()
{
    flash(rxLed, m_rxTimer, &m_rxPending);
}

// An active timer means a flash or its dark gap is under way. Further calls then set one flag, so
// a burst of any length asks for one more flash. A call at 0 ms lights the lamp until 80; another
// at 30 brings a gap from 80 to 150 and a second flash until 230.
void ControlLineLedRow::flash(HLed *led, QTimer *timer, bool *pending)
{
    if (!timer->isActive()) {
        led->turnOn();
        timer->start(kFlashOnMs);
    } else {
        *pending = true;
    }
}

void ControlLineLedRow::flashTimeout(HLed *led, QTimer *timer, bool *pending)
{
    // The lamp's own state tells which phase has ended. After a lit phase the flag stays set
    // through the gap and is cleared when the lamp lights again. With nothing pending the timer
    // stays stopped, so the next call lights the lamp at once.
    if (led->isOn()) {
        led->turnOff();
        if (*pending)
            timer->start(kFlashOffMs);
    } else if (*pending) {
        *pending = false;
        led->turnOn();
        timer->start(kFlashOnMs);
    }
}

void ControlLineLedRow::beginBreakIndication()
{
    m_breakHold = true;
    // Stopping the timer and dropping the pending flash ends a blink already under way, which
    // could otherwise darken the lamp.
    m_txTimer->stop();
    m_txPending = false;
    txLed->setColor(takenOverColor());
    txLed->turnOn();
    txCaption->setText(tr("BRK"));
    // The caption gets the lamp's own colour, here "color:#f0a020".
    txCaption->setStyleSheet(QStringLiteral("color:%1").arg(takenOverColor().name()));
}

void ControlLineLedRow::endBreakIndication()
{
    // The timer was stopped when the Break began and flashTx did nothing since, so the next flash
    // starts with a full lit phase.
    m_breakHold = false;
    txLed->setColor(QColor(Qt::green));
    txLed->turnOff();
    txCaption->setText(tr("TX"));
    txCaption->setStyleSheet(QString());
}

void ControlLineLedRow::releaseBreakHold()
{
    // Only lets TX flashes through again: colour, caption and lit state stay as they are, unlike
    // after endBreakIndication.
    m_breakHold = false;
}

void ControlLineLedRow::seatRxCell(bool belowTx)
{
    const int row = belowTx ? 1 : 0;
    const int column = belowTx ? 0 : 1;
    const int index = m_grid->indexOf(rxCell);
    int r = -1, c = -1, rs = 0, cs = 0;
    // If the cell is not in the layout, row and column stay at -1, match no target, and the cell
    // is added below.
    if (index >= 0)
        m_grid->getItemPosition(index, &r, &c, &rs, &cs);
    if (r == row && c == column)
        return;
    // The cell leaves the layout but remains a child of the row, so rxCell and its lamp stay
    // valid.
    m_grid->removeWidget(rxCell);
    m_grid->addWidget(rxCell, row, column);
}
