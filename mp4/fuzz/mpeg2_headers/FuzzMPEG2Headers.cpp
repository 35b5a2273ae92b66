// Header scan over arbitrary bytes. The first byte picks the requested outputs; the
// rest is the picture data. Besides memory faults it checks the promises the frame
// map relies on: outputs point into the data, a stored header lies wholly inside it,
// and a failed scan leaves every output null.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MPEG2Headers.h"

namespace {

template <typename T>
void CheckInside(const T* pHeader, const uint8_t* pData, size_t nSize, size_t nMinLength) {
    if (pHeader == nullptr) return;
    const uint8_t* p = KpHeaderBytes(pHeader);
    if (p < pData || p + nMinLength > pData + nSize) abort();
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned want = data[0];
    // An exact-size copy, so that a read one byte past the data is caught.
    std::vector<uint8_t> buffer(data + 1, data + size);
    const uint8_t* p = buffer.data();
    const size_t n = buffer.size();

    const defines::Video_sequence_header* seq = nullptr;
    const defines::Video_sequence_extension* ext = nullptr;
    const defines::Sequence_display_extension_header* disp = nullptr;
    const defines::Group_of_pictures_header* gop = nullptr;
    const defines::Picture_header_I* pic = nullptr;
    const defines::Picture_coding_extension* pce = nullptr;
    const int32_t nResult = FindVideoHeaders(p, n, (want & 1) ? &seq : nullptr, (want & 2) ? &ext : nullptr,
                                             (want & 4) ? &disp : nullptr, (want & 8) ? &gop : nullptr,
                                             (want & 16) ? &pic : nullptr, (want & 32) ? &pce : nullptr);
    if (nResult != kKpHeadersFound && nResult != kKpHeaderIncomplete && nResult != kKpHeadersNotFound) abort();
    if (nResult == kKpHeadersNotFound && (seq || ext || disp || gop || pic || pce)) abort();
    CheckInside(seq, p, n, 12);
    CheckInside(ext, p, n, 10);
    CheckInside(disp, p, n, 9);
    CheckInside(gop, p, n, 8);
    CheckInside(pic, p, n, 8);
    CheckInside(pce, p, n, 9);
    if (gop) {
        volatile bool bClosed = KpGopClosedGop(gop) && !KpGopBrokenLink(gop);
        (void)bClosed;
    }

    uint64_t nSkipped = 0;
    const uint8_t* pStart = NextStartCode(p, n, &nSkipped);
    if (pStart && (pStart != p + nSkipped || nSkipped + 4 > n)) abort();

    // The tail walk on its own, from any picture-header-like start.
    if (n >= 9) {
        const uint64_t nFixed = (want & 64) ? 9 : 8;
        const uint64_t nTail = PictureHeaderExtendedSize(p, nFixed, n);
        if (nTail > n + 1) abort();
    }
    return 0;
}
