#include "web/OnvifRoutes.h"

#include "app/CatalogueService.h"
#include "core/Digests.h"
#include "onvif/DeviceUrls.h"
#include "onvif/OnvifDevice.h"
#include "onvif/WsDiscovery.h"
#include "web/ApiJson.h"
#include "web/Replies.h"

#include <mutex>

using nlohmann::json;

namespace {

constexpr std::size_t kLongestField = 512;

// A string field, "" when absent; false with a message when not a string
// or too long.
bool stringField(const json& body, const char* name, std::string& out, std::string& message)
{
    auto it = body.find(name);
    if (it == body.end())
        return true;
    if (!it->is_string()) {
        message = std::string(name) + " must be a string";
        return false;
    }
    out = it->get<std::string>();
    if (out.size() > kLongestField) {
        message = std::string(name) + " is longer than 512 bytes";
        return false;
    }
    return true;
}

std::mutex searchMutex;

} // namespace

WebReply onvifDiscover(const WebRequest& request)
{
    if (!request.body.empty()) {
        json body;
        std::string message;
        if (!parseJsonObject(request.body, body, message))
            return errorReply(400, message);
        if (!body.empty())
            return errorReply(400, "Unknown field: " + body.begin().key());
    }
    std::unique_lock<std::mutex> lock(searchMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return errorReply(409, "A search for cameras is already running: wait for its answer");
    std::vector<DiscoveredDevice> found = discoverDevices();
    lock.unlock();

    CatalogueSnapshot snap = catalogueSnapshot();
    json devices = json::array();
    for (const DiscoveredDevice& d : found) {
        bool known = false;
        for (const auto* list : { &snap.active, &snap.inactive })
            for (const CatalogueCamera& c : *list)
                known = known || sameHost(urlHost(c.url), d.address);
        devices.push_back({ { "xaddr", d.xaddr }, { "address", d.address }, { "name", d.name }, { "hardware", d.hardware }, { "known", known } });
    }
    return jsonReply(200, { { "devices", devices } });
}

WebReply onvifProfiles(const WebRequest& request)
{
    json body;
    std::string message;
    if (!parseJsonObject(request.body, body, message))
        return errorReply(400, message);
    for (auto it = body.begin(); it != body.end(); ++it)
        if (it.key() != "xaddr" && it.key() != "user" && it.key() != "password")
            return errorReply(400, "Unknown field: " + it.key());
    std::string xaddr, user, password;
    if (!stringField(body, "xaddr", xaddr, message) || !stringField(body, "user", user, message)
        || !stringField(body, "password", password, message))
        return errorReply(400, message);
    // The request's own copies of the password go as soon as it is read.
    if (auto it = body.find("password"); it != body.end() && it->is_string()) {
        std::string& held = it->get_ref<std::string&>();
        wipeSecret(held);
    }
    if (xaddr.empty())
        return errorReply(400, "xaddr is missing: the camera's address");
    for (unsigned char c : user + password)
        if (c < 0x20 || c == 0x7f)
            return errorReply(400, "The user name and password may not hold control characters");

    OnvifDeviceResult r = readDeviceProfiles(xaddr, user, password);
    wipeSecret(password);
    switch (r.outcome) {
    case OnvifOutcome::Ok:
        break;
    case OnvifOutcome::BadAddress:
        return errorReply(400, r.message);
    default:
        return errorReply(502, r.message);
    }
    json profiles = json::array();
    for (const OnvifProfile& p : r.profiles)
        profiles.push_back({ { "token", p.token }, { "name", p.name }, { "encoding", p.encoding }, { "width", p.width }, { "height", p.height }, { "stream_url", p.streamUrl.empty() ? json(nullptr) : json(p.streamUrl) }, { "snapshot_url", p.snapshotUrl.empty() ? json(nullptr) : json(p.snapshotUrl) } });
    return jsonReply(200, { { "xaddr", r.xaddr }, { "device", { { "maker", r.device.maker }, { "model", r.device.model }, { "firmware", r.device.firmware } } }, { "profiles", profiles } });
}
