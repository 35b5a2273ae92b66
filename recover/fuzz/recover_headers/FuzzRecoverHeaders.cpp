// The parts of telvio-recover that read bytes of a damaged file or a reference:
// the strict picture-start parse (on every offset of the input) and the box tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RecoverReference.h"
#include "RecoverScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size && at < 4096; ++at) {
        kprecover::PictureStart s;
        kprecover::ParsePictureStart(data + at, size - at, &s);
    }
    std::vector<kprecover::Box> boxes;
    std::string why;
    if (kprecover::ParseBoxes(data, size, 1, &boxes, &why)) {
        kprecover::Box moov;
        moov.type = kprecover::FourCC("moov");
        moov.bContainer = true;
        moov.children = std::move(boxes);
        std::vector<uint8_t> out;
        kprecover::SerializeBox(moov, &out);
    }
    return 0;
}
