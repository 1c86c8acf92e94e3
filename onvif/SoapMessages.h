// The SOAP side of ONVIF without the network: the request envelopes (with
// a WS-UsernameToken password digest when signed) and readers of the
// device's replies. Every reader takes the reply text, parses it with no
// DTD and no entities beyond XML's own, and keeps names short and printable.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Largest reply text a reader takes; the HTTP side stops at the same size.
inline constexpr std::size_t kLargestSoapReply = 1024 * 1024;

struct UsernameToken {
    std::string user;
    std::string password;
    std::int64_t created = 0; // seconds since 1970, UTC, on the device's clock
    std::string nonce; // raw bytes (16 random ones)
};

// "2027-01-02T21:54:29Z".
std::string soapTimestamp(std::int64_t unixSeconds);
// base64(SHA-1(nonce + created + password)), the PasswordDigest.
std::string passwordDigest(const std::string& nonce, const std::string& created, const std::string& password);
std::string base64Text(const std::string& bytes);
// n random bytes from the kernel; "" when it has none to give.
std::string randomBytes(std::size_t n);
// Text with &, <, >, " and ' escaped.
std::string xmlEscaped(const std::string& text);

// A SOAP 1.2 envelope around body (XML of one element, namespaces
// declared); token null sends no security header.
std::string soapEnvelope(const std::string& body, const UsernameToken* token);

namespace soap {
// Request bodies.
std::string getSystemDateAndTime();
std::string getDeviceInformation();
std::string getServices();
std::string getCapabilities();
std::string getProfiles(bool media2);
std::string getStreamUri(bool media2, const std::string& profileToken);
std::string getSnapshotUri(bool media2, const std::string& profileToken);
} // namespace soap

struct SoapFault {
    bool isFault = false;
    bool signInRefused = false; // NotAuthorized, FailedAuthentication, ...
    std::string text; // the reason, or the code when there is none
};

// Whether text is a SOAP envelope at all.
bool isSoapEnvelope(const std::string& text);
SoapFault soapFaultOf(const std::string& text);

// The device's UTC clock from GetSystemDateAndTime; false when absent or
// out of range.
bool deviceClockOf(const std::string& text, std::int64_t* unixSeconds);

struct OnvifDeviceInfo {
    std::string maker, model, firmware;
};
OnvifDeviceInfo deviceInformationOf(const std::string& text);

// The addresses of the services the device names, as it names them.
struct ServiceAddresses {
    std::string device, media, media2;
};
ServiceAddresses servicesOf(const std::string& text); // GetServices
ServiceAddresses capabilitiesOf(const std::string& text); // GetCapabilities

struct OnvifProfile {
    std::string token, name, encoding;
    int width = 0, height = 0;
    std::string streamUrl, snapshotUrl;
};
inline constexpr std::size_t kMostProfiles = 32;
// The profiles of GetProfiles (Media or Media2), at most kMostProfiles,
// those without a token left out.
std::vector<OnvifProfile> profilesOf(const std::string& text);
// The Uri of GetStreamUri or GetSnapshotUri; "" when absent.
std::string mediaUriOf(const std::string& text);

// WS-Discovery.
struct ProbeMatch {
    std::string endpoint; // EndpointReference/Address (urn:uuid:...)
    std::string types;
    std::vector<std::string> xaddrs;
    std::string name, hardware; // from the onvif:// scopes, decoded
};
struct ProbeAnswer {
    bool parsed = false;
    std::string messageId, relatesTo;
    std::vector<ProbeMatch> matches;
};
inline constexpr std::size_t kLargestDatagram = 64 * 1024;
// A Probe for one type: "dn:NetworkVideoTransmitter" or "tds:Device".
std::string probeMessage(const std::string& messageId, const std::string& type);
// A ProbeMatches answer; parsed false for anything else, or a text larger
// than kLargestDatagram.
ProbeAnswer probeAnswerOf(const std::string& text);
// "urn:uuid:" and a random version 4 UUID.
std::string newMessageId();
