// The metrics for a scraper, with a token of its own.
#include "web/Replies.h"
#include "web/WebService.h"

#include "app/CatalogueService.h"
#include "app/Daylight.h"
#include "core/Globals.h"
#include "display/CameraHealth.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "display/ScreenState.h"
#include "web/JsonText.h"

#include <sstream>

#ifndef VISTARO_VERSION
#define VISTARO_VERSION "0"
#endif

WebReply WebService::metrics(const WebRequest& request)
{
    std::optional<std::string> bearer = bearerToken(request.header ? request.header("Authorization") : nullptr);
    std::optional<TokenScope> scope = bearer ? m_sessions.tokenScope(*bearer, m_hooks.now()) : std::nullopt;
    if (!scope) {
        WebReply reply = errorReply(401, "Metrics need Authorization: Bearer TOKEN");
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        return reply;
    }
    if (*scope != TokenScope::Metrics)
        return errorReply(403, "A control token cannot read the metrics: make a metrics token");
    CatalogueSnapshot snap = catalogueSnapshot();
    auto counts = fetchCounts();
    std::int64_t now = m_hooks.now();
    std::vector<double> longitudes;
    longitudes.reserve(snap.active.size());
    for (const CatalogueCamera& c : snap.active)
        longitudes.push_back(c.longitude);
    DaylightRule daylight = currentDaylightRule(longitudes, now);
    std::ostringstream up, state, incomplete, success, change, failures, fetches, frozen;
    // Up or down is said only of a camera the viewer asks and has asked: an
    // inactive camera, one never tried yet and one its night holds back are
    // neither, and an alert on vistaro_camera_up == 0 would cry wolf for
    // them. Every camera has its state.
    up << "# HELP vistaro_camera_up 1 when the camera's last request gave a picture; only active cameras that were "
          "tried and are not held back by their night.\n# TYPE vistaro_camera_up gauge\n";
    state << "# HELP vistaro_camera_state The camera's state (new, ok, failing, frozen, night, inactive), as a "
             "label of a series of value 1.\n# TYPE vistaro_camera_state gauge\n";
    incomplete << "# HELP vistaro_camera_picture_incomplete 1 when the camera's last picture arrived cut short "
                  "(shown with its missing part filled).\n# TYPE vistaro_camera_picture_incomplete gauge\n";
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
            const bool active = list == &snap.active;
            const bool night = active && cameraDaylight(daylight, c.longitude).night;
            const std::string said = !active ? "inactive" : night ? "night"
                                                                  : healthStatusText(h);
            if (said != "inactive" && said != "night" && said != "new")
                up << "vistaro_camera_up{" << labels << "} " << (h.lastSuccess > 0 && h.consecutiveFailures == 0) << "\n";
            state << "vistaro_camera_state{" << labels << ",state=\"" << said << "\"} 1\n";
            incomplete << "vistaro_camera_picture_incomplete{" << labels << "} " << pictureIncomplete(h) << "\n";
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
    out << up.str() << state.str() << incomplete.str() << success.str() << change.str() << failures.str() << fetches.str() << frozen.str();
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
