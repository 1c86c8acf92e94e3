#pragma once
// The simulator's HTTP server on 127.0.0.1: camera pictures, camera pages and the update lists.
#include "tools/camsim/Catalogue.h"
#include "tools/camsim/Options.h"

#include <memory>
#include <string>

namespace camsim {

class SimServer {
public:
    explicit SimServer(const SimOptions& options);
    ~SimServer();

    // Binds 127.0.0.1:port (0 picks a free port); the bound port, or -1 with error filled.
    int bind(int port, std::string& error);
    // Routes requests to this catalogue; call once, before listen.
    void serve(const Catalogue& catalogue);
    // Serves until stop; false when the server could not run.
    bool listen();
    // Callable from any thread; also ends pictures that are still dripping out.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace camsim
