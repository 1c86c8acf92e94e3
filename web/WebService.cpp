#include "web/WebService.h"

#include "app/CatalogueService.h"
#include "app/Daylight.h"
#include "core/FileNames.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/UserInfoMask.h"
#include "display/CameraHealth.h"
#include "display/CameraProbe.h"
#include "display/HealthSettings.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "display/LiveSettings.h"
#include "display/ScreenState.h"
#include "web/JsonText.h"
#include "web/StaticFiles.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#ifndef VISTARO_VERSION
#define VISTARO_VERSION "0"
#endif

using nlohmann::json;

namespace {

constexpr int kTestPicturesKept = 8;
constexpr std::int64_t kTestPictureSeconds = 600;

std::string dump(const json& j)
{
    // Text from outside (camera names) may not be UTF-8: replaced, not thrown.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

WebReply jsonReply(int status, const json& j)
{
    WebReply r;
    r.status = status;
    r.body = dump(j);
    return r;
}

json timeOrNull(std::int64_t t)
{
    return t > 0 ? json(t) : json(nullptr);
}

// One camera as JSON text, with its health: the list of every camera is
// written this way, without a document in between.
void appendCamera(std::string& out, const CatalogueCamera& c, const HealthRecord* record,
                  const std::vector<HourCell>* hours, const DaylightRule& daylight, std::int64_t now)
{
    static const HealthRecord none;
    const HealthRecord& r = record ? *record : none;
    // An active camera that daylight rotation holds back waits for its
    // morning: that is its state, and its next try.
    CameraDaylight day = c.active ? cameraDaylight(daylight, c.longitude) : CameraDaylight {};
    out += "{\"id\":";
    appendJsonString(out, c.id);
    out += ",\"name\":";
    appendJsonString(out, c.name);
    out += ",\"url\":";
    appendJsonString(out, c.url.find('@') == std::string::npos ? c.url : maskUserInfo(c.url.c_str()));
    out += ",\"page\":";
    appendJsonString(out, c.page);
    out += ",\"longitude\":";
    appendJsonDouble(out, c.longitude);
    out += c.active ? ",\"list\":\"active\"" : ",\"list\":\"inactive\"";
    out += ",\"health\":{\"state\":\"";
    out += day.night ? "night" : healthStatusText(r);
    out += "\",\"day_starts\":";
    appendJsonInt(out, day.night ? day.dayStartsAt : 0, true);
    out += ",\"day_starts_text\":";
    if (day.night)
        appendJsonString(out, day.dayStartsText);
    else
        out += "null";
    out += ",\"last_success\":";
    appendJsonInt(out, r.lastSuccess, true);
    out += ",\"picture_age\":";
    if (r.pictureTime > 0)
        appendJsonInt(out, std::max<std::int64_t>(0, now - r.pictureTime));
    else
        out += "null";
    out += ",\"failures\":";
    appendJsonInt(out, r.consecutiveFailures);
    out += ",\"next_try\":";
    appendJsonInt(out, day.night ? std::max(day.dayStartsAt, r.nextDue) : r.nextDue, true);
    out += ",\"frozen_since\":";
    appendJsonInt(out, r.frozenSince, true);
    out += ",\"last_change\":";
    appendJsonInt(out, r.hashChanged, true);
    out += ",\"message\":";
    appendJsonString(out, r.lastMessage);
    out += ",\"hours\":[";
    if (hours)
        for (std::size_t i = 0; i < hours->size(); ++i) {
            const HourCell& h = (*hours)[i];
            out += i ? ",{\"start\":" : "{\"start\":";
            appendJsonInt(out, h.hourStart);
            out += ",\"attempts\":";
            appendJsonInt(out, h.attempts);
            out += ",\"failures\":";
            appendJsonInt(out, h.failures);
            out += '}';
        }
    out += "]}}";
}

json settingsJson()
{
    return { { "delay", giDelaySeconds.load() },
             { "grid", giGridWidth.load() },
             { "names", bShowCameraName.load() },
             { "urls", bShowCameraURL.load() },
             { "advance", bChangeCameraEachUpdate.load() },
             { "hours",
               { { "restrict", bRestrictUpdateHours.load() },
                 { "start", bUpdateStartTimeSet ? json(iUpdateStartTime.load()) : json(nullptr) },
                 { "end", bUpdateEndTimeSet ? json(iUpdateEndTime.load()) : json(nullptr) } } },
             { "min_interval", giMinCameraInterval.load() },
             { "frozen_after", giFrozenAfterSeconds.load() },
             { "daylight", bDaylight.load() },
             { "daylight_hours", daylightHoursText() },
             { "live", bLive.load() },
             { "live_cells", giLiveCells.load() } };
}

bool readWholeFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

WebReply jpegReply(std::vector<unsigned char> jpeg)
{
    WebReply r;
    r.contentType = "image/jpeg";
    r.body.assign(jpeg.begin(), jpeg.end());
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

WebReply editReply(const EditOutcome& o, int okStatus)
{
    json j = { { "version", o.version } };
    switch (o.result) {
    case EditResult::Ok:
        if (!o.id.empty())
            j["id"] = o.id;
        return jsonReply(okStatus, j);
    case EditResult::Stale:
        j["error"] = o.message.empty() ? "The catalogue changed meanwhile: reload it" : o.message;
        return jsonReply(409, j);
    case EditResult::BadField:
        j["error"] = o.message;
        return jsonReply(400, j);
    case EditResult::NotFound:
        j["error"] = o.message.empty() ? "No such camera" : o.message;
        return jsonReply(404, j);
    case EditResult::NotWhole:
        j["error"] = o.message;
        return jsonReply(409, j);
    case EditResult::WriteFailed:
        j["error"] = o.message.empty() ? "The camera list could not be written" : o.message;
        return jsonReply(500, j);
    }
    return jsonReply(500, j);
}

std::string sessionCookie(const std::string& secret)
{
    return std::string(kSessionCookie) + "=" + secret + "; HttpOnly; SameSite=Strict; Path=/; Max-Age="
        + std::to_string(SessionStore::kIdleLimitSeconds);
}

} // namespace

WebReply errorReply(int status, const std::string& message)
{
    return jsonReply(status, json { { "error", message } });
}

const std::vector<std::pair<std::string, std::string>>& WebService::securityHeaders()
{
    static const std::vector<std::pair<std::string, std::string>> headers = {
        { "Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'" },
        { "X-Content-Type-Options", "nosniff" },
        { "Referrer-Policy", "no-referrer" },
    };
    return headers;
}

WebService::WebService(const std::string& sessionsPath, std::vector<std::string> hostNames, WebHooks hooks,
                       std::function<std::string()> makeCode)
    : m_hostNames(std::move(hostNames))
    , m_hooks(std::move(hooks))
    , m_pairing(std::move(makeCode))
    , m_sessions(sessionsPath)
{
    if (!m_hooks.now)
        m_hooks.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

bool WebService::isSlow(const Route& route, const std::string& method)
{
    switch (route.id) {
    case RouteId::CameraTest:
    case RouteId::Settings:
        return method != "GET";
    case RouteId::Cameras:
    case RouteId::Camera:
        return method != "GET" && method != "HEAD";
    default:
        return false;
    }
}

std::optional<WebReply> WebService::refusal(const WebRequest& request)
{
    auto header = [&](const char* name) -> const char* { return request.header ? request.header(name) : nullptr; };
    const char* host = header("Host");
    if (!host || !hostAllowed(host, m_hostNames))
        return errorReply(421, "This box does not answer to that host name");
    if (!originAllowed(header("Origin"), host))
        return errorReply(403, "Requests from other sites are refused");
    if (request.bodyTooLarge)
        return errorReply(413, "The request body is larger than 64 KiB");
    Route r = matchRoute(request.method, request.path);
    if (r.id == RouteId::None)
        return errorReply(404, "Not found");
    if (!r.methodAllowed)
        return errorReply(405, "Method not allowed");
    if (r.needsSession) {
        std::string secret = cookieValue(header("Cookie"), kSessionCookie);
        // Looked up without noting the use: handle() notes it.
        if (!m_sessions.sessionKnown(secret, m_hooks.now()))
            return errorReply(401, "Not signed in: pair with the code shown on the TV");
        if (isChangingMethod(request.method)) {
            const char* token = header("X-CSRF-Token");
            if (!token || !constantTimeEquals(token, SessionStore::csrfOf(secret)))
                return errorReply(403, "Missing or wrong X-CSRF-Token");
        }
    }
    return std::nullopt;
}

WebReply WebService::handle(const WebRequest& request)
{
    if (std::optional<WebReply> refused = refusal(request))
        return std::move(*refused);
    Route r = matchRoute(request.method, request.path);
    std::string secret;
    bool renewCookie = false;
    if (r.needsSession) {
        secret = cookieValue(request.header ? request.header("Cookie") : nullptr, kSessionCookie);
        // Ended between the check and now (another request's DELETE).
        if (!m_sessions.sessionValid(secret, m_hooks.now(), &renewCookie))
            return errorReply(401, "Not signed in: pair with the code shown on the TV");
    }
    WebReply reply = route(request, r, secret);
    // The browser keeps the cookie as long as the box keeps the session:
    // 30 days from its last use, not from the pairing.
    if (renewCookie && !(r.id == RouteId::Session && request.method == "DELETE"))
        reply.headers.emplace_back("Set-Cookie", sessionCookie(secret));
    return reply;
}

WebReply WebService::route(const WebRequest& request, const Route& r, const std::string& secret)
{
    const std::string& method = request.method;
    switch (r.id) {
    case RouteId::Static: {
        std::optional<std::string> name = staticFileName(request.path);
        const StaticFile* file = name ? findStaticFile(*name) : nullptr;
        if (!file)
            return errorReply(404, "Not found");
        WebReply reply;
        reply.contentType = file->contentType;
        reply.body.assign(reinterpret_cast<const char*>(file->data), file->size);
        reply.headers.emplace_back("Cache-Control", "no-cache");
        return reply;
    }
    case RouteId::Session:
        return session(request, secret);
    case RouteId::State: {
        ScreenState s = screenState();
        json ids = json::array();
        for (const std::string& url : s.urls)
            ids.push_back(catalogueIdOf(url));
        json live = json::array();
        for (const std::string& url : screenState().liveUrls)
            live.push_back(catalogueIdOf(url));
        return jsonReply(200, { { "paused", bPaused.load() }, { "grid", giGridWidth.load() }, { "delay", giDelaySeconds.load() }, { "cameras", ids }, { "live", live }, { "shown_at", timeOrNull(s.shownAt) }, { "pictures_shown", s.picturesShown } });
    }
    case RouteId::Picture: {
        std::string jpeg;
        if (screenState().picturesShown == 0 || !readWholeFile(kPreparedPicture, jpeg) || jpeg.empty())
            return errorReply(404, "No picture on screen yet");
        WebReply reply;
        reply.contentType = "image/jpeg";
        reply.body = std::move(jpeg);
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    }
    case RouteId::Remote: {
        std::string key, message;
        if (!parseRemoteKey(request.body, key, message))
            return errorReply(400, message);
        if (!m_hooks.pressKey || !m_hooks.pressKey(key))
            return errorReply(503, "The viewer is not taking keys");
        return jsonReply(200, { { "key", key } });
    }
    case RouteId::Settings:
        return settings(request);
    case RouteId::Events: {
        WebReply reply;
        reply.eventStream = true;
        reply.contentType = "text/event-stream";
        return reply;
    }
    case RouteId::Metrics:
        return metrics(request);
    case RouteId::Tokens:
    case RouteId::Token:
        return tokens(request, r);
    case RouteId::Cameras:
    case RouteId::Camera:
    case RouteId::CameraPicture:
        return cameras(request, r);
    case RouteId::CameraTest:
    case RouteId::CameraTestPicture:
        return cameraTest(request, r);
    case RouteId::None:
        break;
    }
    (void)method;
    return errorReply(404, "Not found");
}

WebReply WebService::session(const WebRequest& request, const std::string& secret)
{
    std::int64_t now = m_hooks.now();
    if (request.method == "GET")
        return jsonReply(200, { { "csrf", SessionStore::csrfOf(secret) } });
    if (request.method == "DELETE") {
        if (request.allSessions)
            m_sessions.endAllSessions();
        else
            m_sessions.endSession(secret);
        WebReply reply = jsonReply(200, { { "ended", request.allSessions ? "all" : "this" } });
        reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
        return reply;
    }
    // POST: pairing. A locked-out address is refused before its code is looked at.
    if (int wait = m_pairing.lockedFor(request.peer, now); wait > 0) {
        WebReply reply = errorReply(429, "Too many wrong codes: try again in a minute");
        reply.headers.emplace_back("Retry-After", std::to_string(wait));
        return reply;
    }
    std::string code, message;
    if (!parsePairingCode(request.body, code, message))
        return errorReply(400, message);
    switch (m_pairing.attempt(request.peer, code, now)) {
    case PairingResult::Paired: {
        NewSession s = m_sessions.createSession(now);
        WebReply reply = jsonReply(201, { { "csrf", s.csrf } });
        reply.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + s.secret + "; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000");
        Log::write(("Web page paired with " + request.peer).c_str());
        return reply;
    }
    case PairingResult::LockedOut: {
        WebReply reply = errorReply(429, "Too many wrong codes: try again in a minute");
        reply.headers.emplace_back("Retry-After", std::to_string(PairingGuard::kLockoutSeconds));
        return reply;
    }
    case PairingResult::WrongCodeReplaced:
        if (m_hooks.codeReplaced)
            m_hooks.codeReplaced(m_pairing.code());
        return errorReply(403, "Wrong pairing code; the TV shows a new one now");
    case PairingResult::Wrong:
        break;
    }
    return errorReply(403, "Wrong pairing code");
}

WebReply WebService::settings(const WebRequest& request)
{
    if (request.method == "GET")
        return jsonReply(200, settingsJson());
    SettingsPatch patch;
    std::string message;
    if (!parseSettingsPatch(request.body, patch, message))
        return errorReply(400, message);
    if (!m_hooks.applySettings || !m_hooks.applySettings(patch, message))
        return errorReply(503, message.empty() ? "The viewer did not take the settings" : message);
    return jsonReply(200, settingsJson());
}

WebReply WebService::cameras(const WebRequest& request, const Route& r)
{
    const std::string& method = request.method;
    std::int64_t now = m_hooks.now();
    if (r.id == RouteId::CameraPicture) {
        std::string file = cameraPictureFile(r.param);
        if (file.empty())
            return errorReply(404, cameraUrlOf(r.param).empty() ? "No such camera" : "No picture of this camera yet");
        std::vector<unsigned char> jpeg;
        std::string message;
        if (!jpegThumbnailOfFile(file, kProbeThumbnailWidth, jpeg, message))
            return errorReply(404, message);
        return jpegReply(std::move(jpeg));
    }
    if (method == "GET" || method == "HEAD") {
        CatalogueSnapshot snap = catalogueSnapshot();
        auto strips = cameraHealth().hourlyStrips(now);
        std::unordered_map<std::string, HealthRecord> records;
        for (HealthRecord& r : cameraHealth().all())
            records.emplace(r.url, std::move(r));
        std::vector<double> longitudes;
        longitudes.reserve(snap.active.size());
        for (const CatalogueCamera& c : snap.active)
            longitudes.push_back(c.longitude);
        DaylightRule daylight = currentDaylightRule(longitudes, now);
        auto append = [&](std::string& out, const CatalogueCamera& c) {
            auto strip = strips.find(c.url);
            auto record = records.find(c.url);
            appendCamera(out, c, record == records.end() ? nullptr : &record->second,
                         strip == strips.end() ? nullptr : &strip->second, daylight, now);
        };
        WebReply reply;
        reply.headers.emplace_back("ETag", "\"" + std::to_string(snap.version) + "\"");
        if (r.id == RouteId::Camera) {
            for (const auto* list : { &snap.active, &snap.inactive })
                for (const CatalogueCamera& c : *list)
                    if (c.id == r.param) {
                        append(reply.body, c);
                        return reply;
                    }
            return errorReply(404, "No such camera");
        }
        std::string& out = reply.body;
        out.reserve((snap.active.size() + snap.inactive.size()) * 400 + 64);
        out += "{\"version\":";
        appendJsonInt(out, static_cast<std::int64_t>(snap.version));
        for (const auto* list : { &snap.active, &snap.inactive }) {
            out += list == &snap.active ? ",\"active\":[" : "],\"inactive\":[";
            for (std::size_t i = 0; i < list->size(); ++i) {
                if (i)
                    out += ',';
                append(out, (*list)[i]);
            }
        }
        out += "]}";
        return reply;
    }
    std::optional<std::uint64_t> version = parseIfMatch(request.header ? request.header("If-Match") : nullptr);
    if (!version)
        return errorReply(428, "A change needs If-Match: the catalogue version it was made against");
    if (method == "DELETE")
        return editReply(removeCatalogueCamera(*version, r.param), 200);
    CameraBody body;
    std::string message;
    if (!parseCameraBody(request.body, r.id == RouteId::Cameras, body, message))
        return errorReply(400, message);
    if (r.id == RouteId::Cameras) {
        CameraFields f;
        f.name = *body.name;
        f.url = *body.url;
        f.page = body.page.value_or("");
        f.longitude = body.longitude.value_or(0);
        f.active = body.active.value_or(true);
        return editReply(addCatalogueCamera(*version, f), 201);
    }
    CameraPatch p;
    p.name = body.name;
    p.url = body.url;
    p.page = body.page;
    p.longitude = body.longitude;
    p.active = body.active;
    return editReply(patchCatalogueCamera(*version, r.param, p), 200);
}

WebReply WebService::cameraTest(const WebRequest& request, const Route& r)
{
    std::int64_t now = m_hooks.now();
    if (r.id == RouteId::CameraTestPicture) {
        std::lock_guard<std::mutex> lock(m_testMutex);
        for (const TestPicture& p : m_testPictures)
            if (p.name == r.param && now - p.made <= kTestPictureSeconds && !p.jpeg.empty())
                return jpegReply(p.jpeg);
        return errorReply(404, "No such test picture");
    }
    std::string url, id, message;
    if (!parseTestUrl(request.body, url, id, message))
        return errorReply(400, message);
    if (!id.empty())
        url = urlWithStoredPassword(id, url);
    ProbeResult result = probeCamera(url);
    json j = { { "ok", result.ok }, { "width", result.width }, { "height", result.height }, { "message", result.message } };
    if (!result.thumbnail.empty()) {
        std::string name = randomHex(8);
        std::lock_guard<std::mutex> lock(m_testMutex);
        m_testPictures.push_back({ name, std::move(result.thumbnail), now });
        if (m_testPictures.size() > kTestPicturesKept)
            m_testPictures.erase(m_testPictures.begin());
        j["picture"] = "/api/cameras/test/" + name;
    }
    return jsonReply(200, j);
}

WebReply WebService::tokens(const WebRequest& request, const Route& r)
{
    std::int64_t now = m_hooks.now();
    if (r.id == RouteId::Token) {
        if (!m_sessions.revokeToken(r.param))
            return errorReply(404, "No such token");
        return jsonReply(200, { { "revoked", r.param } });
    }
    if (request.method == "GET") {
        json list = json::array();
        for (const TokenInfo& t : m_sessions.tokens())
            list.push_back({ { "id", t.id }, { "created", t.created } });
        return jsonReply(200, { { "tokens", list } });
    }
    if (!request.body.empty()) {
        json j;
        std::string message;
        if (!parseJsonObject(request.body, j, message))
            return errorReply(400, message);
        if (!j.empty())
            return errorReply(400, "Unknown field: " + j.begin().key());
    }
    auto [id, token] = m_sessions.createToken(now);
    return jsonReply(201, { { "id", id }, { "token", token } });
}

WebReply WebService::metrics(const WebRequest& request)
{
    const char* auth = request.header ? request.header("Authorization") : nullptr;
    std::string given = auth ? auth : "";
    bool bearer = given.size() > 7 && given.compare(0, 7, "Bearer ") == 0;
    if (!bearer || !m_sessions.tokenValid(given.substr(7))) {
        WebReply reply = errorReply(401, "Metrics need Authorization: Bearer TOKEN");
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        return reply;
    }
    CatalogueSnapshot snap = catalogueSnapshot();
    auto counts = fetchCounts();
    std::ostringstream up, success, change, failures, fetches, frozen;
    up << "# HELP vistaro_camera_up 1 when the camera's last request gave a picture.\n# TYPE vistaro_camera_up gauge\n";
    success << "# HELP vistaro_camera_last_success_timestamp_seconds When the camera last gave a picture.\n"
               "# TYPE vistaro_camera_last_success_timestamp_seconds gauge\n";
    change << "# HELP vistaro_camera_last_change_timestamp_seconds When the camera's picture last changed.\n"
              "# TYPE vistaro_camera_last_change_timestamp_seconds gauge\n";
    failures << "# HELP vistaro_camera_consecutive_failures Failed requests since the last success.\n"
                "# TYPE vistaro_camera_consecutive_failures gauge\n";
    fetches << "# HELP vistaro_camera_fetches_total Requests of the camera in this run, by result.\n"
               "# TYPE vistaro_camera_fetches_total counter\n";
    frozen << "# HELP vistaro_camera_frozen 1 when the camera's picture has not changed for too long.\n"
              "# TYPE vistaro_camera_frozen gauge\n";
    for (const auto* list : { &snap.active, &snap.inactive })
        for (const CatalogueCamera& c : *list) {
            HealthRecord h = cameraHealth().get(c.url);
            std::string labels = "id=\"" + escapeLabelValue(c.id) + "\",name=\"" + escapeLabelValue(c.name) + "\"";
            up << "vistaro_camera_up{" << labels << "} " << (h.lastSuccess > 0 && h.consecutiveFailures == 0) << "\n";
            success << "vistaro_camera_last_success_timestamp_seconds{" << labels << "} " << h.lastSuccess << "\n";
            change << "vistaro_camera_last_change_timestamp_seconds{" << labels << "} " << h.hashChanged << "\n";
            failures << "vistaro_camera_consecutive_failures{" << labels << "} " << h.consecutiveFailures << "\n";
            FetchCounts n;
            if (auto it = counts.find(c.url); it != counts.end())
                n = it->second;
            fetches << "vistaro_camera_fetches_total{" << labels << ",result=\"new\"} " << n.newPictures << "\n"
                    << "vistaro_camera_fetches_total{" << labels << ",result=\"unchanged\"} " << n.unchanged << "\n"
                    << "vistaro_camera_fetches_total{" << labels << ",result=\"failed\"} " << n.failed << "\n";
            frozen << "vistaro_camera_frozen{" << labels << "} " << (h.frozenSince != 0) << "\n";
        }
    std::ostringstream out;
    out << up.str() << success.str() << change.str() << failures.str() << fetches.str() << frozen.str();
    out << "# HELP vistaro_pictures_shown_total Pictures shown on screen in this run.\n"
           "# TYPE vistaro_pictures_shown_total counter\n"
        << "vistaro_pictures_shown_total " << screenState().picturesShown << "\n"
        << "# HELP vistaro_paused 1 while the slideshow is paused.\n# TYPE vistaro_paused gauge\n"
        << "vistaro_paused " << (bPaused ? 1 : 0) << "\n"
        << "# HELP vistaro_build_info The viewer's version.\n# TYPE vistaro_build_info gauge\n"
        << "vistaro_build_info{version=\"" << escapeLabelValue(VISTARO_VERSION) << "\"} 1\n";
    WebReply reply;
    reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
    reply.body = out.str();
    return reply;
}
