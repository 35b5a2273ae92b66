// The values the layer takes from the clock, the random generator and the build
// platform, and the switch that fixes them (AAFLayerIdentity.h).
#include "AAFLayerIdentity.h"
#include "LayerCore.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <random>

namespace aaflayer {

namespace {

#if defined(_WIN32)
const wchar_t kPlatform[] = L"AAF layer (Windows)";
#elif defined(__APPLE__)
const wchar_t kPlatform[] = L"AAF layer (macOS)";
#else
const wchar_t kPlatform[] = L"AAF layer (Linux)";
#endif

// Shared by Now, NewMobID, NewGenerationAUID and PlatformName; NewAUID never reads it. Every
// access holds lock.
struct FixedIdentity {
    std::mutex lock;
    bool fixed = false;
    aafTimeStamp_t timeStamp{};
    aafUID_t generationAUID{};
    aafMobID_t nextMobID{};
    std::wstring platform;
};

FixedIdentity& Fixed() {
    static FixedIdentity* s_fixed = new FixedIdentity;  // outlives every static destructor
    return *s_fixed;
}

}  // namespace

// The same on every platform: files written anywhere carry the same bytes.
const aafProductVersion_t kLayerVersion = {1, 0, 0, 0, kAAFVersionReleased};

// When fixed, returns the stored stamp. Otherwise it turns the current time in seconds into a UTC
// date and time; the fields not set below stay zero.
aafTimeStamp_t Now() {
    {
        FixedIdentity& f = Fixed();
        std::lock_guard<std::mutex> guard(f.lock);
        if (f.fixed) return f.timeStamp;
    }
    // UTC calendar date from the day count (proleptic Gregorian), free of the C
    // library's shared or platform-specific conversion state.
    const long long t = static_cast<long long>(std::time(nullptr));
    long long days = t / 86400;
    // Division truncates toward zero, so a negative remainder is shifted. For example, t = -1
    // gives days -1 and secs 86399, which is 1969-12-31 23:59:59.
    long long secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // The math below counts years from March, so the leap day falls at the end of a year. Months 1
    // and 2 therefore belong to the next year, which the month <= 2 step corrects. An era is
    // 146097 days. Trace for t = 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, which
    // gives 1970-01-01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    aafTimeStamp_t ts{};
    ts.date.year = static_cast<aafInt16>(year);
    ts.date.month = static_cast<aafUInt8>(month);
    ts.date.day = static_cast<aafUInt8>(day);
    ts.time.hour = static_cast<aafUInt8>(secs / 3600);
    ts.time.minute = static_cast<aafUInt8>(secs / 60 % 60);
    ts.time.second = static_cast<aafUInt8>(secs % 60);
    return ts;
}

// Mob IDs in the SDK's own form: an OMF-compatible UMID whose material number holds
// the time in seconds and a tick count that never repeats within the process.
aafMobID_t NewMobID() {
    {
        FixedIdentity& f = Fixed();
        std::lock_guard<std::mutex> guard(f.lock);
        // Fixed IDs come out in sequence. Each call returns the stored ID and then adds 1 to
        // material.Data1, wrapping at 2^32.
        if (f.fixed) {
            const aafMobID_t id = f.nextMobID;
            f.nextMobID.material.Data1 = static_cast<aafUInt32>(f.nextMobID.material.Data1 + 1u);
            return id;
        }
    }
    static std::mutex s_lock;
    static aafUInt32 s_lastTick = 0;
    aafUInt32 tick;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        tick = static_cast<aafUInt32>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        // The millisecond tick, cut to 32 bits, is forced strictly upward within the process. Two
        // calls in the same millisecond therefore still differ.
        if (tick <= s_lastTick) tick = s_lastTick + 1;
        s_lastTick = tick;
    }
    static const aafUInt8 kLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};
    static const aafUInt8 kPrefix[8] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80};
    aafMobID_t id{};
    std::memcpy(id.SMPTELabel, kLabel, sizeof kLabel);
    id.length = 0x13;
    // Data1 holds wall-clock seconds cut to 32 bits. Data2 and Data3 hold the low and high halves
    // of the tick: tick 0x00012345 gives Data2 0x2345 and Data3 0x0001.
    id.material.Data1 = static_cast<aafUInt32>(std::time(nullptr));
    id.material.Data2 = static_cast<aafUInt16>(tick & 0xFFFF);
    id.material.Data3 = static_cast<aafUInt16>(tick >> 16);
    std::memcpy(id.material.Data4, kPrefix, sizeof kPrefix);
    return id;
}

aafUID_t NewAUID() {
    static std::mutex s_lock;
    // Seeded once per process from std::random_device. The lock serializes use of the one shared
    // generator.
    static std::mt19937_64 s_random{std::random_device{}()};
    aafUInt64 a, b;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        a = s_random();
        b = s_random();
    }
    aafUID_t id{};
    id.Data1 = static_cast<aafUInt32>(a >> 32);
    id.Data2 = static_cast<aafUInt16>(a >> 16);
    // The top four bits of Data3 become 4 and the top two bits of Data4[0] become 10, which are
    // the version and variant bits of a random UUID. Data4 takes the bytes of b, low byte first.
    id.Data3 = static_cast<aafUInt16>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<aafUInt8>(b >> (8 * i));
    id.Data4[0] = static_cast<aafUInt8>((id.Data4[0] & 0x3F) | 0x80);
    return id;
}

aafUID_t NewGenerationAUID() {
    {
        FixedIdentity& f = Fixed();
        std::lock_guard<std::mutex> guard(f.lock);
        // A fixed generation AUID is the same value on every call.
        if (f.fixed) return f.generationAUID;
    }
    return NewAUID();
}

std::wstring PlatformName() {
    FixedIdentity& f = Fixed();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.fixed ? f.platform : std::wstring(kPlatform);
}

}  // namespace aaflayer

// A null argument turns fixing off. Otherwise the platform string is checked before the lock is
// taken, so a rejected string leaves the earlier state as it was. Fixing again restarts the mob ID
// sequence at firstMobID. The function runs under AAF_LAYER_BEGIN, so the fault switch can fail it
// under its own name.
HRESULT AAFLayerFixIdentity(const aafLayerFixedIdentity_t* pFixed) {
    AAF_LAYER_BEGIN("AAFLayerFixIdentity")
    aaflayer::FixedIdentity& f = aaflayer::Fixed();
    if (!pFixed) {
        std::lock_guard<std::mutex> guard(f.lock);
        f.fixed = false;
        f.platform.clear();
        return AAFRESULT_SUCCESS;
    }
    std::wstring platform;
    if (const HRESULT hr = aaflayer::CheckString(pFixed->platform, &platform); hr != AAFRESULT_SUCCESS) return hr;
    std::lock_guard<std::mutex> guard(f.lock);
    f.fixed = true;
    f.timeStamp = pFixed->timeStamp;
    f.generationAUID = pFixed->generationAUID;
    f.nextMobID = pFixed->firstMobID;
    f.platform = std::move(platform);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}
