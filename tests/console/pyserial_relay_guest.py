# pyserial's RFC 2217 client as a relay guest through the stand-in's tap: sets 19200,
# writes a line with 0xFF bytes, reads what the device sends, and stays until stdin closes
# or says "close". One line per step on stdout.
import sys, serial
out = lambda *a: print(*a, flush=True)
s = serial.serial_for_url("rfc2217://127.0.0.1:%s?ign_set_control" % sys.argv[1],
                          baudrate=19200, timeout=5)
out("opened", s.baudrate)
s.write(b"guest\xff\x00\xff\xffsays hi\n")
s.flush()
out("written")
got = s.read(int(sys.argv[2]))
out("read", got.hex())
sys.stdin.readline()
s.close()
out("closed")
