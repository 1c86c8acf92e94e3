// The first complete JPEG part of a multipart/x-mixed-replace body (an
// MJPEG camera's stream), found as the bytes arrive. Boundaries are taken
// with or without quotes and with or without a leading "--"; parts with or
// without their own Content-Length; parts that are not JPEG pictures are
// skipped. One reader per response, one thread.
#pragma once

#include <cstddef>
#include <string>

class MultipartPart {
public:
    static constexpr std::size_t kMaxBoundary = 200; // RFC 2046 allows 70
    static constexpr std::size_t kMaxPartHeader = 16 * 1024;

    enum class State {
        NeedMore,
        Found, // partOffset()/partLength() name the picture in the body
        Bad, // see problem()
    };

    // contentType: the response's Content-Type value. False when it is not
    // multipart/x-mixed-replace.
    static bool isMultipart(const std::string& contentType);

    explicit MultipartPart(const std::string& contentType);

    // Looks at the body received so far (all of it, every time).
    State scan(const char* body, std::size_t len);
    std::size_t partOffset() const { return m_offset; }
    std::size_t partLength() const { return m_length; }
    const char* problem() const { return m_problem; }

private:
    // Position just past a delimiter line found at or after from, or npos.
    std::size_t findDelimiter(const char* body, std::size_t len, std::size_t from, std::size_t* lineStart) const;

    std::string m_boundary; // without quotes and leading dashes
    std::size_t m_next = 0; // where the next delimiter is looked for
    std::size_t m_endSearch = 0; // where the end of the current part is looked for
    std::size_t m_offset = 0;
    std::size_t m_length = 0;
    const char* m_problem = nullptr;
};
