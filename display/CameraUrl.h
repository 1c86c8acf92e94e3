// Which camera URLs the download thread can fetch at all. The one place
// that knows the schemes: the catalogue's edits and the camera probe both
// ask here.
#pragma once

#include <cstddef>
#include <string>

// A download slot holds a URL of at most this many bytes.
constexpr std::size_t kMaxCameraUrlBytes = 511;

inline constexpr const char* kRawUserInfoMessage
    = "the user name or password holds a raw \"#\", \"/\" or \"?\": write them as %23, %2F and %3F";

// "" when the URL can be fetched; otherwise the message a download of it
// would log ("Unsupported URL protocol", "Bad URL format", ...).
std::string cameraUrlProblem(const std::string& url);
