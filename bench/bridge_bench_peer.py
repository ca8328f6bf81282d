"""Peers of the bridge benchmark: a traffic generator and a counting echo sink.

sink PORT MODE EXPECT: listens on 127.0.0.1:PORT, takes one connection and prints
  "listening" first. MODE "count" reads and counts; "echo" also sends every byte back.
  It prints "done" once EXPECT bytes came (0: never) and ends when the peer closes.
send PORT BYTES BOTH: connects, sends BYTES bytes as fast as the path takes them; with
  BOTH=1 it reads the same number back at the same time. Prints "sent SECONDS" once all
  is sent (and, with BOTH, all came back).
ping PORT COUNT SIZE NEWLINE: COUNT round trips of SIZE bytes each (the last one a newline
  with NEWLINE=1); prints "rtt MEDIAN_MS P99_MS".
"""
import socket
import sys
import threading
import time


def sink(port, mode, expect):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', port))
    server.listen(1)
    print('listening', flush=True)
    conn, _ = server.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    total = 0
    while True:
        chunk = conn.recv(1 << 18)
        if not chunk:
            break
        if mode == 'echo':
            conn.sendall(chunk)
        before, total = total, total + len(chunk)
        if expect and before < expect <= total:
            print('done', total, flush=True)


def send(port, count, both):
    s = socket.create_connection(('127.0.0.1', port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    block = bytes(range(256)) * 256
    back = [0]

    def reader():
        while back[0] < count:
            chunk = s.recv(1 << 18)
            if not chunk:
                break
            back[0] += len(chunk)

    start = time.monotonic()
    thread = threading.Thread(target=reader) if both else None
    if thread:
        thread.start()
    left = count
    while left > 0:
        piece = block if left >= len(block) else block[:left]
        s.sendall(piece)
        left -= len(piece)
    if thread:
        thread.join()
    print('sent', time.monotonic() - start, back[0], flush=True)
    s.close()


def ping(port, count, size, newline):
    s = socket.create_connection(('127.0.0.1', port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    payload = b'p' * (size - 1) + (b'\n' if newline else b'q')
    times = []
    for _ in range(count):
        start = time.perf_counter()
        s.sendall(payload)
        got = 0
        while got < size:
            chunk = s.recv(size - got)
            if not chunk:
                raise SystemExit('closed')
            got += len(chunk)
        times.append((time.perf_counter() - start) * 1000.0)
    times.sort()
    print('rtt', times[len(times) // 2], times[min(len(times) - 1, (len(times) * 99) // 100)],
          flush=True)
    s.close()


if __name__ == '__main__':
    what = sys.argv[1]
    if what == 'sink':
        sink(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
    elif what == 'send':
        send(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1')
    else:
        ping(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == '1')
