#!/usr/bin/env python3
"""Instruction-set code lives in imaging/simd/ alone: no other C or C++ file
includes an intrinsics header, uses an intrinsic type or function, picks an
instruction set by attribute (target, target_clones) or changes optimisation
by pragma. Per-file compile options in CMake take the pragma's place.

Usage: check_simd.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

ALLOWED = "imaging/simd/"
PATTERNS = [
    (re.compile(r"#\s*include\s*<\w*intrin\.h>|#\s*include\s*<arm_neon\.h>"), "intrinsics header"),
    (re.compile(r"\b_mm(256|512)?_\w+\s*\(|\b__m(128|256|512)[id]?\b"), "intrinsic"),
    (re.compile(r"\bv(ld|st)[1-4]q?_\w+\s*\(|\b(u?int|float)\d+x\d+_t\b"), "NEON intrinsic"),
    (re.compile(r"target_clones|__attribute__\s*\(\(\s*target\s*\(|\[\[gnu::target"), "instruction-set attribute"),
    (re.compile(r"#\s*pragma\s+(GCC|clang)\s+(optimize|target)"), "optimisation pragma"),
]


def sources(root):
    try:
        out = subprocess.run(["git", "ls-files", "*.cpp", "*.h", "*.c"], cwd=root,
                             capture_output=True, text=True, check=True).stdout
        return [line for line in out.splitlines() if line]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for dirpath, dirnames, names in os.walk(root):
            dirnames[:] = [d for d in dirnames if not d.startswith(("build", "."))]
            found += [os.path.relpath(os.path.join(dirpath, n), root)
                      for n in names if n.endswith((".cpp", ".h", ".c"))]
        return found


def main():
    root = sys.argv[1]
    bad = []
    files = sources(root)
    for rel in files:
        if rel.startswith(ALLOWED) or rel.startswith("tests/source/"):
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                for pattern, what in PATTERNS:
                    if pattern.search(line):
                        bad.append("%s:%d: %s outside %s: %s" % (rel, number, what, ALLOWED, line.strip()))
    for line in bad:
        print(line)
    if bad:
        return 1
    print("simd: %d files, instruction-set code only in %s" % (len(files), ALLOWED))
    return 0


if __name__ == "__main__":
    sys.exit(main())
