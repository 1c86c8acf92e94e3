"""The real viewer started from an interactive shell with job control (bash
on a pseudo-terminal): in the background it keeps running, in the
foreground its console reads commands, and moved back to the background it
keeps running again; it is never stopped for reading the terminal."""
import os
import pty
import re
import select
import shutil
import signal
import tempfile
import time
import unittest

from vistaro_e2e import VISTARO, wait_for


def state_of(pid):
    """The process state letter from /proc (T: stopped), or None once gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


class Shell:
    """bash -i on a pseudo-terminal of its own: a real job-control shell."""

    def __init__(self, workdir, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(workdir)
            os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.output = b""

    def send(self, text):
        os.write(self.fd, text.encode())

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    return

    def wait_output(self, pattern, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            m = re.search(pattern, self.output.decode(errors="replace"))
            if m:
                return m
            self.read_for(0.1)
        raise AssertionError("no %r from the shell in: %r" % (pattern, self.output[-2000:]))

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


class BackgroundStart(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vistaro-jobs-")
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")  # no cameras: nothing leaves the machine
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
        env.update({
            "VISTARO_HEADLESS": "1",
            "VISTARO_LOG": "1",
            "VISTARO_SETTINGS_DB": os.path.join(self.workdir, "settings.db"),
            "VISTARO_UPDATE_HOST": "127.0.0.1:9",
            "PS1": "$ ",
            "TERM": "dumb",
        })
        self.shell = Shell(self.workdir, env)
        self.pid = None

    def tearDown(self):
        if self.pid and state_of(self.pid) is not None:
            os.kill(self.pid, signal.SIGKILL)
        self.shell.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def passes(self):
        try:
            with open(os.path.join(self.workdir, "vx.log"), errors="replace") as f:
                return f.read().count(": .\n")
        except FileNotFoundError:
            return 0

    def assert_keeps_running(self, what):
        """Not stopped, and the scheduler makes passes, for a few seconds."""
        start = self.passes()
        end = time.monotonic() + 4
        while time.monotonic() < end:
            self.shell.read_for(0.2)
            self.assertNotEqual(state_of(self.pid), "T", "stopped " + what)
        self.assertGreater(self.passes(), start, "no scheduler passes " + what)

    def test_background_foreground_background(self):
        self.shell.wait_output(r"\$ ", 10)
        self.shell.send("%s -d2 -u- > out.txt 2>&1 &\n" % VISTARO)
        self.shell.send("echo PID=$!\n")
        self.pid = int(self.shell.wait_output(r"PID=(\d+)", 10).group(1))
        wait_for(lambda: self.passes() > 0 or state_of(self.pid) == "T", 20, what="the scheduler's first pass")
        self.assertNotEqual(state_of(self.pid), "T", "stopped at start-up in the background")
        self.assert_keeps_running("in the background")

        # In front, the console reads the terminal.
        self.shell.send("fg\n")
        self.shell.read_for(0.5)
        self.shell.send("h\n")
        out = os.path.join(self.workdir, "out.txt")
        def echoed():
            with open(out, errors="replace") as f:
                return "Command: h" in f.read()
        wait_for(echoed, 10, what="the console's echo")

        # Stopped with ^Z and sent back to the background: running again.
        self.shell.send("\x1a")
        wait_for(lambda: state_of(self.pid) == "T", 10, what="^Z stopping the job")
        self.shell.send("bg\n")
        wait_for(lambda: state_of(self.pid) != "T", 10, what="bg resuming the job")
        self.assert_keeps_running("after going back to the background")

        os.kill(self.pid, signal.SIGTERM)
        wait_for(lambda: state_of(self.pid) in (None, "Z"), 20, what="exit on SIGTERM")


if __name__ == "__main__":
    unittest.main()
