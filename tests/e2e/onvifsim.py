#!/usr/bin/env python3
"""An ONVIF device simulator for the tests: WS-Discovery on UDP 3702
(239.255.255.250 on the loopback interface, ff02::c on a veth of the test's
namespace) and the device and media services over SOAP/HTTP, on a loopback
address of its own.

It plays the faults cameras show: a clock far off (signed requests are
checked against its own clock), HTTP Digest only, an answer to the Device
probe only, stream and snapshot addresses naming another host and port,
Media2 profiles, no GetServices, and discovery answers that are garbage,
oversized or name a third host. Run only in a network namespace of the
test's own: it joins multicast groups.

    device = OnvifSim("127.0.0.2", clock_offset=3600).start()
    ... device.xaddr ...
    device.stop()
"""
import base64
import hashlib
import http.server
import io
import os
import re
import socket
import struct
import threading
import time
import uuid

GROUP4 = "239.255.255.250"
GROUP6 = "ff02::c"
PORT = 3702
PASSWORD_DIGEST = "#PasswordDigest"

ENVELOPE = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema" '
            'xmlns:trt="http://www.onvif.org/ver10/media/wsdl" xmlns:tr2="http://www.onvif.org/ver20/media/wsdl" '
            'xmlns:ter="http://www.onvif.org/ver10/error">%s<env:Body>%s</env:Body></env:Envelope>')


def fault(subcode, reason):
    return ('<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>%s</env:Value>'
            '</env:Subcode></env:Code><env:Reason><env:Text xml:lang="en">%s</env:Text></env:Reason></env:Fault>'
            % (subcode, reason))


def solid_jpeg(colour, size=(640, 360)):
    from PIL import Image
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, "JPEG", quality=95)
    return out.getvalue()


def tag(xml, name):
    m = re.search(r"<(?:\w+:)?%s\b[^>]*>(.*?)</(?:\w+:)?%s>" % (name, name), xml, re.S)
    return m.group(1).strip() if m else None


def first_body_element(xml):
    m = re.search(r"<(?:\w+:)?Body\b[^>]*>\s*<(?:\w+:)?(\w+)", xml, re.S)
    return m.group(1) if m else None


class OnvifSim:
    def __init__(self, host="127.0.0.2", user="admin", password="s3cret", name="Sim Camera", hardware="SIM-1",
                 clock_offset=0, digest_only=False, probe_types=("NetworkVideoTransmitter", "Device"),
                 media2=False, get_services=True, stream_host=None, stream_port=None, nat_host=None,
                 discovery="normal", colour=(32, 176, 64), ipv4=True, ipv6_host=None, ipv6_interface="v1"):
        """discovery: "normal", "none" (answers no probe), "garbage" (answers
        with broken and hostile texts), "oversized" (the largest datagram UDP
        takes), "spoofed" (names a third host, spoof_target); nat_host: the
        host it names in its own service, stream and snapshot addresses (as
        a camera behind a port forward does, with its port 80); ipv4 False
        answers no IPv4 probe; ipv6_host: the IPv6 address (on ipv6_interface)
        it answers ff02::c probes from and serves on as well."""
        self.host, self.user, self.password = host, user, password
        self.name, self.hardware = name, hardware
        self.clock_offset, self.digest_only = clock_offset, digest_only
        self.probe_types, self.media2, self.get_services = probe_types, media2, get_services
        self.stream_host, self.stream_port, self.nat_host = stream_host, stream_port, nat_host
        self.discovery, self.colour = discovery, colour
        self.ipv4, self.ipv6_host, self.ipv6_interface = ipv4, ipv6_host, ipv6_interface
        self.endpoint = "urn:uuid:" + str(uuid.uuid4())
        self.spoof_target = None
        self.requests = []  # (path, action, authorization header, signed)
        self.probes = 0
        self.lock = threading.Lock()
        self.realm = "sim"
        self.nonces = set()
        self.stopping = False
        self.sockets = []

    # ------------------------------------------------------------ HTTP

    @property
    def xaddr(self):
        return "http://%s:%d/onvif/device_service" % (self.host, self.port)

    def named_base(self):
        return "http://%s" % self.nat_host if self.nat_host else "http://%s:%d" % (self.host, self.port)

    def clock(self):
        return time.time() + self.clock_offset

    def check_token(self, xml):
        """True for a WS-UsernameToken digest of our password made on our clock."""
        user, digest, nonce, created = (tag(xml, n) for n in ("Username", "Password", "Nonce", "Created"))
        if not (user and digest and nonce and created) or PASSWORD_DIGEST not in xml:
            return False
        try:
            raw = base64.b64decode(nonce)
            when = time.mktime(time.strptime(created, "%Y-%m-%dT%H:%M:%SZ")) - time.timezone
        except (ValueError, TypeError):
            return False
        want = base64.b64encode(hashlib.sha1(raw + created.encode() + self.password.encode()).digest()).decode()
        return user == self.user and digest == want and abs(when - self.clock()) <= 10

    def check_digest(self, header, method, uri):
        if not header or not header.startswith("Digest "):
            return False
        fields = dict(re.findall(r'(\w+)="?([^",]*)"?', header[7:]))
        if fields.get("username") != self.user or fields.get("nonce") not in self.nonces:
            return False
        h = lambda s: hashlib.md5(s.encode()).hexdigest()  # noqa: E731
        ha1 = h("%s:%s:%s" % (self.user, self.realm, self.password))
        ha2 = h("%s:%s" % (method, fields.get("uri", "")))
        want = h("%s:%s:%s:%s:%s:%s" % (ha1, fields["nonce"], fields.get("nc", ""), fields.get("cnonce", ""),
                                         fields.get("qop", ""), ha2))
        return fields.get("response") == want and fields.get("uri") == uri

    def challenge(self):
        nonce = uuid.uuid4().hex
        self.nonces.add(nonce)
        return 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5' % (self.realm, nonce)

    def answer(self, action, xml):
        """(body, header) of the reply to one call, or None for no such call."""
        base = self.named_base()
        if action == "GetSystemDateAndTime":
            t = time.gmtime(self.clock())
            return ("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
                    "<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                    "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>"
                    "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>"
                    % (t.tm_hour, t.tm_min, t.tm_sec, t.tm_year, t.tm_mon, t.tm_mday))
        if action == "GetDeviceInformation":
            return ("<tds:GetDeviceInformationResponse><tds:Manufacturer>Simulated</tds:Manufacturer><tds:Model>%s"
                    "</tds:Model><tds:FirmwareVersion>1.0.%d</tds:FirmwareVersion><tds:SerialNumber>1</tds:SerialNumber>"
                    "<tds:HardwareId>1</tds:HardwareId></tds:GetDeviceInformationResponse>"
                    % (self.hardware, int(self.clock_offset)))
        if action == "GetServices":
            if not self.get_services:
                return None
            services = [("http://www.onvif.org/ver10/device/wsdl", "/onvif/device_service"),
                        ("http://www.onvif.org/ver10/media/wsdl", "/onvif/media")]
            if self.media2:
                services.append(("http://www.onvif.org/ver20/media/wsdl", "/onvif/media2"))
            return "<tds:GetServicesResponse>%s</tds:GetServicesResponse>" % "".join(
                "<tds:Service><tds:Namespace>%s</tds:Namespace><tds:XAddr>%s%s</tds:XAddr><tds:Version>"
                "<tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>" % (ns, base, path)
                for ns, path in services)
        if action == "GetCapabilities":
            return ("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>%s/onvif/device_service"
                    "</tt:XAddr></tt:Device><tt:Media><tt:XAddr>%s/onvif/media</tt:XAddr></tt:Media></tds:Capabilities>"
                    "</tds:GetCapabilitiesResponse>" % (base, base))
        return None

    def media_answer(self, media2, action, xml):
        profiles = [("main", "Main stream", "H264", 1920, 1080), ("sub", "Sub stream", "JPEG", 640, 360)]
        if media2:
            profiles = [("hevc", "HEVC main", "H265", 2560, 1440)] + profiles
        p = "tr2" if media2 else "trt"
        if action == "GetProfiles":
            if media2:
                items = "".join('<tr2:Profiles token="%s" fixed="true"><tr2:Name>%s</tr2:Name><tr2:Configurations>'
                                '<tr2:VideoEncoder token="v"><tt:Name>v</tt:Name><tt:Encoding>%s</tt:Encoding>'
                                '<tt:Resolution><tt:Width>%d</tt:Width><tt:Height>%d</tt:Height></tt:Resolution>'
                                '</tr2:VideoEncoder></tr2:Configurations></tr2:Profiles>' % q for q in profiles)
            else:
                items = "".join('<trt:Profiles token="%s" fixed="true"><tt:Name>%s</tt:Name>'
                                '<tt:VideoEncoderConfiguration token="v"><tt:Name>v</tt:Name><tt:Encoding>%s'
                                '</tt:Encoding><tt:Resolution><tt:Width>%d</tt:Width><tt:Height>%d</tt:Height>'
                                '</tt:Resolution></tt:VideoEncoderConfiguration></trt:Profiles>' % q for q in profiles)
            return "<%s:GetProfilesResponse>%s</%s:GetProfilesResponse>" % (p, items, p)
        token = tag(xml, "ProfileToken")
        if token not in [q[0] for q in profiles]:
            return None
        if action == "GetStreamUri":
            host = self.stream_host or self.nat_host or self.host
            port = self.stream_port or 554
            uri = "rtsp://%s:%d/%s" % (host, port, token)
        elif action == "GetSnapshotUri":
            uri = "%s/snapshot/%s.jpg" % (self.named_base(), token)
        else:
            return None
        inner = "<tr2:Uri>%s</tr2:Uri>" % uri if media2 else \
            "<trt:MediaUri><tt:Uri>%s</tt:Uri><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri>" % uri
        return "<%s:%sResponse>%s</%s:%sResponse>" % (p, action, inner, p, action)

    def handler(self):
        sim = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def reply(self, status, body, ctype="application/soap+xml; charset=utf-8", headers=()):
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                for k, v in headers:
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(data)

            def digest_ok(self, method):
                return sim.check_digest(self.headers.get("Authorization"), method, self.path)

            def do_GET(self):
                with sim.lock:
                    sim.requests.append((self.path, "GET", self.headers.get("Authorization"), False))
                if not re.fullmatch(r"/snapshot/\w+\.jpg", self.path):
                    return self.reply(404, "no such page", "text/plain")
                if not self.digest_ok("GET"):
                    return self.reply(401, "", "text/plain", [("WWW-Authenticate", sim.challenge())])
                self.reply(200, solid_jpeg(sim.colour), "image/jpeg")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                xml = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
                action = first_body_element(xml)
                signed = "UsernameToken" in xml
                with sim.lock:
                    sim.requests.append((self.path, action, self.headers.get("Authorization"), signed))
                if self.path not in ("/onvif/device_service", "/onvif/media", "/onvif/media2"):
                    return self.reply(404, "no such service", "text/plain")
                open_call = action == "GetSystemDateAndTime"
                if not open_call:
                    if sim.digest_only:
                        if not self.digest_ok("POST"):
                            return self.reply(401, "", "text/plain", [("WWW-Authenticate", sim.challenge())])
                    elif not sim.check_token(xml) and not self.digest_ok("POST"):
                        return self.reply(400, ENVELOPE % ("", fault("ter:NotAuthorized", "Sender not authorized")))
                if self.path == "/onvif/device_service":
                    body = sim.answer(action, xml)
                else:
                    body = sim.media_answer(self.path == "/onvif/media2" and sim.media2, action, xml)
                if body is None:
                    return self.reply(400, ENVELOPE % ("", fault("ter:ActionNotSupported", "Not supported")))
                self.reply(200, ENVELOPE % ("", body))

        return Handler

    # ------------------------------------------------------------ discovery

    def probe_match(self, relates_to, xaddrs):
        return ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope '
                'xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" '
                'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
                'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
                'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><SOAP-ENV:Header>'
                '<wsa:MessageID>urn:uuid:%s</wsa:MessageID><wsa:RelatesTo>%s</wsa:RelatesTo>'
                '<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>'
                '<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>'
                '</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference>'
                '<wsa:Address>%s</wsa:Address></wsa:EndpointReference><d:Types>dn:NetworkVideoTransmitter '
                'tds:Device</d:Types><d:Scopes>onvif://www.onvif.org/type/video_encoder '
                'onvif://www.onvif.org/name/%s onvif://www.onvif.org/hardware/%s '
                'onvif://www.onvif.org/location/country/nowhere</d:Scopes><d:XAddrs>%s</d:XAddrs>'
                '<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body>'
                '</SOAP-ENV:Envelope>' % (uuid.uuid4(), relates_to, self.endpoint,
                                           self.name.replace(" ", "%20"), self.hardware, xaddrs))

    def answers(self, probe, v6):
        """The datagrams answering one probe."""
        types = tag(probe, "Types") or ""
        if not any(t in types for t in self.probe_types):
            return []
        relates = tag(probe, "MessageID") or ""
        if self.discovery == "garbage":
            deep = "<a>" * 5000
            laughs = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;'
                      '&lol;&lol;&lol;&lol;"><!ENTITY x SYSTEM "file:///etc/passwd">]>'
                      + self.probe_match(relates, "http://%s:%d/&x;&lol2;" % (self.host, self.port)))
            return [os.urandom(700), b"<not xml", deep.encode(), laughs.encode(), b"\xff\xfe" * 300]
        if self.discovery == "oversized":
            # The largest payload UDP over IPv4 carries, with the answer at its end.
            answer = self.probe_match(relates, self.xaddr).encode()
            return [b" " * (65507 - len(answer)) + answer]
        if self.discovery == "spoofed":
            return [self.probe_match(relates, self.spoof_target).encode()]
        if v6:
            return [self.probe_match(relates, self.xaddr6).encode()]
        return [self.probe_match(relates, self.xaddr).encode()]

    def serve_discovery(self, sock, reply_sock, v6):
        while not self.stopping:
            try:
                data, peer = sock.recvfrom(65535)
            except OSError:
                return
            text = data.decode("utf-8", "replace")
            if "discovery/Probe<" not in text.replace(" ", ""):
                continue
            with self.lock:
                self.probes += 1
            if self.discovery == "none":
                continue
            for datagram in self.answers(text, v6):
                try:
                    reply_sock.sendto(datagram, peer)
                except OSError:
                    pass

    def start(self):
        self.server = http.server.ThreadingHTTPServer((self.host, 0), self.handler())
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        if self.ipv6_host:
            class Server6(http.server.ThreadingHTTPServer):
                address_family = socket.AF_INET6
            self.server6 = Server6((self.ipv6_host, 0), self.handler())
            self.xaddr6 = "http://[%s]:%d/onvif/device_service" % (self.ipv6_host, self.server6.server_address[1])
            threading.Thread(target=self.server6.serve_forever, daemon=True).start()
        if self.discovery == "spoofed" and not self.spoof_target:
            self.spoof_target = "http://127.0.0.250:%d/onvif/device_service" % self.port

        if self.ipv4:
            s4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s4.bind(("", PORT))
            s4.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                          socket.inet_aton(GROUP4) + socket.inet_aton("127.0.0.1"))
            r4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            r4.bind((self.host, 0))
            self.sockets += [s4, r4]
            threading.Thread(target=self.serve_discovery, args=(s4, r4, False), daemon=True).start()
        if self.ipv6_host:
            s6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
            s6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            s6.bind(("", PORT))
            s6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP,
                          socket.inet_pton(socket.AF_INET6, GROUP6)
                          + struct.pack("@I", socket.if_nametoindex(self.ipv6_interface)))
            r6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
            r6.bind((self.ipv6_host, 0))
            self.sockets += [s6, r6]
            threading.Thread(target=self.serve_discovery, args=(s6, r6, True), daemon=True).start()
        return self

    def stop(self):
        self.stopping = True
        for s in self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        self.server.shutdown()
        self.server.server_close()
        if self.ipv6_host:
            self.server6.shutdown()
            self.server6.server_close()

    def calls(self):
        with self.lock:
            return list(self.requests)


IPV6_BOX, IPV6_DEVICE = "fd00:7e57::1", "fd00:7e57::2"


def private_network_script():
    """The sh lines that make a network namespace's own links carry the
    search: IPv4 multicast on its loopback; IPv6 multicast (which loopback
    does not carry) over a veth pair of its own, v0 for the box and v1 for
    a device, with addresses that exist only in that namespace."""
    return ("ip link set lo up && ip link set lo multicast on && "
            "ip route add 239.0.0.0/8 dev lo && "
            "ip link add v0 type veth peer name v1 && "
            "ip addr add %s/64 dev v0 nodad && ip addr add %s/64 dev v1 nodad && "
            "ip link set v0 up && ip link set v1 up && "
            "{ ip -6 route add ff02::/16 dev v0 table local 2>/dev/null || true; }" % (IPV6_BOX, IPV6_DEVICE))
