#include "tools/camsim/PictureSource.h"

#include "tools/camsim/Canvas.h"
#include "tools/camsim/Encoders.h"
#include "tools/camsim/HttpDate.h"
#include "tools/camsim/Scene.h"

namespace camsim {

namespace {
    constexpr int kJpegQuality = 80;
} // namespace

PictureSource::PictureSource(const Catalogue& catalogue)
{
    slots_.reserve(catalogue.cameras.size());
    for (size_t i = 0; i < catalogue.cameras.size(); ++i)
        slots_.push_back(std::make_unique<Slot>());
}

std::shared_ptr<const Picture> PictureSource::picture(const SimCamera& camera, std::time_t now, std::string& error)
{
    Slot& slot = *slots_.at(size_t(camera.id) - 1);
    std::time_t when = camera.role == CameraRole::Stale ? daysAgo(now, camera.staleDays) : now;
    // One lock per camera: other cameras draw in parallel, callers of this one share the result.
    std::lock_guard lock(slot.mutex);
    if (slot.cached && slot.second == when)
        return slot.cached;
    auto fresh = render(camera, when, error);
    if (!fresh)
        return nullptr;
    slot.second = when;
    slot.cached = fresh;
    return fresh;
}

std::shared_ptr<const Picture> PictureSource::render(const SimCamera& camera, std::time_t when,
                                                     std::string& error) const
{
    Canvas canvas(camera.size.width, camera.size.height);
    drawFrame(camera, when, canvas);
    auto picture = std::make_shared<Picture>();
    picture->lastModified = when;
    bool ok = false;
    if (camera.format == PictureFormat::Gif) {
        picture->contentType = "image/gif";
        ok = encodeGif(canvas, picture->bytes, error);
    } else {
        picture->contentType = "image/jpeg";
        ok = encodeJpeg(canvas, kJpegQuality, picture->bytes, error);
    }
    if (!ok)
        return nullptr;
    if (camera.role == CameraRole::Broken) {
        // As an upload cut off before the picture data: the headers of a
        // good JPEG up to its start-of-scan marker, and nothing after. A
        // decoder can only fail on it (a cut inside the scan data would
        // still decode, with the rest of the picture grey).
        const std::string& b = picture->bytes;
        size_t cut = b.size() / 3;
        for (size_t i = 2; i + 1 < b.size(); ++i) {
            if (static_cast<unsigned char>(b[i]) == 0xFF && static_cast<unsigned char>(b[i + 1]) == 0xDA) {
                cut = i;
                break;
            }
        }
        picture->bytes.resize(cut);
    }
    return picture;
}

} // namespace camsim
