/*
 * Decides, for each output profile, what each of the nine setting lists should do when that
 * profile is chosen, and carries those decisions out on TComboList values. VideoSide and AudioSide
 * each pick a group of actions by profile. ProfileLists joins them into one TProfileLists, and
 * FillProfileLists applies each action to its own list through ApplyListAction. An action either
 * refills a list from a constant item table and selects an item by text, selects by text among the
 * current items, empties the list, or leaves it unchanged. Selection compares the text exactly, so
 * a default that no item matches leaves nothing selected.
 */
#include "profiles/ProfileLists.h"

#include <algorithm>
#include <array>

#include "profiles/SettingItems.h"

namespace vx {

namespace {

using Items = std::span<const std::string_view>;

// Refill names a table and the text to select in it; ApplyListAction copies the table's items into
// the list. Only, below, selects the table's first item, so it needs a non-empty table.
constexpr TListAction Refill(Items items, std::string_view selected) { return {lfRefill, items, selected}; }
// A list of one item, selected.
constexpr TListAction Only(Items items) { return {lfRefill, items, items.front()}; }
// Emptied clears both the items and the selection, for lists a profile has no use for, such as
// every video list of a sound-only format.
constexpr TListAction Emptied() { return {lfEmpty, {}, {}}; }
// Select keeps the current items and only moves the selection; a text that is not among them
// leaves nothing selected.
constexpr TListAction Select(std::string_view text) { return {lfSelect, {}, text}; }
// Unchanged keeps whatever items and selection the list already has, whether from the previous
// profile or from its starting state.
constexpr TListAction Unchanged() { return {lfUnchanged, {}, {}}; }

// List<N> fixes each table's length at compile time, and Refill and Only view the table as a span.
template <std::size_t N>
using List = std::array<std::string_view, N>;

// Lists of single profiles or small families.
constexpr List<1> CodecMpeg4 = {"MPEG4"};
constexpr List<2> CodecMpeg4H264 = {"MPEG4", "H264"};
// This table spells the third codec "XVid" while CodecPsp spells it "XVID"; because items are
// matched by exact text, a preset must use the spelling of its own format's list.
constexpr List<3> CodecMp4 = {"MPEG4", "H264", "XVid"};
constexpr List<3> CodecPsp = {"MPEG4", "H264", "XVID"};
constexpr List<1> CodecXvid = {"XVID"};
constexpr List<1> CodecRawVideo = {"RAWVIDEO"};
constexpr List<1> CodecFlv = {"FLV"};
constexpr List<1> CodecMpeg1 = {"MPEG1VIDEO"};
constexpr List<1> CodecMpeg2 = {"MPEG2VIDEO"};
constexpr List<2> CodecReal = {"RV10", "RV20"};
constexpr List<1> CodecWmv2 = {"WMV2"};
constexpr List<3> CodecMobile = {"MPEG4", "H263", "H264"};
constexpr List<1> CodecMsMpeg4 = {"MSMPEG4"};
constexpr List<1> CodecH263 = {"H263"};
constexpr List<2> CodecMpeg4H263 = {"MPEG4", "H263"};

// The three-digit rates carry two blanks before Kbps; the default "384  Kbps" chosen below is
// spelled the same way, since selection compares text exactly.
constexpr List<8> QualityReal = {"384  Kbps", "400  Kbps", "600  Kbps", "1200 Kbps",
                                 "1800 Kbps", "2200 Kbps", "2600 Kbps", "3000 Kbps"};
constexpr List<1> QualitySuperVideoCD = {"2040 Kbps"};
constexpr List<1> QualityVideoCD = {"1150 Kbps"};
constexpr List<5> QualityAsf = {"1200 Kbps", "1500 Kbps", "2000 Kbps", "2500 Kbps", "3000 Kbps"};
constexpr List<5> QualityArchosAV700 = {"1000 Kbps", "1200 Kbps", "1500 Kbps", "2000 Kbps", "2500 Kbps"};
constexpr List<7> QualityBlackBerry3gp = {"48 Kbps",  "64 Kbps",  "96 Kbps", "120 Kbps",
                                          "128 Kbps", "256 Kbps", "512 Kbps"};
constexpr List<1> QualityPsp = {"768 Kbps"};

constexpr List<1> SizeIPhone = {"480 x 320"};
constexpr List<1> SizeIPod = {"320 x 240"};
constexpr List<1> SizeIPodTV = {"640 x 480"};
constexpr List<2> SizeZune = {"320 x 240 ", "640 x 480"};  // the trailing blank is part of the item
constexpr List<1> SizeBlackBerryAvi = {"176 x 144"};
constexpr List<4> SizePsp = {"160 x 112", "320 x 240", "368 x 208", "480 x 272"};

constexpr List<4> FrameRateMobile = {"Auto", "11 fps", "14.985 fps", "15 fps"};
constexpr List<1> FrameRateZune = {"29.97 fps"};
constexpr List<6> FrameRateBlackBerry3gp = {"Auto", "11 fps", "15 fps", "20 fps", "24 fps", "25 fps"};
constexpr List<2> FrameRatePsp = {"14.985 fps", "29.97 fps"};

constexpr List<4> AudioCodecAvi = {"pcm_s16le", "mp3", "mp2", "ac3"};
constexpr List<1> AudioCodecMp3 = {"mp3"};
constexpr List<1> AudioCodecAac = {"aac"};
constexpr List<1> AudioCodecMpeg4Aac = {"mpeg4aac"};
constexpr List<1> AudioCodecMp2 = {"mp2"};
constexpr List<2> AudioCodecMpeg2 = {"mp2", "ac3"};
constexpr List<1> AudioCodecAc3 = {"ac3"};
constexpr List<1> AudioCodecWma = {"wmav2"};
constexpr List<2> AudioCodecMobile = {"amr_nb", "mpeg4aac"};
constexpr List<1> AudioCodecAu = {"pcm_s16be"};
constexpr List<1> AudioCodecVorbis = {"vorbis"};
constexpr List<1> AudioCodecWav = {"pcm_s16le"};
constexpr List<2> AudioCodecPlayer = {"mp3", "mp2"};
constexpr List<2> AudioCodecBlackBerryAvi = {"mp3", "pcm_s16le"};

constexpr List<6> AudioQualityPsp = {"32 Kbps", "48 Kbps", "64 Kbps", "96 Kbps", "128 Kbps", "160 Kbps"};

constexpr List<3> SamplingRateFlash = {"11025 Hz", "22050 Hz", "44100 Hz"};
constexpr List<1> SamplingRateDisc = {"44100 Hz"};
constexpr List<2> SamplingRateMobile = {"8000  Hz", "16000 Hz"};  // two blanks in the first item
constexpr List<1> SamplingRatePsp = {"24000 Hz"};

// Today's formats.
constexpr List<1> CodecH264 = {"H264"};
constexpr List<1> CodecH265 = {"H265"};
constexpr List<1> CodecVp9 = {"VP9"};
constexpr List<1> CodecAv1 = {"AV1"};
constexpr List<4> CodecMatroska = {"H264", "H265", "AV1", "VP9"};
// The video copy item is "Copy" and the audio one below is "copy"; each list matches only its own
// spelling.
constexpr List<1> CodecCopy = {"Copy"};
constexpr List<1> AudioCodecModernAac = {"aac"};
constexpr List<1> AudioCodecOpus = {"opus"};
constexpr List<4> AudioCodecMatroska = {"aac", "opus", "flac", "ac3"};
constexpr List<1> AudioCodecFlac = {"flac"};
constexpr List<1> AudioCodecCopy = {"copy"};

// Four actions for the picture lists, in the order TProfileLists declares them.
struct TVideoSide {
  TListAction Codec, Quality, Size, FrameRate;
};

// Five actions: four for the sound lists, plus the aspect ratio list, which travels with the audio
// side and is the last field of TProfileLists.
struct TAudioSide {
  TListAction Codec, Quality, SamplingRate, Channels, Aspect;
};

// Every video list is emptied, which is the video side of each sound-only profile.
constexpr TVideoSide NoVideo = {Emptied(), Emptied(), Emptied(), Emptied()};

// The shared actions are built at each call and reused by several cases, so changing one of them
// changes every profile that uses it.
TVideoSide VideoSide(TOutputProfile profile) {
  const TListAction standardSize = Refill(VideoSizeStandard, "Original Video Size");
  const TListAction autoRate = Refill(FrameRateStandard, "Auto");
  const TListAction aviQuality = Refill(VideoQualityAvi, "1200 Kbps");
  const TListAction modernQuality = Refill(VideoQualityModern, "High");
  const TListAction modernSize = Refill(VideoSizeModern, "Original");
  const TListAction modernRate = Refill(FrameRateModern, "Original");
  switch (profile) {
    case opAvi:
      // Two codecs with MPEG4 selected and the AVI quality table; the next three cases keep the
      // same quality, size and rate and differ only in their single codec.
      return {Refill(CodecMpeg4H264, "MPEG4"), aviQuality, standardSize, autoRate};
    case opDivX:
      return {Only(CodecMpeg4), aviQuality, standardSize, autoRate};
    case opXviD:
      return {Only(CodecXvid), aviQuality, standardSize, autoRate};
    case opAviUncompressed:
      return {Only(CodecRawVideo), aviQuality, standardSize, autoRate};
    case opFlv:
    // Stacked case labels give both profiles identical lists.
    case opSwf:
      return {Only(CodecFlv), Refill(VideoQualityStandard, "200 Kbps"), standardSize,
              Refill(FrameRateStandard, "15.0 fps")};
    case opMov:
      return {Only(CodecMpeg4), Refill(VideoQualityStandard, "1200 Kbps"), standardSize, autoRate};
    case opMp4:
      return {Refill(CodecMp4, "MPEG4"), Refill(VideoQualityStandard, "1200 Kbps"), standardSize, autoRate};
    case opMpeg1:
      return {Only(CodecMpeg1), Refill(VideoQualityStandard, "1600 Kbps"), Refill(VideoSizeStandard, "320 x 240 (VGA)"),
              Refill(FrameRateStandard, "25.0 fps")};
    case opMpeg2:
      return {Only(CodecMpeg2), Refill(VideoQualityStandard, "2000 Kbps"), Refill(VideoSizeStandard, "320 x 240 (VGA)"),
              Refill(FrameRateStandard, "25.0 fps")};
    case opRealVideo:
      return {Refill(CodecReal, "RV10"), Refill(QualityReal, "384  Kbps"), Refill(VideoSizeStandard, "320 x 240 (VGA)"),
              autoRate};
    case opSuperVideoCD:
      // The disc profiles fix a single bitrate with Only and take their sizes and rates from the
      // disc tables, with the NTSC items selected.
      return {Only(CodecMpeg2), Only(QualitySuperVideoCD), Refill(VideoSizeDisc, "480 x 480"),
              Refill(FrameRateDisc, "29.97 fps [NTSC]")};
    case opVideoCD:
      return {Only(CodecMpeg1), Only(QualityVideoCD), Refill(VideoSizeDisc, "352 x 240"),
              Refill(FrameRateDisc, "29.97 fps [NTSC]")};
    case opWmv:
      return {Only(CodecWmv2), Refill(VideoQualityStandard, "1200 Kbps"), Refill(VideoSizeStandard, "320 x 240 (VGA)"),
              autoRate};
    case op3gp:
    case op3g2:
      return {Refill(CodecMobile, "MPEG4"), Refill(VideoQualityMobile, "128 Kbps"),
              Refill(VideoSizeMobile, "176 x 144 (QCIF)"), Refill(FrameRateMobile, "Auto")};
    // Sound-only profiles return NoVideo, so each video list is emptied when one of them is
    // chosen.
    case opAac:
    case opAu:
    case opM4a:
    case opMp3:
    case opOgg:
    case opRealAudio:
    case opWav:
    case opWma:
      return NoVideo;
    case opAsf:
      return {Only(CodecMsMpeg4), Refill(QualityAsf, "1200 Kbps"), standardSize, autoRate};
    case opIPhone:
    case opIPodTouch:
      // A single fixed size; only the codec, the quality and the rate remain choices.
      return {Refill(CodecMpeg4H264, "MPEG4"), Refill(VideoQualityPortable, "1200 Kbps"), Only(SizeIPhone), autoRate};
    case opIPod:
      return {Refill(CodecMpeg4H264, "MPEG4"), Refill(VideoQualityPortable, "512 Kbps"), Only(SizeIPod), autoRate};
    case opIPodTV:
      return {Refill(CodecMpeg4H264, "MPEG4"), Refill(VideoQualityPortable, "1500 Kbps"), Only(SizeIPodTV), autoRate};
    case opZuneMpeg4:
      // The default "320 x 240 " carries the same trailing blank as its item; without it nothing
      // would be selected.
      return {Refill(CodecMpeg4H264, "MPEG4"), Refill(VideoQualityZune, "1500 Kbps"), Refill(SizeZune, "320 x 240 "),
              Only(FrameRateZune)};
    case opZuneWmv:
      return {Only(CodecWmv2), Refill(VideoQualityZune, "1200 Kbps"), Refill(SizeZune, "320 x 240 "), autoRate};
    case opArchosAV500:
      return {Only(CodecMpeg4), Refill(VideoQualityStandard, "1200 Kbps"), Refill(VideoSizePlayer, "480 x 272"),
              autoRate};
    case opArchosAV700:
      return {Only(CodecMpeg4), Refill(QualityArchosAV700, "2000 Kbps"), Refill(VideoSizePlayer, "720 x 480"),
              autoRate};
    case opBlackBerryMpeg4:
      return {Only(CodecMpeg4), Refill(VideoQualityBlackBerry, "300 Kbps"), Refill(VideoSizeBlackBerry, "320 x 240"),
              Refill(FrameRateBlackBerry, "24 fps")};
    case opBlackBerryAvi:
      return {Only(CodecH263), Refill(VideoQualityBlackBerry, "300 Kbps"), Only(SizeBlackBerryAvi),
              Refill(FrameRateBlackBerry, "24 fps")};
    case opBlackBerry3gp:
      return {Refill(CodecMpeg4H263, "MPEG4"), Refill(QualityBlackBerry3gp, "120 Kbps"),
              Refill(VideoSizeBlackBerry, "176 x 144"), Refill(FrameRateBlackBerry3gp, "15 fps")};
    case opZenVision:
    case opIRiverPMP100:
      return {Only(CodecMpeg4), Refill(VideoQualityStandard, "1200 Kbps"), Refill(VideoSizePlayer, "640 x 480"),
              autoRate};
    case opPsp:
      // One fixed bitrate but four sizes and two rates, with "368 x 208" and "29.97 fps" selected.
      return {Refill(CodecPsp, "MPEG4"), Only(QualityPsp), Refill(SizePsp, "368 x 208"),
              Refill(FrameRatePsp, "29.97 fps")};
    case opMp4H264:
      // The recent single-codec formats share one set of quality, size and rate actions, and only
      // the codec table differs between them.
      return {Only(CodecH264), modernQuality, modernSize, modernRate};
    case opMp4Hevc:
      return {Only(CodecH265), modernQuality, modernSize, modernRate};
    case opWebmVp9:
      return {Only(CodecVp9), modernQuality, modernSize, modernRate};
    case opWebmAv1:
      return {Only(CodecAv1), modernQuality, modernSize, modernRate};
    case opMkv:
      return {Refill(CodecMatroska, "H264"), modernQuality, modernSize, modernRate};
    case opMkvCopy:
      // A copied picture keeps its quality, size and rate.
      return {Only(CodecCopy), Emptied(), Emptied(), Emptied()};
    case opFlac:
    case opOpus:
      return NoVideo;
  }
  // Reached for any profile value the switch does not name, since every case above returns; such a
  // value empties the video lists.
  return NoVideo;
}

// stereo and original are Select actions, so they move the selection within the existing channel
// and aspect lists; no case here refills or empties those two lists.
TAudioSide AudioSide(TOutputProfile profile) {
  const TListAction standard128 = Refill(AudioQualityStandard, "128 Kbps");
  const TListAction rate48000 = Refill(SamplingRateStandard, "48000 Hz");
  const TListAction rate44100 = Refill(SamplingRateStandard, "44100 Hz");
  const TListAction stereo = Select("Stereo");
  const TListAction original = Select("Original");
  switch (profile) {
    case opAvi:
    case opAviUncompressed:
      // The AVI cases alone offer four sound codecs, with uncompressed pcm_s16le selected.
      return {Refill(AudioCodecAvi, "pcm_s16le"), standard128, rate48000, stereo, original};
    case opDivX:
    case opXviD:
    case opAsf:
      return {Only(AudioCodecMp3), standard128, rate48000, stereo, original};
    case opFlv:
    case opSwf:
      return {Only(AudioCodecMp3), Refill(AudioQualityStandard, "64 Kbps"), Refill(SamplingRateFlash, "44100 Hz"),
              stereo, original};
    case opMov:
    case opMp4:
      return {Only(AudioCodecMpeg4Aac), standard128, rate44100, stereo, original};
    case opMpeg1:
      return {Only(AudioCodecMp2), Refill(AudioQualityStandard, "192 Kbps"), rate44100, stereo, original};
    case opMpeg2:
      return {Refill(AudioCodecMpeg2, "mp2"), Refill(AudioQualityStandard, "192 Kbps"), rate44100, stereo, original};
    case opRealVideo:
    case opRealAudio:
      // Both Real profiles take 48000 Hz from SamplingRatePadded, a different table from the one
      // behind rate48000.
      return {Only(AudioCodecAc3), standard128, Refill(SamplingRatePadded, "48000 Hz"), stereo, original};
    case opSuperVideoCD:
    case opVideoCD:
      // The disc profiles leave channels and aspect Unchanged, so those lists keep what was
      // selected before.
      return {Only(AudioCodecMp2), Refill(AudioQualityStandard, "224 Kbps"), Only(SamplingRateDisc), Unchanged(),
              Unchanged()};
    case opWmv:
      return {Only(AudioCodecWma), standard128, rate48000, stereo, original};
    case op3gp:
    case op3g2:
      return {Refill(AudioCodecMobile, "amr_nb"), Refill(AudioQualityAmr, "7400 bps"),
              Refill(SamplingRateMobile, "8000  Hz"), Select("Mono"), Unchanged()};
    case opAac:
      return {Only(AudioCodecAac), standard128, rate48000, stereo, original};
    case opAu:
      return {Only(AudioCodecAu), standard128, rate48000, stereo, original};
    case opM4a:
      return {Only(AudioCodecMpeg4Aac), standard128, rate48000, stereo, original};
    case opMp3:
      return {Only(AudioCodecMp3), Refill(AudioQualityStandard, "192 Kbps"), rate48000, stereo, original};
    case opOgg:
      return {Only(AudioCodecVorbis), Refill(AudioQualityStandard, "160 Kbps"), rate48000, stereo, original};
    case opWav:
      return {Only(AudioCodecWav), standard128, Refill(SamplingRatePadded, "44100 Hz"), stereo, original};
    case opWma:
    case opZuneWmv:
      return {Only(AudioCodecWma), standard128, Refill(SamplingRatePadded, "48000 Hz"), stereo, original};
    case opIPhone:
      return {Only(AudioCodecMpeg4Aac), Refill(AudioQualityStandard, "80 Kbps"), rate44100, stereo, original};
    case opIPod:
    case opIPodTV:
      // Unlike most profiles, these leave channels and aspect Unchanged instead of selecting
      // Stereo and Original.
      return {Only(AudioCodecMpeg4Aac), Refill(AudioQualityStandard, "64 Kbps"), rate44100, Unchanged(), Unchanged()};
    case opIPodTouch:
      return {Only(AudioCodecMpeg4Aac), Refill(AudioQualityStandard, "80 Kbps"), rate44100, Unchanged(), Unchanged()};
    case opZuneMpeg4:
      return {Only(AudioCodecMpeg4Aac), standard128, Refill(SamplingRatePadded, "44100 Hz"), stereo, original};
    case opArchosAV500:
    case opArchosAV700:
    case opZenVision:
    case opIRiverPMP100:
      return {Refill(AudioCodecPlayer, "mp3"), standard128, rate48000, Unchanged(), Unchanged()};
    case opBlackBerryMpeg4:
      return {Only(AudioCodecMpeg4Aac), Refill(AudioQualityBlackBerry, "80 Kbps"), rate44100, Unchanged(), Unchanged()};
    case opBlackBerryAvi:
      return {Refill(AudioCodecBlackBerryAvi, "mp3"), Refill(AudioQualityBlackBerry, "80 Kbps"), rate44100, Unchanged(),
              Unchanged()};
    case opBlackBerry3gp:
      return {Refill(AudioCodecMobile, "amr_nb"), Refill(AudioQualityAmr, "4750 bps"),
              Refill(SamplingRateMobile, "8000  Hz"), Unchanged(), Unchanged()};
    case opPsp:
      return {Only(AudioCodecMpeg4Aac), Refill(AudioQualityPsp, "64 Kbps"), Only(SamplingRatePsp), stereo, original};
    case opMp4H264:
    case opMp4Hevc:
      // The rate list comes from its own table, SamplingRateAac, with "Original" selected.
      return {Only(AudioCodecModernAac), Refill(AudioQualityModern, "160 Kbps"), Refill(SamplingRateAac, "Original"),
              stereo, original};
    case opWebmVp9:
    case opWebmAv1:
    case opOpus:
      // The WebM video profiles and the Opus sound profile share these lists, taking
      // SamplingRateOpus with its first item selected.
      return {Only(AudioCodecOpus), Refill(AudioQualityOpus, "128 Kbps"), Only(SamplingRateOpus), stereo, original};
    case opMkv:
      // Opus is the default among the four sound codecs, at 128 Kbps rather than the 160 Kbps the
      // MP4 profiles select.
      return {Refill(AudioCodecMatroska, "opus"), Refill(AudioQualityModern, "128 Kbps"),
              Refill(SamplingRateMatroska, "Original"), stereo, original};
    case opMkvCopy:
      // Copied sound keeps its rate and channels; only the volume can make
      // it re-encoded (to FLAC, at the source's rate and channels).
      return {Only(AudioCodecCopy), Emptied(), Emptied(), Unchanged(), original};
    case opFlac:
      // Lossless: no bit rate to choose.
      return {Only(AudioCodecFlac), Emptied(), Refill(SamplingRateFlac, "Original"), stereo, original};
  }
  // Any profile the switch does not name leaves all five lists as they are.
  return {Unchanged(), Unchanged(), Unchanged(), Unchanged(), Unchanged()};
}

}  // namespace

// The aggregate is initialised by position, so this order must follow TProfileLists's fields: four
// video actions, four audio actions, then the aspect action.
TProfileLists ProfileLists(TOutputProfile profile) {
  const TVideoSide video = VideoSide(profile);
  const TAudioSide audio = AudioSide(profile);
  return {video.Codec,   video.Quality,      video.Size,     video.FrameRate, audio.Codec,
          audio.Quality, audio.SamplingRate, audio.Channels, audio.Aspect};
}

// Returns an empty string when nothing is selected (-1) or the index is past the end, e.g. index 2
// of a two-item list.
std::string TComboList::Text() const {
  if (ItemIndex < 0 || static_cast<std::size_t>(ItemIndex) >= Items.size()) return {};
  return Items[static_cast<std::size_t>(ItemIndex)];
}

// lfRefill replaces the items and falls through to lfSelect, so both end with the same lookup: the
// first equal item is selected, and no match sets -1.
void ApplyListAction(const TListAction& action, TComboList& list) {
  switch (action.Fill) {
    case lfRefill:
      list.Items.assign(action.Items.begin(), action.Items.end());
      [[fallthrough]];
    case lfSelect: {
      const auto found = std::find(list.Items.begin(), list.Items.end(), action.Selected);
      list.ItemIndex = found == list.Items.end() ? -1 : static_cast<int>(found - list.Items.begin());
      break;
    }
    // lfEmpty also resets the selection, so Text gives an empty string for the list.
    case lfEmpty:
      list.Items.clear();
      list.ItemIndex = -1;
      break;
    case lfUnchanged:
      break;
  }
}

// Each action goes to the list of the same name and touches no other, so these calls do not depend
// on their order; ResolvePreset runs this fill before it applies a preset's items.
void FillProfileLists(TOutputProfile profile, TSettingLists& lists) {
  const TProfileLists actions = ProfileLists(profile);
  ApplyListAction(actions.VideoCodec, lists.VideoCodec);
  ApplyListAction(actions.VideoBitrate, lists.VideoBitrate);
  ApplyListAction(actions.VideoSize, lists.VideoSize);
  ApplyListAction(actions.VideoFramerate, lists.VideoFramerate);
  ApplyListAction(actions.AudioCodec, lists.AudioCodec);
  ApplyListAction(actions.AudioBitrate, lists.AudioBitrate);
  ApplyListAction(actions.SamplingRate, lists.SamplingRate);
  ApplyListAction(actions.AudioChannels, lists.AudioChannels);
  ApplyListAction(actions.AspectRatio, lists.AspectRatio);
}

}  // namespace vx
