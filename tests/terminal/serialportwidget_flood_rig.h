#pragma once

#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"

#include <QProcess>
#include <QRandomGenerator>

#include <memory>

// A flood into a pane, for the flood tests and the flood benchmark: the data, a writer
// process filling a socat pty pair or a loopback server process writing as fast as it can,
// and the pane's records for it (logging on, stamps off).
namespace panetest {

// Peers of the flood tests and the flood benchmark (Debian's python3). The writer writes
// the file named first to the device named second as fast as it can, then keeps the
// device open until a line on its input, so the pty pair does not hang up before the
// reader has everything. The server serves the file once, as fast as the socket takes it,
// to its first client and waits for that client to close; it prints its port first.
inline const char *const kPtyFloodWriter = R"(
import sys
data = open(sys.argv[1], 'rb').read()
with open(sys.argv[2], 'wb', buffering=0) as out:
    view = memoryview(data)
    done = 0
    while done < len(data):
        done += out.write(view[done:done + 65536])
    print('written', flush=True)
    sys.stdin.readline()
)";
inline const char *const kTcpFloodServer = R"(
import socket, sys
data = open(sys.argv[1], 'rb').read()
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
client, _ = server.accept()
client.sendall(data)
client.recv(1)
)";

// Flood data: log-like lines of printable text, or random bytes; the same for a size.
inline QByteArray floodData(qsizetype size, bool binary)
{
    QRandomGenerator random(27);
    QByteArray bytes;
    if (binary) {
        bytes.resize(size);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(random.bounded(256));
        return bytes;
    }
    bytes.reserve(size);
    while (bytes.size() < size) {
        const int length = 20 + int(random.bounded(100));
        for (int i = 0; i < length && bytes.size() < size; ++i)
            bytes += char(' ' + random.bounded(95));
        if (bytes.size() < size)
            bytes += '\n';
    }
    return bytes;
}

class FloodRig
{
public:
    FloodRig(bool tcp, bool hex, qsizetype size)
        : m_tcp(tcp), m_hex(hex), m_data(floodData(size, hex))
    {}

    const QByteArray &data() const { return m_data; }
    QString logPath() const { return m_folder.filePath("flood.log"); }

    // Starts the server, or the pty pair; false with the reason.
    bool prepare(QString *error)
    {
        m_dataPath = m_folder.writeFile("flood.bin", m_data);
        if (m_dataPath.isEmpty()) {
            *error = QStringLiteral("could not write the flood data");
            return false;
        }
        if (m_tcp) {
            m_peer = testsupport::startSystemPython({"-c", kTcpFloodServer, m_dataPath});
            const auto line = testsupport::waitForPeerLine(m_peer.get(), error);
            if (!line)
                return false;
            m_port = quint16(line->toUInt());
            m_ports = std::make_unique<ListedPorts>(QStringList());
            return true;
        }
        if (!m_pty.start(error))
            return false;
        m_ports = std::make_unique<ListedPorts>(QStringList{m_pty.portA()});
        return true;
    }

    // The pane's records: the pty's near end or the server, a plain log.
    void configure(SerialPortWidget &pane) const
    {
        Settings s = SettingsService::defaultPortSettings(m_tcp ? QString() : m_pty.portA());
        if (m_tcp) {
            s.mode = TcpClientMode;
            s.targetHost = QStringLiteral("127.0.0.1");
            s.targetPort = m_port;
        }
        pane.applySettings(s);
        FormatSetting f = plainLogFormat(SettingsService::defaultFormatSettings(), logPath());
        f.ReceiveMsgFormat = m_hex ? HexFormat : TextFormat;
        pane.applyFormatSetting(f);
    }

    // After the pane has opened: the pty writer starts (the server is already writing).
    bool flood()
    {
        if (m_tcp)
            return true;
        m_peer = testsupport::startSystemPython({"-c", kPtyFloodWriter, m_dataPath, m_pty.portB()});
        return m_peer->waitForStarted(5000);
    }

    // After the pane has stopped: the writer may go; true once the peer has ended.
    bool finish()
    {
        if (!m_tcp)
            m_peer->write("go\n");
        return m_peer->waitForFinished(10000);
    }

    // Whether a log body is the flood exactly (hex decoded back), once `extra` (a sent
    // echo on a line of its own) is taken out of it.
    bool logHoldsTheFlood(QByteArray body, const QByteArray &extra = {}) const
    {
        const auto exact = [this](const QByteArray &log) {
            return m_hex ? log.size() == 3 * m_data.size() && QByteArray::fromHex(log) == m_data
                         : log == m_data;
        };
        const qsizetype at = extra.isEmpty() ? -1 : body.indexOf(extra);
        if (at >= 0)
            body.remove(at, extra.size());
        if (exact(body))
            return true;
        // A sent record begins its own line when the log was not at a line start.
        return at > 0 && body.at(at - 1) == '\n' && exact(body.remove(at - 1, 1));
    }

private:
    bool m_tcp;
    bool m_hex;
    QByteArray m_data;
    testsupport::TempFolder m_folder;
    QString m_dataPath;
    testsupport::PtyPair m_pty;
    std::unique_ptr<ListedPorts> m_ports;
    std::unique_ptr<QProcess> m_peer;
    quint16 m_port = 0;
};

} // namespace panetest
