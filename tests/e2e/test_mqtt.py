"""The box on MQTT through the real program, against Debian's mosquitto
started by the test on loopback with a password file (and once with TLS and
a test authority): availability and its will, show and remote by message,
the retained state, camera states and picture, Home Assistant's discovery
configs read back from the broker, a broker that goes away and comes back,
a wrong password, bad messages and a flood of them."""
import json
import os
import re
import subprocess
import time
import unittest

import test_web as tw
from mqtt_broker import Broker, pin_of
from vistaro_e2e import VISTARO, wait_for

BOX = "tv1"
T = "vistaro/" + BOX + "/"


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class MqttCase(tw.WebCase):
    tls = False

    def setUp(self):
        super().setUp()
        self.broker = Broker(self.workdir, tls=self.tls)

    def tearDown(self):
        if self.viewer is not None:
            self.viewer.close()
            self.viewer = None
        self.broker.stop()
        super().tearDown()

    def start_box(self, *args, url=None, env=None):
        return self.start_web("-g1", "--mqtt=" + (url or self.broker.url()), "--mqtt-id=" + BOX, *args,
                              env=env or {})

    def wait_online(self, timeout=30):
        self.broker.wait_retained(T + "availability", lambda m: m.get(T + "availability") == b"online", timeout,
                                  what="availability online")

    def state(self):
        got = self.broker.retained(T + "state")
        return json.loads(got[T + "state"]) if T + "state" in got else None


class Mqtt(MqttCase):
    def test_show_remote_state_and_discovery(self):
        self.start_box()
        self.wait_online()
        web = self.paired()
        cameras = web.json("GET", "/api/cameras")[1]
        active = cameras["active"]

        # Discovery: one device, its buttons, select, sensors and camera.
        configs = self.broker.wait_retained(
            "homeassistant/#", lambda m: len(m) >= 9 + len(active), what="the discovery configs")
        parsed = {topic: json.loads(payload) for topic, payload in configs.items()}
        node = "vistaro_" + BOX
        by_component = {}
        for topic, config in parsed.items():
            prefix, component, node_id, obj, leaf = topic.split("/")
            self.assertEqual((prefix, node_id, leaf), ("homeassistant", node, "config"), topic)
            by_component.setdefault(component, []).append(config)
            self.assertEqual(config["availability_topic"], T + "availability")
            self.assertTrue(config["unique_id"].startswith(node + "_"))
            device = config["device"]
            self.assertEqual(device["identifiers"], [node])
            for key in ("name", "model", "sw_version", "configuration_url"):
                self.assertTrue(device.get(key), "device %s in %s" % (key, topic))
            self.assertTrue(device["configuration_url"].startswith("http://127.0.0.1:%d/" % self.port))
        unique = [c["unique_id"] for c in parsed.values()]
        self.assertEqual(len(unique), len(set(unique)), "unique ids")
        buttons = {c["name"]: c for c in by_component["button"]}
        self.assertEqual(set(buttons), {"Next", "Previous", "Pause/Play", "\u221210", "+10"})
        for b in buttons.values():
            self.assertEqual(b["command_topic"], T + "remote")
        select, = by_component["select"]
        self.assertEqual((select["name"], select["command_topic"]), ("Show camera", T + "show"))
        names = [c["name"] for c in active + cameras["inactive"]]
        self.assertEqual(select["options"], list(dict.fromkeys(names)))
        sensor, = by_component["sensor"]
        self.assertEqual((sensor["name"], sensor["state_topic"]), ("Failing cameras", T + "failing"))
        camera, = by_component["camera"]
        self.assertEqual(camera["topic"], T + "picture")
        problems = {c["state_topic"]: c for c in by_component["binary_sensor"]}
        self.assertEqual(set(problems), {T + "camera/%s/state" % c["id"] for c in active + cameras["inactive"]})
        for p in problems.values():
            self.assertEqual(p["device_class"], "problem")

        # State, camera states, the failing count and the picture, retained.
        wait_for(lambda: (self.state() or {}).get("pictures_shown", 0) > 0, 30, what="the state published")
        every = active + cameras["inactive"]
        states = self.broker.wait_retained(T + "camera/+/state", lambda m: len(m) == len(every), what="camera states")
        self.assertEqual(set(states), {T + "camera/%s/state" % c["id"] for c in every})
        self.assertTrue(all(v in (b"new", b"ok") for v in states.values()), states)
        self.assertIn(self.broker.retained(T + "failing").get(T + "failing"), (b"0",))
        picture = self.broker.wait_retained(T + "picture", lambda m: T + "picture" in m, what="the picture")
        self.assertEqual(picture[T + "picture"][:2], b"\xff\xd8")

        # Show by name, then by JSON with seconds; back afterwards.
        target = active[3]
        asked = time.monotonic()
        self.broker.publish(T + "show", target["name"])
        wait_for(lambda: web.json("GET", "/api/state")[1]["cameras"] == [target["id"]], 5, step=0.05,
                 what="the camera shown by name")
        self.assertLess(time.monotonic() - asked, 2.0)
        shown = wait_for(lambda: (lambda s: s if s and s["show"] else None)(self.state()), 10, what="show in state")
        self.assertEqual(shown["show"]["camera"], target["id"])
        self.broker.publish(T + "show", json.dumps({"camera": active[4]["id"], "seconds": 5}))
        wait_for(lambda: web.json("GET", "/api/state")[1]["cameras"] == [active[4]["id"]], 5, what="replaced")
        wait_for(lambda: web.json("GET", "/api/state")[1]["show"] is None, 15, what="the show's end")
        wait_for(lambda: (self.state() or {"show": 1})["show"] is None, 10, what="the end in the retained state")

        # The remote by message.
        self.broker.publish(T + "remote", "pause")
        wait_for(lambda: (self.state() or {}).get("paused"), 10, what="paused by MQTT")

        # Bad messages are ignored with a log line each; the viewer goes on.
        before = self.viewer.count("MQTT: ignored")
        self.broker.publish(T + "show", "no such camera")
        time.sleep(1.2)
        self.broker.publish(T + "show", "{\"camera\": ")
        time.sleep(1.2)
        self.broker.publish(T + "show", json.dumps({"camera": target["id"], "seconds": 2}))
        time.sleep(1.2)
        self.broker.publish(T + "remote", "exit")
        time.sleep(1.2)
        self.broker.publish(T + "show", b"x" * (65 * 1024))
        wait_for(lambda: self.viewer.count("MQTT: ignored") >= before + 4, 10, what="the bad messages logged")
        self.assertIsNone(web.json("GET", "/api/state")[1]["show"])
        self.assertIsNone(self.viewer.proc.poll())

        # A camera removed: its entity goes with an empty retained config.
        gone = active[0]
        version = web.json("GET", "/api/cameras")[1]["version"]
        self.assertEqual(web.json("DELETE", "/api/cameras/" + gone["id"], headers={"If-Match": str(version)})[0], 200)
        topic = "homeassistant/binary_sensor/%s/camera_%s/config" % (node, gone["id"])
        self.broker.wait_retained("homeassistant/#", lambda m: topic not in m, what="the removed camera's config gone")
        select = json.loads(self.broker.retained("homeassistant/select/#")[
            "homeassistant/select/%s/show_camera/config" % node])
        self.assertNotIn(gone["name"], select["options"])

        # The settings say where it is, the password masked.
        settings = web.json("GET", "/api/settings")[1]["mqtt"]
        self.assertEqual(settings["status"]["state"], "connected")
        self.assertNotIn("s3cret", json.dumps(settings))
        self.assertIn("box:***@", settings["url"])
        self.assertNotIn("s3cret", self.viewer.log_text())

    def test_configs_of_cameras_removed_while_stopped_are_cleared_on_connect(self):
        self.start_box()
        self.wait_online()
        web = self.paired()
        cameras = web.json("GET", "/api/cameras")[1]
        every = cameras["active"] + cameras["inactive"]
        node = "vistaro_" + BOX
        config = lambda c: "homeassistant/binary_sensor/%s/camera_%s/config" % (node, c["id"])
        self.broker.wait_retained("homeassistant/binary_sensor/#", lambda m: all(config(c) in m for c in every),
                                  what="every camera's config")
        self.broker.wait_retained(T + "camera/+/state", lambda m: len(m) == len(every), what="camera states")
        self.viewer.close()
        self.viewer = None

        # While the box is stopped: its first camera leaves the list, and
        # another box (whose node id begins with this one's) keeps a camera.
        path = os.path.join(self.workdir, "image.dat")
        with open(path) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[2], every[0]["url"])
        with open(path, "w") as f:
            f.write("\n".join(lines[:1] + lines[5:]))
        other = "homeassistant/binary_sensor/%s0/camera_%s/config" % (node, every[0]["id"])
        self.broker.publish(other, "{}", retain=True)

        self.start_box()
        self.wait_online()
        gone = config(every[0])
        configs = self.broker.wait_retained("homeassistant/binary_sensor/#", lambda m: gone not in m, 30,
                                            what="the removed camera's config cleared")
        self.assertTrue(all(config(c) in configs for c in every[1:]), sorted(configs))
        self.assertIn(other, configs)
        states = self.broker.retained(T + "camera/+/state")
        self.assertEqual(set(states), {T + "camera/%s/state" % c["id"] for c in every[1:]})
        self.assertEqual(self.viewer.count("cleared the retained configs of 1 removed cameras"), 1)

    def test_the_broker_going_away_and_back(self):
        self.start_box()
        self.wait_online()
        self.broker.stop()
        self.viewer.wait_log_count("MQTT connection to", 1, timeout=20)
        time.sleep(2)
        self.broker.start()  # the same port, nothing retained
        self.wait_online(timeout=30)
        self.broker.wait_retained("homeassistant/#", lambda m: len(m) >= 9, what="discovery republished")
        wait_for(lambda: self.state() is not None, 20, what="the state republished")
        # A clean stop says offline.
        self.viewer.proc.terminate()
        self.viewer.proc.wait(20)
        self.broker.wait_retained(T + "availability", lambda m: m.get(T + "availability") == b"offline",
                                  what="offline after the viewer stopped")

    def test_a_killed_viewer_leaves_its_will(self):
        self.start_box()
        self.wait_online()
        self.viewer.proc.kill()
        self.viewer.proc.wait(10)
        self.broker.wait_retained(T + "availability", lambda m: m.get(T + "availability") == b"offline", 60,
                                  what="the last will")

    def test_a_wrong_password_is_said_and_retried_slowly(self):
        self.start_box(url=self.broker.url(password="wrong"))
        web = self.paired()
        self.viewer.wait_log_count("refused the user name or password", 1, timeout=30)
        status = web.json("GET", "/api/settings")[1]["mqtt"]["status"]
        self.assertEqual(status["state"], "refused")
        self.assertNotIn("wrong", status["message"])
        time.sleep(3)
        self.assertEqual(self.viewer.count("refused the user name or password"), 1, "retried at the slow end")
        report = subprocess.run([VISTARO, "--health"], cwd=self.workdir, capture_output=True, text=True, timeout=30,
                                env=dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(self.workdir, "settings.db")))
        self.assertIn("MQTT: refused", report.stdout)
        # The page puts it right; the stored password stays as typed.
        self.assertEqual(web.json("PATCH", "/api/settings", {"mqtt": {"url": self.broker.url()}})[0], 200)
        self.wait_online()
        self.assertEqual(web.json("PATCH", "/api/settings", {"mqtt": {"url": "http://x"}})[0], 400)
        self.assertEqual(web.json("PATCH", "/api/settings", {"mqtt": {"id": "a/b"}})[0], 400)

    def test_a_flood_is_read_and_dropped(self):
        self.start_box()
        self.wait_online()
        web = self.paired()
        self.assert_still_showing(web)
        pid = self.viewer.proc.pid
        start_rss = rss_kib(pid)
        lines_before = self.viewer.log_text().count("\n")
        began = time.monotonic()
        for _ in range(3):
            self.broker.publish_lines(T + "show", ["junk %d" % i for i in range(10000)])
        sent_for = time.monotonic() - began
        self.assert_still_showing(web)
        self.assertIsNone(self.viewer.proc.poll())
        # (Under the address sanitizer freed memory waits in its quarantine,
        # so the resident size says nothing there.)
        if "ASAN_OPTIONS" not in os.environ:
            self.assertLess(rss_kib(pid) - start_rss, 20 * 1024, "memory stays put")
        logged = self.viewer.log_text().count("MQTT: ignored")
        self.assertLess(logged, 10 + 2 * sent_for, "a line a second at most")
        # And it still takes a good show afterwards.
        ids = [c["id"] for c in web.json("GET", "/api/cameras")[1]["active"]]
        self.broker.publish(T + "show", ids[2])
        wait_for(lambda: web.json("GET", "/api/state")[1]["cameras"] == [ids[2]], 5, what="a show after the flood")


class MqttTls(MqttCase):
    tls = True

    def refused(self, url, env=None):
        """The viewer started on url does not get in: TLS refused."""
        log = os.path.join(self.workdir, "vx.log")
        if os.path.exists(log):
            os.remove(log)
        self.start_box(url=url, env=env)
        self.viewer.wait_log_count("MQTT cannot reach", 1, timeout=30)
        self.assertNotIn("MQTT connected", self.viewer.log_text())
        self.viewer.close()
        self.viewer = None

    def accepted(self, url, env=None):
        self.broker.publish(T + "availability", "", retain=True)
        self.start_box(url=url, env=env)
        self.wait_online()
        self.viewer.close()
        self.viewer = None

    def test_tls_with_a_home_authority_and_with_a_pin(self):
        ca = os.path.join(self.workdir, "ca.pem")
        self.accepted(self.broker.url(), env={"VISTARO_CA_FILE": ca})
        # Without the authority the broker is not trusted; with it, a name
        # the certificate does not hold is not either.
        self.refused(self.broker.url())
        self.refused(self.broker.url().replace("127.0.0.1", "localhost"), env={"VISTARO_CA_FILE": ca})
        # A pin of the broker's key stands in for the authority; a wrong one does not.
        self.accepted(self.broker.url() + "#pin-sha256=" + pin_of(os.path.join(self.workdir, "server.pem")))
        self.refused(self.broker.url() + "#pin-sha256=" + pin_of(ca))


if __name__ == "__main__":
    unittest.main()
