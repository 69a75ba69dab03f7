// Stand-ins for engine stages that are not built yet: each fails loudly so
// that an option needing them never passes for accepted. Output set-up and
// the frame hook chain replace these definitions (drop this file from the
// build when they arrive).
#include "engine/FFmpeg.h"

namespace vx {

void TCustomFFmpeg::NewVideoStream(int) { throw FFMpegException("TODO: option - newvideo"); }
void TCustomFFmpeg::NewAudioStream(int) { throw FFMpegException("TODO: option - newaudio"); }
void TCustomFFmpeg::NewSubtitleStream(int) { throw FFMpegException("TODO: option - newsubtitle"); }
void TCustomFFmpeg::AddFrameHook(const std::string&) { throw FFMpegException("TODO: option - vhook"); }

}  // namespace vx
