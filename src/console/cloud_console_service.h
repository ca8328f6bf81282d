#pragma once

#include "console/relay_session.h"
#include "port/port_settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QObject;

// A port that the live console can watch and drive: its traffic comes from the object
// eventSource() returns, as the signal consoleTraffic(QString,bool,QString), and every
// command reaches it through the operations below. Port panes implement it. Out-parameters
// may be null; where there are two, the error code comes first and the message second.
class ConsolePort : public RelayPort
{
public:
    // The object that emits consoleTraffic(QString portKey, bool isTx, QString text).
    virtual QObject *eventSource() = 0;
    virtual QString consolePortKey() const = 0;
    virtual QJsonObject consoleSnapshot() const = 0;
    virtual void setConsoleCapture(bool on) = 0;
    virtual bool consoleWriteBytes(const QByteArray &bytes, QString *errorCode) = 0;
    virtual bool consoleWriteText(const QString &text, _tagLineEndingMode lineEnding,
                                  QString *errorCode, QString *message) = 0;
    virtual bool consoleOpenPort(QString *message) = 0;
    virtual bool consoleClosePort() = 0;
    virtual bool consoleApplyConfig(const QJsonObject &config, QString *errorCode,
                                    QString *message) = 0;
};
