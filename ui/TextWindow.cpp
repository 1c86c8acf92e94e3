#include "ui/TextWindow.h"

#include <cstring>

std::atomic<int> TextWindow::s_live { 0 };

TextWindow::TextWindow(const char* text)
    : m_text(text)
{
    ++s_live;
}

namespace {
CascadeFont::Attributes textFont()
{
    return CascadeFont::Attributes("system", 0, 30);
}
} // namespace

long TextWindow::lineHeight()
{
    CascadeFont font;
    font.SetAttributes(textFont());
    return static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + 6;
}

long TextWindow::textBottom(const char* text)
{
    long lines = 0;
    for (const char* p = text; p && *p; ++p)
        lines += *p == '\n';
    return kTop + lines * lineHeight();
}

void TextWindow::OnPaint(CascadeBitmap& bitmap)
{
    char buffer[1024];
    std::strncpy(buffer, m_text ? m_text : "", sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';

    CascadeColor color(0, 0, 0, 255);
    CascadeFont font;
    font.SetAttributes(textFont());

    // Drawn from the parent's corner; this window's own rectangle plays no part.
    CascadeRect origin = GetParent() ? GetParent()->GetRectAbsolute() : GetRectAbsolute();
    long lineHeight = static_cast<long>(font.GetTextExtent("AaZzYyJj").h) + 6;
    long x = origin.x + 10;
    long y = origin.y + kTop;

    char* piece = buffer;
    for (char* end = std::strchr(piece, '\n'); end != nullptr; end = std::strchr(piece, '\n')) {
        *end = '\0';
        bitmap.DrawString(piece, x, y, font, color, 0);
        y += lineHeight;
        piece = end + 1;
    }
}
