#include "display/CameraFetch.h"

#include "core/Log.h"
#include "core/UserInfoMask.h"
#include "display/CameraUrl.h"
#include "imaging/PictureCheck.h"
#include "media/LiveCameras.h"
#include "media/MediaClient.h"
#include "media/StreamUrl.h"
#include "net/UrlMask.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

int fetchInto(const char* url, const char* file, char* message, std::size_t messageSize, SaveURLDetails* details)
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
    // An HLS camera plays live as a stream camera does.
    if (result == SAVE_URL_PLAYLIST || result == SAVE_URL_OK)
        media::noteCameraAnswer(url, result == SAVE_URL_PLAYLIST);
    if (result != SAVE_URL_PLAYLIST)
        return result;
    result = media::grabStreamPicture(url, file, message, messageSize, details, deadline);
    details->playlist.clear();
    details->playlist.shrink_to_fit();
    return result;
}

} // namespace

int fetchCameraPicture(const char* url, const char* file, char* message, std::size_t messageSize,
                       SaveURLDetails* details, PictureState* state)
{
    SaveURLDetails own;
    if (!details)
        details = &own;
    details->pictureSignature.clear();
    if (state)
        *state = PictureState::Unreadable;
    // The answer lands beside the download file and replaces it only once it
    // is known to be a picture: bytes nothing can show never take the place
    // of the camera's last good picture.
    std::string incoming = std::string(file) + ".new";
    int result = fetchInto(url, incoming.c_str(), message, messageSize, details);
    if (result != SAVE_URL_OK) {
        unlink(incoming.c_str());
        return result;
    }
    PictureCheck check = checkPictureFile(incoming.c_str());
    if (check.state == PictureState::Unreadable) {
        unlink(incoming.c_str());
        std::snprintf(message, messageSize, "%s", bmpErrorText(check.error));
        Log::write((std::string("No picture in the answer of ") + maskUserInfo(url) + ": " + message).c_str());
        details->pictureSignature.clear();
        return SAVE_URL_RETRIEVE_FAILED;
    }
    if (std::rename(incoming.c_str(), file) != 0) {
        unlink(incoming.c_str());
        std::snprintf(message, messageSize, "The picture could not be kept");
        return SAVE_URL_SAVE_FAILED;
    }
    if (check.state == PictureState::Incomplete) {
        std::string said = message;
        std::snprintf(message, messageSize, "%s, %s", said.c_str(), kPictureIncompleteText);
    }
    if (state)
        *state = check.state;
    return SAVE_URL_OK;
}
