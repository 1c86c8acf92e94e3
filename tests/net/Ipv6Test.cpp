// IPv6: bracketed literals and names that have only IPv6 addresses, against
// nginx listening on [::1]; names come from a hosts file of the test's own.
#include "net/HTTPConnection.h"
#include "net/SaveURLToFile.h"

#include "tests/net/NetTestHelpers.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the body, or an empty string when the constructor reports an error, retrieve fails or
// there is no content. The checks run left to right, so retrieve is not called on a connection
// that was not set up; the reason stays in err for the caller's message.
std::string fetched(const std::string& url, Http_Error_Code* err)
{
    HTTPConnection c(url.c_str(), nullptr, 0, 1.0f, err);
    if (*err != HTTP_ERROR_NONE || c.retrieve(err) != 0 || !c.getContent())
        return "";
    // The length is passed along because a picture may hold NUL bytes, where a plain C string
    // would end.
    return std::string(c.getContent(), static_cast<std::size_t>(c.getContentLength()));
}

TEST(Ipv6, literals_and_ipv6_only_names)
{
    if (!NginxServer::available())
        GTEST_SKIP() << "nginx is not installed";
    std::string failure;
    // The body tells its result by the string it returns, which ends up in failure: empty for
    // success, else the host or step that went wrong.
    bool ran = runInPrivateNetwork(
        "nameserver 127.0.0.1\n", "::1 v6only.example\n127.0.0.1 v4only.example\n", [&]() -> std::string {
            TempDir root { "vistaro-www" };
            root.write("cam.jpg", "\xff\xd8 six \xff\xd9");
            root.write("addlist.dat", "1.000000\n");
            NginxServer server(root.path());
            server.setListenOptions("", true);
            std::string error;
            if (!server.start(&error))
                return "nginx: " + error;
            // A literal and a name for each family, so an error that only one way of addressing
            // has is reported with its host.
            for (const char* host : { "[::1]", "v6only.example", "127.0.0.1", "v4only.example" }) {
                Http_Error_Code err = HTTP_ERROR_NONE;
                if (fetched(server.url("http", host, "/cam.jpg"), &err) != "\xff\xd8 six \xff\xd9")
                    return std::string(host) + ": " + HTTPConnection::getErrorMessage(err);
            }
            // The update host may be a bracketed address too.
            Http_Error_Code err = HTTP_ERROR_NONE;
            if (fetched(server.url("http", "[::1]", "/addlist.dat"), &err) != "1.000000\n")
                return std::string("update list: ") + HTTPConnection::getErrorMessage(err);
            // The Host line keeps the brackets.
            if (server.accessLog().find("GET /cam.jpg HTTP/1.0|[::1]") == std::string::npos)
                return "access log: " + server.accessLog();
            return "";
        },
        &failure);
    // Without this skip, failure could still be empty and the test would pass with nothing
    // checked.
    if (!ran)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(failure, "");
}

} // namespace
