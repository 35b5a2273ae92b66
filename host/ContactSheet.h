// A contact sheet of decoded pictures spread over a whole clip: a header with the
// clip's name, start timecode and duration; small thumbnails four to a row, each
// with its timecode and picture type under it; when a label is red, a legend for the
// colour of a label whose type the decoder reads otherwise. Written as a PNG.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace kphost {

// The display positions a sheet of count pictures shows of a clip of pictures:
// min(count, pictures) of them, evenly spread, the first and the last included
// (only the first for one). Empty when either is 0.
std::vector<uint64_t> SheetPositions(uint64_t pictures, unsigned count);

// Text as the sheet's glyphs draw it (ASCII): a letter with diacritics as its base
// letter, another character as its code point (U+00FE), a byte that is no UTF-8 as '?'.
std::string SheetText(const std::string& utf8);

// What the header says of the clip.
struct SheetHeading {
    std::string name;
    std::string start;     // start timecode, "" when the clip has none
    std::string duration;  // the length as text
};

class CContactSheet {
public:
    static constexpr int kThumbWidth = 192;
    static constexpr int kColumns = 4;
    static constexpr int kMargin = 6;
    // A line of text: 5x7 glyphs drawn twice their size, 3 pixels above and below.
    static constexpr int kLineHeight = 7 * 2 + 6;
    static constexpr int kHeaderHeight = kMargin + 2 * kLineHeight;
    static constexpr int kLegendHeight = kLineHeight + kMargin;
    static constexpr int kWidth = kMargin + kColumns * (kThumbWidth + kMargin);

    // A sheet with cells 0 to cells - 1.
    CContactSheet(unsigned cells, SheetHeading heading);
    ~CContactSheet();
    CContactSheet(const CContactSheet&) = delete;
    CContactSheet& operator=(const CContactSheet&) = delete;

    // Puts a picture in a cell below cells, labelled with label and the type the
    // plug-in gives ('I', 'P', 'B'). When the decoder typed the picture otherwise,
    // the label shows both ("B/P") on red, and the sheet gets its legend line at the
    // bottom. The first picture sets the thumbnail height (its display aspect ratio)
    // and so the sheet's size.
    bool Add(const AVFrame& frame, unsigned cell, const std::string& label, char type, char decodedType,
             std::string* why);
    // The sheet as a PNG file (RGB, 8 bits).
    bool Write(const std::string& path, std::string* why) const;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int ThumbHeight() const { return m_ThumbHeight; }
    // The colour of a pixel (0xRRGGBB), for checks; 0 outside the sheet.
    uint32_t Pixel(int x, int y) const;

private:
    bool Allocate(const AVFrame& frame, std::string* why);
    bool AddLegend(std::string* why);
    void Fill(int x, int y, int width, int height, uint32_t colour);
    // Text from (x, y) on, cut at limit (the x it must not reach).
    void Text(int x, int y, int limit, const std::string& text);

    struct ScaleFree {
        void operator()(SwsContext* s) const;
    };
    unsigned m_Cells;
    SheetHeading m_Heading;
    int m_ThumbHeight = 0;
    int m_Width = 0;
    int m_Height = 0;
    bool m_bLegend = false;
    std::vector<uint8_t> m_Pixels;  // RGB24, m_Width * 3 bytes a row
    std::unique_ptr<SwsContext, ScaleFree> m_Scale;
};

}  // namespace kphost
