#!/usr/bin/python3
"""Scripted YMODEM peer for the transfer tests (Debian's python3 with pyserial).

  xmodem_peer.py PORT g-receive OUTDIR
      A YMODEM-G receiver: asks with 'G', never acknowledges data blocks, writes the
      file under OUTDIR with the header's name, cut to the header's size.
  xmodem_peer.py PORT send FILE [options]
      A YMODEM sender (1024-byte blocks, CRC) that can misbehave on purpose:
      --name NAME          name in the header (default: the file's name)
      --declare N          size in the header (default: the file's size)
      --stx-header         send the header in a 1024-byte block
      --repeat-block K     send block K twice, as if its ACK was lost
      --skip-block K       never send block K (the next one is out of step)
      --cancel-after K     send CAN CAN after block K was acknowledged
      --repeat-eot         send EOT again after it was acknowledged
      --second-file        offer a second file instead of ending the batch; the receiver
                           must refuse it with the cancel sequence
      --eot-before-header  write a stray EOT and the header in one write
      --expect-cancel      the receiver must answer the end of the file with a cancel
Exit 0 when every answer was the expected one, 1 otherwise (reason on stderr).
"""
import binascii
import os
import sys
import time

import serial

SOH, STX, EOT, ACK, NAK, CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18


def fail(why):
    sys.stderr.write(why + "\n")
    sys.exit(1)


def read_byte(port, timeout=10.0):
    port.timeout = timeout
    b = port.read(1)
    if not b:
        fail("timed out waiting for a byte")
    return b[0]


def expect(port, wanted, what):
    got = read_byte(port)
    if got != wanted:
        fail("%s: expected 0x%02x, got 0x%02x" % (what, wanted, got))


def expect_cancel(port):
    rest = port.read(16)
    if rest != bytes([CAN] * 8 + [8] * 8):
        fail("expected the cancel sequence, got %r" % rest)


def frame(number, data):
    crc = binascii.crc_hqx(data, 0)
    start = SOH if len(data) == 128 else STX
    return bytes([start, number & 0xFF, 0xFF - (number & 0xFF)]) + data + bytes([crc >> 8, crc & 0xFF])


def header(name, size, length=128):
    content = name + b"\0" + str(size).encode() + b"\0"
    return content + b"\0" * (length - len(content))


def read_block(port):
    start = read_byte(port, 20.0)
    if start == EOT:
        return None, None
    if start not in (SOH, STX):
        fail("expected a block, got 0x%02x" % start)
    length = 128 if start == SOH else 1024
    rest = b""
    port.timeout = 10.0
    while len(rest) < length + 4:
        chunk = port.read(length + 4 - len(rest))
        if not chunk:
            fail("block cut short")
        rest += chunk
    number, complement, data, trailer = rest[0], rest[1], rest[2:2 + length], rest[2 + length:]
    if number + complement != 0xFF:
        fail("bad block number complement")
    if binascii.crc_hqx(data, 0) != (trailer[0] << 8 | trailer[1]):
        fail("bad CRC on block %d" % number)
    return number, data


def g_receive(port, outdir):
    port.write(b"G")
    number, data = read_block(port)
    if number != 0:
        fail("expected the header block")
    name, _, rest = data.partition(b"\0")
    size = int(rest.split(b"\0")[0].split()[0])
    port.write(bytes([ACK]) + b"G")
    body = b""
    expected = 1
    while True:
        number, data = read_block(port)
        if number is None:
            break
        if number != expected & 0xFF:
            fail("block %d out of step" % number)
        expected += 1
        body += data
    port.write(bytes([ACK]) + b"G")
    number, data = read_block(port)
    if number != 0 or data.strip(b"\0"):
        fail("expected the end of the batch")
    port.write(bytes([ACK]))
    port.flush()
    with open(os.path.join(outdir, os.path.basename(name.decode())), "wb") as f:
        f.write(body[:size])


def send(port, path, opts):
    with open(path, "rb") as f:
        content = f.read()
    name = opts.get("name", os.path.basename(path)).encode()
    declared = int(opts.get("declare", len(content)))
    expect(port, ord("C"), "request")
    noise = bytes([EOT]) if "eot-before-header" in opts else b""
    port.write(noise + frame(0, header(name, declared, 1024 if "stx-header" in opts else 128)))
    expect(port, ACK, "header ACK")
    expect(port, ord("C"), "data request")
    blocks = [content[i:i + 1024] for i in range(0, len(content), 1024)]
    for k, data in enumerate(blocks, start=1):
        if str(k) == opts.get("skip-block"):
            continue
        data = data + b"\x1a" * (1024 - len(data))
        port.write(frame(k, data))
        if opts.get("skip-block") and k == int(opts["skip-block"]) + 1:
            expect_cancel(port)
            return
        expect(port, ACK, "ACK of block %d" % k)
        if str(k) == opts.get("repeat-block"):
            port.write(frame(k, data))
            expect(port, ACK, "ACK of the repeated block")
        if str(k) == opts.get("cancel-after"):
            port.write(bytes([CAN, CAN]))
            port.flush()
            return
    port.write(bytes([EOT]))
    if "expect-cancel" in opts:
        expect(port, NAK, "NAK of a short file's first EOT")
        port.write(bytes([EOT]))
        expect_cancel(port)
        return
    expect(port, ACK, "EOT ACK")
    expect(port, ord("C"), "next header request")
    if "repeat-eot" in opts:
        port.write(bytes([EOT]))
        expect(port, ACK, "ACK of the repeated EOT")
        expect(port, ord("C"), "request after the repeated EOT")
    if "second-file" in opts:
        port.write(frame(0, header(b"second.bin", 10)))
        expect_cancel(port)
        return
    port.write(frame(0, bytes(128)))
    expect(port, ACK, "ACK of the last header")
    port.flush()


def main():
    port = serial.Serial(sys.argv[1], 115200, timeout=10)
    mode = sys.argv[2]
    if mode == "g-receive":
        g_receive(port, sys.argv[3])
    elif mode == "send":
        opts = {}
        args = sys.argv[4:]
        i = 0
        while i < len(args):
            key = args[i][2:]
            if key in ("stx-header", "repeat-eot", "second-file", "expect-cancel",
                       "eot-before-header"):
                opts[key] = True
                i += 1
            else:
                opts[key] = args[i + 1]
                i += 2
        send(port, sys.argv[3], opts)
    else:
        fail("unknown mode " + mode)
    time.sleep(0.2)
    sys.exit(0)


main()
