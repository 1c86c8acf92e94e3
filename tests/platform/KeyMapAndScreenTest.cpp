// Keyboard-to-remote map, screen geometry and picture path resolution.
#include <gtest/gtest.h>

#include <SDL.h>

#include "PlatformTestSupport.h"
#include "platform/KeyMap.h"
#include "platform/PlatformConfig.h"

namespace {

// Several keys may share one remote code, as Return and keypad Enter do with 0x1000B. Both the
// keycode and the scancode are passed: the table goes by keycode, while the code of a key outside
// it is built from the scancode.
TEST(KeyMap, keyboard_stands_in_for_the_remote)
{
    struct Case {
        SDL_Keycode key;
        unsigned long code;
    };
    const Case cases[] = {
        { SDLK_RETURN, 0x1000B },
        { SDLK_KP_ENTER, 0x1000B },
        { SDLK_DOWN, 0x1000C }, // the menu's next option
        { SDLK_UP, 0x1000D },
        { SDLK_LEFT, 0x1000E },
        { SDLK_RIGHT, 0x1000F },
        { SDLK_SPACE, 0x10018 },
        { SDLK_f, 0x1001B },
        { SDLK_PAGEDOWN, 0x1001B },
        { SDLK_r, 0x1001C },
        { SDLK_PAGEUP, 0x1001C },
        { SDLK_m, 0x10020 },
        { SDLK_i, 0x10021 },
        { SDLK_ESCAPE, 0x10022 },
        { SDLK_BACKSPACE, 0x10022 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_map::remoteCode(c.key, SDL_GetScancodeFromKey(c.key)), c.code) << SDL_GetKeyName(c.key);

    // Other keys get codes no handler knows; modifiers alone give nothing.
    EXPECT_EQ(key_map::remoteCode(SDLK_a, SDL_SCANCODE_A), kCascadeKeyOtherBase + static_cast<unsigned long>(SDL_SCANCODE_A));
    // Keeps the codes of ordinary keys above those in the table, whose highest is 0x10022, so that
    // typing a letter cannot set off a remote command. A result of 0 means there is no key to
    // deliver.
    EXPECT_GT(key_map::remoteCode(SDLK_a, SDL_SCANCODE_A), 0x10024u);
    EXPECT_EQ(key_map::remoteCode(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT), 0u);
    EXPECT_EQ(key_map::remoteCode(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK), 0u);
}

TEST(KeyMap, only_moving_keys_repeat_while_held)
{
    for (unsigned long code : { 0x1000Cul, 0x1000Dul, 0x1000Eul, 0x1000Ful, 0x1001Bul, 0x1001Cul })
        EXPECT_TRUE(key_map::repeats(code)) << std::hex << code;
    for (unsigned long code : { 0x1000Bul, 0x10018ul, 0x10020ul, 0x10021ul, 0x10022ul,
                                kCascadeKeyOtherBase + static_cast<unsigned long>(SDL_SCANCODE_Z) })
        EXPECT_FALSE(key_map::repeats(code)) << std::hex << code;
}

// The plane is scaled by the smaller of the two ratios and centred. For 1280x720 in 1000x540 the
// ratios are 0.78 and 0.75, so it becomes 960x540 with (1000 - 960) / 2 = 20 at the left. For
// 720x480 in 1920x1080 the ratio is 2.25, which gives 1620x1080 at x = 150.
TEST(Screen, plane_maps_into_the_output_letterboxed)
{
    struct Case {
        const char* screen;
        const char* window;
        CascadeRect scale;
    };
    const Case cases[] = {
        { "1280x720", "1280x720", { 0, 0, 1280, 720 } },
        { "1280x720", "960x540", { 0, 0, 960, 540 } },
        { "1280x720", "1000x540", { 20, 0, 960, 540 } }, // wider: bars left and right
        { "1280x720", "1280x1024", { 0, 152, 1280, 720 } }, // taller: bars above and below
        { "720x480", "1920x1080", { 150, 0, 1620, 1080 } },
    };
    for (const Case& c : cases) {
        // Each row relies on the sizes being read from the environment again and not kept from an
        // earlier call.
        setenv("VISTARO_SCREEN", c.screen, 1);
        setenv("VISTARO_WINDOW", c.window, 1);
        unsigned long id = 99;
        CascadeRect scale;
        ASSERT_TRUE(CascadeScreen::GetCurrentOutputResolution(id));
        ASSERT_TRUE(CascadeScreen::GetOutputResolutionScaleRect(id, scale));
        EXPECT_EQ(scale, c.scale) << c.screen << " in " << c.window;
    }
    CascadeRect unused;
    // An id that names no output resolution is refused.
    EXPECT_FALSE(CascadeScreen::GetOutputResolutionScaleRect(7, unused));

    // Unparsable sizes fall back to the defaults: the plane's 1280x720, the window the plane's size.
    setenv("VISTARO_SCREEN", "big", 1);
    // Read as width by height, this has a width of zero and so is no usable size.
    setenv("VISTARO_WINDOW", "0x100", 1);
    EXPECT_EQ(CascadeScreen::GetRect(), CascadeRect(0, 0, 1280, 720));
    EXPECT_EQ(CascadeScreen::GetOutputDims(), CascadeDims(1280, 720));
    // Puts back the small plane of the test environment, on which the frame sizes in other tests
    // depend.
    setenv("VISTARO_SCREEN", "320x180", 1);
    unsetenv("VISTARO_WINDOW");
}

// Only the prefix /usr/local/roku/graphics is exchanged for the graphics root; the rest of the
// path is kept. Relative paths and other files under /usr/local/roku pass through unchanged.
TEST(Files, box_graphics_paths_resolve_into_the_graphics_tree)
{
    setenv("VISTARO_GRAPHICS_ROOT", "/srv/pictures", 1);
    EXPECT_EQ(CascadeFile::ResolvePath("/usr/local/roku/graphics/photo/next-24.png"), "/srv/pictures/photo/next-24.png");
    EXPECT_EQ(CascadeFile::ResolvePath("Vistaro.roku.png"), "Vistaro.roku.png");
    EXPECT_EQ(CascadeFile::ResolvePath("/usr/local/roku/other.png"), "/usr/local/roku/other.png");
    unsetenv("VISTARO_GRAPHICS_ROOT");
    std::string builtIn = CascadeFile::ResolvePath("/usr/local/roku/graphics/common/x.png");
    EXPECT_NE(builtIn.find("assets/graphics/common/x.png"), std::string::npos) << builtIn;

    // A missing picture is no fatal error: Open reports false, and a bitmap made from the unopened
    // file is simply not valid.
    CascadeFile missing("/usr/local/roku/graphics/none/missing.png");
    EXPECT_FALSE(missing.Open("r"));
    CascadeBitmap empty(missing, 2);
    EXPECT_FALSE(empty.IsValid());
}

} // namespace
