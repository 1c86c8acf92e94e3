#include "display/CameraFetch.h"

#include "core/Log.h"
#include "core/UserInfoMask.h"
#include "display/CameraUrl.h"
#include "media/MediaClient.h"
#include "media/StreamUrl.h"

#include <climits>
#include <cstdio>

int fetchCameraPicture(const char* url, const char* file, char* message, std::size_t messageSize,
                       SaveURLDetails* details)
{
    media::Deadline deadline = media::downloadDeadline();
    SaveURLDetails own;
    if (!details)
        details = &own;
    details->pictureSignature.clear();
    details->playlist.clear();
    // A camera list written by hand may hold such a URL: refused with the
    // way to write it, never fetched from the wrong host.
    if (rawUserInfoEnd(url)) {
        std::snprintf(message, messageSize, "%s", kRawUserInfoMessage);
        Log::write((maskUserInfo(url) + ": " + kRawUserInfoMessage).c_str());
        return SAVE_URL_SETUP_FAILED;
    }
    // A stream is read by the media process, never here.
    if (media::isStreamUrl(url))
        return media::grabStreamPicture(url, file, message, messageSize, details, deadline);
    int size = messageSize > INT_MAX ? INT_MAX : static_cast<int>(messageSize);
    int result = SaveURLToFile(url, file, 2, message, size, details);
    if (result != SAVE_URL_PLAYLIST)
        return result;
    result = media::grabStreamPicture(url, file, message, messageSize, details, deadline);
    details->playlist.clear();
    details->playlist.shrink_to_fit();
    return result;
}
