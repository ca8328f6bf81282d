#pragma once

// The far ends a round trip of one connection mode reaches: a socat pty pair, a TCP server,
// a bound UDP socket or pyserial's RFC 2217 server, on loopback addresses other than
// 127.0.0.1, so that a pane dialling a new pane's host reaches none of them; and the ports
// a server or UDP pane is to take. A test that includes this defines
// PELORIN_TERMINAL_TEST_DIR (the RFC 2217 server's folder).
#include "port/port_settings.h"
#include "support/test_support.h"
#include "terminal/rfc2217_loop_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

struct ModePeers
{
    testsupport::PtyPair pty;
    QTcpServer tcp;
    QUdpSocket udp;
    rfc2217test::LoopServer rfc2217;
    // The host a client dials and the port it dials, or the port a server or UDP pane
    // takes; the local port of a UDP client.
    QString host;
    quint16 port = 0;
    quint16 localPort = 0;
    QString error;

    bool start(int mode)
    {
        host = mode == UdpClientMode       ? QStringLiteral("127.0.0.78")
               : mode == Rfc2217ClientMode ? QStringLiteral("127.0.0.79")
                                           : QStringLiteral("127.0.0.77");
        switch (mode) {
        case SerialPortMode:
            return pty.start(&error);
        case TcpClientMode:
            if (!tcp.listen(QHostAddress(host)))
                return fail(tcp.errorString());
            port = tcp.serverPort();
            return true;
        case UdpClientMode:
            if (!udp.bind(QHostAddress(host), 0))
                return fail(udp.errorString());
            port = udp.localPort();
            localPort = testsupport::freeLoopbackUdpPort();
            return true;
        case Rfc2217ClientMode:
            rfc2217 = rfc2217test::startLoopServer(host);
            port = rfc2217.port;
            return port != 0 || fail(rfc2217.error);
        case TcpServerMode:
            port = testsupport::freeLoopbackTcpPort();
            return true;
        case UdpServerMode:
            port = testsupport::freeLoopbackUdpPort();
            return true;
        default:
            return true;
        }
    }

    // The RFC 2217 server ends when its one client has left.
    bool serverEnded() { return !rfc2217.process || rfc2217.process->waitForFinished(10000); }

private:
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
};
