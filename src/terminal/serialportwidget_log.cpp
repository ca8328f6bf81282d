// Port logging in the pane: switching the log on, and the periodic flush.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/log_writer.h"
#include "port/utility.h"
#include "ui/prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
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
        m_projectLogPath = QString(); // the user chose this file
    }
    m_format.LogSaveFlag = true;
    return true;
}

bool SerialPortWidget::flushLog(QString *error)
{
    // While the question about a project's log file is open, what waits stays queued.
    if (m_projectLogQuestionOpen)
        return true;
    const QPointer<SerialPortWidget> alive(this);
    if (m_format.LogSaveFlag && !confirmProjectLogTarget()) {
        // The question runs an event loop; the pane may be gone after it.
        if (!alive)
            return false;
        m_format.LogSaveFlag = false;
        showMessage(tr("Logging is off: the log file of the project was not confirmed."), 5000);
    }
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

void SerialPortWidget::markLogSettingsFromProject()
{
    m_projectLogPath = m_format.LogFilePath.isNull() ? QString(QLatin1String(""))
                                                     : m_format.LogFilePath;
}

bool SerialPortWidget::confirmProjectLogTarget()
{
    if (m_projectLogPath.isNull())
        return true;
    // The user has set another path since the project was read.
    if (m_format.LogFilePath != m_projectLogPath) {
        m_projectLogPath = QString();
        return true;
    }
    const QString name = logFileNameResolved(m_format.LogFileName)
                             ? m_format.LogFileName
                             : decode_file_name(m_format.LogFilePath, m_settings.name);
    const QFileInfo target(name);
    const QString suffix = target.suffix().toLower();
    const bool logName = suffix == QLatin1String("log") || suffix == QLatin1String("txt");
    bool ownLog = false;
    if (target.exists()) {
        QFile file(name);
        ownLog = file.open(QIODevice::ReadOnly) &&
                 file.readLine(64).startsWith("  Product: Pelorin");
    }
    // A new log file, or one of our own: a project of one's own opens as before.
    if (logName && (!target.exists() || ownLog)) {
        m_projectLogPath = QString();
        return true;
    }
    QString text;
    if (!target.exists())
        text = tr("The project sets this port's log file to\n%1\nwhich is not a .log or .txt "
                  "file. Create it and write this port's traffic to it?");
    else if (m_format.LogAppend)
        text = tr("The project sets this port's log file to\n%1\nwhich is not a Pelorin log. "
                  "Append this port's traffic to it?");
    else
        text = tr("The project sets this port's log file to\n%1\nwhich is not a Pelorin log. "
                  "Overwrite it with this port's traffic?");
    m_projectLogQuestionOpen = true;
    const QPointer<SerialPortWidget> alive(this);
    const QMessageBox::StandardButton answer = Prompts::instance().question(
        this, tr("Log File"), text.arg(QDir::toNativeSeparators(target.absoluteFilePath())));
    if (!alive)
        return false;
    m_projectLogQuestionOpen = false;
    if (answer != QMessageBox::Yes)
        return false;
    m_projectLogPath = QString();
    return true;
}
