/*
 * Decides, for an output whose options copy the video or the audio, whether the output's muxer can
 * hold the copied codecs, and turns a copy into a conversion when it cannot. FitCopiesToContainer
 * picks the streams the copy would take, tests each one with ContainerHoldsCopy, and asks
 * HeldFallbackEncoder for the first fallback encoder that the libraries have and the muxer holds.
 * That encoder is then set through ConvertInsteadOfCopy. Each stream converted gives one note
 * line. The input is only read; only options change.
 */
#include "component/CopyFit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "binding/FFmpegApi.h"
#include "binding/FormatText.h"
#include "profiles/CopyFallback.h"

namespace vx {
namespace {

// Codecs the Matroska muxer of these libraries has tags for but refuses to
// write ("does not yet support muxing").
constexpr std::array<AVCodecID, 6> MatroskaRefusedCopies = {AV_CODEC_ID_COOK, AV_CODEC_ID_RA_288, AV_CODEC_ID_ATRAC3,
                                                            AV_CODEC_ID_SIPR, AV_CODEC_ID_RV10,   AV_CODEC_ID_RV20};

// An exact name match: only the muxer named "matroska" counts here, not others of its family.
bool IsMatroskaMuxer(const AVOutputFormat& format) { return std::strcmp(format.name, "matroska") == 0; }

// Cover pictures carry the attached-picture disposition. They are left out of the video check and
// of the audio tracks gathered.
bool IsCoverStream(const AVStream& stream) { return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// The first fallback encoder of kind that the libraries have and format holds.
const char* HeldFallbackEncoder(const AVOutputFormat& format, TCopiedKind kind) {
  // Encoders are tried in the order CopyFallbackEncoders gives them. One the loaded libraries lack
  // is skipped, and so is one whose codec the muxer would not hold. Null when none fits, so the
  // caller leaves the copy as it is.
  for (const std::string_view name : CopyFallbackEncoders(kind)) {
    const AVCodec* encoder = ff::avcodec_find_encoder_by_name(std::string(name).c_str());
    if (encoder && ContainerHoldsCopy(format, encoder->id)) return encoder->name;
  }
  return nullptr;
}

// For stream 1 holding H.264 this gives "#0.1 (h264)".
std::string CopyStreamName(const AVFormatContext& input, int index) {
  return FormatText("#0.%d (%s)", index, ff::avcodec_get_name(input.streams[index]->codecpar->codec_id));
}

bool MapsAllAudio(const std::string& optionLines) {
  const std::string line = "map_all_audio=1";
  // Each search starts one byte past the last match, so a later occurrence is still found after a
  // false one.
  for (std::size_t at = optionLines.find(line); at != std::string::npos; at = optionLines.find(line, at + 1)) {
    // Only a whole line counts. "a\nmap_all_audio=1" is true, but "map_all_audio=10" and
    // "xmap_all_audio=1" are false.
    const bool starts = at == 0 || optionLines[at - 1] == '\n';
    const std::size_t end = at + line.size();
    if (starts && (end == optionLines.size() || optionLines[end] == '\n')) return true;
  }
  return false;
}

int BestCopiedStream(const AVFormatContext& input, AVMediaType type) {
  // The const_cast is needed because av_find_best_stream takes a non-const context. A negative
  // result means no such stream.
  return ff::av_find_best_stream(const_cast<AVFormatContext*>(&input), type, -1, -1, nullptr, 0);
}

}  // namespace

bool ContainerHoldsCopy(const AVOutputFormat& format, AVCodecID id) {
  if (id == AV_CODEC_ID_NONE) return false;
  if (IsMatroskaMuxer(format) &&
      std::find(MatroskaRefusedCopies.begin(), MatroskaRefusedCopies.end(), id) != MatroskaRefusedCopies.end())
    return false;
  // avformat_query_codec answers 1 (yes), 0 (no) or negative (the muxer cannot tell). A negative
  // answer counts as held, so the header decides.
  const int answer = ff::avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL);
  if (answer == 1 || answer < 0) return true;
  // Matroska's no is overridden when its tag table still has a tag for id.
  return IsMatroskaMuxer(format) && format.codec_tag && ff::av_codec_get_tag(format.codec_tag, id) != 0;
}

std::vector<std::string> FitCopiesToContainer(const AVFormatContext& input, const AVOutputFormat& format,
                                              TOutputOptions& options) {
  std::vector<std::string> notes;
  const std::string cannot = FormatText("the %s output cannot hold it as it is", format.name);
  if (!options.VideoDisable && options.VideoCodec == "copy") {
    const int best = BestCopiedStream(input, AVMEDIA_TYPE_VIDEO);
    // A cover picture chosen as the best video stream is not tested, and neither is a missing one
    // (best < 0).
    if (best >= 0 && !IsCoverStream(*input.streams[best]) &&
        !ContainerHoldsCopy(format, input.streams[best]->codecpar->codec_id)) {
      // Without a held fallback encoder the video stays a copy and no note is written.
      if (const char* encoder = HeldFallbackEncoder(format, TCopiedKind::ckVideo)) {
        ConvertInsteadOfCopy(options, TCopiedKind::ckVideo, encoder);
        notes.push_back(FormatText("Video stream %s is converted to %s: %s", CopyStreamName(input, best).c_str(),
                                   encoder, cannot.c_str()));
      }
    }
  }
  if (!options.AudioDisable && options.AudioCodec == "copy") {
    std::vector<int> tracks;
    // With map_all_audio every audio track is copied, so each one must fit.
    if (MapsAllAudio(options.ExtOptions)) {
      for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !IsCoverStream(stream))
          tracks.push_back(static_cast<int>(i));
      }
    } else if (const int best = BestCopiedStream(input, AVMEDIA_TYPE_AUDIO); best >= 0) {
      tracks.push_back(best);
    }
    const auto held = [&](int i) { return ContainerHoldsCopy(format, input.streams[i]->codecpar->codec_id); };
    // One track that cannot be held converts them all, since ConvertInsteadOfCopy sets a single
    // audio codec. For example, AAC plus COOK into Matroska: COOK is refused, both are converted,
    // and the AAC note says "as well". With no tracks, all_of is true and nothing changes.
    const char* encoder =
        std::all_of(tracks.begin(), tracks.end(), held) ? nullptr : HeldFallbackEncoder(format, TCopiedKind::ckAudio);
    if (encoder) {
      ConvertInsteadOfCopy(options, TCopiedKind::ckAudio, encoder);
      for (const int i : tracks)
        notes.push_back(held(i) ? FormatText("Audio stream %s is converted to %s as well: the output's audio tracks "
                                             "share one codec",
                                             CopyStreamName(input, i).c_str(), encoder) :
                                  FormatText("Audio stream %s is converted to %s: %s", CopyStreamName(input, i).c_str(),
                                             encoder, cannot.c_str()));
    }
  }
  // Empty when no copy was changed.
  return notes;
}

}  // namespace vx
