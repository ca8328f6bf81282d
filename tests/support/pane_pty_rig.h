#pragma once

#include "port/settings_service.h"
#include "support/listed_ports.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QApplication>
#include <QSerialPort>
#include <QTest>
#include <QTextBrowser>

#include <memory>

namespace testsupport {

// A serial pane on one end of a socat pty pair and the far end opened as the device the
// test plays. Only the pane's end is listed.
struct PanePtyRig
{
    PtyPair pty;
    std::unique_ptr<ListedPorts> ports;
    std::unique_ptr<SerialPortWidget> pane;
    std::unique_ptr<QSerialPort> device;

    // Makes the pair, the pane with `format` (and `baudRate` unless 0) and the device; with
    // `open` the pane is started too. False, with a warning, when any of it fails.
    bool setUp(const FormatSetting &format = SettingsService::defaultFormatSettings(),
               qint32 baudRate = 0, bool open = false)
    {
        QString error;
        if (!pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        ports = std::make_unique<ListedPorts>(QStringList{pty.portA()});
        pane = std::make_unique<SerialPortWidget>();
        Settings settings = SettingsService::defaultPortSettings(pty.portA());
        if (baudRate != 0)
            settings.baudRate = baudRate;
        pane->applySettings(settings);
        pane->applyFormatSetting(format);
        device = std::make_unique<QSerialPort>(pty.portB());
        if (!device->open(QIODevice::ReadWrite)) {
            qWarning() << "far end" << pty.portB() << device->errorString();
            return false;
        }
        return !open || (pane->start() && pane->portIsOpen());
    }

    // The next `size` bytes the far end reads.
    QByteArray farEnd(qsizetype size) { return readUntil(*device, size); }

    // What arrived within a short while: for checks that nothing more came.
    QByteArray farEndNow()
    {
        QTest::qWait(100);
        return device->readAll();
    }

    // Shows the pane as the active window and puts the focus on its receive view; null
    // when the window did not become active.
    QTextBrowser *focusView()
    {
        pane->show();
        QApplication::setActiveWindow(pane.get());
        if (!QTest::qWaitForWindowActive(pane.get()))
            return nullptr;
        auto *view = pane->findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
        if (!view)
            return nullptr;
        view->setFocus();
        return view->hasFocus() ? view : nullptr;
    }
};

} // namespace testsupport
