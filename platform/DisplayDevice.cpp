/*
 * Finds out whether a KMS/DRM card can be used by trying to open each one, and puts the reason
 * into words when none can. Cards are tried in name order, and the first that opens ends the
 * search with an empty answer. Refused permission and other errors are kept apart, the first of
 * each, and a refusal is reported in preference.
 */
#include "platform/DisplayDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace display_device {

bool isKmsDrm(const std::string& driver) { return driver == "kmsdrm" || driver == "KMSDRM"; }

std::string drmProblem(const std::string& dir)
{
    std::vector<std::string> cards;
    // A folder that cannot be opened leaves the list empty and gets the same answer as one without
    // cards.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (std::strncmp(entry->d_name, "card", 4) == 0) cards.push_back(entry->d_name);
        closedir(d);
    }
    std::sort(cards.begin(), cards.end());
    if (cards.empty())
        return "no display device for KMS/DRM: " + dir + " has no card node (no graphics driver loaded, or no GPU)";

    std::string denied, failed;
    for (const std::string& card : cards) {
        std::string path = dir + "/" + card;
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return "";
        }
        // Saved at once, as later library calls may change errno.
        int error = errno;
        std::string reason = path + ": " + std::strerror(error);
        if (error == EACCES || error == EPERM) {
            if (denied.empty()) denied = reason;
        } else if (failed.empty()) {
            failed = reason;
        }
    }
    if (!denied.empty())
        return "the display device is not permitted (" + denied
            + "); the user running Vistaro must be in the group that owns it, usually \"video\"";
    // At least one card was tried and none was denied, so failed holds a reason here.
    return "the display device cannot be opened (" + failed + ")";
}

} // namespace display_device
