/*
 * Builds a contact sheet, a grid of thumbnails of decoded pictures under a header with the clip's
 * name, start and duration, and saves it as a PNG. Text is drawn with a built-in 5x7 bitmap font
 * enlarged by kFontScale, after SheetText folds UTF-8 into characters that font has. The first Add
 * sizes the RGB24 pixel buffer from its frame. Each Add scales a frame with a cached swscale
 * context into its cell and draws a label under it. A label whose two types differ is drawn on red
 * and makes AddLegend grow the sheet once. Write encodes the whole buffer with libavcodec's PNG
 * encoder and writes the one packet to a file, while SheetPositions picks evenly spread picture
 * indices for the cells.
 */
#include "ContactSheet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kphost {

namespace {

constexpr int kFontScale = 2;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// Each character takes (5 + 1) * 2 = 12 pixels across: the glyph plus a one-column gap, both
// scaled.
constexpr int kAdvance = (kGlyphWidth + 1) * kFontScale;
// Colours are 0xRRGGBB, split into bytes in that order by Fill.
constexpr uint32_t kBackground = 0x303030;
constexpr uint32_t kLabelGround = 0x101010;
constexpr uint32_t kMismatchGround = 0xB01010;
constexpr uint32_t kInk = 0xFFFFFF;

// 5x7 glyphs, one row a byte, the leftmost pixel in bit 4. Letters are capitals
// (small letters are drawn as them); anything else is drawn as '?' (see SheetText).
struct Glyph {
    char c;
    uint8_t rows[kGlyphHeight];
};
// '?' must stay in this table: FindGlyph falls back to it, and Text uses the result without a null
// check.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {';', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},
    {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

// Lower-case letters are folded to capitals and the table is scanned linearly. A character missing
// from it scans the whole table and gets the '?' glyph met on the way.
const Glyph* FindGlyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const Glyph* unknown = nullptr;
    for (const Glyph& g : kGlyphs) {
        if (g.c == c) return &g;
        if (g.c == '?') unknown = &g;
    }
    return unknown;
}

// The base letters of Latin-1's and Latin Extended-A's letters, U+00C0 to U+017F,
// one a character ('*' where there is none: not a letter, or not one with a mark).
// Æ, Œ, Ĳ and ß, drawn as two letters, are taken apart in SheetText.
constexpr char kLatinBase[] =
    "AAAAAA*CEEEEIIIIDNOOOOO*OUUUUY**"   // U+00C0
    "aaaaaa*ceeeeiiiidnooooo*ouuuuy*y"   // U+00E0
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"   // U+0100
    "GgGgHhHhIiIiIiIiIi**JjKkkLlLlLlL"   // U+0120
    "lLlNnNnNnnNnOoOoOo**RrRrRrSsSsSs"   // U+0140
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // U+0160
// 0x180 - 0xC0 = 192 letters, plus the string literal's terminating NUL.
static_assert(sizeof kLatinBase == 0x180 - 0xC0 + 1, "one base letter for each of U+00C0 to U+017F");

// The next character of UTF-8 text from at, or -1 for a byte that starts none
// (one byte is taken then).
long NextCodePoint(const std::string& text, size_t* at) {
    // The caller must keep *at below text.size(). The lead byte is consumed before any check, so a
    // rejected sequence always advances by exactly one byte.
    const unsigned char lead = static_cast<unsigned char>(text[(*at)++]);
    if (lead < 0x80) return lead;
    // F0 to F4 lead 3 continuation bytes, E0 to EF lead 2, and C2 to DF lead 1. 80 to BF (stray
    // continuations), C0 and C1 (always overlong) get -1, while F5 and above are rejected on the
    // next line.
    const int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (extra < 0 || lead >= 0xF5) return -1;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For "é", C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    long code = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // A truncated sequence leaves its continuation bytes unconsumed. Each one then starts its
        // own call, fails as 80 to BF, and becomes its own '?'.
        if (*at + static_cast<size_t>(k) >= text.size()) return -1;
        const unsigned char c = static_cast<unsigned char>(text[*at + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) return -1;
        code = code << 6 | (c & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 would encode 0 in three bytes), values past U+10FFFF and
    // surrogate halves.
    static const long kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return -1;
    *at += static_cast<size_t>(extra);
    return code;
}

}  // namespace

// Text as the glyphs can draw it: a letter with diacritics as its base letter
// ("ÜBERGANG CAFÉ" reads UBERGANG CAFE), a combining mark after its letter left out,
// any other character as its code point ("U+6771 U+4EAC"), a byte that is no UTF-8
// as '?'.
std::string SheetText(const std::string& text) {
    std::string out;
    // A run of characters written as code points gets a space between each, so "東京" becomes
    // "U+6771 U+4EAC".
    bool named = false;  // the last character was written as its code point
    for (size_t at = 0; at < text.size();) {
        const long code = NextCodePoint(text, &at);
        const bool wasNamed = named;
        // Cleared for every character, and any output resets it, so a space after a name is not
        // doubled. A combining mark instead restores wasNamed, so two names with a dropped mark
        // between them are still spaced.
        named = false;
        if (code < 0) {
            out += '?';
        } else if (code < 0x80) {
            // ASCII passes through unchanged, lower case and glyph-less characters included;
            // FindGlyph handles those when drawing.
            out += static_cast<char>(code);
        } else if (code >= 0x300 && code < 0x370) {
            // combining diacritical marks: the letter before them is drawn already
            named = wasNamed;
        } else if (code == 0xC6 || code == 0xE6) {
            out += code == 0xC6 ? "AE" : "ae";
        } else if (code == 0x152 || code == 0x153) {
            out += code == 0x152 ? "OE" : "oe";
        } else if (code == 0x132 || code == 0x133) {
            out += code == 0x132 ? "IJ" : "ij";
        } else if (code == 0xDF) {
            out += "ss";
        } else if (code >= 0xC0 && code < 0x180 && kLatinBase[code - 0xC0] != '*') {
            // The table holds the base letter of each accented letter: U+00DC (Ü) is entry 0x1C,
            // 'U', and U+00C9 (É) is entry 9, 'E'. Entries marked '*' fall through to the
            // code-point name, so U+00D7 is written "U+00D7".
            out += kLatinBase[code - 0xC0];
        } else {
            // Code points one after another, a space apart.
            char name[24];
            // The longest output, " U+10FFFF", is 9 characters plus NUL and fits. %04lX pads to
            // four hex digits, so U+00A9 prints as "U+00A9".
            std::snprintf(name, sizeof name, "%sU+%04lX", wasNamed ? " " : "", static_cast<unsigned long>(code));
            out += name;
            named = true;
        }
    }
    return out;
}

namespace {

struct ImageFree {
    void operator()(uint8_t* p) const { av_free(p); }
};
struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Spreads min(count, pictures) indices over 0 to pictures - 1, first and last included. With
// pictures = 11 and count = 4: span 10, steps 3, whole 3, rest 1, giving 0, 3 + (1 + 1) / 3 = 3, 6
// + 3 / 3 = 7, and 9 + 4 / 3 = 10. That is the rounding of 0, 3.33, 6.67 and 10.
std::vector<uint64_t> SheetPositions(uint64_t pictures, unsigned count) {
    const uint64_t shown = count < pictures ? count : pictures;
    std::vector<uint64_t> positions;
    // No pictures or no cells gives an empty list.
    if (shown == 0) return positions;
    positions.reserve(static_cast<size_t>(shown));
    // One position would make steps zero below, a division by zero; the first picture is taken.
    if (shown == 1) {
        positions.push_back(0);
        return positions;
    }
    // i * (pictures - 1) / (shown - 1), rounded, without a product that can overflow:
    // the quotient and the remainder taken apart (i and the remainder stay below 2^32).
    const uint64_t span = pictures - 1;
    const uint64_t steps = shown - 1;
    const uint64_t whole = span / steps;
    const uint64_t rest = span % steps;
    for (uint64_t i = 0; i < shown; ++i) positions.push_back(i * whole + (i * rest + steps / 2) / steps);
    return positions;
}

void CContactSheet::ScaleFree::operator()(SwsContext* s) const { sws_freeContext(s); }

// Nothing is allocated here; the pixel buffer waits for the first Add, whose frame decides the
// thumbnail height.
CContactSheet::CContactSheet(unsigned cells, SheetHeading heading) : m_Cells(cells), m_Heading(std::move(heading)) {}
CContactSheet::~CContactSheet() = default;

// Packs the RGB24 bytes back into 0xRRGGBB; coordinates off the sheet give 0.
uint32_t CContactSheet::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return 0;
    const uint8_t* p = &m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// Each pixel is checked against the sheet, so rectangles may run past its edges and only the
// inside part is painted.
void CContactSheet::Fill(int x, int y, int width, int height, uint32_t colour) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour)};
    for (int row = y; row < y + height; ++row)
        for (int col = x; col < x + width; ++col)
            if (row >= 0 && col >= 0 && row < m_Height && col < m_Width)
                std::memcpy(&m_Pixels[(static_cast<size_t>(row) * static_cast<size_t>(m_Width) + static_cast<size_t>(col)) * 3],
                            rgb, 3);
}

// Stops at the first character whose 10-pixel glyph would cross limit, an exclusive right edge;
// spaces advance without drawing. From x = 3 with limit = 100, characters start at 3 + 12i and fit
// while 3 + 12i + 10 <= 100, so eight are drawn.
void CContactSheet::Text(int x, int y, int limit, const std::string& utf8) {
    int penX = x;
    for (const char c : SheetText(utf8)) {
        if (penX + kGlyphWidth * kFontScale > limit) break;
        if (c != ' ') {
            const Glyph* glyph = FindGlyph(c);
            for (int gy = 0; gy < kGlyphHeight * kFontScale; ++gy)
                for (int gx = 0; gx < kGlyphWidth * kFontScale; ++gx)
                    if (glyph->rows[gy / kFontScale] & (0x10 >> (gx / kFontScale))) Fill(penX + gx, y + gy, 1, 1, kInk);
        }
        penX += kAdvance;
    }
}

// Called by the first Add only. Its frame fixes m_ThumbHeight, and later frames of any shape are
// scaled to the same thumbnail size.
bool CContactSheet::Allocate(const AVFrame& frame, std::string* why) {
    // The thumbnail keeps the picture's display aspect ratio.
    const AVRational sar = frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0
                               ? frame.sample_aspect_ratio
                               : AVRational{1, 1};
    // A missing or invalid sample aspect ratio counts as square. A 720x480 frame with SAR 8/9
    // gives 720 * 8 / (480 * 9) = 1.333.
    const double aspect = static_cast<double>(frame.width) * sar.num / (static_cast<double>(frame.height) * sar.den);
    const double exact = kThumbWidth / aspect + 0.5;
    // The rounded height is cleared to an even number, capped at four thumbnail widths and kept at
    // least 16 below. With a 160-pixel thumbnail width and aspect 1.333, exact = 120.5, which
    // gives 120.
    int height = exact > 4 * kThumbWidth ? 4 * kThumbWidth : static_cast<int>(exact) & ~1;
    if (height < 16) height = 16;
    m_ThumbHeight = height;
    // Ceiling division: 10 cells in 4 columns need 3 rows.
    const int rows = static_cast<int>((m_Cells + kColumns - 1) / kColumns);
    m_Width = kWidth;
    // The legend is added below when a label first turns red.
    m_Height = kHeaderHeight + rows * (m_ThumbHeight + kLineHeight + kMargin);
    try {
        // On failure the buffer is left empty, so the next Add calls Allocate again.
        m_Pixels.assign(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height) * 3, 0);
    } catch (const std::bad_alloc&) {
        *why = "out of memory";
        m_Pixels.clear();
        return false;
    }
    Fill(0, 0, m_Width, m_Height, kBackground);

    // The header: the clip's name, its start timecode and duration.
    const int textX = kMargin + 3;
    Text(textX, kMargin + 3, m_Width - kMargin, m_Heading.name);
    std::string facts;
    // The start timecode is left out when empty; the duration is always shown.
    if (!m_Heading.start.empty()) facts = "START " + m_Heading.start + "  ";
    facts += "DURATION " + m_Heading.duration;
    Text(textX, kMargin + kLineHeight + 3, m_Width - kMargin, facts);
    return true;
}

// Runs once per sheet. On failure m_Height and m_bLegend are unchanged, so the next mismatch tries
// again.
bool CContactSheet::AddLegend(std::string* why) {
    if (m_bLegend) return true;
    // Rows run down the buffer: the legend's rows go at its end.
    const int legendY = m_Height;
    try {
        // Rows are stored top to bottom at an unchanged width, so growing the buffer keeps every
        // drawn pixel in place.
        m_Pixels.resize(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height + kLegendHeight) * 3);
    } catch (const std::bad_alloc&) {
        *why = "out of memory";
        return false;
    }
    m_Height += kLegendHeight;
    m_bLegend = true;
    Fill(0, legendY, m_Width, kLegendHeight, kBackground);
    // The swatch spans three characters plus padding, 3 * 12 + 6 = 42 pixels, in the same red as a
    // mismatched label.
    Fill(kMargin, legendY, 3 * kAdvance + 6, kLineHeight, kMismatchGround);
    Text(kMargin + 3, legendY + 3, m_Width, "B/P");
    Text(kMargin + 3 * kAdvance + 12, legendY + 3, m_Width - kMargin, "THE PLUG-IN SAYS B, THE DECODER READS P");
    return true;
}

// Cells are filled row by row: cell % kColumns is the column and cell / kColumns the row. Cells
// may be added in any order, and a cell added twice is drawn over.
bool CContactSheet::Add(const AVFrame& frame, unsigned cell, const std::string& label, char type, char decodedType,
                        std::string* why) {
    if (cell >= m_Cells) {
        *why = "no cell " + std::to_string(cell) + " on a sheet of " + std::to_string(m_Cells);
        return false;
    }
    if (frame.width <= 0 || frame.height <= 0) {
        *why = "a picture without a size";
        return false;
    }
    if (m_Pixels.empty() && !Allocate(frame, why)) return false;

    // Ownership of the old context passes into the call and the returned one is taken back. The
    // context is reused while source size, format and target stay the same, and a null result
    // fails this Add.
    m_Scale.reset(sws_getCachedContext(m_Scale.release(), frame.width, frame.height,
                                       static_cast<AVPixelFormat>(frame.format), kThumbWidth, m_ThumbHeight,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_Scale) {
        *why = "cannot scale the picture";
        return false;
    }
    // Scaled into a buffer of the scaler's alignment, then copied into the cell.
    uint8_t* planes[4] = {};
    int strides[4] = {};
    // The image rows are 32-byte aligned, so strides[0] may exceed kThumbWidth * 3. That is why
    // rows are copied one by one below.
    if (av_image_alloc(planes, strides, kThumbWidth, m_ThumbHeight, AV_PIX_FMT_RGB24, 32) < 0) {
        *why = "out of memory";
        return false;
    }
    // Frees the scaled image on every return path.
    std::unique_ptr<uint8_t, ImageFree> thumb(planes[0]);
    sws_scale(m_Scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);

    // With 4 columns, cell 5 lands in column 1 of row 1, one thumbnail and margin right and one
    // cell height below the header.
    const int x = kMargin + static_cast<int>(cell % kColumns) * (kThumbWidth + kMargin);
    const int y = kHeaderHeight + static_cast<int>(cell / kColumns) * (m_ThumbHeight + kLineHeight + kMargin);
    for (int row = 0; row < m_ThumbHeight; ++row)
        std::memcpy(&m_Pixels[(static_cast<size_t>(y + row) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) * 3],
                    thumb.get() + static_cast<size_t>(row) * static_cast<size_t>(strides[0]), kThumbWidth * 3);

    // Gives "label type", or "label type/decoded" when they differ. Label "12" with type 'B' and
    // decoded 'P' reads "12 B/P" on red.
    std::string text = label + " " + type;
    const bool mismatch = decodedType != type;
    if (mismatch) text += std::string("/") + decodedType;
    // The legend is added before the label is drawn. If it fails, Add returns false with the
    // thumbnail already copied into its cell.
    if (mismatch && !AddLegend(why)) return false;
    Fill(x, y + m_ThumbHeight, kThumbWidth, kLineHeight, mismatch ? kMismatchGround : kLabelGround);
    // Text is clipped at the cell's right edge.
    Text(x + 3, y + m_ThumbHeight + 3, x + kThumbWidth, text);
    return true;
}

// Needs at least one successful Add. One frame is sent to the PNG encoder and one packet is taken
// back.
bool CContactSheet::Write(const std::string& path, std::string* why) const {
    if (m_Pixels.empty()) {
        *why = "no picture for the sheet";
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) {
        *why = "no PNG encoder";
        return false;
    }
    std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        *why = "out of memory";
        return false;
    }
    context->width = m_Width;
    context->height = m_Height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    // libavcodec needs a time base to open an encoder; its value does not matter for one picture.
    context->time_base = AVRational{1, 1};
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = m_Width;
    frame->height = m_Height;
    if (avcodec_open2(context.get(), codec, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
        *why = "cannot start the PNG encoder";
        return false;
    }
    // The frame's rows may be padded past m_Width * 3 bytes, so they are copied one at a time.
    for (int row = 0; row < m_Height; ++row)
        std::memcpy(frame->data[0] + static_cast<size_t>(row) * frame->linesize[0],
                    &m_Pixels[static_cast<size_t>(row) * m_Width * 3], static_cast<size_t>(m_Width) * 3);
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0) {
        *why = "the PNG encoder failed";
        return false;
    }
    // The file is opened only after encoding succeeds, so a failed encode leaves nothing at path.
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // The close is checked because buffered bytes may only reach the file then. release() hands
    // the file over first, so the deleter does not close it a second time.
    if (std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) !=
            static_cast<size_t>(packet->size) ||
        std::fclose(file.release()) != 0) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace kphost
