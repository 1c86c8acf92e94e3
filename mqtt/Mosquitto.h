// libmosquitto, loaded when MQTT is first turned on rather than at start: it
// brings OpenSSL with it, 1.7 MiB resident at load on a box that may never
// speak MQTT. The functions keep the library's own names and types.
#pragma once

#include <mosquitto.h>

#include <string>

#define VISTARO_MOSQUITTO_FUNCTIONS(X)  \
    X(mosquitto_connack_string)         \
    X(mosquitto_connect_async)          \
    X(mosquitto_connect_callback_set)   \
    X(mosquitto_destroy)                \
    X(mosquitto_disconnect)             \
    X(mosquitto_int_option)             \
    X(mosquitto_lib_cleanup)            \
    X(mosquitto_lib_init)               \
    X(mosquitto_loop)                   \
    X(mosquitto_message_callback_set)   \
    X(mosquitto_new)                    \
    X(mosquitto_publish)                \
    X(mosquitto_strerror)               \
    X(mosquitto_subscribe)              \
    X(mosquitto_subscribe_callback_set) \
    X(mosquitto_unsubscribe)            \
    X(mosquitto_username_pw_set)        \
    X(mosquitto_void_option)            \
    X(mosquitto_want_write)             \
    X(mosquitto_will_set)

struct MosquittoApi {
#define VISTARO_MOSQUITTO_MEMBER(name) decltype(&::name) name = nullptr;
    VISTARO_MOSQUITTO_FUNCTIONS(VISTARO_MOSQUITTO_MEMBER)
#undef VISTARO_MOSQUITTO_MEMBER
};

// The library, loaded (and mosquitto_lib_init called) at the first call;
// later calls return the same table or the same failure. nullptr, with
// *error saying which library could not be loaded or lacks which function,
// when MQTT cannot be spoken.
const MosquittoApi* mosquittoApi(std::string* error);

// Loads the table from soname, every time; for tests of the failures.
bool loadMosquittoFrom(const char* soname, MosquittoApi* api, std::string* error);
