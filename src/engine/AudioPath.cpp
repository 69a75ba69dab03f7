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
void TAudioPath::PrepareResampler(TOutputStreamEntry& ost, int decChannels, int decRate) {
  AVCodecContext* enc = ost.Encoder;
  if (decChannels != enc->ch_layout.nb_channels || decRate != enc->sample_rate) ost.AudioResample = true;
  if (ost.QueueFormat == AV_SAMPLE_FMT_NONE) {
    ost.QueueFormat = ost.AudioResample ? ff::av_get_packed_sample_fmt(enc->sample_fmt) : AV_SAMPLE_FMT_S16;
    ost.QueueSampleBytes = ff::av_get_bytes_per_sample(ost.QueueFormat) * enc->ch_layout.nb_channels;
  }
  if (!ost.AudioResample || (ost.Resampler && ost.ResamplerInChannels == decChannels && ost.ResamplerInRate == decRate))
    return;
  if (ost.Resampler) DrainResampler(ost);
  ost.Resampler = MakeMixingResampler(enc->ch_layout, ost.QueueFormat, enc->sample_rate, decChannels, decRate);
  if (!ost.Resampler)
    throw FFMpegException(FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", decChannels,
                                     decRate, enc->ch_layout.nb_channels, enc->sample_rate));
  ost.ResamplerInChannels = decChannels;
  ost.ResamplerInRate = decRate;
}

// Rate and channel conversion when needed, then the sample queue.
void TAudioPath::ConvertAndQueue(TOutputStreamEntry& ost, const uint8_t* samples, int bytes, int decChannels) {
  if (!ost.AudioResample) return QueueAndEncode(ost, samples, bytes, TQueueEnd::qeMore);
  const int inSamples = bytes / (2 * decChannels);
  // Room for everything this call can give, compensation included; what
  // does not fit would stay inside the resampler for the next call.
  const int capacity =
      ff::swr_get_out_samples(ost.Resampler.get(), inSamples) + std::abs(s_.Audio.AudioSyncMethod) + 32;
  resampled_.resize(static_cast<size_t>(capacity) * ost.QueueSampleBytes);
  uint8_t* out = resampled_.data();
  const int got = ff::swr_convert(ost.Resampler.get(), &out, capacity, &samples, inSamples);
  if (got > 0) QueueAndEncode(ost, resampled_.data(), got * ost.QueueSampleBytes, TQueueEnd::qeMore);
}

// The whole gap is closed at once, before the block, in pieces of at most one
// block of silence: the block's samples then land where the source puts
// them, however long the gap.
void TAudioPath::AddSilence(TOutputStreamEntry& ost, int64_t byteDelta, int decChannels) {
  if (silence_.size() < static_cast<size_t>(kMaxBlockBytes)) silence_.assign(kMaxBlockBytes, 0);
  const int bytesPerSample = 2 * decChannels;
  while (byteDelta > 0) {
    const int piece = static_cast<int>(std::min<int64_t>(byteDelta, kMaxBlockBytes - kMaxBlockBytes % bytesPerSample));
    ConvertAndQueue(ost, silence_.data(), piece, decChannels);
    byteDelta -= piece;
  }
}

void TAudioPath::Output(TOutputStreamEntry& ost, TInputStreamEntry& ist, const TInputStreamEntry& sync) {
  TBlock block{ist.Samples.data(), static_cast<int>(ist.Samples.size()), ist.S16Channels, ist.S16Rate};
  const AVCodecContext* enc = ost.Encoder;
  if (enc->ch_layout.nb_channels <= 0 || enc->sample_rate <= 0 || block.Channels <= 0 || block.Rate <= 0) return;
  PrepareResampler(ost, block.Channels, block.Rate);
  const double sourceTime = static_cast<double>(sync.Pts - s_.Limits.StartTime) / 1000000.0;
  const double fillable = FillableGapSeconds(s_, sync.FileIndex);
  if (s_.Audio.AudioSyncMethod == 0)
    OutputAtSourceTime(ost, block, sourceTime, fillable);
  else
    OutputInStep(ost, ist, block, sourceTime, fillable);
}

// The output's time line leaves out a jump of the source's time that is too
// long to be a pause of the source (damaged time stamps): the block follows
// on from what was output before.
void TAudioPath::SkipDiscontinuity(TOutputStreamEntry& ost, double jumpSeconds) const {
  ost.SkippedSeconds += jumpSeconds;
  if (s_.Verbosity >= elAll)
    task_.Log(elInfo, FormatText("audio timestamp discontinuity of %.3f s left out", jumpSeconds));
}

// No synchronisation: every block is placed at its source time, nothing is
// added or trimmed, except the lead that DecideLead asks for.
void TAudioPath::OutputAtSourceTime(TOutputStreamEntry& ost, TBlock block, double sourceTime, double fillable) {
  const int encRate = ost.Encoder->sample_rate;
  const int sampleBytes = 2 * block.Channels;
  // Where the output has got to (the end of what was queued; 0 before the
  // first block), and where the source puts this block.
  const double reached =
      (static_cast<double>(ost.SyncOpts) + static_cast<double>(ost.Queue.size()) / ost.QueueSampleBytes) / encRate;
  double blockTime = sourceTime - ost.SkippedSeconds;
  if (std::fabs(blockTime - reached) > fillable) {
    SkipDiscontinuity(ost, blockTime - reached);
    blockTime = reached;
  }
  if (!ost.LeadDecided) DecideLead(ost, blockTime, block.Rate);
  if (ost.LeadSilence > 0) {
    // The silence starts the output's time line; the block follows it.
    ost.SyncOpts = 0;
    AddSilence(ost, ost.LeadSilence * block.Rate / encRate * sampleBytes, block.Channels);
    ost.LeadSilence = 0;
  }
  if (ost.LeadToDrop > 0) {
    const int64_t drop = std::min<int64_t>(ost.LeadToDrop, block.Size / sampleBytes);
    block.Data += drop * sampleBytes;
    block.Size -= static_cast<int>(drop * sampleBytes);
    ost.LeadToDrop -= drop;
    blockTime += static_cast<double>(drop) / block.Rate;
    if (s_.Verbosity >= elAll) task_.Log(elInfo, FormatText("discarding %d audio samples", static_cast<int>(drop)));
    if (block.Size <= 0) return;
  }
  // The position of the queue's first sample on the source's time line.
  const auto queuedNow = static_cast<int64_t>(ost.Queue.size());
  ost.SyncOpts = std::llround(encRate * blockTime) - queuedNow / ost.QueueSampleBytes;
  ConvertAndQueue(ost, block.Data, block.Size, block.Channels);
}

// Synchronisation with the source's clock: silence fills the output up to
// the block's source time, samples the output is ahead by are trimmed (both
// at the start, or past the drift threshold), and with a method of 2 or more
// a smaller drift is compensated by the resampler.
void TAudioPath::OutputInStep(TOutputStreamEntry& ost, TInputStreamEntry& ist, TBlock block, double sourceTime,
                              double fillable) {
  const int encRate = ost.Encoder->sample_rate;
  const double queued = static_cast<double>(ost.Queue.size()) / ost.QueueSampleBytes;
  // Positive: the output is behind the source.
  double delta = encRate * (sourceTime - ost.SkippedSeconds) - static_cast<double>(ost.SyncOpts) - queued;
  if (std::fabs(delta) > encRate * fillable) {
    SkipDiscontinuity(ost, delta / encRate);
    delta = 0;
  }
  const auto idelta = static_cast<int64_t>(delta * block.Rate / encRate);
  int64_t byteDelta = idelta * 2 * block.Channels;
  if (std::fabs(delta) > kSyncToleranceSamples) {
    if (ist.IsStart || std::fabs(delta) > encRate * s_.Audio.AudioDriftThreshold) {
      if (byteDelta < 0) {
        byteDelta = std::max<int64_t>(byteDelta, -block.Size);
        block.Size += static_cast<int>(byteDelta);
        block.Data -= byteDelta;
        if (s_.Verbosity >= elAll)
          task_.Log(elInfo, FormatText("discarding %d audio samples", static_cast<int>(-delta)));
        if (block.Size <= 0) return;
        ist.IsStart = false;
      } else {
        ist.IsStart = false;
        if (s_.Verbosity >= elAll)
          task_.Log(elInfo, FormatText("adding %d audio samples of silence", static_cast<int>(delta)));
        AddSilence(ost, byteDelta, block.Channels);
      }
    } else if (s_.Audio.AudioSyncMethod >= 2 && ost.Resampler) {
      const int comp = static_cast<int>(std::clamp<double>(delta, -s_.Audio.AudioSyncMethod, s_.Audio.AudioSyncMethod));
      if (s_.Verbosity >= elAll)
        task_.Log(elInfo,
                  FormatText("compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp, encRate));
      ff::swr_set_compensation(ost.Resampler.get(), comp, encRate);
    }
  }
  ConvertAndQueue(ost, block.Data, block.Size, block.Channels);
}

// Without audio synchronisation the output's audio starts where its source
// starts. A container that keeps no start time for audio (AVI) plays the
// first sample with the first picture, so beside video the offset of the
// source's first sound from the run's start (where the output's pictures
// begin) is made part of the audio: leading silence when the sound starts
// late, leading samples dropped when it starts early. Offsets within one
// audio frame are left alone, and audio-only outputs are never padded.
void TAudioPath::DecideLead(TOutputStreamEntry& ost, double sourceTime, int decRate) {
  ost.LeadDecided = true;
  const AVFormatContext* output = m_.Outputs[ost.FileIndex].File;
  if (!KeepsNoAudioStartTime(output->oformat) || !HasVideo(output)) return;
  const AVCodecContext* enc = ost.Encoder;
  // The encoder's priming samples would give the first packets negative
  // times, and the muxer would then move every stream, the pictures too,
  // to make them positive; here they simply play before the first sound.
  ost.AudioPtsShift = std::max(enc->initial_padding, 0);
  const int64_t frame = enc->frame_size > 1 ? enc->frame_size : 1024;
  const int64_t lead = std::llround(sourceTime * enc->sample_rate);
  if (std::llabs(lead) <= frame) return;
  if (lead > 0) {
    ost.LeadSilence = lead;
    if (s_.Verbosity >= elAll)
      task_.Log(elInfo, FormatText("adding %d audio samples of silence", static_cast<int>(lead)));
  } else {
    ost.LeadToDrop = std::llround(-sourceTime * decRate);
  }
}

// Everything the resampler still holds (its filter's tail) goes to the queue.
void TAudioPath::DrainResampler(TOutputStreamEntry& ost) {
  for (;;) {
    const int capacity = ff::swr_get_out_samples(ost.Resampler.get(), 0) + 32;
    resampled_.resize(static_cast<size_t>(capacity) * ost.QueueSampleBytes);
    uint8_t* out = resampled_.data();
    const int got = ff::swr_convert(ost.Resampler.get(), &out, capacity, nullptr, 0);
    if (got <= 0) break;
    QueueAndEncode(ost, resampled_.data(), got * ost.QueueSampleBytes, TQueueEnd::qeMore);
  }
}

// Appends packed samples (QueueFormat, encoder channels and rate) to the queue
// and encodes every whole frame; codecs without a fixed frame size take all
// that is queued. With qeLast the rest goes out as one short frame (the
// library pads it for encoders that want whole frames).
void TAudioPath::QueueAndEncode(TOutputStreamEntry& ost, const uint8_t* block, int bytes, TQueueEnd end) {
  const bool last = end == TQueueEnd::qeLast;
  AVCodecContext* enc = ost.Encoder;
  const int bytesPerSample = ost.QueueSampleBytes;
  if (bytesPerSample == 0) return;  // no samples ever came
  const bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  if (bytes > 0) ost.Queue.insert(ost.Queue.end(), block, block + bytes);
  const size_t frameBytes = variable ? 0 : static_cast<size_t>(enc->frame_size) * bytesPerSample;
  size_t start = 0;  // bytes taken from the front so far
  for (;;) {
    const size_t available = ost.Queue.size() - start;
    size_t take;
    if (variable || (last && available < frameBytes))
      take = available - available % bytesPerSample;
    else if (available >= frameBytes)
      take = frameBytes;
    else
      break;
    if (take == 0) break;
    const int samples = static_cast<int>(take / bytesPerSample);
    EncodeSamples(ost, ost.Queue.data() + start, samples);
    start += take;
    ost.SyncOpts += samples;
  }
  // What was taken goes at once: what stays is less than a frame, so the
  // move is short, and the queue keeps one size instead of growing through
  // ever larger (fresh, page-faulting) blocks.
  ost.Queue.erase(ost.Queue.begin(), ost.Queue.begin() + static_cast<std::ptrdiff_t>(start));
}

// Encodes `samples` queued samples that start at the stream's
// synchronisation position. The frame and its buffer are made once and
// reused (grown only for a larger block of a codec without a frame size).
void TAudioPath::EncodeSamples(TOutputStreamEntry& ost, const uint8_t* queued, int samples) {
  AVCodecContext* enc = ost.Encoder;
  if (!ost.AudioFrame) ost.AudioFrame = MakeFrame();
  AVFrame* frame = ost.AudioFrame.get();
  if (!frame) throw FFMpegException("Audio encoding failed");
  if (!frame->buf[0] || samples > ost.AudioFrameCapacity) {
    ff::av_frame_unref(frame);
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    frame->nb_samples = std::max(samples, enc->frame_size);
    ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (ff::av_frame_get_buffer(frame, 0) < 0) throw FFMpegException("Audio encoding failed");
    ost.AudioFrameCapacity = frame->nb_samples;
  }
  // An encoder that still holds the last frame makes this one a copy.
  frame->nb_samples = ost.AudioFrameCapacity;
  if (ff::av_frame_make_writable(frame) < 0) throw FFMpegException("Audio encoding failed");
  frame->nb_samples = samples;
  if (enc->sample_fmt == ost.QueueFormat) {
    std::memcpy(frame->data[0], queued, static_cast<size_t>(samples) * ost.QueueSampleBytes);
  } else {
    if (!ost.ToEncoderFormat) {
      SwrContext* swr = nullptr;
      if (ff::swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &enc->ch_layout,
                                  ost.QueueFormat, enc->sample_rate, 0, nullptr) < 0 ||
          ff::swr_init(swr) < 0) {
        ff::swr_free(&swr);
        throw FFMpegException("Audio encoding failed");
      }
      ost.ToEncoderFormat.reset(swr);
    }
    if (ff::swr_convert(ost.ToEncoderFormat.get(), frame->extended_data, samples, &queued, samples) != samples)
      throw FFMpegException("Audio encoding failed");
  }
  // Frames follow one another without gaps or overlaps. Only when the
  // synchronisation position has moved away from that running count (no
  // synchronisation, and the source left a gap or jumped) does the next frame
  // take the source's time, so the audio keeps its place beside the video.
  if (ost.NextAudioPts == NO_TIMESTAMP ||
      static_cast<double>(std::llabs(ost.SyncOpts - ost.NextAudioPts)) > kSyncToleranceSamples)
    ost.NextAudioPts = ost.SyncOpts;
  frame->pts = ost.NextAudioPts + ost.AudioPtsShift;
  ost.NextAudioPts += samples;
  if (filters_.Active())
    filters_.Encode(ost, frame, writer_);
  else
    writer_.Encode(ost, frame);
}

void TAudioPath::Flush(TOutputStreamEntry& ost) {
  if (ost.Resampler) DrainResampler(ost);
  QueueAndEncode(ost, nullptr, 0, TQueueEnd::qeLast);
  if (filters_.Active()) filters_.Flush(ost, writer_);
  writer_.Encode(ost, nullptr);
}

}  // namespace vx
