// Audio output: keeps the output in step with the input's clock (silence,
// trimming or drift compensation), converts rate and channels, cuts the
// samples into the encoder's frames and encodes them. Also the decoder side:
// decoded frames become packed 16-bit samples, with the volume applied.
//
// Decoded samples are packed 16-bit. A resampler writes the packed form of
// the encoder's sample format, so that its output is not rounded to 16 bits
// (that rounding is noise the encoder then spends bits and time on); without
// one the queue stays 16-bit. The encoder's own format is made per frame. Every buffer used here belongs to the running
// audio path or to the stream, and grows to the
// largest block seen, so no block is ever cut short.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "binding/FormatText.h"
#include "engine/ChannelMix.h"
#include "engine/FFMpegException.h"
#include "engine/RunStages.h"

namespace vx {
namespace {

// The largest piece of silence handed on at once, in bytes.
constexpr int kMaxBlockBytes = 131072;

// Drift below this many samples is never acted upon.
constexpr double kSyncToleranceSamples = 50;

// Containers that store no start time for their audio: the first sample
// plays with the first picture, wherever the source put it.
bool KeepsNoAudioStartTime(const AVOutputFormat* format) {
  if (format->flags & AVFMT_NOTIMESTAMPS) return true;
  for (const char* name : {"avi", "swf", "rm"})
    if (std::strcmp(format->name, name) == 0) return true;
  return false;
}

bool HasVideo(const AVFormatContext* output) {
  for (unsigned i = 0; i < output->nb_streams; ++i)
    if (output->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return true;
  return false;
}

}  // namespace

bool TAudioPath::TakeDecoded(TInputStreamEntry& ist, const AVFrame* frame) const {
  const int channels = frame->ch_layout.nb_channels;
  if (channels <= 0 || frame->sample_rate <= 0) return false;
  if (ist.ToS16 && (channels != ist.S16Channels || frame->sample_rate != ist.S16Rate))
    ist.ToS16.reset();  // the stream changed its layout or rate: a converter for the new one
  if (!ist.ToS16) {
    SwrContext* swr = nullptr;
    AVChannelLayout layout{};
    ff::av_channel_layout_copy(&layout, &frame->ch_layout);
    const int made =
        ff::swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    ff::av_channel_layout_uninit(&layout);
    if (made < 0 || ff::swr_init(swr) < 0) {
      ff::swr_free(&swr);
      return false;
    }
    ist.ToS16.reset(swr);
    ist.S16Channels = channels;
    ist.S16Rate = frame->sample_rate;
  }
  ist.Samples.resize(static_cast<size_t>(frame->nb_samples) * channels * 2);
  uint8_t* out = ist.Samples.data();
  const int got = ff::swr_convert(ist.ToS16.get(), &out, frame->nb_samples,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) return false;
  ist.Samples.resize(static_cast<size_t>(got) * channels * 2);
  if (s_.Audio.AudioVolume != 256) {
    auto* samples = reinterpret_cast<int16_t*>(ist.Samples.data());
    const size_t count = ist.Samples.size() / 2;
    for (size_t i = 0; i < count; ++i) {
      const int v = (samples[i] * s_.Audio.AudioVolume + 128) >> 8;
      samples[i] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
  }
  return true;
}

// The resampler, made on first use: a channel-count difference needs one
// even at the same rate. A source that changes its layout or rate midway gets
// a new one, after the old one has given out what it still holds.
void TAudioPath::PrepareResampler(const TTarget& a, int decChannels, int decRate) {
  AVCodecContext* enc = a.Ost.Encoder;
  if (!a.Own.Started) {
    a.Own.Started = true;
    a.Own.Resample = a.Ost.AudioResampleWanted;
  }
  if (decChannels != enc->ch_layout.nb_channels || decRate != enc->sample_rate) a.Own.Resample = true;
  if (a.Own.QueueFormat == AV_SAMPLE_FMT_NONE) {
    a.Own.QueueFormat = a.Own.Resample ? ff::av_get_packed_sample_fmt(enc->sample_fmt) : AV_SAMPLE_FMT_S16;
    a.Own.QueueSampleBytes = ff::av_get_bytes_per_sample(a.Own.QueueFormat) * enc->ch_layout.nb_channels;
  }
  if (!a.Own.Resample ||
      (a.Own.Resampler && a.Own.ResamplerInChannels == decChannels && a.Own.ResamplerInRate == decRate))
    return;
  if (a.Own.Resampler) DrainResampler(a);
  a.Own.Resampler = MakeMixingResampler(enc->ch_layout, a.Own.QueueFormat, enc->sample_rate, decChannels, decRate);
  if (!a.Own.Resampler)
    throw FFMpegException(FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", decChannels,
                                     decRate, enc->ch_layout.nb_channels, enc->sample_rate));
  a.Own.ResamplerInChannels = decChannels;
  a.Own.ResamplerInRate = decRate;
}

// Rate and channel conversion when needed, then the sample queue.
void TAudioPath::ConvertAndQueue(const TTarget& a, const uint8_t* samples, int bytes, int decChannels) {
  if (!a.Own.Resample) return QueueAndEncode(a, samples, bytes, TQueueEnd::qeMore);
  const int inSamples = bytes / (2 * decChannels);
  // Room for everything this call can give, compensation included; what
  // does not fit would stay inside the resampler for the next call.
  const int capacity =
      ff::swr_get_out_samples(a.Own.Resampler.get(), inSamples) + std::abs(s_.Audio.AudioSyncMethod) + 32;
  resampled_.resize(static_cast<size_t>(capacity) * a.Own.QueueSampleBytes);
  uint8_t* out = resampled_.data();
  const int got = ff::swr_convert(a.Own.Resampler.get(), &out, capacity, &samples, inSamples);
  if (got > 0) QueueAndEncode(a, resampled_.data(), got * a.Own.QueueSampleBytes, TQueueEnd::qeMore);
}

// The whole gap is closed at once, before the block, in pieces of at most one
// block of silence: the block's samples then land where the source puts
// them, however long the gap.
void TAudioPath::AddSilence(const TTarget& a, int64_t byteDelta, int decChannels) {
  if (silence_.size() < static_cast<size_t>(kMaxBlockBytes)) silence_.assign(kMaxBlockBytes, 0);
  const int bytesPerSample = 2 * decChannels;
  while (byteDelta > 0) {
    const int piece = static_cast<int>(std::min<int64_t>(byteDelta, kMaxBlockBytes - kMaxBlockBytes % bytesPerSample));
    ConvertAndQueue(a, silence_.data(), piece, decChannels);
    byteDelta -= piece;
  }
}

void TAudioPath::Output(TOutputStreamEntry& ost, int output, const TInputStreamEntry& ist,
                        const TInputStreamEntry& sync) {
  TBlock block{ist.Samples.data(), static_cast<int>(ist.Samples.size()), ist.S16Channels, ist.S16Rate};
  const AVCodecContext* enc = ost.Encoder;
  if (enc->ch_layout.nb_channels <= 0 || enc->sample_rate <= 0 || block.Channels <= 0 || block.Rate <= 0) return;
  const TTarget a{ost, output, streams_[output]};
  PrepareResampler(a, block.Channels, block.Rate);
  const double sourceTime = static_cast<double>(sync.Pts - s_.Limits.StartTime) / 1000000.0;
  const double fillable = FillableGapSeconds(s_, sync.FileIndex);
  if (s_.Audio.AudioSyncMethod == 0)
    OutputAtSourceTime(a, block, sourceTime, fillable);
  else
    OutputInStep(a, block, sourceTime, fillable);
}

// The output's time line leaves out a jump of the source's time that is too
// long to be a pause of the source (damaged time stamps): the block follows
// on from what was output before.
void TAudioPath::SkipDiscontinuity(TOutputStreamEntry& ost, double jumpSeconds) const {
  ost.SkippedSeconds += jumpSeconds;
  if (s_.Verbosity >= elAll)
    events_.Log(elInfo, FormatText("audio timestamp discontinuity of %.3f s left out", jumpSeconds));
}

// No synchronisation: every block is placed at its source time, nothing is
// added or trimmed, except the lead that DecideLead asks for.
void TAudioPath::OutputAtSourceTime(const TTarget& a, TBlock block, double sourceTime, double fillable) {
  const int encRate = a.Ost.Encoder->sample_rate;
  const int sampleBytes = 2 * block.Channels;
  // Where the output has got to (the end of what was queued; 0 before the
  // first block), and where the source puts this block.
  const double reached =
      (static_cast<double>(a.Ost.SyncOpts) + static_cast<double>(a.Own.Queue.size()) / a.Own.QueueSampleBytes) /
      encRate;
  double blockTime = sourceTime - a.Ost.SkippedSeconds;
  if (std::fabs(blockTime - reached) > fillable) {
    SkipDiscontinuity(a.Ost, blockTime - reached);
    blockTime = reached;
  }
  if (!a.Own.LeadDecided) DecideLead(a, blockTime, block.Rate);
  if (a.Own.LeadSilence > 0) {
    // The silence starts the output's time line; the block follows it.
    a.Ost.SyncOpts = 0;
    AddSilence(a, a.Own.LeadSilence * block.Rate / encRate * sampleBytes, block.Channels);
    a.Own.LeadSilence = 0;
  }
  if (a.Own.LeadToDrop > 0) {
    const int64_t drop = std::min<int64_t>(a.Own.LeadToDrop, block.Size / sampleBytes);
    block.Data += drop * sampleBytes;
    block.Size -= static_cast<int>(drop * sampleBytes);
    a.Own.LeadToDrop -= drop;
    blockTime += static_cast<double>(drop) / block.Rate;
    if (s_.Verbosity >= elAll) events_.Log(elInfo, FormatText("discarding %d audio samples", static_cast<int>(drop)));
    if (block.Size <= 0) return;
  }
  // The position of the queue's first sample on the source's time line.
  const auto queuedNow = static_cast<int64_t>(a.Own.Queue.size());
  a.Ost.SyncOpts = std::llround(encRate * blockTime) - queuedNow / a.Own.QueueSampleBytes;
  ConvertAndQueue(a, block.Data, block.Size, block.Channels);
}

// Synchronisation with the source's clock: silence fills the output up to
// the block's source time, samples the output is ahead by are trimmed (both
// at the start, or past the drift threshold), and with a method of 2 or more
// a smaller drift is compensated by the resampler.
void TAudioPath::OutputInStep(const TTarget& a, TBlock block, double sourceTime, double fillable) {
  const int encRate = a.Ost.Encoder->sample_rate;
  const double queued = static_cast<double>(a.Own.Queue.size()) / a.Own.QueueSampleBytes;
  // Positive: the output is behind the source.
  double delta = encRate * (sourceTime - a.Ost.SkippedSeconds) - static_cast<double>(a.Ost.SyncOpts) - queued;
  if (std::fabs(delta) > encRate * fillable) {
    SkipDiscontinuity(a.Ost, delta / encRate);
    delta = 0;
  }
  const auto idelta = static_cast<int64_t>(delta * block.Rate / encRate);
  int64_t byteDelta = idelta * 2 * block.Channels;
  if (std::fabs(delta) > kSyncToleranceSamples) {
    if (a.Own.IsStart || std::fabs(delta) > encRate * s_.Audio.AudioDriftThreshold) {
      if (byteDelta < 0) {
        byteDelta = std::max<int64_t>(byteDelta, -block.Size);
        block.Size += static_cast<int>(byteDelta);
        block.Data -= byteDelta;
        if (s_.Verbosity >= elAll)
          events_.Log(elInfo, FormatText("discarding %d audio samples", static_cast<int>(-delta)));
        if (block.Size <= 0) return;
        a.Own.IsStart = false;
      } else {
        a.Own.IsStart = false;
        if (s_.Verbosity >= elAll)
          events_.Log(elInfo, FormatText("adding %d audio samples of silence", static_cast<int>(delta)));
        AddSilence(a, byteDelta, block.Channels);
      }
    } else if (s_.Audio.AudioSyncMethod >= 2 && a.Own.Resampler) {
      const int comp = static_cast<int>(std::clamp<double>(delta, -s_.Audio.AudioSyncMethod, s_.Audio.AudioSyncMethod));
      if (s_.Verbosity >= elAll)
        events_.Log(elInfo,
                    FormatText("compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp, encRate));
      ff::swr_set_compensation(a.Own.Resampler.get(), comp, encRate);
    }
  }
  ConvertAndQueue(a, block.Data, block.Size, block.Channels);
}

// Without audio synchronisation the output's audio starts where its source
// starts. A container that keeps no start time for audio (AVI) plays the
// first sample with the first picture, so beside video the offset of the
// source's first sound from the run's start (where the output's pictures
// begin) is made part of the audio: leading silence when the sound starts
// late, leading samples dropped when it starts early. Offsets within one
// audio frame are left alone, and audio-only outputs are never padded.
void TAudioPath::DecideLead(const TTarget& a, double sourceTime, int decRate) {
  a.Own.LeadDecided = true;
  const AVFormatContext* output = m_.Outputs[a.Ost.FileIndex].File;
  if (!KeepsNoAudioStartTime(output->oformat) || !HasVideo(output)) return;
  const AVCodecContext* enc = a.Ost.Encoder;
  // The encoder's priming samples would give the first packets negative
  // times, and the muxer would then move every stream, the pictures too,
  // to make them positive; here they simply play before the first sound.
  a.Own.PtsShift = std::max(enc->initial_padding, 0);
  const int64_t frame = enc->frame_size > 1 ? enc->frame_size : 1024;
  const int64_t lead = std::llround(sourceTime * enc->sample_rate);
  if (std::llabs(lead) <= frame) return;
  if (lead > 0) {
    a.Own.LeadSilence = lead;
    if (s_.Verbosity >= elAll)
      events_.Log(elInfo, FormatText("adding %d audio samples of silence", static_cast<int>(lead)));
  } else {
    a.Own.LeadToDrop = std::llround(-sourceTime * decRate);
  }
}

// Everything the resampler still holds (its filter's tail) goes to the queue.
void TAudioPath::DrainResampler(const TTarget& a) {
  for (;;) {
    const int capacity = ff::swr_get_out_samples(a.Own.Resampler.get(), 0) + 32;
    resampled_.resize(static_cast<size_t>(capacity) * a.Own.QueueSampleBytes);
    uint8_t* out = resampled_.data();
    const int got = ff::swr_convert(a.Own.Resampler.get(), &out, capacity, nullptr, 0);
    if (got <= 0) break;
    QueueAndEncode(a, resampled_.data(), got * a.Own.QueueSampleBytes, TQueueEnd::qeMore);
  }
}

// Appends packed samples (QueueFormat, encoder channels and rate) to the queue
// and encodes every whole frame; codecs without a fixed frame size take all
// that is queued. With qeLast the rest goes out as one short frame (the
// library pads it for encoders that want whole frames).
void TAudioPath::QueueAndEncode(const TTarget& a, const uint8_t* block, int bytes, TQueueEnd end) {
  const bool last = end == TQueueEnd::qeLast;
  AVCodecContext* enc = a.Ost.Encoder;
  const int bytesPerSample = a.Own.QueueSampleBytes;
  if (bytesPerSample == 0) return;  // no samples ever came
  const bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  if (bytes > 0) a.Own.Queue.insert(a.Own.Queue.end(), block, block + bytes);
  const size_t frameBytes = variable ? 0 : static_cast<size_t>(enc->frame_size) * bytesPerSample;
  size_t start = 0;  // bytes taken from the front so far
  for (;;) {
    const size_t available = a.Own.Queue.size() - start;
    size_t take;
    if (variable || (last && available < frameBytes))
      take = available - available % bytesPerSample;
    else if (available >= frameBytes)
      take = frameBytes;
    else
      break;
    if (take == 0) break;
    const int samples = static_cast<int>(take / bytesPerSample);
    EncodeSamples(a, a.Own.Queue.data() + start, samples);
    start += take;
    a.Ost.SyncOpts += samples;
  }
  // What was taken goes at once: what stays is less than a frame, so the
  // move is short, and the queue keeps one size instead of growing through
  // ever larger (fresh, page-faulting) blocks.
  a.Own.Queue.erase(a.Own.Queue.begin(), a.Own.Queue.begin() + static_cast<std::ptrdiff_t>(start));
}

// Encodes `samples` queued samples that start at the stream's
// synchronisation position. The frame and its buffer are made once and
// reused (grown only for a larger block of a codec without a frame size).
void TAudioPath::EncodeSamples(const TTarget& a, const uint8_t* queued, int samples) {
  AVCodecContext* enc = a.Ost.Encoder;
  if (!a.Own.Frame) a.Own.Frame = MakeFrame();
  AVFrame* frame = a.Own.Frame.get();
  if (!frame) throw FFMpegException("Audio encoding failed");
  if (!frame->buf[0] || samples > a.Own.FrameCapacity) {
    ff::av_frame_unref(frame);
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    frame->nb_samples = std::max(samples, enc->frame_size);
    ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (ff::av_frame_get_buffer(frame, 0) < 0) throw FFMpegException("Audio encoding failed");
    a.Own.FrameCapacity = frame->nb_samples;
  }
  // An encoder that still holds the last frame makes this one a copy.
  frame->nb_samples = a.Own.FrameCapacity;
  if (ff::av_frame_make_writable(frame) < 0) throw FFMpegException("Audio encoding failed");
  frame->nb_samples = samples;
  if (enc->sample_fmt == a.Own.QueueFormat) {
    std::memcpy(frame->data[0], queued, static_cast<size_t>(samples) * a.Own.QueueSampleBytes);
  } else {
    if (!a.Own.ToEncoderFormat) {
      SwrContext* swr = nullptr;
      if (ff::swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &enc->ch_layout,
                                  a.Own.QueueFormat, enc->sample_rate, 0, nullptr) < 0 ||
          ff::swr_init(swr) < 0) {
        ff::swr_free(&swr);
        throw FFMpegException("Audio encoding failed");
      }
      a.Own.ToEncoderFormat.reset(swr);
    }
    if (ff::swr_convert(a.Own.ToEncoderFormat.get(), frame->extended_data, samples, &queued, samples) != samples)
      throw FFMpegException("Audio encoding failed");
  }
  // Frames follow one another without gaps or overlaps. Only when the
  // synchronisation position has moved away from that running count (no
  // synchronisation, and the source left a gap or jumped) does the next frame
  // take the source's time, so the audio keeps its place beside the video.
  if (a.Own.NextPts == NO_TIMESTAMP ||
      static_cast<double>(std::llabs(a.Ost.SyncOpts - a.Own.NextPts)) > kSyncToleranceSamples)
    a.Own.NextPts = a.Ost.SyncOpts;
  frame->pts = a.Own.NextPts + a.Own.PtsShift;
  a.Own.NextPts += samples;
  if (filters_.Active())
    filters_.Encode(a.Ost, a.Output, frame, writer_);
  else
    writer_.Encode(a.Ost, a.Output, frame);
}

void TAudioPath::Flush(TOutputStreamEntry& ost, int output) {
  const TTarget a{ost, output, streams_[output]};
  if (a.Own.Resampler) DrainResampler(a);
  QueueAndEncode(a, nullptr, 0, TQueueEnd::qeLast);
  if (filters_.Active()) filters_.Flush(ost, output, writer_);
  writer_.Encode(ost, output, nullptr);
}

}  // namespace vx
