// One plane of 8-bit samples: the single plane of a Greyscale image, each
// colour plane of a True Color image, and the intensity plane the colour
// filters work through.
//
// Storage is column-major: column x is an array of height samples, and the
// sample at (x, y) is byte y of column x. Row 0 is the top row. New storage
// is zero-filled (black). The whole-plane filters build complete new storage
// and swap it in, so a filter that runs out of memory leaves the plane as it
// was; Average, SetIntensity, Intensify and Copy write in place.
//
// Not thread-safe: a plane belongs to one image or one running operation.
#pragma once

// Written through the out-parameter of nearly every Bitmap and Image
// operation; set to success at entry. No operation produces 4, 5 or 6.
enum Bmp_Error_Code {
    Bmp_Success = 0,
    Bmp_Invalid_Argument = 1, // null pointer, negative Scale factor, bad size
    Bmp_Out_Of_Memory = 2,
    Bmp_File_Error = 3, // cannot open / read 4 bytes / create output
    Bmp_Gif_Error = 7, // the GIF library failed to open, read or close
    Bmp_Unknown_Format = 8, // neither GIF nor JPEG
};

// A short English text for the code, for log lines. Never null.
const char* bmpErrorText(Bmp_Error_Code code);

class Bitmap {
public:
    static constexpr long Bmp_Max_Pixel_Value = 255;

    // Constructors need an error pointer. A failed constructor leaves a
    // non-zero code; the object may then only be destroyed.

    // A black plane. Negative sizes are refused with code 1.
    Bitmap(long width, long height, Bmp_Error_Code* err);
    // The same with the samples left unset, for a caller that writes every
    // sample before any is read (the JPEG loader).
    struct Unset { };
    Bitmap(long width, long height, Unset, Bmp_Error_Code* err);
    // Nearest-neighbour resample of source to width x height: the resize.
    Bitmap(long width, long height, const Bitmap* source, Bmp_Error_Code* err);
    // The inclusive rectangle of source; right and bottom are limited to the
    // source, left and top to 0. An empty rectangle gives a 0 x 0 plane, code 1.
    Bitmap(long left, long top, long right, long bottom, const Bitmap* source,
           Bmp_Error_Code* err);
    // A copy of the same size.
    Bitmap(const Bitmap* source, Bmp_Error_Code* err);
    ~Bitmap();

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Width column pointers, each to a zero-filled column of height samples.
    // The columns share one block; release it with ReleasePixelMemory of a
    // bitmap of the same width. Null arguments: code 1; no memory: code 2.
    int AllocatePixelMemory(unsigned char*** pixels, long width, long height,
                            Bmp_Error_Code* err);
    // Releases storage made by AllocatePixelMemory and nulls *pixels.
    int ReleasePixelMemory(unsigned char*** pixels, Bmp_Error_Code* err);

    long GetWidth() const { return width; }
    long GetHeight() const { return height; }

    // The sample with both coordinates clamped into the plane (edge
    // replication); 0 for an empty plane.
    int pixelAt(long x, long y) const;
    // Clamps the four values into the plane in place; does not reorder them.
    void FixFilterRectangle(long* left, long* top, long* right, long* bottom) const;
    // The sample at (x, y); 0 outside the plane.
    unsigned char GetPixel(long x, long y) const;
    // Stores the sample inside the plane and returns 0; outside returns 1.
    int SetPixel(long x, long y, unsigned char value);
    // Column x (height samples), for fast row/column loops. Valid until the
    // next whole-plane filter replaces the storage. x must be in the plane.
    unsigned char* GetColumn(long x) { return pixels[x]; }
    const unsigned char* GetColumn(long x) const { return pixels[x]; }
    // All width column pointers at once, for the kernels of imaging/simd/.
    // Valid as long as GetColumn's.
    unsigned char* const* Columns() { return pixels; }
    const unsigned char* const* Columns() const { return pixels; }

    // Per-sample combining, in place. They never fail and never write err;
    // they work over the area this plane shares with the others (null planes:
    // nothing done, return 1), else return 0.
    int Average(const Bitmap* a, const Bitmap* b, const Bitmap* c, Bmp_Error_Code* err);
    // this *= after / before per sample, truncated and clamped to 0..255.
    // Where before is 0 the sample is kept.
    int SetIntensity(const Bitmap* before, const Bitmap* after, Bmp_Error_Code* err);
    // this += this * (after / before * strength), clamped. Where before is 0
    // the sample is kept.
    int Intensify(const Bitmap* before, const Bitmap* after, float strength,
                  Bmp_Error_Code* err);
    // Writes source with its top-left at (x, y), skipping what falls outside.
    int Copy(long x, long y, const Bitmap* source, Bmp_Error_Code* err);

    // Filters: null err returns 1 and changes nothing; else code 0 at entry,
    // return 0, or return 1 with the code (the plane then unchanged).

    // Box blur of (2 radius + 1)^2 samples with edge replication, whole plane
    // or an inclusive rectangle (clamped into the plane).
    int Smooth(unsigned char radius, Bmp_Error_Code* err);
    int Smooth(unsigned char radius, long left, long top, long right, long bottom,
               Bmp_Error_Code* err);
    // High-pass response of the same neighbourhood, clamped to 0..255.
    int Sharpen(unsigned char radius, Bmp_Error_Code* err);
    int Sharpen(unsigned char radius, long left, long top, long right, long bottom,
                Bmp_Error_Code* err);
    int Negative(Bmp_Error_Code* err);
    // Every sample s becomes table[s]; table has 256 entries (null: code 1).
    int ApplyLUT(const unsigned char* table, Bmp_Error_Code* err);
    // Contrast stretch from the sample range; the second form ignores samples
    // below the low byte of cut and above (255 - cut) as a byte.
    int LinearStretchHistogram(Bmp_Error_Code* err);
    int LinearStretchHistogram(int cut, Bmp_Error_Code* err);
    int Equalize(Bmp_Error_Code* err);
    // Multiplies every sample; a negative factor is refused with code 1.
    // Pass a float (0.5f): a double argument is ambiguous with Scale(int).
    int Scale(float factor, Bmp_Error_Code* err);
    // Adds the offset to every sample, clamped.
    int Scale(int offset, Bmp_Error_Code* err);
    int FlipHorizontal(Bmp_Error_Code* err);
    int FlipVertical(Bmp_Error_Code* err);
    // Each blockSize x blockSize block becomes its sum / blockSize^2 (edge
    // blocks therefore darker). Block size 0 is refused with code 1.
    int Mosaic(unsigned char blockSize, Bmp_Error_Code* err);

    // Statistics; each returns 0. An empty plane reports minimum 255 and
    // maximum 0.
    int GetMinMaxPixels(unsigned char* minimum, unsigned char* maximum) const;
    // Smallest sample >= lower and largest sample <= upper (255 and 0 when
    // none qualifies).
    int GetBoundedMinMaxPixels(unsigned char* minimum, unsigned char lower,
                               unsigned char* maximum, unsigned char upper) const;
    // histogram has 256 entries.
    int GenerateHistogram(long* histogram) const;
    int GetMaxPixel(unsigned char* maximum) const;
    int GetMinPixel(unsigned char* minimum) const;

private:
    // Fresh storage of this plane's size, not zero-filled, for filters that
    // write every sample; null when out of memory.
    unsigned char** NewStorage() const;
    // Releases the current storage and installs the new one.
    void Install(unsigned char** storage);
    // Releases storage of this plane's width that was never installed.
    void FreeStorage(unsigned char** storage) const;
    enum class Response { Blur,
                          HighPass };
    int Neighbourhood(Response response, unsigned char radius, long left, long top,
                      long right, long bottom, Bmp_Error_Code* err);

    long width;
    long height;
    unsigned char** pixels; // width column pointers into one owned block
};
