/*
 * Turns a camera URL or a picture file into a small JPEG held in memory. probeCamera() checks the
 * URL, downloads it into a private directory, decodes the file and notes its size;
 * jpegThumbnailOfFile() starts from a file already on disk. Both then hand the decoded picture to
 * encodeThumbnail(), which shrinks it, saves it in the directory and reads the bytes back. The
 * directory object is local to the call, so its files go on success and failure alike.
 */
#include "display/CameraProbe.h"

#include "display/CameraUrl.h"
#include "imaging/Image.h"
#include "net/SaveURLToFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The downloader's age limit for a camera picture, in days.
constexpr int kMaxPictureAgeDays = 2;

// A directory of our own (mode 0700) under TMPDIR or /tmp, removed with
// what it holds when the object goes.
class PrivateDirectory {
public:
    PrivateDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vistaro-probe-XXXXXX";
        // mkdtemp() writes the final name into pattern; on failure m_path stays empty, which ok()
        // reports and the destructor skips.
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~PrivateDirectory()
    {
        if (m_path.empty())
            return;
        // Whatever is in it: our files, and any temporary name a failed
        // write left.
        if (DIR* d = opendir(m_path.c_str())) {
            while (dirent* entry = readdir(d))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    unlink((m_path + "/" + entry->d_name).c_str());
            closedir(d);
        }
        // rmdir() removes only an empty directory, so the files have to go first.
        rmdir(m_path.c_str());
    }
    // A copy would delete the directory while the other object still uses it.
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    bool ok() const { return !m_path.empty(); }
    // A file name inside it, removed with it.
    std::string file(const char* name)
    {
        return m_path + "/" + name;
    }

private:
    std::string m_path;
};

bool readWhole(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end is not an error: an empty file gives true and no bytes.
    return !in.bad();
}

// Encodes a loaded picture, made at most maxWidth wide, as JPEG.
bool encodeThumbnail(Image& picture, int maxWidth, PrivateDirectory& dir, std::vector<unsigned char>& jpeg,
                     std::string& message)
{
    Bmp_Error_Code err = Bmp_Success;
    long width = picture.GetWidth();
    long height = picture.GetHeight();
    if (width > maxWidth && maxWidth > 0) {
        // 1920 x 1080 at 320 gives 1080 * 320 / 1920 = 180. A 4000 x 5 strip would round down to
        // 0, hence the minimum of 1.
        long newHeight = std::max(1L, height * maxWidth / width);
        if (picture.Resize(maxWidth, newHeight, &err) != 0) {
            message = bmpErrorText(err);
            return false;
        }
    }
    std::string out = dir.file("thumbnail.jpg");
    // SaveJpeg() takes no path: the name set here must be the one readWhole() opens.
    picture.SetName(out.c_str());
    if (picture.SaveJpeg(&err) != 0) {
        message = bmpErrorText(err);
        return false;
    }
    if (!readWhole(out, jpeg)) {
        message = bmpErrorText(Bmp_File_Error);
        return false;
    }
    return true;
}

} // namespace

ProbeResult probeCamera(const std::string& url)
{
    ProbeResult result;
    std::string problem = cameraUrlProblem(url);
    if (!problem.empty()) {
        result.message = problem;
        return result;
    }
    PrivateDirectory dir;
    if (!dir.ok()) {
        result.message = "No room for a temporary file";
        return result;
    }
    std::string file = dir.file("probe.img");
    char message[512];
    // The same download as a camera's turn: time-out, sign-in, redirects,
    // age limit.
    if (SaveURLToFile(url.c_str(), file.c_str(), kMaxPictureAgeDays, message, sizeof message) != SAVE_URL_OK) {
        result.message = message;
        return result;
    }
    Bmp_Error_Code err = Bmp_Success;
    auto picture = std::make_unique<Image>(file.c_str(), &err);
    if (err != Bmp_Success) {
        result.message = bmpErrorText(err);
        return result;
    }
    // Read before encodeThumbnail(), which resizes this same picture; both stay set even if
    // encoding then fails.
    result.width = static_cast<int>(picture->GetWidth());
    result.height = static_cast<int>(picture->GetHeight());
    std::string why;
    if (!encodeThumbnail(*picture, kProbeThumbnailWidth, dir, result.thumbnail, why)) {
        result.message = why;
        // A read that broke off may have left part of a JPEG here.
        result.thumbnail.clear();
        return result;
    }
    result.ok = true;
    result.message = message;
    return result;
}

bool jpegThumbnailOfFile(const std::string& path, int maxWidth, std::vector<unsigned char>& jpeg, std::string& message)
{
    // Emptied first, so a failed load cannot leave the caller's earlier bytes in place.
    jpeg.clear();
    Bmp_Error_Code err = Bmp_Success;
    auto picture = std::make_unique<Image>(path.c_str(), &err);
    if (err != Bmp_Success) {
        message = bmpErrorText(err);
        return false;
    }
    // Made only after the picture has loaded: an unreadable file costs no directory.
    PrivateDirectory dir;
    if (!dir.ok()) {
        message = "No room for a temporary file";
        return false;
    }
    if (!encodeThumbnail(*picture, maxWidth, dir, jpeg, message)) {
        jpeg.clear();
        return false;
    }
    message.clear();
    return true;
}
