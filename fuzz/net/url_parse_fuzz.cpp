// Arbitrary text as a URL: the parse either fails or gives a host and a
// path starting with "/"; the rebuilt text and a connection set up from the
// text are made without fault.
#include "core/Log.h"
#include "net/HTTPConnection.h"
#include "net/URL.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    Log::disable();
    std::string text(reinterpret_cast<const char*>(data), size);
    Url_Error_Code err = URL_ERROR_NONE;
    URL url(text.c_str(), &err);
    if (err == URL_ERROR_NONE) {
        if (!url.getHost() || !url.getPath() || url.getPath()[0] != '/')
            std::abort();
        const char* rebuilt = url.getURLString();
        if (rebuilt) {
            Url_Error_Code again = URL_ERROR_NONE;
            URL second(rebuilt, &again);
            if (again == URL_ERROR_NONE && (!second.getHost() || !second.getPath()))
                std::abort();
        }
    }
    Http_Error_Code httpErr = HTTP_ERROR_NONE;
    HTTPConnection connection(text.c_str(), nullptr, 0, 1.0f, &httpErr);
    (void)connection;
    return 0;
}
