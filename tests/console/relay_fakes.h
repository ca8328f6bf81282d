/*
 * Gives a relay test both ends that the code under test talks to: a transport that collects
 * outgoing messages and a port that collects bytes and settings. Pointing both at the same
 * QStringList yields one ordered trace, so a test can check that a setting was applied before the
 * bytes that followed it. The test steers behaviour through public fields, such as `open`,
 * `acceptMessages` and `refusedBaudRates`, and feeds device data in with receive(). The list is
 * borrowed, so it has to outlive both objects.
 */
#pragma once

#include "console/cloud_console_service.h"
#include "console/relay_socket.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

// What the relay tests share: a transport that records each message and can refuse, and a
// port that applies settings like a serial port (refusing chosen baud rates), records
// every call in one log shared with the transport, may hold its writes as unsent, and
// emits rxTapped like a pane.
namespace relaytest {

struct FakeTransport : RelayTransport
{
    qint64 sendBinary(const QByteArray &bytes) override
    {
        // A refused message returns 0 and leaves no trace in `messages` or the log; an empty one
        // does not use up the allowance either. With `acceptMessages` = 2, two messages pass and
        // the third gets 0 until the test raises the count.
        if (!open || bytes.isEmpty() || (acceptMessages >= 0 && acceptMessages == 0))
            return 0;
        // Only a positive allowance counts down, so -1 stays unlimited and 0 stays a refusal.
        if (acceptMessages > 0)
            --acceptMessages;
        messages.append(bytes);
        // toUpper() applies to the hex alone, so the prefix keeps its lower case: bytes 0D 0A are
        // logged as "relay:0D 0A".
        if (log)
            log->append("relay:" + QString::fromLatin1(bytes.toHex(' ')).toUpper());
        return bytes.size();
    }
    // Set by the test alone; sendBinary() never adds to it.
    qint64 pendingBytes() const override { return pending; }
    bool isOpen() const override { return open; }

    // Joins the messages without their boundaries, for checks where the split into messages does
    // not matter.
    QByteArray all() const
    {
        QByteArray bytes;
        for (const QByteArray &m : messages)
            bytes += m;
        return bytes;
    }

    bool open = true;
    int acceptMessages = -1; // -1: any number
    qint64 pending = 0;
    QList<QByteArray> messages;
    QStringList *log = nullptr;
};

class FakePort : public QObject, public ConsolePort
{
    Q_OBJECT

public:
    explicit FakePort(QStringList *log = nullptr, const QString &key = QStringLiteral("ser-0"))
        : log(log), key(key)
    {
        current.mode = 0;
        current.baudRate = 9600;
        current.dataBits = 8;
        current.parity = 0;
        current.stopBits = 1;
        current.flowControl = 0;
    }

    qint64 writeBytes(const QByteArray &bytes, const QString &) override
    {
        // A closed port takes nothing: no bytes kept, no log entry.
        if (!open)
            return 0;
        written += bytes;
        // Nothing in this class lowers `pending` again; the test does that to play the port
        // draining.
        if (buffers)
            pending += bytes.size();
        note("port:" + QString::fromLatin1(bytes.toHex(' ')).toUpper());
        return bytes.size();
    }
    qint64 pendingBytes() const override { return pending; }
    bool isOpen() const override { return open; }
    void setReadThrottled(bool on) override
    {
        throttled = on;
        note(on ? "throttle" : "release");
    }
    bool supportsThrottle() const override { return true; }
    Settings settings() const override { return current; }
    bool applySerialConfig(const QJsonObject &config) override
    {
        // Logged before the refusal check, so a refused config shows in the log too, for example
        // as config:{"baud_rate":300}.
        note("config:" + QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
        if (config.contains("baud_rate")) {
            const int baud = config.value("baud_rate").toInt();
            // Returning here skips the data bits as well, so a refused request leaves `current`
            // wholly unchanged.
            if (refusedBaudRates.contains(baud))
                return false;
            current.baudRate = baud;
        }
        if (config.contains("data_bits"))
            current.dataBits = config.value("data_bits").toInt();
        return true;
    }
    bool setControlLine(Rfc2217ServerSession::Line line, bool on) override
    {
        // Indexed by the enum's integer value, so the names must keep the order of
        // Rfc2217ServerSession::Line.
        static const char *const kNames[] = {"dtr", "rts", "break"};
        note(QStringLiteral("line:%1:%2").arg(kNames[int(line)]).arg(int(on)));
        if (line == Rfc2217ServerSession::Line::Dtr)
            current.dtrOn = on;
        // A break is only logged; it has no field in `current` that this method updates.
        if (line == Rfc2217ServerSession::Line::Rts)
            current.rtsOn = on;
        return true;
    }
    quint8 modemState() const override { return modem; }

    QObject *eventSource() override { return this; }
    QString consolePortKey() const override { return key; }
    QJsonObject consoleSnapshot() const override
    {
        return {{"port_key", key},
                {"connection_mode", "0"},
                {"is_open", open},
                {"capabilities", QJsonArray{"send_text"}}};
    }
    void setConsoleCapture(bool) override {}
    bool consoleWriteBytes(const QByteArray &, QString *) override { return true; }
    bool consoleWriteText(const QString &, _tagLineEndingMode, QString *, QString *) override
    {
        return true;
    }
    bool consoleOpenPort(QString *) override { return true; }
    bool consoleClosePort() override { return true; }
    bool consoleApplyConfig(const QJsonObject &, QString *, QString *) override { return true; }

    // Plays bytes arriving from the device, with an empty peer. It checks neither `open` nor
    // `throttled`.
    void receive(const QByteArray &bytes) { emit rxTapped(bytes, QString()); }

    QStringList *log = nullptr;
    QString key;
    Settings current;
    QSet<int> refusedBaudRates;
    quint8 modem = 0;
    bool open = true;
    bool throttled = false;
    QByteArray written;
    // With `buffers` a write waits in `pending` until the test lets the port send it.
    bool buffers = false;
    qint64 pending = 0;

signals:
    void rxTapped(QByteArray raw, QString peer);
    void consoleTraffic(QString portKey, bool isTx, QString text);

private:
    void note(const QString &entry)
    {
        if (log)
            log->append(entry);
    }
};

} // namespace relaytest
