/*
 * Turns font attributes into an open SDL_ttf font, measures text with it and renders text to 8-bit
 * coverage. SetAttributes maps the face name and weight flags to a font file and gets a shared
 * Face from a process-wide cache; GetTextExtent and font_render::coverage then work on that Face.
 * One mutex guards both the cache and the SDL_ttf calls, because fonts with equal file and size
 * share one TTF_Font.
 */
#include "platform/CascadeFont.h"

#include <SDL_ttf.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>

#include "platform/FontRender.h"
#include "platform/PlatformLog.h"

struct CascadeFont::Face {
    TTF_Font* font = nullptr; // never closed: faces are cached for the process
};

namespace {

const char kFontDir[] = "/usr/share/fonts/truetype/dejavu/";

// SDL_ttf is not thread-safe: every call into it goes under this lock.
std::mutex& ttfMutex()
{
    // Allocated once and never freed, so the lock still exists while static objects are being
    // destroyed.
    static std::mutex* m = new std::mutex;
    return *m;
}

// An empty result tells SetAttributes that the face is unknown. The name is compared without
// regard to case, and weight 3 (bold | italic) picks the BoldOblique file. A name with a slash is
// returned unchanged, so the weight flags have no effect on it.
std::string faceFile(const char* face, unsigned long weight)
{
    if (!face) return "";
    if (std::strchr(face, '/')) return face; // a font file named directly
    if (strcasecmp(face, "system") != 0) return "";
    bool bold = weight & CascadeFont::kWeightBold;
    bool italic = weight & CascadeFont::kStyleItalic;
    const char* file = bold ? (italic ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Bold.ttf")
                            : (italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf");
    return std::string(kFontDir) + file;
}

// Opened faces, by file and size. Called with ttfMutex held.
std::shared_ptr<CascadeFont::Face> openFace(const std::string& file, unsigned long size)
{
    static auto* cache = new std::map<std::pair<std::string, unsigned long>, std::shared_ptr<CascadeFont::Face>>;
    // Size belongs to the key because a TTF_Font is opened at one size: 20 and 24 of the same file
    // are two entries.
    auto key = std::make_pair(file, size);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    if (!TTF_WasInit() && TTF_Init() != 0) {
        platform_log::loud("fonts unavailable: %s", TTF_GetError());
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFont(file.c_str(), static_cast<int>(size));
    // A failure is not cached, so a later call with the same file and size tries again.
    if (!font) {
        platform_log::loud("cannot open font %s: %s", file.c_str(), TTF_GetError());
        return nullptr;
    }
    auto face = std::make_shared<CascadeFont::Face>();
    face->font = font;
    (*cache)[key] = face;
    return face;
}

} // namespace

CascadeFont::CascadeFont() = default;

CascadeFont::CascadeFont(const Attributes& attributes) { SetAttributes(attributes); }

CascadeFont::~CascadeFont() = default;

bool CascadeFont::SetAttributes(const Attributes& attributes)
{
    m_attributes = attributes;
    // The old face goes first, so a failure below leaves the font invalid instead of drawing with
    // the previous face. The requested attributes are kept either way.
    m_face.reset();
    if (attributes.size == 0 || attributes.size > 1000) return false;
    std::string file = faceFile(attributes.face.c_str(), attributes.weight);
    if (file.empty()) return false;
    std::lock_guard<std::mutex> lock(ttfMutex());
    m_face = openFace(file, attributes.size);
    return m_face != nullptr;
}

CascadeDims CascadeFont::GetTextExtent(const char* text)
{
    if (!m_face || !text) return CascadeDims();
    std::lock_guard<std::mutex> lock(ttfMutex());
    int w = 0, h = 0;
    // Empty text still has the height of a line, with width 0.
    if (*text == '\0') return CascadeDims(0, static_cast<unsigned long>(TTF_FontHeight(m_face->font)));
    if (TTF_SizeUTF8(m_face->font, text, &w, &h) != 0) return CascadeDims();
    return CascadeDims(static_cast<unsigned long>(w), static_cast<unsigned long>(h));
}

namespace font_render {

// Fills alpha with w x h bytes, row by row. On false, w and h are 0 and alpha is left as it was.
bool coverage(const CascadeFont::Face& face, const char* text, std::vector<std::uint8_t>& alpha,
              unsigned long& w, unsigned long& h)
{
    w = h = 0;
    if (!face.font || !text || !*text) return false;
    std::lock_guard<std::mutex> lock(ttfMutex());
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(face.font, text, SDL_Color { 255, 255, 255, 255 });
    if (!rendered) return false;
    // Fixes the pixel layout so that alpha is the top byte of each 32-bit value, which the shift
    // below relies on.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!argb) return false;
    w = static_cast<unsigned long>(argb->w);
    h = static_cast<unsigned long>(argb->h);
    alpha.resize(w * h);
    for (unsigned long y = 0; y < h; ++y) {
        // Rows are found through pitch, since a surface row may be longer than w x 4 bytes.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch);
        for (unsigned long x = 0; x < w; ++x)
            alpha[y * w + x] = static_cast<std::uint8_t>(row[x] >> 24);
    }
    SDL_FreeSurface(argb);
    return true;
}

} // namespace font_render
