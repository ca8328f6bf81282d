"""An RFC 2217 server over pyserial's loop:// port for the pane's tests.

Listens on the loopback address given as its argument, 127.0.0.1 without one (port 0:
any free one), prints the port, serves one client and exits when it leaves. Socket bytes
go through PortManager.filter to the port, the port's bytes back through escape, and the
modem lines are checked every 50 ms: on loop:// CTS follows RTS, DSR follows DTR and DCD
is on.
"""
import select
import socket
import sys
import time

import serial
import serial.rfc2217


class Connection:
    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(30)
    client, _ = listener.accept()
    port = serial.serial_for_url("loop://", baudrate=9600, timeout=0)
    manager = serial.rfc2217.PortManager(port, Connection(client))
    last_check = 0.0
    while True:
        ready, _, _ = select.select([client], [], [], 0.05)
        if ready:
            data = client.recv(65536)
            if not data:
                break
            for byte in manager.filter(data):
                port.write(byte)
        waiting = port.in_waiting
        if waiting:
            client.sendall(b"".join(manager.escape(port.read(waiting))))
        now = time.monotonic()
        if now - last_check >= 0.05:
            manager.check_modem_lines()
            last_check = now
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
