// The keyboard as a remote control (docs/platform.md has the table).
#pragma once

namespace key_map {

// sdlKeycode and sdlScancode as SDL reports them; 0 means "no remote key"
// (modifier and lock keys, which alone would only open the help).
unsigned long remoteCode(int sdlKeycode, int sdlScancode);

} // namespace key_map
