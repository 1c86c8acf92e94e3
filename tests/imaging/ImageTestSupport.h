// Helpers for the Image tests: a private temporary directory, outside tools
// (ImageMagick, djpeg, cjpeg) as reference codecs, PPM/PGM reading, and a
// tiny GIF writer for files no encoder would produce.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/Image.h"

namespace imagetest {

// Asks the shell, whose "command -v" succeeds only if it can find the name. Tests use the answer
// to skip when a reference tool is not installed.
inline bool haveTool(const char* tool)
{
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline bool run(const std::string& command)
{
    // Input comes from /dev/null so that a tool can't hang waiting for the terminal. Only exit
    // status 0 counts as success. The text goes to the shell as it is, so callers quote their
    // paths.
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<unsigned char> readFile(const std::string& path)
{
    // The stream buffer iterators deliver raw bytes without skipping white space. A file that
    // can't be opened gives an empty vector, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pixels in red, green, blue order, row by row.
struct Rgb {
    long width = 0;
    long height = 0;
    std::vector<unsigned char> samples;
    unsigned char at(long x, long y, int channel) const
    {
        // Three samples per pixel, row by row: with width 4, the blue value at (1, 2) is at (2 * 4
        // + 1) * 3 + 2 = 29. Nothing is range-checked, so x, y and channel must be valid.
        return samples[(y * width + x) * 3 + channel];
    }
};

// Reads binary PPM (P6) or PGM (P5, expanded to three equal channels).
inline bool readPnm(const std::string& path, Rgb* out)
{
    std::vector<unsigned char> bytes = readFile(path);
    size_t pos = 0;
    // Returns the next header word, skipping white space and # comments before it. It stops on the
    // white space after the word without consuming it, which the step to the samples depends on.
    auto token = [&]() {
        while (pos < bytes.size() && (isspace(bytes[pos]) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < bytes.size() && !isspace(bytes[pos]))
            t += static_cast<char>(bytes[pos++]);
        return t;
    };
    std::string magic = token();
    if (magic != "P6" && magic != "P5")
        return false;
    out->width = std::atol(token().c_str());
    out->height = std::atol(token().c_str());
    // A maximum of 255 means one byte per sample, the only depth read here.
    if (std::atol(token().c_str()) != 255)
        return false;
    // Exactly one white-space byte separates the header from the samples. Skipping more would
    // swallow a first sample that happens to equal a space or newline, such as 32 or 10.
    ++pos;
    const size_t count = static_cast<size_t>(out->width * out->height);
    const size_t channels = magic == "P6" ? 3 : 1;
    // Checked before copying so that a truncated file can't be read past its end. Width and height
    // are already set by then, so use out only when the result is true.
    if (bytes.size() < pos + count * channels)
        return false;
    out->samples.resize(count * 3);
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c)
            out->samples[i * 3 + c] = bytes[pos + i * channels + (channels == 3 ? c : 0)];
    return true;
}

// Writes an RGB reference as a binary PPM.
inline void writePpm(const std::string& path, const Rgb& image)
{
    // The samples are appended unchanged, so image.samples must hold width * height * 3 bytes.
    std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.samples.begin(), image.samples.end());
    writeFile(path, bytes);
}

// Compares the planes (0 red, 1 blue, 2 green) with the reference sample by
// sample; reports the first difference.
inline ::testing::AssertionResult samePixels(Image& image, const Rgb& reference)
{
    // Sizes are compared first because the loops below index both pictures with the reference's
    // dimensions.
    if (image.GetWidth() != reference.width || image.GetHeight() != reference.height)
        return ::testing::AssertionFailure()
            << "size " << image.GetWidth() << "x" << image.GetHeight() << " vs "
            << reference.width << "x" << reference.height;
    // Planes run red, blue, green but the reference runs red, green, blue, so plane 1 is compared
    // with channel 2 and plane 2 with channel 1.
    const int channelOfPlane[3] = { 0, 2, 1 };
    for (int p = 0; p < 3; ++p) {
        Bitmap* plane = image.GetPlane(p);
        if (plane == nullptr)
            return ::testing::AssertionFailure() << "plane " << p << " missing";
        for (long x = 0; x < reference.width; ++x)
            for (long y = 0; y < reference.height; ++y)
                if (plane->GetPixel(x, y) != reference.at(x, y, channelOfPlane[p]))
                    return ::testing::AssertionFailure()
                        << "plane " << p << " at (" << x << ", " << y << "): "
                        << int(plane->GetPixel(x, y)) << " vs "
                        << int(reference.at(x, y, channelOfPlane[p]));
    }
    return ::testing::AssertionSuccess();
}

// A fresh directory under /tmp, removed with its contents afterwards.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vistaro-img-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempDir()
    {
        // If no directory could be made, path_ is the shared /tmp itself, which must not be
        // deleted.
        if (path_ != "/tmp")
            run("rm -rf '" + path_ + "'");
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A GIF writer for test files: uncompressed LZW (a clear code often enough
// that the code width never grows), optional global map, one or more images.
struct GifFrame {
    // indices needs width * height entries; makeGif puts the rows into stored order itself when
    // interlaced is set.
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<unsigned char> indices; // rows in display order
};

inline std::vector<unsigned char> makeGif(int screenWidth, int screenHeight,
                                          const std::vector<unsigned char>& globalMap,
                                          const std::vector<GifFrame>& frames)
{
    std::vector<unsigned char> out = { 'G', 'I', 'F', '8', '9', 'a' };
    // GIF stores 16-bit numbers low byte first.
    auto put16 = [&](int v) {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    put16(screenWidth);
    put16(screenHeight);
    const int entries = static_cast<int>(globalMap.size() / 3);
    int sizeBits = 0; // the map holds 2^(sizeBits + 1) entries
    // Finds the smallest power of two that holds the map. Five colours give sizeBits = 2, so 8
    // entries, and the 3 unused ones are padded with 9 zero bytes below. The field has three bits,
    // so a map may hold at most 256 colours.
    while ((2 << sizeBits) < entries)
        ++sizeBits;
    out.push_back(entries ? static_cast<unsigned char>(0x80 | 0x70 | sizeBits) : 0x70);
    out.push_back(0);
    out.push_back(0);
    if (entries) {
        out.insert(out.end(), globalMap.begin(), globalMap.end());
        out.resize(out.size() + 3 * ((2 << sizeBits) - entries), 0);
    }
    const int minCodeSize = 8;
    // Codes 0 to 255 are the pixel values themselves, 256 clears the table and 257 ends the data,
    // so each code takes 9 bits.
    const int clear = 1 << minCodeSize, end = clear + 1, width = minCodeSize + 1;
    for (const GifFrame& frame : frames) {
        out.push_back(0x2C);
        put16(frame.left);
        put16(frame.top);
        put16(frame.width);
        put16(frame.height);
        out.push_back(frame.interlaced ? 0x40 : 0);
        out.push_back(minCodeSize);
        // Pixels in the order they are stored.
        std::vector<unsigned char> stored;
        if (!frame.interlaced) {
            stored = frame.indices;
        } else {
            // The four interlace passes store an 8-row frame in the order 0, 4, 2, 6, 1, 3, 5, 7.
            const int start[4] = { 0, 4, 2, 1 }, step[4] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < frame.height; y += step[pass])
                    stored.insert(stored.end(), frame.indices.begin() + y * frame.width,
                                  frame.indices.begin() + (y + 1) * frame.width);
        }
        std::vector<unsigned char> data;
        unsigned long bits = 0;
        int count = 0;
        // Packs codes from the lowest bit up and emits full bytes. A clear code, 256, first gives
        // the byte 0 and leaves a single 1 bit, which ends up at the bottom of the next byte.
        auto code = [&](int c) {
            bits |= static_cast<unsigned long>(c) << count;
            count += width;
            while (count >= 8) {
                data.push_back(static_cast<unsigned char>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (size_t i = 0; i < stored.size(); ++i) {
            // A decoder adds a table entry for each code after the first following a clear. After
            // 250 pixels it has filled 258 to 506, still below 512, where codes would grow to 10
            // bits.
            if (i % 250 == 0)
                code(clear);
            code(stored[i]);
        }
        code(end);
        if (count > 0)
            data.push_back(static_cast<unsigned char>(bits & 0xFF));
        // Image data is cut into blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90. The zero byte after the loop ends the list.
        for (size_t i = 0; i < data.size(); i += 255) {
            size_t n = std::min<size_t>(255, data.size() - i);
            out.push_back(static_cast<unsigned char>(n));
            out.insert(out.end(), data.begin() + i, data.begin() + i + n);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

} // namespace imagetest
