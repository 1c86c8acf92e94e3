// TLS (1.2 or newer, OpenSSL, loaded at the first handshake) over a connected non-blocking socket: SNI,
// the chain checked against the system's trust store plus an optional file
// of extra trusted certificates, and the host name checked; or, for a URL
// with a pin, exactly the pinned public key accepted. There is no way to
// turn verification off. One transport per connection and per thread.
#pragma once

#include "net/Transport.h"

#include <memory>
#include <string>

enum class TlsOutcome {
    Ok,
    HandshakeFailed, // no common protocol or cipher, not TLS, or cut short
    Untrusted, // the chain leads to no trusted certificate
    WrongHost, // the certificate is for another name or address
    Expired,
    NotYetValid,
    PinMismatch, // the key is not the pinned one
    CaFileUnreadable, // the extra trusted certificates cannot be loaded
    TimedOut,
    LibraryMissing, // the TLS library could not be loaded; *detail says why
};

// The file of extra trusted certificates (PEM): VISTARO_CA_FILE when set,
// else the stored setting "Image Source/Trusted CA File" held here (empty:
// none). Read when a TLS connection is made; the settings store fills the
// buffer at start-up, setExtraCaFile() at any time.
extern char gaszTrustedCaFile[512];
void setExtraCaFile(const std::string& path);
std::string extraCaFile();

class TlsTransport : public Transport {
public:
    // fd stays the caller's; it must outlive the transport.
    explicit TlsTransport(int fd);
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    // Handshake and verification for host (a name, or an IPv4/IPv6 address
    // without brackets). pin: base64 SHA-256 of the expected key, or empty.
    // On a failure, *detail (when given) holds the library's reason.
    TlsOutcome handshake(const std::string& host, const std::string& pin, Deadline deadline,
                         std::string* detail = nullptr);

    TransportStatus sendAll(const char* data, std::size_t len, Deadline deadline) override;
    TransportStatus receive(char* buffer, std::size_t len, Deadline deadline, std::size_t* got, bool* waited,
                            int* code) override;

    // Base64 SHA-256 of a DER SubjectPublicKeyInfo; for tests and tools.
    static std::string pinOfPublicKey(const unsigned char* der, std::size_t len);

private:
    struct State;
    int m_fd;
    std::unique_ptr<State> m_state;
};
