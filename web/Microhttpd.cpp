#include "web/Microhttpd.h"

#include "core/SharedLibrary.h"

namespace {

struct Loaded {
    MicrohttpdApi api;
    bool ok = false;
    std::string error;
};

} // namespace

bool loadMicrohttpdFrom(const char* soname, MicrohttpdApi* api, std::string* error)
{
    SharedLibrary lib = SharedLibrary::open(soname, error);
    if (!lib.loaded())
        return false;
    MicrohttpdApi found;
#define VISTARO_MICROHTTPD_BIND(name)        \
    if (!lib.bind(found.name, #name, error)) \
        return false;
    VISTARO_MICROHTTPD_FUNCTIONS(VISTARO_MICROHTTPD_BIND)
#undef VISTARO_MICROHTTPD_BIND
    *api = found;
    return true;
}

const MicrohttpdApi* microhttpd(std::string* error)
{
    // Never destroyed: the daemon may be stopped by a destructor at exit.
    static Loaded* once = [] {
        auto* l = new Loaded;
        l->ok = loadMicrohttpdFrom("libmicrohttpd.so.12", &l->api, &l->error);
        if (!l->ok)
            l->error = "the HTTP server library is not available: " + l->error;
        return l;
    }();
    if (!once->ok && error)
        *error = once->error;
    return once->ok ? &once->api : nullptr;
}
