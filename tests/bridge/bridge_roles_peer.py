# Peers of the bridge role tests, one line per step on stdout.
#   rfc2217 PORT             pyserial's RFC 2217 client against a bridge serving a pty; waits
#                            for a line on stdin after each step the test checks with stty.
#   modbus-server DEVICE BAUD  pymodbus's RTU server on a serial device.
#   modbus-clients PORT N    N Modbus TCP clients at once, each with reads and writes of its
#                            own and a request refused with an exception.
#   modbus-serial DEVICE BAUD ROUNDS  pymodbus's own serial client: median time of a read.
#   modbus-tcp PORT ROUNDS   a Modbus TCP client through the gateway: median time of a read.
import logging
import sys
import threading
import time

logging.disable(logging.CRITICAL)
out = lambda *a: print(*a, flush=True)
role = sys.argv[1]


def wait():
    sys.stdin.readline()


if role == "rfc2217":
    import serial

    s = serial.serial_for_url("rfc2217://127.0.0.1:%s" % sys.argv[2], baudrate=19200,
                              bytesize=8, parity="N", stopbits=2, timeout=3)
    out("opened")
    wait()
    s.baudrate = 38400
    s.dtr = False
    s.rts = False
    s.dtr = True
    s.rts = True
    s.send_break(0.05)
    s.reset_input_buffer()
    out("configured")
    wait()
    s.write(b"\x01\xff\x02\xff\xff")
    s.flush()
    out("wrote")
    out("read", s.read(4).hex())
    for name, value in (("bytesize", 7), ("parity", "E")):
        try:
            setattr(s, name, value)
            out(name, "accepted")
        except ValueError as e:
            out(name, "refused:", e)
        # Back to what the port has, so the next attempt changes one thing only.
        s._bytesize, s._parity = 8, "N"
    wait()
    s.close()
    out("closed")

elif role == "modbus-server":
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.server import StartSerialServer

    block = lambda: ModbusSequentialDataBlock(0, list(range(100)))
    store = ModbusSlaveContext(di=block(), co=block(), hr=block(), ir=block(), zero_mode=True)
    context = ModbusServerContext(slaves=store, single=True)
    out("ready")
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=sys.argv[2],
                      baudrate=int(sys.argv[3]), timeout=0.05)

elif role == "modbus-clients":
    from pymodbus.client import ModbusTcpClient

    port, n = int(sys.argv[2]), int(sys.argv[3])
    results = {}
    start = threading.Barrier(n)

    def run(i):
        client = ModbusTcpClient("127.0.0.1", port=port, timeout=5)
        lines = []
        if not client.connect():
            results[i] = ["no connection"]
            return
        start.wait()
        for round_ in range(3):
            r = client.read_holding_registers(10 * i + round_, i + 1, slave=1)
            lines.append("read %s" % ("error" if r.isError() else r.registers))
            r = client.write_register(50 + i, 100 * i + round_, slave=1)
            lines.append("write %s" % ("error" if r.isError() else r.value))
            r = client.read_holding_registers(50 + i, 1, slave=1)
            lines.append("back %s" % ("error" if r.isError() else r.registers))
        r = client.read_holding_registers(9000, 2, slave=1)
        lines.append("illegal %s" % (getattr(r, "exception_code", None)
                                     if r.isError() else r.registers))
        client.close()
        results[i] = lines

    threads = [threading.Thread(target=run, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(n):
        for line in results.get(i, ["missing"]):
            out("client", i, line)
    out("done")

elif role in ("modbus-serial", "modbus-tcp"):
    from pymodbus.client import ModbusSerialClient, ModbusTcpClient
    from pymodbus.framer.rtu_framer import ModbusRtuFramer

    if role == "modbus-serial":
        client = ModbusSerialClient(port=sys.argv[2], framer=ModbusRtuFramer,
                                    baudrate=int(sys.argv[3]), timeout=3)
        rounds = int(sys.argv[4])
    else:
        client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[2]), timeout=3)
        rounds = int(sys.argv[3])
    if not client.connect():
        out("no connection")
        sys.exit(2)
    times = []
    for i in range(rounds):
        t = time.perf_counter()
        r = client.read_holding_registers(i % 50, 10, slave=1)
        times.append(time.perf_counter() - t)
        if r.isError():
            out("error")
            sys.exit(3)
    client.close()
    times.sort()
    out("median_ms %.3f" % (1000 * times[len(times) // 2]))
