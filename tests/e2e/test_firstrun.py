"""The first run's way in: the address the box prints, shows and puts in its
QR code, with the viewer in a network namespace of the test's own making (a
container bridge beside the home network's interface, or loopback alone);
no real interface is ever touched."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from vistaro_e2e import VISTARO, wait_for


def can_make_namespaces():
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        return False
    probe = subprocess.run(["unshare", "--net", "sh", "-c", "ip link add t0 type bridge && ip link add v0 type veth peer name v1"],
                           capture_output=True)
    return probe.returncode == 0


class NamespacedViewer:
    """The viewer started inside `unshare --net` after a setup script."""

    def __init__(self, workdir, setup):
        self.workdir = workdir
        env = dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(workdir, "settings.db"), VISTARO_HEADLESS="1",
                   VISTARO_SCREEN="640x360", VISTARO_LOG="1", VISTARO_UPDATE_HOST="127.0.0.1:9")
        env.pop("DISPLAY", None)
        with open(os.path.join(workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
        self.out = open(os.path.join(workdir, "vistaro.out"), "w+")
        script = "set -e\nip link set lo up\n" + setup + '\nexec "$@"\n'
        self.proc = subprocess.Popen(["unshare", "--net", "sh", "-c", script, "sh", VISTARO, "--web=8080", "-d1", "-u-"],
                                     cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT)

    def output(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


# A home network's interface (a veth end standing in for wlan0) and a
# container bridge made first, so that it comes first in the system's list.
HOME_AND_DOCKER = """
ip link add docker0 type bridge
ip addr add 172.17.0.1/16 dev docker0
ip link set docker0 up
ip link add wlan0 type veth peer name wlan0peer
ip addr add 192.168.50.2/24 dev wlan0
ip link set wlan0 up
ip link set wlan0peer up
ip route add default via 192.168.50.1 dev wlan0
"""

# No default route: the ordinary interface, not the bridge.
NO_ROUTE = """
ip link add docker0 type bridge
ip addr add 172.17.0.1/16 dev docker0
ip link set docker0 up
ip link add eth1 type veth peer name eth1peer
ip addr add 10.20.30.40/24 dev eth1
ip link set eth1 up
ip link set eth1peer up
"""


@unittest.skipUnless(can_make_namespaces(), "needs root, unshare, ip, bridges and veth pairs")
class PageAddress(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vistaro-firstrun-")
        self.viewer = None

    def tearDown(self):
        if self.viewer:
            self.viewer.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def run_with(self, setup):
        self.viewer = NamespacedViewer(self.workdir, setup)
        wait_for(lambda: "Pairing code:" in self.viewer.output() or self.viewer.proc.poll() is not None, 30,
                 what="the pairing code")
        self.assertIsNone(self.viewer.proc.poll(), self.viewer.output())
        time.sleep(0.5)
        return self.viewer.output()

    def test_the_default_route_names_the_address_and_the_others_are_listed(self):
        out = self.run_with(HOME_AND_DOCKER)
        self.assertIn("Web page at http://192.168.50.2:8080/", out)
        self.assertIn("Web page also at http://172.17.0.1:8080/", out)
        self.assertNotIn("no network", out)

    def test_without_a_route_an_ordinary_interface_comes_before_a_container_bridge(self):
        out = self.run_with(NO_ROUTE)
        self.assertIn("Web page at http://10.20.30.40:8080/", out)
        self.assertIn("Web page also at http://172.17.0.1:8080/", out)

    def test_loopback_alone_is_said_plainly(self):
        out = self.run_with("")
        self.assertIn("Web page at http://127.0.0.1:8080/", out)
        self.assertIn("This box is on no network yet", out)
        self.assertNotIn("also at", out)


if __name__ == "__main__":
    unittest.main()
