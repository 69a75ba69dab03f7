#include "profiles/OutputOptionsBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "profiles/FrameGeometry.h"
#include "profiles/SettingItems.h"
#include "profiles/Text.h"

namespace vx {

namespace {

// The list number scaled from kilo to units by appending "000", so that an
// empty number gives 0 rather than an error.
std::int32_t KiloNumber(std::string_view text) { return ToInt32(std::string(ListNumber(text)) + "000"); }

bool IsAudioOnly(std::string_view currentExtension) {
  const std::string lower = LowerCase(currentExtension);
  return std::find(AudioOnlyExtensions.begin(), AudioOnlyExtensions.end(), lower) != AudioOnlyExtensions.end();
}

// Steps shared by all translations.
void FillVideo(const TListTexts& texts, TOutputOptions& options) {
  options.VideoBitrate = KiloNumber(texts.VideoBitrate);
  options.VideoCodec = VideoCodecToEngine(texts.VideoCodec);
  options.FrameSize = FrameSizeToEngine(texts.VideoSize);
  options.FrameRate = FrameRateToEngine(texts.VideoFramerate);
  // libx264 keeps a 10-bit or 4:2:2 source as it is (High 10, High 4:2:2),
  // which the players and devices of these formats do not play: their H.264
  // is 8-bit 4:2:0. Set here, not in the engine, so that a conversion that
  // names libx264 itself keeps the source's pixels.
  if (options.VideoCodec == "libx264") options.ExtOptions += "pix_fmt=yuv420p\n";
}

void GenericTranslation(const TListTexts& texts, std::string_view currentExtension, TOutputOptions& options) {
  FillVideo(texts, options);
  options.AudioBitrate = texts.AudioBitrate.find("Kbps") != std::string::npos ? KiloNumber(texts.AudioBitrate) :
                                                                                ToInt32(ListNumber(texts.AudioBitrate));
  options.AudioSampleRate = ToInt32(ListNumber(texts.SamplingRate));
  options.AudioCodec = AudioCodecToEngine(texts.AudioCodec);
  options.AudioChannels = texts.AudioChannels == "Stereo" ? 2 : 1;
  // Phones that play 3GP and 3G2 files expect mono sound.
  if (currentExtension == "3GP" || currentExtension == "3G2") options.AudioChannels = 1;
  if (IsAudioOnly(currentExtension)) options.VideoDisable = true;
}

void MobileTranslation(const TListTexts& texts, TOutputOptions& options) {
  FillVideo(texts, options);
  options.AudioBitrate = ToInt32(ListNumber(texts.AudioBitrate));  // items are in bits per second
  options.AudioSampleRate = ToInt32(ListNumber(texts.SamplingRate));
  options.AudioCodec = "libamr_nb";  // whatever the codec list shows
  options.AudioChannels = 1;
}

void PortableTranslation(const TListTexts& texts, TOutputOptions& options) {
  FillVideo(texts, options);
  options.AudioBitrate = KiloNumber(texts.AudioBitrate);
  options.AudioSampleRate = ToInt32(ListNumber(texts.SamplingRate));
  options.AudioCodec = "libfaac";
  // AudioChannels stays unset: the engine keeps the source's channel count.
}

// clang-format off
// The constant-quality value of each level per encoder. The scales differ,
// so each level gives every encoder the value at which its pictures keep
// about the same likeness to the source (luma SSIM on a 720p clip, within
// 0.001 at each level; bench/README.md). The newer encoders reach it in
// fewer bytes.
struct TQualityRow {
  std::string_view Level;
  int X264, X265, Vp9, SvtAv1;
};
constexpr TQualityRow QualityTable[] = {
    // level         x264  x265  vp9  svt-av1
    {"Best",         23,   22,   24,  26},
    {"High",         25,   25,   30,  32},
    {"Standard",     27,   28,   34,  37},
    {"Small File",   30,   32,   40,  44},
};
// clang-format on

// Encoder settings of today's formats that hold whatever the level: speed
// presets that keep a 2-core machine practical (bench/README.md) and the
// pixel formats each one writes.
struct TEncoderSettings {
  std::string_view Codec;     // engine encoder name
  std::string_view ListText;  // the video codec list's item
  std::string_view Fixed;     // option lines, each ending in "\n"
};
constexpr TEncoderSettings EncoderSettings[] = {
    // libx264 also takes 10-bit and 4:4:4 pictures, which most players do
    // not play: the High profile at 8-bit 4:2:0.
    {"libx264", "H264", "vopt=profile=high\npix_fmt=yuv420p\n"},
    {"libx265", "H265", "vopt=preset=fast\npix_fmts=yuv420p,yuv420p10le\n"},
    {"libvpx-vp9", "VP9", "vopt=row-mt=1\nvopt=deadline=good\nvopt=cpu-used=5\npix_fmts=yuv420p,yuv420p10le\n"},
    {"libsvtav1", "AV1", "vopt=preset=9\npix_fmts=yuv420p,yuv420p10le\n"},
    {"copy", "Copy", ""},
};

const TEncoderSettings* EncoderForListText(std::string_view text) {
  for (const TEncoderSettings& encoder : EncoderSettings)
    if (encoder.ListText == text) return &encoder;
  return nullptr;
}

std::string ModernAudioCodec(std::string_view text) {
  if (text == "opus") return "libopus";
  return std::string(text);  // "aac", "flac", "ac3", "copy": the engine's names
}

bool IsQualityLevel(std::string_view text) {
  return std::find(QualityLevels.begin(), QualityLevels.end(), text) != QualityLevels.end();
}

void ModernTranslation(TOutputProfile profile, const TListTexts& texts, TOutputOptions& options) {
  std::string lines;
  if (const TEncoderSettings* encoder = EncoderForListText(texts.VideoCodec)) {
    options.VideoCodec = std::string(encoder->Codec);
    lines += encoder->Fixed;
    if (IsQualityLevel(texts.VideoBitrate)) {
      for (const std::string& option : QualityLevelOptions(encoder->Codec, texts.VideoBitrate))
        lines += "vopt=" + option + "\n";
    } else if (!texts.VideoBitrate.empty()) {
      options.VideoBitrate = KiloNumber(texts.VideoBitrate);
    }
    options.FrameSize = FrameSizeToEngine(texts.VideoSize);
    options.FrameRate = FrameRateToEngine(texts.VideoFramerate);
  } else {
    options.VideoDisable = true;
  }
  // Phones and Apple players open H.265 in MP4 only under this tag.
  if (profile == opMp4Hevc) options.VideoTag = "hvc1";
  // The index at the front, so that players start before the whole file is read.
  if (ProfileExtension(profile) == "MP4") lines += "muxopt=movflags=+faststart\n";
  if (profile == opMkvCopy) lines += "scodec=copy\n";
  // Every audio track with its language, the subtitles in a form the
  // container holds, and the chapters; the described formats keep one stream
  // of each kind.
  if (KeepsAllStreams(profile)) lines += "map_all_audio=1\nmap_subtitles=1\nmap_chapters=1\n";

  options.AudioCodec = ModernAudioCodec(texts.AudioCodec);
  if (!texts.AudioBitrate.empty()) options.AudioBitrate = KiloNumber(texts.AudioBitrate);
  if (!texts.SamplingRate.empty() && texts.SamplingRate != "Original")
    options.AudioSampleRate = ToInt32(ListNumber(texts.SamplingRate));
  // Copied sound keeps its channels.
  if (options.AudioCodec != "copy") options.AudioChannels = texts.AudioChannels == "Mono" ? 1 : 2;
  options.ExtOptions += lines;
}

}  // namespace

std::vector<std::string> QualityLevelOptions(std::string_view engineCodec, std::string_view level) {
  for (const TQualityRow& row : QualityTable) {
    if (row.Level != level) continue;
    // Constant quality needs the bit rate target off: the encoders' default
    // of 200 kbps would otherwise steer some of them.
    if (engineCodec == "libx264") return {"crf=" + std::to_string(row.X264), "b=0"};
    if (engineCodec == "libx265") return {"crf=" + std::to_string(row.X265), "b=0"};
    if (engineCodec == "libvpx-vp9") return {"crf=" + std::to_string(row.Vp9), "b=0"};
    if (engineCodec == "libsvtav1") return {"crf=" + std::to_string(row.SvtAv1), "b=0"};
  }
  return {};
}

std::string_view FixedEncoderOptions(std::string_view engineCodec) {
  for (const TEncoderSettings& encoder : EncoderSettings)
    if (encoder.Codec == engineCodec) return encoder.Fixed;
  return {};
}

void FitVolumeToCopiedAudio(TOutputOptions& options) {
  if (options.AudioCodec != "copy") return;
  // The slider's 100 % is 255; the engine's own "unchanged" is 256.
  if (options.AudioVolume < 0 || options.AudioVolume == 255 || options.AudioVolume == 256) {
    options.AudioVolume = -1;
    return;
  }
  options.AudioCodec = "flac";
}

void FitFrameSizeToShape(TOutputOptions& options, double displayAspect) {
  const auto size = ParseFrameSize(options.FrameSize);
  if (!size || !(displayAspect > 0)) return;
  const int side = size->Height;
  const auto even = [](double length) { return std::max(2, static_cast<int>(std::lround(length / 2.0)) * 2); };
  const TFrameSize fitted = displayAspect >= 1.0 ? TFrameSize{even(side * displayAspect), side} :
                                                   TFrameSize{side, even(side / displayAspect)};
  options.FrameSize = std::to_string(fitted.Width) + "x" + std::to_string(fitted.Height);
}

TListTexts ListTexts(const TSettingLists& lists) {
  return {lists.VideoCodec.Text(), lists.VideoBitrate.Text(), lists.VideoSize.Text(),    lists.VideoFramerate.Text(),
          lists.AudioCodec.Text(), lists.AudioBitrate.Text(), lists.SamplingRate.Text(), lists.AudioChannels.Text()};
}

TTranslation TranslationFor(TOutputProfile profile) {
  switch (profile) {
    case op3gp:
    case op3g2:
      return trMobile;
    case opIPod:
    case opIPodTV:
      return trPortable;
    case opMp4H264:
    case opMp4Hevc:
    case opWebmVp9:
    case opWebmAv1:
    case opMkv:
    case opMkvCopy:
    case opFlac:
    case opOpus:
      return trModern;
    default:
      // opIPodTouch offers the lists of opIPhone and is translated alike.
      return trGeneric;
  }
}

void FillOutputOptions(TOutputProfile profile, const TListTexts& texts, std::string_view currentExtension,
                       TOutputOptions& options) {
  switch (TranslationFor(profile)) {
    case trGeneric:
      GenericTranslation(texts, currentExtension, options);
      break;
    case trMobile:
      MobileTranslation(texts, options);
      break;
    case trPortable:
      PortableTranslation(texts, options);
      break;
    case trModern:
      ModernTranslation(profile, texts, options);
      break;
  }
}

bool FillOutputOptions(std::string_view catalogueText, const TListTexts& texts, std::string_view currentExtension,
                       TOutputOptions& options) {
  const auto row = FindProfile(catalogueText);
  if (!row) return false;
  FillOutputOptions(row->Profile, texts, currentExtension, options);
  return true;
}

std::string_view ListNumber(std::string_view text) {
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return {};
  return text.substr(0, blank);
}

std::int32_t ToInt32(std::string_view text) {
  std::int32_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc() || end != last) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

std::string SizeToEngine(std::string_view text) {
  std::string size(text.substr(0, text.find('(')));
  size.erase(std::remove(size.begin(), size.end(), ' '), size.end());
  return size;
}

std::string FrameSizeToEngine(std::string_view text) {
  if (text == "Original Video Size" || text == "Original" || text == "Auto") return {};
  return SizeToEngine(text);
}

std::string FrameRateToEngine(std::string_view text) {
  std::string_view rate = Trim(text.substr(0, text.find('[')));
  if (rate.empty() || rate == "Auto" || rate == "Original") return {};
  rate = Trim(rate.substr(0, rate.find(' ')));  // drops the unit
  struct TNtscRate {
    std::string_view Shown;
    std::string_view Exact;
  };
  static constexpr TNtscRate NtscRates[] = {
      {"29.97", "30000/1001"},  {"23.976", "24000/1001"}, {"23.975", "24000/1001"},
      {"14.985", "15000/1001"}, {"59.94", "60000/1001"},
  };
  for (const TNtscRate& ntsc : NtscRates) {
    if (rate == ntsc.Shown) return std::string(ntsc.Exact);
  }
  const auto point = rate.find('.');
  if (point != std::string_view::npos && point > 0 &&
      rate.find_first_not_of('0', point + 1) == std::string_view::npos) {
    return std::string(rate.substr(0, point));
  }
  return std::string(rate);
}

std::string VideoCodecToEngine(std::string_view text) {
  std::string codec = LowerCase(text);
  if (codec == "h264") return "libx264";
  if (codec == "xvid") return "libxvid";
  return codec;
}

std::string AudioCodecToEngine(std::string_view text) {
  std::string codec = LowerCase(text);
  if (codec == "aac" || codec == "mpeg4aac") return "libfaac";
  if (codec == "mp3") return "libmp3lame";
  if (codec == "amr_nb") return "libamr_nb";
  return codec;
}

}  // namespace vx
