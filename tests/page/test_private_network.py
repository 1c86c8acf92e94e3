"""Try on a camera whose name does not resolve. The viewer, its cameras, the
browser and a resolver that knows no names run in a network namespace of
the test's own (loopback only), with /etc/resolv.conf pointing at that
resolver: the machine's own resolver is never asked."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from pagetest import PageTestCase, wait_for


class NoSuchNameResolver:
    """DNS on 127.0.0.1:53 (UDP and TCP) answering every question "no such name"."""

    def __init__(self):
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 53))
        self.tcp = socket.socket()
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind(("127.0.0.1", 53))
        self.tcp.listen(8)
        threading.Thread(target=self.serve_udp, daemon=True).start()
        threading.Thread(target=self.serve_tcp, daemon=True).start()

    @staticmethod
    def answer(q):
        if len(q) < 12:
            return None
        # Same id and question; QR, RD and RA set; RCODE 3 (no such name); no records.
        flags = 0x8183 | (q[2] & 0x01) << 8
        return q[:2] + flags.to_bytes(2, "big") + q[4:6] + b"\0\0\0\0\0\0" + q[12:]

    def serve_udp(self):
        while True:
            q, peer = self.udp.recvfrom(512)
            a = self.answer(q)
            if a:
                self.udp.sendto(a, peer)

    def serve_tcp(self):
        while True:
            conn, _ = self.tcp.accept()
            with conn:
                head = conn.recv(2)
                if len(head) < 2:
                    continue
                q = conn.recv(int.from_bytes(head, "big"))
                a = self.answer(q)
                if a:
                    conn.sendall(len(a).to_bytes(2, "big") + a)


class UnresolvableNameTest(PageTestCase):
    box_args = dict(cameras=[])

    @classmethod
    def setUpClass(cls):
        cls.resolver = NoSuchNameResolver()
        super().setUpClass()

    def test_try_on_a_name_that_does_not_resolve(self):
        self.open_page("#pair=" + self.box.code())
        self.wait_js("return document.getElementById('nav').hidden === false", what="paired")
        self.view("cameras")
        self.find("#add-camera").click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the camera form")
        self.find("#f-name").send_keys("Nowhere")
        self.find("#f-url").send_keys("http://camera.example/image.jpg")
        self.find("#try-button").click()
        self.wait_text("#try-text", r"^The name camera\.example does not resolve", timeout=60)
        self.assertEqual(self.find("#cam-save").text, "Add anyway")
        self.assertEqual(self.axe(), [])


class PrivateNetworkTest(unittest.TestCase):
    def test_in_a_network_namespace_of_its_own(self):
        if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
            self.skipTest("needs root, unshare and ip for a private network")
        work = tempfile.mkdtemp(prefix="vistaro-page-net-")
        self.addCleanup(shutil.rmtree, work, True)
        resolv = os.path.join(work, "resolv.conf")
        with open(resolv, "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:2 attempts:1\n")
        script = ('ip link set lo up && mount --bind "$1" /etc/resolv.conf || { echo "no private network"; exit 77; }; '
                  'exec "$2" "$3" inside -v')
        run = subprocess.run(["unshare", "--net", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                              resolv, sys.executable, os.path.abspath(__file__)],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=400, text=True)
        if run.returncode == 77 or "unshare failed" in run.stdout:
            self.skipTest("no private network here: " + run.stdout.strip()[-300:])
        print(run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout[-4000:])


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "inside":
        del sys.argv[1]
        unittest.main(defaultTest="UnresolvableNameTest")
    else:
        unittest.main(defaultTest="PrivateNetworkTest")
