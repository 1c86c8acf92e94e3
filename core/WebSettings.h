// The web service's stored settings (--web, --web-, --web-host).
#pragma once

#include <atomic>

extern std::atomic<bool> bWebEnabled; // on unless --web-
// "[ADDR:]PORT": "8080" listens on every interface.
extern char gaszWebListen[64];
// Host names the service answers to besides IP literals, localhost and the
// box's own name: comma-separated, from --web-host.
extern char gaszWebHosts[256];

// True for "PORT", "IPV4:PORT" or "[IPV6]:PORT" with PORT 1 to 65535.
bool isValidWebListen(const char* text);
// True for a comma-separated list of host names (letters, digits, '-', '.').
bool isValidWebHosts(const char* text);
