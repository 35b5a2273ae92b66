#include "MPEG2Headers.h"

#include <cstddef>

namespace {

// Depths the scan gives each recognised header; the scan succeeds once it stores a
// header deeper than the deepest kind requested.
enum Depth : int {
    kDepthSequenceHeader = 1,
    kDepthSequenceExtension = 2,
    kDepthDisplayExtension = 3,
    kDepthGopHeader = 4,
    kDepthPictureHeader = 6,
    kDepthPictureCodingExtension = 8,
};

enum Slot : int { kSequenceHeader, kSequenceExtension, kDisplayExtension, kGopHeader, kPictureHeader, kPictureCodingExtension, kSlotCount };

constexpr uint8_t kStartPicture = 0x00;
constexpr uint8_t kStartFirstSlice = 0x01;
constexpr uint8_t kStartSequenceHeader = 0xB3;
constexpr uint8_t kStartExtension = 0xB5;
constexpr uint8_t kStartGop = 0xB8;

constexpr uint8_t kExtSequence = 1;
constexpr uint8_t kExtSequenceDisplay = 2;
constexpr uint8_t kExtPictureCoding = 8;

constexpr uint8_t kPictureI = 1;
constexpr uint8_t kPictureP = 2;
constexpr uint8_t kPictureB = 3;

// Byte k of a header of nRemaining bytes, or 0 when it lies beyond them: a flag the
// data does not hold is taken as clear.
inline uint8_t ByteOrZero(const uint8_t* pHeader, uint64_t nRemaining, uint64_t k) {
    return k < nRemaining ? pHeader[k] : 0;
}

uint8_t PictureCodingType(const uint8_t* pHeader, uint64_t nRemaining) {
    return static_cast<uint8_t>((ByteOrZero(pHeader, nRemaining, 5) >> 3) & 7);
}

// Classification of one start code: the slot it fills (-1 for none), its depth and
// its length in bytes (which may exceed nRemaining).
struct HeaderInfo {
    int nSlot = -1;
    int nDepth = 0;
    uint64_t nLength = 4;
};

HeaderInfo ClassifyHeader(const uint8_t* p, uint64_t nRemaining) {
    HeaderInfo info;
    switch (p[3]) {
    case kStartSequenceHeader: {
        info.nSlot = kSequenceHeader;
        info.nDepth = kDepthSequenceHeader;
        const uint8_t b11 = ByteOrZero(p, nRemaining, 11);
        if (b11 & 0x02) {
            // Intra matrix (64 bytes) present; the non-intra flag moves 64 bytes on.
            info.nLength = (ByteOrZero(p, nRemaining, 75) & 0x01) ? 140 : 76;
        } else {
            info.nLength = (b11 & 0x01) ? 76 : 12;
        }
        break;
    }
    case kStartExtension:
        switch (ByteOrZero(p, nRemaining, 4) >> 4) {
        case kExtSequence:
            info.nSlot = kSequenceExtension;
            info.nDepth = kDepthSequenceExtension;
            info.nLength = 10;
            break;
        case kExtSequenceDisplay:
            info.nSlot = kDisplayExtension;
            info.nDepth = kDepthDisplayExtension;
            info.nLength = (ByteOrZero(p, nRemaining, 4) & 0x01) ? 12 : 9;
            break;
        case kExtPictureCoding:
            info.nSlot = kPictureCodingExtension;
            info.nDepth = kDepthPictureCodingExtension;
            info.nLength = (ByteOrZero(p, nRemaining, 8) & 0x40) ? 11 : 9;
            break;
        default:
            break;  // another extension: only its start code is stepped over
        }
        break;
    case kStartGop:
        info.nSlot = kGopHeader;
        info.nDepth = kDepthGopHeader;
        info.nLength = 8;
        break;
    case kStartPicture: {
        info.nSlot = kPictureHeader;
        info.nDepth = kDepthPictureHeader;
        const uint8_t nType = PictureCodingType(p, nRemaining);
        bool bExtra = false;
        if (nType == kPictureI) {
            info.nLength = 8;
            bExtra = (ByteOrZero(p, nRemaining, 7) & 0x04) != 0;
        } else if (nType == kPictureP) {
            info.nLength = 9;
            bExtra = (ByteOrZero(p, nRemaining, 8) & 0x40) != 0;
        } else if (nType == kPictureB) {
            info.nLength = 9;
            bExtra = (ByteOrZero(p, nRemaining, 8) & 0x04) != 0;
        } else {
            info.nLength = 8;  // reserved coding type: no flag is examined
        }
        if (bExtra) info.nLength += PictureHeaderExtendedSize(p, info.nLength, nRemaining);
        break;
    }
    default:
        break;  // user data, sequence end, slices after the first, ...
    }
    return info;
}

}  // namespace

const uint8_t* NextStartCode(const uint8_t* pData, uint64_t nAvailable, uint64_t* pSkipped) {
    if (pData == nullptr || nAvailable < 4) {
        if (pSkipped) *pSkipped = 0;
        return nullptr;
    }
    const uint64_t nLast = nAvailable - 4;  // last offset whose 4-byte start code fits
    uint64_t k = 0;
    while (k <= nLast) {
        const uint8_t b2 = pData[k + 2];
        if (b2 > 1) {
            k += 3;  // no prefix can end at k + 2, nor start at k + 1 or k + 2
        } else if (b2 == 1 && pData[k] == 0 && pData[k + 1] == 0) {
            if (pSkipped) *pSkipped = k;
            return pData + k;
        } else {
            ++k;
        }
    }
    if (pSkipped) *pSkipped = nAvailable - 3;
    return nullptr;
}

uint64_t PictureHeaderExtendedSize(const uint8_t* pHeader, uint64_t nFixedLength, uint64_t nAvailable) {
    // Bit position (0 = mask 0x80 of byte 0) of the first extra_bit_picture.
    uint64_t nBit = 7 * 8 + 5;  // I-picture: 0x04 of byte 7
    if (nFixedLength >= 9) {
        nBit = PictureCodingType(pHeader, nAvailable) == kPictureB ? 8 * 8 + 5   // 0x04 of byte 8
                                                                    : 8 * 8 + 1;  // 0x40 of byte 8
    }
    // Each set flag is followed by 8 bits of information and the next flag.
    for (;;) {
        const uint64_t nByte = nBit / 8;
        if (nByte >= nAvailable || !(pHeader[nByte] & (0x80u >> (nBit % 8)))) {
            // Terminating flag (or the end of the data, which makes the header
            // longer than the bytes available).
            const uint64_t nEnd = nByte + 1;
            return nEnd > nFixedLength ? nEnd - nFixedLength : 0;
        }
        nBit += 9;
    }
}

int32_t FindVideoHeaders(const uint8_t* pData, uint64_t nAvailable,
                         const defines::Video_sequence_header** ppSequenceHeader,
                         const defines::Video_sequence_extension** ppSequenceExtension,
                         const defines::Sequence_display_extension_header** ppDisplayExtension,
                         const defines::Group_of_pictures_header** ppGopHeader,
                         const defines::Picture_header_I** ppPictureHeader,
                         const defines::Picture_coding_extension** ppPictureCodingExtension) {
    int nTarget = 0;
    if (ppPictureCodingExtension) nTarget = 6;
    else if (ppPictureHeader) nTarget = 5;
    else if (ppGopHeader) nTarget = 3;
    else if (ppDisplayExtension) nTarget = 2;
    else if (ppSequenceExtension) nTarget = 1;

    const uint8_t* slots[kSlotCount] = {};
    int32_t nResult = kKpHeadersNotFound;
    int nDepth = 0;
    uint64_t nPos = 0;  // offset in pData where the next search starts; never beyond nAvailable
    for (;;) {
        uint64_t nSkipped = 0;
        const uint8_t* p = NextStartCode(pData + nPos, nAvailable - nPos, &nSkipped);
        if (p == nullptr) break;
        const uint64_t nStart = nPos + nSkipped;
        const uint64_t nRemaining = nAvailable - nStart;
        if (p[3] == kStartFirstSlice) break;
        const HeaderInfo info = ClassifyHeader(p, nRemaining);
        if (info.nSlot >= 0) nDepth = info.nDepth;
        if (info.nLength > nRemaining) {
            nResult = kKpHeaderIncomplete;
            break;
        }
        if (info.nSlot >= 0) slots[info.nSlot] = p;
        if (nDepth > nTarget) {
            nResult = kKpHeadersFound;
            break;
        }
        nPos = nStart + info.nLength;
    }
    if (nResult == kKpHeadersNotFound) {
        for (auto& pSlot : slots) pSlot = nullptr;
    }
    if (ppSequenceHeader) *ppSequenceHeader = reinterpret_cast<const defines::Video_sequence_header*>(slots[kSequenceHeader]);
    if (ppSequenceExtension) *ppSequenceExtension = reinterpret_cast<const defines::Video_sequence_extension*>(slots[kSequenceExtension]);
    if (ppDisplayExtension) *ppDisplayExtension = reinterpret_cast<const defines::Sequence_display_extension_header*>(slots[kDisplayExtension]);
    if (ppGopHeader) *ppGopHeader = reinterpret_cast<const defines::Group_of_pictures_header*>(slots[kGopHeader]);
    if (ppPictureHeader) *ppPictureHeader = reinterpret_cast<const defines::Picture_header_I*>(slots[kPictureHeader]);
    if (ppPictureCodingExtension) *ppPictureCodingExtension = reinterpret_cast<const defines::Picture_coding_extension*>(slots[kPictureCodingExtension]);
    return nResult;
}
