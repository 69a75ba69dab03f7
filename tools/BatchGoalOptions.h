// The batch tool's options for a promised result: --fit-size MB and
// --match-ssim SSIM. Plain functions of their arguments.
#pragma once

#include <string>

#include "profiles/FitSize.h"
#include "profiles/ProfileLists.h"

namespace vx {

// The value of --fit-size or --match-ssim into goal; an error text for a
// person, or "" when the value is taken. The two exclude each other.
std::string TakeGoalOption(const std::string& option, const std::string& value, TRowGoal& goal);

// Whether the chosen format can meet the goal, and whether the user also
// chose a video quality, which the goal takes the place of. catalogueText
// and extension: the format's; lists: its setting lists as chosen;
// fromPreset: the goal is a preset's, and the refusal names it so.
std::string CheckGoalChoice(const TRowGoal& goal, const std::string& catalogueText, const std::string& extension,
                            const TSettingLists& lists, bool videoQualityGiven, bool fromPreset = false);

}  // namespace vx
