// The encoder's audio format as the engine chooses it; the benchmark's bare
// pipeline uses the same choice.
#pragma once

#include "binding/FFmpegHeaders.h"

namespace vx {

// Sets Encoder's sample format (packed 16-bit when Codec takes it, else the
// codec's first), its rate (the supported one nearest to the asked rate),
// its channel layout (the asked one when supported, else one with as many
// channels, else the codec's first) and the time base 1/rate.
void PickAudioEncoderFormat(AVCodecContext* Encoder, const AVCodec* Codec);

}  // namespace vx
