// Stand-in for the frame hook chain, which is not built yet: it fails loudly
// so that "vhook" never passes for accepted.
#include "engine/FFmpeg.h"

namespace vx {

void TCustomFFmpeg::AddFrameHook(const std::string&) { throw FFMpegException("TODO: option - vhook"); }

}  // namespace vx
