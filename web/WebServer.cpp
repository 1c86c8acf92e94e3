#include "web/WebServer.h"

#include "web/BoxAddress.h"

#include "app/CatalogueService.h"
#include "app/Daylight.h"
#include "app/RemoteControl.h"
#include "app/ShowCamera.h"
#include "app/StoredSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/MqttSettings.h"
#include "core/PairingInfo.h"
#include "core/ServiceEvents.h"
#include "core/WebSettings.h"
#include "display/HealthSettings.h"
#include "display/LiveSettings.h"
#include "display/ShowNow.h"
#include "web/AddressGroup.h"
#include "web/ConnectionLimiter.h"
#include "web/Microhttpd.h"
#include "web/WebService.h"
#include "web/WorkQueue.h"

#include <optional>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <ifaddrs.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

// Loaded by startWebService() before the daemon, and so any callback, exists.
const MicrohttpdApi& mhd() { return *microhttpd(nullptr); }

// Room for 32 addresses holding all their slots: a few greedy (or hostile)
// hosts never lock the owner out.
constexpr unsigned kConnectionLimit = 256;
constexpr unsigned kIdleSeconds = 10;
constexpr int kEditWorkersAtOnce = 8;
constexpr int kCameraTestsAtOnce = 8;
constexpr int kCameraTestsPerSession = 2;
constexpr int kThumbnailThreads = 2;
constexpr std::size_t kThumbnailsWaiting = 64;
constexpr std::size_t kEventStreamsPerSession = 4;
constexpr int kSweepMs = 250;
// The journal gets a new code at most this often.
constexpr int kCodePrintedEverySeconds = 60;
constexpr std::size_t kEventsKept = 256;
// Often enough for a page to notice a box gone (power cut, network down)
// within a few seconds, which no closed connection tells it.
constexpr int kHeartbeatSeconds = 3;
constexpr std::size_t kLargeReply = 1 << 20;

// ---------------------------------------------------------------- events

struct EventClient {
    MHD_Connection* connection = nullptr;
    std::string session; // the session's hash: the stream ends with it
    std::uint64_t order = 0; // the order streams were opened in
    std::uint64_t lastSeq = 0;
    bool suspended = false;
    bool ended = false;
    std::string pending;
};

class EventHub {
public:
    // sessionLive(hash) says whether a session still exists (expiry is
    // looked for at each heartbeat).
    void start(std::function<bool(const std::string&)> sessionLive)
    {
        m_sessionLive = std::move(sessionLive);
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
            // Set under the mutex: the heartbeat tests it and starts waiting under the same lock,
            // so the notification cannot come between the two and be lost.
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_heartbeat.joinable())
            m_heartbeat.join();
    }

    // A new stream of a session. A session holds at most
    // kEventStreamsPerSession: the oldest of them ends for the new one (a
    // page reloaded leaves a stream the server notices gone only at the
    // next heartbeat).
    EventClient* add(MHD_Connection* connection, const std::string& session)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (;;) {
            std::size_t open = 0;
            EventClient* oldest = nullptr;
            for (EventClient* c : m_clients)
                if (c->session == session && !c->ended) {
                    ++open;
                    if (!oldest || c->order < oldest->order)
                        oldest = c;
                }
            if (open < kEventStreamsPerSession)
                break;
            end(oldest);
        }
        auto* client = new EventClient;
        client->order = m_nextOrder++;
        client->connection = connection;
        client->session = session;
        client->pending = "retry: 3000\n: connected\n\n";
        client->lastSeq = m_nextSeq - 1;
        m_clients.insert(client);
        return client;
    }

    // The streams of these sessions (or of all) end now.
    void endSessions(const std::vector<std::string>& hashes, bool all)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (EventClient* c : m_clients)
            if (all || std::find(hashes.begin(), hashes.end(), c->session) != hashes.end())
                end(c);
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
        if (m_stopping || client->ended)
            return MHD_CONTENT_READER_END_OF_STREAM;
        if (client->pending.empty()) {
            for (const auto& [seq, text] : m_events)
                if (seq > client->lastSeq)
                    client->pending += text;
            client->lastSeq = m_nextSeq - 1;
        }
        if (client->pending.empty()) {
            client->suspended = true;
            mhd().MHD_suspend_connection(client->connection);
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
        // Health events carry the camera's URL, so they are rebuilt from the id and the state
        // alone. The parse is told not to throw: broken JSON gives a value that is not an object,
        // and the event is dropped.
        if (type == "health") {
            // Never the URL: the camera's id.
            json in = json::parse(data, nullptr, false);
            if (!in.is_object() || !in.contains("url") || !in["url"].is_string())
                return;
            payload = json { { "id", catalogueIdOf(in["url"].get<std::string>()) }, { "state", in.value("state", "") } }
                          .dump();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // A blank line ends an event in this format, and a line break inside data would split it,
        // so publishers must pass their JSON on one line.
        m_events.emplace_back(m_nextSeq++, "event: " + type + "\ndata: " + payload + "\n\n");
        while (m_events.size() > kEventsKept)
            m_events.pop_front();
        wakeAll();
    }

    // Under m_mutex.
    void end(EventClient* c)
    {
        c->ended = true;
        if (c->suspended) {
            c->suspended = false;
            mhd().MHD_resume_connection(c->connection);
        }
    }

    void wakeAll()
    {
        for (EventClient* c : m_clients)
            if (c->suspended) {
                c->suspended = false;
                mhd().MHD_resume_connection(c->connection);
            }
    }

    // A ping event now and then: a client that has gone is noticed and its
    // connection freed, and a page sees that the box is still there (an
    // SSE comment would not reach its script).
    void heartbeat()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::seconds(kHeartbeatSeconds));
            if (m_stopping)
                break;
            // Sessions that expired meanwhile: asked without the lock (the
            // store calls back into endSessions under its own).
            std::set<std::string> sessions;
            for (EventClient* c : m_clients)
                sessions.insert(c->session);
            lock.unlock();
            std::vector<std::string> gone;
            for (const std::string& hash : sessions)
                if (m_sessionLive && !m_sessionLive(hash))
                    gone.push_back(hash);
            lock.lock();
            for (EventClient* c : m_clients) {
                if (std::find(gone.begin(), gone.end(), c->session) != gone.end())
                    end(c);
                else
                    c->pending += "event: ping\ndata: {}\n\n";
            }
            wakeAll();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::uint64_t, std::string>> m_events;
    std::uint64_t m_nextSeq = 1;
    std::uint64_t m_nextOrder = 1;
    std::set<EventClient*> m_clients;
    std::function<bool(const std::string&)> m_sessionLive;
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

// What a request needs of the server's threads.
enum class Work {
    OnServerThread,
    Edit, // settings and catalogue changes: never behind camera tests
    CameraTest, // may wait for a camera that never answers: a few per session
    Thumbnail, // decodes a picture of any size: off the server's thread, queued
};

Work workOf(const Route& route, const std::string& method)
{
    if (route.id == RouteId::CameraTest && method == "POST")
        return Work::CameraTest;
    if (route.id == RouteId::CameraPicture)
        return Work::Thumbnail;
    return WebService::isSlow(route, method) ? Work::Edit : Work::OnServerThread;
}

struct Server {
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<WebService> service;
    EventHub events;
    ConnectionLimiter connections;
    WorkQueue thumbnails { kThumbnailThreads, kThumbnailsWaiting };
    std::mutex workersMutex;
    std::condition_variable workersDone;
    int workers = 0; // detached edit and test threads running
    int edits = 0;
    int tests = 0;
    std::map<std::string, int> testsBySession; // by session hash
    bool stopping = false; // guarded by workersMutex
    // The header deadline's sweeper.
    std::thread sweeper;
    std::mutex sweepMutex;
    std::condition_variable sweepWake;
    bool sweeperStopping = false;
    // When a code was last printed (steady seconds), guarded by printMutex.
    std::mutex printMutex;
    std::int64_t codePrintedAt = -kCodePrintedEverySeconds;
};

std::mutex gServerMutex;
// Changed only under gServerMutex. The event callbacks read it without that lock, because
// stopWebService holds the lock while the daemon runs its last callbacks, and taking it there
// would deadlock.
Server* gServer = nullptr;

const char* const kForwardedHeaders[] = { "Host", "Origin", "X-CSRF-Token", "If-Match", "Authorization" };

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every Host and Cookie header of a request: a second Host is refused, and
// the cookies of every Cookie header are looked at together.
struct RepeatedHeaders {
    int hosts = 0;
    std::string cookies;
};

MHD_Result noteRepeated(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* seen = static_cast<RepeatedHeaders*>(cls);
    if (!key || !value)
        return MHD_YES;
    if (strcasecmp(key, "Host") == 0)
        ++seen->hosts;
    else if (strcasecmp(key, "Cookie") == 0) {
        if (!seen->cookies.empty())
            seen->cookies += "; ";
        seen->cookies += value;
    }
    return MHD_YES;
}

std::string peerOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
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
    // Read before the delete, as the size is gone with the string.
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
        = mhd().MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), freeBody, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    mhd().MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
    for (const auto& [name, value] : WebService::securityHeaders())
        mhd().MHD_add_response_header(response, name.c_str(), value.c_str());
    for (const auto& [name, value] : reply.headers)
        mhd().MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result rc = mhd().MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    mhd().MHD_destroy_response(response);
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

MHD_Result queueEventStream(Server& server, MHD_Connection* connection, const std::string& session)
{
    EventClient* client = server.events.add(connection, session);
    MHD_Response* response = mhd().MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, readEvents, client, freeEvents);
    if (!response) {
        server.events.remove(client);
        return MHD_NO;
    }
    mhd().MHD_add_response_header(response, "Content-Type", "text/event-stream");
    mhd().MHD_add_response_header(response, "Cache-Control", "no-store");
    for (const auto& [name, value] : WebService::securityHeaders())
        mhd().MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result rc = mhd().MHD_queue_response(connection, MHD_HTTP_OK, response);
    mhd().MHD_destroy_response(response);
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
    const char* all = mhd().MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "all");
    request.allSessions = all && std::strcmp(all, "1") == 0;
    headers = std::make_shared<std::map<std::string, std::string>>();
    for (const char* name : kForwardedHeaders)
        if (const char* v = mhd().MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name))
            (*headers)[name] = v;
    RepeatedHeaders seen;
    mhd().MHD_get_connection_values(connection, MHD_HEADER_KIND, noteRepeated, &seen);
    request.repeatedHost = seen.hosts > 1;
    if (!seen.cookies.empty())
        (*headers)["Cookie"] = seen.cookies;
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
        server.connections.headerArrived(connection);
        state = new ConnectionState;
        *connectionCls = state;
        const char* length = mhd().MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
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
    Work work = state->tooLarge ? Work::OnServerThread : workOf(route, request.method);
    std::string session = SessionStore::sessionHash(cookieValue(request.header("Cookie"), kSessionCookie));
    if (work == Work::Thumbnail) {
        state->working = true;
        mhd().MHD_suspend_connection(connection);
        bool queued = server.thumbnails.post([&server, connection, state, request, headers] {
            state->result = std::make_unique<WebReply>(server.service->handle(request));
            std::lock_guard<std::mutex> lock(server.workersMutex);
            state->working = false;
            mhd().MHD_resume_connection(connection);
        });
        if (queued)
            return MHD_YES;
        state->working = false;
        state->result = std::make_unique<WebReply>(errorReply(503, "Busy: try again in a moment"));
        mhd().MHD_resume_connection(connection);
        return MHD_YES;
    }
    if (work == Work::Edit || work == Work::CameraTest) {
        std::lock_guard<std::mutex> lock(server.workersMutex);
        if (server.stopping)
            return queueReply(connection, errorReply(503, "Busy: try again in a moment"));
        if (work == Work::CameraTest) {
            if (server.testsBySession[session] >= kCameraTestsPerSession)
                return queueReply(connection,
                                  errorReply(429, "At most 2 camera tests at once: wait for one to finish"));
            if (server.tests >= kCameraTestsAtOnce)
                return queueReply(connection, errorReply(503, "Busy: try again in a moment"));
            ++server.tests;
            ++server.testsBySession[session];
        } else {
            if (server.edits >= kEditWorkersAtOnce)
                return queueReply(connection, errorReply(503, "Busy: try again in a moment"));
            ++server.edits;
        }
        ++server.workers;
        state->working = true;
        mhd().MHD_suspend_connection(connection);
        std::thread([&server, connection, state, request = std::move(request), headers, work, session] {
            state->result = std::make_unique<WebReply>(server.service->handle(request));
            std::lock_guard<std::mutex> lock(server.workersMutex);
            state->working = false;
            mhd().MHD_resume_connection(connection);
            if (work == Work::CameraTest) {
                --server.tests;
                if (--server.testsBySession[session] <= 0)
                    server.testsBySession.erase(session);
            } else {
                --server.edits;
            }
            --server.workers;
            server.workersDone.notify_all();
        }).detach();
        return MHD_YES;
    }
    WebReply reply = server.service->handle(request);
    if (reply.eventStream)
        return queueEventStream(server, connection, session);
    return queueReply(connection, std::move(reply));
}

void onCompleted(void* cls, MHD_Connection* connection, void** connectionCls, MHD_RequestTerminationCode)
{
    delete static_cast<ConnectionState*>(*connectionCls);
    *connectionCls = nullptr;
    // A kept-alive connection's next header is due from now.
    static_cast<Server*>(cls)->connections.requestEnded(connection, steadyMs());
}

// At accept time: an address (an IPv6 /64) holding all its slots gets no
// more, unless one of them is idle after a request (then that one goes).
// Called on the server's thread, as onConnection is, so a count checked
// here is the count the connection is added to.
MHD_Result acceptPolicy(void* cls, const sockaddr* address, socklen_t)
{
    auto& server = *static_cast<Server*>(cls);
    bool room = server.connections.admit(addressGroup(address), [](int fd) { shutdown(fd, SHUT_RDWR); });
    return room ? MHD_YES : MHD_NO;
}

void onConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    auto& server = *static_cast<Server*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        server.connections.closed(connection);
        return;
    }
    const MHD_ConnectionInfo* address = mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const MHD_ConnectionInfo* fd = mhd().MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (address && fd)
        server.connections.opened(connection, addressGroup(address->client_addr), fd->connect_fd, steadyMs());
}

// Closes connections whose header is overdue: their socket is shut down,
// which the server's thread sees as the client gone.
void sweepOverdueHeaders(Server& server)
{
    std::unique_lock<std::mutex> lock(server.sweepMutex);
    while (!server.sweeperStopping) {
        server.sweepWake.wait_for(lock, std::chrono::milliseconds(kSweepMs));
        server.connections.closeOverdue(steadyMs(), [](int fd) { shutdown(fd, SHUT_RDWR); });
    }
}

// Paths reach the service as sent: it decodes them itself, and a "%00"
// must not cut a name short.
size_t keepEscapes(void*, MHD_Connection*, char* s)
{
    return std::strlen(s);
}

void logFromServer(void*, const char* format, va_list args)
{
    // Longer messages are cut to 511 characters. Line breaks at the end are removed below, as the
    // text becomes part of one log line.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    Log::write((std::string("Web server: ") + line).c_str());
}

// A parsed listen setting. address and size go to bind as they are; host, port and everywhere are
// kept for the page's printed URL and for the fallback to IPv4.
struct ListenAddress {
    sockaddr_storage address {};
    socklen_t size = 0;
    bool everywhere = false;
    int port = 0;
    std::string host; // as given, "" for every interface
};

// isValidWebListen must accept the text first: the steps after it rely on its form and do not
// check the bracket search, the number or the address again. "[::1]:8080" gives host "::1" and
// port 8080; plain "8080" gives an empty host, meaning every interface.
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
    // No host means the IPv6 wildcard, which openListenSocket opens for IPv4 as well, so one
    // socket serves both.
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
    // The second pass exists only for the IPv4 fallback; the other outcomes return during the pass
    // they occur in. The fallback rewrites where, and startWebService later reads the address
    // family from it.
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
        // Lets the program listen again right after a restart, while old connections on the port
        // are still winding down.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Turned off explicitly because the system's default may be IPv6 only, which would shut
        // out IPv4 clients of the wildcard address.
        if (where.address.ss_family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (bind(fd, reinterpret_cast<sockaddr*>(&where.address), where.size) != 0
            || listen(fd, 64) != 0) {
            // Taken before close, which may change errno.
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
    // One byte less than the buffer is offered, so the zero at the end survives even if a long
    // name is cut.
    if (gethostname(own, sizeof own - 1) == 0 && own[0])
        names.emplace_back(own);
    // Splits at commas and drops empty names: "box,,nas" gives "box" and "nas". Spaces are kept as
    // part of a name.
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

// The journal (standard output) gets a new code at most once a minute:
// someone pressing Info again and again does not fill it.
void announcePairingCode(Server& server, const std::string& code)
{
    std::int64_t now = steadyMs() / 1000;
    {
        std::lock_guard<std::mutex> lock(server.printMutex);
        if (now - server.codePrintedAt < kCodePrintedEverySeconds)
            return;
        server.codePrintedAt = now;
    }
    std::printf("Pairing code: %s\n", groupedPairingCode(code).c_str());
    std::fflush(stdout);
}

// The screen follows the window: its code while open, why not otherwise.
void showPairingWindow(Server& server, const PairingWindow& window, std::int64_t now)
{
    if (window.isOpen(now)) {
        std::string code = window.code(now);
        setPairingWindowOpen(code, window.closesAt(now));
        announcePairingCode(server, code);
    } else {
        setPairingWindowClosed(window.closedReason(now));
    }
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
            // The MQTT service sees the change and connects anew.
            if (patch.mqtt)
                changeMqttSettings(patch.mqtt->url ? &*patch.mqtt->url : nullptr,
                                   patch.mqtt->id ? &*patch.mqtt->id : nullptr,
                                   patch.mqtt->discovery ? &*patch.mqtt->discovery : nullptr);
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
    return boxPageAddresses().main;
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
    if (!microhttpd(&why)) {
        std::string line = "Web page not started: " + why;
        Log::write(line.c_str());
        std::fprintf(stderr, "%s\n", line.c_str());
        return false;
    }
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
    hooks.showCamera = [](const std::string& camera, int seconds) {
        return showCameraNow(camera, seconds, ShowLookup::IdOnly) == ShowCameraResult::Shown;
    };
    hooks.endShow = endShow;
    hooks.stateJson = viewerStateJson;
    PageAddresses addresses;
    if (where.everywhere) {
        addresses = boxPageAddresses();
    } else {
        addresses.main = where.address.ss_family == AF_INET6 ? "[" + where.host + "]" : where.host;
        addresses.loopbackOnly = false;
    }
    auto pageAt = [&where](const std::string& address) {
        return "http://" + address + ":" + std::to_string(where.port) + "/";
    };
    std::string page = pageAt(addresses.main);
    std::vector<std::string> others;
    for (const std::string& a : addresses.others)
        others.push_back(pageAt(a));
    Server* raw = server.get();
    hooks.pairingChanged = [raw](const PairingWindow& window) {
        showPairingWindow(*raw, window, static_cast<std::int64_t>(std::time(nullptr)));
    };
    server->service = std::make_unique<WebService>(options.sessionsPath, hostNamesOf(options.hostNames), hooks);
    server->service->sessions().setEndedListener([raw](const std::vector<std::string>& hashes, bool all) {
        raw->events.endSessions(hashes, all);
    });

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (where.address.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    server->daemon = mhd().MHD_start_daemon(
        flags, 0, acceptPolicy, server.get(), onRequest, server.get(), MHD_OPTION_EXTERNAL_LOGGER, logFromServer,
        nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_COMPLETED, onCompleted, server.get(),
        MHD_OPTION_NOTIFY_CONNECTION, onConnection, server.get(), MHD_OPTION_UNESCAPE_CALLBACK, keepEscapes,
        nullptr, MHD_OPTION_END);
    if (!server->daemon) {
        close(fd);
        Log::write("Web page not started: the HTTP server did not start");
        std::fprintf(stderr, "Web page not started: the HTTP server did not start\n");
        return false;
    }
    gServer = server.release();
    WebService* service = gServer->service.get();
    gServer->events.start([service](const std::string& hash) {
        return service->sessions().hashKnown(hash, static_cast<std::int64_t>(std::time(nullptr)));
    });
    gServer->sweeper = std::thread([s = gServer] { sweepOverdueHeaders(*s); });
    setCatalogueChangeListener([](std::uint64_t version) {
        publishServiceEvent("catalogue", "{\"version\":" + std::to_string(version) + "}");
    });

    std::string line = "Web page at " + page;
    Log::write(line.c_str());
    std::printf("%s\n", line.c_str());
    for (const std::string& other : others) {
        std::string also = "Web page also at " + other;
        Log::write(also.c_str());
        std::printf("%s\n", also.c_str());
    }
    if (addresses.loopbackOnly) {
        const char* alone = "This box is on no network yet: only a browser on the box itself reaches the page";
        Log::write(alone);
        std::printf("%s\n", alone);
    }
    setPairingAddress(page);
    setOtherPageAddresses(others, addresses.loopbackOnly);
    // A box nobody has paired yet (a fresh install) opens a window at once;
    // after that only someone at the TV does (Info).
    if (service->sessions().sessionCount() == 0)
        service->openPairingWindow();
    else
        std::printf("Pairing: press Info on the remote to pair a phone\n");
    std::fflush(stdout);
    setPairingWindowOpener([] {
        std::lock_guard<std::mutex> hold(gServerMutex);
        if (gServer)
            gServer->service->openPairingWindow();
    });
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
    // An environment variable that is set but empty counts as not set.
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
    setPairingWindowOpener({});
    {
        std::unique_lock<std::mutex> workers(server->workersMutex);
        server->stopping = true;
        server->workersDone.wait(workers, [server] { return server->workers == 0; });
    }
    // Queued thumbnails are made (each resumes its connection), then the
    // sweeper and the event streams end, and only then the server.
    server->thumbnails.stop();
    {
        std::lock_guard<std::mutex> sweep(server->sweepMutex);
        server->sweeperStopping = true;
    }
    server->sweepWake.notify_all();
    if (server->sweeper.joinable())
        server->sweeper.join();
    server->service->sessions().setEndedListener({});
    server->events.stop();
    mhd().MHD_stop_daemon(server->daemon);
    gServer = nullptr;
    delete server;
    clearPairingInfo();
}
