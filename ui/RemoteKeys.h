// The remote-control codes the viewer reacts to, under the names its key
// tables use.
#pragma once

#include "platform/CascadeKeys.h"

enum : unsigned long {
    kKeySelect = kCascadeKeySelect, // 0x1000B
    kKeyNextOption = kCascadeKeyNorth, // 0x1000C, options menu
    kKeyPreviousOption = kCascadeKeySouth, // 0x1000D, options menu
    kKeyWest = kCascadeKeyWest, // 0x1000E, ten cameras back
    kKeyEast = kCascadeKeyEast, // 0x1000F, ten cameras ahead
    kKeyPlayPause = kCascadeKeyPlayPause, // 0x10018
    kKeyFastForward = kCascadeKeyFastForward, // 0x1001B
    kKeyRewind = kCascadeKeyRewind, // 0x1001C
    kKeyMenu = kCascadeKeyMenu, // 0x10020
    kKeyInfo = kCascadeKeyInfo, // 0x10021
    kKeyExit = kCascadeKeyExit, // 0x10022
    kKeyIdleHeartbeat = kCascadeKeyIdleHeartbeat, // 0x10024
};
static_assert(kKeySelect == 0x1000B && kKeyNextOption == 0x1000C && kKeyPreviousOption == 0x1000D && kKeyWest == 0x1000E && kKeyEast == 0x1000F && kKeyPlayPause == 0x10018 && kKeyFastForward == 0x1001B && kKeyRewind == 0x1001C && kKeyMenu == 0x10020 && kKeyInfo == 0x10021 && kKeyExit == 0x10022 && kKeyIdleHeartbeat == 0x10024,
              "the remote's codes are fixed");
