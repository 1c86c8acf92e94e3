// The catalogue's cameras with their health, their edits, their thumbnails,
// and trying a camera before it is added.
#include "web/Replies.h"
#include "web/WebService.h"

#include "app/CatalogueService.h"
#include "app/Daylight.h"
#include "core/UserInfoMask.h"
#include "display/CameraHealth.h"
#include "display/CameraProbe.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "web/JsonText.h"

#include <unordered_map>

using nlohmann::json;

namespace {

constexpr int kTestPicturesKept = 8;
constexpr std::int64_t kTestPictureSeconds = 600;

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
    out += pictureIncomplete(r) ? ",\"incomplete\":true" : ",\"incomplete\":false";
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

} // namespace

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
    if (!id.empty()) {
        std::string retype;
        url = urlWithStoredPassword(id, url, &retype);
        if (!retype.empty())
            return errorReply(400, retype);
    }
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
