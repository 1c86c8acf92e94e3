// maskUserInfo() for printing URLs; it lives in core/ so that every floor
// (the catalogue's console lines too) prints URLs the same way.
#pragma once

#include "core/UserInfoMask.h"
