// A contact sheet of decoded pictures: small thumbnails in display order, four to a
// row, each with its display number and picture type under it, written as a PNG.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace kphost {

class CContactSheet {
public:
    static constexpr int kThumbWidth = 192;
    static constexpr int kColumns = 4;

    // A sheet with room for the display positions 0 to count - 1.
    explicit CContactSheet(unsigned count);
    ~CContactSheet();
    CContactSheet(const CContactSheet&) = delete;
    CContactSheet& operator=(const CContactSheet&) = delete;

    // Puts the picture of a display position below count in its cell, labelled with
    // the number and the type the plug-in gives ('I', 'P', 'B'). When the decoder
    // typed the picture otherwise, the label shows both ("7 B/P") on red. The first
    // picture sets the thumbnail size (its display aspect ratio).
    bool Add(const AVFrame& frame, unsigned display, char type, char decodedType, std::string* why);
    // The sheet as a PNG file (RGB, 8 bits).
    bool Write(const std::string& path, std::string* why) const;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }

private:
    void Label(int x, int y, const std::string& text, bool mismatch);

    struct ScaleFree {
        void operator()(SwsContext* s) const;
    };
    unsigned m_Count;
    int m_ThumbHeight = 0;
    int m_Width = 0;
    int m_Height = 0;
    std::vector<uint8_t> m_Pixels;  // RGB24, m_Width * 3 bytes a row
    std::unique_ptr<SwsContext, ScaleFree> m_Scale;
};

}  // namespace kphost
