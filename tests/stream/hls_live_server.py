"""A live HLS camera on loopback for the tests: ffmpeg's HLS muxer writes a
sliding playlist of one-second segments of a moving pattern (25 frames a
second) into a folder of its own, and an HTTP server on 127.0.0.1 serves it.

    /live.m3u8, /segN.ts   the camera as ffmpeg writes it
    /hostile.m3u8          the same playlist; once a line "hostile" comes on
                           standard input, its newest segment is a data:
                           address (a refused scheme)

Prints "ready PORT" once the playlist lists three segments; ends (with
ffmpeg) when standard input closes. --size WxH: another picture size
(benchmarks)."""
import argparse
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--size", default="640x360")
args = parser.parse_args()
folder = tempfile.mkdtemp(prefix="vistaro-hls-live-")
hostile = threading.Event()
ffmpeg = subprocess.Popen(
    ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % args.size,
     "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-keyint_min", "25",
     "-sc_threshold", "0", "-bf", "0", "-f", "hls", "-hls_time", "1", "-hls_list_size", "5",
     "-hls_flags", "delete_segments+temp_file", "-hls_segment_filename", os.path.join(folder, "seg%d.ts"),
     os.path.join(folder, "live.m3u8")])


def playlist():
    try:
        with open(os.path.join(folder, "live.m3u8")) as f:
            return f.read()
    except OSError:
        return ""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path in ("/live.m3u8", "/hostile.m3u8"):
            text = playlist()
            if path == "/hostile.m3u8" and hostile.is_set():
                text += "#EXTINF:1.000000,\ndata:video/mp2t;base64,R0dH\n"
            self.reply(text.encode(), "application/vnd.apple.mpegurl")
            return
        name = os.path.basename(path)
        if name.startswith("seg") and name.endswith(".ts"):
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    self.reply(f.read(), "video/mp2t")
                return
            except OSError:
                pass
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
try:
    deadline = time.monotonic() + 30
    while playlist().count(".ts") < 3 and time.monotonic() < deadline and ffmpeg.poll() is None:
        time.sleep(0.1)
    if playlist().count(".ts") < 3:
        print("failed: ffmpeg wrote no live playlist", flush=True)
        sys.exit(1)
    print("ready %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        if line.strip() == "hostile":
            hostile.set()
finally:
    server.shutdown()
    ffmpeg.terminate()
    ffmpeg.wait()
    shutil.rmtree(folder, ignore_errors=True)
