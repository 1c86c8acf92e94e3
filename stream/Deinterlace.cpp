#include "stream/Deinterlace.h"

#include "core/Log.h"
#include "stream/MediaServer.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/version_major.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace stream {

namespace {

    // libavfilter and the thirty-odd libraries it brings are loaded at the
    // first interlaced picture, not with the process: a progressive stream
    // (most cameras) never pays their pages (about 11 MiB resident).
    struct FilterLibrary {
        AVFilterGraph* (*graphAlloc)() = nullptr;
        void (*graphFree)(AVFilterGraph**) = nullptr;
        const AVFilter* (*byName)(const char*) = nullptr;
        int (*createFilter)(AVFilterContext**, const AVFilter*, const char*, const char*, void*, AVFilterGraph*) = nullptr;
        int (*link)(AVFilterContext*, unsigned, AVFilterContext*, unsigned) = nullptr;
        int (*config)(AVFilterGraph*, void*) = nullptr;
        int (*addFrame)(AVFilterContext*, AVFrame*, int) = nullptr;
        int (*getFrame)(AVFilterContext*, AVFrame*) = nullptr;
    };

    template <typename F>
    bool bind(void* handle, const char* name, F* out)
    {
        *out = reinterpret_cast<F>(::dlsym(handle, name));
        return *out != nullptr;
    }

    // What loading it added to the process's resident size.
    std::atomic<long long> loadedBytes { 0 };

    // Null when the library cannot be loaded (said once in the log): the
    // pictures are then shown as they come.
    const FilterLibrary* filterLibrary()
    {
        static std::once_flag once;
        static FilterLibrary library;
        static bool loaded = false;
        std::call_once(once, [] {
            long long before = processResidentBytes();
            std::string name = "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR);
            void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            loaded = handle && bind(handle, "avfilter_graph_alloc", &library.graphAlloc)
                && bind(handle, "avfilter_graph_free", &library.graphFree)
                && bind(handle, "avfilter_get_by_name", &library.byName)
                && bind(handle, "avfilter_graph_create_filter", &library.createFilter)
                && bind(handle, "avfilter_link", &library.link) && bind(handle, "avfilter_graph_config", &library.config)
                && bind(handle, "av_buffersrc_add_frame_flags", &library.addFrame)
                && bind(handle, "av_buffersink_get_frame", &library.getFrame);
            long long after = processResidentBytes();
            if (before > 0 && after > before)
                loadedBytes = after - before;
            if (!loaded) {
                const char* why = ::dlerror();
                Log::write(("Deinterlacing is not available (" + name + ": " + (why ? why : "incomplete") + ")").c_str());
            }
        });
        return loaded ? &library : nullptr;
    }

} // namespace

long long filterLibraryResidentBytes() { return loadedBytes; }

std::string filterLibraryFolder()
{
    // libavfilter lies beside the FFmpeg libraries this program links.
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(&av_frame_alloc), &info) || !info.dli_fname)
        return "";
    std::string path = info.dli_fname;
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

bool isInterlaced(const AVFrame* frame)
{
#if LIBAVUTIL_VERSION_MAJOR >= 59
    return frame->flags & AV_FRAME_FLAG_INTERLACED;
#else
    return frame->interlaced_frame != 0;
#endif
}

struct Deinterlacer::Graph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int width = 0, height = 0, format = -1;
    const FilterLibrary* library = nullptr;
    ~Graph()
    {
        if (graph)
            library->graphFree(&graph);
    }
};

Deinterlacer::Deinterlacer(Kind kind)
    : m_kind(kind)
{
}

Deinterlacer::~Deinterlacer() = default;

bool Deinterlacer::push(const AVFrame* frame, AVRational timeBase)
{
    if (!m_graph || m_graph->width != frame->width || m_graph->height != frame->height || m_graph->format != frame->format) {
        const FilterLibrary* f = filterLibrary();
        if (!f)
            return false;
        auto g = std::make_unique<Graph>();
        g->library = f;
        g->graph = f->graphAlloc();
        if (!g->graph)
            return false;
        // One thread: the filter's slices would each want a thread of
        // their own, and the media process's budget is the stream's.
        g->graph->nb_threads = 1;
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                      frame->height, frame->format, timeBase.num > 0 ? timeBase.num : 1, timeBase.den > 0 ? timeBase.den : 90000,
                      frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio.num : 1,
                      frame->sample_aspect_ratio.den > 0 ? frame->sample_aspect_ratio.den : 1);
        AVFilterContext* deint = nullptr;
        // Field order from each frame; one output frame per input frame.
        const char* filter = m_kind == Kind::Live ? "bwdif" : "yadif";
        if (f->createFilter(&g->source, f->byName("buffer"), "in", args, nullptr, g->graph) < 0
            || f->createFilter(&deint, f->byName(filter), "deinterlace", "mode=send_frame:parity=auto:deint=interlaced",
                               nullptr, g->graph)
                < 0
            || f->createFilter(&g->sink, f->byName("buffersink"), "out", nullptr, nullptr, g->graph) < 0
            || f->link(g->source, 0, deint, 0) < 0 || f->link(deint, 0, g->sink, 0) < 0 || f->config(g->graph, nullptr) < 0)
            return false;
        g->width = frame->width;
        g->height = frame->height;
        g->format = frame->format;
        m_graph = std::move(g);
    }
    return m_graph->library->addFrame(m_graph->source, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

void Deinterlacer::finish()
{
    // A graph that refuses the end gives what it has all the same.
    if (m_graph && m_graph->library->addFrame(m_graph->source, nullptr, 0) < 0)
        return;
}

bool Deinterlacer::pull(AVFrame* out)
{
    if (!m_graph)
        return false;
    av_frame_unref(out);
    return m_graph->library->getFrame(m_graph->sink, out) >= 0;
}

} // namespace stream
