// A temporary working directory, a saved camera list, a font handler and a
// recording stand-in for the main window, for the display pipeline tests.
#pragma once

#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "display/DesktopWindow.h"
#include "display/PipelineGate.h"
#include "imaging/FontHandler.h"
#include "imaging/Image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

struct RecordingWindow : DesktopWindow {
    std::atomic<int> shown { 0 };
    std::atomic<int> hidden { 0 };
    std::atomic<int> backHidden { 0 };
    std::atomic<int> pictures { 0 }; // shown from pixels
    std::atomic<long> pictureWidth { 0 };
    void showImage() override { ++shown; }
    void showPicture(Image& picture) override
    {
        // The file is complete by the time the pixels are handed over.
        Bmp_Error_Code err = Bmp_Success;
        Image saved("tmp-full.img", &err);
        if (err == Bmp_Success && saved.GetWidth() == picture.GetWidth() && saved.GetHeight() == picture.GetHeight())
            pictureWidth = picture.GetWidth();
        ++pictures;
        ++shown;
    }
    void hideHourglass() override { ++hidden; }
    void hideBackHourglass() override { ++backHidden; }
    std::atomic<int> showOn { -1 }; // the last showOnScreen, -1: none
    void showOnScreen(bool on) override { showOn = on ? 1 : 0; }
};

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobalsForTesting();
        Log::resetForTesting();
        Log::disable();
        old = std::filesystem::current_path();
        // Process id and test name keep runs side by side apart; a leftover directory of the same
        // name is removed before use.
        dir = std::filesystem::temp_directory_path() / ("vistaro-display-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        pSavedCams = new SavedCamList();
        pSavedCams->setSaveDownloadedImages(true);
        fontHandler = FontHandlerFactory::getFontHandler();
        setDesktopWindow(&window);
        // The gate outlives a single test, so one that called closePipeline would otherwise leave
        // it closed for the next.
        reopenPipelineForTesting();
        giWidth = 1024;
        giHeight = 768;
        giDelaySeconds = 0;
    }
    void TearDown() override
    {
        setDesktopWindow(nullptr);
        delete fontHandler;
        fontHandler = nullptr;
        delete pSavedCams;
        pSavedCams = nullptr;
        // Leave the directory before deleting it, so that the next SetUp finds a valid current
        // path.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
        resetGlobalsForTesting();
        Log::resetForTesting();
    }

    // Writes a JPEG of one grey value, w x h, and returns its name.
    static std::string writeJpeg(const std::string& name, long w, long h, unsigned char value)
    {
        Bmp_Error_Code err = Bmp_Success;
        Image img(w, h, value, value, Image_Pattern_Fill, Image_Color_TrueColor, &err);
        EXPECT_EQ(err, Bmp_Success);
        img.SetName(name.c_str());
        EXPECT_EQ(img.SaveJpeg(&err), 0);
        return name;
    }

    static int redAt(Image& img, long x, long y) { return img.GetPlane(0)->GetPixel(x, y); }

    RecordingWindow window;
    std::filesystem::path old, dir;
};
