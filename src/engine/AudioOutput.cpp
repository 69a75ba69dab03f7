// Audio output: keeps the output in step with the input's clock (silence,
// trimming or drift compensation), converts rate and channels, cuts the
// samples into the encoder's frames and encodes them.
//
// Samples travel as packed 16-bit until the encoder's own sample format is
// made for each frame. Every buffer used here belongs to the running
// transcode (TTranscodeTables) or to the output stream, and grows to the
// largest block seen, so no block is ever cut short.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "binding/FormatText.h"
#include "engine/FFmpeg.h"
#include "engine/TranscodeTables.h"

namespace vx {
namespace {

// The largest piece of silence handed on at once, in bytes.
constexpr int kMaxBlockBytes = 131072;

// Drift below this many samples is never acted upon.
constexpr double kSyncToleranceSamples = 50;

SwrContext* MakeS16Resampler(AVChannelLayout& outLayout, int outRate, int inChannels, int inRate) {
  AVChannelLayout in{};
  ff::av_channel_layout_default(&in, inChannels);
  SwrContext* swr = nullptr;
  const bool ok = ff::swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &in, AV_SAMPLE_FMT_S16,
                                          inRate, 0, nullptr) >= 0 &&
                  ff::swr_init(swr) >= 0;
  ff::av_channel_layout_uninit(&in);
  if (!ok) ff::swr_free(&swr);
  return swr;
}

}  // namespace

void TCustomFFmpeg::AudioOutput(TTranscodeTables& t, TOutputStreamEntry& ost, TInputStreamEntry& ist,
                                const uint8_t* buf, int size) {
  AVCodecContext* enc = ost.Encoder;
  const int encChannels = enc->ch_layout.nb_channels;
  const int encRate = enc->sample_rate;
  const int decChannels = ist.S16Channels;
  const int decRate = ist.S16Rate;
  if (encChannels <= 0 || encRate <= 0 || decChannels <= 0 || decRate <= 0) return;

  // The resampler, made on first use: a channel-count difference needs one
  // even at the same rate. A source that changes its layout or rate midway
  // gets a new one, after the old one has given out what it still holds.
  if (decChannels != encChannels || decRate != encRate) ost.AudioResample = true;
  if (ost.AudioResample && (!ost.Resampler || ost.ResamplerInChannels != decChannels || ost.ResamplerInRate != decRate)) {
    if (ost.Resampler) DrainResampler(t, ost);
    ost.Resampler.reset(MakeS16Resampler(enc->ch_layout, encRate, decChannels, decRate));
    if (!ost.Resampler)
      throw FFMpegException(FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", decChannels,
                                       decRate, encChannels, encRate));
    ost.ResamplerInChannels = decChannels;
    ost.ResamplerInRate = decRate;
  }

  // Rate and channel conversion when needed, then the sample queue.
  const auto convertAndQueue = [&](const uint8_t* samples, int bytes) {
    if (!ost.AudioResample) return QueueAndEncodeAudio(t, ost, samples, bytes, false);
    const int inSamples = bytes / (2 * decChannels);
    // Room for everything this call can give, compensation included; what
    // does not fit would stay inside the resampler for the next call.
    const int capacity = ff::swr_get_out_samples(ost.Resampler.get(), inSamples) + std::abs(AudioSyncMethod) + 32;
    t.ResampleBuffer.resize(static_cast<size_t>(capacity) * encChannels * 2);
    uint8_t* out = t.ResampleBuffer.data();
    const int got = ff::swr_convert(ost.Resampler.get(), &out, capacity, &samples, inSamples);
    if (got > 0) QueueAndEncodeAudio(t, ost, t.ResampleBuffer.data(), got * encChannels * 2, false);
  };

  // Synchronisation with the source's clock.
  const TInputStreamEntry& sync = t.InputStreams[ost.SyncSource];
  const double sourceTime = static_cast<double>(sync.Pts - StartTime) / 1000000.0;
  const int64_t queuedBytes = static_cast<int64_t>(ost.Queue.size() - ost.QueueStart);
  if (AudioSyncMethod != 0) {
    const double queued = static_cast<double>(queuedBytes) / (2.0 * encChannels);
    // Positive: the output is behind the source.
    const double delta = encRate * sourceTime - static_cast<double>(ost.SyncOpts) - queued;
    const auto idelta = static_cast<int64_t>(delta * decRate / encRate);
    int64_t byteDelta = idelta * 2 * decChannels;
    if (std::fabs(delta) > kSyncToleranceSamples) {
      if (ist.IsStart || std::fabs(delta) > encRate * AudioDriftThreshold) {
        if (byteDelta < 0) {
          byteDelta = std::max<int64_t>(byteDelta, -size);
          size += static_cast<int>(byteDelta);
          buf -= byteDelta;
          if (Verbosity >= 3) Log(1, FormatText("discarding %d audio samples", static_cast<int>(-delta)));
          if (size <= 0) return;
          ist.IsStart = false;
        } else {
          // The whole gap is closed now, before the block, in pieces of at
          // most one block of silence: the block's samples then land where
          // the source puts them, however long the gap.
          ist.IsStart = false;
          if (Verbosity >= 3) Log(1, FormatText("adding %d audio samples of silence", static_cast<int>(delta)));
          if (t.SilenceBuffer.size() < static_cast<size_t>(kMaxBlockBytes)) t.SilenceBuffer.assign(kMaxBlockBytes, 0);
          const int bytesPerSample = 2 * decChannels;
          while (byteDelta > 0) {
            const int piece = static_cast<int>(std::min<int64_t>(byteDelta, kMaxBlockBytes - kMaxBlockBytes % bytesPerSample));
            convertAndQueue(t.SilenceBuffer.data(), piece);
            byteDelta -= piece;
          }
        }
      } else if (AudioSyncMethod >= 2 && ost.Resampler) {
        const int comp = static_cast<int>(std::clamp<double>(delta, -AudioSyncMethod, AudioSyncMethod));
        if (Verbosity >= 3)
          Log(1, FormatText("compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp, encRate));
        ff::swr_set_compensation(ost.Resampler.get(), comp, encRate);
      }
    }
  } else {
    // The position of the queue's first sample on the source's time line.
    ost.SyncOpts = std::llround(encRate * sourceTime) - queuedBytes / (2 * encChannels);
  }

  convertAndQueue(buf, size);
}

// Everything the resampler still holds (its filter's tail) goes to the queue.
void TCustomFFmpeg::DrainResampler(TTranscodeTables& t, TOutputStreamEntry& ost) {
  const int channels = ost.Encoder->ch_layout.nb_channels;
  for (;;) {
    const int capacity = ff::swr_get_out_samples(ost.Resampler.get(), 0) + 32;
    t.ResampleBuffer.resize(static_cast<size_t>(capacity) * channels * 2);
    uint8_t* out = t.ResampleBuffer.data();
    const int got = ff::swr_convert(ost.Resampler.get(), &out, capacity, nullptr, 0);
    if (got <= 0) break;
    QueueAndEncodeAudio(t, ost, t.ResampleBuffer.data(), got * channels * 2, false);
  }
}

// Appends packed s16 samples (encoder channels and rate) to the sample queue
// and encodes every whole frame; codecs without a fixed frame size take all
// that is queued. With `last` the rest goes out as one short frame (the
// library pads it for encoders that want whole frames).
void TCustomFFmpeg::QueueAndEncodeAudio(TTranscodeTables& t, TOutputStreamEntry& ost, const uint8_t* block,
                                        int bytes, bool last) {
  AVCodecContext* enc = ost.Encoder;
  const int bytesPerSample = 2 * enc->ch_layout.nb_channels;
  const bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  if (bytes > 0) {
    if (ost.QueueStart > 0 && ost.QueueStart == ost.Queue.size()) {
      ost.Queue.clear();
      ost.QueueStart = 0;
    }
    ost.Queue.insert(ost.Queue.end(), block, block + bytes);
  }
  const size_t frameBytes = variable ? 0 : static_cast<size_t>(enc->frame_size) * bytesPerSample;
  for (;;) {
    const size_t available = ost.Queue.size() - ost.QueueStart;
    size_t take;
    if (variable || (last && available < frameBytes))
      take = available - available % bytesPerSample;
    else if (available >= frameBytes)
      take = frameBytes;
    else
      break;
    if (take == 0) break;
    const int samples = static_cast<int>(take / bytesPerSample);
    EncodeAudioSamples(t, ost, ost.Queue.data() + ost.QueueStart, samples);
    ost.QueueStart += take;
    ost.SyncOpts += samples;
  }
  // Taken bytes are dropped from the front now and then, not per frame.
  if (ost.QueueStart > (1 << 20)) {
    ost.Queue.erase(ost.Queue.begin(), ost.Queue.begin() + static_cast<std::ptrdiff_t>(ost.QueueStart));
    ost.QueueStart = 0;
  }
}

// Encodes `samples` packed s16 samples that start at the stream's
// synchronisation position. The frame and its buffer are made once and
// reused (grown only for a larger block of a codec without a frame size).
void TCustomFFmpeg::EncodeAudioSamples(TTranscodeTables& t, TOutputStreamEntry& ost, const uint8_t* s16,
                                       int samples) {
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
  if (enc->sample_fmt == AV_SAMPLE_FMT_S16) {
    std::memcpy(frame->data[0], s16, static_cast<size_t>(samples) * 2 * enc->ch_layout.nb_channels);
  } else {
    if (!ost.ToEncoderFormat) {
      SwrContext* swr = nullptr;
      if (ff::swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &enc->ch_layout,
                                  AV_SAMPLE_FMT_S16, enc->sample_rate, 0, nullptr) < 0 ||
          ff::swr_init(swr) < 0) {
        ff::swr_free(&swr);
        throw FFMpegException("Audio encoding failed");
      }
      ost.ToEncoderFormat.reset(swr);
    }
    if (ff::swr_convert(ost.ToEncoderFormat.get(), frame->extended_data, samples, &s16, samples) != samples)
      throw FFMpegException("Audio encoding failed");
  }
  // Frames follow one another without gaps or overlaps. Only when the
  // synchronisation position has moved away from that running count (no
  // synchronisation, and the source left a gap or jumped) does the next frame
  // take the source's time, so the audio keeps its place beside the video.
  if (ost.NextAudioPts == NO_TIMESTAMP ||
      static_cast<double>(std::llabs(ost.SyncOpts - ost.NextAudioPts)) > kSyncToleranceSamples)
    ost.NextAudioPts = ost.SyncOpts;
  frame->pts = ost.NextAudioPts;
  ost.NextAudioPts += samples;
  SendToEncoder(t, ost, frame);
}

void TCustomFFmpeg::FlushAudio(TTranscodeTables& t, TOutputStreamEntry& ost) {
  if (ost.Resampler) DrainResampler(t, ost);
  QueueAndEncodeAudio(t, ost, nullptr, 0, true);
  SendToEncoder(t, ost, nullptr);
}

}  // namespace vx
