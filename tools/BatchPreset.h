// vexlune-batch's --preset FILE: the preset's format and choices under the
// command line's own options, which override them.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "BatchCommandLine.h"
#include "profiles/Preset.h"

namespace vx {

// Reads the preset file; an error text naming the file, or "". format is
// the --format given beside it (none: the preset's is taken); a different
// one is refused, as the preset's lists belong to its own format.
std::string LoadBatchPreset(const std::string& file, std::optional<std::string>& format, TPreset& preset);

// After the format's fill of command.Lists and before the command line's
// list options: the preset's list items and aspect, then its volume, video
// zoom, dates, deinterlacing, loudness, overwriting and result goal where
// the command line (given: the options it holds) does not set them; the
// goal is left out also beside --video-quality, which it would take the
// place of. True when the goal is the preset's (and not none).
bool ApplyBatchPreset(const TPreset& preset, const std::set<std::string>& given, TBatchCommand& command);

}  // namespace vx
