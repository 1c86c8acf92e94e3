/*
 * Runs a private nginx on a loopback port, with its configuration, logs and temporary files in one
 * directory. start() picks a port and startOnce() writes the configuration, forks nginx and waits
 * until the port accepts connections. m_pid is set only after that, so a positive value means a
 * server that stop() has to end. The URLs use the port of the last successful start, and
 * accessLog() reads back what nginx wrote.
 */
#include "tests/support/NginxServer.h"

#include "tests/support/LoopbackPort.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kNginx = "/usr/sbin/nginx";

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

NginxServer::NginxServer(std::string rootDir, std::string extraServerConfig)
    : m_root(std::move(rootDir))
    , m_extra(std::move(extraServerConfig))
{
}

NginxServer::~NginxServer()
{
    stop();
}

bool NginxServer::available()
{
    return access(kNginx, X_OK) == 0;
}

bool NginxServer::start(std::string* error)
{
    if (m_pid > 0)
        return true;
    if (m_dir.path().empty()) {
        if (error)
            *error = "no temporary directory";
        return false;
    }
    // The free port may be taken between the probe and nginx's bind: retry.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = freeLoopbackPort();
        // Every attempt writes a new configuration for its new port. After five failures *error
        // holds the reason of the last one that gave any.
        if (port != 0 && startOnce(port, error))
            return true;
    }
    return false;
}

bool NginxServer::startOnce(int port, std::string* error)
{
    const std::string& d = m_dir.path();
    // One process (no master/worker split, no user switch), so that it can
    // read a root-only temp directory and dies with one signal.
    std::ostringstream conf;
    conf << "daemon off;\n"
         << "master_process off;\n"
         << "pid " << d << "/nginx.pid;\n"
         << "error_log " << d << "/error.log warn;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  default_type application/octet-stream;\n"
         << "  types { image/jpeg jpg jpeg; image/gif gif; text/plain txt dat; text/html html; }\n"
         << "  log_format vistaro '$request|$http_host';\n"
         << "  access_log " << d << "/access.log vistaro;\n"
         << "  client_body_temp_path " << d << "/body;\n"
         << "  proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi;\n"
         << "  uwsgi_temp_path " << d << "/uwsgi;\n"
         << "  scgi_temp_path " << d << "/scgi;\n"
         << "  sendfile on;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port << m_listenSuffix << ";\n"
         << (m_ipv6 ? "    listen [::1]:" + std::to_string(port) + m_listenSuffix + ";\n" : std::string())
         << "    server_name localhost;\n"
         << "    root " << m_root << ";\n"
         << m_extra << "\n"
         << "  }\n"
         << "}\n";
    std::string confPath = d + "/nginx.conf";
    if (!writeText(confPath, conf.str())) {
        if (error)
            *error = "cannot write " + confPath;
        return false;
    }

    pid_t pid = fork();
    if (pid < 0) {
        if (error)
            *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execl(kNginx, kNginx, "-p", d.c_str(), "-c", confPath.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the test program, which
        // would otherwise run and be flushed twice.
        _exit(127);
    }

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // An nginx that quits early, on a bad directive or a taken port, ends the attempt at once
        // instead of after five seconds. This waitpid has already reaped it, so only the log is
        // left to collect.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (error) {
                std::ifstream log(d + "/error.log");
                std::stringstream ss;
                ss << log.rdbuf();
                *error = "nginx exited: " + ss.str();
            }
            return false;
        }
        if (waitForLoopbackPort(port, 50)) {
            m_pid = pid;
            m_port = port;
            return true;
        }
    }
    // m_pid was never set on this path, so stop() would not find the child; it has to be killed
    // and reaped here.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (error)
        *error = "nginx did not start listening";
    return false;
}

void NginxServer::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // 0 means still running. After three seconds of polling SIGKILL takes over, and the blocking
    // waitpid then leaves no zombie.
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Allows a later start(), which may get another port, so URLs built earlier can go stale. The
    // directory stays, and nginx appends to the access log of the earlier run.
    m_pid = -1;
}

std::string NginxServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string NginxServer::url(const std::string& scheme, const std::string& host, const std::string& path) const
{
    // An IPv6 host must come with its brackets, "[::1]", or the port would run into the address.
    return scheme + "://" + host + ":" + std::to_string(m_port) + path;
}

std::string NginxServer::accessLog() const
{
    // Gives one "request|host" line per finished request, such as "GET /a.jpg
    // HTTP/1.1|localhost:8080", or an empty string when there is no log yet.
    std::ifstream in(m_dir.path() + "/access.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool NginxServer::setModificationTime(const std::string& path, std::time_t when)
{
    timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    // Sets the access time as well as the modification time, both to whole seconds, the precision
    // of the Last-Modified header nginx derives from it.
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
