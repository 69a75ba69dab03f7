// The option text parser and the option table: every option name the engine
// knows, the kind of value it takes and the field or handler it feeds.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "binding/FormatText.h"
#include "engine/FFmpeg.h"

namespace vx {

namespace {

// The unsigned cast keeps bytes at or above 0x80, such as UTF-8 parts, from counting as blanks.
// NUL and all control characters up to the space do count.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBlanksAndControls(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  // An all-blank text yields an empty string, since begin meets end.
  return text.substr(begin, end - begin);
}

// Whole-text decimal integer, optional sign; nothing else around it.
template <typename T>
bool ParseWholeInteger(const std::string& value, T& out) {
  std::string_view digits(value);
  // from_chars does not accept '+', so one '+' is removed here and a second one is refused. "+42"
  // gives 42, while "++42" fails. A '-' is left for from_chars to read.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // Leading spaces, trailing text and out-of-range values all fail. For example " 7", "7x" and
  // "99999999999" into an int each return false.
  return error == std::errc() && end == digits.data() + digits.size();
}

// The folder of the running program with a trailing "/", or "" when unknown.
std::string ProgramFolder() {
  std::error_code error;
  // The path is read from the Linux /proc link. When that fails, the empty result makes vstats
  // names relative to the working directory.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().string() + "/";
}

std::string LocalTimeHhNnSs() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a local tm instead of shared storage. At 09:05:07 the result is "090507".
  localtime_r(&now, &local);
  return FormatText("%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

void AddPrivateOption(TPrivateOptions& options, const std::string& Option, const std::string& Value) {
  // The split is at the first '=', so the value may itself contain '='. The name is trimmed but
  // the value is not: "crf = 23" gives name "crf" and value " 23".
  const std::size_t equals = Value.find('=');
  const std::string name = TrimBlanksAndControls(Value.substr(0, equals));
  if (equals == std::string::npos || name.empty())
    throw FFMpegException(FormatText("Option %s needs a name=value pair, not '%s'", Option.c_str(), Value.c_str()));
  // A later value of the same name replaces the earlier one, as on a command line.
  const std::string value = Value.substr(equals + 1);
  // A repeated name keeps its first position in the list and takes only the new value.
  for (auto& [known, stored] : options)
    if (known == name) {
      stored = value;
      return;
    }
  options.emplace_back(name, value);
}

std::vector<TOptionLine> SplitOptionText(const std::string& Text) {
  std::string text;
  // The whole text is trimmed once, so a trailing line break adds no empty last line. Blanks
  // inside a line are kept.
  const std::string trimmed = TrimBlanksAndControls(Text);
  text.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // Both CR LF and a lone CR become one LF. "ss=10\r\nvn" becomes two lines.
    if (trimmed[i] == '\r') {
      text += '\n';
      if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
    } else {
      text += trimmed[i];
    }
  }
  std::vector<TOptionLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    // A line without '=' becomes a name with an empty value; that is how switches such as "vn"
    // arrive. An empty inner line gives an entry whose name is empty.
    if (equals == std::string::npos)
      lines.push_back({line, {}});
    else
      lines.push_back({line.substr(0, equals), line.substr(equals + 1)});
    // After the last line, end equals the text size, so start moves past it and the loop stops.
    start = end + 1;
  }
  return lines;
}

int OptionToInt(const std::string& Value) {
  int result = 0;
  // Any text ParseWholeInteger refuses, empty text included, becomes an EConvertError naming the
  // value.
  if (!ParseWholeInteger(Value, result))
    throw EConvertError(FormatText("'%s' is not a valid integer value", Value.c_str()));
  return result;
}

int64_t OptionToInt64(const std::string& Value) {
  int64_t result = 0;
  if (!ParseWholeInteger(Value, result))
    throw EConvertError(FormatText("'%s' is not a valid integer value", Value.c_str()));
  return result;
}

float OptionToFloat(const std::string& Value) {
  std::string_view text(Value);
  // As in ParseWholeInteger, one leading '+' is removed because from_chars does not accept it.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The value is parsed as a double and then refused if it lies beyond float's finite range.
  // "1e39" is refused rather than turned into infinity.
  if (text.empty() || text.front() == '+' || error != std::errc() || end != text.data() + text.size() ||
      result > std::numeric_limits<float>::max() || result < -std::numeric_limits<float>::max())
    throw EConvertError(FormatText("'%s' is not a valid floating point value", Value.c_str()));
  return static_cast<float>(result);
}

namespace {

// An on/off option: "1" switches it on, "0" off; any other value is refused.
bool OptionToSwitch(const std::string& name, const std::string& value) {
  // An empty value fails in OptionToInt with the integer message, not with the 0-or-1 message
  // below.
  const int number = OptionToInt(value);
  if (number != 0 && number != 1)
    throw FFMpegException(FormatText("Option '%s' takes 0 or 1, not '%s'", name.c_str(), value.c_str()));
  return number == 1;
}

// The option table, by the part of the state an option sets. Each handler
// gets the task, the option's name and its value.
using TOptionHandler = void (*)(TCustomFFmpeg& self, const std::string& name, const std::string& value);
using TOptionTable = std::unordered_map<std::string_view, TOptionHandler>;
using TTimeKind = TCustomFFmpeg::TTimeKind;

}  // namespace

// A member of the task, so that the handlers reach the operations options
// trigger (new streams, frame hooks).
struct TCustomFFmpeg::TOptionTableBuilder {
  static void AddFileOptions(TOptionTable& t);
  static void AddVideoOptions(TOptionTable& t);
  static void AddAudioAndSubtitleOptions(TOptionTable& t);
  static void AddOtherOptions(TOptionTable& t);
};

void TCustomFFmpeg::TOptionTableBuilder::AddFileOptions(TOptionTable& t) {
  // Files, times and metadata.
  t["f"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetFormat(v); };
  t["map"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.AddStreamMap(v); };
  t["map_meta_data"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.AddMetaDataMap(v); };
  t["map_chapters"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    s.options_.Output.MapChapters = OptionToSwitch(n, v);
  };
  t["copy_metadata"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    // An empty value counts as on, and any nonzero integer does too. Text that is not an integer
    // throws.
    s.options_.Output.CopyMetadata = v.empty() || OptionToInt(v) != 0;
  };
  t["t"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    // The parsed time is divided by 1000 with truncation before SetRecordingTime. By contrast,
    // "ss" and "itsoffset" store the parsed value unchanged in their µs fields.
    s.SetRecordingTime(s.ParseTimeOption(n, v, TTimeKind::tkDuration) / 1000);
  };
  t["fs"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Limits.LimitFileSize = OptionToInt64(v);
  };
  t["ss"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    s.options_.Input.StartTime = s.ParseTimeOption(n, v, TTimeKind::tkDuration);
  };
  t["itsoffset"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    s.options_.Input.InputTsOffsetOption = s.ParseTimeOption(n, v, TTimeKind::tkDuration);
  };
  t["itsscale"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetInputTsScale(v); };
  t["title"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetTitle(v); };
  t["author"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAuthor(v); };
  t["copyright"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetCopyright(v); };
  t["comment"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetComment(v); };
  t["genre"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetGenre(v); };
  t["album"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAlbum(v); };
  t["timestamp"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    const int64_t us = s.ParseTimeOption(n, v, TTimeKind::tkDate);
    // Rounded to the nearest second, halves away from zero.
    s.SetRecordTimestamp(us >= 0 ? (us + 500000) / 1000000 : -((-us + 500000) / 1000000));
  };
  t["target"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetTarget(v); };
  t["programid"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Input.ProgramId = OptionToInt(v);
  };
  // Switches like this one ignore their value: even "loop_input=0" turns the option on.
  t["loop_input"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Input.LoopInput = 1; };
  t["loop_output"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Output.LoopOutput = OptionToInt(v);
  };
  // Like the other value-less switches, any value, "0" included, sets the flag.
  t["re"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Input.RateEmu = 1; };
  t["copyts"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.SetCopyTs(true); };
  t["shortest"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Limits.Shortest = 1; };
  t["isync"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Limits.InputSync = true; };
  t["muxdelay"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Output.MuxMaxDelay = OptionToFloat(v);
  };
  t["muxpreload"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Output.MuxPreload = OptionToFloat(v);
  };
  t["dts_delta_threshold"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Limits.DtsDeltaThreshold = OptionToFloat(v);
  };
  t["vsync"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.VideoSyncMethod = OptionToInt(v);
  };
  t["async"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Audio.AudioSyncMethod = OptionToInt(v);
  };
  t["adrift_threshold"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Audio.AudioDriftThreshold = OptionToFloat(v);
  };
  t["v"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetVerbosity(OptionToInt(v)); };
  t["dump"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Limits.PacketDump = 1; };
  t["hex"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Limits.HexDump = 1; };
  t["vstats"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) {
    // The value is ignored. With the program in "/opt/app/" at 14:03:09 the name is
    // "/opt/app/vstats_140309.log", so two uses in the same second give the same name.
    s.options_.Video.VStatsFileName = FormatText("%svstats_%s.log", ProgramFolder().c_str(), LocalTimeHhNnSs().c_str());
  };
  t["vstats_file"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.VStatsFileName = v;
  };
  t["dframes"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    // Index 2 is data in the video, audio, data, subtitle order of MaxFrames.
    s.options_.Limits.MaxFrames[2] = OptionToInt(v);
  };
}

void TCustomFFmpeg::TOptionTableBuilder::AddVideoOptions(TOptionTable& t) {
  // Video.
  t["vcodec"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetVideoCodec(v); };
  t["b"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) { s.SetBitRate(n, v); };
  // "vb" copies the "b" handler set just above. SetBitRate receives the name, so it can still tell
  // which of the two was used.
  t["vb"] = t["b"];
  t["r"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetFrameRate(v); };
  t["s"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetFrameSize(v); };
  t["aspect"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAspectRatio(v); };
  t["pix_fmt"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetPixelFormat(v); };
  t["pix_fmts"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetPixelFormatChoices(v); };
  t["croptop"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetCropTop(OptionToInt(v)); };
  t["cropbottom"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetCropBottom(OptionToInt(v)); };
  t["cropleft"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetCropLeft(OptionToInt(v)); };
  t["cropright"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetCropRight(OptionToInt(v)); };
  t["padtop"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetPadTop(OptionToInt(v)); };
  t["padbottom"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetPadBottom(OptionToInt(v)); };
  t["padleft"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetPadLeft(OptionToInt(v)); };
  t["padright"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetPadRight(OptionToInt(v)); };
  t["padcolor"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    // The value is parsed as a signed int and then cast. "-1" becomes 0xFFFFFFFF, and values above
    // INT_MAX are refused by the parse.
    s.SetPadColor(static_cast<uint32_t>(OptionToInt(v)));
  };
  t["vframes"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Limits.MaxFrames[0] = OptionToInt(v);
  };
  t["qscale"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetQScale(OptionToFloat(v)); };
  t["sameq"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Video.SameQuality = 1; };
  t["intra"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Video.IntraOnly = 1; };
  t["vn"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.SetVideoDisable(true); };
  t["vdt"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.VideoDiscard = OptionToInt(v);
  };
  t["rc_override"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.VideoRcOverride = v;
  };
  t["me_threshold"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.MeThreshold = OptionToInt(v);
  };
  t["pass"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    const int pass = OptionToInt(v);
    // Only 1 or 2 pass this check, so the default 0 cannot be set back through this option.
    if (pass != 1 && pass != 2) throw FFMpegException("pass number can be only 1 or 2");
    s.options_.Video.Pass = pass;
  };
  t["passlogfile"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.PassLogFile = v;
  };
  t["deinterlace"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Video.Deinterlace = 1; };
  t["auto_deinterlace"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.AutoDeinterlace = v.empty() || OptionToInt(v) != 0;
  };
  t["psnr"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Video.DoPsnr = 1; };
  t["vhook"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.AddFrameHook(v); };
  t["intra_matrix"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetIntraMatrix(v); };
  t["inter_matrix"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetInterMatrix(v); };
  t["top"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.TopFieldFirst = OptionToInt(v);
  };
  t["dc"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.IntraDcPrecision = OptionToInt(v);
  };
  t["vtag"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetVideoTag(v); };
  t["qphist"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.options_.Video.QpHistogram = 1; };
  t["vglobal"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Video.VideoGlobalHeader = OptionToInt(v);
  };
  t["vc"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Input.VideoChannel = OptionToInt(v);
  };
  t["tvstd"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.options_.Input.VideoStandard = v; };
  t["newvideo"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) {
    // The new stream goes to the last output set up so far; with no output yet, the option throws.
    if (s.options_.Output.OutputFileCount <= 0) throw FFMpegException("At least one output file must be specified");
    s.NewVideoStream(s.options_.Output.OutputFileCount - 1);
  };
}

void TCustomFFmpeg::TOptionTableBuilder::AddAudioAndSubtitleOptions(TOptionTable& t) {
  // Audio and subtitles.
  t["acodec"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAudioCodec(v); };
  // This handler matches "b" and "vb"; the name passed to SetBitRate is what sets the two apart.
  t["ab"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) { s.SetBitRate(n, v); };
  t["aframes"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Limits.MaxFrames[1] = OptionToInt(v);
  };
  t["aq"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Audio.AudioQScale = OptionToFloat(v);
  };
  t["ar"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAudioSampleRate(OptionToInt(v)); };
  t["ac"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAudioChannels(OptionToInt(v)); };
  t["an"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.SetAudioDisable(true); };
  t["atag"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAudioTag(v); };
  t["vol"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) {
    s.options_.Audio.AudioVolume = OptionToInt(v);
  };
  t["af"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAudioFilter(v); };
  t["alang"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetAudioLanguage(v); };
  t["newaudio"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) {
    // Like "newvideo", this acts on the last output set up so far and fails before there is any
    // output.
    if (s.options_.Output.OutputFileCount <= 0) throw FFMpegException("At least one output file must be specified");
    s.NewAudioStream(s.options_.Output.OutputFileCount - 1);
  };
  t["map_all_audio"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    s.options_.Audio.MapAllAudio = OptionToSwitch(n, v);
  };
  t["map_subtitles"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    s.options_.Subtitle.MapSubtitles = OptionToSwitch(n, v);
  };
  t["scodec"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetSubtitleCodec(v); };
  t["sn"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) { s.SetSubtitleDisable(true); };
  t["slang"] = [](TCustomFFmpeg& s, const std::string&, const std::string& v) { s.SetSubtitleLanguage(v); };
  t["newsubtitle"] = [](TCustomFFmpeg& s, const std::string&, const std::string&) {
    if (s.options_.Output.OutputFileCount <= 0) throw FFMpegException("At least one output file must be specified");
    s.NewSubtitleStream(s.options_.Output.OutputFileCount - 1);
  };
}

void TCustomFFmpeg::TOptionTableBuilder::AddOtherOptions(TOptionTable& t) {
  // Private options of the encoders and muxers, as "name=value".
  t["vopt"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    // The holders' arrays are indexed by the AVMEDIA_TYPE_* values, which are video 0, audio 1 and
    // subtitle 3.
    AddPrivateOption(s.options_.Holders.EncoderPrivateOptions[AVMEDIA_TYPE_VIDEO], n, v);
  };
  t["aopt"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    AddPrivateOption(s.options_.Holders.EncoderPrivateOptions[AVMEDIA_TYPE_AUDIO], n, v);
  };
  t["sopt"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    AddPrivateOption(s.options_.Holders.EncoderPrivateOptions[AVMEDIA_TYPE_SUBTITLE], n, v);
  };
  t["muxopt"] = [](TCustomFFmpeg& s, const std::string& n, const std::string& v) {
    // Muxer options sit in one list of their own, because every output file has exactly one muxer.
    AddPrivateOption(s.options_.Holders.MuxerPrivateOptions, n, v);
  };
  // Not implemented: the task's set-up fails.
  for (const char* name : {"threads", "absf", "vbsf", "sbsf"})
    t[name] = [](TCustomFFmpeg&, const std::string& n, const std::string&) {
      // The value is never looked at, so any use of these names throws.
      throw FFMpegException("TODO: option - " + n);
    };
  // Accepted and ignored: file names never come as options and outputs are
  // always overwritten.
  for (const char* name : {"L", "h", "version", "formats", "i", "y", "benchmark", "apre", "vpre", "spre"})
    t[name] = [](TCustomFFmpeg& s, const std::string& n, const std::string&) {
      // The value is ignored; only an info line in the log records the option.
      s.Log(elInfo, "Do nothing: option - " + n);
    };
}

void TCustomFFmpeg::SetOptionText(const std::string& Text) {
  // Lines are applied in order. When one throws, the lines after it are skipped and the lines
  // before it stay applied.
  for (const TOptionLine& line : SplitOptionText(Text)) SetOption(line.Name, line.Value);
}

void TCustomFFmpeg::SetOption(const std::string& Name, const std::string& Value) {
  // Built once; read-only afterwards, so tasks on several threads may share it.
  static const TOptionTable table = [] {
    TOptionTable t;
    TOptionTableBuilder::AddFileOptions(t);
    TOptionTableBuilder::AddVideoOptions(t);
    TOptionTableBuilder::AddAudioAndSubtitleOptions(t);
    TOptionTableBuilder::AddOtherOptions(t);
    return t;
  }();

  // The lookup is exact and case-sensitive. Names not in the table, an empty name included, go to
  // SetCodecOption.
  const auto entry = table.find(Name);
  if (entry != table.end())
    entry->second(*this, Name, Value);
  else
    SetCodecOption(Name, Value);
}

}  // namespace vx
