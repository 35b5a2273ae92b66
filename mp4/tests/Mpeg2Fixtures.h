// Byte builders for MPEG-2 video headers (ISO/IEC 13818-2 syntax), shared by the
// header-scan and frame-query tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mpeg2fix {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes fields MSB first, as the elementary stream stores them.
class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
            if (m_nBit % 8 == 0) m_bytes.push_back(0);
            if ((value >> b) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_nBit % 8));
            ++m_nBit;
        }
    }
    Bytes Take() { return m_bytes; }  // the last byte is padded with zero bits

private:
    Bytes m_bytes;
    uint64_t m_nBit = 0;
};

// sequence_header(): 12 bytes, +64 per loaded quantiser matrix. Matrix bytes are
// filled with a GOP start-code pattern that a scan must never take for a header.
inline Bytes SequenceHeader(bool bIntraMatrix = false, bool bNonIntraMatrix = false) {
    Bytes b = {0x00, 0x00, 0x01, 0xB3,  // sequence_header_code
               0x78, 0x04, 0x38,        // horizontal_size 1920, vertical_size 1080
               0x33,                    // aspect_ratio_information 3, frame_rate_code 3
               0x1D, 0x4C, 0x3B,        // bit_rate_value, marker_bit, vbv_buffer_size (high bits)
               0x20};                   // vbv_buffer_size low bits, constrained 0, load flags below
    const uint8_t kPattern[] = {0x00, 0x00, 0x01, 0xB8};
    if (bIntraMatrix) {
        b[11] |= 0x02;  // load_intra_quantiser_matrix
        for (int k = 0; k < 64; ++k) b.push_back(kPattern[k % 4]);  // bytes 12..75 (matrix; byte 75 low bit below)
        b[75] = 0x10;
        if (bNonIntraMatrix) {
            b[75] |= 0x01;  // load_non_intra_quantiser_matrix after the intra matrix
            for (int k = 0; k < 64; ++k) b.push_back(kPattern[k % 4]);  // bytes 76..139
        }
    } else if (bNonIntraMatrix) {
        b[11] |= 0x01;  // load_non_intra_quantiser_matrix
        for (int k = 0; k < 64; ++k) b.push_back(kPattern[k % 4]);  // bytes 12..75
    }
    return b;
}

// sequence_extension(): 10 bytes.
inline Bytes SequenceExtension() {
    return {0x00, 0x00, 0x01, 0xB5,  // extension_start_code
            0x14,                    // extension id 1, profile_and_level (high bits)
            0x82, 0x00, 0x01,        // progressive, chroma, size extensions, bit_rate_extension, marker
            0x00, 0x00};             // vbv_buffer_size_extension, low_delay, frame_rate_extension
}

// sequence_display_extension(): 9 bytes, 12 with colour_description.
inline Bytes DisplayExtension(bool bColour) {
    Bytes b = {0x00, 0x00, 0x01, 0xB5,                       // extension_start_code
               static_cast<uint8_t>(0x22 | (bColour ? 1 : 0))};  // id 2, video_format 1, colour_description
    if (bColour) b.insert(b.end(), {0x01, 0x01, 0x01});        // colour_primaries, transfer, matrix
    b.insert(b.end(), {0x78, 0x02, 0x21, 0xC0});               // display sizes with marker bit, padding
    return b;
}

// group_of_pictures_header(): 8 bytes.
inline Bytes GopHeader(bool bClosed, bool bBrokenLink) {
    return {0x00, 0x00, 0x01, 0xB8,  // group_start_code
            0x00, 0x08, 0x00,        // time_code (drop flag, hours, minutes, marker, seconds ...)
            static_cast<uint8_t>((bClosed ? 0x40 : 0) | (bBrokenLink ? 0x20 : 0))};  // pictures, closed_gop, broken_link
}

// picture_header() with one extra_information_picture byte per entry of extra.
inline Bytes PictureHeader(uint32_t nCodingType, std::initializer_list<uint8_t> extra = {}) {
    BitWriter w;
    w.Put(0x00000100, 32);  // picture_start_code
    w.Put(5, 10);           // temporal_reference
    w.Put(nCodingType, 3);  // picture_coding_type
    w.Put(0xFFFF, 16);      // vbv_delay
    if (nCodingType == 2 || nCodingType == 3) {
        w.Put(0, 1);        // full_pel_forward_vector
        w.Put(7, 3);        // forward_f_code
    }
    if (nCodingType == 3) {
        w.Put(0, 1);        // full_pel_backward_vector
        w.Put(7, 3);        // backward_f_code
    }
    for (uint8_t x : extra) {
        w.Put(1, 1);        // extra_bit_picture
        w.Put(x, 8);        // extra_information_picture
    }
    w.Put(0, 1);            // extra_bit_picture = 0 ends the header
    return w.Take();
}

// picture_coding_extension(): 9 bytes, 11 with composite_display_flag.
inline Bytes PictureCodingExtension(bool bComposite) {
    Bytes b = {0x00, 0x00, 0x01, 0xB5,  // extension_start_code
               0x8F, 0xFF, 0xF3,        // id 8, f_codes
               0x41,                    // intra_dc_precision, picture_structure, flags
               static_cast<uint8_t>(0x80 | (bComposite ? 0x40 : 0))};  // progressive_frame, composite_display_flag
    if (bComposite) b.insert(b.end(), {0x00, 0x00});  // v_axis, field_sequence, sub_carrier, burst_amplitude, sub_carrier_phase
    return b;
}

inline Bytes Slice() { return {0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56}; }  // slice_start_code 1 + data
inline Bytes UserData(const Bytes& payload) { return Cat({{0x00, 0x00, 0x01, 0xB2}, payload}); }

// The start of an I-picture as a camera stores it.
inline Bytes IPictureStart(bool bClosed, bool bBrokenLink) {
    return Cat({SequenceHeader(), SequenceExtension(), GopHeader(bClosed, bBrokenLink), PictureHeader(1),
                PictureCodingExtension(false), Slice()});
}

}  // namespace mpeg2fix
