// Timecode: frame counts of hh:mm:ss:ff timecodes and the timecode slots of the mobs.
#include <cwchar>

#include "AAFResult.h"
#include "ACFPtr.h"
#include "CAAFBuiltinDefs.h"
#include "ClipReader.h"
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

// Eight digits: frames, seconds, minutes and hours, two each; the tens digit of the
// frames carries the drop flag (4) and that of the seconds a field flag (8). A text
// that is shorter or holds other characters gives no start timecode.
aafTimecode_t TelvioMP4Container::StartTimecode(aafUInt16 fps) const {
    aafTimecode_t timecode{0, kAAFTcNonDrop, fps};
    if (!m_bHasStartTimecode) return timecode;
    AMAString copy = m_StartTimecode;
    const wchar_t* text = copy.GetWCHARString();
    int digit[8];
    for (int k = 0; k < 8; ++k) {
        if (!text || text[k] < L'0' || text[k] > L'9') return timecode;  // stops at the terminator too
        digit[k] = text[k] - L'0';
    }
    const int a = digit[0];
    const int b = digit[2];
    const bool bDrop = (a & 4) != 0;
    const int frames = 10 * a + digit[1] - 10 * (a & 12);
    const int seconds = 10 * b + digit[3] - 10 * (b & 8);
    const int minutes = 10 * digit[4] + digit[5];
    const int hours = 10 * digit[6] + digit[7];
    uint32_t count = 0;
    ConvertTC(static_cast<int16_t>(hours), static_cast<int16_t>(minutes), static_cast<int16_t>(seconds),
              static_cast<int16_t>(frames), bDrop, fps, count);
    timecode.startFrame = static_cast<aafFrameOffset_t>(count) + ((b & 8) != 0 ? 1 : 0);
    timecode.drop = bDrop ? kAAFTcDrop : kAAFTcNonDrop;
    return timecode;
}

int32_t TelvioMP4Container::AddTimecode(IAAFMob* pMob, uint32_t slotID, int64_t length, const aafTimecode_t& timecode) {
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
        const aafRational_t editRate = {ClipReader()->GetEditRateNumerator(),
                                        static_cast<aafInt32>(ClipReader()->GetEditRateDenominator())};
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
