// What a copied stream becomes when the output's container cannot hold its
// codec as it is: a conversion to a codec that today's containers hold,
// lossless for sound, at the best quality level for pictures. Pure functions
// of their arguments; which container holds which codec is asked of the
// codec libraries by the caller.
#pragma once

#include <span>
#include <string_view>

#include "options/ConverterOptions.h"

namespace vx {

enum class TCopiedKind { ckVideo, ckAudio };

// The engine encoders that may take the place of a copy of kind, best first:
// the caller takes the first that the container holds and the libraries
// have.
std::span<const std::string_view> CopyFallbackEncoders(TCopiedKind kind);

// Turns the copy of kind in options into a conversion with engineEncoder (one
// of CopyFallbackEncoders): the codec, and for pictures the settings and the
// "Best" level that today's formats give that encoder. The source's picture
// size and rate, and its sample rate and channels, stay as they are.
void ConvertInsteadOfCopy(TOutputOptions& options, TCopiedKind kind, std::string_view engineEncoder);

}  // namespace vx
