#pragma once
// Hands out each camera's picture, drawn and encoded at most once per camera per second.
// Safe to call from any number of server threads.
#include "tools/camsim/Catalogue.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace camsim {

struct Picture {
    std::string bytes;
    std::string contentType;
    std::time_t lastModified = 0;
};

class PictureSource {
public:
    explicit PictureSource(const Catalogue& catalogue);

    // The picture the camera shows at `now`; null only when encoding failed (error filled).
    // Broken cameras get a picture cut short; stale ones the one frozen on their last day.
    std::shared_ptr<const Picture> picture(const SimCamera& camera, std::time_t now, std::string& error);

private:
    struct Slot {
        std::mutex mutex; // guards second and cached
        std::time_t second = -1;
        std::shared_ptr<const Picture> cached;
    };

    std::shared_ptr<const Picture> render(const SimCamera& camera, std::time_t when, std::string& error) const;

    std::vector<std::unique_ptr<Slot>> slots_; // by camera id - 1
};

} // namespace camsim
