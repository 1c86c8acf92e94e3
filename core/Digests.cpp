#include "core/Digests.h"

#include <nettle/base64.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/random.h>

namespace {

const std::uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

std::string hexOf(const std::uint8_t* digest, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

} // namespace

std::string md5Hex(const std::string& text)
{
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, text.size(), bytesOf(text));
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);
    return hexOf(digest, sizeof digest);
}

std::string sha256HexOf(const std::string& text)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, text.size(), bytesOf(text));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    return hexOf(digest, sizeof digest);
}

std::string sha1Raw(const std::string& text)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, text.size(), bytesOf(text));
    std::string digest(SHA1_DIGEST_SIZE, '\0');
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

std::string base64Of(const void* data, std::size_t size)
{
    std::string out(BASE64_ENCODE_RAW_LENGTH(size), '\0');
    base64_encode_raw(out.data(), size, static_cast<const std::uint8_t*>(data));
    return out;
}

bool fillRandom(void* data, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    while (got < size) {
        ssize_t r = ::getrandom(out + got, size - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void wipeSecret(std::string& text) { ::explicit_bzero(text.data(), text.size()); }
