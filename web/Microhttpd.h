// libmicrohttpd, loaded when the web service starts rather than at start:
// it links gnutls and initialises it from its own constructor, so merely
// linked it costs 2.4 MiB resident on a box whose page is turned off. The
// functions keep the library's own names and types.
#pragma once

#include <microhttpd.h>

#include <string>

#define VISTARO_MICROHTTPD_FUNCTIONS(X)                       \
    X(MHD_add_response_header)                                \
    X(MHD_create_response_from_buffer_with_free_callback_cls) \
    X(MHD_create_response_from_callback)                      \
    X(MHD_destroy_response)                                   \
    X(MHD_get_connection_info)                                \
    X(MHD_get_connection_values)                              \
    X(MHD_lookup_connection_value)                            \
    X(MHD_queue_response)                                     \
    X(MHD_resume_connection)                                  \
    X(MHD_start_daemon)                                       \
    X(MHD_stop_daemon)                                        \
    X(MHD_suspend_connection)

struct MicrohttpdApi {
#define VISTARO_MICROHTTPD_MEMBER(name) decltype(&::name) name = nullptr;
    VISTARO_MICROHTTPD_FUNCTIONS(VISTARO_MICROHTTPD_MEMBER)
#undef VISTARO_MICROHTTPD_MEMBER
};

// The library, loaded at the first call; later calls return the same table
// or the same failure. nullptr, with *error saying which library could not
// be loaded or lacks which function, when no page can be served.
const MicrohttpdApi* microhttpd(std::string* error);

// Loads the table from soname, every time; for tests of the failures.
bool loadMicrohttpdFrom(const char* soname, MicrohttpdApi* api, std::string* error);
