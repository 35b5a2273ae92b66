// The bounded sniffer behind the facts the plug-in does not give: what a file's own
// headers say (its kind, streams, codecs, the clip XML's duration), read without
// the plug-in. It reads every file a user points msphost at, so it trusts nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace msphost {

// What the file's own headers say, read without the plug-in. Every size and count
// is checked against the bytes that exist before it is used.
struct Sniff {
    struct Stream {
        char type = '?';    // 'V' video, 'A' audio, 'O' other (timecode, text, ...)
        std::string tag;    // the sample entry's or stream header's four characters
        std::string codec;  // a readable name of the codec ("MPEG-2", "DV", "H.264", "PCM", ...)
        unsigned channels = 0;
        long long samples = -1;  // the count the index names (stsz, strh), -1 unknown
    };
    std::string kind;      // "MP4", "AVI", or "" when the first bytes say neither
    std::string extension;  // the file name's, lower case (".mp4")
    uint64_t size = 0;     // bytes in the file
    uint64_t needed = 0;   // bytes the outer boxes or chunks claim; more than size: cut short
    std::vector<Stream> streams;
    long long xmlDuration = -1;  // the clip XML's Duration value, -1 without one
    // Where the clip XML's bytes are (the first xml box or chunk), xmlSize -1 without one.
    uint64_t xmlOffset = 0;
    long long xmlSize = -1;
    bool CutShort() const { return needed > size; }
    unsigned Count(char type) const;
    unsigned AudioChannels() const;
    // Video streams whose codec the plug-in does not describe (not MPEG-2 nor DV).
    std::vector<const Stream*> ForeignVideo() const;
    bool ForeignAudio() const;  // an audio stream that is not PCM
};

// The bytes a sniffer reads: a file, or memory (the fuzz target).
class ISniffSource {
public:
    virtual ~ISniffSource() = default;
    virtual uint64_t Size() const = 0;
    // n bytes at pos, only when they all exist.
    virtual bool Read(uint64_t pos, void* out, size_t n) = 0;
};

// The file's headers; a file that cannot be read sniffs as neither kind.
Sniff SniffFile(const std::string& path);
// The same on any bytes, for a file of that extension (lower case, ".mp4").
Sniff SniffSource(ISniffSource& source, const std::string& extension);

}  // namespace msphost
