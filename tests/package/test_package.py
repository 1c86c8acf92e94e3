"""The Debian package, built from this build directory and used unpacked.

The package is built with CPack into a temporary directory, its contents and
control data are checked, lintian must report no error, and it is unpacked
with dpkg -x into a temporary root where the unpacked program runs (its
version, its usage text, a short headless run on simulated cameras with the
installed pictures) and systemd-analyze verifies the unpacked unit. Nothing
is installed on this machine.

The display-device checks of the KMS/DRM driver run the program in a mount
namespace of their own, with a made-up /dev/dri.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import vistaro_e2e  # noqa: E402
from vistaro_e2e import BUILD, SOURCE, ViewerTestCase  # noqa: E402

# The unpacked program must find its pictures by itself.
os.environ.pop("VISTARO_GRAPHICS_ROOT", None)


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.strip().split("=", 1)[1]
    raise AssertionError("no project version in CMakeCache.txt")


def run(cmd, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.STDOUT)
    kw.setdefault("stdin", subprocess.DEVNULL)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 300)
    return subprocess.run(cmd, **kw)


class Built:
    """The package, built once for every test here, and unpacked."""
    tmp = None
    deb = None
    root = None

    @classmethod
    def get(cls):
        if cls.deb is None:
            for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps"):
                if shutil.which(tool) is None:
                    raise unittest.SkipTest("%s is missing (scripts/install-deps.sh test installs it)" % tool)
            cls.tmp = tempfile.mkdtemp(prefix="vistaro-package-")
            out = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                       "-B", os.path.join(cls.tmp, "out")], cwd=BUILD)
            debs = [f for f in os.listdir(os.path.join(cls.tmp, "out")) if f.endswith(".deb")] \
                if os.path.isdir(os.path.join(cls.tmp, "out")) else []
            if out.returncode != 0 or len(debs) != 1:
                raise AssertionError("cpack failed (%d):\n%s" % (out.returncode, out.stdout))
            cls.deb = os.path.join(cls.tmp, "out", debs[0])
            cls.root = os.path.join(cls.tmp, "root")
            os.mkdir(cls.root)
            unpacked = run(["dpkg", "-x", cls.deb, cls.root])
            if unpacked.returncode != 0:
                raise AssertionError("dpkg -x failed:\n" + unpacked.stdout)
        return cls

    @classmethod
    def cleanup(cls):
        if cls.tmp and not os.environ.get("VISTARO_KEEP_E2E"):
            shutil.rmtree(cls.tmp, ignore_errors=True)


def tearDownModule():
    Built.cleanup()


class Package(unittest.TestCase):
    def setUp(self):
        self.built = Built.get()

    def test_file_name_contents_and_control(self):
        version = project_version()
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(self.built.deb), "vistaro_%s_%s.deb" % (version, arch))

        listing = run(["dpkg-deb", "-c", self.built.deb])
        self.assertEqual(listing.returncode, 0, listing.stdout)
        entries = {}
        for line in listing.stdout.splitlines():
            fields = line.split(None, 5)
            entries[fields[5].lstrip(".").rstrip("/")] = fields[0]
        pictures = ["/usr/share/vistaro/graphics/%s/%s" % (d, f)
                    for d in ("common", "photo")
                    for f in os.listdir(os.path.join(SOURCE, "assets", "graphics", d)) if f.endswith(".png")]
        self.assertGreater(len(pictures), 5)
        expected = {
            "/usr/bin/vistaro": "-rwxr-xr-x",
            "/usr/lib/vistaro/vistaro-media": "-rwxr-xr-x",
            "/usr/share/vistaro/Vistaro.roku.png": "-rw-r--r--",
            "/usr/share/man/man1/vistaro.1.gz": "-rw-r--r--",
            "/usr/share/doc/vistaro/copyright": "-rw-r--r--",
            "/usr/share/doc/vistaro/changelog.gz": "-rw-r--r--",
            "/usr/share/doc/vistaro/examples/image.dat": "-rw-r--r--",
            "/usr/lib/systemd/system/vistaro.service": "-rw-r--r--",
        }
        expected["/usr/share/doc/vistaro/examples/README"] = "-rw-r--r--"
        expected.update({p: "-rw-r--r--" for p in pictures})
        # The web page's files, also built into the program.
        page = os.path.join(SOURCE, "web", "page")
        expected.update({"/usr/share/vistaro/web/" + f: "-rw-r--r--" for f in os.listdir(page)})
        self.assertIn("/usr/share/vistaro/web/index.html", expected)
        for path, mode in expected.items():
            self.assertEqual(entries.get(path), mode, path)
        # Only the viewer and its data: no test programs, tools or build paths.
        for path in entries:
            self.assertTrue(path == "" or path.startswith("/usr"), path)
            self.assertNotIn("camsim", path)
            self.assertNotIn(BUILD, path)
        files = [p for p, mode in entries.items() if not mode.startswith("d")]
        self.assertEqual(sorted(files), sorted(expected))

        control = run(["dpkg-deb", "-f", self.built.deb]).stdout
        self.assertRegex(control, r"(?m)^Version: %s$" % re.escape(version))
        depends = re.search(r"(?m)^Depends: (.*)$", control).group(1)
        # Library packages computed from the program's links, not listed by hand.
        for lib in ("libsdl2-2.0-0", "libjpeg62-turbo", "libgif7", "libsqlite3-0", "libc6", "libmicrohttpd12",
                    "libqrencode4"):
            self.assertIn(lib, depends)
        self.assertIn("adduser", depends)
        # The media process's libraries come in through its own links.
        for lib in ("libavformat", "libavcodec", "libswscale", "libseccomp2"):
            self.assertIn(lib, depends)
        scripts = run(["dpkg-deb", "--ctrl-tarfile", self.built.deb], stdout=subprocess.PIPE, text=False)
        names = run(["tar", "-t"], input=scripts.stdout, text=False, stdin=None).stdout.decode()
        for script in ("postinst", "prerm", "postrm"):
            self.assertIn("./" + script, names.split())

    def test_lintian_reports_no_error(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is missing (scripts/install-deps.sh test installs it)")
        out = run(["lintian", "--fail-on", "error", self.built.deb])
        self.assertEqual(out.returncode, 0, out.stdout)
        self.assertNotRegex(out.stdout, r"(?m)^E: ")

    def test_unit_is_hardened_disabled_and_verifies(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is missing (the systemd package has it)")
        unit_dir = os.path.join(self.built.root, "usr", "lib", "systemd", "system")
        unit = os.path.join(unit_dir, "vistaro.service")
        with open(unit) as f:
            text = f.read()
        for setting in ("User=vistaro", "WorkingDirectory=/var/lib/vistaro", "ReadWritePaths=/var/lib/vistaro",
                        "VISTARO_SETTINGS_DB=/var/lib/vistaro/settings.db", "VISTARO_FULLSCREEN=1",
                        "VISTARO_VIDEO_DRIVER=kmsdrm", "Restart=on-failure", "RestartSec=",
                        "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "NoNewPrivileges=yes",
                        "ExecStart=/usr/bin/vistaro", "WantedBy=multi-user.target"):
            self.assertIn(setting, text)
        # Disabled by default: the package carries no enablement link.
        listing = run(["dpkg-deb", "-c", self.built.deb]).stdout
        self.assertNotIn(".wants/", listing)

        # systemd-analyze looks up the unit's binary, its man page and the
        # units it names in the unpacked root: give it the system's units too.
        root = tempfile.mkdtemp(prefix="vistaro-unit-", dir=self.built.tmp)
        shutil.copytree(self.built.root, root, dirs_exist_ok=True, symlinks=True)
        for name in os.listdir("/usr/lib/systemd/system"):
            target = os.path.join(root, "usr", "lib", "systemd", "system", name)
            if not os.path.lexists(target):
                source = os.path.join("/usr/lib/systemd/system", name)
                if os.path.isdir(source) and not os.path.islink(source):
                    shutil.copytree(source, target, symlinks=True)
                else:
                    shutil.copy(source, target, follow_symlinks=False)
        env = dict(os.environ, MANPATH=os.path.join(root, "usr", "share", "man"))
        out = run(["systemd-analyze", "verify", "--root=" + root, "vistaro.service"], env=env, cwd=root)
        # Unknown keys and bad values are only warnings: nothing may be said.
        self.assertEqual((out.returncode, out.stdout.strip()), (0, ""))

    def test_man_page_covers_options_variables_and_keys(self):
        page = run(["gzip", "-dc", os.path.join(self.built.root, "usr", "share", "man", "man1", "vistaro.1.gz")]).stdout
        if shutil.which("man"):
            out = run(["man", "--warnings", "-l", "-"], input=page, stdin=None,
                      env=dict(os.environ, MANWIDTH="80"), stderr=subprocess.PIPE)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stderr.strip(), "")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        # Every option, variable and key of the README is in the page.
        options = set(re.findall(r"^\| `(-[a-z])", readme, re.M))
        variables = set(re.findall(r"^\| `(VISTARO_[A-Z_]+)`", readme, re.M))
        self.assertGreater(len(options), 10)
        self.assertGreater(len(variables), 8)
        plain = page.replace("\\-", "-")
        for name in sorted(options | variables | {"--version", "-h", "SIGTERM", "image.dat", "inactive.dat",
                                                   "vx.log", "settings.db", "Escape", "Space", "Page Down"}):
            self.assertIn(name, plain)


class UnpackedProgram(ViewerTestCase):
    """The unpacked /usr/bin/vistaro, away from the checkout's assets."""
    camsim_args = ("--no-faults", "--cameras", "4", "--width", "640", "--height", "360")

    def setUp(self):
        self.built = Built.get()
        super().setUp()
        # The help logo must come from the package, not the working directory.
        os.remove(os.path.join(self.workdir, "Vistaro.roku.png"))
        self.program = os.path.join(self.built.root, "usr", "bin", "vistaro")
        self.env = {"HOME": self.workdir, "XDG_CONFIG_HOME": os.path.join(self.workdir, "config")}

    def test_version_and_usage(self):
        out = run([self.program, "--version"], cwd=self.workdir, env=dict(os.environ, **self.env))
        self.assertEqual((out.returncode, out.stdout), (0, "vistaro %s\n" % project_version()))
        self.assertEqual(os.listdir(os.path.join(self.workdir)).count("vx.log"), 0, "--version writes nothing")
        out = run([self.program, "-h"], cwd=self.workdir, env=dict(os.environ, **self.env))
        self.assertEqual(out.returncode, 0)
        self.assertIn("\nUsage:\n  Vistaro <options>\n", out.stdout)

    def test_headless_run_uses_the_installed_pictures(self):
        vistaro_e2e.VISTARO = self.program
        try:
            v = self.start("-d3", "-u-", env=dict(self.env))
            v.wait_log_count("Showing image...", 1, timeout=40)
            # The menu's and the help dialog's pictures, and the logo.
            for key in ("menu", "select", "info", "select"):
                v.key(key)
                v.snapshot()
            v.key("exit")
            self.assertEqual(v.wait_exit(30), 0)
        finally:
            vistaro_e2e.VISTARO = os.path.join(BUILD, "program", "vistaro")
        log = v.log_text()
        share = os.path.join(self.built.root, "usr", "share", "vistaro")
        self.assertIn("pictures from %s/graphics" % share, log)
        self.assertNotIn("cannot load picture", log)
        self.assertNotIn(os.path.join(SOURCE, "assets"), log)


    def test_stream_camera_is_read_by_the_installed_media_process(self):
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tests", "stream", "rtsp_fault_server.py")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            port = int(server.stdout.readline().split()[1])
            with open(os.path.join(self.workdir, "image.dat"), "w") as f:
                f.write("1.000000\n")
                for path in ("nokey", "mpeg4"):
                    f.write("Stream %s\nrtsp://127.0.0.1:%d/%s\nhttp://127.0.0.1:9/page.html\n0.000000\n"
                            % (path, port, path))
            vistaro_e2e.VISTARO = self.program
            try:
                v = self.start("-d2", "-u-", "-n-", env=dict(self.env, VISTARO_DOWNLOAD_TIMEOUT="6"))
                helper = os.path.join(self.built.root, "usr", "lib", "vistaro", "vistaro-media")
                found = []

                def media_running():
                    for task in os.listdir("/proc/%d/task" % v.proc.pid):
                        try:
                            with open("/proc/%d/task/%s/children" % (v.proc.pid, task)) as f:
                                found.extend(os.readlink("/proc/%s/exe" % c) for c in f.read().split())
                        except OSError:
                            pass
                    return helper in found
                vistaro_e2e.wait_for(media_running, 30, step=0.2, what="the installed media process")
                v.wait_log_count("/mpeg4: stream codec mpeg4 is not supported", 1, timeout=40)
                v.key("exit")
                self.assertEqual(v.wait_exit(30), 0)
            finally:
                vistaro_e2e.VISTARO = os.path.join(BUILD, "program", "vistaro")
        finally:
            server.stdin.close()
            server.stdout.close()
            server.terminate()
            server.wait()


class KmsDrmDevice(unittest.TestCase):
    """VISTARO_VIDEO_DRIVER=kmsdrm with a made-up /dev/dri (mount namespace)."""

    def run_kmsdrm(self, setup, user=None):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare for a private /dev")
        work = tempfile.mkdtemp(prefix="vistaro-kms-")
        self.addCleanup(shutil.rmtree, work, True)
        os.chmod(work, 0o755)
        for d in ("upper", "work", "cwd"):
            os.mkdir(os.path.join(work, d))
        os.chmod(os.path.join(work, "cwd"), 0o777)
        # A copy the other user may run whatever the build directory's modes.
        program = os.path.join(work, "vistaro")
        shutil.copy(os.path.join(BUILD, "program", "vistaro"), program)
        os.chmod(program, 0o755)
        drop = "setpriv --reuid=%s --regid=%s --clear-groups " % user if user else ""
        script = ("mount -t overlay overlay -o lowerdir=/dev,upperdir={w}/upper,workdir={w}/work /dev && "
                  "rm -rf /dev/dri && mkdir /dev/dri && {setup} && cd {w}/cwd && exec {drop}{prog} -u-"
                  ).format(w=work, setup=setup, drop=drop, prog=program)
        env = dict(os.environ, VISTARO_VIDEO_DRIVER="kmsdrm", VISTARO_HEADLESS="1", HOME=work,
                   VISTARO_SETTINGS_DB=os.path.join(work, "cwd", "settings.db"), VISTARO_UPDATE_HOST="127.0.0.1:9")
        out = run(["unshare", "-m", "--propagation", "private", "sh", "-c", script], env=env, timeout=60)
        if "unshare failed" in out.stdout or "mount: " in out.stdout:
            self.skipTest("no private mount namespace here: " + out.stdout.strip())
        return out

    def test_missing_device_gives_a_clear_message(self):
        out = self.run_kmsdrm("true")
        self.assertEqual(out.returncode, 1, out.stdout)
        self.assertIn("cannot start the display: no display device for KMS/DRM: /dev/dri has no card node",
                      out.stdout)

    def test_device_not_permitted_gives_a_clear_message(self):
        out = self.run_kmsdrm("touch /dev/dri/card0 && chmod 0600 /dev/dri/card0", user=("nobody", "nogroup"))
        self.assertEqual(out.returncode, 1, out.stdout)
        self.assertIn("the display device is not permitted (/dev/dri/card0: Permission denied); "
                      "the user running Vistaro must be in the group that owns it, usually \"video\"", out.stdout)


if __name__ == "__main__":
    unittest.main()
