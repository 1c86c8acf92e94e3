// Shared by the platform tests: a private temporary folder, pictures made
// with ImageMagick, an application whose start-up a test scripts, and a
// window that records its callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Cascade.h"

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs an ImageMagick "convert" command line (arguments after "convert").
bool imageMagick(const std::string& arguments);

class ScriptedApp : public CascadeApp {
public:
    std::function<int()> init;
    int OnAppInit() override { return init ? init() : 0; }
};

// Runs the loop with start-up script init; ends it after limitMs in any case
// (a hung loop fails the test instead of hanging the suite).
int runApp(ScriptedApp& app, std::function<int()> init, int limitMs = 5000);

class RecordingWindow : public CascadeWindow {
public:
    RecordingWindow(const char* name, std::vector<std::string>& journal, bool handles = false)
        : m_name(name)
        , m_journal(journal)
        , m_handles(handles)
    {
    }
    void OnMaterialize() override { note("materialize"); }
    void OnVanish() override { note("vanish"); }
    void OnSetFocus() override { note("setfocus"); }
    void OnClearFocus() override { note("clearfocus"); }
    void OnPaint(CascadeBitmap&) override { note("paint"); }
    bool OnKeyDown(unsigned long key) override;
    bool OnKeyUp(unsigned long) override { return m_handles; }
    bool OnNavKey(unsigned long key, CascadeWindow*& next) override;
    bool WillAcceptFocus() override { return m_acceptsFocus; }

    CascadeWindow* moveFocusTo = nullptr; // set as next by OnNavKey
    bool m_acceptsFocus = true;

private:
    void note(const std::string& what) { m_journal.push_back(m_name + ":" + what); }
    std::string m_name;
    std::vector<std::string>& m_journal;
    bool m_handles;
};

// Packed pixel at (x, y) of a snapshot PNG, read back through CascadeBitmap.
CascadeColor pixelOf(const CascadeBitmap& picture, long x, long y);
bool near(const CascadeColor& got, const CascadeColor& want, int tolerance);
