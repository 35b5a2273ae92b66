// Failure flow: a negative result of a host call becomes a CKpException carrying
// the code; every entry point and interface operation turns it back into a code.
#pragma once
#include "KpException.h"
#include "acfresult.h"

inline void ACFCheck(ACFRESULT result) {
    if (ACFFAILED(result)) KpThrowResult(result);
}

// Inside a catch (...) at an operation's boundary: the code to return.
inline ACFRESULT ACFResultFromCurrentException() noexcept {
    try {
        throw;
    } catch (const CKpException& e) {
        return e.GetResult();
    } catch (...) {
        return ACF_E_UNEXPECTED;
    }
}

// Wraps the body of an entry point or interface operation:
//   ACF_BOUNDARY_BEGIN ... return ACF_OK; ACF_BOUNDARY_END
#define ACF_BOUNDARY_BEGIN try {
#define ACF_BOUNDARY_END                          \
    }                                             \
    catch (...) {                                 \
        return ACFResultFromCurrentException();   \
    }
