"""Debian's mosquitto broker for the tests: its own config in a temporary
directory, a password file, a free loopback port, optionally TLS with a test
authority made with openssl. Never the system's mosquitto service.

Messages are read back with mosquitto_sub and sent with mosquitto_pub."""
import os
import signal
import subprocess
import time

from vistaro_e2e import free_port, wait_for

MOSQUITTO = "/usr/sbin/mosquitto"
USER, PASSWORD = "box", "s3cret:@%"


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(directory):
    """ca.pem, and server.pem/server.key for 127.0.0.1 signed by it."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Vistaro test CA", cwd=directory)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1", cwd=directory)
    with open(os.path.join(directory, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf", cwd=directory)


def pin_of(cert):
    key = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, check=True,
                         capture_output=True).stdout
    import base64
    import hashlib
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


class Broker:
    def __init__(self, directory, tls=False):
        self.dir = directory
        self.tls = tls
        self.port = free_port()
        self.proc = None
        self.passwords = os.path.join(directory, "passwords")
        subprocess.run(["mosquitto_passwd", "-b", "-c", self.passwords, USER, PASSWORD], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(self.passwords, 0o600)
        if tls:
            make_authority(directory)
        conf = ["listener %d 127.0.0.1" % self.port, "allow_anonymous false",
                "password_file " + self.passwords, "persistence false", "user root"]
        if tls:
            conf += ["cafile " + os.path.join(directory, "ca.pem"),
                     "certfile " + os.path.join(directory, "server.pem"),
                     "keyfile " + os.path.join(directory, "server.key")]
        self.conf = os.path.join(directory, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write("\n".join(conf) + "\n")
        self.start()

    def start(self):
        self.log = open(os.path.join(self.dir, "mosquitto.out"), "a")
        self.proc = subprocess.Popen([MOSQUITTO, "-c", self.conf], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: self._answers(), 20, what="mosquitto on port %d" % self.port)

    def _answers(self):
        if self.proc.poll() is not None:
            raise AssertionError("mosquitto ended: " + open(self.log.name).read())
        import socket
        try:
            socket.create_connection(("127.0.0.1", self.port), 0.5).close()
            return True
        except OSError:
            return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.log.close()
        self.proc = None

    def url(self, password=PASSWORD, scheme=None):
        from urllib.parse import quote
        scheme = scheme or ("mqtts" if self.tls else "mqtt")
        return "%s://%s:%s@127.0.0.1:%d" % (scheme, USER, quote(password, safe=""), self.port)

    def _client(self):
        args = ["-h", "127.0.0.1", "-p", str(self.port), "-u", USER, "-P", PASSWORD]
        if self.tls:
            args += ["--cafile", os.path.join(self.dir, "ca.pem")]
        return args

    def retained(self, topic, wait=2.0):
        """{topic: payload bytes} of the retained messages under topic."""
        out = subprocess.run(["mosquitto_sub"] + self._client()
                             + ["-t", topic, "--retained-only", "-W", str(int(max(1, wait))), "-F", "%t %x"],
                             capture_output=True, timeout=wait + 20)
        found = {}
        for line in out.stdout.decode().splitlines():
            name, _, hexed = line.partition(" ")
            found[name] = bytes.fromhex(hexed)
        return found

    def wait_retained(self, topic, predicate, timeout=20, what=None):
        def check():
            got = self.retained(topic, 1)
            return got if predicate(got) else None
        return wait_for(check, timeout, step=0.2, what=what or "retained " + topic)

    def publish(self, topic, payload, retain=False):
        args = ["mosquitto_pub"] + self._client() + ["-t", topic]
        if retain:
            args.append("-r")
        if isinstance(payload, bytes):
            subprocess.run(args + ["-s"], input=payload, check=True, timeout=20)
        else:
            subprocess.run(args + ["-m", payload], check=True, timeout=20)

    def publish_lines(self, topic, lines):
        """Every line a message, as fast as mosquitto_pub sends them."""
        subprocess.run(["mosquitto_pub"] + self._client() + ["-t", topic, "-l"],
                       input=("\n".join(lines) + "\n").encode(), check=True, timeout=120)
