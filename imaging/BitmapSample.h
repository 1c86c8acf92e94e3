// Per-sample rules shared by the grey plane and the colour operations, kept
// in one place so the fused colour loops give the plane operations' integers.
//
// The functions have internal linkage on purpose: the kernels of
// imaging/simd/ are built with instruction-set options, and an inline
// function with external linkage built there could be picked by the linker
// for every other caller.
#pragma once

namespace bitmap_sample {
namespace {

    // Pixels whose mean is below this lose their colour before a True Color
    // rescale: their ratio of new to old intensity would blow up colour noise.
    constexpr unsigned kDarkMean = 20;

    // sample * (after / before) in single precision, truncated, clamped to
    // 0..255; where before is 0 there is no ratio and the sample is kept.
    // The product is at most 255 * 255, so the conversion is always defined.
    //
    // Written with masks instead of branches or selects so that the loops
    // that call it vectorise.
    inline unsigned char rescale(unsigned char sample, unsigned char before, unsigned char after)
    {
        const int none = before == 0;
        const int num = (int(after) & (none - 1)) | none; // 1 where before is 0
        const int den = int(before) | none;
        const int v = static_cast<int>(float(sample) * (float(num) / float(den)));
        return static_cast<unsigned char>(v < 255 ? v : 255);
    }

    // The plain mean of three samples, truncated.
    inline unsigned char mean(unsigned char a, unsigned char b, unsigned char c)
    {
        return static_cast<unsigned char>((unsigned(a) + b + c) / 3u);
    }

    // sample where keep is all ones, otherwise replacement (a branch-free select).
    inline unsigned char pick(unsigned char sample, unsigned char replacement, unsigned keep)
    {
        return static_cast<unsigned char>((sample & keep) | (replacement & ~keep));
    }

} // namespace
} // namespace bitmap_sample
