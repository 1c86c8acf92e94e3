#include "tests/ui/UiTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "core/Globals.h"
#include "core/Log.h"
#include "imaging/Image.h"
#include "ui/HelpDialog.h"
#include "ui/OptionsSpinner.h"
#include "ui/VistaroSix.h"

namespace fs = std::filesystem;

namespace {
// Before main, so that no test can reach a real display: no window opens
// and CI has none.
const bool gHeadless = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("VISTARO_HEADLESS", "1", 1);
    setenv("VISTARO_SCREEN", "1280x720", 1);
    // Quiet outside the tests: the window's destructor logs at exit, and
    // would otherwise leave a default.log wherever the binary ran.
    Log::disable();
    return true;
}();
}

void UiTest::SetUp()
{
    resetSettings();
    Log::resetForTesting();
    dir = fs::temp_directory_path() / ("vistaro-ui-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
    Log::setDestination((dir / "vx.log").c_str());
}

void UiTest::TearDown()
{
    Log::resetForTesting();
    Log::disable();
    fs::current_path(old);
    fs::remove_all(dir);
    resetSettings();
}

void resetSettings()
{
    // The screen size is the process's, taken when the window was built.
    int width = giWidth, height = giHeight;
    resetGlobalsForTesting();
    giWidth = width;
    giHeight = height;
}

std::string UiTest::logText()
{
    std::ifstream in(dir / "vx.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeJpeg(const std::string& path, long w, long h, unsigned char r, unsigned char g, unsigned char b)
{
    Bmp_Error_Code err = Bmp_Success;
    Image picture(w, h, 0, 0, Image_Pattern_Fill, Image_Color_TrueColor, &err);
    if (err != Bmp_Success) return false;
    // Planes in the order red, blue, green.
    const unsigned char values[3] = { r, b, g };
    for (int p = 0; p < 3; ++p) {
        Bitmap* plane = picture.GetPlane(p);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                plane->SetPixel(x, y, values[p]);
    }
    picture.SetName(path.c_str());
    return picture.Save(Image_Format_JPEG, &err) == 0 && err == Bmp_Success;
}

void buildMenuAndHelp()
{
    if (!app.m_optionsSpinner) {
        app.m_optionsSpinner = new OptionsSpinner(&app.m_window, &app.m_window);
        app.m_optionsSpinner->Setup();
    }
    if (!app.m_helpDialog) app.m_helpDialog = new HelpDialog(&app.m_window, &app.m_window);
    app.m_window.m_colorFormat = VideoScaler::kColorFormatVYUY422;
}
