// The encoder's audio format and frame rate as the engine chooses them (the
// benchmark's bare pipeline uses the same audio choice). Pure functions of
// the encoder context and its codec's lists; the tests check them by table.
#pragma once

#include "binding/FFmpegHeaders.h"

namespace vx {

// Sets Encoder's sample format (packed 16-bit when Codec takes it, else the
// codec's first), its rate (the supported one nearest to the asked rate),
// its channel layout (the asked one when supported, else one with as many
// channels, else the codec's first) and the time base 1/rate.
void PickAudioEncoderFormat(AVCodecContext* Encoder, const AVCodec* Codec);

// Sets Encoder's frame rate and time base from its time base (which holds
// the source's frame period): an encoder whose codec has a list of rates is
// left alone (it already has the nearest one); otherwise the rate is snapped
// to a standard rate within 0.1 % of it, else reduced to a fraction whose
// terms the codec can store (16 bits for MPEG-4 Part 2). A time base without
// a positive rate is left alone.
void FitFrameRate(AVCodecContext* Encoder);

}  // namespace vx
