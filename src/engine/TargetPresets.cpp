// Target presets: every option a disc or camcorder format requires, in one
// step, for the PAL, NTSC or film norm.
#include <cmath>
#include <cstring>

#include "binding/FormatText.h"
#include "engine/FFmpeg.h"

namespace vx {

namespace {

// A frame rate in thousandths of a frame per second, rounded to nearest.
long RateMillis(AVRational rate) { return std::lround(rate.num * 1000.0 / rate.den); }

// Only three rates decide a norm. For example, 30000/1001 is 29970.03 fps and RateMillis rounds it
// to 29970, which gives NTSC. Film's 23976 also counts as NTSC here. Any other rate gives no
// answer.
std::optional<TTargetNorm> NormOfRate(long millis) {
  if (millis == 25000) return TTargetNorm::tnPAL;
  if (millis == 29970 || millis == 23976) return TTargetNorm::tnNTSC;
  return std::nullopt;
}

}  // namespace

void TCustomFFmpeg::SetTarget(const std::string& Text) {
  std::size_t begin = 0;
  std::size_t end = Text.size();
  while (begin < end && static_cast<unsigned char>(Text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(Text[end - 1]) <= ' ') --end;
  // Strips leading and trailing bytes up to and including the space character, so spaces, tabs and
  // line breaks around the name are ignored.
  const std::string text = Text.substr(begin, end - begin);

  std::string norm = "auto";
  std::string type = text;
  // The prefix match is case-sensitive, and the first match wins. For example, "pal-dvd" gives
  // norm "pal" and type "dvd". Text with no known prefix keeps norm "auto" and is used whole as
  // the type.
  for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
    const std::size_t length = std::strlen(prefix);
    if (text.compare(0, length, prefix) == 0) {
      norm.assign(prefix, length - 1);
      type = text.substr(length);
      break;
    }
  }
  // "auto" is none of ChooseNorm's three names, so the norm is guessed, and NTSC is the last
  // fallback.
  ApplyTarget(type, norm, "ntsc");
}

// Tries input files and streams in order. A stream is skipped when it has no usable rate or its
// rate names no norm, so a later stream may still decide.
std::optional<TTargetNorm> TCustomFFmpeg::GuessNormFromInputs() const {
  for (int file = 0; file < options_.Input.InputFileCount; ++file) {
    const AVFormatContext* input = options_.Input.InputFiles[file].get();
    if (!input) continue;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      const AVStream* stream = input->streams[i];
      // Cover pictures are skipped because their frame rate says nothing about the video's norm.
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || IsCoverPicture(stream)) continue;
      AVRational rate = stream->r_frame_rate;
      // r_frame_rate is preferred; avg_frame_rate is the fallback when it is missing or not
      // positive.
      if (rate.num <= 0 || rate.den <= 0) rate = stream->avg_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) continue;
      if (const auto norm = NormOfRate(RateMillis(rate))) return norm;
    }
  }
  return std::nullopt;
}

// The order is: an explicit norm name, then the frame rate already set, then the inputs, then
// DefaultNorm. A DefaultNorm other than "film" or "ntsc" gives PAL.
TTargetNorm TCustomFFmpeg::ChooseNorm(const std::string& Norm, const std::string& DefaultNorm) {
  if (Norm == "pal") return TTargetNorm::tnPAL;
  if (Norm == "ntsc") return TTargetNorm::tnNTSC;
  if (Norm == "film") return TTargetNorm::tnFILM;

  // A zero denominator would make RateMillis divide by zero, so the run stops here instead.
  if (options_.Video.FrameRate.den == 0) throw FFMpegException("frame_rate is invalid.");
  std::optional<TTargetNorm> norm = NormOfRate(RateMillis(options_.Video.FrameRate));
  if (!norm) norm = GuessNormFromInputs();
  if (!norm) {
    if (DefaultNorm == "film")
      norm = TTargetNorm::tnFILM;
    else if (DefaultNorm == "ntsc")
      norm = TTargetNorm::tnNTSC;
    else
      norm = TTargetNorm::tnPAL;
  }
  // Only logged when verbosity is above elError.
  if (options_.Limits.Verbosity > elError)
    Log(elInfo, FormatText("Assuming %s for target.", *norm == TTargetNorm::tnPAL ? "PAL" : "NTSC"));
  return *norm;
}

void TCustomFFmpeg::ApplyTarget(const std::string& Type, const std::string& Norm, const std::string& DefaultNorm) {
  const TTargetNorm norm = ChooseNorm(Norm, DefaultNorm);
  const bool pal = norm == TTargetNorm::tnPAL;
  // PAL is 25 fps, NTSC is 29.97 and film is 23.976.
  const char* frameRate = pal ? "25" : norm == TTargetNorm::tnNTSC ? "30000/1001" : "24000/1001";

  if (Type == "vcd" || Type == "svcd" || Type == "dvd") {
    const bool vcd = Type == "vcd";
    const bool svcd = Type == "svcd";
    SetVideoCodec(vcd ? "mpeg1video" : "mpeg2video");
    SetAudioCodec(Type == "dvd" ? "ac3" : "mp2");
    SetOutputFormat(Type);
    // Frame sizes per format: 352 wide for VCD, 480 for SVCD, 720 for DVD. The height is 288, 576
    // or 576 for PAL, and 240, 480 or 480 otherwise.
    SetFrameSize(vcd  ? (pal ? "352x288" : "352x240") :
                 svcd ? (pal ? "480x576" : "480x480") :
                        (pal ? "720x576" : "720x480"));
    SetFrameRate(frameRate);
    SetCodecOption("gop", pal ? "15" : "18");
    SetCodecOption("b", vcd ? "1150000" : svcd ? "2040000" : "6000000");
    SetCodecOption("maxrate", vcd ? "1150000" : svcd ? "2516000" : "9000000");
    SetCodecOption("minrate", vcd ? "1150000" : "0");
    SetCodecOption("bufsize", vcd ? "327680" : "1835008");
    if (svcd) SetCodecOption("flags", "+SCAN_OFFSET");
    SetCodecOption("ab", Type == "dvd" ? "448000" : "224000");
    SetAudioSampleRate(Type == "dvd" ? 48000 : 44100);
    // VCD is always set to stereo. SVCD and DVD are only changed when one channel was asked for.
    if (vcd || options_.Audio.AudioChannels == 1) SetAudioChannels(2);
    SetCodecOption("packetsize", vcd || svcd ? "2324" : "2048");
    // SVCD leaves muxrate as it stands.
    if (!svcd) SetCodecOption("muxrate", vcd ? "1411200" : "10080000");
    if (vcd) SetMuxPreload(0.44f);
    // The target aspect is used only when no frame aspect ratio was given.
    if (options_.Video.FrameAspectRatio == 0) SetAspectRatio(Type == "dvd" ? "16:9" : "4:3");
  } else if (Type == "dv" || Type == "dv50") {
    SetOutputFormat("dv");
    SetFrameSize(pal ? "720x576" : "720x480");
    SetFrameRate(frameRate);
    // dv50 uses 4:2:2. Plain DV uses 4:2:0 for PAL and 4:1:1 for NTSC and film.
    SetPixelFormat(Type == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    SetAudioSampleRate(48000);
    SetAudioChannels(2);
  } else {
    // ChooseNorm has already run by this point, so its errors come before this one.
    throw FFMpegException("Unknown target type");
  }
}

}  // namespace vx
