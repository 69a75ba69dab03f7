#include "profiles/CopyFallback.h"

#include <array>
#include <string>

#include "profiles/OutputOptionsBuilder.h"

namespace vx {
namespace {

// FLAC keeps every sample; the lossy ones only for a container without it.
constexpr std::array<std::string_view, 3> AudioFallbacks = {"flac", "libopus", "aac"};
constexpr std::array<std::string_view, 3> VideoFallbacks = {"libx264", "libvpx-vp9", "libsvtav1"};

// A lossy sound encoder's bit rate: what today's formats give stereo.
constexpr std::int32_t FallbackAudioBitrate = 160000;

}  // namespace

std::span<const std::string_view> CopyFallbackEncoders(TCopiedKind kind) {
  if (kind == TCopiedKind::ckAudio) return AudioFallbacks;
  return VideoFallbacks;
}

void ConvertInsteadOfCopy(TOutputOptions& options, TCopiedKind kind, std::string_view engineEncoder) {
  if (kind == TCopiedKind::ckAudio) {
    options.AudioCodec = std::string(engineEncoder);
    if (engineEncoder != "flac") options.AudioBitrate = FallbackAudioBitrate;
    return;
  }
  options.VideoCodec = std::string(engineEncoder);
  options.ExtOptions += FixedEncoderOptions(engineEncoder);
  for (const std::string& option : QualityLevelOptions(engineEncoder, "Best"))
    options.ExtOptions += "vopt=" + option + "\n";
}

}  // namespace vx
