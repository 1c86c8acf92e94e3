// SHA-256 and HMAC-SHA-256 against published vectors: picture hashes and
// camera ids stay what they were when they were stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/Sha256.h"

namespace {

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(Sha256, matches_the_published_digests_whole_or_in_pieces)
{
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(Sha256::hexOf(c.text.data(), c.text.size()), c.digest);
        // In uneven pieces, as a file is read.
        Sha256 hash;
        for (std::size_t at = 0, step = 1; at < c.text.size(); at += step, step = step * 3 % 65537 + 1)
            hash.update(c.text.data() + at, std::min(step, c.text.size() - at));
        EXPECT_EQ(hash.hexDigest(), c.digest);
        // The context starts afresh after a digest.
        EXPECT_EQ(hash.hexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
}

TEST(Sha256, hmac_matches_the_published_vectors)
{
    struct Case {
        std::string key;
        std::string text;
        const char* mac;
    } cases[] = {
        { std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        // A key longer than the block is hashed first.
        { std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
          "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(Sha256::hmac(c.key, c.text)), c.mac) << c.text;
}
