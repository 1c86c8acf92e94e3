// Sign-in answers for a camera that asks for a user name and password:
// Basic, and Digest (RFC 7616: MD5 and SHA-256, qop=auth, or the older
// form without qop). Pure functions over the challenge text; safe from any
// thread.
#pragma once

#include <string>
#include <vector>

enum class SignInScheme { None,
                          Basic,
                          Digest };

struct DigestChallenge {
    std::string realm, nonce, opaque, algorithm, qop;
    bool stale = false;
};

// "Basic <base64 of user:password>".
std::string basicAuthorization(const std::string& user, const std::string& password);

// Picks from the WWW-Authenticate values the scheme to answer: Digest when
// offered (filled into *digest), else Basic, else None.
SignInScheme chooseSignIn(const std::vector<std::string>& challenges, DigestChallenge* digest);

enum class DigestOutcome { Ok,
                           UnknownAlgorithm,
                           NoAuthQop,
                           BadChallenge };

// The Authorization value answering challenge for method and uri (the
// request target exactly as the request line writes it). cnonce empty:
// a random one.
DigestOutcome digestAuthorization(const DigestChallenge& challenge, const std::string& user,
                                  const std::string& password, const std::string& method, const std::string& uri,
                                  std::string* authorization, const std::string& cnonce = "");
