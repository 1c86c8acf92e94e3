#include "stream/Deinterlace.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdio>

namespace stream {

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
    ~Graph() { avfilter_graph_free(&graph); }
};

Deinterlacer::Deinterlacer(Kind kind)
    : m_kind(kind)
{
}

Deinterlacer::~Deinterlacer() = default;

bool Deinterlacer::push(const AVFrame* frame, AVRational timeBase)
{
    if (!m_graph || m_graph->width != frame->width || m_graph->height != frame->height || m_graph->format != frame->format) {
        auto g = std::make_unique<Graph>();
        g->graph = avfilter_graph_alloc();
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
        if (avfilter_graph_create_filter(&g->source, avfilter_get_by_name("buffer"), "in", args, nullptr, g->graph) < 0
            || avfilter_graph_create_filter(&deint, avfilter_get_by_name(filter), "deinterlace",
                                            "mode=send_frame:parity=auto:deint=interlaced", nullptr, g->graph)
                < 0
            || avfilter_graph_create_filter(&g->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, g->graph) < 0
            || avfilter_link(g->source, 0, deint, 0) < 0 || avfilter_link(deint, 0, g->sink, 0) < 0
            || avfilter_graph_config(g->graph, nullptr) < 0)
            return false;
        g->width = frame->width;
        g->height = frame->height;
        g->format = frame->format;
        m_graph = std::move(g);
    }
    return av_buffersrc_add_frame_flags(m_graph->source, const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

void Deinterlacer::finish()
{
    // A graph that refuses the end gives what it has all the same.
    if (m_graph && av_buffersrc_add_frame_flags(m_graph->source, nullptr, 0) < 0)
        return;
}

bool Deinterlacer::pull(AVFrame* out)
{
    if (!m_graph)
        return false;
    av_frame_unref(out);
    return av_buffersink_get_frame(m_graph->sink, out) >= 0;
}

} // namespace stream
