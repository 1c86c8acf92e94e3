#include "update/UpdateAlgorithm.h"

#include "core/Log.h"
#include "net/UrlMask.h"
#include "update/UpdateServer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// Copies text into a 256-byte buffer; text that does not fit leaves it empty.
void copyBaseURL(char (&buffer)[256], const char* text)
{
    buffer[0] = '\0';
    if (text && std::strlen(text) < sizeof buffer)
        std::strcpy(buffer, text);
}

// The status code of an HTTP/1.x status line, or -1.
int statusOf(const char* headerText)
{
    int status = -1;
    if (!headerText || std::sscanf(headerText, "HTTP/%*d.%*d %d", &status) != 1)
        return -1;
    return status;
}

} // namespace

UpdateAlgorithm::UpdateAlgorithm(CameraList* active, CameraList* inactive, const char* baseURL)
    : m_active(active)
    , m_inactive(inactive)
{
    copyBaseURL(m_baseURL, baseURL);
}

UpdateAlgorithm::UpdateAlgorithm(CameraList* active, CameraList* inactive)
    : m_active(active)
    , m_inactive(inactive)
{
    if (!buildUpdateBaseURL(m_baseURL, sizeof m_baseURL))
        m_baseURL[0] = '\0';
}

int UpdateAlgorithm::SaveFileFromURL(const char* url, const char* path, Http_Error_Code* err)
{
    Http_Error_Code local = HTTP_ERROR_NONE;
    if (!err)
        err = &local;
    *err = HTTP_ERROR_NONE;
    if (!url || !path || !*path) {
        *err = HTTP_ERROR_INVALID_ARGUMENT;
        return SAVE_SETUP_FAILED;
    }
    HTTPConnection connection(url, nullptr, 0, 1.0f, err);
    if (*err != HTTP_ERROR_NONE)
        return SAVE_SETUP_FAILED;
    if (connection.retrieve(err) != 0)
        return SAVE_RETRIEVE_FAILED;

    // An error page ("404 Not Found") is no list: saving it would replace the
    // list an earlier run left, which is applied again when none is served.
    int status = statusOf(connection.getHeaderText());
    if (status < 200 || status > 299) {
        char line[512];
        std::snprintf(line, sizeof line, "Update list %s not taken: HTTP status %d", maskUserInfo(url).c_str(), status);
        Log::write(line);
        return SAVE_RETRIEVE_FAILED;
    }

    // Stored whole or not at all: a failed write keeps the earlier file.
    if (connection.saveContentInFile(path, err) != 0)
        return SAVE_FILE_FAILED;
    return SAVE_OK;
}

int UpdateAlgorithm::SaveRemoteCameraList(const char* remoteName, const char* localPath)
{
    if (!remoteName)
        return SAVE_SETUP_FAILED;
    char url[256];
    int n = std::snprintf(url, sizeof url, "%s%s", m_baseURL, remoteName);
    // A cut URL would name another file: refuse instead.
    if (m_baseURL[0] == '\0' || n < 0 || static_cast<size_t>(n) >= sizeof url) {
        char line[128];
        std::snprintf(line, sizeof line, "Update list URL refused: no base URL or longer than %d characters",
                      static_cast<int>(sizeof url - 1));
        Log::write(line);
        return SAVE_SETUP_FAILED;
    }
    return SaveFileFromURL(url, localPath);
}

bool UpdateAlgorithm::CameraNotInLists(const Camera* camera) const
{
    return !(m_active && m_active->cameraInList(camera)) && !(m_inactive && m_inactive->cameraInList(camera));
}

void UpdateAlgorithm::ProcessCameraList(const char* remoteName, VerifyFunc verify)
{
    if (!remoteName || !m_active || !m_inactive)
        return;
    // The result does not matter: a file left by an earlier run is used instead.
    SaveRemoteCameraList(remoteName, remoteName);

    std::unique_ptr<CameraList> working(new (std::nothrow) CameraList());
    if (!working || working->read(remoteName) != 0)
        return;
    // Half a list could pair or match the wrong cameras: only a whole one is applied.
    if (working->lastRead().outcome != CameraList::ReadOutcome::Whole) {
        char line[300];
        std::snprintf(line, sizeof line, "%s not applied: %s at line %lu", remoteName,
                      CameraList::describe(working->lastRead().outcome), working->lastRead().line);
        Log::write(line);
        return;
    }
    // The passes index the lists in hash tables; those allocations all come
    // before the first change, so running out of memory changes nothing.
    try {
        int count = getChangeCount(working.get());
        if (count <= 0)
            return;
        if (verify && !verify(count))
            return;
        executeChanges(working.get());
    } catch (const std::bad_alloc&) {
        char line[300];
        std::snprintf(line, sizeof line, "Out of memory applying %s; the lists are unchanged.", remoteName);
        Log::write(line);
    }
}
