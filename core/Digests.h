#pragma once

#include <cstddef>
#include <string>

// The small hashes, base64 and random bytes that sign-in, sessions and
// ONVIF need, through Nettle and the kernel: none of them needs the TLS
// library, which is loaded only when a TLS connection is made.

// Lower-case hex of MD5 and SHA-256 over text (Digest sign-in, sessions).
std::string md5Hex(const std::string& text);
std::string sha256HexOf(const std::string& text);
// SHA-1 over text, the raw 20 bytes (WS-Security's PasswordDigest).
std::string sha1Raw(const std::string& text);
// Standard base64 with padding, no line breaks.
std::string base64Of(const void* data, std::size_t size);
// size bytes from the kernel's random source; false if it failed.
bool fillRandom(void* data, std::size_t size);
// Overwrites a secret's bytes in a way the compiler does not drop.
void wipeSecret(std::string& text);
