// msphost frames: decodes each clip's pictures through the plug-in's sample mapping,
// as the editor does, and prints what came out (see msphost --help). Built only
// where libavcodec, libavutil and libswscale are found.
#pragma once
#include <string>
#include <vector>

namespace kphost {
class CKpHost;
}

namespace msphost {

// The frames arguments, checked before the plug-in is loaded: 0, or 2 (msphost's
// usage error) with the reason printed.
int CheckFramesArgs(const std::vector<std::string>& args);
// The command on a started host. Returns msphost's exit status.
int RunFrames(kphost::CKpHost& host, const std::vector<std::string>& args);

}  // namespace msphost
