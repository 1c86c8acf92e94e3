// The viewer's settings, read and changed.
#include "web/Replies.h"
#include "web/WebService.h"

#include "app/Daylight.h"
#include "core/Globals.h"
#include "core/MqttSettings.h"
#include "core/UserInfoMask.h"
#include "display/HealthSettings.h"
#include "display/LiveSettings.h"

using nlohmann::json;

namespace {

// The broker's URL with its password masked, as everywhere it is shown.
json mqttJson()
{
    MqttSettingsSnapshot s = mqttSettings();
    MqttStatus status = mqttStatus();
    return { { "url", s.enabled ? maskUserInfo(s.url.c_str()) : "" },
             { "id", s.id },
             { "box", mqttBoxId() },
             { "discovery", s.discovery },
             { "status", { { "state", status.state }, { "message", status.message }, { "since", status.since } } } };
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
             { "mqtt", mqttJson() },
             { "live", bLive.load() },
             { "live_cells", giLiveCells.load() } };
}

} // namespace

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
