// Copies that an output's container cannot hold: such a stream is converted
// instead (CopyFallback.h says to what), so that a profile that copies its
// streams still writes a file instead of failing at the output's header.
// Called on the thread that sets up a task's output; reads the opened input
// only.
#pragma once

#include <string>
#include <vector>

#include "binding/FFmpegHeaders.h"
#include "options/ConverterOptions.h"

namespace vx {

// Whether the muxer of format writes a copied stream of codec id. Its own
// answer (avformat_query_codec) where it has one; Matroska also keeps the
// codecs of its compatibility tags (AVI's picture and WAV's sound codecs,
// which it says no to) and refuses some it says yes to (the RealMedia codecs,
// ATRAC3, SIPR). A muxer that does not know counts as holding it: its header
// then decides, as for any copy.
bool ContainerHoldsCopy(const AVOutputFormat& format, AVCodecID id);

// Turns the copies of options (VideoCodec or AudioCodec "copy") of streams of
// input that format cannot hold into conversions: the video stream the
// engine takes (the libraries' best one; not a cover picture), and the audio
// stream it takes or, with "map_all_audio=1" among the option lines, every
// audio track (the tracks share one codec, so one that cannot be held
// converts them all). Returns one log line per stream converted, naming it
// and the reason. A copy for which no fallback encoder is at hand is left
// as it is.
std::vector<std::string> FitCopiesToContainer(const AVFormatContext& input, const AVOutputFormat& format,
                                              TOutputOptions& options);

}  // namespace vx
