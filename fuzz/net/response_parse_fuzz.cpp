// Arbitrary bytes as a URL text and as a server's whole response: parsing
// must never crash, read out of bounds, or report a body longer than what
// was received; a plain body is the tail of what was received.
#include "core/Log.h"
#include "net/HTTPConnection.h"
#include "net/URL.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // More than a socket buffer would need a writer thread; parsing bugs
    // show with small inputs.
    if (size > 60000)
        return 0;
    Log::disable();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string lower(text);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool decoded = lower.find("chunked") != std::string::npos || lower.find("multipart") != std::string::npos;

    Url_Error_Code urlErr = URL_ERROR_NONE;
    URL url(text.c_str(), &urlErr);
    if (urlErr == URL_ERROR_NONE && (!url.getHost() || !*url.getHost() || url.getPath()[0] != '/'))
        std::abort();

    for (float version : { 1.0f, 0.9f }) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return 0;
        if (size && write(fds[1], data, size) != static_cast<ssize_t>(size)) {
            close(fds[0]);
            close(fds[1]);
            return 0;
        }
        close(fds[1]);
        Http_Error_Code err = HTTP_ERROR_NONE;
        HTTPConnection c("http://127.0.0.1/", nullptr, 0, version, &err);
        err = c.SaveFromSocket(fds[0], "");
        close(fds[0]);
        if (err == HTTP_ERROR_NONE) {
            c.ParseHeaders();
            std::size_t len = static_cast<std::size_t>(c.getContentLength());
            if (len > size || c.getContent()[len] != '\0')
                std::abort();
            // A chunked body is decoded in place and a multipart stream gives
            // its first part: only a plain body is the tail of the response.
            if (!decoded && std::memcmp(c.getContent(), data + size - len, len) != 0)
                std::abort();
            c.getNumericalHeaderValue("content-length");
            c.getHeaderValue("last-modified");
        }
    }
    return 0;
}
