// Translates the chosen output profile and the current texts of the setting
// lists into the output settings of a task. Pure functions of their
// arguments: every task of a batch gets the same values when the window's
// choices do not change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "options/ConverterOptions.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileLists.h"

namespace vx {

// The current text of each setting list; an emptied list gives "".
struct TListTexts {
  std::string VideoCodec;
  std::string VideoBitrate;
  std::string VideoSize;
  std::string VideoFramerate;
  std::string AudioCodec;
  std::string AudioBitrate;
  std::string SamplingRate;
  std::string AudioChannels;
};

TListTexts ListTexts(const TSettingLists& lists);

enum TTranslation {
  trGeneric,   // every profile not named below
  trMobile,    // op3gp, op3g2: AMR audio, mono, bit rates in bits per second
  trPortable,  // opIPod, opIPodTV: AAC audio, channel count of the source kept
  trModern,    // today's formats: quality levels, encoders' own options, "Original" items
};

TTranslation TranslationFor(TOutputProfile profile);

// Lower-case extensions of outputs that carry no video.
inline constexpr std::array<std::string_view, 12> AudioOnlyExtensions = {"aac", "ac3", "au",  "mp2", "mp3", "wav",
                                                                         "wma", "ra",  "m4a", "asf", "amr", "ogg"};

// Writes the fields that the profile decides: VideoCodec, AudioCodec,
// FrameSize, FrameRate, VideoBitrate, AudioBitrate, AudioSampleRate,
// AudioChannels (not for trPortable) and VideoDisable (trGeneric, for
// audio-only extensions). Every other field is left as the caller set it,
// normally the record's defaults.
//
// currentExtension is the chosen profile's upper-case extension, e.g. "3GP".
// Throws std::invalid_argument when a quality or rate text holds no integer
// (only an emptied audio quality or sampling rate list can give one); the
// record may then be partly written.
void FillOutputOptions(TOutputProfile profile, const TListTexts& texts, std::string_view currentExtension,
                       TOutputOptions& options);

// The encoder settings behind a quality level ("Best" ... "Small File") of
// today's video encoders: private options as engine "vopt" values
// ("crf=21"). Empty for a text that is no quality level or an encoder
// without levels.
std::vector<std::string> QualityLevelOptions(std::string_view engineCodec, std::string_view level);

// The option lines ("name=value\n" each) that today's formats always give
// one of their video encoders (engine name: "libx264", "libvpx-vp9" ...):
// speed preset, profile, pixel formats. Empty for any other encoder.
std::string_view FixedEncoderOptions(std::string_view engineCodec);

// After the volume is set: a profile that copies the sound keeps the copy at
// 100 % (AudioVolume 255 or 256 is then left unapplied, as a copied stream
// cannot take a volume); any other volume re-encodes the sound to FLAC, lossless at
// the source's rate and channels.
void FitVolumeToCopiedAudio(TOutputOptions& options);

// A height-based FrameSize of today's formats ("1280x720") fitted to the
// picture's shape: displayAspect (width / height as shown) >= 1 keeps the
// height and takes the width from the shape; a portrait picture keeps the
// width at that length (its short side) and takes the height from the shape.
// Both are even and never stretch the picture. Sizes that are not "WxH" and
// a displayAspect <= 0 leave FrameSize as it is.
void FitFrameSizeToShape(TOutputOptions& options, double displayAspect);

// As above for the output format list's current text. Returns false and
// writes nothing when the text names no profile (a separator, no selection).
bool FillOutputOptions(std::string_view catalogueText, const TListTexts& texts, std::string_view currentExtension,
                       TOutputOptions& options);

// The number of a list text: the part before its first blank ("384  Kbps"
// gives "384"); a text without a blank gives "".
std::string_view ListNumber(std::string_view text);

// Converts a whole text to a 32-bit integer; anything else (an empty text, a
// sign alone, trailing characters, overflow) throws std::invalid_argument.
std::int32_t ToInt32(std::string_view text);

// "320 x 240 (VGA)" gives "320x240": the part before the first "(", without
// blanks.
std::string SizeToEngine(std::string_view text);

// The engine size for a size list text: "" (keep the source size) for
// "Original Video Size", "Original" and "Auto", otherwise SizeToEngine.
std::string FrameSizeToEngine(std::string_view text);

// The engine frame rate for a frame-rate list text: "" (keep the source
// rate) for "Auto", "Original" and an empty text; otherwise the number without its
// unit and bracketed norm. The NTSC family becomes exact rationals
// ("29.97 fps [NTSC]" gives "30000/1001", "23.976"/"23.975" give
// "24000/1001", "14.985" gives "15000/1001", "59.94" gives "60000/1001");
// whole numbers lose a ".0" ("15.0 fps" gives "15").
std::string FrameRateToEngine(std::string_view text);

// "H264" gives "libx264", "XVid"/"XVID" give "libxvid"; other names lower-cased.
std::string VideoCodecToEngine(std::string_view text);

// "aac" and "mpeg4aac" give "libfaac", "mp3" gives "libmp3lame", "amr_nb"
// gives "libamr_nb"; other names lower-cased.
std::string AudioCodecToEngine(std::string_view text);

}  // namespace vx
