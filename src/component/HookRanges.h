// The time ranges in which a task's frame hook applies, read from the
// HookRanges text of TOutputOptions.
#pragma once

#include <string_view>
#include <vector>

#include "engine/HookRange.h"

namespace vx {

// "start-end" items in milliseconds, separated by ",". Each item and each
// end is trimmed; an end that is not a whole number reads as -1. An item is
// kept when start <= end and end >= 0. The result is sorted by End,
// ascending (items with equal ends keep their order). Never throws for bad
// text: what cannot be read is dropped.
std::vector<THookRange> ParseHookRanges(std::string_view text);

}  // namespace vx
