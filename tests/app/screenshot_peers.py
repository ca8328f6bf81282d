# Loopback peers for the picture runs; each prints "ready" once it listens, then one line
# per request it is asked, in order.
#   modbus <port>: a Modbus RTU server over TCP (unit 1, holding registers 0-0x11); each
#                  read prints "read <address> <count>", each write "write <address> <values>".
#   at <port>:     answers AT, AT+VER? and AT+CSQ as a modem does; prints each line it gets.
import logging
import socket
import sys

logging.disable(logging.CRITICAL)
role, port = sys.argv[1], int(sys.argv[2])

if role == "modbus":
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.server import StartTcpServer

    class LoggedBlock(ModbusSequentialDataBlock):
        # The server reads a written register back for its answer: that read is no request.
        echo = None

        def getValues(self, address, count=1):
            if self.echo == (address, count):
                self.echo = None
            else:
                print("read %d %d" % (address, count), flush=True)
            return super().getValues(address, count)

        def setValues(self, address, values):
            listed = values if isinstance(values, list) else [values]
            print("write %d %s" % (address, ",".join(str(v) for v in listed)), flush=True)
            self.echo = (address, len(listed))
            return super().setValues(address, values)

    plain = lambda: ModbusSequentialDataBlock(0, [0] * 0x12)
    store = ModbusSlaveContext(di=plain(), co=plain(), ir=plain(),
                               hr=LoggedBlock(0, list(range(0x12))), zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)
    print("ready", flush=True)
    StartTcpServer(context=context, address=("127.0.0.1", port), framer=ModbusRtuFramer)
elif role == "at":
    answers = {b"AT": b"OK\r\n", b"AT+VER?": b"+VER:1.2.0\r\nOK\r\n",
               b"AT+CSQ": b"+CSQ: 23\r\nOK\r\n"}
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    print("ready", flush=True)
    while True:
        link, _ = server.accept()
        pending = b""
        while True:
            chunk = link.recv(4096)
            if not chunk:
                break
            pending += chunk
            while b"\r\n" in pending:
                line, pending = pending.split(b"\r\n", 1)
                print(line.decode("latin-1"), flush=True)
                link.sendall(answers.get(line, b"ERROR\r\n"))
        link.close()
