// Places captions on pictures in character cells of the built-in font.
//
// Start-up makes one handler with FontHandlerFactory::getFontHandler() and
// deletes it at shutdown through the base pointer. Handlers hold no state, so
// one instance serves every thread; drawing changes only the image passed.
#pragma once

class Image;

class FontHandler {
public:
    // The text centred across the image, on text row `row` (see drawTextGamma).
    virtual void drawTextGammaCentered(long row, int size, Image* image, const char* text) = 0;
    // Light text on a band darkened to half brightness, size times the 8 x 16
    // font. column and row count character cells from the left and top when
    // positive, from the right edge and from a line 10 pixels above the
    // bottom when negative (row -1: the text ends 10 pixels above the bottom).
    virtual void drawTextGamma(long column, long row, int size, Image* image,
                               const char* text)
        = 0;
    // The text centred across the image on a band of kClearBand, in white:
    // for the viewer's own screens (status, pairing, notices), read from
    // across a room, where a caption's half-dark band is too dim (about
    // 18:1 against the 6:1 of a caption on the same grey).
    static constexpr int kClearBand = 20;
    virtual void drawTextClearCentered(long row, int size, Image* image, const char* text)
    {
        drawTextGammaCentered(row, size, image, text);
    }
    virtual ~FontHandler() = default;
};

// The handler on the built-in code page 437 font (aucFont).
class FontHandlerX : public FontHandler {
public:
    void drawTextGammaCentered(long row, int size, Image* image, const char* text) override;
    void drawTextGamma(long column, long row, int size, Image* image, const char* text) override;
    void drawTextClearCentered(long row, int size, Image* image, const char* text) override;
    ~FontHandlerX() override = default;
};

class FontHandlerFactory {
public:
    // A new handler on the heap; the caller owns it.
    static FontHandler* getFontHandler();
};
