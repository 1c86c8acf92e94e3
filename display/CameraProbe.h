// Tries a camera URL now, as the download thread would fetch and decode it,
// without keeping anything: the web page's "try before adding". Also the
// small JPEG pictures the page shows of a camera's newest download and of
// the picture on screen.
//
// Threads: any; each call works in a private temporary directory of its own.
// Decoding goes through the decode budget like any picture.
#pragma once

#include <string>
#include <vector>

struct ProbeResult {
    bool ok = false;
    int width = 0, height = 0; // of the picture as downloaded
    std::string message; // the downloader's or the loader's own message
    std::vector<unsigned char> thumbnail; // JPEG, at most kProbeThumbnailWidth wide
};

constexpr int kProbeThumbnailWidth = 320;

// Fetches (with the download time-out) and decodes the picture at url.
ProbeResult probeCamera(const std::string& url);

// The picture in path as a JPEG at most maxWidth wide (never enlarged).
// False with a message when it cannot be read or encoded.
bool jpegThumbnailOfFile(const std::string& path, int maxWidth, std::vector<unsigned char>& jpeg,
                         std::string& message);
