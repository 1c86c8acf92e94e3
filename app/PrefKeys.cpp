#include "app/PrefKeys.h"

#include "app/Daylight.h"
#include "core/Globals.h"
#include "core/MqttSettings.h"
#include "core/WebSettings.h"
#include "display/HealthSettings.h"
#include "display/LiveSettings.h"
#include "net/TlsTransport.h"
#include "update/UpdateServer.h"

namespace {

// The picture is cut into width x width tiles: never 0 or negative.
constexpr bool gridWidthInRange(int v) { return v >= 1 && v <= 4; }
constexpr bool notNegative(int v) { return v >= 0; }
bool mqttUrlOrNone(const char* text) { return !*text || isValidMqttUrl(text); }
bool mqttIdOrHostName(const char* text) { return !*text || isValidMqttId(text); }

// Source and target are the same variable here: the value is saved from where it is loaded to.
// Without an acceptable function the entry carries no range check.
constexpr PrefKey intKey(const char* section, const char* key, std::atomic<int>& var,
                         bool (*acceptable)(int) = nullptr)
{
    PrefKey k { section, key, PrefType::Int };
    k.intTarget = &var;
    k.intSource = &var;
    k.acceptable = acceptable;
    return k;
}

// Takes no check function, unlike the other two builders, since either value of a bool is valid.
constexpr PrefKey boolKey(const char* section, const char* key, std::atomic<bool>& var)
{
    PrefKey k { section, key, PrefType::Bool };
    k.boolVar = &var;
    return k;
}

// The size has to come from the caller: in here buffer is a bare pointer, and sizeof would give
// the size of that pointer, not of the array. Each table row therefore names its buffer twice, and
// both must be the same one.
constexpr PrefKey stringKey(const char* section, const char* key, char* buffer, std::size_t size,
                            bool missingIsEmpty, bool (*acceptable)(const char*) = nullptr)
{
    PrefKey k { section, key, PrefType::String };
    k.text = buffer;
    k.textSize = size;
    k.missingIsEmpty = missingIsEmpty;
    k.acceptableText = acceptable;
    return k;
}

constexpr PrefKey positionKey()
{
    // Saved from the camera about to be handed out, restored as the next
    // run's first camera.
    PrefKey k = intKey("Image Source", "Image Source Index", giStartIndex, notNegative);
    // Replaces just the source that intKey set; the target stays giStartIndex. Loading thus leaves
    // iiCurrent alone, and saving does not look at giStartIndex.
    k.intSource = &iiCurrent;
    return k;
}

constexpr PrefKey keys[] = {
    positionKey(),
    stringKey("Image Source", "HTTP Proxy Server", gaszProxy, sizeof gaszProxy, true),
    intKey("Image Source", "HTTP Proxy Server Port", giProxyPort),
    intKey("Update", "Change Interval", giDelaySeconds, notNegative),
    boolKey("Update", "Update All Tiled Cameras At Once", bUpdateAllTiledCams),
    boolKey("Update", "Display Cameras at Startup", bSetWallpaperAtStartup),
    boolKey("Update", "Restrict Update Hours", bRestrictUpdateHours),
    boolKey("Update", "Update Start Time Set", bUpdateStartTimeSet),
    intKey("Update", "Update Start Time", iUpdateStartTime),
    boolKey("Update", "Update End Time Set", bUpdateEndTimeSet),
    intKey("Update", "Update End Time", iUpdateEndTime),
    boolKey("Options", "Change Camera With Each Update", bChangeCameraEachUpdate),
    boolKey("Options", "Show Camera Name", bShowCameraName),
    boolKey("Options", "Show Camera URL", bShowCameraURL),
    boolKey("Options", "Stretch Image To Fill Desktop", bStretchToDesktop),
    boolKey("Options", "Keep Aspect Ratio", bKeepAspectRatio),
    boolKey("Options", "Save Downloaded Images", bSaveDownloadedImages),
    boolKey("Options", "Confirm Updates", bConfirmUpdates),
    boolKey("Options", "Accept Add Updates", bAcceptUpdateAdds),
    boolKey("Options", "Accept Modify Updates", bAcceptUpdateModifies),
    boolKey("Options", "Accept Remove Updates", bAcceptUpdateRemoves),
    intKey("Options", "Camera Grid Width", giGridWidth, gridWidthInRange),
    boolKey("Options", "Smooth Enlarged Images Contrast", bSmoothEnlargedImages),
    boolKey("Options", "Play Sound on Update", bPlaySoundOnUpdate),
    boolKey("Options", "Date In Filenames", bDatedFilenames),
    intKey("Options", "Image ID Number", giImageIDNumber),
    intKey("Tips", "Tip Index", giiTip),
    boolKey("Tips", "Show Tips", bShowTips),
    // A host that could change the update request is not taken.
    stringKey("Update", "Update Server Host", gaszUpdateServerHost, sizeof gaszUpdateServerHost, false,
              isValidUpdateHost),
    // Camera health: pacing and the frozen mark, in seconds.
    intKey("Update", "Minimum Camera Interval", giMinCameraInterval, notNegative),
    intKey("Update", "Frozen After Seconds", giFrozenAfterSeconds, notNegative),
    // Extra trusted certificates for cameras signed by a home CA (PEM file).
    stringKey("Image Source", "Trusted CA File", gaszTrustedCaFile, sizeof gaszTrustedCaFile, true),
    // Daylight rotation: the switch and the day window in the cameras'
    // mean solar time, HHMM.
    boolKey("Options", "Daylight Rotation", bDaylight),
    intKey("Options", "Daylight Start Time", giDaylightStart, validDaylightTime),
    intKey("Options", "Daylight End Time", giDaylightEnd, validDaylightTime),
    // The box's web service: on or off, where it listens, extra host names.
    boolKey("Web", "Web Service Enabled", bWebEnabled),
    stringKey("Web", "Web Service Address", gaszWebListen, sizeof gaszWebListen, false, isValidWebListen),
    stringKey("Web", "Web Service Host Names", gaszWebHosts, sizeof gaszWebHosts, true, isValidWebHosts),
    // MQTT: on or off, the broker (its password in the URL, as cameras keep
    // theirs), the box's id in its topics, Home Assistant's discovery prefix.
    boolKey("MQTT", "MQTT Enabled", bMqttEnabled),
    stringKey("MQTT", "MQTT Broker URL", gaszMqttUrl, sizeof gaszMqttUrl, true, mqttUrlOrNone),
    stringKey("MQTT", "MQTT Id", gaszMqttId, sizeof gaszMqttId, true, mqttIdOrHostName),
    stringKey("MQTT", "MQTT Discovery Prefix", gaszMqttDiscovery, sizeof gaszMqttDiscovery, false, isValidMqttPrefix),
    // Live view: stream cameras play in motion, at most this many at once.
    boolKey("Options", "Live View", bLive),
    intKey("Options", "Live Cells", giLiveCells, liveCellsInRange),
};

} // namespace

// Refers to the static table without copying it, so the span stays valid for the whole run. The
// const covers the entries, not the variables they point to: a setting can be changed through a
// const PrefKey.
std::span<const PrefKey> prefKeys() { return keys; }
