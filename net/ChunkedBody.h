// A body sent with Transfer-Encoding: chunked, decoded in place as it
// arrives: the data of every chunk is moved down over the size lines, so
// the decoded bytes always start where the body does. Some MJPEG servers
// chunk their stream even for an HTTP/1.0 request. One per response.
#pragma once

#include <cstddef>

class ChunkedBody {
public:
    enum class State {
        More, // waiting for more bytes
        Done, // the last chunk and its trailer are in
        Bad, // not chunked encoding
    };

    // body holds len raw bytes (everything received after the header
    // block); decodes what has not been decoded yet.
    State decode(char* body, std::size_t len);
    // Decoded bytes so far, at the start of the body.
    std::size_t decoded() const { return m_out; }

private:
    enum class Step { Size,
                      Data,
                      DataEnd,
                      Trailer,
                      Done,
                      Bad };
    Step m_step = Step::Size;
    std::size_t m_raw = 0; // next raw byte to read
    std::size_t m_out = 0; // next decoded byte to write
    std::size_t m_left = 0; // data bytes left in the current chunk
};
