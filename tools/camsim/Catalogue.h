#pragma once
// The simulated cameras: who they are, what they serve, and the camera list files that name them.
#include "tools/camsim/Options.h"

#include <string>
#include <vector>

namespace camsim {

enum class CameraRole {
    Good, // fresh picture every second
    Stale, // picture and Last-Modified frozen days ago
    Slow, // headers at once, then the picture drips in over --slow-seconds
    Broken, // a truncated JPEG, sent as image/jpeg
    Missing, // 404
    Removable, // good, but named in removelist.dat
    Inactive, // good, listed in inactive.dat
    Added, // good, offered in addlist.dat only
};

enum class PictureFormat { Jpeg,
                           Gif };

enum class SceneKind { City,
                       Beach,
                       Harbour,
                       Mountain,
                       Traffic,
                       Weather };

struct SimCamera {
    int id = 0; // the number in /cam/<id>.jpg
    std::string name;
    float longitude = 0;
    SceneKind scene = SceneKind::City;
    CameraRole role = CameraRole::Good;
    PictureSize size;
    PictureFormat format = PictureFormat::Jpeg;
    int staleDays = 0; // Stale only: calendar days the picture is old
    std::string imageUrl;
    std::string pageUrl;
};

// One record of a camera list file.
struct ListRecord {
    std::string name;
    std::string url;
    std::string pageUrl;
    float longitude = 0;
};

struct Catalogue {
    std::vector<SimCamera> cameras; // indexed by id - 1
    std::vector<ListRecord> active; // image.dat
    std::vector<ListRecord> inactive; // inactive.dat
    std::vector<ListRecord> addList;
    std::vector<ListRecord> modifyList; // old record, new record, ...
    std::vector<ListRecord> removeList;

    const SimCamera* find(int id) const;
};

Catalogue buildCatalogue(const SimOptions& options, int port);

// The camera list file text: version line 1.000000, then four lines a camera.
std::string formatCameraList(const std::vector<ListRecord>& records);

// Tab-separated: id, role, width, height, format, image URL, name.
std::string formatManifest(const Catalogue& catalogue);

const char* roleName(CameraRole role);

// Writes through a temporary file and a rename, so readers never see half a file.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

} // namespace camsim
