// Frame queries over an arbitrary frame map and file. Layout of the input:
//   byte 0  frame count N (1..64)     byte 1  track sample count T = N - 1, N or N + 1
//   byte 2  frames held by the map (N minus 0..3, a map that stops short), and in
//           bits 2-3 the typing from picture headers (0 off, 1 if the first picture
//           opens with a sequence header, 2-3 on)
//   5 bytes per frame: type (mod 6, 5 being no valid type; bits 6-7 the header
//   flags: pending, sync), position (16-bit, x16), size (16-bit); the remaining
//   bytes are the file.
// Failures are expected (CKpException); crashes, hangs, leaks and answers that
// point forwards or outside the track are not.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FrameQueries.h"
#include "KpException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint64_t nFrames = 1 + data[0] % 64;
    const uint64_t nTrack = nFrames - 1 + data[1] % 3;
    const uint64_t nHeld = nFrames - std::min<uint64_t>(nFrames, data[2] % 4);
    size_t pos = 3;
    if (size < pos + 5 * nFrames) return 0;

    CKpFrameMapList map;
    const int nTyping = (data[2] >> 2) & 3;
    map.PictureFacts().SetHeaderTyping(nTyping == 0 ? KpHeaderTyping::kOff
                                       : nTyping == 1 ? KpHeaderTyping::kIfMpeg2Start
                                                      : KpHeaderTyping::kOn);
    map.PictureFacts().ResetFlags(nFrames);
    map.CreateFrameGroup(0, 0, nFrames);
    for (uint64_t k = 0; k < nFrames; ++k, pos += 5) {
        FRAMEINFO f;
        f.nFrameNum = static_cast<uint32_t>(k);
        f.nFrameType = data[pos] % 6;
        map.PictureFacts().SetFlags(k, static_cast<uint8_t>(data[pos] >> 6));
        f.nPosition = uint64_t((data[pos + 1] << 8) | data[pos + 2]) * 16;
        f.nSize = (data[pos + 3] << 8) | data[pos + 4];
        if (k < nHeld) map.Push_Back(0, f);
    }
    const std::vector<uint8_t> file(data + pos, data + size);

    int nOpenBatches = 0;  // a batch is never nested and always ended
    CKpFrameQueries q(
        map, nTrack, {},
        [&file](uint64_t nPosition, uint8_t* pBuffer, uint64_t nCount) -> uint64_t {
            if (nPosition >= file.size()) return 0;
            const uint64_t n = std::min<uint64_t>(nCount, file.size() - nPosition);
            std::copy(file.begin() + nPosition, file.begin() + nPosition + n, pBuffer);
            return n;
        },
        [&nOpenBatches](bool bBegin) {
            nOpenBatches += bBegin ? 1 : -1;
            if (nOpenBatches < 0 || nOpenBatches > 1) abort();
        },
        [](const char* pMessage) {
            if (pMessage == nullptr) abort();
        });
    // In order, then backwards: the remembered walks see both directions.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint64_t i = 0; i < nTrack; ++i) {
            const uint64_t k = pass == 0 ? i : nTrack - 1 - i;
            try {
                const int64_t nOffset = q.GetTemporalOffset(k);
                if (nOffset > 1 || nOffset < -static_cast<int64_t>(k)) abort();
            } catch (const CKpException&) {
            }
            uint32_t nCount = 0;
            try {
                q.GetSampleProperties(k, nCount);
            } catch (const CKpException&) {
                continue;
            }
            if (nCount > 2) abort();
            for (uint32_t d = 0; d <= nCount; ++d) {
                try {
                    if (q.GetSampleDependency(k, d) >= k) abort();
                } catch (const CKpException&) {
                }
            }
        }
    }
    if (nOpenBatches != 0) abort();
    return 0;
}
