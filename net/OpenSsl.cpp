#include "net/OpenSsl.h"

#include "core/SharedLibrary.h"

#include <cstdlib>
#include <mutex>

namespace {

struct Loaded {
    OpenSslApi api;
    bool ok = false;
    std::string error;
};

// Never destroyed: connections' contexts are freed by other objects'
// destructors at exit, which may run after this one's would.
Loaded& loaded()
{
    static Loaded* once = [] {
        auto* l = new Loaded;
        l->ok = loadOpenSslFrom("libssl.so.3", &l->api, &l->error);
        if (!l->ok)
            l->error = "TLS is not available: " + l->error;
        return l;
    }();
    return *once;
}

} // namespace

bool loadOpenSslFrom(const char* soname, OpenSslApi* api, std::string* error)
{
    SharedLibrary lib = SharedLibrary::open(soname, error);
    if (!lib.loaded())
        return false;
    OpenSslApi found;
#define VISTARO_OPENSSL_BIND(name)           \
    if (!lib.bind(found.name, #name, error)) \
        return false;
    VISTARO_OPENSSL_FUNCTIONS(VISTARO_OPENSSL_BIND)
#undef VISTARO_OPENSSL_BIND
    *api = found;
    return true;
}

const OpenSslApi* openSsl(std::string* error)
{
    Loaded& l = loaded();
    if (!l.ok && error)
        *error = l.error;
    return l.ok ? &l.api : nullptr;
}

const OpenSslApi& loadedOpenSsl()
{
    Loaded& l = loaded();
    if (!l.ok)
        std::abort(); // a caller that never had the table from openSsl()
    return l.api;
}
