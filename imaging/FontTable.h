// The built-in caption font: 256 glyphs of 8 x 16 pixels in code page 437
// order, glyph g at bytes g * 16 .. g * 16 + 15, one byte per row, the most
// significant bit the leftmost pixel. Read-only, shared by every thread.
#pragma once

constexpr int Font_Glyph_Bytes = 16;
constexpr int Font_Table_Size = 256 * Font_Glyph_Bytes;

extern const unsigned char aucFont[Font_Table_Size];
