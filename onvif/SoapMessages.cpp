#include "onvif/SoapMessages.h"

#include "core/Digests.h"

#include <pugixml.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/random.h>

namespace {

constexpr std::size_t kLongestName = 200;
constexpr std::size_t kLongestUri = 1024;
constexpr int kDeepestSearch = 24;

const char kEnvelopeOpen[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">";

std::string_view localName(const pugi::xml_node& n)
{
    std::string_view name = n.name();
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& n, std::string_view name)
{
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c) == name)
            return c;
    return {};
}

// The first element of that name under n, depth first, at most
// kDeepestSearch levels down; iterative, so a deep document costs no stack.
pugi::xml_node descendant(const pugi::xml_node& n, std::string_view name)
{
    pugi::xml_node at = n.first_child();
    int depth = 1;
    while (at && depth > 0) {
        if (at.type() == pugi::node_element && localName(at) == name)
            return at;
        if (depth < kDeepestSearch && at.first_child()) {
            at = at.first_child();
            ++depth;
            continue;
        }
        while (at && !at.next_sibling() && depth > 0) {
            at = at.parent();
            --depth;
        }
        if (depth > 0 && at)
            at = at.next_sibling();
    }
    return {};
}

// Printable text, blanks around it trimmed, at most limit bytes (never
// cutting a UTF-8 sequence).
std::string cleanText(std::string_view raw, std::size_t limit)
{
    std::string out;
    for (unsigned char c : raw)
        out.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    std::size_t a = out.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    out = out.substr(a, out.find_last_not_of(' ') - a + 1);
    if (out.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

std::string textOf(const pugi::xml_node& n, std::size_t limit = kLongestName)
{
    return n ? cleanText(n.child_value(), limit) : "";
}

// The Body of a SOAP envelope in text, or null.
pugi::xml_node bodyOf(pugi::xml_document& doc, const std::string& text, std::size_t largest = kLargestSoapReply)
{
    if (text.empty() || text.size() > largest)
        return {};
    // The doctype is parsed only to be seen: SOAP messages carry none, and
    // one that does (entities, external references) is refused whole.
    pugi::xml_parse_result r
        = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!r)
        return {};
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            return {};
    pugi::xml_node env = doc.document_element();
    if (localName(env) != "Envelope")
        return {};
    return child(env, "Body");
}

int numberOf(const pugi::xml_node& n, int fallback = -1)
{
    std::string t = textOf(n, 12);
    if (t.empty() || t.size() > 9)
        return fallback;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return fallback;
    return std::stoi(t);
}

std::string percentDecoded(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string> words(const std::string& s, std::size_t most)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size() && out.size() < most) {
        std::size_t a = s.find_first_not_of(" \t\r\n", i);
        if (a == std::string::npos)
            break;
        std::size_t b = s.find_first_of(" \t\r\n", a);
        out.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
        i = b == std::string::npos ? s.size() : b;
    }
    return out;
}

const char kDevice[] = "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"";
const char kMedia[] = "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
const char kMedia2[] = "xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\"";

} // namespace

std::string soapTimestamp(std::int64_t unixSeconds)
{
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string base64Text(const std::string& bytes)
{
    return base64Of(bytes.data(), bytes.size());
}

std::string passwordDigest(const std::string& nonce, const std::string& created, const std::string& password)
{
    std::string all = nonce + created + password;
    std::string digest = sha1Raw(all);
    wipeSecret(all);
    return base64Text(digest);
}

std::string randomBytes(std::size_t n)
{
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return "";
        got += static_cast<std::size_t>(r);
    }
    return out;
}

std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string soapEnvelope(const std::string& body, const UsernameToken* token)
{
    std::string out = kEnvelopeOpen;
    if (token) {
        std::string created = soapTimestamp(token->created);
        out += "<s:Header><wsse:Security s:mustUnderstand=\"1\" "
               "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
               "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
               "<wsse:UsernameToken><wsse:Username>";
        out += xmlEscaped(token->user);
        out += "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">";
        out += passwordDigest(token->nonce, created, token->password);
        out += "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">";
        out += base64Text(token->nonce);
        out += "</wsse:Nonce><wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
    }
    out += "<s:Body>" + body + "</s:Body></s:Envelope>";
    return out;
}

namespace soap {

std::string getSystemDateAndTime()
{
    return std::string("<tds:GetSystemDateAndTime ") + kDevice + "/>";
}

std::string getDeviceInformation()
{
    return std::string("<tds:GetDeviceInformation ") + kDevice + "/>";
}

std::string getServices()
{
    return std::string("<tds:GetServices ") + kDevice + "><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>";
}

std::string getCapabilities()
{
    return std::string("<tds:GetCapabilities ") + kDevice + "><tds:Category>All</tds:Category></tds:GetCapabilities>";
}

std::string getProfiles(bool media2)
{
    if (media2)
        return std::string("<tr2:GetProfiles ") + kMedia2 + "><tr2:Type>VideoEncoder</tr2:Type></tr2:GetProfiles>";
    return std::string("<trt:GetProfiles ") + kMedia + "/>";
}

std::string getStreamUri(bool media2, const std::string& profileToken)
{
    if (media2)
        return std::string("<tr2:GetStreamUri ") + kMedia2 + "><tr2:Protocol>RtspUnicast</tr2:Protocol><tr2:ProfileToken>"
            + xmlEscaped(profileToken) + "</tr2:ProfileToken></tr2:GetStreamUri>";
    return std::string("<trt:GetStreamUri ") + kMedia
        + "><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP</tt:Protocol>"
          "</tt:Transport></trt:StreamSetup><trt:ProfileToken>"
        + xmlEscaped(profileToken) + "</trt:ProfileToken></trt:GetStreamUri>";
}

std::string getSnapshotUri(bool media2, const std::string& profileToken)
{
    if (media2)
        return std::string("<tr2:GetSnapshotUri ") + kMedia2 + "><tr2:ProfileToken>" + xmlEscaped(profileToken)
            + "</tr2:ProfileToken></tr2:GetSnapshotUri>";
    return std::string("<trt:GetSnapshotUri ") + kMedia + "><trt:ProfileToken>" + xmlEscaped(profileToken)
        + "</trt:ProfileToken></trt:GetSnapshotUri>";
}

} // namespace soap

bool isSoapEnvelope(const std::string& text)
{
    pugi::xml_document doc;
    return bodyOf(doc, text);
}

SoapFault soapFaultOf(const std::string& text)
{
    SoapFault f;
    pugi::xml_document doc;
    pugi::xml_node fault = child(bodyOf(doc, text), "Fault");
    if (!fault)
        return f;
    f.isFault = true;
    static const char* const kRefusals[] = { "NotAuthorized", "FailedAuthentication", "InvalidSecurity",
                                             "InvalidSecurityToken", "FailedCheck", "SecurityTokenUnavailable",
                                             "MessageExpired", "Sender.NotAuthorized" };
    std::vector<std::string> codes;
    // SOAP 1.2: Code/Value and nested Subcode/Value; 1.1: faultcode.
    for (pugi::xml_node code = child(fault, "Code"); code; code = child(code, "Subcode"))
        codes.push_back(textOf(child(code, "Value")));
    codes.push_back(textOf(child(fault, "faultcode")));
    for (const std::string& c : codes) {
        std::string local = c.substr(c.find(':') == std::string::npos ? 0 : c.find(':') + 1);
        for (const char* r : kRefusals)
            if (local == r)
                f.signInRefused = true;
    }
    f.text = textOf(descendant(child(fault, "Reason"), "Text"));
    if (f.text.empty())
        f.text = textOf(child(fault, "faultstring"));
    if (f.text.empty() && !codes.empty())
        f.text = codes.size() > 1 && !codes[1].empty() ? codes[1] : codes[0];
    return f;
}

bool deviceClockOf(const std::string& text, std::int64_t* unixSeconds)
{
    pugi::xml_document doc;
    pugi::xml_node all = descendant(bodyOf(doc, text), "SystemDateAndTime");
    pugi::xml_node utc = child(all, "UTCDateTime");
    if (!utc)
        return false;
    pugi::xml_node date = child(utc, "Date"), time = child(utc, "Time");
    std::tm tm {};
    int year = numberOf(child(date, "Year")), month = numberOf(child(date, "Month")), day = numberOf(child(date, "Day"));
    int hour = numberOf(child(time, "Hour")), minute = numberOf(child(time, "Minute")), second = numberOf(child(time, "Second"));
    if (year < 1970 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    *unixSeconds = static_cast<std::int64_t>(timegm(&tm));
    return true;
}

OnvifDeviceInfo deviceInformationOf(const std::string& text)
{
    pugi::xml_document doc;
    pugi::xml_node r = child(bodyOf(doc, text), "GetDeviceInformationResponse");
    return { textOf(child(r, "Manufacturer")), textOf(child(r, "Model")), textOf(child(r, "FirmwareVersion")) };
}

ServiceAddresses servicesOf(const std::string& text)
{
    ServiceAddresses a;
    pugi::xml_document doc;
    pugi::xml_node r = child(bodyOf(doc, text), "GetServicesResponse");
    int seen = 0;
    for (pugi::xml_node s = r.first_child(); s && seen < 64; s = s.next_sibling(), ++seen) {
        if (localName(s) != "Service")
            continue;
        std::string ns = textOf(child(s, "Namespace"), kLongestUri);
        std::string xaddr = textOf(child(s, "XAddr"), kLongestUri);
        if (ns == "http://www.onvif.org/ver10/device/wsdl" && a.device.empty())
            a.device = xaddr;
        else if (ns == "http://www.onvif.org/ver10/media/wsdl" && a.media.empty())
            a.media = xaddr;
        else if (ns == "http://www.onvif.org/ver20/media/wsdl" && a.media2.empty())
            a.media2 = xaddr;
    }
    return a;
}

ServiceAddresses capabilitiesOf(const std::string& text)
{
    ServiceAddresses a;
    pugi::xml_document doc;
    pugi::xml_node caps = child(child(bodyOf(doc, text), "GetCapabilitiesResponse"), "Capabilities");
    a.device = textOf(child(child(caps, "Device"), "XAddr"), kLongestUri);
    a.media = textOf(child(child(caps, "Media"), "XAddr"), kLongestUri);
    return a;
}

std::vector<OnvifProfile> profilesOf(const std::string& text)
{
    std::vector<OnvifProfile> out;
    pugi::xml_document doc;
    pugi::xml_node r = child(bodyOf(doc, text), "GetProfilesResponse");
    int seen = 0;
    for (pugi::xml_node p = r.first_child(); p && out.size() < kMostProfiles && seen < 256; p = p.next_sibling(), ++seen) {
        if (localName(p) != "Profiles")
            continue;
        OnvifProfile profile;
        profile.token = cleanText(p.attribute("token").value(), 64);
        if (profile.token.empty())
            continue;
        profile.name = textOf(child(p, "Name"));
        // Media: VideoEncoderConfiguration; Media2: Configurations/VideoEncoder.
        pugi::xml_node encoder = child(p, "VideoEncoderConfiguration");
        if (!encoder)
            encoder = child(child(p, "Configurations"), "VideoEncoder");
        profile.encoding = textOf(child(encoder, "Encoding"), 16);
        pugi::xml_node size = child(encoder, "Resolution");
        profile.width = std::max(0, numberOf(child(size, "Width"), 0));
        profile.height = std::max(0, numberOf(child(size, "Height"), 0));
        if (profile.width > 100000 || profile.height > 100000)
            profile.width = profile.height = 0;
        out.push_back(std::move(profile));
    }
    return out;
}

std::string mediaUriOf(const std::string& text)
{
    pugi::xml_document doc;
    pugi::xml_node body = bodyOf(doc, text);
    pugi::xml_node r = body.first_child();
    while (r && r.type() != pugi::node_element)
        r = r.next_sibling();
    pugi::xml_node uri = child(r, "Uri");
    if (!uri)
        uri = child(child(r, "MediaUri"), "Uri");
    std::string u = textOf(uri, kLongestUri + 1);
    return u.size() > kLongestUri ? "" : u;
}

std::string probeMessage(const std::string& messageId, const std::string& type)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<e:Header><w:MessageID>"
        + messageId
        + "</w:MessageID><w:To e:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
          "<w:Action e:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action>"
          "</e:Header><e:Body><d:Probe><d:Types>"
        + type + "</d:Types></d:Probe></e:Body></e:Envelope>";
}

ProbeAnswer probeAnswerOf(const std::string& text)
{
    ProbeAnswer a;
    pugi::xml_document doc;
    pugi::xml_node body = bodyOf(doc, text, kLargestDatagram);
    pugi::xml_node matches = child(body, "ProbeMatches");
    if (!matches)
        return a;
    a.parsed = true;
    pugi::xml_node header = child(doc.document_element(), "Header");
    a.messageId = textOf(child(header, "MessageID"));
    a.relatesTo = textOf(child(header, "RelatesTo"));
    int seen = 0;
    for (pugi::xml_node m = matches.first_child(); m && a.matches.size() < 16 && seen < 64; m = m.next_sibling(), ++seen) {
        if (localName(m) != "ProbeMatch")
            continue;
        ProbeMatch match;
        match.endpoint = textOf(child(child(m, "EndpointReference"), "Address"));
        match.types = textOf(child(m, "Types"));
        for (std::string& x : words(textOf(child(m, "XAddrs"), 4 * kLongestUri), 8))
            if (x.size() <= kLongestUri)
                match.xaddrs.push_back(std::move(x));
        for (const std::string& scope : words(textOf(child(m, "Scopes"), 16 * 1024), 64)) {
            static const std::string kName = "onvif://www.onvif.org/name/";
            static const std::string kHardware = "onvif://www.onvif.org/hardware/";
            if (scope.compare(0, kName.size(), kName) == 0 && match.name.empty())
                match.name = cleanText(percentDecoded(scope.substr(kName.size())), 100);
            else if (scope.compare(0, kHardware.size(), kHardware) == 0 && match.hardware.empty())
                match.hardware = cleanText(percentDecoded(scope.substr(kHardware.size())), 100);
        }
        a.matches.push_back(std::move(match));
    }
    return a;
}

std::string newMessageId()
{
    std::string b = randomBytes(16);
    if (b.size() != 16)
        b.assign(16, '\0');
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string out = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[(static_cast<unsigned char>(b[i]) >> 4) & 15];
        out += hex[static_cast<unsigned char>(b[i]) & 15];
    }
    return out;
}
