// The sniffer on any bytes: msphost runs it on every file a user points it at.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MsphostSniff.h"

namespace {

class CMemorySource final : public msphost::ISniffSource {
public:
    CMemorySource(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    uint64_t Size() const override { return m_Size; }
    bool Read(uint64_t pos, void* out, size_t n) override {
        if (pos > m_Size || n > m_Size - pos) return false;
        if (n) std::memcpy(out, m_Data + pos, n);
        return true;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemorySource source(data, size);
    const msphost::Sniff sniff = msphost::SniffSource(source, ".mp4");
    // The questions the verdict asks of it.
    (void)sniff.CutShort();
    (void)sniff.AudioChannels();
    (void)sniff.ForeignVideo();
    (void)sniff.ForeignAudio();
    return 0;
}
