// The console's display for SDL's KMS/DRM video driver ("kmsdrm"): a DRM
// card node that the program may open for reading and writing.
#pragma once

#include <string>

namespace display_device {

// True for the names SDL knows the KMS/DRM driver by.
bool isKmsDrm(const std::string& driver);

// "" when a card node (cardN) under dir opens read-write; otherwise a
// sentence for the user saying what is missing or not permitted.
std::string drmProblem(const std::string& dir = "/dev/dri");

} // namespace display_device
