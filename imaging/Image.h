// Hot in the running viewer: loading (JPEG, GIF), the black canvas, the copy,
// Resize and ResizeKeepAspectRatio, whole-picture Smooth (radius 2, the fused
// path), Paste, DrawGammaString (captions), SaveJpeg and GetPlane (the screen
// conversion); the other operations are there for completeness.
//
// The picture object: a Greyscale image of one Bitmap plane or a True Color
// image of three (plane 0 red, plane 1 blue, plane 2 green, in that order),
// with a file name, the format it came from and its colour type.
//
// Operations that can fail take a Bmp_Error_Code out-parameter and return
// 0 on success, 1 on failure. An Image is used by one thread at a time; it
// owns its name and its planes. After a constructor that leaves a non-zero
// code the image may only be destroyed.
#pragma once

#include "core/Limits.h"
#include "imaging/Bitmap.h"
#include "imaging/DecodeBudget.h"

enum Image_Format_Type {
    Image_Format_Bitmap = 0, // plain (generated) images; no reader or writer
    Image_Format_GIF = 1,
    Image_Format_JPEG = 2, // the only format Save writes
};

enum Image_Color_Type {
    Image_Color_Greyscale = 0, // plane 0 only
    Image_Color_TrueColor = 1, // planes 0, 1, 2
};

enum Image_Pattern_Type {
    Image_Pattern_None = 0, // every sample 0
    Image_Pattern_Fill = 1, // every sample = fill value
    Image_Pattern_Grid = 2, // line value on every 10th column and row, else fill
    Image_Pattern_Ramp = 3, // sample = x mod 254
};

class Image {
public:
    // Loaders refuse pictures larger than this (code 2) before taking any
    // pixel memory: a hostile server can claim any size in a tiny file.
    static constexpr long Max_Load_Pixels = 64L * 1024 * 1024;
    // Nor wider or taller than the screen can show (code 2, logged).
    static constexpr long Max_Load_Side = kMaxPictureSide;
    // Frames a GIF may have; beyond it the file is refused (code 7). Only
    // the last frame is decoded, the others are skipped.
    static constexpr int Max_Gif_Frames = 10000;

    // Reads a GIF or JPEG file, recognised by its first bytes, not its name.
    // Codes: 3 cannot open / shorter than 4 bytes / broken JPEG, 7 GIF
    // the loader cannot read, 8 neither GIF nor JPEG, 2 out of memory or
    // too large.
    Image(const char* path, Bmp_Error_Code* err);
    // A plain picture named "ir.bmp", format Bitmap. The display pipeline
    // makes its black canvas with (w, h, 0, 0, Image_Pattern_Fill, TrueColor).
    Image(long width, long height, unsigned char fillValue, unsigned char lineValue,
          Image_Pattern_Type pattern, Image_Color_Type colorType, Bmp_Error_Code* err);
    // A copy of source's planes, size, format and colour type, without a
    // name. Null source: code 1.
    Image(Image* source, Bmp_Error_Code* err);
    ~Image();

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Decoders used by the file constructor on an empty image.
    int ReadGifImage(const char* path, Bmp_Error_Code* err);
    int ReadJpegImage(const char* path, Bmp_Error_Code* err);

    // Format JPEG: SaveJpeg. Any other format: returns 1, writes nothing,
    // leaves the code alone.
    int Save(Image_Format_Type format, Bmp_Error_Code* err);
    // Baseline JPEG at quality 100 to the path in the name. 1 with code 3
    // when the file cannot be created or written.
    int SaveJpeg(Bmp_Error_Code* err);

    // Stores a copy; when the copy cannot be made the name becomes null.
    void SetName(const char* name);
    char* GetName();
    long GetWidth();
    long GetHeight();
    const char* GetFormat(); // "Bitmap", "GIF", "JPEG"
    const char* GetFormatExtension(); // ".bmp", ".gif", ".jpg"
    const char* GetColorType(); // "Greyscale", "True Color"
    Image_Format_Type GetFormatType();
    Image_Color_Type GetColorTypeValue();
    void SetFormat(Image_Format_Type format);
    // "<name after its last backslash> -- <colour type> <format>";
    // the buffer lives as long as the image.
    char* GetDescription();
    // Replaces the extension of the name (or appends one) by the format's;
    // returns the new name (null when it could not be made).
    char* SetNameExtension();
    // Plane 0, 1 or 2 (red, blue, green); null when absent. Owned by the image.
    Bitmap* GetPlane(int index);

    // Sizing and composition.
    int Resize(long width, long height, Bmp_Error_Code* err);
    int ResizeKeepAspectRatio(long width, long height, Bmp_Error_Code* err);
    int Crop(long left, long top, long right, long bottom, Bmp_Error_Code* err);
    int Paste(long x, long y, Image* source, Bmp_Error_Code* err);

    // Intensity: the mean of the three colour planes. The returned plane
    // belongs to the caller. True Color images only.
    Bitmap* pbmpMakeIntensityBitmap(Bmp_Error_Code* err);
    int SetIntensity(Bitmap* before, Bitmap* after, Bmp_Error_Code* err);
    int Intensify(Bitmap* before, Bitmap* after, float strength, Bmp_Error_Code* err);

    // Filters through the intensity plane (plane 0 directly when Greyscale).
    int Smooth(unsigned char radius, float strength, Bmp_Error_Code* err);
    int Smooth(unsigned char radius, float strength, long left, long top, long right,
               long bottom, Bmp_Error_Code* err);
    int Sharpen(unsigned char radius, float strength, Bmp_Error_Code* err);
    int Sharpen(unsigned char radius, float strength, long left, long top, long right,
                long bottom, Bmp_Error_Code* err);
    int LinearStretchHistogram(int cut, Bmp_Error_Code* err);
    int Equalize(Bmp_Error_Code* err);

    // Filters per plane.
    int Negative(Bmp_Error_Code* err);
    int Scale(float factor, Bmp_Error_Code* err);
    int Scale(int offset, Bmp_Error_Code* err);
    int FlipHorizontal(Bmp_Error_Code* err);
    int FlipVertical(Bmp_Error_Code* err);
    int Mosaic(unsigned char blockSize, Bmp_Error_Code* err);

    int MakeGreyscale(Bmp_Error_Code* err);

    // Text in an 8 x 16 font table of 256 glyphs (see imaging/FontTable.h),
    // each font pixel a scale x scale block. background < 0: clear bits are
    // not drawn. Clipped pixel by pixel at the border; never fails.
    // Blended: sample = (sample + value) / 2.
    int DrawGammaString(long x, long y, const char* text, const unsigned char* font, int scale,
                        int foreground, int background, Bmp_Error_Code* err);
    // Replacing: sample = value.
    int DrawString(long x, long y, const char* text, const unsigned char* font, int scale,
                   int foreground, int background, Bmp_Error_Code* err);
    // White text with a black border one font pixel wide.
    int DrawOutlineString(long x, long y, const char* text, const unsigned char* font, int scale,
                          Bmp_Error_Code* err);

private:
    // Releases every plane present and sets them to null.
    void releasePlanes();
    // The loaders' one size check, made once the picture's size is known and
    // before any pixel memory is taken: refuses (logged) sizes the loader or
    // the screen cannot take, then waits for room in the decode budget.
    // False with *err set (2 for a size, an exit or a budget wait).
    bool admitDecode(long width, long height, Bmp_Error_Code* err);

    char description[512];
    char* name;
    Image_Format_Type format;
    Image_Color_Type colorType;
    long width;
    long height;
    Bitmap* planes[3];
    // Held from a decode until its full-size planes are gone.
    decode_budget::Reservation decodeShare;
};
