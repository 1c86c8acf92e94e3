// OpenSSL's libssl (with its libcrypto), loaded at the first TLS connection
// (a camera, HLS, an mqtts:// broker) rather than at start: linked in, the
// two cost the viewer 1.7 MiB resident at load whether TLS is used or not.
// For net/ and mqtt/ only; the functions keep the library's own names and
// types, so each call is checked against OpenSSL's header.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

static_assert(OPENSSL_VERSION_MAJOR == 3, "the TLS library is loaded as libssl.so.3");

// What net/ and mqtt/ call. (Some of OpenSSL's names are macros over these:
// SSL_CTX_set_min_proto_version is SSL_CTX_ctrl, SSL_set_tlsext_host_name
// SSL_ctrl, OPENSSL_free CRYPTO_free, SSL_CTX_get_ex_new_index
// CRYPTO_get_ex_new_index.)
#define VISTARO_OPENSSL_FUNCTIONS(X)      \
    X(CRYPTO_free)                        \
    X(CRYPTO_get_ex_new_index)            \
    X(ERR_clear_error)                    \
    X(ERR_error_string_n)                 \
    X(ERR_peek_last_error)                \
    X(SSL_CTX_ctrl)                       \
    X(SSL_CTX_free)                       \
    X(SSL_CTX_get0_param)                 \
    X(SSL_CTX_get_ex_data)                \
    X(SSL_CTX_load_verify_locations)      \
    X(SSL_CTX_new)                        \
    X(SSL_CTX_set_default_verify_paths)   \
    X(SSL_CTX_set_ex_data)                \
    X(SSL_CTX_set_options)                \
    X(SSL_CTX_set_verify)                 \
    X(SSL_CTX_set_verify_depth)           \
    X(SSL_connect)                        \
    X(SSL_ctrl)                           \
    X(SSL_free)                           \
    X(SSL_get0_param)                     \
    X(SSL_get1_peer_certificate)          \
    X(SSL_get_SSL_CTX)                    \
    X(SSL_get_error)                      \
    X(SSL_get_ex_data_X509_STORE_CTX_idx) \
    X(SSL_get_verify_result)              \
    X(SSL_new)                            \
    X(SSL_read_ex)                        \
    X(SSL_set_fd)                         \
    X(SSL_set_verify)                     \
    X(SSL_write_ex)                       \
    X(TLS_client_method)                  \
    X(X509_STORE_CTX_get_current_cert)    \
    X(X509_STORE_CTX_get_error_depth)     \
    X(X509_STORE_CTX_get_ex_data)         \
    X(X509_VERIFY_PARAM_set1_host)        \
    X(X509_VERIFY_PARAM_set1_ip_asc)      \
    X(X509_VERIFY_PARAM_set_hostflags)    \
    X(X509_free)                          \
    X(X509_get_X509_PUBKEY)               \
    X(X509_verify_cert_error_string)      \
    X(i2d_X509_PUBKEY)

struct OpenSslApi {
#define VISTARO_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    VISTARO_OPENSSL_FUNCTIONS(VISTARO_OPENSSL_MEMBER)
#undef VISTARO_OPENSSL_MEMBER
};

// The library, loaded at the first call from any thread; later calls return
// the same table (or the same failure: nothing is loaded twice, so a process
// may call this before it gives up opening files). nullptr, with *error
// saying which library could not be loaded or lacks which function, when
// TLS is not available.
const OpenSslApi* openSsl(std::string* error);

// The table once openSsl() has returned it; only for code that runs after
// that (a connection's reads and writes, its verification callbacks).
const OpenSslApi& loadedOpenSsl();

// Loads the table from soname, every time; for tests of the failures.
bool loadOpenSslFrom(const char* soname, OpenSslApi* api, std::string* error);
