# Prints the mapping of one of Python's codecs as lines "<bytes hex> <code point hex> <bytes of
# encoding that code point hex>": every single byte and every two-byte sequence (lead 81-FE,
# trail 40-FE) that decodes to exactly one character, plus, with "four", the GB18030
# four-byte sequences of the Basic Multilingual Plane and a sample above it.
import sys

codec = sys.argv[1]
four = len(sys.argv) > 2 and sys.argv[2] == "four"

def emit(seq, out):
    try:
        text = seq.decode(codec)
    except UnicodeDecodeError:
        return
    if len(text) != 1:
        return
    try:
        canon = text.encode(codec).hex()
    except UnicodeEncodeError:
        canon = "-"
    out.append("%s %x %s" % (seq.hex(), ord(text), canon))

out = []
for b in range(256):
    emit(bytes([b]), out)
for lead in range(0x81, 0xFF):
    for trail in range(0x40, 0xFF):
        emit(bytes([lead, trail]), out)
if four:
    for lead in list(range(0x81, 0x85)) + [0x90, 0x95, 0xE3]:
        for b2 in range(0x30, 0x3A):
            for b3 in range(0x81, 0xFF):
                for b4 in range(0x30, 0x3A):
                    emit(bytes([lead, b2, b3, b4]), out)
sys.stdout.write("\n".join(out) + "\n")
