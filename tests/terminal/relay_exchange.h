#pragma once

#include "terminal/serialportwidget.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTest>

#include <functional>

namespace relaytest {

// A MiB of random bytes (the first 4 KiB all 0xFF) from a guest pane to the device, then
// from the device to the guest; both must arrive exactly. The guest writes its MiB at
// once: the relay takes everything and the host must keep what its port has not taken.
// `received` is what the guest pane received; `clearReceived` empties it.
inline void exchangeMiB(SerialPortWidget &pane, const QByteArray &received, QSerialPort &device,
                        quint32 seed, const std::function<void()> &clearReceived)
{
    QByteArray random(1 << 20, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    random.replace(0, 4096, QByteArray(4096, '\xff'));
    for (int at = 0; at < random.size(); at += 65536) {
        const QByteArray piece = random.mid(at, 65536);
        QCOMPARE(pane.writeBytes(piece, QStringLiteral("test")), qint64(piece.size()));
    }
    QByteArray atDevice;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     atDevice += device.readAll();
                     return atDevice.size() >= random.size();
                 },
                 60000),
             qPrintable(QString("%1 bytes reached the device").arg(atDevice.size())));
    QCOMPARE(atDevice.size(), random.size());
    QVERIFY(atDevice == random);

    clearReceived();
    for (int at = 0; at < random.size(); at += 4096) {
        device.write(random.mid(at, 4096));
        device.waitForBytesWritten(1000);
        QCoreApplication::processEvents();
    }
    QVERIFY(QTest::qWaitFor([&] { return received.size() >= random.size(); }, 60000));
    QCOMPARE(received.size(), random.size());
    QVERIFY(received == random);
}

} // namespace relaytest
