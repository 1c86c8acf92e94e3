// The programs built here find the media process in the build tree, not
// beside themselves.
#include "media/MediaClient.h"

namespace {
const bool helperPathSet = (media::setHelperPath(VISTARO_MEDIA_HELPER), true);
}
