#include "onvif/OnvifDevice.h"

#include "core/Digests.h"
#include "core/Log.h"
#include "net/HTTPConnection.h"
#include "onvif/DeviceUrls.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

enum class SignMode { DeviceTime,
                      BoxTime,
                      HttpOnly };

struct CallResult {
    enum Kind { Ok,
                Refused,
                Fault,
                NoAnswer,
                HttpError } kind
        = NoAnswer;
    std::string xml;
    std::string detail; // for the log and the message
};

std::string percentEncoded(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out.push_back(static_cast<char>(c));
        else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Wipes a string that held a password before it is freed.
struct Wiped {
    std::string text;
    ~Wiped() { wipeSecret(text); }
};

class DeviceSession {
public:
    DeviceSession(const WebAddress& device, const std::string& user, const std::string& password,
                  const OnvifOptions& options)
        : m_device(device)
        , m_user(user)
        , m_password(password)
        , m_now(options.now ? options.now : [] { return static_cast<std::int64_t>(std::time(nullptr)); })
    {
        int total = options.totalSeconds > 0 ? options.totalSeconds : HTTPConnection::iDownloadTimeout.load();
        m_deadline = Clock::now() + std::chrono::seconds(total);
    }

    std::string place() const
    {
        return m_device.hostText() + (m_device.port == (m_device.scheme == "https" ? 443u : 80u) ? "" : ":" + std::to_string(m_device.port));
    }

    bool timeLeft() const { return Clock::now() < m_deadline; }

    // One SOAP call to url (a service on the reached device).
    CallResult send(const std::string& url, const std::string& body, SignMode mode)
    {
        CallResult r;
        WebAddress target;
        if (!parseWebAddress(url.c_str(), &target)) {
            r.detail = "bad service address";
            return r;
        }
        auto left = std::chrono::duration_cast<std::chrono::seconds>(m_deadline - Clock::now()).count();
        if (left <= 0) {
            r.detail = "no time left";
            return r;
        }
        Wiped text;
        text.text = target.scheme + "://";
        if (!m_user.empty())
            text.text += percentEncoded(m_user) + ":" + percentEncoded(m_password) + "@";
        text.text += target.hostText() + ":" + std::to_string(target.port) + target.path;
        Http_Error_Code err = HTTP_ERROR_NONE;
        HTTPConnection c(text.text.c_str(), nullptr, 0, 1.1f, &err);
        if (err != HTTP_ERROR_NONE) {
            r.detail = HTTPConnection::getErrorMessage(err);
            return r;
        }
        UsernameToken token;
        bool signedCall = mode != SignMode::HttpOnly && !m_user.empty();
        if (signedCall) {
            token.user = m_user;
            token.password = m_password;
            token.created = m_now() + (mode == SignMode::DeviceTime ? m_offset : 0);
            token.nonce = randomBytes(16);
        }
        Wiped envelope;
        envelope.text = soapEnvelope(body, signedCall ? &token : nullptr);
        wipeSecret(token.password);
        c.setPostBody("application/soap+xml; charset=utf-8", envelope.text);
        c.setMaxResponseBytes(kLargestSoapReply + HTTPConnection::kMaxHeaderBytes);
        c.setTimeoutSeconds(static_cast<int>(std::min<long long>(left, HTTPConnection::iDownloadTimeout.load())));
        c.retrieve(&err);
        if (err == HTTP_ERROR_SIGN_IN_REFUSED || err == HTTP_ERROR_SIGN_IN_UNSUPPORTED) {
            r.kind = CallResult::Refused;
            r.detail = HTTPConnection::getErrorMessage(err);
            return r;
        }
        if (err == HTTP_ERROR_OUT_OF_MEMORY) {
            r.kind = CallResult::HttpError;
            r.detail = "a reply larger than 1 MiB";
            return r;
        }
        if (err != HTTP_ERROR_NONE) {
            r.detail = HTTPConnection::getErrorMessage(err);
            return r;
        }
        int status = c.getStatusCode();
        if (c.getContent())
            r.xml.assign(c.getContent(), static_cast<std::size_t>(std::max(0, c.getContentLength())));
        SoapFault fault = soapFaultOf(r.xml);
        if (status == 401 || status == 403 || fault.signInRefused) {
            r.kind = CallResult::Refused;
            r.detail = fault.isFault ? fault.text : c.getStatusText();
        } else if (fault.isFault) {
            r.kind = CallResult::Fault;
            r.detail = fault.text;
        } else if (status == 200 && isSoapEnvelope(r.xml)) {
            r.kind = CallResult::Ok;
        } else {
            r.kind = CallResult::HttpError;
            r.detail = status == 200 ? "a reply that is no SOAP envelope" : c.getStatusText();
        }
        return r;
    }

    // A call signed the way that last worked, else each way in turn: the
    // device's time, the box's own (a device that reports its local time
    // as UTC), then HTTP sign-in alone.
    CallResult call(const std::string& url, const std::string& body)
    {
        std::vector<SignMode> modes;
        if (!m_user.empty()) {
            modes.push_back(SignMode::DeviceTime);
            if (std::llabs(m_offset) >= 60)
                modes.push_back(SignMode::BoxTime);
        }
        modes.push_back(SignMode::HttpOnly);
        auto from = std::find(modes.begin(), modes.end(), m_mode);
        if (from == modes.end())
            from = modes.begin();
        CallResult last;
        for (auto m = from; m != modes.end(); ++m) {
            last = send(url, body, *m);
            if (last.kind != CallResult::Refused) {
                m_mode = *m;
                return last;
            }
        }
        return last;
    }

    std::int64_t m_offset = 0;
    const WebAddress m_device;

private:
    std::string m_user;
    std::string m_password;
    std::function<std::int64_t()> m_now;
    Clock::time_point m_deadline;
    SignMode m_mode = SignMode::DeviceTime;
};

void logLine(const std::string& text)
{
    Log::write(("ONVIF: " + text).c_str());
}

OnvifDeviceResult failure(OnvifDeviceResult r, OnvifOutcome outcome, std::string message)
{
    r.outcome = outcome;
    r.message = std::move(message);
    r.profiles.clear();
    logLine(r.message);
    return r;
}

OnvifDeviceResult refusal(OnvifDeviceResult r, const DeviceSession& s, bool userGiven)
{
    std::int64_t off = std::llabs(s.m_offset);
    if (off >= kClockOffNamedAfter)
        return failure(std::move(r), OnvifOutcome::ClockOff,
                       "The camera's clock is " + std::to_string((off + 30) / 60) + " minutes off and it refused the request");
    return failure(std::move(r), OnvifOutcome::SignInRefused,
                   userGiven ? "The camera refused the user name or password" : "The camera wants a user name and password");
}

} // namespace

OnvifDeviceResult readDeviceProfiles(const std::string& deviceAddress, const std::string& user,
                                     const std::string& password, const OnvifOptions& options)
{
    OnvifDeviceResult result;
    WebAddress device;
    std::string message;
    if (!deviceServiceAddress(deviceAddress, &device, &message)) {
        result.outcome = OnvifOutcome::BadAddress;
        result.message = message;
        return result;
    }
    result.xaddr = device.rebuilt();
    DeviceSession s(device, user, password, options);
    const std::string& xaddr = result.xaddr;
    std::function<std::int64_t()> now = options.now ? options.now : [] { return static_cast<std::int64_t>(std::time(nullptr)); };

    CallResult clock = s.send(xaddr, soap::getSystemDateAndTime(), SignMode::HttpOnly);
    if (clock.kind == CallResult::NoAnswer || clock.kind == CallResult::HttpError) {
        logLine(s.place() + ": " + clock.detail);
        return failure(std::move(result), OnvifOutcome::NoService, "No ONVIF service answers at " + s.place());
    }
    std::int64_t deviceTime = 0;
    if (clock.kind == CallResult::Ok && deviceClockOf(clock.xml, &deviceTime))
        s.m_offset = deviceTime - now();
    result.clockOffset = s.m_offset;

    auto broken = [&](const CallResult& r) {
        if (r.kind == CallResult::Refused)
            return refusal(std::move(result), s, !user.empty());
        if (!s.timeLeft())
            return failure(std::move(result), OnvifOutcome::Failed, "The camera at " + s.place() + " did not answer in time");
        return failure(std::move(result), OnvifOutcome::Failed,
                       "The camera at " + s.place() + " did not answer as ONVIF asks (" + r.detail + ")");
    };

    CallResult info = s.call(xaddr, soap::getDeviceInformation());
    if (info.kind == CallResult::Refused || info.kind == CallResult::NoAnswer)
        return broken(info);
    if (info.kind == CallResult::Ok)
        result.device = deviceInformationOf(info.xml);

    ServiceAddresses services;
    CallResult listed = s.call(xaddr, soap::getServices());
    if (listed.kind == CallResult::Refused)
        return broken(listed);
    if (listed.kind == CallResult::Ok)
        services = servicesOf(listed.xml);
    if (services.media.empty() && services.media2.empty()) {
        CallResult caps = s.call(xaddr, soap::getCapabilities());
        if (caps.kind != CallResult::Ok)
            return broken(caps);
        services = capabilitiesOf(caps.xml);
    }
    unsigned devicePort = urlPort(!services.device.empty() ? services.device : !services.media2.empty() ? services.media2
                                                                                                        : services.media);
    std::string media2 = serviceOnReachedDevice(services.media2, device);
    std::string media1 = serviceOnReachedDevice(services.media, device);
    if (media1.empty() && media2.empty())
        return failure(std::move(result), OnvifOutcome::Failed, "The camera at " + s.place() + " names no media service");

    bool useMedia2 = false;
    std::string media;
    if (!media2.empty()) {
        CallResult r = s.call(media2, soap::getProfiles(true));
        if (r.kind == CallResult::Refused)
            return broken(r);
        if (r.kind == CallResult::Ok && !(result.profiles = profilesOf(r.xml)).empty()) {
            useMedia2 = true;
            media = media2;
        }
    }
    if (!useMedia2 && !media1.empty()) {
        CallResult r = s.call(media1, soap::getProfiles(false));
        if (r.kind != CallResult::Ok)
            return broken(r);
        result.profiles = profilesOf(r.xml);
        media = media1;
    }
    if (result.profiles.empty())
        return failure(std::move(result), OnvifOutcome::Failed, "The camera at " + s.place() + " has no media profiles");

    for (OnvifProfile& p : result.profiles) {
        if (!s.timeLeft())
            return failure(std::move(result), OnvifOutcome::Failed, "The camera at " + s.place() + " did not answer in time");
        CallResult stream = s.call(media, soap::getStreamUri(useMedia2, p.token));
        if (stream.kind == CallResult::Refused)
            return broken(stream);
        if (stream.kind == CallResult::Ok)
            p.streamUrl = mediaUrlOnReachedHost(mediaUriOf(stream.xml), device, devicePort);
        CallResult snapshot = s.call(media, soap::getSnapshotUri(useMedia2, p.token));
        if (snapshot.kind == CallResult::Ok)
            p.snapshotUrl = mediaUrlOnReachedHost(mediaUriOf(snapshot.xml), device, devicePort);
    }
    result.outcome = OnvifOutcome::Ok;
    logLine(s.place() + ": " + std::to_string(result.profiles.size()) + " profile(s) through "
            + (useMedia2 ? "Media2" : "Media") + (s.m_offset ? ", its clock " + std::to_string(s.m_offset) + " s from ours" : ""));
    return result;
}
