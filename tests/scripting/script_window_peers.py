# Peers for the example scripts of the Scripts window, on the far end of a pty pair.
#   modem <device> <ok|gmr-error|gmr-silent>: an AT modem with echo on. AT -> OK,
#     AT+GMR -> a version line and OK (ERROR, or no answer at all), AT+CSQ -> +CSQ: 17,0
#     and OK. Prints "got <command>" for every command line it reads.
#   modbus <device>: a pymodbus RTU client; prints one line per request.
#   pinger <device>: sends PING in three ways and prints what came back for each.
import logging
import sys
import time

logging.disable(logging.CRITICAL)
role, device = sys.argv[1], sys.argv[2]

if role == "modem":
    import serial

    mode = sys.argv[3]
    port = serial.Serial(device, 115200, timeout=0.05)
    print("ready", flush=True)
    pending = b""
    while True:
        chunk = port.read(4096)
        if not chunk:
            continue
        port.write(chunk)  # echo on
        pending += chunk
        while b"\r" in pending:
            line, _, pending = pending.partition(b"\r")
            command = line.strip().decode("ascii", "replace")
            print("got " + command, flush=True)
            if command == "AT":
                port.write(b"\r\nOK\r\n")
            elif command == "AT+GMR":
                if mode == "gmr-error":
                    port.write(b"\r\nERROR\r\n")
                elif mode == "ok":
                    port.write(b"\r\nPelorin test modem 1.0\r\n\r\nOK\r\n")
            elif command == "AT+CSQ":
                port.write(b"\r\n+CSQ: 17,0\r\n\r\nOK\r\n")
            else:
                port.write(b"\r\nERROR\r\n")

elif role == "modbus":
    from pymodbus.client import ModbusSerialClient
    from pymodbus.framer.rtu_framer import ModbusRtuFramer

    client = ModbusSerialClient(port=device, framer=ModbusRtuFramer, baudrate=115200, timeout=3)
    if not client.connect():
        print("no connection", flush=True)
        sys.exit(2)

    def show(name, result):
        if result.isError():
            code = getattr(result, "exception_code", None)
            print(name, "exception", code if code is not None else "none", flush=True)
        elif hasattr(result, "registers"):
            print(name, *result.registers, flush=True)
        else:
            print(name, result.address, result.value, flush=True)

    show("read16", client.read_holding_registers(0, 16, slave=1))
    show("write", client.write_register(5, 1234, slave=1))
    show("readback", client.read_holding_registers(5, 1, slave=1))
    show("read126", client.read_holding_registers(0, 126, slave=1))
    show("input", client.read_input_registers(0, 1, slave=1))
    client.close()

elif role == "pinger":
    import serial

    port = serial.Serial(device, 115200, timeout=3)
    print("ready", flush=True)

    def answer():
        got = port.read(6)
        print(repr(got), flush=True)

    port.write(b"PING\r\n")
    answer()
    port.write(bytes(range(0, 50)) + b"x" * 50 + b"PING\r\n")  # 100 bytes of noise first
    answer()
    port.write(b"PI")
    port.flush()
    time.sleep(0.3)
    port.write(b"NG\r\n")
    answer()
    # Nothing else may come back.
    port.timeout = 0.5
    print("rest " + repr(port.read(100)), flush=True)
