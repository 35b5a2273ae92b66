// Error messages of the clip-metadata code: logged at level 1 with the failing
// result, the source name and the line of the failing step.
#pragma once
#include <cstdint>

#include "ACFResultCheck.h"
#include "KpByteStream.h"
#include "KpException.h"
#include "PluginLogger.h"

namespace AMA {
namespace Impl {

constexpr const char* kLogSource = "TelvioContainer";

// AAF building failures.
constexpr int32_t kAAFErrFileCreate = static_cast<int32_t>(0x8AEA0003u);
constexpr int32_t kAAFErrSet = static_cast<int32_t>(0x8AEA0005u);
constexpr int32_t kAAFErrQuery = static_cast<int32_t>(0x8AEA0006u);
constexpr int32_t kAAFErrSlot = static_cast<int32_t>(0x8AEA0007u);
constexpr int32_t kAAFErrAddMob = static_cast<int32_t>(0x8AEA0008u);
constexpr int32_t kAAFErrLookup = static_cast<int32_t>(0x8AEA0009u);
constexpr int32_t kAAFErrCreate = static_cast<int32_t>(0x8AEA000Au);
constexpr int32_t kAAFErrInitialize = static_cast<int32_t>(0x80000008u);

// format ends in "= 0x%x, %s(%d)": result, source name, line.
inline void LogResult(int line, const char* format, int32_t result) {
    GetPluginLogger().Write(kLogLevelError, format, static_cast<unsigned>(result), kLogSource, line);
}

// format ends in "%s(%d)": source name, line.
inline void LogAtLine(int line, const char* format) { GetPluginLogger().Write(kLogLevelError, format, kLogSource, line); }

// Inside a catch (...) at an operation's boundary: the code to return. A read error
// of the clip file is logged with its text ("Unable to read N bytes at offset O of
// FILE: REASON"), once, where it ends the operation.
inline ACFRESULT ResultLoggingReadError() noexcept {
    try {
        throw;
    } catch (const CKpReadError& e) {
        GetPluginLogger().Write(kLogLevelError, "%s", e.what());
        return e.GetResult();
    } catch (...) {
        return ACFResultFromCurrentException();
    }
}

[[noreturn]] inline void FailStep(int line, const char* format, int32_t result, int32_t code) {
    LogResult(line, format, result);
    KpThrowResult(code);
}

}  // namespace Impl
}  // namespace AMA

// A failing SDK or host call logs its message and raises the step's code.
#define KP_STEP(expr, format, code)                                                   \
    do {                                                                              \
        const int32_t kpStepResult_ = static_cast<int32_t>(expr);                     \
        if (kpStepResult_ < 0) ::AMA::Impl::FailStep(__LINE__, format, kpStepResult_, code); \
    } while (0)
