// The keyboard as a remote control (docs/platform.md has the table).
#pragma once

namespace key_map {

// sdlKeycode and sdlScancode as SDL reports them; 0 means "no remote key"
// (modifier and lock keys, which alone would only open the help).
unsigned long remoteCode(int sdlKeycode, int sdlScancode);

// Whether a held key goes on sending its code: only the keys that move
// (directions, Fast Forward, Rewind). Every other key opens or closes a
// dialog or the menu, or toggles, and counts once however long it is held.
bool repeats(unsigned long remoteCode);

} // namespace key_map
