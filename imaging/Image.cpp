// Image construction (file sniffing, plain patterns, copies), saving and the
// small accessors. The decoders are in ImageGif.cpp and ImageJpeg.cpp.
#include "imaging/Image.h"

#include "core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// One table of the eight names, in the order the accessors index it.
const char* const kNames[8] = { "Bitmap", "GIF", "JPEG", ".bmp", ".gif", ".jpg",
                                "Greyscale", "True Color" };

// unique_ptr skips its deleter for a null pointer, so fclose never sees the null of a failed
// fopen.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// SetFormat stores its argument unchecked, so a value outside the three formats falls back to 0
// here and reads as a bitmap, which keeps every kNames index in bounds.
int formatIndex(Image_Format_Type format)
{
    return (format >= Image_Format_Bitmap && format <= Image_Format_JPEG) ? format : 0;
}

} // namespace

// Every member is set before the first early return, so after a failure the destructor meets only
// null or owned pointers. The name is stored by the reader that is chosen, and stays null when
// none is.
Image::Image(const char* path, Bmp_Error_Code* err)
    : description {}
    , name(nullptr)
    , format(Image_Format_Bitmap)
    , colorType(Image_Color_TrueColor)
    , width(0)
    , height(0)
    , planes {}
{
    *err = Bmp_Success;
    if (path == nullptr) {
        *err = Bmp_File_Error;
        return;
    }
    unsigned char head[4];
    {
        // This scope closes the file before a reader opens the path again for itself.
        std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
        if (!file || std::fread(head, 1, 4, file.get()) != 4) {
            *err = Bmp_File_Error;
            return;
        }
    }
    // The content decides, never the file name.
    if (std::memcmp(head, "GIF", 3) == 0)
        ReadGifImage(path, err);
    else if (head[0] == 0xFF && head[1] == 0xD8)
        ReadJpegImage(path, err);
    else
        *err = Bmp_Unknown_Format;
}

Image::Image(long w, long h, unsigned char fillValue, unsigned char lineValue,
             Image_Pattern_Type pattern, Image_Color_Type type, Bmp_Error_Code* err)
    : description {}
    , name(nullptr)
    , format(Image_Format_Bitmap)
    , colorType(type)
    , width(w)
    , height(h)
    , planes {}
{
    *err = Bmp_Success;
    name = strdup("ir.bmp");
    if (name == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    // When this allocation fails the Bitmap constructor never runs and *err still says success,
    // hence the separate null test. A failure inside the constructor arrives through *err.
    planes[0] = new (std::nothrow) Bitmap(w, h, err);
    if (planes[0] == nullptr) {
        *err = Bmp_Out_Of_Memory;
        return;
    }
    if (*err != Bmp_Success)
        return;

    Bitmap* plane = planes[0];
    // Planes are stored by column, so each column is one run of h bytes that memset can fill.
    for (long x = 0; x < w; ++x) {
        unsigned char* column = plane->GetColumn(x);
        switch (pattern) {
        case Image_Pattern_Fill:
            if (fillValue != 0) // new planes are black already
                std::memset(column, fillValue, h);
            break;
        case Image_Pattern_Grid:
            // Columns 0, 10, 20 and so on are solid line value. In the others only rows 0, 10, 20
            // and so on carry it, so column 7 has the line value at y = 10 and the fill value at y
            // = 11.
            if (x % 10 == 0) {
                std::memset(column, lineValue, h);
            } else {
                for (long y = 0; y < h; ++y)
                    column[y] = (y % 10 == 0) ? lineValue : fillValue;
            }
            break;
        case Image_Pattern_Ramp:
            // The ramp restarts before the top value: column 253 holds 253, column 254 holds 0.
            std::memset(column, static_cast<int>(x % (Bitmap::Bmp_Max_Pixel_Value - 1)), h);
            break;
        default: // none, and unknown patterns: left black
            break;
        }
    }

    if (type != Image_Color_TrueColor)
        return;
    // A black canvas needs no copying: fresh planes are black.
    const bool black = pattern == Image_Pattern_None || (pattern == Image_Pattern_Fill && fillValue == 0);
    // All three planes end up equal, so a True Color pattern still looks grey.
    for (int i = 1; i < 3; ++i) {
        if (black)
            planes[i] = new (std::nothrow) Bitmap(w, h, err);
        else
            planes[i] = new (std::nothrow) Bitmap(plane, err);
        if (planes[i] == nullptr)
            *err = Bmp_Out_Of_Memory;
        if (*err != Bmp_Success)
            return;
    }
}

// The copy takes no share of the decode budget; its decodeShare stays as constructed.
Image::Image(Image* source, Bmp_Error_Code* err)
    : description {}
    , name(nullptr)
    , format(Image_Format_Bitmap)
    , colorType(Image_Color_TrueColor)
    , width(0)
    , height(0)
    , planes {}
{
    *err = Bmp_Success;
    if (source == nullptr || source->planes[0] == nullptr) {
        *err = Bmp_Invalid_Argument;
        return;
    }
    width = source->width;
    height = source->height;
    format = source->format;
    colorType = source->colorType;
    int count = (colorType == Image_Color_TrueColor) ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        // The constructor returns instead of throwing, so the destructor still runs and frees the
        // planes copied so far.
        if (source->planes[i] == nullptr) {
            *err = Bmp_Invalid_Argument;
            return;
        }
        planes[i] = new (std::nothrow) Bitmap(source->planes[i], err);
        if (planes[i] == nullptr)
            *err = Bmp_Out_Of_Memory;
        if (*err != Bmp_Success)
            return;
    }
}

Image::~Image()
{
    releasePlanes();
    std::free(name);
}

// Can be called repeatedly, since the pointers become null: the readers call it before loading,
// and the destructor calls it again.
void Image::releasePlanes()
{
    for (Bitmap*& plane : planes) {
        delete plane;
        plane = nullptr;
    }
    // Given back only after the planes are deleted, so that another decode is not admitted while
    // their memory is still in use.
    decodeShare.release();
}

bool Image::admitDecode(long w, long h, Bmp_Error_Code* err)
{
    char line[700];
    const char* shown = name ? name : "(unnamed)";
    if (w > Max_Load_Side || h > Max_Load_Side) {
        std::snprintf(line, sizeof line, "Picture %s refused: %ld x %ld, wider or taller than the %ld the screen can show",
                      shown, w, h, Max_Load_Side);
        Log::write(line);
        *err = Bmp_Out_Of_Memory;
        return false;
    }
    // The product is formed in long long so that it cannot overflow where long has 32 bits. The
    // limit is 67108864 pixels: 8192 x 8192 just meets it, and one more row exceeds it.
    if (static_cast<long long>(w) * h > Max_Load_Pixels) {
        std::snprintf(line, sizeof line, "Picture %s refused: %ld x %ld, more than %ld pixels", shown, w, h,
                      Max_Load_Pixels);
        Log::write(line);
        *err = Bmp_Out_Of_Memory;
        return false;
    }
    // Comes last because it may wait; a picture that is too large is turned away without queueing.
    if (!decodeShare.acquire(static_cast<long long>(w) * h)) {
        *err = Bmp_Out_Of_Memory;
        return false;
    }
    return true;
}

int Image::Save(Image_Format_Type type, Bmp_Error_Code* err)
{
    if (type != Image_Format_JPEG)
        return 1;
    return SaveJpeg(err);
}

void Image::SetName(const char* newName)
{
    std::free(name);
    name = newName ? strdup(newName) : nullptr;
}

// The pointer belongs to the image and goes stale when SetName, SetNameExtension, a reader or the
// destructor frees the name.
char* Image::GetName() { return name; }
long Image::GetWidth() { return width; }
long Image::GetHeight() { return height; }
const char* Image::GetFormat() { return kNames[formatIndex(format)]; }
// Extensions sit three places after the format names: GIF is 1, so entry 4, ".gif".
const char* Image::GetFormatExtension() { return kNames[3 + formatIndex(format)]; }
const char* Image::GetColorType()
{
    return kNames[colorType == Image_Color_Greyscale ? 6 : 7];
}
Image_Format_Type Image::GetFormatType() { return format; }
Image_Color_Type Image::GetColorTypeValue() { return colorType; }
// Changes the label only, not the samples. Save goes by its own argument, but SetNameExtension
// follows this value.
void Image::SetFormat(Image_Format_Type type) { format = type; }

char* Image::GetDescription()
{
    const char* shown = "";
    if (name != nullptr) {
        const char* slash = std::strrchr(name, '\\');
        shown = slash ? slash + 1 : name;
    }
    // Each call overwrites the same buffer, and a long name is cut to fit it.
    std::snprintf(description, sizeof description, "%s -- %s %s", shown, GetColorType(),
                  GetFormat());
    return description;
}

char* Image::SetNameExtension()
{
    const char* extension = GetFormatExtension();
    size_t stem = 0;
    if (name != nullptr) {
        // Only a dot in the last path component starts an extension.
        const char* slash = std::strrchr(name, '/');
        const char* dot = std::strrchr(slash ? slash + 1 : name, '.');
        // For "/tmp/a.b/pic" the last component has no dot, so all 12 characters stay and ".jpg"
        // is appended; "pic.gif" keeps 3.
        stem = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    }
    size_t extensionLength = std::strlen(extension);
    char* renamed = static_cast<char*>(std::malloc(stem + extensionLength + 1));
    if (renamed != nullptr) {
        // With a null name the stem is 0 and memcpy must not be given the null pointer; the result
        // is then the bare extension.
        if (stem != 0)
            std::memcpy(renamed, name, stem);
        // The extra byte copies the terminating zero.
        std::memcpy(renamed + stem, extension, extensionLength + 1);
    }
    // Freed only now, because the stem was copied from it. If malloc failed, the old name is lost
    // too and null is returned.
    std::free(name);
    name = renamed;
    return name;
}

Bitmap* Image::GetPlane(int index)
{
    return (index >= 0 && index < 3) ? planes[index] : nullptr;
}
