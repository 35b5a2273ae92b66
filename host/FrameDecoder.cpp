/*
 * Reads byte ranges of a clip file, hashes bytes and decoded pictures with MD5, and drives
 * libavcodec to decode the video samples an ISampleMapping describes. CClipFile hands out padded
 * byte ranges that must lie inside the file. CMappedVideo::Load must run before DependencySet or
 * Decode: it picks the video track, builds the two-way map between display positions and samples,
 * and sniffs the coding from sample 0. Decode opens a fresh CFrameDecoder for each walk and feeds
 * it each sample, stamped with its display position; pictures go to one sink, and problems with
 * single samples go to another while the walk continues. DigestAudioTrack hashes an audio track
 * run by run through the same file reader.
 */
#include "FrameDecoder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

#include "HostTypes.h"
#include "KpHost.h"

namespace kphost {

namespace {

std::string AvError(int code) {
    // Zero-filled so the returned string always ends within the buffer.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Builds texts such as "GetSampleSize failed: " followed by what FormatResult makes of the result
// code.
std::string Failed(const char* call, ACFRESULT result) {
    return std::string(call) + " failed: " + FormatResult(result);
}

// A dependency count beyond any picture's is followed only this far.
constexpr acfUInt32 kMaxDependencies = 256;
// Audio runs are read through a buffer of this size.
constexpr acfUInt64 kAudioReadSize = 1 << 20;

// Rows of a plane: the chroma planes (1 and 2) of subsampled formats have fewer.
int PlaneHeight(const AVPixFmtDescriptor& desc, int plane, int height) {
    // Halves rows by the format's vertical chroma shift, rounding up: 4:2:0 with 577 rows gives
    // 289 chroma rows. Plane 0 and an alpha plane 3 keep the full height.
    return plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(height, desc.log2_chroma_h) : height;
}

}  // namespace

// --- CClipFile ---------------------------------------------------------------

bool CClipFile::Open(const std::string& path, std::string* why) {
    // u8path takes the UTF-8 path as given, so names outside ASCII reach the file system
    // unchanged.
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        *why = error ? error.message() : "not a regular file";
        return false;
    }
    m_File.reset(std::fopen(file.c_str(), "rb"));
    if (!m_File) {
        *why = std::strerror(errno);
        return false;
    }
    // Seeks to the end only to learn the size. Read seeks to each position itself, so the position
    // left here does not matter.
    if (std::fseek(m_File.get(), 0, SEEK_END) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    const long end = std::ftell(m_File.get());
    if (end < 0) {
        *why = std::strerror(errno);
        return false;
    }
    m_Size = static_cast<acfUInt64>(end);
    return true;
}

bool CClipFile::Read(acfUInt64 position, acfUInt64 size, std::vector<uint8_t>* out, std::string* why) {
    // Compares size with m_Size - position rather than adding position + size, so huge answers
    // cannot wrap around and pass. A range that ends exactly at the end of the file, or an empty
    // range at m_Size, is accepted.
    if (position > m_Size || size > m_Size - position) {
        *why = "bytes " + std::to_string(position) + " to " + std::to_string(position) + " + " + std::to_string(size) +
               " leave the file of " + std::to_string(m_Size) + " bytes";
        return false;
    }
    // Inside the file, so the buffer is bounded by its size. Only the padding needs
    // zeros: the rest is read over (the buffer is kept from sample to sample).
    out->resize(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE);
    // Zeroes only the padding after the payload. A later read into the same vector overwrites the
    // bytes in front of it.
    std::memset(out->data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // An empty range yields a buffer of padding zeros only, with no file access.
    if (size == 0) return true;
    // fseek takes a long, so positions past LONG_MAX are refused instead of being truncated.
    if (position > static_cast<acfUInt64>(LONG_MAX) || std::fseek(m_File.get(), static_cast<long>(position), SEEK_SET) != 0 ||
        std::fread(out->data(), 1, static_cast<size_t>(size), m_File.get()) != size) {
        *why = "cannot read " + std::to_string(size) + " bytes at " + std::to_string(position);
        return false;
    }
    return true;
}

// --- MD5 -----------------------------------------------------------------------

CMD5::CMD5() : m_pMD5(av_md5_alloc()) {
    // Throws instead of leaving a null context that every later call would use.
    if (m_pMD5 == nullptr) throw std::bad_alloc();
    av_md5_init(m_pMD5);
}

CMD5::~CMD5() { av_free(m_pMD5); }

void CMD5::Update(const uint8_t* data, size_t size) { av_md5_update(m_pMD5, data, size); }

std::string CMD5::Hex() {
    uint8_t digest[16];
    av_md5_final(m_pMD5, digest);
    char hex[33];
    // Each snprintf writes two hex digits plus a terminator; the last terminator lands in hex[32],
    // so the array ends as a C string.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string PictureMD5(const AVFrame& frame, int* packedSize) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
    // Alignment 1 gives the packed size with no row padding. It is stored before any early return,
    // so the caller sees it even when no hash comes back.
    const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
    *packedSize = size;
    if (size <= 0) return std::string();
    // The rows hashed where the decoder left them: the bytes the packed copy would
    // hold, without a copy of the picture for every frame.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    int widths[4] = {};
    // Palette and hardware formats are left to the packing copy below, since their bytes are not
    // plain rows in data[].
    if (desc != nullptr && (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) == 0 &&
        av_image_fill_linesizes(widths, format, frame.width) >= 0) {
        const int planes = av_pix_fmt_count_planes(format);
        int64_t total = 0;
        for (int p = 0; p < planes && p < 4; ++p) total += static_cast<int64_t>(widths[p]) * PlaneHeight(*desc, p, frame.height);
        // Hashes the rows in place only when the rows add up to the packed size. For example,
        // yuv420p at 720x576 gives 720*576 + 2*360*288 = 622080 bytes. Any other total falls
        // through to the copy, so both paths hash the same bytes.
        if (planes > 0 && total == size) {
            CMD5 md5;
            for (int p = 0; p < planes; ++p) {
                // A plane the format needs but the frame lacks gives no hash instead of a read
                // through a null pointer.
                if (frame.data[p] == nullptr) return std::string();
                const int height = PlaneHeight(*desc, p, frame.height);
                for (int row = 0; row < height; ++row)
                    md5.Update(frame.data[p] + static_cast<ptrdiff_t>(row) * frame.linesize[p],
                               static_cast<size_t>(widths[p]));
            }
            return md5.Hex();
        }
    }
    // The fallback packs the planes into one contiguous buffer and hashes that.
    std::vector<uint8_t> packed(static_cast<size_t>(size));
    if (av_image_copy_to_buffer(packed.data(), size, frame.data, frame.linesize, format, frame.width, frame.height,
                                1) < 0)
        return std::string();
    CMD5 md5;
    md5.Update(packed.data(), packed.size());
    return md5.Hex();
}

// --- codings and picture types ---------------------------------------------------

EVideoCoding SniffVideoCoding(const uint8_t* data, size_t size) {
    // An MPEG-2 sample that starts a stream starts with its sequence header.
    if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB3) return EVideoCoding::kMPEG2;
    // A DV frame starts with the header block of its first DIF sequence, and is at
    // least one DV25 frame of 525 lines.
    if (size >= 120000 && data[0] == 0x1F && data[1] == 0x07 && data[2] == 0x00) return EVideoCoding::kDV;
    return EVideoCoding::kUnknown;
}

const char* CodingName(EVideoCoding coding) {
    switch (coding) {
    case EVideoCoding::kMPEG2:
        return "MPEG-2 video";
    case EVideoCoding::kDV:
        return "DV";
    default:
        return "unknown";
    }
}

char PictureTypeOfFrame(const AVFrame& frame) {
    switch (frame.pict_type) {
    case AV_PICTURE_TYPE_I:
        return 'I';
    case AV_PICTURE_TYPE_P:
        return 'P';
    case AV_PICTURE_TYPE_B:
        return 'B';
    default:
        return '?';
    }
}

// --- CFrameDecoder ---------------------------------------------------------------

void CFrameDecoder::ContextFree::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void CFrameDecoder::FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }
void CFrameDecoder::PacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }

CFrameDecoder::CFrameDecoder() = default;
CFrameDecoder::~CFrameDecoder() = default;

bool CFrameDecoder::Open(EVideoCoding coding, std::string* why) {
    // Codings other than MPEG-2 and DV map to no codec, so they fail below with the "no decoder"
    // message.
    const AVCodecID id = coding == EVideoCoding::kMPEG2 ? AV_CODEC_ID_MPEG2VIDEO
                         : coding == EVideoCoding::kDV  ? AV_CODEC_ID_DVVIDEO
                                                        : AV_CODEC_ID_NONE;
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (codec == nullptr) {
        *why = std::string("no decoder for ") + CodingName(coding);
        return false;
    }
    m_Context.reset(avcodec_alloc_context3(codec));
    m_Frame.reset(av_frame_alloc());
    m_Packet.reset(av_packet_alloc());
    if (!m_Context || !m_Frame || !m_Packet) {
        *why = "out of memory";
        return false;
    }
    // One thread: pictures come out as the stream orders them, the same on every run.
    m_Context->thread_count = 1;
    // Damage is an error, not a concealed picture: a wrong byte range must show.
    m_Context->err_recognition |= AV_EF_EXPLODE;
    // The context's settings above must be made before this call, which applies them.
    const int r = avcodec_open2(m_Context.get(), codec, nullptr);
    if (r < 0) {
        *why = "cannot open the decoder: " + AvError(r);
        return false;
    }
    return true;
}

bool CFrameDecoder::Drain(const PictureSink& sink, std::string* why) {
    for (;;) {
        const int r = avcodec_receive_frame(m_Context.get(), m_Frame.get());
        // EAGAIN means the decoder needs more input and EOF means it is fully flushed; neither
        // counts as a failure.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            *why = AvError(r);
            return false;
        }
        // A missing or negative pts is reported as unstamped, and its stamp is clamped to 0, so
        // stamp is only meaningful when stamped is true.
        DecodedPicture picture{m_Frame.get(), m_Frame->pts != AV_NOPTS_VALUE && m_Frame->pts >= 0,
                               static_cast<acfUInt64>(m_Frame->pts < 0 ? 0 : m_Frame->pts)};
        sink(picture);
        // The frame is reused for the next picture, so a sink must not keep the pointer after it
        // returns.
        av_frame_unref(m_Frame.get());
    }
}

bool CFrameDecoder::Decode(const std::vector<uint8_t>& buffer, size_t size, int64_t stamp, const PictureSink& sink,
                           std::string* why) {
    // The decoder reads past the payload, so the buffer must also hold
    // AV_INPUT_BUFFER_PADDING_SIZE bytes after size. AVPacket sizes are int, hence the INT_MAX
    // limit.
    if (size == 0 || size > static_cast<size_t>(INT_MAX) || buffer.size() < size + AV_INPUT_BUFFER_PADDING_SIZE) {
        *why = "a sample of " + std::to_string(size) + " bytes cannot be decoded";
        return false;
    }
    AVPacket* packet = m_Packet.get();
    // Clears any leftovers from the previous call before the borrowed buffer is attached.
    av_packet_unref(packet);
    // Not reference counted: the decoder copies what it keeps.
    packet->data = const_cast<uint8_t*>(buffer.data());
    packet->size = static_cast<int>(size);
    // A negative stamp, as for a sample shown at no display position, becomes AV_NOPTS_VALUE, and
    // Drain then reports its picture as unstamped.
    packet->pts = stamp >= 0 ? stamp : AV_NOPTS_VALUE;
    std::string drained;
    bool ok = true;
    int r = avcodec_send_packet(m_Context.get(), packet);
    if (r == AVERROR(EAGAIN)) {
        // Pictures still waiting to be taken: take them, then the sample goes in.
        ok = Drain(sink, &drained);
        r = avcodec_send_packet(m_Context.get(), packet);
    }
    // Detaches the borrowed buffer so the packet never points into the caller's vector after this
    // returns.
    packet->data = nullptr;
    packet->size = 0;
    // Pictures are drained even when the second send failed, unless the first drain already
    // failed.
    if (ok) ok = Drain(sink, &drained);
    // A rejected send takes precedence over any drain error in *why.
    if (r < 0) {
        *why = AvError(r);
        return false;
    }
    if (!ok) *why = drained;
    return ok;
}

bool CFrameDecoder::Flush(const PictureSink& sink, std::string* why) {
    // A null packet puts the decoder into draining mode. AVERROR_EOF, returned when it is already
    // draining, is accepted so a second Flush just drains nothing.
    const int r = avcodec_send_packet(m_Context.get(), nullptr);
    if (r < 0 && r != AVERROR_EOF) {
        *why = AvError(r);
        return false;
    }
    return Drain(sink, why);
}

// Reports 0/0 before Open has allocated a context. After Open it is whatever the decoder has read
// from the stream so far.
void CFrameDecoder::FrameRate(int* num, int* den) const {
    *num = m_Context ? m_Context->framerate.num : 0;
    *den = m_Context ? m_Context->framerate.den : 0;
}

// --- CMappedVideo -----------------------------------------------------------------

bool CMappedVideo::Load(const ProblemSink& problems, std::string* why) {
    // The video track is the one that has no sample stride.
    const acfUInt32 tracks = m_pMapping->GetNumberOfTracks();
    bool found = false;
    // Picks the first track that answers ACF_E_NOTIMPL; any other answer, including a failure,
    // leaves the track out.
    for (acfUInt32 track = 0; track < tracks && !found; ++track) {
        acfUInt64 stride = 0;
        if (m_pMapping->GetSampleStride(track, &stride) == ACF_E_NOTIMPL) {
            m_Track = track;
            found = true;
        }
    }
    if (!found) {
        *why = "no video track among " + std::to_string(tracks) + " tracks";
        return false;
    }
    acfUInt64 count = 0;
    const ACFRESULT r = m_pMapping->GetNumberOfSamples(m_Track, &count);
    if (r != ACF_OK) {
        *why = "video track " + std::to_string(m_Track) + ": " + Failed("GetNumberOfSamples", r);
        return false;
    }
    if (count == 0) {
        *why = "video track " + std::to_string(m_Track) + " has no samples";
        return false;
    }
    // Every picture has at least one byte of its own in the file.
    if (count > m_pFile->Size()) {
        *why = "video track " + std::to_string(m_Track) + " claims " + std::to_string(count) +
               " samples in a file of " + std::to_string(m_pFile->Size()) + " bytes";
        return false;
    }
    m_Count = count;
    // -1 marks a display position that shows no sample, or a sample that no position shows, until
    // the loop below fills them.
    m_SampleAt.assign(static_cast<size_t>(count), -1);
    m_StampOf.assign(static_cast<size_t>(count), -1);

    // The offset is indexed by display position: position n shows sample n + offset.
    for (acfUInt64 display = 0; display < count; ++display) {
        acfSInt64 offset = 0;
        const ACFRESULT o = m_pMapping->GetSampleTemporalOffset(m_Track, display, &offset);
        if (o != ACF_OK) {
            problems("display position " + std::to_string(display) + ": " + Failed("GetSampleTemporalOffset", o));
            continue;
        }
        // count fits in int64: it is below the file size.
        if ((offset < 0 && -(offset + 1) >= static_cast<int64_t>(display)) ||
            (offset > 0 && offset >= static_cast<int64_t>(count - display))) {
            problems("display position " + std::to_string(display) + ": temporal offset " + std::to_string(offset) +
                     " points outside the track's " + std::to_string(count) + " samples");
            continue;
        }
        // The check before keeps shown within the track. With 10 samples, display 7 allows offsets
        // up to 2 (sample 9) and display 2 allows offsets down to -2 (sample 0); -3 at display 2
        // would give -1 and is reported.
        const int64_t shown = static_cast<int64_t>(display) + offset;
        // The first display position that claims a sample keeps it. A later claim is reported and
        // its position stays -1.
        if (m_StampOf[static_cast<size_t>(shown)] >= 0) {
            problems("display position " + std::to_string(display) + " shows sample " + std::to_string(shown) +
                     ", already shown at display position " +
                     std::to_string(m_StampOf[static_cast<size_t>(shown)]));
            continue;
        }
        m_SampleAt[static_cast<size_t>(display)] = shown;
        m_StampOf[static_cast<size_t>(shown)] = static_cast<int64_t>(display);
    }
    // Samples left at -1 are still decoded when asked for, but with no stamp.
    for (acfUInt64 sample = 0; sample < count; ++sample)
        if (m_StampOf[static_cast<size_t>(sample)] < 0)
            problems("sample " + std::to_string(sample) + ": shown at no display position");

    std::vector<uint8_t> buffer;
    size_t size = 0;
    std::string failure;
    // Sample 0 is read to learn the coding, and its MPEG-2 sequence header becomes the one given
    // to a walk that starts without one.
    if (!ReadSample(0, &buffer, &size, &failure)) {
        *why = "sample 0: " + failure;
        return false;
    }
    m_Coding = SniffVideoCoding(buffer.data(), size);
    if (m_Coding == EVideoCoding::kUnknown) {
        *why = "sample 0 is neither MPEG-2 video nor DV";
        return false;
    }
    KeepSequenceHeader(buffer.data(), size);
    return true;
}

void CMappedVideo::KeepSequenceHeader(const uint8_t* data, size_t size) {
    size_t offset = 0, length = 0;
    // Leaves m_SequenceHeader empty for DV, or when sample 0 has no header before its first
    // picture.
    if (m_Coding == EVideoCoding::kMPEG2 && FindSequenceHeader(data, size, &offset, &length))
        m_SequenceHeader.assign(data + offset, data + offset + length);
}

bool FindSequenceHeader(const uint8_t* data, size_t size, size_t* offset, size_t* length) {
    // Headers, extensions and quantiser matrices fit well within this; a longer run
    // is no header to hand on.
    constexpr size_t kMaxHeaderBytes = 4096;
    bool found = false;
    // Scans for the start code prefix 00 00 01 at each byte; at + 4 <= size keeps the code byte
    // inside the data.
    for (size_t at = 0; at + 4 <= size; ++at) {
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
        const uint8_t code = data[at + 3];
        // Only the first sequence header sets the offset; a later one is treated as part of the
        // header's extension run.
        if (code == 0xB3 && !found) {
            found = true;
            *offset = at;
        } else if (code == 0xB8 || code == 0x00) {
            // The GOP or picture header ends the sequence header; before one, there is none.
            if (!found) return false;
            *length = at - *offset;
            return *length <= kMaxHeaderBytes;
        }
        // Stops once the header has run past the limit without reaching a GOP or picture header.
        // Running out of data before either also returns false.
        if (found && at - *offset > kMaxHeaderBytes) return false;
    }
    return false;
}

char CMappedVideo::TypeOf(acfUInt64 sample) {
    acfUInt64 properties = 0;
    acfUInt32 dependencies = 0;
    // Only the properties are used; the dependency count is fetched because the call answers both.
    if (m_pMapping->GetSampleProperties(m_Track, sample, &properties, &dependencies) != ACF_OK) return '?';
    return PictureTypeOfProperties(properties);
}

std::vector<acfUInt64> CMappedVideo::DependencySet(acfUInt64 sample, const ProblemSink& problems) {
    // A sorted set both marks visited samples and gives the ascending order that Decode expects.
    std::set<acfUInt64> needed{sample};
    std::vector<acfUInt64> pending{sample};
    // Each sample is followed once, so the walk ends within the track's samples.
    while (!pending.empty()) {
        const acfUInt64 current = pending.back();
        pending.pop_back();
        const std::string name = "sample " + std::to_string(current) + ": ";
        acfUInt64 properties = 0;
        acfUInt32 count = 0;
        const ACFRESULT r = m_pMapping->GetSampleProperties(m_Track, current, &properties, &count);
        if (r != ACF_OK) {
            problems(name + Failed("GetSampleProperties", r));
            continue;
        }
        // Caps the loop against an oversized count from the mapping, after reporting it.
        if (count > kMaxDependencies) {
            problems(name + std::to_string(count) + " dependencies, only the first " +
                     std::to_string(kMaxDependencies) + " followed");
            count = kMaxDependencies;
        }
        for (acfUInt32 k = 0; k < count; ++k) {
            acfUInt64 dependency = 0;
            const ACFRESULT d = m_pMapping->GetSampleDependency(m_Track, current, k, &dependency);
            if (d != ACF_OK) {
                problems(name + Failed(("GetSampleDependency(" + std::to_string(k) + ")").c_str(), d));
                continue;
            }
            // Indexes outside the track are skipped instead of followed, so later reads and
            // m_StampOf lookups stay in range.
            if (dependency >= m_Count) {
                problems(name + "dependency " + std::to_string(k) + " is sample " + std::to_string(dependency) +
                         ", outside the track");
                continue;
            }
            // A dependency not stored before the sample is reported but still followed, so the
            // decoder still gets it.
            if (dependency >= current)
                problems(name + "dependency " + std::to_string(k) + " is sample " + std::to_string(dependency) +
                         ", not stored before it");
            if (needed.insert(dependency).second) pending.push_back(dependency);
        }
    }
    return std::vector<acfUInt64>(needed.begin(), needed.end());
}

bool CMappedVideo::ReadSample(acfUInt64 sample, std::vector<uint8_t>* buffer, size_t* size, std::string* why) {
    acfUInt64 position = 0;
    acfUInt64 bytes = 0;
    ACFRESULT r = m_pMapping->GetSamplePosition(m_Track, sample, &position);
    if (r != ACF_OK) {
        *why = Failed("GetSamplePosition", r);
        return false;
    }
    r = m_pMapping->GetSampleSize(m_Track, sample, &bytes);
    if (r != ACF_OK) {
        *why = Failed("GetSampleSize", r);
        return false;
    }
    // A zero size is refused, since CFrameDecoder::Decode would reject it anyway.
    if (bytes == 0) {
        *why = "size 0";
        return false;
    }
    // Read puts its own range message in *why and fills the reused buffer, padding included.
    if (!m_pFile->Read(position, bytes, buffer, why)) return false;
    *size = static_cast<size_t>(bytes);
    return true;
}

bool CMappedVideo::Decode(const std::vector<acfUInt64>& samples, const PictureSink& sink, const ProblemSink& problems,
                          std::string* why, int* frameRateNum, int* frameRateDen) {
    CFrameDecoder decoder;
    if (!decoder.Open(m_Coding, why)) return false;
    std::vector<uint8_t> buffer;
    bool first = true;
    for (const acfUInt64 sample : samples) {
        const std::string name = "sample " + std::to_string(sample) + ": ";
        size_t size = 0;
        std::string failure;
        if (!ReadSample(sample, &buffer, &size, &failure)) {
            problems(name + failure);
            continue;
        }
        size_t offset = 0, length = 0;
        const bool mpeg2 = m_Coding == EVideoCoding::kMPEG2;
        const bool ownHeader = mpeg2 && FindSequenceHeader(buffer.data(), size, &offset, &length);
        // Only the first sample of a walk may need a borrowed header. Later ones follow samples
        // the decoder has already configured itself from.
        if (first && mpeg2 && !ownHeader && !m_SequenceHeader.empty()) {
            // The fresh decoder learns the picture size and the rest from the header before it.
            buffer.insert(buffer.begin(), m_SequenceHeader.begin(), m_SequenceHeader.end());
            size += m_SequenceHeader.size();
        } else if (ownHeader) {
            // A sample with its own header replaces the stored one, so later walks on this object
            // start from the newest header read.
            m_SequenceHeader.assign(buffer.begin() + long(offset), buffer.begin() + long(offset + length));
        }
        first = false;
        // The stamp is the sample's display position, or -1 when none shows it.
        if (!decoder.Decode(buffer, size, m_StampOf[static_cast<size_t>(sample)], sink, &failure))
            problems(name + "decoder error: " + failure);
    }
    std::string failure;
    if (!decoder.Flush(sink, &failure)) problems("at the end: decoder error: " + failure);
    if (frameRateNum && frameRateDen) decoder.FrameRate(frameRateNum, frameRateDen);
    // True even if every sample failed; those failures went to problems.
    return true;
}

// --- audio ------------------------------------------------------------------------

bool DigestAudioTrack(AMA::ISampleMapping* mapping, acfUInt32 track, CClipFile* file, AudioDigest* digest,
                      std::string* why) {
    acfUInt64 count = 0;
    ACFRESULT r = mapping->GetNumberOfSamples(track, &count);
    if (r != ACF_OK) {
        *why = Failed("GetNumberOfSamples", r);
        return false;
    }
    CMD5 md5;
    std::vector<uint8_t> buffer;
    // Advances by whole runs; a run of 0 samples is refused below, so the loop always ends.
    for (acfUInt64 sample = 0; sample < count;) {
        const std::string name = "sample " + std::to_string(sample) + ": ";
        acfUInt64 position = 0, samples = 0, bytes = 0;
        r = mapping->GetSamplePosition(track, sample, &position);
        if (r != ACF_OK) {
            *why = name + Failed("GetSamplePosition", r);
            return false;
        }
        r = mapping->GetNumberOfContiguousSamples(track, sample, &samples);
        if (r != ACF_OK) {
            *why = name + Failed("GetNumberOfContiguousSamples", r);
            return false;
        }
        r = mapping->GetNumberOfContiguousBytes(track, sample, &bytes);
        if (r != ACF_OK) {
            *why = name + Failed("GetNumberOfContiguousBytes", r);
            return false;
        }
        // A run must cover at least one sample and not reach past the track's last sample.
        if (samples == 0 || samples > count - sample) {
            *why = name + "a run of " + std::to_string(samples) + " samples in a track of " + std::to_string(count);
            return false;
        }
        if (position > file->Size() || bytes > file->Size() - position) {
            *why = name + "a run of " + std::to_string(bytes) + " bytes at " + std::to_string(position) +
                   " leaves the file of " + std::to_string(file->Size()) + " bytes";
            return false;
        }
        for (acfUInt64 done = 0; done < bytes;) {
            // Reads at most 1 MiB at a time: a run of 2,500,000 bytes is read as 1,048,576 +
            // 1,048,576 + 402,848 bytes.
            const acfUInt64 piece = std::min(bytes - done, kAudioReadSize);
            if (!file->Read(position + done, piece, &buffer, why)) {
                *why = name + *why;
                return false;
            }
            // Hashes only the piece; the padding Read appends is not part of the audio.
            md5.Update(buffer.data(), static_cast<size_t>(piece));
            done += piece;
        }
        // Adds to the digest's counters rather than setting them, so they start from whatever the
        // caller passed in. The hash is stored only when every run was read.
        digest->bytes += bytes;
        ++digest->runs;
        sample += samples;
    }
    digest->md5 = md5.Hex();
    return true;
}

}  // namespace kphost
