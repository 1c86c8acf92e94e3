/*
 * Copies settings between the process-wide variables and the store in prefs by walking the
 * prefKeys() table, whose entries give each setting's type, section, key and variable. A save
 * writes the whole table and the saved camera list between beginWrites and endWrites, then swaps
 * in a new store object and reads it back if the write succeeded. Saving and deleting share
 * saveMutex; loadPrefs takes no lock, so it must not overlap either.
 */
#include "app/StoredSettings.h"

#include "app/PrefKeys.h"
#include "app/Preferences.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The console's s and the shutdown may save at the same time; a save
// replaces prefs, so no two may overlap, nor a save and the final delete.
std::mutex saveMutex;

void readKey(Preferences& store, const PrefKey& k)
{
    switch (k.type) {
    case PrefType::Int: {
        int value = k.intTarget->load();
        // The current value doubles as the default, so a missing key leaves the setting unchanged.
        store.getIntPref(k.section, k.key, value, &value);
        if (k.acceptable && !k.acceptable(value)) {
            char message[200];
            std::snprintf(message, sizeof message, "Ignoring stored %s/%s %d, keeping %d",
                          k.section, k.key, value, k.intTarget->load());
            Log::write(message);
            return;
        }
        *k.intTarget = value;
        return;
    }
    case PrefType::Bool: {
        bool value = k.boolVar->load();
        store.getBoolPref(k.section, k.key, value, &value);
        *k.boolVar = value;
        return;
    }
    case PrefType::String: {
        char text[512];
        // The smaller buffer sets the limit, so the copy below fits: a textSize of 64 allows 63
        // characters and the terminator, while 2000 is cut to 512.
        int size = static_cast<int>(k.textSize < sizeof text ? k.textSize : sizeof text);
        store.getStringPref(k.section, k.key, k.missingIsEmpty ? "" : k.text, text, size);
        if (k.acceptableText && !k.acceptableText(text)) {
            char message[700];
            std::snprintf(message, sizeof message, "Ignoring stored %s/%s \"%s\", keeping \"%s\"",
                          k.section, k.key, text, k.text);
            Log::write(message);
            return;
        }
        std::memcpy(k.text, text, std::strlen(text) + 1);
        return;
    }
    }
}

void writeKey(Preferences& store, const PrefKey& k)
{
    switch (k.type) {
    case PrefType::Int:
        // intSource may differ from intTarget: the position is saved from iiCurrent but read back
        // into giStartIndex.
        store.setIntPref(k.section, k.key, k.intSource->load());
        return;
    case PrefType::Bool:
        store.setBoolPref(k.section, k.key, k.boolVar->load());
        return;
    case PrefType::String:
        store.setStringPref(k.section, k.key, k.text);
        return;
    }
}

void readAll(Preferences& store)
{
    for (const PrefKey& k : prefKeys())
        readKey(store, k);
}

} // namespace

void loadPrefs()
{
    delete prefs;
    prefs = PreferencesFactory::getPreferences("Vistaro");
    readAll(*prefs);
}

void savePrefs()
{
    std::lock_guard<std::mutex> lock(saveMutex);
    if (!prefs) prefs = PreferencesFactory::getPreferences("Vistaro");

    prefs->beginWrites();
    for (const PrefKey& k : prefKeys())
        writeKey(*prefs, k);
    if (pSavedCams) {
        // Download threads may still be appending at shutdown.
        LockGuard hold(mutexSavedCams);
        pSavedCams->writeInPreferences(prefs);
    }
    bool stored = prefs->endWrites();

    delete prefs;
    prefs = PreferencesFactory::getPreferences("Vistaro");
    if (stored) {
        readAll(*prefs);
    } else {
        // Reading back would put the older stored values over the ones in use.
        Log::write("Error saving preferences: the settings in use are kept, the store is unchanged");
    }
}

void deletePrefs()
{
    std::lock_guard<std::mutex> lock(saveMutex);
    delete prefs;
    // Null makes a later savePrefs create a new store instead of using the deleted one.
    prefs = nullptr;
}
