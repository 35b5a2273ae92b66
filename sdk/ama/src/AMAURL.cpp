// File path to file URL, escaped by uriparser (or, in a build without it, by the
// same rules in AMAURLEscape.cpp).
#if defined(AMA_HAVE_URIPARSER)
#include <uriparser/Uri.h>
#endif

#include <new>
#include <string>
#include <vector>

#include "AMAUtil.h"
#include "AMAUtilInternal.h"

namespace {

bool IsDriveAbsolute(const std::string& p) {
    return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
           (p[2] == '\\' || p[2] == '/');
}

bool IsUNC(const std::string& p) {
    return p.size() >= 3 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/') && p[2] != '\\' &&
           p[2] != '/';
}

// Windows path: drive letter or UNC; either slash; "\\?\" long-path prefixes.
bool WindowsPathToURL(std::string path, std::string* pURL) {
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0)
        path = "\\\\" + path.substr(8);
    else if (path.compare(0, 4, "\\\\?\\") == 0)
        path = path.substr(4);
    if (!IsDriveAbsolute(path) && !IsUNC(path)) return false;
    // uriparser escapes the parts between backslashes only.
    for (char& c : path)
        if (c == '/') c = '\\';
#if defined(AMA_HAVE_URIPARSER)
    std::vector<char> buffer(8 + 3 * path.size() + 1);
    if (uriWindowsFilenameToUriStringA(path.c_str(), buffer.data()) != URI_SUCCESS) return false;
    pURL->assign(buffer.data());
#else
    *pURL = AMA::Internal::FilenameToFileURL(path, false);
#endif
    return true;
}

bool PosixPathToURL(const std::string& path, std::string* pURL) {
    if (path.empty() || path[0] != '/') return false;
#if defined(AMA_HAVE_URIPARSER)
    std::vector<char> buffer(7 + 3 * path.size() + 1);
    if (uriUnixFilenameToUriStringA(path.c_str(), buffer.data()) != URI_SUCCESS) return false;
    pURL->assign(buffer.data());
#else
    *pURL = AMA::Internal::FilenameToFileURL(path, true);
#endif
    return true;
}

}  // namespace

namespace AMA {

ACFRESULT MakeURLPathFromFilePath(IACFString* pPath, IACFString** ppURL) {
    if (!pPath || !ppURL) return ACF_E_POINTER;
    *ppURL = nullptr;
    ACFRESULT r;
    if (Internal::FaultHit(Faults::kMakeURL, &r)) return r;
    try {
        std::string path;
        r = Internal::ReadUTF8(pPath, &path);
        if (ACFFAILED(r)) return r;
        if (path.find('\0') != std::string::npos) return ACF_E_INVALIDARG;
        std::string url;
#if defined(_WIN32)
        // A path rooted in '/' without a drive is on the current drive; under Wine it
        // names the Unix file system, whose URL is the POSIX one.
        const bool ok = (path.size() > 1 && path[0] == '/' && path[1] != '/') ? PosixPathToURL(path, &url)
                                                                             : WindowsPathToURL(path, &url);
#else
        // A clip may sit on a share that a Windows host also names; a path that
        // starts with a drive letter or two backslashes is taken as a Windows path.
        const bool ok = (IsDriveAbsolute(path) || path.compare(0, 2, "\\\\") == 0) ? WindowsPathToURL(path, &url)
                                                                                     : PosixPathToURL(path, &url);
#endif
        if (!ok) return ACF_E_INVALIDARG;
        return Internal::NewStringUTF8(url, ppURL);
    } catch (const std::bad_alloc&) {
        return ACF_E_OUTOFMEMORY;
    } catch (...) {
        return ACF_E_UNEXPECTED;
    }
}

}  // namespace AMA
