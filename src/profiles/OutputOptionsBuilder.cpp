#include "profiles/OutputOptionsBuilder.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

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

}  // namespace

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
  if (text == "Original Video Size" || text == "Auto") return {};
  return SizeToEngine(text);
}

std::string FrameRateToEngine(std::string_view text) {
  std::string_view rate = Trim(text.substr(0, text.find('[')));
  if (rate.empty() || rate == "Auto") return {};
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
