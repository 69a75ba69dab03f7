#include "profiles/FitSize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "profiles/Text.h"

namespace vx {

namespace {

// A number with at most `decimals` decimals and no trailing zeros, with a
// '.' whatever the locale (the window runs in the user's, and the texts are
// read back by GoalFromText).
std::string FitSizeShortNumber(double value, int decimals) {
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string result = written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
  if (result.find('.') != std::string::npos) {
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
  }
  return result;
}

// A whole text as a number; nothing for anything else.
std::optional<double> FitSizeParseNumber(std::string_view text) {
  text = Trim(text);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool FitSizeStartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "AVI - Uncompress (*.avi)" gives "AVI - Uncompress".
std::string FitSizeFormatCaption(std::string_view catalogueText) {
  const std::size_t bracket = catalogueText.find(" (");
  return std::string(Trim(catalogueText.substr(0, bracket)));
}

std::string FitSizeDurationText(double seconds) {
  const long long whole = std::llround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

std::vector<std::string> GoalChoiceTexts() {
  return {std::string(GoalOffText),  FitSizeText(8),   FitSizeText(25),
          FitSizeText(64),           FitSizeText(100), std::string(GoalTypedSizeText),
          std::string(MatchSsimText)};
}

std::string FitSizeText(double sizeMB) { return "Fit to " + FitSizeShortNumber(sizeMB, 2) + " MB"; }

std::optional<TRowGoal> GoalFromText(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text == GoalOffText) return TRowGoal{};
  constexpr std::string_view fitPrefix = "Fit to ", fitSuffix = " MB", matchPrefix = "Match SSIM ";
  if (FitSizeStartsWith(text, fitPrefix) && text.size() > fitPrefix.size() + fitSuffix.size() &&
      text.substr(text.size() - fitSuffix.size()) == fitSuffix) {
    const auto size =
        FitSizeParseNumber(text.substr(fitPrefix.size(), text.size() - fitPrefix.size() - fitSuffix.size()));
    if (size && *size > 0 && *size < 1e7) return TRowGoal{gkFitSize, *size, 0};
    return std::nullopt;
  }
  if (FitSizeStartsWith(text, matchPrefix)) {
    const auto ssim = FitSizeParseNumber(text.substr(matchPrefix.size()));
    if (ssim && *ssim > 0 && *ssim < 1) return TRowGoal{gkMatchSsim, 0, *ssim};
  }
  return std::nullopt;
}

std::string GoalText(const TRowGoal& goal) {
  switch (goal.Kind) {
    case gkFitSize:
      return FitSizeText(goal.SizeMB);
    case gkMatchSsim:
      return "Match SSIM " + FitSizeShortNumber(goal.Ssim, 4);
    case gkNone:
      break;
  }
  return std::string(GoalOffText);
}

TRateMode RateModeFor(std::string_view videoCodec) {
  if (videoCodec.empty() || videoCodec == "copy" || videoCodec == "rawvideo") return rmNone;
  // The 5.1 wrapper of SVT-AV1 has no statistics passes: one pass at a rate.
  if (videoCodec == "libsvtav1") return rmOnePass;
  // libvpx gives its first-pass statistics only once the stream has ended,
  // and no packet before: a task cannot carry that pass.
  if (videoCodec == "libvpx-vp9" || videoCodec == "libvpx") return rmOnePass;
  // libx264, libx265, libxvid and the library's own encoders
  // (mpeg4, msmpeg4, wmv2, flv, h263, mpeg1video, mpeg2video, rv10, rv20)
  // all take two passes with their statistics.
  return rmTwoPass;
}

std::string PassOptionLines(std::string_view videoCodec, int pass, const std::string& logBase) {
  std::string lines = "pass=" + std::to_string(pass) + "\npasslogfile=" + logBase + "\n";
  // libx264 ignores the engine's statistics and writes its own file, in the
  // working folder unless told where.
  if (videoCodec == "libx264") lines += "vopt=stats=" + logBase + "-x264.log\n";
  // libx265 of this generation takes its passes through its own parameters
  // only; ':' separates them, so the path may not hold one.
  if (videoCodec == "libx265") {
    std::string path = logBase + "-x265.log";
    std::replace(path.begin(), path.end(), ':', '_');
    lines += "vopt=x265-params=pass=" + std::to_string(pass) + ":stats=" + path + "\n";
  }
  return lines;
}

std::string GoalRefusal(const TRowGoal& goal, std::string_view formatName, std::string_view videoCodec,
                        bool videoDisabled, std::int32_t target) {
  if (goal.Kind == gkNone) return {};
  const std::string caption = FitSizeFormatCaption(formatName);
  const std::string choice = goal.Kind == gkFitSize ? "fit a size" : "match a likeness";
  if (videoDisabled || videoCodec.empty())
    return "\"" + caption + "\" has no video, so it cannot " + choice + ": choose a video format.";
  if (videoCodec == "copy") return "\"" + caption + "\" copies the video as it is, so it cannot " + choice + ".";
  if (goal.Kind == gkFitSize) {
    if (RateModeFor(videoCodec) == rmNone)
      return "\"" + caption + "\" stores its pictures uncompressed, without a bit rate, so it cannot fit a size.";
    if (target != 0) return "\"" + caption + "\" fixes its own bit rate, so it cannot fit a size.";
    return {};
  }
  if (!QualityScaleFor(videoCodec))
    return "\"" + caption + "\" cannot match a likeness: its video encoder (" + std::string(videoCodec) +
           ") has no constant-quality setting. Choose H264, H265, VP9 or AV1.";
  return {};
}

double ContainerOverheadShare(std::string_view extension) {
  const std::string ext = LowerCase(extension);
  // Transport streams frame everything in 188-byte packets.
  if (ext == "ts" || ext == "m2ts" || ext == "mts") return 0.06;
  if (ext == "mpg" || ext == "mpeg" || ext == "vob" || ext == "asf" || ext == "wmv") return 0.03;
  if (ext == "avi" || ext == "flv" || ext == "swf" || ext == "rm") return 0.02;
  return 0.01;  // MP4, MOV, 3GP, MKV, WebM
}

std::int64_t SmallestWorkableSizeMB(double duration_s, std::int64_t audioBitrate, std::string_view extension) {
  const double bytes = static_cast<double>(MinimumVideoBitrate + std::max<std::int64_t>(0, audioBitrate)) *
                       std::max(0.0, duration_s) / 8.0 / (1.0 - ContainerOverheadShare(extension)) / FitAimShare;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(bytes / 1e6 - 1e-9)));
}

TFitPlan PlanFitSize(double sizeMB, double duration_s, std::int64_t audioBitrate, std::string_view extension) {
  TFitPlan plan;
  plan.SizeLimitBytes = static_cast<std::int64_t>(std::floor(sizeMB * 1e6));
  if (!(duration_s > 0)) {
    plan.Message = "The length of this file is not known, so no bit rate can be worked out to fit " +
                   FitSizeShortNumber(sizeMB, 2) + " MB.";
    return plan;
  }
  audioBitrate = std::max<std::int64_t>(0, audioBitrate);
  const double payloadBits = plan.SizeLimitBytes * FitAimShare * (1.0 - ContainerOverheadShare(extension)) * 8.0;
  const double video = payloadBits / duration_s - static_cast<double>(audioBitrate);
  if (video < static_cast<double>(MinimumVideoBitrate)) {
    plan.Message = FitSizeShortNumber(sizeMB, 2) + " MB is too small for this " + FitSizeDurationText(duration_s) +
                   " file: its video would get " + (video > 0 ? std::to_string(std::llround(video / 1000)) : "0") +
                   " kbps, too little for a picture worth having. A size of " +
                   std::to_string(SmallestWorkableSizeMB(duration_s, audioBitrate, extension)) +
                   " MB or more would work.";
    return plan;
  }
  plan.Possible = true;
  plan.VideoBitrate = static_cast<std::int64_t>(video);
  return plan;
}

std::int64_t CorrectedVideoBitrate(std::int64_t videoBitrate, std::int64_t resultBytes, std::int64_t limitBytes,
                                   double duration_s, std::int64_t audioBitrate, std::string_view extension) {
  const double keep = 1.0 - ContainerOverheadShare(extension);
  const double audioBytes = static_cast<double>(std::max<std::int64_t>(0, audioBitrate)) * duration_s / 8.0;
  const double videoBytes = static_cast<double>(resultBytes) * keep - audioBytes;
  const double aimBytes = static_cast<double>(limitBytes) * FitAimShare * keep - audioBytes;
  // The encoders land a little off the rate they are given again: a bit
  // of room keeps the next result under the limit.
  constexpr double margin = 0.98;
  double rate = videoBytes > 0 && aimBytes > 0 ? videoBitrate * (aimBytes / videoBytes) * margin : videoBitrate / 2.0;
  if (resultBytes > limitBytes) rate = std::min(rate, videoBitrate * margin);
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(rate));
}

std::int64_t AudioBitrateEstimate(std::string_view audioCodec, std::int32_t bitrate, std::int32_t sampleRate,
                                  std::int32_t channels, std::int64_t sourceBitrate, bool disabled) {
  if (disabled) return 0;
  const std::int64_t rate = sampleRate > 0 ? sampleRate : 48000;
  const std::int64_t count = channels > 0 ? channels : 2;
  if (audioCodec == "copy") return sourceBitrate > 0 ? sourceBitrate : 320'000;
  if (FitSizeStartsWith(audioCodec, "pcm_")) {
    const bool wide =
        audioCodec.find("24") != std::string_view::npos || audioCodec.find("32") != std::string_view::npos;
    return rate * count * (wide ? 32 : 16);
  }
  // FLAC keeps every sample; music packs to about 60 %.
  if (audioCodec == "flac") return rate * count * 16 * 6 / 10;
  return bitrate > 0 ? bitrate : 128'000;
}

std::string GoalMegabytesText(std::int64_t bytes) {
  return FitSizeShortNumber(static_cast<double>(bytes) / 1e6, bytes < 10'000'000 ? 2 : 1) + " MB";
}

std::optional<TQualityScale> QualityScaleFor(std::string_view videoCodec) {
  // Start near the "High" level of each encoder: its pictures are close to
  // the usual targets, so the second try brackets most of them.
  if (videoCodec == "libx264") return TQualityScale{12, 40, 25, 5, true};
  if (videoCodec == "libx265") return TQualityScale{12, 40, 25, 5, true};
  if (videoCodec == "libvpx-vp9") return TQualityScale{10, 56, 30, 8, false};
  if (videoCodec == "libsvtav1") return TQualityScale{10, 56, 32, 8, false};
  return std::nullopt;
}

namespace {

std::vector<TQualityTry> FitSizeSortedTries(std::vector<TQualityTry> tries) {
  std::sort(tries.begin(), tries.end(),
            [](const TQualityTry& a, const TQualityTry& b) { return a.Quality < b.Quality; });
  return tries;
}

double FitSizeRoundDown(const TQualityScale& scale, double value) {
  const double rounded = scale.Fractional ? std::floor(value * 10 + 1e-6) / 10 : std::floor(value + 1e-6);
  return std::clamp(rounded, scale.Best, scale.Worst);
}

// The value between two tries (a reaching the target, b not) at which the
// line through them meets the target.
double FitSizeMeetingPoint(const TQualityTry& a, const TQualityTry& b, double target) {
  if (!(a.Ssim > b.Ssim)) return a.Quality;
  return a.Quality + (a.Ssim - target) / (a.Ssim - b.Ssim) * (b.Quality - a.Quality);
}

}  // namespace

std::optional<double> NextQualityToTry(const TQualityScale& scale, const std::vector<TQualityTry>& tries,
                                       double target) {
  if (tries.empty()) return scale.Start;
  if (tries.size() >= 3) return std::nullopt;
  const std::vector<TQualityTry> sorted = FitSizeSortedTries(tries);
  const auto tried = [&](double value) {
    return std::any_of(sorted.begin(), sorted.end(),
                       [&](const TQualityTry& t) { return std::abs(t.Quality - value) < 1e-6; });
  };
  // All tries on one side of the target: the next one goes past it, along
  // the line through the two nearest tries when there are two, else by the
  // scale's step.
  const bool allReach = sorted.front().Ssim >= target;
  const bool noneReaches = sorted.back().Ssim < target && sorted.front().Ssim < target;
  if (allReach || noneReaches) {
    const TQualityTry& nearest = allReach ? sorted.back() : sorted.front();
    double next = nearest.Quality + (allReach ? scale.Step : -scale.Step);
    if (sorted.size() >= 2) {
      const TQualityTry& other = allReach ? sorted[sorted.size() - 2] : sorted[1];
      const double slope = (nearest.Ssim - other.Ssim) / (nearest.Quality - other.Quality);
      // Likeness falls as the value rises; a flat or rising line says
      // nothing, and the step holds.
      if (slope < 0) {
        const double meeting = nearest.Quality + (target - nearest.Ssim) / slope;
        next = allReach ? std::floor(meeting + 1) : std::floor(meeting);
      }
    }
    next = std::clamp(next, scale.Best, scale.Worst);
    return tried(next) ? std::nullopt : std::optional<double>(next);
  }
  // Bracketed: with a try to spare, one near the meeting point narrows the
  // line the choice is read from.
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    if (sorted[i].Ssim >= target && sorted[i + 1].Ssim < target) {
      if (sorted[i + 1].Quality - sorted[i].Quality <= 2) return std::nullopt;
      const double next = std::round(FitSizeMeetingPoint(sorted[i], sorted[i + 1], target));
      if (next <= sorted[i].Quality || next >= sorted[i + 1].Quality || tried(next)) return std::nullopt;
      return next;
    }
  }
  return std::nullopt;
}

double ChosenQuality(const TQualityScale& scale, const std::vector<TQualityTry>& tries, double target) {
  if (tries.empty()) return scale.Start;
  const std::vector<TQualityTry> sorted = FitSizeSortedTries(tries);
  if (sorted.front().Ssim < target) return sorted.front().Quality;
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
    if (sorted[i].Ssim >= target && sorted[i + 1].Ssim < target)
      return std::max(sorted[i].Quality,
                      FitSizeRoundDown(scale, FitSizeMeetingPoint(sorted[i], sorted[i + 1], target)));
  // Every try reaches the target: the cheapest of them.
  return sorted.back().Quality;
}

}  // namespace vx
