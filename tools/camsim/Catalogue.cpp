/*
 * Invents a set of cameras from the options and a port, and derives from it the lists a viewer
 * would read: active, inactive, added, removed and modified. One pass creates the cameras in a
 * fixed order of roles, and a second sorts their records into the lists by role. The same options
 * and port therefore give the same ids, names and URLs on every run. The remaining functions turn
 * the result into text and put a text on disk in one step.
 */
#include "tools/camsim/Catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace camsim {

namespace {

    struct Place {
        const char* name;
        float longitude;
        SceneKind scene;
    };

    // Names of the kind of public cameras people point a TV at.
    const Place kPlaces[] = {
        { "Zurich Bahnhofstrasse", 8.54f, SceneKind::City },
        { "Sydney Harbour Bridge", 151.21f, SceneKind::Harbour },
        { "Bondi Beach", 151.27f, SceneKind::Beach },
        { "Matterhorn Zermatt", 7.66f, SceneKind::Mountain },
        { "Times Square New York", -73.99f, SceneKind::City },
        { "I-5 Seattle Traffic", -122.33f, SceneKind::Traffic },
        { "Lake Geneva Weather", 6.63f, SceneKind::Weather },
        { "Waikiki Beach Honolulu", -157.83f, SceneKind::Beach },
        { "Prague Old Town Square", 14.42f, SceneKind::City },
        { "Golden Gate Bridge", -122.48f, SceneKind::Harbour },
        { "Jungfraujoch Weather", 7.98f, SceneKind::Mountain },
        { "Shibuya Crossing Tokyo", 139.70f, SceneKind::Traffic },
        { "Copacabana Rio", -43.18f, SceneKind::Beach },
        { "Amsterdam Dam Square", 4.89f, SceneKind::City },
        { "Hamburg Landungsbruecken", 9.97f, SceneKind::Harbour },
        { "Oslo Weather Station", 10.75f, SceneKind::Weather },
        { "Mount Rainier Paradise", -121.73f, SceneKind::Mountain },
        { "Brighton Seafront", -0.14f, SceneKind::Beach },
        { "Vienna Stephansplatz", 16.37f, SceneKind::City },
        { "M25 Heathrow Junction", -0.49f, SceneKind::Traffic },
        { "Venice Grand Canal", 12.33f, SceneKind::Harbour },
        { "Chamonix Mont Blanc", 6.87f, SceneKind::Mountain },
        { "Miami South Beach", -80.13f, SceneKind::Beach },
        { "Chicago Skyline", -87.62f, SceneKind::City },
        { "Denver Weather Cam", -104.99f, SceneKind::Weather },
        { "Hong Kong Victoria Harbour", 114.17f, SceneKind::Harbour },
        { "Banff Town Cam", -115.57f, SceneKind::Mountain },
        { "Santa Monica Pier", -118.50f, SceneKind::Beach },
        { "Edinburgh Castle", -3.20f, SceneKind::City },
        { "Dublin O'Connell Street", -6.26f, SceneKind::Traffic },
        { "London Tower Bridge", -0.08f, SceneKind::Harbour },
        { "Innsbruck Nordkette", 11.39f, SceneKind::Mountain },
        { "Vancouver English Bay", -123.14f, SceneKind::Beach },
        { "Paris Eiffel Tower", 2.29f, SceneKind::City },
        { "Stockholm Weather", 18.07f, SceneKind::Weather },
        { "Reykjavik Harbour", -21.94f, SceneKind::Harbour },
        { "Cape Town Table Mountain", 18.42f, SceneKind::Mountain },
        { "Berlin Alexanderplatz", 13.41f, SceneKind::City },
        { "A1 Motorway Basel", 7.59f, SceneKind::Traffic },
        { "Lisbon Tagus River", -9.14f, SceneKind::Harbour },
        { "Munich Marienplatz", 11.58f, SceneKind::City },
        { "Key West Weather", -81.78f, SceneKind::Weather },
        { "Dubai Marina", 55.14f, SceneKind::Harbour },
        { "Rome Colosseum", 12.49f, SceneKind::City },
        { "Singapore Marina Bay", 103.86f, SceneKind::Harbour },
        { "Barcelona La Rambla", 2.17f, SceneKind::City },
        { "Toronto CN Tower", -79.39f, SceneKind::City },
        { "Helsinki Market Square", 24.95f, SceneKind::City },
        { "Auckland Sky Tower", 174.76f, SceneKind::City },
        { "Genoa Old Port", 8.93f, SceneKind::Harbour },
    };
    constexpr int kPlaceCount = int(sizeof kPlaces / sizeof kPlaces[0]);

    // The first entry is empty, so the first camera at a place carries the plain place name.
    const char* const kViews[] = { "", " North", " East", " South", " West", " Live", " HD", " Panorama" };
    constexpr int kViewCount = int(sizeof kViews / sizeof kViews[0]);

    constexpr int kInactiveCameras = 3;
    constexpr int kRemovableCameras = 2;
    constexpr int kStaleDays[] = { 3, 8, 400 };

    // Good for one build only, since build() moves the catalogue out. It keeps a reference to the
    // options, which must outlive it.
    class Builder {
    public:
        Builder(const SimOptions& options, int port)
            : options_(options)
            , port_(port)
        {
        }

        // Appends one camera and derives everything but its role from its position. The returned
        // reference points into the vector, and the next add() may move the elements, so use it at
        // once.
        SimCamera& add(CameraRole role)
        {
            // Ids start at 1 and follow the vector without gaps, which is what Catalogue::find
            // relies on.
            int id = int(catalogue_.cameras.size()) + 1;
            int index = id - 1;
            // The 50 places are used in turn, and round counts the completed passes. Index 52
            // gives place 2 and round 1, so camera 53 is "Bondi Beach North" at longitude 151.28.
            const Place& place = kPlaces[index % kPlaceCount];
            int round = index / kPlaceCount;
            SimCamera camera;
            camera.id = id;
            camera.name = place.name;
            // The eight views last for 400 cameras. Number 401 has round 8 and is called "Zurich
            // Bahnhofstrasse Cam 9".
            if (round < kViewCount)
                camera.name += kViews[round];
            else
                camera.name += " Cam " + std::to_string(round + 1);
            // Views of one place sit a little apart, so longitudes stay distinct.
            camera.longitude = place.longitude + 0.01f * float(round);
            camera.scene = place.scene;
            camera.role = role;
            // The list of sizes must not be empty, or the remainder would divide by zero.
            camera.size = options_.sizes[size_t(index) % options_.sizes.size()];
            // Compares the area, not the sides, so a wide but low picture can pass as well.
            bool smallEnough = camera.size.width * camera.size.height <= 800 * 600;
            // Among good cameras that are small enough, only ids 4, 9, 14 and so on become GIFs.
            // Cameras with other roles stay JPEG.
            if (options_.gif && role == CameraRole::Good && smallEnough && index % 5 == 3)
                camera.format = PictureFormat::Gif;
            const char* ext = camera.format == PictureFormat::Gif ? "gif" : "jpg";
            std::string base = "http://127.0.0.1:" + std::to_string(port_);
            camera.imageUrl = base + "/cam/" + std::to_string(id) + "." + ext;
            camera.pageUrl = base + "/page/" + std::to_string(id) + ".html";
            catalogue_.cameras.push_back(camera);
            return catalogue_.cameras.back();
        }

        Catalogue build()
        {
            // The order of these loops decides the ids. With 10 cameras and faults on, the stale
            // ones are 11 to 13, then come slow 14, broken 15, missing 16, removable 17 and 18,
            // inactive 19 to 21, and added ones from 22. With faults off, the removable ones move
            // up to 11 and 12.
            for (int i = 0; i < options_.cameras; ++i)
                add(CameraRole::Good);
            if (options_.faults) {
                for (int days : kStaleDays)
                    add(CameraRole::Stale).staleDays = days;
                add(CameraRole::Slow);
                add(CameraRole::Broken);
                add(CameraRole::Missing);
            }
            for (int i = 0; i < kRemovableCameras; ++i)
                add(CameraRole::Removable);
            for (int i = 0; i < kInactiveCameras; ++i)
                add(CameraRole::Inactive);
            for (int i = 0; i < options_.addCount; ++i)
                add(CameraRole::Added);

            int renamed = 0;
            // No camera is added from here on, so holding references into the vector is fine.
            for (const SimCamera& camera : catalogue_.cameras) {
                ListRecord record { camera.name, camera.imageUrl, camera.pageUrl, camera.longitude };
                switch (camera.role) {
                case CameraRole::Inactive:
                    catalogue_.inactive.push_back(record);
                    break;
                case CameraRole::Added:
                    catalogue_.addList.push_back(record);
                    break;
                // A removable camera is in the active list now and in the remove list with an
                // identical record, so the removal has something to match.
                case CameraRole::Removable:
                    catalogue_.active.push_back(record);
                    catalogue_.removeList.push_back(record);
                    break;
                // The faulty roles land here too and look like any other active camera in the
                // list; only the manifest tells them apart.
                default:
                    catalogue_.active.push_back(record);
                    // Stops at modifyCount or when the good cameras run out, whichever comes
                    // first.
                    if (camera.role == CameraRole::Good && renamed < options_.modifyCount) {
                        ListRecord renamedRecord = record;
                        renamedRecord.name += " (New View)";
                        // Records go in as pairs, the old one followed by the new one, so two
                        // renamed cameras make four entries. This list must not be sorted, or the
                        // pairs would come apart.
                        catalogue_.modifyList.push_back(record);
                        catalogue_.modifyList.push_back(renamedRecord);
                        ++renamed;
                    }
                }
            }
            // Written the way the viewer writes its lists back: ascending longitude.
            auto byLongitude = [](const ListRecord& a, const ListRecord& b) {
                // The name settles equal longitudes. std::sort does not keep the order of equal
                // elements, so without it the output could vary.
                return a.longitude != b.longitude ? a.longitude < b.longitude : a.name < b.name;
            };
            std::sort(catalogue_.active.begin(), catalogue_.active.end(), byLongitude);
            std::sort(catalogue_.inactive.begin(), catalogue_.inactive.end(), byLongitude);
            // The catalogue is a member and not a local variable, so without the move it would be
            // copied.
            return std::move(catalogue_);
        }

    private:
        const SimOptions& options_;
        int port_;
        Catalogue catalogue_;
    };

} // namespace

const SimCamera* Catalogue::find(int id) const
{
    // Testing for less than 1 first keeps a negative id from turning into a huge unsigned number.
    if (id < 1 || size_t(id) > cameras.size())
        return nullptr;
    // The pointer stays valid only while the catalogue lives and its cameras are not changed.
    return &cameras[size_t(id) - 1];
}

Catalogue buildCatalogue(const SimOptions& options, int port) { return Builder(options, port).build(); }

std::string formatCameraList(const std::vector<ListRecord>& records)
{
    // The text starts with this fixed line even when there are no records. Each record then takes
    // four lines: name, picture URL, page URL and longitude, so none of these may contain a line
    // break.
    std::string text = "1.000000\n";
    char number[64];
    for (const ListRecord& record : records) {
        text += record.name + "\n" + record.url + "\n" + record.pageUrl + "\n";
        // Six decimals, so 8.54 is written as 8.540000. The buffer has room for the largest float
        // in this form.
        std::snprintf(number, sizeof number, "%f\n", double(record.longitude));
        text += number;
    }
    return text;
}

const char* roleName(CameraRole role)
{
    switch (role) {
    case CameraRole::Good:
        return "good";
    case CameraRole::Stale:
        return "stale";
    case CameraRole::Slow:
        return "slow";
    case CameraRole::Broken:
        return "broken";
    case CameraRole::Missing:
        return "missing";
    case CameraRole::Removable:
        return "removable";
    case CameraRole::Inactive:
        return "inactive";
    case CameraRole::Added:
        return "added";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new role is left out.
    return "?";
}

// One line per camera in id order, whatever its role, with seven fields separated by tabs. The
// inactive and added cameras are included, unlike in the active list.
std::string formatManifest(const Catalogue& catalogue)
{
    std::string text;
    for (const SimCamera& camera : catalogue.cameras) {
        text += std::to_string(camera.id) + "\t" + roleName(camera.role) + "\t" + std::to_string(camera.size.width) + "\t" + std::to_string(camera.size.height) + "\t" + (camera.format == PictureFormat::Gif ? "gif" : "jpeg") + "\t" + camera.imageUrl + "\t" + camera.name + "\n";
    }
    return text;
}

// Writes the text to a temporary file and renames it over the target, so a reader finds either the
// old content or the complete new one. On failure it returns false with the reason in error,
// removes any temporary file it created and leaves the target as it was.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error)
{
    // In the same directory as the target, because rename cannot cross file systems. The process
    // id keeps two writing processes from sharing one temporary file.
    std::string temp = path + ".tmp." + std::to_string(getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // A single write may take only part of the text, so the loop goes on from where the last one
    // stopped. A call interrupted by a signal is simply repeated.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure too; otherwise the loop could run forever.
        if (n <= 0) {
            error = "cannot write " + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += size_t(n);
    }
    // The data is forced to disk before the rename, so that a crash does not leave the final name
    // on an incomplete file. The descriptor is closed even when the sync fails, and either failure
    // ends the attempt.
    bool synced = ::fsync(fd) == 0;
    bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace camsim
