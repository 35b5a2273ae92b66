// The one failure type of the plug-in's own code. A failed consistency check or a
// rejected argument throws it; interface operations catch it at their boundary and
// return its code.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

class CKpException : public std::runtime_error {
public:
    // 0x8000FFFF: a consistency check carries its condition text, not a code of its own.
    static constexpr int32_t kCheckFailed = static_cast<int32_t>(0x8000FFFFu);

    explicit CKpException(int32_t result, const std::string& text = std::string())
        : std::runtime_error(text.empty() ? "result code" : text), m_Result(result) {}

    int32_t GetResult() const noexcept { return m_Result; }
    // The condition text of a failed check ("qtMDIA != NULL"), or empty.
    const char* GetCondition() const noexcept { return what(); }

private:
    int32_t m_Result;
};

[[noreturn]] inline void KpThrowCheck(const char* condition) {
    throw CKpException(CKpException::kCheckFailed, condition);
}

[[noreturn]] inline void KpThrowResult(int32_t result) { throw CKpException(result); }

// KP_CHECK(qtMDIA != NULL) raises the condition text exactly as written.
#define KP_CHECK(cond)                        \
    do {                                      \
        if (!(cond)) KpThrowCheck(#cond);     \
    } while (0)

// For checks whose fixed text differs from the C++ expression.
#define KP_CHECK_TEXT(cond, text)             \
    do {                                      \
        if (!(cond)) KpThrowCheck(text);      \
    } while (0)
