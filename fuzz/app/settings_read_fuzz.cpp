// Arbitrary texts as the stored settings (one line of the input per value,
// given in turn to every key, the saved camera list's included): reading
// them back never faults, a number out of range keeps the setting's value,
// and the saved list keeps only our own download names.
#include "app/PrefKeys.h"
#include "app/Preferences.h"
#include "app/StoredSettings.h"
#include "catalogue/OwnFiles.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = std::getenv("TMPDIR");
    static const std::string db = std::string(dir && *dir ? dir : "/tmp") + "/vistaro-fuzz-settings-" + std::to_string(getpid()) + ".db";
    setenv("VISTARO_SETTINGS_DB", db.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 20000)
        return 0;
    Log::disable();
    std::vector<std::string> values;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // The store holds C texts: a NUL ends a value.
        values.push_back(text.substr(at, end - at).c_str());
        at = end + 1;
    }
    resetGlobalsForTesting();
    {
        PreferencesRoku store("Vistaro");
        store.beginWrites();
        std::size_t next = 0;
        for (const PrefKey& k : prefKeys())
            store.setStringPref(k.section, k.key, values[next++ % values.size()].c_str());
        char key[32];
        for (int i = 0; i < SavedCamList::kCapacity; ++i)
            for (const char* name : { "CameraFileName", "CameraName", "CameraURL" }) {
                std::snprintf(key, sizeof key, "%s%d", name, i);
                store.setStringPref("Camera Files", key, values[next++ % values.size()].c_str());
            }
        store.endWrites();
    }
    loadPrefs();
    for (const PrefKey& k : prefKeys()) {
        if (k.type == PrefType::Int && k.acceptable && k.intTarget && !k.acceptable(k.intTarget->load()))
            std::abort();
        if (k.type == PrefType::String && k.text && std::memchr(k.text, '\0', k.textSize) == nullptr)
            std::abort();
    }
    SavedCamList saved;
    std::fflush(stdout);
    saved.readFromPreferences(prefs);
    for (int i = 0; i < saved.size(); ++i)
        if (!isDownloadFileName(saved.getFilename(i)))
            std::abort();
    return 0;
}
