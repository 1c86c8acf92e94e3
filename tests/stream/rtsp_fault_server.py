#!/usr/bin/python3
"""A scripted RTSP peer on 127.0.0.1 playing broken cameras, one per path:

  /nokey          H.264 whose RTP carries only non-key slices, forever
  /closedescribe  answers DESCRIBE, then closes the connection
  /bigsdp         a description of 10,000 lines (as many video tracks)
  /huge           H.264 announcing 20000x20000 pictures (parameter sets in
                  the description and in the stream, then a keyframe)
  /large          the same at 12000x12000
  /garbage        H.264 whose RTP payloads are random bytes
  /mpeg4          a stream in MPEG-4 Part 2, which the viewer does not take

Hostile cameras, sending as fast as the connection takes it:

  /endlesskey     SPS, PPS, then fragment after fragment of one keyframe,
                  never its end
  /endlessslices  slice after slice of one picture (one time stamp, never
                  a marker)
  /endlessmjpeg   one JPEG frame (RTP/JPEG) whose fragments never end
  /garbagefast    random RTP payloads
  /hugedescribe   a DESCRIBE reply announcing Content-Length: 2147483000,
                  then filling it
  /bigstream      a description of 320x240, then parameter sets of
                  8192x8144 inside the stream and a keyframe
  /redirectloop   DESCRIBE answered by a 302 to itself, every time
  /redirectother  DESCRIBE answered by a 302 to the same path on a second
                  listener at 127.0.0.2 ("the other host"), which records
                  every request it gets

RTP goes interleaved over the RTSP connection (the viewer asks for TCP).
Prints "ready PORT OTHERPORT"; ends when its standard input closes.
--log FILE: the other host appends one line per request it gets: the
request line and "auth" when an Authorization header came with it.
"""
import base64
import os
import random
import socket
import struct
import sys
import threading
import time


class Bits:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def ue(self, v):
        v += 1
        n = v.bit_length()
        self.bits += [0] * (n - 1)
        self.u(n, v)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def rbsp(self):
        self.bits.append(1)
        while len(self.bits) % 8:
            self.bits.append(0)
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            out.append(int("".join(map(str, self.bits[i:i + 8])), 2))
        # emulation prevention
        res, zeros = bytearray(), 0
        for b in out:
            if zeros >= 2 and b <= 3:
                res.append(3)
                zeros = 0
            res.append(b)
            zeros = zeros + 1 if b == 0 else 0
        return bytes(res)


def sps(width, height):
    b = Bits()
    b.u(8, 66)  # baseline
    b.u(8, 0)
    b.u(8, 40)
    b.ue(0)  # sps id
    b.ue(0)  # log2_max_frame_num - 4
    b.ue(2)  # poc type
    b.ue(1)  # ref frames
    b.u(1, 0)
    b.ue(width // 16 - 1)
    b.ue(height // 16 - 1)
    b.u(1, 1)  # frame_mbs_only
    b.u(1, 1)  # direct_8x8
    b.u(1, 0)  # cropping
    b.u(1, 0)  # vui
    return b"\x67" + b.rbsp()


def pps():
    b = Bits()
    b.ue(0)
    b.ue(0)
    b.u(1, 0)
    b.u(1, 0)
    b.ue(0)
    b.ue(0)
    b.ue(0)
    b.u(1, 0)
    b.u(2, 0)
    b.se(0)
    b.se(0)
    b.se(0)
    b.u(1, 1)
    b.u(1, 0)
    b.u(1, 0)
    return b"\x68" + b.rbsp()


def sdp(path, width=320, height=240, tracks=1, codec="h264"):
    lines = ["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=fault", "c=IN IP4 127.0.0.1", "t=0 0"]
    for i in range(tracks):
        if codec == "mpeg4":
            lines += ["m=video 0 RTP/AVP 96", "a=rtpmap:96 MP4V-ES/90000", "a=control:track%d" % i]
        elif codec == "mjpeg":
            lines += ["m=video 0 RTP/AVP 26", "a=control:track%d" % i]
        else:
            sets = base64.b64encode(sps(width, height)).decode() + "," + base64.b64encode(pps()).decode()
            lines += ["m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/90000",
                      "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" + sets, "a=control:track%d" % i]
    return "\r\n".join(lines) + "\r\n"


def big_sdp():
    text = sdp("/bigsdp")
    lines = text.split("\r\n")[:-1]
    while len(lines) < 10000:
        lines.append("a=x-filler:%d" % len(lines))
    return "\r\n".join(lines) + "\r\n"


SIZES = {"huge": (20000, 20000), "large": (12000, 12000)}
OTHER = {"port": 0, "log": None}
FAST = ("endlesskey", "endlessslices", "endlessmjpeg", "garbagefast")


class Client(threading.Thread):
    def __init__(self, conn, other=False):
        super().__init__(daemon=True)
        self.conn = conn
        self.other = other
        self.buf = b""
        self.seq = random.randint(0, 65535)

    def request(self):
        while b"\r\n\r\n" not in self.buf:
            data = self.conn.recv(65536)
            if not data:
                return None
            self.buf += data
            # Interleaved data from the client (RTCP) before a request.
            while self.buf.startswith(b"$") and len(self.buf) >= 4:
                n = struct.unpack(">H", self.buf[2:4])[0]
                if len(self.buf) < 4 + n:
                    break
                self.buf = self.buf[4 + n:]
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        n = int(headers.get("content-length", "0"))
        while len(self.buf) < n:
            self.buf += self.conn.recv(65536)
        self.buf = self.buf[n:]
        method, url = lines[0].split(" ")[:2]
        return method, url, headers

    def reply(self, headers, extra="", body=""):
        text = "RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s" % (headers.get("cseq", "0"), extra)
        if body:
            text += "Content-Type: application/sdp\r\nContent-Length: %d\r\n" % len(body.encode())
        self.conn.sendall((text + "\r\n" + body).encode())

    def redirect(self, headers, location):
        self.conn.sendall(("RTSP/1.0 302 Moved\r\nCSeq: %s\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n"
                           % (headers.get("cseq", "0"), location)).encode())

    def rtp(self, payload, marker=True, ts=0, pt=96):
        self.seq = (self.seq + 1) & 0xFFFF
        header = struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | pt, self.seq, ts, 0x1234)
        packet = header + payload
        self.conn.sendall(b"$\x00" + struct.pack(">H", len(packet)) + packet)

    def run(self):
        try:
            self.serve()
        except (OSError, ValueError):
            pass
        finally:
            self.conn.close()

    def serve(self):
        mode = None
        while True:
            r = self.request()
            if r is None:
                return
            method, url, headers = r
            if self.other:
                if OTHER["log"]:
                    with open(OTHER["log"], "a") as f:
                        f.write("%s %s%s\n" % (method, url, " auth" if "authorization" in headers else ""))
                self.reply(headers, "", sdp(url) if method == "DESCRIBE" else "")
                continue
            if mode is None:
                mode = url.split("/")[3].split("?")[0] if url.count("/") >= 3 else ""
                mode = mode.split("/")[0]
            if method == "OPTIONS":
                self.reply(headers, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")
            elif method == "DESCRIBE":
                base = "Content-Base: %s/\r\n" % url.rstrip("/")
                if mode == "redirectloop":
                    self.redirect(headers, url)
                    return
                if mode == "redirectother":
                    path = url.split("/", 3)[3] if url.count("/") >= 3 else ""
                    self.redirect(headers, "rtsp://127.0.0.2:%d/%s" % (OTHER["port"], path))
                    return
                if mode == "hugedescribe":
                    self.conn.sendall(("RTSP/1.0 200 OK\r\nCSeq: %s\r\nContent-Type: application/sdp\r\n"
                                       "Content-Length: 2147483000\r\n\r\n" % headers.get("cseq", "0")).encode())
                    chunk = b"a=x" * 20000
                    end = time.time() + 60
                    while time.time() < end:
                        self.conn.sendall(chunk)
                    return
                if mode == "endlessmjpeg":
                    self.reply(headers, base, sdp(url, codec="mjpeg"))
                elif mode == "bigsdp":
                    self.reply(headers, base, big_sdp())
                elif mode in SIZES:
                    self.reply(headers, base, sdp(url, *SIZES[mode]))
                elif mode == "mpeg4":
                    self.reply(headers, base, sdp(url, codec="mpeg4"))
                else:
                    self.reply(headers, base, sdp(url))
                if mode == "closedescribe":
                    return
            elif method == "SETUP":
                self.reply(headers, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 12345678\r\n")
            elif method == "PLAY":
                self.reply(headers, "Session: 12345678\r\nRange: npt=0.000-\r\n")
                self.stream(mode)
                return
            else:
                self.reply(headers)

    def stream(self, mode):
        ts = 0
        rnd = random.Random(7)
        end = time.time() + 120
        if mode in FAST:
            return self.flood(mode, rnd, end)
        if mode == "bigstream":
            self.rtp(sps(8192, 8144), ts=ts)
            self.rtp(pps(), ts=ts)
            self.rtp(b"\x65\x88\x84" + bytes(rnd.getrandbits(8) for _ in range(500)), ts=ts)
        if mode in SIZES:
            self.rtp(sps(*SIZES[mode]), ts=ts)
            self.rtp(pps(), ts=ts)
            self.rtp(b"\x65\x88\x84" + bytes(rnd.getrandbits(8) for _ in range(500)), ts=ts)
        while time.time() < end:
            ts += 3600
            if mode == "nokey":
                # non-IDR slices: first_mb 0, slice type P
                self.rtp(b"\x41\x9a" + bytes(rnd.getrandbits(8) for _ in range(300)), ts=ts)
            elif mode == "garbage":
                self.rtp(bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 1400))), ts=ts,
                         marker=rnd.random() < 0.3)
            elif mode in SIZES or mode == "bigstream":
                self.rtp(b"\x41\x9a" + bytes(rnd.getrandbits(8) for _ in range(100)), ts=ts)
            else:
                time.sleep(0.04)
                continue
            time.sleep(0.02)


    def flood(self, mode, rnd, end):
        """As fast as the connection takes it, until the peer goes."""
        noise = bytes(rnd.getrandbits(8) for _ in range(65536))
        if mode == "endlesskey":
            self.rtp(sps(320, 240), marker=False)
            self.rtp(pps(), marker=False)
            # FU-A: indicator (type 28), header with the start bit, IDR.
            self.rtp(b"\x7c\x85" + noise[:1400], marker=False)
        offset = 0
        i = 0
        while time.time() < end:
            i += 1
            chunk = noise[(i * 1400) % 60000:(i * 1400) % 60000 + 1400]
            if mode == "endlesskey":
                self.rtp(b"\x7c\x05" + chunk, marker=False)
            elif mode == "endlessslices":
                self.rtp(b"\x65\xb8" + chunk, marker=False)
            elif mode == "endlessmjpeg":
                # RFC 2435 header: offset, type 1, Q 50, 320x240.
                header = struct.pack(">I", offset & 0xFFFFFF) + bytes([1, 50, 40, 30])
                self.rtp(header + chunk, marker=False, pt=26)
                offset += len(chunk)
            else:
                self.rtp(chunk[:rnd.randint(1, 1400)], marker=rnd.random() < 0.3, ts=ts_of(i))


def ts_of(i):
    return (i * 3600) & 0xFFFFFFFF


def serve_other(listener):
    while True:
        conn, _ = listener.accept()
        Client(conn, other=True).start()


def main():
    if "--log" in sys.argv:
        OTHER["log"] = sys.argv[sys.argv.index("--log") + 1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    other = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    other.bind(("127.0.0.2", 0))
    other.listen(16)
    OTHER["port"] = other.getsockname()[1]
    threading.Thread(target=serve_other, args=(other,), daemon=True).start()
    print("ready %d %d" % (listener.getsockname()[1], OTHER["port"]), flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    while True:
        conn, _ = listener.accept()
        Client(conn).start()


if __name__ == "__main__":
    main()
