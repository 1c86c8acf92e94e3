#!/usr/bin/env python3
"""The libraries form a one-way graph, ground floor first:

    core -> {catalogue, net, imaging, platform} -> {update, media} -> {stream, display} -> app -> {ui, web} -> program

A folder may include headers of, and link, only folders on a lower floor.
stream/ (FFmpeg) is the media process's: only stream/ itself and the media
program (program/media_main.cpp) include it, only vistaro-media links it,
and FFmpeg's headers appear nowhere else; the viewer reaches streams
through media/.
Checked twice: on the #include lines of every source file, and on the link
graph CMake itself reports (cmake --graphviz of a fresh configure).

Usage: check_layering.py SOURCE_DIR [--graph]
"""
import os
import re
import subprocess
import sys
import tempfile

FLOORS = {
    "core": 0,
    "catalogue": 1, "net": 1, "imaging": 1, "platform": 1,
    "update": 2, "media": 2,
    "stream": 3, "display": 3,
    "app": 4,
    "ui": 5, "web": 5,
    "program": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
FFMPEG_INCLUDE = re.compile(r'^\s*#\s*include\s+<(libav[a-z]*|libswscale|libswresample|libpostproc)/')
# The only places outside stream/ that may include it.
STREAM_USERS = {os.path.join("program", "media_main.cpp")}
MEDIA_PROGRAM = "vistaro-media"
LIBRARY = re.compile(r"^vistaro_([a-z_]+)$")


def folder_of(path):
    return path.split(os.sep, 1)[0]


def allowed(user, used):
    return user == used or FLOORS[used] < FLOORS[user]


def include_violations(root):
    bad = []
    for top in FLOORS:
        base = os.path.join(root, top)
        for dirpath, _, names in os.walk(base):
            for name in names:
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if FFMPEG_INCLUDE.match(line) and top != "stream":
                            bad.append("%s:%d includes FFmpeg outside stream/" % (rel, number))
                        if m and m.group(1) == "stream" and top != "stream":
                            if rel not in STREAM_USERS:
                                bad.append("%s:%d includes stream/ (the media process's only)" % (rel, number))
                            continue
                        if m and m.group(1) in FLOORS and not allowed(top, m.group(1)):
                            bad.append("%s:%d includes %s/ (floor %d over floor %d)"
                                       % (rel, number, m.group(1), FLOORS[m.group(1)], FLOORS[top]))
    return bad


def link_violations(root):
    with tempfile.TemporaryDirectory(prefix="vistaro-graph-") as build:
        dot = os.path.join(build, "graph.dot")
        subprocess.run(["cmake", "-S", root, "-B", build, "--graphviz=" + dot],
                       check=True, stdout=subprocess.DEVNULL)
        nodes, edges = {}, []
        with open(dot) as f:
            for line in f:
                m = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', line)
                if m:
                    nodes[m.group(1)] = m.group(2)
                m = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
                if m:
                    edges.append((m.group(1), m.group(2)))
    floor_of = {"vistaro": "program", MEDIA_PROGRAM: "program"}
    for node, label in nodes.items():
        m = LIBRARY.match(label)
        if m and m.group(1) in FLOORS:
            floor_of[label] = m.group(1)
    bad = []
    for a, b in edges:
        la, lb = nodes.get(a), nodes.get(b)
        if lb == "vistaro_stream" and la != MEDIA_PROGRAM and la in floor_of:
            bad.append("%s links vistaro_stream (the media program's only)" % la)
            continue
        if la in floor_of and lb and "FFMPEG" in lb and la != "vistaro_stream":
            bad.append("%s links FFmpeg" % la)
        if la in floor_of and lb in floor_of and not allowed(floor_of[la], floor_of[lb]):
            bad.append("%s links %s" % (la, lb))
        if la in floor_of and lb in floor_of and la == lb:
            bad.append("%s links itself" % la)
    return bad


def main():
    root = sys.argv[1]
    bad = include_violations(root)
    if "--graph" in sys.argv:
        bad += link_violations(root)
    for line in bad:
        print(line)
    if bad:
        print("%d layering violation(s)" % len(bad))
        return 1
    print("layering: every include and link goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
