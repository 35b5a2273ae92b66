// File paths to file URLs: escaping of POSIX and Windows paths.
#include <gtest/gtest.h>

#include <string>

#include "AMAFaults.h"
#include "AMAUtil.h"
#include "AMAUtilInternal.h"

#if defined(AMA_HAVE_URIPARSER)
#include <uriparser/Uri.h>

#include <vector>
#endif

namespace {

// One path and the URL expected for it.
struct PathCase {
    const char* path;
    const char* url;  // null: refused
};

const PathCase kCases[] = {
    {"/clips/A001.MP4", "file:///clips/A001.MP4"},
    {"/Volumes/My Card/CLIP 01.MP4", "file:///Volumes/My%20Card/CLIP%2001.MP4"},
    {"/clips/100%/take#2?.mp4", "file:///clips/100%25/take%232%3F.mp4"},
    {"/clips/\xC3\xA4rger/\xE6\x98\xA0.mp4", "file:///clips/%C3%A4rger/%E6%98%A0.mp4"},
    {"/clips/a;b=c&d+e,f.mp4", "file:///clips/a%3Bb%3Dc%26d%2Be%2Cf.mp4"},
    {"/clips/back\\slash.mp4", "file:///clips/back%5Cslash.mp4"},
    {"C:\\Clips\\Take 1#.MP4", "file:///C:/Clips/Take%201%23.MP4"},
    {"c:/Clips/100%.mp4", "file:///c:/Clips/100%25.mp4"},
    {"D:\\Clips/mixed dir\\x.avi", "file:///D:/Clips/mixed%20dir/x.avi"},
    {"C:\\\xC3\xA4\\\xE6\x98\xA0.mp4", "file:///C:/%C3%A4/%E6%98%A0.mp4"},
    {"\\\\server\\share\\My Clips\\a%.mp4", "file://server/share/My%20Clips/a%25.mp4"},
    {"\\\\?\\C:\\long\\x.mp4", "file:///C:/long/x.mp4"},
    {"\\\\?\\UNC\\server\\share\\x.mp4", "file://server/share/x.mp4"},
    {"", nullptr},
    {"clips/A001.MP4", nullptr},
    {"C:relative.mp4", nullptr},
    {"\\rooted\\no\\drive.mp4", nullptr},
};

class MakeURL : public ::testing::TestWithParam<PathCase> {};

// On refusal the output must stay empty, not hold a partial URL.
TEST_P(MakeURL, EscapesOrRefuses) {
    const PathCase& c = GetParam();
    AMAString path(c.path);
    AMAString url;
    ACFRESULT r = AMA::MakeURLPathFromFilePath(path.InArg(), url.OutArg());
    const bool refused = !c.url;
    if (refused) {
        EXPECT_EQ(ACF_E_INVALIDARG, r);
        EXPECT_TRUE(url.IsEmpty());
        return;
    }
    ASSERT_EQ(ACF_OK, r);
    EXPECT_STREQ(c.url, url.GetUTF8String());
}

INSTANTIATE_TEST_SUITE_P(AMA, MakeURL, ::testing::ValuesIn(kCases));

#if defined(AMA_HAVE_URIPARSER)
// The escaping used where uriparser is missing gives uriparser's answer for every
// byte in every kind of segment.
TEST(MakeURLWithoutUriparser, AnswersAsUriparserDoes) {
    // Edge paths plus every byte value from 1 to 255 placed in a directory, a file name and a
    // server name. Byte 0 is skipped because it would end the C string.
    std::vector<std::string> paths = {"/", "//", "/a//b/", "C:\\x\\", "\\\\s\\", "C:\\", "c:"};
    for (int b = 1; b < 256; ++b) {
        const std::string c(1, static_cast<char>(b));
        paths.push_back("/d" + c + "/x" + c + c + ".mp4");
        paths.push_back("C:\\d" + c + "\\" + c + "x.mp4");
        paths.push_back("\\\\srv" + c + "\\share\\" + c);
    }
    for (const std::string& path : paths) {
        const bool fromUnix = path[0] == '/';
        std::vector<char> buffer(8 + 3 * path.size() + 1);
        const int r = fromUnix ? uriUnixFilenameToUriStringA(path.c_str(), buffer.data())
                               : uriWindowsFilenameToUriStringA(path.c_str(), buffer.data());
        ASSERT_EQ(URI_SUCCESS, r) << path;
        EXPECT_EQ(std::string(buffer.data()), AMA::Internal::FilenameToFileURL(path, fromUnix)) << path;
    }
}
#endif

// Null arguments give ACF_E_POINTER. An injected fault and a failing text read each keep their own
// code and leave the output null.
TEST(MakeURLFailures, NullArgumentsAndTheFaultSwitchFailTheCall) {
    AMAString path("/x.mp4");
    IACFString* pURL = nullptr;
    EXPECT_EQ(ACF_E_POINTER, AMA::MakeURLPathFromFilePath(nullptr, &pURL));
    EXPECT_EQ(ACF_E_POINTER, AMA::MakeURLPathFromFilePath(path.InArg(), nullptr));
    AMA::Faults::Set(AMA::Faults::kMakeURL, ACF_E_FAIL);
    EXPECT_EQ(ACF_E_FAIL, AMA::MakeURLPathFromFilePath(path.InArg(), &pURL));
    EXPECT_EQ(nullptr, pURL);
    // A failing read of the path's text surfaces with its own code.
    AMA::Faults::Set(AMA::Faults::kStringGetText, ACF_RESULT(0x8ABC0003));
    EXPECT_EQ(ACF_RESULT(0x8ABC0003), AMA::MakeURLPathFromFilePath(path.InArg(), &pURL));
    EXPECT_EQ(nullptr, pURL);
    AMA::Faults::ClearAll();
}

}  // namespace
