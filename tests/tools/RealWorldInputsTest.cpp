// Inputs as phones, capture tools and older muxers write them convert
// through the profiles with their defaults into outputs of the source's
// length: generated clips with one quirk each go through a representative
// set of profiles (and the frame-period quirk through every video profile),
// each output is reopened and decoded, and the A/V offset is measured from
// the content (a flash and a beep at known times).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "binding/CodecLibraries.h"
#include "binding/FFmpegPtr.h"
#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// What a decoded stream holds: frames, where the first one starts and where
// the last one ends (seconds), and for video the picture size.
struct TDecodedStream {
  int Frames = 0;
  double First = 1e300, End = -1e300;
  int Width = 0, Height = 0;
  // Landmarks: the time of the brightest picture (flash) and the first audio
  // frame whose level rises above silence (beep).
  double BrightestAt = -1, BrightestLuma = -1;
  double LoudAt = -1;
  double Length() const { return Frames ? End - First : 0; }
};

struct TDecoded {
  bool Opened = false;
  TDecodedStream Video, Audio;
  // The picture period as the pictures' own times give it (containers that
  // store whole frame rates, RealMedia say, report a rounded one).
  double FramePeriod = 0;
  double FrameRate() const { return FramePeriod > 0 ? 1.0 / FramePeriod : 0; }
};

double MeanLuma(const AVFrame* f) {
  double sum = 0;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) sum += f->data[0][static_cast<ptrdiff_t>(y) * f->linesize[0] + x];
  return f->width && f->height ? sum / (static_cast<double>(f->width) * f->height) : 0;
}

// The first sample of an audio frame whose level rises above 5 % of full
// scale, or -1 (planar or packed float/s16/s32 as the decoders give them).
int FirstLoudSample(const AVFrame* f) {
  const auto format = static_cast<AVSampleFormat>(f->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const int channels = f->ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const int count = planar ? f->nb_samples : f->nb_samples * channels;
  int first = -1;
  for (int p = 0; p < planes; ++p)
    for (int i = 0; i < count; ++i) {
      double v = 0;
      switch (ff::av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(f->data[p])[i] / 32768.0; break;
        case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t*>(f->data[p])[i] / 2147483648.0; break;
        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(f->data[p])[i]; break;
        case AV_SAMPLE_FMT_DBL: v = reinterpret_cast<const double*>(f->data[p])[i]; break;
        default: v = (f->data[p][i] - 128) / 128.0; break;
      }
      const int sample = planar ? i : i / channels;
      if (std::fabs(v) > 0.05 && (first < 0 || sample < first)) first = sample;
    }
  return first;
}

// Decodes the first video and the first audio stream of a file completely.
TDecoded Decode(const std::string& path, bool landmarks = false) {
  LoadLibraries();
  TDecoded result;
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return result;
  InputContextPtr input(raw);
  if (ff::avformat_find_stream_info(input.get(), nullptr) < 0) return result;
  result.Opened = true;
  std::map<int, AVCodecContextPtr> decoders;
  std::map<int, TDecodedStream*> targets;
  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    const int index = ff::av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
    if (index < 0) continue;
    AVStream* stream = input->streams[index];
    const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) continue;
    AVCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
    ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    if (ff::avcodec_open2(decoder.get(), codec, nullptr) < 0) continue;
    decoders[index] = std::move(decoder);
    targets[index] = type == AVMEDIA_TYPE_VIDEO ? &result.Video : &result.Audio;
  }
  AVPacketPtr packet = MakePacket();
  AVFramePtr frame = MakeFrame();
  auto take = [&](int index) {
    AVStream* stream = input->streams[index];
    TDecodedStream& s = *targets[index];
    while (ff::avcodec_receive_frame(decoders[index].get(), frame.get()) >= 0) {
      const double t = frame->best_effort_timestamp == AV_NOPTS_VALUE
                           ? (s.Frames ? s.End : 0)
                           : static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base);
      double duration;
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        duration = static_cast<double>(frame->nb_samples) / frame->sample_rate;
        if (landmarks && s.LoudAt < 0)
          if (const int loud = FirstLoudSample(frame.get()); loud >= 0)
            s.LoudAt = t + static_cast<double>(loud) / frame->sample_rate;
      } else {
        duration = 0;  // the period, added when every picture is known
        s.Width = frame->width;
        s.Height = frame->height;
        if (landmarks) {
          const double luma = MeanLuma(frame.get());
          if (luma > s.BrightestLuma) {
            s.BrightestLuma = luma;
            s.BrightestAt = t;
          }
        }
      }
      ++s.Frames;
      s.First = std::min(s.First, t);
      s.End = std::max(s.End, t + duration);
      ff::av_frame_unref(frame.get());
    }
  };
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    const int index = packet->stream_index;
    if (decoders.count(index) && ff::avcodec_send_packet(decoders[index].get(), packet.get()) >= 0) take(index);
    ff::av_packet_unref(packet.get());
  }
  for (auto& [index, decoder] : decoders) {
    ff::avcodec_send_packet(decoder.get(), nullptr);
    take(index);
  }
  if (result.Video.Frames > 1) {
    result.FramePeriod = (result.Video.End - result.Video.First) / (result.Video.Frames - 1);
    result.Video.End += result.FramePeriod;
  }
  return result;
}

// A generated clip, made once per build tree.
std::string Clip(const std::string& name, const TestClipSpec& spec) {
  LoadLibraries();
  const fs::path path = fs::path(TestOutputDir()) / "real-world-clips" / name;
  if (fs::exists(path)) return path.string();
  fs::create_directories(path.parent_path());
  const fs::path temp = path.parent_path() / ("part" + std::to_string(::getpid()) + "-" + name);
  std::string error;
  if (!WriteTestClip(spec, temp.string(), error)) {
    fs::remove(temp);
    throw std::runtime_error("cannot make " + name + ": " + error);
  }
  fs::rename(temp, path);
  return path.string();
}

TestClipSpec Small(double seconds, int rateNum, int rateDen, const char* container = "avi") {
  TestClipSpec spec;
  spec.formatName = container;
  spec.seconds = seconds;
  spec.width = 176;
  spec.height = 144;
  spec.frameRateNum = rateNum;
  spec.frameRateDen = rateDen;
  return spec;
}

// Converts `source` with the profile's defaults; the output's path, or ""
// with the failure recorded.
std::string Convert(TOutputProfile profile, const std::string& source, const std::string& folderName) {
  const std::string out = FreshTestFolder("real-world", folderName);
  const TBatchToolRun run = RunBatchTool({"--format", std::string(ProfileText(profile)), "--out", out, source});
  EXPECT_EQ(run.Out, "row 1: Done\n") << ProfileText(profile) << "\n" << run.Errors;
  if (run.Out != "row 1: Done\n") return {};
  return (fs::path(out) / (fs::path(source).stem().string() + OutputExtension(ProfileExtension(profile)))).string();
}

// Each stream of the output ends where the source's ends, measured from the
// first picture: the video within the 1.1 output frames that frame-rate
// synchronisation lets the output lead or lag by, with as many frames as
// that time at the output's rate, the audio within one frame plus the audio
// encoder's last frame. The picture size is even.
void ExpectSameLength(const TDecoded& in, const TDecoded& out, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(out.Opened);
  const auto start = [](const TDecoded& d) {
    return std::min(d.Video.Frames ? d.Video.First : 1e300, d.Audio.Frames ? d.Audio.First : 1e300);
  };
  if (in.Video.Frames) {
    ASSERT_GT(out.Video.Frames, 0);
    ASSERT_GT(out.FramePeriod, 0);
    const double frame = out.FramePeriod;
    // A picture that starts after the sound is held from the output's start
    // when the output has no start time of its own for it.
    const bool held = out.Video.First - start(out) < frame;
    const double length = in.Video.End - (held ? start(in) : in.Video.First);
    EXPECT_NEAR(out.Video.Length(), length, 1.1 * frame + 0.002);
    EXPECT_NEAR(out.Video.Frames, length * out.FrameRate(), 1.1);
    EXPECT_EQ(out.Video.Width % 2, 0);
    EXPECT_EQ(out.Video.Height % 2, 0);
    if (in.Audio.Frames && out.Audio.Frames) {
      EXPECT_NEAR(out.Audio.End - out.Video.First, in.Audio.End - (held ? start(in) : in.Video.First), frame + 0.07);
    }
  }
}

const TOutputProfile Representative[] = {opAvi, opMp4, opMpeg1, opFlv, opWmv, op3gp, opIPod};

struct TQuirk {
  const char* Name;
  TestClipSpec Spec;
  std::string File() const { return std::string(Name) + (Spec.formatName == "matroska" ? ".mkv" : ".avi"); }
};

std::vector<TQuirk> Quirks() {
  TestClipSpec microseconds = Small(2, 1000000, 66667);  // 15 fps stored as a 66667 µs frame period
  microseconds.videoCodec = "mjpeg";
  microseconds.pixelFormat = "yuvj420p";
  TestClipSpec odd = Small(2, 25, 1);
  odd.width = 175;
  odd.height = 143;
  odd.videoCodec = "mjpeg";
  odd.pixelFormat = "yuvj420p";
  // A container that keeps the sound's start time (AVI does not).
  TestClipSpec late = Small(2, 25, 1, "matroska");
  late.audioDelaySeconds = 0.5;
  TestClipSpec early = Small(2, 25, 1, "matroska");
  early.videoDelaySeconds = 0.3;
  return {
      {"microsecond-period", microseconds},
      {"odd-size", odd},
      {"late-sound", late},
      {"early-sound", early},
      {"23.976fps", Small(2, 24000, 1001)},
      {"29.97fps", Small(2, 30000, 1001)},
      {"15fps", Small(2, 15, 1)},
      {"10fps", Small(2, 10, 1)},
  };
}

TEST(RealWorldInputsTest, QuirkyClipsKeepTheirLengthOnEveryKindOfOutput) {
  for (const TQuirk& quirk : Quirks()) {
    const std::string source = Clip(quirk.File(), quirk.Spec);
    const TDecoded in = Decode(source);
    ASSERT_GT(in.Video.Frames, 0) << quirk.Name;
    for (TOutputProfile profile : Representative) {
      const std::string what = std::string(quirk.Name) + " to " + std::string(ProfileText(profile));
      const std::string output = Convert(profile, source, quirk.Name);
      if (output.empty()) continue;
      ExpectSameLength(in, Decode(output), what);
    }
  }
}

TEST(RealWorldInputsTest, AMicrosecondFramePeriodConvertsOnEveryVideoProfile) {
  // Some encoders store their time base in 16 bits (MPEG-4 Part 2): the
  // source's 1000000/66667 must come out as 15 fps, not be refused.
  const std::string source = Clip("microsecond-period.avi", Quirks()[0].Spec);
  const TDecoded in = Decode(source);
  for (int p = 0; p < static_cast<int>(ProfileCount); ++p) {
    const auto profile = static_cast<TOutputProfile>(p);
    if (profile >= opAac && profile <= opWma) continue;  // the audio-only formats
    const std::string output = Convert(profile, source, "every-profile");
    if (output.empty()) continue;
    const TDecoded out = Decode(output);
    SCOPED_TRACE(ProfileText(profile));
    ASSERT_GT(out.Video.Frames, 0);
    EXPECT_NEAR(out.Video.Length(), in.Video.Length(), 1.1 * out.FramePeriod + 0.002);
  }
}

TEST(RealWorldInputsTest, OddSizesLoseTheirLastRowOrColumnAndTinyPicturesAreRefused) {
  TestClipSpec odd = Small(1, 25, 1);
  odd.width = 964;
  odd.height = 475;
  odd.videoCodec = "mjpeg";
  odd.pixelFormat = "yuvj420p";
  const std::string output = Convert(opXviD, Clip("964x475.avi", odd), "xvid");
  ASSERT_FALSE(output.empty());
  const TDecoded converted = Decode(output);
  EXPECT_EQ(converted.Video.Width, 964);
  EXPECT_EQ(converted.Video.Height, 474);

  TestClipSpec tiny = Small(1, 25, 1);
  tiny.width = 1;
  tiny.height = 1;
  tiny.videoCodec = "rawvideo";
  const std::string out = FreshTestFolder("real-world", "tiny");
  const TBatchToolRun run =
      RunBatchTool({"--format", std::string(ProfileText(opXviD)), "--out", out, Clip("1x1.avi", tiny)});
  EXPECT_NE(run.Out.find("row 1: Fail: "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("too small"), std::string::npos) << run.Out;
}

// A flash at 1.0 s and a beep at 1.0 s: after the conversion both are found
// again at the same time, within one output frame (plus an audio encoder's
// delay), whether the sound starts with the picture or late.
TEST(RealWorldInputsTest, AFlashAndABeepStayTogether) {
  struct TCase {
    const char* Name;
    double AudioDelay;  // negative: the picture starts late
  };
  for (const TCase& c : {TCase{"together", 0.0}, TCase{"late-sound", 0.5}, TCase{"early-sound", -0.3}}) {
    TestClipSpec spec = Small(2, 25, 1, "matroska");
    spec.flashAt = 1.0;
    spec.beepAt = 1.0;
    spec.audioDelaySeconds = std::max(c.AudioDelay, 0.0);
    spec.videoDelaySeconds = std::max(-c.AudioDelay, 0.0);
    spec.audioCodec = "pcm_s16le";
    const std::string source = Clip(std::string("flash-beep-") + c.Name + ".mkv", spec);
    for (TOutputProfile profile : {opAvi, opXviD, opMp4, opMpeg1, opWmv, opFlv, opRealVideo, opSwf}) {
      const std::string what = std::string(c.Name) + " to " + std::string(ProfileText(profile));
      SCOPED_TRACE(what);
      const std::string output = Convert(profile, source, std::string("flash-") + c.Name);
      if (output.empty()) continue;
      const TDecoded out = Decode(output, true);
      ASSERT_GE(out.Video.BrightestAt, 0);
      ASSERT_GE(out.Audio.LoudAt, 0);
      const double frame = out.FramePeriod;
      const double flash = out.Video.BrightestAt - out.Video.First;
      const double beep = out.Audio.LoudAt - out.Video.First;
      EXPECT_NEAR(flash, 1.0, frame + 0.002);
      EXPECT_NEAR(beep - flash, 0.0, frame + 0.03);  // a frame, and an audio encoder's delay
    }
  }
}

}  // namespace
}  // namespace vx::test
