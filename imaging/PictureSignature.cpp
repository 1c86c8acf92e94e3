#include "imaging/PictureSignature.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kColumns = 32;
constexpr int kRows = 18;
constexpr char kPrefix[] = "pic1:";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
// Encoding noise of a still scene stays well under these; a scene that
// changed moves some cell further, or many a little.
constexpr int kMaxCellDifference = 24;
constexpr double kMaxMeanDifference = 2.5;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool cells(const std::string& text, std::vector<int>* out)
{
    if (!isPictureSignature(text))
        return false;
    out->clear();
    for (std::size_t i = kPrefixLength; i + 1 < text.size(); i += 2) {
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(hi * 16 + lo);
    }
    return true;
}

} // namespace

std::string pictureSignature(const std::uint8_t* rgb, int width, int height, int stride)
{
    if (!rgb || width <= 0 || height <= 0)
        return "";
    std::vector<long long> sum(kColumns * kRows, 0);
    std::vector<long long> count(kColumns * kRows, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb + static_cast<std::ptrdiff_t>(y) * stride;
        int cy = static_cast<int>(static_cast<long long>(y) * kRows / height);
        for (int x = 0; x < width; ++x) {
            int cx = static_cast<int>(static_cast<long long>(x) * kColumns / width);
            const std::uint8_t* p = row + x * 3;
            sum[cy * kColumns + cx] += (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8;
            ++count[cy * kColumns + cx];
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string text = kPrefix;
    for (int i = 0; i < kColumns * kRows; ++i) {
        int v = count[i] ? static_cast<int>(sum[i] / count[i]) : 0;
        text += digits[v >> 4];
        text += digits[v & 15];
    }
    return text;
}

bool isPictureSignature(const std::string& text)
{
    return text.size() == kPrefixLength + 2 * kColumns * kRows && text.compare(0, kPrefixLength, kPrefix) == 0;
}

bool picturesAlike(const std::string& a, const std::string& b)
{
    std::vector<int> ca, cb;
    if (!cells(a, &ca) || !cells(b, &cb) || ca.size() != cb.size())
        return !a.empty() && a == b;
    long long total = 0;
    for (std::size_t i = 0; i < ca.size(); ++i) {
        int d = std::abs(ca[i] - cb[i]);
        if (d > kMaxCellDifference)
            return false;
        total += d;
    }
    return static_cast<double>(total) / static_cast<double>(ca.size()) <= kMaxMeanDifference;
}
