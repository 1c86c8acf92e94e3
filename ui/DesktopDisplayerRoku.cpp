#include "ui/DesktopDisplayerRoku.h"

#include "core/Log.h"
#include "display/DesktopWindow.h"
#include "imaging/Image.h"

#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {
const char kViewer[] = "showjpeg";
}

void DesktopDisplayerRoku::showOnDesktop(Image* image)
{
    if (image == nullptr) return;
    image->SetName(kPreparedPicture);
    Bmp_Error_Code err = Bmp_Success;
    image->Save(Image_Format_JPEG, &err);

    std::lock_guard<std::mutex> hold(m_lock);
    reapFinished();

    // Built before fork: the child of a threaded process may only make
    // async-signal-safe calls, so it does nothing but exec.
    char arg0[] = "showjpeg";
    char arg1[sizeof kPreparedPicture];
    std::memcpy(arg1, kPreparedPicture, sizeof arg1);
    char* argv[] = { arg0, arg1, nullptr };
    pid_t pid = fork();
    if (pid < 0) {
        Log::write("Fork failed");
        return;
    }
    if (pid == 0) {
        execv(kViewer, argv); // a relative name: no search path
        _exit(127);
    }
    // Logged here rather than in the child, where the log is not safe to use.
    Log::write("Launching showjpeg on image:");
    Log::write(kPreparedPicture);
    m_children.push_back(pid);
}

void DesktopDisplayerRoku::reapFinished()
{
    std::erase_if(m_children, [](pid_t pid) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // Gone: reaped now, or by someone else (ECHILD).
        return r == pid || r < 0;
    });
}

size_t DesktopDisplayerRoku::runningChildrenForTesting()
{
    std::lock_guard<std::mutex> hold(m_lock);
    reapFinished();
    return m_children.size();
}

DesktopDisplayerRoku::~DesktopDisplayerRoku()
{
    std::lock_guard<std::mutex> hold(m_lock);
    reapFinished();
}
