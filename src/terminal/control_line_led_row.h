#pragma once

#include <QColor>
#include <QWidget>

class HLed;
class QGridLayout;
class QLabel;
class QTimer;

// The pane's row of lamps: TX and RX flash with traffic, RTS, CTS, DTR, DSR, DCD and RI
// show the control lines, and the TX lamp turns into BRK while a Break is shown. The row
// only draws and blinks; the pane decides what the lines show and what a click does.
class ControlLineLedRow : public QWidget
{
    Q_OBJECT

public:
    // Flash lengths: continuous traffic blinks the lamp instead of keeping it lit.
    static constexpr int kFlashOnMs = 80;
    static constexpr int kFlashOffMs = 70;

    explicit ControlLineLedRow(QWidget *parent = nullptr);

    static QColor takenOverColor() { return QColor(240, 160, 32); }
    static QColor neutralColor() { return QColor(144, 144, 144); }

    void flashTx();
    void flashRx();
    void beginBreakIndication();
    void endBreakIndication();
    void releaseBreakHold();
    // RX below TX (true) or beside it (false).
    void seatRxCell(bool belowTx);

    bool breakHold() const { return m_breakHold; }
    QTimer *txTimer() const { return m_txTimer; }
    QTimer *rxTimer() const { return m_rxTimer; }

    HLed *txLed = nullptr;
    HLed *rxLed = nullptr;
    HLed *rtsLed = nullptr;
    HLed *ctsLed = nullptr;
    HLed *dtrLed = nullptr;
    HLed *dsrLed = nullptr;
    HLed *dcdLed = nullptr;
    HLed *riLed = nullptr;
    QWidget *txCell = nullptr;
    QWidget *rxCell = nullptr;
    QWidget *rtsCell = nullptr;
    QWidget *ctsCell = nullptr;
    QWidget *dtrCell = nullptr;
    QWidget *dsrCell = nullptr;
    QWidget *dcdCell = nullptr;
    QWidget *riCell = nullptr;
    QLabel *txCaption = nullptr;

private:
    QWidget *makeCell(const QString &cellName, const QString &ledName, const QString &caption,
                      HLed **led, QLabel **label = nullptr);
    void flash(HLed *led, QTimer *timer, bool *pending);
    void flashTimeout(HLed *led, QTimer *timer, bool *pending);

    QGridLayout *m_grid = nullptr;
    QTimer *m_txTimer = nullptr;
    QTimer *m_rxTimer = nullptr;
    bool m_txPending = false;
    bool m_rxPending = false;
    bool m_breakHold = false;
};
