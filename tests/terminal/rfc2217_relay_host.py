"""The host's end of a live relay for the pane's tests: pyserial's RFC 2217 port manager
serving a real serial device (a pty end), joined to the relay through the cloud
stand-in's tap (a loopback TCP port whose connection is the host's end of one relay).

Arguments: the tap's port and the serial device. Prints "joined" once connected, serves
until the relay closes, then exits.
"""
import select
import socket
import sys
import time

import serial
import serial.rfc2217


class PtySerial(serial.Serial):
    """A pty has no modem lines: setting DTR, RTS or Break and reading CTS, DSR, RI or
    DCD fail with ENOTTY there, and are taken as done and as off."""

    def _quietly(self, update):
        try:
            update()
        except OSError:
            pass

    def _update_dtr_state(self):
        self._quietly(super()._update_dtr_state)

    def _update_rts_state(self):
        self._quietly(super()._update_rts_state)

    def _update_break_state(self):
        self._quietly(super()._update_break_state)

    def _line(self, name):
        try:
            return getattr(serial.Serial, name).fget(self)
        except OSError:
            return False

    cts = property(lambda self: self._line("cts"))
    dsr = property(lambda self: self._line("dsr"))
    ri = property(lambda self: self._line("ri"))
    cd = property(lambda self: self._line("cd"))


class Connection:
    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


def main():
    tap = int(sys.argv[1])
    device = sys.argv[2]
    client = socket.create_connection(("127.0.0.1", tap), timeout=30)
    client.setblocking(True)
    port = PtySerial(device, baudrate=9600, timeout=0)
    manager = serial.rfc2217.PortManager(port, Connection(client))
    print("joined", flush=True)
    last_check = 0.0
    while True:
        ready, _, _ = select.select([client, port.fileno()], [], [], 0.05)
        if client in ready:
            data = client.recv(65536)
            if not data:
                break
            payload = bytearray()
            for byte in manager.filter(data):
                payload += byte
            if payload:
                port.write(bytes(payload))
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
