// FFmpeg's own messages go to our log: warnings and errors only, any
// user-info in them masked ("user:***@"), and at most a few lines per grab
// so a broken stream cannot flood the log with one line per packet.
#pragma once

#include "core/UserInfoMask.h"

#include <string>

namespace stream {

// Installs the bridge (once; later calls do nothing) and quiets FFmpeg's
// console output.
void routeFfmpegLog();

// Every "scheme://user:password@" in text shown as "scheme://user:***@".
inline std::string maskUserInfoInText(const std::string& text) { return ::maskUserInfoInText(text); }

// Starts and ends this thread's count of lines for one grab; the end logs
// how many were left out.
void beginLogQuota();
void endLogQuota();

// A picture size FFmpeg refused on this thread since beginLogQuota() (its
// parameter-set readers refuse absurd sizes before we could): false when
// none was.
bool refusedPictureSize(int* width, int* height);

} // namespace stream
