// The metrics for a scraper, with a token of its own.
#include "web/Replies.h"
#include "web/WebService.h"

#include "app/CatalogueService.h"
#include "core/Globals.h"
#include "display/CameraHealth.h"
#include "display/HealthStore.h"
#include "display/ScreenState.h"
#include "web/JsonText.h"

#include <sstream>

#ifndef VISTARO_VERSION
#define VISTARO_VERSION "0"
#endif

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
