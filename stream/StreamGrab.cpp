#include "stream/StreamGrab.h"

#include "core/Globals.h"
#include "core/Limits.h"
#include "core/Log.h"
#include "core/UserInfoMask.h"
#include "imaging/Image.h"
#include "imaging/PictureSignature.h"
#include "media/FrameRing.h"
#include "media/StreamUrl.h"
#include "net/HTTPConnection.h"
#include "net/NameLookup.h"
#include "net/WebAddress.h"
#include "stream/ConnectionGuard.h"
#include "stream/Deinterlace.h"
#include "stream/FfmpegLog.h"
#include "stream/HlsPlaylist.h"
#include "stream/LivePlay.h"
#include "stream/MediaServer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <jpeglib.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <strings.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace stream {

namespace {

    // Enough to read an RTSP description and a JPEG frame's headers; the
    // codec itself is known from the description, so no long probe runs.
    constexpr int kProbeBytes = 64 * 1024;
    constexpr int kJpegQuality = 92;
    // A stream is read up to this many packets past the first keyframe
    // while the decoder has no picture yet.
    constexpr int kPacketsAfterKeyframe = 256;

    double cpuSeconds()
    {
        timespec t {};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    }

    // The process's resident size (one grab runs per process), or 0.
    long long residentBytes() { return processResidentBytes(); }

    std::string memoryText()
    {
        return "the stream needed more memory than a grab may use (" + std::to_string(kGrabExtraBytes >> 20)
            + " MiB beside its picture)";
    }

    std::string cpuText()
    {
        char text[96];
        std::snprintf(text, sizeof text, "no picture after %.0f s of decoding: the stream is undecodable",
                      kGrabCpuSeconds);
        return text;
    }

    // What the grab is waiting for, named by a time-out's message.
    struct Watch {
        Deadline deadline;
        const char* waitingFor = "answer from the camera";
        bool timedOut = false;
        bool exiting = false;
        // What the grab has cost so far, checked now and then.
        std::chrono::steady_clock::time_point nextCheck {};
        double cpuAtStart = cpuSeconds();
        long long residentAtStart = residentBytes();
        // The deinterlacer's libraries, loaded at the first interlaced
        // picture, are not the stream's memory.
        long long librariesAtStart = filterLibraryResidentBytes();
        long long pictureBytes = 0; // the decoded picture's share, once its size is known
        bool overCpu = false;
        bool overMemory = false;
        // A live stream: its channel, asked now and then for a Stop.
        int channel = -1;
        std::uint32_t playId = 0;
        bool live = false; // frames are coming: CPU is spent by right
        bool stopped = false;
        bool channelGone = false;
        std::chrono::steady_clock::time_point nextChannelCheck {};
    };

    void checkChannel(Watch* watch)
    {
        auto now = std::chrono::steady_clock::now();
        if (watch->channel < 0 || now < watch->nextChannelCheck)
            return;
        watch->nextChannelCheck = now + std::chrono::milliseconds(20);
        media::Message m;
        std::string error;
        media::Io io = media::receiveMessage(watch->channel, &m, 0, &error);
        if (io == media::Io::Ok && m.kind == media::Kind::Stop && m.id == watch->playId)
            watch->stopped = true;
        else if (io == media::Io::Closed || io == media::Io::Garbage || io == media::Io::Failed)
            watch->channelGone = true;
    }

    bool costTooHigh(Watch* watch)
    {
        auto now = std::chrono::steady_clock::now();
        if (now < watch->nextCheck)
            return false;
        watch->nextCheck = now + std::chrono::milliseconds(20);
        if (!watch->live && cpuSeconds() - watch->cpuAtStart > kGrabCpuSeconds)
            watch->overCpu = true;
        long long resident = residentBytes() - (filterLibraryResidentBytes() - watch->librariesAtStart);
#ifdef VISTARO_SANITIZED
        // Freed memory waits in the address sanitizer's quarantine: over a
        // live stream's minutes the resident size tells nothing of it.
        if (watch->live)
            resident = 0;
#endif
        if (resident > 0 && watch->residentAtStart > 0
            && resident - watch->residentAtStart > kGrabGrowthLimit + watch->pictureBytes)
            watch->overMemory = true;
        return watch->overCpu || watch->overMemory;
    }

    int interrupted(void* opaque)
    {
        auto* watch = static_cast<Watch*>(opaque);
        if (bExit) {
            watch->exiting = true;
            return 1;
        }
        if (std::chrono::steady_clock::now() >= watch->deadline) {
            watch->timedOut = true;
            return 1;
        }
        if (costTooHigh(watch))
            return 1;
        checkChannel(watch);
        if (watch->stopped || watch->channelGone)
            return 1;
        // Pictures of a size FFmpeg refuses: no keyframe will ever decode.
        int width = 0, height = 0;
        return refusedPictureSize(&width, &height) ? 1 : 0;
    }

    // The demuxer of HLS segments that our own reader hands over: MPEG-TS or
    // MP4 only, its probing bounded, ended by the watch. *out is set on
    // success; AVERROR(ENOMEM) when nothing could be allocated.
    int openSegmentDemuxer(AVIOContext* pb, Watch& watch, AVFormatContext** out)
    {
        *out = nullptr;
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw)
            return AVERROR(ENOMEM);
        raw->pb = pb;
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        raw->interrupt_callback.callback = interrupted;
        raw->interrupt_callback.opaque = &watch;
        AVDictionary* dict = nullptr;
        av_dict_set_int(&dict, "probesize", kProbeBytes, 0);
        av_dict_set(&dict, "format_whitelist", "mpegts,mov,mp4,m4a,3gp,3g2,mj2", 0);
        watch.waitingFor = "segment read";
        int err = avformat_open_input(&raw, nullptr, nullptr, &dict);
        av_dict_free(&dict);
        if (err >= 0)
            *out = raw;
        return err;
    }

    struct Outcome {
        // Starts as a success, so a path that reports nothing counts as one. Every failure has to
        // go through fail() before its function returns.
        int result = SAVE_URL_OK;
        std::string message = "File downloaded OK";
        void fail(int code, std::string text)
        {
            result = code;
            message = std::move(text);
        }
        bool failed() const { return result != SAVE_URL_OK; }
    };

    std::string errorText(int err)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, text, sizeof text);
        return text;
    }

    // The message of a failed libavformat or libavcodec call.
    std::string failureText(int err, const Watch& watch)
    {
        if (watch.exiting)
            return "stopped: the viewer is closing";
        if (watch.overMemory || err == AVERROR(ENOMEM))
            return memoryText();
        if (watch.overCpu)
            return cpuText();
        if (watch.timedOut || err == AVERROR_EXIT)
            return std::string("no ") + watch.waitingFor + " within the time-out";
        switch (err) {
        case AVERROR_HTTP_UNAUTHORIZED:
            return "sign-in refused";
        case AVERROR_HTTP_FORBIDDEN:
            return "access forbidden (403)";
        case AVERROR_HTTP_NOT_FOUND:
            return "no such stream (404)";
        case AVERROR_HTTP_BAD_REQUEST:
            return "request refused (400)";
        case AVERROR_HTTP_OTHER_4XX:
            return "request refused by the camera (4xx)";
        case AVERROR_HTTP_SERVER_ERROR:
            return "camera server error (5xx)";
        case AVERROR(ECONNREFUSED):
            return "Could not connect";
        case AVERROR_EOF:
            return "the stream ended before a picture";
        default:
            return "stream error: " + errorText(err);
        }
    }

    // FFmpeg's free functions take the address of the pointer and set it to null. Here that is the
    // deleter's own copy, which is all a unique_ptr needs.
    struct FormatCloser {
        void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
    };
    struct CodecCloser {
        void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
    };
    struct PacketFree {
        void operator()(AVPacket* p) const { av_packet_free(&p); }
    };
    struct FrameFree {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    struct SwsFree {
        void operator()(SwsContext* s) const { sws_freeContext(s); }
    };
    using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
    using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;

    bool supportedCodec(AVCodecID id)
    {
        return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MJPEG;
    }

    // Pixels a picture may have: what the image loaders accept.
    bool sizeAllowed(long long width, long long height)
    {
        // Taking long long keeps the product from overflowing an int. Both limits are needed: a
        // very long, thin picture may have few pixels and still be refused for its side.
        return width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= Image::Max_Load_Pixels;
    }

    std::string tooLargeText(long long width, long long height)
    {
        return "stream picture too large (" + std::to_string(width) + "x" + std::to_string(height) + ", at most "
            + std::to_string(kMaxPictureSide) + " a side and " + std::to_string(Image::Max_Load_Pixels) + " pixels)";
    }

    // A size the stream announced after its description (parameter sets
    // inside it), seen by the demuxer's parser or the decoder: refused at
    // once, before the decoder spends memory on it.
    bool announcedTooLarge(const AVStream* st, const AVCodecContext* codec, Outcome* outcome)
    {
        const AVCodecParserContext* parser = av_stream_get_parser(st);
        const int sizes[][2] = {
            { parser ? parser->width : 0, parser ? parser->height : 0 },
            { st->codecpar->width, st->codecpar->height },
            { codec ? codec->width : 0, codec ? codec->height : 0 },
        };
        for (const auto& size : sizes)
            if (size[0] > 0 && size[1] > 0 && !sizeAllowed(size[0], size[1])) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, tooLargeText(size[0], size[1]));
                return true;
            }
        return false;
    }

    // The decoder takes a picture's memory through here: the size is
    // checked and the decode budget's share taken before any is allocated.
    struct FrameGate {
        int refusedWidth = 0;
        int refusedHeight = 0;
    };

    int getFrameBuffer(AVCodecContext* ctx, AVFrame* frame, int flags)
    {
        auto* gate = static_cast<FrameGate*>(ctx->opaque);
        if (!sizeAllowed(frame->width, frame->height)) {
            gate->refusedWidth = frame->width;
            gate->refusedHeight = frame->height;
            return AVERROR(EINVAL);
        }
        return avcodec_default_get_buffer2(ctx, frame, flags);
    }

    // libjpeg errors end the save, not the process.
    struct JpegError {
        // Has to stay the first member: jpegFailed() gets a pointer to the manager and casts it to
        // the whole JpegError.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    void jpegFailed(j_common_ptr info)
    {
        // libjpeg expects its error_exit not to return, so control goes back to the setjmp in
        // encodeJpeg().
        std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
    }

    // Encodes packed RGB rows as a JPEG in memory; false when libjpeg fails.
    bool encodeJpeg(const std::uint8_t* rgb, int width, int height, int stride, std::vector<unsigned char>* out)
    {
        jpeg_compress_struct info {};
        JpegError error {};
        info.err = jpeg_std_error(&error.manager);
        // Set after jpeg_std_error(), which fills in the default handler that ends the process,
        // and before jpeg_create_compress(), which can itself fail.
        error.manager.error_exit = jpegFailed;
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // setjmp gives 0 on the direct pass and 1 when jpegFailed() jumps back. It has to stand
        // before the first libjpeg call that may fail. As info starts zeroed, destroying it also
        // works when creating it was what failed.
        if (setjmp(error.jump)) {
            jpeg_destroy_compress(&info);
            std::free(buffer);
            return false;
        }
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // Needs in_color_space to be set already, and it resets the quality, so the order of these
        // calls matters.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, kJpegQuality, TRUE);
        jpeg_start_compress(&info, TRUE);
        // libjpeg advances next_scanline itself with each row written, so the loop has no counter
        // of its own.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::ptrdiff_t>(info.next_scanline) * stride);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        // The size is final only after jpeg_finish_compress(). The buffer that jpeg_mem_dest() had
        // allocated belongs to the caller, so it is copied out and freed here.
        out->assign(buffer, buffer + size);
        std::free(buffer);
        return true;
    }

    // Decoded without errors: nothing concealed, nothing missing.
    bool wholePicture(const AVFrame* frame)
    {
        // Both are needed: the first tells of errors met while decoding, the second of a frame
        // that was put out although it is damaged.
        return frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
    }

    // Converts the picture to RGB, notes its likeness and replaces the
    // download file with it as JPEG.
    void saveWholePicture(const AVFrame* frame, GrabbedPicture* out, Outcome* outcome);

    // The picture as JPEG, woven first when it is interlaced (a still
    // from a 1080i camera would show combs on anything that moved).
    void savePicture(const AVFrame* frame, GrabbedPicture* out, Outcome* outcome)
    {
        if (isInterlaced(frame)) {
            Deinterlacer deinterlacer(Deinterlacer::Kind::Still);
            std::unique_ptr<AVFrame, FrameFree> woven(av_frame_alloc());
            if (woven && deinterlacer.push(frame, AVRational { 1, 90000 })) {
                deinterlacer.finish();
                if (deinterlacer.pull(woven.get())) {
                    saveWholePicture(woven.get(), out, outcome);
                    return;
                }
            }
        }
        saveWholePicture(frame, out, outcome);
    }

    void saveWholePicture(const AVFrame* frame, GrabbedPicture* out, Outcome* outcome)
    {
        int width = frame->width;
        int height = frame->height;
        // The JPEG decoder's formats are the plain ones at full range.
        AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
        bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        static const AVPixelFormat kFullRange[][2] = {
            { AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P },
            { AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P },
            { AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P },
            { AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P },
        };
        for (const auto& pair : kFullRange)
            if (source == pair[0]) {
                source = pair[1];
                fullRange = true;
            }
        std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(width, height, source,
                                                                width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr,
                                                                nullptr, nullptr));
        if (!sws) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                          std::string("stream picture format ")
                              + (av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)) ?: "unknown")
                              + " is not supported");
            return;
        }
        // A full-range picture whose format does not say so (H.264 flags it
        // in the stream) keeps its full range.
        if (fullRange) {
            int* inv = nullptr;
            int* table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(sws.get(), &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                         &saturation)
                >= 0)
                sws_setColorspaceDetails(sws.get(), inv, 1, table, dstRange, brightness, contrast, saturation);
        }
        int stride = width * 3;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * height);
        std::uint8_t* planes[4] = { rgb.data(), nullptr, nullptr, nullptr };
        int strides[4] = { stride, 0, 0, 0 };
        sws_scale(sws.get(), frame->data, frame->linesize, 0, height, planes, strides);
        sws.reset();

        std::vector<unsigned char> jpeg;
        if (!encodeJpeg(rgb.data(), width, height, stride, &jpeg)) {
            outcome->fail(SAVE_URL_SAVE_FAILED, "the picture could not be encoded as JPEG");
            return;
        }
        out->signature = pictureSignature(rgb.data(), width, height, stride);
        out->jpeg = std::move(jpeg);
        out->width = width;
        out->height = height;
        char text[128];
        std::snprintf(text, sizeof text, "File downloaded OK (stream picture %dx%d)", width, height);
        outcome->message = text;
    }

    // Reads the stream up to its first keyframe, decodes one picture from
    // there and saves it. The format context is open; its interrupt
    // callback is bound to watch.
    void decodeFirstPicture(AVFormatContext* format, Watch& watch, GrabbedPicture* out, Outcome* outcome)
    {
        int chosen = -1;
        CodecPtr codec;
        FrameGate gate;
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
        if (!packet || !frame) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, "Out of memory");
            return;
        }
        bool intraOnly = false;
        bool sawKeyframe = false;
        int packetsSinceKeyframe = 0;
        int lastDecodeError = 0;

        auto openDecoder = [&](AVStream* st) -> bool {
            const AVCodecParameters* par = st->codecpar;
            if (par->width > 0 && par->height > 0 && !sizeAllowed(par->width, par->height)) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, tooLargeText(par->width, par->height));
                return false;
            }
            const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
            if (!decoder) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                              std::string("no decoder for stream codec ") + avcodec_get_name(par->codec_id));
                return false;
            }
            codec.reset(avcodec_alloc_context3(decoder));
            if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "Out of memory");
                return false;
            }
            // One picture: no frame threads, each of which would hold its own.
            codec->thread_count = 1;
            codec->thread_type = FF_THREAD_SLICE;
            // A picture patched up by error concealment is no picture.
            codec->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
            codec->max_pixels = Image::Max_Load_Pixels;
            codec->opaque = &gate;
            codec->get_buffer2 = getFrameBuffer;
            // The decoder's own pictures (a few references) and the
            // converted copy are the picture's share of the grab's memory.
            if (par->width > 0 && par->height > 0)
                watch.pictureBytes = static_cast<long long>(par->width) * par->height * 9;
            int err = avcodec_open2(codec.get(), decoder, nullptr);
            if (err < 0) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the stream's decoder did not start: " + errorText(err));
                return false;
            }
            return true;
        };

        // A stream whose tracks the description (or a segment's header)
        // already lists: the video one, or why there is none usable.
        auto choose = [&](bool final) -> bool {
            std::string unsupported;
            for (unsigned i = 0; i < format->nb_streams; ++i) {
                const AVCodecParameters* par = format->streams[i]->codecpar;
                if (par->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                if (supportedCodec(par->codec_id)) {
                    chosen = static_cast<int>(i);
                    // The decoder opens at the first keyframe, once the
                    // picture's size is known and found acceptable.
                    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
                    intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
                    return true;
                }
                if (unsupported.empty())
                    unsupported = avcodec_get_name(par->codec_id);
            }
            if (!unsupported.empty())
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "stream codec " + unsupported + " is not supported");
            else if (final)
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the stream has no video");
            return false;
        };

        bool lateStreams = format->ctx_flags & AVFMTCTX_NOHEADER;
        if (!choose(!lateStreams) && (outcome->failed() || !lateStreams))
            return;

        watch.waitingFor = "keyframe";
        for (;;) {
            int err = av_read_frame(format, packet.get());
            if (chosen >= 0 && announcedTooLarge(format->streams[chosen], codec.get(), outcome))
                return;
            if (err < 0) {
                if (err == AVERROR_EOF && codec && sawKeyframe && avcodec_send_packet(codec.get(), nullptr) >= 0
                    && avcodec_receive_frame(codec.get(), frame.get()) >= 0 && wholePicture(frame.get())) {
                    // The end of a segment: the picture still in the decoder.
                    savePicture(frame.get(), out, outcome);
                    return;
                }
                if (err == AVERROR_EOF && !watch.timedOut && !watch.exiting) {
                    if (chosen < 0)
                        outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the stream has no video");
                    else if (!sawKeyframe)
                        outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the stream ended before a keyframe");
                    else
                        outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                                      "no picture could be decoded"
                                          + (lastDecodeError ? " (" + errorText(lastDecodeError) + ")" : std::string()));
                } else {
                    outcome->fail(SAVE_URL_RETRIEVE_FAILED, failureText(err, watch));
                }
                return;
            }
            std::unique_ptr<AVPacket, void (*)(AVPacket*)> unref(packet.get(), av_packet_unref);
            if (chosen < 0) {
                // Tracks that come with the data (a segment without a
                // table up front): the first video packet settles it.
                if (!choose(false)) {
                    if (outcome->failed())
                        return;
                    continue;
                }
            }
            if (packet->stream_index != chosen)
                continue;
            bool key = intraOnly || (packet->flags & AV_PKT_FLAG_KEY);
            if (!sawKeyframe && !key)
                continue;
            if (key && !codec) {
                AVStream* st = format->streams[chosen];
                // The demuxer's parser has read the picture's size from the
                // parameter sets by now.
                const AVCodecParserContext* parser = av_stream_get_parser(st);
                if (parser && parser->width > 0 && parser->height > 0 && !sizeAllowed(parser->width, parser->height)) {
                    outcome->fail(SAVE_URL_RETRIEVE_FAILED, tooLargeText(parser->width, parser->height));
                    return;
                }
                if (!openDecoder(st))
                    return;
            }
            if (key && !sawKeyframe) {
                sawKeyframe = true;
                packetsSinceKeyframe = 0;
                watch.waitingFor = "picture decoded";
            }
            // A keyframe may come in several packets (one per slice): the
            // decoder gives the picture once the next one begins.
            bool restart = false;
            err = avcodec_send_packet(codec.get(), packet.get());
            if (err >= 0 || err == AVERROR(EAGAIN)) {
                err = avcodec_receive_frame(codec.get(), frame.get());
                if (err >= 0 && wholePicture(frame.get())) {
                    savePicture(frame.get(), out, outcome);
                    return;
                }
                if (err >= 0) {
                    av_frame_unref(frame.get());
                    lastDecodeError = AVERROR_INVALIDDATA;
                    restart = true;
                }
            }
            if (gate.refusedWidth > 0) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, tooLargeText(gate.refusedWidth, gate.refusedHeight));
                return;
            }
            // Parameter sets inside the stream may announce a size the
            // description did not: refused as soon as the decoder knows it.
            if (!sizeAllowed(codec->width, codec->height)) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, tooLargeText(codec->width, codec->height));
                return;
            }
            // An allowed size learnt from the stream is the picture's share.
            watch.pictureBytes
                = std::max(watch.pictureBytes, static_cast<long long>(codec->width) * codec->height * 9);
            if (watch.timedOut || watch.exiting || watch.overCpu || watch.overMemory) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, failureText(AVERROR_EXIT, watch));
                return;
            }
            if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF)
                lastDecodeError = err;
            // The keyframe gave a broken picture, or nothing for too long:
            // start afresh at the next one.
            if (!intraOnly && (restart || ++packetsSinceKeyframe > kPacketsAfterKeyframe)) {
                avcodec_flush_buffers(codec.get());
                sawKeyframe = false;
                watch.waitingFor = "keyframe";
            }
        }
    }

    int finish(Outcome outcome, std::string* message)
    {
        // A connection the guard refused is the reason, whatever libavformat
        // made of it.
        std::string refusal = connectionRefusal();
        endConnectionGuard();
        if (outcome.failed() && !refusal.empty())
            outcome.message = refusal;
        // No keyframe could come, or none be read: the stream's pictures are
        // of a size FFmpeg itself refused. That is the reason to give.
        int w = 0, h = 0;
        if (outcome.result == SAVE_URL_RETRIEVE_FAILED && refusedPictureSize(&w, &h)
            && outcome.message.compare(0, 7, "stopped") != 0)
            outcome.message = tooLargeText(w, h);
        if (message)
            *message = outcome.message;
        endLogQuota();
        return outcome.result;
    }

    // A memory buffer read through an AVIOContext (a downloaded segment).
    struct MemoryReader {
        // The bytes are borrowed: whoever owns them has to keep them until the format context is
        // closed. pos stays within 0..size, which the subtraction in readMemory() depends on.
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        std::size_t pos = 0;
    };

    int readMemory(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* r = static_cast<MemoryReader*>(opaque);
        // Gives what is left if that is less than asked for. With 1000 bytes and pos at 900, a
        // request for 4096 returns 100, and the next one the end of the file.
        std::size_t n = std::min(static_cast<std::size_t>(size), r->size - r->pos);
        // The end has to be told by AVERROR_EOF, as FFmpeg does not take 0 as the end of the data.
        if (n == 0)
            return AVERROR_EOF;
        std::memcpy(buffer, r->data + r->pos, n);
        r->pos += n;
        return static_cast<int>(n);
    }

    std::int64_t seekMemory(void* opaque, std::int64_t offset, int whence)
    {
        auto* r = static_cast<MemoryReader*>(opaque);
        // A question for the size, not a move: pos must stay where it is.
        if (whence == AVSEEK_SIZE)
            return static_cast<std::int64_t>(r->size);
        std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(r->pos)
            : whence == SEEK_END               ? static_cast<std::int64_t>(r->size)
                                               : 0;
        std::int64_t target = base + offset;
        // A target equal to the size is allowed, and the next read then reports the end. With pos
        // at 400, an offset of -100 from there gives 300, while -500 is refused and leaves pos
        // unchanged.
        if (target < 0 || target > static_cast<std::int64_t>(r->size))
            return AVERROR(EINVAL);
        r->pos = static_cast<std::size_t>(target);
        return target;
    }

    struct AvioFree {
        void operator()(AVIOContext* io) const
        {
            // The buffer is freed through the context and not through the pointer first allocated,
            // because FFmpeg may have replaced it with another. avio_context_free() does not free
            // it.
            if (io)
                av_freep(&io->buffer);
            avio_context_free(&io);
        }
    };

    int secondsLeft(Deadline deadline)
    {
        // Rounds up, so that time still left does not become a time-out of 0: 1 ms gives 1 second,
        // 1500 ms give 2, and nothing left gives 0.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() <= 0 ? 0 : static_cast<int>((left.count() + 999) / 1000);
    }

    // One HTTP fetch of an HLS playlist or segment within what is left of
    // the deadline. The user-info of the camera's URL goes along to its
    // own host only.
    bool fetchPart(const std::string& link, const WebAddress& base, const WebAddress& camera, Deadline deadline,
                   std::unique_ptr<HTTPConnection>* out, WebAddress* where, Outcome* outcome)
    {
        // A link with a scheme of its own (data:, javascript:, concat:,
        // file:) is refused by its scheme, not looked up as a path.
        std::size_t colon = link.find(':');
        if (colon != std::string::npos && colon > 0 && link.find_first_of("/?#") > colon) {
            std::string scheme = link.substr(0, colon);
            bool named = std::isalpha(static_cast<unsigned char>(scheme[0]));
            for (char c : scheme)
                named = named && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
            for (char& c : scheme)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (named && scheme != "http" && scheme != "https") {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                              "the playlist links to a " + scheme + ": address; only http and https are taken");
                return false;
            }
        }
        std::string text = resolveLocation(base, link);
        WebAddress target;
        if (!parseWebAddress(text.c_str(), &target) || (target.scheme != "http" && target.scheme != "https")) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the playlist links to an address that is not http(s)");
            return false;
        }
        if (!target.hasUserInfo && camera.hasUserInfo && target.host == camera.host && target.port == camera.port) {
            std::size_t slashes = text.find("://");
            text.insert(slashes + 3, camera.user + ":" + camera.password + "@");
        }
        int left = secondsLeft(deadline);
        if (left <= 0 || bExit) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, bExit ? "stopped: the viewer is closing" : "no segment within the time-out");
            return false;
        }
        Http_Error_Code err = HTTP_ERROR_NONE;
        auto connection = std::make_unique<HTTPConnection>(text.c_str(), nullptr, 0, 1.0f, &err);
        connection->setAllowHttpsToHttp(true);
        connection->setTimeoutSeconds(left);
        if (err != HTTP_ERROR_NONE || connection->retrieve(&err) != 0) {
            // The response's size limit, not a shortage of memory.
            outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                          err == HTTP_ERROR_OUT_OF_MEMORY
                              ? "the playlist's part is larger than "
                                  + std::to_string(HTTPConnection::kMaxResponseBytes >> 20) + " MiB"
                              : HTTPConnection::getErrorMessage(err));
            return false;
        }
        int status = connection->getStatusCode();
        if (status < 200 || status > 299) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, connection->getStatusText());
            return false;
        }
        *where = connection->getFinalAddress();
        *out = std::move(connection);
        return true;
    }

    // The same address, ignoring user-info and fragment.
    bool sameAddress(const WebAddress& a, const WebAddress& b)
    {
        return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path;
    }

} // namespace

namespace {

    // Opens an rtsp:// camera's stream (description read, tracks known),
    // within the watch's deadline.
    bool openRtsp(const char* url, Watch& watch, FormatPtr* format, Outcome* outcome)
    {
        media::StreamOptions options;
        std::string target = media::streamTarget(url, &options);
        WebAddress address;
        if (!parseWebAddress(target.c_str(), &address) || address.host.empty()) {
            outcome->fail(SAVE_URL_SETUP_FAILED, HTTPConnection::getErrorMessage(HTTP_ERROR_BAD_URL));
            return false;
        }

        // The name is looked up here, within the deadline; libavformat's own
        // lookup would wait as long as the system's resolver does.
        std::vector<HostAddress> addresses;
        LookupOutcome lookup = lookUpHost(address.host.c_str(), watch.deadline, &addresses);
        if (lookup != LookupOutcome::Found || addresses.empty()) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, lookup == LookupOutcome::TimedOut ? "no answer from the name lookup within the time-out" : HTTPConnection::getErrorMessage(HTTP_ERROR_ADDRESS));
            return false;
        }
        char numeric[INET6_ADDRSTRLEN] = {};
        const HostAddress& first = addresses.front();
        beginConnectionGuard(first.address, address.hasUserInfo, watch.deadline);
        bool v6 = first.family() == AF_INET6;
        const void* raw = v6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&first.address)->sin6_addr)
                             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&first.address)->sin_addr);
        inet_ntop(first.family(), raw, numeric, sizeof numeric);
        // The URL again, with the address in place of the name and the
        // RTSP port written out when none was given.
        std::string rest = target.substr(target.find("://") + 3);
        std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
        std::string authority = rest.substr(0, authorityEnd);
        std::string userInfo;
        std::size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            userInfo = authority.substr(0, at + 1);
            authority.erase(0, at + 1);
        }
        std::size_t close = authority.rfind(']');
        bool portWritten = authority.find(':', close == std::string::npos ? 0 : close) != std::string::npos
            && (close != std::string::npos || authority.find(':') == authority.rfind(':'));
        unsigned port = portWritten ? address.port : 554;
        std::string ffmpegUrl = "rtsp://" + userInfo + (v6 ? "[" + std::string(numeric) + "]" : std::string(numeric))
            + ":" + std::to_string(port) + (authorityEnd < rest.size() ? rest.substr(authorityEnd) : std::string("/"));

        AVFormatContext* raw_ = avformat_alloc_context();
        if (!raw_) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, "Out of memory");
            return false;
        }
        raw_->interrupt_callback.callback = interrupted;
        raw_->interrupt_callback.opaque = &watch;
        AVDictionary* dict = nullptr;
        av_dict_set(&dict, "rtsp_transport", options.udp ? "udp" : "tcp", 0);
        av_dict_set(&dict, "allowed_media_types", "video", 0);
        av_dict_set(&dict, "protocol_whitelist", "rtsp,rtp,udp,tcp", 0);
        av_dict_set_int(&dict, "probesize", kProbeBytes, 0);
        av_dict_set_int(&dict, "analyzeduration", 0, 0);
        av_dict_set(&dict, "user_agent", "Vistaro", 0);
        // Socket waits end with the deadline too (the callback is also asked).
        av_dict_set_int(&dict, "timeout", static_cast<std::int64_t>(std::max(1, secondsLeft(watch.deadline))) * 1000000, 0);
        // No reordering wait on UDP: one picture is all we take.
        av_dict_set_int(&dict, "reorder_queue_size", 0, 0);
        const AVInputFormat* rtsp = av_find_input_format("rtsp");
        int err = avformat_open_input(&raw_, ffmpegUrl.c_str(), rtsp, &dict);
        av_dict_free(&dict);
        if (err < 0) {
            // avformat_open_input freed the context.
            outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                          err == AVERROR_INVALIDDATA && !watch.overMemory && !watch.overCpu
                              ? "the camera's RTSP answer is broken (" + errorText(err) + ")"
                              : failureText(err, watch));
            return false;
        }
        format->reset(raw_);
        if ((*format)->nb_streams > kMaxTracks) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                          "the stream offers too many tracks (" + std::to_string((*format)->nb_streams) + ")");
            return false;
        }
        return true;
    }

} // namespace

int grabRtspPicture(const char* url, GrabbedPicture* out, std::string* message, Deadline deadline)
{
    routeFfmpegLog();
    beginLogQuota();
    Outcome outcome;
    if (!url || !out) {
        outcome.fail(SAVE_URL_SETUP_FAILED, HTTPConnection::getErrorMessage(HTTP_ERROR_INVALID_ARGUMENT));
        return finish(outcome, message);
    }
    Watch watch;
    watch.deadline = deadline;
    FormatPtr format;
    if (!openRtsp(url, watch, &format, &outcome))
        return finish(outcome, message);
    decodeFirstPicture(format.get(), watch, out, &outcome);
    return finish(outcome, message);
}

int grabHlsPicture(const char* cameraUrl, const std::string& playlistText, const WebAddress& playlistAddress,
                   GrabbedPicture* out, std::string* message, Deadline deadline)
{
    routeFfmpegLog();
    beginLogQuota();
    Outcome outcome;
    if (!cameraUrl || !out) {
        outcome.fail(SAVE_URL_SETUP_FAILED, HTTPConnection::getErrorMessage(HTTP_ERROR_INVALID_ARGUMENT));
        return finish(outcome, message);
    }
    WebAddress camera;
    parseWebAddress(cameraUrl, &camera);
    WebAddress base = playlistAddress;
    HlsPlaylist playlist;
    std::string error;
    if (!parseHlsPlaylist(playlistText, &playlist, &error)) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, error);
        return finish(outcome, message);
    }
    std::unique_ptr<HTTPConnection> part;
    if (playlist.master) {
        const HlsVariant* variant = chooseVariant(playlist);
        WebAddress next;
        if (!parseWebAddress(resolveLocation(base, variant->uri).c_str(), &next) || sameAddress(next, base)) {
            outcome.fail(SAVE_URL_RETRIEVE_FAILED, "the playlist points to itself");
            return finish(outcome, message);
        }
        WebAddress where;
        if (!fetchPart(variant->uri, base, camera, deadline, &part, &where, &outcome))
            return finish(outcome, message);
        std::size_t length = static_cast<std::size_t>(part->getContentLength());
        if (length > kMaxPlaylistBytes) {
            outcome.fail(SAVE_URL_RETRIEVE_FAILED, "playlist too large (" + std::to_string(length) + " bytes, at most " + std::to_string(kMaxPlaylistBytes) + ")");
            return finish(outcome, message);
        }
        std::string text(part->getContent(), length);
        if (!parseHlsPlaylist(text, &playlist, &error)) {
            outcome.fail(SAVE_URL_RETRIEVE_FAILED, error);
            return finish(outcome, message);
        }
        if (playlist.master) {
            outcome.fail(SAVE_URL_RETRIEVE_FAILED, "the stream's playlist names further playlists");
            return finish(outcome, message);
        }
        base = where;
    }
    if (playlist.encrypted) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "encrypted HLS streams are not supported");
        return finish(outcome, message);
    }
    if (playlist.byteRanges) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "HLS byte-range segments are not supported");
        return finish(outcome, message);
    }
    // The newest segment is the playlist's last.
    const std::string& newest = playlist.segments.back();
    WebAddress segmentAddress;
    if (parseWebAddress(resolveLocation(base, newest).c_str(), &segmentAddress) && sameAddress(segmentAddress, base)) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "the playlist points to itself");
        return finish(outcome, message);
    }
    std::vector<unsigned char> data;
    WebAddress where;
    if (!playlist.mapUri.empty()) {
        if (!fetchPart(playlist.mapUri, base, camera, deadline, &part, &where, &outcome))
            return finish(outcome, message);
        data.assign(part->getContent(), part->getContent() + part->getContentLength());
    }
    if (!fetchPart(newest, base, camera, deadline, &part, &where, &outcome))
        return finish(outcome, message);
    if (isPlaylistReply(nullptr, part->getContent(), static_cast<std::size_t>(part->getContentLength()))) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "the playlist points to itself (its segment is a playlist)");
        return finish(outcome, message);
    }
    // Without an initialisation section the segment is read where it was
    // received: no second copy of it.
    const unsigned char* segment = reinterpret_cast<const unsigned char*>(part->getContent());
    std::size_t segmentSize = static_cast<std::size_t>(part->getContentLength());
    if (!data.empty()) {
        data.insert(data.end(), segment, segment + segmentSize);
        part.reset();
        segment = data.data();
        segmentSize = data.size();
    }

    Watch watch;
    watch.deadline = deadline;
    MemoryReader reader { segment, segmentSize, 0 };
    constexpr int kBufferSize = 32 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    std::unique_ptr<AVIOContext, AvioFree> io(
        buffer ? avio_alloc_context(buffer, kBufferSize, 0, &reader, readMemory, nullptr, seekMemory) : nullptr);
    if (!io) {
        av_free(buffer);
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "Out of memory");
        return finish(outcome, message);
    }
    AVFormatContext* raw = nullptr;
    int err = openSegmentDemuxer(io.get(), watch, &raw);
    if (err < 0) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, err == AVERROR(ENOMEM) ? "Out of memory" : err == AVERROR_INVALIDDATA ? "the newest segment is no MPEG-TS or MP4 video"
                                                                                                                     : failureText(err, watch));
        return finish(outcome, message);
    }
    FormatPtr format(raw);
    decodeFirstPicture(format.get(), watch, out, &outcome);
    format.reset();
    return finish(outcome, message);
}

namespace {

    // A live HLS stream read as one stream: the media playlist is reloaded
    // as its window slides and each new segment's bytes follow the last
    // one's into a single demuxer, so the stream's time stamps run on across
    // segments. Every fetch goes through fetchPart (schemes, sign-in to its
    // own host, redirects, size limits); the segments come in a burst, so
    // playing paces the frames to their time stamps (paceFrame).
    class HlsLiveSource {
    public:
        HlsLiveSource(const char* cameraUrl, Watch& watch)
            : m_cameraUrl(cameraUrl)
            , m_watch(watch)
        {
            parseWebAddress(cameraUrl, &m_camera);
        }

        // The playlist read (a master's variant chosen) and the segments to
        // begin with queued: the one before the newest, so that the next is
        // there as it is needed.
        bool open(Outcome* outcome)
        {
            m_mediaLink = m_cameraUrl;
            m_mediaBase = m_camera;
            HlsPlaylist playlist;
            WebAddress where;
            if (!fetchPlaylist(&playlist, &where, outcome))
                return false;
            if (playlist.master) {
                const HlsVariant* variant = chooseVariant(playlist);
                WebAddress next;
                if (!parseWebAddress(resolveLocation(where, variant->uri).c_str(), &next) || sameAddress(next, where)) {
                    outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the playlist points to itself");
                    return false;
                }
                m_mediaLink = variant->uri;
                m_mediaBase = where;
                if (!fetchPlaylist(&playlist, &where, outcome))
                    return false;
                if (playlist.master) {
                    outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the stream's playlist names further playlists");
                    return false;
                }
            }
            if (!take(playlist, where, true, outcome))
                return false;
            m_lastNew = std::chrono::steady_clock::now();
            return true;
        }

        // The demuxer's read callback.
        static int read(void* opaque, std::uint8_t* buffer, int size)
        {
            auto* self = static_cast<HlsLiveSource*>(opaque);
            if (interrupted(&self->m_watch))
                return AVERROR_EXIT;
            while (self->m_pos >= self->m_size) {
                if (!self->nextSegment())
                    return self->m_ended ? AVERROR_EOF : AVERROR_EXIT;
            }
            std::size_t n = std::min(static_cast<std::size_t>(size), self->m_size - self->m_pos);
            std::memcpy(buffer, self->m_part->getContent() + self->m_pos, n);
            self->m_pos += n;
            return static_cast<int>(n);
        }

        bool failed() const { return m_failure.failed(); }
        const Outcome& failure() const { return m_failure; }
        // The bytes a segment holds in memory, for the memory bound.
        long long bufferBytes() const { return static_cast<long long>(m_size); }

        // Waits until the frame of time stamp pts is due (the first frame
        // sets the clock); true when it is shown now, false on a stop. A
        // time stamp that goes back or leaps ahead starts the clock again
        // and says so in *discontinuity.
        bool paceFrame(std::int64_t ptsMicros, bool* discontinuity)
        {
            auto now = std::chrono::steady_clock::now();
            if (ptsMicros == media::kNoTime)
                return true;
            bool jump = m_lastPts != media::kNoTime
                && (ptsMicros <= m_lastPts || ptsMicros > m_lastPts + kLeapMicros);
            m_lastPts = ptsMicros;
            if (m_clockPts == media::kNoTime || jump) {
                *discontinuity = *discontinuity || jump;
                m_clockPts = ptsMicros;
                m_clockAt = now;
                return true;
            }
            auto due = m_clockAt + std::chrono::microseconds(ptsMicros - m_clockPts);
            // Far behind (a slow fetch): the clock starts again here rather
            // than the frames rushing to catch up.
            if (now > due + std::chrono::milliseconds(500)) {
                m_clockPts = ptsMicros;
                m_clockAt = now;
                return true;
            }
            return waitUntil(due);
        }

    private:
        static constexpr std::int64_t kLeapMicros = 2'000'000;

        Deadline fetchDeadline() const
        {
            return m_watch.live ? std::chrono::steady_clock::now() + kFetchTime : m_watch.deadline;
        }

        // Sleeps until t in short steps, answering a stop; false on one.
        bool waitUntil(std::chrono::steady_clock::time_point t)
        {
            for (;;) {
                if (bExit) {
                    m_watch.exiting = true;
                    return false;
                }
                checkChannel(&m_watch);
                if (m_watch.stopped || m_watch.channelGone)
                    return false;
                auto now = std::chrono::steady_clock::now();
                // Opening: the first frame is due by the deadline.
                if (!m_watch.live && now >= m_watch.deadline) {
                    m_watch.timedOut = true;
                    m_failure.fail(SAVE_URL_RETRIEVE_FAILED, m_segmentsRead > 0 ? "no picture in the stream's segments within the time-out" : "no new segment within the time-out");
                    return false;
                }
                if (now >= t)
                    return true;
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(t - now, std::chrono::milliseconds(20)));
            }
        }

        bool fetchPlaylist(HlsPlaylist* playlist, WebAddress* where, Outcome* outcome)
        {
            std::unique_ptr<HTTPConnection> part;
            std::optional<QuietLog> quiet;
            if (m_watch.live)
                quiet.emplace();
            if (!fetchPart(m_mediaLink, m_mediaBase, m_camera, fetchDeadline(), &part, where, outcome))
                return false;
            std::size_t length = static_cast<std::size_t>(std::max(0, part->getContentLength()));
            if (length > kMaxPlaylistBytes) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "playlist too large (" + std::to_string(length) + " bytes, at most " + std::to_string(kMaxPlaylistBytes) + ")");
                return false;
            }
            if (!isPlaylistReply(part->getHeaderValue("content-type"), part->getContent(), length)) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "the camera's answer is no HLS playlist");
                return false;
            }
            std::string error;
            if (!parseHlsPlaylist(std::string(part->getContent(), length), playlist, &error)) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, error);
                return false;
            }
            return true;
        }

        // Queues the playlist's segments not read yet.
        bool take(const HlsPlaylist& playlist, const WebAddress& where, bool first, Outcome* outcome)
        {
            if (playlist.encrypted) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "encrypted HLS streams are not supported");
                return false;
            }
            if (playlist.byteRanges) {
                outcome->fail(SAVE_URL_RETRIEVE_FAILED, "HLS byte-range segments are not supported");
                return false;
            }
            m_segmentBase = where;
            m_targetSeconds = playlist.targetDuration > 0 ? playlist.targetDuration : 2.0;
            m_endList = playlist.endList;
            if (first)
                m_mapUri = playlist.mapUri;
            long long count = static_cast<long long>(playlist.segments.size());
            long long newest = playlist.mediaSequence + count - 1;
            // First, fallen out of the window, or numbered afresh (the
            // camera started again): play on from the one before the newest.
            if (first || m_next < playlist.mediaSequence || m_next > newest + 1)
                m_next = std::max(playlist.mediaSequence, newest - 1);
            bool added = false;
            for (long long n = m_next; n <= newest; ++n) {
                m_queue.push_back(playlist.segments[static_cast<std::size_t>(n - playlist.mediaSequence)]);
                added = true;
            }
            m_next = newest + 1;
            if (added)
                m_lastNew = std::chrono::steady_clock::now();
            return true;
        }

        // The next segment's bytes in m_data, the playlist reloaded as
        // needed; false at the end, on a stop or a failure.
        bool nextSegment()
        {
            m_pos = 0;
            m_size = 0;
            m_part.reset();
            for (;;) {
                if (m_watch.stopped || m_watch.channelGone || bExit)
                    return false;
                if (!m_mapUri.empty()) {
                    std::string map = m_mapUri;
                    m_mapUri.clear();
                    return fetchSegment(map);
                }
                if (!m_queue.empty()) {
                    std::string link = m_queue.front();
                    m_queue.pop_front();
                    return fetchSegment(link);
                }
                if (m_endList) {
                    m_ended = true;
                    return false;
                }
                auto stallAfter = std::max<std::chrono::steady_clock::duration>(
                    kLiveNoSegment, std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(3 * m_targetSeconds)));
                if (std::chrono::steady_clock::now() - m_lastNew > stallAfter) {
                    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stallAfter).count();
                    m_failure.fail(SAVE_URL_RETRIEVE_FAILED,
                                   "the stream stalled (no new segment for " + std::to_string(seconds) + " s)");
                    return false;
                }
                // A playlist that has not changed is asked again after half
                // its target duration.
                auto half = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(std::clamp(m_targetSeconds / 2, 0.1, 5.0)));
                if (m_loadedAt != std::chrono::steady_clock::time_point {} && !waitUntil(m_loadedAt + half))
                    return false;
                HlsPlaylist playlist;
                WebAddress where;
                m_loadedAt = std::chrono::steady_clock::now();
                if (!fetchPlaylist(&playlist, &where, &m_failure))
                    return false;
                if (playlist.master) {
                    m_failure.fail(SAVE_URL_RETRIEVE_FAILED, "the stream's playlist names further playlists");
                    return false;
                }
                if (!take(playlist, where, false, &m_failure))
                    return false;
            }
        }

        bool fetchSegment(const std::string& link)
        {
            WebAddress segmentAddress;
            if (parseWebAddress(resolveLocation(m_segmentBase, link).c_str(), &segmentAddress)
                && sameAddress(segmentAddress, m_segmentBase)) {
                m_failure.fail(SAVE_URL_RETRIEVE_FAILED, "the playlist points to itself");
                return false;
            }
            std::unique_ptr<HTTPConnection> part;
            WebAddress where;
            std::optional<QuietLog> quiet;
            if (m_watch.live)
                quiet.emplace();
            if (!fetchPart(link, m_segmentBase, m_camera, fetchDeadline(), &part, &where, &m_failure))
                return false;
            std::size_t length = static_cast<std::size_t>(std::max(0, part->getContentLength()));
            if (isPlaylistReply(nullptr, part->getContent(), length)) {
                m_failure.fail(SAVE_URL_RETRIEVE_FAILED, "the playlist points to itself (its segment is a playlist)");
                return false;
            }
            // Read where it was received: no second copy of it.
            ++m_segmentsRead;
            m_part = std::move(part);
            m_size = length;
            m_watch.pictureBytes = std::max(m_watch.pictureBytes, m_basePictureBytes + bufferBytes());
            return true;
        }

    public:
        // The stream's share beside the segment being read.
        long long m_basePictureBytes = 0;

    private:
        // A segment's fetch while playing; the stall is told by frames.
        static constexpr auto kFetchTime = std::chrono::seconds(10);
        static constexpr auto kLiveNoSegment = std::chrono::seconds(10);

        std::string m_cameraUrl;
        Watch& m_watch;
        WebAddress m_camera;
        std::string m_mediaLink; // the media playlist: the camera's URL, or a master's variant
        WebAddress m_mediaBase;
        WebAddress m_segmentBase; // where the media playlist was read from
        std::string m_mapUri; // an initialisation section still to read
        std::deque<std::string> m_queue;
        long long m_next = 0;
        double m_targetSeconds = 2.0;
        bool m_endList = false;
        bool m_ended = false;
        Outcome m_failure;
        std::chrono::steady_clock::time_point m_loadedAt {};
        std::chrono::steady_clock::time_point m_lastNew {};
        std::unique_ptr<HTTPConnection> m_part; // the segment being read
        std::size_t m_size = 0;
        std::size_t m_pos = 0;
        std::size_t m_segmentsRead = 0;
        std::int64_t m_lastPts = media::kNoTime;
        std::int64_t m_clockPts = media::kNoTime;
        std::chrono::steady_clock::time_point m_clockAt {};
    };

    // Opens a live HLS camera: its playlist read, the demuxer on its
    // segments and the stream's tracks known, within the watch's deadline.
    bool openHlsLive(HlsLiveSource& source, std::unique_ptr<AVIOContext, AvioFree>* io, FormatPtr* format,
                     Watch& watch, Outcome* outcome)
    {
        if (!source.open(outcome))
            return false;
        constexpr int kBufferSize = 32 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        io->reset(buffer ? avio_alloc_context(buffer, kBufferSize, 0, &source, HlsLiveSource::read, nullptr, nullptr)
                         : nullptr);
        if (!*io) {
            av_free(buffer);
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, "Out of memory");
            return false;
        }
        AVFormatContext* raw = nullptr;
        int err = openSegmentDemuxer(io->get(), watch, &raw);
        if (err < 0) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, source.failed() ? source.failure().message : err == AVERROR(ENOMEM) ? "Out of memory"
                              : err == AVERROR_INVALIDDATA                                                              ? "the stream's segments are no MPEG-TS or MP4 video"
                                                                                                                        : failureText(err, watch));
            return false;
        }
        format->reset(raw);
        // A transport stream names its tracks as they come: the first
        // pictures tell their size.
        (*format)->probesize = 4 * 1024 * 1024;
        (*format)->max_analyze_duration = 2 * AV_TIME_BASE;
        err = avformat_find_stream_info(format->get(), nullptr);
        if (err < 0 || source.failed()) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED, source.failed() ? source.failure().message : failureText(err, watch));
            return false;
        }
        if ((*format)->nb_streams > kMaxTracks) {
            outcome->fail(SAVE_URL_RETRIEVE_FAILED,
                          "the stream offers too many tracks (" + std::to_string((*format)->nb_streams) + ")");
            return false;
        }
        return true;
    }

} // namespace

namespace {

    // The size a frame is shown at in the ring: the stream's, or scaled
    // down to fit, keeping its shape; even sides.
    void fitInto(int width, int height, std::uint32_t maxWidth, std::uint32_t maxHeight, int* w, int* h)
    {
        double scale = std::min({ 1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height });
        *w = std::max(2, static_cast<int>(width * scale) & ~1);
        *h = std::max(2, static_cast<int>(height * scale) & ~1);
    }

    struct RingMap {
        media::RingHeader* header = nullptr;
        std::size_t size = 0;
        ~RingMap()
        {
            if (header)
                ::munmap(header, size);
        }
    };

    bool mapRing(int fd, RingMap* map)
    {
        int seals = ::fcntl(fd, F_GET_SEALS);
        struct stat st { };
        if (seals < 0 || !(seals & F_SEAL_SHRINK) || ::fstat(fd, &st) != 0 || st.st_size <= 0)
            return false;
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return false;
        map->header = static_cast<media::RingHeader*>(p);
        map->size = static_cast<std::size_t>(st.st_size);
        return media::ringHeaderValid(map->header, map->size);
    }

    // A live stream gives up when no packet came for this long.
    constexpr auto kLiveStall = std::chrono::seconds(10);

} // namespace

void playLive(int fd, media::Message& request, Deadline openDeadline)
{
    routeFfmpegLog();
    beginLogQuota();
    Outcome outcome;
    RingMap ring;
    Watch watch;
    watch.deadline = openDeadline;
    watch.channel = fd;
    watch.playId = request.id;
    auto end = [&]() {
        std::string refusal = connectionRefusal();
        if (outcome.failed() && !refusal.empty())
            outcome.message = refusal;
        if (watch.stopped)
            outcome = Outcome { SAVE_URL_OK, "stopped" };
        else if (watch.channelGone)
            return;
        if (ring.header) {
            std::snprintf(ring.header->message, sizeof ring.header->message, "%s", outcome.message.c_str());
            ring.header->resultCode = outcome.result;
            ring.header->state.store(static_cast<std::uint32_t>(outcome.failed() ? media::RingState::Failed
                                                                                 : media::RingState::Ended),
                                     std::memory_order_release);
        }
        media::Message ended(media::Kind::PlayEnded, request.id);
        ended.setInt(media::Field::Result, outcome.result);
        std::string text = outcome.message.substr(0, media::kMaxTextBytes);
        ended.setText(media::Field::Message, text);
        media::sendMessage(fd, ended);
        endConnectionGuard();
        endLogQuota();
    };
    const std::string* url = request.text(media::Field::Url);
    if (!url || request.attachment() < 0 || !mapRing(request.attachment(), &ring)) {
        outcome.fail(SAVE_URL_SETUP_FAILED, HTTPConnection::getErrorMessage(HTTP_ERROR_INVALID_ARGUMENT));
        return end();
    }
    bool rtsp = media::isStreamUrl(url->c_str());
    WebAddress address;
    if (!rtsp && (!parseWebAddress(url->c_str(), &address) || (address.scheme != "http" && address.scheme != "https"))) {
        outcome.fail(SAVE_URL_SETUP_FAILED, "live view plays rtsp:// and HLS (http, https) cameras only");
        return end();
    }
    // Declared before the demuxer that reads through them.
    std::unique_ptr<HlsLiveSource> hls;
    std::unique_ptr<AVIOContext, AvioFree> hlsIo;
    FormatPtr format;
    if (rtsp) {
        if (!openRtsp(url->c_str(), watch, &format, &outcome))
            return end();
    } else {
        hls = std::make_unique<HlsLiveSource>(url->c_str(), watch);
        if (!openHlsLive(*hls, &hlsIo, &format, watch, &outcome))
            return end();
    }
    int chosen = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && supportedCodec(par->codec_id)) {
            chosen = static_cast<int>(i);
            break;
        }
    }
    if (chosen < 0) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "the stream has no video it can show");
        return end();
    }
    AVStream* st = format->streams[chosen];
    const AVCodecParameters* par = st->codecpar;
    if (par->width > 0 && par->height > 0 && !sizeAllowed(par->width, par->height)) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, tooLargeText(par->width, par->height));
        return end();
    }
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    CodecPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    FrameGate gate;
    if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "Out of memory");
        return end();
    }
    // One decoder thread, no frame threads (each would hold pictures of its
    // own): FFmpeg's frame threading would also refuse the size gate below.
    codec->thread_count = 1;
    codec->thread_type = FF_THREAD_SLICE;
    codec->max_pixels = Image::Max_Load_Pixels;
    // The ring's pages, written at every frame, and the decoder's pictures
    // are a live stream's share beside its bound.
    watch.pictureBytes = static_cast<long long>(ring.size)
        + static_cast<long long>(std::max(par->width, 0)) * std::max(par->height, 0) * 9;
    if (hls) {
        hls->m_basePictureBytes = watch.pictureBytes;
        watch.pictureBytes += hls->bufferBytes();
    }
    codec->opaque = &gate;
    codec->get_buffer2 = getFrameBuffer;
    if (int err = avcodec_open2(codec.get(), decoder, nullptr); err < 0) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "the stream's decoder did not start: " + errorText(err));
        return end();
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    SwsContext* sws = nullptr;
    std::unique_ptr<SwsContext, SwsFree> swsOwner;
    media::RingHeader* header = ring.header;
    std::uint64_t sequence = header->published.load();
    bool started = false;
    bool discontinuity = true;
    Deinterlacer deinterlacer(Deinterlacer::Kind::Live);
    std::unique_ptr<AVFrame, FrameFree> woven(av_frame_alloc());
    if (!packet || !frame || !woven) {
        outcome.fail(SAVE_URL_RETRIEVE_FAILED, "Out of memory");
        return end();
    }
    // One whole frame into the ring's next slot, and word of it.
    auto publish = [&](AVFrame* f) {
        int w = 0, h = 0;
        fitInto(f->width, f->height, header->maxWidth, header->maxHeight, &w, &h);
        // Video-range 4:2:0 at the ring's size (most cameras, full screen)
        // is copied as it is: no scaler, whose context alone holds about
        // 0.6 MiB at 1080p.
        bool asItIs = f->format == AV_PIX_FMT_YUV420P && f->color_range != AVCOL_RANGE_JPEG && f->width == w
            && f->height == h;
        if (asItIs) {
            swsOwner.reset();
            sws = nullptr;
        } else {
            sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            swsOwner.release();
            swsOwner.reset(sws);
            if (!sws) {
                outcome.fail(SAVE_URL_RETRIEVE_FAILED, "stream picture format is not supported");
                return;
            }
        }
        std::int64_t pts = f->best_effort_timestamp;
        std::int64_t ptsMicros = pts == AV_NOPTS_VALUE ? media::kNoTime : av_rescale_q(pts, st->time_base, AVRational { 1, 1000000 });
        // Segments come in a burst: their frames go out at their times.
        if (hls && !hls->paceFrame(ptsMicros, &discontinuity))
            return;
        std::uint64_t n = ++sequence;
        media::FrameSlot* slot = media::ringSlot(header, n);
        slot->lock.store(2 * n + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        if (!media::layOutFrame(header, slot, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h))) {
            outcome.fail(SAVE_URL_RETRIEVE_FAILED, "the frame ring is too small");
            return;
        }
        auto* base = reinterpret_cast<std::uint8_t*>(slot);
        std::uint8_t* planes[4] = { base + slot->offsets[0], base + slot->offsets[1], base + slot->offsets[2], nullptr };
        int strides[4] = { static_cast<int>(slot->strides[0]), static_cast<int>(slot->strides[1]),
                           static_cast<int>(slot->strides[2]), 0 };
        if (asItIs) {
            for (int p = 0; p < 3; ++p)
                av_image_copy_plane(planes[p], strides[p], f->data[p], f->linesize[p], p == 0 ? w : (w + 1) / 2,
                                    p == 0 ? h : (h + 1) / 2);
        } else {
            sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
        }
        slot->sequence = n;
        slot->ptsMicros = ptsMicros;
        slot->decodedAtNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
        slot->flags = (f->key_frame ? media::kFrameKey : 0u)
            | (discontinuity ? media::kFrameDiscontinuity : 0u);
        discontinuity = false;
        slot->lock.store(2 * n, std::memory_order_release);
        header->published.store(n, std::memory_order_release);
        if (!started) {
            started = true;
            watch.live = true;
            watch.deadline = std::chrono::steady_clock::now() + kLiveStall;
            header->streamWidth = static_cast<std::uint32_t>(f->width);
            header->streamHeight = static_cast<std::uint32_t>(f->height);
            header->state.store(static_cast<std::uint32_t>(media::RingState::Playing), std::memory_order_release);
            media::Message playing(media::Kind::PlayStarted, request.id);
            playing.setInt(media::Field::Width, f->width);
            playing.setInt(media::Field::Height, f->height);
            media::sendMessage(fd, playing);
        }
        media::Message ready(media::Kind::FrameReady, request.id);
        ready.setInt(media::Field::Sequence, static_cast<std::int64_t>(n));
        media::sendMessage(fd, ready, true);
    };
    watch.waitingFor = "picture decoded";
    for (;;) {
        int err = av_read_frame(format.get(), packet.get());
        if (err < 0 && hls && hls->failed()) {
            outcome = hls->failure();
            break;
        }
        if (err < 0) {
            if (err == AVERROR_EOF && !watch.timedOut && !watch.stopped && !watch.channelGone)
                outcome = Outcome { SAVE_URL_OK, "the stream ended" };
            else if (!watch.stopped && !watch.channelGone)
                outcome.fail(SAVE_URL_RETRIEVE_FAILED,
                             started && watch.timedOut ? "the stream stalled (no data for 10 s)" : failureText(err, watch));
            break;
        }
        std::unique_ptr<AVPacket, void (*)(AVPacket*)> unref(packet.get(), av_packet_unref);
        if (packet->stream_index != chosen)
            continue;
        if (started)
            watch.deadline = std::chrono::steady_clock::now() + kLiveStall;
        err = avcodec_send_packet(codec.get(), packet.get());
        if (sizeAllowed(codec->width, codec->height))
            watch.pictureBytes = std::max(watch.pictureBytes, static_cast<long long>(ring.size) + static_cast<long long>(codec->width) * codec->height * 9);
        if (gate.refusedWidth > 0) {
            outcome.fail(SAVE_URL_RETRIEVE_FAILED, tooLargeText(gate.refusedWidth, gate.refusedHeight));
            break;
        }
        while (err >= 0 || err == AVERROR(EAGAIN)) {
            err = avcodec_receive_frame(codec.get(), frame.get());
            if (err < 0)
                break;
            std::unique_ptr<AVFrame, void (*)(AVFrame*)> frameUnref(frame.get(), av_frame_unref);
            if (!wholePicture(frame.get()))
                continue;
            // Interlaced pictures are woven into frames first; the
            // deinterlacer gives them back one for one, a frame later.
            if (isInterlaced(frame.get()) && deinterlacer.push(frame.get(), st->time_base)) {
                while (!outcome.failed() && deinterlacer.pull(woven.get()))
                    publish(woven.get());
            } else {
                publish(frame.get());
            }
            if (outcome.failed())
                break;
        }
        if (outcome.failed())
            break;
        if (watch.stopped || watch.channelGone)
            break;
    }
    end();
}

} // namespace stream
