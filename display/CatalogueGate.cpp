/*
 * Keeps one process-wide check in an atomic pointer, loaded once per question so test and call
 * agree.
 */
#include "display/CatalogueGate.h"

#include <atomic>

namespace {
std::atomic<bool (*)(const std::string&)> gCheck { nullptr };
} // namespace

void setCameraWantedCheck(bool (*check)(const std::string& url))
{
    gCheck = check;
}

bool cameraStillWanted(const std::string& url)
{
    bool (*check)(const std::string&) = gCheck.load();
    return !check || check(url);
}
