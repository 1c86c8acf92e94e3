// Decodes a JPEG file into the video scaler's packed 4:2:2 format.
// One thread at a time per object.
#pragma once

#include <vector>

#include "platform/CascadeGeometry.h"

class CascadeJpegFile {
public:
    // Colour space 6: packed 4:2:2 YCbCr, 2 bytes per pixel, each pixel pair
    // as V Y0 U Y1 (VideoScaler::kColorFormatVYUY422). In an odd-width row
    // the last pixel is stored as V Y: its U is dropped (the video layer
    // shows it with the U of the pair before).
    enum : unsigned long { kColorSpaceVYUY422 = 6 };

    CascadeJpegFile() = default;
    ~CascadeJpegFile() = default;
    CascadeJpegFile(const CascadeJpegFile&) = delete;
    CascadeJpegFile& operator=(const CascadeJpegFile&) = delete;

    // Reads the file and its header. False: not readable, not a JPEG, or an
    // unsupported colour space; the object is then closed.
    bool Init(const char* path, unsigned long colorSpace);
    bool Close();
    bool IsOpen() const { return m_width != 0; }

    unsigned long GetImageWidth() const { return m_width; }
    unsigned long GetImageHeight() const { return m_height; }
    unsigned long GetBitmapDataSize() const { return m_width * m_height * 2; }

    // Decodes rect (within the image) into buffer as rows of rowBytes bytes
    // (0: packed, rect.w x 2). False when the buffer is too small, the rect
    // lies outside the image or the data is broken. The reserved values are
    // for the box's DMA options: pass 0.
    bool GetBitmapData(unsigned char* buffer, unsigned long size, const CascadeRect& rect,
                       unsigned long rowBytes = 0, unsigned long reserved1 = 0,
                       unsigned long reserved2 = 0);

private:
    std::vector<unsigned char> m_data; // the whole file
    unsigned long m_width = 0;
    unsigned long m_height = 0;
};
