#include "app/ShowCamera.h"

#include "app/CatalogueService.h"
#include "catalogue/CameraList.h"
#include "core/Globals.h"
#include "display/DownloadThread.h"
#include "display/ImageInfo.h"
#include "display/ScreenState.h"
#include "display/ShowNow.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

// Fresh pictures of an active camera go to its own download file, where
// its next turn finds them; an inactive camera has none and uses this one.
constexpr char kInactiveShowFile[] = "tmp-show.img";

std::string downloadFileOf(const std::string& url)
{
    CatalogueReader catalogue;
    const CameraList& list = catalogue.active();
    for (unsigned int i = 0; i < list.getSize(); ++i) {
        const Camera* camera = list.getCameraAt(i);
        if (camera->getURL() && url == camera->getURL()) {
            ImageInfo slot;
            slot.iCameraIndex = static_cast<int>(i);
            slot.iFileNumber = catalogue.fileNumberAt(i);
            char name[512];
            getCameraFileName(&slot, name);
            return name;
        }
    }
    return kInactiveShowFile;
}

const CatalogueCamera* findCamera(const CatalogueSnapshot& snap, const std::string& key, ShowLookup lookup)
{
    for (const auto* list : { &snap.active, &snap.inactive })
        for (const CatalogueCamera& c : *list)
            if (c.id == key)
                return &c;
    if (lookup == ShowLookup::IdOrName)
        for (const auto* list : { &snap.active, &snap.inactive })
            for (const CatalogueCamera& c : *list)
                if (c.name == key)
                    return &c;
    return nullptr;
}

} // namespace

ShowCameraResult showCameraNow(const std::string& camera, int seconds, ShowLookup lookup)
{
    CatalogueSnapshot snap = catalogueSnapshot();
    const CatalogueCamera* c = findCamera(snap, camera, lookup);
    if (!c)
        return ShowCameraResult::UnknownCamera;
    ShowRequest request;
    request.id = c->id;
    request.name = c->name;
    request.url = c->url;
    request.pictureFile = cameraPictureFile(c->id);
    request.downloadFile = downloadFileOf(c->url);
    request.seconds = seconds;
    startShow(std::move(request));
    return ShowCameraResult::Shown;
}

std::string viewerStateJson()
{
    using nlohmann::json;
    ScreenWithShow both = screenWithShow();
    const ScreenState& s = both.screen;
    json ids = json::array();
    for (const std::string& url : s.urls)
        ids.push_back(catalogueIdOf(url));
    json live = json::array();
    for (const std::string& url : s.liveUrls)
        live.push_back(catalogueIdOf(url));
    json show = nullptr;
    if (both.show)
        show = { { "camera", both.show->id }, { "until", both.show->until } };
    json state = { { "paused", bPaused.load() },
                   { "grid", giGridWidth.load() },
                   { "delay", giDelaySeconds.load() },
                   { "cameras", ids },
                   { "live", live },
                   { "shown_at", s.shownAt > 0 ? json(s.shownAt) : json(nullptr) },
                   { "pictures_shown", s.picturesShown },
                   { "show", show } };
    return state.dump(-1, ' ', false, json::error_handler_t::replace);
}
