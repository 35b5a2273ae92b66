// Small helpers the container's tests share.
#pragma once
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "AMAInterfaces.h"
#include "AMAUtil.h"
#include "KpException.h"

namespace containertest {

// The result code of the exception a call raises, or ACF_OK when it raises none.
inline ACFRESULT ResultOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CKpException& e) {
        return e.GetResult();
    }
    return ACF_OK;
}

// SetFilePath with a path given as wide text.
inline ACFRESULT SetPath(AMA::IMediaContainer* c, const wchar_t* path) {
    AMAString s = AMAStringUtils::CreateWCharAMAString(path, -1);
    return c->SetFilePath(s.InArg());
}

// A name in the temporary folder no other run shares: test runs of other build trees
// on the same machine write there at the same time.
inline std::string UniqueTempPath(const std::string& name) {
    std::random_device random;
    return ::testing::TempDir() + "kp_" + std::to_string(random()) + "_" + name;
}

}  // namespace containertest
