// A real nginx from the system, serving one directory on 127.0.0.1 at a
// free port, with its configuration, pid file and logs in a private temp
// directory. The access log records "$request|$http_host" per line.
// Started by start(), stopped by stop() or the destructor; one thread.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>

#include "tests/support/TempDir.h"

class NginxServer {
public:
    // extraServerConfig is pasted inside the server { } block.
    explicit NginxServer(std::string rootDir, std::string extraServerConfig = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool available(); // an nginx binary is installed

    // Before start(): text after the address in the listen line (" ssl"),
    // and whether to listen on [::1] at the same port as well.
    void setListenOptions(std::string suffix, bool alsoIPv6 = false)
    {
        m_listenSuffix = std::move(suffix);
        m_ipv6 = alsoIPv6;
    }

    // Starts nginx and waits until it accepts connections; false (with a
    // reason in *error) when it does not come up.
    bool start(std::string* error = nullptr);
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path (which should start with "/").
    std::string url(const std::string& path) const;
    // scheme + "://" + host + ":<port>" + path, host as written ("[::1]").
    std::string url(const std::string& scheme, const std::string& host, const std::string& path) const;
    // Access log lines so far, one "$request|$http_host" per line.
    std::string accessLog() const;

    // Sets a file's access and modification times.
    static bool setModificationTime(const std::string& path, std::time_t when);

private:
    bool startOnce(int port, std::string* error);

    std::string m_root;
    std::string m_extra;
    std::string m_listenSuffix;
    bool m_ipv6 = false;
    TempDir m_dir { "vistaro-nginx" };
    pid_t m_pid = -1;
    int m_port = 0;
};
