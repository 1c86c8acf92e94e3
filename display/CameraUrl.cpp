#include "display/CameraUrl.h"

#include "core/UserInfoMask.h"
#include "media/StreamUrl.h"
#include "net/HTTPConnection.h"
#include "net/WebAddress.h"

namespace {

// The schemes a download fetches over HTTP.
bool fetchableScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https";
}

} // namespace

std::string cameraUrlProblem(const std::string& url)
{
    if (url.size() > kMaxCameraUrlBytes)
        return "URL longer than " + std::to_string(kMaxCameraUrlBytes) + " bytes";
    // Line ends and other control bytes would break the camera list file and
    // the request alike.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL);
    // A user name or password holding "#", "/" or "?" as they are: the
    // host would be read from the wrong place and the password shown.
    if (rawUserInfoEnd(url.c_str()))
        return kRawUserInfoMessage;
    // The scheme first: "file:///x" has no host either, but the scheme is
    // what rules it out.
    std::size_t schemeEnd = url.find("://");
    if (media::isStreamUrl(url.c_str())) {
        // Grabbed from its stream: a host is all it needs of the text.
        WebAddress address;
        if (!parseWebAddress(url.c_str(), &address) || address.host.empty())
            return HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL);
        return "";
    }
    if (schemeEnd != std::string::npos && !fetchableScheme(url.substr(0, schemeEnd)))
        return HTTPConnection::getErrorMessage(HTTP_ERROR_UNSUPPORTED_PROTOCOL);
    // The connection's own check of the text; it sends nothing.
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection connection(url.c_str(), nullptr, 0, 1.0f, &err);
    if (err != HTTP_ERROR_NONE)
        return HTTPConnection::getErrorMessage(err);
    WebAddress address;
    if (!parseWebAddress(url.c_str(), &address))
        return HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL);
    if (!fetchableScheme(address.scheme))
        return HTTPConnection::getErrorMessage(HTTP_ERROR_UNSUPPORTED_PROTOCOL);
    return "";
}
