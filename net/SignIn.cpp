#include "net/SignIn.h"

#include "core/Digests.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

std::string base64(const std::string& data) { return base64Of(data.data(), data.size()); }

using HexDigest = std::string (*)(const std::string&);

// The word must end the text or be followed by white space, so "Digest realm=..." matches and
// "Digestive" does not. The size test comes first and keeps text[n] in range.
bool startsWithWord(const std::string& text, const char* word)
{
    std::size_t n = std::strlen(word);
    return text.size() >= n && strncasecmp(text.c_str(), word, n) == 0 && (text.size() == n || std::isspace(static_cast<unsigned char>(text[n])));
}

// Reads auth-params "name=value" or name="quoted value", comma-separated.
void readParams(const std::string& text, std::size_t pos, DigestChallenge* out)
{
    // Each round reads one parameter and leaves pos at or after its end. Quoted values are read
    // character by character, so the comma in realm="a, b" does not split it.
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ',' || std::isspace(static_cast<unsigned char>(text[pos]))))
            ++pos;
        std::size_t eq = text.find('=', pos);
        // Trailing text without "=" is dropped; what was read before it stays.
        if (eq == std::string::npos)
            return;
        std::string name = text.substr(pos, eq - pos);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        pos = eq + 1;
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::string value;
        if (pos < text.size() && text[pos] == '"') {
            for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (text[pos] == '\\' && pos + 1 < text.size())
                    ++pos;
                value += text[pos];
            }
            // Steps over the closing quote. If that quote is missing, pos ends one past the size
            // and the outer loop stops.
            ++pos;
        } else {
            std::size_t end = text.find(',', pos);
            value = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
                value.pop_back();
            pos = end == std::string::npos ? text.size() : end;
        }
        // Parameter names match in any case, but values keep theirs, since realm and nonce are
        // hashed exactly as received.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Other names are ignored, and a repeated name takes its last value.
        if (name == "realm")
            out->realm = value;
        else if (name == "nonce")
            out->nonce = value;
        else if (name == "opaque")
            out->opaque = value;
        else if (name == "algorithm")
            out->algorithm = value;
        else if (name == "qop")
            out->qop = value;
        else if (name == "stale")
            out->stale = strcasecmp(value.c_str(), "true") == 0;
    }
}

// A value for a quoted-string: backslash before '"' and '\'.
std::string quoted(const std::string& text)
{
    // Reverses the unescaping in readParams. Only the header text is escaped; the hashes take the
    // plain values.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Compares whole list items, so "auth-int" alone does not count, while "auth-int, auth" matches on
// its second item after trimming.
bool offersAuth(const std::string& qop)
{
    std::size_t pos = 0;
    // The bound includes size() because a trailing comma puts pos there; substr then gives an
    // empty item and the loop ends.
    while (pos <= qop.size()) {
        std::size_t end = qop.find(',', pos);
        std::string item = qop.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        std::size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
        if (a != std::string::npos && strcasecmp(item.substr(a, b - a + 1).c_str(), "auth") == 0)
            return true;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return false;
}

} // namespace

std::string basicAuthorization(const std::string& user, const std::string& password)
{
    return "Basic " + base64(user + ":" + password);
}

// The first Digest challenge wins even when Basic was listed earlier, and *digest is written only
// in that case. Whether its algorithm and qop can be used is left to digestAuthorization.
SignInScheme chooseSignIn(const std::vector<std::string>& challenges, DigestChallenge* digest)
{
    bool basic = false;
    for (const std::string& raw : challenges) {
        std::size_t start = raw.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        std::string c = raw.substr(start);
        // Replaces the whole struct, so no field of an earlier challenge remains; the 6 below is
        // the length of "Digest".
        if (startsWithWord(c, "Digest")) {
            *digest = DigestChallenge();
            readParams(c, 6, digest);
            return SignInScheme::Digest;
        }
        if (startsWithWord(c, "Basic") || strcasecmp(c.c_str(), "Basic") == 0)
            basic = true;
    }
    return basic ? SignInScheme::Basic : SignInScheme::None;
}

DigestOutcome digestAuthorization(const DigestChallenge& challenge, const std::string& user,
                                  const std::string& password, const std::string& method, const std::string& uri,
                                  std::string* authorization, const std::string& cnonceGiven)
{
    if (challenge.nonce.empty())
        return DigestOutcome::BadChallenge;
    std::string algorithm = challenge.algorithm.empty() ? "MD5" : challenge.algorithm;
    HexDigest hexDigest = nullptr;
    bool session = false;
    if (strcasecmp(algorithm.c_str(), "MD5") == 0)
        hexDigest = md5Hex;
    else if (strcasecmp(algorithm.c_str(), "MD5-sess") == 0)
        hexDigest = md5Hex, session = true;
    else if (strcasecmp(algorithm.c_str(), "SHA-256") == 0)
        hexDigest = sha256HexOf;
    else if (strcasecmp(algorithm.c_str(), "SHA-256-sess") == 0)
        hexDigest = sha256HexOf, session = true;
    if (!hexDigest)
        return DigestOutcome::UnknownAlgorithm;
    bool withQop = !challenge.qop.empty();
    if (withQop && !offersAuth(challenge.qop))
        return DigestOutcome::NoAuthQop;

    std::string cnonce = cnonceGiven;
    if (cnonce.empty()) {
        unsigned char bytes[16];
        if (!fillRandom(bytes, sizeof bytes))
            return DigestOutcome::BadChallenge;
        char hex[3];
        for (unsigned char b : bytes) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            cnonce += hex;
        }
    }
    const std::string nc = "00000001";
    std::string ha1 = hexDigest(user + ":" + challenge.realm + ":" + password);
    if (session)
        ha1 = hexDigest(ha1 + ":" + challenge.nonce + ":" + cnonce);
    std::string ha2 = hexDigest(method + ":" + uri);
    std::string response = withQop ? hexDigest(ha1 + ":" + challenge.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                   : hexDigest(ha1 + ":" + challenge.nonce + ":" + ha2);
    std::string text = "Digest username=" + quoted(user) + ", realm=" + quoted(challenge.realm)
        + ", nonce=" + quoted(challenge.nonce) + ", uri=" + quoted(uri) + ", algorithm=" + algorithm
        + ", response=" + quoted(response);
    if (!challenge.opaque.empty())
        text += ", opaque=" + quoted(challenge.opaque);
    if (withQop)
        text += ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce);
    *authorization = text;
    return DigestOutcome::Ok;
}
