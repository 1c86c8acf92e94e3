// The saved camera list in the settings store.
#include "catalogue/SavedCamList.h"

#include "catalogue/OwnFiles.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/UserInfoMask.h"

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
    // A list that shrank (a camera removed) ends where it ends now: entries
    // stored from a longer list would otherwise be restored after it.
    if (m_iCount < kCapacity) {
        char after[kFieldSize];
        keyFor(key, "CameraFileName", m_iCount);
        prefs->getStringPref(kSection, key, "", after, kFieldSize);
        if (after[0] != '\0')
            prefs->setStringPref(kSection, key, "");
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
    int count = 0;
    bool ended = false;
    // Whole slots: a name cut by one character would name another file.
    for (int i = 0; i < kCapacity; ++i) {
        char fileName[kFieldSize];
        keyFor(key, "CameraFileName", i);
        prefs->getStringPref(kSection, key, "", fileName, kFieldSize);
        if (fileName[0] == '\0') {
            std::printf("Saved camera count=%d\n", count);
            ended = true;
            break;
        }
        // The store is outside input: an entry naming anything but one of
        // our own downloads in the working directory is dropped, since the
        // list deletes the files of entries that drop out.
        if (!isDownloadFileName(fileName)) {
            char line[kFieldSize + 96];
            std::snprintf(line, sizeof line, "Saved camera entry %d dropped: \"%s\" is not a downloaded picture's name", i,
                          fileName);
            Log::write(line);
            continue;
        }
        copyField(m_aszFileName[count], fileName);
        keyFor(key, "CameraName", i);
        prefs->getStringPref(kSection, key, "", m_aszDescription[count], kFieldSize);
        keyFor(key, "CameraURL", i);
        prefs->getStringPref(kSection, key, "", m_aszURL[count], kFieldSize);
        // A camera's password never reaches the console: "user:***@".
        std::printf("restoring preference for camera %s/%s/%s\n", m_aszFileName[count], m_aszDescription[count],
                    maskUserInfo(m_aszURL[count]).c_str());
        ++count;
    }
    if (!ended && count < kCapacity)
        std::printf("Saved camera count=%d\n", count);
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
