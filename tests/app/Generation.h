// One numbered set of values for every stored setting and a full saved
// camera list, so that a store can be checked for holding exactly one
// complete set: no mix of two saves, nothing half written.
#pragma once

#include "app/PrefKeys.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/Preferences.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace generation {

inline int intFor(const PrefKey& k, int g) { return k.intTarget == &giGridWidth ? g % 4 + 1 : g; }
inline bool boolFor(std::size_t index, int g) { return (g + index) % 2 != 0; }
inline std::string textFor(int g) { return "v" + std::to_string(g); }
inline std::string camText(const char* what, int g, int i)
{
    return std::string(what) + "-" + std::to_string(g) + "-" + std::to_string(i);
}

// Sets the globals (the generation is kept in "Image ID Number") and fills
// the list with 16 entries of generation g.
inline void apply(int g, SavedCamList& cams)
{
    auto keys = prefKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const PrefKey& k = keys[i];
        if (k.type == PrefType::Int) *k.intSource = intFor(k, g);
        if (k.type == PrefType::Bool) *k.boolVar = boolFor(i, g);
        if (k.type == PrefType::String) std::snprintf(k.text, k.textSize, "%s", textFor(g).c_str());
    }
    cams.setSaveDownloadedImages(bSaveDownloadedImages);
    for (int i = 15; i >= 0; --i) {
        std::string d = camText("name", g, i), f = camText("file", g, i), u = camText("url", g, i);
        cams.appendEntry(d.data(), f.data(), u.data());
    }
}

// The generation the store holds, or 0 when it holds none yet.
inline int storedGeneration(Preferences& store)
{
    int g = 0;
    store.getIntPref("Options", "Image ID Number", 0, &g);
    return g;
}

// Empty when the store holds generation g whole; otherwise what differs.
inline std::string differences(Preferences& store, int g)
{
    std::string out;
    auto keys = prefKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const PrefKey& k = keys[i];
        int n = -1;
        char text[256];
        switch (k.type) {
        case PrefType::Int:
            store.getIntPref(k.section, k.key, -1, &n);
            if (n != intFor(k, g)) out += std::string(k.key) + "=" + std::to_string(n) + "; ";
            break;
        case PrefType::Bool:
            store.getIntPref(k.section, k.key, -1, &n);
            if (n != (boolFor(i, g) ? 1 : 0)) out += std::string(k.key) + "=" + std::to_string(n) + "; ";
            break;
        case PrefType::String:
            store.getStringPref(k.section, k.key, "", text, sizeof text);
            if (textFor(g) != text) out += std::string(k.key) + "=" + text + "; ";
            break;
        }
    }
    // The list is appended oldest first: entry 0 is the one numbered 0.
    for (int i = 0; i < 16; ++i) {
        char text[256];
        std::string key = "CameraFileName" + std::to_string(i);
        store.getStringPref("Camera Files", key.c_str(), "", text, sizeof text);
        if (camText("file", g, i) != text) out += key + "=" + text + "; ";
    }
    return out;
}

} // namespace generation
