/*
 * Picks the way to fetch by URL first and by reply second: the HLS grab runs only after a download
 * that returned SAVE_URL_PLAYLIST.
 */
#include "display/CameraFetch.h"

#include "stream/StreamGrab.h"

#include <climits>

int fetchCameraPicture(const char* url, const char* file, char* message, std::size_t messageSize,
                       SaveURLDetails* details)
{
    // Taken once, before any transfer, so the HLS grab gets only the time the download left.
    stream::Deadline deadline = stream::downloadDeadline();
    SaveURLDetails own;
    if (!details)
        details = &own;
    details->pictureSignature.clear();
    if (stream::isStreamUrl(url))
        return stream::grabRtspPicture(url, file, message, messageSize, details, deadline);
    int size = messageSize > INT_MAX ? INT_MAX : static_cast<int>(messageSize);
    int result = SaveURLToFile(url, file, 2, message, size, details);
    if (result != SAVE_URL_PLAYLIST)
        return result;
    result = stream::grabHlsPicture(url, file, message, messageSize, details, deadline);
    details->playlist.clear();
    // clear() alone would keep the playlist's memory in the caller's details.
    details->playlist.shrink_to_fit();
    return result;
}
