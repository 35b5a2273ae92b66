// The sample property flags both readers answer to the host.
#pragma once
#include <cstdint>

constexpr uint64_t kKpPropertiesAudio = 0x4002;
constexpr uint64_t kKpPropertiesI = 0x500401;
constexpr uint64_t kKpPropertiesP = 0x700801;
constexpr uint64_t kKpPropertiesB = 0x301001;
constexpr uint64_t kKpPropertiesBClosedGop = 0x302001;
