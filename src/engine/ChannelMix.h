// The one rule by which the audio output folds a source's channels into the
// encoder's (5.1 to stereo or mono, stereo to mono), whatever the encoder.
#pragma once

#include "binding/FFmpegPtr.h"

namespace vx {

// A resampler from packed 16-bit samples of `inChannels` channels (taken in
// the standard layout for that count) at `inRate` to `outFormat`, `outLayout`
// and `outRate`; null when the library refuses the conversion.
//
// Channel rule: the library's matrix (centre and surround at -3 dB, the LFE
// channel left out), scaled down so that no output channel's coefficients add
// up to more than 1. A full-scale source can then never clip, and the level
// does not depend on the encoder's sample format: without the scaling the
// library scales only for integer sample formats, so an encoder fed floats
// (AAC, Vorbis, AC-3) got a 5.1 source 7.7 dB louder in stereo (10.7 dB in
// mono) than one fed integers (MP3, Opus, 16-bit PCM), and clipped. A
// conversion that only copies or spreads channels (mono to stereo) has no
// sum above 1 and is left as it is.
SwrContextPtr MakeMixingResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                                  int inChannels, int inRate);

}  // namespace vx
