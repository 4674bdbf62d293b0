#!/usr/bin/env python3
"""Whole-program transfer benchmark.

Starts the real client (build/default/tarnwick unless given) in temporary
directories against a scripted index server and scripted sources on
127.0.0.1, and once between two real clients, and prints each figure as a
ratio beside its reference:

  download rate with 1 and 4 sources / the loop's ceiling for that many links
      (one 184,320-byte frame per link per 10 ms cycle and its service time);
  upload goodput / upload bytes on the wire (a scripted downloader that asks
      as the client's own downloads do);
  achieved rate / limit at 50 and 500 bytes/ms over 30 s and the worst 1 s;
  client CPU seconds per MB received beside raw loopback TCP in one process.

Usage: bench/transfer_bench.py [path/to/tarnwick] [--quick]
"""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

BLOCK = 184320
CEILING_PER_LINK = BLOCK / 10.47e-3  # bytes per second: 17.6 MB/s
LOOPBACK = 0x0100007F
QUICK = "--quick" in sys.argv
TICK = os.sysconf("SC_CLK_TCK")


PART = 9728000


def _md4_compress(state, x):
    def rol(v, n):
        v &= 0xFFFFFFFF
        return ((v << n) | (v >> (32 - n))) & 0xFFFFFFFF
    a, b, c, d = state
    for i in (0, 4, 8, 12):
        a = rol(a + ((b & c) | (~b & d)) + x[i], 3)
        d = rol(d + ((a & b) | (~a & c)) + x[i + 1], 7)
        c = rol(c + ((d & a) | (~d & b)) + x[i + 2], 11)
        b = rol(b + ((c & d) | (~c & a)) + x[i + 3], 19)
    for i in (0, 1, 2, 3):
        a = rol(a + ((b & c) | (b & d) | (c & d)) + x[i] + 0x5A827999, 3)
        d = rol(d + ((a & b) | (a & c) | (b & c)) + x[i + 4] + 0x5A827999, 5)
        c = rol(c + ((d & a) | (d & b) | (a & b)) + x[i + 8] + 0x5A827999, 9)
        b = rol(b + ((c & d) | (c & a) | (d & a)) + x[i + 12] + 0x5A827999, 13)
    for i in (0, 2, 1, 3):
        a = rol(a + (b ^ c ^ d) + x[i] + 0x6ED9EBA1, 3)
        d = rol(d + (a ^ b ^ c) + x[i + 8] + 0x6ED9EBA1, 9)
        c = rol(c + (d ^ a ^ b) + x[i + 4] + 0x6ED9EBA1, 11)
        b = rol(b + (c ^ d ^ a) + x[i + 12] + 0x6ED9EBA1, 15)
    return [(s + v) & 0xFFFFFFFF for s, v in zip(state, (a, b, c, d))]


MD4_START = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]


def _md4_finish(state, tail, length):
    tail = tail + b"\x80" + bytes((55 - len(tail)) % 64) + struct.pack("<Q", length * 8)
    for i in range(0, len(tail), 64):
        state = _md4_compress(state, struct.unpack_from("<16I", tail, i))
    return struct.pack("<4I", *state)


def md4(data):
    state = list(MD4_START)
    whole = len(data) // 64 * 64
    for i in range(0, whole, 64):
        state = _md4_compress(state, struct.unpack_from("<16I", data, i))
    return _md4_finish(state, bytes(data[whole:]), len(data))


_zero_parts = {}


def zero_part_hashes(size):
    """The part hashes and the file hash of a file of size zero bytes, as
    the client checks them: MD4 of each 9,728,000-byte part, and the MD4 of
    the part digests (a file of one part has that part's digest as its
    hash). Full parts are alike, so only the full part and the last one
    are hashed, sharing their common prefix of zero blocks."""
    if size in _zero_parts:
        return _zero_parts[size]
    full, last = divmod(size, PART)
    lengths = sorted({PART if full else 0, last})
    zeros = (0,) * 16
    state, done, digest = list(MD4_START), 0, {}
    for n in lengths:
        while done + 64 <= n:
            state = _md4_compress(state, zeros)
            done += 64
        digest[n] = _md4_finish(list(state), bytes(n - done), n)
    parts = ([digest[PART]] * full if full else []) + [digest[last]]
    file_hash = parts[0] if len(parts) == 1 else md4(b"".join(parts))
    _zero_parts[size] = (parts, file_hash)
    return parts, file_hash


def frame(payload):
    return b"\xe3" + struct.pack("<I", len(payload)) + payload


def user_record(port, ip=LOOPBACK):
    # A user hash of its own per address: the same hash is the same user.
    return bytes([ip >> 24 or 0x11]) * 16 + struct.pack("<IHI", ip, port, 0)


class Frames:
    """Reads whole frames from a blocking socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()

    def next(self):
        while True:
            if len(self.buf) >= 5:
                n = struct.unpack_from("<I", self.buf, 1)[0]
                if len(self.buf) >= 5 + n:
                    payload = bytes(self.buf[5:5 + n])
                    del self.buf[:5 + n]
                    return payload[0], payload[1:]
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                return None, None
            self.buf += chunk


def listener(host="127.0.0.1"):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(16)
    return s


def serve(sock, handler):
    def loop():
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            threading.Thread(target=handler, args=(conn,), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()


def bytes_acked(sock):
    # tcpi_bytes_acked: what the other side's kernel took, which a limited
    # reader only takes as fast as it reads once its receive buffer is full.
    info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 232)
    return struct.unpack_from("<Q", info, 120)[0]


class IndexServer:
    """Gives client ID 127.0.0.1, answers every source request with the
    source ports and notes the hash of the first file a client offers."""

    def __init__(self):
        self.sock = listener()
        self.port = self.sock.getsockname()[1]
        self.sources = []
        self.offered = None
        serve(self.sock, self.handle)

    def handle(self, conn):
        frames = Frames(conn)
        while True:
            op, body = frames.next()
            if op is None:
                return
            if op == 0x01:
                conn.sendall(frame(b"\x40" + struct.pack("<I", LOOPBACK)))
            elif op == 25:
                # Each source on an address of its own: one user per address.
                entries = b"".join(struct.pack("<IH", ip, p) for ip, p in self.sources)
                conn.sendall(frame(b"\x42" + body[:16] + bytes([len(self.sources)]) + entries))
            elif op == 21 and len(body) >= 20 and struct.unpack_from("<I", body)[0] > 0:
                self.offered = body[4:20]


class Source:
    """A source that holds the whole file, grants a slot at once and sends
    every requested range once, one 0x46 frame per range."""

    def __init__(self, size, n=1):
        self.size = size
        self.ip = 0x0000007F | (n << 24)
        self.sock = listener("127.0.0.%d" % n)
        self.port = self.sock.getsockname()[1]
        self.links = []
        self.data = memoryview(bytes(BLOCK))
        serve(self.sock, self.handle)

    def handle(self, conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.links.append(conn)
        frames = Frames(conn)
        sent = set()
        try:
            while True:
                op, body = frames.next()
                if op is None:
                    return
                h = body[:16] if op != 0x01 else None
                if op == 0x01:
                    conn.sendall(frame(b"\x4c" + user_record(self.port, self.ip) + struct.pack("<IH", 0, 0)))
                elif op == 0x4F:
                    conn.sendall(frame(b"\x50" + h + b"\x00\x00"))
                elif op == 0x58:
                    conn.sendall(frame(b"\x59" + h + struct.pack("<H", 9) + b"bench.bin"))
                elif op == 0x51:
                    parts, _ = zero_part_hashes(self.size)
                    conn.sendall(frame(b"\x52" + h + struct.pack("<H", len(parts)) + b"".join(parts)))
                elif op == 0x54:
                    conn.sendall(frame(b"\x55"))
                elif op == 0x47:
                    r = struct.unpack_from("<6I", body, 16)
                    for start, end in zip(r[:3], r[3:]):
                        if start >= end or (start, end) in sent:
                            continue
                        sent.add((start, end))
                        while start < end:
                            n = min(BLOCK, end - start)
                            head = b"\x46" + h + struct.pack("<II", start, start + n)
                            conn.sendall(frame(head + self.data[:n]))
                            start += n
        except OSError:
            return


class Client:
    def __init__(self, program, commands, port=None):
        self.dir = tempfile.mkdtemp(prefix="trw-bench-")
        if port is not None:
            # The listener opens at start-up on the saved port: one short run
            # saves it, as a user would with "port" and a restart.
            first = subprocess.Popen([program], cwd=self.dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            first.communicate(("port %d\nq\ny\n" % port).encode(), timeout=60)
        self.proc = subprocess.Popen([program], cwd=self.dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for c in commands:
            self.command(c)

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def cpu(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK

    def written(self):
        # What the client's sockets on its listening port have had taken by
        # the other side (sends are not counted in /proc/PID/io).
        out = subprocess.run(["ss", "-tinH", "( sport = :%d )" % self.port],
                             capture_output=True, text=True).stdout
        return sum(int(w.split(":")[1]) for w in out.split() if w.startswith("bytes_acked:"))

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        subprocess.run(["rm", "-rf", self.dir])


def free_port():
    s = listener()
    p = s.getsockname()[1]
    s.close()
    return p


def start_download(program, server, size, limit=None, extra=()):
    cmds = ["port %d" % free_port(), "n 127.0.0.1 %d" % server.port, "c 1", "line 1000000"]
    if limit is not None:
        cmds.append("dumax %d %d" % (limit, limit))
    cmds += list(extra)
    client = Client(program, cmds)
    time.sleep(1.0)
    client.command("dllink trw7://|file|bench.bin|%d|%s|" % (size, zero_part_hashes(size)[1].hex()))
    return client


def _rx_queues():
    # Bytes each loopback socket's kernel holds that its program has not read
    # yet, by (local, remote) address.
    out = {}
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            out[(fields[1], fields[2])] = int(fields[4].split(":")[1], 16)
    return out


def _proc_addr(addr):
    ip, port = addr
    a = socket.inet_aton(ip)
    return "%08X:%04X" % (struct.unpack("<I", a)[0], port)


def taken(sources):
    """What the client has read from the sources' links: the bytes its kernel
    acknowledged less those still waiting in its receive queues. (The
    acknowledged bytes alone move in window-sized steps once a limited
    reader's receive buffer is full.)"""
    links = [c for s in sources for c in s.links]
    for _ in range(20):
        # The two counts are read apart: taken only when no byte was
        # acknowledged in between.
        before = [bytes_acked(c) for c in links]
        queues = _rx_queues()
        after = [bytes_acked(c) for c in links]
        if before == after:
            break
    total = 0
    for c, acked in zip(links, after):
        try:
            key = (_proc_addr(c.getpeername()), _proc_addr(c.getsockname()))
        except OSError:
            continue
        total += acked - queues.get(key, 0)
    return total


def download_run(program, nsources, warm, seconds, limit=None):
    size = 2000000000
    server = IndexServer()
    sources = [Source(size, 2 + i) for i in range(nsources)]
    server.sources = [(s.ip, s.port) for s in sources]
    client = start_download(program, server, size, limit)
    deadline = time.time() + 30
    while sum(len(s.links) for s in sources) < nsources and time.time() < deadline:
        time.sleep(0.1)
    time.sleep(warm)
    links = sum(len(s.links) for s in sources)
    b0, c0, t0 = taken(sources), client.cpu(), time.time()
    windows = []
    last_b, last_t = b0, t0
    while time.time() - t0 < seconds:
        time.sleep(1.0)
        b, t = taken(sources), time.time()
        windows.append((b - last_b) / (t - last_t))
        last_b, last_t = b, t
    b1, c1, t1 = taken(sources), client.cpu(), time.time()
    client.stop()
    return (b1 - b0) / (t1 - t0), windows, (c1 - c0) / (max(b1 - b0, 1) / 1e6), links


def complete_run(program, size):
    """A whole download from one scripted source: it must pass the client's
    check against the file hash and land in the incoming directory."""
    server = IndexServer()
    source = Source(size, 2)
    server.sources = [(source.ip, source.port)]
    client = start_download(program, server, size)
    target = os.path.join(client.dir, "incoming", "bench.bin")
    t0 = time.time()
    done = None
    while time.time() - t0 < 120:
        if os.path.exists(target) and os.path.getsize(target) == size:
            done = time.time() - t0
            break
        time.sleep(0.05)
    same = done is not None and open(target, "rb").read() == bytes(size)
    client.stop()
    return done, same


def raw_loopback_cpu(mb):
    # A plain reader process on one loopback link, as plain as TCP gets.
    srv = listener()
    port = srv.getsockname()[1]
    script = (
        "import socket,resource,sys\n"
        "s=socket.create_connection(('127.0.0.1',%d))\n"
        "buf=bytearray(1<<20);n=0\n"
        "r0=resource.getrusage(resource.RUSAGE_SELF)\n"
        "while True:\n"
        "  k=s.recv_into(buf)\n"
        "  if not k: break\n"
        "  n+=k\n"
        "r1=resource.getrusage(resource.RUSAGE_SELF)\n"
        "print((r1.ru_utime+r1.ru_stime-r0.ru_utime-r0.ru_stime)/(n/1e6))\n" % port)
    reader = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE)
    conn, _ = srv.accept()
    chunk = bytes(1 << 20)
    for _ in range(mb):
        conn.sendall(chunk)
    conn.close()
    return float(reader.communicate()[0])


class Downloader:
    """Asks a real client for a file as the client's own downloads do: three
    ranges of 184,320 bytes, and when the first is complete the others move
    down and a new third is asked for. Counts what arrives twice."""

    def __init__(self, port, hash_, size):
        self.conn = socket.create_connection(("127.0.0.1", port))
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.hash, self.size = hash_, size
        self.wire = self.data = self.twice = 0
        self.have = bytearray(size // BLOCK + 1)

    def run(self, seconds):
        c, frames = self.conn, Frames(self.conn)
        c.sendall(frame(b"\x01\x10" + user_record(4662) + struct.pack("<IH", 0, 0)))
        c.sendall(frame(b"\x54"))
        nxt = 0
        ranges = []
        got = {}
        deadline = time.time() + seconds
        while time.time() < deadline:
            op, body = frames.next()
            if op is None:
                break
            if op == 0x55:
                while len(ranges) < 3 and nxt < self.size:
                    ranges.append((nxt, min(nxt + BLOCK, self.size)))
                    nxt += BLOCK
                self.request(ranges)
            elif op == 0x57:
                c.sendall(frame(b"\x54"))
            elif op == 0x46:
                start, end = struct.unpack_from("<II", body, 16)
                self.wire += len(body) + 6
                self.data += end - start
                key = start // BLOCK
                done = got.get(key, 0)
                if self.have[key]:
                    self.twice += end - start
                got[key] = done + end - start
                if start + (end - start) >= min((key + 1) * BLOCK, self.size):
                    self.have[key] = 1
                if ranges and self.have[ranges[0][0] // BLOCK]:
                    ranges.pop(0)
                    if nxt < self.size:
                        ranges.append((nxt, min(nxt + BLOCK, self.size)))
                        nxt += BLOCK
                    if ranges:
                        self.request(ranges)
        c.close()

    def request(self, ranges):
        r = list(ranges) + [(0, 0)] * (3 - len(ranges))
        self.conn.sendall(frame(b"\x47" + self.hash + struct.pack(
            "<6I", r[0][0], r[1][0], r[2][0], r[0][1], r[1][1], r[2][1])))


def share_dir(size):
    d = tempfile.mkdtemp(prefix="trw-share-")
    with open(os.path.join(d, "shared.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        left = size
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
    return d


def start_sharer(program, server, share, port):
    client = Client(program, ["n 127.0.0.1 %d" % server.port, "a %s" % share, "c 1"], port)
    deadline = time.time() + 60
    while server.offered is None and time.time() < deadline:
        time.sleep(0.2)
    client.port = port
    return client


def upload_run(program, seconds):
    size = 60 * 1000 * 1000
    server = IndexServer()
    share = share_dir(size)
    port = free_port()
    sharer = start_sharer(program, server, share, port)
    if server.offered is None:
        sharer.stop()
        return None
    d = Downloader(sharer.port, server.offered, size)
    d.run(seconds)
    sharer.stop()
    subprocess.run(["rm", "-rf", share])
    return d


def two_clients(program, size):
    server = IndexServer()
    share = share_dir(size)
    port = free_port()
    sharer = start_sharer(program, server, share, port)
    if server.offered is None:
        sharer.stop()
        return None
    server.sources = [(LOOPBACK, sharer.port)]
    w0 = sharer.written()
    getter = Client(program, ["port %d" % free_port(), "n 127.0.0.1 %d" % server.port, "c 1"])
    time.sleep(1.0)
    t0 = time.time()
    getter.command("dllink trw7://|file|copy.bin|%d|%s|" % (size, server.offered.hex()))
    target = os.path.join(getter.dir, "incoming", "copy.bin")
    done = None
    wire = 0
    while time.time() - t0 < 120:
        wire = max(wire, sharer.written() - w0)
        if os.path.exists(target) and os.path.getsize(target) == size:
            done = time.time() - t0
            break
        time.sleep(0.05)
    same = done is not None and open(target, "rb").read() == open(
        os.path.join(share, "shared.bin"), "rb").read()
    getter.stop()
    sharer.stop()
    subprocess.run(["rm", "-rf", share])
    return done, wire, same


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    program = os.path.abspath(args[0] if args else "build/default/tarnwick")
    secs = 5 if QUICK else 10
    limit_secs = 8 if QUICK else 30

    if "--upload-only" in sys.argv:
        return upload_part(program, secs)
    rate1, _, cpu1, links1 = download_run(program, 1, 3, secs)
    print("download, 1 source:   %.1f MB/s = %.3f of the ceiling (%.1f MB/s, %d link)"
          % (rate1 / 1e6, rate1 / CEILING_PER_LINK, CEILING_PER_LINK / 1e6, links1))
    rate4, _, cpu4, links4 = download_run(program, 4, 5, secs)
    print("download, 4 sources:  %.1f MB/s = %.3f of the ceiling for %d links (%.1f MB/s)"
          % (rate4 / 1e6, rate4 / (CEILING_PER_LINK * links4), links4,
             CEILING_PER_LINK * links4 / 1e6))
    done, same = complete_run(program, 20 * 1000 * 1000)
    if done is None:
        print("complete download:    20 MB from 1 source did not complete and verify")
    else:
        print("complete download:    20 MB from 1 source verified and moved in %.2f s, %s"
              % (done, "bytes equal" if same else "BYTES DIFFER"))
    raw = raw_loopback_cpu(400)
    print("client CPU per MB:    %.5f s (1 source), %.5f s (4 sources); raw loopback TCP %.5f s"
          % (cpu1, cpu4, raw))
    for limit in (50, 500):
        rate, windows, _, _ = download_run(program, 1, 6, limit_secs, limit)
        print("limit %3d bytes/ms:   %.3f of the limit over %d s; 1 s windows %.3f to %.3f"
              % (limit, rate / (limit * 1000), limit_secs, min(windows) / (limit * 1000),
                 max(windows) / (limit * 1000)))
    upload_part(program, secs)


def upload_part(program, secs):
    d = upload_run(program, secs)
    if d is None:
        print("upload: the sharing client offered no file")
    else:
        print("upload goodput:       %.4f of the bytes on the wire; sent twice %.2f %% "
              "(%.1f MB/s)" % ((d.data - d.twice) / max(d.wire, 1),
                               100.0 * d.twice / max(d.data, 1), d.data / secs / 1e6))
    r = two_clients(program, 20 * 1000 * 1000)
    if r is None or r[0] is None:
        print("two real clients: the file did not arrive")
    else:
        done, wire, same = r
        print("two real clients:     20 MB in %.2f s = %.1f MB/s, %s; sharer wrote %.4f of "
              "the file size" % (done, 20 / done, "bytes equal" if same else "BYTES DIFFER",
                                 wire / 20e6))


if __name__ == "__main__":
    main()
