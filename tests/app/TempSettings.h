// A fresh settings database per test, in a private temporary directory, with
// the log sent to a file there; the process-wide settings start from their
// initial values.
#pragma once

#include "app/StoredSettings.h"
#include "core/Globals.h"
#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vistaro-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        dbPath = dir + "/settings.db";
        logPath = dir + "/test.log";
        setenv("VISTARO_SETTINGS_DB", dbPath.c_str(), 1);
        Log::resetForTesting();
        Log::setDestination(logPath.c_str());
        resetGlobalsForTesting();
    }

    void TearDown() override
    {
        deletePrefs();
        Log::resetForTesting();
        resetGlobalsForTesting();
        std::filesystem::remove_all(dir);
    }

    std::string logText() const
    {
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir, dbPath, logPath;
};
