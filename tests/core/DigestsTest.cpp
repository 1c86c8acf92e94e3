// The small digests against their standards' own examples: base64 (RFC 4648,
// every padding length), MD5 (RFC 1321), SHA-1 (FIPS 180) and SHA-256.
#include "core/Digests.h"

#include <gtest/gtest.h>

TEST(Digests, base64_every_padding_length)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Of(c.in, std::string(c.in).size()), c.out) << c.in;
    const unsigned char high[] = { 0xfb, 0xff, 0x00 };
    EXPECT_EQ(base64Of(high, sizeof high), "+/8A");
}

TEST(Digests, hashes_match_the_standard_examples)
{
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha256HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(base64Of(sha1Raw("abc").data(), 20), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
}

TEST(Digests, wiped_secret_keeps_its_length_and_loses_its_bytes)
{
    std::string secret = "Adm#n2024";
    wipeSecret(secret);
    EXPECT_EQ(secret, std::string(9, '\0'));
}
