// Name lookups against a stub resolver on loopback, inside a network
// namespace of the test's own: never the machine's resolver.
#include "net/NameLookup.h"
#include "net/HTTPConnection.h"
#include "net/SaveURLToFile.h"

#include "tests/net/NetTestHelpers.h"
#include "tests/support/FaultServer.h"
#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The system's own defaults: a resolver that never answers holds a plain
// lookup for about ten seconds.
const char* const kResolvConf = "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
// fromhosts.example is not in the stub resolver's table, so its address can only come from this
// file.
const char* const kHosts = "127.0.0.1 localhost\n::1 localhost\n10.1.2.3 fromhosts.example\n";

// An answer without addresses whose flag tells the stub resolver to leave the question unanswered.
StubResolver::Answer silent()
{
    StubResolver::Answer a;
    a.silent = true;
    return a;
}

// What the stub resolver knows: for each name its IPv4 addresses, its IPv6 addresses and whether
// it stays silent. A name left out, such as missing.example, is the not-found case.
std::map<std::string, StubResolver::Answer> table()
{
    return {
        { "camera.example", { { "127.0.0.1" }, { "::1" }, false } },
        { "v6only.example", { {}, { "2001:db8::7" }, false } },
        { "silent.example", silent() },
    };
}

// Writes an address in its usual text form. The family decides which structure the stored bytes
// are read as; with any other family the result is empty. INET6_ADDRSTRLEN is long enough for both
// forms.
std::string text(const HostAddress& a)
{
    char buffer[INET6_ADDRSTRLEN] = "";
    if (a.family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.address)->sin_addr, buffer, sizeof buffer);
    else if (a.family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.address)->sin6_addr, buffer, sizeof buffer);
    return buffer;
}

// Whole milliseconds on the steady clock, which a change of the system time does not move.
long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Runs body in the private network; the string it returns is empty for success and becomes the
// failure text otherwise. GTEST_SKIP leaves only this function, so a test should do nothing after
// calling it.
void runOrSkip(const std::function<std::string()>& body)
{
    std::string failure;
    if (!runInPrivateNetwork(kResolvConf, kHosts, body, &failure))
        GTEST_SKIP() << "no private network and mount namespace here (needs root)";
    EXPECT_EQ(failure, "");
}

TEST(NameLookup, addresses_of_both_families_misses_and_literals)
{
    runOrSkip([] {
        StubResolver dns(table());
        if (!dns.listening())
            return std::string("stub resolver not listening");
        struct Case {
            const char* host;
            LookupOutcome outcome;
            std::string addresses; // in order, space-separated
        } cases[] = {
            { "camera.example", LookupOutcome::Found, "127.0.0.1 ::1" },
            { "CAMERA.example", LookupOutcome::Found, "127.0.0.1 ::1" },
            { "v6only.example", LookupOutcome::Found, "2001:db8::7" },
            { "fromhosts.example", LookupOutcome::Found, "10.1.2.3" },
            { "missing.example", LookupOutcome::NotFound, "" },
            { "127.0.0.1", LookupOutcome::Found, "127.0.0.1" },
            { "::1", LookupOutcome::Found, "::1" },
            { "[2001:db8::1]", LookupOutcome::Found, "2001:db8::1" },
            // Ends in a digit, so it must be an address; it is not one.
            { "camera9", LookupOutcome::NotFound, "" },
            { "127.0.0.300", LookupOutcome::NotFound, "" },
            { "", LookupOutcome::NotFound, "" },
        };
        // Mismatches are gathered, so one run shows each case that fails and not just the first.
        std::string failures;
        for (const Case& c : cases) {
            std::vector<HostAddress> found;
            // The limit is a point in time, not a duration, so it is worked out anew for each
            // case.
            LookupOutcome outcome = lookUpHost(c.host, Clock::now() + std::chrono::seconds(5), &found);
            std::string got;
            for (const HostAddress& a : found)
                got += (got.empty() ? "" : " ") + text(a);
            // Both families came back; their order is the resolver's.
            bool sameSet = got == c.addresses || (c.addresses == "127.0.0.1 ::1" && got == "::1 127.0.0.1");
            if (outcome != c.outcome || !sameSet)
                failures += std::string(c.host) + ": outcome " + std::to_string(static_cast<int>(outcome)) + " addresses '" + got + "'\n";
        }
        return failures;
    });
}

TEST(NameLookup, a_resolver_that_never_answers_costs_only_the_time_left)
{
    runOrSkip([] {
        StubResolver dns(table());
        std::vector<HostAddress> found;
        auto start = Clock::now();
        // The limit is counted from the same start as the measured time. At 800 ms it lies far
        // below the resolver's own five seconds per attempt, so the lookup has to stop by itself.
        LookupOutcome outcome = lookUpHost("silent.example", start + std::chrono::milliseconds(800), &found);
        long took = msSince(start);
        if (outcome != LookupOutcome::TimedOut || !found.empty())
            return "outcome " + std::to_string(static_cast<int>(outcome));
        // The lower bound shows that the lookup did wait for an answer, with 50 ms allowed for
        // timing. The upper one is generous for a slow machine but well under the ten seconds or
        // so of a plain lookup.
        if (took < 750 || took > 2000)
            return "took " + std::to_string(took) + " ms for a deadline of 800 ms";
        // Proves that the time went on waiting for the stub's answer; a question that never got
        // there could time out just the same.
        if (dns.questions() == 0)
            return std::string("the stub resolver was never asked");
        return std::string();
    });
}

// The download's time-out covers the lookup; a name that is not found, or
// not answered in time, gives the usual result and message.
TEST(NameLookup, downloads_look_names_up_within_their_time_out)
{
    runOrSkip([] {
        StubResolver dns(table());
        FaultServer camera;
        if (!camera.start(FaultServer::reply("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nimage")))
            return std::string("camera did not start");
        DownloadTimeout timeout(2);
        TempDir dir("vistaro-lookup");
        std::string failures;
        // A silent resolver and an unknown name must look alike to the caller: result 30 and the
        // same message. The URL is a std::string because the camera's port is known only at run
        // time.
        struct Case {
            std::string url;
            int result;
            const char* message;
        } cases[] = {
            { "http://silent.example/x.jpg", 30, "Could not find specified address" },
            { "http://missing.example/x.jpg", 30, "Could not find specified address" },
            { "http://camera.example:" + std::to_string(camera.port()) + "/x.jpg", 0, "File downloaded OK" },
        };
        for (const Case& c : cases) {
            char message[512];
            std::string path = dir.file("x.img");
            auto start = Clock::now();
            int result = SaveURLToFile(const_cast<char*>(c.url.c_str()), const_cast<char*>(path.c_str()), 2, message,
                                       sizeof message);
            long took = msSince(start);
            if (result != c.result || std::string(message) != c.message)
                failures += c.url + ": " + std::to_string(result) + " " + message + "\n";
            // One and a half seconds are allowed above the time-out. A lookup outside the time-out
            // would take far longer for silent.example.
            if (took > 3500)
                failures += c.url + ": took " + std::to_string(took) + " ms with a time-out of 2 s\n";
        }
        // All cases share this path, and the one download that succeeds comes last, so its picture
        // is what must be there at the end.
        if (readFile(dir.file("x.img")) != "image")
            failures += "the camera's picture was not saved\n";
        return failures;
    });
}

} // namespace
