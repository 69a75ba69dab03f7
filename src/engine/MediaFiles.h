// What the engine keeps per opened input and per output stream beside the
// format contexts of the option state: the codec contexts that FFmpeg 5.1
// streams no longer carry.
#pragma once

#include <string>
#include <vector>

#include "binding/FFmpegPtr.h"

namespace vx {

// One decoder context per stream of an input, made from the stream's
// parameters when the input opens; opened by the transcode when needed.
struct TInputStreamCodec {
  AVCodecContextPtr Decoder;
  bool RateEmu = false;  // read at the pace of its frame rate ("re")
};

// One output stream as set up: its encoder context (parameters only until the
// transcode opens it) and whether it is copied from its input unencoded.
// The libraries leave an encoder's two-pass statistics (stats_in) to their
// caller: they go with the context, whatever ended the run.
struct EncoderContextFree {
  void operator()(AVCodecContext* p) const {
    ff::av_freep(&p->stats_in);
    ff::avcodec_free_context(&p);
  }
};
using EncoderContextPtr = std::unique_ptr<AVCodecContext, EncoderContextFree>;

// An input stream by its file's position and its own index in that file.
struct TStreamSource {
  int File = -1;  // -1: none
  int Stream = -1;
  bool Set() const { return File >= 0 && Stream >= 0; }
};

struct TOutputStreamCodec {
  EncoderContextPtr Encoder;
  bool StreamCopy = false;
  // The input stream this output stream was made for (one of every audio
  // track, one per subtitle stream); none: the run's stream mapping chooses.
  TStreamSource Source;
};

// A picture a file carries as its cover (music files, mostly): the library
// shows it as a video stream of one picture. The engine converts no such
// stream; it neither sizes nor maps video from it.
inline bool IsCoverPicture(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// The message for a failed open of `name` with a library error code.
std::string OpenErrorText(const std::string& name, int code);
// What an encoder is given, taken before it is opened: a failed open frees
// the context's options, its channel layout among them.
struct TEncoderGiven {
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  int SampleRate = 0, Channels = 0;
  int Width = 0, Height = 0;
};
TEncoderGiven EncoderGiven(const AVCodecContext* enc);
// Why an encoder did not open: the library's text and what the encoder was
// given (rate and channels, or picture size), which mostly come from the
// source; a figure that was not set is left out.
std::string EncoderOpenReason(const TEncoderGiven& given, int code);

// The library's code for "the file name needs an image number pattern".
inline constexpr int kImageNumberError = -33;

}  // namespace vx
