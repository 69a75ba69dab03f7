// How many threads a decoder or encoder gets, and of which kind, before it
// is opened.
#pragma once

#include "binding/FFmpegHeaders.h"

namespace vx {

// Count 0 means one thread per core of the machine (one more for an
// encoder's frame threads, which need a picture more in flight than cores);
// 1 keeps the codec on the caller's thread (no worker threads at all). A
// codec that cannot use more than one thread gets 1. Decoders take frame
// threads where the codec has them (several pictures decoded at once), slice
// threads otherwise; encoders take the kind the codec supports (libavcodec's
// own video encoders: slices; wrappers that thread on their own, x264 for
// one, get the count and frame threads). Threads change neither the frames,
// their order, nor their times, only the bytes some encoders produce
// (slices).
void ApplyCodecThreads(AVCodecContext* Context, const AVCodec* Codec, int Count);

}  // namespace vx
