# A pymodbus server or client for the live decoding test.
#   server <rtu|ascii|tcp> <device-or-port>: serves 100 coils and registers of every kind.
#   client <rtu|ascii|tcp> <device-or-port>: runs a fixed script of reads and writes, one
#   of which is refused with an exception, and prints one line per step.
import logging
import sys

from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer

logging.disable(logging.CRITICAL)
role, variant, where = sys.argv[1], sys.argv[2], sys.argv[3]
framer = {"rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer, "tcp": ModbusSocketFramer}[variant]

if role == "server":
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server import StartSerialServer, StartTcpServer

    block = lambda: ModbusSequentialDataBlock(0, list(range(100)))
    store = ModbusSlaveContext(di=block(), co=block(), hr=block(), ir=block(), zero_mode=True)
    context = ModbusServerContext(slaves=store, single=True)
    print("ready", flush=True)
    if variant == "tcp":
        StartTcpServer(context=context, address=("127.0.0.1", int(where)), framer=framer)
    else:
        StartSerialServer(context=context, framer=framer, port=where, baudrate=115200,
                          timeout=0.05)
else:
    from pymodbus.client import ModbusSerialClient, ModbusTcpClient

    if variant == "tcp":
        client = ModbusTcpClient("127.0.0.1", port=int(where), framer=framer, timeout=3)
    else:
        client = ModbusSerialClient(port=where, framer=framer, baudrate=115200, timeout=3)
    if not client.connect():
        print("no connection", flush=True)
        sys.exit(2)
    unit = 1
    steps = [
        lambda: client.read_holding_registers(0, 10, slave=unit),
        lambda: client.read_coils(3, 12, slave=unit),
        lambda: client.write_register(5, 1234, slave=unit),
        lambda: client.write_registers(10, [1, 2, 3], slave=unit),
        lambda: client.read_input_registers(20, 4, slave=unit),
        lambda: client.write_coil(7, True, slave=unit),
        lambda: client.read_holding_registers(9000, 2, slave=unit),  # refused
    ]
    for step in steps:
        result = step()
        print("error" if result.isError() else "ok", flush=True)
    client.close()
