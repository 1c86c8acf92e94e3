#include "display/LiveSettings.h"

std::atomic<bool> bLive { true };
std::atomic<int> giLiveCells { kDefaultLiveCells };

void resetLiveSettings()
{
    bLive = true;
    giLiveCells = kDefaultLiveCells;
}
