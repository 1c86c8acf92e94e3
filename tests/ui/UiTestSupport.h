// Shared helpers of the user-interface tests: a private working directory
// with the log switched on, and small JPEG pictures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Everything logged since SetUp.
    std::string logText();
    bool logged(const std::string& line) { return logText().find(": " + line + "\n") != std::string::npos; }

    std::filesystem::path dir, old;
};

// resetGlobalsForTesting(), keeping the screen size the main window found.
void resetSettings();

// Writes a w x h JPEG of one colour (r, g, b); true when it worked.
bool writeJpeg(const std::string& path, long w, long h, unsigned char r, unsigned char g, unsigned char b);

// Puts the menu and help dialog on the main window, as start-up does.
void buildMenuAndHelp();
