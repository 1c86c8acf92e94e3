// bench_https: a 1 MiB picture over HTTPS from nginx on 127.0.0.1, ours
// beside curl in the same run (interleaved), and the cost of the TLS
// handshake. Goals: within 1.5x curl's transfer time; our handshake no
// dearer than curl's. Certificates are made for the run with openssl.
#include "core/Log.h"
#include "net/HTTPConnection.h"
#include "net/TlsTransport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Run by sh with the target directory as $1. It makes a CA, then a server certificate signed by
// it; the subjectAltName carries the IP address because the URLs name the host as 127.0.0.1. With
// set -e the first failing command ends the script with a nonzero status, which main checks.
const char* const kMakeCerts = R"(set -e
cd "$1"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out ca.key 2>/dev/null
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Bench CA" -addext basicConstraints=critical,CA:TRUE
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out cam.key 2>/dev/null
openssl req -new -key cam.key -out cam.csr -subj "/CN=127.0.0.1"
printf 'subjectAltName=IP:127.0.0.1\n' > ext
openssl x509 -req -in cam.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext -out cam.pem 2>/dev/null
)";

// Takes the samples by value, so sorting leaves the caller's vector alone. The vector must not be
// empty; with 30 values it returns index 15, the upper of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times one download from constructing the connection to checking the body length. A failure ends
// the process, so a broken run can't enter the medians.
double oursMs(const std::string& url, std::size_t expected)
{
    auto start = Clock::now();
    Http_Error_Code err = HTTP_ERROR_NONE;
    HTTPConnection c(url.c_str(), nullptr, 0, 1.0f, &err);
    if (err != HTTP_ERROR_NONE || c.retrieve(&err) != 0 || static_cast<std::size_t>(c.getContentLength()) != expected) {
        std::fprintf(stderr, "download of %s failed: %s\n", url.c_str(), HTTPConnection::getErrorMessage(err));
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// curl's time_total, and its handshake: time_appconnect - time_connect.
void curlMs(const std::string& url, const std::string& ca, double* total, double* handshake)
{
    // The CA is made for this run, so curl has to be given it explicitly. The three times come out
    // in the order the fscanf below reads them.
    std::string cmd = "curl -s -o /dev/null --cacert '" + ca + "' -w '%{time_total} %{time_connect} %{time_appconnect}' '" + url + "'";
    FILE* p = popen(cmd.c_str(), "r");
    double t = 0, c = 0, a = 0;
    if (!p || std::fscanf(p, "%lf %lf %lf", &t, &c, &a) != 3) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    pclose(p);
    *total = t * 1000.0;
    *handshake = (a - c) * 1000.0;
}

} // namespace

int main()
{
    Log::disable();
    if (!NginxServer::available()) {
        std::printf("nginx is not installed: nothing measured\n");
        return 0;
    }
    TempDir dir("vistaro-bench-tls");
    // The script must be on disk before sh can run it, and || keeps that order: a failed write
    // skips the command.
    if (!dir.write("make.sh", kMakeCerts) || std::system(("sh " + dir.file("make.sh") + " " + dir.path() + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "openssl could not make the certificates\n");
        return 1;
    }
    std::string data(1u << 20, '\0');
    // A fixed multiplicative pattern fills the body, the same on every run: byte 0 is 0, byte 1 is
    // 158 and byte 2 is 60.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 24);
    if (!dir.write("1MiB.jpg", data) || !dir.write("tiny.jpg", "x"))
        return 1;
    NginxServer server(dir.path(), "ssl_certificate " + dir.file("cam.pem") + ";\nssl_certificate_key " + dir.file("cam.key") + ";\n");
    server.setListenOptions(" ssl");
    // A second server over the same directory without TLS, the baseline subtracted to isolate the
    // handshake.
    NginxServer plain(dir.path());
    std::string error;
    if (!server.start(&error) || !plain.start(&error)) {
        std::fprintf(stderr, "nginx: %s\n", error.c_str());
        return 1;
    }
    // Must come before the first HTTPS fetch, since the server's certificate is signed by the CA
    // just made.
    setExtraCaFile(dir.file("ca.pem"));
    std::string big = server.url("https", "127.0.0.1", "/1MiB.jpg");
    std::string tinyTls = server.url("https", "127.0.0.1", "/tiny.jpg");
    std::string tinyPlain = plain.url("/tiny.jpg");

    const int runs = 30;
    std::vector<double> ours, curl, oursTiny, oursPlain, curlHandshake;
    oursMs(big, data.size()); // warm nginx, the page cache and our trust store
    for (int i = 0; i < runs; ++i) {
        // Each round makes all four fetches in turn, so a change in machine load touches every
        // series alike. The one-byte bodies keep transfer time negligible, leaving mostly
        // connection cost.
        ours.push_back(oursMs(big, data.size()));
        double t, h;
        curlMs(big, dir.file("ca.pem"), &t, &h);
        curl.push_back(t);
        curlHandshake.push_back(h);
        oursTiny.push_back(oursMs(tinyTls, 1));
        oursPlain.push_back(oursMs(tinyPlain, 1));
    }
    double o = median(ours), c = median(curl);
    // Our handshake: a one-byte fetch over TLS less the same over plain TCP.
    double oh = median(oursTiny) - median(oursPlain), ch = median(curlHandshake);
    // With curl at 4.00 ms, ours may take up to 6.00 ms and still meet the goal.
    bool timeMet = o <= 1.5 * c;
    bool handshakeMet = oh <= ch;
    std::printf("%-28s %10s %10s %8s\n", "1 MiB over HTTPS", "ours ms", "curl ms", "ratio");
    std::printf("%-28s %10.2f %10.2f %8.2f %s\n", "whole download", o, c, o / c, timeMet ? "goal met" : "GOAL MISSED");
    // The ratio prints as 0 when curl's handshake median isn't positive, which avoids dividing by
    // zero.
    std::printf("%-28s %10.2f %10.2f %8.2f %s\n", "TLS handshake", oh, ch, ch > 0 ? oh / ch : 0.0,
                handshakeMet ? "goal met" : "GOAL MISSED");
    std::printf("medians of %d interleaved runs; curl: time_total and time_appconnect - time_connect; ours: a "
                "1-byte fetch over TLS less the same over plain TCP\n",
                runs);
    std::printf("%s\n", timeMet && handshakeMet ? "all goals met" : "some goals missed");
    // Missed goals are only printed; a nonzero status is kept for setup, curl or download
    // failures.
    return 0;
}
