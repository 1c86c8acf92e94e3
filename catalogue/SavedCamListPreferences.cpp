// The saved camera list in the settings store.
#include "catalogue/SavedCamList.h"

#include "core/Preferences.h"

#include <cstdio>

namespace {
constexpr const char* kSection = "Camera Files";

void keyFor(char (&key)[32], const char* name, int i) { std::snprintf(key, sizeof key, "%s%d", name, i); }
} // namespace

void SavedCamList::writeInPreferences(Preferences* prefs)
{
    if (!prefs) return;
    char key[32];
    for (int i = 0; i < m_iCount; ++i) {
        keyFor(key, "CameraURL", i);
        prefs->setStringPref(kSection, key, m_aszURL[i]);
        keyFor(key, "CameraFileName", i);
        prefs->setStringPref(kSection, key, m_aszFileName[i]);
        keyFor(key, "CameraName", i);
        prefs->setStringPref(kSection, key, m_aszDescription[i]);
    }
    // As text; the integer read of the store understands it.
    char flag[4];
    std::snprintf(flag, sizeof flag, "%d", m_bSaveDownloadedImages ? 1 : 0);
    prefs->setStringPref("Options", "Save Downloaded Images", flag);
}

void SavedCamList::readFromPreferences(Preferences* prefs)
{
    if (!prefs) return;
    char key[32];
    int count = kCapacity;
    // Whole slots: a name cut by one character would name another file.
    for (int i = 0; i < kCapacity; ++i) {
        keyFor(key, "CameraFileName", i);
        prefs->getStringPref(kSection, key, "", m_aszFileName[i], kFieldSize);
        if (m_aszFileName[i][0] == '\0') {
            count = i;
            std::printf("Saved camera count=%d\n", i);
            break;
        }
        keyFor(key, "CameraName", i);
        prefs->getStringPref(kSection, key, "", m_aszDescription[i], kFieldSize);
        keyFor(key, "CameraURL", i);
        prefs->getStringPref(kSection, key, "", m_aszURL[i], kFieldSize);
        std::printf("restoring preference for camera %s/%s/%s\n", m_aszFileName[i], m_aszDescription[i],
                    m_aszURL[i]);
    }
    // Slots past the restored entries hold no stale text.
    for (int i = count; i < kCapacity; ++i) {
        m_aszURL[i][0] = '\0';
        m_aszFileName[i][0] = '\0';
        m_aszDescription[i][0] = '\0';
    }
    m_iCount = count;

    int save = 1;
    prefs->getIntPref("Options", "Save Downloaded Images", 1, &save);
    m_bSaveDownloadedImages = save != 0;
}
