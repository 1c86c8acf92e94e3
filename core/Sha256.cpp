#include "core/Sha256.h"

#include <cstdint>

void Sha256::update(const void* data, std::size_t size)
{
    sha256_update(&m_ctx, size, static_cast<const std::uint8_t*>(data));
}

std::string Sha256::hexDigest()
{
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&m_ctx, sizeof digest, digest); // also starts the context afresh
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (std::uint8_t byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Sha256::hexOf(const void* data, std::size_t size)
{
    Sha256 hash;
    hash.update(data, size);
    return hash.hexDigest();
}

std::string Sha256::hmac(const std::string& key, const std::string& text)
{
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
    hmac_sha256_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    hmac_sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}
