// Start-code search and header scan over the start of one stored MPEG-2 video
// picture (an ISO/IEC 13818-2 elementary stream). Free functions: they read only
// the bytes they are given, allocate nothing and keep no state.
#pragma once
#include <cstdint>

namespace defines {
// Header records of the elementary stream. They are opaque on purpose: a pointer of
// one of these types marks byte 0 (the first start-code byte) of that header inside
// the caller's buffer, and fields are read as bytes through KpHeaderBytes, never by
// laying a struct over the data.
struct Video_sequence_header;
struct Video_sequence_extension;
struct Sequence_display_extension_header;
struct Group_of_pictures_header;
struct Picture_header_I;
struct Picture_coding_extension;
}  // namespace defines

// Result codes of FindVideoHeaders.
constexpr int32_t kKpHeadersFound = 0;       // every requested kind was passed
constexpr int32_t kKpHeaderIncomplete = 1;   // a header runs past the end of the data
constexpr int32_t kKpHeadersNotFound = static_cast<int32_t>(0x8000FFFFu);  // no start code left, or first slice

// Byte 0 of the first start code 0x00 0x00 0x01 xx that lies wholly within the data,
// or null. pSkipped (optional) receives its offset, or when nothing is found the
// number of positions examined (nAvailable - 3, or 0 below 4 bytes).
const uint8_t* NextStartCode(const uint8_t* pData, uint64_t nAvailable, uint64_t* pSkipped = nullptr);

// Walks the headers before the first slice of a picture and stops once every
// requested kind (non-null output) has been passed. Each requested output receives
// the last header of its kind that was stored, or null. Outputs point into pData.
int32_t FindVideoHeaders(const uint8_t* pData, uint64_t nAvailable,
                         const defines::Video_sequence_header** ppSequenceHeader,
                         const defines::Video_sequence_extension** ppSequenceExtension,
                         const defines::Sequence_display_extension_header** ppDisplayExtension,
                         const defines::Group_of_pictures_header** ppGopHeader,
                         const defines::Picture_header_I** ppPictureHeader,
                         const defines::Picture_coding_extension** ppPictureCodingExtension);

// Bytes that the extra-information tail of a picture header adds beyond its fixed
// length (8 or 9). When the data ends before the terminating flag, the answer makes
// fixed length + answer exceed nAvailable, so that the header counts as incomplete.
uint64_t PictureHeaderExtendedSize(const uint8_t* pHeader, uint64_t nFixedLength, uint64_t nAvailable);

// The bytes of a header found by FindVideoHeaders (byte 0 = first start-code byte).
template <typename THeader>
inline const uint8_t* KpHeaderBytes(const THeader* pHeader) {
    return reinterpret_cast<const uint8_t*>(pHeader);
}

// closed_gop and broken_link of a group-of-pictures header (bits 0x40 and 0x20 of
// byte 7; a stored GOP header always has its 8 bytes).
inline bool KpGopClosedGop(const defines::Group_of_pictures_header* pGop) { return (KpHeaderBytes(pGop)[7] & 0x40) != 0; }
inline bool KpGopBrokenLink(const defines::Group_of_pictures_header* pGop) { return (KpHeaderBytes(pGop)[7] & 0x20) != 0; }
