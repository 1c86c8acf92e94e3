#include "net/TlsTransport.h"

#include "core/Digests.h"
#include "net/OpenSsl.h"

#include <nettle/sha2.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>

namespace {

// Loaded by handshake() before any other use here.
const OpenSslApi& tls() { return loadedOpenSsl(); }

std::mutex gSettingMutex; // guards gaszTrustedCaFile after start-up

struct CtxFree {
    void operator()(SSL_CTX* c) const { tls().SSL_CTX_free(c); }
};

// One context per extra-CA file, made once: loading the system's trust
// store costs milliseconds, a handshake should not pay it every time.
// Contexts are shared by threads (OpenSSL allows that once they are set
// up) and live until the process ends.
std::mutex gContextMutex;
std::map<std::string, std::unique_ptr<SSL_CTX, CtxFree>> gContexts; // guarded by gContextMutex

SSL_CTX* contextFor(const std::string& caFile, bool* caFileOk)
{
    *caFileOk = true;
    std::lock_guard<std::mutex> lock(gContextMutex);
    auto found = gContexts.find(caFile);
    if (found != gContexts.end())
        return found->second.get();
    std::unique_ptr<SSL_CTX, CtxFree> ctx(tls().SSL_CTX_new(tls().TLS_client_method()));
    if (!ctx)
        return nullptr;
    tls().SSL_CTX_ctrl(ctx.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    tls().SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    tls().SSL_CTX_set_default_verify_paths(ctx.get());
    // A longer chain than any real site's is refused, not walked.
    tls().SSL_CTX_set_verify_depth(ctx.get(), 10);
    if (!caFile.empty() && tls().SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
        tls().ERR_clear_error();
        *caFileOk = false; // not cached: the file may appear later
        return nullptr;
    }
    SSL_CTX* raw = ctx.get();
    gContexts.emplace(caFile, std::move(ctx));
    return raw;
}

// Expects an IPv6 address without brackets. The answer decides both whether SNI is sent and
// whether the certificate is matched by address or by name.
bool isAddressLiteral(const std::string& host)
{
    // Room for the larger of the two results, an IPv6 address; the bytes themselves are not used.
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Waits until the socket is ready for what the library asked; false at the
// deadline.
bool waitFor(int fd, int sslError, Deadline deadline)
{
    for (;;) {
        // Worked out anew on each turn, so that repeated signals cannot stretch the wait past the
        // deadline.
        int left = millisecondsLeft(deadline);
        if (left == 0)
            return false;
        // The direction follows the library's request, not the caller's operation: a TLS read may
        // have to write first, and a write may have to read.
        pollfd p { fd, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0 };
        int r = poll(&p, 1, left);
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true; // let the next call report the error
    }
}

} // namespace

char gaszTrustedCaFile[512] = "";

void setExtraCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gSettingMutex);
    std::snprintf(gaszTrustedCaFile, sizeof gaszTrustedCaFile, "%s", path.c_str());
}

std::string extraCaFile()
{
    const char* env = std::getenv("VISTARO_CA_FILE");
    // A variable that is set but empty counts as not set.
    if (env && *env)
        return env;
    // The returned string is built before the lock is released, so setExtraCaFile() cannot change
    // the text halfway through the copy.
    std::lock_guard<std::mutex> lock(gSettingMutex);
    return gaszTrustedCaFile;
}

struct TlsTransport::State {
    SSL* ssl = nullptr;
    ~State()
    {
        if (ssl)
            tls().SSL_free(ssl);
    }
};

TlsTransport::TlsTransport(int fd)
    : m_fd(fd)
    , m_state(std::make_unique<State>())
{
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
TlsTransport::~TlsTransport() = default;

std::string TlsTransport::pinOfPublicKey(const unsigned char* der, std::size_t len)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, len, der);
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    return base64Of(digest, sizeof digest);
}

TlsOutcome TlsTransport::handshake(const std::string& host, const std::string& pin, Deadline deadline,
                                   std::string* detail)
{
    std::string unavailable;
    if (!openSsl(&unavailable)) {
        if (detail)
            *detail = unavailable;
        return TlsOutcome::LibraryMissing;
    }
    bool caFileOk = true;
    SSL_CTX* ctx = contextFor(extraCaFile(), &caFileOk);
    if (!caFileOk)
        return TlsOutcome::CaFileUnreadable;
    if (!ctx)
        return TlsOutcome::HandshakeFailed;
    SSL* ssl = tls().SSL_new(ctx);
    if (!ssl)
        return TlsOutcome::HandshakeFailed;
    m_state->ssl = ssl;
    tls().SSL_set_fd(ssl, m_fd);
    bool literal = isAddressLiteral(host);
    if (!literal)
        tls().SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
    if (pin.empty()) {
        // The chain and the name are checked during the handshake, which
        // fails on either.
        X509_VERIFY_PARAM* param = tls().SSL_get0_param(ssl);
        if (literal)
            tls().X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        else {
            tls().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            tls().X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        }
        tls().SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    } else {
        // A pinned key stands for itself: chain and name are not asked,
        // the key is compared once the handshake is done.
        tls().SSL_set_verify(ssl, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    }

    for (;;) {
        tls().ERR_clear_error();
        int r = tls().SSL_connect(ssl);
        if (r == 1)
            break;
        int e = tls().SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(m_fd, e, deadline))
                return TlsOutcome::TimedOut;
            continue;
        }
        long verify = tls().SSL_get_verify_result(ssl);
        if (detail) {
            char text[256];
            tls().ERR_error_string_n(tls().ERR_peek_last_error(), text, sizeof text);
            *detail = verify != X509_V_OK ? tls().X509_verify_cert_error_string(verify) : text;
        }
        switch (verify) {
        case X509_V_OK:
            return TlsOutcome::HandshakeFailed;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return TlsOutcome::WrongHost;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return TlsOutcome::Expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return TlsOutcome::NotYetValid;
        default:
            return TlsOutcome::Untrusted;
        }
    }

    if (!pin.empty()) {
        X509* cert = tls().SSL_get1_peer_certificate(ssl);
        if (!cert)
            return TlsOutcome::PinMismatch;
        unsigned char* der = nullptr;
        int len = tls().i2d_X509_PUBKEY(tls().X509_get_X509_PUBKEY(cert), &der);
        std::string seen = len > 0 ? pinOfPublicKey(der, static_cast<std::size_t>(len)) : "";
        tls().CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
        tls().X509_free(cert);
        if (seen.empty() || seen != pin) {
            if (detail)
                *detail = "server key pin-sha256=" + seen;
            return TlsOutcome::PinMismatch;
        }
    }
    return TlsOutcome::Ok;
}

TransportStatus TlsTransport::sendAll(const char* data, std::size_t len, Deadline deadline)
{
    SSL* ssl = m_state->ssl;
    if (!ssl)
        return TransportStatus::Failed;
    std::size_t sent = 0;
    while (sent < len) {
        tls().ERR_clear_error();
        std::size_t n = 0;
        int r = tls().SSL_write_ex(ssl, data + sent, len - sent, &n);
        if (r == 1) {
            sent += n;
            continue;
        }
        int e = tls().SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(m_fd, e, deadline))
                return TransportStatus::TimedOut;
            continue;
        }
        return TransportStatus::Failed;
    }
    return TransportStatus::Ok;
}

TransportStatus TlsTransport::receive(char* buffer, std::size_t len, Deadline deadline, std::size_t* got,
                                      bool* waited, int* code)
{
    *waited = false;
    SSL* ssl = m_state->ssl;
    if (!ssl)
        return TransportStatus::Failed;
    for (;;) {
        tls().ERR_clear_error();
        std::size_t n = 0;
        int r = tls().SSL_read_ex(ssl, buffer, len, &n);
        if (r == 1) {
            *got = n;
            return TransportStatus::Ok;
        }
        int e = tls().SSL_get_error(ssl, r);
        if (e == SSL_ERROR_ZERO_RETURN)
            return TransportStatus::Closed;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(m_fd, e, deadline))
                return TransportStatus::TimedOut;
            *waited = true;
            continue;
        }
        *code = -1;
        return TransportStatus::Failed;
    }
}
