// Sizes that several parts of the viewer must agree on.
#pragma once

// Widest and tallest picture the screen's scaler takes. The image loaders
// refuse larger ones before decoding them, so a picture that could never be
// shown is not downloaded, decoded and composed for nothing.
inline constexpr long kMaxPictureSide = 16384;
