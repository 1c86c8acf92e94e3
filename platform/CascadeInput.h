// Input device services.
#pragma once

class CascadeInput {
public:
    // Marks the screen as in use, so the screen saver stays away. Any thread,
    // any time (before the loop runs it does nothing).
    static void NotifyScreenActivity();
};
