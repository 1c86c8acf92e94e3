#include "platform/CascadeInput.h"

#include <SDL.h>

#include "platform/UiDispatcher.h"

void CascadeInput::NotifyScreenActivity()
{
    if (!ui_dispatch::loopRunning()) return;
    // Re-asserting the inhibition resets the desktop's idle timer.
    ui_dispatch::run([] {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_DisableScreenSaver();
    });
}
