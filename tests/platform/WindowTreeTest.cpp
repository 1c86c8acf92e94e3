// Window tree behaviour with no loop running: every operation then runs at
// once on the calling thread, so routing and callbacks can be checked step
// by step.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/WindowTree.h"

namespace {

struct KeyApp : CascadeApp {
    std::vector<unsigned long> unhandled;
    bool OnKeyDown(unsigned long key) override
    {
        unhandled.push_back(key);
        return true;
    }
};

class WindowTreeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (CascadeWindow* focus = CascadeWindow::GetFocus()) focus->ClearFocus(false);
    }
    std::vector<std::string> journal;
};

TEST_F(WindowTreeTest, refused_key_climbs_to_parent_then_application)
{
    KeyApp app;
    RecordingWindow root("root", journal, false);
    RecordingWindow box("box", journal, true);
    RecordingWindow button("button", journal, false);
    root.Materialize(1);
    box.Materialize(1);
    box.AddChild(&button);
    button.Materialize(1);
    button.SetFocus(false);
    journal.clear();

    CascadeApp::InjectKey(kCascadeKeyPlayPause);
    EXPECT_EQ(journal, (std::vector<std::string> { "button:key 10018", "box:key 10018" }));
    EXPECT_TRUE(app.unhandled.empty());

    // Nobody in the chain handles it: the application gets it.
    journal.clear();
    box.RemoveChild(&button);
    root.AddChild(&button);
    CascadeApp::InjectKey(kCascadeKeyMenu);
    EXPECT_EQ(journal, (std::vector<std::string> { "button:key 10020", "root:key 10020" }));
    EXPECT_EQ(app.unhandled, (std::vector<unsigned long> { kCascadeKeyMenu }));
}

TEST_F(WindowTreeTest, the_application_previews_every_key_before_the_focused_window)
{
    struct PreviewApp : KeyApp {
        std::vector<std::string> seen;
        bool OnKeyPreview(unsigned long key, bool down) override
        {
            seen.push_back((down ? "down " : "up ") + std::to_string(key));
            return key == kCascadeKeyPlayPause;
        }
    } app;
    RecordingWindow menu("menu", journal, true);
    menu.Materialize(1);
    menu.SetFocus(false);
    journal.clear();

    // Taken by the preview: neither the window nor the application's
    // unhandled-key callback sees it, down or up.
    CascadeApp::InjectKey(kCascadeKeyPlayPause);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(app.unhandled.empty());
    // Left by it: delivered as before, direction keys too.
    CascadeApp::InjectKey(kCascadeKeyMenu);
    CascadeApp::InjectKey(kCascadeKeySouth);
    EXPECT_EQ(journal, (std::vector<std::string> { "menu:key 10020", "menu:nav 1000d" }));
    EXPECT_EQ(app.seen.size(), 6u);
    EXPECT_EQ(app.seen.front(), "down " + std::to_string(kCascadeKeyPlayPause));
    EXPECT_EQ(app.seen[1], "up " + std::to_string(kCascadeKeyPlayPause));
}

TEST_F(WindowTreeTest, direction_keys_go_to_on_nav_key_and_next_moves_focus)
{
    RecordingWindow menu("menu", journal, true);
    RecordingWindow other("other", journal, true);
    menu.Materialize(1);
    other.Materialize(1);
    menu.SetFocus(false);
    menu.moveFocusTo = &other;
    journal.clear();

    for (unsigned long key : { kCascadeKeyNorth, kCascadeKeySouth, kCascadeKeyWest, kCascadeKeyEast }) {
        journal.clear();
        menu.SetFocus(false);
        CascadeApp::InjectKey(key);
        char expected[32];
        std::snprintf(expected, sizeof expected, "menu:nav %lx", key);
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.front(), expected);
        EXPECT_TRUE(other.HasFocus()) << std::hex << key;
    }
    journal.clear();
    CascadeApp::InjectKey(kCascadeKeySelect);
    EXPECT_EQ(journal, (std::vector<std::string> { "other:key 1000b" }));
}

TEST_F(WindowTreeTest, focus_changes_notify_both_windows_once)
{
    RecordingWindow a("a", journal), b("b", journal);
    a.SetFocus(true);
    b.SetFocus(true);
    b.SetFocus(true); // already focused: nothing
    a.ClearFocus(true); // not focused: nothing
    b.ClearFocus(true);
    EXPECT_EQ(journal, (std::vector<std::string> { "a:setfocus", "a:clearfocus", "b:setfocus", "b:clearfocus" }));
    EXPECT_EQ(CascadeWindow::GetFocus(), nullptr);

    // notify false changes the focus silently.
    journal.clear();
    a.SetFocus(false);
    EXPECT_TRUE(a.HasFocus());
    EXPECT_TRUE(journal.empty());
}

TEST_F(WindowTreeTest, materialize_and_vanish_call_back_only_on_change)
{
    RecordingWindow w("w", journal);
    w.Vanish(); // never shown: no callback
    w.Materialize(1);
    w.Materialize(1); // already shown: raised, no second callback
    w.Vanish();
    w.Vanish();
    EXPECT_EQ(journal, (std::vector<std::string> { "w:materialize", "w:vanish" }));
}

TEST_F(WindowTreeTest, keys_without_focus_go_to_topmost_shown_window_that_accepts)
{
    RecordingWindow main("main", journal, true);
    RecordingWindow icon("icon", journal, true);
    icon.m_acceptsFocus = false;
    main.Materialize(1);
    icon.Materialize(1);
    journal.clear();
    CascadeApp::InjectKey(kCascadeKeyExit);
    EXPECT_EQ(journal, (std::vector<std::string> { "main:key 10022" }));

    // A focused window that is hidden does not swallow keys either.
    RecordingWindow hidden("hidden", journal, true);
    hidden.SetFocus(false);
    journal.clear();
    CascadeApp::InjectKey(kCascadeKeyExit);
    EXPECT_EQ(journal, (std::vector<std::string> { "main:key 10022" }));
}

TEST_F(WindowTreeTest, paint_runs_back_to_front_by_plane_then_materialize_order)
{
    RecordingWindow low("low", journal), high("high", journal), top("top", journal), child("child", journal);
    high.Materialize(2);
    low.Materialize(1);
    top.Materialize(1); // latest in plane 1: above low
    low.AddChild(&child);
    child.Materialize(1);
    RecordingWindow hidden("hidden", journal);
    top.AddChild(&hidden); // never materialised: not painted
    journal.clear();
    CascadeBitmap plane(CascadeDims(8, 8));
    WindowTree::paint(plane);
    EXPECT_EQ(journal, (std::vector<std::string> { "low:paint", "child:paint", "top:paint", "high:paint" }));

    low.Materialize(1); // raised above top
    journal.clear();
    WindowTree::paint(plane);
    EXPECT_EQ(journal, (std::vector<std::string> { "top:paint", "low:paint", "child:paint", "high:paint" }));
}

TEST_F(WindowTreeTest, rectangles_follow_the_parent)
{
    CascadeWindow parent, child;
    parent.SetRectAbsolute(CascadeRect(100, 50, 400, 300));
    child.SetRectRelative(CascadeRect(10, 20, 30, 40));
    parent.AddChild(&child);
    EXPECT_EQ(child.GetRectAbsolute(), CascadeRect(110, 70, 30, 40));
    EXPECT_EQ(child.GetParent(), &parent);

    child.SetRectAbsolute(CascadeRect(150, 60, 5, 6));
    EXPECT_EQ(child.GetRectRelative(), CascadeRect(50, 10, 5, 6));
    parent.SetRectAbsolute(CascadeRect(0, 0, 400, 300));
    EXPECT_EQ(child.GetRectAbsolute(), CascadeRect(50, 10, 5, 6));

    // No cycles: a window cannot adopt its own ancestor.
    EXPECT_FALSE(child.AddChild(&parent));
    EXPECT_FALSE(parent.AddChild(&parent));
}

TEST_F(WindowTreeTest, deleting_windows_unlinks_them)
{
    RecordingWindow parent("parent", journal, true);
    parent.Materialize(1);
    auto* child = new RecordingWindow("child", journal, false);
    parent.AddChild(child);
    child->Materialize(1);
    child->SetFocus(false);
    delete child;
    EXPECT_EQ(CascadeWindow::GetFocus(), nullptr);
    journal.clear();
    CascadeBitmap plane(CascadeDims(4, 4));
    WindowTree::paint(plane);
    EXPECT_EQ(journal, (std::vector<std::string> { "parent:paint" }));

    auto* orphan = new RecordingWindow("orphan", journal);
    {
        RecordingWindow gone("gone", journal);
        gone.AddChild(orphan);
    }
    EXPECT_EQ(orphan->GetParent(), nullptr);
    delete orphan;
}

// A handler that deletes its own window ends the key's journey safely.
TEST_F(WindowTreeTest, handler_deleting_its_window_stops_the_key)
{
    struct SelfDeleting : CascadeWindow {
        bool OnKeyDown(unsigned long) override
        {
            delete this;
            return false;
        }
    };
    RecordingWindow parent("parent", journal, true);
    parent.Materialize(1);
    auto* w = new SelfDeleting;
    parent.AddChild(w);
    w->Materialize(1);
    w->SetFocus(false);
    journal.clear();
    CascadeApp::InjectKey(kCascadeKeySelect);
    EXPECT_TRUE(journal.empty());
}

} // namespace
