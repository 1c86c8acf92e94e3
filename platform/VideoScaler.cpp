#include "platform/VideoScaler.h"

#include "platform/CascadeScreen.h"
#include "platform/VideoLayer.h"

VideoScaler::~VideoScaler() { Close(); }

bool VideoScaler::Open(int colorFormat)
{
    if (colorFormat != kColorFormatVYUY422) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    return true;
}

bool VideoScaler::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

bool VideoScaler::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    video_layer::hide(this);
    bool wasOpen = m_open;
    m_open = false;
    m_shown = false;
    m_shownBlock.reset();
    m_block.reset();
    m_source = CascadeDims();
    m_pitch = 0;
    m_cropSet = false;
    return wasOpen;
}

bool VideoScaler::SetSourceWindow(const CascadeDims& dims, unsigned long& pitch)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || dims.w == 0 || dims.h == 0 || dims.w > kMaxSourceSide || dims.h > kMaxSourceSide)
        return false;
    m_source = dims;
    // Rounds up in integer steps: a width of 720 gives 751 / 32 = 23, times 32 = 736 pixels.
    m_pitch = (dims.w + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    pitch = m_pitch;
    return true;
}

unsigned char* VideoScaler::AllocateScalerVRAM(unsigned long bytes)
{
    if (bytes == 0 || bytes > kMaxVramBytes) return nullptr;
    return video_layer::allocate(bytes);
}

bool VideoScaler::FreeScalerVRAM(unsigned char* vram)
{
    return vram && video_layer::release(vram);
}

bool VideoScaler::SetSourceVRAM(unsigned char* vram)
{
    // The address must be the start of a block as AllocateScalerVRAM returned it; one inside a
    // block is not found.
    std::shared_ptr<ScalerBlock> block = vram ? video_layer::find(vram) : nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || !block) return false;
    m_block = std::move(block);
    return true;
}

ScalerRewrite::ScalerRewrite() = default;
ScalerRewrite::~ScalerRewrite() = default;
ScalerRewrite::ScalerRewrite(ScalerRewrite&&) noexcept = default;
ScalerRewrite& ScalerRewrite::operator=(ScalerRewrite&&) noexcept = default;

void ScalerRewrite::finished()
{
    if (m_block && m_lock.owns_lock()) m_block->whole = true;
    release();
}

void ScalerRewrite::release()
{
    if (m_lock.owns_lock()) m_lock.unlock();
    m_block.reset();
    m_bytes = nullptr;
}

ScalerRewrite VideoScaler::RewriteShown()
{
    ScalerRewrite rewrite;
    std::shared_ptr<ScalerBlock> block;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open || !m_shown || !m_shownBlock || m_source.w == 0 || !(m_source == m_shownSource)) return rewrite;
        block = m_shownBlock;
        m_block = block; // the next Show() shows it again
    }
    // Taken outside the scaler's lock: the screen holds the block's lock
    // while it draws and never takes the scaler's.
    rewrite.m_lock = std::unique_lock<std::mutex>(block->use);
    block->whole = false;
    rewrite.m_bytes = block->bytes.get();
    rewrite.m_block = std::move(block);
    return rewrite;
}

bool VideoScaler::SetDestWindow(const CascadeRect& rect, bool keepAspect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || rect.IsEmpty()) return false;
    m_dest = rect;
    m_keepAspect = keepAspect;
    return true;
}

bool VideoScaler::SetCropWindow(const CascadeRect& rect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || rect.IsEmpty()) return false;
    m_crop = rect;
    m_cropSet = true;
    return true;
}

bool VideoScaler::Hide()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return false;
    m_shown = false;
    m_shownBlock.reset();
    video_layer::hide(this);
    return true;
}

bool VideoScaler::Show(int blendMode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || blendMode != kBlendModeAdd || !m_block || m_source.w == 0) return false;
    // The last row needs only its pixels, not its padding.
    std::size_t needed = (m_source.h - 1) * m_pitch * 2 + m_source.w * 2;
    if (m_block->size < needed) return false;
    video_layer::Frame frame;
    frame.block = m_block;
    frame.source = m_source;
    frame.pitch = m_pitch;
    if (m_dest.IsEmpty()) {
        CascadeDims out = CascadeScreen::GetOutputDims();
        frame.dest = CascadeRect(0, 0, out.w, out.h);
    } else {
        frame.dest = m_dest;
    }
    frame.keepAspect = m_keepAspect;
    frame.cropSet = m_cropSet;
    frame.crop = m_crop;
    video_layer::show(this, frame);
    m_shown = true;
    m_shownBlock = m_block;
    m_shownSource = m_source;
    return true;
}
