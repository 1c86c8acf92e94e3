#include "app/HealthReport.h"

#include "app/Daylight.h"
#include "app/PrefKeys.h"
#include "app/Preferences.h"
#include "app/Startup.h"
#include "catalogue/CameraList.h"
#include "core/MqttSettings.h"
#include "display/HealthStore.h"
#include "net/UrlMask.h"
#include "platform/CascadeSettings.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

namespace {

std::string fit(const std::string& text, std::size_t width)
{
    if (text.size() <= width)
        return text;
    // A 30-character name at width 28 keeps 25 characters and gains three dots. width must be at
    // least 3, because the unsigned subtraction would wrap below that.
    return text.substr(0, width - 3) + "...";
}

void printLine(FILE* out, const std::string& name, const HealthRecord* r, const std::string& url, std::int64_t now,
               const CameraDaylight& daylight = {})
{
    std::string status = r ? healthStatusText(*r) : "new";
    // A record can exist without any good picture yet; its age is then a dash, not the time since
    // 1970.
    std::string age = r && r->pictureTime > 0 ? pictureAgeText(now - r->pictureTime) : "-";
    std::string failures = r ? std::to_string(r->consecutiveFailures) : "0";
    std::string next = r ? waitText(r->nextDue - now) : "now";
    std::string message = r ? r->lastMessage : "";
    // The frozen mark goes in front because fit cuts the message from the end.
    if (r && r->frozenSince != 0)
        message = frozenSinceText(*r) + (message.empty() ? "" : "; " + message);
    if (daylight.night) {
        // Not asked until its morning: its record is as it was before.
        status = "night";
        // The later of the two times counts: with morning in 39600 seconds and a retry due in 600,
        // the wait shown is 39600.
        next = waitText(std::max(daylight.dayStartsAt, r ? r->nextDue : 0) - now);
        // Put first so that it survives the cut: "night until 07:00; " takes 19 of the 33
        // characters kept, leaving 14 for a longer message.
        message = "night until " + daylight.dayStartsText + (message.empty() ? "" : "; " + message);
    }
    // The widths repeat those of the heading line in printHealthReport and the ones given to fit;
    // change them together or the columns drift apart. The URL comes last because it is not cut.
    std::fprintf(out, "%-28s %-8s %-12s %8s  %-10s %-36s %s\n", fit(name, 28).c_str(), status.c_str(), age.c_str(),
                 failures.c_str(), next.c_str(), fit(message, 36).c_str(), maskUserInfo(url.c_str()).c_str());
}

} // namespace

void printHealthReport(FILE* out, const std::vector<CameraRef>& cameras, std::int64_t now)
{
    HealthStore& store = cameraHealth();
    std::fprintf(out, "%-28s %-8s %-12s %8s  %-10s %-36s %s\n", "Camera", "Status", "Picture", "Failures", "Next try",
                 "Last message", "URL");
    // All longitudes are gathered before the first line is printed, since whether one camera is
    // held back depends on whether another is in its day.
    std::vector<double> longitudes;
    longitudes.reserve(cameras.size());
    for (const CameraRef& camera : cameras)
        longitudes.push_back(camera.longitude);
    DaylightRule daylight = currentDaylightRule(longitudes, now);
    int nights = 0;
    std::unordered_set<std::string> listed;
    for (const CameraRef& camera : cameras) {
        listed.insert(camera.url);
        auto record = store.find(camera.url);
        CameraDaylight night = cameraDaylight(daylight, camera.longitude);
        nights += night.night ? 1 : 0;
        printLine(out, camera.name, record ? &*record : nullptr, camera.url, now, night);
    }
    // Second pass, for records whose URL matched no listed camera. They carry no longitude here,
    // so no daylight is passed and they are not marked as night.
    for (const HealthRecord& record : store.all()) {
        if (listed.count(record.url))
            continue;
        printLine(out, record.name.empty() ? "(not in the catalogue)" : record.name + " (not in the catalogue)", &record,
                  record.url, now);
    }
    HealthSummary summary = summarizeHealth(cameras, now);
    std::fprintf(out, "%d of %d cameras answered in the last hour.", summary.answeredLastHour, summary.cameras);
    if (!summary.commonFailure.empty())
        std::fprintf(out, " Most: %s (%s)", summary.commonFailure.c_str(), summary.exampleCamera.c_str());
    if (nights > 0)
        std::fprintf(out, " %d in their night.", nights);
    else if (bDaylight && !cameras.empty())
        std::fprintf(out, " Night at every camera: all are shown.");
    std::fprintf(out, "\n");
    std::fflush(out);
}

bool wantsHealthReport(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--health") == 0)
            return true;
    return false;
}

void openHealthStoreBesideSettings()
{
    openCameraHealth(defaultHealthDatabasePath(CascadeSettings::DatabasePath()));
}

std::vector<CameraRef> cameraRefsOf(const char* path)
{
    std::vector<CameraRef> refs;
    CameraList list(path);
    for (unsigned int i = 0; i < list.getSize(); ++i) {
        const Camera* c = list.getCameraAt(i);
        // A null name or URL becomes an empty text, because building a std::string from a null
        // pointer is undefined.
        refs.push_back({ c->getName() ? c->getName() : "", c->getURL() ? c->getURL() : "", c->getLongitude() });
    }
    return refs;
}

void readStoredDaylightSettings()
{
    // Only a store that exists: the report creates nothing.
    struct stat st { };
    if (stat(CascadeSettings::DatabasePath().c_str(), &st) != 0)
        return;
    std::unique_ptr<Preferences> store(PreferencesFactory::getPreferences("Vistaro"));
    for (const PrefKey& k : prefKeys()) {
        if (k.boolVar == &bDaylight) {
            bool value = bDaylight;
            store->getBoolPref(k.section, k.key, value, &value);
            bDaylight = value;
        } else if (k.intTarget == &giDaylightStart || k.intTarget == &giDaylightEnd) {
            int value = k.intTarget->load();
            store->getIntPref(k.section, k.key, value, &value);
            if (validDaylightTime(value))
                *k.intTarget = value;
        }
    }
}

int runHealthReport(FILE* out, int argc, char** argv)
{
    readStoredDaylightSettings();
    applyDaylightOptions(argc, argv);
    openHealthStoreBesideSettings();
    if (!cameraHealth().isPersistent())
        std::fprintf(stderr, "vistaro: no camera health records at %s\n", cameraHealth().path().c_str());
    printHealthReport(out, cameraRefsOf("image.dat"), static_cast<std::int64_t>(std::time(nullptr)));
    // The MQTT connection as the running viewer last said it.
    MqttStatus mqtt = readMqttStatusFile(mqttStatusPath(CascadeSettings::DatabasePath()));
    if (mqtt.state != "off") {
        char when[32] = "";
        std::time_t since = static_cast<std::time_t>(mqtt.since);
        std::tm local {};
        if (localtime_r(&since, &local))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
        std::fprintf(out, "\nMQTT: %s since %s: %s\n", mqtt.state.c_str(), when, mqtt.message.c_str());
    }
    return 0;
}
