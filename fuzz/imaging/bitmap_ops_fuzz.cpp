// Runs sequences of grey-plane and colour-image operations with arguments
// taken from the input: any size, corner, offset or radius must neither read
// nor write outside a plane, and the running-sum filters must give the
// integers of their plain rule.
#include "imaging/Image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Hands out the fuzz bytes in order through one shared position. Once they run out, byte() gives
// 0, so a step begun on the last byte still gets defined arguments. The buffer is borrowed and
// must outlive the object.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {
    }
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A coordinate around the plane, often outside it, sometimes huge.
    long coord()
    {
        // A coordinate takes two bytes. A first byte of 0xFF picks a huge value whose sign is the
        // low bit of the second; otherwise the first is dropped and the second is read as -128 to
        // 127. So 0xFF 0x02 gives -(2^40), and 0x00 0xFE gives -2.
        const uint8_t kind = byte();
        if (kind == 0xFF) return (byte() & 1) ? (1L << 40) : -(1L << 40);
        return static_cast<long>(static_cast<int8_t>(byte()));
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

std::unique_ptr<Bitmap> plane(Input& in)
{
    Bmp_Error_Code err;
    // Sides run from 0 to 23, so planes with no columns or no rows are among the cases.
    const long w = in.byte() % 24, h = in.byte() % 24;
    auto p = std::make_unique<Bitmap>(w, h, &err);
    if (err != Bmp_Success) std::abort();
    // One seed byte sets the whole pattern, cut to 8 bits. With seed 2, the sample at x = 1, y = 2
    // is (2 * 4) ^ 74 = 66.
    const uint8_t seed = in.byte();
    for (long x = 0; x < w; ++x)
        for (long y = 0; y < h; ++y)
            p->SetPixel(x, y, static_cast<unsigned char>(seed * (x + 3) ^ (y * 37)));
    return p;
}

// Runs Smooth or Sharpen on the plane, then works out each sample again by summing its whole
// window and aborts on the first difference. Samples outside the rectangle must be unchanged.
void checkNeighbourhood(Bitmap& p, bool blur, unsigned char radius, long l, long t, long r, long b)
{
    Bmp_Error_Code err;
    // The filter changes the plane in place, so the expected values need a copy taken before it
    // runs.
    Bitmap before(static_cast<const Bitmap*>(&p), &err);
    if ((blur ? p.Smooth(radius, l, t, r, b, &err) : p.Sharpen(radius, l, t, r, b, &err)) != 0)
        std::abort();
    // Corners are pulled onto the plane, not rejected: in a plane 10 wide, 12 and 15 both become
    // 9, so the last column is still filtered. Corners left in reverse order select nothing, and
    // the plane must then stay as it was.
    before.FixFilterRectangle(&l, &t, &r, &b);
    const long n = 2L * radius + 1, area = n * n;
    for (long x = 0; x < p.GetWidth(); ++x)
        for (long y = 0; y < p.GetHeight(); ++y) {
            int want = before.GetPixel(x, y);
            if (x >= l && x <= r && y >= t && y <= b) {
                long sum = 0;
                // pixelAt repeats the border samples for positions outside the plane, so the
                // divisor stays the full area even at the edges.
                for (long dx = -radius; dx <= radius; ++dx)
                    for (long dy = -radius; dy <= radius; ++dy)
                        sum += before.pixelAt(x + dx, y + dy);
                // Blur is the truncated mean, and sharpening is area times the centre minus the
                // sum, held to 0..255. With radius 1, a centre of 10 and eight neighbours of 9,
                // the sum is 82: blur gives 82 / 9 = 9 and sharpening 90 - 82 = 8.
                want = blur ? static_cast<int>(sum / area)
                            : static_cast<int>(std::clamp(area * before.pixelAt(x, y) - sum, 0L, 255L));
            }
            if (p.GetPixel(x, y) != want) std::abort();
        }
}

// Applies one operation picked by the next byte. Error codes are left unread because refused
// arguments are a normal outcome here; a refused constructor leaves an empty plane for later steps
// to work on.
void planeStep(Input& in, std::unique_ptr<Bitmap>& p, std::unique_ptr<Bitmap>& q)
{
    Bmp_Error_Code err;
    switch (in.byte() % 14) {
    case 0:
        checkNeighbourhood(*p, true, in.byte() % 9, in.coord(), in.coord(), in.coord(), in.coord());
        break;
    case 1:
        checkNeighbourhood(*p, false, in.byte() % 9, in.coord(), in.coord(), in.coord(), in.coord());
        break;
    case 2:
        p->Copy(in.coord(), in.coord(), q.get(), &err);
        break;
    case 3:
        p = std::make_unique<Bitmap>(in.coord(), in.coord(), in.coord(), in.coord(), q.get(), &err);
        break;
    case 4:
        p = std::make_unique<Bitmap>(in.byte() % 40, in.byte() % 40, q.get(), &err);
        break;
    case 5:
        p->Mosaic(in.byte(), &err);
        break;
    case 6:
        p->LinearStretchHistogram(static_cast<int8_t>(in.byte()) * 3, &err);
        break;
    case 7:
        p->Equalize(&err);
        break;
    case 8:
        p->Scale(static_cast<float>(static_cast<int8_t>(in.byte())) / 16.0f, &err);
        break;
    case 9:
        // The plane is both the target and the "after" picture, so this also covers reading and
        // writing the same samples.
        p->SetIntensity(q.get(), p.get(), &err);
        break;
    case 10:
        p->Intensify(q.get(), p.get(), static_cast<int8_t>(in.byte()) / 8.0f, &err);
        break;
    case 11:
        p->FlipHorizontal(&err);
        p->FlipVertical(&err);
        break;
    case 12:
        (void)p->pixelAt(in.coord(), in.coord());
        p->SetPixel(in.coord(), in.coord(), 1);
        break;
    // Only 13 lands here. The swap lets later steps change the plane that has so far been the
    // source.
    default:
        std::swap(p, q);
        break;
    }
}

// Applies one operation to the first image, with the second as paste source, and then compares
// plane sizes. The check follows refused operations too, so a failure must not leave planes and
// image with different sizes.
void imageStep(Input& in, std::unique_ptr<Image>& a, std::unique_ptr<Image>& b)
{
    Bmp_Error_Code err;
    switch (in.byte() % 9) {
    case 0:
        a->Crop(in.coord(), in.coord(), in.coord(), in.coord(), &err);
        break;
    case 1:
        a->Paste(in.coord(), in.coord(), b.get(), &err);
        break;
    case 2:
        a->Resize(in.byte() % 40, in.byte() % 40, &err);
        break;
    case 3:
        a->ResizeKeepAspectRatio(in.coord(), in.coord(), &err);
        break;
    case 4:
        a->Smooth(in.byte() % 6, 0.1f, in.coord(), in.coord(), in.coord(), in.coord(), &err);
        break;
    case 5:
        a->Sharpen(in.byte() % 6, 0.5f, &err);
        break;
    case 6:
        a->LinearStretchHistogram(in.byte() % 3 * 10, &err);
        a->Equalize(&err);
        break;
    case 7:
        a->MakeGreyscale(&err);
        break;
    default:
        std::swap(a, b);
        break;
    }
    // Planes always match the image's size.
    for (int i = 0; i < 3; ++i)
        if (Bitmap* p = a->GetPlane(i))
            if (p->GetWidth() != a->GetWidth() || p->GetHeight() != a->GetHeight()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    // The low bit of the first byte chooses between the plane run and the image run.
    if (in.byte() & 1) {
        auto p = plane(in), q = plane(in);
        // At most 32 steps bound the time one input can take.
        for (int steps = 0; steps < 32 && !in.empty(); ++steps)
            planeStep(in, p, q);
    } else {
        Bmp_Error_Code err;
        const auto colour = (in.byte() & 1) ? Image_Color_TrueColor : Image_Color_Greyscale;
        auto a = std::make_unique<Image>(1 + in.byte() % 30, 1 + in.byte() % 30, in.byte(), in.byte(),
                                         Image_Pattern_Grid, colour, &err);
        auto b = std::make_unique<Image>(1 + in.byte() % 30, 1 + in.byte() % 30, in.byte(), in.byte(),
                                         Image_Pattern_Ramp, Image_Color_TrueColor, &err);
        for (int steps = 0; steps < 32 && !in.empty(); ++steps)
            imageStep(in, a, b);
    }
    return 0;
}
