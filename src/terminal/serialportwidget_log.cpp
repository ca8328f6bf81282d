// Port logging in the pane: switching the log on, and the periodic flush.
#include "terminal/serialportwidget.h"

#include "app/prompts.h"
#include "port/connection_controller.h"
#include "port/log_writer.h"
#include "port/utility.h"

#include <QFileInfo>
#include <QSerialPort>

bool SerialPortWidget::enableLogging()
{
    if (m_format.LogPromptForName) {
        QString proposed = m_format.LogFilePath.trimmed();
        if (proposed.isEmpty())
            proposed = defaultLogFilePath();
        QString chosen = Prompts::instance().saveFileName(
            this, tr("Select Log File"), proposed,
            tr("Log files (*.log);;All files (*.*);;Text files (*.txt)"));
        if (chosen.isEmpty())
            return false;
        if (QFileInfo(chosen).suffix().isEmpty())
            chosen += QStringLiteral(".log");
        m_format.LogFilePath = chosen;
        m_format.LogFileName = decode_file_name(chosen, m_settings.name);
    }
    m_format.LogSaveFlag = true;
    return true;
}

bool SerialPortWidget::flushLog(QString *error)
{
    // The header always names the pane's serial port object, whatever the mode.
    const QSerialPort *port = m_controller->serial;
    const QString header =
        QStringLiteral("Port Name: ") + port->portName() + QStringLiteral("\n Baudrate: ") +
        QString::number(port->baudRate(QSerialPort::AllDirections)) + QStringLiteral("\n\n");
    return m_logWriter->flush(m_format, m_settings.name, header, error);
}

bool SerialPortWidget::disableLogging(QString *error)
{
    if (!m_format.LogSaveFlag)
        return true;
    // A write with the switch off empties the log buffer: what was received up to now
    // reaches the file first.
    displayPortBuffer();
    const bool written = flushLog(error);
    m_format.LogSaveFlag = false;
    return written;
}

void SerialPortWidget::onSaveData()
{
    QString error;
    if (flushLog(&error))
        return;
    // The writer switched logging off, so the next tick does not ask again.
    Prompts::instance().warning(
        this, tr("Warning"), error.isEmpty() ? tr("Please input correct log file name!") : error);
}
