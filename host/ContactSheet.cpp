#include "ContactSheet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kphost {

namespace {

constexpr int kMargin = 6;
constexpr int kFontScale = 2;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kLabelHeight = kGlyphHeight * kFontScale + 6;
constexpr uint8_t kBackground = 0x30;

// 5x7 glyphs, one row a byte, the leftmost pixel in bit 4.
struct Glyph {
    char c;
    uint8_t rows[kGlyphHeight];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;  // a space
}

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

void CContactSheet::ScaleFree::operator()(SwsContext* s) const { sws_freeContext(s); }

CContactSheet::CContactSheet(unsigned count) : m_Count(count) {}
CContactSheet::~CContactSheet() = default;

bool CContactSheet::Add(const AVFrame& frame, unsigned display, char type, char decodedType, std::string* why) {
    if (display >= m_Count) return true;
    if (frame.width <= 0 || frame.height <= 0) {
        *why = "a picture without a size";
        return false;
    }
    if (m_Pixels.empty()) {
        // The thumbnail keeps the picture's display aspect ratio.
        const AVRational sar = frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0
                                   ? frame.sample_aspect_ratio
                                   : AVRational{1, 1};
        const double aspect = static_cast<double>(frame.width) * sar.num / (static_cast<double>(frame.height) * sar.den);
        int height = static_cast<int>(kThumbWidth / aspect + 0.5) & ~1;
        if (height < 16) height = 16;
        if (height > 4 * kThumbWidth) height = 4 * kThumbWidth;
        m_ThumbHeight = height;
        const int columns = m_Count < static_cast<unsigned>(kColumns) ? static_cast<int>(m_Count) : kColumns;
        const int rows = static_cast<int>((m_Count + kColumns - 1) / kColumns);
        m_Width = kMargin + columns * (kThumbWidth + kMargin);
        m_Height = kMargin + rows * (m_ThumbHeight + kLabelHeight + kMargin);
        m_Pixels.assign(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height) * 3, kBackground);
    }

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
    if (av_image_alloc(planes, strides, kThumbWidth, m_ThumbHeight, AV_PIX_FMT_RGB24, 32) < 0) {
        *why = "out of memory";
        return false;
    }
    std::unique_ptr<uint8_t, ImageFree> thumb(planes[0]);
    sws_scale(m_Scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);

    const int x = kMargin + static_cast<int>(display % kColumns) * (kThumbWidth + kMargin);
    const int y = kMargin + static_cast<int>(display / kColumns) * (m_ThumbHeight + kLabelHeight + kMargin);
    for (int row = 0; row < m_ThumbHeight; ++row)
        std::memcpy(&m_Pixels[(static_cast<size_t>(y + row) * m_Width + x) * 3],
                    thumb.get() + static_cast<size_t>(row) * strides[0], kThumbWidth * 3);

    std::string text = std::to_string(display) + " " + type;
    const bool mismatch = decodedType != type;
    if (mismatch) text += std::string("/") + decodedType;
    Label(x, y + m_ThumbHeight, text, mismatch);
    return true;
}

void CContactSheet::Label(int x, int y, const std::string& text, bool mismatch) {
    const uint8_t ground[3] = {static_cast<uint8_t>(mismatch ? 0xB0 : 0x10), 0x10, 0x10};
    for (int row = 0; row < kLabelHeight; ++row)
        for (int col = 0; col < kThumbWidth; ++col)
            std::memcpy(&m_Pixels[(static_cast<size_t>(y + row) * m_Width + x + col) * 3], ground, 3);
    int penX = x + 3;
    const int penY = y + 3;
    for (const char c : text) {
        if (penX + kGlyphWidth * kFontScale > x + kThumbWidth) break;
        if (const Glyph* glyph = FindGlyph(c)) {
            for (int gy = 0; gy < kGlyphHeight * kFontScale; ++gy)
                for (int gx = 0; gx < kGlyphWidth * kFontScale; ++gx)
                    if (glyph->rows[gy / kFontScale] & (0x10 >> (gx / kFontScale)))
                        std::memset(&m_Pixels[(static_cast<size_t>(penY + gy) * m_Width + penX + gx) * 3], 0xFF, 3);
        }
        penX += (kGlyphWidth + 1) * kFontScale;
    }
}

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
    context->time_base = AVRational{1, 1};
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = m_Width;
    frame->height = m_Height;
    if (avcodec_open2(context.get(), codec, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
        *why = "cannot start the PNG encoder";
        return false;
    }
    for (int row = 0; row < m_Height; ++row)
        std::memcpy(frame->data[0] + static_cast<size_t>(row) * frame->linesize[0],
                    &m_Pixels[static_cast<size_t>(row) * m_Width * 3], static_cast<size_t>(m_Width) * 3);
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0) {
        *why = "the PNG encoder failed";
        return false;
    }
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) !=
            static_cast<size_t>(packet->size) ||
        std::fclose(file.release()) != 0) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace kphost
