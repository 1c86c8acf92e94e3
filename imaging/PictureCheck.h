// Whether a downloaded file holds a picture the viewer can show, and whether
// all of it arrived, judged without decoding its pixels: a camera's answer is
// checked the moment it lands, before it is kept, so that the screen, the
// health record, the thumbnail and a trial of the URL all say the same thing
// about the same bytes.
//
// A JPEG whose scan data ends early still decodes (the decoder fills the
// missing rows), so it is shown and called incomplete; one cut before its
// picture data, or anything that is not a GIF or JPEG, cannot be shown at
// all. Any thread.
#pragma once

#include "imaging/Bitmap.h"

#include <cstddef>

enum class PictureState {
    Whole,
    Incomplete, // shown with its missing part filled
    Unreadable, // no picture to show; error says why
};

struct PictureCheck {
    PictureState state = PictureState::Unreadable;
    Bmp_Error_Code error = Bmp_File_Error; // Bmp_Success unless Unreadable
};

// The words the viewer adds to a download's message for an incomplete one.
inline constexpr const char* kPictureIncompleteText = "picture incomplete";

// A file as the download thread keeps it: the loader's own verdict.
PictureCheck checkPictureFile(const char* path);
// Bytes in memory, with the same library (a GIF is only recognised: its
// decoder reads files).
PictureCheck checkPictureBytes(const unsigned char* data, std::size_t size);
