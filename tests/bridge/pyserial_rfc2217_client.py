# pyserial's RFC 2217 client against the test's server: one line per step on
# stdout; waits for a line on stdin before reading the modem lines a second time.
import sys, time, serial, serial.rfc2217 as rfc
out = lambda *a: print(*a, flush=True)
s = serial.serial_for_url("rfc2217://127.0.0.1:%s" % sys.argv[1], baudrate=19200,
                          bytesize=7, parity="E", stopbits=2, timeout=3)
out("opened")
s.baudrate = 57600
out("baud", s.baudrate)
s.dtr = False
s.rts = False
out("lines")
s.send_break(0.05)
out("break")
s.reset_input_buffer()
out("purged")
s.write(b"\x01\xff\x02\xff\xff")
out("echo", s.read(5).hex())
try:
    s.cts
    out("cts without a notification")
except serial.SerialException as e:
    out("modem:", e)
s.rfc2217_send_subnegotiation(rfc.SET_MODEMSTATE_MASK, b"\xf0")
time.sleep(0.6)
out("lines", int(s.cts), int(s.dsr), int(s.ri), int(s.cd))
out("change")
sys.stdin.readline()
time.sleep(0.6)
out("lines", int(s.cts), int(s.dsr), int(s.ri), int(s.cd))
try:
    s.baudrate = 1200
    out("1200 accepted")
except ValueError as e:
    out("refused:", e)
s.close()
out("closed")
