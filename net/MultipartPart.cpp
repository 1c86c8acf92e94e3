/*
 * Picks the first JPEG out of a multipart body that may still be growing. The constructor extracts
 * the boundary from the Content-Type, and scan() steps from delimiter line to part header to data,
 * passing over parts that are not pictures. Offsets kept between scans count from the first body
 * byte, so each call needs the same bytes again, with new ones only added at the end. Once
 * m_problem is set, every later scan() returns Bad.
 */
#include "net/MultipartPart.h"

#include "net/HeaderEnd.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <strings.h>

namespace {

const std::size_t npos = std::string::npos;

std::string lower(std::string text)
{
    // tolower() is undefined for negative values other than EOF, so bytes above 0x7f go through
    // unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of a header in a part's header block, or empty.
std::string partHeader(const char* head, std::size_t len, const char* name)
{
    std::size_t nameLen = std::strlen(name);
    for (std::size_t pos = 0; pos < len;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(head + pos, '\n', len - pos));
        std::size_t end = lineEnd ? static_cast<std::size_t>(lineEnd - head) : len;
        // The length test comes first so that the colon is looked up inside this line. The colon
        // keeps a longer header name with the same beginning from matching.
        if (end - pos > nameLen && strncasecmp(head + pos, name, nameLen) == 0 && head[pos + nameLen] == ':') {
            std::string value(head + pos + nameLen + 1, end - pos - nameLen - 1);
            std::size_t a = value.find_first_not_of(" \t\r");
            std::size_t b = value.find_last_not_of(" \t\r");
            return a == npos ? "" : value.substr(a, b - a + 1);
        }
        pos = end + 1;
    }
    return "";
}

} // namespace

bool MultipartPart::isMultipart(const std::string& contentType)
{
    return lower(contentType).rfind("multipart/x-mixed-replace", 0) == 0;
}

// A failure here is only recorded in m_problem and surfaces at the first scan().
MultipartPart::MultipartPart(const std::string& contentType)
{
    std::string low = lower(contentType);
    std::size_t at = low.find("boundary=");
    if (at == npos) {
        m_problem = "MJPEG stream without a boundary";
        return;
    }
    // The position comes from the lower-cased copy, but the value is cut from the original because
    // findDelimiter() compares the boundary byte for byte, case included.
    std::string value = contentType.substr(at + 9);
    if (!value.empty() && value[0] == '"') {
        std::size_t close = value.find('"', 1);
        value = value.substr(1, close == npos ? npos : close - 1);
    } else {
        value = value.substr(0, value.find_first_of("; \t\r\n"));
    }
    // Leading dashes go because findDelimiter() walks back over however many precede the match:
    // "--frame" and "frame" both end up as "frame".
    while (value.compare(0, 2, "--") == 0)
        value.erase(0, 2);
    if (value.empty() || value.size() > kMaxBoundary) {
        m_problem = value.empty() ? "MJPEG stream without a boundary" : "MJPEG boundary longer than 200 bytes";
        return;
    }
    m_boundary = value;
}

// Returns the offset just past the delimiter's line break and puts the start of its dashes in
// *lineStart, or returns npos, leaving *lineStart alone.
std::size_t MultipartPart::findDelimiter(const char* body, std::size_t len, std::size_t from,
                                         std::size_t* lineStart) const
{
    // A delimiter line: dashes, the boundary, and the end of the line (a
    // closing "--" or blanks allowed), at the start of a line.
    while (from < len) {
        const char* hit = static_cast<const char*>(memmem(body + from, len - from, m_boundary.data(), m_boundary.size()));
        if (!hit)
            return npos;
        std::size_t at = static_cast<std::size_t>(hit - body);
        std::size_t start = at;
        while (start > 0 && body[start - 1] == '-')
            --start;
        bool lineBegins = start == 0 || body[start - 1] == '\n';
        const char* nl = static_cast<const char*>(std::memchr(hit + m_boundary.size(), '\n', len - at - m_boundary.size()));
        if (lineBegins && !nl)
            return npos; // the rest of the line has not come yet
        if (lineBegins) {
            std::size_t end = static_cast<std::size_t>(nl - body);
            bool clean = true;
            for (std::size_t i = at + m_boundary.size(); i < end; ++i)
                if (body[i] != '-' && body[i] != ' ' && body[i] != '\t' && body[i] != '\r')
                    clean = false;
            // With boundary "frame", the line "--frames" fails on the "s", and the search resumes
            // one byte after the match.
            if (clean) {
                *lineStart = start;
                return end + 1;
            }
        }
        from = at + 1;
    }
    return npos;
}

MultipartPart::State MultipartPart::scan(const char* body, std::size_t len)
{
    if (m_problem)
        return State::Bad;
    for (;;) {
        std::size_t lineStart = 0;
        std::size_t headStart = findDelimiter(body, len, m_next, &lineStart);
        if (headStart == npos) {
            // Bytes before the first delimiter are a preamble; a stream that
            // shows none in its first 64 KiB is no stream we can read.
            if (m_next == 0 && len > 64 * 1024) {
                m_problem = "MJPEG stream without its boundary";
                return State::Bad;
            }
            return State::NeedMore;
        }
        // The delimiter line may be the last thing received, and the code below reads
        // body[headStart].
        if (headStart >= len)
            return State::NeedMore;
        std::size_t sepLen = 0;
        std::size_t window = len - headStart < kMaxPartHeader ? len - headStart : kMaxPartHeader;
        const char* headEnd = findHeaderEnd(body + headStart, window, &sepLen);
        std::size_t dataStart;
        // Checked apart from findHeaderEnd(), which would look past this blank line and could take
        // bytes of the picture for the end of a header.
        bool bareLine = body[headStart] == '\n' || (body[headStart] == '\r' && headStart + 1 < len && body[headStart + 1] == '\n');
        if (bareLine) {
            // A part without header lines.
            dataStart = headStart + (body[headStart] == '\n' ? 1 : 2);
            headEnd = body + headStart;
            sepLen = 0;
        } else if (!headEnd) {
            if (len - headStart >= kMaxPartHeader) {
                m_problem = "MJPEG part header without an end";
                return State::Bad;
            }
            return State::NeedMore;
        } else {
            dataStart = static_cast<std::size_t>(headEnd - body) + sepLen;
        }
        std::size_t headLen = static_cast<std::size_t>(headEnd - (body + headStart));
        std::string type = lower(partHeader(body + headStart, headLen, "Content-Type"));
        std::string lengthText = partHeader(body + headStart, headLen, "Content-Length");
        std::size_t dataEnd = npos;
        std::size_t next = npos;
        // A missing length, or one such as "-1", falls through to the search for the next
        // delimiter.
        if (!lengthText.empty() && std::isdigit(static_cast<unsigned char>(lengthText[0]))) {
            char* stop = nullptr;
            unsigned long long declared = std::strtoull(lengthText.c_str(), &stop, 10);
            // Subtracting avoids the overflow that dataStart + declared could give, and passing
            // this test means declared fits in size_t.
            if (len - dataStart < declared)
                return State::NeedMore;
            dataEnd = dataStart + static_cast<std::size_t>(declared);
            next = dataEnd;
        } else {
            std::size_t nextLine = 0;
            // Only the bytes that came since the last look can start it.
            std::size_t from = m_endSearch > dataStart ? m_endSearch : dataStart;
            if (findDelimiter(body, len, from, &nextLine) == npos) {
                // Steps back far enough to catch a delimiter split between two receives. With
                // boundary "frame", back is 13, so at len 1000 and dataStart 100 the next look
                // starts at 987.
                std::size_t back = m_boundary.size() + 8;
                m_endSearch = len > dataStart + back ? len - back : dataStart;
                return State::NeedMore;
            }
            dataEnd = nextLine;
            // The line break before the delimiter belongs to it.
            if (dataEnd > dataStart && body[dataEnd - 1] == '\n')
                --dataEnd;
            if (dataEnd > dataStart && body[dataEnd - 1] == '\r')
                --dataEnd;
            next = nextLine;
        }
        bool typeFits = type.empty() || type.rfind("image/", 0) == 0;
        // FF D8 is the JPEG start marker. The length test keeps a part shorter than two bytes from
        // being read past its end.
        bool jpeg = dataEnd - dataStart >= 2 && static_cast<unsigned char>(body[dataStart]) == 0xff
            && static_cast<unsigned char>(body[dataStart + 1]) == 0xd8;
        // m_next stays put, so scanning again finds the same picture.
        if (typeFits && jpeg) {
            m_offset = dataStart;
            m_length = dataEnd - dataStart;
            return State::Found;
        }
        m_next = next; // not a picture: skipped
        m_endSearch = 0;
    }
}
