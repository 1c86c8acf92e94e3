/*
 * Works out how many freed plane blocks, and how many bytes of them, the imaging library may keep
 * for the current layout, and passes the limits on only when they change.
 */
#include "display/KeptPlanes.h"

#include <mutex>

#include "core/Globals.h"

plane_memory::KeptLimits keptLimitsForLayout(int grid, bool stretch, long screenWidth, long screenHeight)
{
    const int blocks = (grid > 1 || stretch) ? 6 : 3;
    // A mapping holds the samples and the stagger offset, in 2 MiB steps
    // from 1.5 MiB (huge pages), else in pages.
    const size_t samples = static_cast<size_t>(screenWidth > 0 ? screenWidth : 1) * static_cast<size_t>(screenHeight > 0 ? screenHeight : 1) + 4096;
    const size_t step = samples >= (size_t(3) << 19) ? size_t(2) << 20 : size_t(4096);
    // Rounds up to whole steps: 1920 x 1080 gives 2077696 bytes, one 2 MiB step, so six blocks
    // allow 12 MiB.
    const size_t plane = (samples + step - 1) / step * step;
    return { blocks, plane * static_cast<size_t>(blocks) };
}

void fitKeptPlanesToLayout()
{
    static std::mutex mutex;
    // No layout yields -1 blocks, so the first call sets the limits.
    static plane_memory::KeptLimits last { -1, 0 };
    const int grid = giGridWidth;
    const plane_memory::KeptLimits wanted = keptLimitsForLayout(grid, grid == 1 && bStretchToDesktop, giWidth, giHeight);
    std::lock_guard<std::mutex> lock(mutex);
    if (wanted.blocks == last.blocks && wanted.bytes == last.bytes)
        return;
    plane_memory::setKeptLimits(wanted);
    last = wanted;
}
