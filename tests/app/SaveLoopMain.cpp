// Saves the settings over and over, each time with the next generation of
// values, until it is killed. Prints "ready" once the first save is stored.
#include "Generation.h"

#include "app/StoredSettings.h"
#include "core/Log.h"

#include <cstdio>

int main()
{
    Log::disable();
    loadPrefs();
    int g = generation::storedGeneration(*prefs);
    SavedCamList cams;
    pSavedCams = &cams;
    for (bool first = true;; first = false) {
        generation::apply(++g, cams);
        savePrefs();
        if (first) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
