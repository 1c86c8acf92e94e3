#include "ui/TextWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

std::atomic<int> TextWindow::s_live { 0 };

TextWindow::TextWindow(const char* text, double scale)
    : m_text(text)
    , m_scale(scale > 0 ? scale : 1.0)
{
    ++s_live;
}

namespace {

long scaled(long value, double scale) { return std::lround(static_cast<double>(value) * scale); }

CascadeFont::Attributes textFont(double scale)
{
    // 30 becomes 15 at a scale of 0.5; at 0.2 it would be 6 and is raised to 8.
    unsigned long size = static_cast<unsigned long>(scaled(30, scale));
    return CascadeFont::Attributes("system", 0, size < 8 ? 8 : size);
}

// A key line split into its key (with the leading spaces) and its
// description; false for any other line.
bool splitKeyLine(const std::string& line, std::string& key, std::string& description)
{
    if (line.compare(0, 2, "  ") != 0) return false;
    std::size_t keyStart = line.find_first_not_of(' ');
    if (keyStart == std::string::npos) return false;
    // Searched from the key onward, so the leading spaces do not count as the gap. In "  Play
    // Pause" the key starts at 2, the gap at 6 and the description at 10. Single spaces inside a
    // key do not split it.
    std::size_t gap = line.find("  ", keyStart);
    if (gap == std::string::npos) return false;
    std::size_t descriptionStart = line.find_first_not_of(' ', gap);
    if (descriptionStart == std::string::npos) return false;
    key = line.substr(0, gap);
    description = line.substr(descriptionStart);
    return true;
}

} // namespace

// OnPaint works out the same sum for its own step; if the two differ, textBottom no longer tells
// where the text ends.
long TextWindow::lineHeight(double scale)
{
    CascadeFont font;
    font.SetAttributes(textFont(scale));
    return static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + scaled(6, scale);
}

long TextWindow::textBottom(const char* text, double scale)
{
    // A null or empty text has no lines and ends where it starts, at the scaled kTop.
    long lines = 0;
    for (const char* p = text; p && *p; ++p)
        lines += *p == '\n';
    return scaled(kTop, scale) + lines * lineHeight(scale);
}

long TextWindow::textRight(const char* text, double scale)
{
    CascadeFont font;
    font.SetAttributes(textFont(scale));
    std::vector<std::string> lines;
    std::string all = text ? text : "";
    for (std::size_t from = 0, end; (end = all.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(all.substr(from, end - from));
    long column = 0;
    std::string key, description;
    for (const std::string& line : lines)
        if (splitKeyLine(line, key, description))
            column = std::max(column, static_cast<long>(font.GetTextExtent(key.c_str()).w));
    column += static_cast<long>(font.GetTextExtent("    ").w);
    long right = 0;
    for (const std::string& line : lines) {
        long width = splitKeyLine(line, key, description) ? column + static_cast<long>(font.GetTextExtent(description.c_str()).w)
                                                          : static_cast<long>(font.GetTextExtent(line.c_str()).w);
        right = std::max(right, width);
    }
    return scaled(10, scale) + right;
}

void TextWindow::OnPaint(CascadeBitmap& bitmap)
{
    char buffer[1024];
    // strncpy adds no terminator when it fills the space, so the last byte is set by hand below.
    std::strncpy(buffer, m_text ? m_text : "", sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';

    CascadeColor color(0, 0, 0, 255);
    CascadeFont font;
    font.SetAttributes(textFont(m_scale));

    // Whole lines only: what follows the last line feed is not drawn.
    std::vector<std::string> lines;
    char* piece = buffer;
    for (char* end = std::strchr(piece, '\n'); end != nullptr; end = std::strchr(piece, '\n')) {
        *end = '\0';
        lines.emplace_back(piece);
        piece = end + 1;
    }

    // The descriptions' column: after the widest key and a gap of four spaces.
    long column = 0;
    std::string key, description;
    for (const std::string& line : lines)
        if (splitKeyLine(line, key, description))
            column = std::max(column, static_cast<long>(font.GetTextExtent(key.c_str()).w));
    column += static_cast<long>(font.GetTextExtent("    ").w);

    // Drawn from the parent's corner; this window's own rectangle plays no part.
    CascadeRect origin = GetParent() ? GetParent()->GetRectAbsolute() : GetRectAbsolute();
    long lineHeight = static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + scaled(6, m_scale);
    long x = origin.x + scaled(10, m_scale);
    long y = origin.y + scaled(kTop, m_scale);
    for (const std::string& line : lines) {
        if (splitKeyLine(line, key, description)) {
            bitmap.DrawString(key.c_str(), x, y, font, color, 0);
            bitmap.DrawString(description.c_str(), x + column, y, font, color, 0);
        } else {
            bitmap.DrawString(line.c_str(), x, y, font, color, 0);
        }
        y += lineHeight;
    }
}
