// UMID texts to mob IDs: accepted forms, the two material layouts, rejects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AAFTypes.h"
#include "AMAFaults.h"
#include "AMAUtil.h"

namespace {

// Twenty-four hex digits give the 12 label bytes. The last of them, byte 11, decides how the
// material is laid out: 0x00 selects the label layout and any other value the UUID layout.
const std::string kLabel = "060A2B340101010501010F20";  // byte 11 = 0x20
const std::string kLabel00 = "060A2B340101010101010F00";  // byte 11 = 0x00
const std::string kUUIDMaterial = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
const std::string kLabelMaterial = "060E2B347F7F2A805F3A1B2C12345678";

// Joins groups of eight digits with dots, so "0123456789ABCDEF" becomes "01234567.89ABCDEF". A
// 64-digit UMID gives eight groups and 71 characters.
std::string Dotted(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 8) out += (i ? "." : "") + hex.substr(i, 8);
    return out;
}

// Checks the 12 label bytes. The four bytes after them, written "1300ABCD" in every test text,
// land as length 0x13 and instance high, mid and low 00, AB and CD.
void ExpectHead(const aafMobID_t& id, const std::string& label) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(std::stoul(label.substr(2 * i, 2), nullptr, 16), id.SMPTELabel[i]) << i;
    EXPECT_EQ(0x13, id.length);
    EXPECT_EQ(0x00, id.instanceHigh);
    EXPECT_EQ(0xAB, id.instanceMid);
    EXPECT_EQ(0xCD, id.instanceLow);
}

// Every form must parse the same: upper or lower case, with or without the urn prefix in either
// case, dotted or not. The 0xEE fill shows that every field was written. The UUID layout fills
// Data1, Data2, Data3 and Data4 from 8, 4, 4 and 16 digits in text order.
TEST(GetMobIDFromString, UUIDMaterialIsReadInTextOrderInEveryAcceptedForm) {
    const std::string hex = kLabel + "1300ABCD" + kUUIDMaterial;
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    const std::string forms[] = {hex, lower, "urn:smpte:umid:" + hex, "urn:smpte:umid:" + Dotted(hex),
                                 "URN:SMPTE:UMID:" + Dotted(lower), Dotted(hex)};
    for (const std::string& text : forms) {
        SCOPED_TRACE(text);
        aafMobID_t id;
        std::memset(&id, 0xEE, sizeof id);
        ASSERT_EQ(ACF_OK, AMA::GetMobIDFromString(text.c_str(), &id));
        ExpectHead(id, kLabel);
        EXPECT_EQ(0xA1B2C3D4u, id.material.Data1);
        EXPECT_EQ(0xE5F6u, id.material.Data2);
        EXPECT_EQ(0x0718u, id.material.Data3);
        const aafUInt8 data4[8] = {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
        EXPECT_EQ(0, std::memcmp(data4, id.material.Data4, 8));
    }
}

// With byte 11 zero, the first 16 material digits fill Data4 and the remaining 16 fill Data1,
// Data2 and Data3. The same material under kLabel reads in text order instead.
TEST(GetMobIDFromString, LabelMaterialPutsTheLabelInData4) {
    aafMobID_t id;
    const std::string text = kLabel00 + "1300ABCD" + kLabelMaterial;
    ASSERT_EQ(ACF_OK, AMA::GetMobIDFromString(text.c_str(), &id));
    ExpectHead(id, kLabel00);
    const aafUInt8 data4[8] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80};
    EXPECT_EQ(0, std::memcmp(data4, id.material.Data4, 8));
    EXPECT_EQ(0x5F3A1B2Cu, id.material.Data1);
    EXPECT_EQ(0x1234u, id.material.Data2);
    EXPECT_EQ(0x5678u, id.material.Data3);

    // The same material under a label whose byte 11 is not 0 is UUID-style.
    const std::string other = kLabel + "1300ABCD" + kLabelMaterial;
    ASSERT_EQ(ACF_OK, AMA::GetMobIDFromString(other.c_str(), &id));
    EXPECT_EQ(0x060E2B34u, id.material.Data1);
    EXPECT_EQ(0x7F7Fu, id.material.Data2);
    EXPECT_EQ(0x2A80u, id.material.Data3);
}

// Rejects: wrong digit counts (63 and 65), a non-hex digit, surrounding spaces, a 0x prefix, an
// empty or malformed urn prefix, misplaced or extra dots, and dashes. Every refusal must leave the
// 0xEE fill in place. The fault fires once, so the next call succeeds.
TEST(GetMobIDFromString, AnythingElseIsRefusedAndTheMobIDUntouched) {
    const std::string good = kLabel + "1300ABCD" + kUUIDMaterial;
    std::string dottedWrong = Dotted(good);
    // Index 8 of the dotted text is the first dot, so the swap makes the first group seven digits
    // and the second nine.
    std::swap(dottedWrong[8], dottedWrong[7]);  // dot one place early
    const std::string bad[] = {
        "",
        good.substr(0, 63),
        good + "0",
        good.substr(0, 63) + "g",
        " " + good,
        good + " ",
        "0x" + good.substr(2),
        "urn:smpte:umid:",
        "urn:smpte:umid:" + good.substr(1),
        "urn:smpte:umid " + good,
        "urn:smpte:" + good,
        dottedWrong,
        Dotted(good) + ".",
        "." + good,
        good.substr(0, 32) + "." + good.substr(32),
        Dotted(good).substr(0, 70) + "..",
        std::string(good).replace(8, 8, "-0101-01"),
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE("'" + text + "'");
        aafMobID_t id;
        std::memset(&id, 0xEE, sizeof id);
        EXPECT_EQ(ACF_E_INVALIDARG, AMA::GetMobIDFromString(text.c_str(), &id));
        EXPECT_EQ(0xEE, id.SMPTELabel[0]);
        EXPECT_EQ(0xEEEEEEEEu, id.material.Data1);
    }
    aafMobID_t id;
    EXPECT_EQ(ACF_E_POINTER, AMA::GetMobIDFromString(nullptr, &id));
    EXPECT_EQ(ACF_E_POINTER, AMA::GetMobIDFromString(good.c_str(), nullptr));

    AMA::Faults::Set(AMA::Faults::kGetMobID, ACF_E_FAIL);
    EXPECT_EQ(ACF_E_FAIL, AMA::GetMobIDFromString(good.c_str(), &id));
    EXPECT_EQ(ACF_OK, AMA::GetMobIDFromString(good.c_str(), &id));
    AMA::Faults::ClearAll();
}

}  // namespace
