/*
 * Runs a small state machine that strips chunk framing from a growing buffer without a second one.
 * Each call resumes at the raw offset where the last one stopped, so the caller passes the same
 * body again with new bytes appended. Positions are kept as offsets, so the buffer may move
 * between calls. Done and Bad are final.
 */
#include "net/ChunkedBody.h"

#include "net/HexDigit.h"

#include <cstring>

namespace {

// A size line or trailer line longer than this is no chunked encoding.
const std::size_t kMaxLine = 1024;

} // namespace

ChunkedBody::State ChunkedBody::decode(char* body, std::size_t len)
{
    for (;;) {
        switch (m_step) {
        case Step::Size:
        case Step::Trailer: {
            // Without a newline m_raw stays at the line's start, so the next call scans the whole
            // line again.
            const char* nl = m_raw < len ? static_cast<const char*>(std::memchr(body + m_raw, '\n', len - m_raw)) : nullptr;
            if (!nl) {
                if (len - m_raw > kMaxLine)
                    m_step = Step::Bad;
                return m_step == Step::Bad ? State::Bad : State::More;
            }
            std::size_t lineEnd = static_cast<std::size_t>(nl - body);
            if (m_step == Step::Trailer) {
                // Only an empty trailer line, "\n" or "\r\n", ends the body.
                bool empty = lineEnd == m_raw || (lineEnd == m_raw + 1 && body[m_raw] == '\r');
                m_raw = lineEnd + 1;
                if (empty)
                    m_step = Step::Done;
                continue;
            }
            std::size_t size = 0;
            std::size_t digits = 0;
            // Stops at the first non-hex character, so "1a;x=1" gives 26 and the extension is
            // ignored.
            for (std::size_t i = m_raw; i < lineEnd && hexDigit(body[i]) >= 0; ++i, ++digits) {
                // Tested before multiplying, so size stays below 2^45 and cannot wrap.
                if (size > (static_cast<std::size_t>(1) << 40))
                    return m_step = Step::Bad, State::Bad;
                size = size * 16 + static_cast<std::size_t>(hexDigit(body[i]));
            }
            if (digits == 0)
                return m_step = Step::Bad, State::Bad;
            m_raw = lineEnd + 1;
            m_left = size;
            m_step = size == 0 ? Step::Trailer : Step::Data;
            continue;
        }
        case Step::Data: {
            std::size_t n = len - m_raw < m_left ? len - m_raw : m_left;
            // Source and target may overlap, hence memmove.
            if (n > 0 && m_out != m_raw)
                std::memmove(body + m_out, body + m_raw, n);
            m_out += n;
            m_raw += n;
            m_left -= n;
            if (m_left > 0)
                return State::More;
            m_step = Step::DataEnd;
            continue;
        }
        case Step::DataEnd:
            if (m_raw >= len)
                return State::More;
            if (body[m_raw] == '\n') {
                m_raw += 1;
            } else if (body[m_raw] == '\r') {
                // A lone CR is left unread until its LF arrives.
                if (m_raw + 1 >= len)
                    return State::More;
                if (body[m_raw + 1] != '\n')
                    return m_step = Step::Bad, State::Bad;
                m_raw += 2;
            } else {
                return m_step = Step::Bad, State::Bad;
            }
            m_step = Step::Size;
            continue;
        case Step::Done:
            return State::Done;
        case Step::Bad:
            return State::Bad;
        }
    }
}
