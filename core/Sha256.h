#pragma once

#include <cstddef>
#include <string>

#include <nettle/hmac.h>
#include <nettle/sha2.h>

// SHA-256 of pictures and files, in lower-case hex, and HMAC-SHA-256. Nettle's hash is a plain
// function over a small context: unlike a TLS library's generic digests it
// loads no providers or configuration, so hashing every picture costs the
// viewer no memory beyond the code that runs.
class Sha256 {
public:
    Sha256() { sha256_init(&m_ctx); }
    void update(const void* data, std::size_t size);
    // The digest of everything given so far; the hash starts afresh after it.
    std::string hexDigest();

    static std::string hexOf(const void* data, std::size_t size);
    // HMAC-SHA-256 of text under key, the raw 32 bytes.
    static std::string hmac(const std::string& key, const std::string& text);

private:
    sha256_ctx m_ctx;
};
