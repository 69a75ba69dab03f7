// The working tables of one transcode: one entry per input file, per input
// stream and per output stream. They live from the transcode's set-up to its
// end (or to the error that ends it) and own every codec helper they make.
// The tables are made and filled on the task's worker thread at set-up; while
// the packets flow, each field belongs to one stage (see the entries).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "binding/FFmpegPtr.h"
#include "binding/MyUtil.h"
#include "engine/OptionState.h"
#include "engine/RunSettings.h"

namespace vx {

// A C file the engine opened (two-pass log, statistics), closed with it.
struct FileClose {
  void operator()(std::FILE* f) const { ff::my_fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// A decoded subtitle, freed however its writing ends.
class TSubtitleGuard {
 public:
  TSubtitleGuard() = default;
  ~TSubtitleGuard() { ff::avsubtitle_free(&subtitle_); }
  TSubtitleGuard(const TSubtitleGuard&) = delete;
  TSubtitleGuard& operator=(const TSubtitleGuard&) = delete;
  AVSubtitle* get() { return &subtitle_; }
  AVSubtitle& operator*() { return subtitle_; }

 private:
  AVSubtitle subtitle_{};
};

// A picture of `format`, `width` x `height` that no encoder still holds, ready
// to be written into. Encoders keep references to the pictures they are given
// for as long as they need them, so `current` is reused only when it is free;
// otherwise a free spare takes its place, or a new picture is made and the
// busy one waits among the spares. In steady state nothing is allocated.
// Null when a picture cannot be allocated.
inline AVFrame* TakeWritablePicture(AVFramePtr& current, std::vector<AVFramePtr>& spares, AVPixelFormat format,
                                    int width, int height) {
  const auto fits = [&](const AVFramePtr& p) {
    return p && p->buf[0] && p->format == format && p->width == width && p->height == height;
  };
  if (fits(current) && ff::av_frame_is_writable(current.get())) return current.get();
  for (AVFramePtr& spare : spares)
    if (fits(spare) && ff::av_frame_is_writable(spare.get())) {
      std::swap(current, spare);
      return current.get();
    }
  AVFramePtr fresh = MakeFrame();
  if (!fresh) return nullptr;
  fresh->format = format;
  fresh->width = width;
  fresh->height = height;
  if (ff::av_frame_get_buffer(fresh.get(), 0) < 0) return nullptr;
  if (fits(current)) spares.push_back(std::move(current));
  current = std::move(fresh);
  return current.get();
}

// A value that one stage writes while another reads it (the reports, the
// choice of the next input): atomic with relaxed order, since the readers
// only need some recent value, and copyable so that the tables can hold it.
template <typename T>
class TSharedValue {
 public:
  TSharedValue(T value = T{}) : value_(value) {}  // NOLINT: converting, like the plain value
  TSharedValue(const TSharedValue& other) : value_(other.Load()) {}
  TSharedValue& operator=(const TSharedValue& other) {
    Store(other.Load());
    return *this;
  }
  TSharedValue& operator=(T value) {
    Store(value);
    return *this;
  }
  operator T() const { return Load(); }  // NOLINT: reads like the plain value
  T Load() const { return value_.load(std::memory_order_relaxed); }
  void Store(T value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

struct TInputFileEntry {
  bool Ended = false;
  int FirstStream = 0;  // position of the file's first stream in the input stream table
  int StreamCount = 0;  // streams the file had when the transcode began
};

// An input stream: fixed at set-up, then the reading stage's (the packet
// loop's) clock and decoding state. The other stages get the times they
// need handed on with the data.
struct TInputStreamEntry {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* Stream = nullptr;
  AVCodecContext* Decoder = nullptr;  // owned by the engine's input codec table
  bool Discard = true;                // no output takes this stream
  bool DecodingNeeded = false;
  bool RateEmu = false;
  int64_t Start = 0;  // wall clock at set-up, for rate emulation (µs)
  int Frame = 0;
  int64_t NextPts = NO_TIMESTAMP;  // expected time of the next decoded data (µs)
  int64_t Pts = 0;                 // time of the data being decoded (µs)
  int64_t FirstDts = NO_TIMESTAMP;
  // Where the next packet's decoding and presentation times are expected
  // (the last packet's plus its duration, µs): the discontinuity rule
  // compares each kind of time only with its own kind.
  int64_t NextPacketDts = NO_TIMESTAMP;
  int64_t NextPacketPts = NO_TIMESTAMP;
  // Decoded pictures: how many were timed, the first and the last time
  // (µs), and whether their times are counted instead of taken from the
  // stream (set once the stream's picture times went back).
  int64_t PicturesTimed = 0;
  int64_t FirstPictureTime = 0;
  int64_t LastPictureTime = 0;
  bool PictureTimesByCount = false;
  // HDR pictures that the video filters map to BT.709 for an output that
  // cannot show them (decided at set-up).
  bool ToneMap = false;

  // Decoding over send/receive: the frame being handed out and, for audio,
  // the conversion to packed 16-bit samples at the decoder's rate and layout.
  AVFramePtr Decoded;
  SwrContextPtr ToS16;
  std::vector<uint8_t> Samples;  // packed s16 of the last decoded audio frame
  int S16Channels = 0;           // layout and rate of Samples
  int S16Rate = 0;
  bool DecoderDrained = false;
  float Quality = 0;  // last decoded picture's quality, for same-quality encoding
};

// What an encoder told about its last packet (the old libraries' "coded
// frame"). The quality and the errors are read by the progress reports
// while the muxing stage writes them, so they are atomic.
struct TCodedFrame {
  int64_t Pts = NO_TIMESTAMP;  // in the encoder's time base
  bool KeyFrame = false;
  int PictType = 0;           // AVPictureType
  TSharedValue<int> Quality;  // lambda
  std::array<TSharedValue<uint64_t>, 4> Error{};
};

// The writer's state of one output stream: it belongs to the stage that
// produces the stream's packets (the muxing stage for encoded video, the
// reading stage for everything else). The end of the last written packet
// is read by the reading stage and by the reports, so it is atomic.
struct TMuxState {
  int64_t LastMuxDts = NO_TIMESTAMP;
  TSharedValue<int64_t> CurrentPts;  // end of the last written packet, stream time base
  TCodedFrame Coded;
  FilePtr LogFile;  // two-pass statistics file (first pass writes it)
};

// How a video output's picture is made from its source's upright picture,
// decided at set-up and fixed from then on.
struct TPictureGeometry {
  bool Resample = false;  // the size or format differs: the picture is scaled
  bool Crop = false;
  TPictureBorders CropBorders;  // taken off the decoded picture
  bool Pad = false;
  TPictureBorders PadBorders;  // added around the scaled picture
};

// An output stream: what set-up fixed (read by every stage), the stream's
// clock (the reading stage's: the packet loop and the audio and video
// synchronisation) and the writer's state. What a stage derives while the
// run goes on (scalers, sample queues, hook pictures) is the stage's own.
struct TOutputStreamEntry {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SourceIndex = 0;
  int SyncSource = 0;  // input stream entry whose clock drives this stream
  AVStream* Stream = nullptr;
  AVCodecContext* Encoder = nullptr;  // owned by the engine's output codec table
  bool StreamCopy = false;
  bool EncodingNeeded = false;
  bool EncoderOpen = false;
  TPictureGeometry Geometry;         // video
  bool AudioResampleWanted = false;  // audio: the rate differs, or drift is compensated

  // The clock: frames output, the synchronisation position (video: output
  // frames accounted for; audio: output samples) and the source time
  // (seconds) that the output's time line leaves out: the gaps too long to
  // fill that synchronisation met (a time stamp that jumps far ahead or
  // back), subtracted from the sync source's time.
  int FrameNumber = 0;
  int64_t SyncOpts = 0;
  double SkippedSeconds = 0;

  TMuxState Mux;
};

// A stream whose time stands still between its packets (subtitles): it
// neither measures the output's progress nor waits for a key frame.
inline bool IsSparse(const TOutputStreamEntry& ost) { return ost.Encoder->codec_type == AVMEDIA_TYPE_SUBTITLE; }

struct TTranscodeTables {
  std::vector<TInputFileEntry> Files;
  std::vector<TInputStreamEntry> InputStreams;
  std::vector<TOutputStreamEntry> OutputStreams;
  int64_t StartTimeUs = 0;  // wall clock when the packet loop began
};

}  // namespace vx
