// Libraries loaded when their feature is first used: one that is missing, or
// of another version lacking a function, is a sentence naming it, never a
// call through a null pointer.
#include "core/SharedLibrary.h"
#include "net/OpenSsl.h"

#include <gtest/gtest.h>

TEST(LazyLibrary, missing_library_or_function_is_named_in_the_error)
{
    const struct {
        const char* soname;
        const char* said;
    } cases[] = {
        { "libvistaro-absent.so.3", "libvistaro-absent.so.3 could not be loaded: " },
        // A library that loads but is not OpenSSL: the first function it lacks.
        { "libz.so.1", "libz.so.1 lacks CRYPTO_free" },
    };
    for (const auto& c : cases) {
        OpenSslApi api;
        std::string error;
        EXPECT_FALSE(loadOpenSslFrom(c.soname, &api, &error)) << c.soname;
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
        EXPECT_EQ(api.SSL_new, nullptr) << "nothing half-bound is left";
    }
}

TEST(LazyLibrary, unbound_function_stays_untouched)
{
    std::string error;
    SharedLibrary lib = SharedLibrary::open("libz.so.1", &error);
    ASSERT_TRUE(lib.loaded()) << error;
    int (*fn)() = nullptr;
    EXPECT_FALSE(lib.bind(fn, "no_such_function", &error));
    EXPECT_EQ(fn, nullptr);
    EXPECT_NE(error.find("lacks no_such_function"), std::string::npos) << error;

    SharedLibrary absent = SharedLibrary::open("libvistaro-absent.so.1", &error);
    EXPECT_FALSE(absent.loaded());
    EXPECT_FALSE(absent.bind(fn, "anything", &error));
    EXPECT_EQ(error, "libvistaro-absent.so.1 is not loaded");
}

TEST(LazyLibrary, the_tls_library_loads_once_with_every_function)
{
    std::string error;
    const OpenSslApi* first = openSsl(&error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(openSsl(&error), first);
    EXPECT_NE(first->TLS_client_method(), nullptr);
}
