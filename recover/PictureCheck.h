// The decode check of a candidate picture end: libavcodec's MPEG-2 decoder with its
// error detection set to fail on any fault; a slice that does not end exactly at the
// end of the bytes is one, unless every bit left after it is zero (stuffing). Each picture is decoded on its own
// after a flush: a P- or B-picture is decoded against stand-in references (a closed
// GOP header before it, all pictures shown), since the check is of its bitstream,
// not of its pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kprecover {

class CPictureCheck {
public:
    CPictureCheck();
    ~CPictureCheck();
    CPictureCheck(const CPictureCheck&) = delete;
    CPictureCheck& operator=(const CPictureCheck&) = delete;

    bool Open(std::string* why);
    // How the picture (with the sequence headers before it unless it has its own)
    // decodes: kClean without an error; kTrailing when all of it decodes and bits
    // other than zero stuffing are left after its last slice (the bytes run past
    // its end); kBroken for any other error (among them, bytes that stop short).
    enum EVerdict { kClean, kTrailing, kBroken };
    EVerdict Decode(const std::vector<uint8_t>& sequence, const uint8_t* picture, size_t size, bool pictureHasSequence);
    uint64_t Decoded() const { return m_nDecoded; }

private:
    struct ContextFree {
        void operator()(AVCodecContext* c) const;
    };
    struct FrameFree {
        void operator()(AVFrame* f) const;
    };
    struct PacketFree {
        void operator()(AVPacket* p) const;
    };
    std::unique_ptr<AVCodecContext, ContextFree> m_Context;
    std::unique_ptr<AVFrame, FrameFree> m_Frame;
    std::unique_ptr<AVPacket, PacketFree> m_Packet;
    std::vector<uint8_t> m_Buffer;
    uint64_t m_nDecoded = 0;
};

}  // namespace kprecover
