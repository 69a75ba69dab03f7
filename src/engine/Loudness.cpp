#include "engine/Loudness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "binding/CodecLibraries.h"
#include "binding/FormatText.h"
#include "engine/AudioFilters.h"
#include "engine/ChannelMix.h"
#include "engine/MediaFiles.h"

namespace vx {
namespace {

// The integrated loudness the meter gives when no block passed its gates:
// nothing but silence (or sound below -70 LUFS).
constexpr double kSilentLufs = -69.9;

// The meter's own names for what it found, in every frame's metadata: the
// integrated loudness and range up to that frame, and each channel's largest
// true peak so far (linear, full scale 1).
constexpr const char* kMeterChain = "ebur128=peak=true:metadata=1";
constexpr const char* kIntegratedKey = "lavfi.r128.I";
constexpr const char* kRangeKey = "lavfi.r128.LRA";
constexpr const char* kTruePeakPrefix = "lavfi.r128.true_peaks_ch";

// A number the meter wrote: with the C library's decimal sign of the moment,
// which a program with a locale may have made a comma.
std::optional<double> LoudnessMeterNumber(const char* text) {
  std::string plain(text ? text : "");
  std::replace(plain.begin(), plain.end(), ',', '.');
  double value = 0;
  const char* begin = plain.c_str();
  if (!plain.empty() && plain[0] == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, plain.c_str() + plain.size(), value);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return value;
}

// A value in thousandths as a whole-number fraction ("-23100/1000"):
// libavfilter reads it as an expression, so no decimal sign is involved.
std::string LoudnessFraction(double value) {
  return FormatText("%lld/1000", static_cast<long long>(std::llround(value * 1000)));
}

struct TLoudnessReading {
  std::optional<double> Integrated, Range;
  double PeakLinear = 0;
  bool Any = false;
};

void ReadLoudnessMetadata(const AVFrame* frame, TLoudnessReading& reading) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff::av_dict_get(frame->metadata, "lavfi.r128.", entry, AV_DICT_IGNORE_SUFFIX))) {
    const std::string key = entry->key;
    const std::optional<double> value = LoudnessMeterNumber(entry->value);
    if (!value) continue;
    reading.Any = true;
    if (key == kIntegratedKey)
      reading.Integrated = value;
    else if (key == kRangeKey)
      reading.Range = value;
    else if (key.rfind(kTruePeakPrefix, 0) == 0)
      reading.PeakLinear = std::max(reading.PeakLinear, *value);
  }
}

// The decoder of the measured stream, closed under the codec lock.
struct LoudnessDecoderFree {
  void operator()(AVCodecContext* p) const {
    std::lock_guard<std::mutex> lock(CodecLock());
    ff::avcodec_free_context(&p);
  }
};

// The steps of one measurement: the engine's decoding to 16 bits, its
// channel rule, the meter.
class TLoudnessMeter {
 public:
  TLoudnessMeter(int channels, int rate, std::string filter)
      : channels_(channels), rate_(rate), filter_(std::move(filter)) {}
  ~TLoudnessMeter() { ff::av_channel_layout_uninit(&layout_); }
  TLoudnessMeter(const TLoudnessMeter&) = delete;
  TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

  bool Take(const AVFrame* frame, std::string& error) {
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0 || frame->sample_rate <= 0) return true;  // nothing to hear
    if (!toS16_ || channels != inChannels_ || frame->sample_rate != inRate_) {
      if (!Prepare(frame, error)) return false;
    }
    s16_.resize(static_cast<size_t>(frame->nb_samples) * channels * 2);
    uint8_t* s16 = s16_.data();
    const int got = ff::swr_convert(toS16_.get(), &s16, frame->nb_samples,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) return Fail("the sound could not be converted", error);
    return Mix(s16_.data(), got, error);
  }

  // The end: the mixer's and the meter's tails, then what the meter found.
  bool Finish(TLoudnessReading& reading, std::string& error) {
    if (!graph_.Built()) return true;
    if (!Mix(nullptr, 0, error) || !graph_.Send(nullptr)) return false;
    Collect();
    reading = reading_;
    return true;
  }

 private:
  bool Fail(const char* why, std::string& error) {
    error = why;
    return false;
  }

  bool Prepare(const AVFrame* frame, std::string& error) {
    // A change of layout or rate midway starts from what the first one set
    // up: the output keeps its channels and rate, as the engine's does.
    if (toS16_ && mixer_) Mix(nullptr, 0, error);
    inChannels_ = frame->ch_layout.nb_channels;
    inRate_ = frame->sample_rate;
    SwrContext* swr = nullptr;
    AVChannelLayout in{};
    ff::av_channel_layout_copy(&in, &frame->ch_layout);
    const int made = ff::swr_alloc_set_opts2(&swr, &in, AV_SAMPLE_FMT_S16, inRate_, &in,
                                             static_cast<AVSampleFormat>(frame->format), inRate_, 0, nullptr);
    ff::av_channel_layout_uninit(&in);
    toS16_.reset(swr);
    if (made < 0 || ff::swr_init(swr) < 0) return Fail("the sound could not be converted", error);
    if (!graph_.Built()) {
      if (channels_ <= 0) channels_ = inChannels_;
      if (rate_ <= 0) rate_ = inRate_;
      ff::av_channel_layout_default(&layout_, channels_);
      const TAudioShape shape{AV_SAMPLE_FMT_FLT, &layout_, rate_};
      std::string why;
      // After a filter the meter is told the channels again: it takes any
      // layout, so nothing else would settle them.
      char layoutText[128] = {};
      ff::av_channel_layout_describe(&layout_, layoutText, sizeof layoutText);
      const std::string chain =
          filter_.empty() ?
              std::string(kMeterChain) :
              filter_ + FormatText(",aresample=%d,aformat=channel_layouts=%s,", rate_, layoutText) + kMeterChain;
      if (!graph_.Build(shape, chain, &shape, 0, why)) {
        error = "the loudness meter cannot be set up: " + why;
        return false;
      }
      frame_ = MakeFrame();
      out_ = MakeFrame();
      if (!frame_ || !out_) return Fail("out of memory", error);
    }
    mixer_ = MakeMixingResampler(layout_, AV_SAMPLE_FMT_FLT, rate_, inChannels_, inRate_);
    if (!mixer_) return Fail("the sound cannot be mixed to the output's channels", error);
    return true;
  }

  // Packed 16-bit samples (null: the mixer's tail) through the channel rule
  // into the meter.
  bool Mix(const uint8_t* s16, int samples, std::string& error) {
    if (!mixer_) return true;
    const int capacity = ff::swr_get_out_samples(mixer_.get(), samples) + 32;
    ff::av_frame_unref(frame_.get());
    frame_->format = AV_SAMPLE_FMT_FLT;
    frame_->sample_rate = rate_;
    frame_->nb_samples = capacity;
    ff::av_channel_layout_copy(&frame_->ch_layout, &layout_);
    if (ff::av_frame_get_buffer(frame_.get(), 0) < 0) return Fail("out of memory", error);
    const int got = ff::swr_convert(mixer_.get(), frame_->extended_data, capacity, s16 ? &s16 : nullptr, samples);
    if (got < 0) return Fail("the sound cannot be mixed to the output's channels", error);
    if (got == 0) return true;
    frame_->nb_samples = got;
    frame_->pts = position_;
    position_ += got;
    if (!graph_.Send(frame_.get())) return Fail("the loudness meter refused the sound", error);
    Collect();
    return true;
  }

  void Collect() {
    while (graph_.Receive(out_.get()) >= 0) {
      ReadLoudnessMetadata(out_.get(), reading_);
      ff::av_frame_unref(out_.get());
    }
  }

  int channels_, rate_;
  std::string filter_;
  int inChannels_ = 0, inRate_ = 0;
  AVChannelLayout layout_{};
  SwrContextPtr toS16_, mixer_;
  TAudioFilterGraph graph_;
  AVFramePtr frame_, out_;
  std::vector<uint8_t> s16_;
  int64_t position_ = 0;
  TLoudnessReading reading_;
};

}  // namespace

std::optional<TLoudness> MeasureLoudness(const std::string& path, int channels, int rate,
                                         const std::function<bool()>& stopped, std::string& error,
                                         const std::string& filter) {
  AVFormatContext* raw = nullptr;
  const int opened = ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    error = OpenErrorText(path, opened);
    return std::nullopt;
  }
  InputContextPtr input(raw);
  {
    std::lock_guard<std::mutex> lock(CodecLock());
    if (ff::avformat_find_stream_info(input.get(), nullptr) < 0) {
      error = "the file's streams cannot be read";
      return std::nullopt;
    }
  }
  const int index = ff::av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = index >= 0 ? ff::avcodec_find_decoder(input->streams[index]->codecpar->codec_id) : nullptr;
  if (!codec) {
    error = index >= 0 ? "the sound cannot be decoded" : "the file has no sound";
    return std::nullopt;
  }
  std::unique_ptr<AVCodecContext, LoudnessDecoderFree> decoder(ff::avcodec_alloc_context3(codec));
  if (!decoder || ff::avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar) < 0) {
    error = "the sound cannot be decoded";
    return std::nullopt;
  }
  decoder->pkt_timebase = input->streams[index]->time_base;
  {
    std::lock_guard<std::mutex> lock(CodecLock());
    if (ff::avcodec_open2(decoder.get(), codec, nullptr) < 0) {
      error = "the sound cannot be decoded";
      return std::nullopt;
    }
  }
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;

  TLoudnessMeter meter(channels, rate, filter);
  AVPacketPtr packet = MakePacket();
  AVFramePtr frame = MakeFrame();
  if (!packet || !frame) {
    error = "out of memory";
    return std::nullopt;
  }
  auto takeFrames = [&]() {
    while (ff::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      const bool taken = meter.Take(frame.get(), error);
      ff::av_frame_unref(frame.get());
      if (!taken) return false;
    }
    return true;
  };
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    // A damaged packet is skipped, as the conversion skips it.
    if (packet->stream_index == index && ff::avcodec_send_packet(decoder.get(), packet.get()) >= 0 && !takeFrames()) {
      ff::av_packet_unref(packet.get());
      return std::nullopt;
    }
    ff::av_packet_unref(packet.get());
    if (stopped && stopped()) {
      error = "stopped";
      return std::nullopt;
    }
  }
  ff::avcodec_send_packet(decoder.get(), nullptr);
  if (!takeFrames()) return std::nullopt;
  TLoudnessReading reading;
  if (!meter.Finish(reading, error)) {
    if (error.empty()) error = "the loudness meter failed";
    return std::nullopt;
  }
  if (!reading.Any || !reading.Integrated) {
    error = "the file has no sound that can be decoded";
    return std::nullopt;
  }
  if (*reading.Integrated <= kSilentLufs) {
    error = "the sound is silent";
    return std::nullopt;
  }
  TLoudness result;
  result.Integrated = *reading.Integrated;
  result.Range = reading.Range.value_or(0);
  result.TruePeak = reading.PeakLinear > 0 ? 20 * std::log10(reading.PeakLinear) : -99;
  // The relative gate sits 10 LU under the loudness of the blocks that pass
  // the absolute gate; the integrated loudness is within a fraction of an LU
  // of that loudness, which is close enough for the filter, which only
  // checks that it was measured.
  result.Threshold = result.Integrated - 10;
  return result;
}

std::string LoudnormFilterText(double targetLufs, const TLoudness& measured, double ceiling, double offsetLu) {
  // The widest loudness range the filter accepts: a source whose own range
  // is narrower keeps its dynamics and gets one linear gain.
  double widestRange = 20;
  if (const AVFilter* filter = ff::avfilter_get_by_name("loudnorm"))
    if (const AVOption* option =
            ff::av_opt_find(const_cast<AVClass**>(&filter->priv_class), "LRA", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      widestRange = option->max;
  // The filter takes a measured value of exactly 0 as "not measured".
  const auto measuredValue = [](double value, double least) {
    return std::fabs(value) < least ? (value < 0 ? -least : least) : value;
  };
  return FormatText(
      "loudnorm=I=%s:TP=%s:LRA=%s:measured_I=%s:measured_TP=%s:measured_LRA=%s:measured_thresh=%s:offset=%s:"
      "linear=true:print_format=none",
      LoudnessFraction(targetLufs).c_str(), LoudnessFraction(ceiling).c_str(), LoudnessFraction(widestRange).c_str(),
      LoudnessFraction(std::clamp(measuredValue(measured.Integrated, 0.01), -99.0, -0.01)).c_str(),
      LoudnessFraction(std::clamp(measuredValue(measured.TruePeak, 0.01), -99.0, 99.0)).c_str(),
      LoudnessFraction(std::clamp(measuredValue(measured.Range, 0.01), 0.01, 99.0)).c_str(),
      LoudnessFraction(std::clamp(measuredValue(measured.Threshold, 0.01), -99.0, -0.01)).c_str(),
      LoudnessFraction(std::clamp(offsetLu, -99.0, 99.0)).c_str());
}

bool LoudnessNeedsLimiting(double targetLufs, const TLoudness& measured, double ceiling) {
  return measured.TruePeak + (targetLufs - measured.Integrated) > ceiling;
}

std::optional<TLoudnessPlan> PlanLoudness(const std::string& path, int channels, int rate, double targetLufs,
                                          double ceiling, const std::function<bool()>& stopped, std::string& error) {
  TLoudnessPlan plan;
  const std::optional<TLoudness> source = MeasureLoudness(path, channels, rate, stopped, error);
  if (!source) return std::nullopt;
  plan.Source = *source;
  plan.Filter = LoudnormFilterText(targetLufs, plan.Source, ceiling);
  plan.Limited = LoudnessNeedsLimiting(targetLufs, plan.Source, ceiling);
  if (!plan.Limited) return plan;
  const std::optional<TLoudness> trial = MeasureLoudness(path, channels, rate, stopped, error, plan.Filter);
  if (!trial) return std::nullopt;
  plan.Filter = LoudnormFilterText(targetLufs, plan.Source, ceiling, targetLufs - trial->Integrated);
  return plan;
}

std::string LoudnessText(const TLoudness& loudness) {
  return FormatText("%.1f LUFS, true peak %.1f dBTP", loudness.Integrated, loudness.TruePeak);
}

}  // namespace vx
