// Reading an HLS playlist: a master playlist names variants (one stream at
// several sizes), a media playlist names segments, oldest first. Only what
// taking one picture needs: the variant to follow and the newest segment.
// Pure functions of the text; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A media playlist listing more segments than this is refused: a live
// camera's lists a handful.
inline constexpr std::size_t kMaxPlaylistSegments = 10000;

// Segment numbers above this are read as this: a window's numbers, counted
// on from it, stay far from overflowing.
inline constexpr long long kMaxMediaSequence = 1LL << 62;

struct HlsVariant {
    std::string uri;
    long long bandwidth = 0;
    int width = 0;
    int height = 0;
};

struct HlsPlaylist {
    bool master = false;
    std::vector<HlsVariant> variants; // master playlists
    std::vector<std::string> segments; // media playlists, oldest first
    std::string mapUri; // EXT-X-MAP: the initialisation section fragmented MP4 segments need
    bool encrypted = false; // EXT-X-KEY with a method other than NONE
    bool byteRanges = false; // EXT-X-BYTERANGE segments
    long long mediaSequence = 0; // EXT-X-MEDIA-SEQUENCE: the first segment's number
    double targetDuration = 0; // EXT-X-TARGETDURATION in seconds; 0 when not given
    bool endList = false; // EXT-X-ENDLIST: no segment will be added
    std::vector<std::size_t> discontinuities; // segments an EXT-X-DISCONTINUITY comes before
};

// False, with a reason, when the text is no playlist or lists more than
// kMaxPlaylistSegments segments.
bool parseHlsPlaylist(const std::string& text, HlsPlaylist* out, std::string* error);

// The variant to follow: the largest picture not over 1920x1080 (the
// screen's size), else the smallest; without sizes, the highest bandwidth.
// Null when there is none.
const HlsVariant* chooseVariant(const HlsPlaylist& playlist);
