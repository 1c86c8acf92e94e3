// The download thread of one slot: fetch the camera image, record it as the
// newest download, compose and show it, then free the slot.
#pragma once

#include <cstddef>

struct ImageInfo;

// Thread entry; the argument is the slot (ImageInfo*).
void* showURLThread(void* slot);

void showURLOnDesktop(ImageInfo* slot);

// Writes the download file name of the slot's camera into a 512-byte buffer.
void getCameraFileName(ImageInfo* slot, char* buffer);
