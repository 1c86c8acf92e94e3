// Remote-control key codes as the windows receive them (OnKeyDown/OnNavKey).
// On a desktop the keyboard stands in for the remote; docs/platform.md has
// the key map.
#pragma once

enum : unsigned long {
    kCascadeKeySelect = 0x1000B,
    kCascadeKeyNorth = 0x1000C, // direction keys go to OnNavKey
    kCascadeKeySouth = 0x1000D,
    kCascadeKeyWest = 0x1000E,
    kCascadeKeyEast = 0x1000F,
    kCascadeKeyPlayPause = 0x10018,
    kCascadeKeyFastForward = 0x1001B,
    kCascadeKeyRewind = 0x1001C,
    kCascadeKeyMenu = 0x10020,
    kCascadeKeyInfo = 0x10021,
    kCascadeKeyExit = 0x10022,
    kCascadeKeyIdleHeartbeat = 0x10024,
    // Any other keyboard key: this base plus the key's SDL scancode number.
    kCascadeKeyOtherBase = 0x10030,
};

inline bool CascadeIsNavKey(unsigned long key)
{
    return key >= kCascadeKeyNorth && key <= kCascadeKeyEast;
}
