// The working tables of one transcode: one entry per input file, per input
// stream and per output stream. They live from the transcode's set-up to its
// end (or to the error that ends it) and own every codec helper they make.
// Used on the task's worker thread only.
#pragma once

#include <array>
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

struct TInputFileEntry {
  bool Ended = false;
  int FirstStream = 0;  // position of the file's first stream in the input stream table
  int StreamCount = 0;  // streams the file had when the transcode began
};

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
  bool IsStart = true;             // audio synchronisation has not adjusted yet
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

  // The hook buffer: a decoded picture after pre-processing (the hooks),
  // in the filtered picture's format and size. Reference-counted, because encoders
  // may still hold earlier pictures written into it.
  AVFramePtr HookPicture;
  std::vector<AVFramePtr> SpareHookPictures;
};

// What an encoder told about its last packet (the old libraries' "coded frame").
struct TCodedFrame {
  int64_t Pts = NO_TIMESTAMP;  // in the encoder's time base
  bool KeyFrame = false;
  int PictType = 0;  // AVPictureType
  int Quality = 0;   // lambda
  std::array<uint64_t, 4> Error{};
};

struct TOutputStreamEntry {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SourceIndex = 0;
  AVStream* Stream = nullptr;
  AVCodecContext* Encoder = nullptr;  // owned by the engine's output codec table
  bool StreamCopy = false;
  bool EncodingNeeded = false;
  bool EncoderOpen = false;
  int FrameNumber = 0;
  int SyncSource = 0;    // input stream entry whose clock drives this stream
  int64_t SyncOpts = 0;  // video: output frames accounted for; audio: output samples
  // Source time (seconds) that the output's time line leaves out: the gaps
  // too long to fill that synchronisation met (a time stamp that jumps far
  // ahead or back). Subtracted from the sync source's time.
  double SkippedSeconds = 0;
  int64_t LastMuxDts = NO_TIMESTAMP;
  int64_t CurrentPts = 0;  // end of the last written packet, stream time base
  TCodedFrame Coded;

  // Video.
  bool VideoResample = false;
  AVFramePtr TempPicture;                     // encoder's format and size
  std::vector<AVFramePtr> SpareTempPictures;  // earlier ones still held by the encoder
  SwsContextPtr Scaler;
  int ScaledSourceHeight = 0;
  bool VideoCrop = false;
  TPictureBorders Crop;  // taken off the decoded picture
  bool VideoPad = false;
  TPictureBorders Pad;     // added around the scaled picture
  AVFramePtr EncodeFrame;  // the picture handed to the encoder (references the final picture's buffers)

  // Audio: the queue holds packed samples in the encoder's layout and rate,
  // in QueueFormat, until the encoder's own sample format at the last step.
  bool AudioResample = false;
  SwrContextPtr Resampler;      // decoder s16 → QueueFormat (rate, layout, drift)
  int ResamplerInChannels = 0;  // the decoder side the resampler was made for
  int ResamplerInRate = 0;
  // Fixed with the first samples: the packed form of the encoder's format
  // behind a resampler (its output keeps that precision), else s16.
  AVSampleFormat QueueFormat = AV_SAMPLE_FMT_NONE;
  int QueueSampleBytes = 0;    // bytes of one sample of every channel
  std::vector<uint8_t> Queue;  // samples not yet encoded (QueueFormat, encoder channels)
  SwrContextPtr ToEncoderFormat;
  AVFramePtr AudioFrame;  // reused for every frame; holds AudioFrameCapacity samples
  int AudioFrameCapacity = 0;
  int64_t NextAudioPts = NO_TIMESTAMP;  // pts of the next encoder frame (samples); none before the first
  // The source's lead before its first sound, for containers that keep no
  // audio start time: silence still to add (encoder samples) or source
  // samples still to drop (decoder samples). Decided on the first block.
  bool LeadDecided = false;
  int64_t LeadSilence = 0;
  int64_t LeadToDrop = 0;
  int64_t AudioPtsShift = 0;  // added to every frame's time (encoder samples)

  // Two-pass statistics file (first pass writes it).
  FilePtr LogFile;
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
