// The port panes of the window: making pane 1, placing it, the focused pane, opening
// connections and the display tick.
#include "app/mainwindow.h"

#include "app/prompts.h"
#include "port/utility.h"
#include "terminal/serialportwidget.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QSerialPort>
#include <QStatusBar>

SerialPortWidget *MainWindow::createPortWidget(int index)
{
    // Without a parent: the layout that takes the pane becomes its owner.
    auto *pane = new SerialPortWidget();
    pane->setPortIndex(index);
    pane->setQuickSettingsGroups(quickSettingsGroups);
    connect(pane, &SerialPortWidget::settingsChanged, this, [this] { setWindowModified(true); });
    return pane;
}

QList<SerialPortWidget *> MainWindow::livePortWidgets() const
{
    QList<SerialPortWidget *> panes;
    for (int i = 0; i < portCount; ++i)
        if (portWidgets[i])
            panes.append(portWidgets[i]);
    return panes;
}

SerialPortWidget *MainWindow::focusedPortWidget() const
{
    if (QWidget *focus = QApplication::focusWidget())
        for (SerialPortWidget *pane : livePortWidgets())
            if (pane == focus || pane->isAncestorOf(focus))
                return pane;
    return portWidgets[0];
}

void MainWindow::updateGrid()
{
    // Row 0 of the central grid is kept for the notice bar.
    SerialPortWidget *first = portWidgets[0];
    if (ui->gridLayout->indexOf(first) < 0)
        ui->gridLayout->addWidget(first, 1, 0);
    first->setVisible(true);
    // One pane: the window's status bar carries the notices; more: pane 1 shows its own.
    statusBar()->setVisible(portCount == 1);
    first->setStatusBarVisible(portCount > 1);
    const bool quickView = ui->acViewQuickSettings->isChecked();
    for (SerialPortWidget *pane : livePortWidgets()) {
        pane->setQuickSettingsGroups(quickSettingsGroups);
        pane->updateSplitterSizes(quickView
                                      ? QList<int>{m_session.splitterLeft, m_session.splitterRight}
                                      : QList<int>{0, 100});
    }
}

void MainWindow::start(const QString &portName, bool quiet)
{
    monitorState = kRunning;
    SerialPortWidget *first = portWidgets[0];
    if (!portName.isEmpty()) {
        // A port named on the command line is a serial port, whatever mode pane 1
        // remembered; otherwise pane 1 would open its last TCP or UDP connection instead.
        Settings settings = first->settings();
        if (settings.mode != SerialPortMode) {
            settings.mode = SerialPortMode;
            // The pane reads its form back as it opens, and the form shows only listed
            // ports: for an unlisted one (a pty link) the form stands on a listed serial
            // entry, so the pane stays serial; it opens the named port all the same.
            settings.name = portName;
            if (!serialPortExists(portName)) {
                const QList<SerialPortListing> ports = listUsableSerialPorts();
                settings.name = ports.isEmpty() ? QStringLiteral("COM2") : ports.first().portName();
            }
            first->applySettings(settings);
        }
        first->start(portName);
        // The record names the port that was opened, so that one is remembered.
        if (first->settings().name != portName)
            first->setPortName(portName);
        first->updateSplitterSizes({0, 100});
        return;
    }
    for (SerialPortWidget *pane : livePortWidgets()) {
        if (pane->start(QString()))
            continue;
        const QString name = pane->serialPort() ? pane->serialPort()->portName() : QString();
        if (pane == first && !quiet) {
            Prompts::instance().warning(this, tr("Pelorin"),
                                        tr("Serial Port %1 OPEN FAILED").arg(name));
            continue;
        }
        qWarning().noquote() << QStringLiteral("Serial Port %1 OPEN FAILED").arg(name);
    }
}

void MainWindow::onUpdateDisplay()
{
    // The pane actions and the single-pane status mirror follow the panes from here once
    // the pane commands and the status bar exist.
}
