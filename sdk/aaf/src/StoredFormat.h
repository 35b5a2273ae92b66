// Byte forms of the stored-object encoding of an AAF file (little-endian): values,
// names of storages and streams, property streams and collection indexes.
#pragma once

#include "AAFTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace aaflayer {

using Bytes = std::vector<std::uint8_t>;

// Stored forms of a property in a properties stream.
enum StoredForm : std::uint16_t {
    kSFData = 0x82,
    kSFStrongRef = 0x22,
    kSFStrongRefVector = 0x32,
    kSFStrongRefSet = 0x3A,
    kSFWeakRef = 0x02,
};

void PutU8(Bytes& b, std::uint32_t v);
void PutU16(Bytes& b, std::uint32_t v);
void PutU32(Bytes& b, std::uint32_t v);
void PutU64(Bytes& b, std::uint64_t v);
void PutAUID(Bytes& b, const aafUID_t& v);
void PutMobID(Bytes& b, const aafMobID_t& v);
void PutTimeStamp(Bytes& b, const aafTimeStamp_t& v);
// UTF-16LE units and a terminating 0x0000; wide characters beyond U+FFFF become
// surrogate pairs, values beyond U+10FFFF U+FFFD.
void PutString(Bytes& b, const std::wstring& s);
std::u16string ToUtf16(const std::wstring& s);

// Name of the storage or stream of property `name` with local tag pid: name, "-",
// the tag in lower-case hex, squeezed (head, "-", tail of the name) to `limit`
// characters: 31 for a reference or stream, 21 for a collection.
std::u16string StoredName(const std::string& name, std::uint16_t pid, size_t limit);
constexpr size_t kRefNameLimit = 31;
constexpr size_t kCollectionNameLimit = 21;
// Element k of a collection: "<collection>{<hex k>}".
std::u16string ElementName(const std::u16string& collection, std::uint32_t k);

struct StoredProperty {
    std::uint16_t pid;
    std::uint16_t form;
    Bytes value;  // 1 to 65535 bytes
};
// A properties stream: byte order 'L', version 0x20, count, index entries, values.
// Throws std::length_error past the 16-bit limits or for an empty value.
Bytes PropertiesStream(const std::vector<StoredProperty>& props);

// Index stream of a strong-reference vector of n elements with local keys 0..n-1.
Bytes VectorIndex(std::uint32_t n);
// Index stream of a strong-reference set; keys are the elements' identifiers in
// element order (local keys 0..n-1, reference count 1).
Bytes SetIndex(std::uint16_t keyPid, const std::vector<Bytes>& keys, std::uint8_t keySize);
// A weak reference value: tag (index of its path in the referenced-properties
// table), key pid, key size, key.
Bytes WeakRef(std::uint16_t tag, std::uint16_t keyPid, const Bytes& key);
// The root's "referenced properties" stream for these pid paths.
Bytes ReferencedProperties(const std::vector<std::vector<std::uint16_t>>& paths);

}  // namespace aaflayer
