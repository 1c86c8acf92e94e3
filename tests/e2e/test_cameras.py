"""The real viewer, headless, on a catalogue that mixes plain cameras with
today's: HTTPS with a home CA, sign-in from the URL, a redirect, an MJPEG
stream and a camera whose error page must never be shown. The password must
not appear in the log or the console output."""
import os
import shutil
import socket
import subprocess
import tempfile
import unittest
import urllib.request

from vistaro_e2e import ViewerTestCase, wait_for

PASSWORD = "Pa55w0rd-e2e"
NGINX = "/usr/sbin/nginx"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_certificates(d):
    script = """set -e
cd "$1"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out ca.key 2>/dev/null
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=e2e CA" -addext basicConstraints=critical,CA:TRUE
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out cam.key 2>/dev/null
openssl req -new -key cam.key -out cam.csr -subj "/CN=127.0.0.1"
printf 'subjectAltName=IP:127.0.0.1\\n' > ext
openssl x509 -req -in cam.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext -out cam.pem 2>/dev/null
openssl passwd -apr1 '%s' | sed 's/^/cam:/' > htpasswd
""" % PASSWORD
    subprocess.run(["sh", "-c", script, "sh", d], check=True)


@unittest.skipUnless(os.access(NGINX, os.X_OK), "nginx is not installed")
class RealCameras(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "3", "--width", "640", "--height", "480")

    def start_nginx(self, www, certs):
        plain, tls = free_port(), free_port()
        conf = os.path.join(certs, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""daemon off; master_process off; pid %(d)s/nginx.pid; error_log %(d)s/error.log warn;
events { worker_connections 64; }
http {
  types { image/jpeg jpg; }
  access_log %(d)s/access.log;
  client_body_temp_path %(d)s/body; proxy_temp_path %(d)s/proxy; fastcgi_temp_path %(d)s/fcgi;
  uwsgi_temp_path %(d)s/uwsgi; scgi_temp_path %(d)s/scgi;
  server {
    listen 127.0.0.1:%(plain)d; root %(www)s;
    location = /moved.jpg { return 301 https://127.0.0.1:%(tls)d/cam.jpg; }
    location = /gone.jpg { return 404; }
    location /secure/ { auth_basic "cam"; auth_basic_user_file %(d)s/htpasswd; }
  }
  server {
    listen 127.0.0.1:%(tls)d ssl; root %(www)s;
    ssl_certificate %(d)s/cam.pem; ssl_certificate_key %(d)s/cam.key;
    location /secure/ { auth_basic "cam"; auth_basic_user_file %(d)s/htpasswd; }
  }
}
""" % dict(d=certs, www=www, plain=plain, tls=tls))
        self.nginx = subprocess.Popen([NGINX, "-p", certs, "-c", conf], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def up():
            try:
                socket.create_connection(("127.0.0.1", plain), 0.2).close()
                return True
            except OSError:
                if self.nginx.poll() is not None:
                    raise AssertionError("nginx ended: " + open(os.path.join(certs, "error.log")).read())
                return False
        wait_for(up, 10, what="nginx")
        return plain, tls

    def console(self):
        with open(os.path.join(self.workdir, "vistaro.out"), errors="replace") as f:
            return f.read()

    def tearDown(self):
        if getattr(self, "nginx", None) is not None:
            self.nginx.kill()
            self.nginx.wait()
        super().tearDown()
        shutil.rmtree(getattr(self, "certs", ""), ignore_errors=True)

    def test_mixed_catalogue_shows_every_good_camera_and_no_secret(self):
        self.certs = tempfile.mkdtemp(prefix="vistaro-e2e-tls-")
        make_certificates(self.certs)
        www = os.path.join(self.certs, "www")
        os.makedirs(os.path.join(www, "secure"))
        picture = urllib.request.urlopen("http://%s/cam/1.jpg" % self.sim.host, timeout=10).read()
        for name in ("cam.jpg", "secure/cam.jpg"):
            with open(os.path.join(www, name), "wb") as f:
                f.write(picture)
        plain, tls = self.start_nginx(www, self.certs)
        cams = [
            ("Plain", "http://%s/cam/1.jpg" % self.sim.host),
            ("Signed in over TLS", "https://cam:%s@127.0.0.1:%d/secure/cam.jpg" % (PASSWORD, tls)),
            ("Moved to HTTPS", "http://127.0.0.1:%d/moved.jpg" % plain),
            ("Signed in when asked", "http://cam:%s@127.0.0.1:%d/secure/cam.jpg" % (PASSWORD, plain)),
            ("Offline", "http://127.0.0.1:%d/gone.jpg" % plain),
            ("MJPEG only", "http://%s/mjpeg/2.mjpg" % self.sim.host),
        ]
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
            for name, url in cams:
                f.write("%s\n%s\nhttp://example.invalid/\n0.000000\n" % (name, url))
        ca = os.path.join(self.certs, "ca.pem")
        v = self.start("-d0", "-t1", "-u-", "-l+", env={"VISTARO_CA_FILE": ca, "VISTARO_DOWNLOAD_TIMEOUT": "10"})
        v.wait_log_count("about to SaveImageURLToFile", len(cams) + 1, timeout=120)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        log = v.log_text()
        self.assertGreaterEqual(log.count("File downloaded OK"), len(cams) - 1, log[-4000:])
        self.assertIn("HTTP 404 Not Found", log)
        # The offline camera's error page was never kept as its picture.
        self.assertFalse(os.path.exists(os.path.join(self.workdir, "tmp.%04d.img" % 4)))
        for i in (0, 1, 2, 3, 5):
            self.assertTrue(os.path.exists(os.path.join(self.workdir, "tmp.%04d.img" % i)), "camera %d fetched" % i)
        with open(os.path.join(self.workdir, "tmp.0005.img"), "rb") as f:
            self.assertEqual(f.read(2), b"\xff\xd8", "the MJPEG camera's picture is a JPEG")
        self.assertGreaterEqual(log.count("Showing image..."), len(cams) - 1)
        self.assertNotIn(PASSWORD, log)
        self.assertNotIn(PASSWORD, self.console())
        # A restart restores the saved list and prints it: still no secret.
        v = self.start("-d0", "-t1", "-u-", env={"VISTARO_CA_FILE": ca})
        v.wait_log_count("about to SaveImageURLToFile", 1, timeout=60)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        self.assertIn("restoring preference for camera", self.console())
        self.assertIn("cam:***@", self.console())
        self.assertNotIn(PASSWORD, self.console())
        self.assertNotIn(PASSWORD, v.log_text())

    def test_tls_mqtt_and_http_server_libraries_are_mapped_only_when_used(self):
        # OpenSSL with libmosquitto (1.7 MiB resident at load) and
        # libmicrohttpd with gnutls (2.4 MiB) are loaded by the feature that
        # needs them: plain cameras with the page on never map OpenSSL, a TLS
        # camera with the page off maps OpenSSL and no HTTP server.
        def mapped(pid):
            with open("/proc/%d/maps" % pid) as f:
                return {os.path.basename(line.split()[5]).split(".so")[0] for line in f if len(line.split()) >= 6}
        self.certs = tempfile.mkdtemp(prefix="vistaro-e2e-tls-")
        make_certificates(self.certs)
        www = os.path.join(self.certs, "www")
        os.makedirs(os.path.join(www, "secure"))
        with open(os.path.join(www, "cam.jpg"), "wb") as f:
            f.write(urllib.request.urlopen("http://%s/cam/1.jpg" % self.sim.host, timeout=10).read())
        _, tls = self.start_nginx(www, self.certs)
        ca = {"VISTARO_CA_FILE": os.path.join(self.certs, "ca.pem")}
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\nPlain\nhttp://%s/cam/1.jpg\nhttp://example.invalid/\n0.000000\n" % self.sim.host)
        v = self.start("-d0", "-t1", "-u-", "--web=127.0.0.1:%d" % free_port(), env=ca)
        v.wait_log_count("Showing image...", 2, timeout=60)
        libraries = mapped(v.proc.pid)
        self.assertIn("libmicrohttpd", libraries)
        self.assertEqual({"libssl", "libcrypto", "libmosquitto"} & libraries, set())
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        with open(os.path.join(self.workdir, "image.dat"), "a") as f:
            f.write("Over TLS\nhttps://127.0.0.1:%d/cam.jpg\nhttp://example.invalid/\n0.000000\n" % tls)
        v = self.start("-d0", "-t1", "-u-", "-l+", "--web-", env=ca)
        v.wait_log_count("File downloaded OK", 3, timeout=60)
        libraries = mapped(v.proc.pid)
        self.assertIn("libssl", libraries)
        self.assertEqual({"libmicrohttpd", "libgnutls"} & libraries, set())
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

if __name__ == "__main__":
    unittest.main()
