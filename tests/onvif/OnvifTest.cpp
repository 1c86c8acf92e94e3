#include "onvif/DeviceUrls.h"
#include "onvif/SoapMessages.h"
#include "onvif/WsDiscovery.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string envelope(const std::string& body)
{
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\">"
           "<env:Body>"
        + body + "</env:Body></env:Envelope>";
}

TEST(DeviceUrls, typed_device_addresses)
{
    const struct {
        const char* typed;
        const char* address; // "" when refused
        const char* message;
    } cases[] = {
        { "192.168.1.64", "http://192.168.1.64/onvif/device_service", "" },
        { " cam.local:8000 ", "http://cam.local:8000/onvif/device_service", "" },
        { "HTTP://10.0.0.5:8080/", "http://10.0.0.5:8080/onvif/device_service", "" },
        { "https://[fd00::5]/onvif/device_service", "https://[fd00::5]/onvif/device_service", "" },
        { "http://10.0.0.5/onvif/other_service#x", "http://10.0.0.5/onvif/other_service", "" },
        { "", "", "Type the camera's address" },
        { "rtsp://10.0.0.5/", "", "Only http and https device addresses are used" },
        { "file:///etc/passwd", "", "" },
        { "http://admin:pw@10.0.0.5/", "", "Put the user name and password in their own fields, not in the address" },
        { "http://10.0.0.5 /x", "", "The camera's address has a blank or a control character in it" },
        { "http://10.0.0.5:0/", "", "The camera's address has no port number from 1 to 65535" },
        { "http://10.0.0.5:99999/", "", "The camera's address has no port number from 1 to 65535" },
        { "http://[::1/", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        WebAddress a;
        std::string message;
        bool ok = deviceServiceAddress(c.typed, &a, &message);
        EXPECT_EQ(ok, *c.address != '\0');
        if (ok)
            EXPECT_EQ(a.rebuilt(), c.address);
        else if (*c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_FALSE(message.empty());
    }
}

// Reached at 203.0.113.7:8080, a port forward to the camera's port 80.
TEST(DeviceUrls, media_urls_move_to_the_reached_host)
{
    WebAddress reached;
    ASSERT_TRUE(parseWebAddress("http://203.0.113.7:8080/onvif/device_service", &reached));
    const struct {
        const char* named;
        const char* wanted;
    } cases[] = {
        { "rtsp://192.168.1.64:554/Streaming/101", "rtsp://203.0.113.7:554/Streaming/101" },
        { "rtsp://0.0.0.0/live", "rtsp://203.0.113.7/live" },
        { "rtsp://admin:secret@192.168.1.64/live?x=1", "rtsp://203.0.113.7/live?x=1" },
        { "rtsp://203.0.113.7:8554/a", "rtsp://203.0.113.7:8554/a" },
        { "http://192.168.1.64/snap.jpg", "http://203.0.113.7:8080/snap.jpg" },
        { "http://192.168.1.64:80/snap.jpg", "http://203.0.113.7:8080/snap.jpg" },
        { "http://192.168.1.64:8081/snap.jpg", "http://203.0.113.7:8081/snap.jpg" },
        { "https://[fe80::1]/snap.jpg", "https://203.0.113.7/snap.jpg" },
        { "  rtsps://cam/x  ", "rtsps://203.0.113.7/x" },
        { "file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        { "rtsp://cam/a b", "" },
        { "rtsp://cam:70000/a", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(mediaUrlOnReachedHost(c.named, reached, 80), c.wanted);
    }
    EXPECT_EQ(serviceOnReachedDevice("http://192.168.1.64/onvif/Media", reached), "http://203.0.113.7:8080/onvif/Media");
    EXPECT_EQ(serviceOnReachedDevice("http://10.9.9.9:81/onvif/media2?a#b", reached), "http://203.0.113.7:8080/onvif/media2?a");
    EXPECT_EQ(serviceOnReachedDevice("/onvif/Media", reached), "http://203.0.113.7:8080/onvif/Media");
    EXPECT_EQ(serviceOnReachedDevice("not a url", reached), "");
    EXPECT_EQ(serviceOnReachedDevice("", reached), "");
}

TEST(SoapMessages, password_digest_and_header)
{
    // base64(SHA-1(nonce + created + password)), as the WS-Security
    // UsernameToken profile defines it.
    EXPECT_EQ(passwordDigest("0123456789abcdef", "2027-01-02T03:04:05Z", "s3cret"), "tVfxqfolqZx9tktYYRqpeO7NJEM=");
    EXPECT_EQ(soapTimestamp(1798859045), "2027-01-02T03:04:05Z");
    UsernameToken t { "ad<min", "s3cret", 1798859045, "0123456789abcdef" };
    std::string e = soapEnvelope(soap::getDeviceInformation(), &t);
    EXPECT_NE(e.find("<wsse:Username>ad&lt;min</wsse:Username>"), std::string::npos);
    EXPECT_NE(e.find("#PasswordDigest\">tVfxqfolqZx9tktYYRqpeO7NJEM=</wsse:Password>"), std::string::npos);
    EXPECT_NE(e.find("<wsu:Created>2027-01-02T03:04:05Z</wsu:Created>"), std::string::npos);
    EXPECT_NE(e.find(base64Text("0123456789abcdef")), std::string::npos);
    EXPECT_EQ(e.find("s3cret"), std::string::npos);
    EXPECT_EQ(soapEnvelope("<x/>", nullptr).find("Security"), std::string::npos);
    EXPECT_EQ(randomBytes(16).size(), 16u);
    EXPECT_NE(randomBytes(16), randomBytes(16));
    std::string id = newMessageId();
    EXPECT_EQ(id.size(), 45u);
    EXPECT_EQ(id.compare(0, 9, "urn:uuid:"), 0);
    EXPECT_NE(soap::getStreamUri(false, "a&b").find("<trt:ProfileToken>a&amp;b</trt:ProfileToken>"), std::string::npos);
}

TEST(SoapMessages, faults)
{
    const struct {
        std::string text;
        bool fault, refused;
        const char* words;
    } cases[] = {
        { envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized"
                   "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">Sender not authorized"
                   "</env:Text></env:Reason></env:Fault>"),
          true, true, "Sender not authorized" },
        { envelope("<env:Fault><faultcode>wsse:FailedAuthentication</faultcode><faultstring>no</faultstring></env:Fault>"),
          true, true, "no" },
        { envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value><env:Subcode><env:Value>ter:ActionNotSupported"
                   "</env:Value></env:Subcode></env:Code></env:Fault>"),
          true, false, "ter:ActionNotSupported" },
        { envelope("<tds:GetDeviceInformationResponse/>"), false, false, "" },
        { "<html>Not Found</html>", false, false, "" },
        { "", false, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SoapFault f = soapFaultOf(c.text);
        EXPECT_EQ(f.isFault, c.fault);
        EXPECT_EQ(f.signInRefused, c.refused);
        EXPECT_EQ(f.text, c.words);
    }
}

TEST(SoapMessages, device_replies)
{
    std::int64_t t = 0;
    std::string clock = envelope(
        "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>NTP</tt:DateTimeType>"
        "<tt:UTCDateTime><tt:Time><tt:Hour>3</tt:Hour><tt:Minute>4</tt:Minute><tt:Second>5</tt:Second></tt:Time>"
        "<tt:Date><tt:Year>2027</tt:Year><tt:Month>1</tt:Month><tt:Day>2</tt:Day></tt:Date></tt:UTCDateTime>"
        "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
    ASSERT_TRUE(deviceClockOf(clock, &t));
    EXPECT_EQ(t, 1798859045);
    std::string badMonth = clock;
    badMonth.replace(badMonth.find("<tt:Month>1<"), 12, "<tt:Month>13<");
    EXPECT_FALSE(deviceClockOf(badMonth, &t));
    EXPECT_FALSE(deviceClockOf(envelope("<tds:GetSystemDateAndTimeResponse/>"), &t));

    OnvifDeviceInfo info = deviceInformationOf(envelope(
        "<tds:GetDeviceInformationResponse><tds:Manufacturer>Acme\x01 </tds:Manufacturer><tds:Model>Cam 2</tds:Model>"
        "<tds:FirmwareVersion>1.2</tds:FirmwareVersion></tds:GetDeviceInformationResponse>"));
    EXPECT_EQ(info.maker, "Acme");
    EXPECT_EQ(info.model, "Cam 2");
    EXPECT_EQ(info.firmware, "1.2");

    ServiceAddresses s = servicesOf(envelope(
        "<tds:GetServicesResponse><tds:Service><tds:Namespace>http://www.onvif.org/ver10/device/wsdl</tds:Namespace>"
        "<tds:XAddr>http://10.0.0.5/onvif/device_service</tds:XAddr></tds:Service><tds:Service><tds:Namespace>"
        "http://www.onvif.org/ver20/media/wsdl</tds:Namespace><tds:XAddr>http://10.0.0.5/onvif/media2</tds:XAddr>"
        "</tds:Service></tds:GetServicesResponse>"));
    EXPECT_EQ(s.device, "http://10.0.0.5/onvif/device_service");
    EXPECT_EQ(s.media2, "http://10.0.0.5/onvif/media2");
    EXPECT_EQ(s.media, "");
    ServiceAddresses caps = capabilitiesOf(envelope(
        "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media><tt:XAddr>http://10.0.0.5/onvif/Media</tt:XAddr>"
        "</tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>"));
    EXPECT_EQ(caps.media, "http://10.0.0.5/onvif/Media");
}

TEST(SoapMessages, profiles_of_media_and_media2)
{
    auto media1 = profilesOf(envelope(
        "<trt:GetProfilesResponse><trt:Profiles token=\"main\" fixed=\"true\"><tt:Name>Main</tt:Name>"
        "<tt:VideoEncoderConfiguration><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width>"
        "<tt:Height>1080</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration></trt:Profiles>"
        "<trt:Profiles><tt:Name>no token</tt:Name></trt:Profiles>"
        "<trt:Profiles token=\"sub\"><tt:Name>Sub</tt:Name><tt:VideoEncoderConfiguration><tt:Resolution>"
        "<tt:Width>-5</tt:Width><tt:Height>x</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration></trt:Profiles>"
        "</trt:GetProfilesResponse>"));
    ASSERT_EQ(media1.size(), 2u);
    EXPECT_EQ(media1[0].token, "main");
    EXPECT_EQ(media1[0].name, "Main");
    EXPECT_EQ(media1[0].encoding, "H264");
    EXPECT_EQ(media1[0].width, 1920);
    EXPECT_EQ(media1[0].height, 1080);
    EXPECT_EQ(media1[1].width, 0);
    EXPECT_EQ(media1[1].height, 0);
    auto media2 = profilesOf(envelope(
        "<tr2:GetProfilesResponse><tr2:Profiles token=\"p0\"><tr2:Name>HEVC</tr2:Name><tr2:Configurations>"
        "<tr2:VideoEncoder><tt:Encoding>H265</tt:Encoding><tt:Resolution><tt:Width>3840</tt:Width><tt:Height>2160"
        "</tt:Height></tt:Resolution></tr2:VideoEncoder></tr2:Configurations></tr2:Profiles></tr2:GetProfilesResponse>"));
    ASSERT_EQ(media2.size(), 1u);
    EXPECT_EQ(media2[0].encoding, "H265");
    EXPECT_EQ(media2[0].width, 3840);
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "<trt:Profiles token=\"t" + std::to_string(i) + "\"/>";
    EXPECT_EQ(profilesOf(envelope("<trt:GetProfilesResponse>" + many + "</trt:GetProfilesResponse>")).size(), kMostProfiles);

    EXPECT_EQ(mediaUriOf(envelope("<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://c/1</tt:Uri></trt:MediaUri>"
                                  "</trt:GetStreamUriResponse>")),
              "rtsp://c/1");
    EXPECT_EQ(mediaUriOf(envelope(" <tr2:GetSnapshotUriResponse><tr2:Uri>http://c/s.jpg</tr2:Uri></tr2:GetSnapshotUriResponse>")),
              "http://c/s.jpg");
    EXPECT_EQ(mediaUriOf(envelope("<tr2:GetSnapshotUriResponse><tr2:Uri>http://c/" + std::string(2000, 'a')
                                  + "</tr2:Uri></tr2:GetSnapshotUriResponse>")),
              "");
}

std::string probeMatch(const std::string& messageId, const std::string& relatesTo, const std::string& endpoint,
                       const std::string& xaddrs, const std::string& scopes = "")
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header><a:MessageID>"
        + messageId + "</a:MessageID><a:RelatesTo>" + relatesTo
        + "</a:RelatesTo></s:Header><s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>" + endpoint
        + "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types><d:Scopes>" + scopes
        + "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";
}

TEST(WsDiscovery, probe_answers_merge_into_one_entry_per_device)
{
    DiscoveryMerge m;
    m.probeIds = { "urn:uuid:p1", "urn:uuid:p2" };
    const std::string scopes = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Front%20door "
                               "onvif://www.onvif.org/hardware/IPC-42";
    EXPECT_TRUE(mergeProbeAnswer(m, probeMatch("urn:uuid:m1", "urn:uuid:p1", "urn:uuid:cam1", "http://[fe80::1]/onvif/device_service http://192.168.1.64/onvif/device_service", scopes),
                                 "192.168.1.64"));
    // The same answer again, the answer to the other probe, another
    // address of the same device: still one entry.
    EXPECT_FALSE(mergeProbeAnswer(m, probeMatch("urn:uuid:m1", "urn:uuid:p1", "urn:uuid:cam1", "http://192.168.1.64/onvif/device_service"), "192.168.1.64"));
    EXPECT_TRUE(mergeProbeAnswer(m, probeMatch("urn:uuid:m2", "urn:uuid:p2", "urn:uuid:cam1", "http://192.168.1.64/onvif/device_service"), "192.168.1.64"));
    EXPECT_TRUE(mergeProbeAnswer(m, probeMatch("urn:uuid:m3", "urn:uuid:p2", "urn:uuid:cam2", "http://192.168.1.65:8000/onvif/device_service"), "192.168.1.65"));
    // An answer to another box's probe.
    EXPECT_FALSE(mergeProbeAnswer(m, probeMatch("urn:uuid:m4", "urn:uuid:other", "urn:uuid:cam3", "http://192.168.1.66/onvif/device_service"), "192.168.1.66"));
    ASSERT_EQ(m.devices.size(), 2u);
    EXPECT_EQ(m.devices[0].xaddr, "http://192.168.1.64/onvif/device_service");
    EXPECT_EQ(m.devices[0].address, "192.168.1.64");
    EXPECT_EQ(m.devices[0].name, "Front door");
    EXPECT_EQ(m.devices[0].hardware, "IPC-42");
    EXPECT_EQ(m.devices[1].xaddr, "http://192.168.1.65:8000/onvif/device_service");
}

// Nothing of these makes an entry, and none of them takes long or much
// memory: a spoofed address, other schemes, garbage, entities, a DTD,
// deep nesting, a datagram beyond 64 KiB.
TEST(WsDiscovery, hostile_answers_are_left_out)
{
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        + probeMatch("urn:uuid:l", "", "urn:uuid:l", "http://192.168.1.64/&x;&b;");
    const std::string cases[] = {
        probeMatch("urn:uuid:s1", "", "urn:uuid:spoof", "http://192.168.1.99/onvif/device_service"),
        probeMatch("urn:uuid:s2", "", "urn:uuid:spoof", "ftp://192.168.1.64/x file:///etc/passwd"),
        probeMatch("urn:uuid:s3", "", "urn:uuid:spoof", ""),
        "\x01\x02garbage<<<>>>",
        "<s:Envelope><s:Body><d:ProbeMatches>",
        deep,
        std::string(70000, ' ') + probeMatch("urn:uuid:big", "", "urn:uuid:big", "http://192.168.1.64/onvif/device_service"),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c.substr(0, 120));
        DiscoveryMerge m;
        mergeProbeAnswer(m, c, "192.168.1.64");
        EXPECT_TRUE(m.devices.empty());
    }
    // A document type declaration (entities, external references) is
    // refused whole: SOAP messages carry none.
    EXPECT_FALSE(probeAnswerOf(laughs).parsed);
    std::string plain = envelope("<x/>");
    EXPECT_FALSE(isSoapEnvelope("<?xml version=\"1.0\"?><!DOCTYPE e:Envelope SYSTEM \"file:///etc/passwd\">"
                                + plain.substr(plain.find("?>") + 2)));
    EXPECT_TRUE(isSoapEnvelope(envelope("<x/>")));
}

} // namespace
