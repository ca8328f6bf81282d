#pragma once

#include "app/mainwindow.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

// A main window test's serial peer: a socat pty pair listed as the machine's one port.
namespace mainwindowtest {

inline Settings namedSerial(SerialPortWidget *pane, const QString &name)
{
    Settings s = pane->settings();
    s.mode = SerialPortMode;
    s.name = name;
    return s;
}

// Reads from the peer's end until `wanted` has arrived or the time is up.
inline QByteArray readUntil(QSerialPort &peer, const QByteArray &wanted, int timeoutMs = 5000)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (!got.contains(wanted) && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        if (peer.waitForReadyRead(50))
            got += peer.readAll();
    }
    return got;
}

// A socat pair listed as the machine's one serial port (set before the window is made);
// open() starts pane 1 on end A and opens the peer on end B.
struct PeerRig
{
    testsupport::PtyPair pair;
    bool start()
    {
        QString error;
        if (!pair.start(&error)) {
            qWarning() << error;
            return false;
        }
        const QString path = pair.portA();
        setSerialPortLister([path] { return QList<SerialPortListing>{SerialPortListing(path)}; });
        return true;
    }
    bool open(MainWindow &w, SerialPortWidget *pane, QSerialPort *peer)
    {
        pane->applySettings(namedSerial(pane, pair.portA()));
        MainWindowTestAccess::tick(w);
        action(w, "acMonStart")->trigger();
        return pane->portIsOpen() && peer->open(QIODevice::ReadWrite);
    }
};

} // namespace mainwindowtest
