// The likeness of a decoded picture: its brightness on a coarse grid. Two
// grabs of a still scene decode to slightly different pixels (each keyframe
// is encoded afresh), so their bytes never match; their likenesses do,
// within a small tolerance, while a changed scene moves them well apart.
#pragma once

#include <cstdint>
#include <string>

// "pic1:" and the grid's cells in hex, row by row, from packed RGB rows.
std::string pictureSignature(const std::uint8_t* rgb, int width, int height, int stride);

// Whether a signature is one of these (not a content hash).
bool isPictureSignature(const std::string& text);

// Two signatures of the same scene: no cell far off and little change on
// average. Anything else (a hash, a broken text) compares exactly.
bool picturesAlike(const std::string& a, const std::string& b);
