// The pure parts of stream cameras: reading playlists, telling a playlist
// reply from a picture, and comparing picture likenesses (also as the
// health record applies them).
#include "display/CameraHealth.h"
#include "imaging/PictureSignature.h"
#include "net/SaveURLToFile.h"
#include "stream/FfmpegLog.h"
#include "stream/HlsPlaylist.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

TEST(Playlist, MediaPlaylistListsSegmentsOldestFirst)
{
    HlsPlaylist p;
    std::string error;
    ASSERT_TRUE(parseHlsPlaylist("\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-TARGETDURATION:2\r\n#EXTINF:2.0,\r\nseg1.ts\r\n"
                                 "#EXTINF:2.0,\r\nseg2.ts\r\n\r\n#EXTINF:2.0,\r\nhttp://other/seg3.ts  \r\n",
                                 &p, &error))
        << error;
    EXPECT_FALSE(p.master);
    EXPECT_EQ(p.segments, (std::vector<std::string> { "seg1.ts", "seg2.ts", "http://other/seg3.ts" }));
    EXPECT_FALSE(p.encrypted);

    ASSERT_TRUE(parseHlsPlaylist("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n"
                                 "#EXT-X-BYTERANGE:100@0\na.m4s\n",
                                 &p, &error));
    EXPECT_EQ(p.mapUri, "init.mp4");
    EXPECT_TRUE(p.encrypted);
    EXPECT_TRUE(p.byteRanges);
}

// What playing live follows: the first segment's number, the reload
// interval, the end and where time stamps start again; nonsense values
// read as absent, never as a negative number or a NaN.
TEST(Playlist, LiveTagsNumberTheSegmentsAndMarkTheirBreaks)
{
    HlsPlaylist p;
    std::string error;
    ASSERT_TRUE(parseHlsPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:1234\n#EXTINF:4,\na.ts\n"
                                 "#EXT-X-DISCONTINUITY\n#EXTINF:4,\nb.ts\n#EXTINF:4,\nc.ts\n#EXT-X-ENDLIST\n",
                                 &p, &error))
        << error;
    EXPECT_EQ(p.mediaSequence, 1234);
    EXPECT_EQ(p.targetDuration, 4.0);
    EXPECT_TRUE(p.endList);
    EXPECT_EQ(p.discontinuities, (std::vector<std::size_t> { 1 }));

    struct Case {
        const char* tags;
        long long sequence;
        double target;
    } cases[] = {
        { "#EXT-X-MEDIA-SEQUENCE:-5\n#EXT-X-TARGETDURATION:-1\n", 0, 0 },
        { "#EXT-X-MEDIA-SEQUENCE:99999999999999999999999\n#EXT-X-TARGETDURATION:nan\n", kMaxMediaSequence, 0 },
        { "#EXT-X-MEDIA-SEQUENCE:x\n#EXT-X-TARGETDURATION:1e300\n", 0, 3600 },
        { "", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        ASSERT_TRUE(parseHlsPlaylist(std::string("#EXTM3U\n") + c.tags + "#EXTINF:1,\na.ts\n", &p, &error)) << error;
        EXPECT_EQ(p.mediaSequence, c.sequence);
        EXPECT_EQ(p.targetDuration, c.target);
        EXPECT_FALSE(p.endList);
        EXPECT_TRUE(p.discontinuities.empty());
    }
}

TEST(Playlist, RefusesWhatIsNoUsablePlaylist)
{
    std::string many = "#EXTM3U\n";
    for (int i = 0; i < 20000; ++i)
        many += "s.ts\n";
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        { "", "not an HLS playlist" },
        { "\xFF\xD8\xFF\xE0 jpeg", "not an HLS playlist" },
        { "#EXTM3U\n#EXT-X-ENDLIST\n", "the playlist lists no segment" },
        { "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", "the playlist names no stream" },
        { many, "playlist lists too many segments (20000, at most 10000)" },
    };
    for (const Case& c : cases) {
        HlsPlaylist p;
        std::string error;
        EXPECT_FALSE(parseHlsPlaylist(c.text, &p, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(p.segments.empty());
    }
}

TEST(Playlist, VariantIsTheLargestThatFitsTheScreen)
{
    struct Case {
        const char* text;
        const char* chosen;
    } cases[] = {
        { "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlow.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=9000000,RESOLUTION=3840x2160\nuhd.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920x1080,CODECS=\"avc1.640028,mp4a.40.2\"\nhd.m3u8\n",
          "hd.m3u8" },
        { "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9000000,RESOLUTION=3840x2160\nuhd.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=20000000,RESOLUTION=7680x4320\n8k.m3u8\n",
          "uhd.m3u8" },
        { "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100\na.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=300\nb.m3u8\n", "b.m3u8" },
    };
    for (const Case& c : cases) {
        HlsPlaylist p;
        std::string error;
        ASSERT_TRUE(parseHlsPlaylist(c.text, &p, &error)) << error;
        ASSERT_TRUE(p.master);
        const HlsVariant* v = chooseVariant(p);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->uri, c.chosen);
    }
}

TEST(Playlist, ReplyIsAPlaylistByItsTypeOrItsFirstLine)
{
    struct Case {
        const char* type;
        const char* body;
        bool playlist;
    } cases[] = {
        { "application/vnd.apple.mpegurl", "", true },
        { "Application/X-MpegURL; charset=utf-8", "x", true },
        { "text/plain", "#EXTM3U\n#EXTINF:2,\na.ts\n", true },
        { nullptr, "\xEF\xBB\xBF\r\n#EXTM3U\n", true },
        { "image/jpeg", "\xFF\xD8\xFF", false },
        { "application/vnd.apple.mpegurlx", "GIF89a", false },
        { nullptr, "#EXTM3", false },
        { nullptr, nullptr, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlaylistReply(c.type, c.body, c.body ? std::strlen(c.body) : 0), c.playlist)
            << (c.type ? c.type : "-") << " / " << (c.body ? c.body : "-");
}

std::vector<unsigned char> picture(int width, int height, int shift, int noise)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    unsigned seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245 + 12345;
            int n = noise ? static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise : 0;
            int v = ((x + shift) / 40 % 2 ? 200 : 40) + n;
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        }
    return rgb;
}

TEST(Signature, StillSceneIsAlikeAChangedOneIsNot)
{
    auto base = picture(320, 180, 0, 0);
    auto noisy = picture(320, 180, 0, 6);
    auto moved = picture(320, 180, 20, 0);
    std::string a = pictureSignature(base.data(), 320, 180, 320 * 3);
    std::string b = pictureSignature(noisy.data(), 320, 180, 320 * 3);
    std::string c = pictureSignature(moved.data(), 320, 180, 320 * 3);
    ASSERT_TRUE(isPictureSignature(a));
    EXPECT_TRUE(picturesAlike(a, b));
    EXPECT_FALSE(picturesAlike(a, c));
    // Content hashes and broken texts compare exactly.
    EXPECT_TRUE(picturesAlike("abc123", "abc123"));
    EXPECT_FALSE(picturesAlike("abc123", "abc124"));
    EXPECT_FALSE(picturesAlike(a, "abc123"));
    EXPECT_FALSE(picturesAlike("", ""));
    std::string broken = a;
    broken[10] = 'z';
    EXPECT_FALSE(picturesAlike(a, broken));
}

TEST(Signature, HealthCountsAStillStreamAsUnchangedAndThenFrozen)
{
    auto base = picture(320, 180, 0, 0);
    auto noisy = picture(320, 180, 0, 6);
    auto moved = picture(320, 180, 20, 0);
    PacingPolicy pacing({}, [] { return 0.0; });
    HealthRecord record;
    DownloadReport report;
    report.start = 1000;
    report.end = 1001;
    report.contentHash = pictureSignature(base.data(), 320, 180, 320 * 3);
    EXPECT_EQ(applyDownload(record, report, pacing, 100), HealthOutcome::NewPicture);
    report.start = 1100;
    report.end = 1101;
    report.contentHash = pictureSignature(noisy.data(), 320, 180, 320 * 3);
    EXPECT_EQ(applyDownload(record, report, pacing, 100), HealthOutcome::Unchanged);
    EXPECT_EQ(record.frozenSince, 1101);
    report.start = 1200;
    report.end = 1201;
    report.contentHash = pictureSignature(moved.data(), 320, 180, 320 * 3);
    EXPECT_EQ(applyDownload(record, report, pacing, 100), HealthOutcome::NewPicture);
    EXPECT_EQ(record.frozenSince, 0);
}

TEST(Signature, CredentialsInFfmpegMessagesAreMasked)
{
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        { "Connection to rtsp://admin:hunter2@10.0.0.5:554/live failed", "Connection to rtsp://admin:***@10.0.0.5:554/live failed" },
        { "'http://u:p@h/a.m3u8' and https://x:y@h2/b", "'http://u:***@h/a.m3u8' and https://x:***@h2/b" },
        { "no url here", "no url here" },
        { "rtsp://host/path@odd", "rtsp://host/path@odd" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream::maskUserInfoInText(c.text), c.shown);
}

} // namespace
