// Certificates made for one test with the openssl command, in a temp
// directory: a test CA (ca.pem) and, signed by it, good.pem (localhost,
// camera.example, 127.0.0.1, ::1), wrong.pem (other.example only) and
// expired.pem (January 2020); self.pem, self-signed, with its key's pin.
// Each has its key beside it (name.key).
#pragma once

#include "tests/support/TempDir.h"

#include <string>

class TestCertificates {
public:
    TestCertificates();
    bool ok() const { return m_ok; }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string selfPin() const { return m_selfPin; }
    // nginx lines serving name.pem with name.key.
    std::string nginxTls(const std::string& name) const;

private:
    TempDir m_dir { "vistaro-certs" };
    bool m_ok = false;
    std::string m_selfPin;
};
