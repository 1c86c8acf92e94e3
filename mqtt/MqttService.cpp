#include "mqtt/MqttService.h"

#include "app/CatalogueService.h"
#include "app/RemoteControl.h"
#include "app/ShowCamera.h"
#include "core/FileNames.h"
#include "core/Log.h"
#include "core/MqttSettings.h"
#include "core/PairingInfo.h"
#include "core/ServiceEvents.h"
#include "core/UserInfoMask.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "display/ScreenState.h"
#include "display/ShowNow.h"
#include "mqtt/Mosquitto.h"
#include "mqtt/MqttTopics.h"
#include "net/OpenSsl.h"
#include "net/TlsTransport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#ifndef VISTARO_VERSION
#define VISTARO_VERSION "0"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
constexpr int kFirstRetrySeconds = 1;
constexpr int kLastRetrySeconds = 60;
constexpr auto kPictureEvery = std::chrono::seconds(10);
// Keys pressed per second at most: a flood of them never fills the user
// interface's queue.
constexpr int kKeysPerSecond = 10;
// The retained messages of a subscription follow its acknowledgement: this
// long after it they have all come. Without an acknowledgement the sweep
// ends at the later bound.
constexpr auto kSweepAfterAck = std::chrono::seconds(1);
constexpr auto kLongestSweep = std::chrono::seconds(10);
// Retained cameras remembered at most in one sweep.
constexpr std::size_t kMostSweptCameras = 10000;

void logLine(const std::string& line)
{
    Log::write(line.c_str());
}

// Loaded by connect() before any client exists.
const MosquittoApi& mq() { return *mosquittoApi(nullptr); }

// libmosquitto's words for a result, as one sentence.
std::string reasonOf(int rc)
{
    std::string reason = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mq().mosquitto_strerror(rc);
    if (!reason.empty() && reason.back() != '.')
        reason += '.';
    return reason;
}

// What the service was configured with; a change of any of it reconnects.
struct Config {
    bool enabled = false;
    std::string url, id, prefix;
    bool operator==(const Config&) const = default;
};

Config currentConfig()
{
    MqttSettingsSnapshot s = mqttSettings();
    Config c;
    c.enabled = s.enabled && !s.url.empty();
    c.url = s.url;
    c.id = isValidMqttId(s.id.c_str()) ? s.id : mqttBoxId();
    c.prefix = isValidMqttPrefix(s.discovery.c_str()) ? s.discovery : "homeassistant";
    return c;
}

// Loaded by makeTlsContext() before the callbacks below can run.
const OpenSslApi& tls() { return loadedOpenSsl(); }

// The pin check of an mqtts:// URL with #pin-sha256=: the broker's own key
// must be the pinned one; the chain and the name are not asked for.
int pinIndex()
{
    static int index = tls().CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int verifyPin(int, X509_STORE_CTX* store)
{
    if (tls().X509_STORE_CTX_get_error_depth(store) != 0)
        return 1;
    auto* ssl = static_cast<SSL*>(tls().X509_STORE_CTX_get_ex_data(store, tls().SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* pin = ssl ? static_cast<const std::string*>(tls().SSL_CTX_get_ex_data(tls().SSL_get_SSL_CTX(ssl), pinIndex()))
                          : nullptr;
    X509* cert = tls().X509_STORE_CTX_get_current_cert(store);
    if (!pin || !cert)
        return 0;
    unsigned char* der = nullptr;
    int len = tls().i2d_X509_PUBKEY(tls().X509_get_X509_PUBKEY(cert), &der);
    if (len <= 0)
        return 0;
    std::string actual = TlsTransport::pinOfPublicKey(der, static_cast<std::size_t>(len));
    tls().CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
    return actual == *pin ? 1 : 0;
}

void freePin(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<std::string*>(ptr);
}

// TLS 1.2 or newer, the system's trust store and the extra trusted
// certificates file, the broker's name checked; or only the pinned key.
SSL_CTX* makeTlsContext(const MqttUrl& url, std::string& why)
{
    if (!openSsl(&why))
        return nullptr;
    static int index = tls().CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, nullptr, nullptr, freePin);
    (void)index;
    SSL_CTX* ctx = tls().SSL_CTX_new(tls().TLS_client_method());
    if (!ctx) {
        why = "TLS is not available: no context from the TLS library";
        return nullptr;
    }
    tls().SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    if (!url.pin.empty()) {
        tls().SSL_CTX_set_ex_data(ctx, pinIndex(), new std::string(url.pin));
        tls().SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyPin);
        return ctx;
    }
    tls().SSL_CTX_set_default_verify_paths(ctx);
    std::string extra = extraCaFile();
    if (!extra.empty() && tls().SSL_CTX_load_verify_locations(ctx, extra.c_str(), nullptr) != 1) {
        why = "the trusted certificates file " + extra + " cannot be read";
        tls().SSL_CTX_free(ctx);
        return nullptr;
    }
    tls().SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = tls().SSL_CTX_get0_param(ctx);
    tls().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    in6_addr a6 {};
    in_addr a4 {};
    if (inet_pton(AF_INET6, url.host.c_str(), &a6) == 1 || inet_pton(AF_INET, url.host.c_str(), &a4) == 1)
        tls().X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
    else
        tls().X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0);
    return ctx;
}

class Service {
public:
    // A process that ends without stopMqttService (a test's exit) still
    // ends the thread, never leaving a joinable one to its destructor.
    ~Service()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_thread.joinable())
            return;
        m_stop = false;
        m_subscription = subscribeServiceEvents([this](const std::string& type, const std::string& data) {
            onViewerEvent(type, data);
        });
        m_thread = std::thread([this] { run(); });
    }

    void stop()
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (!m_thread.joinable())
            return;
        unsubscribeServiceEvents(m_subscription);
        m_subscription = 0;
        m_stop = true;
        m_thread.join();
    }

private:
    // --- The viewer's side: any thread, quick.
    void onViewerEvent(const std::string& type, const std::string& data)
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (type == "health") {
            m_failingDirty = true;
            // The URL of the camera whose state changed; past a bound every
            // camera is published again instead.
            std::size_t at = data.find("\"url\":\"");
            if (at != std::string::npos && m_healthUrls.size() < 1000) {
                std::size_t end = data.find('"', at + 7);
                if (end != std::string::npos)
                    m_healthUrls.insert(data.substr(at + 7, end - at - 7));
            } else {
                m_allHealthDirty = true;
            }
        } else {
            m_stateDirty = true;
        }
    }

    // --- The service's thread from here on.
    void run()
    {
        while (!m_stop) {
            Config wanted = currentConfig();
            if (!(wanted == m_config) || (!m_mosq && wanted.enabled && Clock::now() >= m_retryAt)) {
                if (!(wanted == m_config)) {
                    teardown(true);
                    m_config = wanted;
                    m_retrySeconds = kFirstRetrySeconds;
                    m_retryAt = Clock::now();
                    if (!wanted.enabled)
                        setMqttStatus("off", "");
                }
                if (wanted.enabled && Clock::now() >= m_retryAt)
                    connect();
            }
            if (!m_mosq) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            int rc = mq().mosquitto_loop(m_mosq, 100, 1);
            if (rc != MOSQ_ERR_SUCCESS || m_dropConnection) {
                lost(rc);
                continue;
            }
            if (m_connected)
                work();
        }
        teardown(true);
    }

    void connect()
    {
        MqttUrl url;
        std::string why;
        if (!parseMqttUrl(m_config.url, url, &why)) {
            fail("failed", "MQTT not started: " + why, kLastRetrySeconds);
            return;
        }
        if (!mosquittoApi(&why)) {
            fail("failed", "MQTT not started: " + why, kLastRetrySeconds);
            return;
        }
        m_box = MqttBox { m_config.id, m_config.prefix, VISTARO_VERSION, pairingInfo().address };
        std::string clientId = "vistaro-" + m_config.id;
        m_mosq = mq().mosquitto_new(clientId.c_str(), true, this);
        if (!m_mosq) {
            fail("failed", "MQTT not started: no memory for the client", kLastRetrySeconds);
            return;
        }
        mq().mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mq().mosquitto_connect_callback_set(m_mosq, [](mosquitto*, void* self, int rc) {
            static_cast<Service*>(self)->onConnect(rc);
        });
        mq().mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
            static_cast<Service*>(self)->onMessage(m);
        });
        mq().mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int mid, int, const int*) {
            static_cast<Service*>(self)->onSubscribed(mid);
        });
        std::string availability = boxTopic(m_box, "availability");
        mq().mosquitto_will_set(m_mosq, availability.c_str(), 7, "offline", 1, true);
        if (!url.user.empty())
            mq().mosquitto_username_pw_set(m_mosq, url.user.c_str(), url.hasPassword ? url.password.c_str() : nullptr);
        if (url.tls) {
            SSL_CTX* ctx = makeTlsContext(url, why);
            if (!ctx) {
                fail("failed", "MQTT not started: " + why, kLastRetrySeconds);
                return;
            }
            mq().mosquitto_int_option(m_mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
            // The client takes a reference of its own.
            mq().mosquitto_void_option(m_mosq, MOSQ_OPT_SSL_CTX, ctx);
            tls().SSL_CTX_free(ctx);
        }
        setMqttStatus("connecting", "Connecting to " + maskUserInfo(m_config.url.c_str()));
        int rc = mq().mosquitto_connect_async(m_mosq, url.host.c_str(), url.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            fail("failed", "MQTT cannot reach " + maskUserInfo(m_config.url.c_str()) + ": " + reasonOf(rc),
                 m_retrySeconds);
            nextRetry();
        }
    }

    void onConnect(int rc)
    {
        if (rc == 0) {
            m_connected = true;
            m_retrySeconds = kFirstRetrySeconds;
            logLine("MQTT connected to " + maskUserInfo(m_config.url.c_str()) + " as vistaro/" + m_config.id);
            setMqttStatus("connected", "Connected to " + maskUserInfo(m_config.url.c_str()));
            publish(boxTopic(m_box, "availability"), "online");
            std::string show = boxTopic(m_box, "show"), remote = boxTopic(m_box, "remote");
            mq().mosquitto_subscribe(m_mosq, nullptr, show.c_str(), 0);
            mq().mosquitto_subscribe(m_mosq, nullptr, remote.c_str(), 0);
            republishAll();
            beginSweep();
            return;
        }
        // 4: bad user name or password; 5: not authorised.
        if (rc == 4 || rc == 5) {
            m_refused = true;
            fail("refused", "MQTT broker " + maskUserInfo(m_config.url.c_str()) + " refused the user name or password; trying again in 60 s",
                 kLastRetrySeconds);
        } else {
            fail("failed", std::string("MQTT broker refused the connection: ") + mq().mosquitto_connack_string(rc),
                 m_retrySeconds);
        }
        m_dropConnection = true;
    }

    // Cameras removed while the box was away from the broker left their
    // retained configs and states there, which nothing would ever clear:
    // on each connect the box reads back what is retained under its own
    // node id and clears what belongs to no camera it has.
    void beginSweep()
    {
        m_sweeping = true;
        m_sweepEnds = Clock::now() + kLongestSweep;
        m_sweptIds.clear();
        std::string config = cameraSensorConfigFilter(m_box), state = cameraStateFilter(m_box);
        mq().mosquitto_subscribe(m_mosq, nullptr, config.c_str(), 0);
        if (mq().mosquitto_subscribe(m_mosq, &m_sweepMid, state.c_str(), 0) != MOSQ_ERR_SUCCESS)
            m_sweepMid = -1;
    }

    void onSubscribed(int mid)
    {
        if (m_sweeping && mid == m_sweepMid)
            m_sweepEnds = std::min(m_sweepEnds, Clock::now() + kSweepAfterAck);
    }

    void endSweep()
    {
        m_sweeping = false;
        std::string config = cameraSensorConfigFilter(m_box), state = cameraStateFilter(m_box);
        mq().mosquitto_unsubscribe(m_mosq, nullptr, config.c_str());
        mq().mosquitto_unsubscribe(m_mosq, nullptr, state.c_str());
        std::size_t cleared = 0;
        for (const std::string& id : m_sweptIds)
            if (!m_knownCameras.count(id)) {
                publish(cameraSensorConfigTopic(m_box, id), "");
                publish(boxTopic(m_box, "camera/" + id + "/state"), "");
                ++cleared;
            }
        m_sweptIds.clear();
        if (cleared > 0)
            logLine("MQTT: cleared the retained configs of " + std::to_string(cleared) + " removed cameras");
    }

    void onMessage(const mosquitto_message* m)
    {
        if (!m || !m->topic || m->payloadlen < 0 || static_cast<std::size_t>(m->payloadlen) > kLargestMqttMessage
            || std::strlen(m->topic) > kLargestMqttMessage) {
            noteIgnored("a message over 64 KiB");
            return;
        }
        std::string topic = m->topic;
        // Only what the broker kept counts: the box's own publishes come
        // back too while it reads, not marked retained.
        if (m_sweeping && m->retain && m->payloadlen > 0 && m_sweptIds.size() < kMostSweptCameras) {
            std::string id = cameraIdOfRetainedTopic(m_box, topic);
            if (!id.empty()) {
                m_sweptIds.insert(std::move(id));
                return;
            }
        }
        std::string payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
        // Only the newest show counts: a burst of them is one show.
        if (topic == boxTopic(m_box, "show"))
            m_pendingShow = std::move(payload);
        else if (topic == boxTopic(m_box, "remote"))
            pressKey(payload);
    }

    void pressKey(const std::string& payload)
    {
        std::string key = payload;
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' '))
            key.pop_back();
        if (!remoteKeyCode(key)) {
            noteIgnored("remote: not a key name");
            return;
        }
        Clock::time_point now = Clock::now();
        if (now - m_keyWindow >= std::chrono::seconds(1)) {
            m_keyWindow = now;
            m_keysInWindow = 0;
        }
        if (++m_keysInWindow > kKeysPerSecond) {
            noteIgnored("remote: more than 10 keys a second");
            return;
        }
        pressRemoteKey(key);
    }

    // One log line for a bad message; a flood of them says how many a second.
    void noteIgnored(const std::string& why)
    {
        Clock::time_point now = Clock::now();
        ++m_ignored;
        if (now - m_ignoredLogged < std::chrono::seconds(1))
            return;
        if (m_ignored == 1)
            logLine("MQTT: ignored " + why);
        else
            logLine("MQTT: ignored " + std::to_string(m_ignored) + " messages, the last: " + why);
        m_ignored = 0;
        m_ignoredLogged = now;
    }

    void handleShow(const std::string& payload)
    {
        ShowMessage show;
        std::string why;
        if (!parseShowMessage(payload, show, why)) {
            noteIgnored("show: " + why);
            return;
        }
        if (showCameraNow(show.camera, show.seconds, ShowLookup::IdOrName) != ShowCameraResult::Shown)
            noteIgnored("show: no camera with that id or name");
    }

    // After every turn of the network loop, while connected.
    void work()
    {
        // Judged against the catalogue once it is read (version 0: not yet),
        // never against the empty one before it.
        if (m_sweeping && Clock::now() >= m_sweepEnds && m_catalogueVersion != 0)
            endSweep();
        if (m_pendingShow) {
            std::string payload = std::move(*m_pendingShow);
            m_pendingShow.reset();
            handleShow(payload);
        }
        Clock::time_point now = Clock::now();
        bool state, failing, allHealth;
        std::set<std::string> urls;
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            state = m_stateDirty;
            failing = m_failingDirty;
            allHealth = m_allHealthDirty;
            urls.swap(m_healthUrls);
            m_stateDirty = m_failingDirty = m_allHealthDirty = false;
        }
        // A show's end and a catalogue edit need no event to be seen.
        if (now >= m_nextPoll) {
            m_nextPoll = now + std::chrono::seconds(1);
            state = true;
            std::uint64_t version = CatalogueReader().version();
            if (version != m_catalogueVersion) {
                m_catalogueVersion = version;
                publishCatalogue();
                allHealth = failing = true;
            }
        }
        if (state)
            publishState();
        if (allHealth)
            publishAllCameraStates();
        else
            for (const std::string& url : urls)
                publishCameraState(url);
        if (failing)
            publishFailing();
        if (now >= m_nextPicture)
            publishPicture(now);
    }

    void republishAll()
    {
        m_lastState.clear();
        m_cameraStates.clear();
        m_lastFailing = -1;
        m_pictureCount = 0;
        m_knownCameras.clear();
        m_catalogueVersion = CatalogueReader().version();
        publishCatalogue();
        publishState();
        publishAllCameraStates();
        publishFailing();
        m_nextPicture = Clock::now();
    }

    void publishCatalogue()
    {
        CatalogueSnapshot snap = catalogueSnapshot();
        std::vector<MqttCamera> cameras;
        std::set<std::string> ids;
        for (const auto* list : { &snap.active, &snap.inactive })
            for (const CatalogueCamera& c : *list) {
                cameras.push_back({ c.id, c.name });
                ids.insert(c.id);
            }
        for (const RetainedMessage& m : discoveryConfigs(m_box, cameras))
            publish(m.topic, m.payload);
        // A camera gone: its entity goes (an empty retained config), and
        // its state with it.
        for (const std::string& id : m_knownCameras)
            if (!ids.count(id)) {
                publish(cameraSensorConfigTopic(m_box, id), "");
                publish(boxTopic(m_box, "camera/" + id + "/state"), "");
                m_cameraStates.erase(id);
            }
        m_knownCameras = std::move(ids);
    }

    void publishState()
    {
        std::string state = viewerStateJson();
        if (state == m_lastState)
            return;
        m_lastState = state;
        publish(boxTopic(m_box, "state"), state);
    }

    void publishCameraState(const std::string& url)
    {
        std::string id = catalogueIdOf(url);
        if (!m_knownCameras.count(id))
            return;
        std::string state = healthStatusText(cameraHealth().get(url));
        auto it = m_cameraStates.find(id);
        if (it != m_cameraStates.end() && it->second == state)
            return;
        m_cameraStates[id] = state;
        publish(boxTopic(m_box, "camera/" + id + "/state"), state);
    }

    void publishAllCameraStates()
    {
        CatalogueSnapshot snap = catalogueSnapshot();
        for (const auto* list : { &snap.active, &snap.inactive })
            for (const CatalogueCamera& c : *list)
                publishCameraState(c.url);
    }

    void publishFailing()
    {
        CatalogueSnapshot snap = catalogueSnapshot();
        int failing = 0;
        for (const auto* list : { &snap.active, &snap.inactive })
            for (const CatalogueCamera& c : *list)
                failing += std::strcmp(healthStatusText(cameraHealth().get(c.url)), "failing") == 0;
        if (failing == m_lastFailing)
            return;
        m_lastFailing = failing;
        publish(boxTopic(m_box, "failing"), std::to_string(failing));
    }

    // At most once every 10 s, and only a picture not sent yet.
    void publishPicture(Clock::time_point now)
    {
        std::uint64_t count = screenState().picturesShown;
        if (count == 0 || count == m_pictureCount)
            return;
        std::ifstream in(kPreparedPicture, std::ios::binary);
        std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (jpeg.empty())
            return;
        m_pictureCount = count;
        m_nextPicture = now + kPictureEvery;
        publish(boxTopic(m_box, "picture"), jpeg);
    }

    void publish(const std::string& topic, const std::string& payload)
    {
        mq().mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true);
    }

    void fail(const char* state, const std::string& line, int retrySeconds)
    {
        logLine(line);
        setMqttStatus(state, line);
        m_retryAt = Clock::now() + std::chrono::seconds(retrySeconds);
    }

    void nextRetry()
    {
        m_retrySeconds = std::min(kLastRetrySeconds, m_retrySeconds * 2);
    }

    // The connection ended or failed: a retry after the back-off.
    void lost(int rc)
    {
        bool wasConnected = m_connected;
        if (!m_dropConnection) {
            std::string reason = reasonOf(rc);
            std::string url = maskUserInfo(m_config.url.c_str());
            fail("failed",
                 (wasConnected ? "MQTT connection to " + url + " lost: " : "MQTT cannot reach " + url + ": ") + reason
                     + " Trying again in " + std::to_string(m_retrySeconds) + " s.",
                 m_retrySeconds);
            if (wasConnected)
                m_retrySeconds = kFirstRetrySeconds;
            nextRetry();
        } else if (!m_refused) {
            nextRetry();
        }
        teardown(false);
    }

    // Ends the client; a clean end says "offline" first (the will is only
    // for an unclean one).
    void teardown(bool clean)
    {
        if (!m_mosq)
            return;
        if (clean && m_connected) {
            publish(boxTopic(m_box, "availability"), "offline");
            mq().mosquitto_disconnect(m_mosq);
            for (int i = 0; i < 10 && mq().mosquitto_want_write(m_mosq); ++i)
                mq().mosquitto_loop(m_mosq, 50, 1);
        }
        mq().mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        m_connected = false;
        m_dropConnection = false;
        m_refused = false;
        m_pendingShow.reset();
        m_sweeping = false;
        m_sweptIds.clear();
    }

    std::mutex m_lifeMutex;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    int m_subscription = 0;

    // Guards the flags the viewer's events raise.
    std::mutex m_eventMutex;
    bool m_stateDirty = true, m_failingDirty = true, m_allHealthDirty = true;
    std::set<std::string> m_healthUrls;

    // The service's thread only.
    Config m_config;
    MqttBox m_box;
    mosquitto* m_mosq = nullptr;
    bool m_connected = false;
    bool m_dropConnection = false;
    bool m_refused = false;
    int m_retrySeconds = kFirstRetrySeconds;
    Clock::time_point m_retryAt {};
    std::optional<std::string> m_pendingShow;
    Clock::time_point m_keyWindow {};
    int m_keysInWindow = 0;
    int m_ignored = 0;
    Clock::time_point m_ignoredLogged {};
    Clock::time_point m_nextPoll {}, m_nextPicture {};
    std::uint64_t m_catalogueVersion = 0;
    std::string m_lastState;
    int m_lastFailing = -1;
    std::uint64_t m_pictureCount = 0;
    std::set<std::string> m_knownCameras;
    // The sweep of retained messages after a connect.
    bool m_sweeping = false;
    int m_sweepMid = -1;
    Clock::time_point m_sweepEnds {};
    std::set<std::string> m_sweptIds;
    std::unordered_map<std::string, std::string> m_cameraStates;
};

Service gService;

} // namespace

void startMqttService()
{
    gService.start();
}

void stopMqttService()
{
    gService.stop();
}
