// The one way a camera's picture is fetched, whatever the camera: an
// rtsp:// URL is grabbed from its stream; an http(s) URL is downloaded,
// and when its reply is an HLS playlist the picture is grabbed from the
// playlist's newest segment (the playlist itself is never saved). Either
// way the download file ends up holding a picture (JPEG for streams) or is
// left as it was. The download time-out covers the whole fetch.
//
// An answer that is no picture the viewer can show (not GIF or JPEG, or cut
// before its picture data) fails with the loader's own words and leaves the
// file as it was; one whose data ends early is kept, and its message says
// "picture incomplete".
#pragma once

#include "imaging/PictureCheck.h"
#include "net/SaveURLToFile.h"

#include <cstddef>

// SaveURLToFile's result codes (never SAVE_URL_PLAYLIST) and message, cut
// to messageSize. details (may be null) carries the conditional request in
// and the reply's particulars out; a stream picture's likeness comes back
// in details->pictureSignature. state (may be null) says whether a kept
// picture is whole or incomplete.
int fetchCameraPicture(const char* url, const char* file, char* message, std::size_t messageSize,
                       SaveURLDetails* details, PictureState* state = nullptr);
