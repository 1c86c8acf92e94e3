#!/usr/bin/python3
"""A loopback RTSP server for the stream tests: GStreamer's RTSP server, its
H.264 and H.265 mounts fed from outside by ffmpeg (MPEG-TS over TCP into the
media's pipeline), so that a client joins a running stream in the middle of
a keyframe interval, as with a real camera.

Mounts on the open port:
  /h264    1280x720, 25 fps, a keyframe every 2 s, frame number drawn
  /h265    the same in H.265, at 10 fps (still a keyframe every 2 s)
  /mjpeg   640x480 MJPEG, 10 fps
  /still   a still grey scene with a little sensor noise (H.264)
  /interlaced  as /h264, but interlaced (two fields a frame, top first)
  /resize  GStreamer's ball, its size changing every 3 s (640x360, 1280x720)
and on the second port, Digest sign-in (user "viewer", password "s3cret"):
  /secure  H.264 as /h264

With --record DIR, the H.264 and H.265 streams are also written to
DIR/h264.ts and DIR/h265.ts as sent, for reference decodes. --only h264,secure
feeds just those mounts.

Prints "ready OPEN_PORT SECURE_PORT" once it serves; ends on SIGTERM or when
its standard input closes.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
USER, PASSWORD = "viewer", "s3cret"


# The frame number as bit blocks over a strip of the picture: cheap to
# draw, read back exactly from a scaled screenshot.
COUNTER_VF = ("split[a][b];[b]crop=640:40:0:0,format=gray,geq=lum='if(mod(floor(N/pow(2,floor(X/40))),2),255,0)'"
              ",format=yuv420p[c];[a][c]overlay=0:0")


def free_tcp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def feeder(codec, port, record, size="1280x720", source="testsrc2", extra_vf="", rate=25, interlaced=False):
    """ffmpeg encoding a test picture with its frame number to MPEG-TS over TCP."""
    vf = "drawtext=fontfile=%s:text='%%{n}':fontsize=72:x=40:y=40:box=1:boxcolor=black:fontcolor=white" % FONT
    if extra_vf:
        vf = extra_vf
    encoder = {
        # One slice a picture: the parser in the server's pipeline puts the
        # parameter sets before every keyframe slice, which would cut a
        # many-slice keyframe apart.
        "h264": ["-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-x264-params", "sliced-threads=0",
                 "-threads", "2", "-pix_fmt", "yuv420p"],
        "h265": ["-c:v", "libx265", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
                 "-x265-params", "log-level=error:repeat-headers=1"],
    }[codec]
    # TCP: a lost datagram would break the very keyframes the tests check.
    target = "tcp://127.0.0.1:%d?listen=1" % port
    out = ["-f", "mpegts", target]
    if record:
        out = ["-map", "0:v", "-f", "tee",
               "[f=mpegts]%s|[f=mpegts:flush_packets=1]%s" % (target, os.path.join(record, codec + ".ts"))]
    source_rate = rate
    if interlaced:
        # Two fields a frame from a source at twice the rate, top field
        # first, coded as interlaced (as 1080i cameras send).
        source_rate = 2 * rate
        vf += ",tinterlace=interleave_top,fieldorder=tff"
        encoder = encoder + ["-flags", "+ilme+ildct", "-x264opts", "interlaced=1:tff=1"]
    cmd = (["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi",
            "-i", "%s%ssize=%s:rate=%d" % (source, ":" if "=" in source else "=", size, source_rate), "-vf", vf]
           + encoder + ["-g", str(2 * rate), "-keyint_min", str(2 * rate), "-sc_threshold", "0", "-bf", "0",
                        "-b:v", "2M"] + out)
    return subprocess.Popen(cmd, stdin=subprocess.DEVNULL)


def listening(port):
    """Whether something listens on 127.0.0.1:port (a feeder waiting for its pipeline)."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                return True
    return False


def factory(launch, shared=True):
    f = GstRtspServer.RTSPMediaFactory()
    f.set_launch(launch)
    f.set_shared(shared)
    # The pipeline keeps running between clients: a later client joins
    # wherever the stream is.
    f.set_stop_on_disconnect(False)
    f.set_suspend_mode(GstRtspServer.RTSPSuspendMode.NONE)
    return f


def feed_launch(port, codec):
    parse = {"h264": "h264parse config-interval=-1 ! rtph264pay", "h265": "h265parse config-interval=-1 ! rtph265pay"}
    return ("( tcpclientsrc host=127.0.0.1 port=%d do-timestamp=true "
            "! tsdemux ! %s name=pay0 pt=96 config-interval=-1 )" % (port, parse[codec]))


def watcher(url):
    """A client that stays: the media keeps playing, so every test client
    joins a stream already under way (packets copied, nothing decoded)."""
    return subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "quiet", "-rtsp_transport", "tcp", "-i", url,
                             "-c", "copy", "-f", "null", "-"], stdin=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", default="")
    parser.add_argument("--only", default="h264,h265,still,secure",
                        help="the fed mounts to run (fewer encoders on a busy machine)")
    parser.add_argument("--h264-size", default="1280x720", help="the picture size of /h264 (benchmarks)")
    parser.add_argument("--counter", action="store_true",
                        help="/h264 carries its frame number as 16 bit blocks across its top 40 rows "
                             "(black 0, white 1, 40 pixels each, lowest bit left), for read-back from a screen")
    args = parser.parse_args()
    Gst.init(None)

    ports = {name: free_tcp_port() for name in ("h264", "h265", "still", "secure", "interlaced")}
    wanted = args.only.split(",")
    start = {
        "h264": lambda: feeder("h264", ports["h264"], args.record, size=args.h264_size,
                               extra_vf=COUNTER_VF if args.counter else ""),
        # H.265 is the costly encoder: 10 pictures a second, still a
        # keyframe every 2 s.
        "h265": lambda: feeder("h265", ports["h265"], args.record, rate=10),
        "still": lambda: feeder("h264", ports["still"], "", size="640x360", source="color=c=gray",
                                extra_vf="drawbox=x=100:y=80:w=200:h=150:color=white:t=fill,noise=alls=4:allf=t"),
        "secure": lambda: feeder("h264", ports["secure"], ""),
        "interlaced": lambda: feeder("h264", ports["interlaced"], "", interlaced=True),
    }
    feeders = [start[name]() for name in wanted]

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    mounts = server.get_mount_points()
    mounts.add_factory("/h264", factory(feed_launch(ports["h264"], "h264")))
    mounts.add_factory("/h265", factory(feed_launch(ports["h265"], "h265")))
    mounts.add_factory("/still", factory(feed_launch(ports["still"], "h264")))
    mounts.add_factory("/interlaced", factory(feed_launch(ports["interlaced"], "h264")))
    # The picture's size changes every 3 s (640x360, 1280x720, ...): the
    # encoder sends new parameter sets in the middle of the stream.
    resize = factory("( videotestsrc is-live=true pattern=ball ! capsfilter name=size "
                     "caps=video/x-raw,format=I420,width=640,height=360,framerate=25/1 "
                     "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 sliced-threads=false threads=1 "
                     "! h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96 config-interval=-1 )")

    def resizing(_factory, media):
        size = media.get_element().get_by_name("size")
        state = {"big": False}

        def toggle():
            state["big"] = not state["big"]
            w, h = (1280, 720) if state["big"] else (640, 360)
            size.set_property("caps", Gst.Caps.from_string(
                "video/x-raw,format=I420,width=%d,height=%d,framerate=25/1" % (w, h)))
            return True
        GLib.timeout_add(3000, toggle)
    resize.connect("media-configure", resizing)
    mounts.add_factory("/resize", resize)
    mounts.add_factory("/mjpeg", factory(
        "( videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=640,height=480,framerate=10/1 "
        "! jpegenc quality=90 ! rtpjpegpay name=pay0 pt=26 )"))
    server.attach(None)

    secure = GstRtspServer.RTSPServer()
    secure.set_address("127.0.0.1")
    secure.set_service("0")
    auth = GstRtspServer.RTSPAuth()
    auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
    token = GstRtspServer.RTSPToken()
    token.set_string("media.factory.role", "user")
    auth.add_digest(USER, PASSWORD, token)
    secure.set_auth(auth)
    guarded = factory(feed_launch(ports["secure"], "h264"))
    guarded.add_role_from_structure(Gst.Structure.from_string(
        "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
    secure.get_mount_points().add_factory("/secure", guarded)
    secure.attach(None)

    loop = GLib.MainLoop()

    def stop(*_):
        loop.quit()
        return False

    signal.signal(signal.SIGTERM, lambda *_: GLib.idle_add(stop))
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN | GLib.IO_ERR, stop)
    open_port, secure_port = server.get_bound_port(), secure.get_bound_port()
    watched = ["rtsp://127.0.0.1:%d/%s" % (open_port, m) for m in ("h264", "h265", "still")]
    watched.append("rtsp://%s:%s@127.0.0.1:%d/secure" % (USER, PASSWORD, secure_port))
    watched.append("rtsp://127.0.0.1:%d/interlaced" % open_port)
    names = ("h264", "h265", "still", "secure", "interlaced")
    fed = [(url, ports[name]) for url, name in zip(watched, names) if name in wanted]
    watchers = {}
    started = time.monotonic()

    def tend():
        # Each watcher joins once its feeder listens, and again should it end.
        for url, port in fed:
            w = watchers.get(url)
            if (w is None or w.poll() is not None) and (w is not None or listening(port)):
                watchers[url] = watcher(url)
        if started is not None and len(watchers) == len(fed) and time.monotonic() - started > 1.5:
            print("ready %d %d" % (open_port, secure_port), flush=True)
            return stop_announcing()
        return True

    def stop_announcing():
        nonlocal started
        started = None
        return True

    GLib.timeout_add(200, tend)
    try:
        loop.run()
    finally:
        feeders += list(watchers.values())
        for p in feeders:
            p.terminate()
        for p in feeders:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()


if __name__ == "__main__":
    main()
