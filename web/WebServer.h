// The box's web service on the network: libmicrohttpd with its own polling
// thread (epoll), at most 256 connections and 8 per address (an IPv6 /64
// counting as one), a request's header due whole within 10 s of its
// connection, 10 s idle time-out, request bodies of at most 64 KiB. Slow
// requests run on worker threads while their connection is set aside:
// settings and catalogue edits on their own, camera tests on theirs (2 at
// once per session), thumbnails on a small queue. The event streams (4 per
// session, ended with it) are set aside while they have nothing to send, so
// idle clients cost nothing.
#pragma once

#include <string>

struct WebServiceOptions {
    std::string listen = "8080"; // "[ADDR:]PORT"
    std::string hostNames; // comma-separated, besides the box's own name
    std::string sessionsPath; // "" keeps sessions in memory
};

// Starts the service; false (with the reason logged and printed on
// standard error) when it cannot listen, for example on a port in use. On
// success prints "Web page at http://ADDR:PORT/" on standard output and
// publishes it for the screen; a box nobody has paired yet opens a pairing
// window at once (its "Pairing code: NNNN-NNNN" printed too), and Info on
// the remote opens one later.
bool startWebService(const WebServiceOptions& options);
// Starts it from the stored settings (--web, --web-host), beside the
// settings database; nothing when --web- turned it off.
void startWebServiceFromSettings();
void stopWebService();

// The first address of the box that is not a loopback one (IPv4 first),
// "127.0.0.1" when there is none.
std::string firstNonLoopbackAddress();
