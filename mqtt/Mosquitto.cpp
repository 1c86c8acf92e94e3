#include "mqtt/Mosquitto.h"

#include "core/SharedLibrary.h"

namespace {

struct Loaded {
    MosquittoApi api;
    bool ok = false;
    std::string error;
};

} // namespace

bool loadMosquittoFrom(const char* soname, MosquittoApi* api, std::string* error)
{
    SharedLibrary lib = SharedLibrary::open(soname, error);
    if (!lib.loaded())
        return false;
    MosquittoApi found;
#define VISTARO_MOSQUITTO_BIND(name)         \
    if (!lib.bind(found.name, #name, error)) \
        return false;
    VISTARO_MOSQUITTO_FUNCTIONS(VISTARO_MOSQUITTO_BIND)
#undef VISTARO_MOSQUITTO_BIND
    *api = found;
    return true;
}

const MosquittoApi* mosquittoApi(std::string* error)
{
    // The library is never unloaded, so mosquitto_lib_cleanup is never due.
    // Never destroyed: a client may be ended by a destructor at exit.
    static Loaded* once = [] {
        auto* l = new Loaded;
        l->ok = loadMosquittoFrom("libmosquitto.so.1", &l->api, &l->error);
        if (l->ok)
            l->api.mosquitto_lib_init();
        else
            l->error = "the MQTT library is not available: " + l->error;
        return l;
    }();
    if (!once->ok && error)
        *error = once->error;
    return once->ok ? &once->api : nullptr;
}
