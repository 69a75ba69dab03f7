/*
 * Reads --fit-size and --match-ssim into a row goal and checks that goal against the chosen
 * format. TakeGoalOption parses the value with BatchGoalNumber, refuses a second goal and checks
 * the range. CheckGoalChoice later fills a trial TOutputOptions from the format's lists and asks
 * GoalRefusal whether the resulting codec and target can meet the goal.
 */
#include "BatchGoalOptions.h"

#include <charconv>
#include <cmath>

#include "options/ConverterOptions.h"
#include "profiles/OutputOptionsBuilder.h"

namespace vx {

namespace {

// The whole text must be one finite number. "8MB" leaves characters after the number, and "inf" or
// "nan" parse but are not finite, so all of these give nullopt.
std::optional<double> BatchGoalNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string TakeGoalOption(const std::string& option, const std::string& value, TRowGoal& goal) {
  // Any goal already set is refused, even one of the same kind, so "--fit-size 8 --fit-size 9"
  // fails on the second option.
  if (goal.Kind != gkNone) return "--fit-size and --match-ssim exclude each other: give one of them, once";
  const std::optional<double> number = BatchGoalNumber(value);
  if (option == "--fit-size") {
    if (!number || *number < FitSizeSmallest_MB || *number > FitSizeLargest_MB)
      return "--fit-size takes a size in megabytes (1 MB = 1,000,000 bytes), such as 8 or 25, not '" + value + "'";
    goal = {gkFitSize, *number, 0};
    return {};
  }
  // Any option other than --fit-size is treated as --match-ssim here. Both SSIM bounds are
  // exclusive, so a value of exactly 1 is refused.
  if (!number || *number <= MatchSsimLowest || *number >= 1)
    return "--match-ssim takes an SSIM between 0.5 and 1, such as 0.98, not '" + value + "'";
  goal = {gkMatchSsim, 0, *number};
  return {};
}

std::string CheckGoalChoice(const TRowGoal& goal, const std::string& catalogueText, const std::string& extension,
                            const TSettingLists& lists, bool videoQualityGiven, bool fromPreset) {
  if (goal.Kind == gkNone) return {};
  const std::string option = fromPreset             ? "the preset's result goal \"" + GoalText(goal) + "\"" :
                             goal.Kind == gkFitSize ? "--fit-size" :
                                                      "--match-ssim";
  if (videoQualityGiven) return option + " takes the place of the video quality: leave --video-quality out";
  TOutputOptions options;
  try {
    // Lists that do not fill, or that throw while filling, give no goal error here; the row
    // reports that fault when it runs.
    if (!FillOutputOptions(catalogueText, ListTexts(lists), extension, options)) return {};
  } catch (const std::exception&) {
    return {};  // the row itself reports the lists' fault
  }
  const std::string refusal =
      GoalRefusal(goal, catalogueText, options.VideoCodec, options.VideoDisable, options.Target);
  return refusal.empty() ? std::string() : option + ": " + refusal;
}

}  // namespace vx
