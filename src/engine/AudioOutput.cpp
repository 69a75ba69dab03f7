// Audio output: keeps the output in step with the input's clock (silence,
// trimming or drift compensation), converts rate and channels, cuts the
// samples into the encoder's frames and encodes them.
//
// Samples travel as packed 16-bit until the encoder's own sample format is
// made for each frame.
#include <cmath>
#include <cstring>

#include "binding/FormatText.h"
#include "engine/FFmpeg.h"
#include "engine/TranscodeTables.h"

namespace vx {
namespace {

// The largest block after padding, in bytes.
constexpr int kMaxBlockBytes = 131072;

}  // namespace

void TCustomFFmpeg::AudioOutput(TTranscodeTables& t, TOutputStreamEntry& ost, TInputStreamEntry& ist,
                                const uint8_t* buf, int size) {
  AVCodecContext* enc = ost.Encoder;
  const int encChannels = enc->ch_layout.nb_channels;
  const int decChannels = ist.S16Channels;
  const int decRate = ist.S16Rate;
  if (encChannels <= 0 || decChannels <= 0 || decRate <= 0) return;

  // 2. The resampler, made on first use.
  if (decChannels != encChannels || decRate != enc->sample_rate) ost.AudioResample = true;
  if (ost.AudioResample && (!ost.Resampler || ost.ResamplerInChannels != decChannels)) {
    AVChannelLayout in{};
    ff::av_channel_layout_default(&in, decChannels);
    SwrContext* swr = nullptr;
    const bool ok = ff::swr_alloc_set_opts2(&swr, &enc->ch_layout, AV_SAMPLE_FMT_S16, enc->sample_rate, &in,
                                            AV_SAMPLE_FMT_S16, decRate, 0, nullptr) >= 0 &&
                    ff::swr_init(swr) >= 0;
    ff::av_channel_layout_uninit(&in);
    if (!ok) {
      ff::swr_free(&swr);
      throw FFMpegException(FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", decChannels,
                                       decRate, encChannels, enc->sample_rate));
    }
    ost.Resampler.reset(swr);
    ost.ResamplerInChannels = decChannels;
  }

  // 3. Synchronisation.
  const TInputStreamEntry& sync = t.InputStreams[ost.SyncSource];
  const double sourceTime = static_cast<double>(sync.Pts - StartTime) / 1000000.0;
  const int64_t queuedBytes = static_cast<int64_t>(ost.Queue.size() - ost.QueueStart);
  if (AudioSyncMethod != 0) {
    const double queued = static_cast<double>(queuedBytes) / (2.0 * encChannels);
    const double delta = enc->sample_rate * sourceTime - static_cast<double>(ost.SyncOpts) - queued;
    const int64_t idelta = static_cast<int64_t>(delta * decRate / enc->sample_rate);
    int64_t byteDelta = idelta * 2 * decChannels;
    if (std::fabs(delta) > 50) {
      if (ist.IsStart || std::fabs(delta) > enc->sample_rate * AudioDriftThreshold) {
        if (byteDelta < 0) {
          byteDelta = std::max<int64_t>(byteDelta, -size);
          size += static_cast<int>(byteDelta);
          buf -= byteDelta;
          if (Verbosity >= 3) Log(1, FormatText("discarding %d audio samples", static_cast<int>(-delta)));
          if (size <= 0) return;
          ist.IsStart = false;
        } else {
          if (byteDelta + size > kMaxBlockBytes) {
            byteDelta = std::max(0, kMaxBlockBytes - size);
          } else {
            ist.IsStart = false;
          }
          // Whole samples of every channel only.
          byteDelta -= byteDelta % (2 * decChannels);
          t.SilenceBuffer.assign(static_cast<size_t>(byteDelta), 0);
          t.SilenceBuffer.insert(t.SilenceBuffer.end(), buf, buf + size);
          buf = t.SilenceBuffer.data();
          size += static_cast<int>(byteDelta);
          if (Verbosity >= 3) Log(1, FormatText("adding %d audio samples of silence", static_cast<int>(delta)));
        }
      } else if (AudioSyncMethod >= 2 && ost.Resampler) {
        int comp = static_cast<int>(delta);
        comp = std::clamp(comp, -AudioSyncMethod, AudioSyncMethod);
        if (Verbosity >= 3)
          Log(1, FormatText("compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp,
                            enc->sample_rate));
        ff::swr_set_compensation(ost.Resampler.get(), comp, enc->sample_rate);
      }
    }
  } else {
    ost.SyncOpts = std::llround(enc->sample_rate * sourceTime) - queuedBytes / (2 * encChannels);
  }

  // 4. Resampling.
  const uint8_t* block = buf;
  int blockBytes = size;
  if (ost.AudioResample) {
    const int inSamples = size / (2 * decChannels);
    const int capacity = ff::swr_get_out_samples(ost.Resampler.get(), inSamples) + 16;
    t.ResampleBuffer.resize(static_cast<size_t>(capacity) * encChannels * 2);
    uint8_t* out = t.ResampleBuffer.data();
    const int got = ff::swr_convert(ost.Resampler.get(), &out, capacity, &buf, inSamples);
    if (got < 0) return;
    block = t.ResampleBuffer.data();
    blockBytes = got * encChannels * 2;
  }
  QueueAndEncodeAudio(t, ost, block, blockBytes, false);
}

// Appends packed s16 samples to the sample queue and encodes every whole
// frame; at the end (last) the rest goes out as a short or padded frame.
void TCustomFFmpeg::QueueAndEncodeAudio(TTranscodeTables& t, TOutputStreamEntry& ost, const uint8_t* block,
                                        int bytes, bool last) {
  AVCodecContext* enc = ost.Encoder;
  const int channels = enc->ch_layout.nb_channels;
  const int bytesPerSample = 2 * channels;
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
    if (variable) {
      take = available - available % bytesPerSample;
    } else if (available >= frameBytes) {
      take = frameBytes;
    } else if (last && available >= static_cast<size_t>(bytesPerSample)) {
      take = available - available % bytesPerSample;
    } else {
      break;
    }
    if (take == 0) break;
    int samples = static_cast<int>(take / bytesPerSample);
    const uint8_t* data = ost.Queue.data() + ost.QueueStart;
    std::vector<uint8_t> padded;
    if (!variable && take < frameBytes && !(enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
      // The encoder takes whole frames only: the last one is filled with silence.
      padded.assign(data, data + take);
      padded.resize(frameBytes, 0);
      data = padded.data();
      samples = enc->frame_size;
    }
    EncodeAudioSamples(t, ost, data, samples);
    ost.QueueStart += take;
    ost.SyncOpts += samples;
  }
  if (ost.QueueStart > (1 << 20)) {
    ost.Queue.erase(ost.Queue.begin(), ost.Queue.begin() + static_cast<std::ptrdiff_t>(ost.QueueStart));
    ost.QueueStart = 0;
  }
}

void TCustomFFmpeg::EncodeAudioSamples(TTranscodeTables& t, TOutputStreamEntry& ost, const uint8_t* s16,
                                       int samples) {
  AVCodecContext* enc = ost.Encoder;
  if (!ost.AudioFrame) ost.AudioFrame = MakeFrame();
  AVFrame* frame = ost.AudioFrame.get();
  ff::av_frame_unref(frame);
  frame->format = enc->sample_fmt;
  frame->sample_rate = enc->sample_rate;
  frame->nb_samples = samples;
  ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
  if (ff::av_frame_get_buffer(frame, 0) < 0) throw FFMpegException("Audio encoding failed");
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
    ff::swr_convert(ost.ToEncoderFormat.get(), frame->extended_data, samples, &s16, samples);
  }
  frame->pts = ost.NextAudioPts;
  ost.NextAudioPts += samples;
  SendToEncoder(t, ost, frame);
}

void TCustomFFmpeg::FlushAudio(TTranscodeTables& t, TOutputStreamEntry& ost) {
  AVCodecContext* enc = ost.Encoder;
  // What the resampler still holds, then the rest of the queue.
  if (ost.Resampler) {
    const int channels = enc->ch_layout.nb_channels;
    const int capacity = ff::swr_get_out_samples(ost.Resampler.get(), 0) + 16;
    t.ResampleBuffer.resize(static_cast<size_t>(capacity) * channels * 2);
    uint8_t* out = t.ResampleBuffer.data();
    const int got = ff::swr_convert(ost.Resampler.get(), &out, capacity, nullptr, 0);
    if (got > 0) {
      QueueAndEncodeAudio(t, ost, t.ResampleBuffer.data(), got * channels * 2, true);
    } else {
      QueueAndEncodeAudio(t, ost, nullptr, 0, true);
    }
  } else {
    QueueAndEncodeAudio(t, ost, nullptr, 0, true);
  }
  SendToEncoder(t, ost, nullptr);
}

}  // namespace vx
