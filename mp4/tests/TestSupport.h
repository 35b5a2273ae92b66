// Small helpers the reader tests share.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "KpException.h"
#include "KpString.h"

namespace mp4test {

// The result code of the exception a call raises, or 0 when it raises none.
inline int32_t ResultOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CKpException& e) {
        return e.GetResult();
    }
    return 0;
}

// The condition text of the exception a call raises, or "(no failure)".
inline std::string CheckText(const std::function<void()>& f) {
    try {
        f();
    } catch (const CKpException& e) {
        return e.GetCondition();
    }
    return "(no failure)";
}

// A path of plain ASCII as the readers take it.
inline CKpString Wide(const std::string& s) { return CKpString(std::wstring(s.begin(), s.end()).c_str()); }

}  // namespace mp4test
