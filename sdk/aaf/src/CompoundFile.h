// Write-once compound-file (structured storage) writer: version 3, 512-byte sectors,
// 64-byte mini sectors, every size known before the first byte is laid out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aaflayer {

struct CfbEntry {
    std::u16string name;       // at most 31 UTF-16 units
    bool storage = false;
    std::uint8_t clsid[16] = {};  // storages only, in file byte order
    std::vector<std::uint8_t> data;  // streams only
    std::vector<CfbEntry> children;  // storages only
};

// The bytes of a compound file whose root storage is `root` (its name is replaced by
// "Root Entry"); headerClsid goes at offset 8 of the header. Throws
// std::length_error for names, sizes or counts the format cannot hold.
std::vector<std::uint8_t> BuildCompoundFile(const CfbEntry& root, const std::uint8_t headerClsid[16]);

// Directory order of sibling names: shorter first, then by upper-cased UTF-16 units.
bool CfbNameLess(const std::u16string& a, const std::u16string& b);

}  // namespace aaflayer
