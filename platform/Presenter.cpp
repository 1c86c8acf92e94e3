#include "platform/Presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/CascadeBitmap.h"
#include "platform/CascadeScreen.h"
#include "platform/DisplayDevice.h"
#include "platform/HiddenFrameHold.h"
#include "platform/LiveLayer.h"
#include "platform/PlatformConfig.h"
#include "platform/PlatformLog.h"
#include "platform/PngFile.h"
#include "platform/SoftwareFrame.h"
#include "platform/VideoLayer.h"

namespace {

struct TextureCloser {
    void operator()(SDL_Texture* t) const
    {
        if (t) SDL_DestroyTexture(t);
    }
};
struct SurfaceCloser {
    void operator()(SDL_Surface* s) const
    {
        if (s) SDL_FreeSurface(s);
    }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureCloser>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceCloser>;

// Output pixels to render pixels: r = offset + o * scale.
struct Mapping {
    double ox = 0, oy = 0, sx = 1, sy = 1;
    SDL_FRect map(const CascadeRect& r) const
    {
        return SDL_FRect { float(ox + r.x * sx), float(oy + r.y * sy), float(r.w * sx), float(r.h * sy) };
    }
    SDL_Rect mapWhole(const CascadeRect& r) const
    {
        SDL_FRect f = map(r);
        int x0 = int(f.x + 0.5f), y0 = int(f.y + 0.5f);
        int x1 = int(f.x + f.w + 0.5f), y1 = int(f.y + f.h + 0.5f);
        return SDL_Rect { x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0) };
    }
};

CascadeRect intersect(const CascadeRect& a, const CascadeRect& b)
{
    long x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    long x1 = std::min(a.x + long(a.w), b.x + long(b.w));
    long y1 = std::min(a.y + long(a.h), b.y + long(b.h));
    if (x1 <= x0 || y1 <= y0) return CascadeRect();
    return CascadeRect(x0, y0, (unsigned long)(x1 - x0), (unsigned long)(y1 - y0));
}

} // namespace

struct Presenter::Impl {
    SDL_Window* window = nullptr;
    // Without a GPU the frame is drawn straight into the window's
    // framebuffer (direct); otherwise a renderer composes textures.
    bool direct = false;
    SDL_Renderer* renderer = nullptr;
    TexturePtr plane;
    CascadeDims planeDims;
    // Direct drawing reads the plane where it is painted.
    const CascadeBitmap* planeBitmap = nullptr;
    std::vector<software_frame::Span> planeSpans;
    TexturePtr video;
    CascadeDims videoTextureDims;
    std::uint64_t videoGeneration = ~0ull;
    video_layer::Frame frame;
    HiddenFrameHold hiddenHold;

    // The live cells on show, and with a renderer their textures.
    struct LiveTextures {
        TexturePtr video;
        unsigned width = 0, height = 0;
        live_layer::Colour colour = live_layer::Colour::Bt601;
        const live_layer::Image* uploaded = nullptr;
        TexturePtr caption;
        const live_layer::Caption* captionUploaded = nullptr;
        TexturePtr urlCaption;
        const live_layer::Caption* urlCaptionUploaded = nullptr;
    };
    std::vector<std::pair<int, live_layer::Cell>> live;
    std::uint64_t liveGeneration = ~0ull;
    std::map<int, LiveTextures> liveTextures;
    std::map<int, const live_layer::Image*> liveCounted; // the frame last counted per cell

    // Takes the live cells on show and counts the frames new to the screen.
    void syncLive()
    {
        std::uint64_t generation;
        auto latest = live_layer::current(generation);
        if (generation == liveGeneration) return;
        liveGeneration = generation;
        live = std::move(latest);
        std::map<int, const live_layer::Image*> counted;
        std::uint64_t fresh = 0;
        for (auto& [cell, content] : live) {
            const live_layer::Image* image = content.image.get();
            auto before = liveCounted.find(cell);
            if (image && (before == liveCounted.end() || before->second != image)) ++fresh;
            counted[cell] = image;
        }
        liveCounted = std::move(counted);
        live_layer::countPresented(fresh);
        if (direct) return;
        for (auto it = liveTextures.begin(); it != liveTextures.end();) {
            bool shown = std::any_of(live.begin(), live.end(), [&](const auto& c) { return c.first == it->first; });
            it = shown ? std::next(it) : liveTextures.erase(it);
        }
        for (auto& [cell, content] : live)
            uploadLive(liveTextures[cell], content);
    }

    void uploadLive(LiveTextures& t, const live_layer::Cell& content)
    {
        const live_layer::Image* image = content.image.get();
        if (image && image != t.uploaded) {
            if (!t.video || t.width != image->width || t.height != image->height || t.colour != image->colour) {
                SDL_SetYUVConversionMode(image->colour == live_layer::Colour::Full        ? SDL_YUV_CONVERSION_JPEG
                                             : image->colour == live_layer::Colour::Bt709 ? SDL_YUV_CONVERSION_BT709
                                                                                          : SDL_YUV_CONVERSION_BT601);
                t.video.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, int(image->width), int(image->height)));
                t.width = image->width;
                t.height = image->height;
                t.colour = image->colour;
                if (!t.video) platform_log::write("live texture %ux%u failed: %s", image->width, image->height, SDL_GetError());
            }
            if (t.video)
                SDL_UpdateYUVTexture(t.video.get(), nullptr, image->y(), int(image->yPitch), image->u(), int(image->cPitch), image->v(), int(image->cPitch));
            t.uploaded = image;
        }
        uploadCaption(content.caption.get(), t.caption, t.captionUploaded);
        uploadCaption(content.urlCaption.get(), t.urlCaption, t.urlCaptionUploaded);
    }

    void uploadCaption(const live_layer::Caption* caption, TexturePtr& texture, const live_layer::Caption*& uploaded)
    {
        if (caption == uploaded)
            return;
        texture.reset();
        if (caption && caption->width && caption->height) {
            texture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, int(caption->width), int(caption->height)));
            if (texture) {
                SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
                SDL_UpdateTexture(texture.get(), nullptr, caption->pixels.data(), int(caption->width * 4));
            }
        }
        uploaded = caption;
    }

    // Where a live cell's frame goes through m (letterboxed in its cell
    // when it keeps the aspect), inside the output area.
    static bool livePlace(const live_layer::Cell& c, const Mapping& m, const CascadeRect& outputArea, SDL_FRect& dst, SDL_Rect& clip)
    {
        if (!c.image) return false;
        CascadeRect dest = c.dest;
        if (c.keepAspect) {
            CascadeRect fit = platform_config::letterbox(CascadeDims(c.image->width, c.image->height), CascadeDims(dest.w, dest.h));
            dest = CascadeRect(dest.x + fit.x, dest.y + fit.y, fit.w, fit.h);
        }
        CascadeRect visible = intersect(c.dest, outputArea);
        if (visible.IsEmpty()) return false;
        clip = m.mapWhole(visible);
        dst = m.map(dest);
        return true;
    }

    // True when a live cell covers the whole output area: the frame under
    // it need not be drawn.
    bool liveCoversOutput(const CascadeRect& outputArea) const
    {
        for (auto& [cell, c] : live) {
            if (!c.image) continue;
            CascadeRect v = intersect(c.dest, outputArea);
            if (v.x == outputArea.x && v.y == outputArea.y && v.w == outputArea.w && v.h == outputArea.h) return true;
        }
        return false;
    }

    void drawLive(const Mapping& m, const CascadeRect& outputArea)
    {
        for (auto& [cell, c] : live) {
            auto t = liveTextures.find(cell);
            SDL_FRect dst;
            SDL_Rect clip;
            if (t == liveTextures.end() || !livePlace(c, m, outputArea, dst, clip)) continue;
            SDL_RenderSetClipRect(renderer, &clip);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderFillRect(renderer, &clip);
            if (t->second.video) SDL_RenderCopyF(renderer, t->second.video.get(), nullptr, &dst);
            if (t->second.caption) {
                SDL_FRect at = m.map(c.captionDest);
                SDL_RenderCopyF(renderer, t->second.caption.get(), nullptr, &at);
            }
            if (t->second.urlCaption) {
                SDL_FRect at = m.map(c.urlCaptionDest);
                SDL_RenderCopyF(renderer, t->second.urlCaption.get(), nullptr, &at);
            }
            SDL_RenderSetClipRect(renderer, nullptr);
        }
    }

    void drawLiveDirect(const software_frame::Target& target, const Mapping& m, const CascadeRect& outputArea) const
    {
        using namespace software_frame;
        for (auto& [cell, c] : live) {
            SDL_FRect dst;
            SDL_Rect clip;
            if (!livePlace(c, m, outputArea, dst, clip)) continue;
            const live_layer::Image& image = *c.image;
            Video420 v { image.y(), image.u(), image.v(), image.yPitch, image.cPitch, image.width, image.height,
                         image.colour == live_layer::Colour::Full        ? Matrix::Full
                             : image.colour == live_layer::Colour::Bt709 ? Matrix::Bt709
                                                                         : Matrix::Bt601 };
            Box cellBox { clip.x, clip.y, clip.w, clip.h };
            Box covered = software_frame::drawVideo(target, v, Place { dst.x, dst.y, dst.w, dst.h }, cellBox);
            clearAround(target, cellBox, covered);
            auto blendCaption = [&](const live_layer::Caption* caption, const CascadeRect& where) {
                if (!caption || !caption->width || !caption->height)
                    return;
                Plane plane { caption->pixels.data(), caption->width, caption->height };
                std::vector<Span> spans;
                findSpans(plane, spans);
                SDL_FRect at = m.map(where);
                blendPlane(target, plane, spans, Place { at.x, at.y, at.w, at.h });
            };
            blendCaption(c.caption.get(), c.captionDest);
            blendCaption(c.urlCaption.get(), c.urlCaptionDest);
        }
    }

    // True while a hide that may be followed at once by the next frame
    // waits; the loop presents again, as the generation has not been taken.
    bool holdingHidden()
    {
        std::uint64_t generation;
        video_layer::Frame latest = video_layer::current(generation);
        bool changed = generation != videoGeneration;
        return hiddenHold.hold(frame.block != nullptr, changed && !latest.block, SDL_GetTicks());
    }

    // Takes the frame on show; a renderer also gets it into its texture.
    void syncVideo()
    {
        std::uint64_t generation;
        video_layer::Frame latest = video_layer::current(generation);
        if (generation == videoGeneration) return;
        videoGeneration = generation;
        frame = latest;
        if (!frame.block || direct) return;
        // 4:2:2 textures need an even width; an odd frame gets one spare column.
        CascadeDims dims((frame.source.w + 1) & ~1ul, frame.source.h);
        if (!video || !(dims == videoTextureDims)) {
            // The frames carry JPEG's full-range YCbCr, not video-range
            // BT.601; SDL takes the mode when the texture is made.
            SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_JPEG);
            video.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_UYVY, SDL_TEXTUREACCESS_STREAMING,
                                          int(dims.w), int(dims.h)));
            videoTextureDims = dims;
            if (!video) {
                platform_log::write("video texture %lux%lu failed: %s", dims.w, dims.h, SDL_GetError());
                frame = video_layer::Frame();
                return;
            }
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(video.get(), nullptr, &pixels, &pitch) != 0) {
            frame = video_layer::Frame();
            return;
        }
        // A frame being written in place is waited for, then copied whole.
        std::shared_ptr<ScalerBlock> block = frame.block; // outlives the lock
        std::lock_guard<std::mutex> reading(block->use);
        if (!block->whole) {
            SDL_UnlockTexture(video.get());
            frame = video_layer::Frame();
            return;
        }
        const unsigned char* src = frame.block->bytes.get();
        unsigned long w = frame.source.w;
        for (unsigned long row = 0; row < frame.source.h; ++row) {
            const unsigned char* s = src + row * frame.pitch * 2;
            unsigned char* d = static_cast<unsigned char*>(pixels) + row * pitch;
            unsigned long x = 0;
            for (; x + 1 < w; x += 2, s += 4, d += 4) { // V Y0 U Y1 -> U Y0 V Y1
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = s[3];
            }
            if (x < w) { // odd width: V Y only; borrow U from the pair before
                d[0] = x >= 2 ? s[-2] : 128;
                d[1] = s[1];
                d[2] = s[0];
                d[3] = s[1];
            }
        }
        SDL_UnlockTexture(video.get());
    }

    // Where the frame on show goes through m, and the part of it that
    // shows; false when none does.
    bool videoPlace(const Mapping& m, const CascadeRect& outputArea, SDL_FRect& dst, SDL_Rect& clip) const
    {
        if (!frame.block) return false;
        CascadeRect dest = frame.dest;
        if (frame.keepAspect) {
            CascadeRect fit = platform_config::letterbox(frame.source, CascadeDims(dest.w, dest.h));
            dest = CascadeRect(dest.x + fit.x, dest.y + fit.y, fit.w, fit.h);
        }
        CascadeRect visible = frame.cropSet ? intersect(frame.crop, outputArea) : outputArea;
        if (visible.IsEmpty()) return false;
        clip = m.mapWhole(visible);
        dst = m.map(dest);
        return true;
    }

    void drawVideo(const Mapping& m, const CascadeRect& outputArea)
    {
        SDL_FRect dst;
        SDL_Rect clip;
        if (!video || !videoPlace(m, outputArea, dst, clip)) return;
        SDL_RenderSetClipRect(renderer, &clip);
        SDL_Rect src { 0, 0, int(frame.source.w), int(frame.source.h) };
        SDL_RenderCopyF(renderer, video.get(), &src, &dst);
        SDL_RenderSetClipRect(renderer, nullptr);
    }

    // The whole frame into pixels of 32-bit XRGB: video through m, black
    // round it, the plane over both at planeRect.
    void drawDirect(const software_frame::Target& target, const Mapping& m, const CascadeRect& outputArea,
                    const SDL_FRect& planeRect) const
    {
        using namespace software_frame;
        Box covered;
        SDL_FRect dst;
        SDL_Rect clip;
        bool liveCovers = liveCoversOutput(outputArea);
        if (liveCovers) {
            // The live frame hides the picture under it, and its cell's
            // bars are drawn with it.
        } else if (videoPlace(m, outputArea, dst, clip)) {
            // A frame being written in place is waited for, then drawn whole.
            std::lock_guard<std::mutex> reading(frame.block->use);
            Video v { frame.block->bytes.get(), frame.pitch, frame.source.w, frame.source.h };
            if (frame.block->whole)
                covered = software_frame::drawVideo(target, v, Place { dst.x, dst.y, dst.w, dst.h }, Box { clip.x, clip.y, clip.w, clip.h });
        }
        if (!liveCovers) clearAround(target, Box { 0, 0, target.width, target.height }, covered);
        drawLiveDirect(target, m, outputArea);
        if (planeBitmap && planeBitmap->GetPixels()) {
            Plane plane { planeBitmap->GetPixels(), planeBitmap->GetWidth(), planeBitmap->GetHeight() };
            blendPlane(target, plane, planeSpans, Place { planeRect.x, planeRect.y, planeRect.w, planeRect.h });
        }
    }

    // The output area of a window of w x h render pixels (letterboxed) and
    // the plane inside it.
    void windowMappings(int rw, int rh, Mapping& output, SDL_FRect& planeRect) const
    {
        CascadeDims out = CascadeScreen::GetOutputDims();
        CascadeRect box = platform_config::letterbox(out, CascadeDims((unsigned long)std::max(rw, 1), (unsigned long)std::max(rh, 1)));
        output.ox = box.x;
        output.oy = box.y;
        output.sx = double(box.w) / out.w;
        output.sy = double(box.h) / out.h;
        unsigned long id = 0;
        CascadeRect scale;
        CascadeScreen::GetOutputResolutionScaleRect(id, scale);
        planeRect = output.map(scale);
    }

    // Output pixels to plane pixels, through the rectangle the plane maps to.
    static Mapping toPlane(int w, int h, CascadeRect& scale)
    {
        unsigned long id = 0;
        CascadeScreen::GetOutputResolutionScaleRect(id, scale);
        Mapping m;
        m.sx = double(w) / scale.w;
        m.sy = double(h) / scale.h;
        m.ox = -scale.x * m.sx;
        m.oy = -scale.y * m.sy;
        return m;
    }

    void presentDirect()
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window); // made again after a resize
        if (!surface || !directFormat(surface)) return;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        Mapping output;
        SDL_FRect planeRect;
        windowMappings(surface->w, surface->h, output, planeRect);
        CascadeDims out = CascadeScreen::GetOutputDims();
        software_frame::Target target { static_cast<std::uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch };
        drawDirect(target, output, CascadeRect(0, 0, out.w, out.h), planeRect);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(window);
    }

    static bool directFormat(const SDL_Surface* s)
    {
        return s->format->BytesPerPixel == 4 && s->format->Rmask == 0xff0000u && s->format->Gmask == 0xff00u && s->format->Bmask == 0xffu;
    }
};

Presenter::Presenter()
    : m_impl(new Impl)
{
}

Presenter::~Presenter() { close(); }

bool Presenter::open()
{
    Impl& p = *m_impl;
    CascadeDims out = CascadeScreen::GetOutputDims();
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // KMS/DRM has no window framebuffer of its own: only the GPU renderer
    // (GLES over the card) draws there.
    bool kmsdrm = display_device::isKmsDrm(driver);
    // The software renderer draws into the window's own framebuffer; left to
    // itself SDL would back that framebuffer with a GL context as well.
    if (!platform_config::acceleratedRenderer() && !kmsdrm) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    bool fullscreen = platform_config::fullscreen();
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    p.window = SDL_CreateWindow("Vistaro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(out.w), int(out.h), flags);
    if (!p.window) {
        platform_log::loud("cannot open the window: %s", SDL_GetError());
        return false;
    }
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(p.window);
    CascadeScreen::SetRefreshRate(SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 ? mode.refresh_rate : 0);
    bool software = driver == "offscreen" || driver == "dummy" || (!platform_config::acceleratedRenderer() && !kmsdrm);
    p.planeDims = CascadeScreen::GetBitmap().GetDims();
    p.videoGeneration = ~0ull;
    p.direct = false;
    if (software) {
        // Drawn straight into the window's framebuffer: no texture copies of
        // the plane or the video. A framebuffer of another pixel layout goes
        // through SDL's software renderer instead.
        SDL_Surface* surface = SDL_GetWindowSurface(p.window);
        if (surface && Impl::directFormat(surface)) {
            p.direct = true;
            if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
            return true;
        }
    }
    if (!software) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!p.renderer) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!p.renderer) {
        platform_log::loud("cannot create a renderer: %s", SDL_GetError());
        close();
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    p.plane.reset(SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    int(p.planeDims.w), int(p.planeDims.h)));
    if (!p.plane) {
        platform_log::loud("cannot create the graphics plane: %s", SDL_GetError());
        close();
        return false;
    }
    SDL_SetTextureBlendMode(p.plane.get(), SDL_BLENDMODE_BLEND);
    if (fullscreen || kmsdrm) SDL_ShowCursor(SDL_DISABLE); // a TV has no mouse pointer
    return true;
}

void Presenter::close()
{
    Impl& p = *m_impl;
    p.video.reset();
    p.liveTextures.clear();
    p.live.clear();
    p.liveCounted.clear();
    p.liveGeneration = ~0ull;
    p.plane.reset();
    p.frame = video_layer::Frame();
    p.planeBitmap = nullptr;
    p.planeSpans.clear();
    p.direct = false;
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    p.renderer = nullptr;
    if (p.window) SDL_DestroyWindow(p.window);
    p.window = nullptr;
}

void Presenter::uploadPlane(const CascadeBitmap& plane)
{
    Impl& p = *m_impl;
    if (!plane.GetPixels() || !(plane.GetDims() == p.planeDims)) return;
    if (p.direct) {
        // The plane lives as long as the screen; only what is not fully
        // transparent is blended, row by row.
        p.planeBitmap = &plane;
        software_frame::findSpans(software_frame::Plane { plane.GetPixels(), plane.GetWidth(), plane.GetHeight() }, p.planeSpans);
        return;
    }
    if (!p.plane) return;
    SDL_UpdateTexture(p.plane.get(), nullptr, plane.GetPixels(), int(plane.GetWidth() * 4));
}

bool Presenter::videoChanged() const
{
    std::uint64_t generation;
    video_layer::current(generation);
    if (generation != m_impl->videoGeneration) return true;
    live_layer::current(generation);
    return generation != m_impl->liveGeneration;
}

void Presenter::present()
{
    Impl& p = *m_impl;
    if (p.holdingHidden()) return;
    if (p.direct) {
        p.syncVideo();
        p.syncLive();
        p.presentDirect();
        return;
    }
    if (!p.renderer) return;
    p.syncVideo();
    p.syncLive();
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderClear(p.renderer);
    Mapping output;
    SDL_FRect planeRect;
    int rw = 0, rh = 0;
    SDL_GetRendererOutputSize(p.renderer, &rw, &rh);
    p.windowMappings(rw, rh, output, planeRect);
    CascadeDims out = CascadeScreen::GetOutputDims();
    p.drawVideo(output, CascadeRect(0, 0, out.w, out.h));
    p.drawLive(output, CascadeRect(0, 0, out.w, out.h));
    SDL_RenderCopyF(p.renderer, p.plane.get(), nullptr, &planeRect);
    SDL_RenderPresent(p.renderer);
}

bool Presenter::snapshot(const char* path)
{
    Impl& p = *m_impl;
    if ((!p.renderer && !p.direct) || !path || !*path) return false;
    p.syncVideo();
    p.syncLive();
    int w = int(p.planeDims.w), h = int(p.planeDims.h);
    SurfacePtr shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!shot) {
        platform_log::write("snapshot: %s", SDL_GetError());
        return false;
    }
    CascadeRect scale;
    Mapping toPlane = Impl::toPlane(w, h, scale);
    if (p.direct) {
        software_frame::Target target { static_cast<std::uint32_t*>(shot->pixels), w, h, shot->pitch };
        p.drawDirect(target, toPlane, scale, SDL_FRect { 0, 0, float(w), float(h) });
    } else {
        TexturePtr target(SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h));
        if (!target || SDL_SetRenderTarget(p.renderer, target.get()) != 0) {
            platform_log::write("snapshot: %s", SDL_GetError());
            return false;
        }
        SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
        SDL_RenderClear(p.renderer);
        p.drawVideo(toPlane, scale);
        p.drawLive(toPlane, scale);
        SDL_RenderCopy(p.renderer, p.plane.get(), nullptr, nullptr);
        int read = SDL_RenderReadPixels(p.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch);
        SDL_SetRenderTarget(p.renderer, nullptr);
        if (read != 0) {
            platform_log::write("snapshot: %s", SDL_GetError());
            return false;
        }
    }
    // A reader that sees the file sees it whole.
    std::string temporary = std::string(path) + ".part" + std::to_string(getpid());
    std::string error;
    if (!png_file::write(temporary.c_str(), static_cast<const std::uint32_t*>(shot->pixels), shot->w, shot->h, shot->pitch, error)) {
        platform_log::write("snapshot: cannot write %s: %s", temporary.c_str(), error.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
