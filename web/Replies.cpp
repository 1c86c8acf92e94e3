#include "web/Replies.h"

#include "web/SessionStore.h"

#include <fstream>
#include <iterator>

using nlohmann::json;

std::string dump(const json& j)
{
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

WebReply jsonReply(int status, const json& j)
{
    WebReply r;
    r.status = status;
    r.body = dump(j);
    return r;
}

json timeOrNull(std::int64_t t)
{
    return t > 0 ? json(t) : json(nullptr);
}

bool readWholeFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

WebReply jpegReply(std::vector<unsigned char> jpeg)
{
    WebReply r;
    r.contentType = "image/jpeg";
    r.body.assign(jpeg.begin(), jpeg.end());
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

std::string sessionCookie(const std::string& secret)
{
    return std::string(kSessionCookie) + "=" + secret + "; HttpOnly; SameSite=Strict; Path=/; Max-Age="
        + std::to_string(SessionStore::kIdleLimitSeconds);
}

WebReply errorReply(int status, const std::string& message)
{
    return jsonReply(status, json { { "error", message } });
}
