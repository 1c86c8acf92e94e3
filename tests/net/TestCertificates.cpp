/*
 * Builds a throwaway set of keys and certificates by running a shell script with openssl in a
 * temporary directory. The constructor does all of the work: it writes the script, runs it, reads
 * back the pin of the self-signed key, and sets m_ok last. A test therefore checks ok() before it
 * uses a path, the pin or the nginx lines.
 */
#include "tests/net/TestCertificates.h"

#include "tests/net/NetTestHelpers.h"

#include <cstdlib>

namespace {

// The directory arrives as $1. Signing goes through "openssl ca" because it takes explicit start
// and end dates, which the expired certificate needs; index.txt and serial must exist before the
// first sign call.
const char* const kScript = R"(set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 30 -subj "/CN=Vistaro Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
printf 'subjectAltName=DNS:localhost,DNS:camera.example,IP:127.0.0.1,IP:::1\n' > good.ext
printf 'subjectAltName=DNS:other.example\n' > wrong.ext
printf '[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n' > ca.cnf
: > index.txt; echo 01 > serial
sign() {
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.pem" -notext \
    -extfile "$2" -startdate "$3" -enddate "$4" 2>/dev/null
}
from=$(date -u +%Y%m%d%H%M%SZ -d '-1 day'); until=$(date -u +%Y%m%d%H%M%SZ -d '+30 days')
sign good good.ext "$from" "$until"
sign wrong wrong.ext "$from" "$until"
sign expired good.ext 20200101000000Z 20200201000000Z
key self.key
openssl req -x509 -new -key self.key -out self.pem -days 30 -subj "/CN=camera"
openssl pkey -in self.key -pubout -outform der | openssl dgst -sha256 -binary | base64 > self.pin
)";

} // namespace

TestCertificates::TestCertificates()
{
    if (m_dir.path().empty() || !m_dir.write("make.sh", kScript))
        return;
    std::string command = "sh " + m_dir.file("make.sh") + " " + m_dir.path() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return;
    m_selfPin = readFile(m_dir.file("self.pin"));
    // base64 ends its output with a newline, which is not part of the pin.
    while (!m_selfPin.empty() && (m_selfPin.back() == '\n' || m_selfPin.back() == '\r'))
        m_selfPin.pop_back();
    m_ok = !m_selfPin.empty();
}

std::string TestCertificates::nginxTls(const std::string& name) const
{
    return "ssl_certificate " + file(name + ".pem") + ";\nssl_certificate_key " + file(name + ".key") + ";\n";
}
