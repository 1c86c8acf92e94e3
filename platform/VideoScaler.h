// The video layer under the graphics plane: a 4:2:2 source frame in scaler
// memory, scaled into a destination rectangle of the output.
//
// Any thread: the state sits under the object's own lock, and Show() hands
// a snapshot to the user-interface thread, which uploads and presents it.
// Scaler memory is reference-counted: freeing a block that SetSourceVRAM
// took keeps it alive until the frame is replaced. Do not write a block
// after Show(), except through RewriteShown(): fill a new one and show
// again, or rewrite the shown one in place.
#pragma once

#include <memory>
#include <mutex>

#include "platform/CascadeGeometry.h"

struct ScalerBlock;

// A shown frame's block taken for writing the next frame into it: while
// held, the screen holds off reading the block (it waits, then reads the
// block whole). finished() once the frame is written, then Show() it. A
// rewrite let go of without finished() (it failed part-way) leaves a block
// that holds neither frame: the screen shows black there; Hide() it.
class ScalerRewrite {
public:
    ScalerRewrite();
    ~ScalerRewrite();
    ScalerRewrite(ScalerRewrite&&) noexcept;
    ScalerRewrite& operator=(ScalerRewrite&&) noexcept;
    explicit operator bool() const { return m_bytes != nullptr; }
    unsigned char* bytes() const { return m_bytes; }
    void finished(); // the new frame is whole: the screen may read it
    void release(); // lets go; without finished() the block shows black

private:
    friend class VideoScaler;
    std::shared_ptr<ScalerBlock> m_block;
    std::unique_lock<std::mutex> m_lock;
    unsigned char* m_bytes = nullptr;
};

class VideoScaler {
public:
    // Pixel pairs as bytes V Y0 U Y1.
    enum : int { kColorFormatVYUY422 = 11 };
    // Graphics plane alpha-blended over the video.
    enum : int { kBlendModeAdd = 0 };
    // Source rows are padded to this many pixels.
    static constexpr unsigned long kPitchAlignment = 32;
    static constexpr unsigned long kMaxSourceSide = 8192;
    static constexpr unsigned long kMaxVramBytes = 64ul << 20; // per block

    VideoScaler() = default;
    ~VideoScaler(); // closes
    VideoScaler(const VideoScaler&) = delete;
    VideoScaler& operator=(const VideoScaler&) = delete;

    bool Open(int colorFormat); // only kColorFormatVYUY422
    bool IsOpen() const;
    bool Close(); // hides and lets go of the frame

    // Source size; pitch receives the row length in pixels (width rounded
    // up to kPitchAlignment). False when not open or the size is 0 or too big.
    bool SetSourceWindow(const CascadeDims& dims, unsigned long& pitch);
    unsigned char* AllocateScalerVRAM(unsigned long bytes); // null on failure
    bool FreeScalerVRAM(unsigned char* vram);
    bool SetSourceVRAM(unsigned char* vram); // a block from AllocateScalerVRAM
    // The block on show, for the next frame to be written into it in place
    // rather than into a second block beside it: a frame's worth of memory
    // less at every hand-over. Empty unless a frame is on show whose size
    // (and so pitch) is the source window's now.
    ScalerRewrite RewriteShown();
    // Output rectangle, in output pixels; keepAspect letterboxes the source
    // inside it, otherwise it is stretched to fill it.
    bool SetDestWindow(const CascadeRect& rect, bool keepAspect);
    // Clips the output: only the part of the destination inside it shows.
    bool SetCropWindow(const CascadeRect& rect);
    bool Hide();
    // False when not open, no source set, or the block is smaller than the
    // source window needs.
    bool Show(int blendMode);

private:
    mutable std::mutex m_mutex;
    bool m_open = false;
    bool m_shown = false;
    CascadeDims m_source;
    unsigned long m_pitch = 0;
    std::shared_ptr<ScalerBlock> m_block;
    std::shared_ptr<ScalerBlock> m_shownBlock; // the frame on show, while m_shown
    CascadeDims m_shownSource;
    CascadeRect m_dest;
    bool m_keepAspect = false;
    bool m_cropSet = false;
    CascadeRect m_crop;
};
