// Where the catalogue updates come from: the update server's host, a stored
// setting, and the base URL "http://<host>/Vistaro/sw/" built from it.
#pragma once

#include <cstddef>

// The stored host, "name" or "name:port" or "[IPv6]:port". Written by the
// settings store before any thread starts; read by the scheduler thread.
// Default "127.0.0.1": it never leaves the machine, a refused connection
// fails at once instead of waiting for the download time-out, and a local web
// server without the lists answers with an error status, which is not taken.
extern char gaszUpdateServerHost[256];

// Letters, digits, '.', '-' and ':' only, or a bracketed IPv6 literal with an
// optional ":port": nothing that could change the request's URL.
bool isValidUpdateHost(const char* host);

// Writes "http://" + host + "/Vistaro/sw/" into buffer (size bytes). The host
// is VISTARO_UPDATE_HOST when that is set and not empty, else the stored one.
// A refused host, or a URL that does not fit, gives false, an empty buffer
// and a log line.
bool buildUpdateBaseURL(char* buffer, size_t size);
