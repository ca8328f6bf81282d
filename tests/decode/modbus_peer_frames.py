# Builds Modbus requests, responses and exceptions with pymodbus's own framers and prints
# them as one JSON list, so the tests compare our frames with a real peer's. With the
# argument "diagnostics" it prints function 8 requests and their answers instead, which
# carry the same bytes for the echo subfunction.
import json
import sys

from pymodbus.bit_read_message import (ReadCoilsRequest, ReadCoilsResponse,
                                       ReadDiscreteInputsRequest, ReadDiscreteInputsResponse)
from pymodbus.bit_write_message import (WriteMultipleCoilsRequest, WriteMultipleCoilsResponse,
                                        WriteSingleCoilRequest, WriteSingleCoilResponse)
from pymodbus.diag_message import (ReturnBusMessageCountRequest, ReturnBusMessageCountResponse,
                                   ReturnQueryDataRequest, ReturnQueryDataResponse)
from pymodbus.factory import ClientDecoder, ServerDecoder
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.pdu import ExceptionResponse
from pymodbus.register_read_message import (ReadHoldingRegistersRequest,
                                            ReadHoldingRegistersResponse,
                                            ReadInputRegistersRequest,
                                            ReadInputRegistersResponse,
                                            ReadWriteMultipleRegistersRequest,
                                            ReadWriteMultipleRegistersResponse)
from pymodbus.register_write_message import (WriteMultipleRegistersRequest,
                                             WriteMultipleRegistersResponse,
                                             WriteSingleRegisterRequest,
                                             WriteSingleRegisterResponse)

rtu = ModbusRtuFramer(ClientDecoder())
ascii_ = ModbusAsciiFramer(ClientDecoder())
tcp = ModbusSocketFramer(ClientDecoder())

out = []
tid = [0]


def add(kind, message, unit, function, start=0, quantity=0, values=()):
    message.unit_id = unit
    if kind == "request":  # an answer carries the transaction id of its request
        tid[0] += 1
    message.transaction_id = tid[0]
    # The socket frame first: the serial framers overwrite the transaction id.
    tcp_frame = tcp.buildPacket(message).hex()
    out.append({
        "kind": kind, "unit": unit, "function": function, "start": start,
        "quantity": quantity, "values": list(values), "tid": tid[0], "tcp": tcp_frame,
        "rtu": rtu.buildPacket(message).hex(),
        "ascii": ascii_.buildPacket(message).decode("ascii"),
    })


if sys.argv[1:] == ["diagnostics"]:
    for unit, word in ((1, 0x1234), (17, 0x0000), (247, 0xA5A5)):
        add("request", ReturnQueryDataRequest(word), unit, 8, 0, 0, [word])
        add("response", ReturnQueryDataResponse(word), unit, 8, 0, 0, [word])
    add("request", ReturnBusMessageCountRequest(), 3, 8)
    add("response", ReturnBusMessageCountResponse(0x0102), 3, 8, 0, 0, [0x0102])
    print(json.dumps(out))
    sys.exit(0)

coils = [1, 0, 1, 1, 0, 0, 1, 1, 1, 0]
regs = [10, 65535, 0, 1234]
add("request", ReadCoilsRequest(0x13, 10), 1, 1, 0x13, 10)
add("response", ReadCoilsResponse([bool(v) for v in coils]), 1, 1, 0x13, 10)
add("request", ReadDiscreteInputsRequest(0xC4, 22), 17, 2, 0xC4, 22)
add("response", ReadDiscreteInputsResponse([True, False] * 11), 17, 2, 0xC4, 22)
add("request", ReadHoldingRegistersRequest(0x6B, 3), 17, 3, 0x6B, 3)
add("response", ReadHoldingRegistersResponse(regs[:3]), 17, 3, 0x6B, 3)
add("request", ReadHoldingRegistersRequest(0, 125), 2, 3, 0, 125)
add("response", ReadHoldingRegistersResponse(list(range(125))), 2, 3, 0, 125)
add("request", ReadInputRegistersRequest(8, 1), 247, 4, 8, 1)
add("response", ReadInputRegistersResponse([0x8000]), 247, 4, 8, 1)
add("request", WriteSingleCoilRequest(0xAC, True), 17, 5, 0xAC, 0, [1])
add("response", WriteSingleCoilResponse(0xAC, True), 17, 5, 0xAC, 0, [1])
add("request", WriteSingleRegisterRequest(1, 3), 1, 6, 1, 0, [3])
add("response", WriteSingleRegisterResponse(1, 3), 1, 6, 1, 0, [3])
add("request", WriteMultipleCoilsRequest(0x13, [bool(v) for v in coils]), 1, 15, 0x13, 0, coils)
add("response", WriteMultipleCoilsResponse(0x13, 10), 1, 15, 0x13, 10)
add("request", WriteMultipleRegistersRequest(1, regs), 1, 16, 1, 0, regs)
add("response", WriteMultipleRegistersResponse(1, 4), 1, 16, 1, 4)
add("request", ReadWriteMultipleRegistersRequest(read_address=3, read_count=6,
                                                 write_address=14, write_registers=[255, 255, 255]),
    1, 23, 3, 6)
add("response", ReadWriteMultipleRegistersResponse(list(range(6))), 1, 23, 3, 6)
add("request", ReadHoldingRegistersRequest(0x9000, 2), 5, 3, 0x9000, 2)
add("exception", ExceptionResponse(3, 2), 5, 0x83, 0, 0, [2])
add("request", WriteSingleRegisterRequest(7, 1), 9, 6, 7, 0, [1])
add("exception", ExceptionResponse(6, 4), 9, 0x86, 0, 0, [4])
print(json.dumps(out))
