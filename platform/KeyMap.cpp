/*
 * Turns an SDL key into a remote code in two steps: keys with a remote meaning are found by
 * keycode, the rest by scancode. Whether a held key repeats is decided from the resulting code, so
 * two keys that give the same code behave alike.
 */
#include "platform/KeyMap.h"

#include <SDL.h>

#include "platform/CascadeKeys.h"

namespace key_map {

unsigned long remoteCode(int sdlKeycode, int sdlScancode)
{
    switch (sdlKeycode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return kCascadeKeySelect;
    // 0x1000C moves the menu to its next option, 0x1000D to the previous
    // one: Down is the next option, as on any list.
    case SDLK_DOWN:
        return kCascadeKeyNorth;
    case SDLK_UP:
        return kCascadeKeySouth;
    case SDLK_LEFT:
        return kCascadeKeyWest;
    case SDLK_RIGHT:
        return kCascadeKeyEast;
    case SDLK_SPACE:
        return kCascadeKeyPlayPause;
    case SDLK_f:
    case SDLK_PAGEDOWN:
        return kCascadeKeyFastForward;
    case SDLK_r:
    case SDLK_PAGEUP:
        return kCascadeKeyRewind;
    case SDLK_m:
        return kCascadeKeyMenu;
    case SDLK_i:
        return kCascadeKeyInfo;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
        return kCascadeKeyExit;
    default:
        break;
    }
    if (sdlScancode <= SDL_SCANCODE_UNKNOWN || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    // One range test drops both Ctrl, Shift, Alt and GUI keys, because SDL numbers their scancodes
    // in a row.
    if (sdlScancode >= SDL_SCANCODE_LCTRL && sdlScancode <= SDL_SCANCODE_RGUI) return 0;
    switch (sdlScancode) {
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_MODE:
        return 0;
    default:
        // Every remaining key gets a code of its own: scancode 4 gives kCascadeKeyOtherBase + 4.
        return kCascadeKeyOtherBase + static_cast<unsigned long>(sdlScancode);
    }
}

bool repeats(unsigned long remoteCode)
{
    return CascadeIsNavKey(remoteCode) || remoteCode == kCascadeKeyFastForward || remoteCode == kCascadeKeyRewind;
}

} // namespace key_map
