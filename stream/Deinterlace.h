// Interlaced pictures (1080i from many cameras and encoders) woven into
// whole frames by libavfilter's deinterlacers before anyone sees them:
// bwdif for live streams (it looks at the frames before and after), yadif
// for a single still. Progressive frames pass untouched and cost nothing.
// One per stream, one thread. libavfilter is loaded at the first
// interlaced picture (the sandbox lets the process read its folder).
#pragma once

#include <memory>
#include <string>

struct AVFrame;
struct AVRational;

namespace stream {

bool isInterlaced(const AVFrame* frame);

// The folder libavfilter is loaded from; empty when unknown.
std::string filterLibraryFolder();

// What loading libavfilter added to the process's resident size (0 until
// it is loaded): the library's, not a stream's, when a stream's memory is
// weighed.
long long filterLibraryResidentBytes();

class Deinterlacer {
public:
    enum class Kind { Live,
                      Still };
    explicit Deinterlacer(Kind kind);
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // Hands an interlaced frame over (a reference is taken); the graph is
    // made again when the size or format changes. False when libavfilter
    // refuses it (the frame is then best shown as it is).
    bool push(const AVFrame* frame, AVRational timeBase);
    // Ends the input: what the filter still holds comes out (a still).
    void finish();
    // The next deinterlaced frame into out (unreferenced first); false when
    // none is ready.
    bool pull(AVFrame* out);

private:
    struct Graph;
    Kind m_kind;
    std::unique_ptr<Graph> m_graph;
};

} // namespace stream
