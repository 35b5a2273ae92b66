#include "PictureCheck.h"

#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace kprecover {

namespace {
// A group-of-pictures header that says closed: time code 00:00:00:00 with its
// marker bit, closed_gop set, broken_link clear. Before a B-picture it makes the
// decoder decode it without the anchors it would otherwise wait for.
const uint8_t kClosedGop[8] = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};

// The decoder tells bits left after the last slice only in its log ("end mismatch
// left=N"); the log callback notes it for the decode under way.
thread_local int t_nLeftBits = 0;

void NoteDecoderLog(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR || format == nullptr || std::strncmp(format, "end mismatch left=", 18) != 0) return;
    va_list copy;
    va_copy(copy, args);
    const int left = va_arg(copy, int);
    va_end(copy);
    if (left > 0) t_nLeftBits = left;
}

// Whether the last bits of the bytes are all zero: zero stuffing after the last
// slice, not the start of something else.
bool ZeroTail(const uint8_t* data, size_t size, int bits) {
    const size_t whole = static_cast<size_t>(bits) / 8;
    const int part = bits % 8;
    if (whole + (part ? 1 : 0) > size) return false;
    for (size_t i = size - whole; i < size; ++i)
        if (data[i] != 0) return false;
    return part == 0 || (data[size - whole - 1] & ((1 << part) - 1)) == 0;
}
}  // namespace

void CPictureCheck::ContextFree::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void CPictureCheck::FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }
void CPictureCheck::PacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }

CPictureCheck::CPictureCheck() = default;
CPictureCheck::~CPictureCheck() = default;

bool CPictureCheck::Open(std::string* why) {
    // The decoder's complaints about rejected candidates are expected, not news;
    // only the one that says bits were left over is noted.
    av_log_set_callback(NoteDecoderLog);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (codec == nullptr) {
        *why = "libavcodec has no MPEG-2 video decoder";
        return false;
    }
    m_Context.reset(avcodec_alloc_context3(codec));
    m_Frame.reset(av_frame_alloc());
    m_Packet.reset(av_packet_alloc());
    if (!m_Context || !m_Frame || !m_Packet) {
        *why = "out of memory for the decoder";
        return false;
    }
    // Any bits left after the last slice are reported (with their count), so that
    // zero stuffing is told from bytes that run on, whatever their first bits.
    m_Context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_CRCCHECK;
    m_Context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    // The check is of the bitstream: every slice is parsed to its end, but no
    // picture is reconstructed (no inverse transform, no motion compensation).
    m_Context->skip_idct = AVDISCARD_ALL;
    m_Context->thread_count = 1;
    if (avcodec_open2(m_Context.get(), codec, nullptr) < 0) {
        *why = "the MPEG-2 video decoder cannot be opened";
        return false;
    }
    return true;
}

CPictureCheck::EVerdict CPictureCheck::Decode(const std::vector<uint8_t>& sequence, const uint8_t* picture, size_t size,
                                              bool pictureHasSequence) {
    ++m_nDecoded;
    t_nLeftBits = 0;
    m_Buffer.clear();
    if (!pictureHasSequence) {
        m_Buffer.insert(m_Buffer.end(), sequence.begin(), sequence.end());
        m_Buffer.insert(m_Buffer.end(), kClosedGop, kClosedGop + sizeof kClosedGop);
    }
    m_Buffer.insert(m_Buffer.end(), picture, picture + size);
    const size_t bytes = m_Buffer.size();
    m_Buffer.resize(bytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (bytes > static_cast<size_t>(INT32_MAX)) return kBroken;

    avcodec_flush_buffers(m_Context.get());
    av_packet_unref(m_Packet.get());
    m_Packet->data = m_Buffer.data();
    m_Packet->size = static_cast<int>(bytes);
    bool ok = avcodec_send_packet(m_Context.get(), m_Packet.get()) >= 0;
    m_Packet->data = nullptr;
    m_Packet->size = 0;
    int frames = 0;
    while (ok) {
        const int r = avcodec_receive_frame(m_Context.get(), m_Frame.get());
        if (r == AVERROR(EAGAIN)) break;
        if (r < 0) {
            ok = false;
            break;
        }
        ++frames;
        if (m_Frame->decode_error_flags != 0) ok = false;
        av_frame_unref(m_Frame.get());
    }
    // Drain what the decoder holds back, so that every error shows now.
    if (ok && avcodec_send_packet(m_Context.get(), nullptr) < 0) ok = false;
    while (ok) {
        const int r = avcodec_receive_frame(m_Context.get(), m_Frame.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            ok = false;
            break;
        }
        ++frames;
        if (m_Frame->decode_error_flags != 0) ok = false;
        av_frame_unref(m_Frame.get());
    }
    avcodec_flush_buffers(m_Context.get());
    if (ok && frames > 0) return kClean;
    if (t_nLeftBits > 0) return ZeroTail(m_Buffer.data(), bytes, t_nLeftBits) ? kClean : kTrailing;
    return kBroken;
}

}  // namespace kprecover
