// Saves the picture as "tmp-full.img" and hands it to the platform's own
// viewer program "showjpeg" (in the working directory) in a child process.
#pragma once

#include "display/DesktopDisplayer.h"

#include <mutex>
#include <sys/types.h>
#include <vector>

class DesktopDisplayerRoku : public DesktopDisplayer {
public:
    // Returns at once; the viewer runs on its own.
    void showOnDesktop(Image* image) override;
    // Reaps the viewers that have finished; running ones are left alone.
    ~DesktopDisplayerRoku() override;

    // Viewers started and not yet reaped (tests).
    size_t runningChildrenForTesting();

private:
    // Collects finished children without waiting, so none stays a zombie.
    void reapFinished();

    std::mutex m_lock; // guards m_children
    std::vector<pid_t> m_children;
};
