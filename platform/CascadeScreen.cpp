#include "platform/CascadeScreen.h"

#include <SDL.h>

#include <atomic>

#include "platform/CascadeBitmap.h"
#include "platform/PlatformConfig.h"
#include "platform/UiDispatcher.h"

CascadeRect CascadeScreen::GetRect()
{
    CascadeDims dims = platform_config::screenDims();
    return CascadeRect(0, 0, dims.w, dims.h);
}

CascadeDims CascadeScreen::GetOutputDims() { return platform_config::outputDims(); }

bool CascadeScreen::GetCurrentOutputResolution(unsigned long& id)
{
    id = 0;
    return true;
}

bool CascadeScreen::GetOutputResolutionScaleRect(unsigned long id, CascadeRect& rect)
{
    if (id != 0) return false;
    rect = platform_config::letterbox(platform_config::screenDims(), platform_config::outputDims());
    return true;
}

CascadeBitmap& CascadeScreen::GetBitmap()
{
    static CascadeBitmap* plane = new CascadeBitmap; // painted during static exit too
    CascadeDims dims = platform_config::screenDims();
    // The plane is created anew only when the configured size differs; callers get a reference to
    // the same object either way.
    if (!(plane->GetDims() == dims)) plane->Create(dims);
    return *plane;
}

namespace {
std::atomic<double> gRefreshRate { 60.0 };
} // namespace

double CascadeScreen::GetRefreshRate() { return gRefreshRate.load(); }

void CascadeScreen::SetRefreshRate(double hz) { gRefreshRate = hz >= 10 && hz <= 500 ? hz : 60.0; }
