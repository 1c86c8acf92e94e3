#include "web/WebServer.h"

#include "app/CatalogueService.h"
#include "app/Daylight.h"
#include "app/RemoteControl.h"
#include "app/StoredSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/PairingInfo.h"
#include "core/ServiceEvents.h"
#include "core/WebSettings.h"
#include "display/HealthSettings.h"
#include "display/LiveSettings.h"
#include "web/WebService.h"

#include <microhttpd.h>

#include <optional>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ifaddrs.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

constexpr unsigned kConnectionLimit = 64;
constexpr unsigned kIdleSeconds = 10;
constexpr int kSlowWorkersAtOnce = 8;
constexpr std::size_t kEventsKept = 256;
constexpr int kHeartbeatSeconds = 15;
constexpr std::size_t kLargeReply = 1 << 20;

// ---------------------------------------------------------------- events

struct EventClient {
    MHD_Connection* connection = nullptr;
    std::uint64_t lastSeq = 0;
    bool suspended = false;
    std::string pending;
};

class EventHub {
public:
    void start()
    {
        m_subscription = subscribeServiceEvents([this](const std::string& type, const std::string& data) {
            publish(type, data);
        });
        m_heartbeat = std::thread([this] { heartbeat(); });
    }

    void stop()
    {
        if (m_subscription)
            unsubscribeServiceEvents(m_subscription);
        m_subscription = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_heartbeat.joinable())
            m_heartbeat.join();
    }

    EventClient* add(MHD_Connection* connection)
    {
        auto* client = new EventClient;
        client->connection = connection;
        client->pending = "retry: 3000\n: connected\n\n";
        std::lock_guard<std::mutex> lock(m_mutex);
        client->lastSeq = m_nextSeq - 1;
        m_clients.insert(client);
        return client;
    }

    void remove(EventClient* client)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients.erase(client);
        delete client;
    }

    // The stream's next bytes; with nothing to send the connection is set
    // aside until an event comes.
    ssize_t read(EventClient* client, char* buffer, std::size_t max)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return MHD_CONTENT_READER_END_OF_STREAM;
        if (client->pending.empty()) {
            for (const auto& [seq, text] : m_events)
                if (seq > client->lastSeq)
                    client->pending += text;
            client->lastSeq = m_nextSeq - 1;
        }
        if (client->pending.empty()) {
            client->suspended = true;
            MHD_suspend_connection(client->connection);
            return 0;
        }
        std::size_t n = std::min(max, client->pending.size());
        std::memcpy(buffer, client->pending.data(), n);
        client->pending.erase(0, n);
        return static_cast<ssize_t>(n);
    }

    std::size_t clientCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_clients.size();
    }

private:
    void publish(const std::string& type, const std::string& data)
    {
        std::string payload = data;
        if (type == "health") {
            // Never the URL: the camera's id.
            json in = json::parse(data, nullptr, false);
            if (!in.is_object() || !in.contains("url") || !in["url"].is_string())
                return;
            payload = json { { "id", catalogueIdOf(in["url"].get<std::string>()) }, { "state", in.value("state", "") } }
                          .dump();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(m_nextSeq++, "event: " + type + "\ndata: " + payload + "\n\n");
        while (m_events.size() > kEventsKept)
            m_events.pop_front();
        wakeAll();
    }

    void wakeAll()
    {
        for (EventClient* c : m_clients)
            if (c->suspended) {
                c->suspended = false;
                MHD_resume_connection(c->connection);
            }
    }

    // A comment now and then: a client that has gone is noticed and its
    // connection freed.
    void heartbeat()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::seconds(kHeartbeatSeconds));
            if (m_stopping)
                break;
            for (EventClient* c : m_clients)
                c->pending += ": ping\n\n";
            wakeAll();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::uint64_t, std::string>> m_events;
    std::uint64_t m_nextSeq = 1;
    std::set<EventClient*> m_clients;
    int m_subscription = 0;
    bool m_stopping = false;
    std::thread m_heartbeat;
};

// ---------------------------------------------------------------- server

struct ConnectionState {
    bool started = false;
    bool tooLarge = false;
    std::string body;
    bool working = false;
    std::unique_ptr<WebReply> result;
};

struct Server {
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<WebService> service;
    EventHub events;
    std::mutex workersMutex;
    std::condition_variable workersDone;
    int workers = 0;
    bool stopping = false;
};

std::mutex gServerMutex;
Server* gServer = nullptr;

const char* const kForwardedHeaders[] = { "Host", "Origin", "Cookie", "X-CSRF-Token", "If-Match", "Authorization" };

std::string peerOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "";
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr* sa = info->client_addr;
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    } else if (sa->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a))
            inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

void freeBody(void* cls)
{
    auto* body = static_cast<std::string*>(cls);
    bool large = body->size() > kLargeReply;
    delete body;
    // What a camera list of thousands took while it was made goes back to
    // the system, not kept by the allocator for a request that may never
    // come again.
    if (large)
        malloc_trim(0);
}

MHD_Result queueReply(MHD_Connection* connection, WebReply&& reply)
{
    // The body goes to the server as it is, not copied (a camera list can
    // be megabytes).
    auto* body = new std::string(std::move(reply.body));
    MHD_Response* response
        = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), freeBody, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
    for (const auto& [name, value] : WebService::securityHeaders())
        MHD_add_response_header(response, name.c_str(), value.c_str());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result rc = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return rc;
}

ssize_t readEvents(void* cls, uint64_t, char* buffer, size_t max)
{
    Server* server = gServer;
    if (!server)
        return MHD_CONTENT_READER_END_OF_STREAM;
    return server->events.read(static_cast<EventClient*>(cls), buffer, max);
}

void freeEvents(void* cls)
{
    if (Server* server = gServer)
        server->events.remove(static_cast<EventClient*>(cls));
}

MHD_Result queueEventStream(Server& server, MHD_Connection* connection)
{
    EventClient* client = server.events.add(connection);
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, readEvents, client, freeEvents);
    if (!response) {
        server.events.remove(client);
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    for (const auto& [name, value] : WebService::securityHeaders())
        MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result rc = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return rc;
}

WebRequest requestOf(MHD_Connection* connection, const char* url, const char* method, ConnectionState& state,
                     std::shared_ptr<std::map<std::string, std::string>>& headers)
{
    WebRequest request;
    request.method = method;
    request.path = url;
    request.body = state.body;
    request.bodyTooLarge = state.tooLarge;
    request.peer = peerOf(connection);
    const char* all = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "all");
    request.allSessions = all && std::strcmp(all, "1") == 0;
    headers = std::make_shared<std::map<std::string, std::string>>();
    for (const char* name : kForwardedHeaders)
        if (const char* v = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name))
            (*headers)[name] = v;
    request.header = [headers](const char* name) -> const char* {
        auto it = headers->find(name);
        return it == headers->end() ? nullptr : it->second.c_str();
    };
    return request;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* upload, size_t* uploadSize, void** connectionCls)
{
    Server& server = *static_cast<Server*>(cls);
    auto* state = static_cast<ConnectionState*>(*connectionCls);
    if (!state) {
        state = new ConnectionState;
        *connectionCls = state;
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        if (length && std::strtoull(length, nullptr, 10) > kLargestBody)
            state->tooLarge = true;
        // A request refused for its headers (host, origin, size, route,
        // session, CSRF token) is answered before its body is read, and the
        // body is never read.
        std::shared_ptr<std::map<std::string, std::string>> headers;
        WebRequest request = requestOf(connection, url, method, *state, headers);
        if (std::optional<WebReply> refused = server.service->refusal(request))
            return queueReply(connection, std::move(*refused));
        return MHD_YES;
    }
    if (state->result)
        return queueReply(connection, std::move(*state->result));
    if (*uploadSize > 0) {
        if (state->body.size() + *uploadSize > kLargestBody)
            return MHD_NO; // a body without a declared length that grows too large: closed
        state->body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    std::shared_ptr<std::map<std::string, std::string>> headers;
    WebRequest request = requestOf(connection, url, method, *state, headers);
    Route route = matchRoute(request.method, request.path);
    if (!state->tooLarge && WebService::isSlow(route, request.method)) {
        std::lock_guard<std::mutex> lock(server.workersMutex);
        if (server.stopping || server.workers >= kSlowWorkersAtOnce)
            return queueReply(connection, errorReply(503, "Busy: try again in a moment"));
        ++server.workers;
        state->working = true;
        MHD_suspend_connection(connection);
        std::thread([&server, connection, state, request = std::move(request), headers] {
            state->result = std::make_unique<WebReply>(server.service->handle(request));
            std::lock_guard<std::mutex> lock(server.workersMutex);
            state->working = false;
            MHD_resume_connection(connection);
            --server.workers;
            server.workersDone.notify_all();
        }).detach();
        return MHD_YES;
    }
    WebReply reply = server.service->handle(request);
    if (reply.eventStream)
        return queueEventStream(server, connection);
    return queueReply(connection, std::move(reply));
}

void onCompleted(void*, MHD_Connection*, void** connectionCls, MHD_RequestTerminationCode)
{
    delete static_cast<ConnectionState*>(*connectionCls);
    *connectionCls = nullptr;
}

// Paths reach the service as sent: it decodes them itself, and a "%00"
// must not cut a name short.
size_t keepEscapes(void*, MHD_Connection*, char* s)
{
    return std::strlen(s);
}

void logFromServer(void*, const char* format, va_list args)
{
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    Log::write((std::string("Web server: ") + line).c_str());
}

struct ListenAddress {
    sockaddr_storage address {};
    socklen_t size = 0;
    bool everywhere = false;
    int port = 0;
    std::string host; // as given, "" for every interface
};

bool parseListen(const std::string& text, ListenAddress& out)
{
    if (!isValidWebListen(text.c_str()))
        return false;
    std::string host, port = text;
    if (text[0] == '[') {
        std::size_t close = text.find("]:");
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    out.port = std::atoi(port.c_str());
    out.host = host;
    out.everywhere = host.empty() || host == "0.0.0.0" || host == "::";
    if (host.find(':') != std::string::npos || host.empty()) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&out.address);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(out.port));
        a6->sin6_addr = in6addr_any;
        if (!host.empty())
            inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr);
        out.size = sizeof(sockaddr_in6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&out.address);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<uint16_t>(out.port));
        inet_pton(AF_INET, host.c_str(), &a4->sin_addr);
        out.size = sizeof(sockaddr_in);
    }
    return true;
}

// The listening socket, made here so that a failure has its reason.
int openListenSocket(ListenAddress& where, std::string& why)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = socket(where.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0 && where.host.empty() && where.address.ss_family == AF_INET6) {
            // No IPv6 here: every IPv4 interface then.
            where.address = {};
            auto* a4 = reinterpret_cast<sockaddr_in*>(&where.address);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(static_cast<uint16_t>(where.port));
            a4->sin_addr.s_addr = htonl(INADDR_ANY);
            where.size = sizeof(sockaddr_in);
            continue;
        }
        if (fd < 0) {
            why = std::strerror(errno);
            return -1;
        }
        int on = 1, off = 0;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (where.address.ss_family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (bind(fd, reinterpret_cast<sockaddr*>(&where.address), where.size) != 0
            || listen(fd, 64) != 0) {
            why = std::strerror(errno);
            close(fd);
            return -1;
        }
        return fd;
    }
    why = "no socket";
    return -1;
}

std::vector<std::string> hostNamesOf(const std::string& extra)
{
    std::vector<std::string> names;
    char own[256] = "";
    if (gethostname(own, sizeof own - 1) == 0 && own[0])
        names.emplace_back(own);
    std::size_t from = 0;
    while (from <= extra.size()) {
        std::size_t comma = extra.find(',', from);
        std::string name = extra.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!name.empty())
            names.push_back(name);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return names;
}

void announcePairingCode(const std::string& code)
{
    std::printf("Pairing code: %s\n", groupedPairingCode(code).c_str());
    std::fflush(stdout);
}

bool applySettingsNow(const SettingsPatch& patch, std::string& message)
{
    bool ran = runOnUiThreadAndWait(
        [patch] {
            ViewerSetters s = viewerSetters();
            if (patch.delay)
                s.setDelay(*patch.delay);
            if (patch.grid)
                s.setGridWidth(*patch.grid);
            if (patch.names)
                s.setShowCameraName(*patch.names);
            if (patch.urls)
                s.setShowCameraUrl(*patch.urls);
            if (patch.advance)
                s.setChangeCameraEachUpdate(*patch.advance);
            if (patch.hours) {
                bRestrictUpdateHours = patch.hours->restrict;
                bUpdateStartTimeSet = patch.hours->start.has_value();
                if (patch.hours->start)
                    iUpdateStartTime = *patch.hours->start;
                bUpdateEndTimeSet = patch.hours->end.has_value();
                if (patch.hours->end)
                    iUpdateEndTime = *patch.hours->end;
            }
            if (patch.minInterval)
                giMinCameraInterval = *patch.minInterval;
            if (patch.frozenAfter)
                giFrozenAfterSeconds = *patch.frozenAfter;
            if (patch.daylight)
                bDaylight = *patch.daylight;
            if (patch.live)
                bLive = *patch.live;
            if (patch.liveCells)
                giLiveCells = *patch.liveCells;
            std::string why; // the patch was checked: no reason to expect one
            if (patch.daylightHours)
                setDaylightHours(patch.daylightHours->c_str(), &why);
        },
        5000);
    if (!ran) {
        message = "The viewer is busy: the settings were not changed";
        return false;
    }
    savePrefs();
    publishServiceEvent("settings", "{}");
    return true;
}

} // namespace

std::string firstNonLoopbackAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "127.0.0.1";
    std::string v4, v6;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (i->ifa_addr->sa_family == AF_INET && v4.empty()) {
            const in_addr& a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
            if ((ntohl(a.s_addr) >> 24) == 127)
                continue;
            inet_ntop(AF_INET, &a, text, sizeof text);
            v4 = text;
        } else if (i->ifa_addr->sa_family == AF_INET6 && v6.empty()) {
            const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a))
                continue;
            inet_ntop(AF_INET6, &a, text, sizeof text);
            v6 = std::string("[") + text + "]";
        }
    }
    freeifaddrs(list);
    if (!v4.empty())
        return v4;
    if (!v6.empty())
        return v6;
    return "127.0.0.1";
}

bool startWebService(const WebServiceOptions& options)
{
    std::lock_guard<std::mutex> lock(gServerMutex);
    if (gServer)
        return true;
    ListenAddress where;
    if (!parseListen(options.listen, where)) {
        Log::write(("Web page not started: \"" + options.listen + "\" is not [ADDRESS:]PORT").c_str());
        return false;
    }
    std::string why;
    int fd = openListenSocket(where, why);
    if (fd < 0) {
        std::string line = "Web page not started: cannot listen on " + options.listen + ": " + why;
        Log::write(line.c_str());
        std::fprintf(stderr, "%s\n", line.c_str());
        return false;
    }
    auto server = std::make_unique<Server>();
    WebHooks hooks;
    hooks.pressKey = pressRemoteKey;
    hooks.applySettings = applySettingsNow;
    std::string address = where.everywhere ? firstNonLoopbackAddress()
                                           : (where.address.ss_family == AF_INET6 ? "[" + where.host + "]" : where.host);
    std::string page = "http://" + address + ":" + std::to_string(where.port) + "/";
    hooks.codeReplaced = [page](const std::string& code) {
        Log::write("Too many wrong pairing codes: a new code is shown");
        announcePairingCode(code);
        setPairingInfo(page, code);
    };
    server->service = std::make_unique<WebService>(options.sessionsPath, hostNamesOf(options.hostNames), hooks);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (where.address.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    server->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, onRequest, server.get(), MHD_OPTION_EXTERNAL_LOGGER, logFromServer, nullptr,
        MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_NOTIFY_COMPLETED, onCompleted, nullptr, MHD_OPTION_UNESCAPE_CALLBACK, keepEscapes, nullptr,
        MHD_OPTION_END);
    if (!server->daemon) {
        close(fd);
        Log::write("Web page not started: the HTTP server did not start");
        std::fprintf(stderr, "Web page not started: the HTTP server did not start\n");
        return false;
    }
    gServer = server.release();
    gServer->events.start();
    setCatalogueChangeListener([](std::uint64_t version) {
        publishServiceEvent("catalogue", "{\"version\":" + std::to_string(version) + "}");
    });

    std::string line = "Web page at " + page;
    Log::write(line.c_str());
    std::printf("%s\n", line.c_str());
    std::string code = gServer->service->pairingCode();
    announcePairingCode(code);
    setPairingInfo(page, code);
    return true;
}

void startWebServiceFromSettings()
{
    if (!bWebEnabled) {
        Log::write("Web page off (--web-)");
        return;
    }
    WebServiceOptions options;
    options.listen = gaszWebListen;
    options.hostNames = gaszWebHosts;
    const char* db = std::getenv("VISTARO_WEB_DB");
    options.sessionsPath = db && *db ? db : pathBesideSettings("web-sessions.db");
    startWebService(options);
}

void stopWebService()
{
    std::unique_lock<std::mutex> lock(gServerMutex);
    Server* server = gServer;
    if (!server)
        return;
    setCatalogueChangeListener({});
    {
        std::unique_lock<std::mutex> workers(server->workersMutex);
        server->stopping = true;
        server->workersDone.wait(workers, [server] { return server->workers == 0; });
    }
    server->events.stop();
    MHD_stop_daemon(server->daemon);
    gServer = nullptr;
    delete server;
    clearPairingInfo();
}
