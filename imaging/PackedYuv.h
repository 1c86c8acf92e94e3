// A picture in the video scaler's packed 4:2:2 format, straight from its
// planes: what the screen shows, without a file in between.
//
// Each pixel becomes full-range (JFIF) YCbCr in 16-bit fixed point, the
// conversion the screen's own JPEG path uses; each pixel pair is stored as
// V Y0 U Y1 with the pair's chroma averaged, and the last pixel of an odd
// row as V Y. A Greyscale picture has Y = sample and neutral chroma.
#pragma once

class Image;

// Writes the picture's rows, rowBytes apart (rowBytes >= 2 x width), into
// out; bytes past a row's pixels are left alone. False, writing nothing,
// for a null argument, a picture without planes or rows too short.
bool packPictureVYUY422(Image* picture, unsigned char* out, unsigned long rowBytes);
