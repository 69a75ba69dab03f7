// The option value handlers: each validates one option value, stores it in the
// option state and fails with its fixed message.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "binding/CodecLibraries.h"
#include "binding/FormatText.h"
#include "engine/FFmpeg.h"

namespace vx {

namespace {

// Strips every byte at or below the space character from both ends, so tabs, line breaks and other
// control bytes go too; text made only of such bytes becomes empty.
std::string TrimBlanks(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// Option names that today's libraries spell differently.
std::string LibraryOptionName(const std::string& name) {
  // The profiles' "gop" is stored as the library's "g"; every other name passes unchanged.
  if (name == "gop") return "g";
  return name;
}

// The media types an option serves. Today's libraries let "b", "maxrate" and
// "minrate" serve audio as well; a video bit rate must not reach the audio
// encoders ("ab" is the audio one), so they stay video options here.
int OptionFlags(const AVOption* option) {
  // Only these three rate options lose the audio flag; every other option keeps the flags the
  // library gives it.
  const std::string_view name(option->name);
  if (name == "b" || name == "maxrate" || name == "minrate") return option->flags & ~AV_OPT_FLAG_AUDIO_PARAM;
  return option->flags;
}

// Stores name=value in one library context; the option's descriptor or null.
const AVOption* SetOn(void* context, const std::string& name, const std::string& value) {
  // Null when the context is missing, when the library has no option of that name, or when
  // av_opt_set refuses the value, so a caller can try the next context on null.
  if (!context) return nullptr;
  const AVOption* option = ff::av_opt_find(context, name.c_str(), nullptr, 0, 0);
  if (!option) return nullptr;
  return ff::av_opt_set(context, name.c_str(), value.c_str(), 0) >= 0 ? option : nullptr;
}

// A decimal integer (or 0x hexadecimal, or 0 octal) at p; p moves past it.
int ReadInteger(const char*& p) {
  char* end = nullptr;
  // Base 0 lets strtol read "0x10" as 16 and "010" as 8; with no digits at all it returns 0 and
  // leaves end at p, so p does not move.
  const long value = std::strtol(p, &end, 0);
  p = end;
  // Values beyond the int range are clamped rather than wrapped, e.g. "99999999999" gives INT_MAX.
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// Skips one character unless the text has ended.
void SkipOne(const char*& p) {
  // Stops at the terminating zero, so a text that ended early is not read past.
  if (*p) ++p;
}

// The whole text as an integer, or 0 when it is none.
int IntegerOrZero(const std::string& text) {
  try {
    // Any conversion failure becomes 0, which the callers treat as an invalid figure.
    return OptionToInt(text);
  } catch (const EConvertError&) {
    return 0;
  }
}

}  // namespace

// ---- generic library options ------------------------------------------------

bool TCustomFFmpeg::SetCodecOption(const std::string& Name, const std::string& Value) {
  const std::string value = TrimBlanks(Value);
  // Name and value are compared trimmed; an empty one, or no video codec holder, stores nothing
  // and returns false.
  if (TrimBlanks(Name).empty() || value.empty() || !options_.Holders.CodecOptionHolders[0]) return false;
  const std::string name = LibraryOptionName(TrimBlanks(Name));

  // Every holder whose media type the option serves takes it.
  static constexpr int kTypeMasks[MEDIA_TYPE_COUNT] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                                       AV_OPT_FLAG_SUBTITLE_PARAM, 0};
  const AVOption* stored = nullptr;
  // The descriptor is always looked up on the video holder and set on the holder of each type
  // whose mask it carries; a mask of 0 matches any option, so the holders of the two unmasked
  // types take every option found, and stored keeps the outcome of the last set.
  for (int type = 0; type < MEDIA_TYPE_COUNT; ++type) {
    const AVOption* option = ff::av_opt_find(options_.Holders.CodecOptionHolders[0].get(), name.c_str(), nullptr, 0, 0);
    if (!option || (OptionFlags(option) & kTypeMasks[type]) != kTypeMasks[type]) continue;
    stored = ff::av_opt_set(options_.Holders.CodecOptionHolders[type].get(), name.c_str(), value.c_str(), 0) >= 0 ?
                 option :
                 nullptr;
  }
  // An option the codec holders did not take is tried on the format holder, then on the scaler
  // context, in that order; the first that takes the value ends the search.
  if (!stored) stored = SetOn(options_.Holders.FormatOptionHolder.get(), name, value);
  if (!stored) stored = SetOn(options_.Holders.ScalerOptionContext.get(), name, value);
  // A last try for prefixed names: "ab" or "vb" becomes "b" on the audio or video holder, and an
  // "s" name goes to the subtitle holder; a one-letter name or another first letter is not
  // retried.
  if (!stored && name.size() > 1) {
    const int holder = name[0] == 'a' ? 1 : name[0] == 'v' ? 0 : name[0] == 's' ? 3 : -1;
    if (holder >= 0) stored = SetOn(options_.Holders.CodecOptionHolders[holder].get(), name.substr(1), value);
  }
  if (!stored) return false;

  // The descriptor's own name is recorded, so "ab" is remembered as "b"; a name set twice is
  // recorded twice, and ApplyStoredOptions then copies it twice with the holder's latest value.
  options_.Holders.OptionNames.emplace_back(stored->name);
  // A nonzero debug option on the video holder or on the format holder raises both the library's
  // log level and the engine's verbosity to debug.
  if (options_.Holders.CodecOptionHolders[0]->debug != 0 ||
      (options_.Holders.FormatOptionHolder && options_.Holders.FormatOptionHolder->debug != 0)) {
    SetLibraryLogLevel(elDebug);
    options_.Limits.Verbosity = elDebug;
  }
  return true;
}

bool TCustomFFmpeg::SetCodecOption(const std::string& Name, int64_t Value) {
  // The number goes through the same lookup as its decimal text.
  return SetCodecOption(Name, std::to_string(Value));
}

// Copies every recorded option from Holder to Target, but only where the option's flags, after
// OptionFlags, include all of Flags; a missing Target or Holder copies nothing.
void TCustomFFmpeg::ApplyStoredOptions(void* Target, void* Holder, int Flags) const {
  if (!Target || !Holder) return;
  for (const std::string& name : options_.Holders.OptionNames) {
    const AVOption* option = ff::av_opt_find(Holder, name.c_str(), nullptr, 0, 0);
    if (!option || (OptionFlags(option) & Flags) != Flags) continue;
    uint8_t* text = nullptr;
    // The value is read back as text so that one path serves every option type; av_free accepts a
    // null pointer, so a failed read frees nothing.
    if (ff::av_opt_get(Holder, name.c_str(), 0, &text) >= 0 && text)
      ff::av_opt_set(Target, name.c_str(), reinterpret_cast<const char*>(text), 0);
    ff::av_free(text);
  }
}

// The profiles name some encoders by their old names; today's library has
// them under new ones ("vorbis" is the library's own, experimental one).
static const AVCodec* FindEncoderByName(const std::string& Name) {
  // "libfaac", for one, is looked up as "aac"; when the mapped name is not in the library, the
  // profile's name is tried as given.
  std::string library = Name;
  if (Name == "libfaac")
    library = "aac";
  else if (Name == "libamr_nb")
    library = "libopencore_amrnb";
  else if (Name == "vorbis")
    library = "libvorbis";
  const AVCodec* codec = ff::avcodec_find_encoder_by_name(library.c_str());
  if (!codec && library != Name) codec = ff::avcodec_find_encoder_by_name(Name.c_str());
  return codec;
}

// The encoder a stream uses: the one named (so "libxvid" is not replaced by
// the library's first MPEG-4 encoder), else the first for the codec id.
const AVCodec* TCustomFFmpeg::FindEncoder(AVCodecID Id, const std::string& Name) const {
  // A named encoder is used only when it encodes Id; otherwise, or with no name, the library's
  // first encoder for Id, and null for AV_CODEC_ID_NONE.
  if (!Name.empty())
    if (const AVCodec* named = FindEncoderByName(Name); named && named->id == Id) return named;
  return Id == AV_CODEC_ID_NONE ? nullptr : ff::avcodec_find_encoder(Id);
}

bool TCustomFFmpeg::FindCodecId(const std::string& Name, AVMediaType Type, TCodecSide Side, AVCodecID& Id) {
  const bool Encoder = Side == TCodecSide::csEncoder;
  Id = AV_CODEC_ID_NONE;
  // No name is not an error: Id stays AV_CODEC_ID_NONE and the call succeeds.
  if (Name.empty()) return true;
  const AVCodec* codec = Encoder ? FindEncoderByName(Name) : ff::avcodec_find_decoder_by_name(Name.c_str());
  const char* kind = Encoder ? "encoder" : "decoder";
  // On each failure the message goes to ErrorText and Id stays AV_CODEC_ID_NONE.
  if (!codec) {
    options_.ErrorText = FormatText("Unknown %s '%s'", kind, Name.c_str());
    return false;
  }
  // A codec of another media type, e.g. an audio encoder named for the video stream, fails with
  // its own message.
  if (codec->type != Type) {
    options_.ErrorText = FormatText("Invalid %s type '%s'", kind, Name.c_str());
    return false;
  }
  Id = codec->id;
  return true;
}

// ---- files, times, metadata -------------------------------------------------

void TCustomFFmpeg::ApplyFormatName(const std::string& Name, TFormatSide Side) {
  const bool Input = Side != TFormatSide::fsOutput;
  const bool Output = Side != TFormatSide::fsInput;
  std::string name = Name;
  // "pgmyuv" is looked up as "image2" with the PgmyuvHack flag set, and the change is logged.
  if (name == "pgmyuv") {
    options_.Input.PgmyuvHack = true;
    name = "image2";
    Log(elInfo, "pgmyuv format is deprecated, use image2");
  }
  const AVInputFormat* input = Input ? ff::av_find_input_format(name.c_str()) : nullptr;
  const AVOutputFormat* output = Output ? ff::av_guess_format(name.c_str(), nullptr, nullptr) : nullptr;
  // For both sides each lookup is stored even when it found nothing, which clears an earlier
  // format on that side; the call fails only when neither side knows the name.
  if (Input && Output) {
    options_.Input.InputFormat = input;
    options_.Output.OutputFormat = output;
    if (!input && !output) throw FFMpegException(FormatText("Unknown input or output format: %s", Name.c_str()));
  } else if (Input) {
    // Messages quote the name as given, not the one looked up.
    if (!input) throw FFMpegException(FormatText("Unknown input format: %s", Name.c_str()));
    options_.Input.InputFormat = input;
  } else {
    if (!output) throw FFMpegException(FormatText("Unknown output format: %s", Name.c_str()));
    options_.Output.OutputFormat = output;
  }
}

void TCustomFFmpeg::SetFormat(const std::string& Name) { ApplyFormatName(Name, TFormatSide::fsBoth); }

void TCustomFFmpeg::SetInputFormat(const std::string& Name) {
  // An empty name leaves the input format as it was; SetOutputFormat keeps the same rule.
  if (!Name.empty()) ApplyFormatName(Name, TFormatSide::fsInput);
}

void TCustomFFmpeg::SetOutputFormat(const std::string& Name) {
  if (!Name.empty()) ApplyFormatName(Name, TFormatSide::fsOutput);
}

void TCustomFFmpeg::AddStreamMap(const std::string& Text) {
  // The limit is checked before the text is parsed, so a full table refuses any further map.
  if (options_.Output.StreamMapCount >= MAX_STREAM_MAPS)
    throw FFMpegException(FormatText("Too many stream maps (at most %d)", MAX_STREAM_MAPS));
  TStreamMap map;
  const char* p = Text.c_str();
  // Any single character separates the numbers: "0:1" maps file 0, stream 1 and syncs it to
  // itself, while "0:1:2:0" syncs it to file 2, stream 0.
  map.FileIndex = ReadInteger(p);
  SkipOne(p);
  map.StreamIndex = ReadInteger(p);
  if (*p) {
    ++p;
    map.SyncFileIndex = ReadInteger(p);
    SkipOne(p);
    map.SyncStreamIndex = ReadInteger(p);
  } else {
    map.SyncFileIndex = map.FileIndex;
    map.SyncStreamIndex = map.StreamIndex;
  }
  options_.Output.StreamMaps[options_.Output.StreamMapCount++] = map;
}

void TCustomFFmpeg::AddMetaDataMap(const std::string& Text) {
  if (options_.Output.MetaDataMapCount >= MAX_META_DATA_MAPS)
    throw FFMpegException(FormatText("Too many meta data maps (at most %d)", MAX_META_DATA_MAPS));
  TMetaDataMap map;
  const char* p = Text.c_str();
  // "1:0" sets OutFile 1 and InFile 0; a part left out reads as 0.
  map.OutFile = ReadInteger(p);
  SkipOne(p);
  map.InFile = ReadInteger(p);
  options_.Output.MetaDataMaps[options_.Output.MetaDataMapCount++] = map;
}

void TCustomFFmpeg::SetInputTsScale(const std::string& Text) {
  const char* p = Text.c_str();
  // "1:0.5" gives stream 1 a scale of 0.5.
  const int stream = ReadInteger(p);
  SkipOne(p);
  double scale = 0;
  // Locale-independent: the user interface may run under a locale with a
  // decimal comma.
  std::from_chars(p, Text.c_str() + Text.size(), scale);
  // The indices are checked after parsing; a scale that could not be read is stored as 0.
  if (stream < 0 || stream >= MAX_STREAMS)
    throw FFMpegException(FormatText("stream index over MAX_STREAMS(%d)", MAX_STREAMS));
  // The scale belongs to the input opened next; past the last input there is none.
  if (options_.Input.InputFileCount >= MAX_FILES)
    throw FFMpegException(FormatText("input file index over MAX_FILES(%d)", MAX_FILES));
  // The row is the count of inputs opened so far, so the scale belongs to the next input.
  options_.Input.InputTsScale[options_.Input.InputFileCount][stream] = scale;
}

int64_t TCustomFFmpeg::ParseTimeOption(const std::string& Name, const std::string& Text, TTimeKind Kind) const {
  const bool duration = Kind == TTimeKind::tkDuration;
  int64_t us = 0;
  // The result is in microseconds: "00:01:30" read as a duration gives 90000000; failure throws
  // with the option's name.
  if (ff::av_parse_time(&us, Text.c_str(), duration ? 1 : 0) < 0)
    throw FFMpegException(
        FormatText("Invalid %s specification for %s: %s", duration ? "duration" : "date", Name.c_str(), Text.c_str()));
  return us;
}

void TCustomFFmpeg::SetRecordingTime(int64_t Milliseconds) {
  // Zero or less leaves both earlier limits in place.
  if (Milliseconds <= 0) return;
  // Milliseconds become microseconds, saturating at INT64_MAX instead of overflowing;
  // TotalDuration stays in milliseconds, capped at INT_MAX.
  options_.Limits.RecordingTime = Milliseconds > INT64_MAX / 1000 ? INT64_MAX : Milliseconds * 1000;
  options_.Limits.TotalDuration = static_cast<int>(std::min<int64_t>(Milliseconds, INT_MAX));
}

void TCustomFFmpeg::SetStartTime(int64_t Microseconds) {
  // A value at or below zero keeps the earlier setting; the setters below follow the same rule,
  // with ProgramId also taking 0 and the text setters ignoring empty text.
  if (Microseconds > 0) options_.Input.StartTime = Microseconds;
}
void TCustomFFmpeg::SetProgramId(int Value) {
  if (Value >= 0) options_.Input.ProgramId = Value;
}
void TCustomFFmpeg::SetMuxMaxDelay(float Seconds) {
  if (Seconds > 0) options_.Output.MuxMaxDelay = Seconds;
}
void TCustomFFmpeg::SetMuxPreload(float Seconds) {
  if (Seconds > 0) options_.Output.MuxPreload = Seconds;
}
void TCustomFFmpeg::SetTitle(const std::string& Text) {
  if (!Text.empty()) options_.Output.Title = Text;
}
void TCustomFFmpeg::SetAuthor(const std::string& Text) {
  if (!Text.empty()) options_.Output.Author = Text;
}
void TCustomFFmpeg::SetCopyright(const std::string& Text) {
  if (!Text.empty()) options_.Output.Copyright = Text;
}
void TCustomFFmpeg::SetComment(const std::string& Text) {
  if (!Text.empty()) options_.Output.Comment = Text;
}
void TCustomFFmpeg::SetAlbum(const std::string& Text) {
  if (!Text.empty()) options_.Output.Album = Text;
}
void TCustomFFmpeg::SetGenre(const std::string& Text) {
  if (!Text.empty()) options_.Output.Genre = Text;
}
void TCustomFFmpeg::SetYear(int Value) {
  if (Value > 0) options_.Output.Year = Value;
}
void TCustomFFmpeg::SetTrack(int Value) {
  if (Value > 0) options_.Output.Track = Value;
}

void TCustomFFmpeg::SetVerbosity(int Level) {
  options_.Limits.Verbosity = Level;
  SetLibraryLogLevel(Level);
}

// Unlike SetVerbosity, leaves the library's log level as it is.
void TCustomFFmpeg::SetEngineVerbosity(int Level) { options_.Limits.Verbosity = Level; }

void TCustomFFmpeg::SetRecordTimestamp(int64_t Seconds) { options_.Output.RecordTimestamp = Seconds; }
void TCustomFFmpeg::SetCopyTs(bool Value) { options_.Limits.CopyTs = Value; }
// Stored as 1 or 0; the audio and subtitle switches below do the same.
void TCustomFFmpeg::SetVideoDisable(bool Value) { options_.Video.VideoDisable = Value ? 1 : 0; }
void TCustomFFmpeg::SetAudioDisable(bool Value) { options_.Audio.AudioDisable = Value ? 1 : 0; }
void TCustomFFmpeg::SetSubtitleDisable(bool Value) { options_.Subtitle.SubtitleDisable = Value ? 1 : 0; }
// Stored as given, so an empty text clears an earlier value, unlike SetTitle and its neighbours;
// SetAudioFilter and SetSubtitleLanguage follow this rule too.
void TCustomFFmpeg::SetAudioLanguage(const std::string& Text) { options_.Audio.AudioLanguage = Text; }

void TCustomFFmpeg::SetAudioFilter(const std::string& Chain) { options_.Audio.AudioFilter = Chain; }
void TCustomFFmpeg::SetSubtitleLanguage(const std::string& Text) { options_.Subtitle.SubtitleLanguage = Text; }

// ---- video ------------------------------------------------------------------

void TCustomFFmpeg::SetBitRate(const std::string& Name, const std::string& Value) {
  // Warns only when the option was stored and a log handler is set.
  if (!SetCodecOption(Name, Value) || !OnLog) return;
  // Names beginning with 'a' read "b" back from the audio holder, all others from the video
  // holder; a stored value under 1000, e.g. "128" meant as kbit/s, draws the warning.
  AVCodecContext* holder = options_.Holders.CodecOptionHolders[!Name.empty() && Name[0] == 'a' ? 1 : 0].get();
  int64_t bitRate = 0;
  if (ff::av_opt_get_int(holder, "b", 0, &bitRate) >= 0 && bitRate < 1000)
    Log(elInfo, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TCustomFFmpeg::SetFrameRate(const std::string& Text) {
  if (Text.empty()) return;
  AVRational rate{0, 0};
  // av_parse_video_rate takes forms such as "25", "30000/1001" or "ntsc"; an empty text keeps the
  // earlier rate.
  if (ff::av_parse_video_rate(&rate, Text.c_str()) < 0) throw FFMpegException("Incorrect frame rate");
  options_.Video.FrameRate = rate;
}

void TCustomFFmpeg::SetFrameSize(const std::string& Text) {
  if (Text.empty()) return;
  int width = 0;
  int height = 0;
  // Takes forms such as "640x480" or "vga"; both dimensions must be even, so 641x480 throws.
  if (ff::av_parse_video_size(&width, &height, Text.c_str()) < 0) throw FFMpegException("Incorrect frame size");
  options_.Video.FrameWidth = width;
  options_.Video.FrameHeight = height;
  if (width % 2 != 0 || height % 2 != 0) throw FFMpegException("Frame size must be a multiple of 2");
}

void TCustomFFmpeg::SetCrop(int Pixels, int& Crop, int& Dimension, const char* Side, TCropAxis Axis) {
  // A negative count means the side is not cropped.
  if (Pixels < 0) return;
  if (Pixels % 2 != 0) throw FFMpegException(FormatText("%s crop size must be a multiple of 2", Side));
  // Each crop is checked against the size as it stands and then shrinks it: with FrameHeight 480,
  // a top crop of 16 leaves 464, and the bottom crop is then checked against 464; a crop equal to
  // or larger than what remains throws.
  if (Pixels >= Dimension)
    throw FFMpegException(FormatText(
        "%s crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.",
        Axis == TCropAxis::caVertical ? "Vertical" : "Horizontal"));
  Crop = Pixels;
  Dimension -= Pixels;
}

void TCustomFFmpeg::SetCropTop(int Pixels) {
  SetCrop(Pixels, options_.Video.CropTop, options_.Video.FrameHeight, "Top", TCropAxis::caVertical);
}
void TCustomFFmpeg::SetCropBottom(int Pixels) {
  SetCrop(Pixels, options_.Video.CropBottom, options_.Video.FrameHeight, "Bottom", TCropAxis::caVertical);
}
void TCustomFFmpeg::SetCropLeft(int Pixels) {
  SetCrop(Pixels, options_.Video.CropLeft, options_.Video.FrameWidth, "Left", TCropAxis::caHorizontal);
}
void TCustomFFmpeg::SetCropRight(int Pixels) {
  SetCrop(Pixels, options_.Video.CropRight, options_.Video.FrameWidth, "Right", TCropAxis::caHorizontal);
}

void TCustomFFmpeg::SetPad(int Pixels, int& Pad, const char* Side) {
  // A negative count means no padding on that side; an odd one throws, and the frame size is left
  // unchanged.
  if (Pixels < 0) return;
  if (Pixels % 2 != 0) throw FFMpegException(FormatText("%s pad size must be a multiple of 2", Side));
  Pad = Pixels;
}

void TCustomFFmpeg::SetPadTop(int Pixels) { SetPad(Pixels, options_.Video.PadTop, "Top"); }
void TCustomFFmpeg::SetPadBottom(int Pixels) { SetPad(Pixels, options_.Video.PadBottom, "Bottom"); }
void TCustomFFmpeg::SetPadLeft(int Pixels) { SetPad(Pixels, options_.Video.PadLeft, "Left"); }
void TCustomFFmpeg::SetPadRight(int Pixels) { SetPad(Pixels, options_.Video.PadRight, "Right"); }

void TCustomFFmpeg::SetPadColor(uint32_t Rgb) {
  // The lowest byte is red, the next green, the third blue.
  const int r = Rgb & 0xFF;
  const int g = (Rgb >> 8) & 0xFF;
  const int b = (Rgb >> 16) & 0xFF;
  // Full-range RGB to YCbCr in 10-bit fixed point.
  const int y = (307 * r + 602 * g + 117 * b + 512) >> 10;
  // The added 511 (512 for luma) rounds before the shift: white gives y 255 with u and v at 128,
  // black gives 0, 128, 128.
  const int u = ((-173 * r - 340 * g + 512 * b + 511) >> 10) + 128;
  const int v = ((512 * r - 429 * g - 84 * b + 511) >> 10) + 128;
  options_.Video.PadColor = {y, u & 0xFF, v & 0xFF};
}

void TCustomFFmpeg::SetPixelFormat(const std::string& Text) {
  if (Text == "list") {
    // A heading and the first 39 formats, as the format table lists them.
    for (int format = -1; format < 39; ++format) {
      char line[128] = {};
      // Format -1 is AV_PIX_FMT_NONE, the value for which av_get_pix_fmt_string writes the heading
      // instead of a format.
      ff::av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(format));
      Log(elInfo, TrimBlanks(line));
    }
    return;
  }
  // An unknown name is stored as AV_PIX_FMT_NONE without an error.
  options_.Video.FramePixFmt = ff::av_get_pix_fmt(Text.c_str());
}

void TCustomFFmpeg::SetPixelFormatChoices(const std::string& Text) {
  std::vector<AVPixelFormat> choices;
  std::size_t start = 0;
  // Splits at commas and trims each piece; empty pieces are skipped, so "yuv420p, ,nv12" gives two
  // choices and an empty text clears the list; running while start <= size reads the piece after
  // the last comma.
  while (start <= Text.size()) {
    std::size_t end = Text.find(',', start);
    if (end == std::string::npos) end = Text.size();
    const std::string name = TrimBlanks(Text.substr(start, end - start));
    if (!name.empty()) {
      const AVPixelFormat format = ff::av_get_pix_fmt(name.c_str());
      // An unknown name throws before anything is stored, so the earlier choices stay.
      if (format == AV_PIX_FMT_NONE) throw FFMpegException("Unknown pixel format requested: " + name);
      choices.push_back(format);
    }
    start = end + 1;
  }
  options_.Video.PixelFormatChoices = std::move(choices);
}

void TCustomFFmpeg::SetAspectRatio(const std::string& Text) {
  if (Text.empty()) return;
  double ratio = 0;
  const std::size_t colon = Text.find(':');
  // "16:9" gives about 1.78; a denominator of 0 or less, or a side that is not an integer, gives
  // 0; text without a colon is read as a plain number such as "1.3333".
  if (colon != std::string::npos) {
    const int x = IntegerOrZero(Text.substr(0, colon));
    const int y = IntegerOrZero(Text.substr(colon + 1));
    ratio = y <= 0 ? 0 : static_cast<double>(x) / y;
  } else {
    try {
      ratio = OptionToFloat(Text);
    } catch (const EConvertError&) {
      ratio = 0;
    }
  }
  // 0 stands for every failed reading, so "0" itself is refused too.
  if (ratio == 0) throw FFMpegException("Incorrect aspect ratio specification.");
  options_.Video.FrameAspectRatio = static_cast<float>(ratio);
}

void TCustomFFmpeg::SetQScale(float Q) {
  // The negated range test makes a NaN fail as well.
  if (!(Q > 0 && Q <= 255)) throw FFMpegException("qscale must be > 0.0 and <= 255");
  options_.Video.VideoQScale = Q;
}

void TCustomFFmpeg::SetCodecName(const std::string& Name, std::string& CodecName, int& StreamCopy) {
  if (Name.empty()) return;
  // "copy" turns stream copy on and clears the name; any other name sets the name and leaves
  // StreamCopy as it was; an empty name changes nothing.
  CodecName.clear();
  if (Name == "copy")
    StreamCopy = 1;
  else
    CodecName = Name;
}

void TCustomFFmpeg::SetVideoCodec(const std::string& Name) {
  SetCodecName(Name, options_.Video.VideoCodecName, options_.Video.VideoStreamCopy);
}
void TCustomFFmpeg::SetAudioCodec(const std::string& Name) {
  SetCodecName(Name, options_.Audio.AudioCodecName, options_.Audio.AudioStreamCopy);
}
void TCustomFFmpeg::SetSubtitleCodec(const std::string& Name) {
  SetCodecName(Name, options_.Subtitle.SubtitleCodecName, options_.Subtitle.SubtitleStreamCopy);
}

uint32_t TCustomFFmpeg::ParseCodecTag(const std::string& Text, const char* Kind) const {
  // Exactly four characters; the first lands in the lowest byte, the fourth in the highest.
  if (Text.size() != 4) throw EAssertionFailed(FormatText("%s tag parameter must be 4 chars", Kind));
  const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(Text[i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void TCustomFFmpeg::SetVideoTag(const std::string& Text) {
  if (!Text.empty()) options_.Video.VideoCodecTag = ParseCodecTag(Text, "video");
}
void TCustomFFmpeg::SetAudioTag(const std::string& Text) {
  if (!Text.empty()) options_.Audio.AudioCodecTag = ParseCodecTag(Text, "audio");
}

TQuantMatrix TCustomFFmpeg::ParseMatrix(const std::string& Text) const {
  TQuantMatrix matrix{};
  const char* p = Text.c_str();
  // Reads 64 comma-separated decimal coefficients: text that is no number reads as 0, a comma
  // missing before the 64th coefficient throws with the index reached, and anything after the 64th
  // is ignored.
  for (int i = 0; i < 64; ++i) {
    matrix[i] = static_cast<uint16_t>(std::strtol(p, nullptr, 10));
    if (i == 63) break;
    p = std::strchr(p, ',');
    if (!p) throw FFMpegException(FormatText("Syntax error in matrix \"%s\" at coeff %d", Text.c_str(), i));
    ++p;
  }
  return matrix;
}

void TCustomFFmpeg::SetIntraMatrix(const std::string& Text) {
  // The old matrix is dropped first, so when parsing throws the matrix is left unset;
  // SetInterMatrix does the same.
  options_.Video.IntraMatrix.reset();
  options_.Video.IntraMatrix = ParseMatrix(Text);
}
void TCustomFFmpeg::SetInterMatrix(const std::string& Text) {
  options_.Video.InterMatrix.reset();
  options_.Video.InterMatrix = ParseMatrix(Text);
}

// ---- audio --------------------------------------------------------------------

void TCustomFFmpeg::SetAudioSampleRate(int Hz) {
  if (Hz <= 0) return;
  options_.Audio.AudioSampleRate = Hz;
  // Remembers how many inputs had been opened when the rate was set; a rate of 0 or less keeps the
  // earlier one, and SetAudioChannels follows the same rule.
  options_.Audio.AudioSampleRateSetAt = options_.Input.InputFileCount;
}
void TCustomFFmpeg::SetAudioChannels(int Count) {
  if (Count <= 0) return;
  options_.Audio.AudioChannels = Count;
  options_.Audio.AudioChannelsSetAt = options_.Input.InputFileCount;
}
void TCustomFFmpeg::SetAudioVolume(int Volume) {
  // A volume of 0 is accepted; a negative one keeps the earlier setting.
  if (Volume >= 0) options_.Audio.AudioVolume = Volume;
}
// Both sync methods are stored as given, with no range check.
void TCustomFFmpeg::SetAudioSyncMethod(int Method) { options_.Audio.AudioSyncMethod = Method; }
void TCustomFFmpeg::SetVideoSyncMethod(int Method) { options_.Video.VideoSyncMethod = Method; }

}  // namespace vx
