// Timecode: frame counts of hh:mm:ss:ff timecodes and the timecode slots of the mobs.
#include <cwchar>

#include "AAFResult.h"
#include "ACFPtr.h"
#include "CAAFBuiltinDefs.h"
#include "ContainerLog.h"
#include "TelvioContainer.h"

namespace AMA {
namespace Impl {

void TelvioMP4Container::ConvertTC(int16_t hours, int16_t minutes, int16_t seconds, int16_t frames, bool bDrop,
                                   int32_t fps, uint32_t& frameCount) {
    // Out-of-range fields enter the sum as they are; the sum wraps at 2^32.
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    const bool bHalved = fps == 60 || fps == 50 || fps == 48;
    const uint32_t r = bHalved ? u(fps) / 2 : u(fps);
    const uint32_t perMinute = bDrop ? 60 * r - 2 : 60 * r;
    const uint32_t perTenMinutes = bDrop ? 10 * perMinute + 2 : 10 * perMinute;
    const uint32_t perHour = 6 * perTenMinutes;
    const uint32_t m = u(minutes);
    uint32_t count = r * u(seconds) + u(frames) + perMinute * (m % 10) + perTenMinutes * (m / 10) + perHour * u(hours);
    if (bHalved) count *= 2;
    frameCount = count;
}

namespace {

// A hexadecimal digit's value, or -1.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

}  // namespace

// Eight characters: frames, seconds, minutes and hours, two each. The cameras put
// flags into the tens digits, so each character is read as a hexadecimal digit:
// the frames' tens digit carries drop frame (4) and colour frame (8), the seconds'
// tens digit the second frame of a pair (8). Without the flags every digit must be
// a decimal one, or there is no start timecode.
aafTimecode_t TelvioMP4Container::StartTimecode(aafUInt16 fps) const {
    aafTimecode_t timecode{0, kAAFTcNonDrop, fps};
    if (!m_bHasStartTimecode) return timecode;
    AMAString copy = m_StartTimecode;
    const wchar_t* text = copy.GetWCHARString();
    int digit[8];
    bool bUsable = text != nullptr;
    for (int k = 0; k < 8 && bUsable; ++k) {
        digit[k] = HexDigit(text[k]);  // stops at the terminator too
        bUsable = digit[k] >= 0;
    }
    if (bUsable) {
        const bool bDrop = (digit[0] & 4) != 0;
        const bool bPairSecond = (digit[2] & 8) != 0;
        digit[0] &= ~12;
        digit[2] &= ~8;
        for (int k = 0; k < 8 && bUsable; ++k) bUsable = digit[k] <= 9;
        if (bUsable) {
            const int frames = 10 * digit[0] + digit[1];
            const int seconds = 10 * digit[2] + digit[3];
            const int minutes = 10 * digit[4] + digit[5];
            const int hours = 10 * digit[6] + digit[7];
            uint32_t count = 0;
            ConvertTC(static_cast<int16_t>(hours), static_cast<int16_t>(minutes), static_cast<int16_t>(seconds),
                      static_cast<int16_t>(frames), bDrop, fps, count);
            timecode.startFrame = static_cast<aafFrameOffset_t>(count) + (bPairSecond ? 1 : 0);
            timecode.drop = bDrop ? kAAFTcDrop : kAAFTcNonDrop;
            return timecode;
        }
    }
    GetPluginLogger().Write(kLogLevelError, "Unable to use the start timecode %s, %s(%d)",
                            text ? copy.GetUTF8String() : "", kLogSource, __LINE__);
    return timecode;
}

int32_t TelvioMP4Container::AddTimecode(IAAFMob* pMob, uint32_t slotID, int64_t length, const aafTimecode_t& timecode,
                                        aafRational_t editRate) {
    try {
        CAAFBuiltinDefs defs(m_pDictionary.Get());
        CACFPtr<IAAFSequence> sequence;
        KP_STEP(defs.cdSequence()->CreateInstance(IID_IAAFSequence, reinterpret_cast<IUnknown**>(sequence.Out())),
                "Unable to create a new sequence, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
        KP_STEP(sequence->Initialize(defs.ddTimecode()), "Unable to initialize the sequence, AAFResult = 0x%x, %s(%d)",
                kAAFErrInitialize);
        CACFPtr<IAAFComponent> component;
        KP_STEP(defs.cdTimecode()->CreateInstance(IID_IAAFComponent, reinterpret_cast<IUnknown**>(component.Out())),
                "Unable to create a new component, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
        CACFPtr<IAAFTimecode> timecodeFace;
        KP_STEP(component->QueryInterface(IID_IAAFTimecode, timecodeFace.OutVoid()),
                "Unable to query timecode, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
        aafTimecode_t value = timecode;
        KP_STEP(timecodeFace->Initialize(0, &value),
                "Unable to initialize the timecode component, AAFResult = 0x%x, %s(%d)", kAAFErrInitialize);
        KP_STEP(component->SetDataDef(defs.ddTimecode()), "Unable to set the component type, AAFResult = 0x%x, %s(%d)",
                kAAFErrSet);
        KP_STEP(component->SetLength(length), "Unable to set the timecode length, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
        KP_STEP(sequence->AppendComponent(component.Get()), "Unable to add the component, AAFResult = 0x%x, %s(%d)",
                kAAFErrSet);
        CACFPtr<IAAFSegment> segment;
        KP_STEP(sequence->QueryInterface(IID_IAAFSegment, segment.OutVoid()),
                "Unable to query the sequence, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
        CACFPtr<IAAFTimelineMobSlot> slot;
        KP_STEP(pMob->AppendNewTimelineSlot(editRate, segment.Get(), slotID, L"TC1", 0, slot.Out()),
                "Unable to add the timecode, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
        return 0;
    } catch (const CKpException& e) {
        return e.GetResult();
    } catch (...) {
        // Not a success: the mob has no timecode slot.
        LogAtLine(__LINE__, "Received an unknown exception, %s(%d)");
        return ACF_E_UNEXPECTED;
    }
}

}  // namespace Impl
}  // namespace AMA
